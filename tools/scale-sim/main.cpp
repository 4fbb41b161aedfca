// kavrel-scale-sim: a scale on the network, for tests and for trying a transfer
// without a scale. Listens on the loopback address unless told otherwise.

#include "ScaleSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <QSet>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

// Builds one `SimulatorOptions` from the command line and turns it into one `ScaleSimulator` per
// address, each with its own bind address, store file, sales file and log prefix, all writing to
// one shared stdout log. The event loop quits once every simulator has emitted `finished`, and
// standard input can switch single scales off and on while it runs. The exit code is 2 for bad
// options, 1 when a simulator fails to start, 3 when the loop ended with an error or any scale
// counted framing errors, and 0 otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavrel-scale-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Takes scale records on a port, checks their framing and stores them; answers a Z01 or X00 request "
        "by connecting back to the sender and sending the lines of the sales file."));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("bind"),
        QStringLiteral(
            "Address to listen on (default 127.0.0.1); give it more than once to stand for several "
            "scales."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1") });
    parser.addOption({ QStringLiteral("count"),
        QStringLiteral("Stand for N scales on the addresses from the (last) --bind address on: 127.0.0.2, "
                       "127.0.0.3, ... Linux routes all of 127/8 to the loopback device."),
        QStringLiteral("N"), QStringLiteral("1") });
    parser.addOption(
        { QStringLiteral("port"), QStringLiteral("Port to listen on (default 3000, 0 = any free)."),
            QStringLiteral("N"), QStringLiteral("3000") });
    parser.addOption({ QStringLiteral("back-port"), QStringLiteral("The PC's back port (default 3001)."),
        QStringLiteral("N"), QStringLiteral("3001") });
    parser.addOption({ QStringLiteral("store"),
        QStringLiteral("File the received records are written to; %a in it stands for the scale's address."),
        QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("sales"),
        QStringLiteral("Lines sent back on a Z01 or X00 request; %a in it stands for the scale's address."),
        QStringLiteral("FILE") });
    parser.addOption(
        { QStringLiteral("idle"), QStringLiteral("Stop after S seconds without a connection (30)."),
            QStringLiteral("S"), QStringLiteral("30") });
    parser.addOption({ QStringLiteral("drop-after"),
        QStringLiteral("Drop a connection after N records, like a scale that goes off."), QStringLiteral("N"),
        QStringLiteral("0") });
    parser.addOption({ QStringLiteral("chunk"), QStringLiteral("Bytes per write on the back channel."),
        QStringLiteral("N"), QStringLiteral("0") });
    parser.addOption({ QStringLiteral("fault"),
        QStringLiteral("Play a fault: ") + kavrel::tools::FaultModes().join(QStringLiteral(", "))
            + QLatin1Char('.'),
        QStringLiteral("MODE") });
    parser.addOption(
        { QStringLiteral("flood-mb"), QStringLiteral("Megabytes of garbage for flood faults (256)."),
            QStringLiteral("N"), QStringLiteral("256") });
    parser.addOption({ QStringLiteral("late-ms"), QStringLiteral("Delay of a late answer (5000)."),
        QStringLiteral("MS"), QStringLiteral("5000") });
    parser.process(app);

    kavrel::tools::SimulatorOptions options;
    QList<QHostAddress> addresses;
    // Each `--bind` value becomes one scale, in the order given. One unreadable address ends the
    // program with 2 before any other option is checked.
    for (const QString& text : parser.values(QStringLiteral("bind"))) {
        QHostAddress address;
        if (!address.setAddress(text)) {
            std::fprintf(stderr, "kavrel-scale-sim: --bind needs an address\n");
            return 2;
        }
        addresses.append(address);
    }
    // Falls back to the loopback address so that at least one address always exists and the loops
    // below create at least one simulator.
    if (addresses.isEmpty()) {
        addresses.append(QHostAddress(QHostAddress::LocalHost));
    }
    bool ok = true;
    // Reports a bad option but keeps going, so one run lists every bad option at once. Text that
    // is not a number fails `toInt` and is reported with its allowed range. The value it returns
    // is used only when `ok` is still true at the check below.
    auto number = [&parser, &ok](const QString& name, int low, int high) {
        bool good = false;
        const int value = parser.value(name).toInt(&good);
        if (!good || value < low || value > high) {
            std::fprintf(stderr, "kavrel-scale-sim: --%s must be %d..%d\n", qPrintable(name), low, high);
            ok = false;
        }
        return value;
    };
    // The listening port may be 0 (any free port), but the back port must be a real port because
    // the simulator connects to it.
    options.port = quint16(number(QStringLiteral("port"), 0, 65535));
    options.backPort = quint16(number(QStringLiteral("back-port"), 1, 65535));
    options.idleSeconds = number(QStringLiteral("idle"), 1, 86400);
    options.dropAfter = number(QStringLiteral("drop-after"), 0, 1000000);
    options.chunk = number(QStringLiteral("chunk"), 0, 1 << 20);
    options.floodMegabytes = number(QStringLiteral("flood-mb"), 1, 4096);
    options.lateMs = number(QStringLiteral("late-ms"), 0, 600000);
    const int count = number(QStringLiteral("count"), 1, 1000);
    options.fault = parser.value(QStringLiteral("fault"));
    if (!options.fault.isEmpty() && !kavrel::tools::FaultModes().contains(options.fault)) {
        std::fprintf(stderr, "kavrel-scale-sim: --fault must be one of %s\n",
            qPrintable(kavrel::tools::FaultModes().join(QStringLiteral(", "))));
        ok = false;
    }
    if (!ok) {
        return 2;
    }
    if (ok && count > 1) {
        bool v4 = false;
        const quint32 first = addresses.last().toIPv4Address(&v4);
        if (!v4) {
            std::fprintf(stderr, "kavrel-scale-sim: --count needs an IPv4 --bind address\n");
            return 2;
        }
        for (int i = 1; i < count; ++i) {
            addresses.append(QHostAddress(first + quint32(i)));
        }
    }
    const QString store = parser.value(QStringLiteral("store"));
    const QString sales = parser.value(QStringLiteral("sales"));
    // With several scales and a store file without `%a`, every scale would write to the same file,
    // so that is refused. The sales file has no such check, so scales may share one sales file.
    if (addresses.size() > 1 && !store.isEmpty() && !store.contains(QLatin1String("%a"))) {
        std::fprintf(stderr, "kavrel-scale-sim: with several scales --store needs %%a for the address\n");
        ok = false;
    }
    if (!ok) {
        return 2;
    }

    QTextStream log(stdout);
    std::vector<std::unique_ptr<kavrel::tools::ScaleSimulator>> simulators;
    QSet<const kavrel::tools::ScaleSimulator*> idle;
    for (const QHostAddress& address : std::as_const(addresses)) {
        // Each scale gets its own copy of the options. `replace` is called on copies of `store`
        // and `sales`, so the templates stay intact for the next address.
        kavrel::tools::SimulatorOptions one = options;
        one.bind = address;
        one.storeFile = QString(store).replace(QLatin1String("%a"), address.toString());
        one.salesFile = QString(sales).replace(QLatin1String("%a"), address.toString());
        if (addresses.size() > 1) {
            one.logPrefix = QLatin1Char('[') + address.toString() + QStringLiteral("] ");
        }
        auto simulator = std::make_unique<kavrel::tools::ScaleSimulator>(one, log);
        // The `idle` set holds each finished simulator only once, so a simulator that emits
        // `finished` again does not count twice. The loop quits only when the number of distinct
        // finished simulators equals the number of addresses.
        QObject::connect(simulator.get(), &kavrel::tools::ScaleSimulator::finished, &app,
            [&idle, &addresses, one = simulator.get()] {
                idle.insert(one);
                if (idle.size() == addresses.size()) {
                    QCoreApplication::quit();
                }
            });
        // Returning here destroys the simulators already started through their `unique_ptr`s.
        // Because of this, `simulators` and `addresses` only ever share indexes when the event
        // loop runs.
        if (!simulator->start()) {
            return 1;
        }
        simulators.push_back(std::move(simulator));
    }

    // Commands on standard input: "stop ADDRESS" switches that scale off, "start
    // ADDRESS" on again; how a scale is unplugged and plugged in while a transfer runs.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Reads at most 255 bytes per wakeup and treats them as whole lines.
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&simulators, &addresses, &input, &log] {
        char buffer[256];
        const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        // At end of input or on a read error, the notifier is switched off so it does not keep
        // firing on a closed descriptor.
        if (size <= 0) {
            input.setEnabled(false);
            return;
        }
        const QStringList lines
            = QString::fromLatin1(buffer, int(size)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList words = line.simplified().split(QLatin1Char(' '));
            // A missing second word parses to a null address, which is not in the list, so the
            // usage line is printed. The index into `addresses` also selects the simulator, since
            // both lists were filled in the same order.
            const qsizetype index = addresses.indexOf(QHostAddress(words.value(1)));
            if (words.size() != 2 || index < 0) {
                log << "commands: stop ADDRESS, start ADDRESS\n" << Qt::flush;
                continue;
            }
            if (words[0] == QLatin1String("stop")) {
                simulators[size_t(index)]->stop();
            } else if (words[0] == QLatin1String("start") && !simulators[size_t(index)]->listening()) {
                simulators[size_t(index)]->start();
            }
        }
    });

    const int rc = app.exec();
    // After the loop ends, each scale prints its summary. Framing errors from all scales are added
    // up so that any bad record makes the exit code 3.
    int framingErrors = 0;
    for (const auto& simulator : simulators) {
        log << "stopped; " << simulator->summary() << "\n";
        framingErrors += simulator->framingErrors();
    }
    log << Qt::flush;
    return rc == 0 && framingErrors == 0 ? 0 : 3;
}
