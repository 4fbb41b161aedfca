#include "Cli.h"
#include "platform/Memory.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    kavrel::platform::KeepFreedMemory();
    // Reports draw text, which needs fonts, and charts, which are graphics widgets: the
    // report command runs a widget application on the offscreen platform, so that it
    // works without a display.
    bool drawing = false;
    for (int i = 1; i < argc; ++i) {
        drawing = drawing || std::strcmp(argv[i], "report") == 0;
    }
    std::unique_ptr<QCoreApplication> app;
    if (drawing) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kavrel-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int rc = kavrel::cli::Run(QCoreApplication::arguments().mid(1), out, err);
    out.flush();
    err.flush();
    return rc;
}
