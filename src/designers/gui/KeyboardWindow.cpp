/*
 * Registers the keyboard designer. Its factory returns null instead of a window when loaded()
 * reports that the keyboard could not be opened.
 */
#include "designers/gui/KeyboardWindow.h"

#include "designers/gui/frmKeyboard.h"
#include "shell/AppState.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

namespace kavrel::designers {

void RegisterKeyboardWindow()
{
    shell::RegisterWindow(QString::fromLatin1(shell::windows::frmKeyboard), [](const QVariant&) -> QWidget* {
        auto* window = new frmKeyboard(shell::AppState::current());
        // The window was created here without a parent, so it is deleted here before null is
        // returned.
        if (!window->loaded()) {
            delete window;
            return nullptr;
        }
        return window;
    });
}

} // namespace kavrel::designers
