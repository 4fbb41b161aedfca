#include "ProgramWindows.h"
#include "platform/Memory.h"
#include "shell/gui/EditorApp.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    kavrel::platform::KeepFreedMemory();
    // The desktop matches the windows to the menu entry and its icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kavrel.kavrel"));
    kavrel::RegisterProgramWindows();
    return kavrel::shell::RunEditor(argc, argv);
}
