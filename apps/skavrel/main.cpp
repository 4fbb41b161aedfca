/*
 * Starts the launcher: prepares the application state, shows the selection window with the
 * launcher's own folder, and runs the event loop until the window closes.
 */
#include "launcher/LauncherStart.h"
#include "launcher/gui/frmSelect.h"
#include "shell/AppState.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SKAVREL"));
    QApplication::setDesktopFileName(QStringLiteral("org.kavrel.skavrel"));

    kavrel::shell::AppState state;
    kavrel::launcher::PrepareLauncherState(state);

    // The editor is installed next to the launcher.
    kavrel::launcher::frmSelect window(state, QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
