/*
 * Registers a factory for each maintenance window under its name in the shell's window registry.
 * Each factory builds its window on AppState::current() when the main window asks for it. Only the
 * backup window reads the argument, which it takes as its mode.
 */
#include "maintenance/gui/MaintenanceWindows.h"

#include "maintenance/gui/frmAUpdate.h"
#include "maintenance/gui/frmAbout.h"
#include "maintenance/gui/frmBackup.h"
#include "maintenance/gui/frmCleanup.h"
#include "maintenance/gui/frmDBExport.h"
#include "maintenance/gui/frmIEData.h"
#include "shell/AppState.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

namespace kavrel::maintenance {

void RegisterMaintenanceWindows()
{
    using shell::AppState;
    shell::RegisterWindow(shell::windows::frmAUpdate,
        [](const QVariant&) -> QWidget* { return new frmAUpdate(AppState::current()); });
    // A QVariant that holds no number gives toInt() 0, so opening the backup window without an
    // argument runs it in mode 0.
    shell::RegisterWindow(shell::windows::frmBackup,
        [](const QVariant& mode) -> QWidget* { return new frmBackup(AppState::current(), mode.toInt()); });
    shell::RegisterWindow(shell::windows::frmCleanup,
        [](const QVariant&) -> QWidget* { return new frmCleanup(AppState::current()); });
    shell::RegisterWindow(shell::windows::frmIEData,
        [](const QVariant&) -> QWidget* { return new frmIEData(AppState::current()); });
    shell::RegisterWindow(shell::windows::frmDBExport,
        [](const QVariant&) -> QWidget* { return new frmDBExport(AppState::current()); });
    shell::RegisterWindow(shell::windows::frmAbout,
        [](const QVariant&) -> QWidget* { return new frmAbout(AppState::current()); });
}

} // namespace kavrel::maintenance
