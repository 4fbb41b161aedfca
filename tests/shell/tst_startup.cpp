/*
 * Tests the startup steps that turn settings into a working session. These cover taking a customer
 * name from the command line and vetting it, deriving the four database paths from dataPath,
 * opening or creating those databases, reading the scale model, writing the user registry record
 * and finding help pages. init gives every test fresh folders and a current AppState whose
 * dataPath already points at a valid data folder, so each case sets only what it varies. The tests
 * call DeriveDatabasePaths before opening anything, since the opening steps work on the paths it
 * sets in dbs.
 */
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "support/TestFolders.h"

#include "platform/UserRegistry.h"

#include <QFile>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::shell;

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void customerFromCommandLine_data();
    void customerFromCommandLine();
    void customerNameSafety_data();
    void customerNameSafety();
    void databasePaths_data();
    void databasePaths();
    void missingSalesDatabaseIsCreated();
    void unreadableSystemDatabaseSendsUserToOptions();
    void scaleModel_data();
    void scaleModel();
    void registryRecord();
    void helpPageLookup_data();
    void helpPageLookup();

private:
    // Held by pointer so init can replace both with fresh instances before every test.
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<AppState> m_state;
};

// QTest calls this before each test. XDG_CONFIG_HOME is pointed into the temporary root so the
// registry file written by WriteRegistryRecord lands there, which registryRecord checks.
void TestStartup::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<AppState>();
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    m_state->computerName = QStringLiteral("KASSE1");
    m_state->settings.dataPath = m_folders->dataPath();
    m_state->settings.dataPathValid = true;
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
}

// The arguments are joined into one text and the customer is what follows the first |, up to a
// further |. Without a bar there is no customer, and a bar given as its own argument yields a
// leading blank because nothing is trimmed.
void TestStartup::customerFromCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("customer");
    QTest::newRow("none") << QStringList { QStringLiteral("kavrel") } << QString();
    QTest::newRow("launcher form") << QStringList { QStringLiteral("kavrel"), QStringLiteral("|Meier") }
                                   << QStringLiteral("Meier");
    QTest::newRow("without bar") << QStringList { QStringLiteral("kavrel"), QStringLiteral("Meier") }
                                 << QString();
    QTest::newRow("no trimming") << QStringList { QStringLiteral("kavrel"), QStringLiteral("|"),
        QStringLiteral("Meier") } << QStringLiteral(" Meier");
    QTest::newRow("third field ignored")
        << QStringList { QStringLiteral("kavrel"), QStringLiteral("|Meier|x") } << QStringLiteral("Meier");
}

void TestStartup::customerFromCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, customer);
    QCOMPARE(CustomerFromCommandLine(CommandLineText(arguments)), customer);
}

// A name is rejected when it could lead out of the data folder, through .., a parent step, an
// absolute path or a backslash; umlauts, blanks and an empty name pass.
void TestStartup::customerNameSafety_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("Meier") << true;
    QTest::newRow("umlaut and blank") << QStringLiteral("Bäckerei Müller") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("parent") << QStringLiteral("..") << false;
    QTest::newRow("climbs out") << QStringLiteral("../etc") << false;
    QTest::newRow("absolute") << QStringLiteral("/tmp/x") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
}

void TestStartup::customerNameSafety()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeCustomerName(name), safe);
}

// The data and sales databases move into a customer subfolder when a customer is set, and a
// dataPath stored without a trailing separator gets one.
void TestStartup::databasePaths_data()
{
    QTest::addColumn<QString>("dataPath");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("dataDb");
    QTest::addColumn<QString>("salesDb");
    QTest::newRow("shared") << QStringLiteral("/srv/kavrel/") << QString()
                            << QStringLiteral("/srv/kavrel/kavrdat.db")
                            << QStringLiteral("/srv/kavrel/kavrums.db");
    QTest::newRow("customer") << QStringLiteral("/srv/kavrel/") << QStringLiteral("Meier")
                              << QStringLiteral("/srv/kavrel/Meier/kavrdat.db")
                              << QStringLiteral("/srv/kavrel/Meier/kavrums.db");
    QTest::newRow("stored without separator")
        << QStringLiteral("/srv/kavrel") << QString() << QStringLiteral("/srv/kavrel/kavrdat.db")
        << QStringLiteral("/srv/kavrel/kavrums.db");
}

void TestStartup::databasePaths()
{
    QFETCH(QString, dataPath);
    QFETCH(QString, customer);
    QFETCH(QString, dataDb);
    QFETCH(QString, salesDb);
    m_state->settings.dataPath = dataPath;
    m_state->customerName = customer;
    DeriveDatabasePaths(*m_state);
    QCOMPARE(m_state->dbs.data.path, dataDb);
    QCOMPARE(m_state->dbs.sales.path, salesDb);
    // The system and resource databases are shared by all customers.
    QCOMPARE(m_state->dbs.sys.path, QStringLiteral("/srv/kavrel/kavrsys.db"));
    QCOMPARE(m_state->dbs.res.path, QStringLiteral("/srv/kavrel/kavrrx.db"));
}

// With no sales database on disk, OpenDB3 creates it, and the new file holds the TRANS, TICKET and
// ITEMS tables in that order.
void TestStartup::missingSalesDatabaseIsCreated()
{
    DeriveDatabasePaths(*m_state);
    QVERIFY(!QFile::exists(m_state->dbs.sales.path));
    QVERIFY(OpenDB3(*m_state));
    QVERIFY(m_state->dbs.sales.open);
    const QStringList tables = m_state->dbs.sales->tableNames();
    QCOMPARE(
        tables, (QStringList { QStringLiteral("TRANS"), QStringLiteral("TICKET"), QStringLiteral("ITEMS") }));
}

// A system database file that is only text makes OpenDatabases mark dataPath as not valid and
// leave sys closed, instead of replacing the file.
void TestStartup::unreadableSystemDatabaseSendsUserToOptions()
{
    DeriveDatabasePaths(*m_state);
    QFile garbage(m_state->dbs.sys.path);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is no database at all, just text that happens to be here");
    garbage.close();
    OpenDatabases(*m_state);
    QVERIFY(!m_state->settings.dataPathValid);
    QVERIFY(!m_state->dbs.sys.open);
    // Nothing was overwritten.
    QVERIFY(garbage.open(QIODevice::ReadOnly));
    QVERIFY(garbage.readAll().startsWith("this is no database"));
}

// Rows for ReadScaleModel: an empty WAG table gives model 1; otherwise F3 of the row is the model.
void TestStartup::scaleModel_data()
{
    QTest::addColumn<QVariant>("f3");
    QTest::addColumn<int>("model");
    QTest::newRow("no scale") << QVariant() << 1;
    QTest::newRow("model 3") << QVariant(3) << 3;
    QTest::newRow("model 4") << QVariant(4) << 4;
}

// Builds the WAG table in the data database with at most one row and closes it, so the state can
// open the file itself with openWith. The returned model must also be stored in scaleModel.
void TestStartup::scaleModel()
{
    QFETCH(QVariant, f3);
    QFETCH(int, model);
    DeriveDatabasePaths(*m_state);
    auto db = datastore::Database::create(m_state->dbs.data.path);
    auto column = [](const char* name, datastore::ColumnType type) {
        datastore::ColumnDef c;
        c.name = QString::fromLatin1(name);
        c.type = type;
        c.size = 30;
        return c;
    };
    db->createTable(QStringLiteral("WAG"),
        { column("F1", datastore::ColumnType::Long), column("F2", datastore::ColumnType::Text),
            column("F3", datastore::ColumnType::Long) });
    if (f3.isValid()) {
        db->execute(QStringLiteral("insert into WAG (F1, F2, F3) values (1, 'Waage 1', ?)"), { f3 });
    }
    db->close();
    m_state->dbs.data.openWith();
    QCOMPARE(ReadScaleModel(*m_state), model);
    QCOMPARE(m_state->scaleModel, model);
}

// The record holds the program folder of the settings, a three-part dotted version and the folder
// of the running executable. The backing file must lie under the test root, which follows from
// XDG_CONFIG_HOME set in init.
void TestStartup::registryRecord()
{
    WriteRegistryRecord(*m_state);
    platform::UserRegistry registry;
    const QString key = QStringLiteral("SOFTWARE\\Trelmo-Soft\\KAVREL");
    QCOMPARE(registry.value(key, QStringLiteral("ProgramPath")), m_folders->programPath());
    QCOMPARE(registry.value(key, QStringLiteral("Version")).count(QLatin1Char('.')), 2);
    // where the programs are, which is not the program folder of the settings
    QCOMPARE(
        registry.value(key, QStringLiteral("ApplicationFolder")), QCoreApplication::applicationDirPath());
    QVERIFY(registry.value(key, QStringLiteral("ApplicationFolder")) != m_folders->programPath());
    QVERIFY(registry.filePath().startsWith(m_folders->root()));
}

// Rows for HelpPage: pages live under help/KAVREL-<language>/ in the program folder or in the
// installed share folder, and an empty topic means index. The program folder copy wins, the
// settings language picks the subfolder, and when no file exists the program folder path is still
// returned.
void TestStartup::helpPageLookup_data()
{
    QTest::addColumn<QStringList>("pages"); // files laid out under <root>
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("expected"); // under <root>
    const QString own = QStringLiteral("program/help/KAVREL-2/");
    const QString shared = QStringLiteral("share/kavrel/help/KAVREL-2/");
    QTest::newRow("build tree") << QStringList { own + "Programm.htm" } << false << "Programm"
                                << own + "Programm.htm";
    QTest::newRow("installed only") << QStringList { shared + "Programm.htm" } << true << "Programm"
                                    << shared + "Programm.htm";
    QTest::newRow("program folder wins")
        << QStringList { own + "index.htm", shared + "index.htm" } << true << "" << own + "index.htm";
    QTest::newRow("language of the settings")
        << QStringList { "share/kavrel/help/KAVREL-1/index.htm" } << true << "" << own + "index.htm";
    QTest::newRow("nowhere: program folder path")
        << QStringList {} << true << "Programm" << own + "Programm.htm";
}

// Creates an empty file for each listed page and sets language 2 to match the KAVREL-2 paths; the
// share folder is passed only for installed rows.
void TestStartup::helpPageLookup()
{
    QFETCH(QStringList, pages);
    QFETCH(bool, installed);
    QFETCH(QString, topic);
    QFETCH(QString, expected);
    const QDir root(m_folders->root());
    for (const QString& page : pages) {
        QVERIFY(root.mkpath(QFileInfo(root.filePath(page)).path()));
        QFile file(root.filePath(page));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_state->settings.language = 2;
    const QString shared = installed ? root.filePath(QStringLiteral("share/kavrel")) : QString();
    QCOMPARE(HelpPage(*m_state, topic, shared), root.filePath(expected));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
