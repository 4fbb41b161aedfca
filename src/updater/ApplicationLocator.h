#pragma once

#include <QString>
#include <QStringList>

namespace kavrel::updater {

/// Finds the folder of the installed application.
///
/// First the user registry stand-in (an INI file whose section is the registry
/// key, value `ProgramPath`, written by the editor at every start); when that is
/// empty, the desktop's application entries (.desktop files whose program is
/// `AppName`) give the full program path.
class ApplicationLocator
{
public:
    ApplicationLocator(QString registryFile, QStringList desktopFolders);

    /// "Software\Trelmo-Soft\" + application name (the registry compares keys without regard to case).
    static QString registryKey(const QString& applicationName);

    /// Lookup 1: `ProgramPath` of the application's registry key; "" when missing.
    QString registryProgramPath(const QString& applicationName) const;
    /// `ApplicationFolder` of the application's registry key: the folder of the
    /// programs themselves, which the editor writes beside its program folder
    /// (that holds its settings and data, not the programs); "" when missing.
    QString registryApplicationFolder(const QString& applicationName) const;
    /// Lookup 2: the full path of the program `appName` named by a desktop entry; "" when none.
    QString desktopProgramPath(const QString& appName) const;

    /// The application folder, ending with "/", from a lookup result. A program
    /// path loses its file name (following links to the real installation); a
    /// folder is taken as it is, even when its name is the program's name.
    static QString folderFrom(const QString& found, const QString& appName, bool isProgramPath);

    QString registryFile() const { return m_registryFile; }

private:
    QString m_registryFile;
    QStringList m_desktopFolders;
};

} // namespace kavrel::updater
