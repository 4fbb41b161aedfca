/*
 * Registers the article report window and the report engine window with the window registry. Both
 * are built on the application state that is current when they are opened.
 */
#include "reports/gui/ReportWindows.h"

#include "reports/gui/frmBerichtA.h"
#include "reports/gui/frmBerichte.h"
#include "shell/AppState.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

namespace kavrel::reports {

void RegisterReportWindows()
{
    using shell::AppState;
    namespace windows = shell::windows;
    shell::RegisterWindow(QString::fromLatin1(windows::frmBerichtA),
        [](const QVariant&) -> QWidget* { return new frmBerichtA(AppState::current()); });
    // Without a pending reportRequest no window is made. A true or absent argument opens the
    // preview, and any other valid value opens printing.
    shell::RegisterWindow(QString::fromLatin1(windows::frmBerichte), [](const QVariant& preview) -> QWidget* {
        if (AppState::current().reportRequest.isEmpty()) {
            return nullptr; // nothing to print
        }
        return new frmBerichte(AppState::current(),
            preview.toBool() || !preview.isValid() ? frmBerichte::Mode::Preview : frmBerichte::Mode::Print);
    });
}

} // namespace kavrel::reports
