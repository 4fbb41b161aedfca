// bench_transport: `ProcessTrans` over 100,000 "LY" lines (limit 5 s), over
// 1,000,000 sales lines (limit 15 s, memory flat) beside the plain read of the same
// rows, and the time the send loop adds to its 100 ms pauses.
// `bench_transport --lines N` sets the size of the large run.

#include "../common/SalesLines.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "transfer/SalesIntake.h"
#include "transfer/ScaleConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

using namespace kavrel;
using kavrel::bench::Digits;
using kavrel::bench::LY;

namespace {

QString LQ(int amount)
{
    const QString head = QStringLiteral("00LQ00") + QString(30, QLatin1Char('0')) + QStringLiteral("10")
        + Digits(amount, 9) + QStringLiteral("00") + Digits(0, 9);
    return head + QString(130 - head.size(), QLatin1Char('0'));
}

/// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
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

/// CPU time of this process so far (user and system), in milliseconds: on a busy
/// machine it tells the work apart from the waiting.
qint64 CpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

/// Time this process's threads have spent ready to run while other programs held
/// every CPU, in milliseconds (the second field of each thread's schedstat). Wall time
/// less this is what the same run takes on an idle machine, I/O waits included.
qint64 RunQueueMs()
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
            if (fields.size() >= 2) {
                total += fields[1].toLongLong() / 1000000;
            }
        }
    }
    return total;
}

/// The peak resident size starts again from the present one.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

/// `ProcessTrans` of `total` lines (receipts of three "LY" lines and an "LQ" line)
/// beside the plain read of the same `TRANS` rows. False when a limit is missed.
bool LargeRun(shell::AppState& state, int total)
{
    datastore::Database& sales = *state.dbs.sales.get();
    sales.execute(QStringLiteral("delete * from TRANS"));
    sales.execute(QStringLiteral("delete * from TICKET"));
    sales.execute(QStringLiteral("delete * from ITEMS"));
    {
        datastore::Transaction tx(sales);
        const auto insert = sales.prepare(QStringLiteral("insert into TRANS (T1, Done) values (?, 0)"));
        for (int i = 0; i < total; ++i) {
            const int receipt = i / 4;
            const int part = i % 4;
            insert->execute({ part < 3 ? LY(receipt + 1, part, receipt / 20000 + 100) : LQ(3000) });
        }
        tx.commit();
    }

    // Reference: the plain read of the rows, every value fetched, through the same engine.
    QElapsedTimer clock;
    clock.start();
    const qint64 readCpu = CpuMs();
    qint64 characters = 0;
    {
        auto rs = sales.openRecordset(QStringLiteral("select ID, T1 from TRANS where Done=0 order by +ID"),
            datastore::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            characters += rs->value(1).toString().size() + rs->value(0).toLongLong() % 2;
        }
    }
    const qint64 readMs = clock.elapsed();
    const qint64 readCpuMs = CpuMs() - readCpu;

    ResetPeak();
    const qint64 before = Status("VmRSS:");
    transfer::SalesIntake intake(state);
    clock.restart();
    const qint64 processCpu = CpuMs();
    const qint64 processQueued = RunQueueMs();
    const transfer::ProcessReport report = intake.ProcessTrans();
    const qint64 processMs = clock.elapsed();
    const qint64 processCpuMs = CpuMs() - processCpu;
    const qint64 processQueuedMs = RunQueueMs() - processQueued;
    const qint64 peak = Status("VmHWM:") - before;
    const double ratio = readMs > 0 ? double(processMs) / double(readMs) : 0.0;
    std::printf("Plain read:   %d TRANS rows (%lld characters) in %lld ms\n", total,
        static_cast<long long>(characters), static_cast<long long>(readMs));
    std::printf(
        "ProcessTrans: %d lines, %d receipts, %d receipt lines in %lld ms (limit 15000 ms for 1,000,000): "
        "%.1fx the plain read; peak memory +%lld MB\n",
        report.processed, report.tickets, report.items, static_cast<long long>(processMs), ratio,
        static_cast<long long>(peak / (1024 * 1024)));
    std::printf("CPU time:     plain read %lld ms, ProcessTrans %lld ms: %.1fx\n",
        static_cast<long long>(readCpuMs), static_cast<long long>(processCpuMs),
        readCpuMs > 0 ? double(processCpuMs) / double(readCpuMs) : 0.0);
    std::printf("Waiting:      %lld ms of ProcessTrans waiting for a CPU other programs held; "
                "wall less that %lld ms\n",
        static_cast<long long>(processQueuedMs), static_cast<long long>(processMs - processQueuedMs));
    const qint64 limitMs = qint64(15000) * total / 1000000;
    // Judged on the idle-machine figure: a loaded machine says nothing about the code.
    return report.ok && report.processed == total && processMs - processQueuedMs < limitMs
        && peak < 256LL * 1024 * 1024;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KAVREL_INSTALL_DATA")) {
        qputenv("KAVREL_INSTALL_DATA",
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("../bin/install"))
                .toLocal8Bit());
    }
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
    if (!shell::OpenDatabases(state).isEmpty() || !state.dbs.sales.open) {
        std::fprintf(stderr, "cannot open the databases\n");
        return 2;
    }

    // 100,000 "LY" lines: 50,000 receipts of a header line and a follow-up line.
    constexpr int kLines = 100000;
    QList<QByteArray> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines / 2; ++i) {
        lines << LY(i + 1, 0, i / 2000).toLatin1() << LY(i + 1, 1, i / 2000).toLatin1();
    }
    transfer::SalesIntake intake(state);
    QElapsedTimer clock;
    clock.start();
    const transfer::ReadReport read = intake.ReadData(QStringLiteral("Z01"), lines);
    const qint64 readMs = clock.elapsed();
    clock.restart();
    const transfer::ProcessReport processed = intake.ProcessTrans();
    const qint64 processMs = clock.elapsed();
    std::printf("ReadData:     %d lines stored in %lld ms\n", read.stored, static_cast<long long>(readMs));
    std::printf("ProcessTrans: %d lines, %d receipts, %d receipt lines in %lld ms (limit 5000 ms)\n",
        processed.processed, processed.tickets, processed.items, static_cast<long long>(processMs));
    bool ok = read.ok && processed.ok && processed.processed == kLines && processMs < 5000;

    // The send loop against a listener on the loopback address.
    QTcpServer scale;
    scale.listen(QHostAddress::LocalHost, 0);
    QByteArray received;
    QObject::connect(&scale, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = scale.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [s, &received] { received += s->readAll(); });
    });
    constexpr int kPause = 100;
    transfer::ScaleConnection connection;
    connection.setPorts(scale.serverPort(), 0);
    connection.setRecordPause(kPause);
    connection.LoadSockets(QStringLiteral("127.0.0.1"));
    connection.waitConnected();
    // Records go out without their line end. Two runs of different length: their difference is the cost per
    // record, free of the fixed cost of waiting for the last bytes to leave.
    auto timedSend = [&](int records) {
        const QString tx = QDir(program).filePath(QStringLiteral("tx.txt"));
        QFile file(tx);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < records; ++i) {
            file.write(QByteArray("00L200") + QByteArray(124, '0') + "\r\n");
        }
        file.close();
        QElapsedTimer timer;
        timer.start();
        const transfer::SendOutcome outcome = connection.SendData(tx);
        ok = ok && outcome.complete && outcome.handed == records;
        return timer.elapsed();
    };
    constexpr int kShort = 10;
    constexpr int kLong = 50;
    const qint64 shortMs = timedSend(kShort);
    const qint64 longMs = timedSend(kLong);
    const double perRecord = double(longMs - shortMs) / (kLong - kShort) - kPause;
    std::printf(
        "Send loop:    %d records in %lld ms, %d in %lld ms: %.2f ms per record beyond the %d ms pause\n",
        kShort, static_cast<long long>(shortMs), kLong, static_cast<long long>(longMs), perRecord, kPause);
    QElapsedTimer drain;
    drain.start();
    while (received.size() < (kShort + kLong) * 130 && drain.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ok = ok && received.size() == (kShort + kLong) * 130 && perRecord < 1.0;
    connection.closeAll();

    int total = 1000000;
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--lines"));
    if (at > 0 && at + 1 < args.size()) {
        total = qMax(4, args.at(at + 1).toInt());
    }
    ok = LargeRun(state, total) && ok;
    state.dbs.closeAll();
    return ok ? 0 : 1;
}
