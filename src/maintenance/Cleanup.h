#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::datastore {
class Database;
}
namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// One row of the cleanup list (`cleanup` in the system database, group 1).
struct CleanupEntry
{
    QString table;
    int description = 0; // text number
    int wType = 0;
};

/// Whether a row of type `wType` is listed for the scale model: 0 always,
/// 1 for models 1, 2 and 4, 2 for model 3.
bool ListedForModel(int wType, int scaleModel);

/// The master-data rows of `cleanup` that apply to the scale model, by table name.
/// Throws DbException.
QList<CleanupEntry> CleanupList(datastore::Database& sys, int scaleModel);

/// What `CleanUpTables` did.
struct CleanupResult
{
    bool backedUp = false; // the backup ran and saved every database
    QStringList reset; // tables set back to their defaults
    QStringList unchanged; // ticked names without a rule
    QStringList failed; // tables whose reset failed (each rolled back)
    QString error; // the first error
    bool compacted = false;
    bool reopened = false; // the master database is open again

    bool ok() const { return backedUp && failed.isEmpty() && compacted && reopened; }
};

/// Runs the backup; returns true when every database was saved.
using CleanupBackup = std::function<bool()>;
/// Shows one status line ("....lösche D05").
using CleanupStatus = std::function<void(const QString& text)>;

/// `CleanUpTables`: takes a full backup, then resets each of `tables` ("WAG" clears
/// the first scale, see `ResetScales`; any other name goes to `ResetTable`), then
/// closes, compacts and reopens the master database. Nothing is reset when the
/// backup fails: the data would be gone for good. A failing table is rolled back
/// and the others go on.
CleanupResult CleanUpTables(shell::AppState& state, const QStringList& tables, const CleanupBackup& backup,
    const CleanupStatus& status = {});

} // namespace kavrel::maintenance
