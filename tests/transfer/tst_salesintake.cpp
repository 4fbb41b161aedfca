/*
 * Tests the intake of scale sales data. It covers parsing of "LY" receipt lines and "LQ" payment
 * lines, ReadData storing raw answer lines in TRANS, ProcessTrans booking pending TRANS rows into
 * TICKET and ITEMS, the MergeSales step that works without a database, and the backup and name
 * lookup helpers. Each test starts from new demo data with an empty TRANS. store() inserts lines
 * as pending (Done=0), and the checks read TICKET, ITEMS and the Done column, where 1 marks booked
 * lines and 2 marks lines kept aside that are not taken again. With KAVREL_TEST_PROCESS_DATA set,
 * the same executable acts as a second workstation: main runs ProcessPendingLines instead of the
 * tests.
 */
#include "TransportFixture.h"
#include "support/TestBackend.h"

#include "datastore/Recordset.h"
#include "transfer/SalesIntake.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <cstdio>

using namespace kavrel;
using namespace kavrel::testfixtures;
using transfer::SalesIntake;

// Qt Test case: the slots run in declaration order, with init before and cleanup after each one,
// and each *_data slot supplies the rows for the slot of the same name.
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

    void merge_data();
    void merge();
    void signs_data();
    void signs();
    void receiptLinesAreBookedOnceAndNeverOverwritten();
    void batchesKeepPaymentsWithTheirReceipt();
    void twoProcessesBookEachLineOnce();

    void backupsAndClearing();

private:
    void store(const QStringList& lines);
    QVariant ticketValue(double ticketNo, const QString& column);
    QVariant itemValue(double ticketNo, int pos, const QString& column);
    int count(const QString& sql);

    // Holds the state whose sales database every test uses; it is created in init and released in
    // cleanup.
    std::unique_ptr<DemoData> m_demo;
    // Points into m_demo's state without owning it, so it is valid only between init and cleanup.
    datastore::Database* m_sales = nullptr;
};

void TestSalesIntake::init()
{
    // A new DemoData for every test; QVERIFY stops the test when its databases did not open.
    m_demo = std::make_unique<DemoData>();
    QVERIFY(m_demo->opened);
    m_sales = m_demo->state->dbs.sales.get();
    // Empties TRANS so every count of pending or done lines below sees only the lines the test
    // itself stores.
    m_sales->execute(QStringLiteral("delete * from TRANS"));
}

void TestSalesIntake::cleanup()
{
    m_demo.reset();
}

void TestSalesIntake::store(const QStringList& lines)
{
    for (const QString& l : lines) {
        // Done=0 marks the line as pending, the state in which ProcessTrans picks it up.
        m_sales->execute(QStringLiteral("insert into TRANS (T1, Done) values (?, 0)"), { l });
    }
}

QVariant TestSalesIntake::ticketValue(double ticketNo, const QString& column)
{
    // The column name is pasted into the SQL text, so callers write names like [Key] and [Date] in
    // brackets; the ticket number is bound as a parameter.
    return m_sales->scalar(
        QStringLiteral("select ") + column + QStringLiteral(" from TICKET where TicketNo=?"), { ticketNo });
}

QVariant TestSalesIntake::itemValue(double ticketNo, int pos, const QString& column)
{
    // Reads one column of the item at position pos of a ticket; positions count from 1 within a
    // receipt, as the tests below expect.
    return m_sales->scalar(
        QStringLiteral("select ") + column + QStringLiteral(" from ITEMS where TicketNo=? and Pos=?"),
        { ticketNo, pos });
}

int TestSalesIntake::count(const QString& sql)
{
    // Meant for count(*) queries; a null result also yields 0 through toInt.
    return m_sales->scalar(sql).toInt();
}

// Each row gives a raw "LY" line and the values parsing must yield; parseLY also checks date
// 2024-03-05 and time 09:07 for every row, so LY() builds lines with that date and time.
void TestSalesIntake::parseLY_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("ticketNo");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("weight");
    QTest::addColumn<double>("amount");

    // 1250 grams become weight 1.25 and 312 cents become total and amount 3.12. The ticket number
    // is the date as yyMMdd followed by the receipt number in six digits: 240305 and 000123.
    QTest::newRow("weighed article: grams to kilograms")
        << LY(123, 0, 312, { 1, 1250, '0', 312, 249, 0 }) << 240305000123.0 << 3.12 << 1.25 << 3.12;
    // With article type 7, quantity 3 comes out as weight -3.0 while the amount stays positive.
    QTest::newRow("type 7: quantity negated")
        << LY(7, 0, 150, { 10, 3, '0', 150, 50, 7 }) << 240305000007.0 << 1.5 << -3.0 << 1.5;
    // With type 1, quantity 3 stays 3.0, unlike type 7.
    QTest::newRow("other type: the value itself")
        << LY(8, 0, 150, { 10, 3, '0', 150, 50, 1 }) << 240305000008.0 << 1.5 << 3.0 << 1.5;
    // Sign '1' on both the receipt and the article turns both 1999-cent values into -19.99; weight
    // 500 becomes 0.5 and is not touched by the sign.
    QTest::newRow("negative total and amount") << LY(9, 0, 1999, { 2, 500, '1', 1999, 3998, 0 }, {}, '1')
                                               << 240305000009.0 << -19.99 << 0.5 << -19.99;
    // Overwrites six characters from index 7 with a blank-padded 9, and the line then names
    // receipt 9, so leading blanks in that numeric field are accepted.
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
    // ParseLY yields an optional that is empty for a rejected line; articles[0] is the first
    // article of the line.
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
    // A line that parses; each row below spoils one part of it.
    const QString good = LY(1, 0, 100, { 1, 100, '0', 100, 100, 0 });
    // 120 characters are too few for an LY line.
    QTest::newRow("short") << good.left(120);
    QTest::newRow("letter in the receipt number") << QString(good).replace(9, 1, QStringLiteral("X"));
    QTest::newRow("blank inside a number") << QString(good).replace(25, 1, QStringLiteral(" "));
    QTest::newRow("month 13") << QString(good).replace(126, 2, QStringLiteral("13"));
    QTest::newRow("hour 25") << QString(good).replace(120, 2, QStringLiteral("25"));
    // A line with the LY prefix but '#' in every field is also rejected.
    QTest::newRow("garbage") << QStringLiteral("00LY") + QString(126, QLatin1Char('#'));
}

void TestSalesIntake::rejectsMalformedLines()
{
    QFETCH(QString, line);
    QVERIFY(!transfer::ParseLY(line));
}

void TestSalesIntake::parseLQ()
{
    // Both payments of one line: kind 3 with 500 cents negated by sign '1', and kind 2 with 1234
    // cents. The parsed payments stay in cents; the division by 100 happens at booking, as
    // paymentLines shows.
    const auto q = transfer::ParseLQ(LQ(3, 500, 2, 1234, '1'));
    QVERIFY(q);
    QCOMPARE(q->kind1, 3);
    QVERIFY(q->negative1);
    QCOMPARE(q->payment1, 500);
    QCOMPARE(q->kind2, 2);
    QCOMPARE(q->payment2, 1234);
    // Cut to 50 characters, a payment line is rejected.
    QVERIFY(!transfer::ParseLQ(LQ(3, 500).left(50)));
}

void TestSalesIntake::readDataStoresOnlySalesLines()
{
    SalesIntake intake(*m_demo->state);
    // Empties the rx file first so ReadData sees only what this test writes.
    QVERIFY(intake.ClearRX());
    QFile rx(intake.rxPath());
    QVERIFY(rx.open(QIODevice::WriteOnly));
    // One sales line, one line of unknown type, one payment line and one empty line, each ended by
    // CRLF.
    rx.write(
        (LY(1, 0, 100, { 1, 100, '0', 100, 100, 0 }) + "\r\n" + "00XX00junk\r\n" + LQ(1, 100) + "\r\n\r\n")
            .toLatin1());
    rx.close();

    // Without a list of lines, ReadData reads the rx file.
    const transfer::ReadReport report = intake.ReadData(QStringLiteral("Z01"));
    QVERIFY(report.ok);
    QCOMPARE(report.stored, 2);
    QCOMPARE(report.ignored, 1);
    // Only the LY and LQ lines end up in TRANS, both pending.
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 2);
    // Other requests store nothing.
    QCOMPARE(intake.ReadData(QStringLiteral("X00")).stored, 0);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS")), 2);
}

void TestSalesIntake::readDataKeepsLinesWhenTheDatabaseIsLocked()
{
    // The competing lock below is taken through a second SQLite connection on the database file,
    // which cannot be done with a server backend.
    if (testsupport::serverBackend()) {
        QSKIP("the lock of another workstation is taken on the database file");
    }
    // A second named connection to the same file plays another workstation; the name keeps it
    // apart from the default connection.
    QSqlDatabase other
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherWorkstation"));
    other.setDatabaseName(m_sales->path());
    QVERIFY(other.open());
    {
        QSqlQuery lock(other);
        // Holds SQLite's exclusive lock for the whole block, so ReadData cannot store its line.
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        SalesIntake intake(*m_demo->state);
        const QByteArray line = LY(5, 0, 100, { 1, 100, '0', 100, 100, 0 }).toLatin1();
        // This overload takes the answer lines directly instead of reading the rx file.
        const transfer::ReadReport report = intake.ReadData(QStringLiteral("Z01"), { line });
        QVERIFY(!report.ok);
        QVERIFY(!report.error.isEmpty());
        // On failure the lines are written to a backup folder as rx.dat, each followed by CRLF, so
        // they are not lost.
        QVERIFY(!report.backupFolder.isEmpty());
        QFile kept(QDir(report.backupFolder).filePath(QStringLiteral("rx.dat")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), line + "\r\n");
        // Rolls back inside the block so the lock ends before the query and the connection are
        // released.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    // Close the connection, drop the last handle, and only then call removeDatabase;
    // removeDatabase while a QSqlDatabase copy still exists makes Qt warn that the connection is
    // still in use.
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("otherWorkstation"));
    // The failed read left no rows in TRANS.
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS")), 0);
}

void TestSalesIntake::headerAndItems()
{
    // Receipt 123 with sign '1', seller 2, date 31.12.24, time 14:05 and key 'K'. The first
    // article carries the two extra fields 700 and 1, read below as VAT 7.0 and discount 1; the
    // second article is type 7.
    store({ LY(123, 0, 1999, { 1, 1250, '0', 236, 189, 0, 700, 1 }, { 2, 3, '0', 150, 50, 7 }, '1', 2,
        QStringLiteral("311224"), QStringLiteral("1405"), QLatin1Char('K')) });
    SalesIntake intake(*m_demo->state);
    const transfer::ProcessReport report = intake.ProcessTrans();
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.processed, 1);

    // 241231 from the date "311224", followed by receipt 000123.
    const double t = 241231000123.0;
    QCOMPARE(ticketValue(t, QStringLiteral("Total")).toDouble(), -19.99);
    // With no payment line, the header books the whole total as payment kind 1.
    QCOMPARE(ticketValue(t, QStringLiteral("ZA1")).toInt(), 1);
    QCOMPARE(ticketValue(t, QStringLiteral("TZA1")).toDouble(), -19.99);
    QCOMPARE(ticketValue(t, QStringLiteral("Seller")).toInt(), 2);
    // The seller name is looked up in the demo data by seller number 2.
    QCOMPARE(ticketValue(t, QStringLiteral("SellerName")).toString(), QStringLiteral("Verkäufer 2"));
    QCOMPARE(ticketValue(t, QStringLiteral("[Key]")).toString(), QStringLiteral("K"));
    QCOMPARE(ticketValue(t, QStringLiteral("ClientNo")).toInt(), 42);
    QCOMPARE(ticketValue(t, QStringLiteral("Jahr")).toInt(), 2024);
    QCOMPARE(ticketValue(t, QStringLiteral("Woche")).toInt(), 53);
    // Hour 14 comes from the time "1405".
    QCOMPARE(ticketValue(t, QStringLiteral("Stunde")).toInt(), 14);
    QCOMPARE(ticketValue(t, QStringLiteral("[Date]")).toDate(), QDate(2024, 12, 31));

    // 1250 grams become 1.25 and 189 cents become unit price 1.89; both names come from the
    // article data for article 1.
    QCOMPARE(itemValue(t, 1, QStringLiteral("Weight")).toDouble(), 1.25);
    QCOMPARE(itemValue(t, 1, QStringLiteral("ArtName1")).toString(), QStringLiteral("Kochschinken"));
    QCOMPARE(itemValue(t, 1, QStringLiteral("ArtName2")).toString(), QStringLiteral("gekocht"));
    QCOMPARE(itemValue(t, 1, QStringLiteral("UnitPrice")).toDouble(), 1.89);
    QCOMPARE(itemValue(t, 1, QStringLiteral("VAT")).toDouble(), 7.0);
    QCOMPARE(itemValue(t, 1, QStringLiteral("Discount")).toInt(), 1);
    // For the type 7 article, quantity 3 is stored negated, while its amount stays 1.5 even though
    // the receipt total is negative.
    QCOMPARE(itemValue(t, 2, QStringLiteral("Weight")).toDouble(), -3.0);
    QCOMPARE(itemValue(t, 2, QStringLiteral("Amount")).toDouble(), 1.5);
    // The booked line is marked Done=1.
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=1")), 1);
}

void TestSalesIntake::positionsContinueWithinAReceiptAndRestartOnTheNext()
{
    // Receipt 10 spread over two lines (sequences 0 and 1, two articles each), then receipt 11;
    // each article number equals the position it should get.
    store({ LY(10, 0, 400, { 1, 100, '0', 100, 100, 1 }, { 2, 100, '0', 100, 100, 1 }),
        LY(10, 1, 400, { 3, 100, '0', 100, 100, 1 }, { 4, 100, '0', 100, 100, 1 }),
        LY(11, 0, 100, { 5, 100, '0', 100, 100, 1 }) });
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    for (int pos = 1; pos <= 4; ++pos) {
        QCOMPARE(itemValue(240305000010.0, pos, QStringLiteral("ArtNo")).toInt(), pos);
    }
    // Positions 1 to 4 run on across both lines of receipt 10, and receipt 11 starts again at 1.
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where TicketNo=240305000010")), 4);
    QCOMPARE(itemValue(240305000011.0, 1, QStringLiteral("ArtNo")).toInt(), 5);
}

void TestSalesIntake::followUpLineLeavesTheHeaderAlone()
{
    // The first run books receipt 20 with total 5.00 and seller 1.
    store({ LY(20, 0, 500, { 1, 100, '0', 500, 500, 1 }) });
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    // A later line of receipt 20 with sequence 5, another total and seller 7.
    store({ LY(20, 5, 999999, { 2, 100, '0', 300, 300, 1 }, {}, '0', 7) });
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    // Only a sequence 0 line carries the header, so the later values 9999.99 and 7 do not replace
    // 5.0 and 1.
    QCOMPARE(ticketValue(240305000020.0, QStringLiteral("Total")).toDouble(), 5.0);
    QCOMPARE(ticketValue(240305000020.0, QStringLiteral("Seller")).toInt(), 1);
    // The line of the later run follows the receipt's lines: nothing is overwritten.
    QCOMPARE(itemValue(240305000020.0, 1, QStringLiteral("ArtNo")).toInt(), 1);
    QCOMPARE(itemValue(240305000020.0, 2, QStringLiteral("ArtNo")).toInt(), 2);
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where TicketNo=240305000020")), 2);
    // Still one ticket row: the later line adds an item, not a ticket.
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET where TicketNo=240305000020")), 1);
}

void TestSalesIntake::paymentLines()
{
    // Receipt 30 with a payment line whose first kind is 0 and whose second kind is 3 with 250
    // cents; receipt 31 is paid by kind 2 with 700 cents, negated.
    store({ LY(30, 0, 1000, { 1, 100, '0', 1000, 1000, 1 }), LQ(0, 0, 3, 250),
        LY(31, 0, 700, { 1, 100, '0', 700, 700, 1 }), LQ(2, 700, 0, 0, '1') });
    const transfer::ProcessReport report = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(report.ok);
    // All four lines count as processed, the payment lines included.
    QCOMPARE(report.processed, 4);
    // Kind 0 leaves the first payment as the header set it.
    QCOMPARE(ticketValue(240305000030.0, QStringLiteral("ZA1")).toInt(), 1);
    QCOMPARE(ticketValue(240305000030.0, QStringLiteral("TZA1")).toDouble(), 10.0);
    QCOMPARE(ticketValue(240305000030.0, QStringLiteral("ZA2")).toInt(), 3);
    QCOMPARE(ticketValue(240305000030.0, QStringLiteral("TZA2")).toDouble(), 2.5);
    QCOMPARE(ticketValue(240305000031.0, QStringLiteral("ZA1")).toInt(), 2);
    // Sign '1' on the payment makes TZA1 -7.00.
    QCOMPARE(ticketValue(240305000031.0, QStringLiteral("TZA1")).toDouble(), -7.0);

    // A payment line of a receipt processed in an earlier run belongs to no receipt of this run.
    store({ LQ(4, 100) });
    const transfer::ProcessReport later = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(later.ok);
    // The lone payment line is counted as orphaned.
    QCOMPARE(later.orphaned, 1);
    // Kept for inspection, never taken again.
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=2")), 1);
    // Done=2 lines are not read again, so the third run finds no orphan.
    QCOMPARE(SalesIntake(*m_demo->state).ProcessTrans().orphaned, 0);
}

void TestSalesIntake::processingTwiceGivesTheSameRows()
{
    // One receipt with one line of two articles, and a kind 2 payment line.
    store({ LY(40, 0, 300, { 1, 100, '0', 100, 100, 1 }, { 2, 100, '0', 200, 200, 1 }), LQ(2, 300) });
    QVERIFY(SalesIntake(*m_demo->state).ProcessTrans().ok);
    const int tickets = count(QStringLiteral("select count(*) from TICKET"));
    const int items = count(QStringLiteral("select count(*) from ITEMS"));
    // The row ID shows below whether the second booking updated the row or replaced it.
    const QVariant id = ticketValue(240305000040.0, QStringLiteral("ID"));

    // Done lines are never taken again.
    const transfer::ProcessReport none = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(none.ok);
    QCOMPARE(none.processed, 0);

    // Marks both lines pending again so they are booked a second time.
    m_sales->execute(QStringLiteral("update TRANS set Done=0"));
    const transfer::ProcessReport again = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(again.ok);
    // Both lines are processed again, yet the counts and the ID stay the same: booking the same
    // lines twice leaves the same rows.
    QCOMPARE(again.processed, 2);
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET")), tickets);
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS")), items);
    QCOMPARE(ticketValue(240305000040.0, QStringLiteral("ID")), id);
    QCOMPARE(ticketValue(240305000040.0, QStringLiteral("ZA1")).toInt(), 2);
}

void TestSalesIntake::badLinesAreCountedAndLeftWhileGoodOnesGoOn()
{
    // Receipt 50, stored whole below next to spoiled copies of it.
    const QString good = LY(50, 0, 100, { 1, 100, '0', 100, 100, 1 });
    // Three malformed lines (too short, '?' in the receipt number, a payment line too short), one
    // line of unknown type "ZZ", one empty line, then two good receipts.
    store({ good.left(90), QString(good).replace(9, 1, QStringLiteral("?")), QStringLiteral("00LQ00short"),
        QStringLiteral("00ZZ00whatever"), QString(), good, LY(51, 0, 200, { 2, 100, '0', 200, 200, 1 }) });
    const transfer::ProcessReport report = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(report.ok);
    QCOMPARE(report.processed, 2);
    // Three malformed plus one other make four; the empty line is in neither count but is still
    // set aside, so five rows get Done=2 below.
    QCOMPARE(report.malformed, 3);
    QCOMPARE(report.other, 1);
    // The good lines still book even though bad lines came before them.
    QCOMPARE(ticketValue(240305000050.0, QStringLiteral("Total")).toDouble(), 1.0);
    QCOMPARE(ticketValue(240305000051.0, QStringLiteral("Total")).toDouble(), 2.0);
    // Rejected lines stay for inspection and are not counted again by the next run.
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=2")), 5);
    const transfer::ProcessReport next = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(next.ok);
    // None of the set-aside lines is counted again.
    QCOMPARE(next.malformed + next.other + next.processed, 0);
}

void TestSalesIntake::simulatorSampleBooksCompletely()
{
    // The file the scale simulator hands out for trying a transfer.
    QFile sample(testsupport::sourceDir() + QStringLiteral("/tools/scale-sim/sample-sales.txt"));
    // Fails if the sample is missing from the source tree.
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = sample.readAll().split('\n');
    QList<QByteArray> records;
    // Splitting on LF leaves a CR at each line end; trimming removes it, and blank lines are
    // skipped.
    for (QByteArray line : lines) {
        if (!line.trimmed().isEmpty()) {
            records << line.trimmed();
        }
    }
    SalesIntake intake(*m_demo->state);
    const transfer::ReadReport read = intake.ReadData(QStringLiteral("Z01"), records);
    QVERIFY(read.ok);
    // Every line of the sample is stored, then processed, with none rejected.
    QCOMPARE(read.stored, records.size());
    const transfer::ProcessReport report = intake.ProcessTrans();
    QVERIFY(report.ok);
    QCOMPARE(report.processed, records.size());
    QCOMPARE(report.malformed + report.orphaned + report.other, 0);
    // The sample holds six receipts.
    QCOMPARE(report.tickets, 6);

    // Every receipt's total is the sum of its lines and is paid in full.
    const QString fromSample = QStringLiteral(" where TicketNo between 261211000101 and 261211000106");
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS") + fromSample), report.items);
    // The sums are compared in whole cents after rounding, so floating-point remainders do not
    // make equal sums differ.
    QCOMPARE(
        m_sales->scalar(QStringLiteral("select round(sum(Total) * 100) from TICKET") + fromSample).toInt(),
        m_sales->scalar(QStringLiteral("select round(sum(Amount) * 100) from ITEMS") + fromSample).toInt());
    // Counts the tickets whose two payments do not add up to the total; there must be none.
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET") + fromSample
                 + QStringLiteral(" and round((TZA1 + TZA2) * 100) <> round(Total * 100)")),
        0);
    // Receipt 104 of the sample has a second payment, of kind 1.
    QCOMPARE(ticketValue(261211000104.0, QStringLiteral("ZA2")).toInt(), 1);
}

void TestSalesIntake::lockedDatabaseLosesNothing()
{
    if (testsupport::serverBackend()) {
        QSKIP("the lock of another workstation is taken on the database file");
    }
    // One pending line; the ticket count is saved to compare after the failure.
    store({ LY(60, 0, 100, { 1, 100, '0', 100, 100, 1 }) });
    const int tickets = count(QStringLiteral("select count(*) from TICKET"));
    QSqlDatabase other
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherWorkstation"));
    other.setDatabaseName(m_sales->path());
    QVERIFY(other.open());
    {
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes SQLite's reserved lock, so the other connection can still read but
        // ProcessTrans cannot write.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const transfer::ProcessReport report = SalesIntake(*m_demo->state).ProcessTrans();
        QVERIFY(!report.ok);
        QVERIFY(!report.error.isEmpty());
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("otherWorkstation"));
    // The failed run booked no ticket and left the line pending, so the next run books it.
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
    // 12 bytes, checked below as the file size.
    rx.write("sales data\r\n");
    rx.close();

    // BackupRX returns a folder whose name ends in "-Backup" and leaves the rx file at its 12
    // bytes.
    const QString cancelled = intake.BackupRX();
    QVERIFY(cancelled.endsWith(QLatin1String("-Backup")));
    QCOMPARE(QFileInfo(intake.rxPath()).size(), 12);
    // SaveBackUp returns a folder whose name contains "-Scale", puts rx.dat there and empties the
    // rx file.
    const QString kept = intake.SaveBackUp();
    QVERIFY(kept.contains(QLatin1String("-Scale")));
    QCOMPARE(QFileInfo(intake.rxPath()).size(), 0);
    QFile copy(QDir(kept).filePath(QStringLiteral("rx.dat")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("sales data\r\n"));
    // A second backup in the same second gets its own folder.
    QVERIFY(intake.SaveBackUp() != kept);

    // Seller names come from the demo data; an unknown code yields an empty string.
    QCOMPARE(intake.GetOPName(3), QStringLiteral("Verkäufer 3"));
    QCOMPARE(intake.GetOPName(9999), QString());
    // ArticleNames returns a pair whose first member is the first name; an unknown article gives
    // an empty name.
    QCOMPARE(intake.ArticleNames(2).first, QStringLiteral("Salami"));
    QCOMPARE(intake.ArticleNames(987654).first, QString());
}

namespace {

/// A receipt of `lines` "LY" lines with two articles each and its payment line.
QStringList Receipt(int receipt, int lines)
{
    // The total 200 * lines matches two articles of 100 cents on each line.
    QStringList out;
    for (int seq = 0; seq < lines; ++seq) {
        // Line seq carries articles 1+seq and 2+seq, so neighbouring lines share one article
        // number.
        out << LY(receipt, seq, 200 * lines, { 1 + seq, 100, '0', 100, 100, 1 },
            { 2 + seq, 100, '0', 100, 100, 1 });
    }
    // One kind 2 payment over the whole total closes the receipt.
    out << LQ(2, 200 * lines);
    return out;
}

/// The lines in stored order; "@n " before a line says it came from scale n.
QList<transfer::SalesLine> Lines(const QStringList& texts)
{
    QList<transfer::SalesLine> lines;
    for (const QString& t : texts) {
        // "@2 text" yields scale 2 and the text after the first blank.
        if (t.startsWith(QLatin1Char('@'))) {
            const qsizetype blank = t.indexOf(QLatin1Char(' '));
            // The first value numbers the lines from 1 in stored order; the third is the scale.
            lines.append({ lines.size() + 1, t.mid(blank + 1), t.mid(1, blank - 1).toInt() });
        } else {
            // Without a prefix, the scale is left at its default.
            lines.append({ lines.size() + 1, t });
        }
    }
    return lines;
}

} // namespace

void TestSalesIntake::merge_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("bookedLines"); // "receipt:sequence:last position" already in the database
    QTest::addColumn<QStringList>("items"); // "receipt:pos:article" written
    QTest::addColumn<QStringList>("tickets"); // "receipt:i|u|p" insert, header update, payments only
    QTest::addColumn<QList<int>>("counts"); // done, rejected, repeated, malformed, orphaned
    QTest::addColumn<int>("kept"); // lines kept: another receipt under a booked number

    // Three single-piece articles of 100 cents each, told apart by their numbers.
    const Art a1 { 1, 100, '0', 100, 100, 1 };
    const Art a2 { 2, 100, '0', 100, 100, 1 };
    const Art a3 { 3, 100, '0', 100, 100, 1 };
    // Receipt 10's sequence 0 line with articles 1 and 2, its sequence 1 line with article 3, and
    // receipt 11 with article 3.
    const QString ly10 = LY(10, 0, 300, a1, a2);
    const QString ly10b = LY(10, 1, 300, a3);
    const QString ly11 = LY(11, 0, 100, a3);

    // Positions 1 and 2 on the first line and 3 on the second; receipt 11 starts at 1.
    QTest::newRow("receipts in order keep today's positions")
        << QStringList { ly10, ly10b, ly11 } << QStringList {}
        << QStringList { "10:1:1", "10:2:2", "10:3:3", "11:1:3" } << QStringList { "10:i", "11:i" }
        << QList<int> { 3, 0, 0, 0, 0 } << 0;
    // The second copies of both LY lines count as repeated (2); all six lines end as done, the
    // payment lines included.
    QTest::newRow("a receipt repeated in one answer is booked once")
        << QStringList { ly10, ly10b, LQ(1, 300), ly10, ly10b, LQ(1, 300) } << QStringList {}
        << QStringList { "10:1:1", "10:2:2", "10:3:3" } << QStringList { "10:i" }
        << QList<int> { 6, 0, 2, 0, 0 } << 0;
    // Receipt 10's second line still gets position 3 after receipt 11 came in between.
    QTest::newRow("interleaved receipts never overwrite each other")
        << QStringList { ly10, ly11, ly10b } << QStringList {}
        << QStringList { "10:1:1", "10:2:2", "11:1:3", "10:3:3" } << QStringList { "10:i", "11:i" }
        << QList<int> { 3, 0, 0, 0, 0 } << 0;
    // Sequence 0 of receipt 10 is already booked with last position 2, so ly10 is repeated, ly10b
    // goes to position 3, and no ticket is written.
    QTest::newRow("a line booked in an earlier run is not booked again")
        << QStringList { ly10, ly10b } << QStringList { "10:0:2" } << QStringList { "10:3:3" }
        << QStringList {} << QList<int> { 2, 0, 1, 0, 0 } << 0;
    // With last position 5 stored, the next item goes to 6; the payment line writes payments only
    // (p).
    QTest::newRow("a later line of a stored receipt follows its last position")
        << QStringList { ly10b, LQ(2, 300) } << QStringList { "10:0:5" } << QStringList { "10:6:3" }
        << QStringList { "10:p" } << QList<int> { 2, 0, 0, 0, 0 } << 0;
    // Sequence 7 is booked with last position 1: the new sequence 0 line updates the stored header
    // (u) and its item goes to position 2.
    QTest::newRow("a header of a stored receipt updates it")
        << QStringList { LY(10, 0, 300, a1) } << QStringList { "10:7:1" } << QStringList { "10:2:1" }
        << QStringList { "10:u" } << QList<int> { 1, 0, 0, 0, 0 } << 0;
    // Four lines are rejected: the payment before any receipt (orphaned), the ZZ line, the line
    // spoiled at index 22 (malformed) and the empty line. The last payment attaches to receipt 11,
    // so two lines are done.
    QTest::newRow("payments without a receipt and garbage are rejected") << QStringList { LQ(1, 100),
        QStringLiteral("00ZZ00x"), QString(ly10).replace(22, 1, QStringLiteral("x")), QString(), ly11,
        LQ(1, 100) } << QStringList {} << QStringList { "11:1:3" } << QStringList { "11:i" }
                                                                         << QList<int> { 2, 4, 0, 1, 1 } << 0;

    const QString ly10c = LY(10, 1, 300, a1); // another line under sequence 1
    // Repetition is judged by line contents: ly10c shares sequence 1 with ly10b but is booked at
    // position 4, while the second ly10b counts as repeated.
    QTest::newRow("a different line under a booked sequence is booked")
        << QStringList { ly10, ly10b, ly10c, ly10b } << QStringList {}
        << QStringList { "10:1:1", "10:2:2", "10:3:3", "10:4:1" } << QStringList { "10:i" }
        << QList<int> { 4, 0, 1, 0, 0 } << 0;
    QStringList wrapping;
    QStringList wrapped;
    // Sequence numbers wrap: i % 100 runs 0 to 99, then 0, 1 and 2 again.
    for (int i = 0; i < 103; ++i) {
        wrapping << LY(12, i % 100, 10300, { 100 + i, 1, '0', 100, 100, 1 });
        wrapped << QStringLiteral("12:%1:%2").arg(i + 1).arg(100 + i);
    }
    // All 103 lines are booked at positions 1 to 103 with articles 100 to 202; the reused
    // sequences 0 to 2 carry other articles, so they are not repeats.
    QTest::newRow("a receipt wrapping past 99 keeps every line")
        << wrapping << QStringList {} << wrapped << QStringList { "12:i" } << QList<int> { 103, 0, 0, 0, 0 }
        << 0;
    // Receipt 10 again, but with another total, time 17:30 and key 'B'.
    const QString other10
        = LY(10, 0, 1234, a3, {}, '0', 1, QStringLiteral("050324"), QStringLiteral("1730"), QLatin1Char('B'));
    // After ly10 is booked, other10, its follow-up line and its payment LQ(3, 1234) are kept (3)
    // instead of being booked into receipt 10; ly11 still books.
    QTest::newRow("another receipt under a booked number is kept with its lines and payments")
        << QStringList { ly10, LQ(1, 300), other10, LY(10, 1, 1234, a1), LQ(3, 1234), ly11 } << QStringList {}
        << QStringList { "10:1:1", "10:2:2", "11:1:3" } << QStringList { "10:i", "11:i" }
        << QList<int> { 3, 0, 0, 0, 0 } << 3;
    // Lines from scale 2 form their own receipt 10, inserted as a second ticket with its item at
    // position 1; the last line repeats scale 1's first line.
    QTest::newRow("two scales with one number are two receipts")
        << QStringList { "@1 " + ly10, "@1 " + LQ(1, 300), "@2 " + other10, "@2 " + LQ(3, 1234),
               "@1 " + ly10 }
        << QStringList {} << QStringList { "10:1:1", "10:2:2", "10:1:3" } << QStringList { "10:i", "10:i" }
        << QList<int> { 5, 0, 1, 0, 0 } << 0;
}

void TestSalesIntake::merge()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, bookedLines);
    QFETCH(QStringList, items);
    QFETCH(QStringList, tickets);
    QFETCH(QList<int>, counts);
    QFETCH(int, kept);

    // Ticket number of a receipt dated 2024-03-05, as LY() builds it.
    auto number = [](int receipt) { return qint64(240305000000LL + receipt); };
    transfer::BookedReceipts booked;
    for (const QString& b : bookedLines) {
        const QStringList f = b.split(QLatin1Char(':'));
        // Every booked receipt here uses 0 as the first key value.
        const transfer::ReceiptKey receipt { 0, number(f[0].toInt()) };
        // Marks the ticket as existing, the sequence as booked and the last item position as used.
        booked.tickets.insert(receipt);
        booked.book(receipt, f[1].toInt());
        booked.lastPosition.insert(receipt, f[2].toInt());
    }
    transfer::SalesNames names;
    // Names come from these lambdas instead of the database, so the expected names can be built
    // from the numbers.
    names.seller = [](qint64 code) { return QStringLiteral("Seller %1").arg(code); };
    names.article
        = [](qint64 article) { return qMakePair(QStringLiteral("Art %1").arg(article), QString()); };

    // MergeSales works on the lines and the booked state alone; the result lists item and ticket
    // writes, the done, rejected and kept lines, and the counters.
    const transfer::SalesMerge merge = transfer::MergeSales(Lines(lines), booked, names);
    QStringList gotItems;
    // item.article indexes the article within the line that lineOf(item) returns.
    for (const transfer::ItemWrite& item : merge.items) {
        gotItems << QStringLiteral("%1:%2:%3")
                        .arg(item.ticketNo - 240305000000LL)
                        .arg(item.pos)
                        .arg(merge.lineOf(item).articles[item.article].number);
        // Each item's first name is the one names.article gave for its article number.
        QCOMPARE(item.name1, QStringLiteral("Art %1").arg(merge.lineOf(item).articles[item.article].number));
    }
    QCOMPARE(gotItems, items);
    QStringList gotTickets;
    for (const transfer::TicketWrite& t : merge.tickets) {
        // A header on a ticket that exists gives u (update), a header on a new ticket gives i
        // (insert), and no header gives p (payments only).
        gotTickets << QStringLiteral("%1:%2")
                          .arg(t.ticketNo - 240305000000LL)
                          .arg(
                              t.header ? (t.exists ? QLatin1Char('u') : QLatin1Char('i')) : QLatin1Char('p'));
    }
    QCOMPARE(gotTickets, tickets);
    QCOMPARE((QList<int> { int(merge.done.size()), int(merge.rejected.size()), merge.repeated,
                 merge.malformed, merge.orphaned }),
        counts);
    QCOMPARE(int(merge.kept.size()), kept);
}

void TestSalesIntake::signs_data()
{
    QTest::addColumn<char>("sign");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<double>("total");

    QTest::newRow("0 is plus") << '0' << true << 19.99;
    QTest::newRow("1 is minus") << '1' << true << -19.99;
    QTest::newRow("- is minus") << '-' << true << -19.99;
    QTest::newRow("a letter is garbage") << 'x' << false << 0.0;
    QTest::newRow("a digit other than 0 and 1 is garbage") << '7' << false << 0.0;
}

void TestSalesIntake::signs()
{
    QFETCH(char, sign);
    QFETCH(bool, parses);
    QFETCH(double, total);
    // The receipt sign in a line whose one article has sign '0'.
    const auto line = transfer::ParseLY(LY(1, 0, 1999, { 1, 100, '0', 100, 100, 1 }, {}, sign));
    QCOMPARE(line.has_value(), parses);
    if (parses) {
        QCOMPARE(line->signedTotal(), total);
    }
    // The sign of an article counts only when there is an article.
    QCOMPARE(transfer::ParseLY(LY(1, 0, 100, { 1, 100, sign, 100, 100, 1 })).has_value(), parses);
    // The second article is all zero, so its sign is not checked and the line parses in every row.
    QVERIFY(
        transfer::ParseLY(LY(1, 0, 100, { 1, 100, '0', 100, 100, 1 }, { 0, 0, sign, 0, 0, 0 })).has_value());
    // Payment lines follow the same sign rules.
    QCOMPARE(transfer::ParseLQ(LQ(1, 100, 0, 0, sign)).has_value(), parses);
}

void TestSalesIntake::receiptLinesAreBookedOnceAndNeverOverwritten()
{
    // One answer repeats receipt 60 and interleaves 61 with it; a later answer repeats it again.
    store(Receipt(60, 2) + Receipt(60, 2));
    // Receipt 61 comes in between, then sequence 2 of receipt 60 with article 7.
    store({ LY(61, 0, 100, { 9, 100, '0', 100, 100, 1 }), LY(60, 2, 100, { 7, 100, '0', 100, 100, 1 }) });
    const transfer::ProcessReport first = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(first.ok);
    // The second copy's two LY lines are repeats; its payment line is not counted among them.
    QCOMPARE(first.repeated, 2);
    // Two items each from sequences 0 and 1, plus the single item of sequence 2 at position 5.
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where TicketNo=240305000060")), 5);
    QCOMPARE(itemValue(240305000060.0, 5, QStringLiteral("ArtNo")).toInt(), 7);
    QCOMPARE(itemValue(240305000061.0, 1, QStringLiteral("ArtNo")).toInt(), 9);

    // A third copy of receipt 60, in a later run.
    store(Receipt(60, 2));
    const transfer::ProcessReport again = SalesIntake(*m_demo->state).ProcessTrans();
    QVERIFY(again.ok);
    QCOMPARE(again.repeated, 2);
    // Lines that are already booked add no items, yet all lines leave the pending state.
    QCOMPARE(again.items, 0);
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where TicketNo=240305000060")), 5);
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET where TicketNo=240305000060")), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 0);
}

void TestSalesIntake::batchesKeepPaymentsWithTheirReceipt()
{
    // 30 receipts, 100 to 129, of 1 to 3 lines each.
    QStringList lines;
    for (int r = 0; r < 30; ++r) {
        lines += Receipt(100 + r, 1 + r % 3);
        // r = 0, 4, …, 28 gives 8 extra payment lines whose second kind is 3, matching the ZA2=3
        // count below.
        if (r % 4 == 0) {
            lines << LQ(0, 0, 3, 50); // a second payment line
        }
    }
    store(lines);
    SalesIntake intake(*m_demo->state);
    // With 4 lines per batch, receipts and their payments land on different sides of batch cuts.
    intake.setBatchSize(4); // cuts everywhere: every batch boundary is tried
    const transfer::ProcessReport report = intake.ProcessTrans();
    QVERIFY2(report.ok, qPrintable(report.error));
    // All lines are processed and none is orphaned, so a payment in the batch after its receipt
    // still finds it.
    QCOMPARE(report.processed, lines.size());
    QCOMPARE(report.orphaned, 0);
    // Kind 0 in the extra lines leaves the first payment from Receipt's kind 2 line in place.
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET where TicketNo between 240305000100 and "
                                  "240305000129 and ZA1=2 and TZA1=Total")),
        30);
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET where TicketNo between 240305000100 and "
                                  "240305000129 and ZA2=3")),
        8);
}

void TestSalesIntake::twoProcessesBookEachLineOnce()
{
    // 600 receipts, each two lines plus a payment: 1800 lines.
    constexpr int receipts = 600;
    QStringList lines;
    for (int r = 0; r < receipts; ++r) {
        lines += Receipt(1000 + r, 2);
    }
    {
        // One transaction turns the 1800 inserts into a single commit.
        datastore::Transaction tx(*m_sales);
        store(lines);
        tx.commit();
    }
    // The variables give both children the program path, data folder and server; main switches to
    // ProcessPendingLines when the data variable is set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVREL_TEST_PROCESS_PROGRAM"), m_demo->state->programPath);
    env.insert(QStringLiteral("KAVREL_TEST_PROCESS_DATA"), m_demo->state->settings.dataPath);
    env.insert(QStringLiteral("KAVREL_TEST_PROCESS_SERVER"), m_demo->state->settings.server);
    QProcess one;
    QProcess two;
    for (QProcess* p : { &one, &two }) {
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        // Both children run this same executable and start together, so they compete for the same
        // pending lines.
        p->start(QCoreApplication::applicationFilePath(), {});
    }
    for (QProcess* p : { &one, &two }) {
        // Each child gets up to 120 s; on a non-zero exit, the child's merged output becomes the
        // failure message.
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitCode() == 0, p->readAll().constData());
    }
    const QString range = QStringLiteral(" where TicketNo between 240305001000 and 240305001599");
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET") + range), receipts);
    // 600 receipts times two lines times two articles gives 2400 items.
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS") + range), receipts * 4);
    // Every line is done and no receipt or item is doubled, so each line was booked exactly once.
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=1")), lines.size());
}

/// The second workstation of `twoProcessesBookEachLineOnce`: processes the pending
/// lines of a data folder in small batches, so that both take turns.
static int ProcessPendingLines()
{
    shell::AppState state;
    state.makeCurrent();
    state.programPath = qEnvironmentVariable("KAVREL_TEST_PROCESS_PROGRAM");
    // Settings are read first; the parent's data path and server then overwrite them, and the
    // database paths are derived only after that.
    shell::ReadSettings(state);
    state.settings.dataPath = qEnvironmentVariable("KAVREL_TEST_PROCESS_DATA");
    state.settings.server = qEnvironmentVariable("KAVREL_TEST_PROCESS_SERVER");
    shell::DeriveDatabasePaths(state);
    // OpenDatabases returns error text; a non-empty result ends the child with code 2, which
    // differs from a failed run (1).
    if (!shell::OpenDatabases(state).isEmpty()) {
        return 2;
    }
    SalesIntake intake(state);
    intake.setBatchSize(200);
    const transfer::ProcessReport report = intake.ProcessTrans();
    // Goes to the merged channel, so the parent shows it when the exit code is not 0.
    std::printf(
        "processed %d, receipts %d: %s\n", report.processed, report.tickets, qPrintable(report.error));
    // Closes the databases before the process ends.
    state.dbs.closeAll();
    return report.ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    // The QCoreApplication exists before either mode, so the SQL and process code run with an
    // application object.
    QCoreApplication app(argc, argv);
    // Child mode, chosen by the variable the parent test sets.
    if (qEnvironmentVariableIsSet("KAVREL_TEST_PROCESS_DATA")) {
        return ProcessPendingLines();
    }
    TestSalesIntake test;
    // Records this file's source path for QTest, a step that QTEST_MAIN would otherwise take.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_salesintake.moc"
