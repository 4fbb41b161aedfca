/*
 * Checks the SQL text and parameters that TicketQuery and ItemsQuery build, then runs those
 * queries against a fixture sales database. init writes five receipts around 4 March 2026 and
 * cleanup drops the fixture, so every test function starts from the same rows. The written
 * receipts include a midnight receipt and a last-second receipt on neighbouring days, so the date
 * tests can check that both ends of the range are inclusive. numbersOf runs a built query and
 * collects its TicketNo values in the order the database returns them, so data rows can state the
 * expected order. Further tests cover the query plans SQLite picks, the column list taken from the
 * metadata, and the round trip of the page setup file.
 */
#include "ReceiptFixture.h"
#include "ReportFixture.h"

#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "reports/ReceiptQuery.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::reports;
using testsupport::Receipt;

class TestReceiptQuery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ticketQueryText_data();
    void ticketQueryText();
    void dateBoundaries_data();
    void dateBoundaries();
    void largeReceiptNumbersFindTheirLines_data();
    void largeReceiptNumbersFindTheirLines();
    void queriesUseTheirIndexes();
    void shownColumnsFollowTheMetadata();
    void pageSetupFile();

private:
    QStringList numbersOf(const ReceiptQuery& q);
    std::unique_ptr<testsupport::BrowserFixture> m_f;
};

void TestReceiptQuery::init()
{
    // A fresh fixture for every test function, so rows that one test inserts or updates cannot
    // leak into the next one.
    m_f = std::make_unique<testsupport::BrowserFixture>(false);
    const QDate d(2026, 3, 4);
    // The fifth field is the number of item lines: receipt 240304000001 gets 2 and 240304000002
    // gets 3, which largeReceiptNumbersFindTheirLines counts back. The 23:59:59 and 00:00:00 times
    // on neighbouring days sit right at each day's edge.
    testsupport::WriteReceipts(m_f->sales(),
        { { 240303000001.0, d.addDays(-1), QTime(23, 59, 59), 5.0 },
            { 240304000001.0, d, QTime(0, 0, 0), 10.0, 2 }, { 240304000002.0, d, QTime(23, 59, 59), 20.0, 3 },
            { 240305000001.0, d.addDays(1), QTime(0, 0, 0), 7.5 },
            { 240311000001.0, d.addDays(7), QTime(12, 0, 0), 1.0 } });
}

void TestReceiptQuery::cleanup()
{
    m_f.reset();
}

QStringList TestReceiptQuery::numbersOf(const ReceiptQuery& q)
{
    QStringList numbers;
    // q.params are bound to the ? placeholders of q.sql in order.
    auto c = m_f->sales().openCursor(q.sql, q.params);
    const int column = c->column(QStringLiteral("TicketNo"));
    while (c->next()) {
        // Reading the number as an integer keeps all twelve digits in the text. These numbers pass
        // the 32-bit range: 240304000001 > 2147483647.
        numbers.append(QString::number(c->integer(column)));
    }
    return numbers;
}

void TestReceiptQuery::ticketQueryText_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("params");
    const QDate d(2026, 3, 4);
    // A single day needs one equality parameter and a span needs two. The negated sort keys put
    // the newest receipt first.
    QTest::newRow("one day") << d << d
                             << "select TicketNo, Total from TICKET where date = ? order by -date, -time"
                             << 1;
    QTest::newRow("range")
        << d << d.addDays(6)
        << "select TicketNo, Total from TICKET where date >= ? and date <= ? order by -date, -time" << 2;
    // A reversed range gets the same two-parameter text with the dates left in the order given.
    // That is why the "from after to" row of dateBoundaries finds nothing.
    QTest::newRow("reversed")
        << d.addDays(6) << d
        << "select TicketNo, Total from TICKET where date >= ? and date <= ? order by -date, "
           "-time"
        << 2;
}

void TestReceiptQuery::ticketQueryText()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, sql);
    QFETCH(int, params);
    const ReceiptQuery q = TicketQuery(QStringLiteral("TicketNo, Total"), from, to);
    QCOMPARE(q.sql, sql);
    QCOMPARE(q.params.size(), params);
    // no date ever goes into the statement text
    QVERIFY(!q.sql.contains(QLatin1Char('#')));
    QVERIFY(!q.sql.contains(QStringLiteral("2026")));
}

void TestReceiptQuery::dateBoundaries_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("numbers");
    const QDate d(2026, 3, 4);
    // Both receipts of the day come back, the 23:59:59 one ahead of the one at 00:00:00.
    QTest::newRow("one day, midnight and last second, newest first")
        << d << d << QStringList { "240304000002", "240304000001" };
    // Both bounds are inclusive: the receipt at 23:59:59 on the day before and the one at 00:00:00
    // on the day after are both found, ordered by date descending.
    QTest::newRow("day before to day after") << d.addDays(
        -1) << d.addDays(1) << QStringList { "240305000001", "240304000002", "240304000001", "240303000001" };
    QTest::newRow("the last week") << d.addDays(1) << d.addDays(7)
                                   << QStringList { "240311000001", "240305000001" };
    // The dates are not swapped, so from = d+1 and to = d match no row.
    QTest::newRow("from after to") << d.addDays(1) << d << QStringList {};
    QTest::newRow("a day without receipts") << d.addDays(2) << d.addDays(2) << QStringList {};
}

void TestReceiptQuery::dateBoundaries()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, numbers);
    // The column list comes from the TICKET metadata, which must include TicketNo for numbersOf to
    // find its column.
    QCOMPARE(
        numbersOf(TicketQuery(ShownColumnList(m_f->sys(), QStringLiteral("TICKET")), from, to)), numbers);
}

void TestReceiptQuery::largeReceiptNumbersFindTheirLines_data()
{
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<int>("lines");
    // The same receipt number arrives as a double, a qint64 or grid text, and every form must
    // select the same lines. A number with no receipt selects none.
    QTest::newRow("double") << QVariant(240304000002.0) << 3;
    QTest::newRow("integer") << QVariant(qint64(240304000001)) << 2;
    QTest::newRow("text from a grid cell") << QVariant(QStringLiteral("240304000002")) << 3;
    QTest::newRow("a number without receipt") << QVariant(240304000003.0) << 0;
}

void TestReceiptQuery::largeReceiptNumbersFindTheirLines()
{
    QFETCH(QVariant, number);
    QFETCH(int, lines);
    const ReceiptQuery q = ItemsQuery(ShownColumnList(m_f->sys(), QStringLiteral("ITEMS")), number);
    QVERIFY(!q.sql.isEmpty());
    // The number never appears in the statement text; it must arrive as a bound parameter.
    QVERIFY(!q.sql.contains(QStringLiteral("2403")));
    auto c = m_f->sales().openCursor(q.sql, q.params);
    const int ticket = c->column(QStringLiteral("TicketNo"));
    const int pos = c->column(QStringLiteral("Pos"));
    int n = 0;
    while (c->next()) {
        ++n;
        QCOMPARE(c->integer(ticket), qint64(number.toDouble()));
        // Pos equal to the running count means the lines come back in ascending Pos from 1 with no
        // gap.
        QCOMPARE(c->integer(pos), qint64(n)); // in line order
    }
    QCOMPARE(n, lines);

    // Null and texts that are no number select nothing at all
    QVERIFY(ItemsQuery(QString(), QVariant()).sql.isEmpty());
    QVERIFY(ItemsQuery(QString(), QStringLiteral("2.4e11; drop table ITEMS")).sql.isEmpty());
}

void TestReceiptQuery::queriesUseTheirIndexes()
{
    // The plan is read through a separate Qt SQLite connection named "plan" on the fixture's file.
    // The inner block destroys the QSqlDatabase and QSqlQuery before removeDatabase is called, so
    // the connection is no longer in use when it is removed.
    const QString path = m_f->sales().path();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plan"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery plan(db);
        QVERIFY(
            plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM ITEMS WHERE TicketNo = 240304000001 "
                                     "ORDER BY Pos")));
        QStringList details;
        while (plan.next()) {
            // Column 3 of SQLite's EXPLAIN QUERY PLAN rows is the detail text.
            details.append(plan.value(3).toString());
        }
        const QString all = details.join(QLatin1Char('\n'));
        // SQLite prints the constant as ?, so "TicketNo=?" together with "USING INDEX" means the
        // lookup goes through an index on TicketNo.
        QVERIFY2(all.contains(QStringLiteral("USING INDEX")) && all.contains(QStringLiteral("TicketNo=?")),
            qPrintable(all));
        QVERIFY2(
            !all.contains(QStringLiteral("TEMP B-TREE")), qPrintable(all)); // the index gives the line order

        // the receipts of a day are found through the date index
        QVERIFY(
            plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM TICKET WHERE Date >= '2026-03-01' AND "
                                     "Date <= '2026-03-07' ORDER BY Date DESC, Time DESC")));
        details.clear();
        while (plan.next()) {
            details.append(plan.value(3).toString());
        }
        const QString days = details.join(QLatin1Char('\n'));
        // "Date>?" shows the range condition being served by an index on Date rather than a full
        // scan.
        QVERIFY2(days.contains(QStringLiteral("USING INDEX")) && days.contains(QStringLiteral("Date>?")),
            qPrintable(days));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plan"));
}

void TestReceiptQuery::shownColumnsFollowTheMetadata()
{
    const QString list = ShownColumnList(m_f->sys(), QStringLiteral("TICKET"));
    const QStringList names = list.split(QStringLiteral(", "));
    QCOMPARE(names.value(0), QStringLiteral("TicketNo")); // column 1: the receipt number
    QCOMPARE(names.value(9), QStringLiteral("Total")); // column 10: the amount of the totals row
    QVERIFY(!names.contains(QStringLiteral("ID"))); // colshow off
    // A table with no metadata yields an empty column list.
    QVERIFY(ShownColumnList(m_f->sys(), QStringLiteral("NOSUCHTABLE")).isEmpty());
    // An empty column list makes TicketQuery select every column.
    QCOMPARE(TicketQuery(QString(), QDate(2026, 1, 1), QDate(2026, 1, 1)).sql.left(16),
        QStringLiteral("select * from TI"));
}

void TestReceiptQuery::pageSetupFile()
{
    // The file name is the given prefix followed by "Rep.ini", so "KAVREL" gives KAVRELRep.ini.
    const QString ini = ReportSettingsFile(m_f->state->programPath, QStringLiteral("KAVREL"));
    QVERIFY(ini.endsWith(QStringLiteral("/KAVRELRep.ini")));
    ReportPageSetup missing = ReadReportPageSetup(ini);
    // A missing file reads as "0" in every field, not as empty text.
    QCOMPARE(missing.tableWidth, QStringLiteral("0"));
    QCOMPARE(missing.pageHeightL, QStringLiteral("0"));
    // The initializer order is tableWidth, pageHeight, tableWidthL, pageHeightL, as the reads
    // below confirm field by field.
    QVERIFY(WriteReportPageSetup(ini, { "700", "50", "990", "40" }));
    const ReportPageSetup back = ReadReportPageSetup(ini);
    QCOMPARE(back.tableWidth, QStringLiteral("700"));
    QCOMPARE(back.pageHeight, QStringLiteral("50"));
    QCOMPARE(back.tableWidthL, QStringLiteral("990"));
    QCOMPARE(back.pageHeightL, QStringLiteral("40"));
}

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestReceiptQuery)
#include "tst_receiptquery.moc"
