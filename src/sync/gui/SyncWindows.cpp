/*
 * Registers a factory that opens the sync settings page on the current data. It also adds a main
 * window hook, once per process, that puts one status label into each main window's status bar.
 */
#include "sync/gui/SyncWindows.h"

#include "shell/AppState.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"
#include "sync/gui/SyncStatus.h"
#include "sync/gui/frmSync.h"

#include <QMainWindow>
#include <QStatusBar>

namespace kavrel::sync {

void RegisterSyncWindows()
{
    shell::RegisterWindow(shell::windows::frmSync,
        [](const QVariant&) -> QWidget* { return new frmSync(shell::AppState::current()); });
    // Calling this again adds no second hook, and findChild keeps one window from getting two
    // labels.
    static bool extended = false;
    if (!extended) {
        extended = true;
        shell::AddMainWindowExtension([](QMainWindow* window) {
            if (!window->findChild<SyncStatusLabel*>()) {
                window->statusBar()->addPermanentWidget(new SyncStatusLabel(window));
            }
        });
    }
}

} // namespace kavrel::sync
