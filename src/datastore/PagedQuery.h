#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

namespace kavrel::datastore {

class Database;

/// What a paged query sums up per group or over all rows.
enum class PagedAggregate { None, Count, Sum, Average, Min, Max };

/// One field of the wanted order.
struct PagedSortKey
{
    int field = -1;
    bool descending = false;
};

/// One group of a field in the query's order, with its aggregates.
struct PagedGroup
{
    QVariant value;
    int count = 0;
    QVariantList aggregates;
};

/// The rows of one Jet select statement for a view that shows them page by page.
///
/// Statements over one table run as a keyset: the row keys are read in the wanted
/// order by `load` (one query), the rows by key page by page. Other statements
/// (joins, aggregates) are counted and read by offset. Every failure throws
/// DbException: a page that cannot be read is never served as empty rows.
///
/// The query keeps the database's connection by name: a query whose database was
/// closed fails with 3420 instead of reaching into a closed engine.
class PagedQuery
{
public:
    /// Translates and checks the statement (a select, 3000-range errors otherwise)
    /// and reads the fields it returns. Throws DbException.
    PagedQuery(Database& db, const QString& jetSql, const QVariantList& params = {});
    ~PagedQuery();
    PagedQuery(const PagedQuery&) = delete;
    PagedQuery& operator=(const PagedQuery&) = delete;

    /// The fields as the engine returns them.
    const QStringList& fields() const { return m_fields; }
    /// The fields as the statement or its tables spell them (a server folds the
    /// names it returns to lower case).
    const QStringList& captions() const { return m_captions; }
    bool isKeyset() const { return m_keyset; }

    /// The wanted order: these fields first, then the statement's own order. Takes
    /// effect at the next `load`.
    void setOrder(const QList<PagedSortKey>& order) { m_order = order; }
    /// Reads the rows' keys (keyset) or their count; returns the count.
    int load();
    int count() const { return m_count; }

    /// `n` rows from row `first` on, in the wanted order.
    QVector<QVariantList> rows(int first, int n) const;
    /// The groups of a field in the order of that field, with aggregates per group.
    QList<PagedGroup> groups(
        int field, bool descending, const QList<QPair<int, PagedAggregate>>& aggregates) const;
    /// Aggregates over all rows.
    QVariantList aggregates(const QList<QPair<int, PagedAggregate>>& aggregates) const;
    /// The first row from `start` whose field `matches`; -1 when none. Reads the
    /// field alone (with the keys of a keyset), never the whole rows.
    int findRow(int field, const std::function<bool(const QVariant&)>& matches, int start) const;

private:
    struct Run;
    QString orderSql(const QString& keyColumn) const;
    QString orderedSql() const;
    QString aggregateSql(PagedAggregate aggregate, int field) const;
    QString where() const;

    QString m_connection;
    QString m_jetSql;
    QString m_sql; // translated
    QVariantList m_params;
    QList<int> m_likeParams;
    QString m_fromClause;
    QString m_whereClause;
    QString m_selectList;
    QString m_ownOrder; // the statement's ORDER BY, without keywords
    bool m_keyset = false;
    // The engine's words, asked once of its backend.
    QString m_rowKey;
    QString m_sumTemplate; // "%1" is the quoted column
    QString m_allRows; // LIMIT without a limit
    bool m_forwardOnly = true;

    QStringList m_fields;
    QStringList m_captions;
    QList<PagedSortKey> m_order;
    QVector<qint64> m_keys;
    int m_count = 0;
};

} // namespace kavrel::datastore
