/*
 * Brings back receipts from backup sales databases into the current sales database. The backups
 * are either the single file given with --from or the kavrums.db of each complete folder under
 * Backup in the program folder. Settings and databases are set up, then RestoreDroppedReceipts
 * runs against each backup in turn, and the counts are printed per file and in total.
 */
#include "RestoreCommand.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/StructureUpdate.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace kavrel::cli {

int RunRestoreReceipts(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("from"), QStringLiteral("A backup's sales database."), QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    if (!parser.parse(QStringList { QStringLiteral("restore-receipts") } + args)) {
        err << "restore-receipts: " << parser.errorText() << "\n";
        return 2;
    }
    // The backups made before structure updates: every complete one, oldest first.
    QStringList backups;
    if (parser.isSet(QStringLiteral("from"))) {
        const QFileInfo file(parser.value(QStringLiteral("from")));
        if (!file.isFile()) {
            err << "restore-receipts: " << file.filePath() << " is no file\n";
            return 2;
        }
        backups << file.absoluteFilePath();
    } else {
        const QDir root(state.programPath + QStringLiteral("/Backup"));
        for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString file = root.filePath(folder + QStringLiteral("/kavrums.db"));
            // Folders whose name ends in "-incomplete" are skipped, as are folders without a
            // kavrums.db file.
            if (!folder.endsWith(QLatin1String("-incomplete")) && QFileInfo(file).isFile()) {
                backups << file;
            }
        }
    }
    shell::ReadSettings(state);
    // The --data override comes after ReadSettings so it is not overwritten, and before the paths
    // are derived from it.
    if (parser.isSet(QStringLiteral("data"))) {
        state.settings.dataPath
            = QDir::cleanPath(QFileInfo(parser.value(QStringLiteral("data"))).absoluteFilePath())
            + QLatin1Char('/');
    }
    shell::DeriveDatabasePaths(state);
    shell::OpenDatabases(state);
    datastore::Database* sales = state.dbs.sales.get();
    if (!sales) {
        err << "restore-receipts: the sales database " << state.dbs.sales.path << " cannot be opened\n";
        return 1;
    }
    int restored = 0;
    int failed = 0;
    // A backup that cannot be opened or read is reported and counted, and the remaining backups
    // are still tried.
    for (const QString& file : std::as_const(backups)) {
        try {
            auto backup = datastore::Database::open(file);
            const int n = datastore::RestoreDroppedReceipts(*sales, *backup);
            out << file << ": " << n << " receipts restored\n";
            restored += n;
        } catch (const datastore::DbException& e) {
            err << "restore-receipts: " << file << ": " << e.description() << "\n";
            ++failed;
        }
    }
    out << restored << " receipts restored from " << backups.size() << " backups\n";
    // Exits 0 when none failed, 1 when all failed and 3 when some failed, so one failure among
    // three backups gives 3. With no backups found nothing fails, so the result is 0.
    return failed == 0 ? 0 : (failed == backups.size() ? 1 : 3);
}

} // namespace kavrel::cli
