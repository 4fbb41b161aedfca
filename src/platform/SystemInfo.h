#pragma once

#include <QString>

namespace kavrel::platform {

/// The name of this computer (the host name); "localhost" when it has none.
/// Safe to use as a folder name.
QString ComputerName();

/// The program folder: $KAVREL_PROGRAM_PATH when set, else the folder of the
/// executable; never with a trailing separator (except the root folder "/").
QString ProgramFolder();

/// The path without trailing separators ("/" and "\"); blanks around it trimmed.
/// The root folder stays "/".
QString WithoutTrailingSeparators(const QString& path);

} // namespace kavrel::platform
