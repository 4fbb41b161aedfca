/*
 * Brings the master, sales and system databases up to numbered structure versions, one step per
 * version, each step run in a transaction together with writing the new version into the XUP
 * table. run opens the master and sales databases if it can, updates the master, then reads the
 * sole scale from the master's WAG table for the sales steps, then updates the system database
 * with the backup callback switched off. The sales steps add date and hour columns, collapse
 * duplicate receipts and lines, and key receipts by number and scale, giving receipts of unknown
 * scale negative scale numbers. RestoreDroppedReceipts uses the same numbering to put back
 * receipts from a backup.
 */
#include "datastore/StructureUpdate.h"

#include "datastore/ChangeTracking.h"
#include "datastore/DatabaseSet.h"
#include "datastore/Recordset.h"
#include "datastore/WeekNumber.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <utility>

namespace kavrel::datastore {

namespace {

    // User name written into the change stamp of every row this code creates.
    const QString kStampUser = QStringLiteral("Update");

    // Every column made here accepts zero-length text; size 0 leaves the size to the engine.
    ColumnDef column(const QString& name, ColumnType type, int size = 0)
    {
        ColumnDef c;
        c.name = name;
        c.type = type;
        c.size = size;
        c.allowZeroLength = true;
        return c;
    }

    // Text is read by its first ten characters as "yyyy-MM-dd": "2021-03-05 00:00:00" gives 5
    // March 2021. Any other form gives an invalid date, which addDateColumns skips.
    QDate dateOf(const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::QDate:
            return value.toDate();
        case QMetaType::QDateTime:
            return value.toDateTime().date();
        default: {
            const QString text = value.toString().trimmed();
            QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
            return d;
        }
        }
    }

    // Text is tried as its last eight characters "HH:mm:ss", then its last five "HH:mm":
    // "1899-12-30 14:07:00" gives 14. Text matching neither sets ok to false and returns 0.
    int hourOf(const QVariant& value, bool* ok)
    {
        QTime t;
        switch (value.typeId()) {
        case QMetaType::QTime:
            t = value.toTime();
            break;
        case QMetaType::QDateTime:
            t = value.toDateTime().time();
            break;
        default: {
            const QString text = value.toString().trimmed();
            t = QTime::fromString(text.right(8), QStringLiteral("HH:mm:ss"));
            if (!t.isValid()) {
                t = QTime::fromString(text.right(5), QStringLiteral("HH:mm"));
            }
        }
        }
        *ok = t.isValid();
        return t.isValid() ? t.hour() : 0;
    }

    // Adds a long integer column; one that exists already (3191, left by an earlier
    // run) is kept.
    void addLongColumn(Database& db, const QString& table, const QString& name)
    {
        // Only ColumnExists is swallowed, so a step can run again over a table an earlier run
        // already widened; any other error is rethrown.
        try {
            db.addColumn(table, column(name, ColumnType::Long));
        } catch (const DbException& e) {
            if (e.number() != JetError::ColumnExists) {
                throw;
            }
        }
    }

    QStringList columnNames(Database& db, const QString& table)
    {
        // "where 1=0" returns no rows, so only the field names are read.
        auto rs = db.openRecordset(
            QStringLiteral("select * from ") + table + QStringLiteral(" where 1=0"), RecordsetType::Snapshot);
        QStringList names;
        for (int i = 0; i < rs->fieldCount(); ++i) {
            names << QLatin1Char('[') + rs->fieldName(i) + QLatin1Char(']');
        }
        return names;
    }

    // Rows equal in every column are one booking stored twice: one of them stays.
    void removeTrueDuplicates(Database& db, const QString& table)
    {
        // Keeps the lowest rowid of each group of rows equal in all columns: rows 4, 9 and 12
        // equal leave row 4. GROUP BY puts nulls together, so rows alike except for both being
        // null also count as equal.
        db.execute(QStringLiteral("delete from ") + table
            + QStringLiteral(" where rowid not in (select min(rowid) from ") + table
            + QStringLiteral(" group by ") + columnNames(db, table).join(QLatin1Char(','))
            + QLatin1Char(')'));
    }

    void createIndexOnce(
        Database& db, const QString& table, const QString& name, const QStringList& columns, bool unique)
    {
        // An index is created only when none of that name has columns yet, so the step can be
        // repeated.
        if (db.indexColumns(table, name).isEmpty()) {
            db.createIndex(table, IndexDef { name, columns, false, unique, false, false });
        }
    }

} // namespace

// Sales step 5: adds LineSeq, removes exact duplicate receipts and lines, gives clashing lines
// free positions, and adds plain indexes on date and article.
void KeySalesTables(Database& sales)
{
    addLongColumn(sales, QStringLiteral("ITEMS"), QStringLiteral("LineSeq"));
    removeTrueDuplicates(sales, QStringLiteral("TICKET"));
    removeTrueDuplicates(sales, QStringLiteral("ITEMS"));

    // Different receipt lines under one position: each keeps its line at a new position.
    QList<QPair<double, int>> clashes;
    {
        // The clashes are read in full before any line is moved, so no update runs under the open
        // recordset.
        auto rs = sales.openRecordset(
            QStringLiteral("select TicketNo, Pos from ITEMS group by TicketNo, Pos having count(*) > 1"),
            RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            clashes.append({ rs->value(0).toDouble(), rs->value(1).toInt() });
        }
    }
    for (const auto& [ticketNo, pos] : std::as_const(clashes)) {
        QList<qint64> rows;
        auto rs = sales.openRecordset(
            QStringLiteral("select rowid from ITEMS where TicketNo=? and Pos=? order by rowid"),
            RecordsetType::Snapshot, { ticketNo, pos });
        for (; !rs->eof(); rs->moveNext()) {
            rows.append(rs->value(0).toLongLong());
        }
        // The first row by rowid keeps its position; each other one goes after the ticket's
        // highest. Ticket 100 with positions 1, 2, 2, 3 moves the second Pos 2 row to 4; the
        // maximum is read again for each row, so a third would get 5.
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const int last
                = sales.scalar(QStringLiteral("select max(Pos) from ITEMS where TicketNo=?"), { ticketNo })
                      .toInt();
            sales.execute(QStringLiteral("update ITEMS set Pos=? where rowid=?"), { last + 1, rows[i] });
        }
    }
    // Receipts that differ under one number are different receipts (scales number
    // theirs alike): all of them stay, and the keys come with the scale (step 6).
    createIndexOnce(
        sales, QStringLiteral("TICKET"), QStringLiteral("TicketDate"), { QStringLiteral("Date") }, false);
    createIndexOnce(
        sales, QStringLiteral("ITEMS"), QStringLiteral("ItemDate"), { QStringLiteral("Date") }, false);
    createIndexOnce(
        sales, QStringLiteral("ITEMS"), QStringLiteral("ItemArticle"), { QStringLiteral("ArtNo") }, false);
}

// Sales step 6. ScaleNo is added with default 0 to each of TRANS, TICKET and ITEMS that exists and
// lacks it. A table that has the column already is skipped whole, so defaultScale is written only
// into newly added columns.
void KeySalesByScale(Database& sales, int defaultScale)
{
    ColumnDef scale = column(QStringLiteral("ScaleNo"), ColumnType::Long);
    scale.defaultValue = 0;
    for (const QString& table :
        { QStringLiteral("TRANS"), QStringLiteral("TICKET"), QStringLiteral("ITEMS") }) {
        if (!sales.hasTable(table) || sales.hasColumn(table, scale.name)) {
            continue;
        }
        sales.addColumn(table, scale);
        if (defaultScale != 0) {
            sales.execute(
                QStringLiteral("update ") + table + QStringLiteral(" set ScaleNo=?"), { defaultScale });
        }
    }

    // Receipts of one number that differ came from different scales, which ones is
    // not known: the first stored keeps the shop's scale, each other one a scale
    // number of its own below 0, and the lines booked after it (by their line's
    // `ID`) go with it.
    QList<QPair<int, double>> shared;
    {
        auto rs = sales.openRecordset(QStringLiteral("select ScaleNo, TicketNo from TICKET group by ScaleNo, "
                                                     "TicketNo having count(*) > 1"),
            RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            shared.append({ rs->value(0).toInt(), rs->value(1).toDouble() });
        }
    }
    // Lines can follow their receipt only when both tables have ID; without it they all stay with
    // the first receipt.
    const bool withIds = sales.hasColumn(QStringLiteral("TICKET"), QStringLiteral("ID"))
        && sales.hasColumn(QStringLiteral("ITEMS"), QStringLiteral("ID"));
    for (const auto& [scaleNo, ticketNo] : std::as_const(shared)) {
        QList<QPair<qint64, double>> receipts; // rowid, ID
        {
            // Ordered by ID so that consecutive receipts give ascending ID ranges for their lines.
            auto rs = sales.openRecordset(withIds
                    ? QStringLiteral(
                        "select rowid, ID from TICKET where ScaleNo=? and TicketNo=? order by ID, rowid")
                    : QStringLiteral(
                        "select rowid, 0 from TICKET where ScaleNo=? and TicketNo=? order by rowid"),
                RecordsetType::Snapshot, { scaleNo, ticketNo });
            for (; !rs->eof(); rs->moveNext()) {
                receipts.append({ rs->value(0).toLongLong(), rs->value(1).toDouble() });
            }
        }
        for (qsizetype i = 1; i < receipts.size(); ++i) {
            // The lowest ScaleNo under this number is read again for each receipt. Receipts A, B,
            // C numbered 500 under scale 3: B gets -1, after which the lowest is -1, so C gets -2.
            const int lowest = sales
                                   .scalar(QStringLiteral("select min(ScaleNo) from TICKET where TicketNo=?"),
                                       { ticketNo })
                                   .toInt();
            const int unknown = lowest < 0 ? lowest - 1 : -1;
            sales.execute(
                QStringLiteral("update TICKET set ScaleNo=? where rowid=?"), { unknown, receipts[i].first });
            if (!withIds) {
                continue; // which lines are whose cannot be told: they stay with the first
            }
            // Lines of the old scale and number from this receipt's ID up to the next receipt's ID
            // move with it; the last receipt takes everything above its ID. With IDs 10, 20, 30,
            // lines with ID below 20 stay with A, 20 to 29 go with B, 30 and up with C.
            QVariantList range { unknown, scaleNo, ticketNo, receipts[i].second };
            QString sql
                = QStringLiteral("update ITEMS set ScaleNo=? where ScaleNo=? and TicketNo=? and ID>=?");
            if (i + 1 < receipts.size()) {
                sql += QStringLiteral(" and ID<?");
                range << receipts[i + 1].second;
            }
            sales.execute(sql, range);
        }
    }

    // The old keys are dropped first, since createIndexOnce would otherwise see TicketKey and
    // ItemKey present and keep them without ScaleNo.
    for (const QString& table : { QStringLiteral("TICKET"), QStringLiteral("ITEMS") }) {
        sales.dropIndex(table,
            table == QLatin1String("TICKET") ? QStringLiteral("TicketKey") : QStringLiteral("ItemKey"));
    }
    // The number first: receipts are looked up by number (and range of numbers) as
    // before, and a receipt's lines come in line order.
    createIndexOnce(sales, QStringLiteral("TICKET"), QStringLiteral("TicketKey"),
        { QStringLiteral("TicketNo"), QStringLiteral("ScaleNo") }, true);
    createIndexOnce(sales, QStringLiteral("ITEMS"), QStringLiteral("ItemKey"),
        { QStringLiteral("TicketNo"), QStringLiteral("Pos"), QStringLiteral("ScaleNo") }, true);
}

// Inserts again, from a backup, receipts whose number the backup holds more than once but the
// sales database no longer does, each under a new negative scale number, and moves their lines to
// it. Returns how many were inserted; 0 and no change when TICKET is missing on either side or
// ScaleNo is missing in sales.
int RestoreDroppedReceipts(Database& sales, Database& backup)
{
    const QString ticket = QStringLiteral("TICKET");
    const QString scale = QStringLiteral("ScaleNo");
    if (!backup.hasTable(ticket) || !sales.hasTable(ticket) || !sales.hasColumn(ticket, scale)) {
        return 0;
    }
    QStringList columns;
    // Only columns present in both databases are copied; ScaleNo is left out, because the restored
    // receipt gets a new one.
    for (const ColumnInfo& c : backup.columns(ticket)) {
        if (c.name.compare(scale, Qt::CaseInsensitive) != 0 && sales.hasColumn(ticket, c.name)) {
            columns << c.name;
        }
    }
    // Lines can be assigned only when the backup's receipts carry ID and ITEMS has both ID and
    // ScaleNo.
    const bool withIds = columns.contains(QStringLiteral("ID"), Qt::CaseInsensitive)
        && sales.hasColumn(QStringLiteral("ITEMS"), QStringLiteral("ID"))
        && sales.hasColumn(QStringLiteral("ITEMS"), scale);
    QList<double> shared;
    {
        auto rs = backup.openRecordset(
            QStringLiteral("select TicketNo from TICKET group by TicketNo having count(*) > 1"),
            RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            shared.append(rs->value(0).toDouble());
        }
    }
    QStringList quoted;
    for (const QString& c : std::as_const(columns)) {
        quoted << QLatin1Char('[') + c + QLatin1Char(']');
    }
    int restored = 0;
    // All inserts and line moves of the call are committed together at the end.
    Transaction tx(sales);
    for (const double number : std::as_const(shared)) {
        QList<QVariantList> receipts; // in the order stored: the first is the one kept
        {
            auto rs = backup.openRecordset(QStringLiteral("select ") + quoted.join(QStringLiteral(", "))
                    + QStringLiteral(" from TICKET where TicketNo=? order by rowid"),
                RecordsetType::Snapshot, { number });
            for (; !rs->eof(); rs->moveNext()) {
                QVariantList row;
                for (int i = 0; i < rs->fieldCount(); ++i) {
                    row << rs->value(i);
                }
                receipts << row;
            }
        }
        const int idColumn = int(columns.indexOf(
            QRegularExpression(QStringLiteral("^ID$"), QRegularExpression::CaseInsensitiveOption)));
        // Sorted so upper_bound finds the next receipt's ID, where this receipt's lines end.
        QList<double> ids; // every receipt's header line, for the ranges of lines
        if (withIds) {
            for (const QVariantList& row : std::as_const(receipts)) {
                if (!row.at(idColumn).isNull()) {
                    ids << row.at(idColumn).toDouble();
                }
            }
            std::sort(ids.begin(), ids.end());
        }
        for (qsizetype i = 1; i < receipts.size(); ++i) {
            const QVariantList& row = receipts.at(i);
            // Present already (restored before, or never deleted): every value the same.
            QString where = QStringLiteral("TicketNo=?");
            QVariantList values { number };
            for (qsizetype c = 0; c < columns.size(); ++c) {
                if (columns.at(c).compare(QLatin1String("TicketNo"), Qt::CaseInsensitive) == 0) {
                    continue;
                }
                if (row.at(c).isNull()) {
                    where += QStringLiteral(" and ") + quoted.at(c) + QStringLiteral(" is null");
                } else {
                    where += QStringLiteral(" and ") + quoted.at(c) + QStringLiteral("=?");
                    values << row.at(c);
                }
            }
            if (sales.scalar(QStringLiteral("select count(*) from TICKET where ") + where, values).toInt()
                > 0) {
                continue;
            }
            // The lines sit with the receipt the step kept.
            int keptScale = 0;
            // The first receipt's ID locates the kept receipt in sales, whose ScaleNo the lines
            // still carry; without an ID keptScale stays 0.
            if (withIds && !receipts.first().at(idColumn).isNull()) {
                keptScale
                    = sales
                          .scalar(QStringLiteral("select ScaleNo from TICKET where TicketNo=? and ID=?"),
                              { number, receipts.first().at(idColumn) })
                          .toInt();
            }
            const int lowest
                = sales.scalar(QStringLiteral("select min(ScaleNo) from TICKET where TicketNo=?"), { number })
                      .toInt();
            // Same numbering as KeySalesByScale: -1 when no negative scale exists under this
            // number, else one below the lowest.
            const int unknown = lowest < 0 ? lowest - 1 : -1;
            QStringList marks;
            for (qsizetype c = 0; c < columns.size(); ++c) {
                marks << QStringLiteral("?");
            }
            sales.execute(QStringLiteral("insert into TICKET (") + quoted.join(QStringLiteral(", "))
                    + QStringLiteral(", ScaleNo) values (") + marks.join(QStringLiteral(", "))
                    + QStringLiteral(", ?)"),
                row + QVariantList { unknown });
            ++restored;
            if (!withIds || row.at(idColumn).isNull()) {
                continue; // which lines are its own cannot be told: they stay with the kept one
            }
            const double id = row.at(idColumn).toDouble();
            QString lines
                = QStringLiteral("update ITEMS set ScaleNo=? where TicketNo=? and ScaleNo=? and ID>=?");
            QVariantList range { unknown, number, keptScale, id };
            const auto next = std::upper_bound(ids.cbegin(), ids.cend(), id);
            if (next != ids.cend()) {
                lines += QStringLiteral(" and ID<?");
                range << *next;
            }
            sales.execute(lines, range);
        }
    }
    tx.commit();
    return restored;
}

// Does nothing when TransferLog exists, so the system step can be repeated.
void CreateTransferLog(Database& sys)
{
    const QString table = QStringLiteral("TransferLog");
    if (sys.hasTable(table)) {
        return;
    }
    sys.createTable(table,
        { column(QStringLiteral("ID"), ColumnType::AutoIncrement),
            column(QStringLiteral("TransferId"), ColumnType::Text, 40),
            column(QStringLiteral("Started"), ColumnType::DateTime),
            column(QStringLiteral("Workstation"), ColumnType::Text, 64),
            column(QStringLiteral("ScaleNo"), ColumnType::Long),
            column(QStringLiteral("ScaleName"), ColumnType::Text, 50),
            column(QStringLiteral("Address"), ColumnType::Text, 64),
            column(QStringLiteral("Actions"), ColumnType::Text, 255),
            column(QStringLiteral("Records"), ColumnType::Long),
            column(QStringLiteral("Sent"), ColumnType::Long),
            column(QStringLiteral("Bytes"), ColumnType::Double),
            column(QStringLiteral("Duration"), ColumnType::Long),
            column(QStringLiteral("Result"), ColumnType::Long),
            column(QStringLiteral("Error"), ColumnType::Memo) },
        { IndexDef {
              QStringLiteral("LogStarted"), { QStringLiteral("Started") }, false, false, false, false },
            IndexDef {
                QStringLiteral("LogScale"), { QStringLiteral("ScaleNo") }, false, false, false, false } });
}

// F1 of WAG when the table holds exactly one row; 0 when it is missing, has another number of
// rows, or any read throws DbException.
int SoleScale(Database& data)
{
    try {
        if (!data.hasTable(QStringLiteral("WAG"))
            || data.scalar(QStringLiteral("select count(*) from WAG")).toInt() != 1) {
            return 0;
        }
        return data.scalar(QStringLiteral("select F1 from WAG")).toInt();
    } catch (const DbException&) {
        return 0;
    }
}

// -1 when there is no XUP table, 0 when it is empty, else Version of its first row.
int StructureUpdate::RecordedVersion(Database& db)
{
    if (!db.hasTable(QStringLiteral("XUP"))) {
        return -1;
    }
    auto rs = db.openRecordset(QStringLiteral("XUP"), RecordsetType::Snapshot);
    if (rs->eof()) {
        return 0;
    }
    return rs->value(QStringLiteral("Version")).toInt();
}

// XUP holds one row, updated in place once it exists; MDate is created but not written here.
void SetStructureVersion(Database& db, int version)
{
    if (!db.hasTable(QStringLiteral("XUP"))) {
        db.createTable(QStringLiteral("XUP"),
            { column(QStringLiteral("Version"), ColumnType::Long),
                column(QStringLiteral("MDate"), ColumnType::DateTime) });
    }
    auto rs = db.openRecordset(QStringLiteral("XUP"), RecordsetType::Dynaset);
    if (rs->eof()) {
        rs->addNew();
    } else {
        rs->edit();
    }
    rs->setValue(QStringLiteral("Version"), version);
    rs->update();
}

QDateTime StructureUpdate::now() const
{
    // An injected clock, when set, fixes the change stamps.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// Runs the steps after the recorded version up to current: recorded 2, current 6 runs steps[2] to
// steps[5]. A step and its version row commit together, so a failure leaves the version at the
// last finished step and the next call resumes there. The backup callback runs once, and only when
// a step will run. A missing XUP reports missingText and counts as version 0.
StructureUpdate::Outcome StructureUpdate::update(
    Database& db, int current, const QString& missingText, const QList<Step>& steps)
{
    Outcome outcome;
    int version = 0;
    try {
        version = RecordedVersion(db);
    } catch (const DbException& e) {
        outcome.ok = false;
        outcome.error = e.description();
        return outcome;
    }
    if (version < 0) {
        if (m_status) {
            m_status(missingText);
        }
        version = 0;
    }
    outcome.from = version;
    outcome.reached = version;
    // Up to date: ran stays false and no backup is made.
    if (version >= current) {
        return outcome;
    }
    outcome.ran = true;
    if (m_backup) {
        m_backup();
    }
    for (int step = version + 1; step <= current; ++step) {
        try {
            Transaction tx(db);
            steps.at(step - 1)(db);
            SetStructureVersion(db, step);
            tx.commit();
        } catch (const DbException& e) {
            outcome.ok = false;
            outcome.failedStep = step;
            outcome.error = e.description();
            return outcome;
        }
        outcome.reached = step;
    }
    return outcome;
}

StructureUpdate::Outcome StructureUpdate::updateMaster(Database& data)
{
    m_master = update(data, MasterVersion, QStringLiteral("Update DB2"),
        { [this](Database& db) { createD28(db); }, [this](Database& db) { rebuildD25(db); },
            [this](Database& db) { createD55(db); } });
    return m_master;
}

StructureUpdate::Outcome StructureUpdate::updateSales(Database& sales)
{
    // Step 6 reads m_defaultScale when it runs, so run sets it before calling this.
    m_sales = update(sales, SalesVersion, QStringLiteral("Update DB3"),
        { [this](Database& db) { addDateColumns(db, QStringLiteral("ITEMS"), true, false); },
            [this](Database& db) { addDateColumns(db, QStringLiteral("TICKET"), true, true); },
            [this](Database& db) { addDateColumns(db, QStringLiteral("ITEMS"), false, true); },
            [this](Database& db) { addDateColumns(db, QStringLiteral("TICKET"), false, true); },
            [](Database& db) { KeySalesTables(db); },
            [this](Database& db) { KeySalesByScale(db, m_defaultScale); } });
    return m_sales;
}

StructureUpdate::Outcome StructureUpdate::updateSystem(Database& sys)
{
    m_system = update(
        sys, SystemVersion, QStringLiteral("Update DB1"), { [](Database& db) { CreateTransferLog(db); } });
    return m_system;
}

// Master first, then sales, then system. The return needs all three outcomes ok; m_system is not
// reset when the system database is not open.
bool StructureUpdate::run(DatabaseSet& dbs)
{
    // Opens a closed handle with a path; an open failure is swallowed and shows up as "not open"
    // below.
    auto openQuietly = [](DbHandle& handle) {
        if (handle.get() || handle.path.isEmpty()) {
            return;
        }
        try {
            handle.openWith();
        } catch (const DbException&) {
        }
    };
    openQuietly(dbs.data);
    if (Database* data = dbs.data.get()) {
        updateMaster(*data);
    } else {
        m_master = Outcome {};
        m_master.ok = false;
        m_master.error = QStringLiteral("The master database is not open.");
    }
    openQuietly(dbs.sales);
    if (Database* sales = dbs.sales.get()) {
        if (Database* data = dbs.data.get()) {
            // Without an open master the previous m_defaultScale stays.
            m_defaultScale = SoleScale(*data);
        }
        updateSales(*sales);
    } else {
        m_sales = Outcome {};
        m_sales.ok = false;
        m_sales.error = QStringLiteral("The sales database is not open.");
    }
    // The system database holds no user data to save first; a missing one is left
    // to the start-up, which cannot go on without it anyway.
    if (Database* sys = dbs.sys.get()) {
        // The backup callback is off only for the system update and put back afterwards.
        const BackupCallback backup = std::exchange(m_backup, nullptr);
        updateSystem(*sys);
        m_backup = backup;
    }
    return m_master.ok && m_sales.ok && m_system.ok;
}

// Master step 1: makes D28 and fills 16 rows, blocks 1 to 4 times positions 1 to 4, with IDs 1 to
// 16 and one shared stamp.
void StructureUpdate::createD28(Database& db)
{
    QList<ColumnDef> columns;
    for (const char* name : { "F1", "F2", "F3", "F4", "F5", "F6", "ID", "Update" }) {
        columns.append(column(QLatin1String(name), ColumnType::Long));
    }
    columns.append(column(QStringLiteral("ChangeDate"), ColumnType::DateTime));
    columns.append(column(QStringLiteral("ChangeTime"), ColumnType::DateTime));
    columns.append(column(QStringLiteral("ChangeUser"), ColumnType::Text, 30));
    db.createTable(QStringLiteral("D28"), columns);

    const QDateTime stamp = now();
    auto rs = db.openRecordset(QStringLiteral("D28"), RecordsetType::Table);
    int id = 0;
    for (int block = 1; block <= 4; ++block) {
        for (int position = 1; position <= 4; ++position) {
            rs->addNew();
            rs->setValue(QStringLiteral("F1"), block);
            rs->setValue(QStringLiteral("F2"), position);
            rs->setValue(QStringLiteral("f3"), 1);
            rs->setValue(QStringLiteral("f4"), 0);
            rs->setValue(QStringLiteral("f5"), 0);
            rs->setValue(QStringLiteral("f6"), 0);
            rs->setValue(QStringLiteral("ID"), ++id);
            rs->setValue(QStringLiteral("Update"), 0);
            SetChangeStamp(*rs, kStampUser, stamp);
            rs->update();
        }
    }
}

void StructureUpdate::rebuildD25(Database& db)
{
    db.execute(QStringLiteral("delete * from D25"));
    const QDateTime stamp = now();
    auto rs = db.openRecordset(QStringLiteral("D25"), RecordsetType::Table);
    int id = 0;
    for (int block = 1; block <= 3; ++block) {
        for (int line = 1; line <= 15; ++line) {
            rs->addNew();
            rs->setValue(QStringLiteral("F1"), block);
            rs->setValue(QStringLiteral("F2"), line);
            for (const char* name : { "f3", "f4", "f5", "f6", "F7", "F8" }) {
                rs->setValue(QLatin1String(name), 0);
            }
            rs->setValue(QStringLiteral("f9"), 1);
            rs->setValue(QStringLiteral("f10"), QStringLiteral(""));
            rs->setValue(QStringLiteral("ID"), ++id);
            rs->setValue(QStringLiteral("Update"), 0);
            SetChangeStamp(*rs, kStampUser, stamp);
            rs->update();
        }
    }
}

// Master step 3: creates D55 with columns F1 to F42 in typed ranges, plus Update and the change
// stamp columns, and one index, Main, on F1.
void StructureUpdate::createD55(Database& db)
{
    QList<ColumnDef> columns;
    auto add = [&columns](int from, int to, ColumnType type, int size = 0) {
        for (int i = from; i <= to; ++i) {
            columns.append(column(QStringLiteral("F%1").arg(i), type, size));
        }
    };
    add(1, 1, ColumnType::Double);
    add(2, 4, ColumnType::Text, 50);
    add(5, 5, ColumnType::Single);
    add(6, 14, ColumnType::Long);
    add(15, 35, ColumnType::Text, 50);
    add(36, 36, ColumnType::Memo);
    add(37, 37, ColumnType::Long);
    add(38, 38, ColumnType::Single);
    add(39, 42, ColumnType::Long);
    columns.append(column(QStringLiteral("Update"), ColumnType::Long));
    columns.append(column(QStringLiteral("ChangeDate"), ColumnType::DateTime));
    columns.append(column(QStringLiteral("ChangeTime"), ColumnType::DateTime));
    columns.append(column(QStringLiteral("ChangeUser"), ColumnType::Text, 30));

    IndexDef main;
    main.name = QStringLiteral("Main");
    main.columns = { QStringLiteral("F1") };
    db.createTable(QStringLiteral("D55"), columns, { main });
}

void StructureUpdate::addDateColumns(Database& db, const QString& table, bool withDate, bool withHour)
{
    // A missing table fails the step, so its transaction is not committed and the version is not
    // raised.
    if (!db.hasTable(table)) {
        throw DbException(JetError::NoSuchTable, QStringLiteral("Table '%1' does not exist.").arg(table));
    }
    if (withDate) {
        for (const char* name : { "Jahr", "Monat", "Tag", "Woche" }) {
            addLongColumn(db, table, QLatin1String(name));
        }
    }
    if (withHour) {
        addLongColumn(db, table, QStringLiteral("Stunde"));
    }

    // Rows sharing a date (or a time) get the same values: one statement per
    // distinct value keeps large sales tables quick.
    QVariantList dates;
    QVariantList times;
    if (withDate) {
        auto rs = db.openRecordset(
            QStringLiteral("select distinct [Date] from %1 where [Date] is not null").arg(table),
            RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            dates.append(rs->value(0));
        }
    }
    if (withHour) {
        auto rs = db.openRecordset(
            QStringLiteral("select distinct [Time] from %1 where [Time] is not null").arg(table),
            RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            times.append(rs->value(0));
        }
    }
    const int total = int(dates.size() + times.size());
    int done = 0;
    auto report = [&] {
        ++done;
        // Progress every 50th value and at the last: 120 values report 50, 100 and 120.
        if (m_progress && (done % 50 == 0 || done == total)) {
            m_progress(done, total);
        }
    };
    for (const QVariant& value : std::as_const(dates)) {
        const QDate d = dateOf(value);
        if (d.isValid()) {
            // Matched on the value as read, so the update hits the rows exactly; an unreadable
            // date leaves its rows untouched but still counts for progress.
            db.execute(
                QStringLiteral("update %1 set Jahr=?, Monat=?, Tag=?, Woche=? where [Date]=?").arg(table),
                { d.year(), d.month(), d.day(), WeekNumber(d), value });
        }
        report();
    }
    for (const QVariant& value : std::as_const(times)) {
        bool ok = false;
        const int hour = hourOf(value, &ok);
        if (ok) {
            // Same as for dates: rows whose time cannot be read keep their Stunde column unset.
            db.execute(QStringLiteral("update %1 set Stunde=? where [Time]=?").arg(table), { hour, value });
        }
        report();
    }
}

} // namespace kavrel::datastore
