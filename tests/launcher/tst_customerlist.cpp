/*
 * Tests the launcher's customer list, the name checks for new customers and for customer folders,
 * and the start commands for the editor and the import program. init gives each test fresh
 * folders, and makeCustomer creates a customer folder with or without a one-byte kavrdat.db. The
 * command tests pass a command from EditorCommand through CommandLineText and
 * CustomerFromCommandLine, to show that the editor reads back the same customer. SetProcessStarter
 * replaces how processes are started, and cleanup restores the default.
 */
#include "launcher/CustomerList.h"
#include "launcher/LauncherStart.h"
#include "launcher/ProgramStart.h"
#include "platform/IniFile.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::launcher;

// The rules of the launcher's list, of customer names and of the command lines
// it starts the programs with.
class TestCustomerList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listRules();
    void listOrderAndStandard();
    void listWithoutDataFolder_data();
    void listWithoutDataFolder();
    void linksNeverCount();

    void newCustomerNames_data();
    void newCustomerNames();
    void folderNames_data();
    void folderNames();

    void editorCommand_data();
    void editorCommand();
    void editorOpensTheCustomersDatabase();
    void importOnlyWhereInstalled();
    void startGoesThroughTheStarter();
    void realStarter();

    void settingsOfTheEditor();

private:
    void makeCustomer(const QString& name, bool withDatabase = true);

    std::unique_ptr<testsupport::TestFolders> m_folders;
    // Data folder of the current test, with names appended directly, so it ends with a separator.
    QString m_data;
};

void TestCustomerList::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    QVERIFY(m_folders->isValid());
    m_data = m_folders->dataPath();
}

void TestCustomerList::cleanup()
{
    // Restores the default process starter even when a test that replaced it fails early.
    SetProcessStarter({});
    m_folders.reset();
}

void TestCustomerList::makeCustomer(const QString& name, bool withDatabase)
{
    // The folder is created even without a database, for the case of a customer with no data.
    QVERIFY(QDir(m_data).mkpath(name));
    if (withDatabase) {
        QFile f(m_data + name + QStringLiteral("/kavrdat.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
}

void TestCustomerList::listRules()
{
    // WS and Backup folders, in any case, are left out although they hold a database.
    makeCustomer(QStringLiteral("WS"));
    makeCustomer(QStringLiteral("Backup"));
    makeCustomer(QStringLiteral("BACKUP"));
    makeCustomer(QStringLiteral("ws"));
    makeCustomer(QStringLiteral("Meier"));
    // A folder without kavrdat.db is not listed.
    makeCustomer(QStringLiteral("Huber"), false);
    // Names with a dot, hidden ones included, are left out.
    makeCustomer(QStringLiteral("Shop.old"));
    makeCustomer(QStringLiteral(".hidden"));
    // a file without a dot in its name is a name too, but holds no database
    QFile file(m_data + QStringLiteral("Notes"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // the standard data's own files are no customers
    QFile standard(m_data + QStringLiteral("kavrdat.db"));
    QVERIFY(standard.open(QIODevice::WriteOnly));
    standard.close();

    // Standard comes first, followed only by the one folder that meets every rule.
    QCOMPARE(BuildCustomerList(m_data), QStringList({ QStringLiteral("Standard"), QStringLiteral("Meier") }));
}

void TestCustomerList::listOrderAndStandard()
{
    for (const char* name : { "zeta", "Alpha", "beta", "Kunde-2", "Kunde_1" }) {
        makeCustomer(QString::fromLatin1(name));
    }
    // a folder that would shadow the standard data is not listed a second time
    makeCustomer(QStringLiteral("standard"));
    // The rest is sorted without regard to case, so Alpha precedes beta and zeta comes last.
    // Kunde-2 precedes Kunde_1 because '-' sorts before '_'.
    QCOMPARE(BuildCustomerList(m_data),
        QStringList({ "Standard", "Alpha", "beta", "Kunde-2", "Kunde_1", "zeta" }));
}

void TestCustomerList::listWithoutDataFolder_data()
{
    QTest::addColumn<QString>("dataPath");
    // A data path that is "?" or starts with "?" counts as not set, as does an empty one. The
    // absolute path of a missing folder is passed on unchanged.
    QTest::newRow("default") << QStringLiteral("?");
    QTest::newRow("question mark before a folder") << QStringLiteral("?/tmp/");
    QTest::newRow("empty") << QString();
    QTest::newRow("missing folder") << QStringLiteral("/nonexistent/kavrel/data/");
}

void TestCustomerList::listWithoutDataFolder()
{
    QFETCH(QString, dataPath);
    shell::AppState state;
    state.makeCurrent();
    state.settings.dataPath = dataPath;
    const QString folder = LauncherDataFolder(state);
    // Only the absolute path is kept; every other row yields an empty folder.
    if (dataPath.startsWith(QLatin1Char('/'))) {
        QCOMPARE(folder, dataPath);
    } else {
        QVERIFY(folder.isEmpty());
    }
    // With no usable folder, or with a folder that does not exist, the list holds just Standard.
    QCOMPARE(BuildCustomerList(folder), QStringList({ QStringLiteral("Standard") }));
}

void TestCustomerList::linksNeverCount()
{
    // a customer name must not lead out of the data folder, not even through a link
    testsupport::TestFolders outside;
    QVERIFY(QDir(outside.dataPath()).mkpath(QStringLiteral("Elsewhere")));
    QFile db(outside.dataPath() + QStringLiteral("Elsewhere/kavrdat.db"));
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.close();
    // A link to an outside folder that has a database must not be listed.
    QVERIFY(QFile::link(outside.dataPath() + QStringLiteral("Elsewhere"), m_data + QStringLiteral("Linked")));
    makeCustomer(QStringLiteral("Own"), false);
    // A real folder whose database file is a link leading out is not listed either.
    QVERIFY(QFile::link(outside.dataPath() + QStringLiteral("Elsewhere/kavrdat.db"),
        m_data + QStringLiteral("Own/kavrdat.db")));
    makeCustomer(QStringLiteral("Real"));

    QCOMPARE(BuildCustomerList(m_data), QStringList({ QStringLiteral("Standard"), QStringLiteral("Real") }));
}

void TestCustomerList::newCustomerNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    // Letters, digits, hyphen and underscore are accepted. A dot, a blank, either separator, an
    // umlaut and a control character are each refused.
    QTest::newRow("letters and digits") << QStringLiteral("Meier2") << true;
    QTest::newRow("hyphen and underscore") << QStringLiteral("Shop-1_b") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << QStringLiteral("a.b") << false;
    QTest::newRow("blank") << QStringLiteral("a b") << false;
    QTest::newRow("separator") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
    QTest::newRow("parent") << QStringLiteral("..") << false;
    QTest::newRow("umlaut") << QStringLiteral("M\u00fcller") << false;
    QTest::newRow("control character") << QStringLiteral("a\tb") << false;
}

void TestCustomerList::newCustomerNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(IsValidNewCustomerName(name), valid);
}

void TestCustomerList::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    // Looser than the rule for new names, since a blank is allowed. Empty names, dot names,
    // absolute names and names holding a separator or a line feed are refused.
    QTest::newRow("plain") << QStringLiteral("Meier") << true;
    QTest::newRow("with blank") << QStringLiteral("Meier KG") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("up and out") << QStringLiteral("../etc") << false;
    QTest::newRow("absolute") << QStringLiteral("/etc") << false;
    QTest::newRow("backslash") << QStringLiteral("..\\x") << false;
    QTest::newRow("line feed") << QStringLiteral("a\nb") << false;
}

void TestCustomerList::folderNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    // The same verdict holds for all three checks: an unsafe name yields no data file path and no
    // valid editor command.
    QCOMPARE(IsCustomerFolderName(name), safe);
    QCOMPARE(EntryDataFile(m_data, name).isEmpty(), !safe);
    QCOMPARE(EditorCommand(QStringLiteral("/opt/kavrel"), name).isValid(), safe);
}

void TestCustomerList::editorCommand_data()
{
    // Standard in any case yields no arguments. A customer is passed as one argument, "|" plus the
    // name with blanks kept, and the joined line begins with a blank.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("commandLine");
    QTest::newRow("standard") << QStringLiteral("Standard") << QStringList() << QString();
    QTest::newRow("standard in other case") << QStringLiteral("STANDARD") << QStringList() << QString();
    QTest::newRow("customer") << QStringLiteral("Meier") << QStringList({ QStringLiteral("|Meier") })
                              << QStringLiteral(" |Meier");
    QTest::newRow("customer with blank")
        << QStringLiteral("Meier KG") << QStringList({ QStringLiteral("|Meier KG") })
        << QStringLiteral(" |Meier KG");
}

void TestCustomerList::editorCommand()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, arguments);
    QFETCH(QString, commandLine);
    const StartCommand command = EditorCommand(QStringLiteral("/opt/kavrel/bin"), entry);
    // The program is the fixed executable name inside the given folder.
    QCOMPARE(command.program, QStringLiteral("/opt/kavrel/bin/kavrel"));
    QCOMPARE(command.arguments, arguments);
    // what the editor makes of it
    const QString line = shell::CommandLineText(QStringList { command.program } + command.arguments);
    QCOMPARE(line, commandLine);
    const QString customer = shell::CustomerFromCommandLine(line);
    // Parsed back, the customer is empty for Standard and the entry itself otherwise, and it
    // passes the safe-name check either way.
    QCOMPARE(customer, IsStandardEntry(entry) ? QString() : entry);
    QVERIFY(shell::IsSafeCustomerName(customer));
}

void TestCustomerList::editorOpensTheCustomersDatabase()
{
    makeCustomer(QStringLiteral("Meier"));
    const StartCommand command = EditorCommand(m_folders->programPath(), QStringLiteral("Meier"));

    shell::AppState editor;
    editor.makeCurrent();
    editor.programPath = m_folders->programPath();
    editor.settings.dataPath = m_data;
    editor.customerName = shell::CustomerFromCommandLine(
        shell::CommandLineText(QStringList { command.program } + command.arguments));
    // Only the paths are derived here; no database is opened.
    shell::DeriveDatabasePaths(editor);
    // Compared as absolute paths, so different spellings of the same file still match.
    QCOMPARE(QFileInfo(editor.dbs.data.path).absoluteFilePath(),
        QFileInfo(EntryDataFile(m_data, QStringLiteral("Meier"))).absoluteFilePath());
    QCOMPARE(QFileInfo(editor.dbs.data.path).absoluteFilePath(),
        QFileInfo(m_data + QStringLiteral("Meier/kavrdat.db")).absoluteFilePath());
    // the system database stays the shared one
    QCOMPARE(QFileInfo(editor.dbs.sys.path).absoluteFilePath(),
        QFileInfo(m_data + QStringLiteral("kavrsys.db")).absoluteFilePath());
}

void TestCustomerList::importOnlyWhereInstalled()
{
    // Without Qimport2 in the data folder there is no import program and no valid command.
    QVERIFY(ImportProgram(m_data).isEmpty());
    QVERIFY(!ImportCommand(m_data, QStringLiteral("Meier")).isValid());
    QVERIFY(ImportProgram(QString()).isEmpty());
    // a folder of that name is no program
    QVERIFY(QDir(m_data).mkpath(QStringLiteral("Qimport2")));
    QVERIFY(ImportProgram(m_data).isEmpty());
    QVERIFY(QDir(m_data).rmdir(QStringLiteral("Qimport2")));

    // An empty plain file of that name counts as installed.
    QFile program(m_data + QStringLiteral("Qimport2"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    QCOMPARE(ImportProgram(m_data), QFileInfo(m_data + QStringLiteral("Qimport2")).absoluteFilePath());
    const StartCommand customer = ImportCommand(m_data, QStringLiteral("Meier"));
    QCOMPARE(customer.program, ImportProgram(m_data));
    QCOMPARE(customer.arguments, QStringList({ QStringLiteral("|Meier") }));
    // Standard in any case gives the import no arguments, and a name leading out of the folder
    // gives no valid command.
    QCOMPARE(ImportCommand(m_data, QStringLiteral("standard")).arguments, QStringList());
    QVERIFY(!ImportCommand(m_data, QStringLiteral("../Meier")).isValid());
}

void TestCustomerList::startGoesThroughTheStarter()
{
    QString program;
    QStringList arguments;
    int calls = 0;
    // Records every call instead of starting a process.
    SetProcessStarter([&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        ++calls;
        return true;
    });
    QVERIFY(StartProgram(EditorCommand(QStringLiteral("/opt/k"), QStringLiteral("Meier"))));
    QCOMPARE(program, QStringLiteral("/opt/k/kavrel"));
    QCOMPARE(arguments, QStringList({ QStringLiteral("|Meier") }));
    // an invalid command never reaches the starter
    QString error;
    QVERIFY(!StartProgram(EditorCommand(QStringLiteral("/opt/k"), QStringLiteral("..")), &error));
    QVERIFY(!error.isEmpty());
    // The invalid command failed with an error text, and the starter count stayed at one.
    QCOMPARE(calls, 1);
}

void TestCustomerList::realStarter()
{
    QString error;
    // With the default starter and no program file, the start fails and the error names the
    // program.
    QVERIFY(!StartProgram(EditorCommand(m_folders->programPath(), QStringLiteral("Meier")), &error));
    QVERIFY2(error.contains(QStringLiteral("kavrel")), qPrintable(error));
    // a file that cannot be executed is not started either
    QFile notExecutable(m_folders->programPath() + QStringLiteral("/kavrel"));
    QVERIFY(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.close();
    QVERIFY(!StartProgram(EditorCommand(m_folders->programPath(), QStringLiteral("Meier")), &error));
    // a real program is started without waiting for it
    QVERIFY(notExecutable.remove());
    // The program name is linked to /bin/true, so the start can succeed.
    QVERIFY(QFile::link(QStringLiteral("/bin/true"), m_folders->programPath() + QStringLiteral("/kavrel")));
    QVERIFY2(StartProgram(EditorCommand(m_folders->programPath(), QStringLiteral("Meier")), &error),
        qPrintable(error));
}

void TestCustomerList::settingsOfTheEditor()
{
    shell::AppState state;
    state.makeCurrent();
    state.programPath = m_folders->programPath();
    state.computerName = QStringLiteral("KASSE1");
    // The editor's ini file lives below the program folder, in WS and then the computer name.
    state.programName = QStringLiteral("SKAVREL");
    // the editor's file, with options that must not change the launcher's texts
    QVERIFY(QDir().mkpath(m_folders->programPath() + QStringLiteral("/WS/KASSE1")));
    platform::IniFile ini(m_folders->programPath() + QStringLiteral("/WS/KASSE1/KAVREL.ini"));
    QVERIFY(ini.write(QStringLiteral("Database"), QStringLiteral("Datapath"), m_data));
    QVERIFY(ini.write(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral(" 3")));
    QVERIFY(ini.write(QStringLiteral("General"), QStringLiteral("Flags"), QStringLiteral(" 148")));
    PrepareLauncherState(state);

    // The launcher takes its data folder and language from the editor's file.
    QCOMPARE(LauncherDataFolder(state), m_data);
    QCOMPARE(state.settings.language, 3);
    // Text 1054 still comes from the built-in table at an offset of 10000, and the resource
    // database stays closed.
    QCOMPARE(shell::GetResText(1054), shell::BuiltInText(1054 + 10000));
    QVERIFY(!state.dbs.res.open);

    // With test mode on, a text is prefixed with its number in brackets; 11054 is 1054 plus the
    // same offset of 10000.
    QVERIFY(ini.write(QStringLiteral("General"), QStringLiteral("Testmode"), QStringLiteral(" 1")));
    PrepareLauncherState(state);
    QCOMPARE(shell::GetResText(1054), QStringLiteral("[1054] ") + shell::BuiltInText(11054));
}

QTEST_GUILESS_MAIN(TestCustomerList)
#include "tst_customerlist.moc"
