// The server's schemas as other sessions meet them: an administrator's session,
// a restore, a connection setting with a secret in it.

#include "datastore/Database.h"
#include "support/PgServer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace kavrel::datastore;

class TestServerSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void autoNumbersOnAnySearchPath();
    void olderDatabaseMendedAtOpen();
    void passwordNeverInAMessage_data();
    void passwordNeverInAMessage();

private:
    QString freshLocation();
    /// Runs `sql` in a session on the server's default search path, as an
    /// administrator's tool does; the error text when it fails.
    QString asAdministrator(const QString& sql, QVariant* firstValue = nullptr);
    void makeTable(const QString& location);

    kavrel::testsupport::PgServer* m_server = nullptr;
    QString m_conn;
};

void TestServerSchema::initTestCase()
{
    m_server = kavrel::testsupport::PgServer::shared();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->error()));
}

QString TestServerSchema::freshLocation()
{
    static int n = 0;
    const QString name = QStringLiteral("schema%1").arg(++n);
    if (!m_server->createDatabase(name))
        return {};
    m_conn = m_server->connection(name);
    return Database::serverLocation(m_conn, QStringLiteral("kavrdat"));
}

QString TestServerSchema::asAdministrator(const QString& sql, QVariant* firstValue)
{
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("dba"));
        db.setConnectOptions(m_conn);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                error = q.lastError().text();
            else if (firstValue && q.next())
                *firstValue = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dba"));
    return error;
}

void TestServerSchema::makeTable(const QString& location)
{
    auto db = Database::create(location);
    ColumnDef id;
    id.name = QStringLiteral("ID");
    id.type = ColumnType::AutoIncrement;
    ColumnDef text;
    text.name = QStringLiteral("T1");
    text.type = ColumnType::Text;
    db->createTable(QStringLiteral("TRANS"), { id, text });
    db->execute(QStringLiteral("insert into TRANS (T1) values ('first')"));
}

void TestServerSchema::autoNumbersOnAnySearchPath()
{
    const QString location = freshLocation();
    QVERIFY(!location.isEmpty());
    makeTable(location);
    QVariant id;
    const QString error = asAdministrator(
        QStringLiteral("INSERT INTO kavrdat.trans (t1) VALUES ('by hand') RETURNING id"), &id);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(id.toInt(), 2);
    // and the program goes on numbering after it
    auto db = Database::open(location);
    db->execute(QStringLiteral("insert into TRANS (T1) values ('third')"));
    QCOMPARE(db->scalar(QStringLiteral("select ID from TRANS where T1 = 'third'")).toInt(), 3);
}

void TestServerSchema::olderDatabaseMendedAtOpen()
{
    const QString location = freshLocation();
    QVERIFY(!location.isEmpty());
    makeTable(location);
    // what earlier versions wrote: the sequence without its schema
    QVariant functions;
    QCOMPARE(asAdministrator(
                 QStringLiteral("SELECT string_agg(format('CREATE OR REPLACE FUNCTION kavrdat.%I() "
                                "RETURNS trigger LANGUAGE plpgsql AS %L', proname, "
                                "replace(prosrc, '''\"kavrdat\".\"ai_', '''\"ai_')), '; ') FROM pg_proc "
                                "WHERE pronamespace = 'kavrdat'::regnamespace AND prosrc LIKE '%ai\\_%'"),
                 &functions),
        QString());
    QVERIFY(!functions.toString().isEmpty());
    QCOMPARE(asAdministrator(functions.toString()), QString());
    QVERIFY(!asAdministrator(QStringLiteral("INSERT INTO kavrdat.trans (t1) VALUES ('fails')")).isEmpty());

    Database::open(location)->close();
    QVariant id;
    const QString error = asAdministrator(
        QStringLiteral("INSERT INTO kavrdat.trans (t1) VALUES ('by hand') RETURNING id"), &id);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(id.toInt(), 2);
}

void TestServerSchema::passwordNeverInAMessage_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("key=value") << QStringLiteral("host=127.0.0.1 port=1 password=s3cret dbname=kavrel");
    QTest::newRow("key=value, quoted") << QStringLiteral("host=127.0.0.1 password = 's3cret x' port=1");
    QTest::newRow("URI user and password") << QStringLiteral("postgresql://kavrel:s3cret@127.0.0.1:1/kavrel");
    QTest::newRow("URI parameter") << QStringLiteral(
        "postgres://127.0.0.1:1/kavrel?sslmode=disable&password=s3cret");
}

void TestServerSchema::passwordNeverInAMessage()
{
    QFETCH(QString, server);
    QVERIFY(Database::serverConnectionHasPassword(server));
    const QString location = Database::serverLocation(server, QStringLiteral("kavrdat"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0)
                Database::open(location);
            else
                Database::create(location);
            QFAIL("a setting with a password must be refused");
        } catch (const DbException& e) {
            QVERIFY2(!e.description().contains(QStringLiteral("s3cret")), qPrintable(e.description()));
            QVERIFY(!QString::fromStdString(e.what()).contains(QStringLiteral("s3cret")));
        }
    }
    // and a message that quotes such a setting masks it
    const DbException quoted(JetError::CannotOpen, QStringLiteral("Cannot connect to '%1'.").arg(location));
    QVERIFY2(!quoted.description().contains(QStringLiteral("s3cret")), qPrintable(quoted.description()));
    QVERIFY(quoted.description().contains(QStringLiteral("***")));
}

QTEST_GUILESS_MAIN(TestServerSchema)
#include "tst_serverschema.moc"
