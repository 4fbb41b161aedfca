// Backups of a server database go through pg_dump.

#include "datastore/Database.h"
#include "datastore/ServerSetup.h"
#include "support/PgServer.h"
#include "support/TestBackend.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel::datastore;

class TestServerDump : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dumpsTheSchema();
    void missingProgramSaysSo();

private:
    QString m_location;
    QTemporaryDir m_dir;
};

void TestServerDump::initTestCase()
{
    auto* server = kavrel::testsupport::PgServer::shared();
    QVERIFY2(server->isRunning(), qPrintable(server->error()));
    m_location = Database::serverLocation(server->connection(), QStringLiteral("kavrdat"));
    auto db = Database::create(m_location);
    ColumnDef f1;
    f1.name = QStringLiteral("F1");
    ColumnDef f2;
    f2.name = QStringLiteral("F2");
    f2.type = ColumnType::Text;
    db->createTable(QStringLiteral("D05"), { f1, f2 });
    db->execute(QStringLiteral("insert into D05 (F1, F2) values (7, 'Käse')"));
}

void TestServerDump::dumpsTheSchema()
{
    qunsetenv("KAVREL_PG_DUMP");
    QVERIFY(!ServerDumpProgram().isEmpty());
    const QString target = m_dir.filePath(QStringLiteral("kavrdat.dump"));
    DumpServerDatabase(m_location, target);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(5), QByteArray("PGDMP")); // pg_dump's custom format
    f.close();
    QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    // the dump holds the table and its row
    QProcess restore;
    restore.start(QFileInfo(ServerDumpProgram()).absolutePath() + QStringLiteral("/pg_restore"),
        { QStringLiteral("--data-only"), QStringLiteral("--file=-"), target });
    QVERIFY(restore.waitForFinished(60000));
    const QByteArray sql = restore.readAllStandardOutput();
    QVERIFY(sql.contains("kavrdat.d05"));
    QVERIFY(sql.contains("Käse"));
}

void TestServerDump::missingProgramSaysSo()
{
    qputenv("KAVREL_PG_DUMP", m_dir.filePath(QStringLiteral("no-such-pg_dump")).toUtf8());
    const QString target = m_dir.filePath(QStringLiteral("missing.dump"));
    try {
        DumpServerDatabase(m_location, target);
        QFAIL("a dump without pg_dump must fail");
    } catch (const DbException& e) {
        QVERIFY(e.description().contains(QStringLiteral("pg_dump is not installed")));
    }
    QVERIFY(!QFile::exists(target));
    qunsetenv("KAVREL_PG_DUMP");
    // a failing pg_dump (a schema that is not there) leaves no file behind
    try {
        DumpServerDatabase(Database::serverLocation(kavrel::testsupport::PgServer::shared()->connection(),
                               QStringLiteral("nothing")),
            target);
        QFAIL("dumping a missing schema must fail");
    } catch (const DbException& e) {
        QVERIFY(e.description().startsWith(QStringLiteral("pg_dump could not save")));
    }
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
}

QTEST_GUILESS_MAIN(TestServerDump)
#include "tst_serverdump.moc"
