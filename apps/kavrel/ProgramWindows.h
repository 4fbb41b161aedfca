#pragma once

#include "designers/gui/DesignerWindows.h"
#include "designers/gui/KeyboardWindow.h"
#include "editing/gui/EditingWindows.h"
#include "editing/gui/EditorWindows.h"
#include "maintenance/gui/MaintenanceWindows.h"
#include "reports/gui/ReceiptWindows.h"
#include "reports/gui/ReportWindows.h"
#include "shell/gui/Form1.h"
#include "shell/gui/frmRes.h"
#include "sync/gui/SyncWindows.h"
#include "transfer/gui/TransferWindows.h"

namespace kavrel {

/// Registers every window the editor opens by name; the window map test calls it
/// too, so a window registered here is one the program has.
inline void RegisterProgramWindows()
{
    shell::Form1::registerWindows();
    shell::RegisterResEditorWindow();
    maintenance::RegisterMaintenanceWindows();
    transfer::RegisterTransferWindows();
    editing::RegisterEditingWindows();
    editing::RegisterEditorWindows();
    reports::RegisterReportWindows();
    reports::RegisterReceiptWindows();
    designers::RegisterDesignerWindows();
    designers::RegisterKeyboardWindow();
    sync::RegisterSyncWindows();
}

} // namespace kavrel
