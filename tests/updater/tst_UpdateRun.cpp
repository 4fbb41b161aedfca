/*
 * End-to-end tests of an update run and its helpers. Each test builds a throw-away installation,
 * registry record, desktop entries and command list with `UpdateFixture`, runs `UpdateRun`, and
 * then checks the outcome, the files in the application folder and the exact log lines. A run
 * follows a fixed order: header and environment, locating the application folder, writing the
 * backup, then the commands one by one, with the log written into the application folder once that
 * folder is known. The smaller tests cover text tables, locale to language mapping, folder
 * resolution and where the command list is looked for.
 */
#include "UpdateFixture.h"

#include "updater/ApplicationLocator.h"
#include "updater/FileOperations.h"
#include "updater/SystemInfo.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateTexts.h"

#include <QDir>
#include <QtTest>

using namespace kavrel::updater;
using kavrel::updater::test::UpdateFixture;

namespace {

// The list used by most runs. Entry 1 replaces the program, and entry 2 runs the fixture's script
// with a single-quoted argument that must arrive as one word. AppName2 names a file that does not
// exist, so the backup logs it as not saved. AppPath is only logged, and the application folder
// comes from the registry record instead.
const QByteArray StandardList = "[COMMON]\n"
                                "AppName=kavrel\n"
                                "AppPath=/opt/kavrel\n"
                                "AppName1=kavrel-helper\n"
                                "AppName2=missing-file\n"
                                "Execute=4\n"
                                "[EXEC]\n"
                                "1=$FILECOPY|%INSTDIR%kavrel|%APPDIR%kavrel\n"
                                "2=$run|%INSTDIR%setup.sh %APPDIR%ran.txt --mode 'a b'\n"
                                "3=/bin/true\n"
                                "4=true\n";

// Blank lines are dropped, so the comparisons below see only lines with text.
QStringList lines(const QString& log)
{
    return log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList backupFolders(const QString& appDir)
{
    // Sorted by name, so a second backup with a `-2` suffix follows the first one.
    return QDir(appDir + QStringLiteral("Backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestUpdateRun : public QObject
{
    Q_OBJECT

private slots:
    void texts();
    void languageForLocale_data();
    void languageForLocale();
    void folderFrom();
    void registryFileFollowsXdg();
    void installedListLiesInProgramFolder_data();
    void installedListLiesInProgramFolder();
    void completeRun();
    void twoRunsInOneSecond();
    void failuresAreLoggedAndTheRunGoesOn();
    void brokenListChangesNothing_data();
    void brokenListChangesNothing();
    void applicationNotFound_data();
    void applicationNotFound();
    void missingCommandFileIsNamed();
    void missingApplicationFolder();
    void desktopEntryFindsApplication();
    void backupFailureStopsBeforeCommands();
    void cancelStopsBeforeNextCommand();
    void applicationFolderIsWhereTheProgramsAre_data();
    void applicationFolderIsWhereTheProgramsAre();
};

void TestUpdateRun::texts()
{
    // Walks every id from InstallCaption to DateFormat. This relies on the Text values in that
    // range being contiguous. Each text must be non-empty in all four languages, and the id is
    // printed when one is missing.
    for (int id = int(Text::InstallCaption); id <= int(Text::DateFormat); ++id) {
        for (Language language :
            { Language::German, Language::SwissGerman, Language::English, Language::Dutch }) {
            QVERIFY2(!text(Text(id), language).isEmpty(), qPrintable(QString::number(id)));
        }
    }
    QCOMPARE(text(Text::InstallCaption, Language::German), QStringLiteral("Update ausführen"));
    QCOMPARE(text(Text::EditClose, Language::SwissGerman), QStringLiteral("Schliessen"));
}

// Swiss German is picked by the country, Dutch by the language alone, and English for English
// locales. Every other locale, including "C", falls back to German.
void TestUpdateRun::languageForLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("language");
    QTest::newRow("German") << "de_DE" << int(Language::German);
    QTest::newRow("Swiss German") << "de_CH" << int(Language::SwissGerman);
    QTest::newRow("Dutch") << "nl_BE" << int(Language::Dutch);
    QTest::newRow("English") << "en_GB" << int(Language::English);
    QTest::newRow("other") << "fr_FR" << int(Language::German);
    QTest::newRow("C") << "C" << int(Language::German);
}

void TestUpdateRun::languageForLocale()
{
    QFETCH(QString, locale);
    QFETCH(int, language);
    QCOMPARE(int(kavrel::updater::languageForLocale(QLocale(locale))), language);
}

void TestUpdateRun::folderFrom()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    const QString named = fx.path(QStringLiteral("opt/kavrel"));
    QVERIFY(QDir().mkpath(named));
    // Linking into `bin` fails while that folder does not exist yet. In that case the `||` creates
    // the folder and tries the link once more.
    QVERIFY(QFile::link(fx.appDir() + QStringLiteral("kavrel"), fx.path(QStringLiteral("bin/kavrel")))
        || (QDir().mkpath(fx.path(QStringLiteral("bin")))
            && QFile::link(fx.appDir() + QStringLiteral("kavrel"), fx.path(QStringLiteral("bin/kavrel")))));

    // A folder named like the program stays whole.
    QCOMPARE(
        ApplicationLocator::folderFrom(named, QStringLiteral("kavrel"), false), named + QLatin1Char('/'));
    QCOMPARE(ApplicationLocator::folderFrom(named + QLatin1Char('/'), QStringLiteral("KAVREL"), false),
        named + QLatin1Char('/'));
    // A registry value naming the program file itself gives its folder.
    QCOMPARE(ApplicationLocator::folderFrom(
                 fx.appDir() + QStringLiteral("kavrel"), QStringLiteral("Kavrel"), false),
        fx.appDir());
    // A program path found on the desktop leads to the real installation.
    QCOMPARE(
        ApplicationLocator::folderFrom(fx.path(QStringLiteral("bin/kavrel")), QStringLiteral("kavrel"), true),
        fx.appDir());
    QCOMPARE(ApplicationLocator::folderFrom(QString(), QStringLiteral("kavrel"), true), QString());
}

// The fixture set XDG_CONFIG_HOME and XDG_DATA_HOME to its own folders, so both paths must resolve
// inside the fixture.
void TestUpdateRun::registryFileFollowsXdg()
{
    UpdateFixture fx;
    QCOMPARE(SystemInfo::registryFile(), fx.registryFile());
    QVERIFY(SystemInfo::desktopEntryFolders().contains(fx.path(QStringLiteral("share/applications"))));
}

// /usr/bin is no place for an update list: an installed update manager reads it
// from the user's program folder, one run from an update folder reads it beside itself.
void TestUpdateRun::installedListLiesInProgramFolder_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("listBeside");
    QTest::addColumn<QString>("programPathEnv");
    QTest::addColumn<QString>("expectedFolder");
    // An "installed" program is one with share/kavrel/help beside its bin folder. Its list then
    // lies in the kavrel folder under XDG_DATA_HOME, which the fixture points at its own share
    // folder. KAVREL_PROGRAM_PATH overrides that folder, and a list file beside the program wins
    // over both.
    QTest::newRow("installed") << "usr/bin/wexlan" << true << false << ""
                               << "share/kavrel/";
    QTest::newRow("installed, program path set") << "usr/bin/wexlan" << true << false << "/srv/kavrel"
                                                 << "/srv/kavrel/";
    QTest::newRow("installed with a list beside") << "usr/bin/wexlan" << true << true << ""
                                                  << "usr/bin/";
    QTest::newRow("update folder") << "update media/wexlan" << false << false << ""
                                   << "update media/";
    QTest::newRow("bin without the installed files") << "usr/bin/wexlan" << false << false << ""
                                                     << "usr/bin/";
}

void TestUpdateRun::installedListLiesInProgramFolder()
{
    QFETCH(QString, program);
    QFETCH(bool, installed);
    QFETCH(bool, listBeside);
    QFETCH(QString, programPathEnv);
    QFETCH(QString, expectedFolder);
    UpdateFixture fx;
    const QString file = fx.path(program);
    QVERIFY(UpdateFixture::write(file, "program", true));
    if (installed) {
        QVERIFY(QDir().mkpath(fx.path(QStringLiteral("usr/share/kavrel/help"))));
    }
    if (listBeside) {
        QVERIFY(UpdateFixture::write(
            QFileInfo(file).absolutePath() + QStringLiteral("/wexlan.lst"), "[COMMON]\n"));
    }
    if (!programPathEnv.isEmpty()) {
        // Set only for the row that needs it and removed right after `forProgram`, so it cannot
        // reach the other rows or tests.
        qputenv("KAVREL_PROGRAM_PATH", programPathEnv.toUtf8());
    }
    const UpdateRun::Options options = UpdateRun::Options::forProgram(file);
    qunsetenv("KAVREL_PROGRAM_PATH");
    // An absolute expected folder, as in the KAVREL_PROGRAM_PATH row, is used unchanged. The
    // others lie inside the fixture.
    const QString folder
        = expectedFolder.startsWith(QLatin1Char('/')) ? expectedFolder : fx.path(expectedFolder);
    QCOMPARE(options.installFolder, folder);
    QCOMPARE(options.commandFile, folder + QStringLiteral("wexlan.lst"));
}

void TestUpdateRun::completeRun()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    QVERIFY(fx.writeRegistry(fx.path(QStringLiteral("Kavrel App"))));
    QVERIFY(fx.writeList(StandardList));

    // The fixture's options fix the clock and the German language, so the backup folder name and
    // the header date are known in advance.
    UpdateRun run(fx.options());
    QStringList delivered;
    QStringList labels;
    run.setLogSink([&](const QString& line) { delivered << line; });
    run.setLabelSink([&](const QString& label) { labels << label; });
    // The run is synchronous, so the log and label sinks have received every line by the time it
    // returns.
    QCOMPARE(run.run(), UpdateRun::Outcome::Finished);

    // The copy replaced the program, the script ran with its arguments in the update folder.
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("new program"));
    QVERIFY(QFileInfo(fx.appDir() + QStringLiteral("kavrel")).isExecutable());
    // The script writes its working folder and then its arguments after the output file. The
    // folder is the update folder without a trailing slash, and the single-quoted 'a b' arrives as
    // one argument.
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("ran.txt")),
        QFile::encodeName(fx.path(QStringLiteral("update media"))) + "\n--mode\na b\n");

    // The backup holds the program files as they were before the update.
    QCOMPARE(backupFolders(fx.appDir()), QStringList { QStringLiteral("20240305-143000-exe") });
    const QString backup = fx.appDir() + QStringLiteral("Backup/20240305-143000-exe/");
    QCOMPARE(run.backupFolder(), backup);
    QCOMPARE(UpdateFixture::read(backup + QStringLiteral("kavrel")), QByteArray("old program"));
    QCOMPARE(UpdateFixture::read(backup + QStringLiteral("kavrel-helper")), QByteArray("old helper"));
    // Only the two existing program files are saved. The missing third name is logged instead of
    // being copied.
    QCOMPARE(QDir(backup).entryList(QDir::Files).size(), 2);

    // The exact German log of a successful run: the header with the date and folders, the registry
    // lookup, the application folder with a trailing slash, the backup lines and the command
    // count. Then comes each command after placeholder replacement, and finally the closing line.
    const QStringList expected {
        QStringLiteral("Installation am: 05.03.2024"),
        QStringLiteral("Windowsverzeichnis:  /etc/"),
        QStringLiteral("Programmverzeichnis: /opt/"),
        QStringLiteral("Installationsverzeichnis:  ") + fx.instDir(),
        QStringLiteral("Installiere: kavrel"),
        QStringLiteral("Pfad: /opt/kavrel"),
        QStringLiteral("Username ") + SystemInfo::userName(),
        QStringLiteral("ExeName kavrel"),
        QStringLiteral("Software\\Trelmo-Soft\\kavrel (") + fx.registryFile() + QLatin1Char(')'),
        QStringLiteral("ExeName Path ") + fx.path(QStringLiteral("Kavrel App")),
        QStringLiteral("Anwendungsverzeichnis:  ") + fx.appDir(),
        QStringLiteral("Sicherung: ") + backup,
        QStringLiteral("Gesichert: ") + fx.appDir() + QStringLiteral("kavrel"),
        QStringLiteral("Gesichert: ") + fx.appDir() + QStringLiteral("kavrel-helper"),
        QStringLiteral("Nicht vorhanden, nicht gesichert: ") + fx.appDir() + QStringLiteral("missing-file"),
        QStringLiteral("Befehle: 4"),
        QStringLiteral("$FILECOPY|") + fx.instDir() + QStringLiteral("kavrel|") + fx.appDir()
            + QStringLiteral("kavrel"),
        QStringLiteral("$run|") + fx.instDir() + QStringLiteral("setup.sh ") + fx.appDir()
            + QStringLiteral("ran.txt --mode 'a b'"),
        QStringLiteral("/bin/true"),
        QStringLiteral("true"),
        QStringLiteral("Update beendet."),
    };
    QCOMPARE(lines(run.logText()), expected);
    // The log sink receives the same lines, in the same order, as the log text.
    QCOMPARE(delivered, expected);

    // The log file holds the whole log.
    QCOMPARE(run.logFile(), fx.appDir() + QStringLiteral("wexlanlog.txt"));
    // The file is compared as UTF-8 against the whole log text, so nothing is missing or added on
    // disk.
    QCOMPARE(QString::fromUtf8(UpdateFixture::read(run.logFile())), run.logText());

    // The label followed the commands and showed a real process number.
    QVERIFY(!labels.isEmpty());
    QVERIFY(labels.constFirst().startsWith(SystemInfo::osFamily()));
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](const QString& label) {
        const QString number = label.section(QStringLiteral("Prozessnummer: "), 1);
        // At least one label must carry a process number greater than zero, which shows that a
        // command really ran as a separate process.
        return number.toLongLong() > 0;
    }));
}

void TestUpdateRun::twoRunsInOneSecond()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    QVERIFY(fx.writeRegistry(fx.path(QStringLiteral("Kavrel App"))));
    QVERIFY(fx.writeList(StandardList));

    // Both runs see the same clock second.
    UpdateRun first(fx.options());
    // Both runs share the fixed clock, so both would pick the same backup name. The second one
    // must get a `-2` suffix instead of reusing the folder.
    UpdateRun second(fx.options());
    QCOMPARE(first.run(), UpdateRun::Outcome::Finished);
    QCOMPARE(second.run(), UpdateRun::Outcome::Finished);

    QCOMPARE(backupFolders(fx.appDir()),
        (QStringList { QStringLiteral("20240305-143000-exe"), QStringLiteral("20240305-143000-exe-2") }));
    QVERIFY(first.backupFolder() != second.backupFolder());
    QCOMPARE(UpdateFixture::read(first.backupFolder() + QStringLiteral("kavrel")), QByteArray("old program"));
    // The second backup holds the new program because the first run had already copied it into
    // place.
    QCOMPARE(
        UpdateFixture::read(second.backupFolder() + QStringLiteral("kavrel")), QByteArray("new program"));

    FileError error;
    // With `-exe` and `-exe-2` taken, the next free name gets `-3`, and the returned path ends
    // with a slash.
    const QString third = FileOperations::createNewFolder(
        fx.appDir() + QStringLiteral("Backup"), QStringLiteral("20240305-143000-exe"), &error);
    QCOMPARE(third, fx.appDir() + QStringLiteral("Backup/20240305-143000-exe-3/"));
    QVERIFY(!error.failed());
}

void TestUpdateRun::failuresAreLoggedAndTheRunGoesOn()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    QVERIFY(fx.writeRegistry(fx.path(QStringLiteral("Kavrel App"))));
    QVERIFY(UpdateFixture::write(fx.instDir() + QStringLiteral("not-executable"), "data"));
    // Execute=7 with entry 3 absent. The expected log shows that a missing entry is written as `?`
    // with no error line after it. Failing commands each log one error line and the run goes on,
    // so entry 7 still copies.
    QVERIFY(fx.writeList("[COMMON]\nAppName=kavrel\nExecute=7\n[EXEC]\n"
                         "1=$RUN|%INSTDIR%does-not-exist --flag\n"
                         "2=$FILECOPY|%INSTDIR%nothing-here|%APPDIR%target\n"
                         "4=/bin/sh -c \"exit 3\"\n"
                         "5=no-such-program-anywhere\n"
                         "6=%INSTDIR%not-executable\n"
                         "7=$FILECOPY|%INSTDIR%kavrel|%APPDIR%kavrel\n"));

    UpdateRun run(fx.options());
    QCOMPARE(run.run(), UpdateRun::Outcome::FinishedWithErrors);

    const QStringList log = lines(run.logText());
    // Only the part after the command count is compared, since the header depends on the fixture's
    // paths.
    const qsizetype start = log.indexOf(QStringLiteral("Befehle: 7"));
    QVERIFY(start > 0);
    const QStringList expected {
        QStringLiteral("$RUN|") + fx.instDir() + QStringLiteral("does-not-exist --flag"),
        QStringLiteral("Fehler: Programm nicht gefunden: ") + fx.instDir() + QStringLiteral("does-not-exist"),
        QStringLiteral("$FILECOPY|") + fx.instDir() + QStringLiteral("nothing-here|") + fx.appDir()
            + QStringLiteral("target"),
        QStringLiteral("Fehler: 2-Datei oder Verzeichnis nicht gefunden"),
        QStringLiteral("?"),
        QStringLiteral("/bin/sh -c \"exit 3\""),
        QStringLiteral("Fehler: Programm endete mit Code 3: /bin/sh"),
        QStringLiteral("no-such-program-anywhere"),
        QStringLiteral("Fehler: Programm nicht gefunden: no-such-program-anywhere"),
        fx.instDir() + QStringLiteral("not-executable"),
        QStringLiteral("Fehler: Programm nicht ausführbar: ") + fx.instDir()
            + QStringLiteral("not-executable"),
        QStringLiteral("$FILECOPY|") + fx.instDir() + QStringLiteral("kavrel|") + fx.appDir()
            + QStringLiteral("kavrel"),
        QStringLiteral("Update mit Fehlern beendet."),
    };
    QCOMPARE(log.mid(start + 1), expected);
    // The failed copy must not leave a target file behind.
    QVERIFY(!QFile::exists(fx.appDir() + QStringLiteral("target")));
    // The last command still ran.
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("new program"));
    QCOMPARE(
        QString::fromUtf8(UpdateFixture::read(fx.appDir() + QStringLiteral("wexlanlog.txt"))), run.logText());
}

void TestUpdateRun::brokenListChangesNothing_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("problems");
    const QByteArray head = "[COMMON]\nAppName=kavrel\nAppName1=kavrel-helper\n";
    const QByteArray copy = "1=$FILECOPY|%INSTDIR%kavrel|%APPDIR%kavrel\n";
    // The 500-character command still holds its placeholder, and the expected message shows the
    // text as written in the list, not after replacement.
    const QByteArray overlong = "$RUN|%INSTDIR%setup.sh " + QByteArray(500, 'x');
    QTest::newRow("500-character command")
        << head + "Execute=2\n[EXEC]\n" + copy + "2=" + overlong + "\n"
        << QStringList { QStringLiteral("Befehl 2 ist länger als 99 Zeichen: ")
               + QString::fromLatin1(overlong) };
    QTest::newRow("120-character command")
        << head + "Execute=2\n[EXEC]\n" + copy + "2=/bin/true " + QByteArray(109, 'y') + "\n"
        << QStringList { QStringLiteral("Befehl 2 ist länger als 99 Zeichen: /bin/true ")
               + QString(109, QLatin1Char('y')) };
    QTest::newRow("garbage count") << head + "Execute=lots\n[EXEC]\n"
            + copy << QStringList { QStringLiteral("Die Anzahl der Befehle (Execute) ist ungültig: lots") };
    // Every broken entry is reported, in list order, each with its number, its reason and its
    // text. The run still stops before changing anything.
    QTest::newRow("several problems")
        << head + "Execute=4\n[EXEC]\n" + copy + "2=$RUN|setup \"unclosed\n3=$FILECOPY|only-source\n4=$RUN|\n"
        << QStringList {
               QStringLiteral(
                   "Befehl 2 ist ungültig (Anführungszeichen nicht geschlossen): $RUN|setup \"unclosed"),
               QStringLiteral("Befehl 3 ist ungültig (Quelle und Ziel erforderlich): $FILECOPY|only-source"),
               QStringLiteral("Befehl 4 ist ungültig (kein Programm angegeben): $RUN|"),
           };
}

void TestUpdateRun::brokenListChangesNothing()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, problems);
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    QVERIFY(fx.writeRegistry(fx.path(QStringLiteral("Kavrel App"))));
    QVERIFY(fx.writeList(list));

    UpdateRun run(fx.options());
    // The list is checked as a whole before the backup and before any command. The program keeps
    // its old content and no Backup folder is created, yet the log file is still written into the
    // application folder.
    QCOMPARE(run.run(), UpdateRun::Outcome::InvalidCommandFile);

    QStringList log = lines(run.logText());
    QCOMPARE(log.takeLast(), QStringLiteral("Update abgebrochen, es wurde nichts geändert."));
    // The problems must be the lines just before the closing message, in the same order as listed.
    QCOMPARE(log.mid(log.size() - problems.size()), problems);
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("old program"));
    QVERIFY(!QFileInfo::exists(fx.appDir() + QStringLiteral("Backup")));
    QCOMPARE(
        QString::fromUtf8(UpdateFixture::read(fx.appDir() + QStringLiteral("wexlanlog.txt"))), run.logText());
}

// Only one row exists, with a list present. The message names the application taken from the list.
void TestUpdateRun::applicationNotFound_data()
{
    QTest::addColumn<bool>("withList");
    QTest::addColumn<QString>("message");
    QTest::newRow("no registry record")
        << true << QStringLiteral("Programm Path für kavrel für Update nicht gefunden!");
}

// No list and no registry record are written. The run must stop at once and name the list's path
// in native separators, without a header full of `?` values.
void TestUpdateRun::missingCommandFileIsNamed()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    UpdateRun run(fx.options(Language::German));
    QCOMPARE(run.run(), UpdateRun::Outcome::CommandFileMissing);
    const QStringList log = lines(run.logText());
    // the list is named instead of a header full of "?"
    QVERIFY(!log.isEmpty());
    QVERIFY(log.constLast().contains(QDir::toNativeSeparators(fx.options(Language::German).commandFile)));
    QVERIFY(!run.logText().contains(QStringLiteral("?")));
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("old program"));
}

// The registry file holds a record of another application only, so no program path is found.
void TestUpdateRun::applicationNotFound()
{
    QFETCH(bool, withList);
    QFETCH(QString, message);
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    // A record of another application does not count.
    QVERIFY(
        UpdateFixture::write(fx.registryFile(), "[SOFTWARE\\Trelmo-Soft\\OTHER]\nProgramPath=/somewhere\n"));
    if (withList) {
        QVERIFY(fx.writeList(StandardList));
    }

    UpdateRun run(fx.options(Language::German));
    QCOMPARE(run.run(), UpdateRun::Outcome::ApplicationNotFound);
    QStringList log = lines(run.logText());
    QCOMPARE(log.constLast(), message);
    // The line with the found path is still written, here with nothing after the label.
    QVERIFY(log.contains(QStringLiteral("ExeName Path ")));
    // With no application folder known, no log file is written anywhere and no backup is made.
    QVERIFY(run.logFile().isEmpty());
    QVERIFY(!QFileInfo::exists(fx.appDir() + QStringLiteral("wexlanlog.txt")));
    QVERIFY(!QFileInfo::exists(fx.appDir() + QStringLiteral("Backup")));
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("old program"));
}

// The registry names a folder that does not exist. The run reports that folder with a trailing
// slash and stops, and the folder is not created.
void TestUpdateRun::missingApplicationFolder()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    const QString gone = fx.path(QStringLiteral("removed"));
    QVERIFY(fx.writeRegistry(gone));
    QVERIFY(fx.writeList(StandardList));

    UpdateRun run(fx.options(Language::English));
    QCOMPARE(run.run(), UpdateRun::Outcome::ApplicationNotFound);
    const QStringList log = lines(run.logText());
    QCOMPARE(log.mid(log.size() - 2),
        (QStringList { QStringLiteral("The application folder does not exist: ") + gone + QLatin1Char('/'),
            QStringLiteral("Program path of kavrel for the update not found!") }));
    QVERIFY(!QFileInfo::exists(gone));
}

// The registry record has an empty ProgramPath, so the program is found through the desktop
// entries. The entry for another program is skipped. The matching entry's Exec has a quoted path
// followed by a %U field code, and only the path is used. Execute=0 makes the run finish without
// any command.
void TestUpdateRun::desktopEntryFindsApplication()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    QVERIFY(fx.writeRegistry(QString()));
    QVERIFY(UpdateFixture::write(fx.path(QStringLiteral("share/applications/a-other.desktop")),
        "[Desktop Entry]\nType=Application\nExec=/usr/bin/otherprogram %F\n"));
    QVERIFY(UpdateFixture::write(fx.path(QStringLiteral("share/applications/kavrel.desktop")),
        "[Desktop Entry]\nType=Application\nName=KAVREL\nExec=\"" + fx.appDir().toUtf8() + "kavrel\" %U\n"));
    QVERIFY(fx.writeList("[COMMON]\nAppName=kavrel\nExecute=0\n"));

    UpdateRun run(fx.options());
    QCOMPARE(run.run(), UpdateRun::Outcome::Finished);
    const QStringList log = lines(run.logText());
    const qsizetype at = log.indexOf(QStringLiteral("ExeName Path "));
    QVERIFY(at > 0);
    // The path found in the desktop entry is logged on its own line right after the "ExeName Path
    // " label, followed by the folder derived from it.
    QCOMPARE(log.at(at + 1), fx.appDir() + QStringLiteral("kavrel"));
    QCOMPARE(log.at(at + 2), QStringLiteral("Anwendungsverzeichnis:  ") + fx.appDir());
    QCOMPARE(run.applicationFolder(), fx.appDir());
    QVERIFY(QFileInfo::exists(fx.appDir() + QStringLiteral("wexlanlog.txt")));
}

// A plain file named Backup blocks the backup folder. The run must log why and stop before any
// command, while still writing its log file.
void TestUpdateRun::backupFailureStopsBeforeCommands()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    QVERIFY(fx.writeRegistry(fx.path(QStringLiteral("Kavrel App"))));
    QVERIFY(fx.writeList(StandardList));
    // A file where the backup folder belongs.
    QVERIFY(UpdateFixture::write(fx.appDir() + QStringLiteral("Backup"), "in the way"));

    UpdateRun run(fx.options());
    QCOMPARE(run.run(), UpdateRun::Outcome::BackupFailed);
    QStringList log = lines(run.logText());
    QCOMPARE(log.takeLast(), QStringLiteral("Update abgebrochen, es wurde nichts geändert."));
    // The message is checked only by its start, since the system's error text that follows may
    // differ.
    QVERIFY2(log.constLast().startsWith(
                 QStringLiteral("Sicherung fehlgeschlagen: ") + fx.appDir() + QStringLiteral("Backup ")),
        qPrintable(log.constLast()));
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("old program"));
    QVERIFY(!QFileInfo::exists(fx.appDir() + QStringLiteral("ran.txt")));
    QVERIFY(QFileInfo::exists(fx.appDir() + QStringLiteral("wexlanlog.txt")));
}

void TestUpdateRun::cancelStopsBeforeNextCommand()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    QVERIFY(fx.writeRegistry(fx.path(QStringLiteral("Kavrel App"))));
    QVERIFY(fx.writeList("[COMMON]\nAppName=kavrel\nExecute=2\n[EXEC]\n"
                         "1=$RUN|%INSTDIR%setup.sh %APPDIR%ran.txt\n"
                         "2=$FILECOPY|%INSTDIR%kavrel|%APPDIR%kavrel\n"));

    // Cancelling only takes effect between commands. The first program, already running, completes
    // and writes ran.txt, and the copy in entry 2 never happens.
    UpdateRun run(fx.options());
    // The user asks to stop while the first program is running.
    run.setLabelSink([&](const QString& label) {
        // The label with a process number is shown while the first command runs, and `isRunning`
        // ensures the request is made during the run.
        if (label.contains(QStringLiteral("Prozessnummer: ")) && run.isRunning()) {
            run.requestCancel();
        }
    });
    QCOMPARE(run.run(), UpdateRun::Outcome::Cancelled);
    QVERIFY(QFileInfo::exists(fx.appDir() + QStringLiteral("ran.txt")));
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("old program"));
    QCOMPARE(lines(run.logText()).constLast(),
        QStringLiteral("Abgebrochen durch den Benutzer, weitere Befehle werden nicht ausgeführt."));
    QCOMPARE(
        QString::fromUtf8(UpdateFixture::read(fx.appDir() + QStringLiteral("wexlanlog.txt"))), run.logText());
}

// Each row sets what the registry record and the desktop entries offer for finding the programs,
// and whether the update should then happen.
void TestUpdateRun::applicationFolderIsWhereTheProgramsAre_data()
{
    // what the editor wrote at its last start
    QTest::addColumn<bool>("programsFolder"); // "ApplicationFolder" beside "ProgramPath"
    QTest::addColumn<bool>("desktopEntry"); // the installed package's entry
    QTest::addColumn<bool>("updated");
    QTest::newRow("editor names the programs' folder") << true << false << true;
    QTest::newRow("older editor, installed package") << false << true << true;
    QTest::newRow("older editor, programs nowhere") << false << false << false;
}

// With KAVREL_PROGRAM_PATH set or the package installed, the editor's program
// folder holds its settings and data, and the programs lie elsewhere.
void TestUpdateRun::applicationFolderIsWhereTheProgramsAre()
{
    QFETCH(bool, programsFolder);
    QFETCH(bool, desktopEntry);
    QFETCH(bool, updated);
    UpdateFixture fx;
    QVERIFY(fx.isValid() && fx.writeInstallation());
    const QString settings = fx.path(QStringLiteral("settings"));
    QVERIFY(QDir().mkpath(settings + QStringLiteral("/WS")));
    // ProgramPath names a settings folder that holds only a WS folder and no programs.
    QByteArray record
        = "[SOFTWARE\\Trelmo-Soft\\KAVREL]\nVersion=2.0.0\nProgramPath=" + settings.toUtf8() + "\n";
    if (programsFolder) {
        record += "ApplicationFolder=" + fx.path(QStringLiteral("Kavrel App")).toUtf8() + "\n";
    }
    QVERIFY(UpdateFixture::write(fx.registryFile(), record));
    if (desktopEntry) {
        QVERIFY(UpdateFixture::write(fx.path(QStringLiteral("share/applications/kavrel.desktop")),
            "[Desktop Entry]\nType=Application\nName=KAVREL\nExec=\"" + fx.appDir().toUtf8()
                + "kavrel\" %U\n"));
    }
    QVERIFY(fx.writeList(StandardList));

    UpdateRun run(fx.options(Language::English));
    const UpdateRun::Outcome outcome = run.run();
    const QStringList log = lines(run.logText());
    // nothing ever lands beside the settings
    QCOMPARE(QDir(settings).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList { "WS" });
    if (updated) {
        QCOMPARE(outcome, UpdateRun::Outcome::Finished);
        QCOMPARE(run.applicationFolder(), fx.appDir());
        QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("new program"));
        QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("ran.txt")).isEmpty(), false);
        // The backup lands in the programs' folder, not in the settings folder named by
        // ProgramPath.
        QCOMPARE(backupFolders(fx.appDir()), QStringList { QStringLiteral("20240305-143000-exe") });
        QVERIFY(log.contains(QStringLiteral("Backed up: ") + fx.appDir() + QStringLiteral("kavrel")));
        QCOMPARE(log.constLast(), QStringLiteral("Update finished."));
    } else {
        // the reason instead of a success that did nothing
        QCOMPARE(outcome, UpdateRun::Outcome::ApplicationNotFound);
        // Without ApplicationFolder or a desktop entry, the run refuses to treat the settings
        // folder as the programs' folder. It names that folder and stops without changing
        // anything.
        QCOMPARE(log.mid(log.size() - 2),
            (QStringList { QStringLiteral("kavrel is not in the application folder %1/: the programs are not "
                                          "installed there.")
                               .arg(settings),
                QStringLiteral("Update stopped, nothing was changed.") }));
        QVERIFY(!run.logText().contains(QStringLiteral("Update finished.")));
        QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("old program"));
    }
}

QTEST_GUILESS_MAIN(TestUpdateRun)
#include "tst_UpdateRun.moc"
