#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <vector>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::designers {

struct ArticleTable;

/// One article that may go on a key.
struct KeyArticle
{
    int number = 0;
    QString name;
    double price = 0; // shown in the key's tool tip
};

/// The active articles (deleted mark 0) in number order. Throws DbException.
std::vector<KeyArticle> ReadKeyArticles(datastore::Database& data, const ArticleTable& articles);

/// The designer's article list: every article that is on no key of layer 1 or
/// 2. Placing or freeing an article moves only its own row, so a drop costs
/// the same with ten articles as with a hundred thousand.
class KeyboardArticleModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NumberColumn = 0, NameColumn = 1, ColumnCount = 2 };

    explicit KeyboardArticleModel(QObject* parent = nullptr);

    /// Takes the articles and how often each number is placed on a key; the
    /// list shows the articles placed nowhere, in number order.
    void reset(std::vector<KeyArticle> articles, QHash<int, int> placed);

    /// An article put on a key leaves the list; one taken off its last key comes back.
    void place(int article);
    void release(int article);
    bool isListed(int article) const;
    /// The article of that number (nullptr when it is not an active article).
    const KeyArticle* article(int number) const;
    /// The article number of a row of the list.
    int articleAt(int row) const;
    /// The row of a listed article, -1 when it is not listed.
    int rowOf(int article) const;
    int articleCount() const { return int(m_articles.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    /// The column headings (text numbers 1562 and 1563 of the window).
    void setHeadings(const QString& number, const QString& name);

private:
    /// The sort key of an article index: number or name, ties by number.
    bool before(int a, int b) const;
    /// Where article index `a` belongs in the listed rows.
    int insertPosition(int a) const;
    int indexOf(int number) const;

    std::vector<KeyArticle> m_articles; // sorted by number
    QHash<int, int> m_placed; // number -> keys it is on
    std::vector<int> m_rows; // listed article indexes in the current order
    int m_sortColumn = NumberColumn;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    QString m_headings[ColumnCount];
};

} // namespace kavrel::designers
