/*
 * Holds the launcher's naming rules: which entry means the standard data, which names may be new
 * customers or customer folders, where each entry's master database lies, and which folders the
 * customer list shows.
 */
#include "launcher/CustomerList.h"

#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFileInfo>

namespace kavrel::launcher {

bool IsStandardEntry(const QString& entry)
{
    return entry.compare(QString::fromUtf16(StandardEntry), Qt::CaseInsensitive) == 0;
}

QString LauncherDataFolder(const shell::AppState& state)
{
    const QString& path = state.settings.dataPath;
    // A blank path, or one starting with "?", counts as no data folder.
    if (path.trimmed().isEmpty() || path.startsWith(QLatin1Char('?'))) {
        return {};
    }
    return shell::DataFolder(state);
}

bool IsCustomerFolderName(const QString& name)
{
    return !name.isEmpty() && shell::IsSafeCustomerName(name);
}

bool IsNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    // Only ASCII letters, digits, "-" and "_" pass, so "Müller" and "A.B" are both rejected.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
}

bool IsValidNewCustomerName(const QString& name)
{
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        if (!IsNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

QString EntryDataFile(const QString& dataFolder, const QString& entry)
{
    if (dataFolder.isEmpty()) {
        return {};
    }
    const QString file = QString::fromLatin1(shell::DataDbFile);
    if (IsStandardEntry(entry)) {
        // Both paths are plain concatenations, so dataFolder has to end in a separator.
        return dataFolder + file;
    }
    if (!IsCustomerFolderName(entry)) {
        return {};
    }
    return dataFolder + entry + QLatin1Char('/') + file;
}

QStringList BuildCustomerList(const QString& dataFolder)
{
    // "Standard" always comes first, even without a data folder.
    QStringList list { QString::fromUtf16(StandardEntry) };
    if (dataFolder.isEmpty()) {
        return list;
    }
    const QDir dir(dataFolder);
    // Files count as names too; they drop out below for holding no database.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        // Names are filtered before any disk check: any name with a dot, WS, BACKUP, "Standard"
        // itself, and any name that fails IsCustomerFolderName.
        if (name.contains(QLatin1Char('.')) || name.compare(QLatin1String("WS"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("BACKUP"), Qt::CaseInsensitive) == 0 || IsStandardEntry(name)
            || !IsCustomerFolderName(name)) {
            continue;
        }
        // A link could carry the name out of the data folder.
        if (info.isSymLink() || !info.isDir()) {
            continue;
        }
        // Only a regular file, not a link, counts as the folder's master database.
        const QFileInfo db(EntryDataFile(dataFolder, name));
        if (db.isFile() && !db.isSymLink()) {
            list.append(name);
        }
    }
    return list;
}

} // namespace kavrel::launcher
