/*
 * Opens the updater's install window for the running program's file and starts its work once
 * shown. It switches to the command file editor when asked.
 */
#include "updater/UpdateRun.h"
#include "updater/gui/frmInstall.h"

#include <QApplication>

using kavrel::updater::frmInstall;
using kavrel::updater::UpdateRun;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wexlan"));
    QApplication::setDesktopFileName(QStringLiteral("org.kavrel.wexlan"));

    // A number on the command line other than 0 opens the command file editor.
    bool isNumber = false;
    // With no argument, value(1) is empty, toInt fails, and the window opens in install mode.
    const int mode = QApplication::arguments().value(1).trimmed().toInt(&isNumber);
    const bool editMode = isNumber && mode != 0;

    frmInstall window(UpdateRun::Options::forProgram(QApplication::applicationFilePath()), editMode);
    window.show();
    window.startLater();
    return QApplication::exec();
}
