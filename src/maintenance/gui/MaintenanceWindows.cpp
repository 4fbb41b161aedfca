#include "maintenance/gui/MaintenanceWindows.h"

#include "maintenance/gui/frmAUpdate.h"
#include "maintenance/gui/frmBackup.h"
#include "maintenance/gui/frmCleanup.h"
#include "shell/AppState.h"
#include "shell/gui/WindowRegistry.h"

namespace kavrel::maintenance {

void RegisterMaintenanceWindows()
{
    using shell::AppState;
    shell::RegisterWindow(QStringLiteral("frmAUpdate"),
        [](const QVariant&) -> QWidget* { return new frmAUpdate(AppState::current()); });
    shell::RegisterWindow(QStringLiteral("frmBackup"),
        [](const QVariant& mode) -> QWidget* { return new frmBackup(AppState::current(), mode.toInt()); });
    shell::RegisterWindow(QStringLiteral("frmCleanup"),
        [](const QVariant&) -> QWidget* { return new frmCleanup(AppState::current()); });
}

} // namespace kavrel::maintenance
