/*
 * Checks the article record builders OutputD05, OutputD05L, OutputD55, OutputD05X and OutputD05Y,
 * and the ConvIng text conversion, against records written out by hand. Each test creates a D05 or
 * D55 table through FixtureDb, inserts rows, runs one builder through Build and compares what the
 * BlockSink collected. Records pass through Visible so that control characters show in a failed
 * comparison. The layout-driven builders also need a system database holding the output table, set
 * in ctx.sysDb. Refused and substituted values are checked through the messages and key lists the
 * BuildContext gathers.
 */
#include "RecordFixtures.h"

#include "transfer/ArticleRecords.h"
#include "transfer/RecordFrame.h"

#include <QTest>

using namespace kavrel::transfer;
using namespace kavrel::testfixtures;
using kavrel::datastore::ColumnType;
using kavrel::datastore::Recordset;

namespace {

// Column types of the D05 test table. Columns not listed stay Long through numbered(), e.g. F1 and
// F5 to F12.
QMap<int, ColumnType> D05Types()
{
    QMap<int, ColumnType> t;
    for (int i : { 2, 3, 13, 14 }) {
        t[i] = ColumnType::Text;
    }
    for (int i = 15; i <= 24; ++i) {
        t[i] = ColumnType::Text;
    }
    t[25] = ColumnType::Memo;
    t[4] = ColumnType::Currency;
    t[27] = ColumnType::Currency;
    return t;
}

// Same for D55, whose free text lines run from F16 to F35, twenty instead of D05's ten.
QMap<int, ColumnType> D55Types()
{
    QMap<int, ColumnType> t;
    for (int i : { 2, 3, 4, 14, 15 }) {
        t[i] = ColumnType::Text;
    }
    for (int i = 16; i <= 35; ++i) {
        t[i] = ColumnType::Text;
    }
    t[36] = ColumnType::Memo;
    t[5] = ColumnType::Currency;
    t[38] = ColumnType::Currency;
    return t;
}

/// An article with every numeric column filled.
QVariantMap Article(int number)
{
    // F17 to F24 stay null, so only the first of the three H4 records has text, in its first two
    // lines.
    return { { "F1", number }, { "F2", "  Vollkornbrot" }, { "F3", "Roggen" }, { "F4", 2.49 }, { "F5", 1 },
        { "F6", 2 }, { "F7", 12 }, { "F8", 21 }, { "F9", 3 }, { "F10", 250 }, { "F11", 1000 }, { "F12", 0 },
        { "F13", "5" }, { "F14", " 4000400 " }, { "F15", "Zeile 1" }, { "F16", " eingerueckt" },
        { "F25", "Hallo\r\nWelt" }, { "F26", 1 }, { "F27", 0.125 }, { "F28", 100 }, { "F29", 1 },
        { "F30", 7 }, { "F31", 0 }, { "Update", 1 } };
}

QByteArray H4(const QByteArray& key, const QByteArray& head, const QList<QByteArray>& lines)
{
    QByteArray r = "00H400" + key + head;
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            r += QByteArray::number(head.right(2).toInt() + i).rightJustified(2, '0');
        }
        r += Sp(lines[i], 24);
    }
    return Rec(r);
}

// Builders wrapped as lambdas with the signature Build calls.
const auto d05 = [](Recordset& rs, BuildContext& ctx, RecordSink& sink) { OutputD05(rs, ctx, sink); };
const auto d05l = [](Recordset& rs, BuildContext& ctx, RecordSink& sink) { OutputD05L(rs, ctx, sink); };
const auto d55 = [](Recordset& rs, BuildContext& ctx, RecordSink& sink) { OutputD55(rs, ctx, sink); };

} // namespace

class TestArticleRecords : public QObject
{
    Q_OBJECT

private slots:
    void d05Block();
    void d05FreeText_data();
    void d05FreeText();
    void d05Fields_data();
    void d05Fields();
    void d05NullsWriteZeros();
    void d05RefusesWideValues_data();
    void d05RefusesWideValues();
    void d05ReportsUnmappable();
    void d05Deletion();
    void d55Block();
    void progress();
    void convIng_data();
    void convIng();
    void d05xIngredientLines();
    void d05yIngredientText();
    void missingLayoutWritesNothing();
};

void TestArticleRecords::d05Block()
{
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    data.row("D05", Article(4711));
    BuildContext ctx;
    // One article gives L2, H3, three H4 records for the ten text columns F15 to F24 (four, four
    // and two lines), and one X4 for the memo.
    const BlockSink sink = Build(data, "select * from D05", ctx, d05);

    // In L2, F4 2.49 appears as 00000249 and F27 0.125 as 00000012. H3 carries F14 trimmed of its
    // spaces. The X4 memo has its CR LF turned into LF and ends with ESC. Among the H4 heads, only
    // the last starts with 1.
    const QList<QByteArray> expected {
        Rec("00L200M"
            "004711"
            "012"
            + Sp("Vollkornbrot", 24) + Sp("Roggen", 24) + Rep(' ', 24)
            + "00000249"
              "00000000"
              "00000012"),
        Rec("00H300"
            "004711"
            "1"
            "0"
            "000250"
            "001000"
            "000000"
            "00003"
            "00"
            "07"
            "05"
            "00"
            "0021"
            "02"
            "100"
            "00000"
            "1"
            "000"
            "0"
            + Sp("4000400", 13)),
        H4("004711", "00100", { "Zeile 1", " eingerueckt", "", "" }),
        H4("004711", "00204", { "", "", "", "" }),
        H4("004711", "10308", { "", "" }),
        Rec(QByteArray("00X400"
                       "004711"
                       "01"
                       "Hallo\nWelt")
            + char(27)),
    };
    QCOMPARE(sink.count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // Each record must be 132 bytes: 130 characters plus CR LF.
        QCOMPARE(Visible(sink.records()[i]), Visible(expected[i]));
        QCOMPARE(sink.records()[i].size(), 132);
    }
    // Exactly one key is written and there are no messages, as nothing was refused or substituted.
    QCOMPARE(ctx.writtenKeys("D05").size(), 1);
    QVERIFY(ctx.messages().isEmpty());
}

void TestArticleRecords::d05FreeText_data()
{
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QList<QByteArray>>("chunks"); // data after "00X400" + key + number

    const QByteArray esc(1, char(27));
    const QByteArray a116(116, 'a');
    QTest::newRow("empty") << QVariant(QString()) << QList<QByteArray> { esc };
    QTest::newRow("null") << QVariant() << QList<QByteArray> { esc };
    QTest::newRow("exactly 116") << QVariant(QString(a116)) << QList<QByteArray> { a116 };
    QTest::newRow("117") << QVariant(QString(a116 + "b")) << QList<QByteArray> { a116, "b" + esc };
    QTest::newRow("232") << QVariant(QString(a116 + a116)) << QList<QByteArray> { a116, a116 };
    // 114 x, LF and y make 116, so z moves into the second chunk.
    QTest::newRow("CR LF becomes LF and counts one")
        << QVariant(QString(QByteArray(114, 'x') + "\r\nyz"))
        << QList<QByteArray> { QByteArray(114, 'x') + "\ny", "z" + esc };
    // Leading and trailing spaces are trimmed, and the chunk is filled back with spaces to its
    // length of 6 before the ESC.
    QTest::newRow("chunk trimmed, filled back")
        << QVariant(QString("  ab  ")) << QList<QByteArray> { "ab    " + esc };
    // A full chunk with a leading space comes out as 115 c and one trailing space. It is still 116
    // long, with no room for ESC.
    QTest::newRow("full chunk with spaces keeps its length")
        << QVariant(QString(" " + QByteArray(115, 'c'))) << QList<QByteArray> { QByteArray(115, 'c') + " " };
}

void TestArticleRecords::d05FreeText()
{
    QFETCH(QVariant, text);
    QFETCH(QList<QByteArray>, chunks);
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    QVariantMap a = Article(5);
    a["F25"] = text;
    data.row("D05", a);
    BuildContext ctx;
    const BlockSink sink = Build(data, "select * from D05", ctx, d05);
    QList<QByteArray> x4;
    for (const QByteArray& r : sink.records()) {
        // Only the X4 records are compared; the others are covered in d05Block.
        if (RecordCode(r) == "X4") {
            x4 << r;
        }
    }
    QCOMPARE(x4.size(), chunks.size());
    for (int i = 0; i < chunks.size(); ++i) {
        // The head for chunk i: code, key 000005 of Article(5), and the chunk number counted from
        // 01.
        const QByteArray head = "00X400000005" + QByteArray::number(i + 1).rightJustified(2, '0');
        QCOMPARE(Visible(x4[i]), Visible(Rec(head + chunks[i])));
    }
}

void TestArticleRecords::d05Fields_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("position"); // 1-based character in the record
    QTest::addColumn<QByteArray>("expected");

    // Positions in L2: names at 17, 41 and 65 (24 each), amounts at 89, 97 and 105 (8 each). In
    // H3, F13 sits at 42 and F26 at 64, and in H4 the first text line starts at 18. Amounts are
    // scaled by 100 and rounded half to even: 0.125 gives 12.5, written 12, and 0.375 gives 37.5,
    // written 38.
    QTest::newRow("amount 0.125 halves to even")
        << "F4" << QVariant(0.125) << QByteArray("L2") << 89 << QByteArray("00000012");
    QTest::newRow("amount 0.375 halves to even")
        << "F4" << QVariant(0.375) << QByteArray("L2") << 89 << QByteArray("00000038");
    QTest::newRow("second amount") << "F27" << QVariant(12.5) << QByteArray("L2") << 105
                                   << QByteArray("00001250");
    // -0.05 gives -5, padded with zeros in front of the minus sign to eight characters.
    QTest::newRow("negative amount fills in front of the sign")
        << "F4" << QVariant(-0.05) << QByteArray("L2") << 89 << QByteArray("000000-5");
    QTest::newRow("name with umlaut in the ANSI page")
        << "F2" << QVariant(QStringLiteral("Käse")) << QByteArray("L2") << 17 << Sp("K\xE4se", 24);
    // Comparing 30 characters shows the name cut at 24, with F3 "Roggen" starting right after it.
    QTest::newRow("name of 30 cut to 24")
        << "F2" << QVariant(QString(30, 'N')) << QByteArray("L2") << 17 << QByteArray(24, 'N') + "Roggen";
    QTest::newRow("name loses leading spaces")
        << "F3" << QVariant("   Mehl") << QByteArray("L2") << 41 << Sp("Mehl", 24);
    // F26 is written inverted: 1 gives 0, while 0 and null give 1.
    QTest::newRow("F26 = 1 gives 0") << "F26" << QVariant(1) << QByteArray("H3") << 64 << QByteArray("0");
    QTest::newRow("F26 = 0 gives 1") << "F26" << QVariant(0) << QByteArray("H3") << 64 << QByteArray("1");
    QTest::newRow("F26 null gives 1") << "F26" << QVariant() << QByteArray("H3") << 64 << QByteArray("1");
    // Only the leading digits of a text count, so "12x" gives 12, and empty text gives 00.
    QTest::newRow("F13 text read as number")
        << "F13" << QVariant("12x") << QByteArray("H3") << 42 << QByteArray("12");
    QTest::newRow("F13 empty text") << "F13" << QVariant("") << QByteArray("H3") << 42 << QByteArray("00");
    // The expected 26 characters include the "01" line number that follows the first line.
    QTest::newRow("H4 line keeps leading spaces")
        << "F15" << QVariant("  x") << QByteArray("H4") << 18 << Sp("  x", 24) + "01";
    // F18 is the fourth line of the first H4 record, at 96 to 119. The character after it is Rec's
    // '0' filler.
    QTest::newRow("H4 line cut to 24")
        << "F18" << QVariant(QString(26, 'L')) << QByteArray("H4") << 96 << QByteArray(24, 'L') + "0";
}

void TestArticleRecords::d05Fields()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, code);
    QFETCH(int, position);
    QFETCH(QByteArray, expected);
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    QVariantMap a = Article(1);
    a[column] = value;
    data.row("D05", a);
    BuildContext ctx;
    const BlockSink sink = Build(data, "select * from D05", ctx, d05);
    QByteArray record;
    for (const QByteArray& r : sink.records()) {
        // The first record with the given code is taken. A missing one leaves `record` empty and
        // fails the size check.
        if (RecordCode(r) == code) {
            record = r;
            break;
        }
    }
    QCOMPARE(record.size(), 132);
    QCOMPARE(record.mid(position - 1, expected.size()), expected);
}

void TestArticleRecords::d05NullsWriteZeros()
{
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    data.row("D05", { { "F1", 9 }, { "F31", 0 } });
    BuildContext ctx;
    const BlockSink sink = Build(data, "select * from D05", ctx, d05);
    // Six records as in d05Block: the null memo still gives an X4 holding only ESC.
    QCOMPARE(sink.count(), 6);
    // Nulls give zeros in number fields and spaces in the three name fields. H3 has 1 at position
    // 64 because F26 is null.
    QCOMPARE(Visible(sink.records()[0]),
        Visible(Rec("00L200M"
                    "000009"
                    "000"
            + Rep(' ', 72)
            + "00000000"
              "00000000"
              "00000000")));
    QCOMPARE(Visible(sink.records()[1]),
        Visible(Rec("00H300"
                    "000009"
                    "0"
                    "0"
                    "000000"
                    "000000"
                    "000000"
                    "00000"
                    "00"
                    "00"
                    "00"
                    "00"
                    "0000"
                    "00"
                    "000"
                    "00000"
                    "0"
                    "000"
                    "1"
            + Rep(' ', 13))));
}

void TestArticleRecords::d05RefusesWideValues_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("field");
    QTest::newRow("article number above 999999") << "F1" << QVariant(1000000) << "F1";
    QTest::newRow("three digits") << "F7" << QVariant(1000) << "F7";
    QTest::newRow("amount") << "F4" << QVariant(1000000.0) << "F4";
    QTest::newRow("H3 one digit") << "F5" << QVariant(10) << "F5";
    // 116 × 99 + 1 characters need 100 chunks, one more than two-digit chunk numbers allow.
    QTest::newRow("more than 99 chunks") << "F25" << QVariant(QString(116 * 99 + 1, 'z')) << "F25";
    QTest::newRow("negative") << "F6" << QVariant(-1) << "F6";
}

void TestArticleRecords::d05RefusesWideValues()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, field);
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    data.row("D05", Article(1));
    QVariantMap bad = Article(2);
    bad[column] = value;
    data.row("D05", bad);
    data.row("D05", Article(3));
    BuildContext ctx;
    // The refused row sits between two good ones, ordered by F1, to show that the builder goes on
    // after a refusal.
    const BlockSink sink = Build(data, "select * from D05 order by F1", ctx, d05);

    // The other rows are written as usual; nothing of the refused row.
    QCOMPARE(sink.count(), 12);
    QList<QByteArray> keys;
    for (const QByteArray& r : sink.records()) {
        QCOMPARE(r.size(), 132);
        // L2 has an extra character after its code, so its key starts one byte later than in the
        // other records.
        const QByteArray key = RecordCode(r) == "L2" ? r.mid(7, 6) : r.mid(6, 6);
        if (!keys.contains(key)) {
            keys << key;
        }
    }
    QCOMPARE(keys, QList<QByteArray>({ "000001", "000003" }));
    QCOMPARE(ctx.messages().size(), 1);
    const RecordMessage m = ctx.messages().first();
    QCOMPARE(m.kind, RecordMessage::Kind::Refused);
    QCOMPARE(m.table, QStringLiteral("D05"));
    // The message key is the row's F1 value, so when F1 itself is refused it reads 1000000.
    QCOMPARE(m.key, column == "F1" ? QStringLiteral("1000000") : QStringLiteral("2"));
    QCOMPARE(m.field, field);
    QCOMPARE(ctx.refusedKeys("D05").size(), 1);
    QCOMPARE(ctx.writtenKeys("D05").size(), 2);
}

void TestArticleRecords::d05ReportsUnmappable()
{
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    QVariantMap a = Article(1);
    a["F2"] = QStringLiteral("Brot ク ク");
    a["F3"] = QStringLiteral("Käse");
    data.row("D05", a);
    BuildContext ctx;
    const BlockSink sink = Build(data, "select * from D05", ctx, d05);
    // Characters outside the ANSI page become '?'. One Substituted message names F2 and has the
    // unmapped character at the end of its detail. The ä in F3 maps and adds no message.
    QCOMPARE(sink.records()[0].mid(16, 24), Sp("Brot ? ?", 24));
    QCOMPARE(sink.records()[0].mid(40, 4), QByteArray("K\xE4se"));
    QCOMPARE(ctx.messages().size(), 1);
    QCOMPARE(ctx.messages()[0].kind, RecordMessage::Kind::Substituted);
    QCOMPARE(ctx.messages()[0].field, QStringLiteral("F2"));
    QVERIFY(ctx.messages()[0].detail.endsWith(QStringLiteral("ク")));
}

void TestArticleRecords::d05Deletion()
{
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    QVariantMap a = Article(77);
    a["F31"] = 1;
    data.row("D05", a);
    BuildContext ctx;
    // OutputD05L writes only the L2 record, with B in place of M after the code.
    const BlockSink sink = Build(data, "select * from D05 where F31=1 order by  +F1", ctx, d05l);
    QCOMPARE(sink.count(), 1);
    QCOMPARE(Visible(sink.records()[0]),
        Visible(Rec("00L200B"
                    "000077"
                    "012"
            + Sp("Vollkornbrot", 24) + Sp("Roggen", 24) + Rep(' ', 24)
            + "00000249"
              "00000000"
              "00000012")));
}

void TestArticleRecords::d55Block()
{
    FixtureDb data;
    data.numbered("D55", 42, D55Types());
    // F4 " Drei" loses its leading space in L2. F5 1.5 and F38 0.99 become 00000150 and 00000099.
    // The twenty lines F16 to F35 fill five H4 records, and the last head starts with 1.
    QVariantMap a { { "F1", 31 }, { "F2", "Eins" }, { "F3", "Zwei" }, { "F4", " Drei" }, { "F5", 1.5 },
        { "F6", 2 }, { "F7", 3 }, { "F8", 4 }, { "F9", 5 }, { "F10", 6 }, { "F11", 7 }, { "F12", 8 },
        { "F14", "9" }, { "F15", "CODE" }, { "F16", "L00" }, { "F20", "L04" }, { "F35", "L19" },
        { "F36", "frei" }, { "F37", 1 }, { "F38", 0.99 }, { "F39", 10 }, { "F40", 1 }, { "F41", 11 },
        { "F42", 0 } };
    data.row("D55", a);
    BuildContext ctx;
    const BlockSink sink = Build(data, "select * from D55", ctx, d55);
    QCOMPARE(sink.count(), 8);
    const auto r = sink.records();
    QCOMPARE(Visible(r[0]),
        Visible(Rec("00L200M"
                    "000031"
                    "004"
            + Sp("Eins", 24) + Sp("Zwei", 24) + Sp("Drei", 24)
            + "00000150"
              "00000000"
              "00000099")));
    QCOMPARE(Visible(r[1]),
        Visible(Rec("00H300"
                    "000031"
                    "2"
                    "0"
                    "000007"
                    "000008"
                    "000000"
                    "00006"
                    "00"
                    "11"
                    "09"
                    "00"
                    "0005"
                    "03"
                    "010"
                    "00000"
                    "1"
                    "000"
                    "0"
            + Sp("CODE", 13))));
    QCOMPARE(Visible(r[2]), Visible(H4("000031", "00100", { "L00", "", "", "" })));
    QCOMPARE(Visible(r[3]), Visible(H4("000031", "00204", { "L04", "", "", "" })));
    // Only the heads of the middle H4 records are checked, at characters 13 to 17.
    QCOMPARE(r[4].mid(12, 5), QByteArray("00308"));
    QCOMPARE(r[5].mid(12, 5), QByteArray("00412"));
    QCOMPARE(Visible(r[6]), Visible(H4("000031", "10516", { "", "", "", "L19" })));
    // Unlike in D05, the X4 of D55 is filled with spaces instead of '0'.
    QCOMPARE(Visible(r[7]),
        Visible(Rec(QByteArray("00X400"
                               "000031"
                               "01"
                               "frei")
                + char(27),
            ' ')));
}

namespace {
// Records each progress call as text, so the order of calls can be compared.
class RecordingProgress : public ProgressListener
{
public:
    void progressStarted(int maximum) override { events << QStringLiteral("start %1").arg(maximum); }
    void progressChanged(int value) override { events << QString::number(value); }
    void progressFinished() override { events << QStringLiteral("end"); }
    QStringList events;
};
} // namespace

void TestArticleRecords::progress()
{
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    for (int i = 1; i <= 3; ++i) {
        data.row("D05", Article(i));
    }
    RecordingProgress progress;
    BuildContext ctx;
    ctx.progress = &progress;
    Build(data, "select * from D05", ctx, d05);
    // With three rows, the maximum comes first, then value 0 before any row and one step per row,
    // then the end.
    QCOMPARE(progress.events, QStringList({ "start 3", "0", "1", "2", "3", "end" }));
}

void TestArticleRecords::convIng_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Puts a space before every character, the form ConvIng gives ordinary text.
    auto spaced = [](const QString& s) {
        QString r;
        for (QChar c : s) {
            r += QLatin1Char(' ') + c;
        }
        return r;
    };
    const QString a24(24, 'a');
    QTest::newRow("empty") << ""
                           << "";
    // A block is 24 characters, 48 once spaced. The rest of 6 characters becomes 12 and is not
    // filled up.
    QTest::newRow("30 characters: one full block and an unfilled rest")
        << QString(30, 'a') << spaced(a24) + spaced(QString(6, 'a'));
    QTest::newRow("line breaks skipped") << "ab\r\nc"
                                         << " a b c";
    // A # followed by four digits is written as the bare digits, without spacing.
    QTest::newRow("code appended unchanged") << "x#0007y"
                                             << " x0007 y";
    // After 20 letters (40 characters) the code fits into the block, and 4 spaces fill it to 48.
    // After 21 letters (42 characters) the block is filled with 6 spaces first, and the code
    // follows.
    QTest::newRow("code at 20 units joins the block")
        << QString(20, 'a') + "#1234b" << spaced(QString(20, 'a')) + "1234" + "    " + " b";
    QTest::newRow("code at 21 units closes the block")
        << QString(21, 'a') + "#1234" << spaced(QString(21, 'a')) + QString(6, ' ') + "1234";
    QTest::newRow("last character kept") << "abc"
                                         << " a b c";
}

void TestArticleRecords::convIng()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ConvIng(text), expected);
    QCOMPARE(ConvIng(text).size(), expected.size());
}

void TestArticleRecords::d05xIngredientLines()
{
    FixtureDb sys;
    CreateOutputTable(sys);
    // key part: article number (position 0) as integer 6, a counter, one space constant
    AddLayout(sys, "D05X",
        { { 0, 6, "0" }, { 30, 1, "-" }, { 321, 48, "14" }, { 322, 48, "15" }, { 323, 48, "16" } });
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    QVariantMap a = Article(42);
    a["F15"] = "Mehl#0007"; // position 14
    a["F16"] = QString(30, 'z');
    a["F17"] = QVariant();
    data.row("D05", a);
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    ctx.oemText = true;
    const BlockSink sink = Build(data, "select * from D05", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD05X(rs, c, s); });
    // Each X2 record holds two entries of key, line number and a 48-character ingredient, so three
    // ingredient columns give two records.
    QCOMPARE(sink.count(), 2);
    const QByteArray key = "000042"
                           "1";
    // F15 "Mehl#0007" is spaced with the code appended. The 30 z of F16 are cut to 24 spaced ones,
    // and the null F17 gives 48 spaces.
    const QByteArray ing1 = Sp(" M e h l0007", 48);
    const QByteArray ing2 = QByteArray(" z").repeated(24);
    const QByteArray ing3 = Rep(' ', 48);
    QCOMPARE(Visible(sink.records()[0]), Visible(Rec("00X200" + key + "1" + ing1 + key + "2" + ing2)));
    QCOMPARE(Visible(sink.records()[1]), Visible(Rec("00X200" + key + "3" + ing3)));
}

void TestArticleRecords::d05yIngredientText()
{
    FixtureDb sys;
    CreateOutputTable(sys);
    AddLayout(sys, "D05Y", { { 0, 6, "0" }, { 30, 1, "-" }, { 33, 3, "-" }, { 32, 224, "24" } });
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    QVariantMap a = Article(8);
    a["F25"] = "Zucker";
    data.row("D05", a);
    QVariantMap skipped = Article(9);
    // A blank F14 makes the builder skip article 9, so all five records belong to article 8.
    skipped["F14"] = "  ";
    data.row("D05", skipped);
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    const BlockSink sink = Build(data, "select * from D05 order by F1", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD05Y(rs, c, s); });
    QCOMPARE(sink.count(), 5);
    for (int j = 1; j <= 5; ++j) {
        const QByteArray r = sink.records()[j - 1];
        // These records are 130 bytes including CR LF, not 132.
        QCOMPARE(r.size(), 130);
        QVERIFY(r.endsWith("\r\n"));
        // The text is laid out in five pieces, four of 112 and one of 64. Only the first holds "Z
        // u c k e r".
        const QByteArray width = j < 5 ? "112" : "064";
        const QByteArray piece = j == 1 ? QByteArray("Z u c k e r") : QByteArray();
        const QByteArray body = "XB00"
                                "000008"
            + QByteArray::number(j) + width + Sp(piece, j < 5 ? 112 : 64);
        QCOMPARE(Visible(r), Visible(body + Rep('0', 128 - body.size()) + "\r\n"));
    }
}

void TestArticleRecords::missingLayoutWritesNothing()
{
    FixtureDb sys;
    CreateOutputTable(sys);
    FixtureDb data;
    data.numbered("D05", 31, D05Types());
    data.row("D05", Article(1));
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    const BlockSink sink = Build(data, "select * from D05", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD05X(rs, c, s); });
    // The output table has no D05X rows, so the builder writes nothing and counts no error.
    QCOMPARE(sink.count(), 0);
    QCOMPARE(ctx.errorCount(), 0);
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestArticleRecords)
#include "tst_articlerecords.moc"
