#include "shell/gui/EditorApp.h"
#include "shell/gui/Form1.h"
#include "shell/gui/WindowRegistry.h"
#include "shell/gui/frmSelPrt.h"

using namespace kavrel::shell;

int main(int argc, char** argv)
{
    RegisterWindow(QStringLiteral("Form1"), [](const QVariant&) -> QWidget* { return new Form1(AppState::current()); });
    RegisterWindow(QStringLiteral("frmSelPrt"),
                   [](const QVariant&) -> QWidget* { return new frmSelPrt(AppState::current()); });
    return RunEditor(argc, argv);
}
