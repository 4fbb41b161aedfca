#pragma once

namespace kavrel::reports {

/// Makes the receipt data window ("frmReport1"), the report settings dialog
/// ("frmReportSetup", modal) and the HTML lists ("frmHTMLReport", from the
/// state's `reportRequest`) known to the main window.
void RegisterReceiptWindows();

} // namespace kavrel::reports
