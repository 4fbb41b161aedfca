#pragma once

namespace kavrel::maintenance {

/// Makes the backup, cleanup and structure-check windows known to the main window
/// ("frmAUpdate", "frmBackup" with the mode 0/1 as argument, "frmCleanup"), the
/// import, the support archive and the about window.
void RegisterMaintenanceWindows();

} // namespace kavrel::maintenance
