/*
 * Prints the transfer log from the system database, one tab-separated line per entry under a
 * header line. The options are checked before any database is opened: --scale must be a number
 * that is not negative, and each date must have the form yyyy-MM-dd. The databases are opened
 * through the shared OpenForTransfer. TransferJobLog then reads the entries with the filter, and a
 * read error exits with 1.
 */
#include "LogCommand.h"

#include "SendCommand.h"

#include "shell/AppState.h"
#include "shell/Texts.h"
#include "transfer/TransferJobLog.h"

#include <QCommandLineParser>

namespace kavrel::cli {

int RunLog(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    parser.addOption({ QStringLiteral("scale"), QStringLiteral("Scale number."), QStringLiteral("N") });
    parser.addOption({ QStringLiteral("since"), QStringLiteral("First day."), QStringLiteral("YYYY-MM-DD") });
    parser.addOption({ QStringLiteral("until"), QStringLiteral("Last day."), QStringLiteral("YYYY-MM-DD") });
    parser.addOption({ QStringLiteral("failed"), QStringLiteral("Failed and cancelled transfers only.") });
    // Known to the shared opening of the databases; no use here.
    parser.addOption({ QStringLiteral("back-port"), QStringLiteral("Not used."), QStringLiteral("N") });
    if (!parser.parse(QStringList { QStringLiteral("log") } + args)) {
        err << "log: " << parser.errorText() << "\n";
        return 2;
    }
    transfer::TransferLogFilter filter;
    if (parser.isSet(QStringLiteral("scale"))) {
        bool ok = false;
        // 0 is accepted as a scale number; only text that is not a number, or a negative number,
        // is refused.
        filter.scaleNo = parser.value(QStringLiteral("scale")).toInt(&ok);
        if (!ok || filter.scaleNo < 0) {
            err << "log: --scale needs a scale number\n";
            return 2;
        }
    }
    // Pairs each option name with the filter field it fills, so that one loop parses and checks
    // both dates.
    for (const auto& [name, date] :
        { std::pair { "since", &filter.since }, std::pair { "until", &filter.until } }) {
        if (parser.isSet(QString::fromLatin1(name))) {
            *date = QDate::fromString(parser.value(QString::fromLatin1(name)), QStringLiteral("yyyy-MM-dd"));
            if (!date->isValid()) {
                err << "log: --" << name << " needs a date YYYY-MM-DD\n";
                return 2;
            }
        }
    }
    filter.failedOnly = parser.isSet(QStringLiteral("failed"));
    // OpenForTransfer prints its own error before returning false.
    if (!OpenForTransfer(state, parser, "log", err)) {
        return 1;
    }
    if (!state.dbs.sys.get()) {
        err << "log: the system database is not open\n";
        return 1;
    }
    transfer::TransferJobLog log(*state.dbs.sys.get());
    const QList<transfer::TransferLogEntry> entries = log.read(filter);
    if (!log.error().isEmpty()) {
        err << "log: " << log.error() << "\n";
        return 1;
    }
    // The header's columns are in the same order as the fields written for each entry below.
    out << "started\tworkstation\tscale\tname\taddress\tactions\trecords\tsent\tbytes\tseconds\tresult\terror"
           "\n";
    for (const transfer::TransferLogEntry& e : entries) {
        QString error = e.error;
        // Line breaks and tabs in the error text become spaces, so each entry stays one line with
        // the same number of columns.
        error.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        // Seconds are printed with one decimal, so 2500 ms becomes "2.5".
        out << e.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\t' << e.workstation << '\t'
            << e.scaleNo << '\t' << e.scaleName << '\t' << e.address << '\t' << e.actions << '\t' << e.records
            << '\t' << e.sent << '\t' << e.bytes << '\t' << QString::number(e.milliseconds / 1000.0, 'f', 1)
            << '\t' << transfer::TransferJobLog::ResultText(e.result) << '\t' << error << '\n';
    }
    return 0;
}

} // namespace kavrel::cli
