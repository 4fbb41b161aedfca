// kavrel-scale-sim: a scale on the network, for tests and for trying a transfer
// without a scale. Listens on the loopback address unless told otherwise.

#include "ScaleSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavrel-scale-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Takes scale records on a port, checks their framing and stores them; answers a Z01 or X00 request "
        "by connecting back to the sender and sending the lines of the sales file."));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("bind"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1") });
    parser.addOption(
        { QStringLiteral("port"), QStringLiteral("Port to listen on (default 3000, 0 = any free)."),
            QStringLiteral("N"), QStringLiteral("3000") });
    parser.addOption({ QStringLiteral("back-port"), QStringLiteral("The PC's back port (default 3001)."),
        QStringLiteral("N"), QStringLiteral("3001") });
    parser.addOption({ QStringLiteral("store"), QStringLiteral("File the received records are written to."),
        QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("sales"), QStringLiteral("Lines sent back on a Z01 or X00 request."),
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
    if (!options.bind.setAddress(parser.value(QStringLiteral("bind")))) {
        std::fprintf(stderr, "kavrel-scale-sim: --bind needs an address\n");
        return 2;
    }
    bool ok = true;
    auto number = [&parser, &ok](const QString& name, int low, int high) {
        bool good = false;
        const int value = parser.value(name).toInt(&good);
        if (!good || value < low || value > high) {
            std::fprintf(stderr, "kavrel-scale-sim: --%s must be %d..%d\n", qPrintable(name), low, high);
            ok = false;
        }
        return value;
    };
    options.port = quint16(number(QStringLiteral("port"), 0, 65535));
    options.backPort = quint16(number(QStringLiteral("back-port"), 1, 65535));
    options.idleSeconds = number(QStringLiteral("idle"), 1, 86400);
    options.dropAfter = number(QStringLiteral("drop-after"), 0, 1000000);
    options.chunk = number(QStringLiteral("chunk"), 0, 1 << 20);
    options.floodMegabytes = number(QStringLiteral("flood-mb"), 1, 4096);
    options.lateMs = number(QStringLiteral("late-ms"), 0, 600000);
    options.fault = parser.value(QStringLiteral("fault"));
    if (!options.fault.isEmpty() && !kavrel::tools::FaultModes().contains(options.fault)) {
        std::fprintf(stderr, "kavrel-scale-sim: --fault must be one of %s\n",
            qPrintable(kavrel::tools::FaultModes().join(QStringLiteral(", "))));
        ok = false;
    }
    if (!ok) {
        return 2;
    }
    options.storeFile = parser.value(QStringLiteral("store"));
    options.salesFile = parser.value(QStringLiteral("sales"));

    QTextStream log(stdout);
    kavrel::tools::ScaleSimulator simulator(options, log);
    QObject::connect(&simulator, &kavrel::tools::ScaleSimulator::finished, &app, &QCoreApplication::quit);
    if (!simulator.start()) {
        return 1;
    }
    const int rc = app.exec();
    log << "stopped; " << simulator.summary() << "\n" << Qt::flush;
    return rc == 0 && simulator.framingErrors() == 0 ? 0 : 3;
}
