/*
 * Backup runs copy each source database as a consistent snapshot into a fresh folder below
 * programPath + "/Backup". The run folder is created with an "-incomplete" suffix and is renamed
 * to its plain time-stamp name only when no source failed. MakeRunFolder and PublishFolder both
 * try suffixes "-2" to "-999", mkdir and a no-replace rename making each choice atomic, so two
 * runs never share or overwrite a folder. SnapshotCopy dumps server databases; a file must pass
 * RefusedSource, is copied by the engine's compaction and must still be the same inode afterwards.
 * A process-wide hook lets tests make the Copy or Complete step fail.
 */
#include "maintenance/Backup.h"

#include "datastore/Database.h"
#include "datastore/ServerSetup.h"
#include "shell/AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace kavrel::maintenance {

namespace {

    BackupFault& Fault()
    {
        // One hook for the whole process; an empty function means no step fails.
        static BackupFault fault;
        return fault;
    }

    bool Fails(BackupStep step, const QString& name)
    {
        return Fault() && Fault()(step, name);
    }

    /// The file itself (a link is not followed); false when there is none.
    bool FileStatus(const QString& path, struct stat& st)
    {
        // lstat reports a symbolic link itself, which RefusedSource needs to refuse it.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }

    /// Renames a finished folder to the first free one of `name`, name + "-2", ...
    /// A folder that appeared meanwhile is never replaced. Empty when none is free.
    QString PublishFolder(const QString& work, const QString& base, const QString& name)
    {
        const QDir dir(base);
        for (int n = 1; n <= 999; ++n) {
            const QString candidate
                = dir.absoluteFilePath(n == 1 ? name : name + QStringLiteral("-%1").arg(n));
            // RENAME_NOREPLACE makes the rename fail instead of replacing a folder that already
            // has the candidate name.
            if (::renameat2(AT_FDCWD, QFile::encodeName(work).constData(), AT_FDCWD,
                    QFile::encodeName(candidate).constData(), RENAME_NOREPLACE)
                == 0) {
                return candidate;
            }
            // EEXIST and ENOTEMPTY mean the name is taken and the next suffix is tried; any other
            // error ends the search with "".
            if (errno != EEXIST && errno != ENOTEMPTY) {
                return {};
            }
        }
        return {};
    }

} // namespace

void SetBackupFault(BackupFault fault)
{
    Fault() = std::move(fault);
}

QString RefusedSource(const QString& path)
{
    struct stat st
    {
    };
    // Checked in this order: missing, symbolic link, any other non-regular file such as a device
    // or a pipe.
    if (!FileStatus(path, st)) {
        return QStringLiteral("the file does not exist");
    }
    if (S_ISLNK(st.st_mode)) {
        return QStringLiteral("it is a symbolic link, not the database file itself");
    }
    if (!S_ISREG(st.st_mode)) {
        return QStringLiteral("it is no regular file");
    }
    return {};
}

QString MakeRunFolder(const QString& base, const QString& name)
{
    // mkdir fails on an existing folder, which makes the suffix search safe
    // against a parallel run as well.
    QDir dir(base);
    // With name and name + "-2" taken, the loop creates and returns name + "-3".
    for (int n = 1; n <= 999; ++n) {
        const QString candidate = n == 1 ? name : name + QStringLiteral("-%1").arg(n);
        if (dir.exists(candidate)) {
            continue;
        }
        if (dir.mkdir(candidate)) {
            return dir.absoluteFilePath(candidate);
        }
        // mkdir failed yet the folder exists: another run took the name in between, so the next
        // suffix is tried.
        if (!dir.exists(candidate)) {
            return {}; // not a name clash: the folder cannot be written
        }
    }
    return {};
}

bool SnapshotCopy(const QString& source, const QString& target, QString* error)
{
    // A server location gets no file checks; `error` must not be null, since it is written without
    // a check.
    if (datastore::Database::isServerLocation(source)) {
        try {
            datastore::DumpServerDatabase(source, target);
            return true;
        } catch (const datastore::DbException& e) {
            *error = e.description();
            return false;
        }
    }
    *error = RefusedSource(source);
    if (!error->isEmpty()) {
        return false;
    }
    struct stat before
    {
    };
    // The result is not checked: RefusedSource has just seen the file, and a file gone since then
    // fails the comparison below.
    FileStatus(source, before);
    try {
        datastore::Database::compact(source, target);
    } catch (const datastore::DbException& e) {
        *error = e.number() == datastore::JetError::NotADatabase ? QStringLiteral("it is no database")
                                                                 : e.description();
        return false;
    }
    // the name must still be the file that was checked: one swapped for a link
    // meanwhile would have been read through it
    struct stat after
    {
    };
    if (!FileStatus(source, after) || !S_ISREG(after.st_mode) || after.st_dev != before.st_dev
        || after.st_ino != before.st_ino) {
        // The copy is removed so a file read through a swapped name never stays in the backup.
        QFile::remove(target);
        *error = QStringLiteral("the file was replaced while it was copied");
        return false;
    }
    return true;
}

QString BackupFolderName(const QDateTime& when)
{
    // HH is the 24-hour clock, so morning and afternoon runs get different names.
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QStringList BackupSources(const shell::AppState& state)
{
    // The copy order follows this order: system, master data, sales.
    return { state.dbs.sys.path, state.dbs.data.path, state.dbs.sales.path };
}

BackupResult BackupFiles(const QString& programPath, const QStringList& files, const QDateTime& when,
    const BackupProgress& progress)
{
    BackupResult result;
    const QString base = programPath + QStringLiteral("/Backup");
    // A failure here shows up as MakeRunFolder returning "".
    QDir().mkpath(base);
    const QString name = BackupFolderName(when);
    result.folder = MakeRunFolder(base, name + QStringLiteral("-incomplete"));
    if (result.folder.isEmpty()) {
        result.error
            = QStringLiteral("The folder '%1' cannot be written.").arg(QDir::toNativeSeparators(base));
        return result;
    }
    QStringList problems;
    for (const QString& source : files) {
        // Skipped sources do not count as failed, so they do not keep the folder from being
        // published.
        if (source.trimmed().isEmpty() || source.trimmed() == QLatin1String("?")) {
            result.skipped.append(source);
            continue;
        }
        // a server database is saved as its schema's dump
        const QString fileName = datastore::Database::isServerLocation(source)
            ? datastore::Database::serverSchemaOf(source) + QStringLiteral(".dump")
            : QFileInfo(source).fileName();
        if (progress) {
            progress(fileName);
        }
        QString error;
        // The test hook fails the step before any real copy is made.
        if (Fails(BackupStep::Copy, fileName)) {
            error = QStringLiteral("the copy could not be written");
        } else if (SnapshotCopy(source, result.folder + QLatin1Char('/') + fileName, &error)) {
            result.copied.append(fileName);
            continue;
        }
        result.failed.append(fileName);
        problems.append(QDir::toNativeSeparators(source) + QStringLiteral(": ") + error);
    }
    if (result.failed.isEmpty()) {
        // A Complete fault leaves `done` empty, as a failed rename would.
        const QString done
            = Fails(BackupStep::Complete, QString()) ? QString() : PublishFolder(result.folder, base, name);
        if (done.isEmpty()) {
            problems.append(QStringLiteral("The folder '%1' could not be completed.")
                                .arg(QDir::toNativeSeparators(result.folder)));
        } else {
            // The published path is name itself or the first free name + "-N".
            result.folder = done;
            result.complete = true;
        }
    }
    // Empty when every step succeeded; otherwise one line per problem.
    result.error = problems.join(QLatin1Char('\n'));
    return result;
}

BackupResult BackupDB(const shell::AppState& state, const BackupProgress& progress)
{
    return BackupFiles(state.programPath, BackupSources(state), QDateTime::currentDateTime(), progress);
}

} // namespace kavrel::maintenance
