#pragma once

namespace kavrel::reports {

/// Makes the article report ("frmBerichtA", from the browser's report list) and
/// the report engine window ("frmBerichte", argument true = preview, false =
/// print) known to the main window.
void RegisterReportWindows();

} // namespace kavrel::reports
