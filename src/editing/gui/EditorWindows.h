#pragma once

namespace kavrel::editing {

/// Makes the record editor "Form2" and the ingredient text view "frmIngred"
/// (argument: the text to show) known to the other windows.
void RegisterEditorWindows();

} // namespace kavrel::editing
