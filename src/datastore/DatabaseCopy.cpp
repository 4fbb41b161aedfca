#include "datastore/Database.h"
#include "datastore/EngineBackend.h"
#include "datastore/EnginePrivate.h"
#include "datastore/RowCursor.h"

namespace kavrel::datastore {

namespace {

    QVariant cell(const RowCursor& c, int column, ColumnType type)
    {
        switch (c.kind(column)) {
        case CellKind::Null:
            return {};
        case CellKind::Integer:
            return c.integer(column);
        case CellKind::Real:
            return c.real(column);
        case CellKind::Blob:
            return QByteArray(c.text(column).data(), c.text(column).size());
        case CellKind::Text:
            break;
        }
        const QByteArrayView t = c.text(column);
        if (type == ColumnType::Binary)
            return engine::textAsBytes(QString::fromUtf8(t.data(), t.size()));
        return QString::fromUtf8(t.data(), t.size());
    }

} // namespace

void copyDatabase(Database& from, Database& to)
{
    Transaction tx(to);
    for (const QString& table : from.tableNames()) {
        const QList<ColumnInfo> infos = from.columns(table);
        QList<ColumnDef> defs;
        QStringList names;
        QStringList marks;
        for (const ColumnInfo& i : infos) {
            ColumnDef c;
            c.name = i.name;
            c.type = i.type;
            c.size = (i.type == ColumnType::Text || i.type == ColumnType::FixedText) ? i.size : 0;
            c.required = i.required;
            c.defaultValue = i.defaultValue;
            defs.append(c);
            names.append(QLatin1Char('[') + i.name + QLatin1Char(']'));
            marks.append(QStringLiteral("?"));
        }
        to.createTable(table, defs, from.indexes(table));
        if (infos.isEmpty())
            continue;
        auto insert = to.prepare(QStringLiteral("insert into [%1] (%2) values (%3)")
                                     .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        auto rows = from.openCursor(
            QStringLiteral("select %1 from [%2] order by rowid").arg(names.join(QLatin1Char(',')), table));
        QVariantList values;
        values.resize(infos.size());
        while (rows->next()) {
            for (int i = 0; i < infos.size(); ++i)
                values[i] = cell(*rows, i, infos[i].type);
            insert->execute(values);
        }
    }
    // locale and password travel with the tables
    if (!from.d->storedTableName(QLatin1String(engine::PropertiesTable)).isEmpty()) {
        QSqlQuery props = from.d->raw(
            QStringLiteral("SELECT name, value FROM %1").arg(QLatin1String(engine::PropertiesTable)));
        QList<std::pair<QString, QString>> rows;
        while (props.next())
            rows.append({ props.value(0).toString(), props.value(1).toString() });
        props.finish();
        for (const auto& [name, value] : rows) {
            to.d->raw(
                QStringLiteral("DELETE FROM %1 WHERE name = ?").arg(QLatin1String(engine::PropertiesTable)),
                { name });
            to.d->raw(QStringLiteral("INSERT INTO %1 (name, value) VALUES (?, ?)")
                          .arg(QLatin1String(engine::PropertiesTable)),
                { name, value });
        }
    }
    tx.commit();
}

} // namespace kavrel::datastore
