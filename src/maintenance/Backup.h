#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// What one backup run did.
struct BackupResult
{
    QString folder; // the time-stamped folder; empty when none could be made
    QStringList copied; // file names copied, in order
    QStringList skipped; // sources not configured ("" or "?")
    QStringList failed; // file names left out: refused or whose copy failed
    QString error; // why the folder could not be made, or each left-out file with its reason, one a line

    bool complete = false; // the folder got its plain name: every configured file is in it

    /// A folder was made and every configured file is in it.
    bool ok() const { return complete && !folder.isEmpty() && failed.isEmpty(); }
};

/// Called with each file name just before it is copied.
using BackupProgress = std::function<void(const QString& fileName)>;

/// "yyyyMMdd-hhmmss" of a moment: the name of its backup folder.
QString BackupFolderName(const QDateTime& when);

/// Creates a new, empty folder `name` below `base`; when that name is taken, the
/// first free one of name + "-2", "-3", ... Empty when no folder can be made.
QString MakeRunFolder(const QString& base, const QString& name);

/// Why the file at `path` is not taken into a backup or an archive, empty when
/// it may be: only a regular file itself is taken, never what a symbolic link
/// points at, nor a device or a pipe.
QString RefusedSource(const QString& path);

/// A consistent snapshot of the database `source` at `target` (the engine's
/// compaction copy), even while another workstation writes to it; a server
/// database is saved as its schema's dump. A file that `RefusedSource` refuses or
/// that is no database is not copied. False with `error` (the reason) on failure.
bool SnapshotCopy(const QString& source, const QString& target, QString* error);

/// The steps of a backup run at which a test may make it fail as the disk would.
enum class BackupStep { Copy, Complete };
using BackupFault = std::function<bool(BackupStep, const QString& name)>;
void SetBackupFault(BackupFault fault);

/// The files a database backup copies, in order: system, master data and sales
/// database of the current data folder (customer folder included).
QStringList BackupSources(const shell::AppState& state);

/// Copies `files` into a new folder below `programPath` + "/Backup" named after
/// `when`. A second run within the same second gets its own folder (name + "-2",
/// "-3", ...), so no backup ever lands in another one's folder. A source that is
/// "" or "?" is skipped; a failing copy leaves the others alone. Each copy is a
/// consistent snapshot of the database, written under a temporary name and
/// renamed when complete, so the folder never holds half a file. The folder
/// itself is written as name + "-incomplete" and gets its plain name only when
/// every configured database is in it: a run that failed or was killed half-way
/// never looks like a good backup.
BackupResult BackupFiles(const QString& programPath, const QStringList& files, const QDateTime& when,
    const BackupProgress& progress = {});

/// `BackupDB`: one backup run of the state's databases, now.
BackupResult BackupDB(const shell::AppState& state, const BackupProgress& progress = {});

} // namespace kavrel::maintenance
