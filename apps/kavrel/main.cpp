#include "shell/gui/EditorApp.h"
#include "shell/gui/Form1.h"
#include "maintenance/gui/MaintenanceWindows.h"

int main(int argc, char** argv)
{
    kavrel::shell::Form1::registerWindows();
    kavrel::maintenance::RegisterMaintenanceWindows();
    return kavrel::shell::RunEditor(argc, argv);
}
