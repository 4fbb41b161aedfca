#pragma once

#include <array>

// The names windows are registered and opened by. Open a window only through
// one of these; src/README.md maps each name to its files and tests.
namespace kavrel::shell::windows {

// Shell
inline constexpr char Form1[] = "Form1"; ///< options dialog (data folder, language, printer, flags)
inline constexpr char frmSelPrt[] = "frmSelPrt"; ///< printer choice
inline constexpr char frmRes[] = "frmRes"; ///< editor of the numbered texts
inline constexpr char frmPreview[] = "frmPreview"; ///< print preview of a grid

// Editing
inline constexpr char frmConsole[]
    = "frmConsole"; ///< overview browser: tree, grids, quick search, statistics
inline constexpr char Form2[] = "Form2"; ///< generic record editor
inline constexpr char frmIngred[] = "frmIngred"; ///< ingredient text of an article
inline constexpr char frmSart[] = "frmSart"; ///< record picker
inline constexpr char frmSelect[] = "frmSelect"; ///< launcher: the customer databases

// Designers
inline constexpr char frmLabel[] = "frmLabel"; ///< label format designer
inline constexpr char frmKeyboard[] = "frmKeyboard"; ///< keyboard layout designer
inline constexpr char frmLogo[] = "frmLogo"; ///< logo editor

// Transfer
inline constexpr char frmUpdate[] = "frmUpdate"; ///< transfer window: send, export, receive
inline constexpr char frmComm[] = "frmComm"; ///< installation check of one scale
inline constexpr char frmTransferLog[] = "frmTransferLog"; ///< log of past transfers

// Unattended transfer
inline constexpr char frmSync[] = "frmSync"; ///< settings of the unattended transfer and its timers

// Reports
inline constexpr char frmBerichte[] = "frmBerichte"; ///< report preview and printing
inline constexpr char frmBerichtA[] = "frmBerichtA"; ///< article sales report of a period
inline constexpr char frmReport1[] = "frmReport1"; ///< receipts of a day or range with their lines
inline constexpr char frmReportSetup[] = "frmReportSetup"; ///< settings of the receipt view
inline constexpr char frmHTMLReport[] = "frmHTMLReport"; ///< HTML and text lists of master data

// Maintenance
inline constexpr char frmAUpdate[] = "frmAUpdate"; ///< database structure update
inline constexpr char frmBackup[] = "frmBackup"; ///< backup of the databases
inline constexpr char frmCleanup[] = "frmCleanup"; ///< table reset and compaction
inline constexpr char frmIEData[] = "frmIEData"; ///< import of scale data files and article lists
inline constexpr char frmDBExport[] = "frmDBExport"; ///< support archive
inline constexpr char frmAbout[] = "frmAbout"; ///< version, links, system information

/// Opened by name but not part of this build yet: opening one tells the user so.
/// When a window lands, register it and take it off this list (a test checks both).
inline constexpr std::array<const char*, 0> notYetBuilt {}; // every window opened by name is built

/// Made directly by their owner, never opened by name: the preview by the grid,
/// the launcher window by the launcher program.
inline constexpr const char* madeDirectly[] = { frmPreview, frmSelect };

} // namespace kavrel::shell::windows
