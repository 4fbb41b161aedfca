#pragma once

#include <QString>
#include <QStringList>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::launcher {

/// The list entry of the standard data (the data folder's own master database).
inline constexpr char16_t StandardEntry[] = u"Standard";

/// True for the entry "Standard", in any case.
bool IsStandardEntry(const QString& entry);

/// The data folder of the launcher with one trailing separator, or "" when the
/// workstation has none configured (`Datapath` empty or starting with "?").
QString LauncherDataFolder(const shell::AppState& state);

/// The launcher's list: "Standard" first, then every name in the data folder
/// (case-insensitive name order) that is not ".", "..", a name with a dot, "WS"
/// or "BACKUP" (any case), and that is a real folder (no link leading elsewhere)
/// holding a master database. Without a data folder, or when it cannot be read,
/// the list holds only "Standard".
QStringList BuildCustomerList(const QString& dataFolder);

/// A name that can only mean one folder directly inside the data folder: not
/// empty, not "." or "..", no "/" or "\", no control characters.
bool IsCustomerFolderName(const QString& name);

/// The characters a new customer name may have: A-Z, a-z, 0-9, "-" and "_".
bool IsNameCharacter(QChar c);
/// A new customer name: not empty and made of `IsNameCharacter` characters only.
bool IsValidNewCustomerName(const QString& name);

/// The master database of an entry: data folder + file for "Standard", data
/// folder + customer + "/" + file otherwise. "" when the entry is no safe
/// customer name or the data folder is empty.
QString EntryDataFile(const QString& dataFolder, const QString& entry);

} // namespace kavrel::launcher
