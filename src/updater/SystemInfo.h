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
    /// For a program installed in <prefix>/bin beside <prefix>/share/kavrel: the
    /// user's writable program folder ($KAVREL_PROGRAM_PATH, else
    /// $XDG_DATA_HOME/kavrel); "" for a program elsewhere (a build tree, an update folder).
    QString installedUserFolder(const QString& programFile);
    /// The folder with a trailing "/" (unless empty).
    QString withSeparator(const QString& folder);

} // namespace SystemInfo

} // namespace kavrel::updater
