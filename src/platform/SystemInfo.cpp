/*
 * Works out where a program's files live from where its executable lies. An executable in a folder
 * named bin, with share/kavrel beside it, counts as installed, and its writable program folder
 * then moves to the user's data home. Otherwise the executable's own folder is used, and
 * KAVREL_PROGRAM_PATH overrides both. The overloads without a parameter find the executable folder
 * through the application object or, when there is none, through /proc/self/exe.
 */
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

namespace kavrel::platform {

namespace {

    QString executableFolder()
    {
        // Without an application object, the folder comes from the target of the /proc/self/exe
        // link.
        if (QCoreApplication::instance()) {
            return QCoreApplication::applicationDirPath();
        }
        const QFileInfo exe(QStringLiteral("/proc/self/exe"));
        return QFileInfo(exe.symLinkTarget()).absolutePath();
    }

} // namespace

QString ComputerName()
{
    QString name = QSysInfo::machineHostName().trimmed();
    // The name becomes a folder name: no separators, no parent references.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    // The check comes after the replacements, so a name like "//" becomes "__" rather than falling
    // back.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("localhost");
    }
    return name;
}

QString WithoutTrailingSeparators(const QString& path)
{
    QString result = path.trimmed();
    // The size check keeps a lone separator, so "/" stays "/" while "/opt/app//" becomes
    // "/opt/app".
    while (result.size() > 1 && (result.endsWith(QLatin1Char('/')) || result.endsWith(QLatin1Char('\\')))) {
        result.chop(1);
    }
    return result;
}

QString SharedDataFolder(const QString& executableFolder)
{
    const QFileInfo bin(executableFolder);
    // Only a folder literally named bin counts; e.g. /usr/bin looks for /usr/share/kavrel, and a
    // build tree gives "".
    if (executableFolder.isEmpty() || bin.fileName() != QLatin1String("bin")) {
        return {};
    }
    const QString shared = QDir::cleanPath(
        bin.absoluteFilePath() + QStringLiteral("/../share/") + QString::fromUtf16(SharedFolderName));
    return QFileInfo(shared).isDir() ? shared : QString();
}

QString SharedDataFolder()
{
    return SharedDataFolder(executableFolder());
}

QString UserProgramFolder()
{
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty()) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return WithoutTrailingSeparators(dataHome) + QLatin1Char('/') + QString::fromUtf16(SharedFolderName);
}

QString ProgramFolder(const QString& executableFolder)
{
    const QString configured = qEnvironmentVariable("KAVREL_PROGRAM_PATH");
    if (!configured.trimmed().isEmpty()) {
        return WithoutTrailingSeparators(configured);
    }
    // An installed program lives in a read-only system folder: each user keeps the
    // writable program folder (settings, work files, backups) in the data home.
    if (!SharedDataFolder(executableFolder).isEmpty()) {
        return UserProgramFolder();
    }
    return WithoutTrailingSeparators(executableFolder);
}

QString ProgramFolder()
{
    return ProgramFolder(executableFolder());
}

} // namespace kavrel::platform
