/*
 * Checks the export command of the command-line tool on a data folder laid out by `init --demo`.
 * The tool runs in-process through RunCli, and its printed text is caught in m_out and m_err. Each
 * data row of changeFlags flags every article in D05, exports the table to a file and then counts
 * the flags left.
 */
#include "RunCli.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QtTest>

using namespace kavrel;

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void changeFlags_data();
    void changeFlags();

private:
    int run(const QStringList& args);

    std::unique_ptr<testsupport::TestFolders> m_folders;
    QString m_out;
    QString m_err;
};

void TestExport::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    // Points the per-user configuration location into the test's own folder, so settings the tool
    // writes stay in it.
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    // Removed so a value set in the shell running the tests cannot reach the tool.
    qunsetenv("KAVREL_PROGRAM_PATH");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), m_folders->dataPath(),
                 QStringLiteral("--demo") }),
        0);
}

int TestExport::run(const QStringList& args)
{
    return testsupport::RunCli(m_folders->programPath(), args, m_out, m_err);
}

void TestExport::changeFlags_data()
{
    QTest::addColumn<bool>("clear");
    QTest::newRow("kept") << false;
    QTest::newRow("cleared") << true;
}

// An export writes every article; it clears the change flags of what it wrote only
// when asked to, and then all of them, for nothing changed in between.
void TestExport::changeFlags()
{
    QFETCH(bool, clear);
    const QString data = m_folders->dataPath() + QStringLiteral("/kavrdat.db");
    int flagged = 0;
    {
        auto db = datastore::Database::open(data);
        // Every row is flagged first, so flagged is the whole row count: without --clear-flags all
        // of them must stay set, and with it none.
        db->execute(QStringLiteral("update D05 set [Update]=1"));
        flagged = db->openRecordset(QStringLiteral("select count(*) from D05"))->value(0).toInt();
    }
    QVERIFY(flagged > 0);
    QStringList args { QStringLiteral("export"), QStringLiteral("--actions"), QStringLiteral("D05"),
        QStringLiteral("--data"), m_folders->dataPath(), QStringLiteral("--out"),
        m_folders->root() + QStringLiteral("/out.dat") };
    if (clear) {
        args << QStringLiteral("--clear-flags");
    }
    QCOMPARE(run(args), 0);
    QVERIFY2(m_out.contains(QStringLiteral("wrote ")), qPrintable(m_out + m_err));
    QFile written(m_folders->root() + QStringLiteral("/out.dat"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.size() > 0);

    auto db = datastore::Database::open(data);
    const int left
        = db->openRecordset(QStringLiteral("select count(*) from D05 where [Update]=1"))->value(0).toInt();
    QCOMPARE(left, clear ? 0 : flagged);
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
