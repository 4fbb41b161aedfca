#pragma once

#include "shell/AppState.h"

#include <QLocale>
#include <QString>

namespace kavrel::shell {

/// Fixed file names of the database set, below the data folder.
inline constexpr char DataDbFile[] = "kavrdat.db";
inline constexpr char SysDbFile[] = "kavrsys.db";
inline constexpr char SalesDbFile[] = "kavrums.db";
inline constexpr char ResDbFile[] = "kavrrx.db";
inline constexpr char TempDbFile[] = "kavrtemp.db";

/// Program-option bits of the INI value `Flags`.
enum ProgramFlag : qint64 {
    FlagShowTextNumbers = 132, // bits 4 and 128 together
    FlagResourceEditor = 16,
    FlagArticleTypeChange = 32,
    FlagKeyboardSimulation = 64,
};

/// The workstation INI file: <program folder>/WS/<computer>/<name>.ini, where name
/// is the given program name or, when empty, the state's program name.
QString WorkstationIni(const AppState& state, const QString& name = {});

/// Reads the workstation settings into state.settings. Sets the program folder
/// (only when not set yet) and the computer name (likewise), then every key with
/// its default. A missing file gives the defaults and an unconfigured data folder.
void ReadSettings(AppState& state, const QString& name = {});

/// Writes [General] Language, Flags, COM-Port, StdPort, IP, ScalecomPath and
/// [Database] Datapath. The workstation folders are created when the first write
/// fails. True when every value was written.
bool WriteSettings(AppState& state, const QString& name = {});

/// True when every bit of mask is set in the current state's `Flags`.
bool HasFlag(qint64 mask);
/// The same test on given settings.
bool HasFlag(const Settings& settings, qint64 mask);

/// The user's decimal character, monetary decimal character, date separator and
/// short date format, from the system locale.
/// The one without a locale reads the system's and makes `LocaleFor` it the
/// default, so date pickers and titles name months in the language of the texts.
void ReadLocaleFormats(AppState& state);
void ReadLocaleFormats(AppState& state, const QLocale& locale);
/// The locale that writes numbers and dates with month and day names: `system`, or
/// the program language's when the system has none (C/POSIX).
QLocale LocaleFor(const QLocale& system, int language);

/// Stores the main window rectangle text in [General] Position.
bool SavePositionText(AppState& state, const QString& text);

/// Stores the browser tree's width in [General] TreeWidth (0 = fit its names).
bool SaveTreeWidth(AppState& state, int pixels);

/// Stores the standard printer in [Printer] Standard ("?" when name is empty).
bool SaveStandardPrinter(AppState& state, const QString& name);

/// The numeric value of the text the way the settings are read: leading blanks
/// skipped, an optional sign, then the leading digits; 0 when there are none.
qint64 LeadingNumber(const QString& text);

} // namespace kavrel::shell
