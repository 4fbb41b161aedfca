/*
 * Answers platform questions from Qt, the passwd database and the XDG environment variables. The
 * Windows-style folder names map onto fixed Unix folders. Each function stands alone and reads the
 * environment when it is called.
 */
#include "updater/SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace kavrel::updater::SystemInfo {

namespace {

    // XDG base directories: unset, empty or relative values fall back to the default.
    QString xdgHome(const char* variable, const QString& fallback)
    {
        const QString value = qEnvironmentVariable(variable);
        // For example, XDG_DATA_HOME set to the relative "data" gives the home folder +
        // "/.local/share".
        return QDir::isAbsolutePath(value) ? value : QDir::homePath() + fallback;
    }

} // namespace

QString osFamily()
{
    QString family = QSysInfo::kernelType();
    if (family.isEmpty()) {
        family = QSysInfo::productType();
    }
    if (!family.isEmpty()) {
        // Only the first letter is raised, so "linux" becomes "Linux".
        family[0] = family.at(0).toUpper();
    }
    return family;
}

QString userName()
{
    // The name comes from the effective user's passwd entry. USER is used only when there is no
    // such entry.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) {
        return QString::fromLocal8Bit(entry->pw_name);
    }
    return qEnvironmentVariable("USER");
}

QString installedUserFolder(const QString& programFile)
{
    const QDir bin = QFileInfo(programFile).absoluteDir();
    // Both conditions must hold: the program's folder is named bin, and share/kavrel exists beside
    // that bin folder.
    if (bin.dirName() != QLatin1String("bin")
        || !QFileInfo(bin.filePath(QStringLiteral("../share/kavrel"))).isDir()) {
        return {};
    }
    const QString configured = qEnvironmentVariable("KAVREL_PROGRAM_PATH").trimmed();
    if (!configured.isEmpty()) {
        // The configured path is tidied but not checked for existence. Like the fallback, it has
        // no trailing "/".
        return QDir::cleanPath(configured);
    }
    return xdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/kavrel");
}

QString windowsFolder()
{
    // This value and the one below are fixed and already end with "/".
    return QStringLiteral("/etc/");
}

QString programFilesFolder()
{
    return QStringLiteral("/opt/");
}

QString registryFile()
{
    return xdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/kavrel/registry.ini");
}

QStringList desktopEntryFolders()
{
    QStringList folders { xdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share"))
        + QStringLiteral("/applications") };
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // An unset or empty XDG_DATA_DIRS gets the XDG default. Relative entries are skipped, and the
    // personal folder stays first.
    if (dirs.isEmpty()) {
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir)) {
            folders << dir + QStringLiteral("/applications");
        }
    }
    return folders;
}

QString withSeparator(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) {
        return folder;
    }
    return folder + QLatin1Char('/');
}

} // namespace kavrel::updater::SystemInfo
