#include "RunCli.h"

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "datastore/ServerSetup.h"
#include "platform/IniFile.h"
#include "support/PgServer.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace kavrel;
using datastore::Database;

class TestServerCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void initLaysOutServer();
    void migrateCopiesAndVerifies();
    void migrateFailureLeavesNothing();
    void passwordRefused_data();
    void passwordRefused();
    void interruptedSetUpIsRedone_data();
    void interruptedSetUpIsRedone();
    void killedMigrationIsRedone();

private:
    int run(const QStringList& args);
    QString iniPath() const;
    QString freshDatabase();
    int openError(const QString& location);
    bool schemaExists(const QString& conn, const QString& schema);
    QString anotherWorkstation();

    std::unique_ptr<testsupport::TestFolders> m_folders;
    testsupport::PgServer* m_server = nullptr;
    QString m_out;
    QString m_err;
};

namespace {

/// What a crash or a kill does to a set-up: it stops where it is, no clean-up runs.
struct Killed
{
};

/// The start of a bitmap file: NUL bytes and bytes above 127.
QByteArray logoBytes()
{
    return QByteArray("BM\x3e\x00\x00\x00\x00\x00\x00\x00\xff\xfe\x80\x00\x7f", 15);
}

} // namespace

void TestServerCommands::initTestCase()
{
    m_server = testsupport::PgServer::shared();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->error()));
}

void TestServerCommands::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    qunsetenv("KAVREL_PROGRAM_PATH");
}

int TestServerCommands::run(const QStringList& args)
{
    return testsupport::RunCli(m_folders->programPath(), args, m_out, m_err);
}

QString TestServerCommands::iniPath() const
{
    const QDir ws(m_folders->programPath() + QStringLiteral("/WS"));
    const QStringList hosts = ws.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return hosts.isEmpty() ? QString() : ws.filePath(hosts.first() + QStringLiteral("/KAVREL.ini"));
}

// Each test its own server database, so that schemas of one do not meet another.
QString TestServerCommands::freshDatabase()
{
    static int n = 0;
    const QString name = QStringLiteral("cli%1").arg(++n);
    if (!m_server->createDatabase(name))
        return {};
    return m_server->connection(name);
}

int TestServerCommands::openError(const QString& location)
{
    try {
        datastore::OpenOptions options;
        options.connect = datastore::SystemDatabaseConnect();
        Database::open(location, options);
    } catch (const datastore::DbException& e) {
        return e.number();
    }
    return 0;
}

bool TestServerCommands::schemaExists(const QString& conn, const QString& schema)
{
    bool exists = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("probe"));
        db.setConnectOptions(conn);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = ?"));
            q.addBindValue(schema);
            exists = q.exec() && q.next() && q.value(0).toInt() > 0;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return exists;
}

/// A second program folder: the next workstation of the shop.
QString TestServerCommands::anotherWorkstation()
{
    const QString other = m_folders->root() + QStringLiteral("/other");
    QDir().mkpath(other);
    return other;
}

void TestServerCommands::initLaysOutServer()
{
    const QString conn = freshDatabase();
    QVERIFY(!conn.isEmpty());
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--server"), conn, QStringLiteral("--demo") }), 0);
    platform::IniFile ini(iniPath());
    QCOMPARE(ini.read(QStringLiteral("Database"), QStringLiteral("Server")), conn);
    QVERIFY(QFile::exists(m_folders->programPath() + QStringLiteral("/kavrtemp.db")));

    // the same tables and rows as the shipped demo files
    auto shipped
        = Database::open(QDir(datastore::ShippedFolder()).filePath(QStringLiteral("kavrdat-demo.db")));
    auto master = Database::open(Database::serverLocation(conn, QStringLiteral("kavrdat")));
    QCOMPARE(master->tableNames(), shipped->tableNames());
    for (const QString& table : shipped->tableNames()) {
        const auto a = datastore::DigestTable(*shipped, table);
        const auto b = datastore::DigestTable(*master, table);
        QCOMPARE(b.rows, a.rows);
        QVERIFY2(a.checksum == b.checksum, qPrintable(table));
    }
    QVERIFY(master->scalar(QStringLiteral("select count(*) from D05")).toInt() > 0);
    // the system database keeps its password
    datastore::OpenOptions options;
    options.connect = datastore::SystemDatabaseConnect();
    const QString sys = Database::serverLocation(conn, QStringLiteral("kavrsys"));
    QVERIFY(Database::open(sys, options)->hasTable(QStringLiteral("field")));
    QCOMPARE(
        [&] {
            try {
                Database::open(sys);
            } catch (const datastore::DbException& e) {
                return e.number();
            }
            return 0;
        }(),
        datastore::JetError::NotValidPassword);

    // a second run keeps what is there
    master->execute(QStringLiteral("delete * from D05 where F1 = 1"));
    const qint64 left = master->scalar(QStringLiteral("select count(*) from D05")).toLongLong();
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--server"), conn }), 0);
    QVERIFY(m_out.contains(QStringLiteral("kept")));
    QCOMPARE(master->scalar(QStringLiteral("select count(*) from D05")).toLongLong(), left);
}

void TestServerCommands::migrateCopiesAndVerifies()
{
    const QString data = m_folders->root() + QStringLiteral("/data");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data, QStringLiteral("--demo") }), 0);
    {
        // a customer folder travels too, into its own schema
        QDir().mkpath(data + QStringLiteral("/Shop 2"));
        QFile::copy(data + QStringLiteral("/kavrdat.db"), data + QStringLiteral("/Shop 2/kavrdat.db"));
        auto shop = Database::open(data + QStringLiteral("/Shop 2/kavrdat.db"));
        shop->execute(QStringLiteral("update D05 set F2 = 'Shop 2 ' & F2"));
        // a logo as older databases keep it: text, one character per byte, NULs and all
        auto master = Database::open(data + QStringLiteral("/kavrdat.db"));
        master->execute(
            QStringLiteral("update D20 set f4 = ? where F1 = 12"), { QString::fromLatin1(logoBytes()) });
    }
    const QString conn = freshDatabase();
    QCOMPARE(
        run({ QStringLiteral("migrate"), QStringLiteral("--data"), data, QStringLiteral("--server"), conn }),
        0);
    QVERIFY2(m_out.contains(QStringLiteral("ok      kavrdat.db D05")), qPrintable(m_out));
    QVERIFY(!m_out.contains(QStringLiteral("DIFFERS")));
    platform::IniFile ini(iniPath());
    QCOMPARE(ini.read(QStringLiteral("Database"), QStringLiteral("Server")), conn);

    // what the browser lists: the same rows in the same order on both
    const QString list = QStringLiteral("select F1, F2, F5 from D05 where F2 like '*a*' order by F2, F1");
    auto file = Database::open(data + QStringLiteral("/kavrdat.db"));
    auto server = Database::open(Database::serverLocation(conn, QStringLiteral("kavrdat")));
    auto a = file->openRecordset(list, datastore::RecordsetType::Snapshot);
    auto b = server->openRecordset(list, datastore::RecordsetType::Snapshot);
    int rows = 0;
    for (; !a->eof(); a->moveNext(), b->moveNext(), ++rows) {
        QVERIFY(!b->eof());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(b->value(i), a->value(i));
    }
    QVERIFY(b->eof());
    QVERIFY(rows > 0);
    auto shop = Database::open(Database::serverLocation(
        conn, datastore::ServerSchemaName(QStringLiteral("kavrdat.db"), QStringLiteral("Shop 2"))));
    QVERIFY(shop->scalar(QStringLiteral("select count(*) from D05 where F2 like 'Shop 2 *'")).toInt() > 0);
    // the logo arrives as the bytes the builders read from the text
    QCOMPARE(server->scalar(QStringLiteral("select f4 from D20 where F1 = 12")).toByteArray(), logoBytes());
    QCOMPARE(file->scalar(QStringLiteral("select f4 from D20 where F1 = 12")).toString(),
        QString::fromLatin1(logoBytes()));

    // a second migration meets the copies and refuses, leaving them as they are
    server->execute(QStringLiteral("delete * from D05 where F1 = 1"));
    const qint64 left = server->scalar(QStringLiteral("select count(*) from D05")).toLongLong();
    QCOMPARE(
        run({ QStringLiteral("migrate"), QStringLiteral("--data"), data, QStringLiteral("--server"), conn }),
        1);
    QCOMPARE(server->scalar(QStringLiteral("select count(*) from D05")).toLongLong(), left);
}

void TestServerCommands::migrateFailureLeavesNothing()
{
    const QString data = m_folders->root() + QStringLiteral("/data");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data }), 0);
    // a broken sales file after good system and master files
    QFile junk(data + QStringLiteral("/kavrums.db"));
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("no database at all, just bytes");
    junk.close();
    const QString iniBefore = iniPath();
    const QString conn = freshDatabase();
    QCOMPARE(
        run({ QStringLiteral("migrate"), QStringLiteral("--data"), data, QStringLiteral("--server"), conn }),
        1);
    QVERIFY(m_err.contains(QStringLiteral("kavrums.db")));
    for (const char* schema : { "kavrsys", "kavrdat", "kavrums" }) {
        const int number = [&] {
            try {
                Database::open(Database::serverLocation(conn, QLatin1String(schema)));
            } catch (const datastore::DbException& e) {
                return e.number();
            }
            return 0;
        }();
        QCOMPARE(number, datastore::JetError::FileNotFound);
    }
    QCOMPARE(
        platform::IniFile(iniBefore).read(QStringLiteral("Database"), QStringLiteral("Server")), QString());
}

void TestServerCommands::passwordRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("init") << QStringList { QStringLiteral("init"), QStringLiteral("--server"),
        QStringLiteral("host=localhost password=secret dbname=kavrel") };
    QTest::newRow("migrate") << QStringList { QStringLiteral("migrate"), QStringLiteral("--data"),
        QStringLiteral("/tmp"), QStringLiteral("--server"),
        QStringLiteral("password=secret host=localhost") };
    QTest::newRow("init, URI") << QStringList { QStringLiteral("init"), QStringLiteral("--server"),
        QStringLiteral("postgresql://kavrel:secret@localhost/kavrel") };
    QTest::newRow("migrate, URI parameter")
        << QStringList { QStringLiteral("migrate"), QStringLiteral("--data"), QStringLiteral("/tmp"),
               QStringLiteral("--server"), QStringLiteral("postgresql://localhost/kavrel?password=secret") };
    QTest::newRow("init without connection")
        << QStringList { QStringLiteral("init"), QStringLiteral("--server"), QStringLiteral(" ") };
}

void TestServerCommands::passwordRefused()
{
    QFETCH(QStringList, args);
    QCOMPARE(run(args), 2);
    QVERIFY(!m_err.isEmpty());
    QVERIFY(!m_err.contains(QStringLiteral("secret")));
    QVERIFY(iniPath().isEmpty());
}

void TestServerCommands::interruptedSetUpIsRedone_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("step");
    QTest::newRow("init, schema made") << QStringLiteral("init") << int(datastore::SetupStep::Created);
    QTest::newRow("init, tables copied") << QStringLiteral("init") << int(datastore::SetupStep::Copied);
    QTest::newRow("migrate, schema made") << QStringLiteral("migrate") << int(datastore::SetupStep::Created);
    QTest::newRow("migrate, tables copied") << QStringLiteral("migrate") << int(datastore::SetupStep::Copied);
}

// A set-up that stops half-way (crash, kill, power) leaves nothing a workstation
// would take for a database, and the next set-up completes it.
void TestServerCommands::interruptedSetUpIsRedone()
{
    QFETCH(QString, command);
    QFETCH(int, step);
    const QString data = m_folders->root() + QStringLiteral("/data");
    if (command == QLatin1String("migrate"))
        QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data }), 0);
    const QString conn = freshDatabase();
    const QStringList args = command == QLatin1String("init")
        ? QStringList { QStringLiteral("init"), QStringLiteral("--server"), conn }
        : QStringList { QStringLiteral("migrate"), QStringLiteral("--data"), data, QStringLiteral("--server"),
              conn };
    datastore::SetSetupInterruption([step](const QString& location, datastore::SetupStep at) {
        if (int(at) == step && Database::serverSchemaOf(location) == QLatin1String("kavrdat"))
            throw Killed {};
    });
    bool killed = false;
    try {
        run(args);
    } catch (const Killed&) {
        killed = true;
    }
    datastore::SetSetupInterruption({});
    QVERIFY(killed);
    QVERIFY(schemaExists(conn, QStringLiteral("kavrdat")));
    // half a set-up is no database, for the program and for every other workstation
    QCOMPARE(openError(Database::serverLocation(conn, QStringLiteral("kavrdat"))),
        datastore::JetError::FileNotFound);
    QVERIFY(iniPath().isEmpty()
        || platform::IniFile(iniPath()).read(QStringLiteral("Database"), QStringLiteral("Server")).isEmpty());

    // the next workstation's init makes it anew instead of keeping it
    const QString first = m_folders->programPath();
    QCOMPARE(testsupport::RunCli(anotherWorkstation(),
                 { QStringLiteral("init"), QStringLiteral("--server"), conn }, m_out, m_err),
        0);
    QVERIFY2(!m_out.contains(QStringLiteral("kept    pgsql:kavrdat")), qPrintable(m_out));
    QVERIFY2(m_out.contains(QStringLiteral("created pgsql:kavrdat")), qPrintable(m_out));
    auto master = Database::open(Database::serverLocation(conn, QStringLiteral("kavrdat")));
    auto shipped = Database::open(QDir(datastore::ShippedFolder()).filePath(QStringLiteral("kavrdat.db")));
    QCOMPARE(master->tableNames(), shipped->tableNames());
    for (const QString& table : shipped->tableNames())
        QCOMPARE(datastore::DigestTable(*master, table).rows, datastore::DigestTable(*shipped, table).rows);

    if (command == QLatin1String("migrate")) {
        // the rerun of the migration into a fresh server database completes
        const QString again = freshDatabase();
        datastore::SetSetupInterruption([](const QString& location, datastore::SetupStep at) {
            if (at == datastore::SetupStep::Copied
                && Database::serverSchemaOf(location) == QLatin1String("kavrums"))
                throw Killed {};
        });
        try {
            testsupport::RunCli(first,
                { QStringLiteral("migrate"), QStringLiteral("--data"), data, QStringLiteral("--server"),
                    again },
                m_out, m_err);
        } catch (const Killed&) {
        }
        datastore::SetSetupInterruption({});
        for (const char* schema : { "kavrsys", "kavrdat", "kavrums" })
            QCOMPARE(openError(Database::serverLocation(again, QLatin1String(schema))),
                datastore::JetError::FileNotFound);
        QCOMPARE(testsupport::RunCli(first,
                     { QStringLiteral("migrate"), QStringLiteral("--data"), data, QStringLiteral("--server"),
                         again },
                     m_out, m_err),
            0);
        QVERIFY2(m_err.isEmpty(), qPrintable(m_err));
        for (const char* schema : { "kavrsys", "kavrdat", "kavrums" })
            QCOMPARE(openError(Database::serverLocation(again, QLatin1String(schema))), 0);
    }
}

// The same with the real program, killed while it copies.
void TestServerCommands::killedMigrationIsRedone()
{
    const QString data = m_folders->root() + QStringLiteral("/data");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data, QStringLiteral("--demo") }), 0);
    const QString conn = freshDatabase();
    const QString cli = qEnvironmentVariable("KAVREL_BINARY_DIR") + QStringLiteral("/bin/kavrel-cli");
    QVERIFY2(QFile::exists(cli), qPrintable(cli));
    const QStringList args = { QStringLiteral("--program-path"), m_folders->programPath(),
        QStringLiteral("migrate"), QStringLiteral("--data"), data, QStringLiteral("--server"), conn };
    QProcess migrate;
    migrate.start(cli, args);
    QVERIFY(migrate.waitForStarted());
    // killed as soon as the copying has begun
    QTRY_VERIFY_WITH_TIMEOUT(
        schemaExists(conn, QStringLiteral("kavrdat")) || migrate.state() != QProcess::Running, 30000);
    migrate.kill();
    migrate.waitForFinished();
    QCOMPARE(migrate.exitStatus(), QProcess::CrashExit);
    for (const char* schema : { "kavrsys", "kavrdat", "kavrums" })
        QCOMPARE(openError(Database::serverLocation(conn, QLatin1String(schema))),
            datastore::JetError::FileNotFound);
    QVERIFY(iniPath().isEmpty()
        || platform::IniFile(iniPath()).read(QStringLiteral("Database"), QStringLiteral("Server")).isEmpty());

    // the rerun completes, and the next workstation keeps what it made
    QCOMPARE(
        run({ QStringLiteral("migrate"), QStringLiteral("--data"), data, QStringLiteral("--server"), conn }),
        0);
    QVERIFY2(!m_out.contains(QStringLiteral("DIFFERS")), qPrintable(m_out));
    QCOMPARE(testsupport::RunCli(anotherWorkstation(),
                 { QStringLiteral("init"), QStringLiteral("--server"), conn }, m_out, m_err),
        0);
    QVERIFY2(m_out.contains(QStringLiteral("kept    pgsql:kavrdat")), qPrintable(m_out));
    auto master = Database::open(Database::serverLocation(conn, QStringLiteral("kavrdat")));
    QVERIFY(master->scalar(QStringLiteral("select count(*) from D05")).toInt() > 0);
}

QTEST_GUILESS_MAIN(TestServerCommands)
#include "tst_server.moc"
