#pragma once

namespace kavrel::editing {

/// Registers the browser "frmConsole" and the record picker "frmSart" with the
/// main window's window registry.
void RegisterEditingWindows();

} // namespace kavrel::editing
