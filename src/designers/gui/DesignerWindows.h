#pragma once

namespace kavrel::designers {

/// Registers the label format designer "frmLabel" and the logo editor "frmLogo"
/// with the main window's window registry.
void RegisterDesignerWindows();

} // namespace kavrel::designers
