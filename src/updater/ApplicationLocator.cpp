/*
 * Finds where an installed application lives by trying two sources: an INI file whose section is
 * built by registryKey, and the desktop entry files in the configured folders whose TryExec or
 * Exec program has the requested file name. The two registry lookups load the INI file again on
 * every call, so they see edits made after construction. folderFrom turns either kind of result
 * into a folder path.
 */
#include "updater/ApplicationLocator.h"

#include "updater/CommandParser.h"
#include "updater/IniDocument.h"
#include "updater/SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kavrel::updater {

ApplicationLocator::ApplicationLocator(QString registryFile, QStringList desktopFolders)
    : m_registryFile(std::move(registryFile))
    , m_desktopFolders(std::move(desktopFolders))
{
}

QString ApplicationLocator::registryKey(const QString& applicationName)
{
    return QStringLiteral("Software\\Trelmo-Soft\\") + applicationName;
}

QString ApplicationLocator::registryProgramPath(const QString& applicationName) const
{
    // An empty name returns "" before the file is read; a missing section or key gives "" through
    // value_or, and surrounding blanks are trimmed.
    if (applicationName.isEmpty()) {
        return {};
    }
    IniDocument registry;
    registry.load(m_registryFile);
    return registry.value(registryKey(applicationName), QStringLiteral("ProgramPath"))
        .value_or(QString())
        .trimmed();
}

QString ApplicationLocator::registryApplicationFolder(const QString& applicationName) const
{
    if (applicationName.isEmpty()) {
        return {};
    }
    IniDocument registry;
    registry.load(m_registryFile);
    return registry.value(registryKey(applicationName), QStringLiteral("ApplicationFolder"))
        .value_or(QString())
        .trimmed();
}

QString ApplicationLocator::desktopProgramPath(const QString& appName) const
{
    // A name containing "/" is refused, so only a bare file name is ever compared with the program
    // word.
    if (appName.isEmpty() || appName.contains(QLatin1Char('/'))) {
        return {};
    }
    const QString section = QStringLiteral("Desktop Entry");
    for (const QString& folder : m_desktopFolders) {
        // Folders are searched in list order and entries in name order, and the first match
        // returns, so an earlier folder wins over a later one.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            { QStringLiteral("*.desktop") }, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& entry : entries) {
            IniDocument desktop;
            if (!desktop.load(entry.absoluteFilePath())) {
                continue;
            }
            // TryExec is tried before Exec; a value with an unclosed quote or no words is skipped
            // for that key only.
            for (const QString& key : { QStringLiteral("TryExec"), QStringLiteral("Exec") }) {
                QStringList words;
                if (!splitWords(desktop.value(section, key).value_or(QString()), &words) || words.isEmpty()) {
                    continue;
                }
                const QString program = words.constFirst();
                // Only the file-name part of the first word is compared, without regard to case:
                // "Exec=/opt/app/Editor --x" matches appName "editor".
                if (QFileInfo(program).fileName().compare(appName, Qt::CaseInsensitive) != 0) {
                    continue;
                }
                // A relative program such as "editor" is looked up on PATH; the result must be an
                // existing regular file, or the search goes on.
                const QString path
                    = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
                if (!path.isEmpty() && QFileInfo(path).isFile()) {
                    return path;
                }
            }
        }
    }
    return {};
}

QString ApplicationLocator::folderFrom(const QString& found, const QString& appName, bool isProgramPath)
{
    if (found.isEmpty()) {
        return {};
    }
    const QFileInfo info(found);
    const bool namesProgram = info.isFile() && info.fileName().compare(appName, Qt::CaseInsensitive) == 0;
    if (isProgramPath || namesProgram) {
        // canonicalFilePath is empty when the file does not exist, and then the given path is
        // used; a link "/usr/bin/editor" to "/opt/app/editor" yields the folder "/opt/app".
        const QString real = info.canonicalFilePath();
        return SystemInfo::withSeparator(QFileInfo(real.isEmpty() ? found : real).absolutePath());
    }
    // Anything that is neither flagged as a program path nor an existing file with the program's
    // name is taken as a folder, even if it does not exist.
    return SystemInfo::withSeparator(found);
}

} // namespace kavrel::updater
