// Process start to main window shown, measured from outside: the editor is
// started on a ready data folder and reports when its main window is shown.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = QStringLiteral(KAVREL_BIN_DIR);
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program path, the configuration and the runtime directory all point into the temporary
    // root, so both the init and the editor runs use only that root.
    env.insert(QStringLiteral("KAVREL_PROGRAM_PATH"), root.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
    env.insert(QStringLiteral("KAVREL_TRACE_STARTUP"), QStringLiteral("exit"));
    // Offscreen is used only when no display is available.
    if (!env.contains(QStringLiteral("DISPLAY"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QProcess init;
    init.setProcessEnvironment(env);
    // Prepares a demo data folder under the root before any run. A failure, or taking longer than
    // 60 s, ends the benchmark with exit code 1.
    init.start(bin + QStringLiteral("/kavrel-cli"),
        { QStringLiteral("init"), QStringLiteral("--data"), root.path() + QStringLiteral("/data"),
            QStringLiteral("--demo") });
    if (!init.waitForFinished(60000) || init.exitCode() != 0) {
        std::fprintf(stderr, "init failed: %s\n", init.readAllStandardError().constData());
        return 1;
    }
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    QList<double> outside;
    QList<double> inside;
    const QRegularExpression line(
        QStringLiteral("main window shown after (\\d+) ms \\(splash pause (\\d+) ms\\)"));
    for (int i = 0; i < runs; ++i) {
        QProcess editor;
        editor.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        editor.start(bin + QStringLiteral("/kavrel"), {});
        QString err;
        // Standard error is collected across reads, because the report line may arrive in pieces.
        // Waiting in 100 ms steps keeps the elapsed time checked between reads.
        while (editor.state() != QProcess::NotRunning || editor.bytesAvailable()) {
            editor.waitForReadyRead(100);
            err += QString::fromLocal8Bit(editor.readAllStandardError());
            const auto m = line.match(err);
            if (m.hasMatch()) {
                const double pause = m.captured(2).toDouble();
                // Both figures leave out the splash pause. If the line arrives 1800 ms after the
                // start with a pause of 1000, outside records 800.
                outside << clock.elapsed() - pause;
                inside << m.captured(1).toDouble() - pause;
                break;
            }
            // After 30 s the run is given up and adds no figure.
            if (clock.elapsed() > 30000) {
                break;
            }
        }
        editor.waitForFinished(10000);
    }
    if (outside.isEmpty()) {
        std::fprintf(stderr, "the editor never reported its main window\n");
        return 1;
    }
    std::sort(outside.begin(), outside.end());
    std::sort(inside.begin(), inside.end());
    // size / 2 after sorting is the median for an odd count and the upper middle value for an even
    // one.
    std::printf("process start to main window shown, without the fixed 1000 ms splash pause:\n"
                "  median %.0f ms (from outside, %lld runs), median %.0f ms inside the process\n",
        outside.at(outside.size() / 2), static_cast<long long>(outside.size()), inside.at(inside.size() / 2));
    return 0;
}
