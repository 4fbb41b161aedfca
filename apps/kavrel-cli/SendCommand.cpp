/*
 * Implements the send command and the option helpers for scale transfers. RunSend checks the
 * actions and targets, then takes one of two paths. A single --address goes through
 * PrepareTransfer and SendToOne, which claims the scale, connects, sends and logs. Several
 * addresses or --scales go through OpenForTransfer, ReadManyScaleOptions and SendToMany, which
 * sends through a connection pool with retries. Settings must be read before the command-line
 * overrides of ports and data folder are applied, which fixes the order of these calls.
 */
#include "SendCommand.h"

#include "datastore/DbError.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "transfer/ScaleConnectionFlow.h"

#include <algorithm>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace kavrel::cli {

// Splits "HOST[:PORT]" and leaves port 0 when none is given; a port outside 1..65535 fails the
// whole address. "scale1:4001" gives scale1 and 4001, "[fe80::1]:4001" gives fe80::1 and 4001, and
// "fe80::1", with several colons and no bracket, is taken whole as the host.
bool ParseScaleAddress(const QString& text, QString& host, quint16& port)
{
    host = text.trimmed();
    port = 0;
    // "host:port"; an IPv6 address carries its port only in brackets.
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && (host.count(QLatin1Char(':')) == 1 || host.startsWith(QLatin1Char('[')))) {
        bool ok = false;
        const uint value = host.mid(colon + 1).toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            return false;
        }
        port = quint16(value);
        host = host.left(colon);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    return !host.isEmpty();
}

// "all" in any case returns true with an empty list, whereas a number list is never empty on
// success. "1, 3,,5" gives 1, 3 and 5, with empty parts skipped and duplicates kept. Any part that
// is not a number of at least 1, or a text with no parts, clears the list and returns false.
bool ParseScaleNumbers(const QString& text, QList<int>& numbers)
{
    numbers.clear();
    if (text.trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok);
        if (!ok || number < 1) {
            numbers.clear();
            return false;
        }
        numbers.append(number);
    }
    return !numbers.isEmpty();
}

// Returns 2 on a bad value and 0 otherwise. --port overwrites the scale port in the settings, so
// this must run after they are read. maximum starts from the scaleConnections transfer setting,
// and --max, if given, replaces it within 1..256.
int ReadManyScaleOptions(shell::AppState& state, const QCommandLineParser& parser, const char* command,
    int& maximum, QTextStream& err)
{
    bool ok = true;
    if (parser.isSet(QStringLiteral("port"))) {
        const int port = parser.value(QStringLiteral("port")).toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            err << command << ": --port needs a port number\n";
            return 2;
        }
        state.settings.scalePort = port;
    }
    maximum = transfer::ReadTransferSettings(state).scaleConnections;
    if (parser.isSet(QStringLiteral("max"))) {
        maximum = parser.value(QStringLiteral("max")).toInt(&ok);
        if (!ok || maximum < 1 || maximum > 256) {
            err << command << ": --max needs a number 1..256\n";
            return 2;
        }
    }
    return 0;
}

namespace {

    void AddCommonOptions(QCommandLineParser& parser)
    {
        parser.addOption(
            { QStringLiteral("address"), QStringLiteral("Scale address."), QStringLiteral("HOST[:PORT]") });
        parser.addOption({ QStringLiteral("back-port"), QStringLiteral("Back port."), QStringLiteral("N") });
        parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    }

} // namespace

// The address is checked before any database is opened. Its port is applied only after
// OpenForTransfer, whose ReadSettings would otherwise replace it; without a port the configured
// scale port stays.
bool PrepareTransfer(
    shell::AppState& state, QCommandLineParser& parser, const char* command, QString& host, QTextStream& err)
{
    quint16 port = 0;
    if (!ParseScaleAddress(parser.value(QStringLiteral("address")), host, port)) {
        err << command << ": --address HOST[:PORT] is required\n";
        return false;
    }
    if (!OpenForTransfer(state, parser, command, err)) {
        return false;
    }
    if (port != 0) {
        state.settings.scalePort = port;
    }
    return true;
}

// Reads settings and language, applies --back-port and --data on top of them, and opens the
// databases from the derived paths. It fails when OpenDatabases reports a problem or the data
// database is not open, printing the problem or else that database's path. The scale model is read
// only once the databases are open.
bool OpenForTransfer(
    shell::AppState& state, QCommandLineParser& parser, const char* command, QTextStream& err)
{
    shell::ReadSettings(state);
    shell::InitLanguage(state);
    if (parser.isSet(QStringLiteral("back-port"))) {
        bool ok = false;
        const uint back = parser.value(QStringLiteral("back-port")).toUInt(&ok);
        if (!ok || back == 0 || back > 65535) {
            err << command << ": --back-port needs a port number\n";
            return false;
        }
        state.settings.backPort = int(back);
    }
    if (parser.isSet(QStringLiteral("data"))) {
        state.settings.dataPath
            = QDir::cleanPath(QFileInfo(parser.value(QStringLiteral("data"))).absoluteFilePath())
            + QLatin1Char('/');
    }
    shell::DeriveDatabasePaths(state);
    const QString problem = shell::OpenDatabases(state);
    if (!problem.isEmpty() || !state.dbs.data.open) {
        err << command << ": " << (problem.isEmpty() ? state.dbs.data.path : problem) << "\n";
        return false;
    }
    shell::ReadScaleModel(state);
    return true;
}

namespace {

    transfer::TransferLogTarget LogTarget(shell::AppState& state)
    {
        return { state.dbs.sys.get(), state.computerName, transfer::ReadTransferSettings(state).logDays };
    }

    // The message callback keeps a reference to err, so the context is good only while err lives.
    transfer::BuildContext Context(shell::AppState& state, QTextStream& err)
    {
        transfer::BuildContext ctx;
        ctx.scaleModel = state.scaleModel;
        ctx.sysDb = state.dbs.sys.get();
        ctx.dataDb = state.dbs.data.get();
        ctx.decimalChar = state.locale.decimalChar;
        ctx.onMessage = [&err](const transfer::RecordMessage& m) { err << m.toString() << "\n"; };
        return ctx;
    }

    int SendToOne(
        shell::AppState& state, const QString& host, const QString& was, QTextStream& out, QTextStream& err)
    {
        transfer::BuildContext ctx = Context(state, err);
        transfer::TransferOptions options;
        options.connection = transfer::Connection::Ethernet;
        options.programPath = state.programPath;
        options.workstation = state.computerName;

        transfer::ScaleConnection connection;
        connection.setPorts(quint16(state.settings.scalePort), quint16(state.settings.backPort));
        connection.setSystemDatabase(state.dbs.sys.get());
        auto show = [&out](const QString& message, int) { out << message << "\n" << Qt::flush; };
        QObject::connect(&connection, &transfer::ScaleConnection::message, &connection, show);

        const QDateTime started = QDateTime::currentDateTime();
        // Claimed before the connection: a scale another workstation sends to is not touched.
        transfer::SendReport refused;
        // When the scale is refused, ClaimScale gives no claim and the reason is left in
        // refused.busy; a held claim lasts until this function returns, through the log write.
        const std::unique_ptr<datastore::Claim> claim
            = transfer::ClaimScale(*state.dbs.data.get(), host, options.workstation, refused.busy);
        transfer::TransferJob job(*state.dbs.data.get(), ctx);
        // Starting from refused carries the busy reason into the report when nothing is sent.
        transfer::SendReport report = refused;
        if (claim) {
            show(shell::GetResText(3118), 1);
            connection.LoadSockets(host);
            report = transfer::SendActions(connection, job, ctx, was, options, show, true);
        } else {
            show(refused.busy, 0);
        }
        connection.closeAll();
        // The log gets an entry for a completed job that sent something and for a scale refused as
        // busy; a log failure is only reported and does not change the exit status.
        if ((report.job.completed && report.sent) || !report.busy.isEmpty()) {
            transfer::ScaleTarget target;
            target.address = host;
            target.port = quint16(state.settings.scalePort);
            QString problem;
            if (!transfer::LogSend(LogTarget(state), target, was, report, started, &problem)) {
                err << "send: the transfer log could not be written: " << problem << "\n";
            }
        }
        // Checked in this order, and the first that applies decides: busy gives 1; records not
        // written give 1; nothing sent gives 0, or 1 when job.sentDirect is set and the connection
        // is not connected; an incomplete outcome gives 1; flags not cleared give 1; refused rows
        // give 3; otherwise 0.
        if (!report.busy.isEmpty()) {
            err << "send: " << report.busy << "\n";
            return 1;
        }
        if (!report.job.completed) {
            err << "send: the records could not be written\n";
            return 1;
        }
        if (!report.sent) {
            out << "nothing to send\n";
            return report.job.sentDirect && !connection.Connected() ? 1 : 0;
        }
        if (!report.outcome.complete) {
            err << "send: " << report.outcome.problem << "\n";
            return 1;
        }
        if (!report.flagsCleared) {
            err << "send: " << shell::GetResText(4910) << "\n";
            return 1;
        }
        return report.refusedRows > 0 ? 3 : 0;
    }

    int SendToMany(shell::AppState& state, const QList<transfer::ScaleTarget>& targets, const QString& was,
        int maximum, int retries, QTextStream& out, QTextStream& err)
    {
        transfer::TransferOptions options;
        options.programPath = state.programPath;
        transfer::ScaleConnectionPool pool;
        pool.setPorts(quint16(state.settings.scalePort), quint16(state.settings.backPort));
        pool.setSystemDatabase(state.dbs.sys.get());
        pool.setMaximum(maximum);
        auto show = [&out](const QString& message, int) { out << message << "\n" << Qt::flush; };
        // Each scale's result is printed as soon as the pool reports it finished, with its handed
        // count or its problem.
        QObject::connect(&pool, &transfer::ScaleConnectionPool::finished, &pool, [&pool, &out](int index) {
            const transfer::ScaleRun& run = pool.run(index);
            out << run.target.label() << ": "
                << (run.complete() ? shell::GetResText(4913).arg(run.handed) : run.problem) << "\n"
                << Qt::flush;
        });

        transfer::ScalesTransfer transfer(pool, *state.dbs.data.get(), Context(state, err), LogTarget(state));
        // Build prepares the records for all targets first; when records(0) is 0 the command
        // returns 0 and Send is never called.
        if (!transfer.Build(was, targets, options, show)) {
            err << "send: the records could not be written\n";
            return 1;
        }
        if (transfer.records(0) == 0) {
            out << "nothing to send\n";
            return 0;
        }
        transfer.Send();
        // Failed scales are retried at most retries times, stopping early once all are complete;
        // with --retry 2, a scale that keeps failing gets Send plus two retries, and the command
        // returns 1.
        for (int attempt = 0; attempt < retries && !transfer.allComplete(); ++attempt) {
            out << "retrying " << transfer.failedScales() << "\n";
            transfer.RetryFailed();
        }
        if (!transfer.logError().isEmpty()) {
            err << "send: the transfer log could not be written: " << transfer.logError() << "\n";
        }
        if (!transfer.allComplete()) {
            err << "send: " << shell::GetResText(4992).arg(transfer.failedScales()) << "\n";
            return 1;
        }
        if (!transfer.flagsCleared()) {
            err << "send: " << shell::GetResText(4910) << "\n";
            return 1;
        }
        return transfer.refusedRows() > 0 ? 3 : 0;
    }

} // namespace

int RunSend(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    AddCommonOptions(parser);
    parser.addOption({ QStringLiteral("actions"), QStringLiteral("Action codes."), QStringLiteral("CODES") });
    parser.addOption({ QStringLiteral("scales"), QStringLiteral("Scales of the scale table."),
        QStringLiteral("all|N,N,...") });
    parser.addOption({ QStringLiteral("max"), QStringLiteral("Scales at once."), QStringLiteral("N") });
    parser.addOption({ QStringLiteral("port"), QStringLiteral("The scales' port."), QStringLiteral("N") });
    parser.addOption({ QStringLiteral("retry"), QStringLiteral("Retries of failed scales."),
        QStringLiteral("N"), QStringLiteral("0") });
    if (!parser.parse(QStringList { QStringLiteral("send") } + args)) {
        err << "send: " << parser.errorText() << "\n";
        return 2;
    }
    QString was = parser.value(QStringLiteral("actions")).trimmed();
    if (was.isEmpty()) {
        err << "send: --actions CODES is required\n";
        return 2;
    }
    // Codes separated by commas are read as if separated by semicolons.
    was.replace(QLatin1Char(','), QLatin1Char(';'));
    // X00 and any code beginning with Z belong to receive and are refused as usage errors.
    for (const QString& code : transfer::TransferJob::ActionCodes(was)) {
        if (code == QLatin1String("X00") || code == QLatin1String("Z01")
            || code.startsWith(QLatin1Char('Z'))) {
            err << "send: " << code << " is a receive action; use receive --request\n";
            return 2;
        }
    }
    const QStringList addresses = parser.values(QStringLiteral("address"));
    const bool byTable = parser.isSet(QStringLiteral("scales"));
    // Exactly one of --address and --scales must be given; both or neither is a usage error, so
    // with --scales there are no address targets.
    if (addresses.isEmpty() == !byTable) {
        err << "send: give --address HOST[:PORT] (once or more) or --scales all|N,N,...\n";
        return 2;
    }
    bool ok = true;
    // --retry defaults to "0"; values outside 0..100 are usage errors.
    const int retries = parser.value(QStringLiteral("retry")).toInt(&ok);
    if (!ok || retries < 0 || retries > 100) {
        err << "send: --retry needs a number 0..100\n";
        return 2;
    }
    // One address alone takes the single-scale path; two or more addresses, or --scales, take the
    // pool path.
    if (addresses.size() == 1 && !byTable) {
        QString host;
        if (!PrepareTransfer(state, parser, "send", host, err)) {
            return 1;
        }
        return SendToOne(state, host, was, out, err);
    }

    QList<transfer::ScaleTarget> targets;
    // Every address is checked before anything is opened, so a bad one is a usage error with
    // status 2.
    for (const QString& text : addresses) {
        transfer::ScaleTarget target;
        if (!ParseScaleAddress(text, target.address, target.port)) {
            err << "send: " << text << " is no HOST[:PORT]\n";
            return 2;
        }
        targets.append(target);
    }
    QList<int> numbers;
    if (byTable && !ParseScaleNumbers(parser.value(QStringLiteral("scales")), numbers)) {
        err << "send: --scales needs all or scale numbers, such as 1,3,5\n";
        return 2;
    }
    if (!OpenForTransfer(state, parser, "send", err)) {
        return 1;
    }
    int maximum = 0;
    // Runs after OpenForTransfer because it overwrites the scale port read with the settings and
    // reads the transfer settings.
    if (ReadManyScaleOptions(state, parser, "send", maximum, err) != 0) {
        return 2;
    }
    if (byTable) {
        try {
            const QList<transfer::ScaleTarget> table
                = transfer::ReadScaleTargets(*state.dbs.data.get(), numbers);
            // Each requested number must be in the table read back; "all" leaves numbers empty, so
            // the check then passes without a test.
            for (int number : std::as_const(numbers)) {
                const bool found = std::any_of(table.cbegin(), table.cend(),
                    [number](const transfer::ScaleTarget& t) { return t.number == number; });
                if (!found) {
                    err << "send: scale " << number << " is not in the scale table\n";
                    return 1;
                }
            }
            targets += table;
        } catch (const datastore::DbException& e) {
            err << "send: " << e.description() << "\n";
            return 1;
        }
        // Reached only with "all", since a missing listed number has already returned 1; a table
        // without scales then returns 1.
        if (targets.isEmpty()) {
            err << "send: the scale table has no scales\n";
            return 1;
        }
    }
    return SendToMany(state, targets, was, maximum, retries, out, err);
}

} // namespace kavrel::cli
