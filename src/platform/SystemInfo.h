#pragma once

#include <QString>

namespace kavrel::platform {

/// The name of this computer (the host name); "localhost" when it has none.
/// Safe to use as a folder name.
QString ComputerName();

/// Name of the folder of the installed read-only files (<prefix>/share/kavrel) and
/// of each user's program folder in the XDG data home.
inline constexpr char16_t SharedFolderName[] = u"kavrel";

/// The installed read-only files (shipped databases, help pages) of a program whose
/// executable lies in `executableFolder`: <prefix>/share/kavrel beside <prefix>/bin,
/// or "" when there is none (a build tree).
QString SharedDataFolder(const QString& executableFolder);
/// The same for the running executable.
QString SharedDataFolder();

/// The per-user program folder of an installed program: $XDG_DATA_HOME/kavrel
/// (~/.local/share/kavrel).
QString UserProgramFolder();

/// The program folder: $KAVREL_PROGRAM_PATH when set; else, for an installed
/// program, the per-user folder; else the folder of the executable. Never with a
/// trailing separator (except the root folder "/").
QString ProgramFolder(const QString& executableFolder);
/// The same for the running executable.
QString ProgramFolder();

/// The path without trailing separators ("/" and "\"); blanks around it trimmed.
/// The root folder stays "/".
QString WithoutTrailingSeparators(const QString& path);

} // namespace kavrel::platform
