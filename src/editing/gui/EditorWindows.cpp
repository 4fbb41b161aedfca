/*
 * Registers two window factories: one builds a new record editor from the current application
 * state, the other a new ingredient view showing its argument read as a string.
 */
#include "editing/gui/EditorWindows.h"

#include "editing/gui/Form2.h"
#include "editing/gui/frmIngred.h"
#include "shell/AppState.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

namespace kavrel::editing {

void RegisterEditorWindows()
{
    using shell::AppState;
    shell::RegisterWindow(
        shell::windows::Form2, [](const QVariant&) -> QWidget* { return new Form2(AppState::current()); });
    shell::RegisterWindow(shell::windows::frmIngred,
        [](const QVariant& text) -> QWidget* { return new frmIngred(AppState::current(), text.toString()); });
}

} // namespace kavrel::editing
