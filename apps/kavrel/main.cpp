#include "designers/gui/DesignerWindows.h"
#include "editing/gui/EditingWindows.h"
#include "editing/gui/EditorWindows.h"
#include "maintenance/gui/MaintenanceWindows.h"
#include "shell/gui/EditorApp.h"
#include "shell/gui/Form1.h"
#include "shell/gui/frmRes.h"
#include "transfer/gui/TransferWindows.h"

int main(int argc, char** argv)
{
    kavrel::shell::Form1::registerWindows();
    kavrel::shell::RegisterResEditorWindow();
    kavrel::maintenance::RegisterMaintenanceWindows();
    kavrel::transfer::RegisterTransferWindows();
    kavrel::editing::RegisterEditingWindows();
    kavrel::editing::RegisterEditorWindows();
    kavrel::designers::RegisterDesignerWindows();
    return kavrel::shell::RunEditor(argc, argv);
}
