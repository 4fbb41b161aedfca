/*
 * Runs one kavrel-cli command line. It reads the global options that come before the command word,
 * fixes the program folder in a shared AppState, and then hands the rest of the arguments to the
 * function for that command, together with the state and the output and error streams. Before
 * anything else, Run makes the state current and sends datastore messages to the error stream. An
 * `init` with a `--server` option is routed before plain `init`. Plain `init` lays out a data
 * folder, copies the help pages and writes the data path into the workstation ini.
 */
#include "Cli.h"

#include "ExportCommand.h"
#include "HtmlReportCommand.h"
#include "ImportCommand.h"
#include "LogCommand.h"
#include "ReceiveCommand.h"
#include "ReportCommand.h"
#include "RestoreCommand.h"
#include "SendCommand.h"
#include "ServerCommand.h"
#include "SyncCommand.h"

#include "datastore/DbError.h"
#include "datastore/InstallationData.h"
#include "datastore/UserMessages.h"
#include "platform/IniFile.h"
#include "platform/SystemInfo.h"
#include "shell/AppState.h"
#include "shell/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kavrel::cli {

namespace {

    // Printed for --help, after an unknown option or command, and when no command is given. Only
    // --help exits with 0 after printing it; the other cases exit with 2.
    const char* const kUsage
        = "Usage: kavrel-cli [--program-path DIR] <command> [options]\n"
          "       kavrel-cli --version | --help\n"
          "\n"
          "Commands:\n"
          "  init --data DIR [--demo]   lay out a data folder and make it the workstation's\n"
          "  init --server CONN [--demo] [--data DIR]\n"
          "                             lay out the databases on a PostgreSQL server (libpq connection\n"
          "                             string or service name, no password) and make it the workstation's\n"
          "  migrate --data DIR --server CONN\n"
          "                             copy a data folder's databases to the server and verify them\n"
          "  export --actions CODES --out FILE [--lbs] [--data DIR] [--clear-flags]\n"
          "                             write the records of the action codes into FILE's .dat name\n"
          "  import --file FILE --tables CODES [--data DIR] [--oem]\n"
          "                             read tables from a scale data file or article list\n"
          "  send (--address HOST[:PORT] ... | --scales all|N,N,... [--port N]) --actions CODES [--max N]\n"
          "       [--retry N] [--back-port N] [--data DIR]\n"
          "                             send the records of the action codes to scales, at once\n"
          "  log [--scale N] [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--failed] [--data DIR]\n"
          "                             print the transfer log\n"
          "  receive --address HOST[:PORT] --request Z01|X00 [--back-port N] [--timeout S] [--data DIR]\n"
          "                             ask a scale for its sales and store them\n"
          "  receive --scales all|N,N,... --request Z01 [--max N] [--back-port N] [--timeout S] [--data "
          "DIR]\n"
          "                             ask many scales at once for their transaction lines\n"
          "  receive --kept [--data DIR]  book the receptions kept in backup folders\n"
          "  report --code P01..P04 (--from YYYY-MM-DD --to YYYY-MM-DD | --period yesterday|last-week|\n"
          "         last-month|last-year) [--sort number|amount] (--pdf FILE | --xlsx FILE) [--data DIR]\n"
          "                             write the article sales report of a period\n"
          "  html-report --code WAG|S001..S006 [--from N --to N] [--sort code|text]\n"
          "         (--out FILE.htm | --text FILE.txt) [--data DIR]\n"
          "                             write a master-data list as HTML or a tab-separated text\n"
          "  restore-receipts [--from FILE] [--data DIR]\n"
          "                             bring back receipts an earlier update deleted, from the backups\n"
          "  sync [--customers all|NAME,...] [--scales all|N,N,...] [--full] [--outbox] [--dry-run]\n"
          "       [--wait S] [--timeout S] [--max N] [--notify] [--data DIR]\n"
          "                             import the inbox, send what changed to every scale, collect\n"
          "                             and book their sales, write the outbox; log every step\n";

    // Holds references to the caller's streams, so a Context must not outlive the streams passed
    // to Run.
    struct Context
    {
        QTextStream& out;
        QTextStream& err;
        // Starts default-constructed; Run fills in programPath before any command uses it.
        shell::AppState state;
    };

    // A program folder set apart from the executables (KAVREL_PROGRAM_PATH) gets the
    // help pages too, so that the help menu finds them there.
    void copyHelpPages(Context& ctx)
    {
        // The source is the help folder beside the executable and the target is the help folder
        // under the chosen program folder; both can be the same folder.
        const QDir source(QCoreApplication::applicationDirPath() + QStringLiteral("/help"));
        const QString target = ctx.state.programPath + QStringLiteral("/help");
        // Nothing is copied when there are no help pages, or when both paths resolve to the same
        // folder. A target that does not exist yet has an empty canonicalPath, so it never matches
        // and gets filled.
        if (!source.exists() || QDir(target).canonicalPath() == source.canonicalPath()) {
            return;
        }
        QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = target + QLatin1Char('/') + source.relativeFilePath(file);
            // A file that is already there is never overwritten, so running init again leaves
            // edited pages alone.
            if (!QFileInfo::exists(copy)) {
                // Creates the subfolders the iterator walks into, because QFile::copy does not
                // create missing folders.
                QDir().mkpath(QFileInfo(copy).path());
                QFile::copy(file, copy);
            }
        }
    }

    // Exit status: 0 when the folder is laid out and the ini is written, 1 when the layout or the
    // ini write fails, 2 on usage errors.
    int runInit(Context& ctx, const QStringList& args)
    {
        QCommandLineParser parser;
        parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
        parser.addOption({ QStringLiteral("demo"), QStringLiteral("Add the demo articles and sales.") });
        // QCommandLineParser treats the first element as the program name, so the command word is
        // put back in front of the options.
        if (!parser.parse(QStringList { QStringLiteral("init") } + args)) {
            ctx.err << "init: " << parser.errorText() << "\n";
            return 2;
        }
        // A --data value that is only whitespace counts as missing.
        if (!parser.isSet(QStringLiteral("data"))
            || parser.value(QStringLiteral("data")).trimmed().isEmpty()) {
            ctx.err << "init: --data DIR is required\n";
            return 2;
        }
        // Made absolute against the current directory and cleaned; for example "data/../d" run
        // from "/w" becomes "/w/d".
        const QString dataDir
            = QDir::cleanPath(QFileInfo(parser.value(QStringLiteral("data"))).absoluteFilePath());
        try {
            const auto report = datastore::LayOutDataFolder(
                dataDir, ctx.state.programPath, parser.isSet(QStringLiteral("demo")));
            for (const QString& f : report.created) {
                ctx.out << "created " << f << "\n";
            }
            for (const QString& f : report.kept) {
                ctx.out << "kept    " << f << "\n";
            }
        } catch (const datastore::DbException& e) {
            ctx.err << "init: " << e.description() << "\n";
            return 1;
        } catch (const std::exception& e) {
            ctx.err << "init: " << e.what() << "\n";
            return 1;
        }
        // Done only after the layout succeeded, because every failure above returns early.
        copyHelpPages(ctx);
        // The existing settings are read first so that writing them back keeps everything except
        // the data path and, possibly, the port.
        shell::ReadSettings(ctx.state);
        // The stored data path always ends in a slash.
        ctx.state.settings.dataPath = dataDir + QLatin1Char('/');
        // The port is set only when the ini has no StdPort entry, so an interface the user already
        // chose is kept.
        if (platform::IniFile(shell::WorkstationIni(ctx.state))
                .read(QStringLiteral("General"), QStringLiteral("StdPort"))
                .isEmpty()) {
            // the interface the options dialog stores: the transfer window opens on Ethernet
            ctx.state.settings.stdPort = 3;
        }
        if (!shell::WriteSettings(ctx.state)) {
            ctx.err << "init: could not write " << shell::WorkstationIni(ctx.state) << "\n";
            return 1;
        }
        ctx.out << "Datapath=" << ctx.state.settings.dataPath << " written to "
                << shell::WorkstationIni(ctx.state) << "\n";
        return 0;
    }

} // namespace

int Run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    // The streams are bound into ctx, and ctx.state starts empty.
    Context ctx { out, err, {} };
    ctx.state.makeCurrent();
    // From here on, datastore messages that would otherwise need a dialog go to err as "title:
    // text".
    datastore::SetMessageHandler([&err](datastore::MessageIcon, const QString& title, const QString& text) {
        err << title << ": " << text << "\n";
    });

    QStringList args = arguments;
    // The environment variable is the default; a --program-path option below overrides it.
    QString programPath = qEnvironmentVariable("KAVREL_PROGRAM_PATH");
    // Only the options before the command word are global. The loop stops at the first word that
    // does not start with "--", and everything after that word belongs to the command.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        // "--program-path" takes the next word as its value. When it is the last argument, none of
        // the branches match and it falls through to the unknown-option branch with exit 2.
        if (option == QLatin1String("--program-path") && !args.isEmpty()) {
            programPath = args.takeFirst();
        } else if (option.startsWith(QLatin1String("--program-path="))) {
            // Cuts off the prefix, so "--program-path=/opt/k" gives "/opt/k".
            programPath = option.mid(int(qstrlen("--program-path=")));
        } else if (option == QLatin1String("--help")) {
            out << kUsage;
            return 0;
        } else if (option == QLatin1String("--version")) {
            out << "kavrel-cli " << KAVREL_VERSION_MAJOR << '.' << KAVREL_VERSION_MINOR << '.'
                << KAVREL_VERSION_REVISION << "\n";
            return 0;
        } else {
            err << "unknown option " << option << "\n" << kUsage;
            return 2;
        }
    }
    // Without a path, the platform's program folder is used; a given path is made absolute and
    // cleaned the same way as data folders.
    ctx.state.programPath = programPath.isEmpty()
        ? platform::ProgramFolder()
        : QDir::cleanPath(QFileInfo(programPath).absoluteFilePath());
    if (args.isEmpty()) {
        err << kUsage;
        return 2;
    }
    const QString command = args.takeFirst();
    // This must come before the plain init branch. Any argument that starts with "--server",
    // including "--server=CONN", sends init to the server layout.
    if (command == QLatin1String("init")
        && !args.filter(QRegularExpression(QStringLiteral("^--server"))).isEmpty()) {
        return RunInitServer(ctx.state, args, out, err);
    }
    if (command == QLatin1String("migrate")) {
        return RunMigrate(ctx.state, args, out, err);
    }
    if (command == QLatin1String("init")) {
        return runInit(ctx, args);
    }
    if (command == QLatin1String("export")) {
        return RunExport(ctx.state, args, out, err);
    }
    if (command == QLatin1String("import")) {
        return RunImport(ctx.state, args, out, err);
    }
    if (command == QLatin1String("send")) {
        return RunSend(ctx.state, args, out, err);
    }
    if (command == QLatin1String("log")) {
        return RunLog(ctx.state, args, out, err);
    }
    if (command == QLatin1String("receive")) {
        return RunReceive(ctx.state, args, out, err);
    }
    if (command == QLatin1String("html-report")) {
        return RunHtmlReport(ctx.state, args, out, err);
    }
    if (command == QLatin1String("report")) {
        return RunReport(ctx.state, args, out, err);
    }
    if (command == QLatin1String("restore-receipts")) {
        return RunRestoreReceipts(ctx.state, args, out, err);
    }
    if (command == QLatin1String("sync")) {
        return RunSync(ctx.state, args, out, err);
    }
    // Command words are compared exactly and are case-sensitive, so "Init" ends up here with exit
    // 2.
    err << "unknown command " << command << "\n" << kUsage;
    return 2;
}

} // namespace kavrel::cli
