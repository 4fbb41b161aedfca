/*
 * Tests the scale transport at three levels: ReceivedLines cutting raw bytes into lines,
 * BackChannel as a listener for the scale's connection, and ScaleConnection with the transfer
 * functions against a SimulatorProcess whose options make it store, drop, flood or reconnect. The
 * end-to-end tests share one pattern. They open DemoData, start the simulator, give
 * ScaleConnection the simulator's data port and a back port, then call LoadSockets. After that,
 * sends go through SendActions or SendData. Receptions go through SendRequest, a wait for
 * backChannelClosed, FinishReception and ProcessTrans. Waits poll with WaitUntil rather than
 * blocking, and the database counts before and after show whether flags and rows changed.
 */
#include "SimulatorProcess.h"
#include "TransportFixture.h"

#include "datastore/Recordset.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "transfer/BackChannel.h"
#include "transfer/ScaleConnectionFlow.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel;
using namespace kavrel::testfixtures;
using transfer::BackChannel;
using transfer::ReceivedLines;
using transfer::ScaleConnection;

namespace {

// Polls `done` every 10 ms until it holds or `ms` passes, 10 s by default. The last call to
// `done()` after the loop lets a condition that turns true right at the deadline still count. A
// condition that is already true returns at once without waiting.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        shell::WaitMilliseconds(10);
    }
    return done();
}

// 6 prefix bytes plus 124 fill bytes make a 130-byte record with no line end. The framing and
// back-channel tests treat 130 bytes as one whole record.
QByteArray Record(char fill)
{
    return QByteArray("00LY00") + QByteArray(124, fill);
}

/// A data file of `records` framed records.
QString DataFile(const QTemporaryDir& dir, int records)
{
    // Each line is the 6-byte prefix, the index right-justified to 124 digits and CR LF, so 132
    // bytes. For example, i = 7 gives 123 zeros then '7', and 350 records come to 46200 bytes. If
    // the file cannot be opened, the path is still returned but nothing is written.
    const QString path = dir.filePath(QStringLiteral("tx.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        for (int i = 0; i < records; ++i) {
            file.write(QByteArray("00DA00") + QByteArray::number(i).rightJustified(124, '0') + "\r\n");
        }
    }
    return path;
}

/// The resident memory of this process.
qint64 ResidentBytes()
{
    // Reads the Linux process status file. Where it is missing, or has no VmRSS line, the result
    // is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // The VmRSS value is in kB after the 6-character key. For example, "VmRSS:   12345 kB"
            // trims to "12345 kB", its first word is 12345, and the result is 12641280 bytes.
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

/// A sales file of `receipts` receipts (an "LY" and an "LQ" line each) and its lines.
QList<QByteArray> SalesLines(int receipts)
{
    QList<QByteArray> lines;
    // Receipt r uses 700 + r and 100 + r in its LY line, so every receipt's lines differ.
    // SalesLines(4) gives 8 lines in the order LY, LQ, LY, LQ, and so on.
    for (int r = 0; r < receipts; ++r) {
        lines << LY(700 + r, 0, 100 + r, { 1 + r, 100, '0', 100 + r, 100, 1 }).toLatin1()
              << LQ(1, 100 + r).toLatin1();
    }
    return lines;
}

// Writes each line followed by CR LF to "sales.txt" in `dir`, replacing any earlier file there. As
// in DataFile, the path is returned even if opening failed.
QString WriteSales(const QTemporaryDir& dir, const QList<QByteArray>& lines)
{
    const QString path = dir.filePath(QStringLiteral("sales.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        for (const QByteArray& line : lines) {
            file.write(line + "\r\n");
        }
    }
    return path;
}

} // namespace

// The slots run in declaration order. The first group needs only BackChannel or ReceivedLines and
// plain sockets; the later groups need DemoData and a simulator process.
class TestTransport : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();

    void backChannelReadsFrom130BytesOn();
    void backChannelWrites260BytesAsTwoRecords();
    void backChannelServesTheLatestConnection();
    void backChannelRefusesOtherPeers();
    void unwritableRxFileLosesNothing();

    void sendsChangedArticlesAndClearsTheirFlags();
    void scaleDroppingMidwayKeepsEveryFlag();
    void refusedConnectionIsReportedAndKeepsFlags();
    void requestsSalesAndStoresThem();
    void garbageOnTheBackChannelIsSkipped();

    void busyBackPortSendsNoRequest();
    void articleEditedDuringTheSendKeepsItsFlag();
    void scaleThatNeverReadsIsNoSuccess();
    void floodOnTheDataConnectionCostsNoMemory();
    void backChannelStartsCleanOnEveryConnection();
    void resetInsideARecordIsAnIncompleteReception();
    void shortTailsAreStoredOrNamed();
    void deadConnectionEndsTheSendAtOnce_data();
    void deadConnectionEndsTheSendAtOnce();
    void floodedBackChannelFailsTheReception();

private:
    // Number of D05 rows still flagged for sending. Tests compare it before and after a send to
    // see whether flags were cleared or kept.
    int changedArticles(shell::AppState& state)
    {
        return state.dbs.data->scalar(QStringLiteral("select count(*) from D05 where [Update]=1")).toInt();
    }
};

void TestTransport::framing_data()
{
    // `reads` are the chunks given to the framer one after another, `lines` are all lines they
    // must yield, and `pending` is what must remain buffered afterwards.
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("pending");

    const QByteArray a = Record('a');
    const QByteArray b = Record('b');
    QTest::newRow("lines with CR LF")
        << QList<QByteArray> { a + "\r\n" + b + "\r\n" } << QList<QByteArray> { a, b } << QByteArray();
    // Two 130-byte records back to back with no CR LF must still come out as two lines, so the
    // framer cuts at the record length as well as at line ends.
    QTest::newRow("fixed records without line ends")
        << QList<QByteArray> { a + b } << QList<QByteArray> { a, b } << QByteArray();
    // The first 40 bytes of `b` arrive in the first read and the other 90 in the second. The
    // framer must join them into one line.
    QTest::newRow("a record split over two reads")
        << QList<QByteArray> { a + "\r\n" + b.left(40), b.mid(40) + "\r\n" } << QList<QByteArray> { a, b }
        << QByteArray();
    // Empty lines from CR LF and bare LF yield nothing, while a short line that is terminated,
    // "abc", is still emitted.
    QTest::newRow("short lines and blank lines")
        << QList<QByteArray> { "\r\n\r\nabc\r\n\n" } << QList<QByteArray> { "abc" } << QByteArray();
    // After one whole record, the 10 bytes of `b` have no end yet. They stay pending instead of
    // being emitted.
    QTest::newRow("unfinished record waits")
        << QList<QByteArray> { a + b.left(10) } << QList<QByteArray> { a } << b.left(10);
}

void TestTransport::framing()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, pending);
    ReceivedLines framer;
    QList<QByteArray> got;
    // Lines from all reads are collected, so a line completed by a later read is counted just
    // once.
    for (const QByteArray& read : reads) {
        got += framer.add(read);
    }
    QCOMPARE(got, lines);
    QCOMPARE(framer.pending(), pending);
    // A leftover tail is handed out by `finish()` as one last line, which is the path taken when a
    // connection closes mid-record.
    if (!pending.isEmpty()) {
        QCOMPARE(framer.finish(), QList<QByteArray> { pending });
    }
}

void TestTransport::backChannelReadsFrom130BytesOn()
{
    QTemporaryDir dir;
    BackChannel back;
    back.setRxFile(dir.filePath(QStringLiteral("rx.txt")));
    back.setExpectedPeer(QHostAddress(QHostAddress::LocalHost));
    QVERIFY(back.StartListen(0, QHostAddress(QHostAddress::LocalHost)));
    QSignalSpy closed(&back, &BackChannel::closed);

    QTcpSocket scale;
    scale.connectToHost(QHostAddress(QHostAddress::LocalHost), back.port());
    QVERIFY(scale.waitForConnected(3000));
    QVERIFY(WaitUntil([&] { return back.isOpen(); }));
    // 100 bytes are less than one 130-byte record, so the test expects no read to be counted.
    scale.write(QByteArray(100, 'x'));
    scale.flush();
    // A fixed pause, because this test checks that nothing happens. There is no event to wait for.
    shell::WaitMilliseconds(100);
    QCOMPARE(back.readCount(), 0);
    scale.disconnectFromHost();
    QVERIFY(WaitUntil([&] { return closed.count() == 1; }));
    QCOMPARE(back.receivedLines().size(), 0);
    // The rx file may be absent or empty: either way, no bytes of the short piece were written.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("rx.txt")))
        || QFileInfo(dir.filePath(QStringLiteral("rx.txt"))).size() == 0);
}

void TestTransport::backChannelWrites260BytesAsTwoRecords()
{
    QTemporaryDir dir;
    const QString rx = dir.filePath(QStringLiteral("rx.txt"));
    BackChannel back;
    back.setRxFile(rx);
    back.setExpectedPeer(QHostAddress(QHostAddress::LocalHost));
    QVERIFY(back.StartListen(0, QHostAddress(QHostAddress::LocalHost)));
    QSignalSpy closed(&back, &BackChannel::closed);

    QTcpSocket scale;
    scale.connectToHost(QHostAddress(QHostAddress::LocalHost), back.port());
    QVERIFY(scale.waitForConnected(3000));
    QVERIFY(WaitUntil([&] { return back.isOpen(); }));
    // 260 bytes waiting are read at once: one read, two records.
    scale.write(Record('a') + Record('b'));
    scale.flush();
    QVERIFY(WaitUntil([&] { return back.readCount() == 1; }));
    QCOMPARE(back.receivedLines().size(), 2);
    // A record begun in one read is completed by the rest that arrives before the close.
    scale.write(Record('c') + Record('d').left(40));
    scale.flush();
    QVERIFY(WaitUntil([&] { return back.readCount() == 2; }));
    // The other 90 bytes of `d` are sent right before the disconnect.
    scale.write(Record('d').mid(40));
    scale.disconnectFromHost();
    QVERIFY(WaitUntil([&] { return closed.count() == 1; }));
    // readCount stays 2, but the file still ends with a whole `d`. The tail that arrived with the
    // close completes the pending record without counting as a further read.
    QCOMPARE(back.readCount(), 2);
    QFile file(rx);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
        Record('a') + "\r\n" + Record('b') + "\r\n" + Record('c') + "\r\n" + Record('d') + "\r\n");
}

void TestTransport::backChannelServesTheLatestConnection()
{
    BackChannel back;
    // The expected peer is given as an address string here. The peer check must still accept the
    // loopback connection.
    back.setExpectedPeer(QHostAddress(QStringLiteral("127.0.0.1")));
    QVERIFY(back.StartListen(0, QHostAddress(QHostAddress::LocalHost)));
    QSignalSpy opened(&back, &BackChannel::opened);

    QTcpSocket first;
    first.connectToHost(QHostAddress(QHostAddress::LocalHost), back.port());
    QVERIFY(first.waitForConnected(3000));
    QVERIFY(WaitUntil([&] { return opened.count() == 1; }));
    QTcpSocket second;
    second.connectToHost(QHostAddress(QHostAddress::LocalHost), back.port());
    QVERIFY(second.waitForConnected(3000));
    // A second connection from the expected peer is opened as well; BackChannel does not reject
    // it.
    QVERIFY(WaitUntil([&] { return opened.count() == 2; }));
    // Opening the second connection must disconnect the first.
    QVERIFY(WaitUntil([&] { return first.state() == QAbstractSocket::UnconnectedState; }));

    // Only the newest connection is read. The record `y` written on the old socket must never show
    // up.
    second.write(Record('z'));
    second.flush();
    first.write(Record('y'));
    QVERIFY(WaitUntil([&] { return back.receivedLines().size() == 1; }));
    // A short grace period, so that a stray `y` would arrive before the exact list is compared.
    shell::WaitMilliseconds(50);
    QCOMPARE(back.receivedLines(), QList<QByteArray> { Record('z') });
}

void TestTransport::backChannelRefusesOtherPeers()
{
    BackChannel back;
    // The scale of this transfer is somebody else: this test's own connection is a stranger.
    back.setExpectedPeer(QHostAddress(QHostAddress::LocalHostIPv6));
    QVERIFY(back.StartListen(0, QHostAddress(QHostAddress::LocalHost)));
    QSignalSpy refused(&back, &BackChannel::refused);
    QSignalSpy opened(&back, &BackChannel::opened);

    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress(QHostAddress::LocalHost), back.port());
    QVERIFY(stranger.waitForConnected(3000));
    stranger.write(Record('x') + Record('x'));
    QVERIFY(WaitUntil([&] { return refused.count() == 1; }));
    // The refused signal carries the peer address as its first argument.
    QCOMPARE(refused.first().first().toString(), QStringLiteral("127.0.0.1"));
    QVERIFY(WaitUntil([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));
    // A refused peer never counts as opened, and the two records it wrote are not kept.
    QCOMPARE(opened.count(), 0);
    QVERIFY(back.receivedLines().isEmpty());
}

void TestTransport::unwritableRxFileLosesNothing()
{
    QTemporaryDir dir;
    BackChannel back;
    // The parent folders do not exist, so the rx file cannot be created.
    back.setRxFile(dir.filePath(QStringLiteral("missing/folder/rx.txt")));
    back.setExpectedPeer(QHostAddress(QHostAddress::LocalHost));
    QVERIFY(back.StartListen(0, QHostAddress(QHostAddress::LocalHost)));
    QSignalSpy writeError(&back, &BackChannel::writeError);

    QTcpSocket scale;
    scale.connectToHost(QHostAddress(QHostAddress::LocalHost), back.port());
    QVERIFY(scale.waitForConnected(3000));
    scale.write(Record('a') + "\r\n" + Record('b') + "\r\n");
    scale.flush();
    // Both lines must still reach the in-memory list even though they cannot be written to disk.
    QVERIFY(WaitUntil([&] { return back.receivedLines().size() == 2; }));
    // Two lines fail to write, but writeError is expected once, and writeFailed stays set
    // afterwards.
    QCOMPARE(writeError.count(), 1);
    QVERIFY(back.writeFailed());
}

void TestTransport::sendsChangedArticlesAndClearsTheirFlags()
{
    DemoData demo;
    QVERIFY(demo.opened);
    shell::AppState& state = *demo.state;
    QVERIFY(changedArticles(state) > 0);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("scale.txt"));
    SimulatorProcess sim;
    // `--store` makes the simulator write what it receives into `store`, for the byte comparison
    // at the end.
    QVERIFY2(sim.start({ QStringLiteral("--store"), store }), qPrintable(sim.error()));

    transfer::BuildContext ctx;
    ctx.scaleModel = state.scaleModel;
    ctx.sysDb = state.dbs.sys.get();
    ctx.dataDb = state.dbs.data.get();
    transfer::TransferJob job(*state.dbs.data.get(), ctx);
    transfer::TransferOptions options;
    options.programPath = state.programPath;

    ScaleConnection connection;
    connection.setPorts(sim.port(), FreePort());
    // A 5 ms pause between records keeps this test short.
    connection.setRecordPause(5);
    connection.setSystemDatabase(state.dbs.sys.get());
    QStringList messages;
    // Messages are collected both from the connection's signal and from the SendActions callback,
    // so the checks see every text either path produces.
    connect(
        &connection, &ScaleConnection::message, this, [&messages](const QString& m, int) { messages << m; });
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    const auto report = transfer::SendActions(connection, job, ctx, QStringLiteral("D05u;"), options,
        [&messages](const QString& m, int) { messages << m; });

    QVERIFY2(report.outcome.complete, qPrintable(messages.join(QLatin1Char('\n'))));
    QVERIFY(report.flagsCleared);
    QVERIFY(report.outcome.lines > 0);
    // A complete send must have handed the socket every line of the data file.
    QCOMPARE(report.outcome.handed, report.outcome.lines);
    QCOMPARE(changedArticles(state), 0);
    // Resource text 4814 is filled in with the line count.
    QVERIFY(messages.contains(shell::GetResText(4814).arg(report.outcome.lines))); // in the program language

    // The scale got every record of the data file, framed.
    QVERIFY(sim.waitFor(QStringLiteral("connection closed after %1 records").arg(report.outcome.lines)));
    QVERIFY2(sim.output().contains(QStringLiteral("framing errors 0")), qPrintable(sim.output()));
    QFile sent(report.job.file);
    QFile got(store);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    QVERIFY(got.open(QIODevice::ReadOnly));
    // What the scale stored must equal the job's data file byte for byte.
    QCOMPARE(got.readAll(), sent.readAll());
}

void TestTransport::scaleDroppingMidwayKeepsEveryFlag()
{
    DemoData demo;
    QVERIFY(demo.opened);
    shell::AppState& state = *demo.state;
    const int before = changedArticles(state);
    SimulatorProcess sim;
    // `--drop-after 5` makes the simulator close the connection after 5 records.
    QVERIFY2(sim.start({ QStringLiteral("--drop-after"), QStringLiteral("5") }), qPrintable(sim.error()));

    transfer::BuildContext ctx;
    ctx.sysDb = state.dbs.sys.get();
    ctx.dataDb = state.dbs.data.get();
    transfer::TransferJob job(*state.dbs.data.get(), ctx);
    transfer::TransferOptions options;
    options.programPath = state.programPath;
    ScaleConnection connection;
    connection.setPorts(sim.port(), FreePort());
    // 20 ms between records gives the drop time to arrive while lines are still left to send.
    connection.setRecordPause(20);
    QStringList messages;
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    const auto report = transfer::SendActions(connection, job, ctx, QStringLiteral("D05u;"), options,
        [&messages](const QString& m, int) { messages << m; });

    // The test expects Connected() to be true after the send, even though the scale dropped the
    // connection.
    QVERIFY(connection.Connected());
    QVERIFY(!report.outcome.complete);
    QVERIFY(report.outcome.dropped);
    QVERIFY(report.outcome.handed < report.outcome.lines);
    QVERIFY(!report.flagsCleared);
    // A dropped send must leave every flag as it was, so the count is unchanged.
    QCOMPARE(changedArticles(state), before);
    QVERIFY(messages.contains(report.outcome.problem));
    // The problem text names the total number of lines.
    QVERIFY(report.outcome.problem.contains(QString::number(report.outcome.lines)));
}

void TestTransport::refusedConnectionIsReportedAndKeepsFlags()
{
    DemoData demo;
    QVERIFY(demo.opened);
    shell::AppState& state = *demo.state;
    const int before = changedArticles(state);
    transfer::BuildContext ctx;
    ctx.sysDb = state.dbs.sys.get();
    ctx.dataDb = state.dbs.data.get();
    transfer::TransferJob job(*state.dbs.data.get(), ctx);
    transfer::TransferOptions options;
    options.programPath = state.programPath;
    ScaleConnection connection;
    // Both ports come from FreePort and no simulator is started, so the connection attempt is
    // refused.
    connection.setPorts(FreePort(), FreePort());
    connection.setRecordPause(1);
    connection.setSystemDatabase(state.dbs.sys.get());
    QStringList messages;
    connect(
        &connection, &ScaleConnection::message, this, [&messages](const QString& m, int) { messages << m; });
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    const auto report = transfer::SendActions(connection, job, ctx, QStringLiteral("D05u;"), options,
        [&messages](const QString& m, int) { messages << m; });

    QVERIFY(!connection.Connected());
    QVERIFY(!report.outcome.complete);
    QCOMPARE(report.outcome.handed, 0);
    QCOMPARE(changedArticles(state), before);
    // The exact socket error text must be among the messages. On failure, all messages are
    // printed.
    QVERIFY2(messages.contains(QStringLiteral("WSError: 1-10061: Verbindung abgelehnt")),
        qPrintable(messages.join('\n')));
    // Besides the socket error, resource text 4903 must also be reported.
    QVERIFY(messages.contains(shell::GetResText(4903)));
}

void TestTransport::requestsSalesAndStoresThem()
{
    DemoData demo;
    QVERIFY(demo.opened);
    shell::AppState& state = *demo.state;
    // TRANS is emptied so that the counts below include only rows from this reception.
    state.dbs.sales->execute(QStringLiteral("delete * from TRANS"));
    const int tickets = state.dbs.sales->scalar(QStringLiteral("select count(*) from TICKET")).toInt();

    QTemporaryDir dir;
    const QString salesFile = dir.filePath(QStringLiteral("sales.txt"));
    QFile sales(salesFile);
    QVERIFY(sales.open(QIODevice::WriteOnly));
    // Three lines go into the file: two LY lines with an LQ line between them. These are the 3
    // TRANS rows and 3 rx lines checked below.
    sales.write((LY(501, 0, 1000, { 1, 1250, '0', 236, 189, 0 }, { 2, 3, '0', 764, 255, 1 }) + "\r\n"
        + LQ(1, 1000) + "\r\n" + LY(502, 0, 250, { 10, 5, '0', 250, 50, 1 }) + "\r\n")
                    .toLatin1());
    sales.close();

    const quint16 backPort = FreePort();
    SimulatorProcess sim;
    // Small pieces: records cross the reads of the back channel.
    QVERIFY2(sim.start({ QStringLiteral("--sales"), salesFile, QStringLiteral("--back-port"),
                 QString::number(backPort), QStringLiteral("--chunk"), QStringLiteral("97") }),
        qPrintable(sim.error()));

    ScaleConnection connection;
    connection.setPorts(sim.port(), backPort);
    transfer::SalesIntake intake(state);
    // The rx path must be set before LoadSockets, so that received lines go to the intake's file.
    connection.setRxFile(intake.rxPath());
    QSignalSpy closed(&connection, &ScaleConnection::backChannelClosed);
    QStringList messages;
    auto show = [&messages](const QString& m, int) { messages << m; };
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    QVERIFY(transfer::SendRequest(connection, intake, QStringLiteral("Z01"), show));
    // The reception ends when the scale closes the back channel. Only then is FinishReception
    // called.
    QVERIFY2(WaitUntil([&] { return closed.count() == 1; }, 15000), qPrintable(sim.output()));
    QVERIFY(transfer::FinishReception(connection, intake, QStringLiteral("Z01"), show));
    // FinishReception stores each received line as an unprocessed TRANS row.
    QCOMPARE(state.dbs.sales->scalar(QStringLiteral("select count(*) from TRANS where Done=0")).toInt(), 3);

    QFile rx(intake.rxPath());
    QVERIFY(rx.open(QIODevice::ReadOnly));
    QCOMPARE(rx.readAll().count("\r\n"), 3);

    const transfer::ProcessReport report = intake.ProcessTrans();
    QVERIFY(report.ok);
    QCOMPARE(report.processed, 3);
    // Two LY lines become two new tickets. The LQ line is counted as processed but adds no ticket.
    QCOMPARE(state.dbs.sales->scalar(QStringLiteral("select count(*) from TICKET")).toInt(), tickets + 2);
    // The second item of receipt 501 must be stored with its article name from the demo data.
    QCOMPARE(state.dbs.sales
                 ->scalar(QStringLiteral("select ArtName1 from ITEMS where TicketNo=240305000501 and Pos=2"))
                 .toString(),
        QStringLiteral("Salami"));
    connection.closeAll();
}

void TestTransport::garbageOnTheBackChannelIsSkipped()
{
    DemoData demo;
    QVERIFY(demo.opened);
    shell::AppState& state = *demo.state;
    state.dbs.sales->execute(QStringLiteral("delete * from TRANS"));
    QTemporaryDir dir;
    const QString salesFile = dir.filePath(QStringLiteral("garbage.bin"));
    QFile garbage(salesFile);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i) {
        // 1000 bytes following (i * 37) % 251 + 1, so each byte lies between 1 and 251 and none is
        // zero. One valid LY line follows them.
        bytes += char((i * 37) % 251 + 1);
    }
    garbage.write(bytes + "\r\n" + LY(77, 0, 100, { 1, 100, '0', 100, 100, 1 }).toLatin1() + "\r\n");
    garbage.close();

    const quint16 backPort = FreePort();
    SimulatorProcess sim;
    QVERIFY2(sim.start({ QStringLiteral("--sales"), salesFile, QStringLiteral("--back-port"),
                 QString::number(backPort) }),
        qPrintable(sim.error()));
    ScaleConnection connection;
    connection.setPorts(sim.port(), backPort);
    transfer::SalesIntake intake(state);
    connection.setRxFile(intake.rxPath());
    QSignalSpy closed(&connection, &ScaleConnection::backChannelClosed);
    QStringList messages;
    auto show = [&messages](const QString& m, int) { messages << m; };
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    QVERIFY(transfer::SendRequest(connection, intake, QStringLiteral("Z01"), show));
    QVERIFY(WaitUntil([&] { return closed.count() == 1; }, 15000));
    QVERIFY(transfer::FinishReception(connection, intake, QStringLiteral("Z01"), show));
    // Only the valid LY line is stored. The garbage before it yields no TRANS row.
    QCOMPARE(state.dbs.sales->scalar(QStringLiteral("select count(*) from TRANS")).toInt(), 1);
    // The last message starts with the stored line count, 1.
    QVERIFY(messages.last().startsWith(QStringLiteral("1 ")));
    const transfer::ProcessReport report = intake.ProcessTrans();
    QVERIFY(report.ok);
    QCOMPARE(report.processed, 1);
    connection.closeAll();
}

void TestTransport::busyBackPortSendsNoRequest()
{
    DemoData demo;
    QVERIFY(demo.opened);
    QTemporaryDir dir;
    // Another program holds the back port.
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    SimulatorProcess sim;
    QVERIFY2(sim.start({ QStringLiteral("--sales"), WriteSales(dir, SalesLines(2)),
                 QStringLiteral("--back-port"), QString::number(other.serverPort()) }),
        qPrintable(sim.error()));
    ScaleConnection connection;
    connection.setPorts(sim.port(), other.serverPort());
    transfer::SalesIntake intake(*demo.state);
    QStringList messages;
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    // SendRequest must fail because the back port is taken. The failure message, text 4870, names
    // that port.
    QVERIFY(!transfer::SendRequest(
        connection, intake, QStringLiteral("Z01"), [&messages](const QString& m, int) { messages << m; }));
    QVERIFY2(
        messages.contains(shell::GetResText(4870).arg(other.serverPort())), qPrintable(messages.join('\n')));
    // The scale never heard the request, so nobody got its sales.
    connection.closeAll();
    // The simulator saw its data connection close without any record and never logged a request.
    QVERIFY(sim.waitFor(QStringLiteral("connection closed after 0 records")));
    QVERIFY(!sim.output().contains(QStringLiteral("request")));
    // The simulator never connected to the foreign listener, because no request reached it.
    QVERIFY(!other.hasPendingConnections());
}

void TestTransport::articleEditedDuringTheSendKeepsItsFlag()
{
    DemoData demo;
    QVERIFY(demo.opened);
    shell::AppState& state = *demo.state;
    // At least two flagged articles, so clearing all but the edited one can be told apart from
    // clearing none.
    QVERIFY(changedArticles(state) >= 2);
    // The table-level flag in UPD for D05 is saved before the send, to compare after it.
    const QVariant tableFlag = state.dbs.data->scalar(QStringLiteral("select F2 from UPD where F1='D05'"));
    const int edited
        = state.dbs.data->scalar(QStringLiteral("select min(F1) from D05 where [Update]=1 and F31=0"))
              .toInt();
    SimulatorProcess sim;
    QVERIFY2(sim.start({}), qPrintable(sim.error()));

    transfer::BuildContext ctx;
    ctx.scaleModel = state.scaleModel;
    ctx.sysDb = state.dbs.sys.get();
    ctx.dataDb = state.dbs.data.get();
    transfer::TransferJob job(*state.dbs.data.get(), ctx);
    transfer::TransferOptions options;
    options.programPath = state.programPath;
    ScaleConnection connection;
    connection.setPorts(sim.port(), FreePort());
    connection.setRecordPause(20);
    // The user saves the article again while its records go out.
    bool saved = false;
    // On the second record the article is saved again, once only, while the send is still running.
    connect(&connection, &ScaleConnection::txIndicator, this, [&](bool, int count) {
        if (count == 2 && !saved) {
            saved = true;
            state.dbs.data->execute(
                QStringLiteral("update D05 set F2='Neu', [Update]=1, ChangeTime='23:59:59' where F1=?"),
                { edited });
        }
    });
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    QStringList messages;
    const auto report = transfer::SendActions(connection, job, ctx, QStringLiteral("D05u;"), options,
        [&messages](const QString& m, int) { messages << m; });
    QVERIFY2(report.outcome.complete, qPrintable(messages.join('\n')));
    QVERIFY(saved);
    QVERIFY(report.flagsCleared);
    // All flags are cleared except that of the article edited mid-send, which stays flagged.
    QCOMPARE(changedArticles(state), 1);
    QCOMPARE(
        state.dbs.data->scalar(QStringLiteral("select [Update] from D05 where F1=?"), { edited }).toInt(), 1);
    // The table still has a change to send.
    QCOMPARE(state.dbs.data->scalar(QStringLiteral("select F2 from UPD where F1='D05'")), tableFlag);
}

void TestTransport::scaleThatNeverReadsIsNoSuccess()
{
    DemoData demo; // the texts of the messages
    QVERIFY(demo.opened);
    QTemporaryDir dir;
    // 350 lines of 132 bytes is 46200 bytes.
    const QString tx = DataFile(dir, 350); // 45 KB
    // The same file is sent twice: once to a scale that reads, then to one started with `--fault
    // never-read`.
    for (const bool reads : { true, false }) {
        SimulatorProcess sim;
        QVERIFY2(sim.start(reads ? QStringList {}
                                 : QStringList { QStringLiteral("--fault"), QStringLiteral("never-read") }),
            qPrintable(sim.error()));
        ScaleConnection connection;
        connection.setPorts(sim.port(), FreePort());
        connection.setRecordPause(0);
        // After the last record, the connection waits at most 1500 ms for the data to be taken.
        connection.setDrainTimeout(1500);
        connection.LoadSockets(QStringLiteral("127.0.0.1"));
        QVERIFY(connection.waitConnected());
        const transfer::SendOutcome outcome = connection.SendData(tx);
        // All 350 records are handed to the socket in both modes. Only completion tells the two
        // apart.
        QCOMPARE(outcome.handed, 350);
        QCOMPARE(outcome.complete, reads);
        QCOMPARE(outcome.notTaken, !reads);
        if (!reads) {
            // With a scale that never reads, bytes remain unacknowledged.
            QVERIFY(connection.unacknowledgedBytes() > 0);
            // Only the part of resource text 4871 before its first colon is compared.
            QVERIFY(outcome.problem.startsWith(shell::GetResText(4871).section(QLatin1Char(':'), 0, 0)));
        }
        connection.closeAll();
    }
}

void TestTransport::floodOnTheDataConnectionCostsNoMemory()
{
    DemoData demo; // the texts of the messages
    QVERIFY(demo.opened);
    SimulatorProcess sim;
    // The simulator floods the data connection with 192 MB.
    QVERIFY2(sim.start({ QStringLiteral("--fault"), QStringLiteral("flood"), QStringLiteral("--flood-mb"),
                 QStringLiteral("192") }),
        qPrintable(sim.error()));
    QTemporaryDir dir;
    const QString tx = DataFile(dir, 20);
    ScaleConnection connection;
    connection.setPorts(sim.port(), FreePort());
    connection.setRecordPause(0);
    // Resident memory is sampled before the sockets open, so the growth below covers the whole
    // flood.
    const qint64 before = ResidentBytes();
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    QVERIFY(connection.waitConnected());
    QVERIFY(connection.SendData(tx).complete);
    // The scale goes on flooding; the connection stays open meanwhile.
    QVERIFY(WaitUntil([&] { return connection.droppedFromScale() >= 190LL * 1024 * 1024; }, 60000));
    const qint64 growth = ResidentBytes() - before;
    // Growth must stay below 32 MB, a fraction of the 190 MB received, so the flooded data cannot
    // have been kept.
    QVERIFY2(growth < 32LL * 1024 * 1024, qPrintable(QString::number(growth)));
    connection.closeAll();
}

void TestTransport::backChannelStartsCleanOnEveryConnection()
{
    DemoData demo;
    QVERIFY(demo.opened);
    QTemporaryDir dir;
    // 4 receipts give 8 lines.
    const QList<QByteArray> lines = SalesLines(4); // the cut falls into the fifth line, an "LY" line
    const quint16 backPort = FreePort();
    SimulatorProcess sim;
    // Half-way through a record the scale goes off, comes back and sends from that record on.
    QVERIFY2(
        sim.start({ QStringLiteral("--sales"), WriteSales(dir, lines), QStringLiteral("--back-port"),
            QString::number(backPort), QStringLiteral("--fault"), QStringLiteral("reconnect-half-way") }),
        qPrintable(sim.error()));
    ScaleConnection connection;
    connection.setPorts(sim.port(), backPort);
    transfer::SalesIntake intake(*demo.state);
    connection.setRxFile(intake.rxPath());
    QSignalSpy closed(&connection, &ScaleConnection::backChannelClosed);
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    QVERIFY(transfer::SendRequest(connection, intake, QStringLiteral("Z01"), [](const QString&, int) {}));
    QVERIFY2(WaitUntil([&] { return closed.count() == 1; }, 15000), qPrintable(sim.output()));
    // The simulator must also report that it connected again, so the second connection did happen.
    QVERIFY(sim.waitFor(QStringLiteral("connected again")));
    // After the reconnect, the back channel holds exactly the 8 lines with no duplicates. The half
    // record from the first connection was discarded.
    QCOMPARE(connection.backChannel()->receivedLines(), lines);
    // The discarded bytes of the first connection are counted as dropped.
    QVERIFY(connection.backChannel()->droppedBytes() > 0);
    QVERIFY(transfer::FinishReception(connection, intake, QStringLiteral("Z01"), [](const QString&, int) {}));
    const transfer::ProcessReport report = intake.ProcessTrans();
    QVERIFY(report.ok);
    // Every one of the 8 lines is processed, and none is malformed or orphaned.
    QCOMPARE(report.processed, lines.size());
    QCOMPARE(report.malformed + report.orphaned, 0);
}

void TestTransport::resetInsideARecordIsAnIncompleteReception()
{
    DemoData demo;
    QVERIFY(demo.opened);
    QTemporaryDir dir;
    // 2 receipts give 4 lines.
    const QList<QByteArray> lines = SalesLines(2); // the cut falls into the third line, an "LY" line
    const quint16 backPort = FreePort();
    SimulatorProcess sim;
    QVERIFY2(sim.start({ QStringLiteral("--sales"), WriteSales(dir, lines), QStringLiteral("--back-port"),
                 QString::number(backPort), QStringLiteral("--fault"), QStringLiteral("reset-mid-record") }),
        qPrintable(sim.error()));
    ScaleConnection connection;
    connection.setPorts(sim.port(), backPort);
    // After the reset, ScaleConnection waits 300 ms for the scale to come back before the back
    // channel counts as closed.
    connection.setReconnectGrace(300);
    transfer::SalesIntake intake(*demo.state);
    connection.setRxFile(intake.rxPath());
    QSignalSpy closed(&connection, &ScaleConnection::backChannelClosed);
    QStringList messages;
    auto show = [&messages](const QString& m, int) { messages << m; };
    connect(&connection, &ScaleConnection::message, this, show);
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    QVERIFY(transfer::SendRequest(connection, intake, QStringLiteral("Z01"), show));
    QVERIFY2(WaitUntil([&] { return closed.count() == 1; }, 15000), qPrintable(sim.output()));
    // The lines before the cut are kept, the broken one is named, the reception is no success.
    QCOMPARE(connection.backChannel()->receivedLines(), lines.mid(0, 2));
    QVERIFY(messages.contains(shell::GetResText(4878)));
    // Resource text 4878 names the broken record. FinishReception still fails.
    QVERIFY(!transfer::FinishReception(connection, intake, QStringLiteral("Z01"), show));
    // Even a failed reception stores the 2 good lines as unprocessed TRANS rows.
    QCOMPARE(
        demo.state->dbs.sales->scalar(QStringLiteral("select count(*) from TRANS where Done=0")).toInt(), 2);
}

void TestTransport::shortTailsAreStoredOrNamed()
{
    QTemporaryDir dir;
    BackChannel back;
    back.setRxFile(dir.filePath(QStringLiteral("rx.txt")));
    back.setExpectedPeer(QHostAddress(QHostAddress::LocalHost));
    QVERIFY(back.StartListen(0, QHostAddress(QHostAddress::LocalHost)));
    QSignalSpy closed(&back, &BackChannel::closed);
    const QByteArray ly = LY(1, 0, 100, { 1, 100, '0', 100, 100, 1 }).toLatin1();
    // The payment line is cut to 58 bytes and sent last, without a line end.
    const QByteArray payment = LQ(1, 100).toLatin1().left(58); // the shortest whole payment line

    QTcpSocket scale;
    scale.connectToHost(QHostAddress::LocalHost, back.port());
    QVERIFY(scale.waitForConnected(3000));
    scale.write(ly + "\r\n" + payment);
    QVERIFY(scale.waitForBytesWritten(3000));
    scale.disconnectFromHost();
    QVERIFY(WaitUntil([&] { return closed.count() == 1; }));
    // A tail with no line end at the close still counts as a line when it is whole, as the 58-byte
    // payment does. brokenOff stays false.
    QCOMPARE(back.receivedLines(), (QList<QByteArray> { ly, payment }));
    QVERIFY(!back.brokenOff());

    // A piece that is no whole line is dropped and said so; the file is left as it was.
    back.clearReceived();
    QSignalSpy dropped(&back, &BackChannel::pieceDropped);
    QTcpSocket garbage;
    garbage.connectToHost(QHostAddress::LocalHost, back.port());
    QVERIFY(garbage.waitForConnected(3000));
    garbage.write(QByteArray(100, 'g'));
    QVERIFY(garbage.waitForBytesWritten(3000));
    garbage.disconnectFromHost();
    // The same listener takes a second connection, which is why closed must reach 2.
    QVERIFY(WaitUntil([&] { return closed.count() == 2; }));
    QVERIFY(back.receivedLines().isEmpty());
    QCOMPARE(dropped.count(), 1);
    // The signal's first argument is the size of the dropped piece, 100 bytes.
    QCOMPARE(dropped.first().first().toInt(), 100);
    QFile rx(dir.filePath(QStringLiteral("rx.txt")));
    QVERIFY(rx.open(QIODevice::ReadOnly));
    // The file still holds only the first connection's two lines, each followed by CR LF.
    QCOMPARE(rx.readAll(), ly + "\r\n" + payment + "\r\n");
}

void TestTransport::deadConnectionEndsTheSendAtOnce_data()
{
    QTest::addColumn<bool>("scale"); // a scale that drops the connection after 5 records, or none

    QTest::newRow("refused") << false;
    QTest::newRow("dropped after 5 records") << true;
}

void TestTransport::deadConnectionEndsTheSendAtOnce()
{
    DemoData demo; // the texts of the messages
    QVERIFY(demo.opened);
    QFETCH(bool, scale);
    QTemporaryDir dir;
    const QString tx = DataFile(dir, 108);
    SimulatorProcess sim;
    // In the "refused" row no simulator is started, so the data port refuses the connection.
    if (scale) {
        QVERIFY2(sim.start({ QStringLiteral("--drop-after"), QStringLiteral("5") }), qPrintable(sim.error()));
    }
    ScaleConnection connection;
    connection.setPorts(scale ? sim.port() : FreePort(), FreePort());
    // 100 ms between records makes a send that does not stop early far longer than the limit
    // below.
    connection.setRecordPause(100);
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    // The result is not checked, because in the refused row the connection never comes up.
    connection.waitConnected();
    QElapsedTimer elapsed;
    elapsed.start();
    const transfer::SendOutcome outcome = connection.SendData(tx);
    // 108 records at 100 ms would take 10.8 s; without a connection the rest is not waited for.
    QVERIFY2(elapsed.elapsed() < 4000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(!outcome.complete);
    QVERIFY(outcome.handed < 108);
    // `connected` reports whether a connection existed at all: true only when a scale was there to
    // drop it.
    QCOMPARE(outcome.connected, scale);
}

void TestTransport::floodedBackChannelFailsTheReception()
{
    DemoData demo;
    QVERIFY(demo.opened);
    const quint16 backPort = FreePort();
    SimulatorProcess sim;
    // `--fault flood-back` with `--flood-mb 2` sends 2 MB over the back channel.
    QVERIFY2(sim.start({ QStringLiteral("--back-port"), QString::number(backPort), QStringLiteral("--fault"),
                 QStringLiteral("flood-back"), QStringLiteral("--flood-mb"), QStringLiteral("2") }),
        qPrintable(sim.error()));
    ScaleConnection connection;
    connection.setPorts(sim.port(), backPort);
    // The back channel accepts at most 256 KB, well below the 2 MB flood.
    connection.backChannel()->setMaximumBytes(256 * 1024);
    transfer::SalesIntake intake(*demo.state);
    connection.setRxFile(intake.rxPath());
    QSignalSpy closed(&connection, &ScaleConnection::backChannelClosed);
    QStringList messages;
    auto show = [&messages](const QString& m, int) { messages << m; };
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    QVERIFY(transfer::SendRequest(connection, intake, QStringLiteral("Z01"), show));
    QVERIFY2(WaitUntil([&] { return closed.count() == 1; }, 15000), qPrintable(sim.output()));
    // Going past the limit must mark the back channel as overflowed.
    QVERIFY(connection.backChannel()->overflowed());
    QVERIFY(!transfer::FinishReception(connection, intake, QStringLiteral("Z01"), show));
    // The failure message, resource text 4876, names the 256 KB limit.
    QVERIFY(messages.contains(shell::GetResText(4876).arg(256 * 1024)));
}

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
