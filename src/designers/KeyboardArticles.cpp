/*
 * Reads the articles not marked deleted into a list kept in number order, and shows those not yet
 * placed as the rows of a two-column table model. Because m_articles stays sorted by number,
 * indexOf can binary-search it. m_rows holds indexes into m_articles in the current sort order, so
 * insertPosition can binary-search it with before. place and release count how often each number
 * is placed: its row leaves the model at the first placement and comes back when the count drops
 * to zero again.
 */
#include "designers/KeyboardArticles.h"

#include "datastore/Database.h"
#include "datastore/RowCursor.h"
#include "designers/KeyboardLayout.h"

#include <algorithm>

namespace kavrel::designers {

std::vector<KeyArticle> ReadKeyArticles(datastore::Database& data, const ArticleTable& articles)
{
    std::vector<KeyArticle> list;
    // Without a price column the query selects the constant 0, so every price reads as 0.
    const QString price = articles.priceColumn.isEmpty() ? QStringLiteral("0") : articles.priceColumn;
    auto cursor = data.openCursor(QStringLiteral("select F1, F2, %3 from %1 where %2=0 order by +F1")
                                      .arg(articles.table, articles.deletedColumn, price));
    while (cursor->next()) {
        const QByteArrayView name = cursor->text(1);
        // F1 is read as a real and truncated to int; a null price counts as 0.
        list.push_back({ int(cursor->real(0)), QString::fromUtf8(name.data(), name.size()),
            cursor->isNull(2) ? 0.0 : cursor->real(2) });
    }
    // the list is searched by number: keep it in number order whatever the engine gave
    if (!std::is_sorted(list.begin(), list.end(), [](auto& a, auto& b) { return a.number < b.number; })) {
        std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.number < b.number; });
    }
    return list;
}

KeyboardArticleModel::KeyboardArticleModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void KeyboardArticleModel::reset(std::vector<KeyArticle> articles, QHash<int, int> placed)
{
    beginResetModel();
    m_articles = std::move(articles);
    m_placed = std::move(placed);
    m_rows.clear();
    m_rows.reserve(m_articles.size());
    for (int i = 0; i < int(m_articles.size()); ++i) {
        // A number that was never placed has no entry, and QHash::value gives 0 for it, so it is
        // listed.
        if (m_placed.value(m_articles[size_t(i)].number) == 0) {
            m_rows.push_back(i);
        }
    }
    // m_rows is built in index order, which is already ascending number order, so it only needs
    // sorting for another column or order.
    if (m_sortColumn != NumberColumn || m_order != Qt::AscendingOrder) {
        std::sort(m_rows.begin(), m_rows.end(), [this](int a, int b) { return before(a, b); });
    }
    endResetModel();
}

int KeyboardArticleModel::indexOf(int number) const
{
    const auto it = std::lower_bound(m_articles.begin(), m_articles.end(), number,
        [](const KeyArticle& a, int n) { return a.number < n; });
    return it != m_articles.end() && it->number == number ? int(it - m_articles.begin()) : -1;
}

const KeyArticle* KeyboardArticleModel::article(int number) const
{
    const int i = indexOf(number);
    return i < 0 ? nullptr : &m_articles[size_t(i)];
}

// When sorting by name, names are compared without case and ties fall back to the number, so only
// equal numbers compare equal; insertPosition's binary search needs this strict order. Descending
// order reverses the result.
bool KeyboardArticleModel::before(int a, int b) const
{
    const KeyArticle& x = m_articles[size_t(a)];
    const KeyArticle& y = m_articles[size_t(b)];
    int c = 0;
    if (m_sortColumn == NameColumn) {
        c = x.name.compare(y.name, Qt::CaseInsensitive);
    }
    if (c == 0) {
        c = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
    }
    return m_order == Qt::AscendingOrder ? c < 0 : c > 0;
}

// Gives the first row in m_rows not ordered before article index a, that is, where a is or would
// be inserted.
int KeyboardArticleModel::insertPosition(int a) const
{
    const auto it = std::lower_bound(
        m_rows.begin(), m_rows.end(), a, [this](int row, int x) { return before(row, x); });
    return int(it - m_rows.begin());
}

int KeyboardArticleModel::rowOf(int number) const
{
    const int a = indexOf(number);
    if (a < 0) {
        return -1;
    }
    // Since m_rows stays sorted by before, the article is listed only if its own index sits at its
    // insert position.
    const int at = insertPosition(a);
    return at < int(m_rows.size()) && m_rows[size_t(at)] == a ? at : -1;
}

bool KeyboardArticleModel::isListed(int number) const
{
    return rowOf(number) >= 0;
}

int KeyboardArticleModel::articleAt(int row) const
{
    // Rows out of range give 0, the number that place and release ignore.
    return row >= 0 && row < int(m_rows.size()) ? m_articles[size_t(m_rows[size_t(row)])].number : 0;
}

void KeyboardArticleModel::place(int number)
{
    // Only the count going from 0 to 1 removes the row; later placements just add to the count.
    if (number == 0 || ++m_placed[number] != 1) {
        return;
    }
    const int row = rowOf(number);
    if (row >= 0) {
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
}

void KeyboardArticleModel::release(int number)
{
    auto it = m_placed.find(number);
    if (number == 0 || it == m_placed.end()) {
        return;
    }
    // For example, an article placed twice stays hidden after one release and returns after the
    // second.
    if (--it.value() > 0) {
        return;
    }
    m_placed.erase(it);
    const int a = indexOf(number);
    if (a < 0) {
        return; // a deleted or unknown article is not offered again
    }
    const int row = insertPosition(a);
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, a);
    endInsertRows();
}

int KeyboardArticleModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int KeyboardArticleModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant KeyboardArticleModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size())
        || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return {};
    }
    const KeyArticle& a = m_articles[size_t(m_rows[size_t(index.row())])];
    // Display and tooltip both show the six-digit number in the number column and the name in the
    // other.
    return index.column() == NumberColumn ? QVariant(SixDigits(a.number)) : QVariant(a.name);
}

QVariant KeyboardArticleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount) {
        return m_headings[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void KeyboardArticleModel::setHeadings(const QString& number, const QString& name)
{
    m_headings[NumberColumn] = number;
    m_headings[NameColumn] = name;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void KeyboardArticleModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount) {
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as a view's selection, are turned into article indexes before the
    // sort. They are mapped back to those articles' new rows afterwards, so each index follows its
    // article.
    const QModelIndexList held = persistentIndexList();
    QList<int> articles;
    for (const QModelIndex& i : held) {
        articles.append(m_rows[size_t(i.row())]);
    }
    m_sortColumn = column;
    m_order = order;
    std::sort(m_rows.begin(), m_rows.end(), [this](int a, int b) { return before(a, b); });
    QModelIndexList moved;
    for (int p = 0; p < held.size(); ++p) {
        moved.append(index(insertPosition(articles.at(p)), held.at(p).column()));
    }
    changePersistentIndexList(held, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace kavrel::designers
