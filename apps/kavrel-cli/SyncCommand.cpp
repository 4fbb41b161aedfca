/*
 * Runs one unattended sync for the data folder's own data or for a list of customers. The stored
 * sync settings are filled into SyncOptions, and command-line options override them. The customer
 * list is then checked in full before any run starts. For each customer the databases are closed,
 * the customer's paths are derived, and its databases are opened before sync::RunSync runs, with
 * each line printed as it comes. The exit codes of the customers are summed up into one code, and
 * a failed run may raise a desktop notice.
 */
#include "SyncCommand.h"

#include "SendCommand.h"

#include "launcher/CustomerList.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "sync/DesktopNotice.h"
#include "sync/SyncRun.h"
#include "sync/SyncSettings.h"
#include "transfer/TransferJobLog.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace kavrel::cli {

namespace {

    // Returns the fallback when the option is unset, leaving ok alone. Otherwise it returns the
    // parsed value and sets ok false for a non-number or anything outside 0..86400. The caller
    // turns seconds into milliseconds, so the default 120 becomes 120000 ms.
    int Seconds(const QCommandLineParser& parser, const QString& name, int fallback, bool& ok)
    {
        if (!parser.isSet(name)) {
            return fallback;
        }
        const int value = parser.value(name).toInt(&ok);
        ok = ok && value >= 0 && value <= 86400;
        return value;
    }

} // namespace

int RunSync(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    parser.addOption(
        { QStringLiteral("customers"), QStringLiteral("Customers."), QStringLiteral("all|NAME,...") });
    parser.addOption({ QStringLiteral("scales"), QStringLiteral("Scales."), QStringLiteral("all|N,N,...") });
    parser.addOption({ QStringLiteral("full"), QStringLiteral("Send every record, not the changed ones.") });
    parser.addOption({ QStringLiteral("dry-run"), QStringLiteral("Say what a run would do.") });
    parser.addOption({ QStringLiteral("outbox"), QStringLiteral("Write the new sales as CSV.") });
    parser.addOption({ QStringLiteral("notify"), QStringLiteral("A failed run raises a desktop notice.") });
    parser.addOption({ QStringLiteral("max"), QStringLiteral("Scales at once."), QStringLiteral("N") });
    parser.addOption(
        { QStringLiteral("wait"), QStringLiteral("Seconds to wait for another run."), QStringLiteral("S") });
    parser.addOption({ QStringLiteral("timeout"), QStringLiteral("Seconds to wait for the scales' sales."),
        QStringLiteral("S") });
    parser.addOption({ QStringLiteral("port"), QStringLiteral("The scales' port."), QStringLiteral("N") });
    parser.addOption({ QStringLiteral("back-port"), QStringLiteral("Back port."), QStringLiteral("N") });
    if (!parser.parse(QStringList { QStringLiteral("sync") } + args)) {
        err << "sync: " << parser.errorText() << "\n";
        return 2;
    }

    // Done first, because the sync settings, the language and the transfer settings below are all
    // read from the state.
    shell::ReadSettings(state);
    shell::InitLanguage(state);
    const sync::SyncSettings settings = sync::ReadSyncSettings(state);
    sync::SyncOptions options;
    options.full = parser.isSet(QStringLiteral("full"));
    options.dryRun = parser.isSet(QStringLiteral("dry-run"));
    // The outbox is written when either the option or the stored setting asks for it.
    options.outbox = parser.isSet(QStringLiteral("outbox")) || settings.outbox;
    // The default number of scales at once is the transfer setting ScaleConnections; a valid --max
    // replaces it.
    options.maximum = transfer::ReadTransferSettings(state).scaleConnections;
    // --scales replaces the stored scale list. "all" leaves options.scales empty, which stands for
    // every scale.
    if (!ParseScaleNumbers(
            parser.isSet(QStringLiteral("scales")) ? parser.value(QStringLiteral("scales")) : settings.scales,
            options.scales)) {
        err << "sync: --scales needs all or scale numbers, such as 1,3,5\n";
        return 2;
    }
    bool ok = true;
    if (parser.isSet(QStringLiteral("max"))) {
        options.maximum = parser.value(QStringLiteral("max")).toInt(&ok);
        if (!ok || options.maximum < 1 || options.maximum > 256) {
            err << "sync: --max needs a number 1..256\n";
            return 2;
        }
    }
    options.lockWaitMs = Seconds(parser, QStringLiteral("wait"), 0, ok) * 1000;
    options.receiveTimeoutMs = Seconds(parser, QStringLiteral("timeout"), 120, ok) * 1000;
    // Both port options are checked the same way; the ternary picks which setting receives the
    // value, so --port 9000 sets scalePort and --back-port 9000 sets backPort.
    for (const char* name : { "port", "back-port" }) {
        if (parser.isSet(QString::fromLatin1(name))) {
            const int port = parser.value(QString::fromLatin1(name)).toInt(&ok);
            if (!ok || port < 1 || port > 65535) {
                err << "sync: --" << name << " needs a port number\n";
                return 2;
            }
            (qstrcmp(name, "port") == 0 ? state.settings.scalePort : state.settings.backPort) = port;
        }
    }
    if (!ok) {
        err << "sync: --wait and --timeout need a number of seconds\n";
        return 2;
    }
    // Made absolute and cleaned, with a trailing slash, before the data folder below is taken from
    // the settings.
    if (parser.isSet(QStringLiteral("data"))) {
        state.settings.dataPath
            = QDir::cleanPath(QFileInfo(parser.value(QStringLiteral("data"))).absoluteFilePath())
            + QLatin1Char('/');
    }

    // The customers: the data folder's own data unless named.
    const QString dataFolder = launcher::LauncherDataFolder(state);
    // The --customers option takes precedence over the stored list of customers.
    const QString wanted = parser.isSet(QStringLiteral("customers"))
        ? parser.value(QStringLiteral("customers"))
        : settings.customers;
    QStringList customers;
    // "all" is matched without regard to case or surrounding spaces, and it lists the customers
    // found in the data folder.
    if (wanted.trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        customers = launcher::BuildCustomerList(dataFolder);
    } else {
        for (const QString& part : wanted.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString name = part.trimmed();
            // A name passes if it is the standard entry, or if it is a valid customer folder name
            // whose data file exists. The first name that fails ends the command with status 2
            // before any customer has run.
            if (!launcher::IsStandardEntry(name)
                && (!launcher::IsCustomerFolderName(name)
                    || !QFileInfo::exists(launcher::EntryDataFile(dataFolder, name)))) {
                err << "sync: " << name << " is no customer of " << dataFolder << "\n";
                return 2;
            }
            customers << name;
        }
    }
    // An empty selection, such as "" or ",,", falls back to the data folder's own data.
    if (customers.isEmpty()) {
        customers << QString::fromUtf16(launcher::StandardEntry);
    }

    int failed = 0;
    int nothing = 0;
    QStringList problems;
    for (const QString& customer : std::as_const(customers)) {
        // The previous customer's databases are closed before the paths are derived anew. The
        // standard entry leaves customerName empty.
        state.dbs.closeAll();
        state.customerName = launcher::IsStandardEntry(customer) ? QString() : customer;
        shell::DeriveDatabasePaths(state);
        const QString problem = shell::OpenDatabases(state);
        // The header is printed only when several customers run, so that a single run's output
        // stays plain.
        if (customers.size() > 1) {
            out << "== " << customer << "\n";
        }
        // A customer whose databases did not open counts as one that got nothing, and the loop
        // moves on to the next customer.
        if (!problem.isEmpty() || !state.dbs.data.open) {
            err << "sync: " << (problem.isEmpty() ? state.dbs.data.path : problem) << "\n";
            problems << customer + QStringLiteral(": ") + (problem.isEmpty() ? state.dbs.data.path : problem);
            ++nothing;
            continue;
        }
        shell::ReadScaleModel(state);
        options.inbox = sync::InboxFolder(state, settings);
        options.outboxFolder = sync::OutboxFolder(state, settings);
        // Each progress line is flushed at once, so a long run shows its progress while it works.
        const sync::SyncReport report = sync::RunSync(state, options, [&out](const QString& line) {
            out << line << "\n" << Qt::flush;
        });
        if (!report.ran) {
            err << "sync: " << report.problem << "\n";
        }
        // Exit code 1 counts as nothing done and 3 as failed. Any nonzero code adds the summary to
        // the problems, prefixed with the customer's name when several run.
        const int code = report.exitCode();
        nothing += code == 1 ? 1 : 0;
        failed += code == 3 ? 1 : 0;
        if (code != 0) {
            problems << (customers.size() > 1 ? customer + QStringLiteral(": ") : QString())
                    + report.summary();
        }
        out << report.summary() << "\n";
    }
    state.dbs.closeAll();
    // 1 only when every customer got nothing, 3 when at least one did not fully succeed, and 0
    // otherwise. For example, three customers with one failed give 3.
    const int code = nothing == customers.size() ? 1 : (failed + nothing > 0 ? 3 : 0);
    // A notice is raised only with --notify and never for a dry run. It carries the collected
    // problems, one per line.
    if (code != 0 && parser.isSet(QStringLiteral("notify")) && !options.dryRun) {
        QString why;
        if (!sync::ShowDesktopNotice(
                shell::GetResText(4200), problems.join(QLatin1Char('\n')), code == 1, &why)) {
            err << "sync: no desktop notice: " << why << "\n";
        }
    }
    return code;
}

} // namespace kavrel::cli
