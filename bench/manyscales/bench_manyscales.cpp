// bench_manyscales: 1,000 records to 20 scales at once (the simulator standing for
// them on 127.0.0.2-21) beside the same send to one scale: at most 1.1 times its
// time; and the growth of the resident memory per concurrent scale: under 5 MB.
// Then a reception from 20 scales that each flood the back channel beside one
// flooding scale: the resident memory it costs stays under 200 MB.
// `--pause MS` sets the pause after each record (100, the protocol's), `--records N`
// and `--scales N` the size, `--part send|floods` runs one part only. No root
// needed: Linux routes all of 127/8 to lo.

#include "../common/Ratios.h"

#include "datastore/InstallationData.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "transfer/ScaleConnectionFlow.h"
#include "transfer/ScaleConnectionPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

using namespace kavrel;

namespace {

// Returns the value of the /proc/self/status line that starts with `key`, in bytes. For "VmRSS:\t
// 20480 kB" it skips the key and one more character, trims, and takes the first word: 20480 × 1024
// = 20971520. If the file cannot be opened or the key is missing, it returns 0.
qint64 Status(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

void ResetPeak()
{
    // Writing 5 to clear_refs resets VmHWM to the current resident size. A later VmHWM read then
    // shows only the peak reached after this call.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// The result of one Send: wall milliseconds, CPU milliseconds of the whole process, peak resident
// growth in bytes over the size before, and whether the pool reported every target complete.
struct Run
{
    qint64 ms = 0;
    qint64 cpuMs = 0;
    qint64 peakGrowth = 0;
    bool complete = false;
};

qint64 CpuMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = stat.readAll().split(' ');
    // utime and stime in clock ticks (fields 14 and 15)
    return (fields.value(13).toLongLong() + fields.value(14).toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

Run Send(const QList<QByteArray>& records, int scales, quint16 port, int pause)
{
    transfer::ScaleConnectionPool pool;
    pool.setMaximum(scales);
    pool.setRecordPause(pause);
    pool.setPorts(port, 0);
    QList<transfer::ScaleTarget> targets;
    for (int i = 0; i < scales; ++i) {
        transfer::ScaleTarget target;
        target.address = QStringLiteral("127.0.0.%1").arg(2 + i);
        targets.append(target);
    }
    pool.setTargets(targets);
    // The RSS is read first and the peak reset after it, so VmHWM minus `before` is the growth
    // during the send.
    const qint64 before = Status("VmRSS:");
    ResetPeak();
    const qint64 cpu = CpuMs();
    QElapsedTimer clock;
    clock.start();
    pool.Send(records);
    Run run;
    run.ms = clock.elapsed();
    run.cpuMs = CpuMs() - cpu;
    run.peakGrowth = Status("VmHWM:") - before;
    run.complete = pool.allComplete();
    return run;
}

/// Starts the simulator for `scales` scales from 127.0.0.`first` on; false when it did not come up.
bool StartSimulator(QProcess& simulator, int first, int scales, quint16 port, const QStringList& options)
{
    // Merged channels let the log lines arrive through a single read.
    simulator.setProcessChannelMode(QProcess::MergedChannels);
    simulator.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/kavrel-scale-sim"),
        QStringList { QStringLiteral("--bind"), QStringLiteral("127.0.0.%1").arg(first),
            QStringLiteral("--count"), QString::number(scales), QStringLiteral("--port"),
            QString::number(port), QStringLiteral("--idle"), QStringLiteral("600") }
            + options);
    QByteArray log;
    QDeadlineTimer deadline(10000);
    // Reads the output in 100 ms steps for up to 10 s, until "listening on" has appeared once per
    // scale.
    while (log.count("listening on") < scales && !deadline.hasExpired()) {
        simulator.waitForReadyRead(100);
        log += simulator.readAll();
    }
    if (log.count("listening on") < scales) {
        std::fprintf(stderr, "the simulator did not come up: %s\n", log.constData());
        return false;
    }
    return true;
}

// Listening on port 0 lets the system choose a free port. The probe closes when it goes out of
// scope, so the port is only very likely still free afterwards. If the listen fails, the result is
// 0.
quint16 FreePortOn(const QString& address)
{
    QTcpServer probe;
    probe.listen(QHostAddress(address), 0);
    return probe.serverPort();
}

/// The peak growth of the resident memory while `scales` flooding scales are asked
/// for their sales at once and what they sent is stored.
qint64 ReceiveFloods(shell::AppState& state, int first, int scales, quint16 port, quint16 back, bool* cut)
{
    QList<transfer::ScaleTarget> targets;
    for (int i = 0; i < scales; ++i) {
        transfer::ScaleTarget target;
        target.number = i + 1;
        target.address = QStringLiteral("127.0.0.%1").arg(first + i);
        targets.append(target);
    }
    transfer::SalesIntake intake(state);
    const qint64 before = Status("VmRSS:");
    ResetPeak();
    const QList<transfer::ScaleReception> received = transfer::ReceiveFromScales(
        targets, intake, port, back, nullptr, 60000, [](const QString&, int) {}, {}, scales);
    const qint64 growth = Status("VmHWM:") - before;
    *cut = std::all_of(received.cbegin(), received.cend(),
        [](const transfer::ScaleReception& r) { return r.requested && !r.complete; });
    return growth;
}

/// One measurement in a process of its own (`--flood-child N FIRST PORT BACK`), so
/// that memory freed by an earlier run cannot hide a later one's: prints the peak
/// growth in bytes and whether every flood was cut off.
int FloodChild(int scales, int first, quint16 port, quint16 back)
{
    // The default is set only when the variable is unset or empty, so a value given in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("KAVREL_INSTALL_DATA")) {
        qputenv("KAVREL_INSTALL_DATA",
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("../bin/install"))
                .toLocal8Bit());
    }
    // Builds a full program state in a temporary folder: program and data folders, settings with
    // the data path redirected, database paths and open databases. This lets the sales intake
    // store what arrives.
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("program"));
    const QString data = root.filePath(QStringLiteral("data")) + QLatin1Char('/');
    QDir().mkpath(program);
    shell::AppState state;
    state.makeCurrent();
    state.programPath = program;
    datastore::LayOutDataFolder(data, program, true);
    shell::ReadSettings(state);
    state.settings.dataPath = data;
    shell::DeriveDatabasePaths(state);
    // A non-empty result from OpenDatabases, or a sales database that is not open, counts as
    // failure, and the child exits with 2.
    if (!shell::OpenDatabases(state).isEmpty() || !state.dbs.sales.open) {
        std::fprintf(stderr, "cannot open the databases\n");
        return 2;
    }
    bool cut = false;
    const qint64 growth = ReceiveFloods(state, first, scales, port, back, &cut);
    // RunFloods reads this line as four fields: "growth", the bytes, "cut" and 0 or 1.
    std::printf("growth %lld cut %d\n", static_cast<long long>(growth), cut ? 1 : 0);
    return 0;
}

/// The flood part: false when the figure is missed or the floods were not cut.
int RunFloods(int scales)
{
    // Each scale answers with 80 MB of garbage: beyond what a back channel takes.
    const int first = 30;
    const quint16 port = FreePortOn(QStringLiteral("127.0.0.%1").arg(first));
    const quint16 back = FreePortOn(QStringLiteral("127.0.0.1"));
    QProcess simulator;
    if (!StartSimulator(simulator, first, scales, port,
            { QStringLiteral("--fault"), QStringLiteral("flood-back"), QStringLiteral("--flood-mb"),
                QStringLiteral("80"), QStringLiteral("--back-port"), QString::number(back) })) {
        return 2;
    }
    // Runs one child and waits for up to 300 s. It returns -1 when the output does not start with
    // "growth", as when the child failed or timed out.
    auto measure = [&](int count, bool* cut) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--flood-child"), QString::number(count), QString::number(first),
                QString::number(port), QString::number(back) });
        child.waitForFinished(300000);
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        *cut = fields.value(3) == "1";
        return fields.value(0) == "growth" ? fields.value(1).toLongLong() : -1;
    };
    bool oneCut = false;
    bool manyCut = false;
    // One flooding scale first, then all of them, each in its own child, against the same running
    // simulator.
    const qint64 one = measure(1, &oneCut);
    const qint64 many = measure(scales, &manyCut);
    simulator.terminate();
    simulator.waitForFinished(5000);
    if (one < 0 || many < 0) {
        std::fprintf(stderr, "a measurement did not run\n");
        return 2;
    }
    const double mb = 1024.0 * 1024.0;
    std::printf(
        "\n%-30s %-24s %13s %13s %7s  %s\n", "figure", "reference", "value", "reference", "ratio", "target");
    // `met` is PrintMeasure's verdict on the many-scale figure against the one-scale reference,
    // with 200 as the limit.
    const bool met = bench::PrintMeasure(
        "memory of a flooded receive", "one flooding scale", double(many) / mb, double(one) / mb, "MB", 200);
    std::printf("(%d scales flooding at once, 80 MB each)\n", scales);
    // An uncut flood fails the part even when the memory figure was met.
    if (!oneCut || !manyCut) {
        std::fprintf(stderr, "a flood was not cut off\n");
        return 1;
    }
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    shell::AppState state; // the texts of the connections' messages
    state.makeCurrent();
    const QStringList args = app.arguments();
    // Returns the integer after `name`. A missing name, or a name with no value after it, gives
    // the fallback; a non-number gives 0.
    auto option = [&args](const QString& name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int pause = option(QStringLiteral("--pause"), 100);
    const int count = option(QStringLiteral("--records"), 1000);
    const int scales = option(QStringLiteral("--scales"), 20);
    const qsizetype childAt = args.indexOf(QStringLiteral("--flood-child"));
    // Child mode needs all four values after the flag; with fewer, the program runs as a normal
    // benchmark.
    if (childAt >= 0 && childAt + 4 < args.size()) {
        return FloodChild(args[childAt + 1].toInt(), args[childAt + 2].toInt(),
            quint16(args[childAt + 3].toUInt()), quint16(args[childAt + 4].toUInt()));
    }
    const qsizetype partAt = args.indexOf(QStringLiteral("--part"));
    const QString part = partAt >= 0 && partAt + 1 < args.size() ? args[partAt + 1] : QString();
    int floods = 0;
    // The flood part runs unless `--part send` was given. Only `--part floods` returns early; any
    // other value, or none, runs both parts.
    if (part != QLatin1String("send")) {
        floods = RunFloods(scales);
        if (part == QLatin1String("floods")) {
            return floods;
        }
    }

    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::MergedChannels);
    simulator.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/kavrel-scale-sim"),
        { QStringLiteral("--bind"), QStringLiteral("127.0.0.2"), QStringLiteral("--count"),
            QString::number(scales), QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--idle"), QStringLiteral("600") });
    QByteArray log;
    QDeadlineTimer deadline(10000);
    while (log.count("listening on") < scales && !deadline.hasExpired()) {
        simulator.waitForReadyRead(100);
        log += simulator.readAll();
    }
    if (log.count("listening on") < scales) {
        std::fprintf(stderr, "the simulator did not come up: %s\n", log.constData());
        return 2;
    }

    QList<QByteArray> records;
    for (int i = 0; i < count; ++i) {
        // Each record is the six-character prefix followed by i padded with '0' to 124 digits, 130
        // bytes in all; i=7 ends in 123 zeros and a 7.
        records << QByteArray("00D200") + QByteArray::number(i).rightJustified(124, '0');
    }
    std::printf("%d records, pause %d ms after each, %d scales at once\n", count, pause, scales);
    // The same records go first to one scale and then to all of them, against the same simulator.
    const Run one = Send(records, 1, port, pause);
    const Run many = Send(records, scales, port, pause);
    simulator.terminate();
    simulator.waitForFinished(5000);

    // qMax keeps the divisor at least 1 ms. For example, 10400 ms against 10000 ms gives 1.04,
    // which meets the target.
    const double wall = double(many.ms) / double(qMax<qint64>(1, one.ms));
    // For example, 60 MiB of peak growth over 20 scales gives 3 MB per scale.
    const double perScaleMb = double(many.peakGrowth) / scales / (1024.0 * 1024.0);
    std::printf(
        "\n%-28s %-18s %9s %9s %7s  %s\n", "figure", "reference", "wall ms", "ref ms", "ratio", "target");
    std::printf("%-28s %-18s %9lld %9lld %7.3f  <= 1.10 %s\n", "send to many scales", "send to one scale",
        many.ms, one.ms, wall, wall <= 1.10 ? "met" : "not met");
    std::printf("%-28s %-18s %9lld %9lld %7.2f  (for comparison)\n", "cpu of the many", "cpu of the one",
        many.cpuMs, one.cpuMs, double(many.cpuMs) / double(qMax<qint64>(1, one.cpuMs)));
    std::printf("%-28s %-18s %8.2f MB %8.2f MB          < 5 MB %s\n", "memory per concurrent scale",
        "one scale's growth", perScaleMb, double(one.peakGrowth) / (1024.0 * 1024.0),
        perScaleMb < 5 ? "met" : "not met");
    if (!one.complete || !many.complete) {
        std::fprintf(stderr, "a send was not complete\n");
        return 1;
    }
    // The flood part's result counts as well. With `--part send` the variable floods stays 0.
    return wall <= 1.10 && perScaleMb < 5 && floods == 0 ? 0 : 1;
}
