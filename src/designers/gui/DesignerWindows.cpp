/*
 * Registers the label designer and the logo editor under their window names. Each factory ignores
 * its argument and builds a new window on the current application state.
 */
#include "designers/gui/DesignerWindows.h"

#include "designers/gui/frmLabel.h"
#include "designers/gui/frmLogo.h"
#include "shell/AppState.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

namespace kavrel::designers {

void RegisterDesignerWindows()
{
    using shell::AppState;
    shell::RegisterWindow(QString::fromLatin1(shell::windows::frmLabel),
        [](const QVariant&) -> QWidget* { return new frmLabel(AppState::current()); });
    shell::RegisterWindow(QString::fromLatin1(shell::windows::frmLogo),
        [](const QVariant&) -> QWidget* { return new frmLogo(AppState::current()); });
}

} // namespace kavrel::designers
