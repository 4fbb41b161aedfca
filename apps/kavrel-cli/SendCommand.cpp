#include "SendCommand.h"

#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "transfer/ScaleConnectionFlow.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace kavrel::cli {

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

namespace {

    void AddCommonOptions(QCommandLineParser& parser)
    {
        parser.addOption(
            { QStringLiteral("address"), QStringLiteral("Scale address."), QStringLiteral("HOST[:PORT]") });
        parser.addOption({ QStringLiteral("back-port"), QStringLiteral("Back port."), QStringLiteral("N") });
        parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    }

} // namespace

bool PrepareTransfer(
    shell::AppState& state, QCommandLineParser& parser, const char* command, QString& host, QTextStream& err)
{
    quint16 port = 0;
    if (!ParseScaleAddress(parser.value(QStringLiteral("address")), host, port)) {
        err << command << ": --address HOST[:PORT] is required\n";
        return false;
    }
    shell::ReadSettings(state);
    shell::InitLanguage(state);
    if (port != 0) {
        state.settings.scalePort = port;
    }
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

int RunSend(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    AddCommonOptions(parser);
    parser.addOption({ QStringLiteral("actions"), QStringLiteral("Action codes."), QStringLiteral("CODES") });
    if (!parser.parse(QStringList { QStringLiteral("send") } + args)) {
        err << "send: " << parser.errorText() << "\n";
        return 2;
    }
    QString was = parser.value(QStringLiteral("actions")).trimmed();
    if (was.isEmpty()) {
        err << "send: --actions CODES is required\n";
        return 2;
    }
    was.replace(QLatin1Char(','), QLatin1Char(';'));
    for (const QString& code : transfer::TransferJob::ActionCodes(was)) {
        if (code == QLatin1String("X00") || code == QLatin1String("Z01")
            || code.startsWith(QLatin1Char('Z'))) {
            err << "send: " << code << " is a receive action; use receive --request\n";
            return 2;
        }
    }
    QString host;
    if (!PrepareTransfer(state, parser, "send", host, err)) {
        return parser.isSet(QStringLiteral("address")) ? 1 : 2;
    }

    transfer::BuildContext ctx;
    ctx.scaleModel = state.scaleModel;
    ctx.sysDb = state.dbs.sys.get();
    ctx.dataDb = state.dbs.data.get();
    ctx.decimalChar = state.locale.decimalChar;
    ctx.onMessage = [&err](const transfer::RecordMessage& m) { err << m.toString() << "\n"; };

    transfer::TransferOptions options;
    options.connection = transfer::Connection::Ethernet;
    options.programPath = state.programPath;

    transfer::ScaleConnection connection;
    connection.setPorts(quint16(state.settings.scalePort), quint16(state.settings.backPort));
    connection.setSystemDatabase(state.dbs.sys.get());
    auto show = [&out](const QString& message, int) { out << message << "\n" << Qt::flush; };
    QObject::connect(&connection, &transfer::ScaleConnection::message, &connection, show);

    show(shell::GetResText(3118), 1);
    connection.LoadSockets(host);
    transfer::TransferJob job(*state.dbs.data.get(), ctx);
    const transfer::SendReport report = transfer::SendActions(connection, job, ctx, was, options, show);
    connection.closeAll();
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

} // namespace kavrel::cli
