#include "ProgramWindows.h"
#include "shell/gui/EditorApp.h"

int main(int argc, char** argv)
{
    kavrel::RegisterProgramWindows();
    return kavrel::shell::RunEditor(argc, argv);
}
