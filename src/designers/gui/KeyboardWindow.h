#pragma once

namespace kavrel::designers {

/// Registers the keyboard layout designer "frmKeyboard" with the main window's
/// window registry. A keyboard that cannot be opened gives no window: the user
/// is told why and the browser stays in front.
void RegisterKeyboardWindow();

} // namespace kavrel::designers
