/*
 * Writes the records of action codes into an export file, the same way the export mode does. The
 * order is fixed: read the settings, let --data override the data path, derive the database paths,
 * open only the master databases, and read the scale model. Only after that is a BuildContext
 * filled from the opened state and a TransferJob run in export mode, either for LBS or for
 * Ethernet. Per-code counts go to out and record messages to err. Change flags are cleared
 * afterwards only when --clear-flags is given.
 */
#include "ExportCommand.h"

#include "datastore/DbError.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "transfer/TransferJob.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace kavrel::cli {

int RunExport(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("actions"), QStringLiteral("Action codes."), QStringLiteral("CODES") });
    parser.addOption({ QStringLiteral("out"), QStringLiteral("Export file."), QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("lbs"), QStringLiteral("The LBS connection's records.") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    parser.addOption(
        { QStringLiteral("clear-flags"), QStringLiteral("Clear the change flags of the rows written.") });
    if (!parser.parse(QStringList { QStringLiteral("export") } + args)) {
        err << "export: " << parser.errorText() << "\n";
        return 2;
    }
    const QString actions = parser.value(QStringLiteral("actions")).trimmed();
    const QString outName = parser.value(QStringLiteral("out")).trimmed();
    // Both values are trimmed first, so an option given only as whitespace counts as missing.
    if (actions.isEmpty() || outName.isEmpty()) {
        err << "export: --actions CODES and --out FILE are required\n";
        return 2;
    }

    // The stored settings are read first; --data then replaces only the data path, keeping the
    // trailing slash.
    shell::ReadSettings(state);
    if (parser.isSet(QStringLiteral("data"))) {
        state.settings.dataPath
            = QDir::cleanPath(QFileInfo(parser.value(QStringLiteral("data"))).absoluteFilePath())
            + QLatin1Char('/');
    }
    // Must run after the --data override so that the database paths follow the chosen folder.
    shell::DeriveDatabasePaths(state);
    const QString problem = shell::OpenMasterDatabases(state);
    // A reported problem is printed when there is one; otherwise the data database's path is
    // printed, because that database did not open.
    if (!problem.isEmpty() || !state.dbs.data.open) {
        err << "export: " << (problem.isEmpty() ? state.dbs.data.path : problem) << "\n";
        return 1;
    }
    shell::ReadScaleModel(state);

    transfer::BuildContext ctx;
    ctx.scaleModel = state.scaleModel;
    ctx.sysDb = state.dbs.sys.get();
    ctx.dataDb = state.dbs.data.get();
    ctx.decimalChar = state.locale.decimalChar;
    // Record messages are printed here. The refused and error counts that ctx keeps decide the
    // final exit status.
    ctx.onMessage = [&err](const transfer::RecordMessage& m) { err << m.toString() << "\n"; };

    transfer::TransferOptions options;
    options.exportMode = true;
    options.connection
        = parser.isSet(QStringLiteral("lbs")) ? transfer::Connection::Lbs : transfer::Connection::Ethernet;
    options.programPath = state.programPath;
    options.exportName = QFileInfo(outName).absoluteFilePath();
    // The export itself keeps the flags; with --clear-flags they are cleared in a separate step,
    // and only after the file is written.
    options.keepFlags = !parser.isSet(QStringLiteral("clear-flags"));

    // Commas become semicolons, so "A,B;C" is passed to the job as "A;B;C".
    QString was = actions;
    was.replace(QLatin1Char(','), QLatin1Char(';'));
    transfer::TransferJob job(*state.dbs.data.get(), ctx);
    const transfer::TransferResult result = options.connection == transfer::Connection::Lbs
        ? job.ExportDataLBS(was, options)
        : job.ExportData(was, options);
    if (!result.completed) {
        err << "export: nothing written\n";
        return 1;
    }
    for (const auto& entry : result.countsByCode) {
        // The code keys are Latin-1 bytes, turned into a QString for printing.
        out << QString::fromLatin1(entry.first) << " " << entry.second << "\n";
    }
    out << "wrote " << result.records << " records to " << QDir::toNativeSeparators(result.file) << "\n";
    // A file that was written but whose flags could not be cleared gives exit 3, not 1.
    if (parser.isSet(QStringLiteral("clear-flags")) && !job.ClearChangeFlags()) {
        err << "export: change flags not cleared\n";
        return 3;
    }
    // Exit 3 when any record was refused or failed, even though the file was written.
    return ctx.refusedCount() + ctx.errorCount() > 0 ? 3 : 0;
}

} // namespace kavrel::cli
