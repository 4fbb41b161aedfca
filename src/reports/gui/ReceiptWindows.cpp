/*
 * Registers the three receipt windows by name with the window registry. Each factory ignores its
 * argument and builds its window on the application state that is current when the window is
 * opened, not when it was registered.
 */
#include "reports/gui/ReceiptWindows.h"

#include "reports/gui/frmHTMLReport.h"
#include "reports/gui/frmReport1.h"
#include "reports/gui/frmReportSetup.h"
#include "shell/AppState.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

namespace kavrel::reports {

void RegisterReceiptWindows()
{
    using shell::AppState;
    namespace windows = shell::windows;
    // Each name maps to a factory that creates a new window every time it is called.
    shell::RegisterWindow(QString::fromLatin1(windows::frmReport1),
        [](const QVariant&) -> QWidget* { return new frmReport1(AppState::current()); });
    shell::RegisterWindow(QString::fromLatin1(windows::frmReportSetup),
        [](const QVariant&) -> QWidget* { return new frmReportSetup(AppState::current()); });
    shell::RegisterWindow(QString::fromLatin1(windows::frmHTMLReport),
        [](const QVariant&) -> QWidget* { return new frmHTMLReport(AppState::current()); });
}

} // namespace kavrel::reports
