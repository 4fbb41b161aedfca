#include "editing/gui/EditingWindows.h"

#include "editing/gui/frmConsole.h"
#include "editing/gui/frmSart.h"
#include "shell/AppState.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

namespace kavrel::editing {

void RegisterEditingWindows()
{
    using shell::AppState;
    shell::RegisterWindow(shell::windows::frmConsole, [](const QVariant&) -> QWidget* {
        // The browser exists once for the whole run: a second request brings it forward.
        if (frmConsole* existing = frmConsole::instance()) {
            existing->raise();
            existing->LoadTree();
            return nullptr;
        }
        return new frmConsole(AppState::current());
    });
    shell::RegisterWindow(shell::windows::frmSart,
        [](const QVariant&) -> QWidget* { return new frmSart(AppState::current()); });
}

} // namespace kavrel::editing
