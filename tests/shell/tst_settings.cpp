/*
 * Qt Test cases for the per-workstation settings: where the INI file lives, what ReadSettings
 * fills in when keys are missing or malformed, how WriteSettings and the single-key savers rewrite
 * that file, and the helpers HasFlag, ReadLocaleFormats and LeadingNumber. Most cases build a
 * throwaway folder tree with TestFolders and point an AppState at it through prepare. They may lay
 * down an INI with writeIni, then call the code under test and inspect AppState::settings or the
 * raw bytes from readIni. The order matters: programPath and computerName must be set before
 * WorkstationIni can name the file, and the file must exist before ReadSettings runs for its
 * content to be seen.
 */
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kavrel::shell;
using kavrel::testsupport::TestFolders;

// QTest runs each private slot as one test; a slot ending in _data supplies rows that QFETCH reads
// in the slot of the same name without the suffix.
class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Sets a temporary program folder and a fixed computer name, so WorkstationIni resolves to
    // <program>/WS/KASSE1/KAVREL.ini, the layout checked in workstationIniPath.
    static void prepare(AppState& state, const TestFolders& folders)
    {
        state.programPath = folders.programPath();
        state.computerName = QStringLiteral("KASSE1");
    }
    // Creates the WS/<computer> folders first, since a fresh TestFolders has none. QVERIFY in this
    // void helper returns only from the helper, so a failed open does not by itself stop the
    // calling test.
    static void writeIni(const AppState& state, const QByteArray& content)
    {
        const QString path = WorkstationIni(state);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Yields an empty array when the file cannot be opened, so the later comparisons fail instead
    // of reading a missing file.
    static QByteArray readIni(const AppState& state)
    {
        QFile file(WorkstationIni(state));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // The path is built as program folder, WS, computer name, then a base name plus .ini; the base
    // name is KAVREL unless a second argument such as SKAVREL replaces it.
    void workstationIniPath()
    {
        AppState state;
        state.programPath = QStringLiteral("/opt/scale");
        state.computerName = QStringLiteral("KASSE1");
        QCOMPARE(WorkstationIni(state), QStringLiteral("/opt/scale/WS/KASSE1/KAVREL.ini"));
        QCOMPARE(WorkstationIni(state, QStringLiteral("SKAVREL")),
            QStringLiteral("/opt/scale/WS/KASSE1/SKAVREL.ini"));
    }

    // With no INI present, text fields get the marker ?, ip stays empty and numbers take the fixed
    // defaults below; a dataPath of ? counts as not valid.
    void firstStartDefaults()
    {
        TestFolders folders;
        AppState state;
        prepare(state, folders);
        ReadSettings(state);
        const Settings& s = state.settings;
        QCOMPARE(state.programPath, folders.programPath());
        QCOMPARE(state.computerName, QStringLiteral("KASSE1"));
        QCOMPARE(s.dataPath, QStringLiteral("?"));
        QVERIFY(!s.dataPathValid);
        QCOMPARE(s.scalecomPath, QStringLiteral("?"));
        QCOMPARE(s.flags, qint64(0));
        QCOMPARE(s.language, 1);
        QCOMPARE(s.position, QStringLiteral("?"));
        QCOMPARE(s.version, QStringLiteral("?"));
        QCOMPARE(s.comPort, 1);
        QCOMPARE(s.testMode, 0);
        QCOMPARE(s.keyboard, 0);
        QCOMPARE(s.stdPort, 1);
        QCOMPARE(s.ip, QString());
        QCOMPARE(s.bgColor, 9107443);
        QCOMPARE(s.standardPrinter, QStringLiteral("?"));
        QCOMPARE(s.scalePort, 3000);
        QCOMPARE(s.backPort, 3001);
        // Reading never creates anything.
        QVERIFY(!QFileInfo::exists(folders.programPath() + QStringLiteral("/WS")));
    }

    // With programPath empty, ReadSettings takes it from KAVREL_PROGRAM_PATH and fills in a
    // computer name itself; the variable is removed straight after so later tests do not see it.
    void programFolderAndComputerName()
    {
        TestFolders folders;
        // Two trailing separators are appended so the comparison below proves they are stripped.
        qputenv("KAVREL_PROGRAM_PATH", (folders.programPath() + QStringLiteral("//")).toUtf8());
        AppState state;
        ReadSettings(state);
        qunsetenv("KAVREL_PROGRAM_PATH");
        QCOMPARE(state.programPath, folders.programPath());
        QVERIFY(!state.computerName.isEmpty());

        // A program folder given with trailing separators loses them.
        AppState preset;
        preset.programPath = folders.programPath() + QStringLiteral("/");
        ReadSettings(preset);
        QCOMPARE(preset.programPath, folders.programPath());
    }

    // Rows for dataPathValid: a value starting with ? or an empty value is not valid. An empty
    // value stays empty rather than becoming ?, while a missing key or a key in another section
    // leaves the default ?.
    void dataPathValidity_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("dataPath");
        QTest::addColumn<bool>("valid");
        QTest::newRow("configured") << QByteArray("[Database]\nDatapath=/srv/kavrel/\n") << "/srv/kavrel/"
                                    << true;
        QTest::newRow("question mark") << QByteArray("[Database]\nDatapath=?\n") << "?" << false;
        QTest::newRow("question mark before a folder")
            << QByteArray("[Database]\nDatapath=?/srv/kavrel/\n") << "?/srv/kavrel/" << false;
        QTest::newRow("question mark x") << QByteArray("[Database]\nDatapath=?x\n") << "?x" << false;
        QTest::newRow("empty") << QByteArray("[Database]\nDatapath=\n") << "" << false;
        QTest::newRow("missing key") << QByteArray("[Database]\nOther=1\n") << "?" << false;
        QTest::newRow("other section") << QByteArray("[General]\nDatapath=/srv/\n") << "?" << false;
    }

    void dataPathValidity()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, dataPath);
        QFETCH(bool, valid);
        TestFolders folders;
        AppState state;
        prepare(state, folders);
        writeIni(state, content);
        ReadSettings(state);
        QCOMPARE(state.settings.dataPath, dataPath);
        QCOMPARE(state.settings.dataPathValid, valid);
    }

    // Rows for the numeric keys of [General]. Leading blanks are skipped and leading digits are
    // taken, so 3abc gives 3. Language=12 or text falls back to 1, bgColor 0 or text keeps its
    // default, ScalePort=0 gives 3000, BackPort=70000 gives 3001, and StdPort keeps -1.
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("language with leading blank") << QByteArray("Language= 2") << "language" << qint64(2);
        QTest::newRow("language leading digits") << QByteArray("Language=3abc") << "language" << qint64(3);
        QTest::newRow("language out of range") << QByteArray("Language=12") << "language" << qint64(1);
        QTest::newRow("language not a number") << QByteArray("Language=de") << "language" << qint64(1);
        QTest::newRow("flags") << QByteArray("Flags= 132") << "flags" << qint64(132);
        QTest::newRow("flags high bit") << QByteArray("Flags= 65536") << "flags" << qint64(65536);
        QTest::newRow("flags garbage") << QByteArray("Flags=abc") << "flags" << qint64(0);
        QTest::newRow("com port") << QByteArray("COM-Port= 4") << "comPort" << qint64(4);
        QTest::newRow("std port negative") << QByteArray("StdPort=-1") << "stdPort" << qint64(-1);
        QTest::newRow("bgColor zero") << QByteArray("bgColor=0") << "bgColor" << qint64(9107443);
        QTest::newRow("bgColor not a number") << QByteArray("bgColor=yellow") << "bgColor" << qint64(9107443);
        QTest::newRow("bgColor set") << QByteArray("bgColor= 255") << "bgColor" << qint64(255);
        QTest::newRow("scale port") << QByteArray("ScalePort=4000") << "scalePort" << qint64(4000);
        QTest::newRow("scale port zero") << QByteArray("ScalePort=0") << "scalePort" << qint64(3000);
        QTest::newRow("back port too big") << QByteArray("BackPort=70000") << "backPort" << qint64(3001);
        QTest::newRow("back port") << QByteArray("BackPort= 4001") << "backPort" << qint64(4001);
    }

    // Writes one line under [General] and reads it back. The named field is then looked up in a
    // table of the integer settings, so one data table covers fields of different types; the
    // contains check catches a misspelled field name in the rows.
    void numbers()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, field);
        QFETCH(qint64, expected);
        TestFolders folders;
        AppState state;
        prepare(state, folders);
        writeIni(state, "[General]\n" + line + "\n");
        ReadSettings(state);
        const Settings& s = state.settings;
        const QHash<QString, qint64> values = {
            { QStringLiteral("language"), s.language },
            { QStringLiteral("flags"), s.flags },
            { QStringLiteral("comPort"), s.comPort },
            { QStringLiteral("stdPort"), s.stdPort },
            { QStringLiteral("bgColor"), s.bgColor },
            { QStringLiteral("scalePort"), s.scalePort },
            { QStringLiteral("backPort"), s.backPort },
        };
        QVERIFY(values.contains(field));
        QCOMPARE(values.value(field), expected);
    }

    // Section and key names match regardless of case ([general], IP, [DATABASE], DATAPATH). The
    // blanks around IP are dropped while the inner blanks of Position stay, and a 500-character
    // data path (/srv/ plus 495 letters) is cut to its first 99 characters.
    void textsAreReadAsStored()
    {
        TestFolders folders;
        AppState state;
        prepare(state, folders);
        const QByteArray longPath = "/srv/" + QByteArray(495, 'd');
        writeIni(state,
            "[general]\nposition=120 , 90 , 9000 , 6000\nIP= 192.168.1.20 \nScalecomPath=/opt/scalecom/\n"
            "[DATABASE]\nDATAPATH="
                + longPath + "\n[Printer]\nStandard=Label printer\n");
        ReadSettings(state);
        const Settings& s = state.settings;
        QCOMPARE(s.position, QStringLiteral("120 , 90 , 9000 , 6000"));
        QCOMPARE(s.ip, QStringLiteral("192.168.1.20"));
        QCOMPARE(s.scalecomPath, QStringLiteral("/opt/scalecom/"));
        QCOMPARE(s.standardPrinter, QStringLiteral("Label printer"));
        QCOMPARE(s.dataPath, QString::fromLatin1(longPath.left(99)));
    }

    // Starting from defaults, WriteSettings must create WS/KASSE1 and the INI. The exact bytes
    // show what it writes: Language, Flags, COM-Port, StdPort, IP and ScalecomPath in [General], a
    // blank line, then Datapath in [Database], with numbers written after a blank. It also
    // recomputes dataPathValid, and a second AppState reads the values back.
    void writeCreatesWorkstationFolders()
    {
        TestFolders folders;
        AppState state;
        prepare(state, folders);
        ReadSettings(state);
        Settings& s = state.settings;
        s.language = 2;
        s.flags = 132;
        s.stdPort = 3;
        s.ip = QStringLiteral("10.0.0.5");
        s.scalecomPath = folders.programPath() + QStringLiteral("/Scalecom/");
        s.dataPath = QStringLiteral("/srv/kavrel/");
        QVERIFY(!QFileInfo::exists(folders.programPath() + QStringLiteral("/WS")));

        QVERIFY(WriteSettings(state));
        QVERIFY(s.dataPathValid);
        QCOMPARE(readIni(state),
            QByteArray("[General]\nLanguage= 2\nFlags= 132\nCOM-Port= 1\nStdPort= 3\n"
                       "IP=10.0.0.5\nScalecomPath=")
                + folders.programPath().toUtf8() + "/Scalecom/\n\n[Database]\nDatapath=/srv/kavrel/\n");

        AppState again;
        prepare(again, folders);
        ReadSettings(again);
        QCOMPARE(again.settings.language, 2);
        QCOMPARE(again.settings.flags, qint64(132));
        QCOMPARE(again.settings.stdPort, 3);
        QCOMPARE(again.settings.dataPath, QStringLiteral("/srv/kavrel/"));
        QVERIFY(again.settings.dataPathValid);
    }

    // A leading comment line, keys that WriteSettings does not write and other sections all
    // survive, and the existing Language line is replaced where it stands rather than appended.
    void writeKeepsUnwrittenKeys()
    {
        TestFolders folders;
        AppState state;
        prepare(state, folders);
        writeIni(state,
            "; set up by the dealer\n[General]\nPosition=1 , 2 , 3 , 4\nbgColor= 255\nLanguage= 1\n"
            "[Printer]\nStandard=Laser\n");
        ReadSettings(state);
        state.settings.language = 3;
        QVERIFY(WriteSettings(state));
        const QByteArray ini = readIni(state);
        QVERIFY(ini.startsWith("; set up by the dealer\n[General]\nPosition=1 , 2 , 3 , 4\nbgColor= 255\n"
                               "Language= 3\n"));
        QVERIFY(ini.contains("[Printer]\nStandard=Laser\n"));
    }

    // A plain file in place of the program folder makes folder creation fail, so both writers must
    // return false, and SavePositionText must leave settings.position at its default when its
    // write failed.
    void writeFailureIsReported()
    {
        TestFolders folders;
        AppState state;
        // The program folder is a file: no workstation folder can be made below it.
        state.programPath = folders.root() + QStringLiteral("/blocked");
        QFile blocker(state.programPath);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        state.computerName = QStringLiteral("KASSE1");
        QVERIFY(!WriteSettings(state));
        QVERIFY(!SavePositionText(state, QStringLiteral("1 , 2 , 3 , 4")));
        QCOMPARE(state.settings.position, QStringLiteral("?"));
    }

    // SavePositionText appends Position to the existing [General] section and updates
    // settings.position; SaveStandardPrinter adds a [Printer] section after a blank line. A
    // printer name of only blanks is stored and kept as ?.
    void positionAndPrinter()
    {
        TestFolders folders;
        AppState state;
        prepare(state, folders);
        writeIni(state, "[General]\nLanguage= 1\n");
        QVERIFY(SavePositionText(state, QStringLiteral("120 , 90 , 9000 , 6000")));
        QCOMPARE(state.settings.position, QStringLiteral("120 , 90 , 9000 , 6000"));
        QVERIFY(SaveStandardPrinter(state, QStringLiteral("Label B")));
        QCOMPARE(readIni(state),
            QByteArray(
                "[General]\nLanguage= 1\nPosition=120 , 90 , 9000 , 6000\n\n[Printer]\nStandard=Label B\n"));
        QVERIFY(SaveStandardPrinter(state, QStringLiteral("  ")));
        QCOMPARE(state.settings.standardPrinter, QStringLiteral("?"));
        QVERIFY(readIni(state).endsWith("[Printer]\nStandard=?\n"));
    }

    // HasFlag is true only when every bit of the mask is set: 132 is 128 plus 4, so it contains 4,
    // but 4 or 128 alone lack 132; an empty mask always matches.
    void hasFlag_data()
    {
        QTest::addColumn<qint64>("flags");
        QTest::addColumn<qint64>("mask");
        QTest::addColumn<bool>("set");
        QTest::newRow("132 has 132") << qint64(132) << qint64(132) << true;
        QTest::newRow("132 has 4") << qint64(132) << qint64(4) << true;
        QTest::newRow("132 lacks 16") << qint64(132) << qint64(16) << false;
        QTest::newRow("4 lacks 132") << qint64(4) << qint64(132) << false;
        QTest::newRow("128 lacks 132") << qint64(128) << qint64(132) << false;
        QTest::newRow("all bits") << qint64(0xFFFF) << qint64(16 | 32 | 64) << true;
        QTest::newRow("65536") << qint64(65536) << qint64(65536) << true;
        QTest::newRow("empty mask") << qint64(0) << qint64(0) << true;
    }

    // Both overloads are checked: the one-argument form reads the flags of the AppState made
    // current by makeCurrent, the other takes the Settings directly.
    void hasFlag()
    {
        QFETCH(qint64, flags);
        QFETCH(qint64, mask);
        QFETCH(bool, set);
        AppState state;
        state.makeCurrent();
        state.settings.flags = flags;
        QCOMPARE(HasFlag(mask), set);
        QCOMPARE(HasFlag(state.settings, mask), set);
    }

    // Rows mapping the program language to a decimal separator: languages 1 and 4 give a comma, 2
    // and 3 a point.
    void localeFormatsWithoutRegionalSettings_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QChar>("decimal");
        QTest::newRow("German") << 1 << QChar(u',');
        QTest::newRow("Swiss German") << 2 << QChar(u'.');
        QTest::newRow("English") << 3 << QChar(u'.');
        QTest::newRow("Dutch") << 4 << QChar(u',');
    }

    // Under a C/POSIX locale the program language decides.
    void localeFormatsWithoutRegionalSettings()
    {
        QFETCH(int, language);
        QFETCH(QChar, decimal);
        AppState state;
        state.settings.language = language;
        ReadLocaleFormats(state, QLocale::c());
        QCOMPARE(state.locale.decimalChar, decimal);
    }

    // With a real locale its own conventions win: decimal and money separators follow the locale,
    // and the date separator and short date format come from its short date format, for example -
    // for Dutch.
    void localeFormats_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QChar>("decimal");
        QTest::addColumn<QString>("separator");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QChar(u',') << ".";
        QTest::newRow("Swiss German") << QLocale(QLocale::German, QLocale::Switzerland) << QChar(u'.') << ".";
        QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates) << QChar(u'.') << "/";
        QTest::newRow("Dutch") << QLocale(QLocale::Dutch, QLocale::Netherlands) << QChar(u',') << "-";
    }

    void localeFormats()
    {
        QFETCH(QLocale, locale);
        QFETCH(QChar, decimal);
        QFETCH(QString, separator);
        AppState state;
        ReadLocaleFormats(state, locale);
        QCOMPARE(state.locale.decimalChar, decimal);
        QCOMPARE(state.locale.moneyDecimalChar, decimal);
        QCOMPARE(state.locale.dateSeparator, separator);
        QCOMPARE(state.locale.shortDateFormat, locale.dateFormat(QLocale::ShortFormat));
    }

    // LeadingNumber skips leading blanks, accepts a minus sign, stops at the first non-digit and
    // gives 0 when there are no digits. The last row shows an overlong run of digits is capped at
    // 18 nines.
    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::newRow("blank first") << " 1" << qint64(1);
        QTest::newRow("negative") << "-1" << qint64(-1);
        QTest::newRow("trailing text") << "12 , 5" << qint64(12);
        QTest::newRow("no digits") << "abc" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("huge") << "99999999999999999999999999" << qint64(999999999999999999);
    }

    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(LeadingNumber(text), value);
    }
};

// QTEST_GUILESS_MAIN supplies a main without a GUI application that runs every slot; the moc
// include provides the Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
