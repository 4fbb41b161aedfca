/*
 * Registers the factories that create the transfer windows by name, and hands the shell two
 * callbacks for kept sales receptions. Every factory and callback reads AppState::current() when
 * it runs, not when it is registered.
 */
#include "transfer/gui/TransferWindows.h"

#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/KeptSales.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"
#include "transfer/SalesIntake.h"
#include "transfer/gui/frmComm.h"
#include "transfer/gui/frmTransferLog.h"
#include "transfer/gui/frmUpdate.h"

namespace kavrel::transfer {

void RegisterTransferWindows()
{
    using shell::AppState;
    shell::RegisterWindow(shell::windows::frmUpdate, [](const QVariant& mode) -> QWidget* {
        AppState& state = AppState::current();
        // Without an argument the last export mode is reused; a given mode is stored back into the
        // state for the next opening.
        const int exportMode = mode.isValid() ? mode.toInt() : state.exportMode;
        state.exportMode = exportMode;
        return new frmUpdate(state, exportMode);
    });
    shell::RegisterWindow(shell::windows::frmComm,
        [](const QVariant&) -> QWidget* { return new frmComm(AppState::current()); });
    shell::RegisterWindow(shell::windows::frmTransferLog,
        [](const QVariant&) -> QWidget* { return new frmTransferLog(AppState::current()); });
    shell::KeptSalesServices kept;
    kept.waitingLines = [] {
        int lines = 0;
        // Sum of the waiting lines over every kept reception; for example, receptions of 3 and 5
        // lines give 8.
        for (const KeptReception& r : SalesIntake(AppState::current()).KeptReceptions()) {
            lines += r.lines;
        }
        return lines;
    };
    kept.book = [] {
        SalesIntake intake(AppState::current());
        return BookKeptMessage(intake);
    };
    shell::RegisterKeptSales(kept);
}

} // namespace kavrel::transfer
