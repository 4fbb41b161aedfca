/*
 * Runs the editor. It sets up the Qt application and the shared AppState, routes termination
 * signals into the event loop, and shows the start window while settings, language and texts load.
 * It then refuses a second instance or an unusable customer name and builds the main window after
 * a fixed pause. When the event loop ends, a main window that still exists is closed and deleted,
 * and then every database is closed.
 */
#include "shell/gui/EditorApp.h"

#include "platform/SingleInstance.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MDIForm1.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/QtTranslations.h"
#include "shell/gui/frmStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrel::shell {

namespace {

    // Socket pair ends: the signal handler writes to [0] and the notifier reads [1]. Both stay -1
    // when the pair cannot be created.
    int g_signalPipe[2] = { -1, -1 };

    void onTerminationSignal(int)
    {
        // Only write is called here because it is async-signal-safe. No Qt call may run inside a
        // signal handler.
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
    }

    // A log-out or `kill` ends the program through the same orderly shut-down as the
    // menu: the handler only wakes the event loop, which then quits.
    void CatchTerminationSignals(QCoreApplication& app)
    {
        // If the pair cannot be created, no handler is installed and the signals keep their
        // default action.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
            return;
        }
        auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
        // Reading the byte drains it so the notifier does not fire again. exit(0) makes app.exec
        // return, so the clean-up after it runs.
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char byte = 0;
            [[maybe_unused]] const auto read = ::read(g_signalPipe[1], &byte, 1);
            QCoreApplication::exit(0);
        });
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART resumes system calls interrupted by these signals instead of failing them
        // with EINTR.
        action.sa_flags = SA_RESTART;
        for (const int signal : { SIGTERM, SIGINT, SIGHUP }) {
            ::sigaction(signal, &action, nullptr);
        }
    }

} // namespace

int RunEditor(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    // The clock starts before QApplication so the traced time includes application set-up.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KAVREL"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(KAVREL_VERSION_MAJOR)
                                            .arg(KAVREL_VERSION_MINOR)
                                            .arg(KAVREL_VERSION_REVISION));
    InstallMessageHandler();

    AppState state;
    // Makes GetResText, which reads AppState::current(), see this state.
    state.makeCurrent();
    CatchTerminationSignals(app);

    auto* splash = new frmStart();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ReadSettings(state);
    // The resource path is set before InitLanguage and before any text is requested, because
    // GetResText with option 16 opens the resource database through it.
    state.dbs.res.path = SharedDatabase(state, QStringLiteral("kavrrx.db"));
    InitLanguage(state);
    InstallQtTranslations(app, state);
    LoadFormTexts(splash);
    // The caption comes from the start window's translated title and feeds "%AppCaption".
    state.texts.appCaption = splash->windowTitle();
    splash->placeOnScreen();
    splash->show();
    // Lets the start window paint before the single-instance check.
    QCoreApplication::processEvents();

    // The guard lives until RunEditor returns, so the instance is held for the whole run.
    platform::SingleInstance guard(QStringLiteral("kavrel"));
    if (!guard.acquire()) {
        QApplication::restoreOverrideCursor();
        QApplication::beep();
        // BuiltInText has no language offset added, so these are the first language's raw texts. A
        // second instance returns 0, while a rejected customer name below returns 1.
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

    // The main window deletes itself when the window system closes it; the pointer
    // must not outlive it.
    QPointer<MDIForm1> main;
    constexpr int splashPause = 1000;
    // The main window is built inside the event loop after the pause, so the start window stays
    // visible meanwhile.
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
            const QString then = qEnvironmentVariable("KAVREL_TRACE_STARTUP");
            // "exit" quits the event loop directly. "close" closes the main window, which then
            // deletes itself.
            if (then == QLatin1String("exit")) {
                QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
            } else if (then == QLatin1String("close")) {
                // as the window system's close button does
                QTimer::singleShot(0, main, [&main] { main->close(); });
            }
        }
    });
    const int rc = app.exec();
    // After a quit through the menu signal or a termination signal the window still exists and is
    // shut down here. After a window-system close it is already gone and the pointer is null.
    if (main) {
        main->CloseApplication();
        delete main.data();
    }
    // Databases are closed only after the main window is gone.
    state.dbs.closeAll();
    return rc;
}

} // namespace kavrel::shell
