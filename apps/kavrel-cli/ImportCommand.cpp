/*
 * Imports tables from a scale data file or an article list into the data database. The table codes
 * are split, matched case-insensitively against ImportCodes and replaced by the known spelling,
 * and an unknown code stops the command with 2 before any database is opened. After the settings,
 * the --data override and the database opening, ImportFile reads the tables. Its summary decides
 * both the exit status and which stream gets the text.
 */
#include "ImportCommand.h"

#include "maintenance/ImportData.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kavrel::cli {

int RunImport(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("file"), QStringLiteral("Data file or article list."), QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("tables"), QStringLiteral("Table codes."), QStringLiteral("CODES") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    parser.addOption({ QStringLiteral("oem"), QStringLiteral("Texts in the LBS connection's code page.") });
    if (!parser.parse(QStringList { QStringLiteral("import") } + args)) {
        err << "import: " << parser.errorText() << "\n";
        return 2;
    }
    const QString file = parser.value(QStringLiteral("file")).trimmed();
    // Commas, semicolons and whitespace all separate codes and empty pieces are dropped, so "a;
    // b,,c" gives three codes.
    QStringList codes = parser.value(QStringLiteral("tables"))
                            .split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    if (file.isEmpty() || codes.isEmpty()) {
        err << "import: --file FILE and --tables CODES are required\n";
        return 2;
    }
    const QStringList known = maintenance::ImportCodes();
    // Each code takes the known spelling it matches case-insensitively, so the later contains
    // check and ImportFile see the canonical form.
    for (QString& code : codes) {
        for (const QString& k : known) {
            if (k.compare(code, Qt::CaseInsensitive) == 0) {
                code = k;
            }
        }
        if (!known.contains(code)) {
            err << "import: unknown table code " << code << " (known: " << known.join(QLatin1Char(' '))
                << ")\n";
            return 2;
        }
    }

    shell::ReadSettings(state);
    if (parser.isSet(QStringLiteral("data"))) {
        state.settings.dataPath
            = QDir::cleanPath(QFileInfo(parser.value(QStringLiteral("data"))).absoluteFilePath())
            + QLatin1Char('/');
    }
    shell::DeriveDatabasePaths(state);
    const QString problem = shell::OpenDatabases(state);
    // Any problem text fails here, even when the data database is open.
    if (!problem.isEmpty() || !state.dbs.data.open) {
        err << "import: " << (problem.isEmpty() ? state.dbs.data.path : problem) << "\n";
        return 1;
    }
    // Must run before the options copy state.scaleModel.
    shell::ReadScaleModel(state);

    maintenance::ImportOptions options;
    options.oemText = parser.isSet(QStringLiteral("oem"));
    options.scaleModel = state.scaleModel;
    options.sysDb = state.dbs.sys.get();
    const maintenance::ImportSummary summary
        = maintenance::ImportFile(*state.dbs.data.get(), QFileInfo(file).absoluteFilePath(), codes, options);
    (summary.exitCode() == 1 ? err : out) << summary.toText() << "\n";
    return summary.exitCode();
}

} // namespace kavrel::cli
