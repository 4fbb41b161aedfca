/*
 * Lists the tables offered for cleanup and resets the ticked ones. CleanupList reads the group-1
 * rows of `cleanup` from the system database and keeps those ListedForModel admits for the scale
 * model. CleanUpTables opens the master database, runs the backup callback and resets tables only
 * when it returns true, then hands the master handle to CompactHandle to close, compact and reopen
 * it. Each table lands in exactly one of reset, unchanged or failed, and only the first error is
 * kept.
 */
#include "maintenance/Cleanup.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "maintenance/Compaction.h"
#include "maintenance/TableReset.h"
#include "shell/AppState.h"
#include "shell/Texts.h"

namespace kavrel::maintenance {

using datastore::DbException;

bool ListedForModel(int wType, int scaleModel)
{
    switch (wType) {
    case 0:
        return true;
    case 1:
        return scaleModel == 1 || scaleModel == 2 || scaleModel == 4;
    case 2:
        return scaleModel == 3;
    // Any other type is never listed.
    default:
        return false;
    }
}

QList<CleanupEntry> CleanupList(datastore::Database& sys, int scaleModel)
{
    QList<CleanupEntry> entries;
    // Rows come sorted by table name, and the filter below keeps that order.
    auto rs = sys.openRecordset(QStringLiteral("SELECT * from cleanup where F0=1 order by table ASC"),
        datastore::RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        CleanupEntry entry;
        entry.table = rs->value(QStringLiteral("Table")).toString();
        entry.description = rs->value(QStringLiteral("Description")).toInt();
        entry.wType = rs->value(QStringLiteral("wType")).toInt();
        if (ListedForModel(entry.wType, scaleModel)) {
            entries.append(entry);
        }
    }
    return entries;
}

CleanupResult CleanUpTables(shell::AppState& state, const QStringList& tables, const CleanupBackup& backup,
    const CleanupStatus& status)
{
    CleanupResult result;
    datastore::DbHandle& data = state.dbs.data;
    try {
        data.openWith();
    } catch (const DbException& e) {
        // The open failed before the backup: the result stays all false with only the error set.
        result.error = e.description();
        return result;
    }
    // A missing backup callback counts as a failed backup, so nothing is reset.
    result.backedUp = backup ? backup() : false;
    if (!result.backedUp) {
        return result;
    }
    for (const QString& ticked : tables) {
        const QString table = ticked.trimmed();
        if (status) {
            status(shell::GetResText(2808) + QLatin1Char(' ') + table);
        }
        try {
            // The name is trimmed and compared case-insensitively, so " wag" also clears the
            // scales.
            if (table.compare(QLatin1String("WAG"), Qt::CaseInsensitive) == 0) {
                ResetScales(*data.get(), state.dbs.sys.get());
                result.reset.append(table);
            } else if (ResetTable(*data.get(), state.dbs.sys.get(), ResetToDefaults, table)) {
                result.reset.append(table);
            } else {
                // ResetTable returning false means the name has no rule; nothing is changed.
                result.unchanged.append(table);
            }
        } catch (const DbException& e) {
            result.failed.append(table);
            // Only the first error is kept; later failures add just their table name.
            if (result.error.isEmpty()) {
                result.error = table + QStringLiteral(": ") + e.description();
            }
        }
    }
    QString error;
    // Compaction runs even when some tables failed.
    result.compacted = CompactHandle(data, &error);
    // Reports whether the handle has an open database again after the compaction.
    result.reopened = data.get() != nullptr;
    if (!result.compacted && result.error.isEmpty()) {
        // The compaction's error is reported only when no table failed earlier.
        result.error = error;
    }
    return result;
}

} // namespace kavrel::maintenance
