#pragma once

#include "shell/gui/GridColumns.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

namespace kavrel::datastore {
class Database;
class PagedQuery;
} // namespace kavrel::datastore

namespace kavrel::shell {

/// One group of rows in the model's order: rows `start` .. `start + count - 1`.
struct GridGroupInfo
{
    QVariant value;
    int start = 0;
    int count = 0;
    QVariantList aggregates; // in the order asked for
};

using GridAggregateList = QList<QPair<QString, GridAggregate>>;

/// The rows of one Jet select statement, read lazily through the datastore's
/// paged query (`datastore::PagedQuery`): the ids or the count when the
/// statement is bound, the rows page by page as they are asked for, a few pages
/// kept. Sorting re-queries; nothing is sorted in memory. Raw values are served
/// on Qt::DisplayRole and Qt::EditRole. A page that cannot be read is not kept
/// and is reported by `pageFailed`, never shown as rows.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int PageSize = 200;
    static constexpr int MaxCachedPages = 64;

    explicit GridModel(QObject* parent = nullptr);
    ~GridModel() override;

    /// Translates and checks the statement and reads the rows' count or ids.
    /// Throws DbException when the statement fails.
    void setQuery(datastore::Database& db, const QString& jetSql, const QVariantList& params = {});
    void clearQuery();
    bool hasQuery() const { return m_bound; }
    /// Order of the rows: the given fields first, then the statement's own order.
    /// Takes effect at the next `reload()`.
    void setOrder(const QList<GridSortKey>& keys) { m_order = keys; }
    QList<GridSortKey> order() const { return m_order; }
    /// Re-reads ids or count and forgets every cached row (a model reset).
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int fieldCount() const { return int(m_fields.size()); }
    QString fieldName(int field) const { return m_fields.value(field); }
    /// The field's name as the statement or its table spells it (a server folds
    /// the names it returns to lower case); what a header shows.
    QString fieldCaption(int field) const { return m_captions.value(field); }
    int fieldIndex(const QString& name) const; // not case-sensitive, -1 when missing
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString& name) const;
    /// Puts a value into the cached row (after the caller wrote it to the database).
    void setCachedValue(int row, int field, const QVariant& value);

    /// The groups of a field in the current order (the order must start with the
    /// field), with aggregates per group. One query.
    QList<GridGroupInfo> groups(
        const QString& field, Qt::SortOrder order, const GridAggregateList& aggregates) const;
    /// Aggregates over all rows. One query.
    QVariantList aggregates(const GridAggregateList& aggregates) const;
    /// First row from `start` whose field equals `value` (numbers numerically, texts
    /// without regard to case); -1 when none. One forward-only query.
    int findRow(const QString& field, const QVariant& value, int start = 0) const;

    bool isKeyset() const { return m_keyset; }
    /// Statistics for tests and the benchmark.
    int pagesFetched() const { return m_pagesFetched; }
    int cachedPages() const { return int(m_pages.size()); }

    /// Equality of a stored value and a wanted one as `findRow` applies it.
    static bool sameValue(const QVariant& stored, const QVariant& wanted);
    /// Why the last page could not be read; empty when it could.
    QString lastError() const { return m_lastError; }

signals:
    /// A page of rows could not be read (the database failed or went away).
    void pageFailed(const QString& error) const;

private:
    const QVector<QVariantList>* page(int pageNo) const;
    void loadKeys();

    std::unique_ptr<datastore::PagedQuery> m_query;
    bool m_bound = false;
    bool m_keyset = false;

    QStringList m_fields;
    QStringList m_captions;
    QHash<QString, int> m_fieldByName; // lower case
    QList<GridSortKey> m_order;

    int m_count = 0;
    mutable QString m_lastError;

    mutable QHash<int, QVector<QVariantList>> m_pages;
    mutable QList<int> m_pageUse; // most recent last
    mutable int m_pagesFetched = 0;
};

} // namespace kavrel::shell
