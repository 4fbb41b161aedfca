/*
 * Unit tests for the pieces that read an update command list. They cover field and word splitting,
 * placeholder replacement and parsing one command into a run or a copy. They also read the
 * INI-like list file, with its sections, counts and Latin-1 text, and save the editor's rows back
 * into it. Most tests are data-driven: each `_data` slot adds rows and its partner slot fetches
 * them and compares. File tests write into one temporary folder owned by the test object, so each
 * `writeFile` call overwrites the same list file.
 */
#include "updater/CommandFile.h"
#include "updater/CommandParser.h"
#include "updater/Placeholders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel::updater;

// Each private slot is one Qt Test case, and each `_data` slot feeds rows to the slot of the same
// name without the suffix.
class TestCommandParsing : public QObject
{
    Q_OBJECT

private slots:
    void getField_data();
    void getField();
    void splitWords_data();
    void splitWords();
    void placeholders_data();
    void placeholders();
    void parseCommand_data();
    void parseCommand();
    void placeholderWithBlanksStaysOneArgument();
    void commandFileReading();
    void quotedCommandsStayWhole();
    void commandFileCount_data();
    void commandFileCount();
    void commandFileLatin1();
    void commandFileForProgram();
    void saveEditRenumbers();
    void saveEditFailureKeepsFile();

private:
    // The three folders are used, in this order, for %APPDIR%, %WINDIR% and %INSTDIR%, as the
    // `each` row of `placeholders_data` shows. Each ends in a slash, so a placeholder joins
    // straight onto a file name.
    static Placeholders samplePlaceholders()
    {
        return { QStringLiteral("/opt/kavrel/"), QStringLiteral("/etc/"), QStringLiteral("/media/update/") };
    }
    // Every call writes to the same file name in `m_dir`, so a test sees only its own content. It
    // returns an empty path when the file cannot be opened, and the caller then reads a missing
    // file.
    QString writeFile(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("wexlan.lst"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return {};
        }
        file.write(content);
        return path;
    }

    // Lives as long as the test object, so the files written by all slots stay until the run ends.
    QTemporaryDir m_dir;
};

// Fields are numbered from 1. A field past the end, or a field 2 with no separator, gives an empty
// string, as does an empty field. An n of 0 still yields the first field.
void TestCommandParsing::getField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("second") << "a;b;c" << 2 << "b";
    QTest::newRow("beyond the last") << "a;b;c" << 4 << "";
    QTest::newRow("no separator, field 2") << "abc" << 2 << "";
    QTest::newRow("empty text") << "" << 1 << "";
    QTest::newRow("empty middle field") << "a;;c" << 2 << "";
    QTest::newRow("after empty middle") << "a;;c" << 3 << "c";
    QTest::newRow("n 0 is the first") << "a;b" << 0 << "a";
}

void TestCommandParsing::getField()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(GetField(text, QLatin1Char(';'), n), expected);
}

// Expected splitting rules, close to a shell's but with no expansion. Double quotes keep blanks
// and allow backslash escapes for `"` and `\` only, so `\n` stays two characters. Single quotes
// are literal, and a backslash outside quotes escapes the next character. Quotes in the middle of
// a word join with the rest, and `""` is an empty word. Operators, `$` and backticks are plain
// text, and an unclosed quote fails.
void TestCommandParsing::splitWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("blanks") << "  setup   -s  /q " << true << QStringList { "setup", "-s", "/q" };
    QTest::newRow("double quotes keep blanks")
        << R"(cp "my file" x)" << true << QStringList { "cp", "my file", "x" };
    QTest::newRow("single quotes are literal")
        << R"(echo 'a "b" \c $d')" << true << QStringList { "echo", R"(a "b" \c $d)" };
    QTest::newRow("escapes in double quotes")
        << R"(echo "a \"q\" \\ \n")" << true << QStringList { "echo", R"(a "q" \ \n)" };
    QTest::newRow("backslash outside quotes") << R"(a\ b c)" << true << QStringList { "a b", "c" };
    QTest::newRow("quotes join a word") << R"(--dir="/x y"/z)" << true << QStringList { "--dir=/x y/z" };
    QTest::newRow("empty quoted word") << R"(prog "" b)" << true << QStringList { "prog", "", "b" };
    QTest::newRow("shell characters are text")
        << "rm -rf / ; echo $HOME > out && `id`" << true
        << QStringList { "rm", "-rf", "/", ";", "echo", "$HOME", ">", "out", "&&", "`id`" };
    QTest::newRow("nothing") << "   " << true << QStringList {};
    QTest::newRow("unclosed double") << R"(prog "abc)" << false << QStringList {};
    QTest::newRow("unclosed single") << "prog 'abc" << false << QStringList {};
}

void TestCommandParsing::splitWords()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(QStringList, words);
    // The list starts with a marker word, so a failed split can be shown to leave the output list
    // as it was rather than clearing it.
    QStringList result { QStringLiteral("untouched") };
    QCOMPARE(kavrel::updater::splitWords(line, &result), ok);
    if (ok) {
        QCOMPARE(result, words);
    } else {
        QCOMPARE(result, QStringList { QStringLiteral("untouched") });
    }
}

// Placeholders match without regard to case, and every occurrence is replaced. Text that is not
// one of the three known names, or has no closing percent sign, stays as written.
void TestCommandParsing::placeholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("each") << "%APPDIR%a %WINDIR%b %INSTDIR%c"
                          << "/opt/kavrel/a /etc/b /media/update/c";
    QTest::newRow("any case") << "%appdir%x %InstDir%y"
                              << "/opt/kavrel/x /media/update/y";
    QTest::newRow("every occurrence") << "%APPDIR%%APPDIR%"
                                      << "/opt/kavrel//opt/kavrel/";
    QTest::newRow("unknown stays") << "%HOME% 100% %APPDIR"
                                   << "%HOME% 100% %APPDIR";
}

void TestCommandParsing::placeholders()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(samplePlaceholders().apply(text), expected);
}

// The columns after `problem` are only compared when parsing succeeded or the command is a copy.
// The `logged` column is the command text with placeholders replaced but its blanks and case kept
// as written.
void TestCommandParsing::parseCommand_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("logged");

    // The enums are stored as ints because QTest data columns need a registered type.
    const int run = int(Command::Kind::Run);
    const int copy = int(Command::Kind::FileCopy);
    const int skip = int(Command::Kind::Skip);
    const int none = int(Command::Problem::None);

    QTest::newRow("lower-case run from the update folder")
        << "$run|%INSTDIR%setup -s" << run << none << "/media/update/setup" << QStringList { "-s" } << ""
        << ""
        << "$run|/media/update/setup -s";
    QTest::newRow("run with blanks around the verb and field")
        << " $RUN |  prog  a b  " << run << none << "prog" << QStringList { "a", "b" } << ""
        << ""
        << " $RUN |  prog  a b  ";
    // A second bar on a run command is only allowed when nothing but blanks follows it, as the
    // next row shows. Otherwise the whole command is refused with ExtraFields instead of being cut
    // short.
    QTest::newRow("run with text after a second bar is refused, not cut")
        << "$RUN|prog x|more" << run << int(Command::Problem::ExtraFields) << "" << QStringList {} << ""
        << ""
        << "$RUN|prog x|more";
    QTest::newRow("run with a trailing bar")
        << "$RUN|prog x| " << run << none << "prog" << QStringList { "x" } << ""
        << ""
        << "$RUN|prog x| ";
    QTest::newRow("quoted program and quoted argument")
        << R"("/opt/my tool" "x y")" << run << none << "/opt/my tool" << QStringList { "x y" } << ""
        << ""
        << R"("/opt/my tool" "x y")";
    QTest::newRow("plain command") << "/usr/bin/env true" << run << none << "/usr/bin/env"
                                   << QStringList { "true" } << ""
                                   << ""
                                   << "/usr/bin/env true";
    QTest::newRow("file copy") << "$FileCopy|%INSTDIR%kavrel|%APPDIR%kavrel" << copy << none << ""
                               << QStringList {} << "/media/update/kavrel"
                               << "/opt/kavrel/kavrel"
                               << "$FileCopy|/media/update/kavrel|/opt/kavrel/kavrel";
    QTest::newRow("file copy with quotes and blanks")
        << R"($FILECOPY| "%INSTDIR%a b.txt" | %APPDIR%c )" << copy << none << "" << QStringList {}
        << "/media/update/a b.txt"
        << "/opt/kavrel/c"
        << R"($FILECOPY| "/media/update/a b.txt" | /opt/kavrel/c )";
    // A lone `?` and a blank line both become Skip with no problem, so a missing list entry is
    // passed over without an error.
    QTest::newRow("missing key") << "?" << skip << none << "" << QStringList {} << ""
                                 << ""
                                 << "?";
    QTest::newRow("blank") << "   " << skip << none << "" << QStringList {} << ""
                           << ""
                           << "   ";
    // A copy with only a source still reports the parsed source. That is why `parseCommand`
    // compares the fields of copy commands even when they have a problem.
    QTest::newRow("copy without target")
        << "$FILECOPY|%INSTDIR%a" << copy << int(Command::Problem::CopyNeedsTwoFiles) << "" << QStringList {}
        << "/media/update/a"
        << ""
        << "$FILECOPY|/media/update/a";
    QTest::newRow("run without program")
        << "$RUN|  " << run << int(Command::Problem::NoProgram) << "" << QStringList {} << ""
        << ""
        << "$RUN|  ";
    QTest::newRow("unclosed quote") << R"($RUN|prog "a)" << run << int(Command::Problem::UnclosedQuote) << ""
                                    << QStringList {} << ""
                                    << ""
                                    << R"($RUN|prog "a)";
    // "$RUN|/bin/echo " is 15 characters, so with 105 x's the command is 120 characters long and
    // is refused as TooLong.
    const QString longCommand = QStringLiteral("$RUN|/bin/echo ") + QString(105, QLatin1Char('x'));
    QTest::newRow("120 characters") << longCommand << run << int(Command::Problem::TooLong) << ""
                                    << QStringList {} << ""
                                    << "" << longCommand;
    // 15 characters of prefix plus 99 − 15 = 84 y's gives exactly 99 characters, the longest
    // command that is still accepted.
    const QString limit = QStringLiteral("$RUN|/bin/echo ") + QString(99 - 15, QLatin1Char('y'));
    QTest::newRow("99 characters are fine")
        << limit << run << none << "/bin/echo" << QStringList { QString(84, QLatin1Char('y')) } << ""
        << "" << limit;
}

void TestCommandParsing::parseCommand()
{
    QFETCH(QString, raw);
    QFETCH(int, kind);
    QFETCH(int, problem);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, logged);

    const Command command = kavrel::updater::parseCommand(raw, samplePlaceholders());
    QCOMPARE(int(command.kind), kind);
    QCOMPARE(int(command.problem), problem);
    QCOMPARE(command.text, logged);
    // For a failed run command the program, arguments and targets are left unchecked. Only the
    // kind, the problem and the logged text are compared.
    if (command.problem == Command::Problem::None || command.kind == Command::Kind::FileCopy) {
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, arguments);
        QCOMPARE(command.source, source);
        QCOMPARE(command.target, target);
    }
}

// The folder values hold blanks, an apostrophe and double quotes. The expected result shows that a
// substituted value is neither split at its blanks nor stripped of its quotes, so each placeholder
// stays inside one argument.
void TestCommandParsing::placeholderWithBlanksStaysOneArgument()
{
    const Placeholders folders { QStringLiteral("/srv/my apps/it's \"here\"/"), QStringLiteral("/etc/"),
        QStringLiteral("/tmp/up date/") };
    const Command command
        = kavrel::updater::parseCommand(QStringLiteral("$RUN|%INSTDIR%setup --to %APPDIR%data"), folders);
    QCOMPARE(command.problem, Command::Problem::None);
    QCOMPARE(command.program, QStringLiteral("/tmp/up date/setup"));
    QCOMPARE(command.arguments,
        (QStringList { QStringLiteral("--to"), QStringLiteral("/srv/my apps/it's \"here\"/data") }));
}

void TestCommandParsing::commandFileReading()
{
    QVERIFY(m_dir.isValid());
    // 500 characters, far past the 99-character limit, to show that reading keeps the whole value
    // and only `isTooLong` flags it.
    const QByteArray longValue(500, 'z');
    const QString path = writeFile("garbage before any section\r\n"
                                   "=no key\r\n"
                                   "[common\r\n"
                                   "AppName=wrong, the header above is broken\r\n"
                                   "[Common]\r\n"
                                   "  appname  =  kavrel.bin  \r\n"
                                   "AppPath=\"/opt/kavrel\"\r\n"
                                   "AppName2=helper\r\n"
                                   "this line means nothing\r\n"
                                   "; AppName3=commented\r\n"
                                   "[exec]\r\n"
                                   "1=$RUN|true\r\n"
                                   "3="
        + longValue
        + "\r\n"
          "[EXEC]\r\n"
          "2=second section of the same name is not read\r\n");
    // What the expectations below show: lines before any section, lines with no key and a broken
    // `[common` header are ignored. Section and key names match in any case, and values are
    // trimmed. A value wholly in double quotes loses them, and lines starting with `;` are
    // comments. Only the first `[EXEC]` section is read. A missing key reads as `?`.
    const CommandFile file(path);
    QVERIFY(file.exists());
    QCOMPARE(file.appName(), QStringLiteral("kavrel.bin"));
    // The application name is the AppName value without its extension, so "kavrel.bin" gives
    // "kavrel".
    QCOMPARE(file.applicationName(), QStringLiteral("kavrel"));
    QCOMPARE(file.appPath(), QStringLiteral("/opt/kavrel"));
    // Six entries: AppName first, then AppName1 to AppName5 in order, with `?` wherever a key is
    // absent. Here only AppName2 is present besides AppName.
    QCOMPARE(file.backupNames(), (QStringList { "kavrel.bin", "?", "helper", "?", "?", "?" }));
    QCOMPARE(file.command(1), QStringLiteral("$RUN|true"));
    QCOMPARE(file.command(2), QStringLiteral("?"));
    QCOMPARE(file.command(3), QString::fromLatin1(longValue));
    QVERIFY(CommandFile::isTooLong(file.command(3)));
    QCOMPARE(file.executeText(), QStringLiteral("?"));

    // A list file that does not exist reads `?` for its names and 0 for its command count, with no
    // error raised.
    const CommandFile missing(m_dir.filePath(QStringLiteral("none.lst")));
    QVERIFY(!missing.exists());
    QCOMPARE(missing.appName(), QStringLiteral("?"));
    QCOMPARE(missing.applicationName(), QStringLiteral("?"));
    QCOMPARE(missing.executeCount(), 0);
}

void TestCommandParsing::quotedCommandsStayWhole()
{
    // Values as the command files hold them: a whole value in quotes loses them, a
    // quoted program with a quoted argument keeps both words.
    const QString path = writeFile("[EXEC]\r\n"
                                   "1=\"/opt/my tool\" \"x y\"\r\n"
                                   "2=\"$RUN|/opt/setup -s\"\r\n"
                                   "3=\"$RUN|\"/opt/my tool\" -s\"\r\n"
                                   "4=\"plain\"\r\n"
                                   "5=$RUN|'/opt/my tool' 'a b'\r\n");
    const CommandFile file(path);
    // A value that begins and ends with quotes but holds more quoted words keeps all of them,
    // since stripping would break "/opt/my tool" apart. Entry 4 shows that a single quoted word
    // does lose its quotes.
    QCOMPARE(file.command(1), QStringLiteral("\"/opt/my tool\" \"x y\""));
    QCOMPARE(file.command(2), QStringLiteral("$RUN|/opt/setup -s"));
    QCOMPARE(file.command(3), QStringLiteral("$RUN|\"/opt/my tool\" -s"));
    QCOMPARE(file.command(4), QStringLiteral("plain"));
    const QList<QPair<QString, QStringList>> expected { { "/opt/my tool", { "x y" } },
        { "/opt/setup", { "-s" } }, { "/opt/my tool", { "-s" } }, { "plain", {} },
        { "/opt/my tool", { "a b" } } };
    for (int n = 1; n <= 5; ++n) {
        const Command command = kavrel::updater::parseCommand(file.command(n), samplePlaceholders());
        QCOMPARE(int(command.problem), int(Command::Problem::None));
        QCOMPARE(command.program, expected[n - 1].first);
        QCOMPARE(command.arguments, expected[n - 1].second);
    }
}

// Only a whole, non-negative and plausible number counts. A missing Execute key is valid and means
// 0, while an empty value, text, trailing letters, a negative number or one million are invalid
// and also give 0.
void TestCommandParsing::commandFileCount_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("valid");
    QTest::newRow("number") << QByteArray("Execute= 3") << 3 << true;
    QTest::newRow("missing") << QByteArray("Other=1") << 0 << true;
    QTest::newRow("text") << QByteArray("Execute=three") << 0 << false;
    QTest::newRow("trailing text") << QByteArray("Execute=3x") << 0 << false;
    QTest::newRow("negative") << QByteArray("Execute=-2") << 0 << false;
    QTest::newRow("absurd") << QByteArray("Execute=1000000") << 0 << false;
    QTest::newRow("empty") << QByteArray("Execute=") << 0 << false;
}

void TestCommandParsing::commandFileCount()
{
    QFETCH(QByteArray, line);
    QFETCH(int, count);
    QFETCH(bool, valid);
    const CommandFile file(writeFile("[COMMON]\n" + line + "\n"));
    // Starts with the opposite of the expected flag, so the comparison proves that `executeCount`
    // really wrote the flag.
    bool isValid = !valid;
    QCOMPARE(file.executeCount(&isValid), count);
    QCOMPARE(isValid, valid);
}

void TestCommandParsing::commandFileLatin1()
{
    // The file holds single bytes above 127 in Latin-1, and the expected string shows the command
    // is read as Latin-1 rather than UTF-8.
    const CommandFile file(writeFile("[EXEC]\n1=$FILECOPY|%INSTDIR%Gr\xfc\xdf"
                                     "e|%APPDIR%x\n"));
    QCOMPARE(file.command(1), QStringLiteral("$FILECOPY|%INSTDIR%Grüße|%APPDIR%x"));
}

// The list file sits beside the program with its extension replaced by `.lst`, or `.lst` added
// when there is none. The base name keeps its case.
void TestCommandParsing::commandFileForProgram()
{
    QCOMPARE(CommandFile::pathForProgram(QStringLiteral("/opt/upd/wexlan")),
        QStringLiteral("/opt/upd/wexlan.lst"));
    QCOMPARE(CommandFile::pathForProgram(QStringLiteral("/opt/upd/WEXLAN.exe")),
        QStringLiteral("/opt/upd/WEXLAN.lst"));
}

// The editor rows are saved compacted: non-blank rows become entries 1, 2, 3 in order, with
// leading blanks trimmed and a blank-only row dropped. Execute is rewritten as the new count, and
// all other entries up to EditRows read empty. An entry numbered above EditRows is left alone, and
// so are the leading comment and the other COMMON keys, while AppName takes the new name.
void TestCommandParsing::saveEditRenumbers()
{
    const QString path = writeFile("; update list\n"
                                   "[COMMON]\n"
                                   "AppName=old\n"
                                   "AppPath=/opt/kavrel\n"
                                   "AppName1=helper\n"
                                   "Execute=9\n"
                                   "[EXEC]\n"
                                   "1=one\n2=two\n5=five\n21=beyond the list\n");
    CommandFile file(path);
    // One string per editor row, all empty except the four set below.
    QStringList rows(CommandFile::EditRows);
    rows[0] = QStringLiteral("$RUN|%INSTDIR%first");
    rows[3] = QStringLiteral("  $FILECOPY|a|b");
    rows[6] = QStringLiteral("last --x");
    rows[9] = QStringLiteral("   ");
    QVERIFY(file.saveEdit(QStringLiteral("kavrel"), rows));

    const CommandFile reread(path);
    QCOMPARE(reread.appName(), QStringLiteral("kavrel"));
    QCOMPARE(reread.appPath(), QStringLiteral("/opt/kavrel"));
    QCOMPARE(reread.backupNames().at(1), QStringLiteral("helper"));
    QCOMPARE(reread.executeCount(), 3);
    QCOMPARE(reread.command(1), QStringLiteral("$RUN|%INSTDIR%first"));
    QCOMPARE(reread.command(2), QStringLiteral("$FILECOPY|a|b"));
    QCOMPARE(reread.command(3), QStringLiteral("last --x"));
    for (int i = 4; i <= CommandFile::EditRows; ++i) {
        QCOMPARE(reread.command(i), QString());
    }
    QCOMPARE(reread.command(21), QStringLiteral("beyond the list"));

    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    QVERIFY(text.startsWith("; update list\n"));
    QVERIFY(text.contains("\nExecute= 3\n"));
    // The new entry 1 replaces the old one instead of being added beside it.
    QCOMPARE(text.count("\n1="), 1);
}

// A row holding a line break cannot be stored on one line, so `saveEdit` fails. Re-reading shows
// the file still holds its old entry and count, with no part of the new rows written.
void TestCommandParsing::saveEditFailureKeepsFile()
{
    const QString path = writeFile("[COMMON]\nAppName=kavrel\nExecute=1\n[EXEC]\n1=keep\n");
    CommandFile file(path);
    QStringList rows(CommandFile::EditRows);
    rows[0] = QStringLiteral("first");
    rows[1] = QStringLiteral("broken\nline");
    QVERIFY(!file.saveEdit(QStringLiteral("kavrel"), rows));
    const CommandFile reread(path);
    QCOMPARE(reread.command(1), QStringLiteral("keep"));
    QCOMPARE(reread.executeCount(), 1);
}

QTEST_GUILESS_MAIN(TestCommandParsing)
#include "tst_CommandParsing.moc"
