/*
 * Serves the rows of one translated Jet select statement to a view that shows them page by page.
 * The constructor translates and checks the statement, then decides between two reading modes. A
 * single-table statement becomes a keyset: `load` reads its row keys in the wanted order, and
 * `rows` fetches each page by key. Other statements are counted by `load` and read by `rows` with
 * LIMIT/OFFSET. Grouping, aggregates and searching wrap the translated statement as a subquery.
 * Every statement runs through `Run::exec` on the named connection. `setOrder` must precede
 * `load`, and `rows` and `findRow` depend on the keys and count that the last `load` left.
 */
#include "datastore/PagedQuery.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/EngineBackend.h"
#include "datastore/EnginePrivate.h"
#include "datastore/JetSql.h"
#include "datastore/RowCursor.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kavrel::datastore {

namespace {

    // Alias given to the row key inside a wrapped select, so that `orderSql` can append it as the
    // final sort key and `findRow` can read it next to the searched column.
    const QString KeyColumn = QStringLiteral("kavrel_rid");

    /// `names` as the statement and its tables spell them; names it does not know stay.
    QStringList SpelledNames(Database& db, const QString& jetSql, const QStringList& names)
    {
        // Maps each lower-case name to its spelling. Table columns go in first and select item
        // names after, so an alias replaces a table column whose lower-case name is the same. For
        // example, a server result field "custname" gets the caption "CustName" when a table
        // created it that way.
        QHash<QString, QString> spelling;
        const JetSql::SelectShape shape = JetSql::analyse(jetSql);
        for (const QString& table : shape.tables) {
            try {
                for (const ColumnInfo& c : db.columns(table)) {
                    spelling.insert(c.name.toLower(), c.name);
                }
            } catch (const DbException&) {
                // not a table of this database: its names stay as returned
            }
        }
        for (const QString& item : shape.itemNames) {
            if (item != QLatin1String("*")) {
                spelling.insert(item.toLower(), item);
            }
        }
        QStringList spelled;
        // A name found neither among the table columns nor among the item names keeps the engine's
        // spelling.
        for (const QString& name : names) {
            spelled.append(spelling.value(name.toLower(), name));
        }
        return spelled;
    }

} // namespace

/// One statement on the query's connection, its values bound as every statement's are.
struct PagedQuery::Run
{
    // Looks the connection up by name without opening it, so a query whose database was closed
    // fails with ObjectClosed here. Parameters are bound by position in `params` order.
    static QSqlQuery exec(
        const PagedQuery& q, const QString& sql, const QVariantList& params, const QList<int>& likeParams)
    {
        QSqlDatabase database = QSqlDatabase::database(q.m_connection, false);
        if (!database.isOpen()) {
            throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
        }
        QSqlQuery query(database);
        query.setForwardOnly(q.m_forwardOnly);
        if (!query.prepare(sql)) {
            engine::throwSqlError(query.lastError(), q.m_jetSql);
        }
        for (int i = 0; i < params.size(); ++i) {
            QVariant v = engine::toParameter(params[i]);
            // Only the positions listed as `like` patterns, and only when they hold a value, are
            // turned from Jet patterns into SQL patterns. A null value is bound as it is.
            if (likeParams.contains(i) && v.isValid() && !v.isNull()) {
                v = JetSql::likePattern(v.toString());
            }
            query.bindValue(i, v);
        }
        if (!query.exec()) {
            engine::throwSqlError(query.lastError(), q.m_jetSql);
        }
        return query;
    }
    // Binds the statement's own parameters and `like` positions. Only statements that embed the
    // translated SQL or its WHERE clause may use this overload, because only those contain the
    // same `?` in the same order.
    static QSqlQuery exec(const PagedQuery& q, const QString& sql)
    {
        return exec(q, sql, q.m_params, q.m_likeParams);
    }
};

// Throws DbException from translation, from the select check or from the probe query. In those
// cases no query object exists.
PagedQuery::PagedQuery(Database& db, const QString& jetSql, const QVariantList& params)
{
    const JetSql::Translation t = db.d->translate(jetSql);
    const JetSql::SelectShape shape = JetSql::analyse(t.sql);
    if (!shape.isSelect) {
        throw DbException(JetError::SyntaxError, QStringLiteral("The grid shows select statements only."));
    }
    // The backend's words are copied here. After construction the query keeps only the connection
    // name, never the Database or its backend.
    const engine::Backend& backend = *db.d->backend;
    m_connection = db.d->connection;
    m_rowKey = backend.rowKey();
    m_sumTemplate = backend.sumTemplate();
    m_allRows = backend.allRows();
    m_forwardOnly = backend.forwardOnlyResults();
    m_jetSql = jetSql;
    m_sql = t.sql;
    m_params = params;
    m_likeParams = t.likeParams;
    m_fromClause = shape.fromClause;
    m_whereClause = shape.whereClause;
    m_selectList = shape.selectList;
    m_ownOrder = shape.orderClause;
    // A keyset needs plain row keys and every parameter in the WHERE clause.
    m_keyset = shape.singleTable && !m_selectList.contains(QLatin1Char('?'))
        && !m_fromClause.contains(QLatin1Char('?')) && !m_ownOrder.contains(QLatin1Char('?'));

    // With LIMIT 0 the engine returns the result's field names without any row. This gives
    // `m_fields` in the engine's own spelling, which the wrapped statements quote to address
    // columns.
    const QSqlRecord rec
        = Run::exec(*this, QStringLiteral("SELECT * FROM (%1) AS _g LIMIT 0").arg(m_sql)).record();
    for (int i = 0; i < rec.count(); ++i) {
        m_fields.append(rec.fieldName(i));
    }
    // Only a backend that folds names needs the spelling pass. Otherwise captions and fields are
    // the same list.
    m_captions = backend.foldsNames() ? SpelledNames(db, jetSql, m_fields) : m_fields;
}

PagedQuery::~PagedQuery() = default;

QString PagedQuery::where() const
{
    // The leading space lets the result follow a FROM clause directly, and the result is empty
    // when the statement has no WHERE.
    return m_whereClause.isEmpty() ? QString() : QStringLiteral(" WHERE ") + m_whereClause;
}

// Sort keys whose field is out of range are skipped without an error. The key column, when one is
// given, comes last and breaks ties between equal sort values. Example: with order {field 2,
// descending}, fields[2] = "Name" and KeyColumn, the result is `"Name" DESC, kavrel_rid`. The
// result is empty when no key is valid and no key column is given.
QString PagedQuery::orderSql(const QString& keyColumn) const
{
    QStringList parts;
    for (const PagedSortKey& key : m_order) {
        if (key.field < 0 || key.field >= m_fields.size()) {
            continue;
        }
        parts.append(JetSql::quoteIdentifier(m_fields[key.field])
            + (key.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    }
    if (!keyColumn.isEmpty()) {
        parts.append(keyColumn);
    }
    return parts.join(QStringLiteral(", "));
}

QString PagedQuery::orderedSql() const
{
    // The statement in the wanted order; its own order stays as the inner order.
    const QString order = orderSql({});
    if (order.isEmpty()) {
        return m_sql;
    }
    // Wrapping the statement lets the outer ORDER BY address the result by the names in
    // `m_fields`.
    return QStringLiteral("SELECT * FROM (%1) AS _g ORDER BY %2").arg(m_sql, order);
}

QString PagedQuery::aggregateSql(PagedAggregate aggregate, int field) const
{
    // An invalid field yields the SQL literal NULL instead of nothing. This keeps the column
    // positions of the select aligned with the caller's list of aggregates.
    if (field < 0 || field >= m_fields.size()) {
        return QStringLiteral("NULL");
    }
    const QString c = JetSql::quoteIdentifier(m_fields[field]);
    switch (aggregate) {
    case PagedAggregate::Count:
        // Counts rows and ignores the field.
        return QStringLiteral("count(*)");
    case PagedAggregate::Sum:
        // The backend supplies the sum expression. Its `%1` is replaced by the quoted column.
        return m_sumTemplate.arg(c);
    case PagedAggregate::Average:
        return QStringLiteral("avg(%1)").arg(c);
    case PagedAggregate::Min:
        return QStringLiteral("min(%1)").arg(c);
    case PagedAggregate::Max:
        return QStringLiteral("max(%1)").arg(c);
    case PagedAggregate::None:
        break;
    }
    return QStringLiteral("NULL");
}

int PagedQuery::load()
{
    // Keys and count are reset before any statement runs. If one throws, the query is left with
    // count 0, and `rows` then returns nothing.
    m_keys.clear();
    m_count = 0;
    if (!m_keyset) {
        // In offset mode only the total is read now. The wanted order is applied by each `rows`
        // call through `orderedSql`.
        QSqlQuery q = Run::exec(*this, QStringLiteral("SELECT count(*) FROM (%1) AS _g").arg(m_sql));
        m_count = q.next() ? q.value(0).toInt() : 0;
        return m_count;
    }
    QString sql;
    if (m_order.isEmpty()) {
        // Without a wanted order, keys come straight from the table with the statement's own WHERE
        // and ORDER BY, so the statement's order stands.
        sql = QStringLiteral("SELECT %1 FROM %2%3").arg(m_rowKey, m_fromClause, where());
        if (!m_ownOrder.isEmpty()) {
            sql += QStringLiteral(" ORDER BY ") + m_ownOrder;
        }
    } else {
        // The select list gives the sort keys the names the view knows them by.
        sql = QStringLiteral("SELECT %1 FROM (SELECT %2 AS %1, %3 FROM %4%5) AS _g ORDER BY %6")
                  .arg(KeyColumn, m_rowKey, m_selectList, m_fromClause, where(), orderSql(KeyColumn));
    }
    // The engine's own cursor where there is one: no QVariant per key.
    if (auto keys = engine::OpenEngineCursor(m_connection, sql, m_params, m_likeParams)) {
        while (keys->next()) {
            m_keys.append(keys->integer(0));
        }
    } else {
        QSqlQuery q = Run::exec(*this, sql);
        while (q.next()) {
            m_keys.append(q.value(0).toLongLong());
        }
    }
    m_count = int(m_keys.size());
    return m_count;
}

QVector<QVariantList> PagedQuery::rows(int first, int n) const
{
    // Clamps `n` to the rows left after `first`. Example: with 100 rows, first 90 and n 20, n
    // becomes 10. A `first` past the end makes `n` negative and the result empty.
    n = qMin(n, m_count - first);
    QVector<QVariantList> rows;
    if (first < 0 || n <= 0) {
        return rows;
    }
    // Rows are pre-sized, and a position that no returned row fills stays an empty list. In a
    // keyset this happens for a key whose row vanished after `load`.
    rows.resize(n);
    const int fields = int(m_fields.size());
    if (!m_keyset) {
        // In offset mode each page reruns the ordered statement and skips `first` rows.
        QSqlQuery q = Run::exec(*this,
            QStringLiteral("SELECT * FROM (%1) AS _g LIMIT %2 OFFSET %3")
                .arg(orderedSql())
                .arg(n)
                .arg(first));
        int i = 0;
        while (i < n && q.next()) {
            QVariantList row;
            row.reserve(fields);
            for (int f = 0; f < fields; ++f) {
                row.append(q.value(f));
            }
            rows[i++] = row;
        }
        return rows;
    }
    // Builds one `?` per key, for example "?,?,?" when n is 3. `slot` maps each key to its place
    // in the page, because the IN query returns rows in the engine's order, not the keyset's.
    QString marks;
    marks.reserve(n * 2);
    QHash<qint64, int> slot;
    slot.reserve(n);
    QVariantList keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) {
        marks += i ? QStringLiteral(",?") : QStringLiteral("?");
        slot.insert(m_keys[first + i], i);
        keys.append(m_keys[first + i]);
    }
    QSqlQuery q = Run::exec(*this,
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (%4)")
            .arg(m_rowKey, m_selectList, m_fromClause, marks),
        keys, {});
    while (q.next()) {
        // The row key is column 0, so the fields are read shifted by one.
        const int at = slot.value(q.value(0).toLongLong(), -1);
        if (at < 0) {
            continue;
        }
        QVariantList row;
        row.reserve(fields);
        for (int f = 0; f < fields; ++f) {
            row.append(q.value(f + 1));
        }
        rows[at] = row;
    }
    return rows;
}

QList<PagedGroup> PagedQuery::groups(
    int field, bool descending, const QList<QPair<int, PagedAggregate>>& aggregates) const
{
    QList<PagedGroup> result;
    // An invalid field gives no groups.
    if (field < 0 || field >= m_fields.size()) {
        return result;
    }
    const QString g = JetSql::quoteIdentifier(m_fields[field]);
    // Result columns are the group value, its row count, then one column per requested aggregate
    // in the caller's order, which the loop below reads from position 2 on.
    QStringList items { g, QStringLiteral("count(*)") };
    for (const auto& a : aggregates) {
        items.append(aggregateSql(a.second, a.first));
    }
    QSqlQuery q = Run::exec(*this,
        QStringLiteral("SELECT %1 FROM (%2) AS _g GROUP BY %3 ORDER BY %3 %4")
            .arg(items.join(QStringLiteral(", ")), m_sql, g,
                descending ? QStringLiteral("DESC") : QStringLiteral("ASC")));
    while (q.next()) {
        PagedGroup group;
        group.value = q.value(0);
        group.count = q.value(1).toInt();
        for (int i = 0; i < aggregates.size(); ++i) {
            group.aggregates.append(q.value(2 + i));
        }
        result.append(group);
    }
    return result;
}

QVariantList PagedQuery::aggregates(const QList<QPair<int, PagedAggregate>>& aggregates) const
{
    QVariantList result;
    // An empty request runs no statement.
    if (aggregates.isEmpty()) {
        return result;
    }
    QStringList items;
    for (const auto& a : aggregates) {
        items.append(aggregateSql(a.second, a.first));
    }
    QSqlQuery q = Run::exec(
        *this, QStringLiteral("SELECT %1 FROM (%2) AS _g").arg(items.join(QStringLiteral(", ")), m_sql));
    // If the engine returns no row, each aggregate still gets a null QVariant, so positions match
    // the request.
    const bool has = q.next();
    for (int i = 0; i < aggregates.size(); ++i) {
        result.append(has ? q.value(i) : QVariant());
    }
    return result;
}

int PagedQuery::findRow(int field, const std::function<bool(const QVariant&)>& matches, int start) const
{
    // A negative start is treated as 0. A start at or past the count gives -1 without a query.
    if (field < 0 || field >= m_fields.size() || start >= m_count) {
        return -1;
    }
    start = qMax(0, start);
    const QString col = JetSql::quoteIdentifier(m_fields[field]);
    if (m_keyset) {
        // Only the keys of matching rows are read; their positions come from the keyset.
        QSqlQuery q = Run::exec(*this,
            QStringLiteral("SELECT %1, %2 FROM (SELECT %3 AS %1, %4 FROM %5%6) AS _g")
                .arg(KeyColumn, col, m_rowKey, m_selectList, m_fromClause, where()));
        QSet<qint64> hits;
        while (q.next()) {
            if (matches(q.value(1))) {
                hits.insert(q.value(0).toLongLong());
            }
        }
        // The walk stops at once when no row matched.
        for (int r = start; r < m_count && !hits.isEmpty(); ++r) {
            if (hits.contains(m_keys[r])) {
                return r;
            }
        }
        return -1;
    }
    // OFFSET needs a LIMIT in front of it, and `m_allRows` is the backend's LIMIT with no bound.
    // Only the searched column is read, starting at position `start`.
    QSqlQuery q = Run::exec(*this,
        QStringLiteral("SELECT %1 FROM (%2) AS _g LIMIT %3 OFFSET %4")
            .arg(col, orderedSql(), m_allRows)
            .arg(start));
    for (int r = start; q.next(); ++r) {
        if (matches(q.value(0))) {
            return r;
        }
    }
    return -1;
}

} // namespace kavrel::datastore
