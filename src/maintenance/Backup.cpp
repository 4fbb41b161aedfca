#include "maintenance/Backup.h"

#include "datastore/Database.h"
#include "datastore/ServerSetup.h"
#include "shell/AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavrel::maintenance {

QString MakeRunFolder(const QString& base, const QString& name)
{
    // mkdir fails on an existing folder, which makes the suffix search safe
    // against a parallel run as well.
    QDir dir(base);
    for (int n = 1; n <= 999; ++n) {
        const QString candidate = n == 1 ? name : name + QStringLiteral("-%1").arg(n);
        if (dir.exists(candidate)) {
            continue;
        }
        if (dir.mkdir(candidate)) {
            return dir.absoluteFilePath(candidate);
        }
        if (!dir.exists(candidate)) {
            return {}; // not a name clash: the folder cannot be written
        }
    }
    return {};
}

bool SnapshotCopy(const QString& source, const QString& target, QString* error)
{
    if (datastore::Database::isServerLocation(source)) {
        try {
            datastore::DumpServerDatabase(source, target);
            return true;
        } catch (const datastore::DbException& e) {
            *error = e.description();
            return false;
        }
    }
    try {
        datastore::Database::compact(source, target);
        return true;
    } catch (const datastore::DbException& e) {
        if (e.number() != datastore::JetError::NotADatabase) {
            *error = e.description();
            return false;
        }
    }
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    QFile in(source);
    if (!QFile::copy(source, part)) {
        *error = in.errorString();
        QFile::remove(part);
        return false;
    }
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        *error = QStringLiteral("Cannot write '%1'.").arg(target);
        QFile::remove(part);
        return false;
    }
    return true;
}

QString BackupFolderName(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QStringList BackupSources(const shell::AppState& state)
{
    return { state.dbs.sys.path, state.dbs.data.path, state.dbs.sales.path };
}

BackupResult BackupFiles(const QString& programPath, const QStringList& files, const QDateTime& when,
    const BackupProgress& progress)
{
    BackupResult result;
    const QString base = programPath + QStringLiteral("/Backup");
    QDir().mkpath(base);
    result.folder = MakeRunFolder(base, BackupFolderName(when));
    if (result.folder.isEmpty()) {
        result.error
            = QStringLiteral("The folder '%1' cannot be written.").arg(QDir::toNativeSeparators(base));
        return result;
    }
    for (const QString& source : files) {
        if (source.trimmed().isEmpty() || source.trimmed() == QLatin1String("?")) {
            result.skipped.append(source);
            continue;
        }
        // a server database is saved as its schema's dump
        const QString name = datastore::Database::isServerLocation(source)
            ? datastore::Database::serverSchemaOf(source) + QStringLiteral(".dump")
            : QFileInfo(source).fileName();
        if (progress) {
            progress(name);
        }
        QString error;
        if (SnapshotCopy(source, result.folder + QLatin1Char('/') + name, &error)) {
            result.copied.append(name);
        } else {
            result.failed.append(name);
            if (result.error.isEmpty()) {
                result.error = name + QStringLiteral(": ") + error;
            }
        }
    }
    return result;
}

BackupResult BackupDB(const shell::AppState& state, const BackupProgress& progress)
{
    return BackupFiles(state.programPath, BackupSources(state), QDateTime::currentDateTime(), progress);
}

} // namespace kavrel::maintenance
