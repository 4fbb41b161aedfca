/*
 * Reads the browser's setup from the system database and builds its queries. It covers which
 * tables show in the tree, which columns a grid shows, the select statement with its range, search
 * filter and order, and the value lists behind coded columns. A grid is made by ReadGridColumns,
 * then MarkMissingColumns against the data table, then BuildGridQuery with the output of
 * SearchFilter. The helpers toInt, toBool and field read absent columns and nulls as 0 or false,
 * so setup rows with gaps still load. BuildReportList copies the temporary database into the
 * workstation folder and fills its D01 report list from the system database.
 */
#include "editing/BrowserQueries.h"

#include "datastore/Database.h"
#include "datastore/DatabaseSet.h"
#include "datastore/JetSql.h"
#include "datastore/Recordset.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

namespace kavrel::editing {

using datastore::Database;
using datastore::DatabaseSet;
using datastore::Recordset;
using datastore::RecordsetType;

namespace {

    bool isOneOf(const QString& table, std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            // Table names match without regard to case: "d20" counts as "D20".
            if (table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }

    int toInt(const QVariant& value)
    {
        // A null reads as 0; other values are read as 64-bit and cut to int.
        return value.isNull() ? 0 : int(value.toLongLong());
    }

    bool toBool(const QVariant& value)
    {
        if (value.isNull()) {
            return false;
        }
        // Text counts as true when it is "true" in any case or a nonzero number; "yes" and "1.5"
        // are false. Values of other types are true when they are nonzero numbers.
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
        }
        return value.toLongLong() != 0;
    }

    QVariant field(const Recordset& rs, const QString& name)
    {
        // A column the recordset lacks gives a null value, which toInt and toBool read as 0 and
        // false.
        const int index = rs.fieldIndex(name);
        return index < 0 ? QVariant() : rs.value(index);
    }

    // A column name as it may stand in a select list: bracketed unless it is a plain word.
    QString columnRef(const QString& name)
    {
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        // "Preis" stays as it is and "Preis 2" becomes "[Preis 2]". Brackets inside a name are
        // removed first, so "[A]x" becomes "[Ax]" and cannot end the bracket early.
        if (plain.match(name).hasMatch()) {
            return name;
        }
        QString cleaned = name;
        cleaned.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        return QLatin1Char('[') + cleaned + QLatin1Char(']');
    }

    ValueList readPairs(
        Database& db, const QString& sql, const QString& valueColumn, const QString& textColumn)
    {
        ValueList list;
        auto rs = db.openRecordset(sql, RecordsetType::Snapshot);
        // A missing value column gives null values, and a missing text column gives empty texts,
        // without an error; rows keep the order of the query.
        const int v = rs->fieldIndex(valueColumn);
        const int t = rs->fieldIndex(textColumn);
        for (; !rs->eof(); rs->moveNext()) {
            const QVariant value = v >= 0 ? rs->value(v) : QVariant();
            const QVariant text = t >= 0 ? rs->value(t) : QVariant();
            list.append({ value, text.isNull() ? QString() : text.toString() });
        }
        return list;
    }

} // namespace

Database* DatabaseForSelector(const DatabaseSet& dbs, int selector)
{
    switch (selector) {
    // Selector 0 also means the data database. An unknown selector gives nullptr, which callers
    // must check.
    case 0:
    case Selector::Data:
        return dbs.data.get();
    case Selector::System:
        return dbs.sys.get();
    case Selector::Sales:
        return dbs.sales.get();
    case Selector::Temp:
        return dbs.temp.get();
    default:
        return nullptr;
    }
}

bool ShowInTree(bool show, int parentIndex, int wType, int scaleModel)
{
    // Only entries under parent 1 or 2 can show. wType 1 is hidden for model 3 and wType 2 for
    // models 1, 2 and 4, so wType 2 still shows for model 3.
    if (!show || (parentIndex != 1 && parentIndex != 2)) {
        return false;
    }
    if (wType == 1 && scaleModel == 3) {
        return false;
    }
    if (wType == 2 && (scaleModel == 1 || scaleModel == 2 || scaleModel == 4)) {
        return false;
    }
    return true;
}

QList<TreeEntry> ReadTreeEntries(Database& sys, int scaleModel)
{
    QList<TreeEntry> entries;
    auto rs
        = sys.openRecordset(QStringLiteral("select * from data order by +folge"), RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        const int parent = toInt(field(*rs, QStringLiteral("parentindex")));
        if (!ShowInTree(toBool(field(*rs, QStringLiteral("Show"))), parent,
                toInt(field(*rs, QStringLiteral("wType"))), scaleModel)) {
            continue;
        }
        TreeEntry entry;
        entry.table = field(*rs, QStringLiteral("Table")).toString().trimmed();
        if (entry.table.isEmpty()) {
            continue;
        }
        entry.nameNumber = toInt(field(*rs, QStringLiteral("Name")));
        entry.parent = parent;
        const QVariant icon = field(*rs, QStringLiteral("Icon"));
        // An entry with no icon gets the "tabelle" icon.
        entry.icon = icon.isNull() || icon.toString().trimmed().isEmpty() ? QStringLiteral("tabelle")
                                                                          : icon.toString().trimmed();
        entries.append(entry);
    }
    return entries;
}

QString MetadataTableFor(const QString& table)
{
    // BUK keeps its column descriptions under the name BUKU; every other table under its own name.
    return table.compare(QLatin1String("BUK"), Qt::CaseInsensitive) == 0 ? QStringLiteral("BUKU") : table;
}

QList<FieldColumn> ReadGridColumns(Database& sys, const QString& metaTable)
{
    QList<FieldColumn> columns;
    auto rs = sys.openRecordset(QStringLiteral("select * from field where table=") + shell::Quote(metaTable)
            + QStringLiteral(" order by +fieldnr"),
        RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        // Only rows with colshow set become grid columns, in fieldnr order.
        if (!toBool(field(*rs, QStringLiteral("colshow")))) {
            continue;
        }
        FieldColumn c;
        c.dbfname = field(*rs, QStringLiteral("dbfname")).toString().trimmed();
        const QString name = field(*rs, QStringLiteral("Name")).toString().trimmed();
        bool numeric = false;
        // The caption number is the first word of the name: "1234 Preis" gives 1234, and "Preis"
        // gives 0.
        const int number = name.section(QLatin1Char(' '), 0, 0).toInt(&numeric);
        c.captionNumber = numeric ? number : 0;
        c.caption = name;
        c.align = toInt(field(*rs, QStringLiteral("colalign")));
        c.type = toInt(field(*rs, QStringLiteral("Type")));
        c.group = toInt(field(*rs, QStringLiteral("Group"))) == 1;
        c.fieldNr = toInt(field(*rs, QStringLiteral("FieldNr")));
        c.groupSort = toInt(field(*rs, QStringLiteral("groupsort")));
        c.width = toInt(field(*rs, QStringLiteral("colw")));
        c.sort = toInt(field(*rs, QStringLiteral("colsort")));
        c.valueList = toBool(field(*rs, QStringLiteral("ValueList")));
        c.valueTable = field(*rs, QStringLiteral("valuetable")).toString().trimmed();
        // A row with no database field name cannot be selected; BuildGridQuery gives it a Null
        // column.
        if (c.dbfname.isEmpty()) {
            c.missing = true;
        }
        columns.append(c);
    }
    return columns;
}

bool IsSearchTable(const QString& table)
{
    return isOneOf(table, { "D05", "D55", "D99", "D08" });
}

QString RangeCondition(const QString& table, int model)
{
    if (isOneOf(table, { "D20" })) {
        // For D20, D17 and D14 the scale model limits the records on F1: D14 goes up to 30, 25 or
        // 40 for models 1, 2 and 4. Other models and tables get no limit. No search table is
        // limited here, so a SearchFilter condition never meets a second "where".
        return model == 1 || model == 2 || model == 4 ? QStringLiteral(" where F1<=40") : QString();
    }
    if (isOneOf(table, { "D17" })) {
        if (model == 1) {
            return QStringLiteral(" where F1<=10");
        }
        return model == 2 ? QStringLiteral(" where F1<=5") : QString();
    }
    if (isOneOf(table, { "D14" })) {
        switch (model) {
        case 1:
            return QStringLiteral(" where F1<=30");
        case 2:
            return QStringLiteral(" where F1<=25");
        case 4:
            return QStringLiteral(" where F1<=40");
        default:
            return {};
        }
    }
    return {};
}

QString OrderClause(const QString& table)
{
    if (isOneOf(table, { "D25", "D16" })) {
        return QStringLiteral(" order by +F1, +F2");
    }
    if (isOneOf(table, { "D02", "D91", "D20", "D17", "D14", "D05", "D99", "D08", "D55" })) {
        return QStringLiteral(" order by +F1");
    }
    return {};
}

qint64 LeadingNumber(const QString& text)
{
    int i = 0;
    // Only spaces are skipped, and only ASCII digits count: "  42abc" gives 42, while "abc" and
    // "-5" give 0.
    while (i < text.size() && text.at(i) == QLatin1Char(' ')) {
        ++i;
    }
    qint64 value = 0;
    bool any = false;
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i) {
        // Stops before value * 10 + 9 could pass the qint64 maximum.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10) {
            break; // a number this long names no record
        }
        value = value * 10 + (text.at(i).unicode() - '0');
        any = true;
    }
    return any ? value : 0;
}

SqlFilter SearchFilter(const QString& table, const QString& text)
{
    SqlFilter filter;
    // Empty text and tables outside the search list get no filter.
    if (text.isEmpty() || !IsSearchTable(table)) {
        return filter;
    }
    const qint64 n = LeadingNumber(text);
    // A leading number jumps to records from that F1 on: "42" gives " where F1 >=42 ". Text
    // starting with "0" is searched as a name instead, and "*" alone gives no filter, so all
    // records show.
    if (n > 0) {
        filter.sql = QStringLiteral(" where F1 >=") + QString::number(n) + QLatin1Char(' ');
    } else if (text != QLatin1String("*")) {
        // The typed text is a value, never part of the statement.
        filter.sql = QStringLiteral(" where F2 like ? ");
        // The "*" wildcards find the text anywhere in F2: "Brot" gives "*Brot*".
        filter.params.append(QLatin1Char('*') + datastore::JetSql::likeLiteral(text) + QLatin1Char('*'));
    }
    return filter;
}

GridQuery BuildGridQuery(
    const QString& table, const QList<FieldColumn>& columns, const SqlFilter& filter, int model)
{
    GridQuery query;
    QStringList list;
    for (const FieldColumn& c : columns) {
        // A missing column still takes its place in the list as Null, so column positions match
        // the list of columns. Without a name it is called Col<n>, with n its 1-based place in the
        // list.
        if (c.missing) {
            const QString alias
                = c.dbfname.isEmpty() ? QStringLiteral("Col%1").arg(list.size() + 1) : c.dbfname;
            list.append(QStringLiteral("Null as ") + columnRef(alias));
            query.missingColumns.append(c.dbfname);
        } else {
            list.append(columnRef(c.dbfname));
        }
    }
    // For columns A and a missing "B C" of table T: "select A, Null as [B C] from T". With no
    // columns the statement selects "*". The range, then the filter, then the order are appended
    // in that order.
    query.sql = QStringLiteral("select ")
        + (list.isEmpty() ? QStringLiteral("*") : list.join(QStringLiteral(", "))) + QStringLiteral(" from ")
        + table;
    query.sql += RangeCondition(table, model);
    if (!filter.isEmpty()) {
        query.sql += filter.sql;
        query.params = filter.params;
    }
    query.sql += OrderClause(table);
    return query;
}

QStringList MarkMissingColumns(Database& db, const QString& table, QList<FieldColumn>& columns)
{
    QStringList missing;
    QStringList present;
    // Names are compared in lower case, so "Preis" matches a column "PREIS".
    for (const auto& info : db.columns(table)) {
        present.append(info.name.toLower());
    }
    for (FieldColumn& c : columns) {
        // Columns already marked missing are returned again, so the list holds every missing
        // column.
        if (c.missing || !present.contains(c.dbfname.toLower())) {
            c.missing = true;
            missing.append(c.dbfname);
        }
    }
    return missing;
}

ValueList ReadValueList(const DatabaseSet& dbs, const QString& valueTable)
{
    ValueList list;
    const QString vt = valueTable.trimmed();
    // Each named value table has its own list; a value of 0 with "?" or "kein Logo" is added in
    // front where the code needs a "none" entry. Without the database a list needs, the list is
    // empty.
    if (vt.compare(QLatin1String("WAAGEN"), Qt::CaseInsensitive) == 0) {
        Database* sys = dbs.sys.get();
        if (!sys) {
            return list;
        }
        return readPairs(*sys, QStringLiteral("select * from WAAGEN order by +F1"), QStringLiteral("F1"),
            QStringLiteral("F2"));
    }
    if (vt.compare(QLatin1String("D16"), Qt::CaseInsensitive) == 0) {
        // D16 offers the fixed texts 4527 to 4620, each with its own text number as value.
        for (int i = 4527; i <= 4620; ++i) {
            list.append({ i, shell::GetResText(i) });
        }
        return list;
    }
    if (vt.compare(QLatin1String("D17"), Qt::CaseInsensitive) == 0) {
        list.append({ 0, shell::GetResText(1420) });
        list.append({ 1, shell::GetResText(1419) });
        return list;
    }
    Database* data = dbs.data.get();
    if (!data) {
        return list;
    }
    if (vt.compare(QLatin1String("D91"), Qt::CaseInsensitive) == 0) {
        list.append({ 0, QStringLiteral("?") });
        list += readPairs(*data, QStringLiteral("select * from D91 order by +F1"), QStringLiteral("F1"),
            QStringLiteral("f3"));
        return list;
    }
    if (isOneOf(vt, { "D13", "D15", "D12", "D23" })) {
        list.append({ 0, QStringLiteral("?") });
        list += readPairs(*data, QStringLiteral("select * from ") + vt + QStringLiteral(" order by +F1"),
            QStringLiteral("F1"), QStringLiteral("F2"));
        return list;
    }
    if (vt.compare(QLatin1String("D20"), Qt::CaseInsensitive) == 0) {
        list.append({ 0, QStringLiteral("kein Logo") });
        list += readPairs(*data, QStringLiteral("select * from D20 where F1>0 order by +F1"),
            QStringLiteral("F1"), QStringLiteral("F2"));
        return list;
    }
    // Any other table is read as Nr and Text pairs; a table that does not exist throws NoSuchTable
    // instead of giving an empty list.
    if (!data->hasTable(vt)) {
        throw datastore::DbException(datastore::JetError::NoSuchTable, QStringLiteral("No table ") + vt);
    }
    return readPairs(*data, QStringLiteral("select * from ") + vt + QStringLiteral(" order by +nr"),
        QStringLiteral("Nr"), QStringLiteral("Text"));
}

ValueList ReadStatisticsValueList(Database& data, const QString& valueTable)
{
    ValueList list;
    const QString vt = valueTable.trimmed();
    // MWST and WGR get no "?" entry, so they offer no "none" choice.
    if (!isOneOf(vt, { "MWST", "WGR" })) {
        list.append({ 0, QStringLiteral("?") });
    }
    list += readPairs(data, QStringLiteral("select * from ") + vt + QStringLiteral(" order by +nr"),
        QStringLiteral("Nr"), QStringLiteral("Text"));
    return list;
}

bool BuildReportList(
    DatabaseSet& dbs, const QString& programPath, const QString& workstationFolder, QString* problem)
{
    // Closed first so that its file can be replaced.
    dbs.temp.close();
    const QString name = QStringLiteral("kavrtemp.db");
    const QString source = QDir(programPath).filePath(name);
    const QString target = QDir(workstationFolder).filePath(name);
    // On failure `problem` gets the path that failed: the missing source, or the target that could
    // not be written.
    if (!QFileInfo::exists(source)) {
        if (problem) {
            *problem = source;
        }
        return false;
    }
    QDir().mkpath(workstationFolder);
    // QFile::copy does not overwrite, so an old copy is removed first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        if (problem) {
            *problem = target;
        }
        return false;
    }
    // The copy keeps the source's permissions, so write access is added for the owner.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    dbs.temp.path = target;
    dbs.temp.openWith();
    Database* sys = dbs.sys.get();
    if (!sys) {
        // Without the system database the copied file stays as it is, and the call still succeeds.
        return true;
    }
    Database& temp = *dbs.temp;
    datastore::Transaction tx(temp);
    auto from = sys->openRecordset(QStringLiteral("select * from D01"), RecordsetType::Snapshot);
    const int option = from->fieldIndex(QStringLiteral("Option"));
    for (; !from->eof(); from->moveNext()) {
        // Only rows whose Option is 0 (or that have no Option column) are copied. The second value
        // is a text number, stored as its resource text.
        if (option >= 0 && toInt(from->value(option)) != 0) {
            continue;
        }
        temp.execute(QStringLiteral("insert into D01 values (?, ?, ?)"),
            { from->value(0), shell::GetResText(toInt(from->value(1))), from->value(2) });
    }
    tx.commit();
    return true;
}

} // namespace kavrel::editing
