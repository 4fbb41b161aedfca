#include "datastore/Database.h"
#include "datastore/DatabaseSet.h"
#include "datastore/Recordset.h"
#include "datastore/StructureUpdate.h"
#include "datastore/WeekNumber.h"
#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QtTest>

using namespace kavrel::datastore;
using kavrel::testsupport::databaseLocation;

namespace {

ColumnDef col(const QString& name, ColumnType type, int size = 0)
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}

QList<ColumnDef> longs(std::initializer_list<const char*> names)
{
    QList<ColumnDef> list;
    for (const char* n : names) {
        list.append(col(QLatin1String(n), ColumnType::Long));
    }
    return list;
}

QList<ColumnDef> stamp()
{
    return { col(QStringLiteral("ChangeDate"), ColumnType::DateTime),
        col(QStringLiteral("ChangeTime"), ColumnType::DateTime),
        col(QStringLiteral("ChangeUser"), ColumnType::Text, 30) };
}

const QDateTime kNow(QDate(2024, 6, 1), QTime(9, 15, 0));

} // namespace

class TestStructureUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void weekNumber_data();
    void weekNumber();

    void masterFromVersion_data();
    void masterFromVersion();
    void masterNewTables();
    void masterStepFailureKeepsVersion_data();
    void masterStepFailureKeepsVersion();

    void salesFromVersion_data();
    void salesFromVersion();
    void salesColumnsOfAnEarlierRun();
    void salesStepFailureKeepsVersion();
    void salesKeysRepairDuplicates();
    void salesKeysFailureKeepsTheDuplicates();
    void salesKeyedByScaleKeepEveryReceipt_data();
    void salesKeyedByScaleKeepEveryReceipt();
    void soleScaleOfTheShop();
    void droppedReceiptsComeBackFromTheBackup();

    void secondRunChangesNothing();
    void runOpensBothDatabases();

private:
    std::unique_ptr<Database> makeMaster(int version);
    std::unique_ptr<Database> makeSales(int version, bool articleColumn = true);
    int rows(Database& db, const QString& table);

    std::unique_ptr<kavrel::testsupport::TestFolders> m_folders;
};

void TestStructureUpdate::init()
{
    m_folders = std::make_unique<kavrel::testsupport::TestFolders>();
}

void TestStructureUpdate::cleanup()
{
    m_folders.reset();
}

int TestStructureUpdate::rows(Database& db, const QString& table)
{
    return db.scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
}

// A master database as an earlier program left it at `version` (-1: no XUP).
// Old D25 rows carry F1 = 99; a D28 of an earlier run has two rows.
std::unique_ptr<Database> TestStructureUpdate::makeMaster(int version)
{
    auto db = Database::create(databaseLocation(m_folders->dataPath(), QStringLiteral("kavrdat.db")));
    QList<ColumnDef> d25 = longs({ "F1", "F2", "f3", "f4", "f5", "f6", "F7", "F8", "f9" });
    d25.append(col(QStringLiteral("f10"), ColumnType::Text, 40));
    d25.append(longs({ "ID", "Update" }));
    d25.append(stamp());
    db->createTable(QStringLiteral("D25"), d25);
    for (int i = 1; i <= 3; ++i) {
        db->execute(QStringLiteral("insert into D25 (F1, F2, f10) values (99, ?, 'old')"), { i });
    }
    if (version >= 1) {
        QList<ColumnDef> d28 = longs({ "F1", "F2", "F3", "F4", "F5", "F6", "ID", "Update" });
        d28.append(stamp());
        db->createTable(QStringLiteral("D28"), d28);
        db->execute(QStringLiteral("insert into D28 (F1, ID) values (7, 1)"));
        db->execute(QStringLiteral("insert into D28 (F1, ID) values (7, 2)"));
    }
    if (version >= 0) {
        SetStructureVersion(*db, version);
    }
    return db;
}

// A sales database as an earlier program left it at `version`; the columns of
// the steps already done are there and hold -5, so that a test sees which ones
// the update filled.
std::unique_ptr<Database> TestStructureUpdate::makeSales(int version, bool articleColumn)
{
    auto db = Database::create(databaseLocation(m_folders->dataPath(), QStringLiteral("kavrums.db")));
    const QList<ColumnDef> base = { col(QStringLiteral("TicketNo"), ColumnType::Double),
        col(QStringLiteral("Date"), ColumnType::DateTime),
        col(QStringLiteral("Time"), ColumnType::DateTime) };
    db->createTable(QStringLiteral("TICKET"), base);
    QList<ColumnDef> items = base;
    items.append(col(QStringLiteral("Pos"), ColumnType::Long));
    if (articleColumn) {
        items.append(col(QStringLiteral("ArtNo"), ColumnType::Long));
    }
    db->createTable(QStringLiteral("ITEMS"), items);
    const QList<QVariantList> sales = { { 1, QDate(2024, 12, 31), QTime(13, 5, 0) },
        { 2, QDate(2021, 1, 1), QTime(8, 0, 0) }, { 3, QDate(2024, 12, 31), QTime(23, 59, 59) } };
    for (const QVariantList& r : sales) {
        db->execute(QStringLiteral("insert into TICKET (TicketNo, [Date], [Time]) values (?, ?, ?)"), r);
        db->execute(
            QStringLiteral("insert into ITEMS (TicketNo, [Date], [Time], Pos) values (?, ?, ?, 1)"), r);
    }
    auto addOld = [&](const QString& table, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            db->addColumn(table, col(QLatin1String(n), ColumnType::Long));
            db->execute(QStringLiteral("update %1 set %2 = -5").arg(table, QLatin1String(n)));
        }
    };
    if (version >= 1)
        addOld(QStringLiteral("ITEMS"), { "Jahr", "Monat", "Tag", "Woche" });
    if (version >= 2)
        addOld(QStringLiteral("TICKET"), { "Jahr", "Monat", "Tag", "Woche", "Stunde" });
    if (version >= 3)
        addOld(QStringLiteral("ITEMS"), { "Stunde" });
    if (version >= 0)
        SetStructureVersion(*db, version);
    return db;
}

void TestStructureUpdate::weekNumber_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("week");
    QTest::newRow("31 Dec 2024") << QDate(2024, 12, 31) << 53;
    QTest::newRow("Friday 1 Jan 2021 belongs to 2020") << QDate(2021, 1, 1) << 53;
    QTest::newRow("first Monday 2021") << QDate(2021, 1, 4) << 1;
    QTest::newRow("Monday 1 Jan 2024") << QDate(2024, 1, 1) << 1;
    QTest::newRow("Sunday 7 Jan 2024") << QDate(2024, 1, 7) << 1;
    QTest::newRow("Monday 8 Jan 2024") << QDate(2024, 1, 8) << 2;
    QTest::newRow("Wednesday 1 Jan 2020") << QDate(2020, 1, 1) << 1;
    QTest::newRow("Sunday 1 Jan 2023") << QDate(2023, 1, 1) << 52;
    QTest::newRow("Thursday 1 Jan 2026") << QDate(2026, 1, 1) << 1;
    QTest::newRow("Monday 30 Dec 2019 stays in 2019") << QDate(2019, 12, 30) << 53;
    QTest::newRow("invalid") << QDate() << 0;
}

void TestStructureUpdate::weekNumber()
{
    QFETCH(QDate, date);
    QFETCH(int, week);
    QCOMPARE(WeekNumber(date), week);
}

void TestStructureUpdate::masterFromVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("d28Rows");
    QTest::addColumn<bool>("d25Rebuilt");
    QTest::addColumn<QString>("status");
    QTest::newRow("no XUP") << -1 << 16 << true << QStringLiteral("Update DB2");
    QTest::newRow("version 0") << 0 << 16 << true << QString();
    QTest::newRow("version 1") << 1 << 2 << true << QString();
    QTest::newRow("version 2") << 2 << 2 << false << QString();
}

void TestStructureUpdate::masterFromVersion()
{
    QFETCH(int, version);
    QFETCH(int, d28Rows);
    QFETCH(bool, d25Rebuilt);
    QFETCH(QString, status);
    auto db = makeMaster(version);

    StructureUpdate update;
    int backups = 0;
    QStringList texts;
    update.setBackupCallback([&] { ++backups; });
    update.setStatusCallback([&](const QString& t) { texts.append(t); });
    update.setClock([] { return kNow; });
    const StructureUpdate::Outcome outcome = update.updateMaster(*db);

    QVERIFY(outcome.ok);
    QVERIFY(outcome.ran);
    QCOMPARE(outcome.from, qMax(version, 0));
    QCOMPARE(outcome.reached, 3);
    QCOMPARE(backups, 1);
    QCOMPARE(texts, status.isEmpty() ? QStringList() : QStringList { status });
    QCOMPARE(StructureUpdate::RecordedVersion(*db), 3);
    QCOMPARE(rows(*db, QStringLiteral("XUP")), 1);
    QCOMPARE(rows(*db, QStringLiteral("D28")), d28Rows);
    QCOMPARE(rows(*db, QStringLiteral("D25")), d25Rebuilt ? 45 : 3);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D25 where F1=99")).toInt(), d25Rebuilt ? 0 : 3);
    QVERIFY(db->hasTable(QStringLiteral("D55")));
}

void TestStructureUpdate::masterNewTables()
{
    auto db = makeMaster(-1);
    StructureUpdate update;
    update.setClock([] { return kNow; });
    QVERIFY(update.updateMaster(*db).ok);

    // D28: blocks 1-4 x positions 1-4, ID 1-16
    auto d28 = db->openRecordset(QStringLiteral("select * from D28 order by +ID"), RecordsetType::Snapshot);
    int id = 0;
    for (int b = 1; b <= 4; ++b) {
        for (int p = 1; p <= 4; ++p, d28->moveNext()) {
            QVERIFY(!d28->eof());
            QCOMPARE(d28->value(QStringLiteral("ID")).toInt(), ++id);
            QCOMPARE(d28->value(QStringLiteral("F1")).toInt(), b);
            QCOMPARE(d28->value(QStringLiteral("F2")).toInt(), p);
            QCOMPARE(d28->value(QStringLiteral("F3")).toInt(), 1);
            QCOMPARE(d28->value(QStringLiteral("F6")).toInt(), 0);
            QCOMPARE(d28->value(QStringLiteral("Update")).toInt(), 0);
            QCOMPARE(d28->value(QStringLiteral("ChangeUser")).toString(), QStringLiteral("Update"));
            QCOMPARE(d28->value(QStringLiteral("ChangeDate")).toDate(), kNow.date());
        }
    }
    QVERIFY(d28->eof());

    // D25: blocks 1-3 x lines 1-15
    auto d25 = db->openRecordset(QStringLiteral("select * from D25 where ID=45"), RecordsetType::Snapshot);
    QCOMPARE(d25->value(QStringLiteral("F1")).toInt(), 3);
    QCOMPARE(d25->value(QStringLiteral("F2")).toInt(), 15);
    QCOMPARE(d25->value(QStringLiteral("f9")).toInt(), 1);
    QCOMPARE(d25->value(QStringLiteral("F8")).toInt(), 0);
    QVERIFY(!d25->value(QStringLiteral("f10")).isNull());
    QCOMPARE(d25->value(QStringLiteral("f10")).toString(), QString());
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D25 where F1=2 and F2=15")).toInt(), 1);

    // D55: 42 fields, then the change columns, index Main on F1
    const QList<ColumnInfo> columns = db->columns(QStringLiteral("D55"));
    QCOMPARE(columns.size(), 46);
    QCOMPARE(columns.at(0).type, ColumnType::Double);
    QCOMPARE(columns.at(1).type, ColumnType::Text);
    QCOMPARE(columns.at(1).size, 50);
    QCOMPARE(columns.at(4).type, ColumnType::Single);
    QCOMPARE(columns.at(35).name, QStringLiteral("F36"));
    QCOMPARE(columns.at(35).type, ColumnType::Memo);
    QCOMPARE(columns.at(41).name, QStringLiteral("F42"));
    QCOMPARE(columns.at(42).name, QStringLiteral("Update"));
    QCOMPARE(columns.at(45).name, QStringLiteral("ChangeUser"));
    QCOMPARE(db->indexColumns(QStringLiteral("D55"), QStringLiteral("Main")),
        QStringList { QStringLiteral("F1") });
    // not unique: two articles may share a number
    db->execute(QStringLiteral("insert into D55 (F1) values (1)"));
    db->execute(QStringLiteral("insert into D55 (F1) values (1)"));
}

void TestStructureUpdate::masterStepFailureKeepsVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("failedStep");
    QTest::addColumn<int>("recorded");
    // D28 there without a recorded version: step 1 fails, nothing else happens
    QTest::newRow("D28 exists at version 0") << 0 << QStringLiteral("d28") << 1 << 0;
    QTest::newRow("D28 exists without XUP") << -1 << QStringLiteral("d28") << 1 << -1;
    // D25 lacks a column: its delete must be rolled back with the step
    QTest::newRow("D25 unusable") << 1 << QStringLiteral("d25") << 2 << 1;
    QTest::newRow("D55 exists") << 2 << QStringLiteral("d55") << 3 << 2;
}

void TestStructureUpdate::masterStepFailureKeepsVersion()
{
    QFETCH(int, version);
    QFETCH(QString, damage);
    QFETCH(int, failedStep);
    QFETCH(int, recorded);
    auto db = makeMaster(version);
    if (damage == QLatin1String("d28")) {
        db->createTable(QStringLiteral("D28"), longs({ "F1" }));
    } else if (damage == QLatin1String("d25")) {
        db->dropTable(QStringLiteral("D25"));
        db->createTable(QStringLiteral("D25"), longs({ "F1", "F2" }));
        db->execute(QStringLiteral("insert into D25 (F1, F2) values (99, 1)"));
    } else {
        db->createTable(QStringLiteral("D55"), longs({ "F1" }));
    }

    StructureUpdate update;
    const StructureUpdate::Outcome outcome = update.updateMaster(*db);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.failedStep, failedStep);
    QCOMPARE(outcome.reached, qMax(recorded, 0));
    QVERIFY(!outcome.error.isEmpty());
    QCOMPARE(StructureUpdate::RecordedVersion(*db), recorded);
    if (failedStep < 3) {
        QVERIFY(!db->hasTable(QStringLiteral("D55")));
    }
    if (damage == QLatin1String("d25")) {
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from D25 where F1=99")).toInt(), 1);
    }
    if (damage == QLatin1String("d28")) {
        QCOMPARE(rows(*db, QStringLiteral("D25")), 3);
    }
}

void TestStructureUpdate::salesFromVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("no XUP") << -1;
    QTest::newRow("version 0") << 0;
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2, TICKET has Stunde") << 2;
    QTest::newRow("version 3") << 3;
}

void TestStructureUpdate::salesFromVersion()
{
    QFETCH(int, version);
    auto db = makeSales(version);
    StructureUpdate update;
    int backups = 0;
    update.setBackupCallback([&] { ++backups; });
    const StructureUpdate::Outcome outcome = update.updateSales(*db);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.reached, StructureUpdate::SalesVersion);
    QCOMPARE(backups, 1);
    QCOMPARE(StructureUpdate::RecordedVersion(*db), StructureUpdate::SalesVersion);

    // which columns each step filled; the others keep what the earlier run left (-5)
    const bool itemsDate = version < 1;
    const bool ticketDate = version < 2;
    const bool itemsHour = version < 3;
    const bool ticketHour = true; // step D always fills TICKET's hour
    auto check = [&](const QString& table, bool dateFilled, bool hourFilled) {
        auto rs = db->openRecordset(
            QStringLiteral("select * from %1 order by +TicketNo").arg(table), RecordsetType::Snapshot);
        const QList<QList<int>> expected
            = { { 2024, 12, 31, 53, 13 }, { 2021, 1, 1, 53, 8 }, { 2024, 12, 31, 53, 23 } };
        for (const QList<int>& e : expected) {
            QVERIFY(!rs->eof());
            QCOMPARE(rs->value(QStringLiteral("Jahr")).toInt(), dateFilled ? e.at(0) : -5);
            QCOMPARE(rs->value(QStringLiteral("Monat")).toInt(), dateFilled ? e.at(1) : -5);
            QCOMPARE(rs->value(QStringLiteral("Tag")).toInt(), dateFilled ? e.at(2) : -5);
            QCOMPARE(rs->value(QStringLiteral("Woche")).toInt(), dateFilled ? e.at(3) : -5);
            QCOMPARE(rs->value(QStringLiteral("Stunde")).toInt(), hourFilled ? e.at(4) : -5);
            rs->moveNext();
        }
    };
    check(QStringLiteral("ITEMS"), itemsDate, itemsHour);
    check(QStringLiteral("TICKET"), ticketDate, ticketHour);
    QCOMPARE(db->columns(QStringLiteral("ITEMS")).size(), 12); // with Pos, ArtNo, LineSeq and ScaleNo
    QCOMPARE(db->columns(QStringLiteral("TICKET")).size(), 9); // with ScaleNo
}

void TestStructureUpdate::salesColumnsOfAnEarlierRun()
{
    // Columns added by a run whose version was never recorded: every step meets
    // some of them and still reaches version 4.
    auto db = makeSales(-1);
    db->addColumn(QStringLiteral("ITEMS"), col(QStringLiteral("Monat"), ColumnType::Long));
    db->addColumn(QStringLiteral("TICKET"), col(QStringLiteral("Stunde"), ColumnType::Long));
    db->addColumn(QStringLiteral("ITEMS"), col(QStringLiteral("Stunde"), ColumnType::Long));
    StructureUpdate update;
    const StructureUpdate::Outcome outcome = update.updateSales(*db);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(StructureUpdate::RecordedVersion(*db), StructureUpdate::SalesVersion);
    // the partly added ITEMS still gets all its date columns, filled
    QCOMPARE(db->scalar(QStringLiteral("select Woche from ITEMS where TicketNo=2")).toInt(), 53);
    QCOMPARE(db->scalar(QStringLiteral("select Monat from ITEMS where TicketNo=1")).toInt(), 12);
    QCOMPARE(db->scalar(QStringLiteral("select Stunde from TICKET where TicketNo=3")).toInt(), 23);
}

void TestStructureUpdate::salesStepFailureKeepsVersion()
{
    // TICKET missing: A passes, B fails; nothing of B stays and the version is 1
    auto db = makeSales(-1);
    db->dropTable(QStringLiteral("TICKET"));
    StructureUpdate update;
    const StructureUpdate::Outcome outcome = update.updateSales(*db);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.failedStep, 2);
    QCOMPARE(StructureUpdate::RecordedVersion(*db), 1);
    QVERIFY(db->hasColumn(QStringLiteral("ITEMS"), QStringLiteral("Woche")));
    QVERIFY(!db->hasColumn(QStringLiteral("ITEMS"), QStringLiteral("Stunde")));

    // the next start goes on from version 1 once the table is back
    db->createTable(QStringLiteral("TICKET"),
        { col(QStringLiteral("TicketNo"), ColumnType::Double),
            col(QStringLiteral("Date"), ColumnType::DateTime),
            col(QStringLiteral("Time"), ColumnType::DateTime) });
    StructureUpdate again;
    const StructureUpdate::Outcome second = again.updateSales(*db);
    QVERIFY(second.ok);
    QCOMPARE(second.from, 1);
    QCOMPARE(StructureUpdate::RecordedVersion(*db), StructureUpdate::SalesVersion);
}

void TestStructureUpdate::salesKeysRepairDuplicates()
{
    // Two workstations booked receipt 1 twice; one row of receipt 2 landed on a taken position.
    auto db = makeSales(4);
    db->execute(QStringLiteral("insert into TICKET select * from TICKET where TicketNo=1"));
    db->execute(QStringLiteral("insert into ITEMS select * from ITEMS where TicketNo=1"));
    db->execute(
        QStringLiteral("insert into ITEMS (TicketNo, [Date], [Time], Pos, ArtNo) values (2, ?, ?, 1, 77)"),
        { QDate(2021, 1, 1), QTime(9, 0, 0) });
    StructureUpdate update;
    const StructureUpdate::Outcome outcome = update.updateSales(*db);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.reached, StructureUpdate::SalesVersion);
    QCOMPARE(rows(*db, QStringLiteral("TICKET")), 3);
    QCOMPARE(rows(*db, QStringLiteral("ITEMS")), 4);
    QCOMPARE(db->scalar(QStringLiteral("select ArtNo from ITEMS where TicketNo=2 and Pos=2")).toInt(), 77);
    QCOMPARE(db->indexColumns(QStringLiteral("ITEMS"), QStringLiteral("ItemKey")),
        (QStringList { QStringLiteral("TicketNo"), QStringLiteral("Pos"), QStringLiteral("ScaleNo") }));
    QCOMPARE(db->indexColumns(QStringLiteral("TICKET"), QStringLiteral("TicketDate")),
        QStringList { QStringLiteral("Date") });
    QCOMPARE(db->indexColumns(QStringLiteral("ITEMS"), QStringLiteral("ItemArticle")),
        QStringList { QStringLiteral("ArtNo") });
    QVERIFY(db->hasColumn(QStringLiteral("ITEMS"), QStringLiteral("LineSeq")));
    // The keys hold from now on.
    QVERIFY_THROWS_EXCEPTION(
        DbException, db->execute(QStringLiteral("insert into TICKET (TicketNo) values (1)")));
    QVERIFY_THROWS_EXCEPTION(
        DbException, db->execute(QStringLiteral("insert into ITEMS (TicketNo, Pos) values (3, 1)")));
}

void TestStructureUpdate::salesKeysFailureKeepsTheDuplicates()
{
    // Without ArtNo the last index fails: the repair goes back with the step.
    auto db = makeSales(4, false);
    db->execute(QStringLiteral("insert into TICKET (TicketNo) values (1)"));
    StructureUpdate update;
    const StructureUpdate::Outcome outcome = update.updateSales(*db);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.failedStep, 5);
    QCOMPARE(StructureUpdate::RecordedVersion(*db), 4);
    QCOMPARE(rows(*db, QStringLiteral("TICKET")), 4);
    QVERIFY(db->indexColumns(QStringLiteral("TICKET"), QStringLiteral("TicketKey")).isEmpty());
    QVERIFY(!db->hasColumn(QStringLiteral("ITEMS"), QStringLiteral("LineSeq")));
}

void TestStructureUpdate::salesKeyedByScaleKeepEveryReceipt_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("defaultScale");
    QTest::newRow("before the keys, shop with several scales") << 4 << 0;
    QTest::newRow("before the keys, shop with one scale") << 4 << 3;
    QTest::newRow("keyed by number alone") << 5 << 0;
}

void TestStructureUpdate::salesKeyedByScaleKeepEveryReceipt()
{
    // Two scales booked receipt 1 of the same day: different receipts under one
    // number, each with its own lines (told apart by the line they came from).
    QFETCH(int, version);
    QFETCH(int, defaultScale);
    auto db = makeSales(4);
    for (const QString& table : { QStringLiteral("TICKET"), QStringLiteral("ITEMS") }) {
        db->addColumn(table, col(QStringLiteral("ID"), ColumnType::Double));
        db->addColumn(table, col(QStringLiteral("Total"), ColumnType::Double));
        db->execute(QStringLiteral("update %1 set ID=TicketNo, Total=TicketNo").arg(table));
    }
    const QVariantList second { 1, QDate(2024, 12, 31), QTime(17, 0, 0), 40, 9.5 };
    db->execute(
        QStringLiteral("insert into TICKET (TicketNo, [Date], [Time], ID, Total) values (?, ?, ?, ?, ?)"),
        second);
    for (int pos = 1; pos <= 2; ++pos) {
        db->execute(
            QStringLiteral("insert into ITEMS (TicketNo, [Date], [Time], Pos, ArtNo, ID, Total) values "
                           "(1, ?, ?, ?, 8, ?, 4.75)"),
            { QDate(2024, 12, 31), QTime(17, 0, 0), pos, 40 + pos });
    }
    if (version == 5) {
        // as the earlier program left it: it took the second receipt for a copy
        db->execute(QStringLiteral("delete from TICKET where ID=40"));
        KeySalesTables(*db);
        db->createIndex(QStringLiteral("TICKET"),
            IndexDef {
                QStringLiteral("TicketKey"), { QStringLiteral("TicketNo") }, false, true, false, false });
        db->createIndex(QStringLiteral("ITEMS"),
            IndexDef { QStringLiteral("ItemKey"), { QStringLiteral("TicketNo"), QStringLiteral("Pos") },
                false, true, false, false });
        SetStructureVersion(*db, 5);
    }
    const double ticketSum = db->scalar(QStringLiteral("select sum(Total) from TICKET")).toDouble();
    const double itemSum = db->scalar(QStringLiteral("select sum(Total) from ITEMS")).toDouble();
    const int ticketRows = rows(*db, QStringLiteral("TICKET"));

    StructureUpdate update;
    update.setDefaultScale(defaultScale);
    const StructureUpdate::Outcome outcome = update.updateSales(*db);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(StructureUpdate::RecordedVersion(*db), StructureUpdate::SalesVersion);
    // No receipt and no figure is lost.
    QCOMPARE(rows(*db, QStringLiteral("TICKET")), ticketRows);
    QCOMPARE(rows(*db, QStringLiteral("ITEMS")), 5);
    QCOMPARE(db->scalar(QStringLiteral("select sum(Total) from TICKET")).toDouble(), ticketSum);
    QCOMPARE(db->scalar(QStringLiteral("select sum(Total) from ITEMS")).toDouble(), itemSum);
    QCOMPARE(db->indexColumns(QStringLiteral("TICKET"), QStringLiteral("TicketKey")),
        (QStringList { QStringLiteral("TicketNo"), QStringLiteral("ScaleNo") }));
    if (version == 4) {
        // the first receipt stays with the shop's scale, the other one apart with its lines
        QCOMPARE(db->scalar(QStringLiteral("select Total from TICKET where TicketNo=1 and ScaleNo=?"),
                       { defaultScale })
                     .toDouble(),
            1.0);
        QCOMPARE(
            db->scalar(QStringLiteral("select Total from TICKET where TicketNo=1 and ScaleNo=-1")).toDouble(),
            9.5);
        QCOMPARE(db->scalar(QStringLiteral(
                                "select count(*) from ITEMS where TicketNo=1 and ScaleNo=-1 and ArtNo=8"))
                     .toInt(),
            2);
        QCOMPARE(db->scalar(QStringLiteral("select count(*) from ITEMS where TicketNo=1 and ScaleNo=?"),
                       { defaultScale })
                     .toInt(),
            1);
    }
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from TICKET where ScaleNo=?"), { defaultScale }).toInt(),
        3);
    // From now on two scales keep one number apart, and one scale has it once.
    db->execute(QStringLiteral("insert into TICKET (ScaleNo, TicketNo) values (7, 1)"));
    QVERIFY_THROWS_EXCEPTION(
        DbException, db->execute(QStringLiteral("insert into TICKET (ScaleNo, TicketNo) values (7, 1)")));
    db->execute(QStringLiteral("insert into ITEMS (ScaleNo, TicketNo, Pos) values (7, 1, 1)"));
    QVERIFY_THROWS_EXCEPTION(DbException,
        db->execute(QStringLiteral("insert into ITEMS (ScaleNo, TicketNo, Pos) values (7, 1, 1)")));
}

void TestStructureUpdate::droppedReceiptsComeBackFromTheBackup()
{
    // Two scales booked receipt 1 of the same day; the earlier program's step
    // kept the first and deleted the other, whose lines stayed behind.
    auto db = makeSales(4);
    for (const QString& table : { QStringLiteral("TICKET"), QStringLiteral("ITEMS") }) {
        db->addColumn(table, col(QStringLiteral("ID"), ColumnType::Double));
        db->addColumn(table, col(QStringLiteral("Total"), ColumnType::Double));
        db->execute(QStringLiteral("update %1 set ID=TicketNo, Total=TicketNo").arg(table));
    }
    db->execute(
        QStringLiteral("insert into TICKET (TicketNo, [Date], [Time], ID, Total) values (?, ?, ?, ?, ?)"),
        { 1, QDate(2024, 12, 31), QTime(17, 0, 0), 40, 9.5 });
    for (int pos = 1; pos <= 2; ++pos) {
        db->execute(
            QStringLiteral("insert into ITEMS (TicketNo, [Date], [Time], Pos, ArtNo, ID, Total) values "
                           "(1, ?, ?, ?, 8, ?, 4.75)"),
            { QDate(2024, 12, 31), QTime(17, 0, 0), pos, 40 + pos });
    }
    // The backup taken before the update: a file, whatever the engine.
    QTemporaryDir backupFolder;
    auto backup = Database::create(backupFolder.filePath(QStringLiteral("kavrums.db")));
    copyDatabase(*db, *backup);
    db->execute(QStringLiteral("delete from TICKET where ID=40"));
    KeySalesTables(*db);
    SetStructureVersion(*db, 5);
    StructureUpdate update;
    QVERIFY(update.updateSales(*db).ok);
    QCOMPARE(rows(*db, QStringLiteral("TICKET")), 3);

    QCOMPARE(RestoreDroppedReceipts(*db, *backup), 1);
    QCOMPARE(rows(*db, QStringLiteral("TICKET")), 4);
    QCOMPARE(
        db->scalar(QStringLiteral("select Total from TICKET where TicketNo=1 and ScaleNo=-1")).toDouble(),
        9.5);
    QCOMPARE(db->scalar(QStringLiteral("select Total from TICKET where TicketNo=1 and ScaleNo=0")).toDouble(),
        1.0);
    // its two lines go with it; the kept receipt keeps its own line
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from ITEMS where TicketNo=1 and ScaleNo=-1 and ArtNo=8"))
            .toInt(),
        2);
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from ITEMS where TicketNo=1 and ScaleNo=0")).toInt(), 1);
    // nothing twice
    QCOMPARE(RestoreDroppedReceipts(*db, *backup), 0);
    QCOMPARE(rows(*db, QStringLiteral("TICKET")), 4);
}

void TestStructureUpdate::soleScaleOfTheShop()
{
    auto master = makeMaster(3);
    QCOMPARE(SoleScale(*master), 0); // no scales table
    master->createTable(QStringLiteral("WAG"), longs({ "F1", "F3" }));
    master->execute(QStringLiteral("insert into WAG (F1, F3) values (4, 1)"));
    QCOMPARE(SoleScale(*master), 4);
    master->execute(QStringLiteral("insert into WAG (F1, F3) values (5, 1)"));
    QCOMPARE(SoleScale(*master), 0);
}

void TestStructureUpdate::secondRunChangesNothing()
{
    auto master = makeMaster(-1);
    auto sales = makeSales(-1);
    StructureUpdate first;
    first.setClock([] { return kNow; });
    QVERIFY(first.updateMaster(*master).ok);
    QVERIFY(first.updateSales(*sales).ok);
    master->execute(QStringLiteral("update D25 set f10='kept' where ID=1"));
    sales->execute(QStringLiteral("update ITEMS set Woche=-1"));

    StructureUpdate second;
    int backups = 0;
    QStringList texts;
    second.setBackupCallback([&] { ++backups; });
    second.setStatusCallback([&](const QString& t) { texts.append(t); });
    second.setClock([] { return kNow.addDays(1); });
    const auto m = second.updateMaster(*master);
    const auto s = second.updateSales(*sales);
    QVERIFY(m.ok && s.ok);
    QVERIFY(!m.ran && !s.ran);
    QCOMPARE(backups, 0);
    QVERIFY(texts.isEmpty());
    QCOMPARE(rows(*master, QStringLiteral("D25")), 45);
    QCOMPARE(
        master->scalar(QStringLiteral("select f10 from D25 where ID=1")).toString(), QStringLiteral("kept"));
    QCOMPARE(master->scalar(QStringLiteral("select count(*) from D28 where ChangeDate=?"), { kNow.date() })
                 .toInt(),
        16);
    QCOMPARE(sales->scalar(QStringLiteral("select count(*) from ITEMS where Woche=-1")).toInt(), 3);
}

void TestStructureUpdate::runOpensBothDatabases()
{
    auto master = makeMaster(-1);
    auto sales = makeSales(2);
    DatabaseSet dbs;
    dbs.data.path = master->path();
    dbs.sales.path = sales->path();
    master.reset();
    sales.reset();
    StructureUpdate update;
    int backups = 0;
    update.setBackupCallback([&] { ++backups; });
    QVERIFY(update.run(dbs));
    QVERIFY(dbs.data.open && dbs.sales.open);
    QCOMPARE(backups, 2);
    QCOMPARE(StructureUpdate::RecordedVersion(*dbs.data.get()), 3);
    QCOMPARE(StructureUpdate::RecordedVersion(*dbs.sales.get()), StructureUpdate::SalesVersion);
    dbs.closeAll();

    // a sales file that does not exist: the master is still current, the run reports failure
    dbs.sales.path = databaseLocation(m_folders->dataPath(), QStringLiteral("missing.db"));
    StructureUpdate again;
    QVERIFY(!again.run(dbs));
    QVERIFY(again.masterOutcome().ok);
    QVERIFY(!again.masterOutcome().ran);
    QVERIFY(!again.salesOutcome().ok);
    QVERIFY(!dbs.sales.open);
    dbs.closeAll();
}

QTEST_GUILESS_MAIN(TestStructureUpdate)
#include "tst_structureupdate.moc"
