// bench_manyscales: 1,000 records to 20 scales at once (the simulator standing for
// them on 127.0.0.2-21) beside the same send to one scale: at most 1.1 times its
// time; and the growth of the resident memory per concurrent scale: under 5 MB.
// `--pause MS` sets the pause after each record (100, the protocol's), `--records N`
// and `--scales N` the size. No root needed: Linux routes all of 127/8 to lo.

#include "shell/AppState.h"
#include "transfer/ScaleConnectionPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <cstdio>

#include <unistd.h>

using namespace kavrel;

namespace {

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
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    shell::AppState state; // the texts of the connections' messages
    state.makeCurrent();
    const QStringList args = app.arguments();
    auto option = [&args](const QString& name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int pause = option(QStringLiteral("--pause"), 100);
    const int count = option(QStringLiteral("--records"), 1000);
    const int scales = option(QStringLiteral("--scales"), 20);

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
        records << QByteArray("00D200") + QByteArray::number(i).rightJustified(124, '0');
    }
    std::printf("%d records, pause %d ms after each, %d scales at once\n", count, pause, scales);
    const Run one = Send(records, 1, port, pause);
    const Run many = Send(records, scales, port, pause);
    simulator.terminate();
    simulator.waitForFinished(5000);

    const double wall = double(many.ms) / double(qMax<qint64>(1, one.ms));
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
    return wall <= 1.10 && perScaleMb < 5 ? 0 : 1;
}
