/*
 * Checks the fixed-width record formatting helpers with Qt Test data-driven cases. Each _data slot
 * fills a table of inputs and expected bytes, and the matching slot runs once per row, comparing
 * the free function's result with the expected bytes. Several tests also feed the same input
 * through a RecordBuffer, which proves that the buffer-appending variants produce the same bytes
 * as the functions that return a QByteArray.
 */
#include "transfer/RecordFrame.h"

#include <QTest>

#include <algorithm>
#include <limits>

using namespace kavrel::transfer;

// Qt Test runs each private slot as a test function; a slot named X_data supplies the rows that
// slot X is then called with, once per row.
class TestRecordFrame : public QObject
{
    Q_OBJECT

private slots:
    void padNum_data();
    void padNum();
    void padInt_data();
    void padInt();
    void formatInt_data();
    void formatInt();
    void hundredths_data();
    void hundredths();
    void fitText_data();
    void fitText();
    void fitTextReportsUnmappable();
    void hex_data();
    void hex();
    void keyCodes_data();
    void keyCodes();
    void ctrlCodes_data();
    void ctrlCodes();
    void padRecord();
    void val_data();
    void val();
};

void TestRecordFrame::padNum_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zero") << 0.0 << 4 << QByteArray("0000");
    QTest::newRow("integer") << 12.0 << 8 << QByteArray("00000012");
    // A value wider than the width is never cut, so the width only sets a minimum length.
    QTest::newRow("never cut") << 123456789.0 << 8 << QByteArray("123456789");
    QTest::newRow("pure fraction") << 0.5 << 4 << QByteArray("00.5");
    QTest::newRow("fraction") << 12.25 << 6 << QByteArray("012.25");
    // Zeros go in front of the sign, and the sign counts toward the width: -5 in width 3 becomes
    // 0-5.
    QTest::newRow("negative") << -5.0 << 3 << QByteArray("0-5");
    QTest::newRow("negative in five") << -5.0 << 5 << QByteArray("000-5");
    QTest::newRow("negative hundredths in eight") << -5.0 << 8 << QByteArray("000000-5");
    QTest::newRow("negative wider") << -12345.0 << 3 << QByteArray("-12345");
    QTest::newRow("negative fraction") << -0.5 << 4 << QByteArray("0-.5");
    // 0.1 + 0.2 is 0.30000000000000004 as a double but comes out as .3, so the number is written
    // to fifteen significant digits. The zero before the point is dropped, as in 00.5.
    QTest::newRow("fifteen digits") << 0.1 + 0.2 << 0 << QByteArray(".3");
    QTest::newRow("width 0") << 7.0 << 0 << QByteArray("7");
}

void TestRecordFrame::padNum()
{
    QFETCH(double, number);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    QCOMPARE(PadNum(number, width), expected);
    // The buffer already holds bytes, so the check proves that appendPadNum adds after them
    // instead of replacing them.
    RecordBuffer buffer;
    buffer.append("ab", 2);
    buffer.appendPadNum(number, width);
    QCOMPARE(buffer.view().toByteArray(), "ab" + expected);
}

void TestRecordFrame::padInt_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("one digit") << 7 << 1 << QByteArray("7");
    QTest::newRow("two digits in width 1") << 12 << 1 << QByteArray("12");
    QTest::newRow("filled") << 42 << 5 << QByteArray("00042");
    QTest::newRow("largest") << 32767 << 3 << QByteArray("32767");
    QTest::newRow("negative fills in front of the sign") << -5 << 5 << QByteArray("000-5");
    QTest::newRow("smallest") << -32768 << 3 << QByteArray("-32768");
}

void TestRecordFrame::padInt()
{
    QFETCH(int, number);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    QCOMPARE(PadInt(number, width), expected);
}

void TestRecordFrame::formatInt_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("article") << qint64(4711) << 6 << QByteArray("004711");
    QTest::newRow("wider") << qint64(1234567) << 6 << QByteArray("1234567");
    // Unlike PadNum and PadInt, FormatInt writes the sign first and zero-pads only the digits to
    // the width, so -5 in width 3 gives -005.
    QTest::newRow("negative keeps its digits") << qint64(-5) << 3 << QByteArray("-005");
    QTest::newRow("negative wider") << qint64(-12345) << 3 << QByteArray("-12345");
    // The smallest qint64 must print all nineteen digits, even though its magnitude does not fit
    // in a qint64.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << 3
                              << QByteArray("-9223372036854775808");
}

void TestRecordFrame::formatInt()
{
    QFETCH(qint64, value);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    QCOMPARE(FormatInt(value, width), expected);
    RecordBuffer buffer;
    buffer.appendFormatInt(value, width);
    QCOMPARE(buffer.view().toByteArray(), expected);
}

void TestRecordFrame::hundredths_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<qint64>("expected");
    // Rounding is half-to-even on the decimal value: 0.125 is 12.5 hundredths and goes to 12,
    // while 0.375 is 37.5 and goes to 38.
    QTest::newRow("0.125 halves down to even") << 0.125 << qint64(12);
    QTest::newRow("0.375 halves up to even") << 0.375 << qint64(38);
    // 2.675 is stored as a double just below the half, yet the expected 268 shows it is still
    // treated as 267.5 and rounded to the even neighbour.
    QTest::newRow("2.675 is a half, not below") << 2.675 << qint64(268);
    QTest::newRow("1.005 halves down to even") << 1.005 << qint64(100);
    QTest::newRow("plain") << 12.99 << qint64(1299);
    QTest::newRow("0.126") << 0.126 << qint64(13);
    // Negative halves also go to even, -12.5 to -12, not away from zero.
    QTest::newRow("negative half") << -0.125 << qint64(-12);
    QTest::newRow("zero") << 0.0 << qint64(0);
}

void TestRecordFrame::hundredths()
{
    QFETCH(double, amount);
    QFETCH(qint64, expected);
    QCOMPARE(Hundredths(amount), expected);
}

void TestRecordFrame::fitText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<bool>("oem");
    QTest::addColumn<QByteArray>("expected");
    // Each expected result here is exactly width bytes: shorter text is filled with spaces on the
    // right, and longer text is cut.
    QTest::newRow("filled") << "Brot" << 6 << false << false << QByteArray("Brot  ");
    QTest::newRow("cut") << "Vollkornbrot" << 5 << false << false << QByteArray("Vollk");
    QTest::newRow("kept leading spaces") << "  Brot" << 6 << false << false << QByteArray("  Brot");
    QTest::newRow("trimmed") << "  Brot  " << 6 << true << false << QByteArray("Brot  ");
    // Trimming comes before cutting, so the leading spaces do not use up the three places.
    QTest::newRow("trim before cut") << "   abcdef" << 3 << true << false << QByteArray("abc");
    QTest::newRow("empty") << "" << 3 << true << true << QByteArray("   ");
    // ansi and oem pick different single-byte code pages, so the same umlaut becomes a different
    // byte in each.
    QTest::newRow("ansi umlaut") << QStringLiteral("Käse") << 5 << false << false << QByteArray("K\xE4se ");
    QTest::newRow("oem umlaut") << QStringLiteral("Käse") << 5 << false << true << QByteArray("K\x84se ");
    QTest::newRow("ansi euro") << QStringLiteral("1 €") << 3 << false << false << QByteArray("1 \x80");
    // A character the oem page cannot hold is written as ?.
    QTest::newRow("oem lacks euro") << QStringLiteral("1 €") << 3 << false << true << QByteArray("1 ?");
    // Trimming removes tabs, line ends and the no-break space as well as plain spaces.
    QTest::newRow("trims tabs and line ends") << "\tBrot\r\n" << 5 << true << false << QByteArray("Brot ");
    QTest::newRow("trims a no-break space")
        << QStringLiteral("\u00A0Brot\t") << 5 << true << false << QByteArray("Brot ");
    // The width counts UTF-16 units. The emoji is a surrogate pair, so it takes two places but
    // writes a single ?, giving the three bytes a?b plus one space of padding.
    QTest::newRow("a pair counts two, writes one")
        << QStringLiteral("a\U0001F35Eb") << 4 << false << false << QByteArray("a?b ");
    // With width 2 only the first half of the pair fits, and it still writes ?.
    QTest::newRow("cut inside a pair")
        << QStringLiteral("a\U0001F35E") << 2 << false << false << QByteArray("a?");
}

void TestRecordFrame::fitText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, trim);
    QFETCH(bool, oem);
    QFETCH(QByteArray, expected);
    QCOMPARE(FitText(text, width, trim, oem), expected);

    // The same from a cell's UTF-8 bytes into a record buffer.
    std::vector<char16_t> units;
    // Utf16Of decodes UTF-8 into UTF-16 units. The size check proves it splits the emoji into the
    // same two units that QString holds.
    Utf16Of(text.toUtf8(), units);
    QCOMPARE(int(units.size()), int(text.size()));
    RecordBuffer buffer;
    FitText(buffer, units.data(), int(units.size()), width, trim, oem);
    QCOMPARE(buffer.view().toByteArray(), expected);

    // Plain ASCII takes a short way to the same bytes; any other text is left to the above.
    const QByteArray utf8 = text.toUtf8();
    // Only bytes below 0x80 count as plain ASCII.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; });
    RecordBuffer direct;
    // FitAscii returns whether it handled the text; on non-ASCII input it returns false and writes
    // nothing to the buffer.
    QCOMPARE(FitAscii(direct, utf8, width, trim), ascii);
    QCOMPARE(direct.view().toByteArray(), ascii ? expected : QByteArray());
}

void TestRecordFrame::fitTextReportsUnmappable()
{
    QString lacking;
    // When a lacking string is passed, each character the page cannot map is written as ? and
    // recorded only once, so the second € adds nothing.
    QCOMPARE(FitText(QStringLiteral("a€b€ク"), 8, false, true, &lacking), QByteArray("a?b??   "));
    QCOMPARE(lacking, QStringLiteral("€ク"));
    std::vector<char16_t> units;
    Utf16Of(QStringLiteral("a€b€ク").toUtf8(), units);
    RecordBuffer buffer;
    QString bufferLacking;
    FitText(buffer, units.data(), int(units.size()), 8, false, true, &bufferLacking);
    QCOMPARE(buffer.view().toByteArray(), QByteArray("a?b??   "));
    QCOMPARE(bufferLacking, lacking);
    lacking.clear();
    // The ansi page maps every character of Käse, so nothing is recorded.
    FitText(QStringLiteral("Käse"), 4, false, false, &lacking);
    QVERIFY(lacking.isEmpty());
}

void TestRecordFrame::hex_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");
    // Hex digits are upper case. HexByte pads to two digits and HexWord to four, and a value wider
    // than four digits is not cut.
    QTest::newRow("byte one digit") << HexByte(10) << QByteArray("0A");
    QTest::newRow("byte two digits") << HexByte(255) << QByteArray("FF");
    QTest::newRow("byte zero") << HexByte(0) << QByteArray("00");
    QTest::newRow("word small") << HexWord(26) << QByteArray("001A");
    QTest::newRow("word full") << HexWord(0xBEEF) << QByteArray("BEEF");
    QTest::newRow("word wider") << HexWord(0x12345) << QByteArray("12345");
}

void TestRecordFrame::hex()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    QCOMPARE(actual, expected);
}

void TestRecordFrame::keyCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // Each character becomes two digits from a fixed table, so ten digits yield twenty.
    QTest::newRow("digits") << "1234567890" << QByteArray("42434427282912131457");
    QTest::newRow("A-H") << "AH" << QByteArray("0108");
    QTest::newRow("I-P") << "IP" << QByteArray("1623");
    QTest::newRow("Q-X") << "QX" << QByteArray("3138");
    QTest::newRow("Y Z") << "YZ" << QByteArray("4647");
    // Lower case and other characters get no code of their own and give 50, as the a and - rows
    // show.
    QTest::newRow("lower case") << "a" << QByteArray("50");
    QTest::newRow("other") << "-" << QByteArray("50");
    // Empty text gives an empty result.
    QTest::newRow("empty") << "" << QByteArray();
}

void TestRecordFrame::keyCodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(KeyCodes(text), expected);
}

void TestRecordFrame::ctrlCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("expected");
    // With the flag set, a bar followed by a digit from 0 to 8 becomes the control character 16
    // plus that digit, so |0 is 16 and |8 is 24.
    QTest::newRow("pairs") << "a|0b|8c" << true << QStringLiteral("a") + QChar(16) + "b" + QChar(24) + "c";
    QTest::newRow("no flag") << "a|0" << false << "a|0";
    // Only 0 to 8 are codes, so |9 and a bar at the very end stay as written.
    QTest::newRow("9 is no code") << "|9" << true << "|9";
    QTest::newRow("trailing bar") << "x|" << true << "x|";
}

void TestRecordFrame::ctrlCodes()
{
    QFETCH(QString, text);
    QFETCH(bool, flag);
    QFETCH(QString, expected);
    QCOMPARE(CtrlCodes(text, flag), expected);
}

void TestRecordFrame::padRecord()
{
    // A record is filled with the given byte up to 130 bytes and ended with CR LF, making 132 in
    // all: here 7 text bytes plus 123 fill.
    const QByteArray r = PadRecord("00L200M", '0');
    QCOMPARE(r.size(), 132);
    QCOMPARE(r, QByteArray("00L200M") + QByteArray(123, '0') + "\r\n");
    // Text that is already 130 bytes long only gains the line end.
    QCOMPARE(PadRecord(QByteArray(130, 'x'), '0'), QByteArray(130, 'x') + "\r\n");
    // With a space as fill, bytes 6 to 129 are all spaces.
    QCOMPARE(PadRecord("00X400", ' ').mid(6, 124), QByteArray(124, ' '));
}

void TestRecordFrame::val_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // Val skips leading blanks, reads a leading number and ignores whatever follows; text with no
    // number gives 0.
    QTest::newRow("plain") << "12" << 12.0;
    QTest::newRow("leading blanks, trailing letters") << "  7abc" << 7.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("decimal") << "3.5kg" << 3.5;
    QTest::newRow("negative") << "-4" << -4.0;
}

void TestRecordFrame::val()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(Val(text), expected);
}

// Runs the tests with a QCoreApplication, since no GUI is needed. The moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRecordFrame)
#include "tst_recordframe.moc"
