/*
 * Covers the init command, which lays out a data folder and writes KAVREL.ini below the program
 * folder's WS folder. laysOutEmptyFolder checks the three databases, the temporary database beside
 * the program, the ini values and that the databases open. secondRunOverwritesNothing runs init
 * twice and compares a database's digest. badArguments and unwritableTarget expect status 2 and 1
 * and no ini file. The init slot only prepares folders and environment, since each test runs the
 * command itself.
 */
#include "RunCli.h"

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "platform/IniFile.h"
#include "support/TestFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kavrel;

class TestInit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void laysOutEmptyFolder();
    void secondRunOverwritesNothing();
    void badArguments_data();
    void badArguments();
    void unwritableTarget();

private:
    int run(const QStringList& args);
    QString iniPath() const;

    std::unique_ptr<testsupport::TestFolders> m_folders;
    QString m_out;
    QString m_err;
};

void TestInit::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    qunsetenv("KAVREL_PROGRAM_PATH");
}

int TestInit::run(const QStringList& args)
{
    return testsupport::RunCli(m_folders->programPath(), args, m_out, m_err);
}

QString TestInit::iniPath() const
{
    const QDir ws(m_folders->programPath() + QStringLiteral("/WS"));
    const QStringList hosts = ws.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Takes the first folder below WS and returns its KAVREL.ini path. While WS has no subfolder
    // it returns an empty string, which the failure tests read as nothing written.
    return hosts.isEmpty() ? QString() : ws.filePath(hosts.first() + QStringLiteral("/KAVREL.ini"));
}

void TestInit::laysOutEmptyFolder()
{
    const QString data = m_folders->root() + QStringLiteral("/new/data");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data }), 0);
    for (const char* file : { "kavrsys.db", "kavrdat.db", "kavrums.db" }) {
        QVERIFY2(QFile::exists(data + QLatin1Char('/') + QLatin1String(file)), file);
    }
    QVERIFY(QFile::exists(m_folders->programPath() + QStringLiteral("/kavrtemp.db")));
    platform::IniFile ini(iniPath());
    // The stored data path carries a trailing slash.
    QCOMPARE(ini.read(QStringLiteral("Database"), QStringLiteral("Datapath")), data + QLatin1Char('/'));
    // Ethernet, as the options dialog shows and stores it
    QCOMPARE(ini.read(QStringLiteral("General"), QStringLiteral("StdPort")), QStringLiteral("3"));
    // The editor can open what init laid out, the system database with its password.
    datastore::OpenOptions options;
    // The system database is opened with the connect value from SystemDatabaseConnect, while
    // kavrdat.db below is opened with default options.
    options.connect = datastore::SystemDatabaseConnect();
    auto sys = datastore::Database::open(data + QStringLiteral("/kavrsys.db"), options);
    QVERIFY(sys->hasTable(QStringLiteral("field")));
    auto master = datastore::Database::open(data + QStringLiteral("/kavrdat.db"));
    QVERIFY(master->hasTable(QStringLiteral("D05")));
}

void TestInit::secondRunOverwritesNothing()
{
    const QString data = m_folders->root() + QStringLiteral("/data");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data, QStringLiteral("--demo") }), 0);
    {
        auto master = datastore::Database::open(data + QStringLiteral("/kavrdat.db"));
        // Emptying D05 makes kavrdat.db differ from a fresh copy, so an overwrite by the second
        // run would change its digest.
        master->execute(QStringLiteral("delete * from D05"));
    }
    // Computes the SHA-256 of a file in the data folder, compared before and after the second run.
    auto digest = [&](const QString& file) {
        QFile f(data + QLatin1Char('/') + file);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    };
    const QByteArray before = digest(QStringLiteral("kavrdat.db"));
    // kavrums.db is removed so the second run has one missing file to add next to the kept ones.
    QFile::remove(data + QStringLiteral("/kavrums.db"));
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data }), 0);
    QCOMPARE(digest(QStringLiteral("kavrdat.db")), before);
    QVERIFY(m_out.contains(QStringLiteral("kept")));
    QVERIFY(QFile::exists(data + QStringLiteral("/kavrums.db"))); // what was missing is added
}

void TestInit::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList {};
    QTest::newRow("unknown command") << QStringList { QStringLiteral("frobnicate") };
    QTest::newRow("init without data") << QStringList { QStringLiteral("init") };
    // A data path of a single space counts as empty.
    QTest::newRow("init with empty data")
        << QStringList { QStringLiteral("init"), QStringLiteral("--data"), QStringLiteral(" ") };
}

void TestInit::badArguments()
{
    QFETCH(QStringList, args);
    QCOMPARE(run(args), 2);
    QVERIFY(!m_err.isEmpty());
    QVERIFY(iniPath().isEmpty()); // nothing written
}

void TestInit::unwritableTarget()
{
    // A data folder below a plain file cannot be created, whoever runs the test.
    QFile blocker(m_folders->root() + QStringLiteral("/blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"),
                 blocker.fileName() + QStringLiteral("/data") }),
        1);
    // A failure to write gives status 1 rather than the usage status 2, and the error is prefixed
    // with the command name.
    QVERIFY(m_err.startsWith(QStringLiteral("init: ")));
    QVERIFY(iniPath().isEmpty());
}

QTEST_GUILESS_MAIN(TestInit)
#include "tst_init.moc"
