#include "shell/gui/GridModel.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/JetSql.h"
#include "datastore/RowCursor.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

namespace kavrel::shell {

using datastore::DbException;
using datastore::JetSql;

namespace {

    const QString RowIdColumn = QStringLiteral("kavrel_rid");

    QVariant parameterValue(const QVariant& value)
    {
        if (!value.isValid() || value.isNull())
            return {};
        switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? -1 : 0;
        case QMetaType::QDate:
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        case QMetaType::QTime:
            return value.toTime().toString(QStringLiteral("HH:mm:ss"));
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        default:
            return value;
        }
    }

    QString aggregateSql(GridAggregate aggregate, const QString& column, bool server)
    {
        const QString c = JetSql::quoteIdentifier(column);
        switch (aggregate) {
        case GridAggregate::Count:
            return QStringLiteral("count(*)");
        case GridAggregate::Sum:
            return (server ? QStringLiteral("coalesce(sum(%1), 0)") : QStringLiteral("total(%1)")).arg(c);
        case GridAggregate::Average:
            return QStringLiteral("avg(%1)").arg(c);
        case GridAggregate::Min:
            return QStringLiteral("min(%1)").arg(c);
        case GridAggregate::Max:
            return QStringLiteral("max(%1)").arg(c);
        case GridAggregate::None:
            break;
        }
        return QStringLiteral("NULL");
    }

    /// `names` as the statement and its tables spell them; names it does not know stay.
    QStringList SpelledNames(datastore::Database& db, const QString& jetSql, const QStringList& names)
    {
        QHash<QString, QString> spelling;
        const JetSql::SelectShape shape = JetSql::analyse(jetSql);
        for (const QString& table : shape.tables) {
            try {
                for (const datastore::ColumnInfo& c : db.columns(table)) {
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
        for (const QString& name : names) {
            spelled.append(spelling.value(name.toLower(), name));
        }
        return spelled;
    }

} // namespace

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

GridModel::~GridModel() = default;

void GridModel::setQuery(datastore::Database& db, const QString& jetSql, const QVariantList& params)
{
    const JetSql::Translation t = db.translate(jetSql);
    const JetSql::SelectShape shape = JetSql::analyse(t.sql);
    if (!shape.isSelect)
        throw DbException(
            datastore::JetError::SyntaxError, QStringLiteral("The grid shows select statements only."));

    beginResetModel();
    m_connection = db.connectionName();
    m_server = db.isServer();
    m_jetSql = jetSql;
    m_sql = t.sql;
    m_params = params;
    m_likeParams = t.likeParams;
    m_fromClause = shape.fromClause;
    m_whereClause = shape.whereClause;
    m_selectList = shape.selectList;
    m_ownOrder = shape.orderClause;
    // A keyset needs plain row ids and every parameter in the WHERE clause.
    m_keyset = shape.singleTable && !m_selectList.contains(QLatin1Char('?'))
        && !m_fromClause.contains(QLatin1Char('?')) && !m_ownOrder.contains(QLatin1Char('?'));
    m_bound = true;
    m_pages.clear();
    m_pageUse.clear();
    m_keys.clear();
    m_count = 0;

    try {
        QSqlQuery q = run(QStringLiteral("SELECT * FROM (%1) AS _g LIMIT 0").arg(m_sql), m_params);
        const QSqlRecord rec = q.record();
        m_fields.clear();
        m_captions.clear();
        m_fieldByName.clear();
        for (int i = 0; i < rec.count(); ++i) {
            m_fields.append(rec.fieldName(i));
            m_fieldByName.insert(rec.fieldName(i).toLower(), i);
        }
        m_captions = m_server ? SpelledNames(db, jetSql, m_fields) : m_fields;
        loadKeys();
    } catch (...) {
        m_bound = false;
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
    m_fields.clear();
    m_captions.clear();
    m_fieldByName.clear();
    m_keys.clear();
    m_count = 0;
    m_pages.clear();
    m_pageUse.clear();
    endResetModel();
}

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
        m_keys.clear();
        m_count = 0;
        endResetModel();
        throw;
    }
    endResetModel();
}

QSqlQuery GridModel::run(const QString& sql, const QVariantList& params) const
{
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.isOpen())
        throw DbException(
            datastore::JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
    QSqlQuery q(database);
    q.setForwardOnly(!m_server);
    if (!q.prepare(sql))
        throw DbException(
            datastore::JetError::SyntaxError, q.lastError().text() + QStringLiteral(" in ") + m_jetSql);
    for (int i = 0; i < params.size(); ++i) {
        QVariant v = parameterValue(params[i]);
        if (m_likeParams.contains(i) && !v.isNull())
            v = JetSql::likePattern(v.toString());
        q.bindValue(i, v);
    }
    if (!q.exec())
        throw DbException(
            datastore::JetError::Other, q.lastError().text() + QStringLiteral(" in ") + m_jetSql);
    return q;
}

QString GridModel::orderSql(const QString& ridColumn) const
{
    QStringList parts;
    for (const GridSortKey& key : m_order) {
        const int f = fieldIndex(key.key);
        if (f < 0)
            continue;
        parts.append(JetSql::quoteIdentifier(m_fields[f])
            + (key.order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    }
    if (!ridColumn.isEmpty())
        parts.append(ridColumn);
    return parts.join(QStringLiteral(", "));
}

QString GridModel::baseSql() const
{
    // The statement in the wanted order; its own order stays as the inner order.
    if (m_order.isEmpty())
        return m_sql;
    const QString order = orderSql({});
    if (order.isEmpty())
        return m_sql;
    return QStringLiteral("SELECT * FROM (%1) AS _g ORDER BY %2").arg(m_sql, order);
}

void GridModel::loadKeys()
{
    m_keys.clear();
    m_count = 0;
    if (m_keyset) {
        QString sql;
        const QString where = m_whereClause.isEmpty() ? QString() : QStringLiteral(" WHERE ") + m_whereClause;
        if (m_order.isEmpty()) {
            sql = QStringLiteral("SELECT rowid FROM %1%2").arg(m_fromClause, where);
            if (!m_ownOrder.isEmpty())
                sql += QStringLiteral(" ORDER BY ") + m_ownOrder;
        } else {
            // The select list gives the sort keys the names the grid knows them by.
            sql = QStringLiteral("SELECT %1 FROM (SELECT rowid AS %1, %2 FROM %3%4) AS _g ORDER BY %5")
                      .arg(RowIdColumn, m_selectList, m_fromClause, where, orderSql(RowIdColumn));
        }
        // The engine's own cursor where there is one: no QVariant per key.
        if (auto keys = datastore::OpenEngineCursor(m_connection, sql, m_params, m_likeParams)) {
            while (keys->next())
                m_keys.append(keys->integer(0));
        } else {
            QSqlQuery q = run(sql, m_params);
            while (q.next())
                m_keys.append(q.value(0).toLongLong());
        }
        m_count = int(m_keys.size());
    } else {
        QSqlQuery q = run(QStringLiteral("SELECT count(*) FROM (%1) AS _g").arg(m_sql), m_params);
        m_count = q.next() ? q.value(0).toInt() : 0;
    }
}

const QVector<QVariantList>* GridModel::page(int pageNo) const
{
    auto it = m_pages.find(pageNo);
    if (it != m_pages.end()) {
        if (m_pageUse.isEmpty() || m_pageUse.last() != pageNo) {
            m_pageUse.removeOne(pageNo);
            m_pageUse.append(pageNo);
        }
        return &it.value();
    }
    const int first = pageNo * PageSize;
    const int n = qMin(PageSize, m_count - first);
    if (n <= 0)
        return nullptr;
    QVector<QVariantList> rows;
    rows.resize(n);
    try {
        if (m_keyset) {
            QString marks;
            marks.reserve(n * 2);
            QHash<qint64, int> slot;
            slot.reserve(n);
            for (int i = 0; i < n; ++i) {
                marks += i ? QStringLiteral(",?") : QStringLiteral("?");
                slot.insert(m_keys[first + i], i);
            }
            QSqlQuery p(QSqlDatabase::database(m_connection, false));
            p.setForwardOnly(!m_server);
            if (!p.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid IN (%3)")
                               .arg(m_selectList, m_fromClause, marks)))
                throw DbException(datastore::JetError::Other, p.lastError().text());
            for (int i = 0; i < n; ++i)
                p.bindValue(i, m_keys[first + i]);
            if (!p.exec())
                throw DbException(datastore::JetError::Other, p.lastError().text());
            const int fields = int(m_fields.size());
            while (p.next()) {
                const int at = slot.value(p.value(0).toLongLong(), -1);
                if (at < 0)
                    continue;
                QVariantList row;
                row.reserve(fields);
                for (int f = 0; f < fields; ++f)
                    row.append(p.value(f + 1));
                rows[at] = row;
            }
        } else {
            QSqlQuery q = run(QStringLiteral("SELECT * FROM (%1) AS _g LIMIT %2 OFFSET %3")
                                  .arg(baseSql())
                                  .arg(n)
                                  .arg(first),
                m_params);
            int i = 0;
            const int fields = int(m_fields.size());
            while (q.next() && i < n) {
                QVariantList row;
                row.reserve(fields);
                for (int f = 0; f < fields; ++f)
                    row.append(q.value(f));
                rows[i++] = row;
            }
        }
    } catch (const DbException&) {
        // A failing page shows empty rows; the binding itself was checked.
    }
    ++m_pagesFetched;
    while (m_pages.size() >= MaxCachedPages && !m_pageUse.isEmpty())
        m_pages.remove(m_pageUse.takeFirst());
    m_pageUse.append(pageNo);
    return &m_pages.insert(pageNo, rows).value();
}

int GridModel::rowCount(const QModelIndex& parent) const
{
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
    return field < r.size() ? r[field] : QVariant();
}

QVariant GridModel::value(int row, const QString& name) const
{
    return value(row, fieldIndex(name));
}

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
    const QString g = JetSql::quoteIdentifier(m_fields[f]);
    QStringList items { g, QStringLiteral("count(*)") };
    for (const auto& a : aggregates)
        items.append(fieldIndex(a.first) < 0
                ? QStringLiteral("NULL")
                : aggregateSql(a.second, m_fields[fieldIndex(a.first)], m_server));
    QSqlQuery q = run(QStringLiteral("SELECT %1 FROM (%2) AS _g GROUP BY %3 ORDER BY %3 %4")
                          .arg(items.join(QStringLiteral(", ")), m_sql, g,
                              order == Qt::DescendingOrder ? QStringLiteral("DESC") : QStringLiteral("ASC")),
        m_params);
    int start = 0;
    while (q.next()) {
        GridGroupInfo info;
        info.value = q.value(0);
        info.start = start;
        info.count = q.value(1).toInt();
        for (int i = 0; i < aggregates.size(); ++i)
            info.aggregates.append(q.value(2 + i));
        start += info.count;
        result.append(info);
    }
    return result;
}

QVariantList GridModel::aggregates(const GridAggregateList& aggregates) const
{
    QVariantList result;
    if (!m_bound || aggregates.isEmpty())
        return result;
    QStringList items;
    for (const auto& a : aggregates)
        items.append(fieldIndex(a.first) < 0
                ? QStringLiteral("NULL")
                : aggregateSql(a.second, m_fields[fieldIndex(a.first)], m_server));
    QSqlQuery q = run(
        QStringLiteral("SELECT %1 FROM (%2) AS _g").arg(items.join(QStringLiteral(", ")), m_sql), m_params);
    const bool has = q.next();
    for (int i = 0; i < aggregates.size(); ++i)
        result.append(has ? q.value(i) : QVariant());
    return result;
}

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
    start = qMax(0, start);
    // Rows already read are searched first without a query.
    if (m_pages.size() * PageSize >= m_count) {
        for (int r = start; r < m_count; ++r)
            if (sameValue(this->value(r, f), value))
                return r;
        return -1;
    }
    const QString col = JetSql::quoteIdentifier(m_fields[f]);
    if (m_keyset) {
        // Only the ids of matching rows are read; their positions come from the keyset.
        const QString where = m_whereClause.isEmpty() ? QString() : QStringLiteral(" WHERE ") + m_whereClause;
        QSqlQuery q = run(QStringLiteral("SELECT %1, %2 FROM (SELECT rowid AS %1, %3 FROM %4%5) AS _g")
                              .arg(RowIdColumn, col, m_selectList, m_fromClause, where),
            m_params);
        QSet<qint64> hits;
        while (q.next())
            if (sameValue(q.value(1), value))
                hits.insert(q.value(0).toLongLong());
        for (int r = start; r < m_count && !hits.isEmpty(); ++r)
            if (hits.contains(m_keys[r]))
                return r;
        return -1;
    }
    QSqlQuery q = run(QStringLiteral("SELECT %1 FROM (%2) AS _g LIMIT %4 OFFSET %3")
                          .arg(col, baseSql())
                          .arg(start)
                          .arg(m_server ? QStringLiteral("ALL") : QStringLiteral("-1")),
        m_params);
    int r = start;
    while (q.next()) {
        if (sameValue(q.value(0), value))
            return r;
        ++r;
    }
    return -1;
}

} // namespace kavrel::shell
