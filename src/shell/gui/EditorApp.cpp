#include "shell/gui/EditorApp.h"

#include "platform/SingleInstance.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MDIForm1.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/frmStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace kavrel::shell {

int RunEditor(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KAVREL"));
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(KAVREL_VERSION_MAJOR).arg(KAVREL_VERSION_MINOR).arg(KAVREL_VERSION_REVISION));
    InstallMessageHandler();

    AppState state;
    state.makeCurrent();

    auto* splash = new frmStart();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ReadSettings(state);
    state.dbs.res.path = DataFolder(state) + QStringLiteral("kavrrx.db");
    InitLanguage(state);
    LoadFormTexts(splash);
    state.texts.appCaption = splash->windowTitle();
    splash->placeOnScreen();
    splash->show();
    QCoreApplication::processEvents();

    platform::SingleInstance guard(QStringLiteral("kavrel"));
    if (!guard.acquire()) {
        QApplication::restoreOverrideCursor();
        QApplication::beep();
        ShowMsg(BuiltInText(1102), BuiltInText(1001), MsgIcon::Warning);
        delete splash;
        return 0;
    }

    const QString customer = CustomerFromCommandLine(CommandLineText(QCoreApplication::arguments()));
    if (!IsSafeCustomerName(customer)) {
        QApplication::restoreOverrideCursor();
        ShowMsg(GetResText(4952).arg(customer), GetResText(1002), MsgIcon::Warning);
        delete splash;
        return 1;
    }

    MDIForm1* main = nullptr;
    constexpr int splashPause = 1000;
    QTimer::singleShot(splashPause, &app, [&] {
        main = new MDIForm1(state);
        main->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(main, &MDIForm1::programEndRequested, &app, [] { QCoreApplication::exit(0); });
        main->Load(CommandLineText(QCoreApplication::arguments()));
        splash->close();
        splash->deleteLater();
        main->show();
        QApplication::restoreOverrideCursor();
        if (qEnvironmentVariableIsSet("KAVREL_TRACE_STARTUP")) {
            // Read by the start-up benchmark.
            std::fprintf(stderr, "kavrel: main window shown after %lld ms (splash pause %d ms)\n",
                         static_cast<long long>(clock.elapsed()), splashPause);
            if (qEnvironmentVariable("KAVREL_TRACE_STARTUP") == QLatin1String("exit")) {
                QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
            }
        }
    });
    const int rc = app.exec();
    if (main) {
        main->CloseApplication();
        delete main;
    }
    state.dbs.closeAll();
    return rc;
}

} // namespace kavrel::shell
