/*
 * Receives sales from scales in one of three ways. With --kept, receptions waiting in backup
 * folders are booked. With --scales, the targets are read from the scale table and many scales are
 * asked for Z01 at once, with one shared SalesIntake that is booked after all of them. With
 * --address, a single scale is claimed, connected and sent Z01 or X00, and the command waits until
 * the scale closes its back channel or the timeout ends. The reception is then finished, the
 * outcome is logged, and for Z01 the result is booked through Process.
 */
#include "ReceiveCommand.h"

#include "SendCommand.h"

#include "datastore/Database.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "transfer/ScaleConnectionFlow.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>

#include <algorithm>

namespace kavrel::cli {

namespace {

    // Collects the databases, the workstation name and the log's keep period that the transfer log
    // calls need.
    transfer::TransferLogTarget LogTarget(shell::AppState& state)
    {
        transfer::TransferLogTarget log;
        log.sysDb = state.dbs.sys.get();
        log.dataDb = state.dbs.data.get();
        log.workstation = state.computerName;
        log.keepDays = transfer::ReadTransferSettings(state).logDays;
        return log;
    }

    /// Books what was stored and says how it went; false when the processing failed.
    bool Process(transfer::SalesIntake& intake, QTextStream& out, QTextStream& err)
    {
        // ProcessTrans books everything the intake has stored up to now; its error text is put
        // into a resource message.
        const transfer::ProcessReport processed = intake.ProcessTrans();
        if (!processed.ok) {
            err << "receive: " << shell::GetResText(4908).arg(processed.error) << "\n";
            return false;
        }
        // Malformed lines and other rejected lines are summed into one figure in this message.
        out << shell::GetResText(4873)
                   .arg(processed.processed)
                   .arg(processed.repeated)
                   .arg(processed.malformed + processed.other)
                   .arg(processed.orphaned)
            << "\n";
        out << "receipts " << processed.tickets << ", receipt lines " << processed.items << "\n";
        // The kept receptions and their receipts are listed only when there are some.
        if (processed.kept > 0) {
            out << shell::GetResText(3801)
                       .arg(processed.kept)
                       .arg(processed.keptReceipts.join(QStringLiteral(", ")))
                << "\n";
        }
        return true;
    }

    /// "Z01" from the scales of the table, at most `ScaleConnections` (or `--max`) at once.
    int ReceiveFromTable(shell::AppState& state, const QList<transfer::ScaleTarget>& targets, int maximum,
        int timeout, QTextStream& out, QTextStream& err)
    {
        // One intake for all scales, so the single Process call below books every reception
        // together.
        transfer::SalesIntake intake(state);
        const transfer::TransferLogTarget log = LogTarget(state);
        auto show = [&out](const QString& message, int) { out << message << "\n" << Qt::flush; };
        // The timeout is given in seconds and passed in milliseconds; for example 30 becomes
        // 30000.
        const QList<transfer::ScaleReception> received = transfer::ReceiveFromScales(targets, intake,
            quint16(state.settings.scalePort), quint16(state.settings.backPort), state.dbs.sys.get(),
            timeout * 1000, show, {}, maximum, &log);
        QStringList failed;
        for (const transfer::ScaleReception& r : received) {
            // Each reception gets its own line, and its problem text is added when it was
            // incomplete.
            out << r.target.label() << ": " << r.lines << " lines"
                << (r.complete ? QString() : QStringLiteral(", ") + r.problem) << "\n";
            if (!r.complete) {
                failed << r.target.label();
            }
        }
        // Booking runs before the failures are reported, so complete receptions are stored even
        // when some scales failed; those failures still give exit 1.
        if (!Process(intake, out, err)) {
            return 1;
        }
        if (!failed.isEmpty()) {
            err << "receive: incomplete or no reception from " << failed.join(QStringLiteral(", ")) << "\n";
            return 1;
        }
        return 0;
    }

} // namespace

int RunReceive(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("address"), QStringLiteral("Scale address."), QStringLiteral("HOST[:PORT]") });
    parser.addOption({ QStringLiteral("scales"), QStringLiteral("Scales of the scale table."),
        QStringLiteral("all|N,N,...") });
    parser.addOption({ QStringLiteral("max"), QStringLiteral("Scales at once."), QStringLiteral("N") });
    parser.addOption({ QStringLiteral("port"), QStringLiteral("The scales' port."), QStringLiteral("N") });
    parser.addOption(
        { QStringLiteral("kept"), QStringLiteral("Book the receptions kept in backup folders.") });
    parser.addOption({ QStringLiteral("back-port"), QStringLiteral("Back port."), QStringLiteral("N") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    parser.addOption({ QStringLiteral("request"), QStringLiteral("Z01 or X00."), QStringLiteral("CODE") });
    // --timeout defaults to "30" seconds.
    parser.addOption({ QStringLiteral("timeout"), QStringLiteral("Seconds to wait for the scale."),
        QStringLiteral("S"), QStringLiteral("30") });
    if (!parser.parse(QStringList { QStringLiteral("receive") } + args)) {
        err << "receive: " << parser.errorText() << "\n";
        return 2;
    }
    // --kept is handled first, and every other option except --data and those OpenForTransfer
    // reads is ignored.
    if (parser.isSet(QStringLiteral("kept"))) {
        if (!OpenForTransfer(state, parser, "receive", err)) {
            return 1;
        }
        transfer::SalesIntake intake(state);
        int lines = 0;
        const QList<transfer::KeptReception> waiting = intake.KeptReceptions();
        for (const transfer::KeptReception& r : waiting) {
            lines += r.lines;
        }
        out << "kept receptions " << waiting.size() << ", lines " << lines << "\n";
        out << transfer::BookKeptMessage(intake) << "\n";
        // KeptReceptions is read again after booking; anything still waiting gives exit 1.
        return intake.KeptReceptions().isEmpty() ? 0 : 1;
    }
    // Uppercased after trimming, so "z01" is accepted.
    const QString request = parser.value(QStringLiteral("request")).trimmed().toUpper();
    if (request != QLatin1String("Z01") && request != QLatin1String("X00")) {
        err << "receive: --request Z01|X00 is required\n";
        return 2;
    }
    bool ok = false;
    const int timeout = parser.value(QStringLiteral("timeout")).toInt(&ok);
    // Values that are zero, negative or not a number are usage errors.
    if (!ok || timeout < 1) {
        err << "receive: --timeout needs a number of seconds\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("scales"))) {
        // --scales and --address exclude each other.
        if (parser.isSet(QStringLiteral("address"))) {
            err << "receive: give --address HOST[:PORT] or --scales all|N,N,...\n";
            return 2;
        }
        if (request != QLatin1String("Z01")) {
            err << "receive: --scales asks for the transaction lines (Z01) only\n";
            return 2;
        }
        QList<int> numbers;
        if (!ParseScaleNumbers(parser.value(QStringLiteral("scales")), numbers)) {
            err << "receive: --scales needs all or scale numbers, such as 1,3,5\n";
            return 2;
        }
        if (!OpenForTransfer(state, parser, "receive", err)) {
            return 1;
        }
        int maximum = 0;
        // A nonzero result is treated as a usage error; the message comes from
        // ReadManyScaleOptions.
        if (ReadManyScaleOptions(state, parser, "receive", maximum, err) != 0) {
            return 2;
        }
        QList<transfer::ScaleTarget> targets;
        try {
            targets = transfer::ReadScaleTargets(*state.dbs.data.get(), numbers);
        } catch (const datastore::DbException& e) {
            err << "receive: " << e.description() << "\n";
            return 1;
        }
        // Every requested number must be in the table. When numbers is empty, this loop checks
        // nothing and only the empty-table check below applies.
        for (int number : std::as_const(numbers)) {
            if (std::none_of(targets.cbegin(), targets.cend(),
                    [number](const transfer::ScaleTarget& t) { return t.number == number; })) {
                err << "receive: scale " << number << " is not in the scale table\n";
                return 1;
            }
        }
        if (targets.isEmpty()) {
            err << "receive: the scale table has no scales\n";
            return 1;
        }
        return ReceiveFromTable(state, targets, maximum, timeout, out, err);
    }
    QString host;
    if (!PrepareTransfer(state, parser, "receive", host, err)) {
        // A failed preparation with --address given counts as a runtime failure (1); without
        // --address it is a usage error (2).
        return parser.isSet(QStringLiteral("address")) ? 1 : 2;
    }

    transfer::SalesIntake intake(state);
    const transfer::TransferLogTarget log = LogTarget(state);
    transfer::ScaleTarget target;
    target.address = host;
    // The scale number is looked up from the host so that the log and FinishReception can name the
    // scale.
    target.number = intake.ScaleAt(host);
    transfer::ReceptionLog logged;
    // The start time is taken before the claim, so a refused claim is logged with its own time.
    logged.started = QDateTime::currentDateTime();
    // Each way out of the single-scale path below calls this exactly once with its outcome.
    auto writeLog = [&](bool complete, const QString& problem) {
        logged.complete = complete;
        logged.problem = problem;
        transfer::LogReception(log, target, request, logged);
    };

    // Claimed before the connection: a scale another workstation talks to is left alone.
    QString busy;
    const std::unique_ptr<datastore::Claim> claim
        = transfer::ClaimScale(*state.dbs.data.get(), host, log.workstation, busy);
    // busy holds the reason the scale could not be claimed, and it is both logged and printed.
    if (!claim) {
        writeLog(false, busy);
        err << "receive: " << busy << "\n";
        return 1;
    }

    transfer::ScaleConnection connection;
    connection.setPorts(quint16(state.settings.scalePort), quint16(state.settings.backPort));
    connection.setSystemDatabase(state.dbs.sys.get());
    // Kept in memory: another reception from this program folder never mixes in.
    connection.setRxFile(QString());
    auto show = [&out](const QString& message, int) { out << message << "\n" << Qt::flush; };
    QObject::connect(&connection, &transfer::ScaleConnection::message, &connection, show);
    bool closed = false;
    // The scale closing its back channel marks the end of its sending; the wait loop below watches
    // this flag.
    QObject::connect(&connection, &transfer::ScaleConnection::backChannelClosed, &connection,
        [&closed] { closed = true; });

    show(shell::GetResText(3118), 1);
    connection.LoadSockets(host);
    // When the request cannot be sent, the sockets are closed before the failure is logged.
    if (!transfer::SendRequest(connection, intake, request, show)) {
        connection.closeAll();
        writeLog(false, shell::GetResText(4903));
        err << "receive: the request could not be sent to " << host << "\n";
        return 1;
    }
    // The loop polls every 20 ms until the back channel closes or the timeout runs out; 30 s
    // allows about 1500 rounds.
    const QDeadlineTimer deadline(qint64(timeout) * 1000);
    while (!closed && !deadline.hasExpired()) {
        shell::WaitMilliseconds(20);
    }
    // The client side is closed first; the lines already received are counted and described for
    // the log before everything is closed.
    connection.closeClient();
    const int lines = int(connection.backChannel()->receivedLines().size());
    const transfer::ReceptionLog received = transfer::DescribeReception(connection);
    logged.lines = received.lines;
    logged.receipts = received.receipts;
    logged.bytes = received.bytes;
    // On a timeout, any lines that did arrive are still finished and stored, but the reception is
    // logged as incomplete and the exit status is 1.
    if (!closed) {
        connection.closeAll();
        if (lines > 0) {
            transfer::FinishReception(connection, intake, request, show, target.number);
        }
        // The timeout is shown with one decimal, for example 30 as "30.0", together with the
        // number of lines received.
        const QString problem = shell::GetResText(4993).arg(double(timeout), 0, 'f', 1).arg(lines);
        writeLog(false, problem);
        err << "receive: the scale did not finish sending within " << timeout << " s (" << lines
            << " lines received)\n";
        return 1;
    }
    connection.closeAll();
    if (!transfer::FinishReception(connection, intake, request, show, target.number)) {
        writeLog(false, shell::GetResText(3808));
        err << "receive: the reception was incomplete or could not be stored\n";
        return 1;
    }
    writeLog(true, {});
    // X00 ends here after a complete reception; only Z01 is booked through Process.
    if (request == QLatin1String("X00")) {
        return 0;
    }
    return Process(intake, out, err) ? 0 : 1;
}

} // namespace kavrel::cli
