// bench_sync: `sync` of 20 scales with 1,000 changed articles against the plain
// send of the same records to the same scales plus the plain reception of their
// sales, in one run: at most 1.1 times. The protocol's pause after each record
// (100 ms) would make both sides equal waiting; `--pause MS` (default 2) keeps it
// short so that what the run adds shows. The simulator stands for the scales on
// 127.0.0.2-21 (Linux routes all of 127/8 to lo).

#include "../common/Ratios.h"

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "sync/SyncRun.h"
#include "sync/SyncSettings.h"
#include "transfer/SalesIntake.h"
#include "transfer/ScaleConnectionFlow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>

using namespace kavrel;

namespace {

constexpr int kScales = 20;
// The number of article copies `SetUp` adds, with `F1` from 500000 to 500999, which is exactly the
// range `FlagArticles` marks.
constexpr int kArticles = 1000;
// Milliseconds of pause after each record, given to both runs alike; `main` sets it from `--pause`
// before `SetUp`, and a non-numeric value gives 0.
int g_pause = 2;
// Set in `main` before `SetUp` runs; every benchmark reads its databases, settings and ports
// through it.
shell::AppState* g_state = nullptr;
// Filled by `SetUp`, one per scale in `WAG` order; the plain run sends to and receives from these,
// while `syncRun` finds its scales itself.
QList<transfer::ScaleTarget> g_targets;

void FlagArticles()
{
    // Flags only the 1,000 added copies, so each iteration of either benchmark starts from the
    // same changed set, whatever the iteration before it left; both callers pause timing around
    // it, so the update is not counted.
    g_state->dbs.data->execute(QStringLiteral("update D05 set [Update]=1 where F1 >= 500000"));
}

// The reference run: the same records sent and the sales received and booked by hand, with the
// same ports, maximum and pause that `syncRun` gets.
void plainSendAndReceive(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        FlagArticles();
        state.ResumeTiming();
        // The pool is built inside the timed part, so setting up the connections counts here as it
        // does inside `RunSync`.
        transfer::ScaleConnectionPool pool;
        pool.setPorts(quint16(g_state->settings.scalePort), quint16(g_state->settings.backPort));
        pool.setMaximum(kScales);
        pool.setRecordPause(g_pause);
        transfer::BuildContext ctx;
        ctx.scaleModel = g_state->scaleModel;
        ctx.sysDb = g_state->dbs.sys.get();
        ctx.dataDb = g_state->dbs.data.get();
        transfer::TransferLogTarget log { g_state->dbs.sys.get(), g_state->computerName, 365,
            g_state->dbs.data.get() };
        transfer::ScalesTransfer send(pool, *g_state->dbs.data.get(), ctx, log);
        transfer::TransferOptions options;
        options.programPath = g_state->programPath;
        send.Build(QStringLiteral("D05u;D14u"), g_targets, options, [](const QString&, int) {});
        send.Send();
        transfer::SalesIntake intake(*g_state);
        // Reception uses the same targets, ports and transfer log as the send, and its progress
        // callback discards its messages.
        transfer::ReceiveFromScales(
            g_targets, intake, quint16(g_state->settings.scalePort), quint16(g_state->settings.backPort),
            g_state->dbs.sys.get(), 60000, [](const QString&, int) {}, {}, kScales, &log);
        // Booking the received lines is part of the timed reference.
        const transfer::ProcessReport booked = intake.ProcessTrans();
        // A failed send or booking marks the run as skipped, so a broken run is reported instead
        // of being timed as if it worked.
        if (!send.allComplete() || !booked.ok) {
            state.SkipWithError("the plain send or reception failed");
        }
    }
}

// The measured run: one `RunSync` over the same flagged articles, with the maximum and pause of
// the reference, and inbox and outbox folders derived from the state.
void syncRun(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        FlagArticles();
        state.ResumeTiming();
        sync::SyncOptions options;
        options.maximum = kScales;
        options.recordPauseMs = g_pause;
        options.inbox = sync::InboxFolder(*g_state, {});
        options.outboxFolder = sync::OutboxFolder(*g_state, {});
        const sync::SyncReport report = sync::RunSync(*g_state, options, {});
        // A non-zero exit code skips the run and uses the sync report's summary as the error text.
        if (report.exitCode() != 0) {
            state.SkipWithError(report.summary().toUtf8().constData());
        }
    }
}

// Three iterations each, timed by the wall clock, because both runs spend their time waiting on
// sockets and pauses, not on the CPU.
BENCHMARK(plainSendAndReceive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(syncRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Builds the data folder, 1,000 articles, 20 scales and their sales files, then starts the
// simulator; false when the databases, the sample file, a sales file or the simulator fails.
bool SetUp(const QString& root, QProcess& simulator)
{
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QTcpServer backProbe;
    backProbe.listen(QHostAddress::LocalHost, 0);
    const quint16 backPort = backProbe.serverPort();
    backProbe.close();

    g_state->programPath = root + QStringLiteral("/program");
    g_state->computerName = QStringLiteral("bench");
    g_state->settings.dataPath = root + QStringLiteral("/data/");
    g_state->settings.scalePort = port;
    g_state->settings.backPort = backPort;
    QDir().mkpath(g_state->programPath);
    datastore::LayOutDataFolder(root + QStringLiteral("/data"), g_state->programPath, true);
    shell::DeriveDatabasePaths(*g_state);
    // A non-empty result from `OpenDatabases` counts as failure.
    if (!shell::OpenDatabases(*g_state).isEmpty()) {
        return false;
    }
    shell::ReadScaleModel(*g_state);
    datastore::Database& data = *g_state->dbs.data.get();
    data.execute(QStringLiteral("delete from D01"));
    // Clears every flag first, so that only the copies flagged per iteration count as changed.
    data.execute(QStringLiteral("update D05 set [Update]=0"));
    // The first article with `F31=0` serves as the template: all its values go into each copy, and
    // only `F1` differs.
    auto rs = data.openRecordset(QStringLiteral("select * from D05 where F31=0 order by F1"));
    QVariantList values;
    for (int i = 0; i < rs->fieldCount(); ++i) {
        values << rs->value(i);
    }
    // One transaction around the 1,000 inserts; the recordset is released before the commit.
    data.beginTransaction();
    for (int n = 0; n < kArticles; ++n) {
        rs->addNew();
        for (int i = 0; i < values.size(); ++i) {
            rs->setValue(i, values[i]);
        }
        rs->setValue(QStringLiteral("F1"), 500000 + n);
        rs->update();
    }
    rs.reset();
    data.commit();
    data.execute(QStringLiteral("delete from WAG"));
    QFile sample(QStringLiteral(KAVREL_SOURCE_DIR "/tools/scale-sim/sample-sales.txt"));
    if (!sample.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray sales = sample.readAll();
    for (int i = 0; i < kScales; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(2 + i);
        data.execute(QStringLiteral("insert into WAG (F1, F2, F3, F4, F5, F6) values (?, ?, 1, ?, 0, 1)"),
            { i + 1, QStringLiteral("Scale %1").arg(i + 1), address });
        // Each scale gets its own copy of the sample sales, named after its address to fit the
        // `--sales` pattern passed to the simulator.
        QFile file(root + QStringLiteral("/") + address + QStringLiteral(".sales"));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(sales);
        transfer::ScaleTarget target;
        target.number = i + 1;
        target.name = QStringLiteral("Scale %1").arg(i + 1);
        target.address = address;
        g_targets << target;
    }
    // Merged channels, so a "listening on" line counts whichever stream it comes on.
    simulator.setProcessChannelMode(QProcess::MergedChannels);
    simulator.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/kavrel-scale-sim"),
        { QStringLiteral("--bind"), QStringLiteral("127.0.0.2"), QStringLiteral("--count"),
            QString::number(kScales), QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--back-port"), QString::number(backPort), QStringLiteral("--sales"),
            root + QStringLiteral("/%a.sales"), QStringLiteral("--idle"), QStringLiteral("900") });
    QByteArray log;
    // Polls every 100 ms for up to 10 s until there is one "listening on" line per scale; fewer
    // than 20 means failure.
    QDeadlineTimer deadline(10000);
    while (log.count("listening on") < kScales && !deadline.hasExpired()) {
        simulator.waitForReadyRead(100);
        log += simulator.readAll();
    }
    return log.count("listening on") == kScales;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The bound `i + 1 < argc` makes sure `--pause` has a value after it.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--pause") == 0) {
            g_pause = QByteArray(argv[i + 1]).toInt();
        }
    }
    shell::AppState state;
    state.makeCurrent();
    g_state = &state;
    // The temporary folder, the simulator and the state live until `main` returns, so they outlast
    // every benchmark.
    QTemporaryDir root;
    QProcess simulator;
    if (!SetUp(root.path(), simulator)) {
        std::fprintf(stderr, "bench_sync: the data folder or the simulator did not come up\n");
        // Exit code 2 tells a setup failure apart from a benchmark result.
        return 2;
    }
    std::printf(
        "%d scales, %d changed articles, pause %d ms after each record\n", kScales, kArticles, g_pause);
    benchmark::Initialize(&argc, argv);
    // The reporter compares `syncRun` against `plainSendAndReceive` with 1.1 as the limit.
    kavrel::bench::RatioReporter reporter({ { "syncRun", "plainSendAndReceive", 1.1 } });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The databases close before the simulator is stopped; then up to 5 s are allowed for it to
    // end.
    state.dbs.closeAll();
    simulator.terminate();
    simulator.waitForFinished(5000);
    return 0;
}
