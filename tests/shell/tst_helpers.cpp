/*
 * Data-driven tests for the shell's free helper functions: text fields, quoting, HTML escaping,
 * line wrapping, bit masks, hex conversion, path handling, whole-file I/O, SQL dates, special
 * folders and running a child process. Each pair of slots follows the QtTest pattern: the _data
 * slot adds named rows and the slot of the same name fetches one row and compares the result.
 * Tests that touch files create a TestFolders instance, which supplies a scratch root for that
 * test. The RunAndWait and WaitMilliseconds tests arm a zero-delay timer first, so they can tell
 * whether events are served while the helper waits.
 */
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace kavrel::shell;

class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void getField_data();
    void getField();
    void quote_data();
    void quote();
    void htmlEscape_data();
    void htmlEscape();
    void removeLineBreaks();
    void countOccurrences_data();
    void countOccurrences();
    void takeLine_data();
    void takeLine();
    void takeLineUsesUpEveryText_data();
    void takeLineUsesUpEveryText();
    void bits_data();
    void bits();
    void bitString_data();
    void bitString();
    void hex_data();
    void hex();
    void hexToNumber_data();
    void hexToNumber();
    void stripTrailingBackslash_data();
    void stripTrailingBackslash();
    void splitPath_data();
    void splitPath();
    void workstationFolder();
    void wholeFileRoundTrip();
    void wholeFileFailures();
    void sqlDate_data();
    void sqlDate();
    void specialFolder();
    void runAndWaitPassesArgumentsUntouched();
    void runAndWaitServesEvents();
    void runAndWaitUnknownProgram();
    void waitMillisecondsServesEvents();
};

void TestHelpers::getField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    // Fields are counted from 1, so field 2 of "a;b;c" is "b". A field past the end gives an empty
    // string.
    QTest::newRow("second of three") << "a;b;c"
                                     << ";" << 2 << "b";
    QTest::newRow("last") << "a;b;c"
                          << ";" << 3 << "c";
    QTest::newRow("beyond the end") << "a;b;c"
                                    << ";" << 4 << "";
    QTest::newRow("no separator, field 2") << "abc"
                                           << ";" << 2 << "";
    QTest::newRow("no separator, field 1") << "abc"
                                           << ";" << 1 << "abc";
    QTest::newRow("empty text") << ""
                                << ";" << 1 << "";
    QTest::newRow("empty middle field") << "a;;c"
                                        << ";" << 2 << "";
    QTest::newRow("after empty field") << "a;;c"
                                       << ";" << 3 << "c";
    // Any n of 1 or less, including 0 and negative numbers, selects the first field.
    QTest::newRow("n = 0 is the first") << "a;b"
                                        << ";" << 0 << "a";
    QTest::newRow("n = 1 is the first") << "a;b"
                                        << ";" << 1 << "a";
    QTest::newRow("negative n is the first") << "a;b"
                                             << ";" << -3 << "a";
    QTest::newRow("trailing separator") << "a;b;"
                                        << ";" << 3 << "";
    // Blanks around a field are kept, so field 2 of "120 , 90 , ..." is " 90 " with both spaces.
    QTest::newRow("position keeps blanks") << "120 , 90 , 9000 , 6000"
                                           << "," << 2 << " 90 ";
    QTest::newRow("command line") << " |Meier"
                                  << "|" << 2 << "Meier";
    // Without the separator the whole text is field 1, so field 2 is empty even though the text is
    // not.
    QTest::newRow("command line without bar") << " Meier"
                                              << "|" << 2 << "";
    QTest::newRow("separator of two characters") << "a::b::c"
                                                 << "::" << 3 << "c";
    QTest::newRow("non-Latin") << QStringLiteral("αβ;γδ;€") << ";" << 2 << QStringLiteral("γδ");
    // With an empty separator the text is not split at all: field 1 is the whole text and field 2
    // is empty.
    QTest::newRow("empty separator") << "abc"
                                     << "" << 1 << "abc";
    QTest::newRow("empty separator, field 2") << "abc"
                                              << "" << 2 << "";
}

void TestHelpers::getField()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(GetField(text, separator, n), expected);
}

void TestHelpers::quote_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Quote wraps the text in single quotes and doubles each quote inside it, so O'Brien becomes
    // 'O''Brien'.
    QTest::newRow("plain") << "D05"
                           << "'D05'";
    QTest::newRow("empty") << ""
                           << "''";
    QTest::newRow("quote inside") << "O'Brien"
                                  << "'O''Brien'";
    QTest::newRow("only quotes") << "''"
                                 << "''''''";
    // The embedded quotes are all doubled, so the whole input stays one SQL string literal.
    QTest::newRow("injection attempt") << "x' or '1'='1"
                                       << "'x'' or ''1''=''1'";
    QTest::newRow("umlauts") << QStringLiteral("Käse") << QStringLiteral("'Käse'");
}

void TestHelpers::quote()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Quote(text), expected);
}

void TestHelpers::htmlEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The ampersand is escaped along with the angle brackets without being escaped twice, giving
    // "&lt;a&amp;b&gt;" and not "&amp;lt;...".
    QTest::newRow("ampersand first") << "<a&b>"
                                     << "&lt;a&amp;b&gt;";
    // An existing entity is not recognised: its ampersand is escaped like any other.
    QTest::newRow("entity is escaped once") << "&lt;"
                                            << "&amp;lt;";
    QTest::newRow("apostrophe") << "it's"
                                << "it&#39;s";
    QTest::newRow("double quote") << "say \"hi\""
                                  << "say &quot;hi&quot;";
    // CR LF becomes a single <br> rather than two, and a lone LF also becomes one <br>.
    QTest::newRow("CR LF") << "a\r\nb"
                           << "a<br>b";
    QTest::newRow("LF") << "a\nb"
                        << "a<br>b";
    QTest::newRow("empty") << ""
                           << "";
}

void TestHelpers::htmlEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(HtmlEscape(text), expected);
}

void TestHelpers::removeLineBreaks()
{
    // CR LF, LF and a lone CR are all removed, and a null string passes through as null.
    QCOMPARE(RemoveLineBreaks(QStringLiteral("a\r\nb\nc\rd")), QStringLiteral("abcd"));
    QCOMPARE(RemoveLineBreaks(QString()), QString());
}

void TestHelpers::countOccurrences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("expected");
    // Matches may overlap: "aa" is found at positions 0, 1 and 2 of "aaaa", giving 3.
    QTest::newRow("overlapping") << "aaaa"
                                 << "aa" << 3;
    QTest::newRow("separate") << "abcabc"
                              << "bc" << 2;
    QTest::newRow("none") << "abc"
                          << "x" << 0;
    // An empty pattern counts 0 rather than matching at every position.
    QTest::newRow("empty pattern") << "abc"
                                   << "" << 0;
    QTest::newRow("empty text") << ""
                                << "a" << 0;
    QTest::newRow("line breaks") << "a\r\nb\r\nc"
                                 << "\r\n"
                                 << 2;
}

void TestHelpers::countOccurrences()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(int, expected);
    QCOMPARE(CountOccurrences(text, pattern), expected);
}

void TestHelpers::takeLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("rest");

    // TakeLine cuts at the last break within the first width characters and keeps the break
    // character on the piece. In "Hello worldwide" with width 10, the blank at position 6 ends the
    // piece "Hello ", and "worldwide" is left behind.
    QTest::newRow("blank at position 6") << "Hello worldwide" << 10 << "Hello "
                                         << "worldwide";
    QTest::newRow("fits") << "short" << 10 << "short"
                          << "";
    QTest::newRow("exactly the width") << "abcdefghij" << 10 << "abcdefghij"
                                       << "";
    QTest::newRow("last of several blanks") << "a b c d e f g h" << 6 << "a b c "
                                            << "d e f g h";
    // A comma or hyphen also counts as a break and stays on the end of the piece, as in "abc," and
    // "Rind-".
    QTest::newRow("comma") << "abc,defghijkl" << 5 << "abc,"
                           << "defghijkl";
    QTest::newRow("hyphen") << "Rind-fleischsalat" << 8 << "Rind-"
                            << "fleischsalat";
    // A line break within the width ends the piece, but neither LF nor CR LF is kept on either
    // side.
    QTest::newRow("line break within width") << "ab\ncd efghijkl" << 10 << "ab"
                                             << "cd efghijkl";
    QTest::newRow("CR LF within width") << "ab\r\ncdefghijkl" << 10 << "ab"
                                        << "cdefghijkl";
    // With no break inside the width, the text is cut hard at exactly width characters.
    QTest::newRow("no break: cut at width") << "abcdefghijklmno" << 5 << "abcde"
                                            << "fghijklmno";
    // A width of 0 or less takes nothing and leaves the text unchanged.
    QTest::newRow("width 0 cuts nothing") << "abc" << 0 << ""
                                          << "abc";
    QTest::newRow("negative width") << "abc" << -4 << ""
                                    << "abc";
    QTest::newRow("empty text") << "" << 5 << ""
                                << "";
}

void TestHelpers::takeLine()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, piece);
    QFETCH(QString, rest);
    // TakeLine returns the piece and shortens its argument to the rest, so the test compares the
    // modified text too.
    QCOMPARE(TakeLine(text, width), piece);
    QCOMPARE(text, rest);
}

void TestHelpers::takeLineUsesUpEveryText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("words") << "Schweinefleisch, Salz, Gewürze, Dextrose, Antioxidationsmittel" << 12;
    QTest::newRow("one long word") << QString(70, QLatin1Char('x')) << 9;
    QTest::newRow("non-Latin") << QStringLiteral("Молоко, сахар; 香料 ずっと長い単語単語単語") << 4;
    QTest::newRow("width 1") << "a b" << 1;
}

// Repeatedly takes lines until the text is used up. Each piece must be non-empty and no longer
// than width, and the pieces joined back together must equal the original text.
void TestHelpers::takeLineUsesUpEveryText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QString rest = text;
    QString joined;
    int pieces = 0;
    while (!rest.isEmpty()) {
        const QString piece = TakeLine(rest, width);
        QVERIFY(!piece.isEmpty());
        QVERIFY(piece.size() <= width);
        joined += piece;
        // Every piece holds at least one character, so there can be no more pieces than
        // characters. The bound stops the loop if TakeLine ever returned without consuming
        // anything.
        QVERIFY(++pieces <= text.size());
    }
    QCOMPARE(joined, text);
}

void TestHelpers::bits_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint64>("mask");
    QTest::addColumn<bool>("expected");
    // HasBits is true only when every bit of the mask is set. 132 is 128 + 4, so it contains both
    // 132 and 4, while 128 lacks the 4.
    QTest::newRow("132 has 132") << qint64(132) << qint64(132) << true;
    QTest::newRow("132 has 4") << qint64(132) << qint64(4) << true;
    QTest::newRow("128 lacks 132") << qint64(128) << qint64(132) << false;
    // An empty mask is always contained.
    QTest::newRow("empty mask") << qint64(0) << qint64(0) << true;
    QTest::newRow("all bits") << qint64(-1) << qint64(0x80000000LL) << true;
    QTest::newRow("above 32 bits ignored") << qint64(0x100000000LL) << qint64(1) << false;
}

void TestHelpers::bits()
{
    QFETCH(qint64, value);
    QFETCH(qint64, mask);
    QFETCH(bool, expected);
    QCOMPARE(HasBits(value, mask), expected);
}

void TestHelpers::bitString_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    // Bit 0 comes first: 5 has bits 0 and 2 set, so seven places read "1010000".
    QTest::newRow("bit 0 first") << qint64(5) << 7 << "1010000";
    // n = 0 gives 30 places, and a negative n gives an empty string.
    QTest::newRow("n = 0 means 30") << qint64(0) << 0 << QString(30, QLatin1Char('0'));
    QTest::newRow("negative") << qint64(-1) << 3 << "111";
    // 0x80000000 sets bit 31, so with 32 places the only 1 is the last character.
    QTest::newRow("high bit") << qint64(0x80000000LL) << 32
                              << QString(31, QLatin1Char('0')) + QLatin1Char('1');
    // Places beyond bit 31 are produced too, so 1 with 34 places is "1" followed by 33 zeros.
    QTest::newRow("wider than 32") << qint64(1) << 34 << QStringLiteral("1") + QString(33, QLatin1Char('0'));
    QTest::newRow("negative n") << qint64(1) << -2 << "";
}

void TestHelpers::bitString()
{
    QFETCH(qint64, value);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(BitString(value, n), expected);
}

void TestHelpers::hex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each character becomes at least two upper-case hex digits: "AB" gives "4142" and a line feed
    // gives "0A".
    QTest::newRow("letters") << "AB"
                             << "4142";
    QTest::newRow("control character padded") << QStringLiteral("\x0A") << "0A";
    QTest::newRow("Latin-1") << QStringLiteral("ü") << "FC";
    // A character above 255 gives four digits, so "€" yields "20AC".
    QTest::newRow("above 255") << QStringLiteral("€") << "20AC";
    QTest::newRow("empty") << ""
                           << "";
}

void TestHelpers::hex()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(HexOfText(text), expected);
    // For a single character, HexByte of its code must give the same digits as HexOfText.
    if (text.size() == 1) {
        QCOMPARE(HexByte(text.at(0).unicode()), expected);
    }
}

void TestHelpers::hexToNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("upper") << "FF" << qint64(255);
    QTest::newRow("lower") << "ff" << qint64(255);
    // Leading blanks are skipped, parsing stops at the first non-hex character, and empty text
    // gives 0.
    QTest::newRow("leading blanks") << "  10" << qint64(16);
    QTest::newRow("stops at non-hex") << "1G" << qint64(1);
    QTest::newRow("empty") << "" << qint64(0);
    // Forty F digits do not overflow: the expected result is the value of fifteen F digits.
    QTest::newRow("overlong stays bounded") << QString(40, QLatin1Char('F')) << qint64(0xFFFFFFFFFFFFFFFLL);
}

void TestHelpers::hexToNumber()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    QCOMPARE(HexToNumber(text), expected);
}

void TestHelpers::stripTrailingBackslash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // Surrounding blanks are trimmed first, then every trailing backslash or slash is removed, in
    // any mix.
    QTest::newRow("blanks and two backslashes") << "  C:\\Daten\\\\  "
                                                << "C:\\Daten";
    QTest::newRow("slashes") << "/home/kasse/daten//"
                             << "/home/kasse/daten";
    QTest::newRow("mixed") << "/home/kasse\\/"
                           << "/home/kasse";
    QTest::newRow("nothing to strip") << "/opt/kavrel"
                                      << "/opt/kavrel";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "   "
                                 << "";
    // A lone separator is stripped completely, leaving an empty string.
    QTest::newRow("separator only") << "\\"
                                    << "";
    // Blanks inside the path survive; only those at the ends are trimmed.
    QTest::newRow("inner blanks kept") << " /a b/ "
                                       << "/a b";
}

void TestHelpers::stripTrailingBackslash()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(StripTrailingBackslash(path), expected);
}

void TestHelpers::splitPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::newRow("question mark") << "?"
                                   << ""
                                   << "";
    // The folder part keeps its trailing separator, and either backslash or slash can end it.
    QTest::newRow("backslash path") << "C:\\Daten\\kavrdat.db"
                                    << "C:\\Daten\\"
                                    << "kavrdat.db";
    QTest::newRow("slash path") << "/tmp/a/b.txt"
                                << "/tmp/a/"
                                << "b.txt";
    // A name without any separator is returned entirely as the folder, and the file part is empty.
    QTest::newRow("bare name is all folder") << "file.txt"
                                             << "file.txt"
                                             << "";
    QTest::newRow("folder only") << "/tmp/a/"
                                 << "/tmp/a/"
                                 << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("non-Latin") << QStringLiteral("/данные/файл.txt") << QStringLiteral("/данные/")
                               << QStringLiteral("файл.txt");
}

void TestHelpers::splitPath()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    // Both outputs start as "junk", so each row proves that SplitPath overwrites them, even when
    // the result is empty.
    QString gotFolder = QStringLiteral("junk");
    QString gotFile = QStringLiteral("junk");
    SplitPath(path, gotFolder, gotFile);
    QCOMPARE(gotFolder, folder);
    QCOMPARE(gotFile, file);
}

void TestHelpers::workstationFolder()
{
    // WorkstationFolder() without an argument reads the state made current here. It must agree
    // with the overload that takes the state, giving programPath/WS/computerName/.
    AppState state;
    state.makeCurrent();
    state.programPath = QStringLiteral("/opt/kavrel");
    state.computerName = QStringLiteral("KASSE1");
    QCOMPARE(WorkstationFolder(), QStringLiteral("/opt/kavrel/WS/KASSE1/"));
    QCOMPARE(WorkstationFolder(state), QStringLiteral("/opt/kavrel/WS/KASSE1/"));
}

void TestHelpers::wholeFileRoundTrip()
{
    kavrel::testsupport::TestFolders folders;
    QVERIFY(folders.isValid());
    const QString path = folders.root() + QStringLiteral("/logo.bmp");
    QString text;
    // The text holds every code from 0 to 255 once, to check that each character is written as the
    // single byte of its own code.
    for (int c = 0; c < 256; ++c) {
        text += QChar(c);
    }
    QVERIFY(WriteWholeText(path, text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 256 characters plus the CR LF that WriteWholeText appends give 258 bytes. Reading the file
    // back returns that CR LF as part of the text.
    QCOMPARE(bytes.size(), 258);
    QCOMPARE(quint8(bytes.at(0)), quint8(0));
    QCOMPARE(quint8(bytes.at(255)), quint8(255));
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(ReadWholeFile(path), text + QStringLiteral("\r\n"));
}

void TestHelpers::wholeFileFailures()
{
    kavrel::testsupport::TestFolders folders;
    // A missing file reads as a null string, and writing into a folder that does not exist returns
    // false.
    QCOMPARE(ReadWholeFile(folders.root() + QStringLiteral("/missing.txt")), QString());
    QVERIFY(!WriteWholeText(folders.root() + QStringLiteral("/no/such/folder/x.txt"), QStringLiteral("x")));
}

void TestHelpers::sqlDate_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    // Dates become month/day/year between # signs with no leading zeros, and an invalid date
    // becomes the word Null.
    QTest::newRow("no leading zeros") << QDate(2024, 3, 5) << "#3/5/2024#";
    QTest::newRow("two-digit parts") << QDate(1999, 12, 31) << "#12/31/1999#";
    QTest::newRow("invalid") << QDate() << "Null";
}

void TestHelpers::sqlDate()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(SqlDate(date), expected);
}

void TestHelpers::specialFolder()
{
    // Code 5 maps to the user's documents folder, which must not be empty.
    QCOMPARE(GetSpecialFolder(5), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QVERIFY(!GetSpecialFolder(5).isEmpty());
    QCOMPARE(GetSpecialFolder(0x24), QString()); // the Windows folder has no counterpart
    // An unknown or negative code gives an empty string.
    QCOMPARE(GetSpecialFolder(-1), QString());
}

void TestHelpers::runAndWaitPassesArgumentsUntouched()
{
    kavrel::testsupport::TestFolders folders;
    const QString out = folders.root() + QStringLiteral("/out.txt");
    const QString marker = folders.root() + QStringLiteral("/marker");
    // The argument is full of shell syntax. printf must print it verbatim to the output file, and
    // the marker file must not exist afterwards. Together these show that the argument reached the
    // program as one literal string and was never run by a shell.
    const QString argument = QStringLiteral("a b; touch ") + marker + QStringLiteral(" $(id) `id` > x");
    // RunAndWait returns the child's process id on success, so any value above 0 counts as
    // success.
    const qint64 pid = RunAndWait(QStringLiteral("printf"), { QStringLiteral("%s"), argument }, out);
    QVERIFY(pid > 0);
    QCOMPARE(ReadWholeFile(out), argument);
    QVERIFY(!QFile::exists(marker));
}

void TestHelpers::runAndWaitServesEvents()
{
    bool served = false;
    // The zero-delay timer can only fire if events are processed while RunAndWait waits the 0.3
    // seconds for sleep to finish.
    QTimer::singleShot(0, this, [&served] { served = true; });
    QVERIFY(RunAndWait(QStringLiteral("sleep"), { QStringLiteral("0.3") }) > 0);
    QVERIFY(served);
}

void TestHelpers::runAndWaitUnknownProgram()
{
    // A program that cannot be started, or an empty program name, gives 0 instead of a process id.
    QCOMPARE(RunAndWait(QStringLiteral("/nonexistent/program-kavrel")), qint64(0));
    QCOMPARE(RunAndWait(QString()), qint64(0));
}

void TestHelpers::waitMillisecondsServesEvents()
{
    bool served = false;
    // The timer only fires if WaitMilliseconds processes events during its 50 ms wait rather than
    // blocking.
    QTimer::singleShot(0, this, [&served] { served = true; });
    WaitMilliseconds(50);
    QVERIFY(served);
}

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
