/*
 * Checks that sales received from scripted scales over real loopback sockets are booked once per
 * scale and receipt. startScales writes one sales file per scale address and starts a ManyScales
 * set on a shared back port. receiveFrom then runs one "Z01" request, waits for the back channel
 * to close, finishes the reception and processes TRANS. Each test inspects TICKET, ITEMS and TRANS
 * through count after one or more receptions. The cases cover repeated sends, receipt numbers
 * shared by two scales, a conflicting receipt under a known number, failing database stores and
 * two receptions running at once.
 */
#include "ManyScales.h"
#include "TransportFixture.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "transfer/SalesIntake.h"
#include "transfer/ScaleConnection.h"
#include "transfer/ScaleConnectionFlow.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel;
using namespace kavrel::testfixtures;

// Sales of a shop with several scales, received through real sockets from scripted
// scales on the loopback and booked on either engine.
class TestScaleSales : public QObject
{
    Q_OBJECT

private slots:
    // Empties TRANS so that counts only see this test's receptions, and picks one free back port
    // for all scales of the test.
    void init();
    void cleanup();

    void twoScalesWithTheSameReceiptKeepTheirOwn();
    void aLongReceiptKeepsAllItsLines();
    void aDifferentLineIsBookedAndAnotherReceiptIsKept();
    void aFailedStoreIsRetriedOrKeptAndBookedOnce_data();
    void aFailedStoreIsRetriedOrKeptAndBookedOnce();
    void twoReceptionsAtOnceKeepTheirOwnBackups();

private:
    /// Scales from 127.0.0.`first` on, each answering "Z01" with its lines of `sales`.
    bool startScales(ManyScales& scales, int first, const QList<QStringList>& sales);
    /// One reception from one scale, as the transfer window and `receive` run it.
    /// `scaleNo` -1 books to the scale of the address.
    bool receiveFrom(const ManyScales& scales, int index, QStringList* messages = nullptr, int scaleNo = -1,
        const std::function<void(transfer::SalesIntake&)>& prepare = {});
    // Adds a WAG row with the given number, a "Theke n" name, 1 in F3 and the scale's address. A
    // reception with scaleNo -1 books to the number found for its address here.
    void addScale(int number, const QString& address);
    // Returns the first column of the first row as int. It is also used to read single values such
    // as ArtNo or max(LineSeq).
    int count(const QString& sql, const QVariantList& params = {});

    std::unique_ptr<DemoData> m_demo;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Borrowed from m_demo and dangling once cleanup resets it. init sets it again before each
    // test.
    datastore::Database* m_sales = nullptr;
    // Passed both to the scales and to each connection in receiveFrom. A second set of scales
    // needs a port of its own.
    quint16 m_back = 0;
};

void TestScaleSales::init()
{
    m_demo = std::make_unique<DemoData>();
    QVERIFY(m_demo->opened);
    m_folder = std::make_unique<QTemporaryDir>();
    m_sales = m_demo->state->dbs.sales.get();
    m_sales->execute(QStringLiteral("delete from TRANS"));
    m_back = FreePort();
}

void TestScaleSales::cleanup()
{
    m_demo.reset();
    m_folder.reset();
}

bool TestScaleSales::startScales(ManyScales& scales, int first, const QList<QStringList>& sales)
{
    for (qsizetype i = 0; i < sales.size(); ++i) {
        // Each file is named after its scale's address, matching the "%a.txt" pattern given to the
        // scales below.
        QFile file(m_folder->filePath(QStringLiteral("127.0.0.%1.txt").arg(first + i)));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        // The lines are joined with CRLF, a CRLF ends the last line, and everything is written in
        // Latin-1.
        file.write((sales[i].join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    }
    // The store folder is created before the scales start.
    QDir().mkpath(m_folder->filePath(QStringLiteral("store")));
    const bool started
        = scales.start(first, int(sales.size()), FreeScalePort(), m_folder->filePath(QStringLiteral("store")),
            { QStringLiteral("--sales"), m_folder->filePath(QStringLiteral("%a.txt")),
                QStringLiteral("--back-port"), QString::number(m_back) });
    if (!started) {
        // start only reports failure as a bool, so the reason is written to the log here.
        qWarning() << scales.error();
    }
    return started;
}

bool TestScaleSales::receiveFrom(const ManyScales& scales, int index, QStringList* messages, int scaleNo,
    const std::function<void(transfer::SalesIntake&)>& prepare)
{
    transfer::ScaleConnection connection;
    connection.setPorts(scales.port(), m_back);
    connection.setSystemDatabase(m_demo->state->dbs.sys.get());
    // Claims and the back channel both depend on the system database and the rx file set here.
    connection.setRxFile(QString());
    bool closed = false;
    // The back channel closing is the only sign that the scale has sent everything. The loop below
    // polls every 20 ms for it, for up to 10 s.
    QObject::connect(&connection, &transfer::ScaleConnection::backChannelClosed, &connection,
        [&closed] { closed = true; });
    QStringList shown;
    auto show = [&shown](const QString& m, int) { shown << m; };
    transfer::SalesIntake intake(*m_demo->state);
    if (prepare) {
        prepare(intake);
    }
    connection.LoadSockets(scales.address(index));
    // A failed request skips the wait and FinishReception, but TRANS is still processed below.
    bool ok = transfer::SendRequest(connection, intake, QStringLiteral("Z01"), show);
    QDeadlineTimer deadline(10000);
    while (ok && !closed && !deadline.hasExpired()) {
        shell::WaitMilliseconds(20);
    }
    // Both sockets are closed before FinishReception reads the received data.
    connection.closeClient();
    connection.closeAll();
    ok = ok && closed && transfer::FinishReception(connection, intake, QStringLiteral("Z01"), show, scaleNo);
    // Runs whatever the reception's outcome. The result is true only if the reception finished and
    // this processing succeeded.
    const transfer::ProcessReport processed = intake.ProcessTrans();
    if (messages) {
        *messages = shown;
        // Kept receipts are added to the messages so that callers can look for the receipt number,
        // as the test for a conflicting receipt does.
        if (processed.kept > 0) {
            *messages << processed.keptReceipts;
        }
    }
    return ok && processed.ok;
}

void TestScaleSales::addScale(int number, const QString& address)
{
    m_demo->state->dbs.data->execute(QStringLiteral("insert into WAG (F1, F2, F3, F4) values (?, ?, 1, ?)"),
        { number, QStringLiteral("Theke %1").arg(number), address });
}

int TestScaleSales::count(const QString& sql, const QVariantList& params)
{
    return m_sales->scalar(sql, params).toInt();
}

// Two scales each send receipt 7 of the same day. The bookings must stay apart by ScaleNo, and a
// repeated send must book nothing.
void TestScaleSales::twoScalesWithTheSameReceiptKeepTheirOwn()
{
    // Both scales number their receipts alike: receipt 7 of 8 March 2025 on each.
    const QString day = QStringLiteral("080325");
    const QStringList first { LY(7, 0, 111, { 1, 1, '0', 111, 111, 1 }, {}, '0', 1, day), LQ(1, 111) };
    const QStringList second { LY(7, 0, 222, { 2, 1, '0', 222, 222, 1 }, {}, '0', 1, day), LQ(2, 222) };
    ManyScales scales;
    QVERIFY(startScales(scales, 83, { first, second }));
    addScale(2, scales.address(0));
    addScale(3, scales.address(1));

    QVERIFY(receiveFrom(scales, 0));
    QVERIFY(receiveFrom(scales, 1));
    // The expected TicketNo is the day 080325 written as 250308, followed by receipt 7 padded to
    // six digits.
    const double number = 250308000007.0;
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET where TicketNo=?"), { number }), 2);
    // For each scale the expected values are: the total from the amount (111 becomes 1.11), the
    // payment kind from LQ's first argument, and the single article booked.
    for (const auto& [scale, total, kind, article] :
        { std::tuple { 2, 1.11, 1, 1 }, std::tuple { 3, 2.22, 2, 2 } }) {
        auto rs = m_sales->openRecordset(
            QStringLiteral("select Total, ZA1, TZA1 from TICKET where ScaleNo=? and TicketNo=?"),
            datastore::RecordsetType::Snapshot, { scale, number });
        QVERIFY(!rs->eof());
        QCOMPARE(rs->value(0).toDouble(), total);
        QCOMPARE(rs->value(1).toInt(), kind);
        QCOMPARE(rs->value(2).toDouble(), total);
        QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where ScaleNo=? and TicketNo=?"),
                     { scale, number }),
            1);
        QCOMPARE(count(QStringLiteral("select ArtNo from ITEMS where ScaleNo=? and TicketNo=?"),
                     { scale, number }),
            article);
        // Each scale booked two TRANS lines: the receipt line and its payment.
        QCOMPARE(count(QStringLiteral("select count(*) from TRANS where ScaleNo=?"), { scale }), 2);
    }

    // The first scale sends the same again: nothing new is booked.
    QVERIFY(receiveFrom(scales, 0));
    QCOMPARE(count(QStringLiteral("select count(*) from TICKET where TicketNo=?"), { number }), 2);
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where TicketNo=?"), { number }), 2);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=0")), 0);
    QCOMPARE(
        m_sales->scalar(QStringLiteral("select Total from TICKET where ScaleNo=2 and TicketNo=?"), { number })
            .toDouble(),
        1.11);
}

// With 150 lines, the booking must carry on past the wrap of the two-digit sequence. LineSeq runs
// 0..149, and the last line (article 100+149=249) is present exactly once.
void TestScaleSales::aLongReceiptKeepsAllItsLines()
{
    // 150 lines of one receipt: the scale's two sequence digits run 0..99, then 0..49.
    QStringList lines;
    for (int i = 0; i < 150; ++i) {
        lines << LY(31, i % 100, 15000, { 100 + i, 1, '0', 100, 100, 1 });
    }
    lines << LQ(1, 15000);
    ManyScales scales;
    QVERIFY(startScales(scales, 90, { lines }));
    addScale(4, scales.address(0));
    QVERIFY(receiveFrom(scales, 0));
    const double number = 240305000031.0;
    QCOMPARE(
        count(QStringLiteral("select count(*) from ITEMS where ScaleNo=4 and TicketNo=?"), { number }), 150);
    QCOMPARE(
        count(QStringLiteral("select max(LineSeq) from ITEMS where ScaleNo=4 and TicketNo=?"), { number }),
        149);
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where ScaleNo=4 and ArtNo=249")), 1);
    QCOMPARE(
        count(QStringLiteral("select count(*) from TICKET where ScaleNo=4 and TicketNo=?"), { number }), 1);
    // Sent once more, the receipt stays as it is.
    QVERIFY(receiveFrom(scales, 0));
    QCOMPARE(
        count(QStringLiteral("select count(*) from ITEMS where ScaleNo=4 and TicketNo=?"), { number }), 150);
}

// Two lines under sequence 1 must both be booked. A later, different receipt 124 from the same
// scale must be kept rather than merged into the first.
void TestScaleSales::aDifferentLineIsBookedAndAnotherReceiptIsKept()
{
    const Art a1 { 1, 1, '0', 500, 500, 1 };
    const Art a2 { 2, 1, '0', 700, 700, 1 };
    const Art a3 { 3, 1, '0', 1234, 1234, 1 };
    // Receipt 124: header with article 1, two different lines under sequence 1.
    const QStringList first { LY(124, 0, 1900, a1), LY(124, 1, 1900, a2), LY(124, 1, 1900, a3, {}),
        LQ(1, 1900) };
    // Later the scale sends another receipt 124 of the same day (other key, time, amount).
    const QStringList second { LY(124, 0, 1234, a3, {}, '0', 1, QStringLiteral("050324"),
                                   QStringLiteral("1730"), QLatin1Char('B')),
        LQ(3, 1234) };
    ManyScales scales;
    QVERIFY(startScales(scales, 94, { first, second }));
    addScale(5, scales.address(0));
    QVERIFY(receiveFrom(scales, 0));
    const double number = 240305000124.0;
    // The header line and both sequence-1 lines give three ITEMS rows.
    QCOMPARE(
        count(QStringLiteral("select count(*) from ITEMS where ScaleNo=5 and TicketNo=?"), { number }), 3);
    QCOMPARE(count(QStringLiteral("select count(*) from ITEMS where ScaleNo=5 and ArtNo=3")), 1);

    // The other receipt under the same number, from the same scale (the second
    // scripted scale plays it): kept, named, not booked.
    QStringList messages;
    // Booked to scale 5 explicitly, because the second scripted scale has an address of its own.
    // Both of its lines are kept (TransKept), and the receipt number shows in the messages.
    QVERIFY(receiveFrom(scales, 1, &messages, 5));
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where Done=?"), { transfer::TransKept }), 2);
    QVERIFY2(messages.join(QLatin1Char('\n')).contains(QStringLiteral("240305000124")),
        qPrintable(messages.join(QLatin1Char('\n'))));
    // The first receipt's total of 19.00 (from 1900) and its payment kind 1 stay in place, with
    // three items.
    QCOMPARE(
        m_sales->scalar(QStringLiteral("select Total from TICKET where ScaleNo=5 and TicketNo=?"), { number })
            .toDouble(),
        19.0);
    QCOMPARE(
        m_sales->scalar(QStringLiteral("select ZA1 from TICKET where ScaleNo=5 and TicketNo=?"), { number })
            .toInt(),
        1);
    QCOMPARE(
        count(QStringLiteral("select count(*) from ITEMS where ScaleNo=5 and TicketNo=?"), { number }), 3);
}

// With two store attempts allowed, one failure is absorbed by the retry. Two failures exhaust the
// attempts, so the reception ends up in a backup folder.
void TestScaleSales::aFailedStoreIsRetriedOrKeptAndBookedOnce_data()
{
    QTest::addColumn<int>("failures"); // stores that fail before one succeeds
    QTest::addColumn<bool>("kept"); // the reception ends up in a backup folder
    QTest::newRow("one failure: the retry stores it") << 1 << false;
    QTest::newRow("every attempt fails: kept, booked by the next processing") << 2 << true;
}

void TestScaleSales::aFailedStoreIsRetriedOrKeptAndBookedOnce()
{
    QFETCH(int, failures);
    QFETCH(bool, kept);
    const QStringList lines { LY(41, 0, 300, { 1, 1, '0', 300, 300, 1 }), LQ(1, 300) };
    ManyScales scales;
    QVERIFY(startScales(scales, 100, { lines }));
    addScale(7, scales.address(0));
    int failed = 0;
    QStringList messages;
    // The database refuses the store (a full disk, a lock held too long), `failures` times.
    const bool whole
        = receiveFrom(scales, 0, &messages, -1, [&failed, failures](transfer::SalesIntake& intake) {
              intake.setStoreAttempts(2, 0);
              intake.setStoreFault([&failed, failures] {
                  if (failed < failures) {
                      ++failed;
                      throw datastore::DbException(3026, QStringLiteral("disk full"));
                  }
              });
          });
    // receiveFrom reports success only when the store succeeded within the attempts.
    QCOMPARE(whole, !kept);
    // A fresh intake finds no kept reception, because the ProcessTrans call inside receiveFrom has
    // already booked the backup.
    transfer::SalesIntake intake(*m_demo->state);
    QVERIFY(intake.KeptReceptions().isEmpty()); // the processing after the reception booked it
    const double number = 240305000041.0;
    QCOMPARE(
        count(QStringLiteral("select count(*) from TICKET where ScaleNo=7 and TicketNo=?"), { number }), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where ScaleNo=7")), 2);
    const QDir backups(m_demo->state->programPath + QStringLiteral("/Backup"));
    const QStringList folders = backups.entryList({ QStringLiteral("*-Backup*") }, QDir::Dirs);
    // A backup folder exists only in the kept case. Its "booked" entry and the absence of
    // "waiting" mark it as done.
    QCOMPARE(folders.size(), kept ? 1 : 0);
    if (kept) {
        const QDir folder(backups.filePath(folders.first()));
        QVERIFY(folder.exists(QStringLiteral("booked")));
        QVERIFY(!folder.exists(QStringLiteral("waiting")));
    }
    // Never again: neither the folder nor its lines.
    QVERIFY(intake.ProcessTrans().ok);
    QCOMPARE(intake.BookKept().receptions, 0);
    QCOMPARE(count(QStringLiteral("select count(*) from TRANS where ScaleNo=7")), 2);
    QCOMPARE(
        count(QStringLiteral("select count(*) from ITEMS where ScaleNo=7 and TicketNo=?"), { number }), 1);
}

// Both connections write the same rx path. Each reception must still end in its own folder holding
// only its own 40 lines.
void TestScaleSales::twoReceptionsAtOnceKeepTheirOwnBackups()
{
    // Two "X00" receptions side by side from one program folder, each on its own back port.
    QStringList first;
    QStringList second;
    for (int i = 0; i < 40; ++i) {
        // Each line is "00X1" or "00X2" followed by the index, left-padded with its set's digit to
        // 124 characters, so every line is distinct and 128 characters long.
        first << QStringLiteral("00X1%1").arg(i, 124, 10, QLatin1Char('1'));
        second << QStringLiteral("00X2%1").arg(i, 124, 10, QLatin1Char('2'));
    }
    ManyScales one;
    QVERIFY(startScales(one, 110, { first }));
    // The second set of scales gets its own back port, so the two back channels do not collide.
    const quint16 otherBack = FreePort();
    ManyScales two;
    {
        // Written by hand because startScales would pass m_back to this scale as well.
        QFile file(m_folder->filePath(QStringLiteral("127.0.0.111.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((second.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    }
    QVERIFY(two.start(111, 1, FreeScalePort(), m_folder->filePath(QStringLiteral("store")),
        { QStringLiteral("--sales"), m_folder->filePath(QStringLiteral("%a.txt")),
            QStringLiteral("--back-port"), QString::number(otherBack) }));
    transfer::SalesIntake intake(*m_demo->state);
    std::vector<std::unique_ptr<transfer::ScaleConnection>> connections;
    int closed = 0;
    // Both requests are sent before either is waited on, so the two receptions overlap.
    for (const auto& [scales, back] : { std::pair { &one, m_back }, std::pair { &two, otherBack } }) {
        auto connection = std::make_unique<transfer::ScaleConnection>();
        connection->setPorts(scales->port(), back);
        connection->setRxFile(intake.rxPath()); // both write the one "rx.txt", as the window does
        QObject::connect(connection.get(), &transfer::ScaleConnection::backChannelClosed, connection.get(),
            [&closed] { ++closed; });
        connection->LoadSockets(scales->address(0));
        QVERIFY(
            transfer::SendRequest(*connection, intake, QStringLiteral("X00"), [](const QString&, int) {}));
        connections.push_back(std::move(connection));
    }
    QDeadlineTimer deadline(10000);
    // Waits until both back channels have closed, for up to 10 s.
    while (closed < 2 && !deadline.hasExpired()) {
        shell::WaitMilliseconds(20);
    }
    QCOMPARE(closed, 2);
    QStringList folders;
    for (auto& connection : connections) {
        connection->closeAll();
        QStringList shown;
        QVERIFY(transfer::FinishReception(
            *connection, intake, QStringLiteral("X00"), [&shown](const QString& m, int) { shown << m; }));
        // The last message shown by FinishReception is expected to be the backup folder's path.
        folders << shown.last();
    }
    QCOMPARE(folders.size(), 2);
    QVERIFY(folders[0] != folders[1]);
    for (int i = 0; i < 2; ++i) {
        // Uses fromNativeSeparators because the message may give a native path. Splitting on '\n'
        // leaves an empty last part after the final newline, which makes 41 parts.
        QFile kept(QDir(QDir::fromNativeSeparators(folders[i])).filePath(QStringLiteral("rx.dat")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QList<QByteArray> got = kept.readAll().split('\n');
        QCOMPARE(got.size(), 41); // 40 lines and the end
        const QStringList& own = i == 0 ? first : second;
        for (int l = 0; l < 40; ++l) {
            QCOMPARE(got[l].trimmed(), own[l].toLatin1());
        }
    }
}

QTEST_MAIN(TestScaleSales)
#include "tst_scalesales.moc"
