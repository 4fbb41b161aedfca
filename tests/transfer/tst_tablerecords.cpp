/*
 * Unit tests for the OutputDxx builders, which turn table rows into fixed-width records. Run
 * creates a table with columns F1..Fn, fills it with the given rows and builds from it ordered by
 * F1. Each builder writes into a BlockSink, and its records are compared with strings built from
 * Rec, Sp, Rep and FormatInt. Builders that use a layout also get a system database with an output
 * table and AddLayout rows through ctx.sysDb. BuildContext also carries the scale model, the OEM
 * text flag and the refused-row messages that some tests check.
 */
#include "RecordFixtures.h"

#include "transfer/RecordFrame.h"
#include "transfer/TableRecords.h"

#include <QTest>

using namespace kavrel::transfer;
using namespace kavrel::testfixtures;
using kavrel::datastore::ColumnType;
using kavrel::datastore::Recordset;

namespace {

using Rows = QList<QVariantMap>;

/// Runs `builder` over `rows` of a table made of columns F1..Fn (`text` marks text columns).
BlockSink Run(const QString& table, int columns, const QList<int>& text, const Rows& rows,
    const std::function<void(Recordset&, BuildContext&, RecordSink&)>& builder, BuildContext& ctx,
    const QList<int>& doubles = {})
{
    // Every query sorts by F1, so records follow the numbers given in the rows, not their
    // insertion order.
    const QString order = QStringLiteral(" order by F1");
    FixtureDb data;
    QMap<int, ColumnType> types;
    for (int t : text) {
        types[t] = ColumnType::Text;
    }
    // Double columns are assigned after text ones, so a column listed in both ends up as Double.
    for (int t : doubles) {
        types[t] = ColumnType::Double;
    }
    data.numbered(table, columns, types, false);
    for (const QVariantMap& r : rows) {
        data.row(table, r);
    }
    return Build(data, "select * from " + table + order, ctx, builder);
}

// Returns the single ESC byte that D30 records carry when the text ends before the record is full.
QByteArray EscB()
{
    return QByteArray(1, char(27));
}

} // namespace

class TestTableRecords : public QObject
{
    Q_OBJECT

private slots:
    void d01Keys();
    void d02Entries_data();
    void d02Entries();
    void layoutNegativeNumbers();
    void d03LayoutRecords_data();
    void d03LayoutRecords();
    void d12Values();
    void d13Entries_data();
    void d13Entries();
    void d17ModelLimits_data();
    void d17ModelLimits();
    void d21Groups_data();
    void d21Groups();
    void d22ReceiptTexts_data();
    void d22ReceiptTexts();
    void d24Entries();
    void d25Entries();
    void d26Entries();
    void d30Chunks_data();
    void d30Chunks();
    void d99Stream_data();
    void d99Stream();
    void oemOnLbs();
};

// Rows are sorted by Key. For keys 5 and 7 the test expects the groups 085 and 087 after the
// six-digit parameter, followed by P2 in six digits.
void TestTableRecords::d01Keys()
{
    FixtureDb data;
    data.table("D01",
        { Col("F1", ColumnType::Long), Col("Key", ColumnType::Long), Col("Parameter", ColumnType::Long),
            Col("P2", ColumnType::Long) });
    data.row("D01", { { "F1", 1 }, { "Key", 5 }, { "Parameter", 4711 }, { "P2", 12 } });
    data.row("D01", { { "F1", 1 }, { "Key", 7 }, { "Parameter", 1 }, { "P2", 0 } });
    BuildContext ctx;
    const BlockSink sink = Build(data, "select * from D01 order by Key", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD01(rs, c, s); });
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("005A00"
                                "005"
                                "004711"
                                "085"
                                "000012"),
            Rec("005A00"
                "007"
                "000001"
                "087"
                "000000") }));
}

// Each entry is F1 in three digits followed by F2 padded to 52. Two entries fit one record, so a
// third row starts a second record.
void TestTableRecords::d02Entries_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("three rows: two records, the second with one entry")
        << Rows { { { "F1", 1 }, { "F2", "Eins" } }, { { "F1", 2 }, { "F2", "Zwei" } },
               { { "F1", 3 }, { "F2", "Drei" } } }
        << QList<QByteArray> { Rec("00TL00"
                                   "001"
                                   + Sp("Eins", 52) + "002" + Sp("Zwei", 52)),
               Rec("00TL00"
                   "003"
                   + Sp("Drei", 52)) };
    // With F3 and F4 set, "Text   " is expected as "Text" followed by two TABs, padded to 52.
    QTest::newRow("F4 and F3 end in two TABs after the trailing spaces")
        << Rows { { { "F1", 1 }, { "F2", "Text   " }, { "F3", 1 }, { "F4", 1 } } }
        << QList<QByteArray> { Rec("00TL00"
                                   "001"
               + Sp("Text\t\t", 52)) };
    QTest::newRow("line break becomes LF, TAB a space") << Rows { { { "F1", 1 }, { "F2", "a\r\nb\tc" } } }
                                                        << QList<QByteArray> { Rec("00TL00"
                                                                                   "001"
                                                               + Sp("a\nb c", 52)) };
    // A null F2 still gives an entry of 52 spaces.
    QTest::newRow("null text gives spaces") << Rows { { { "F1", 9 }, { "F3", 1 } } }
                                            << QList<QByteArray> { Rec("00TL00"
                                                                       "009"
                                                   + Rep(' ', 52)) };
}

void TestTableRecords::d02Entries()
{
    QFETCH(Rows, rows);
    QFETCH(QList<QByteArray>, expected);
    BuildContext ctx;
    const BlockSink sink = Run(
        "D02", 4, { 2 }, rows, [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD02(rs, c, s); },
        ctx);
    QCOMPARE(sink.records(), expected);
}

// Each row takes six characters ("01A  |"). Eight rows fill the first record, and a ninth starts a
// second one.
void TestTableRecords::d03LayoutRecords_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("records");
    QTest::addColumn<QByteArray>("first");
    QTest::newRow("one row") << 1 << 1
                             << QByteArray("00Z300"
                                           "01"
                                           "A  "
                                           "|");
    QTest::newRow("eight rows fit the first record") << 8 << 1
                                                     << QByteArray("00Z300"
                                                                   "01"
                                                                   "A  "
                                                                   "|");
    QTest::newRow("nine rows give two records") << 9 << 2
                                                << QByteArray("00Z300"
                                                              "01"
                                                              "A  "
                                                              "|");
}

void TestTableRecords::d03LayoutRecords()
{
    QFETCH(int, rows);
    QFETCH(int, records);
    QFETCH(QByteArray, first);
    FixtureDb sys;
    CreateOutputTable(sys);
    AddLayout(sys, "D03", { { 0, 2, "0" }, { 1, 3, "1", " | " } });
    Rows data;
    for (int i = 1; i <= rows; ++i) {
        data << QVariantMap { { "F1", i }, { "F2", "A" } };
    }
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    const BlockSink sink = Run(
        "D03", 2, { 2 }, data, [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD03(rs, c, s); },
        ctx);
    QCOMPARE(sink.count(), records);
    QVERIFY(sink.records()[0].startsWith(first));
    // Compares the entries of the first record, six characters per row for up to eight rows, with
    // the same stretch of the expected string.
    QCOMPARE(sink.records()[0].mid(6, 6 * qMin(rows, 8)),
        QByteArray("01A  |02A  |03A  |04A  |05A  |06A  |07A  |08A  |").left(6 * qMin(rows, 8)));
    if (records == 2) {
        QCOMPARE(sink.records()[1],
            Rec("00Z300"
                "09A  |"));
    }
}

// -5 at width 4 gives "00-5". -0.5 at width 5 is written as "-.5" and padded to "00-.5".
void TestTableRecords::layoutNegativeNumbers()
{
    // The zeros go in front of the number's whole text, its "-" included.
    FixtureDb sys;
    CreateOutputTable(sys);
    AddLayout(sys, "D03", { { 0, 4, "0" }, { 2, 5, "1", "|" } });
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    const BlockSink sink = Run("D03", 2, {}, { { { "F1", -5 }, { "F2", -0.5 } } },
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD03(rs, c, s); }, ctx, { 2 });
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("00Z300"
                                "00-5"
                                "00-.5|") }));
}

// F2 is a Double. The test expects 7.5 as the group 100750 and a missing F2 as 200000. Row 12 is
// refused and gives one message keyed "12".
void TestTableRecords::d12Values()
{
    BuildContext ctx;
    Rows rows { { { "F1", 1 }, { "F2", 7.5 } }, { { "F1", 2 } }, { { "F1", 12 }, { "F2", 1 } } };
    const BlockSink sink = Run("D12", 2, {}, rows,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD12(rs, c, s); }, ctx, { 2 });
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("00Z600"
                                "000000"
                                "100750"
                                "200000") }));
    QCOMPARE(ctx.refusedCount(), 1);
    QCOMPARE(ctx.messages()[0].key, QStringLiteral("12"));
}

// Each entry is F1-1 in two digits, the text padded to 20, then "03" and "0". Four entries fill a
// record. A closing entry "15" with 20 spaces and "000" follows the last entry only when it fits
// in that record.
void TestTableRecords::d13Entries_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<QByteArray>>("expected");
    auto entry = [](int n) {
        return FormatInt(n - 1, 2) + Sp("Text" + QByteArray::number(n), 20)
            + "03"
              "0";
    };
    const QByteArray closing = "15" + Rep(' ', 20) + "000";
    QTest::newRow("4 rows: no closing entry")
        << 4 << QList<QByteArray> { Rec("00ZS00" + entry(1) + entry(2) + entry(3) + entry(4)) };
    QTest::newRow("5 rows: the second record closes")
        << 5
        << QList<QByteArray> { Rec("00ZS00" + entry(1) + entry(2) + entry(3) + entry(4)),
               Rec("00ZS00" + entry(5) + closing) };
    QTest::newRow("1 row") << 1 << QList<QByteArray> { Rec("00ZS00" + entry(1) + closing) };
}

void TestTableRecords::d13Entries()
{
    QFETCH(int, rows);
    QFETCH(QList<QByteArray>, expected);
    Rows data;
    for (int i = 1; i <= rows; ++i) {
        data << QVariantMap { { "F1", i }, { "F2", "Text" + QString::number(i) }, { "F3", 3 } };
    }
    BuildContext ctx;
    const BlockSink sink = Run(
        "D13", 3, { 2 }, data, [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD13(rs, c, s); },
        ctx);
    QCOMPARE(sink.records(), expected);
}

// The number of rows sent depends on the model (10, 5, 20, 10, or all 25). Three entries fit a
// record, so 10 entries give 4 records, 5 give 2, 20 give 7 and 25 give 9.
void TestTableRecords::d17ModelLimits_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("records");
    QTest::newRow("model 1: 10") << 1 << 10 << 4;
    QTest::newRow("model 2: 5 in two records") << 2 << 5 << 2;
    QTest::newRow("model 3: 20") << 3 << 20 << 7;
    QTest::newRow("model 4: 10") << 4 << 10 << 4;
    QTest::newRow("other model: all 25") << 7 << 25 << 9;
}

void TestTableRecords::d17ModelLimits()
{
    QFETCH(int, model);
    QFETCH(int, entries);
    QFETCH(int, records);
    Rows data;
    for (int i = 1; i <= 25; ++i) {
        data << QVariantMap { { "F1", i }, { "F2", "Tara" } };
    }
    BuildContext ctx;
    ctx.scaleModel = model;
    const BlockSink sink = Run(
        "D17", 2, { 2 }, data, [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD17(rs, c, s); },
        ctx);
    QCOMPARE(sink.count(), records);
    // The first entry is "00001", "Tara" padded to 26 and "01", which is 33 characters after the
    // 6-character header.
    QCOMPARE(sink.records()[0].left(6 + 33),
        "00X500"
        "00001"
            + Sp("Tara", 26) + "01");
    const QByteArray last = sink.records().last();
    // Counts the entries in the last record. Model 1 gives 10 - 3*3 = 1. The number of the last
    // entry equals the count sent, and zeros fill the rest up to 130 before CRLF.
    const int lastEntries = entries - (records - 1) * 3;
    QCOMPARE(last.mid(6 + 33 * (lastEntries - 1), 5), FormatInt(entries, 5));
    QCOMPARE(last.mid(6 + 33 * lastEntries), Rep('0', 130 - 6 - 33 * lastEntries) + "\r\n");
}

// Four rows fit a record. At most 20 rows are sent, so rows 21 and 22 are left out.
void TestTableRecords::d21Groups_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("rowsPerRecord");
    QTest::newRow("22 rows: five records, 21 and 22 not sent") << 22 << QList<int> { 4, 4, 4, 4, 4 };
    QTest::newRow("6 rows: the second record with two rows") << 6 << QList<int> { 4, 2 };
}

void TestTableRecords::d21Groups()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, rowsPerRecord);
    FixtureDb sys;
    CreateOutputTable(sys);
    AddLayout(sys, "D21", { { 30, 1, "-" }, { 31, 1, "1" }, { 0, 2, "0" } });
    Rows data;
    for (int i = 1; i <= rows; ++i) {
        data << QVariantMap { { "F1", i }, { "F2", i % 5 } };
    }
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    const BlockSink sink = Run(
        "D21", 2, {}, data, [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD21(rs, c, s); }, ctx);
    QCOMPARE(sink.count(), rowsPerRecord.size());
    QCOMPARE(sink.records()[0].left(6 + 16),
        QByteArray("004O00"
                   "1N01"
                   "2H02"
                   "3A03"
                   "4D04"));
    if (rows == 22) {
        // from row 10 on the number takes two digits
        QCOMPARE(sink.records()[2].left(6 + 4 + 5),
            QByteArray("004O00"
                       "9D09"
                       "10010"));
        // The number 21 appears nowhere in the block, so row 21 was not written.
        QVERIFY(!sink.block().contains("21"));
    } else {
        QCOMPARE(sink.records()[1],
            Rec("004O00"
                "50"
                "05"
                "6N06"));
    }
}

// Each accepted text gives two records. For v 12, "Danke  " keeps one trailing space, and "|1" is
// expected as byte 0x11. v 5 gives nothing. A text of 119 characters still fits, while 120 is
// refused and counted.
void TestTableRecords::d22ReceiptTexts_data()
{
    QTest::addColumn<int>("v");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("v 12") << 12 << "Danke  "
                          << QList<QByteArray> { Rec("00Z800"
                                                     "00"
                                                     "03"
                                                     "Danke ",
                                                     ' '),
                                 Rec("00Z800"
                                     "10"
                                     "03"
                                     + Rep(' ', 9)) };
    QTest::newRow("v 2 with control codes") << 2 << "|1Hallo"
                                            << QList<QByteArray> { Rec("00Z800"
                                                                       "0200"
                                                                       "\x11Hallo ",
                                                                       ' '),
                                                   Rec("00Z800"
                                                       "1200"
                                                       " ") };
    QTest::newRow("v 5 skipped") << 5 << "x" << QList<QByteArray> {};
    QTest::newRow("text of 119 fits") << 1 << QString(119, 'x')
                                      << QList<QByteArray> { "00Z800"
                                                             "0100"
                                                 + QByteArray(119, 'x') + " \r\n",
                                             Rec("00Z800"
                                                 "1100"
                                                 " ") };
    QTest::newRow("text of 120 refused") << 1 << QString(120, 'x') << QList<QByteArray> {};
}

void TestTableRecords::d22ReceiptTexts()
{
    QFETCH(int, v);
    QFETCH(QString, text);
    QFETCH(QList<QByteArray>, expected);
    BuildContext ctx;
    const BlockSink sink = Run(
        "D22", 3, { 3 }, { { { "F1", 1 }, { "F2", v }, { "F3", text } } },
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD22(rs, c, s); }, ctx);
    QCOMPARE(sink.records(), expected);
    QCOMPARE(ctx.refusedCount(), text.size() == 120 ? 1 : 0);
}

// With eight rows nothing is sent. Ten rows give a record of eight entries and one of two. Each
// entry is F1 in two digits plus F3 without its leading spaces, padded to 12. The same ctx serves
// both runs.
void TestTableRecords::d24Entries()
{
    auto rows = [](int last) {
        Rows r;
        for (int i = 1; i <= last; ++i) {
            r << QVariantMap { { "F1", i }, { "F3", "  Z" + QString::number(i) } };
        }
        return r;
    };
    auto d24 = [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD24(rs, c, s); };
    BuildContext ctx;
    QCOMPARE(Run("D24", 3, { 3 }, rows(8), d24, ctx).count(), 0);
    const BlockSink sink = Run("D24", 3, { 3 }, rows(10), d24, ctx);
    QByteArray first = "00Z300";
    for (int i = 1; i <= 8; ++i) {
        first += FormatInt(i, 2) + Sp("Z" + QByteArray::number(i), 12);
    }
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec(first),
            Rec("00Z300"
                "09"
                + Sp("Z9", 12) + "10" + Sp("Z10", 12)) }));
}

// F1-1 is written in two digits. F2..F5 take two digits each and F6..F9 one each, with missing
// values as zeros, then F10 padded to 56. Each row gives one record.
void TestTableRecords::d25Entries()
{
    BuildContext ctx;
    const BlockSink sink = Run(
        "D25", 10, { 10 },
        { { { "F1", 1 }, { "F2", 2 }, { "F3", 3 }, { "F4", 4 }, { "F5", 5 }, { "F6", 6 }, { "F7", 7 },
              { "F8", 8 }, { "F9", 9 }, { "F10", "Angebot" } },
            { { "F1", 2 }, { "F10", "Zwei" } } },
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD25(rs, c, s); }, ctx);
    // one record per row, the last not repeated
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("00L700M"
                                "00"
                                "02030405"
                                "6789"
                                + Sp("Angebot", 56)),
            Rec("00L700M"
                "01"
                "00000000"
                "0000"
                + Sp("Zwei", 56)) }));
}

// F1 takes two digits, F2 is cut to its first 7 characters and F3 is padded to 26.
void TestTableRecords::d26Entries()
{
    BuildContext ctx;
    const BlockSink sink = Run(
        "D26", 3, { 2, 3 }, { { { "F1", 3 }, { "F2", "Bar1234567" }, { "F3", "Barzahlung" } } },
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD26(rs, c, s); }, ctx);
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("00LT00"
                                "03"
                                "Bar1234"
            + Sp("Barzahlung", 26)) }));
}

// The header is "00R100R" and F1 as "007". The name is " Rezept" without its leading space, padded
// to 24. The first record takes 94 text characters and each following one 118. ESC is added only
// when the text ends before its record is full.
void TestTableRecords::d30Chunks_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray head = "00R100R"
                            "007";
    const QByteArray name = Sp("Rezept", 24);
    QTest::newRow("empty text: ESC after the name")
        << 0 << "" << QList<QByteArray> { Rec(head + "01" + name + EscB()) };
    QTest::newRow("94 characters: one record, no ESC")
        << 0 << QString(94, 'a') << QList<QByteArray> { head + "01" + name + QByteArray(94, 'a') + "\r\n" };
    QTest::newRow("95 characters: second record with ESC")
        << 0 << QString(95, 'a')
        << QList<QByteArray> { head + "01" + name + QByteArray(94, 'a') + "\r\n",
               Rec(head
                   + "02"
                     "a"
                   + EscB()) };
    QTest::newRow("CR removed, LF kept")
        << 0 << "a\r\nb" << QList<QByteArray> { Rec(head + "01" + name + "a\nb" + EscB()) };
    // 94 + 118 characters fill exactly two records, so no ESC and no third record follow.
    QTest::newRow("94 + 118: no ESC")
        << 0 << QString(94 + 118, 'b')
        << QList<QByteArray> { head + "01" + name + QByteArray(94, 'b') + "\r\n",
               head + "02" + QByteArray(118, 'b') + "\r\n" };
    // Called as D31 with version 1, the operation letter is C instead of R.
    QTest::newRow("D31 operation C") << 1 << "x"
                                     << QList<QByteArray> { Rec("00R100C"
                                                                "007"
                                                                "01"
                                            + name + "x" + EscB()) };
}

void TestTableRecords::d30Chunks()
{
    QFETCH(int, version);
    QFETCH(QString, text);
    QFETCH(QList<QByteArray>, expected);
    BuildContext ctx;
    const BlockSink sink = Run(
        "D30", 3, { 2, 3 }, { { { "F1", 7 }, { "F2", " Rezept" }, { "F3", text } } },
        [version](Recordset& rs, BuildContext& c, RecordSink& s) {
            // The table is always named D30, and only the name and version passed to the builder
            // change.
            OutputD30(rs, c, s, version ? QStringLiteral("D31") : QStringLiteral("D30"), version);
        },
        ctx);
    QCOMPARE(sink.records(), expected);
}

// All texts form one stream with SOH after each text. Trailing spaces are trimmed, and "?" is
// expected to become an empty text. Each record holds a three-digit number, a flag and 120
// characters. The flag is 1 for the first of several records, 0 for one in between and 2 for the
// last, so a single record carries 2.
void TestTableRecords::d99Stream_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray soh(1, char(1));
    QTest::newRow("AB ? C") << QStringList { "AB  ", "?", "C" }
                            << QList<QByteArray> { "00X900"
                                                   "001"
                                                   "2"
                                   + Sp("AB" + soh + soh + "C" + soh, 120) + "\r\n" };
    const QString t119(119, 'x');
    // 119 characters plus SOH fill the 120 exactly. A last record of spaces with flag 2 then marks
    // the end.
    QTest::newRow("exactly 120: a last record of spaces") << QStringList { t119 }
                                                          << QList<QByteArray> { "00X900"
                                                                                 "001"
                                                                                 "1"
                                                                     + QByteArray(119, 'x') + soh + "\r\n",
                                                                 "00X900"
                                                                 "002"
                                                                 "2" + Rep(' ', 120)
                                                                     + "\r\n" };
    QTest::newRow("a line break inside a code is sent as blanks")
        << QStringList { "AB\r\nC", "D" }
        << QList<QByteArray> { "00X900"
                               "001"
                               "2"
               + Sp("AB  C" + soh + "D" + soh, 120) + "\r\n" };
    QTest::newRow("STX, SOH and ESC inside a code are sent as blanks")
        << QStringList { "\x02"
                         "A\x01\x1b" }
        << QList<QByteArray> { "00X900"
                               "001"
                               "2"
               + Sp(" A  " + soh, 120) + "\r\n" };
    QTest::newRow("two full pieces and a rest") << QStringList { t119, t119, "y" }
                                                << QList<QByteArray> { "00X900"
                                                                       "001"
                                                                       "1"
                                                           + QByteArray(119, 'x') + soh + "\r\n",
                                                       "00X900"
                                                       "002"
                                                       "0" + QByteArray(119, 'x')
                                                           + soh + "\r\n",
                                                       "00X900"
                                                       "003"
                                                       "2" + Sp("y" + soh, 120)
                                                           + "\r\n" };
}

void TestTableRecords::d99Stream()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<QByteArray>, expected);
    Rows rows;
    for (int i = 0; i < texts.size(); ++i) {
        rows << QVariantMap { { "F1", i + 1 }, { "F2", texts[i] } };
    }
    BuildContext ctx;
    const BlockSink sink = Run(
        "D99", 2, { 2 }, rows, [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD99(rs, c, s); },
        ctx);
    QCOMPARE(sink.records(), expected);
    // Every record is 132 bytes long: 130 plus CRLF.
    for (const QByteArray& r : sink.records()) {
        QCOMPARE(r.size(), 132);
    }
}

// With oemText set, "ü" is expected as byte 0x81 instead of Latin-1 0xFC. mid(8, 3) skips the
// 6-character header and the two-digit F1.
void TestTableRecords::oemOnLbs()
{
    auto d26 = [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD26(rs, c, s); };
    auto d13 = [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD13(rs, c, s); };
    BuildContext ansi;
    BuildContext oem;
    oem.oemText = true;
    const Rows rows { { { "F1", 1 }, { "F2", QStringLiteral("Mür") }, { "F3", QStringLiteral("Käse") } } };
    QCOMPARE(Run("D26", 3, { 2, 3 }, rows, d26, ansi).records()[0].mid(8, 3), QByteArray("M\xFCr"));
    QCOMPARE(Run("D26", 3, { 2, 3 }, rows, d26, oem).records()[0].mid(8, 3), QByteArray("M\x81r"));
    // D13 texts are never converted
    const Rows d13rows { { { "F1", 1 }, { "F2", QStringLiteral("Mür") }, { "F3", 1 } } };
    QCOMPARE(Run("D13", 3, { 2 }, d13rows, d13, oem).records()[0].mid(8, 3), QByteArray("M\xFCr"));
}

QTEST_GUILESS_MAIN(TestTableRecords)
#include "tst_tablerecords.moc"
