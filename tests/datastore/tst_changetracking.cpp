/*
 * Checks the change-tracking functions against two databases built in init: kavrdat.db, which
 * holds UPD plus six master tables sharing the Update/ChangeDate/ChangeTime/ChangeUser columns,
 * and kavrsys.db, whose data table lists linked tables and whose field table describes columns.
 * UPD keeps one row per table key and store (F0), with F2 as the changed flag and f3 as the time.
 * MarkRecordChanged stamps a single record, MarkTableChanged and MarkLinkedTables write UPD,
 * NextRecordNumber reads the master tables, and GetColumnList reads the field table. Every stamp
 * uses the fixed kNow, so times compare exactly.
 */
#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QtTest>

using namespace kavrel::datastore;
using kavrel::testsupport::databaseLocation;

namespace {

// Builds a column definition; size 0 and an empty default apply when none is given.
ColumnDef col(const QString& name, ColumnType type, int size = 0, const QVariant& def = {})
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = size;
    c.defaultValue = def;
    return c;
}

// The columns MarkRecordChanged writes: the Update flag, the date, the time and the user of the
// change.
QList<ColumnDef> masterColumns()
{
    return { col(QStringLiteral("F1"), ColumnType::Long), col(QStringLiteral("F2"), ColumnType::Text, 30),
        col(QStringLiteral("Update"), ColumnType::Long),
        col(QStringLiteral("ChangeDate"), ColumnType::DateTime),
        col(QStringLiteral("ChangeTime"), ColumnType::DateTime),
        col(QStringLiteral("ChangeUser"), ColumnType::Text, 30) };
}

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 30, 15));

} // namespace

class TestChangeTracking : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void markRecordChanged_data();
    void markRecordChanged();
    void changeStampUser();

    void markTableChanged_data();
    void markTableChanged();
    void markTableChangedEditsTheFirstRow();
    void markTableChangedBindsTheName();

    void markLinkedTables_data();
    void markLinkedTables();
    void markLinkedTablesUsesStoreOne();

    void nextRecordNumber_data();
    void nextRecordNumber();

    void columnList();

private:
    void addRows(const QString& table, const QList<int>& numbers);
    // Counts the UPD rows whose F1 equals key. If flag is given, it is set from the first such
    // row's F2 and left untouched when there is none.
    int updRows(const QString& key, bool* flag = nullptr);

    std::unique_ptr<kavrel::testsupport::TestFolders> m_folders;
    std::unique_ptr<Database> m_data;
    std::unique_ptr<Database> m_sys;
};

void TestChangeTracking::init()
{
    m_folders = std::make_unique<kavrel::testsupport::TestFolders>();
    m_data = Database::create(databaseLocation(m_folders->dataPath(), QStringLiteral("kavrdat.db")));
    m_sys = Database::create(databaseLocation(m_folders->dataPath(), QStringLiteral("kavrsys.db")));
    // F0 defaults to 0, so rows inserted without a store carry store 0.
    m_data->createTable(QStringLiteral("UPD"),
        { col(QStringLiteral("F0"), ColumnType::Long, 0, 0), col(QStringLiteral("F1"), ColumnType::Text, 10),
            col(QStringLiteral("F2"), ColumnType::Boolean),
            col(QStringLiteral("f3"), ColumnType::DateTime) });
    for (const char* t : { "D05", "D051", "D14", "D30", "FIL", "D92" }) {
        m_data->createTable(QLatin1String(t), masterColumns());
    }
    m_sys->createTable(QStringLiteral("data"),
        { col(QStringLiteral("table"), ColumnType::Text, 20), col(QStringLiteral("Name"), ColumnType::Long),
            col(QStringLiteral("link"), ColumnType::Text, 200) });
    m_sys->createTable(QStringLiteral("field"),
        { col(QStringLiteral("table"), ColumnType::Text, 20),
            col(QStringLiteral("fieldnr"), ColumnType::Long),
            col(QStringLiteral("dbfname"), ColumnType::Text, 30),
            col(QStringLiteral("colshow"), ColumnType::Boolean) });
}

// The databases are closed before the folders holding them are removed.
void TestChangeTracking::cleanup()
{
    m_data.reset();
    m_sys.reset();
    m_folders.reset();
}

void TestChangeTracking::addRows(const QString& table, const QList<int>& numbers)
{
    for (int n : numbers) {
        m_data->execute(QStringLiteral("insert into %1 (F1) values (?)").arg(table), { n });
    }
}

int TestChangeTracking::updRows(const QString& key, bool* flag)
{
    auto rs = m_data->openRecordset(
        QStringLiteral("select * from UPD where F1=?"), RecordsetType::Snapshot, { key });
    int n = 0;
    for (; !rs->eof(); rs->moveNext()) {
        if (n == 0 && flag) {
            *flag = rs->value(QStringLiteral("F2")).toInt() != 0;
        }
        ++n;
    }
    return n;
}

void TestChangeTracking::markRecordChanged_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("update");
    QTest::newRow("article") << QStringLiteral("D05") << 1;
    QTest::newRow("article type list") << QStringLiteral("D051") << 1;
    QTest::newRow("stores") << QStringLiteral("FIL") << 0;
    QTest::newRow("label formats") << QStringLiteral("D14") << 0;
    QTest::newRow("numbered, unmarked") << QStringLiteral("D92") << 0;
    QTest::newRow("recipes") << QStringLiteral("D30") << 1;
}

void TestChangeTracking::markRecordChanged()
{
    QFETCH(QString, table);
    QFETCH(int, update);
    auto rs = m_data->openRecordset(table, RecordsetType::Dynaset);
    rs->addNew();
    rs->setValue(QStringLiteral("F1"), 7);
    rs->setValue(QStringLiteral("Update"), 1 - update); // the opposite, so the mark must change it
    // With an empty user the stamp reads "KAVREL", as the check below expects.
    MarkRecordChanged(*rs, table, {}, kNow);
    rs->update();
    // The recordset is closed before the row is read back through a new one.
    rs.reset();

    auto check = m_data->openRecordset(
        QStringLiteral("select * from %1 where F1=7").arg(table), RecordsetType::Snapshot);
    QVERIFY(!check->eof());
    QCOMPARE(check->value(QStringLiteral("Update")).toInt(), update);
    QCOMPARE(check->value(QStringLiteral("ChangeDate")).toDate(), kNow.date());
    QCOMPARE(check->value(QStringLiteral("ChangeTime")).toTime(), kNow.time());
    QCOMPARE(check->value(QStringLiteral("ChangeUser")).toString(), QStringLiteral("KAVREL"));
}

void TestChangeTracking::changeStampUser()
{
    auto rs = m_data->openRecordset(QStringLiteral("D05"), RecordsetType::Dynaset);
    rs->addNew();
    rs->setValue(QStringLiteral("F1"), 1);
    MarkRecordChanged(*rs, QStringLiteral("D05"), QStringLiteral("Import"), kNow);
    rs->update();
    QCOMPARE(m_data->scalar(QStringLiteral("select ChangeUser from D05 where F1=1")).toString(),
        QStringLiteral("Import"));
}

void TestChangeTracking::markTableChanged_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("flag");
    QTest::newRow("article") << QStringLiteral("D05") << QStringLiteral("D05") << true;
    QTest::newRow("D051 marks D05") << QStringLiteral("D051") << QStringLiteral("D05") << true;
    QTest::newRow("stores clear their flag") << QStringLiteral("FIL") << QStringLiteral("FIL") << false;
    QTest::newRow("D93 clears its flag") << QStringLiteral("D93") << QStringLiteral("D93") << false;
    QTest::newRow("label formats") << QStringLiteral("D14") << QStringLiteral("D14") << true;
}

void TestChangeTracking::markTableChanged()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(bool, flag);
    // an existing row with the opposite flag: it must be edited, not duplicated
    m_data->execute(QStringLiteral("insert into UPD (F1, F2) values (?, ?)"), { key, !flag });
    MarkTableChanged(*m_data, table, kNow);
    // Starts opposite to the expected flag, so a row left unread fails the comparison.
    bool stored = !flag;
    QCOMPARE(updRows(key, &stored), 1);
    QCOMPARE(stored, flag);
    QCOMPARE(m_data->scalar(QStringLiteral("select f3 from UPD where F1=?"), { key }).toDateTime(), kNow);
    // The key is cut to three characters. For "D051", left(4) gives "D051", the size is 4 > 3, and
    // no row is expected; for "D05", left(4) is the key itself, so one row is expected.
    QCOMPARE(updRows(table.left(4)), table.size() > 3 ? 0 : 1); // no row under the long name

    // without a row: created
    m_data->execute(QStringLiteral("delete * from UPD"));
    MarkTableChanged(*m_data, table, kNow);
    QCOMPARE(updRows(key, &stored), 1);
    QCOMPARE(stored, flag);
}

// Two D05 rows under stores 1 and 2: only the store-1 row is flagged, and no row is added.
void TestChangeTracking::markTableChangedEditsTheFirstRow()
{
    m_data->execute(QStringLiteral("insert into UPD (F0, F1, F2) values (1, 'D05', 0)"));
    m_data->execute(QStringLiteral("insert into UPD (F0, F1, F2) values (2, 'D05', 0)"));
    MarkTableChanged(*m_data, QStringLiteral("D05"), kNow);
    QCOMPARE(m_data->scalar(QStringLiteral("select count(*) from UPD where F2<>0")).toInt(), 1);
    QCOMPARE(m_data->scalar(QStringLiteral("select F0 from UPD where F2<>0")).toInt(), 1);
}

void TestChangeTracking::markTableChangedBindsTheName()
{
    // The quote is stored as data, not run as SQL. The row is found under the first three
    // characters "X';", the same cut that files D051 under D05.
    MarkTableChanged(*m_data, QStringLiteral("X'; delete * from D05; --"), kNow);
    QCOMPARE(updRows(QStringLiteral("X';")), 1);
}

void TestChangeTracking::markLinkedTables_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("stops at the empty field") << QStringLiteral("D14;D16;") << QStringList { "D14", "D16" };
    QTest::newRow("empty field in the middle") << QStringLiteral("D14;;D16") << QStringList { "D14" };
    QTest::newRow("no link") << QString() << QStringList {};
    QTest::newRow("at most ten") << QStringLiteral("A1;A2;A3;A4;A5;A6;A7;A8;A9;A10;A11")
                                 << QStringList { "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9",
                                        "A10" };
}

void TestChangeTracking::markLinkedTables()
{
    QFETCH(QString, link);
    QFETCH(QStringList, marked);
    m_sys->execute(QStringLiteral("insert into data (table, link) values ('D05', ?)"), { link });
    // Another table's link must not be followed: D99 is never marked for D05.
    m_sys->execute(QStringLiteral("insert into data (table, link) values ('D30', 'D99;')"));
    MarkLinkedTables(*m_sys, *m_data, QStringLiteral("D05"), kNow);

    QStringList flagged;
    auto rs = m_data->openRecordset(
        QStringLiteral("select * from UPD where F2<>0 order by +F1"), RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        flagged.append(rs->value(QStringLiteral("F1")).toString());
        // Each created row is under store 1 and carries the stamp time.
        QCOMPARE(rs->value(QStringLiteral("F0")).toInt(), 1);
        QCOMPARE(rs->value(QStringLiteral("f3")).toDateTime(), kNow);
    }
    // Sorted, because the query returns the rows ordered by F1.
    std::sort(marked.begin(), marked.end());
    QCOMPARE(flagged, marked);
    // No rows besides the marked ones exist in UPD.
    QCOMPARE(m_data->scalar(QStringLiteral("select count(*) from UPD")).toInt(), int(marked.size()));
}

void TestChangeTracking::markLinkedTablesUsesStoreOne()
{
    m_sys->execute(QStringLiteral("insert into data (table, link) values ('D05', 'D14;')"));
    m_data->execute(QStringLiteral("insert into UPD (F0, F1, F2) values (2, 'D14', 0)"));
    MarkLinkedTables(*m_sys, *m_data, QStringLiteral("D05"), kNow);
    // Called twice to show that the second call finds the store-1 row made by the first instead of
    // adding one.
    MarkLinkedTables(*m_sys, *m_data, QStringLiteral("D05"), kNow);
    // the store-2 row is left alone; one store-1 row is created and found again
    QCOMPARE(m_data->scalar(QStringLiteral("select F2 from UPD where F0=2")).toInt(), 0);
    QCOMPARE(m_data->scalar(QStringLiteral("select count(*) from UPD where F0=1 and F1='D14'")).toInt(), 1);
    QVERIFY(m_data->scalar(QStringLiteral("select F2 from UPD where F0=1")).toInt() != 0);
}

void TestChangeTracking::nextRecordNumber_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<int>("next");
    // Numbered tables get the highest F1 plus one, and an empty table gets 1. D05 gives 0, since
    // articles keep the number typed in.
    QTest::newRow("empty D30") << QStringLiteral("D30") << QList<int> {} << 1;
    QTest::newRow("D30 with 1, 2, 7") << QStringLiteral("D30") << QList<int> { 1, 2, 7 } << 8;
    QTest::newRow("lower-case name") << QStringLiteral("d30") << QList<int> { 4 } << 5;
    QTest::newRow("articles take the typed number") << QStringLiteral("D05") << QList<int> { 1, 2 } << 0;
    QTest::newRow("D92 is numbered") << QStringLiteral("D92") << QList<int> { 10 } << 11;
}

void TestChangeTracking::nextRecordNumber()
{
    QFETCH(QString, table);
    QFETCH(QList<int>, existing);
    QFETCH(int, next);
    // Rows go into the upper-case table, while the lookup uses the name as given, so "d30" must
    // find D30's rows.
    addRows(table.toUpper(), existing);
    QCOMPARE(NextRecordNumber(*m_data, table), next);
}

void TestChangeTracking::columnList()
{
    // Each row gives table, fieldnr, dbfname and colshow.
    const QList<QVariantList> rows = {
        { QStringLiteral("D05"), 3, QStringLiteral("F3"), true },
        { QStringLiteral("D05"), 1, QStringLiteral("F1"), true },
        { QStringLiteral("D05"), 2, QStringLiteral("F2"), false },
        { QStringLiteral("D05"), 99, QStringLiteral("Update"), true },
        { QStringLiteral("D30"), 1, QStringLiteral("X1"), true },
    };
    for (const QVariantList& r : rows) {
        m_sys->execute(
            QStringLiteral("insert into field (table, fieldnr, dbfname, colshow) values (?, ?, ?, ?)"), r);
    }
    // a fieldnr 99 row is not edited, but still a grid column
    QCOMPARE(GetColumnList(*m_sys, QStringLiteral("D05")), QStringLiteral("F1, F3, Update"));
    // A table with no field rows gives an empty string.
    QCOMPARE(GetColumnList(*m_sys, QStringLiteral("D99")), QString());
}

QTEST_GUILESS_MAIN(TestChangeTracking)
#include "tst_changetracking.moc"
