#pragma once

#include <QString>

namespace kavrel::updater {

/// The folders a command may name: "%APPDIR%" (the application folder),
/// "%WINDIR%" (the system's configuration folder) and "%INSTDIR%" (the update
/// manager's own folder), each ending with the separator.
struct Placeholders
{
    QString appDir;
    QString winDir;
    QString instDir;

    /// Replaces every placeholder, without regard to case, in one pass: a
    /// replacement is never searched again, so a folder whose name happens to
    /// contain "%WINDIR%" stays as it is.
    QString apply(const QString& text) const;
};

} // namespace kavrel::updater
