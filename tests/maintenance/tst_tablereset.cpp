#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "maintenance/Cleanup.h"
#include "maintenance/TableReset.h"
#include "shell/AppState.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::datastore;
using namespace kavrel::maintenance;

namespace {

const QDateTime kNow(QDate(2024, 9, 2), QTime(10, 20, 30));

} // namespace

// The reset rules on the shipped table layouts (data/master, data/system).
class TestTableReset : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noRuleChangesNothing_data();
    void noRuleChangesNothing();
    void resetRunsInOneTransaction();

    void labelFormats();
    void paymentTypesKeepTheFirstFive();
    void logosKeepTheInternalOnes();
    void sectionsAndTares();
    void operatorsAndBarcodes();
    void labelTexts();
    void articleDeletes_data();
    void articleDeletes();
    void keyboardsTakeTheirFunctions();
    void changeFlagsAreCleared();

    void scales_data();
    void scales();

    void fillDefaultRecords_data();
    void fillDefaultRecords();

    void cleanupListForModel_data();
    void cleanupListForModel();

private:
    void build(const QString& db, const QString& part, const QStringList& tables);
    int count(const QString& sql, const QVariantList& params = {});
    QString text(const QString& sql, const QVariantList& params = {});

    std::unique_ptr<testsupport::TestFolders> m_templates;
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
    std::unique_ptr<Database> m_data;
    std::unique_ptr<Database> m_sys;
};

void TestTableReset::initTestCase()
{
    // built once from the shipped table files, copied for every test
    m_templates = std::make_unique<testsupport::TestFolders>();
    build(QStringLiteral("kavrdat.db"), QStringLiteral("master"),
        { "D01", "D02", "D05", "D13", "D14", "D15", "D16", "D17", "D20", "D24", "D26", "D30", "D91", "UPD",
            "WAG", "W500" });
    build(QStringLiteral("kavrsys.db"), QStringLiteral("system"), { "DefW500", "cleanup" });
}

void TestTableReset::build(const QString& db, const QString& part, const QStringList& tables)
{
    const QString source = m_templates->root() + QLatin1Char('/') + part;
    QDir().mkpath(source);
    for (const QString& t : tables) {
        const QString file = testsupport::sourceDir() + QStringLiteral("/data/") + part + QLatin1Char('/') + t
            + QStringLiteral(".tsv");
        QVERIFY2(QFile::copy(file, source + QLatin1Char('/') + t + QStringLiteral(".tsv")), qPrintable(file));
    }
    BuildDatabase(source, m_templates->dataPath() + db);
}

void TestTableReset::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<shell::AppState>();
    m_state->makeCurrent();
    for (const QString& db : { QStringLiteral("kavrdat.db"), QStringLiteral("kavrsys.db") }) {
        QVERIFY(QFile::copy(m_templates->dataPath() + db, m_folders->dataPath() + db));
    }
    m_data = Database::open(m_folders->dataPath() + QStringLiteral("kavrdat.db"));
    m_sys = Database::open(m_folders->dataPath() + QStringLiteral("kavrsys.db"));
}

void TestTableReset::cleanup()
{
    m_data.reset();
    m_sys.reset();
    m_state.reset();
    m_folders.reset();
}

int TestTableReset::count(const QString& sql, const QVariantList& params)
{
    return m_data->scalar(sql, params).toInt();
}

QString TestTableReset::text(const QString& sql, const QVariantList& params)
{
    return m_data->scalar(sql, params).toString();
}

void TestTableReset::noRuleChangesNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("table");
    QTest::newRow("no rule") << 2 << QStringLiteral("D99");
    QTest::newRow("scales only through the cleanup") << 2 << QStringLiteral("WAG");
    QTest::newRow("empty name") << 2 << QString();
    QTest::newRow("other mode") << 1 << QStringLiteral("D30");
    QTest::newRow("mode 0") << 0 << QStringLiteral("D14");
}

void TestTableReset::noRuleChangesNothing()
{
    QFETCH(int, mode);
    QFETCH(QString, table);
    m_data->execute(QStringLiteral("insert into D30 (F1) values (5)"));
    m_data->close();
    const QString path = m_folders->dataPath() + QStringLiteral("kavrdat.db");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    m_data = Database::open(path);

    QVERIFY(!ResetTable(*m_data, m_sys.get(), mode, table, kNow));
    m_data->close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    m_data = Database::open(path);
}

void TestTableReset::resetRunsInOneTransaction()
{
    // D14's rule renames every format and then empties D16; without D16 the
    // second part fails and the renaming must be undone as well.
    m_data->dropTable(QStringLiteral("D16"));
    m_data->execute(QStringLiteral("update D14 set F2='Mine' where F1=30"));
    QVERIFY_THROWS_EXCEPTION(DbException, ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D14"), kNow));
    QCOMPARE(text(QStringLiteral("select F2 from D14 where F1=30")), QStringLiteral("Mine"));
    QCOMPARE(m_data->transactionDepth(), 0);
}

void TestTableReset::labelFormats()
{
    m_data->execute(QStringLiteral("update D14 set F2='Mine', F3=4, F4=5, [Update]=1"));
    m_data->execute(QStringLiteral("insert into D16 (F1, F2) values (21, 1)"));
    QVERIFY(count(QStringLiteral("select count(*) from D16")) > 0);
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D14"), kNow));
    QCOMPARE(text(QStringLiteral("select F2 from D14 where F1=20")), QStringLiteral("Intern 20"));
    QCOMPARE(text(QStringLiteral("select F2 from D14 where F1=21")), QStringLiteral("Format 21"));
    QCOMPARE(text(QStringLiteral("select F2 from D14 where F1=1")), QStringLiteral("Intern 1"));
    QCOMPARE(count(QStringLiteral("select count(*) from D14 where F3<>0 or F4<>0 or [Update]<>0")), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from D14 where ChangeUser<>'KAVREL' or ChangeDate<>?"),
                 { kNow.date() }),
        0);
    QCOMPARE(count(QStringLiteral("select count(*) from D16")), 0);
}

void TestTableReset::paymentTypesKeepTheFirstFive()
{
    m_data->execute(QStringLiteral("delete * from D26"));
    for (int n = 1; n <= 8; ++n) {
        m_data->execute(
            QStringLiteral("insert into D26 (F1, F2, F3, [Update]) values (?, 'P', 'Pay', 1)"), { n });
    }
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("d26 "), kNow));
    QCOMPARE(
        count(QStringLiteral("select count(*) from D26 where F1<=5 and F2='P' and F3='Pay' and [Update]=1")),
        5);
    QCOMPARE(
        count(QStringLiteral("select count(*) from D26 where F1>5 and F2='' and F3='' and [Update]=0")), 3);
}

void TestTableReset::logosKeepTheInternalOnes()
{
    m_data->execute(QStringLiteral("delete * from D20"));
    for (int n : { 3, 10, 11, 12 }) {
        m_data->execute(
            QStringLiteral("insert into D20 (F1, F2, F3, F4, F5, F6) values (?, 'Mine', 'x.bmp', ?, 2, 3)"),
            { n, QByteArray("\x01\x02", 2) });
    }
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D20"), kNow));
    QCOMPARE(count(QStringLiteral("select count(*) from D20 where F1<=10 and F2='Mine' and F5=2")), 2);
    auto rs = m_data->openRecordset(QStringLiteral("select * from D20 where F1=12"), RecordsetType::Snapshot);
    QCOMPARE(rs->value(QStringLiteral("F2")).toString(), QStringLiteral("Logo 12"));
    QCOMPARE(rs->value(QStringLiteral("F3")).toString(), QString());
    QVERIFY(!rs->value(QStringLiteral("F3")).isNull());
    QVERIFY(rs->value(QStringLiteral("F4")).toByteArray().isEmpty());
    QCOMPARE(rs->value(QStringLiteral("F5")).toInt() + rs->value(QStringLiteral("F6")).toInt(), 0);
}

void TestTableReset::sectionsAndTares()
{
    m_data->execute(QStringLiteral("delete * from D13"));
    m_data->execute(QStringLiteral("insert into D13 (F1, F2) values (40, 'Extra')"));
    m_data->execute(QStringLiteral("update D15 set F2=250"));
    m_data->execute(QStringLiteral("insert into D15 (F1, F2) values (9, 100)"));
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D13"), kNow));
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D15"), kNow));
    QCOMPARE(count(QStringLiteral("select count(*) from D13")), 15);
    QCOMPARE(text(QStringLiteral("select F2 from D13 where F1=15")), QStringLiteral("Sektion 15"));
    QCOMPARE(count(QStringLiteral("select count(*) from D13 where F1=40")), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from D15")), 5);
    QCOMPARE(count(QStringLiteral("select sum(F1) from D15 where F2=0")), 15);
}

void TestTableReset::operatorsAndBarcodes()
{
    m_data->execute(QStringLiteral("update D17 set F2='Anna', F3=7"));
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D17"), kNow));
    QCOMPARE(text(QStringLiteral("select F2 from D17 where F1=3")), QStringLiteral("Verkäufer 3"));
    QCOMPARE(count(QStringLiteral("select count(*) from D17 where F3<>0")), 0);

    m_data->execute(QStringLiteral("update D24 set F2='X', F3='Y'"));
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D24"), kNow));
    QCOMPARE(text(QStringLiteral("select F2 from D24 where F1=5")), QStringLiteral("EANC05"));
    QCOMPARE(text(QStringLiteral("select F3 from D24 where F1=5")), QStringLiteral("2AABBBBEEEEE"));
}

void TestTableReset::labelTexts()
{
    m_data->execute(QStringLiteral("delete * from D02"));
    m_data->execute(
        QStringLiteral("insert into D02 (F1, F2, F3, F4, F5, [Update]) values (2, 'Text', 1, 2, 3, 1)"));
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D02"), kNow));
    auto rs = m_data->openRecordset(QStringLiteral("select * from D02"), RecordsetType::Snapshot);
    QCOMPARE(rs->value(1).toString(), QString());
    QVERIFY(!rs->value(1).isNull());
    QCOMPARE(rs->value(2).toInt() + rs->value(3).toInt() + rs->value(4).toInt(), 0);
    QCOMPARE(rs->value(QStringLiteral("ChangeDate")).toDate(), kNow.date());
}

void TestTableReset::articleDeletes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("left");
    QTest::newRow("all articles") << QStringLiteral("D05") << 0;
    QTest::newRow("articles of list 1") << QStringLiteral("D05L") << 2;
}

void TestTableReset::articleDeletes()
{
    QFETCH(QString, table);
    QFETCH(int, left);
    m_data->execute(QStringLiteral("delete * from D05"));
    for (int n = 1; n <= 4; ++n) {
        m_data->execute(
            QStringLiteral("insert into D05 (F1, F15) values (?, ?)"), { n, n % 2 == 0 ? "1" : "0" });
    }
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, table, kNow));
    QCOMPARE(count(QStringLiteral("select count(*) from D05")), left);
    QCOMPARE(count(QStringLiteral("select count(*) from D05 where F15='1'")), 0);
}

void TestTableReset::keyboardsTakeTheirFunctions()
{
    QVERIFY(count(QStringLiteral("select count(*) from D01")) > 0);
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("D91"), kNow));
    QCOMPARE(count(QStringLiteral("select count(*) from D01")), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from D91")), 0);
}

void TestTableReset::changeFlagsAreCleared()
{
    m_data->execute(QStringLiteral("insert into UPD (F0, F1, F2) values (1, 'D05', -1)"));
    m_data->execute(QStringLiteral("insert into UPD (F0, F1, F2) values (2, 'D14', -1)"));
    QVERIFY(ResetTable(*m_data, m_sys.get(), 2, QStringLiteral("UPD"), kNow));
    QCOMPARE(count(QStringLiteral("select count(*) from UPD where F2<>0")), 0);
    // the table names stay: the flag is cleared, not the name
    QCOMPARE(count(QStringLiteral("select count(*) from UPD where F1='D05' or F1='D14'")), 2);
}

void TestTableReset::scales_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("parameters");
    QTest::newRow("model 2: only the scale") << 2 << false;
    QTest::newRow("model 1: also the parameters") << 1 << true;
}

void TestTableReset::scales()
{
    QFETCH(int, model);
    QFETCH(bool, parameters);
    m_data->execute(QStringLiteral("update WAG set F3=?, F4='10.0.0.9', F5=4 where F1=1"), { model });
    m_data->execute(QStringLiteral("update W500 set F2=77, F40=88"));
    m_sys->execute(QStringLiteral("update DefW500 set F1=99, F2=5, F40=6"));

    ResetScales(*m_data, m_sys.get(), kNow);
    QCOMPARE(text(QStringLiteral("select F4 from WAG where F1=1")), QString());
    QCOMPARE(count(QStringLiteral("select F5 from WAG where F1=1")), 0);
    QCOMPARE(count(QStringLiteral("select F3 from WAG where F1=1")), model);
    QCOMPARE(count(QStringLiteral("select F2 from W500")), parameters ? 5 : 77);
    QCOMPARE(count(QStringLiteral("select F40 from W500")), parameters ? 6 : 88);
    QCOMPARE(count(QStringLiteral("select F1 from W500")), 1); // field 1 is not copied
}

void TestTableReset::fillDefaultRecords_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("first"); // lowest number expected afterwards, -1 = unchanged table
    QTest::addColumn<int>("last");
    QList<int> logos;
    for (int n = 0; n <= 9; ++n)
        logos.append(n);
    QList<int> many;
    for (int n = 0; n <= 100; ++n)
        many.append(n + 5);
    QTest::newRow("logos 0-9") << QStringLiteral("D20") << 2 << logos << 91 << 0 << 100;
    QTest::newRow("101 logos") << QStringLiteral("D20") << 2 << many << 0 << -1 << 0;
    QTest::newRow("empty label formats") << QStringLiteral("D14") << 2 << QList<int> {} << 60 << 1 << 60;
    QTest::newRow("label formats with a gap")
        << QStringLiteral("D14") << 2 << QList<int> { 1, 2, 50 } << 57 << 1 << 60;
    QTest::newRow("operators 1-20") << QStringLiteral("D17") << 2 << QList<int> {} << 20 << 1 << 20;
    QTest::newRow("other mode") << QStringLiteral("D17") << 1 << QList<int> {} << 0 << -1 << 0;
    QTest::newRow("other table") << QStringLiteral("D13") << 2 << QList<int> {} << 0 << -1 << 0;
}

void TestTableReset::fillDefaultRecords()
{
    QFETCH(QString, table);
    QFETCH(int, mode);
    QFETCH(QList<int>, existing);
    QFETCH(int, added);
    QFETCH(int, first);
    QFETCH(int, last);
    m_data->execute(QStringLiteral("delete * from ") + table);
    for (int n : existing) {
        m_data->execute(QStringLiteral("insert into %1 (F1, F2) values (?, 'Old')").arg(table), { n });
    }
    QCOMPARE(FillDefaultRecords(*m_data, mode, table, kNow), added);
    QCOMPARE(count(QStringLiteral("select count(*) from ") + table), int(existing.size()) + added);
    QCOMPARE(
        count(QStringLiteral("select count(*) from %1 where F2='Old'").arg(table)), int(existing.size()));
    if (first >= 0) {
        QCOMPARE(count(QStringLiteral("select min(F1) from ") + table), first);
        QCOMPARE(count(QStringLiteral("select max(F1) from ") + table), last);
        QCOMPARE(count(QStringLiteral("select count(*) from (select distinct F1 from %1)").arg(table)),
            int(existing.size()) + added);
    }
    if (table == QLatin1String("D20") && added > 0) {
        QCOMPARE(text(QStringLiteral("select F2 from D20 where F1=100")), QStringLiteral("Logo 100"));
    }
    if (table == QLatin1String("D17") && added > 0) {
        QCOMPARE(text(QStringLiteral("select F2 from D17 where F1=20")), QStringLiteral("Verkäufer 20"));
    }
    if (table == QLatin1String("D14") && added > 0) {
        QCOMPARE(text(QStringLiteral("select F2 from D14 where F1=60")), QStringLiteral("Format 60"));
    }
}

void TestTableReset::cleanupListForModel_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("model 1") << 1 << QStringList { "D02", "D05", "D05L", "D14", "WAG" };
    QTest::newRow("model 3") << 3 << QStringList { "D02", "D14", "D55", "WAG" };
}

void TestTableReset::cleanupListForModel()
{
    QFETCH(int, model);
    QFETCH(QStringList, tables);
    m_sys->execute(QStringLiteral("delete * from cleanup"));
    const QList<QVariantList> rows = { { 1, "WAG", 2005, 0 }, { 1, "D05", 1407, 1 }, { 1, "D55", 1412, 2 },
        { 1, "D02", 2171, 0 }, { 1, "D05L", 3743, 1 }, { 1, "D14", 2039, 0 }, { 2, "D30", 2227, 0 } };
    for (const QVariantList& r : rows) {
        m_sys->execute(
            QStringLiteral("insert into cleanup (F0, [Table], Description, wType) values (?, ?, ?, ?)"), r);
    }
    QStringList listed;
    for (const CleanupEntry& e : CleanupList(*m_sys, model)) {
        listed.append(e.table);
    }
    QCOMPARE(listed, tables);
}

QTEST_GUILESS_MAIN(TestTableReset)
#include "tst_tablereset.moc"
