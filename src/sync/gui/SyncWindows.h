#pragma once

namespace kavrel::sync {

/// Registers the settings page of the unattended transfer and puts the last
/// run's result into the main window's status bar.
void RegisterSyncWindows();

} // namespace kavrel::sync
