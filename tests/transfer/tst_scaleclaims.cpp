// Two workstations sending to the same scale: the second is told who sends and
// sends nothing to that scale; its other scales go on.

#include "ManyScales.h"
#include "SimulatorProcess.h"
#include "TransportFixture.h"

#include "datastore/Claim.h"
#include "datastore/Database.h"
#include "shell/Texts.h"
#include "support/TestBackend.h"
#include "transfer/ScaleConnectionFlow.h"
#include "transfer/gui/frmUpdate.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel;
using namespace kavrel::testfixtures;
using transfer::ScaleState;

class TestScaleClaims : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aScaleSentToElsewhereFailsAlone();
    void aSingleSendWaitsForNobody();
    void givenUpWhenASendFailsOrIsCancelled();
    void aRequestIsClaimedBeforeItConnects();

private:
    transfer::BuildContext context() const;
    /// What the other workstation's claim of `address` says to this one.
    QString busyText(const QString& address) const;
    int changed() const;

    std::unique_ptr<DemoData> m_demo;
    std::unique_ptr<QTemporaryDir> m_store;
    std::unique_ptr<datastore::Database> m_otherWorkstation;
};

void TestScaleClaims::init()
{
    m_demo = std::make_unique<DemoData>();
    QVERIFY(m_demo->opened);
    m_store = std::make_unique<QTemporaryDir>();
    // the same data through a connection of its own, as another workstation has it
    m_otherWorkstation = datastore::Database::open(m_demo->state->dbs.data.path);
}

void TestScaleClaims::cleanup()
{
    m_otherWorkstation.reset();
    m_demo.reset();
    m_store.reset();
}

transfer::BuildContext TestScaleClaims::context() const
{
    transfer::BuildContext ctx;
    ctx.scaleModel = m_demo->state->scaleModel;
    ctx.sysDb = m_demo->state->dbs.sys.get();
    ctx.dataDb = m_demo->state->dbs.data.get();
    return ctx;
}

QString TestScaleClaims::busyText(const QString& address) const
{
    // a file names the computer its holder runs on, the server the workstation
    const QString holder
        = testsupport::serverBackend() ? QStringLiteral("KASSE2") : QSysInfo::machineHostName();
    return shell::GetResText(4735).arg(address, holder);
}

int TestScaleClaims::changed() const
{
    return m_demo->state->dbs.data->scalar(QStringLiteral("select count(*) from D05 where [Update]=1"))
        .toInt();
}

// The middle of three scripted scales is claimed through the second connection under the name
// KASSE2 before the send, so only that scale should be refused.
void TestScaleClaims::aScaleSentToElsewhereFailsAlone()
{
    ManyScales scales;
    QVERIFY2(scales.start(2, 3, FreeScalePort(), m_store->path()), qPrintable(scales.error()));
    QList<transfer::ScaleTarget> targets;
    for (int i = 0; i < 3; ++i) {
        transfer::ScaleTarget target;
        target.address = scales.address(i);
        target.port = scales.port();
        targets.append(target);
    }
    // The claim is held for as long as the returned handle lives. Resetting it further down
    // releases the scale for the retry.
    auto elsewhere = datastore::TryClaim(
        *m_otherWorkstation, datastore::ScaleClaimName(scales.address(1)), QStringLiteral("KASSE2"));
    QVERIFY(elsewhere);

    // The short record pause and the 1.5 s drain timeout keep the send quick. The pool gets the
    // system database so that its runs can take and release claims there.
    transfer::ScaleConnectionPool pool;
    pool.setRecordPause(2);
    pool.setDrainTimeout(1500);
    pool.setSystemDatabase(m_demo->state->dbs.sys.get());
    transfer::ScalesTransfer transfer(pool, *m_demo->state->dbs.data.get(), context(),
        { m_demo->state->dbs.sys.get(), QStringLiteral("KASSE1"), 365 });
    // Builds one "D05u;" block for all three targets with a progress callback that ignores
    // messages. Build has to succeed before Send is called.
    QVERIFY(transfer.Build(QStringLiteral("D05u;"), targets, {}, [](const QString&, int) {}));
    // Taken after Build and before Send, so any change to the [Update] flags comes from the send
    // itself.
    const int before = changed();
    transfer.Send();

    // Only index 1 is left incomplete. Its problem text is the busy text, and it handed over no
    // records, which shows the claim was checked before anything was sent.
    QCOMPARE(pool.incomplete(), QList<int> { 1 });
    QCOMPARE(pool.run(1).state, ScaleState::Failed);
    QCOMPARE(pool.run(1).problem, busyText(scales.address(1)));
    QCOMPARE(pool.run(1).outcome.handed, 0);
    for (int i : { 0, 2 }) {
        QCOMPARE(pool.run(i).state, ScaleState::Done);
        // Each free scale stored exactly as many records as the built block holds.
        QCOMPARE(scales.stored(i).size(), transfer.records(0));
    }
    // nothing went to the scale the other workstation sends to, not even a connection
    QVERIFY(!scales.output().contains(QStringLiteral("[%1] connection from").arg(scales.address(1))));
    // The flags stay set while one target missed the data.
    QCOMPARE(changed(), before);
    // The log read back holds exactly one entry: the refused scale, with its address written as
    // address:port and the busy text as its error.
    const auto failed = transfer::TransferJobLog(*m_demo->state->dbs.sys.get()).read({ -1, {}, {}, true });
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0].address, QStringLiteral("%1:%2").arg(scales.address(1)).arg(scales.port()));
    QCOMPARE(failed[0].error, busyText(scales.address(1)));
    // the scales sent to are free again once the transfer ended
    QVERIFY(datastore::TryClaim(
        *m_otherWorkstation, datastore::ScaleClaimName(scales.address(0)), QStringLiteral("KASSE2")));

    // the other workstation is done: the retry goes through
    elsewhere.reset();
    // The retry targets only the failed run. Once it completes, every scale has the block, the
    // flags are cleared to 0 and the scale's claim is free again.
    transfer.RetryFailed();
    QVERIFY(transfer.allComplete());
    QCOMPARE(scales.stored(1).size(), transfer.records(0));
    QCOMPARE(changed(), 0);
    QVERIFY(datastore::TryClaim(
        *m_otherWorkstation, datastore::ScaleClaimName(scales.address(1)), QStringLiteral("KASSE2")));
}

// A single-scale send through SendActions reports the claim as busy at once instead of waiting for
// the other workstation.
void TestScaleClaims::aSingleSendWaitsForNobody()
{
    shell::AppState& state = *m_demo->state;
    QTemporaryDir dir;
    SimulatorProcess sim;
    // A single simulator stores what it receives in a file in the temporary folder. The claim is
    // taken on its loopback address.
    QVERIFY2(sim.start({ QStringLiteral("--store"), dir.filePath(QStringLiteral("scale.txt")) }),
        qPrintable(sim.error()));
    auto elsewhere = datastore::TryClaim(*m_otherWorkstation,
        datastore::ScaleClaimName(QStringLiteral("127.0.0.1")), QStringLiteral("KASSE2"));
    QVERIFY(elsewhere);

    transfer::BuildContext ctx = context();
    transfer::TransferOptions options;
    options.programPath = state.programPath;
    options.workstation = QStringLiteral("KASSE1");
    transfer::ScaleConnection connection;
    // The simulator's port is the scale port, and a free port serves as the second port.
    connection.setPorts(sim.port(), FreePort());
    connection.setRecordPause(2);
    connection.setSystemDatabase(state.dbs.sys.get());
    QStringList messages;
    // Each call builds a fresh job, reconnects, sends "D05u;" and logs the report with LogSend, as
    // one send from the window would. The messages list keeps collecting across both calls.
    const auto send = [&] {
        transfer::TransferJob job(*state.dbs.data.get(), ctx);
        connection.LoadSockets(QStringLiteral("127.0.0.1"));
        const QDateTime started = QDateTime::currentDateTime();
        const transfer::SendReport report = transfer::SendActions(connection, job, ctx,
            QStringLiteral("D05u;"), options, [&messages](const QString& m, int) { messages << m; });
        transfer::ScaleTarget target;
        target.address = QStringLiteral("127.0.0.1");
        transfer::LogSend({ state.dbs.sys.get(), QStringLiteral("KASSE1"), 365 }, target,
            QStringLiteral("D05u;"), report, started);
        return report;
    };
    const int before = changed();
    const transfer::SendReport refused = send();
    // A refused report carries the busy text. The same text also reached the message callback,
    // nothing was sent, and the report is not counted as a completed job.
    QCOMPARE(refused.busy, busyText(QStringLiteral("127.0.0.1")));
    QVERIFY(messages.contains(refused.busy));
    QVERIFY(!refused.sent);
    QVERIFY(!refused.ok() || !refused.job.completed);
    // The refusal leaves the [Update] flags alone and is logged once, with the busy text as its
    // error.
    QCOMPARE(changed(), before);
    const auto failed = transfer::TransferJobLog(*state.dbs.sys.get()).read({ -1, {}, {}, true });
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0].error, refused.busy);

    // Once the other connection lets go, the same lambda sends normally. The collected messages
    // are printed if the outcome is incomplete.
    elsewhere.reset();
    const transfer::SendReport sent = send();
    QVERIFY(sent.busy.isEmpty());
    QVERIFY2(sent.outcome.complete, qPrintable(messages.join(QLatin1Char('\n'))));
    QCOMPARE(changed(), 0);
    // released when the send ended
    QVERIFY(datastore::TryClaim(*m_otherWorkstation, datastore::ScaleClaimName(QStringLiteral("127.0.0.1")),
        QStringLiteral("KASSE2")));
}

// Claims are held while a scale is being sent to and released whether the run completes, is
// cancelled or cannot connect.
void TestScaleClaims::givenUpWhenASendFailsOrIsCancelled()
{
    ManyScales scales;
    QVERIFY2(scales.start(2, 3, FreeScalePort(), m_store->path()), qPrintable(scales.error()));
    // Scale 2 is switched off. Its connect attempt fails after the 500 ms connect timeout set
    // below.
    QVERIFY(scales.switchScale(2, false)); // unplugged
    QList<transfer::ScaleTarget> targets;
    for (int i = 0; i < 3; ++i) {
        transfer::ScaleTarget target;
        target.address = scales.address(i);
        target.port = scales.port();
        targets.append(target);
    }
    transfer::ScaleConnectionPool pool;
    pool.setRecordPause(2);
    pool.setConnectTimeout(500);
    pool.setDrainTimeout(1500);
    pool.setSystemDatabase(m_demo->state->dbs.sys.get());
    transfer::ScalesTransfer transfer(pool, *m_demo->state->dbs.data.get(), context(),
        { m_demo->state->dbs.sys.get(), QStringLiteral("KASSE1"), 365 });
    QVERIFY(transfer.Build(QStringLiteral("D05u;"), targets, {}, [](const QString&, int) {}));
    // while scale 1 is being sent to, nobody else gets it
    bool heldMeanwhile = false;
    // Runs inside the pool's signal while Send is still busy. When scale 1 has handed three
    // records, the handler checks that the other connection cannot claim it and then cancels that
    // run.
    connect(&pool, &transfer::ScaleConnectionPool::rowChanged, this, [&](int index) {
        if (index == 1 && pool.run(1).state == ScaleState::Sending && pool.run(1).handed == 3) {
            heldMeanwhile = !datastore::TryClaim(
                *m_otherWorkstation, datastore::ScaleClaimName(scales.address(1)), QStringLiteral("KASSE2"));
            pool.cancel(1);
        }
    });
    transfer.Send();
    // The check ran at all, and the claim was found to be held.
    QVERIFY(heldMeanwhile);
    QCOMPARE(pool.run(0).state, ScaleState::Done);
    QCOMPARE(pool.run(1).state, ScaleState::Cancelled);
    QCOMPARE(pool.run(2).state, ScaleState::Failed);
    // Scale 2's failure is a connection failure, not a busy refusal.
    QVERIFY(pool.run(2).problem != busyText(scales.address(2)));
    // After Send returns, every address can be claimed by the other connection again, whatever the
    // run's end state. The address is printed if one cannot.
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(datastore::TryClaim(*m_otherWorkstation, datastore::ScaleClaimName(scales.address(i)),
                     QStringLiteral("KASSE2")),
            qPrintable(scales.address(i)));
    }
}

void TestScaleClaims::aRequestIsClaimedBeforeItConnects()
{
    // Another workstation talks to the scale: the window's request for its sales
    // neither connects nor asks, and says who holds the scale; later it asks.
    shell::AppState& state = *m_demo->state;
    QTemporaryDir dir;
    const QString sales = dir.filePath(QStringLiteral("sales.txt"));
    {
        // The sales file holds one receipt line and its payment line, joined with CRLF and written
        // in Latin-1.
        QFile file(sales);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((LY(3, 0, 500, { 1, 1, '0', 500, 500, 1 }) + QStringLiteral("\r\n") + LQ(1, 500)
            + QStringLiteral("\r\n"))
                       .toLatin1());
    }
    const quint16 back = FreePort();
    SimulatorProcess sim;
    QVERIFY2(
        sim.start({ QStringLiteral("--sales"), sales, QStringLiteral("--back-port"), QString::number(back) }),
        qPrintable(sim.error()));
    // Scale 1 in WAG is pointed at the loopback address, and the settings carry the simulator's
    // ports, so the window's request goes to the simulator.
    state.dbs.data->execute(QStringLiteral("update WAG set F4='127.0.0.1' where F1=1"));
    state.settings.scalePort = sim.port();
    state.settings.backPort = back;
    auto elsewhere = datastore::TryClaim(*m_otherWorkstation,
        datastore::ScaleClaimName(QStringLiteral("127.0.0.1")), QStringLiteral("KASSE2"));
    QVERIFY(elsewhere);

    transfer::frmUpdate window(state, 0);
    window.show();
    QVERIFY(window.tickAction(QStringLiteral("Z01")));
    QVERIFY(window.tickScale(1));
    // With the scale claimed elsewhere, the click shows the busy text and leaves no pending
    // request behind.
    window.Toolbar1_ButtonClick(QStringLiteral("send"));
    QVERIFY2(window.messageText().contains(busyText(QStringLiteral("127.0.0.1"))),
        qPrintable(window.messageText()));
    QVERIFY(window.PendingRequest().isEmpty());
    // The 300 ms wait gives a wrongly started connection time to show up in the simulator's output
    // before the check.
    shell::WaitMilliseconds(300);
    QVERIFY(!sim.output().contains(QStringLiteral("connection from")));
    // Even the refused request is logged, with action Z01 and scale number 1.
    auto log = transfer::TransferJobLog(*state.dbs.sys.get()).read({ -1, {}, {}, true });
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].actions, QStringLiteral("Z01"));
    QCOMPARE(log[0].scaleNo, 1);

    elsewhere.reset();
    QVERIFY(window.tickAction(QStringLiteral("Z01")));
    QVERIFY(window.tickScale(1));
    window.Toolbar1_ButtonClick(QStringLiteral("send"));
    // After the claim is released the reception runs in the background. The test polls up to 10 s
    // for the request to finish and for a second log entry.
    QTRY_VERIFY_WITH_TIMEOUT(window.PendingRequest().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(transfer::TransferJobLog(*state.dbs.sys.get()).read().size() == 2, 10000);
    log = transfer::TransferJobLog(*state.dbs.sys.get()).read();
    // log[0] is expected to be the successful reception: two lines received, one of them a
    // receipt.
    QCOMPARE(log[0].result, transfer::TransferLogResult::Ok);
    QCOMPARE(log[0].records, 2); // lines received
    QCOMPARE(log[0].sent, 1); // receipts among them
    // the scale is free again once the reception is over
    QVERIFY(datastore::TryClaim(*m_otherWorkstation, datastore::ScaleClaimName(QStringLiteral("127.0.0.1")),
        QStringLiteral("KASSE2")));
    // Both received lines were booked to scale 1 in the sales database.
    QCOMPARE(m_demo->state->dbs.sales->scalar(QStringLiteral("select count(*) from TRANS where ScaleNo=1"))
                 .toInt(),
        2); // the receipt line and its payment
}

QTEST_MAIN(TestScaleClaims)
#include "tst_scaleclaims.moc"
