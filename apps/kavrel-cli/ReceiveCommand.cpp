#include "ReceiveCommand.h"

#include "SendCommand.h"

#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "transfer/ScaleConnectionFlow.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>

namespace kavrel::cli {

int RunReceive(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("address"), QStringLiteral("Scale address."), QStringLiteral("HOST[:PORT]") });
    parser.addOption({ QStringLiteral("back-port"), QStringLiteral("Back port."), QStringLiteral("N") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    parser.addOption({ QStringLiteral("request"), QStringLiteral("Z01 or X00."), QStringLiteral("CODE") });
    parser.addOption({ QStringLiteral("timeout"), QStringLiteral("Seconds to wait for the scale."),
        QStringLiteral("S"), QStringLiteral("30") });
    if (!parser.parse(QStringList { QStringLiteral("receive") } + args)) {
        err << "receive: " << parser.errorText() << "\n";
        return 2;
    }
    const QString request = parser.value(QStringLiteral("request")).trimmed().toUpper();
    if (request != QLatin1String("Z01") && request != QLatin1String("X00")) {
        err << "receive: --request Z01|X00 is required\n";
        return 2;
    }
    bool ok = false;
    const int timeout = parser.value(QStringLiteral("timeout")).toInt(&ok);
    if (!ok || timeout < 1) {
        err << "receive: --timeout needs a number of seconds\n";
        return 2;
    }
    QString host;
    if (!PrepareTransfer(state, parser, "receive", host, err)) {
        return parser.isSet(QStringLiteral("address")) ? 1 : 2;
    }

    transfer::ScaleConnection connection;
    connection.setPorts(quint16(state.settings.scalePort), quint16(state.settings.backPort));
    connection.setSystemDatabase(state.dbs.sys.get());
    connection.setRxFile(transfer::SalesIntake(state).rxPath());
    auto show = [&out](const QString& message, int) { out << message << "\n" << Qt::flush; };
    QObject::connect(&connection, &transfer::ScaleConnection::message, &connection, show);
    bool closed = false;
    QObject::connect(&connection, &transfer::ScaleConnection::backChannelClosed, &connection,
        [&closed] { closed = true; });

    transfer::SalesIntake intake(state);
    show(shell::GetResText(3118), 1);
    connection.LoadSockets(host);
    if (!transfer::SendRequest(connection, intake, request, show)) {
        connection.closeAll();
        err << "receive: the request could not be sent to " << host << "\n";
        return 1;
    }
    const QDeadlineTimer deadline(qint64(timeout) * 1000);
    while (!closed && !deadline.hasExpired()) {
        shell::WaitMilliseconds(20);
    }
    connection.closeClient();
    const int lines = int(connection.backChannel()->receivedLines().size());
    if (!closed) {
        connection.closeAll();
        if (lines > 0) {
            transfer::FinishReception(connection, intake, request, show);
        }
        err << "receive: the scale did not finish sending within " << timeout << " s (" << lines
            << " lines received)\n";
        return 1;
    }
    connection.closeAll();
    if (!transfer::FinishReception(connection, intake, request, show)) {
        err << "receive: the reception was incomplete or could not be stored\n";
        return 1;
    }
    if (request == QLatin1String("X00")) {
        return 0;
    }
    const transfer::ProcessReport processed = intake.ProcessTrans();
    if (!processed.ok) {
        err << "receive: " << shell::GetResText(4908).arg(processed.error) << "\n";
        return 1;
    }
    out << shell::GetResText(4873)
               .arg(processed.processed)
               .arg(processed.repeated)
               .arg(processed.malformed + processed.other)
               .arg(processed.orphaned)
        << "\n";
    out << "receipts " << processed.tickets << ", receipt lines " << processed.items << "\n";
    return 0;
}

} // namespace kavrel::cli
