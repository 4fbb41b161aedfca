/*
 * Keeps the bookkeeping of changes: the `Update` flag and change stamp of each saved record, the
 * per-table `UPD` rows that say a table has changes to send, the numbers of new records in
 * self-numbering tables, and the grid select lists read from the system database's `field` table.
 * `MarkRecordChanged` works on a record already in add or edit mode and combines `UpdateValueFor`
 * with `SetChangeStamp`. `MarkTableChanged` and `MarkLinkedTables` both go through
 * `addOrEditFirst`, which creates a missing `UPD` row. All the fixed table lists are matched
 * without regard to case.
 */
#include "datastore/ChangeTracking.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"

#include <QSet>

namespace kavrel::datastore {

namespace {

    // Case-insensitive, so "d05" matches "D05"; the whole name is compared, so "D051" matches
    // neither "D05" nor any other entry.
    bool isOneOf(const QString& name, std::initializer_list<const char*> names)
    {
        for (const char* n : names) {
            if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }

    // A column the recordset lacks is skipped without an error.
    void setIfPresent(Recordset& record, const char* column, const QVariant& value)
    {
        const int index = record.fieldIndex(QLatin1String(column));
        if (index >= 0) {
            record.setValue(index, value);
        }
    }

    // A Boolean column as stored (-1/0) or as text ("True").
    bool isSet(const QVariant& value)
    {
        // A numeric value decides by zero: -1 and 1 are set, 0 and "0" are not; a non-numeric
        // value such as "True" falls back to `toBool`.
        bool numeric = false;
        const int n = value.toInt(&numeric);
        return numeric ? n != 0 : value.toBool();
    }

    // The tables whose flags stay cleared: their records are not sent as changes.
    bool flagStaysCleared(const QString& key)
    {
        return isOneOf(key, { "FIL", "D92", "D93" });
    }

    // Opens the first `UPD` row of a query and puts it into add or edit mode.
    void addOrEditFirst(Recordset& rs, const QString& key, const QVariant& store)
    {
        // With no row yet, a new one is keyed by `F1`, and gets `F0` only when a valid store is
        // given, so `MarkTableChanged` rows carry no store. Otherwise the first row is edited and
        // any further rows with the same key stay as they are.
        if (rs.eof()) {
            rs.addNew();
            rs.setValue(QStringLiteral("F1"), key);
            if (store.isValid()) {
                rs.setValue(QStringLiteral("F0"), store);
            }
        } else {
            rs.moveFirst();
            rs.edit();
        }
    }

} // namespace

int UpdateValueFor(const QString& table)
{
    // Example: "D05" is not listed and gives 1; "d14" is listed and gives 0.
    const bool neverSent = isOneOf(table,
        { "FIL", "D92", "D93", "D04", "D07", "D08", "D09", "D10", "D13", "D14", "D15", "D16", "D17", "D18",
            "D19", "D21", "D25", "D26", "D27", "D28", "D35", "D37", "D38", "D39", "D47", "D49" });
    return neverSent ? 0 : 1;
}

void SetChangeStamp(Recordset& record, const QString& user, const QDateTime& now)
{
    setIfPresent(record, "ChangeDate", now.date());
    setIfPresent(record, "ChangeTime", now.time());
    // An empty user is stamped as `ChangeStampDefaultUser`.
    setIfPresent(record, "ChangeUser", user.isEmpty() ? QString::fromUtf16(ChangeStampDefaultUser) : user);
}

void MarkRecordChanged(Recordset& record, const QString& table, const QString& user, const QDateTime& now)
{
    record.setValue(QStringLiteral("Update"), UpdateValueFor(table));
    SetChangeStamp(record, user, now);
}

void MarkTableChanged(Database& data, const QString& table, const QDateTime& now)
{
    // Example: "D051" gives the key "D05"; a name shorter than three characters is used whole.
    const QString key = table.left(3);
    // Looked up by `F1` only, whatever the store, so a row created by `MarkLinkedTables` under
    // store 1 is found and reused here.
    auto rs = data.openRecordset(
        QStringLiteral("select * from UPD where  F1=?"), RecordsetType::Dynaset, { key });
    addOrEditFirst(*rs, key, {});
    // True for every table except `FIL`, `D92` and `D93`, whose row is written with the flag
    // cleared.
    rs->setValue(QStringLiteral("F2"), !flagStaysCleared(key));
    rs->setValue(QStringLiteral("f3"), now);
    rs->update();
}

QStringList LinkedTables(Database& sys, const QString& table)
{
    auto rs = sys.openRecordset(
        QStringLiteral("select * from data where table=?"), RecordsetType::Snapshot, { table });
    if (rs->eof()) {
        return {};
    }
    const QString link = rs->value(QStringLiteral("link")).toString();
    QStringList names;
    const QStringList fields = link.split(QLatin1Char(';'));
    // At most the first ten fields, each trimmed; "D05; D14;;D20" gives "D05" and "D14", because
    // the empty third field ends the list.
    for (int i = 0; i < 10 && i < fields.size(); ++i) {
        const QString name = fields.at(i).trimmed();
        if (name.isEmpty()) {
            break;
        }
        names.append(name);
    }
    return names;
}

void MarkLinkedTables(Database& sys, Database& data, const QString& table, const QDateTime& now)
{
    const QStringList names = LinkedTables(sys, table);
    if (names.isEmpty()) {
        return;
    }
    // Linked flags are created under store 1 and found there again; rows made
    // without a store would never be found by the next save.
    constexpr int store = 1;
    // One transaction for all the linked rows, committed only after every row is written.
    Transaction tx(data);
    for (const QString& name : names) {
        // Unlike `MarkTableChanged`, this looks up by store and name, so a row of the same table
        // without a store is not reused here.
        auto rs = data.openRecordset(
            QStringLiteral("select * from UPD where F0=? and F1=?"), RecordsetType::Dynaset, { store, name });
        addOrEditFirst(*rs, name, store);
        rs->setValue(QStringLiteral("F2"), true);
        rs->setValue(QStringLiteral("f3"), now);
        rs->update();
    }
    tx.commit();
}

bool NumbersNewRecords(const QString& table)
{
    return isOneOf(table, { "D02", "D03", "D08", "D18", "D30", "D31", "D45", "D91", "D92", "D93" });
}

int NextRecordNumber(Database& data, const QString& table)
{
    if (!NumbersNewRecords(table)) {
        return 0;
    }
    // the name is one of the fixed list above, so it can go into the statement
    const QString name = table.toUpper();
    // On an empty table `max` yields NULL, which gives 1; with a highest `F1` of 41 the result is
    // 42.
    const QVariant highest = data.scalar(QStringLiteral("select max(%1!F1) from %1").arg(name));
    if (!highest.isValid() || highest.isNull()) {
        return 1;
    }
    return int(highest.toLongLong()) + 1;
}

QString GetColumnList(Database& sys, const QString& table)
{
    auto rs = sys.openRecordset(QStringLiteral("select * from field where table=? order by +fieldnr"),
        RecordsetType::Snapshot, { table });
    QStringList names;
    for (; !rs->eof(); rs->moveNext()) {
        // `colshow` may come as -1/0 or as text, which `isSet` handles alike.
        if (isSet(rs->value(QStringLiteral("colshow")))) {
            names.append(rs->value(QStringLiteral("dbfname")).toString());
        }
    }
    // No column with `colshow` set gives an empty string.
    return names.join(QStringLiteral(", "));
}

} // namespace kavrel::datastore
