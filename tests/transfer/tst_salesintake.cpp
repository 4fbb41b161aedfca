#include "TransportFixture.h"

#include "datastore/Recordset.h"
#include "transfer/SalesIntake.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace kavrel;
using namespace kavrel::testfixtures;
using transfer::SalesIntake;

class TestSalesIntake : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parseLY_data();
    void parseLY();
    void rejectsMalformedLines_data();
    void rejectsMalformedLines();
    void parseLQ();

    void readDataStoresOnlySalesLines();
    void readDataKeepsLinesWhenTheDatabaseIsLocked();

    void headerAndItems();
    void positionsContinueWithinAReceiptAndRestartOnTheNext();
    void followUpLineLeavesTheHeaderAlone();
    void paymentLines();
    void processingTwiceGivesTheSameRows();
    void badLinesAreCountedAndLeftWhileGoodOnesGoOn();
    void lockedDatabaseLosesNothing();
    void simulatorSampleBooksCompletely();

    void backupsAndClearing();

private:
    void store(const QStringList& lines);
    QVariant ticketValue(double ticketNo, const QString& column);
    QVariant itemValue(double ticketNo, int pos, const QString& column);
    int count(const QString& sql);

    std::unique_ptr<DemoData> m_demo;
    datastore::Database* m_sales = nullptr;
};

void TestSalesIntake::init()
{
    m_demo = std::make_unique<DemoData>();
    QVERIFY(m_demo->opened);
    m_sales = m_demo->state->dbs.sales.get();
    m_sales->execute(QStringLiteral("delete * from TRANS"));
}

void TestSalesIntake::cleanup()
{
    m_demo.reset();
}

void TestSalesIntake::store(const QStringList& lines)
{
    for (const QString& l : lines) {
        m_sales->execute(QStringLiteral("insert into TRANS (T1, Done) values (?, 0)"), { l });
    }
}

QVariant TestSalesIntake::ticketValue(double ticketNo, const QString& column)
{
    return m_sales->scalar(
        QStringLiteral("select ") + column + QStringLiteral(" from TICKET where TicketNo=?"), { ticketNo });
}

QVariant TestSalesIntake::itemValue(double ticketNo, int pos, const QString& column)
{
    return m_sales->scalar(
        QStringLiteral("select ") + column + QStringLiteral(" from ITEMS where TicketNo=? and Pos=?"),
        { ticketNo, pos });
}

int TestSalesIntake::count(const QString& sql)
{
    return m_sales->scalar(sql).toInt();
}

void TestSalesIntake::parseLY_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("ticketNo");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("weight");
    QTest::addColumn<double>("amount");

    QTest::newRow("weighed article: grams to kilograms")
        << LY(123, 0, 312, { 1, 1250, '0', 312, 249, 0 }) << 240305000123.0 << 3.12 << 1.25 << 3.12;
    QTest::newRow("type 7: quantity negated")
        << LY(7, 0, 150, { 10, 3, '0', 150, 50, 7 }) << 240305000007.0 << 1.5 << -3.0 << 1.5;
    QTest::newRow("other type: the value itself")
        << LY(8, 0, 150, { 10, 3, '0', 150, 50, 1 }) << 240305000008.0 << 1.5 << 3.0 << 1.5;
    QTest::newRow("negative total and amount") << LY(9, 0, 1999, { 2, 500, '1', 1999, 3998, 0 }, {}, '1')
                                               << 240305000009.0 << -19.99 << 0.5 << -19.99;
    QTest::newRow("blanks before the digits")
        << LY(1, 0, 1999, { 2, 500, '0', 1999, 3998, 0 }).replace(7, 6, QStringLiteral("     9"))
        << 240305000009.0 << 19.99 << 0.5 << 19.99;
}

void TestSalesIntake::parseLY()
{
    QFETCH(QString, line);
    QFETCH(double, ticketNo);
    QFETCH(double, total);
    QFETCH(double, weight);
    QFETCH(double, amount);
    const auto l = transfer::ParseLY(line);
    QVERIFY(l);
    QCOMPARE(l->ticketNo(), ticketNo);
    QCOMPARE(l->signedTotal(), total);
    QCOMPARE(l->articles[0].storedWeight(), weight);
    QCOMPARE(l->articles[0].signedAmount(), amount);
    QCOMPARE(l->date, QDate(2024, 3, 5));
    QCOMPARE(l->time, QTime(9, 7));
}

void TestSalesIntake::rejectsMalformedLines_data()
{
    QTest::addColumn<QString>("line");
    const QString good = LY(1, 0, 100, { 1, 100, '0', 100, 100, 0 });
    QTest::newRow("short") << good.left(120);
    QTest::newRow("letter in the receipt number") << QString(good).replace(9, 1, QStringLiteral("X"));
    QTest::newRow("blank inside a number") << QString(good).replace(25, 1, QStringLiteral(" "));
    QTest::newRow("month 13") << QString(good).replace(126, 2, QStringLiteral("13"));
    QTest::newRow("hour 25") << QString(good).replace(120, 2, QStringLiteral("25"));
    QTest::newRow("garbage") << QStringLiteral("00LY") + QString(126, QLatin1Char('#'));
}

void TestSalesIntake::rejectsMalformedLines()
{
    QFETCH(QString, line);
    QVERIFY(!transfer::ParseLY(line));
}

void TestSalesIntake::parseLQ()
{
    const auto q = transfer::ParseLQ(LQ(3, 500, 2, 1234, '1'));
    QVERIFY(q);
    QCOMPARE(q->kind1, 3);
    QVERIFY(q->negative1);
    QCOMPARE(q->payment1, 500);
    QCOMPARE(q->kind2, 2);
    QCOMPARE(q->payment2, 1234);
    QVERIFY(!transfer::ParseLQ(LQ(3, 500).left(50)));
}

void TestSalesIntake::readDataStoresOnlySalesLines()
{
    SalesIntake intake(*m_demo->state);
    QVERIFY(intake.ClearRX());
    QFile rx(intake.rxPath());
    QVERIFY(rx.open(QIODevice::WriteOnly));
    rx.write(
        (LY(1, 0, 100, { 1, 100, '0', 100, 100, 0 }) + "\r\n" + "00XX00junk\r\n" + LQ(1, 100) + "\r\n\r\n")
            .toLatin1());
    rx.close();

    const transfer::ReadReport report = intake.ReadData(QStringLiteral("Z01"));
    QVERIFY(report.ok);
    QCOMPARE(report.stored, 2);
    QCOMPARE(report.ignored, 1);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 2);
    // Other requests store nothing.
    QCOMPARE(intake.ReadData(QStringLiteral("X00")).stored, 0);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS")), 2);
}

void TestSalesIntake::readDataKeepsLinesWhenTheDatabaseIsLocked()
{
    QSqlDatabase other
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherWorkstation"));
    other.setDatabaseName(m_sales->path());
    QVERIFY(other.open());
    {
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        SalesIntake intake(*m_demo->state);
        const QByteArray line = LY(5, 0, 100, { 1, 100, '0', 100, 100, 0 }).toLatin1();
        const transfer::ReadReport report = intake.ReadData(QStringLiteral("Z01"), { line });
        QVERIFY(!report.ok);
        QVERIFY(!report.error.isEmpty());
        QVERIFY(!report.backupFolder.isEmpty());
        QFile kept(QDir(report.backupFolder).filePath(QStringLiteral("rx.dat")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), line + "\r\n");
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("otherWorkstation"));
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS")), 0);
}

void TestSalesIntake::headerAndItems()
{
    store({ LY(123, 0, 1999, { 1, 1250, '0', 236, 189, 0, 700, 1 }, { 2, 3, '0', 150, 50, 7 }, '1', 2,
        QStringLiteral("311224"), QStringLiteral("1405"), QLatin1Char('K')) });
    SalesIntake intake(*m_demo->state);
    const transfer::ProcessReport report = intake.ProcessTrans();
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.processed, 1);

    const double t = 241231000123.0;
    QCOMPARE(ticketValue(t, QStringLiteral("Total")).toDouble(), -19.99);
    QCOMPARE(ticketValue(t, QStringLiteral("ZA1")).toInt(), 1);
    QCOMPARE(ticketValue(t, QStringLiteral("TZA1")).toDouble(), -19.99);
    QCOMPARE(ticketValue(t, QStringLiteral("Seller")).toInt(), 2);
    QCOMPARE(ticketValue(t, QStringLiteral("SellerName")).toString(), QStringLiteral("Verkäufer 2"));
    QCOMPARE(ticketValue(t, QStringLiteral("[Key]")).toString(), QStringLiteral("K"));
    QCOMPARE(ticketValue(t, QStringLiteral("ClientNo")).toInt(), 42);
    QCOMPARE(ticketValue(t, QStringLiteral("Jahr")).toInt(), 2024);
    QCOMPARE(ticketValue(t, QStringLiteral("Woche")).toInt(), 53);
    QCOMPARE(ticketValue(t, QStringLiteral("Stunde")).toInt(), 14);
    QCOMPARE(ticketValue(t, QStringLiteral("[Date]")).toDate(), QDate(2024, 12, 31));

    QCOMPARE(itemValue(t, 1, QStringLiteral("Weight")).toDouble(), 1.25);
    QCOMPARE(itemValue(t, 1, QStringLiteral("ArtName1")).toString(), QStringLiteral("Kochschinken"));
    QCOMPARE(itemValue(t, 1, QStringLiteral("ArtName2")).toString(), QStringLiteral("gekocht"));
    QCOMPARE(itemValue(t, 1, QStringLiteral("UnitPrice")).toDouble(), 1.89);
    QCOMPARE(itemValue(t, 1, QStringLiteral("VAT")).toDouble(), 7.0);
    QCOMPARE(itemValue(t, 1, QStringLiteral("Discount")).toInt(), 1);
    QCOMPARE(itemValue(t, 2, QStringLiteral("Weight")).toDouble(), -3.0);
    QCOMPARE(itemValue(t, 2, QStringLiteral("Amount")).toDouble(), 1.5);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=1")), 1);
}

void TestSalesIntake::positionsContinueWithinAReceiptAndRestartOnTheNext()
{
    store({ LY(10, 0, 400, { 1, 100, '0', 100, 100, 1 }, { 2, 100, '0', 100, 100, 1 }),
        LY(10, 1, 400, { 3, 100, '0', 100, 100, 1 }, { 4, 100, '0', 100, 100, 1 }),
        LY(11, 0, 100, { 5, 100, '0', 100, 100, 1 }) });
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    for (int pos = 1; pos <= 4; ++pos) {
        QCOMPARE(itemValue(240305000010.0, pos, QStringLiteral("ArtNo")).toInt(), pos);
    }
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where TicketNo=240305000010")), 4);
    QCOMPARE(itemValue(240305000011.0, 1, QStringLiteral("ArtNo")).toInt(), 5);
}

void TestSalesIntake::followUpLineLeavesTheHeaderAlone()
{
    store({ LY(20, 0, 500, { 1, 100, '0', 500, 500, 1 }) });
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    store({ LY(20, 5, 999999, { 2, 100, '0', 300, 300, 1 }, {}, '0', 7) });
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    QCOMPARE(ticketValue(240305000020.0, QStringLiteral("Total")).toDouble(), 5.0);
    QCOMPARE(ticketValue(240305000020.0, QStringLiteral("Seller")).toInt(), 1);
    // A new run starts counting positions afresh: the line of the later run is position 1 again.
    QCOMPARE(itemValue(240305000020.0, 1, QStringLiteral("ArtNo")).toInt(), 2);
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET where TicketNo=240305000020")), 1);
}

void TestSalesIntake::paymentLines()
{
    store({ LY(30, 0, 1000, { 1, 100, '0', 1000, 1000, 1 }), LQ(0, 0, 3, 250),
        LY(31, 0, 700, { 1, 100, '0', 700, 700, 1 }), LQ(2, 700, 0, 0, '1') });
    const transfer::ProcessReport report = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(report.ok);
    QCOMPARE(report.processed, 4);
    // Kind 0 leaves the first payment as the header set it.
    QCOMPARE(ticketValue(240305000030.0, QStringLiteral("ZA1")).toInt(), 1);
    QCOMPARE(ticketValue(240305000030.0, QStringLiteral("TZA1")).toDouble(), 10.0);
    QCOMPARE(ticketValue(240305000030.0, QStringLiteral("ZA2")).toInt(), 3);
    QCOMPARE(ticketValue(240305000030.0, QStringLiteral("TZA2")).toDouble(), 2.5);
    QCOMPARE(ticketValue(240305000031.0, QStringLiteral("ZA1")).toInt(), 2);
    QCOMPARE(ticketValue(240305000031.0, QStringLiteral("TZA1")).toDouble(), -7.0);

    // A payment line of a receipt processed in an earlier run belongs to no receipt of this run.
    store({ LQ(4, 100) });
    const transfer::ProcessReport later = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(later.ok);
    QCOMPARE(later.orphaned, 1);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 1);
}

void TestSalesIntake::processingTwiceGivesTheSameRows()
{
    store({ LY(40, 0, 300, { 1, 100, '0', 100, 100, 1 }, { 2, 100, '0', 200, 200, 1 }), LQ(2, 300) });
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    const int tickets = count(QStringLiteral("select count(*) from TICKET"));
    const int items = count(QStringLiteral("select count(*) from ITEMS"));
    const QVariant id = ticketValue(240305000040.0, QStringLiteral("ID"));

    // Done lines are never taken again.
    const transfer::ProcessReport none = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(none.ok);
    QCOMPARE(none.processed, 0);

    m_sales->execute(QStringLiteral("update TRANS set Done=0"));
    const transfer::ProcessReport again = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(again.ok);
    QCOMPARE(again.processed, 2);
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET")), tickets);
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS")), items);
    QCOMPARE(ticketValue(240305000040.0, QStringLiteral("ID")), id);
    QCOMPARE(ticketValue(240305000040.0, QStringLiteral("ZA1")).toInt(), 2);
}

void TestSalesIntake::badLinesAreCountedAndLeftWhileGoodOnesGoOn()
{
    const QString good = LY(50, 0, 100, { 1, 100, '0', 100, 100, 1 });
    store({ good.left(90), QString(good).replace(9, 1, QStringLiteral("?")), QStringLiteral("00LQ00short"),
        QStringLiteral("00ZZ00whatever"), QString(), good, LY(51, 0, 200, { 2, 100, '0', 200, 200, 1 }) });
    const transfer::ProcessReport report = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(report.ok);
    QCOMPARE(report.processed, 2);
    QCOMPARE(report.malformed, 3);
    QCOMPARE(report.other, 1);
    QCOMPARE(ticketValue(240305000050.0, QStringLiteral("Total")).toDouble(), 1.0);
    QCOMPARE(ticketValue(240305000051.0, QStringLiteral("Total")).toDouble(), 2.0);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 5);
}

void TestSalesIntake::simulatorSampleBooksCompletely()
{
    // The file the scale simulator hands out for trying a transfer.
    QFile sample(testsupport::sourceDir() + QStringLiteral("/tools/scale-sim/sample-sales.txt"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = sample.readAll().split('\n');
    QList<QByteArray> records;
    for (QByteArray line : lines) {
        if (!line.trimmed().isEmpty()) {
            records << line.trimmed();
        }
    }
    SalesIntake intake(*m_demo->state);
    const transfer::ReadReport read = intake.ReadData(QStringLiteral("Z01"), records);
    QVERIFY(read.ok);
    QCOMPARE(read.stored, records.size());
    const transfer::ProcessReport report = intake.ProcessTrans();
    QVERIFY(report.ok);
    QCOMPARE(report.processed, records.size());
    QCOMPARE(report.malformed + report.orphaned + report.other, 0);
    QCOMPARE(report.tickets, 6);

    // Every receipt's total is the sum of its lines and is paid in full.
    const QString fromSample = QStringLiteral(" where TicketNo between 261211000101 and 261211000106");
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS") + fromSample), report.items);
    QCOMPARE(m_sales->scalar(QStringLiteral("select round(sum(Total) * 100) from TICKET") + fromSample).toInt(),
        m_sales->scalar(QStringLiteral("select round(sum(Amount) * 100) from ITEMS") + fromSample).toInt());
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET") + fromSample
                 + QStringLiteral(" and round((TZA1 + TZA2) * 100) <> round(Total * 100)")),
        0);
    QCOMPARE(ticketValue(261211000104.0, QStringLiteral("ZA2")).toInt(), 1);
}

void TestSalesIntake::lockedDatabaseLosesNothing()
{
    store({ LY(60, 0, 100, { 1, 100, '0', 100, 100, 1 }) });
    const int tickets = count(QStringLiteral("select count(*) from TICKET"));
    QSqlDatabase other
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherWorkstation"));
    other.setDatabaseName(m_sales->path());
    QVERIFY(other.open());
    {
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const transfer::ProcessReport report = SalesIntake(*m_demo->state).ProcessTrans();
        QVERIFY(!report.ok);
        QVERIFY(!report.error.isEmpty());
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("otherWorkstation"));
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET")), tickets);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 1);
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET")), tickets + 1);
}

void TestSalesIntake::backupsAndClearing()
{
    SalesIntake intake(*m_demo->state);
    QFile rx(intake.rxPath());
    QVERIFY(rx.open(QIODevice::WriteOnly));
    rx.write("sales data\r\n");
    rx.close();

    const QString cancelled = intake.BackupRX();
    QVERIFY(cancelled.endsWith(QLatin1String("-Backup")));
    QCOMPARE(QFileInfo(intake.rxPath()).size(), 12);
    const QString kept = intake.SaveBackUp();
    QVERIFY(kept.contains(QLatin1String("-Scale")));
    QCOMPARE(QFileInfo(intake.rxPath()).size(), 0);
    QFile copy(QDir(kept).filePath(QStringLiteral("rx.dat")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("sales data\r\n"));
    // A second backup in the same second gets its own folder.
    QVERIFY(intake.SaveBackUp() != kept);

    QCOMPARE(intake.GetOPName(3), QStringLiteral("Verkäufer 3"));
    QCOMPARE(intake.GetOPName(9999), QString());
    QCOMPARE(intake.ArticleNames(2).first, QStringLiteral("Salami"));
    QCOMPARE(intake.ArticleNames(987654).first, QString());
}

QTEST_GUILESS_MAIN(TestSalesIntake)
#include "tst_salesintake.moc"
