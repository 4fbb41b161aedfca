/*
 * Runs the kavrel-cli binary through RunCli against a fresh demo data folder and up to ten
 * simulated scales, then checks the databases, folders and output the run leaves behind. init
 * builds the demo data for every test and flags the low-numbered articles as changed, so each sync
 * has something to send. startScales gives each scale its own sales file, rewrites WAG so the sync
 * sees exactly those scales, and picks the two ports that common() then passes to every sync run.
 * The counting helpers reopen the database on each query, so they read what the separate CLI
 * process wrote.
 */
#include "../transfer/ManyScales.h"

#include "RunCli.h"

#include "datastore/Database.h"
#include "support/TestFolders.h"

#include <QLockFile>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::testfixtures;

// `kavrel-cli sync`: the inbox, the send to every scale, the sales of every
// scale and the outbox in one unattended run, against ten simulated scales.
class TestSyncCommand : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test, so each one starts from new folders, a new scale set and freshly
    // built demo data.
    void init();
    void wholeCycleWithOneScaleUnplugged();
    void killedMidSendThenRunAgain();
    void secondRunIsRefusedWithItsHolder();
    void dryRunChangesNothing();
    void badArguments_data();
    void badArguments();

private:
    // Runs the CLI with the program path of this test's folders and returns its exit code; the
    // run's output goes into m_out and m_err for the checks that follow.
    int run(const QStringList& args);
    // Options every sync run shares. The ports come from startScales, or are set directly by a
    // test that starts no scales.
    QStringList common() const;
    QString data() const { return m_folders->root() + QStringLiteral("/data"); }
    QString inbox() const { return data() + QStringLiteral("/Inbox"); }
    // Opens the named database file in the data folder on each call and returns the first value of
    // the query as an int.
    int count(const QString& file, const QString& sql);
    // Articles in D05 still flagged for sending; a finished send brings this to 0.
    int changed()
    {
        return count(
            QStringLiteral("kavrdat.db"), QStringLiteral("select count(*) from D05 where [Update]=1"));
    }
    // Receipts booked from the scales' sales.
    int tickets()
    {
        return count(QStringLiteral("kavrums.db"), QStringLiteral("select count(*) from TICKET"));
    }
    // Booked receipt lines; the outbox is checked against the growth of this count.
    int items() { return count(QStringLiteral("kavrums.db"), QStringLiteral("select count(*) from ITEMS")); }
    bool startScales(int count, const QString& store);
    void writeFile(const QString& path, const QByteArray& content);

    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<ManyScales> m_scalesOwner;
    ManyScales& scales() { return *m_scalesOwner; }
    quint16 m_port = 0;
    quint16 m_backPort = 0;
    QString m_out;
    QString m_err;
};

void TestSyncCommand::init()
{
    m_scalesOwner = std::make_unique<ManyScales>();
    m_folders = std::make_unique<testsupport::TestFolders>();
    // Keeps the CLI's settings under the test root, away from the settings of the user running the
    // tests.
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    // Cleared so that a value from the surrounding environment does not reach the runs.
    qunsetenv("KAVREL_PROGRAM_PATH");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data(), QStringLiteral("--demo") }), 0);
    auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
    // Flags the articles numbered below 20 as changed, so every sync has records to send.
    db->execute(QStringLiteral("update D05 set [Update]=1 where F1 < 20"));
    db->execute(QStringLiteral("delete from D01"));
}

int TestSyncCommand::run(const QStringList& args)
{
    return testsupport::RunCli(m_folders->programPath(), args, m_out, m_err);
}

QStringList TestSyncCommand::common() const
{
    return { QStringLiteral("--data"), data(), QStringLiteral("--port"), QString::number(m_port),
        QStringLiteral("--back-port"), QString::number(m_backPort), QStringLiteral("--timeout"),
        QStringLiteral("20") };
}

int TestSyncCommand::count(const QString& file, const QString& sql)
{
    auto db = datastore::Database::open(data() + QLatin1Char('/') + file);
    return db->scalar(sql).toInt();
}

void TestSyncCommand::writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Each scale sells its own two receipts (numbers 1001.. for the first scale,
// 2001.. for the second, ...), and sends them again on every request, as a scale
// whose sales were not cleared does.
bool TestSyncCommand::startScales(int count, const QString& store)
{
    // The sample sales in the source tree. If it cannot be read, no scale is started and false is
    // returned.
    QFile sample(testsupport::sourceDir() + QStringLiteral("/tools/scale-sim/sample-sales.txt"));
    if (!sample.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Only the first five lines of the sample are used for each scale.
    const QList<QByteArray> lines = sample.readAll().split('\n').mid(0, 5);
    // Fresh ports for each test, so runs do not collide with ports that are already taken.
    m_port = FreeScalePort();
    m_backPort = FreePort();
    for (int i = 0; i < count; ++i) {
        QByteArray sales;
        for (QByteArray line : lines) {
            line = line.trimmed();
            // Rewrites the sample's receipt numbers per scale. For i = 0, 1001 is padded to
            // "001001" and replaces "000101". For i = 1, "002001" replaces it. Each scale's
            // receipts therefore differ from every other scale's.
            line.replace("000101", QByteArray::number((i + 1) * 1000 + 1).rightJustified(6, '0'));
            line.replace("000102", QByteArray::number((i + 1) * 1000 + 2).rightJustified(6, '0'));
            sales += line + "\r\n";
        }
        // One sales file per scale, named by the address that WAG lists for it below.
        writeFile(store + QStringLiteral("/127.0.0.%1.sales").arg(60 + i), sales);
    }
    {
        // WAG is replaced so it lists exactly the started scales. Scale number i+1 is named
        // "Filiale i+1" and sits at 127.0.0.(60+i), so scale 10 is at 127.0.0.69.
        auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
        db->execute(QStringLiteral("delete from WAG"));
        for (int i = 0; i < count; ++i) {
            db->execute(QStringLiteral("insert into WAG (F1, F2, F3, F4, F5, F6) values (?, ?, 1, ?, 0, 1)"),
                { i + 1, QStringLiteral("Filiale %1").arg(i + 1), QStringLiteral("127.0.0.%1").arg(60 + i) });
        }
    }
    // The simulated scales take addresses from .60 onwards, matching the WAG rows. Each one serves
    // its own sales file and reports on the back port.
    return scales().start(60, count, m_port, store,
        { QStringLiteral("--sales"), store + QStringLiteral("/%a.sales"), QStringLiteral("--back-port"),
            QString::number(m_backPort) });
}

void TestSyncCommand::wholeCycleWithOneScaleUnplugged()
{
    QTemporaryDir store;
    QVERIFY2(startScales(10, store.path()), qPrintable(scales().error()));
    // Index 9 is the tenth scale, "Filiale 10"; it is made unreachable for the first run.
    QVERIFY(scales().switchScale(9, false));
    // Two new articles as tab-separated lines; after the import they must exist in D05.
    writeFile(inbox() + QStringLiteral("/prices.txt"),
        "901\tHofkäse mild\t\tKG\t18,90\r\n902\tBergkäse\t\tKG\t21,50\r\n");
    // A file that cannot be imported; it must land in failed/ with a reason file.
    writeFile(inbox() + QStringLiteral("/broken.txt"), "this is no article list\n");
    // Exports D02 into the inbox, so the import also handles a second kind of file; it must end up
    // in done/.
    QCOMPARE(run({ QStringLiteral("export"), QStringLiteral("--actions"), QStringLiteral("D02"),
                 QStringLiteral("--out"), inbox() + QStringLiteral("/texts.dat"), QStringLiteral("--data"),
                 data() }),
        0);
    const int ticketsBefore = tickets();
    const int itemsBefore = items();
    const int changedBefore = changed();
    QVERIFY(changedBefore > 0);

    // The first run sees one scale off and one broken inbox file and is expected to exit with 3.
    // The second run below, with neither problem, exits with 0.
    const int rc = run(QStringList { QStringLiteral("sync"), QStringLiteral("--outbox") } + common());
    QVERIFY2(rc == 3, qPrintable(m_out + m_err));

    // The inbox: the good files imported and put away, the broken one aside with its reason.
    QVERIFY(QDir(inbox()).entryList(QDir::Files).isEmpty());
    // Imported files are moved into a subfolder named by today's date in ISO form.
    const QString done = inbox() + QStringLiteral("/done/") + QDate::currentDate().toString(Qt::ISODate);
    QVERIFY(QFile::exists(done + QStringLiteral("/prices.txt")));
    QVERIFY(QFile::exists(done + QStringLiteral("/texts.dat")));
    QVERIFY(QFile::exists(inbox() + QStringLiteral("/failed/broken.txt")));
    QFile reason(inbox() + QStringLiteral("/failed/broken.txt.reason"));
    QVERIFY(reason.open(QIODevice::ReadOnly));
    QVERIFY(!reason.readAll().trimmed().isEmpty());
    QCOMPARE(count(QStringLiteral("kavrdat.db"),
                 QStringLiteral("select count(*) from D05 where F1 in (901, 902)")),
        2);

    // Nine scales got the changed articles; the flags are cleared, the unplugged
    // scale's rows wait for it.
    const QList<QByteArray> first = scales().stored(0);
    // Scale 0 must have received records. Scales 1 to 8 must hold the same records, and scale 9
    // none.
    QVERIFY(!first.isEmpty());
    for (int i = 1; i < 9; ++i) {
        QCOMPARE(scales().stored(i), first);
    }
    QVERIFY(scales().stored(9).isEmpty());
    // The flags are cleared even though scale 10 missed the send. What it missed is kept apart, in
    // the Sync folder's pending files checked at the end.
    QCOMPARE(changed(), 0);
    // The output names the scale that could not be reached.
    QVERIFY(m_out.contains(QStringLiteral("Filiale 10")));

    // Every reachable scale's two receipts are booked, and the outbox has their lines.
    QCOMPARE(tickets(), ticketsBefore + 18);
    const QStringList csv = QDir(data() + QStringLiteral("/Outbox")).entryList({ QStringLiteral("*.csv") });
    QCOMPARE(csv.size(), 1);
    QFile outbox(data() + QStringLiteral("/Outbox/") + csv.first());
    QVERIFY(outbox.open(QIODevice::ReadOnly));
    const QList<QByteArray> csvLines = outbox.readAll().trimmed().split('\n');
    QCOMPARE(csvLines.size() - 1, items() - itemsBefore); // a heading, then each booked line once
    QVERIFY(csvLines.first().startsWith("Scale;Date;Time;TicketNo"));
    // each line names the scale it was sold on
    for (qsizetype i = 1; i < csvLines.size(); ++i) {
        // The first field of each CSV line is the scale number. Only 1 to 9 may appear, because
        // scale 10 was off.
        const int scale = csvLines.at(i).split(';').first().toInt();
        QVERIFY2(scale >= 1 && scale <= 9, csvLines.at(i).constData());
    }

    // The log has a line per scale and step, the automatic runs marked.
    QCOMPARE(run({ QStringLiteral("log"), QStringLiteral("--failed"), QStringLiteral("--data"), data() }), 0);
    QVERIFY(m_out.contains(QStringLiteral("broken.txt")));
    QVERIFY(m_out.contains(QStringLiteral("(automatisch)")));
    QCOMPARE(m_out.count(QStringLiteral("Filiale 10")), 2); // its send and its reception

    // Plugged in again: the next run sends what it missed to it alone, and books
    // its receipts; the others' receipts are not booked twice.
    QVERIFY(scales().switchScale(9, true));
    // Runs without --outbox. The scales resend their old receipts on every request, so the count
    // rising by exactly 2 (to +20) shows that only scale 10's receipts were new.
    const int second = run(QStringList { QStringLiteral("sync") } + common());
    QVERIFY2(second == 0, qPrintable(m_out + m_err));
    QCOMPARE(scales().stored(9), first);
    QCOMPARE(scales().stored(0), first);
    QCOMPARE(tickets(), ticketsBefore + 20);
    // With the missed send delivered, no pending file is left.
    QVERIFY(QDir(data() + QStringLiteral("/Sync")).entryList({ QStringLiteral("*.pending") }).isEmpty());
}

void TestSyncCommand::killedMidSendThenRunAgain()
{
    QTemporaryDir store;
    QVERIFY2(startScales(3, store.path()), qPrintable(scales().error()));
    // What a whole send of the changed records is: the export of the same codes.
    const QString expectedFile = m_folders->root() + QStringLiteral("/expected.dat");
    // D05u;D14u export the same changed records a full sync sends; blank lines are dropped and
    // each line is trimmed for comparison.
    QCOMPARE(run({ QStringLiteral("export"), QStringLiteral("--actions"), QStringLiteral("D05u;D14u"),
                 QStringLiteral("--out"), expectedFile, QStringLiteral("--data"), data() }),
        0);
    QFile exported(expectedFile);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QList<QByteArray> expected;
    for (const QByteArray& line : exported.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            expected << line.trimmed();
        }
    }
    // More than 5 records, so a kill after 2 arrive lands partway through the send.
    QVERIFY(expected.size() > 5);
    const int ticketsBefore = tickets();

    QProcess sync;
    // Started directly rather than through RunCli, so the process can be killed while it runs.
    sync.start(QString::fromLocal8Bit(qgetenv("KAVREL_BINARY_DIR")) + QStringLiteral("/bin/kavrel-cli"),
        QStringList { QStringLiteral("--program-path"), m_folders->programPath(), QStringLiteral("sync") }
            + common());
    QVERIFY(sync.waitForStarted());
    // Killed once the scales took a few records, long before the whole send with its pauses.
    QVERIFY(QTest::qWaitFor([&] { return scales().stored(0).size() >= 2; }, 15000));
    sync.kill();
    QVERIFY(sync.waitForFinished(5000));
    // The send was cut short and the flags were not cleared.
    QVERIFY(scales().stored(0).size() < expected.size());
    QVERIFY(changed() > 0);

    const int rc = run(QStringList { QStringLiteral("sync") } + common());
    QVERIFY2(rc == 0, qPrintable(m_out + m_err));
    QCOMPARE(changed(), 0);
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> got = scales().stored(i);
        QVERIFY(got.size() >= expected.size());
        // The rerun sends the whole set again after whatever arrived before the kill. For example,
        // with 3 records from the first run and 8 expected, the scale holds 11, and the last 8
        // must equal the export.
        QCOMPARE(got.mid(got.size() - expected.size()), expected);
    }
    // 3 scales × 2 receipts = 6. The third run books nothing new, although the scales send the
    // same receipts again.
    QCOMPARE(tickets(), ticketsBefore + 6);
    QCOMPARE(run(QStringList { QStringLiteral("sync") } + common()), 0);
    QCOMPARE(tickets(), ticketsBefore + 6);
}

void TestSyncCommand::secondRunIsRefusedWithItsHolder()
{
    QDir().mkpath(data() + QStringLiteral("/Sync"));
    // This process holds the sync lock itself. tryLock(0) takes it without waiting.
    QLockFile held(data() + QStringLiteral("/Sync/sync.lock"));
    QVERIFY(held.tryLock(0));
    // Free ports with no scales behind them: the run must stop at the lock before it contacts
    // anything.
    m_port = FreePort();
    m_backPort = FreePort();
    QCOMPARE(run(QStringList { QStringLiteral("sync") } + common()), 1);
    // The refusal names the holder's process id, which here is this test process's.
    QVERIFY2(m_err.contains(QString::number(QCoreApplication::applicationPid())), qPrintable(m_err));
    // The refused run sent nothing, so the flags remain.
    QCOMPARE(changed() > 0, true);
    held.unlock();
}

void TestSyncCommand::dryRunChangesNothing()
{
    QTemporaryDir store;
    QVERIFY2(startScales(2, store.path()), qPrintable(scales().error()));
    writeFile(inbox() + QStringLiteral("/prices.txt"), "901\tHofkäse\t\tKG\t18,90\n");
    const int before = changed();
    QCOMPARE(run(QStringList { QStringLiteral("sync"), QStringLiteral("--dry-run") } + common()), 0);
    QVERIFY(m_out.contains(QStringLiteral("KAS")));
    // A dry run leaves the inbox file, the flags and the scales as they were.
    QVERIFY(QFile::exists(inbox() + QStringLiteral("/prices.txt")));
    QCOMPARE(changed(), before);
    QVERIFY(scales().stored(0).isEmpty());

    // A scale the run is told of that the table does not have is named, not skipped.
    QCOMPARE(run(QStringList { QStringLiteral("sync"), QStringLiteral("--dry-run"),
                     QStringLiteral("--scales"), QStringLiteral("1,7") }
                 + common()),
        3);
    QVERIFY2(m_out.contains(QStringLiteral(" 7: ")), qPrintable(m_out));
}

void TestSyncCommand::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("bad scales") << QStringList { QStringLiteral("--scales"), QStringLiteral("1,x") };
    QTest::newRow("bad max") << QStringList { QStringLiteral("--max"), QStringLiteral("0") };
    QTest::newRow("bad wait") << QStringList { QStringLiteral("--wait"), QStringLiteral("soon") };
    QTest::newRow("unknown customer")
        << QStringList { QStringLiteral("--customers"), QStringLiteral("nobody") };
    QTest::newRow("customer outside")
        << QStringList { QStringLiteral("--customers"), QStringLiteral("../x") };
}

void TestSyncCommand::badArguments()
{
    QFETCH(QStringList, args);
    // --data comes after the bad option, so the bad option is the only thing wrong. Exit code 2
    // and a message on stderr are expected.
    QCOMPARE(
        run(QStringList { QStringLiteral("sync") } + args + QStringList { QStringLiteral("--data"), data() }),
        2);
    QVERIFY(!m_err.isEmpty());
}

QTEST_MAIN(TestSyncCommand)
#include "tst_sync.moc"
