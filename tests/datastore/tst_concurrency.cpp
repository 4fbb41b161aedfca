// Two workstations at once: two processes edit the same row and insert numbered
// rows into the same table at the same time, on whichever engine the run uses.

#include "datastore/Database.h"
#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QProcess>
#include <QtTest>

using namespace kavrel::datastore;
using kavrel::testsupport::databaseLocation;

namespace {

// Runs this same executable twice as child processes that share one database. Each child opens it
// and, in one transaction per step, inserts a numbered row and adds one to a counter on a single
// shared row. main picks the role from the environment: with a worker number set it runs work and
// exits with its status; otherwise it runs the Qt test. The test creates both tables, starts the
// two children, waits for them, then checks the row count, the distinct auto numbers, the counter
// total and that the next auto number follows an explicit one.
constexpr int RowsPerWorker = 150;

/// The worker's side: runs in a child process of this test.
int work(const QString& location, int worker)
{
    // Any DbException, from opening or from any step, prints to stderr and ends the worker with
    // exit code 1, which the parent checks.
    try {
        auto db = Database::open(location);
        for (int i = 0; i < RowsPerWorker; ++i) {
            // One transaction per row ties the insert and the counter update together, so the two
            // processes contend for the Shared row on every step. A Transaction left uncommitted
            // is rolled back when it goes out of scope.
            Transaction tx(*db);
            db->execute(QStringLiteral("insert into Numbered (Worker, Seq) values (?, ?)"), { worker, i });
            db->execute(QStringLiteral("update Shared set Counter = Counter + 1, LastBy = ? where ID = 1"),
                { worker });
            tx.commit();
        }
        return 0;
    } catch (const DbException& e) {
        fprintf(stderr, "worker %d: %s\n", worker, qPrintable(e.description()));
        return 1;
    }
}

// Only name and type are set; the other ColumnDef fields keep their defaults.
ColumnDef col(const QString& name, ColumnType type)
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    return c;
}

} // namespace

class TestConcurrency : public QObject
{
    Q_OBJECT
private slots:
    void twoProcessesAtOnce();
};

void TestConcurrency::twoProcessesAtOnce()
{
    kavrel::testsupport::TestFolders folders;
    const QString location = databaseLocation(folders.dataPath(), QStringLiteral("kavrdat.db"));
    {
        // The creating handle lives in its own block, so it is released before the children open
        // the same location.
        auto db = Database::create(location);
        db->createTable(QStringLiteral("Numbered"),
            { col(QStringLiteral("ID"), ColumnType::AutoIncrement),
                col(QStringLiteral("Worker"), ColumnType::Long),
                col(QStringLiteral("Seq"), ColumnType::Long) },
            { IndexDef { QStringLiteral("PrimaryKey"), { QStringLiteral("ID") }, true, true } });
        db->createTable(QStringLiteral("Shared"),
            { col(QStringLiteral("ID"), ColumnType::Long), col(QStringLiteral("Counter"), ColumnType::Long),
                col(QStringLiteral("LastBy"), ColumnType::Long) });
        // The one row both workers update; Counter starts at 0, so its final value equals the
        // number of committed updates.
        db->execute(QStringLiteral("insert into Shared (ID, Counter) values (1, 0)"));
    }
    QList<QProcess*> workers;
    for (int w = 1; w <= 2; ++w) {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The worker number is written into Worker and LastBy; main sees it set and runs work
        // instead of the tests.
        env.insert(QStringLiteral("KAVREL_CONCURRENCY_WORKER"), QString::number(w));
        env.insert(QStringLiteral("KAVREL_CONCURRENCY_LOCATION"), location);
        p->setProcessEnvironment(env);
        // Child stderr is forwarded so a worker's error message shows in the test log.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        workers.append(p);
    }
    // Both children start before either is waited on, so they really run at the same time.
    for (QProcess* p : workers)
        p->start(QCoreApplication::applicationFilePath(), {});
    for (QProcess* p : workers) {
        // Two minutes per worker; a timeout fails the test instead of hanging it.
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    auto db = Database::open(location);
    // every row arrived, each with its own number, none lost or doubled
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from Numbered")).toInt(), 2 * RowsPerWorker);
    // A distinct-ID count equal to the row count shows that no auto number was handed out twice.
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from (select distinct ID from Numbered) as d")).toInt(),
        2 * RowsPerWorker);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from Numbered where ID is null")).toInt(), 0);
    // Exactly 150 rows from worker 1 out of 300 leaves 150 for worker 2, so neither worker's rows
    // replaced the other's.
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from Numbered where Worker = 1")).toInt(), RowsPerWorker);
    // the shared row saw every change of both
    QCOMPARE(
        db->scalar(QStringLiteral("select Counter from Shared where ID = 1")).toInt(), 2 * RowsPerWorker);
    // the next number follows the highest, also after explicit numbers
    db->execute(QStringLiteral("insert into Numbered (ID, Worker) values (1000, 3)"));
    // Row 1000 got its ID explicitly; the generated ID of this row must come after it.
    db->execute(QStringLiteral("insert into Numbered (Worker) values (4)"));
    QVERIFY(db->scalar(QStringLiteral("select ID from Numbered where Worker = 4")).toInt() > 1000);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString worker = qEnvironmentVariable("KAVREL_CONCURRENCY_WORKER");
    if (!worker.isEmpty())
        return work(qEnvironmentVariable("KAVREL_CONCURRENCY_LOCATION"), worker.toInt());
    TestConcurrency test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_concurrency.moc"
