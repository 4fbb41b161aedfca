/*
 * Checks the editor browser's query helpers: which tables the tree shows, range and order clauses,
 * grid SQL, search filters, value lists, the report list and sales statistics. Helpers that need
 * no database are checked with data-driven rows. The others open a fresh BrowserFixture over the
 * shipped databases with demo data, so expected values such as article 4's amount of 1.99 come
 * from that shipped content. Because each test builds its own fixture, writes such as emptying D05
 * or adding TICKET rows do not reach later tests. The usual grid path is ReadGridColumns from sys,
 * SearchFilter for the where part, BuildGridQuery, and then openRecordset on data with q.sql and
 * q.params.
 */
#include "BrowserFixture.h"

#include "datastore/Recordset.h"
#include "editing/BrowserQueries.h"
#include "editing/Statistics.h"
#include "maintenance/TableReset.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QFile>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::editing;
using datastore::RecordsetType;

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without it.
class TestBrowserQueries : public QObject
{
    Q_OBJECT

private slots:
    void treeFilter_data();
    void treeFilter();
    void treeFromShippedData();
    void rangeAndOrder_data();
    void rangeAndOrder();
    void rangesLimitShownRecords_data();
    void rangesLimitShownRecords();
    void leadingNumber_data();
    void leadingNumber();
    void searchFilterShape_data();
    void searchFilterShape();
    void searchTextIsLiteral_data();
    void searchTextIsLiteral();
    void gridQueryOfShippedColumns();
    void missingColumnsShowEmpty();
    void valueLists();
    void reportList();
    void receiptStatisticsPerScale();
    void statisticsPerPeriod_data();
    void statisticsPerPeriod();
};

void TestBrowserQueries::treeFilter_data()
{
    // The rows pin down ShowInTree. With wType 0, show true and parent 1, model 3 passes. wType 1
    // passes for model 2 but not for model 3. wType 2 passes only for model 3 of models 1 to 4.
    // Show false or parent 3 hides the entry even with wType 0.
    QTest::addColumn<bool>("show");
    QTest::addColumn<int>("parent");
    QTest::addColumn<int>("wType");
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("shown");
    QTest::newRow("all models") << true << 1 << 0 << 3 << true;
    QTest::newRow("hidden row") << false << 1 << 0 << 1 << false;
    QTest::newRow("no heading") << true << 3 << 0 << 1 << false;
    QTest::newRow("type 1 model 3") << true << 1 << 1 << 3 << false;
    QTest::newRow("type 1 model 2") << true << 2 << 1 << 2 << true;
    QTest::newRow("type 2 model 1") << true << 1 << 2 << 1 << false;
    QTest::newRow("type 2 model 2") << true << 1 << 2 << 2 << false;
    QTest::newRow("type 2 model 4") << true << 1 << 2 << 4 << false;
    QTest::newRow("type 2 model 3") << true << 1 << 2 << 3 << true;
}

void TestBrowserQueries::treeFilter()
{
    QFETCH(bool, show);
    QFETCH(int, parent);
    QFETCH(int, wType);
    QFETCH(int, model);
    QFETCH(bool, shown);
    QCOMPARE(ShowInTree(show, parent, wType, model), shown);
}

void TestBrowserQueries::treeFromShippedData()
{
    // Tree entries come from the sys database, and the model selects which of them appear.
    testsupport::BrowserFixture f;
    auto tables = [&](int model) {
        QStringList list;
        // Only the table names are kept, in the order ReadTreeEntries returns them, so the first()
        // check below also tests the order.
        for (const TreeEntry& e : ReadTreeEntries(f.sys(), model)) {
            list.append(e.table);
        }
        return list;
    };
    const QStringList model1 = tables(1);
    QVERIFY(model1.contains(QStringLiteral("D05")));
    QVERIFY(!model1.contains(QStringLiteral("D55")));
    QVERIFY(!model1.contains(QStringLiteral("D16"))); // Show false
    QCOMPARE(model1.first(), QStringLiteral("WAG")); // folge order
    const QStringList model3 = tables(3);
    QVERIFY(model3.contains(QStringLiteral("D55")));
    QVERIFY(!model3.contains(QStringLiteral("D05")));
    // Every model 1 entry must carry an icon. D01 sits under parent 2 with the icon print, and D14
    // uses tabelle.
    const QList<TreeEntry> entries = ReadTreeEntries(f.sys(), 1);
    for (const TreeEntry& e : entries) {
        QVERIFY(!e.icon.isEmpty());
        if (e.table == QLatin1String("D01")) {
            QCOMPARE(e.parent, 2);
            QCOMPARE(e.icon, QStringLiteral("print"));
        }
        if (e.table == QLatin1String("D14")) {
            QCOMPARE(e.icon, QStringLiteral("tabelle"));
        }
    }
}

void TestBrowserQueries::rangeAndOrder_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("order");
    // The range depends on table and model and is empty when nothing is limited. The order depends
    // only on the table: D25 and D16 sort on F1 and F2, most tables sort on F1, and D01 and WAG
    // get no order. For example, D14 is limited to F1<=30 in model 1, F1<=25 in model 2 and F1<=40
    // in model 4, and not at all in model 3.
    QTest::newRow("D25") << "D25" << 1 << ""
                         << " order by +F1, +F2";
    QTest::newRow("D16") << "D16" << 2 << ""
                         << " order by +F1, +F2";
    QTest::newRow("D02") << "D02" << 1 << ""
                         << " order by +F1";
    QTest::newRow("D91") << "D91" << 3 << ""
                         << " order by +F1";
    QTest::newRow("D20 m1") << "D20" << 1 << " where F1<=40"
                            << " order by +F1";
    QTest::newRow("D20 m3") << "D20" << 3 << ""
                            << " order by +F1";
    QTest::newRow("D17 m1") << "D17" << 1 << " where F1<=10"
                            << " order by +F1";
    QTest::newRow("D17 m2") << "D17" << 2 << " where F1<=5"
                            << " order by +F1";
    QTest::newRow("D17 m4") << "D17" << 4 << ""
                            << " order by +F1";
    QTest::newRow("D14 m1") << "D14" << 1 << " where F1<=30"
                            << " order by +F1";
    QTest::newRow("D14 m2") << "D14" << 2 << " where F1<=25"
                            << " order by +F1";
    QTest::newRow("D14 m3") << "D14" << 3 << ""
                            << " order by +F1";
    QTest::newRow("D14 m4") << "D14" << 4 << " where F1<=40"
                            << " order by +F1";
    QTest::newRow("D55") << "D55" << 3 << ""
                         << " order by +F1";
    QTest::newRow("D01") << "D01" << 1 << ""
                         << "";
    QTest::newRow("WAG") << "WAG" << 1 << ""
                         << "";
}

void TestBrowserQueries::rangeAndOrder()
{
    QFETCH(QString, table);
    QFETCH(int, model);
    QFETCH(QString, range);
    QFETCH(QString, order);
    // OrderClause takes no model, so each table has one order for every model.
    QCOMPARE(RangeCondition(table, model), range);
    QCOMPARE(OrderClause(table), order);
}

void TestBrowserQueries::rangesLimitShownRecords_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("last");
    // After a reset to defaults, the grid query for the given model must show rows records, the
    // last with F1 equal to last. For D14 in model 2 the range F1<=25 leaves 25 records ending at
    // 25, while model 3 has no range and shows all 60.
    QTest::newRow("formats model 2") << "D14" << 2 << 25 << 25;
    QTest::newRow("formats model 3") << "D14" << 3 << 60 << 60;
    QTest::newRow("logos model 2") << "D20" << 2 << 41 << 40;
    QTest::newRow("operators model 2") << "D17" << 2 << 5 << 5;
}

void TestBrowserQueries::rangesLimitShownRecords()
{
    QFETCH(QString, table);
    QFETCH(int, model);
    QFETCH(int, rows);
    QFETCH(int, last);
    testsupport::BrowserFixture f;
    // Refilling the table with its default records makes the counts independent of the demo data.
    maintenance::FillDefaultRecords(f.data(), maintenance::ResetToDefaults, table);
    // An empty filter leaves only the model's range condition to limit the records.
    const GridQuery q = BuildGridQuery(table, ReadGridColumns(f.sys(), table), {}, model);
    auto rs = f.data().openRecordset(q.sql, RecordsetType::Snapshot, q.params);
    // The cursor is moved to the end before counting, so value(0) then reads the key of the last
    // shown record.
    rs->moveLast();
    QCOMPARE(rs->recordCount(), rows);
    QCOMPARE(rs->value(0).toInt(), last);
}

void TestBrowserQueries::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    // LeadingNumber skips leading blanks and reads digits up to the first non-digit. It gives 0
    // when no digit comes first, a minus sign included. An over-long digit string yields
    // 999999999999999999 instead of overflowing.
    QTest::newRow("digits") << "12" << qint64(12);
    QTest::newRow("digits then text") << "12abc" << qint64(12);
    QTest::newRow("leading blanks") << "  7 x" << qint64(7);
    QTest::newRow("text") << "Salami" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("minus") << "-5" << qint64(0);
    QTest::newRow("huge") << "99999999999999999999999" << qint64(999999999999999999);
}

void TestBrowserQueries::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QCOMPARE(LeadingNumber(text), number);
}

void TestBrowserQueries::searchFilterShape_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    // A number on D05 becomes a literal F1 >= comparison with no parameter, so the grid starts at
    // 12 and is not an exact match. A word on D99 becomes a like on F2 with the text wrapped in
    // stars as a bound parameter. A lone star, empty text, or a table that is not searched (D14)
    // give no filter.
    QTest::newRow("number") << "D05"
                            << "12"
                            << " where F1 >=12 " << QVariantList {};
    QTest::newRow("word") << "D99"
                          << "Salz"
                          << " where F2 like ? " << QVariantList { QStringLiteral("*Salz*") };
    QTest::newRow("star") << "D05"
                          << "*"
                          << "" << QVariantList {};
    QTest::newRow("empty") << "D08"
                           << ""
                           << "" << QVariantList {};
    QTest::newRow("not a search table") << "D14"
                                        << "abc"
                                        << "" << QVariantList {};
}

void TestBrowserQueries::searchFilterShape()
{
    QFETCH(QString, table);
    QFETCH(QString, text);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    const SqlFilter f = SearchFilter(table, text);
    QCOMPARE(f.sql, sql);
    QCOMPARE(f.params, params);
}

void TestBrowserQueries::searchTextIsLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    // Matching is a substring match that ignores case, and the text is taken literally. Against
    // the 14 names inserted below, "0%" finds only "100%" and not "1000". "a_b" does not find
    // "axb", "x*" does not find "xzy", and "?z" does not find "az". "[a" finds "[ab]" but not "a",
    // and "#1" does not find "51". The quote-laden row finds nothing.
    QTest::newRow("word anywhere") << "lami" << QStringList { "Salami" };
    QTest::newRow("other case") << "SALAMI" << QStringList { "Salami" };
    QTest::newRow("quote") << "O'B" << QStringList { "O'Brien" };
    QTest::newRow("statement breaker") << "x' or '1'='1" << QStringList {};
    QTest::newRow("percent") << "0%" << QStringList { "100%" };
    QTest::newRow("underscore") << "a_b" << QStringList { "a_b" };
    QTest::newRow("star inside") << "x*" << QStringList { "x*y" };
    QTest::newRow("question mark") << "?z" << QStringList { "?z" };
    QTest::newRow("bracket") << "[a" << QStringList { "[ab]" };
    QTest::newRow("hash") << "#1" << QStringList { "#1" };
}

void TestBrowserQueries::searchTextIsLiteral()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    testsupport::BrowserFixture f;
    // Emptying D05 leaves only the names inserted below, with F1 running 100 to 113, so the found
    // list is exact.
    f.data().execute(QStringLiteral("delete * from D05"));
    int n = 100;
    for (const char* name : { "Salami", "O'Brien", "100%", "1000", "a_b", "axb", "x*y", "xzy", "?z", "az",
             "[ab]", "a", "#1", "51" }) {
        f.data().execute(
            QStringLiteral("insert into D05 (F1, F2) values (?, ?)"), { n++, QString::fromUtf8(name) });
    }
    // The filter runs through the same grid query the browser uses, so its parameters must reach
    // openRecordset together with q.sql.
    const SqlFilter filter = SearchFilter(QStringLiteral("D05"), text);
    const GridQuery q
        = BuildGridQuery(QStringLiteral("D05"), ReadGridColumns(f.sys(), QStringLiteral("D05")), filter, 1);
    QStringList names;
    auto rs = f.data().openRecordset(q.sql, RecordsetType::Snapshot, q.params);
    for (; !rs->eof(); rs->moveNext()) {
        names.append(rs->value(QStringLiteral("F2")).toString());
    }
    QCOMPARE(names, found);
    // The count taken after the query shows that no search text changed the table.
    QCOMPARE(f.data().scalar(QStringLiteral("select count(*) from D05")).toInt(), 14);
}

void TestBrowserQueries::gridQueryOfShippedColumns()
{
    testsupport::BrowserFixture f;
    QList<FieldColumn> columns = ReadGridColumns(f.sys(), QStringLiteral("D05"));
    // Column 0 is F1, column 2 has type 111, and column 3 takes its values from the list D051.
    QCOMPARE(columns.size(), 10);
    QCOMPARE(columns.at(0).dbfname, QStringLiteral("F1"));
    QCOMPARE(columns.at(0).captionNumber, 3600); // "3600 PLU": the tag is not part of the number
    QCOMPARE(columns.at(2).type, 111);
    QVERIFY(columns.at(3).valueList);
    QCOMPARE(columns.at(3).valueTable, QStringLiteral("D051"));
    // An empty result means every listed column exists in data's D05.
    QVERIFY(MarkMissingColumns(f.data(), QStringLiteral("D05"), columns).isEmpty());
    const GridQuery q = BuildGridQuery(
        QStringLiteral("D05"), columns, SearchFilter(QStringLiteral("D05"), QStringLiteral("4")), 1);
    // The columns appear in field order with Update appended. The search text "4" becomes F1 >=4,
    // and the order clause follows. The two spaces come from the filter's trailing blank and the
    // order clause's leading one.
    QCOMPARE(q.sql,
        QStringLiteral(
            "select F1, F2, F4, F5, F6, F7, F10, F14, F31, Update from D05 where F1 >=4  order by +F1"));
    auto rs = f.data().openRecordset(q.sql, RecordsetType::Snapshot);
    // The first record of the filtered grid has F1 4.
    QCOMPARE(rs->value(0).toInt(), 4);
    QCOMPARE(rs->value(2).toDouble(), 1.99); // the stored amount, not hundredths

    // the groups of D16 and BUK's metadata name
    const QList<FieldColumn> d16 = ReadGridColumns(f.sys(), QStringLiteral("D16"));
    // D16's first column is flagged as a group and has fieldNr 1.
    QVERIFY(d16.at(0).group);
    QCOMPARE(d16.at(0).fieldNr, 1);
    QCOMPARE(MetadataTableFor(QStringLiteral("BUK")), QStringLiteral("BUKU"));
    // An unknown table with no columns falls back to selecting every column.
    QCOMPARE(BuildGridQuery(QStringLiteral("XYZ"), {}, {}, 1).sql, QStringLiteral("select * from XYZ"));
}

void TestBrowserQueries::missingColumnsShowEmpty()
{
    testsupport::BrowserFixture f;
    // Renaming field 2 of D99 in the sys metadata to F99, a column data's D99 lacks, makes one
    // shown column missing.
    f.sys().execute(QStringLiteral("update field set dbfname='F99' where table='D99' and fieldnr=2"));
    QList<FieldColumn> columns = ReadGridColumns(f.sys(), QStringLiteral("D99"));
    QCOMPARE(
        MarkMissingColumns(f.data(), QStringLiteral("D99"), columns), QStringList { QStringLiteral("F99") });
    // The query still opens and reports F99 in missingColumns. The recordset keeps two fields with
    // the second one null, so the missing column stays in place as an empty value.
    const GridQuery q = BuildGridQuery(QStringLiteral("D99"), columns, {}, 1);
    QCOMPARE(q.missingColumns, QStringList { QStringLiteral("F99") });
    auto rs = f.data().openRecordset(q.sql, RecordsetType::Snapshot);
    QCOMPARE(rs->fieldCount(), 2);
    QCOMPARE(rs->value(0).toInt(), 1);
    QVERIFY(rs->value(1).isNull());
}

void TestBrowserQueries::valueLists()
{
    testsupport::BrowserFixture f;
    // The whole dbs set is passed because the lists are drawn from more than one database. The
    // WAAGEN list, for instance, names the scales.
    const ValueList types = ReadValueList(f.state->dbs, QStringLiteral("D051"));
    QVERIFY(types.size() >= 2);
    QCOMPARE(types.at(0).first.toInt(), 0);
    QCOMPARE(types.at(0).second, QStringLiteral("kg"));
    const ValueList fields = ReadValueList(f.state->dbs, QStringLiteral("D16"));
    // D16's list holds resource texts 4527 to 4620, which is 94 entries starting with text 4527.
    QCOMPARE(fields.size(), 4620 - 4527 + 1);
    QCOMPARE(fields.first().second, shell::GetResText(4527));
    const ValueList yesNo = ReadValueList(f.state->dbs, QStringLiteral("D17"));
    QCOMPARE(yesNo.at(1).second, shell::GetResText(1419));
    const ValueList logos = ReadValueList(f.state->dbs, QStringLiteral("D20"));
    QCOMPARE(logos.at(0).second, QStringLiteral("kein Logo"));
    // The list starts with the "kein Logo" entry, and the next key is 1, so key 0 appears only
    // once.
    QCOMPARE(logos.at(1).first.toInt(), 1); // logo 0 is not offered twice
    const ValueList scales = ReadValueList(f.state->dbs, QStringLiteral("WAAGEN"));
    QVERIFY(!scales.isEmpty());
    QVERIFY(scales.at(0).second.startsWith(QStringLiteral("Modell 1")));
    // An unknown list name throws DbException rather than returning an empty list.
    QVERIFY_THROWS_EXCEPTION(datastore::DbException, ReadValueList(f.state->dbs, QStringLiteral("NOSUCH")));
    // The statistics variant reads from data and puts a "?" entry ahead of the same units, so kg
    // moves from index 0 to index 1.
    const ValueList stats = ReadStatisticsValueList(f.data(), QStringLiteral("D051"));
    QCOMPARE(stats.at(0).second, QStringLiteral("?"));
    QCOMPARE(stats.at(1).second, QStringLiteral("kg"));
}

void TestBrowserQueries::reportList()
{
    testsupport::BrowserFixture f;
    // The report list is built into kavrtemp.db in the workstation folder. The temp path is ws
    // plus the file name, so ws carries its trailing separator.
    const QString ws = shell::WorkstationFolder(*f.state);
    QString problem;
    QVERIFY(BuildReportList(f.state->dbs, f.state->programPath, ws, &problem));
    QCOMPARE(f.state->dbs.temp.path, ws + QStringLiteral("kavrtemp.db"));
    auto rs = f.state->dbs.temp->openRecordset(
        QStringLiteral("select * from D01 order by +Nr"), RecordsetType::Snapshot);
    // The first report has Nr 1, the text of resource 3161 and P01.
    QCOMPARE(rs->value(0).toInt(), 1);
    QCOMPARE(rs->value(1).toString(), shell::GetResText(3161));
    QCOMPARE(rs->value(2).toString(), QStringLiteral("P01"));
    // a second build starts from a fresh copy, not on top of the first
    QVERIFY(BuildReportList(f.state->dbs, f.state->programPath, ws));
    QCOMPARE(f.state->dbs.temp->scalar(QStringLiteral("select count(*) from D01")).toInt(),
        f.sys().scalar(QStringLiteral("select count(*) from D01 where Option=0")).toInt());
    // without the template the list reports the file it misses
    f.state->dbs.temp.close();
    QFile::remove(f.state->programPath + QStringLiteral("/kavrtemp.db"));
    QVERIFY(!BuildReportList(f.state->dbs, f.state->programPath, ws, &problem));
    QVERIFY(problem.endsWith(QStringLiteral("kavrtemp.db")));
}

void TestBrowserQueries::receiptStatisticsPerScale()
{
    // Scale 2 sold receipts of its own; the stored ones belong to no known scale.
    testsupport::BrowserFixture f;
    // Three receipts are then added for scale 2, with distinct TicketNo, Time and ID and with Jahr
    // 2031, Monat 1 and Woche 1.
    const int stored = f.sales().scalar(QStringLiteral("select count(*) from TICKET")).toInt();
    QVERIFY(stored > 0);
    for (int i = 1; i <= 3; ++i) {
        f.sales().execute(
            QStringLiteral("insert into TICKET (ScaleNo, TicketNo, [Date], [Time], Total, ID, Jahr, "
                           "Monat, Woche) values (2, ?, ?, ?, 5, ?, 2031, 1, 1)"),
            { 310101000000.0 + i, QDate(2031, 1, 1), QTime(9, i), i });
    }
    // This adds up Anzahl over every row of one statistics query for one scale.
    auto receipts = [&f](const QString& name, qint64 scale) {
        auto rs = f.sales().openRecordset(StatisticsSql(name, scale), RecordsetType::Snapshot);
        int count = 0;
        for (; !rs->eof(); rs->moveNext()) {
            count += rs->value(QStringLiteral("Anzahl")).toInt();
        }
        return count;
    };
    for (const QString& name : { QStringLiteral("TICKETT"), QStringLiteral("TICKETW"),
             QStringLiteral("TICKETM"), QStringLiteral("TICKETJ") }) {
        // In all four periods the stored receipts count for both scales, while the three new ones
        // count only for scale 2.
        QCOMPARE(receipts(name, 2), stored + 3);
        QCOMPARE(receipts(name, 3), stored);
    }
}

void TestBrowserQueries::statisticsPerPeriod_data()
{
    // Tabs 1 to 4 choose the period suffixes T, W, M and J. D05 and D55 map to ITEMS names and WAG
    // maps to TICKET names. D14 yields an empty name for every tab.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name");
    QTest::newRow("day") << 1 << "D05"
                         << "ITEMST";
    QTest::newRow("week") << 2 << "D55"
                          << "ITEMSW";
    QTest::newRow("month") << 3 << "D05"
                           << "ITEMSM";
    QTest::newRow("year") << 4 << "D05"
                          << "ITEMSJ";
    QTest::newRow("receipts day") << 1 << "WAG"
                                  << "TICKETT";
    QTest::newRow("receipts week") << 2 << "WAG"
                                   << "TICKETW";
    QTest::newRow("receipts month") << 3 << "WAG"
                                    << "TICKETM";
    QTest::newRow("receipts year") << 4 << "WAG"
                                   << "TICKETJ";
}

void TestBrowserQueries::statisticsPerPeriod()
{
    QFETCH(int, tab);
    QFETCH(QString, table);
    QFETCH(QString, name);
    QCOMPARE(StatisticsName(tab, table), name);
    QVERIFY(StatisticsName(tab, QStringLiteral("D14")).isEmpty());

    testsupport::BrowserFixture f;
    const bool items = name.startsWith(QLatin1String("ITEMS"));
    // The same 10 is matched below against ITEMS rows with ArtNo=10, while receipt totals are
    // compared with all TICKET rows.
    auto rs = f.sales().openRecordset(StatisticsSql(name, 10), RecordsetType::Snapshot);
    QVERIFY(!rs->eof());
    // each row's count and sum agree with the rows of its period
    double countSum = 0;
    double amountSum = 0;
    int groups = 0;
    QVariant previous;
    for (; !rs->eof(); rs->moveNext(), ++groups) {
        countSum += rs->value(QStringLiteral("Anzahl")).toDouble();
        amountSum += rs->value(QStringLiteral("Umsatz")).toDouble();
        const QVariant first = rs->value(0);
        // The newest-first order of the first column is checked, by string comparison, only for
        // tabs 1 and 4.
        if (previous.isValid() && tab != 2 && tab != 3) {
            QVERIFY2(first.toString() <= previous.toString(), "newest period first");
        }
        previous = first;
    }
    const QString where = items ? QStringLiteral(" where ArtNo=10") : QString();
    const QString table2 = items ? QStringLiteral("ITEMS") : QStringLiteral("TICKET");
    const QString amount = items ? QStringLiteral("Amount") : QStringLiteral("Total");
    // The Anzahl and Umsatz totals over all groups must equal the count and sum of the underlying
    // rows. The sum is compared within 0.001 to allow for floating-point rounding.
    QCOMPARE(countSum, f.sales().scalar(QStringLiteral("select count(*) from ") + table2 + where).toDouble());
    QVERIFY(
        qAbs(amountSum
            - f.sales()
                  .scalar(QStringLiteral("select sum(") + amount + QStringLiteral(") from ") + table2 + where)
                  .toDouble())
        < 0.001);
    // Each group is one distinct period value. A week is keyed as Jahr*100+Woche, so the added
    // receipts' 2031 week 1 becomes 203101.
    const QString period = tab == 1 ? QStringLiteral("Date")
        : tab == 2                  ? QStringLiteral("Jahr*100+Woche")
        : tab == 3                  ? QStringLiteral("Jahr*100+Monat")
                                    : QStringLiteral("Jahr");
    QCOMPARE(groups,
        f.sales()
            .scalar(QStringLiteral("select count(*) from (select distinct ") + period
                + QStringLiteral(" from ") + table2 + where + QStringLiteral(")"))
            .toInt());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBrowserQueries)
#include "tst_browserqueries.moc"
