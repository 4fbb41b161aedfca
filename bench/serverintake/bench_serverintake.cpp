// `ProcessTrans` of 100,000 "LY" lines (50,000 receipts) with the sales database
// on a PostgreSQL server over the loopback, beside the same on the embedded
// files measured in the same run: the server's figure and its ratio to the files'
// (target: within 2x). Each engine stores the lines with `ReadData` first.
//
//   bench_serverintake [lines] [repetitions]

#include "../common/SalesLines.h"
#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/ServerSetup.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "support/PgServer.h"
#include "transfer/SalesIntake.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace kavrel;
using kavrel::bench::LY;

namespace {

/// CPU time of another process on this machine (the server's session), ms; 0 if unknown.
qint64 ProcessCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // the fields after the command name, which may hold blanks: utime and stime are 14 and 15
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Clock ticks become ms. 250 ticks at 100 per second give 2500 ms, and 100 per second is also
    // assumed when sysconf gives no value.
    const long ticks = sysconf(_SC_CLK_TCK);
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / (ticks > 0 ? ticks : 100);
}

// User plus system CPU of this process in ms. The seconds and microseconds are added separately:
// 1.6 s and 0.7 s give 1000 + (600000 + 700000) / 1000 = 2300 ms.
qint64 CpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Sorts a copy; for an even count it takes the upper middle value, and for none it gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures
{
    double read = 0; // ReadData, ms
    double process = 0; // ProcessTrans, ms
    double processCpu = 0; // its CPU time in this process, ms
    double serverCpu = 0; // its CPU time in the server's session, ms
    // Starts true and is cleared when any repetition fails, or when the databases cannot be set
    // up.
    bool ok = true;
};

/// `place`: the server connection of a fresh database for a run, empty for files.
Figures Measure(
    const QString& engine, const std::function<QString()>& place, const QList<QByteArray>& lines, int reps)
{
    Figures f;
    std::vector<double> read, process, cpu, serverCpu;
    for (int rep = 0; rep < reps; ++rep) {
        // place is called on every repetition, so each server run gets its own new database. An
        // empty answer for the server engine means creating it failed.
        const QString server = place();
        if (server.isEmpty() && engine == QLatin1String("server")) {
            std::fprintf(stderr, "no server database\n");
            f.ok = false;
            return f;
        }
        // A new temporary root on every repetition, so no run sees another run's files.
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("program"));
        const QString data = root.filePath(QStringLiteral("data")) + QLatin1Char('/');
        QDir().mkpath(program);
        shell::AppState state;
        state.makeCurrent();
        state.programPath = program;
        if (server.isEmpty())
            datastore::LayOutDataFolder(data, program, true);
        else
            datastore::LayOutServer(server, program, true, datastore::SystemDatabaseConnect());
        // The settings read here are then overridden with this run's data folder and server,
        // before the database paths are derived from them.
        shell::ReadSettings(state);
        state.settings.dataPath = data;
        state.settings.server = server;
        shell::DeriveDatabasePaths(state);
        if (!shell::OpenDatabases(state).isEmpty() || !state.dbs.sales.open) {
            std::fprintf(stderr, "%s: cannot open the databases\n", qPrintable(engine));
            f.ok = false;
            return f;
        }
        transfer::SalesIntake intake(state);
        // The server process serving this connection is the one whose CPU time is read. For files
        // the pid is 0, and ProcessCpuMs returns 0 for it.
        const qint64 session = server.isEmpty()
            ? 0
            : state.dbs.sales.get()->scalar(QStringLiteral("select pg_backend_pid()")).toLongLong();
        QElapsedTimer clock;
        clock.start();
        const transfer::ReadReport stored = intake.ReadData(QStringLiteral("Z01"), lines);
        read.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // The CPU snapshots are taken after ReadData, so the CPU figures cover ProcessTrans alone.
        const qint64 cpu0 = CpuMs();
        const qint64 serverCpu0 = ProcessCpuMs(session);
        const transfer::ProcessReport done = intake.ProcessTrans();
        process.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(double(CpuMs() - cpu0));
        serverCpu.push_back(double(ProcessCpuMs(session) - serverCpu0));
        // A run counts as good only if both steps succeeded and ProcessTrans handled every line
        // that was given.
        f.ok = f.ok && stored.ok && done.ok && done.processed == lines.size();
        std::printf("%-7s run %d: ReadData %d lines %.0f ms, ProcessTrans %d lines, %d receipts, %d receipt "
                    "lines %.0f ms\n",
            qPrintable(engine), rep + 1, stored.stored, read.back(), done.processed, done.tickets, done.items,
            process.back());
        // The databases are closed while the temporary root still exists.
        state.dbs.closeAll();
    }
    f.read = Median(read);
    f.process = Median(process);
    f.processCpu = Median(cpu);
    f.serverCpu = Median(serverCpu);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least 2 lines, one receipt, and at least 1 repetition. An odd count loses its last line:
    // 7 gives 3 receipts and 6 lines.
    const int total = argc > 1 ? qMax(2, atoi(argv[1])) : 100000;
    const int reps = argc > 2 ? qMax(1, atoi(argv[2])) : 3;
    // Defaults the installation data to ../bin/install next to this executable, unless the caller
    // already set it.
    if (qEnvironmentVariableIsEmpty("KAVREL_INSTALL_DATA")) {
        qputenv("KAVREL_INSTALL_DATA",
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("../bin/install"))
                .toLocal8Bit());
    }
    testsupport::PgServer server;
    if (!server.start()) {
        std::printf("no server: %s\n", qPrintable(server.error()));
        return 1;
    }

    // receipts of a header line and a follow-up line
    QList<QByteArray> lines;
    lines.reserve(total);
    for (int i = 0; i < total / 2; ++i)
        lines << LY(i + 1, 0, i / 2000).toLatin1() << LY(i + 1, 1, i / 2000).toLatin1();

    const Figures files = Measure(
        QStringLiteral("files"), [] { return QString(); }, lines, reps);
    int databases = 0;
    const Figures onServer = Measure(
        QStringLiteral("server"),
        [&] {
            // The counter keeps the names unique across repetitions: intake1, intake2 and so on.
            const QString name = QStringLiteral("intake%1").arg(++databases);
            return server.createDatabase(name) ? server.tcpConnection(name) : QString();
        },
        lines, reps);

    std::printf(
        "\n%-30s %10s %10s %8s  %s\n", "figure (median of runs)", "files ms", "server ms", "ratio", "target");
    std::printf(
        "%-30s %10.0f %10.0f %8.2f\n", "ReadData", files.read, onServer.read, onServer.read / files.read);
    const double ratio = onServer.process / files.process;
    std::printf("%-30s %10.0f %10.0f %8.2f  <= 2: %s\n", "ProcessTrans", files.process, onServer.process,
        ratio, ratio <= 2 ? "met" : "not met");
    std::printf("%-30s %10.0f %10.0f %8.2f  (the server's own work is not in it)\n", "ProcessTrans, CPU here",
        files.processCpu, onServer.processCpu, onServer.processCpu / files.processCpu);
    std::printf("%-30s %10s %10.0f %8s  (the server's session, on this machine)\n",
        "ProcessTrans, server's CPU", "-", onServer.serverCpu, "");
    // The exit code depends only on the runs' ok flags; the 2× target only changes the printed
    // verdict.
    return files.ok && onServer.ok ? 0 : 1;
}
