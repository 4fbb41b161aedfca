/*
 * Presents a paged query result as a flat Qt table model. setQuery opens a PagedQuery and loadKeys
 * counts its rows under the current sort order; the rows themselves are read on demand in pages of
 * PageSize by page(), which keeps up to MaxCachedPages of them and drops the least recently used,
 * tracked in m_pageUse. Groups, aggregates and searches go to the query by field index, with
 * GridAggregate mapped to PagedAggregate. A failed page read is reported through pageFailed and
 * its cells read as empty.
 */
#include "shell/gui/GridModel.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/PagedQuery.h"

namespace kavrel::shell {

using datastore::DbException;

namespace {

    // Any value not listed, including None, maps to PagedAggregate::None.
    datastore::PagedAggregate Aggregate(GridAggregate aggregate)
    {
        switch (aggregate) {
        case GridAggregate::Count:
            return datastore::PagedAggregate::Count;
        case GridAggregate::Sum:
            return datastore::PagedAggregate::Sum;
        case GridAggregate::Average:
            return datastore::PagedAggregate::Average;
        case GridAggregate::Min:
            return datastore::PagedAggregate::Min;
        case GridAggregate::Max:
            return datastore::PagedAggregate::Max;
        case GridAggregate::None:
            break;
        }
        return datastore::PagedAggregate::None;
    }

} // namespace

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

GridModel::~GridModel() = default;

void GridModel::setQuery(datastore::Database& db, const QString& jetSql, const QVariantList& params)
{
    // The query is built before the reset begins, so a failing constructor leaves the model as it
    // was.
    auto query = std::make_unique<datastore::PagedQuery>(db, jetSql, params);
    beginResetModel();
    m_query = std::move(query);
    m_bound = true;
    m_keyset = m_query->isKeyset();
    m_pages.clear();
    m_pageUse.clear();
    m_count = 0;
    m_lastError.clear();
    m_fields = m_query->fields();
    m_captions = m_query->captions();
    m_fieldByName.clear();
    for (int i = 0; i < m_fields.size(); ++i) {
        // Lower-case keys make fieldIndex case-insensitive; of two names equal but for case, the
        // later field wins.
        m_fieldByName.insert(m_fields[i].toLower(), i);
    }
    try {
        loadKeys();
    } catch (...) {
        m_bound = false;
        m_query.reset();
        m_fields.clear();
        m_captions.clear();
        m_fieldByName.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void GridModel::clearQuery()
{
    beginResetModel();
    m_bound = false;
    m_query.reset();
    m_fields.clear();
    m_captions.clear();
    m_fieldByName.clear();
    m_count = 0;
    m_pages.clear();
    m_pageUse.clear();
    endResetModel();
}

// Keeps the query and its fields, drops every cached page and recounts under the current order; a
// failure leaves zero rows but the model stays bound.
void GridModel::reload()
{
    if (!m_bound)
        return;
    beginResetModel();
    m_pages.clear();
    m_pageUse.clear();
    try {
        loadKeys();
    } catch (...) {
        m_count = 0;
        endResetModel();
        throw;
    }
    endResetModel();
}

void GridModel::loadKeys()
{
    // Zeroed first so a throwing load leaves no rows counted.
    m_count = 0;
    QList<datastore::PagedSortKey> order;
    for (const GridSortKey& key : std::as_const(m_order)) {
        const int f = fieldIndex(key.key);
        // Sort keys naming no field of the query are skipped.
        if (f >= 0)
            order.append({ f, key.order == Qt::DescendingOrder });
    }
    m_query->setOrder(order);
    m_count = m_query->load();
}

const QVector<QVariantList>* GridModel::page(int pageNo) const
{
    auto it = m_pages.find(pageNo);
    if (it != m_pages.end()) {
        // A hit moves the page to the end of the use list, the most recent place; the list is left
        // alone when it is already there.
        if (m_pageUse.isEmpty() || m_pageUse.last() != pageNo) {
            m_pageUse.removeOne(pageNo);
            m_pageUse.append(pageNo);
        }
        return &it.value();
    }
    const int first = pageNo * PageSize;
    // The last page is shorter: with a page size of 100 and 250 rows, page 2 reads rows 200 to
    // 249.
    const int n = qMin(PageSize, m_count - first);
    // Pages past the row count, or no query, give nullptr and empty cells.
    if (n <= 0 || !m_query)
        return nullptr;
    QVector<QVariantList> rows;
    try {
        rows = m_query->rows(first, n);
    } catch (const DbException& e) {
        // Not kept: the next look asks again. Shown empty now, and said why.
        if (m_lastError != e.description()) {
            m_lastError = e.description();
            emit pageFailed(m_lastError);
        }
        return nullptr;
    }
    m_lastError.clear();
    ++m_pagesFetched;
    // Least recently used pages are removed until there is room for the new one.
    while (m_pages.size() >= MaxCachedPages && !m_pageUse.isEmpty())
        m_pages.remove(m_pageUse.takeFirst());
    m_pageUse.append(pageNo);
    return &m_pages.insert(pageNo, rows).value();
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    // An unbound model reports no rows; no index has children, keeping the table flat.
    return parent.isValid() || !m_bound ? 0 : m_count;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), index.column());
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_captions.value(section);
    // The vertical header numbers rows from 1.
    return section + 1;
}

int GridModel::fieldIndex(const QString& name) const
{
    return m_fieldByName.value(name.toLower(), -1);
}

QVariant GridModel::value(int row, int field) const
{
    if (row < 0 || row >= m_count || field < 0 || field >= m_fields.size())
        return {};
    const QVector<QVariantList>* rows = page(row / PageSize);
    if (!rows)
        return {};
    const QVariantList& r = rows->at(row % PageSize);
    // A field beyond a short row reads as invalid.
    return field < r.size() ? r[field] : QVariant();
}

QVariant GridModel::value(int row, const QString& name) const
{
    return value(row, fieldIndex(name));
}

// Only a page already in the cache is changed; an uncached row is not touched, and the next read
// fetches it from the database.
void GridModel::setCachedValue(int row, int field, const QVariant& value)
{
    if (row < 0 || row >= m_count || field < 0 || field >= m_fields.size())
        return;
    auto it = m_pages.find(row / PageSize);
    if (it == m_pages.end())
        return;
    QVariantList& r = (*it)[row % PageSize];
    if (field < r.size())
        r[field] = value;
    const QModelIndex i = index(row, field);
    emit dataChanged(i, i);
}

QList<GridGroupInfo> GridModel::groups(
    const QString& field, Qt::SortOrder order, const GridAggregateList& aggregates) const
{
    QList<GridGroupInfo> result;
    const int f = fieldIndex(field);
    if (!m_bound || f < 0)
        return result;
    QList<QPair<int, datastore::PagedAggregate>> wanted;
    for (const auto& a : aggregates)
        wanted.append({ fieldIndex(a.first), Aggregate(a.second) });
    // Each group starts where the previous ones end, in the order the query returns them: counts 3
    // and 5 give starts 0 and 3.
    int start = 0;
    for (const datastore::PagedGroup& group : m_query->groups(f, order == Qt::DescendingOrder, wanted)) {
        GridGroupInfo info;
        info.value = group.value;
        info.start = start;
        info.count = group.count;
        info.aggregates = group.aggregates;
        start += info.count;
        result.append(info);
    }
    return result;
}

QVariantList GridModel::aggregates(const GridAggregateList& aggregates) const
{
    if (!m_bound || aggregates.isEmpty())
        return {};
    QList<QPair<int, datastore::PagedAggregate>> wanted;
    for (const auto& a : aggregates)
        wanted.append({ fieldIndex(a.first), Aggregate(a.second) });
    return m_query->aggregates(wanted);
}

// Null or invalid values equal only each other; when GridNumber reads both as numbers they are
// compared numerically, otherwise as text without regard to case, so "abc" equals "ABC".
bool GridModel::sameValue(const QVariant& stored, const QVariant& wanted)
{
    if (stored.isNull() || !stored.isValid())
        return wanted.isNull() || !wanted.isValid();
    if (wanted.isNull() || !wanted.isValid())
        return false;
    double a = 0;
    double b = 0;
    if (GridNumber(stored, &a) && GridNumber(wanted, &b))
        return a == b;
    return stored.toString().compare(wanted.toString(), Qt::CaseInsensitive) == 0;
}

int GridModel::findRow(const QString& field, const QVariant& value, int start) const
{
    const int f = fieldIndex(field);
    if (!m_bound || f < 0 || start >= m_count)
        return -1;
    // A negative start is treated as 0.
    start = qMax(0, start);
    // Rows already read are searched first without a query.
    if (m_pages.size() * PageSize >= m_count) {
        for (int r = start; r < m_count; ++r)
            if (sameValue(this->value(r, f), value))
                return r;
        return -1;
    }
    return m_query->findRow(
        f, [&value](const QVariant& stored) { return sameValue(stored, value); }, start);
}

} // namespace kavrel::shell
