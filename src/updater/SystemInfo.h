#pragma once

#include <QString>
#include <QStringList>

namespace kavrel::updater {

/// The platform facts the update manager logs and uses. Folders end with "/".
namespace SystemInfo {

    /// The operating-system family shown in the window's label ("Linux", ...).
    QString osFamily();
    /// The logged-on user's name.
    QString userName();
    /// The system's configuration folder, standing where other systems have the Windows folder.
    QString windowsFolder();
    /// The folder for add-on application packages, standing for the program-files folder.
    QString programFilesFolder();
    /// The user registry stand-in: $XDG_CONFIG_HOME/kavrel/registry.ini.
    QString registryFile();
    /// Folders holding the desktop's application entries (.desktop files), most personal first.
    QStringList desktopEntryFolders();
    /// The folder with a trailing "/" (unless empty).
    QString withSeparator(const QString& folder);

} // namespace SystemInfo

} // namespace kavrel::updater
