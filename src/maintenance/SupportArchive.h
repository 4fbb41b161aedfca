#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// What one support archive run did.
struct SupportArchiveResult
{
    QString folder; // the time-stamped folder; empty when none could be made
    QString archive; // the archive file; empty when none was kept
    QStringList packed; // member names, in order
    QStringList missing; // databases that could not be packed (file names)
    QString error; // why the run failed, or the first member problem

    /// An archive exists and holds every database.
    bool ok() const { return !archive.isEmpty() && missing.isEmpty(); }
};

/// The steps of a run at which a test may make it fail as the disk or the zip
/// library would.
enum class ArchiveStep { Snapshot, AddMember, Close };
using ArchiveFault = std::function<bool(ArchiveStep, const QString& name)>;
void SetArchiveFault(ArchiveFault fault);

/// "yyyyMMdd-HHmmss-Support" of a moment.
QString SupportFolderName(const QDateTime& when);

/// The databases the archive holds: master data and sales of the current data
/// folder (customer folder included); the system database is not packed.
QStringList SupportSources(const shell::AppState& state);

/// Packs consistent snapshots of `databases` under their own file names into
/// "Support.zip" (deflate, level 6) in a new folder below `programPath` + "/Backup"
/// named after `when` (a second run within the same second gets "-2", ...).
/// `progress` receives the percent done. A missing database is named in the
/// result; an archive that cannot be completed is removed.
SupportArchiveResult WriteSupportArchive(const QString& programPath, const QStringList& databases,
    const QDateTime& when, const std::function<void(int percent)>& progress = {});

} // namespace kavrel::maintenance
