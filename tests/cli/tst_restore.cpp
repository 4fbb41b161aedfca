#include "RunCli.h"

#include "datastore/Database.h"
#include "support/TestFolders.h"

#include <QtTest>

using namespace kavrel;

// `kavrel-cli restore-receipts`: receipts an earlier update deleted come back
// from a backup's sales database, once.
class TestRestoreCommand : public QObject
{
    Q_OBJECT

private slots:
    void receiptsComeBackOnce();
    void badArguments();
};

void TestRestoreCommand::receiptsComeBackOnce()
{
    testsupport::TestFolders folders;
    qputenv("XDG_CONFIG_HOME", (folders.root() + QStringLiteral("/config")).toUtf8());
    qunsetenv("KAVREL_PROGRAM_PATH");
    const QString data = folders.root() + QStringLiteral("/data");
    QString out;
    QString err;
    QCOMPARE(testsupport::RunCli(
                 folders.programPath(), { QStringLiteral("init"), QStringLiteral("--data"), data }, out, err),
        0);
    const QString live = data + QStringLiteral("/kavrums.db");
    const QString saved = folders.root() + QStringLiteral("/Backup-kavrums.db");
    const QString insert = QStringLiteral("insert into TICKET (TicketNo, ScaleNo, [Date], [Time], ID, Total) "
                                          "values (991231000001, ?, ?, ?, ?, ?)");
    {
        auto db = datastore::Database::open(live);
        db->execute(insert, { 0, QDate(2024, 12, 31), QTime(9, 0), 500, 1.5 });
    }
    QVERIFY(QFile::copy(live, saved));
    {
        // the backup still has the other scale's receipt of the same number
        auto db = datastore::Database::open(saved);
        db->execute(insert, { 5, QDate(2024, 12, 31), QTime(10, 0), 600, 2.25 });
    }
    const QStringList args { QStringLiteral("restore-receipts"), QStringLiteral("--from"), saved,
        QStringLiteral("--data"), data };
    QCOMPARE(testsupport::RunCli(folders.programPath(), args, out, err), 0);
    QVERIFY2(out.contains(QStringLiteral("1 receipts restored from 1 backups")), qPrintable(out + err));
    QCOMPARE(testsupport::RunCli(folders.programPath(), args, out, err), 0);
    QVERIFY2(out.contains(QStringLiteral("0 receipts restored")), qPrintable(out));
    auto db = datastore::Database::open(live);
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from TICKET where TicketNo=991231000001")).toInt(), 2);
    QCOMPARE(
        db->scalar(QStringLiteral("select sum(Total) from TICKET where TicketNo=991231000001")).toDouble(),
        3.75);
}

void TestRestoreCommand::badArguments()
{
    testsupport::TestFolders folders;
    QString out;
    QString err;
    QCOMPARE(testsupport::RunCli(folders.programPath(),
                 { QStringLiteral("restore-receipts"), QStringLiteral("--from"),
                     folders.root() + QStringLiteral("/none.db") },
                 out, err),
        2);
    QVERIFY(!err.isEmpty());
}

QTEST_MAIN(TestRestoreCommand)
#include "tst_restore.moc"
