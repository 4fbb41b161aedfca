/*
 * Each test starts from a fresh demo data folder and reads the exit status of the tool run
 * in-process. exportThenImport writes D05 and D26 to a file, damages both tables, imports the file
 * and expects the rows and a blanked text back. exitStatus writes a hand-made file and expects 0,
 * 3 or 1 depending on its content. badArguments expects status 2.
 */
#include "RunCli.h"

#include "datastore/Database.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kavrel;

// `kavrel-cli import` on a data folder laid out by `init --demo`: the export of a
// table read back, and the exit statuses of a partial and a failed import.
class TestImportCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void exportThenImport();
    void exitStatus_data();
    void exitStatus();
    void badArguments();

private:
    int run(const QStringList& args);
    QString data() const { return m_folders->root() + QStringLiteral("/data"); }

    std::unique_ptr<testsupport::TestFolders> m_folders;
    QString m_out;
    QString m_err;
};

void TestImportCommand::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    qunsetenv("KAVREL_PROGRAM_PATH");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data(), QStringLiteral("--demo") }), 0);
}

int TestImportCommand::run(const QStringList& args)
{
    return testsupport::RunCli(m_folders->programPath(), args, m_out, m_err);
}

void TestImportCommand::exportThenImport()
{
    const QString file = m_folders->root() + QStringLiteral("/articles.dat");
    QCOMPARE(run({ QStringLiteral("export"), QStringLiteral("--actions"), QStringLiteral("D05,D26"),
                 QStringLiteral("--out"), file, QStringLiteral("--data"), data() }),
        0);
    int articles = 0;
    {
        auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
        articles = db->scalar(QStringLiteral("select count(*) from D05")).toInt();
        // D05 is emptied and every F3 of D26 is blanked, so only the import can bring back the
        // counted rows and the text checked below.
        db->execute(QStringLiteral("delete * from D05"));
        db->execute(QStringLiteral("update D26 set F3=''"));
    }
    QVERIFY(articles > 0);
    // The table names are given in mixed case and separated by a semicolon, while the export took
    // them separated by a comma.
    QCOMPARE(run({ QStringLiteral("import"), QStringLiteral("--file"), file, QStringLiteral("--tables"),
                 QStringLiteral("d05;D26"), QStringLiteral("--data"), data() }),
        0);
    QVERIFY2(m_out.contains(QStringLiteral("D05")), qPrintable(m_out));
    auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D05")).toInt(), articles);
    // F3 of the D26 row with F1 1 must be back to the demo value it had before being blanked.
    QCOMPARE(
        db->scalar(QStringLiteral("select F3 from D26 where F1=1")).toString(), QStringLiteral("Bargeld"));
}

void TestImportCommand::exitStatus_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QByteArray z6 = "00Z600000000"
                    "101000";
    // Zeros pad the 18 leading bytes to a record of exactly 130 bytes.
    z6.append(QByteArray(130 - z6.size(), '0'));
    QTest::newRow("everything read") << z6 + "\r\n" << 0;
    // One good record followed by a line that is no record: the import goes through but reports
    // status 3.
    QTest::newRow("a line skipped") << z6 + "\r\nnot a record\r\n" << 3;
    // With no readable record at all, the import fails with status 1.
    QTest::newRow("nothing readable") << QByteArray("just text\r\n") << 1;
}

void TestImportCommand::exitStatus()
{
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    const QString file = m_folders->root() + QStringLiteral("/vat.dat");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QCOMPARE(run({ QStringLiteral("import"), QStringLiteral("--file"), file, QStringLiteral("--tables"),
                 QStringLiteral("D12"), QStringLiteral("--data"), data() }),
        status);
}

void TestImportCommand::badArguments()
{
    // A missing --file gives status 2, and so does a table name the tool does not know; the error
    // must name that table.
    QCOMPARE(run({ QStringLiteral("import"), QStringLiteral("--tables"), QStringLiteral("D12") }), 2);
    QCOMPARE(run({ QStringLiteral("import"), QStringLiteral("--file"), QStringLiteral("x.dat"),
                 QStringLiteral("--tables"), QStringLiteral("D77") }),
        2);
    QVERIFY(m_err.contains(QStringLiteral("D77")));
}

QTEST_GUILESS_MAIN(TestImportCommand)
#include "tst_import.moc"
