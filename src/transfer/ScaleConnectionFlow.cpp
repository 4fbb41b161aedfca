#include "transfer/ScaleConnectionFlow.h"

#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "transfer/ConfigRecords.h"

#include <QDir>
#include <QFile>

namespace kavrel::transfer {

SendReport SendActions(ScaleConnection& connection, TransferJob& job, BuildContext& ctx, const QString& Was,
    TransferOptions options, const ShowMessage& showMsg)
{
    SendReport report;
    options.sendDirect = [&connection](const QString& code, const QByteArray& record) {
        if (code == QLatin1String("KBS")) {
            connection.LoadSockets(connection.address());
            shell::WaitMilliseconds(2000);
        }
        connection.waitConnected();
        connection.Send2Scale(record);
    };
    showMsg(shell::GetResText(2192), 0);
    report.job = options.connection == Connection::Lbs ? job.ExportDataLBS(Was, options)
                                                       : job.ExportData(Was, options);
    report.refusedRows = ctx.refusedCount();
    if (!report.job.completed) {
        return report;
    }
    if (report.job.records > 0) {
        connection.waitConnected();
        report.outcome = connection.SendData(report.job.file);
        report.sent = true;
    }
    shell::WaitMilliseconds(500);
    connection.closeClient();
    connection.resetCounter();
    if (!report.sent) {
        return report;
    }
    if (!report.outcome.complete) {
        showMsg(report.outcome.problem, 0);
        return report;
    }
    report.flagsCleared = job.ClearChangeFlags();
    if (!report.flagsCleared) {
        showMsg(shell::GetResText(4910), 0);
    }
    showMsg(shell::GetResText(4913).arg(report.outcome.handed), 0);
    if (report.refusedRows > 0) {
        showMsg(shell::GetResText(4911).arg(report.refusedRows), 0);
    }
    return report;
}

bool SendRequest(
    ScaleConnection& connection, SalesIntake& intake, const QString& code, const ShowMessage& showMsg)
{
    intake.ClearRX();
    connection.backChannel()->clearReceived();
    connection.backChannel()->resetReadCount();
    if (!connection.waitConnected()) {
        showMsg(shell::GetResText(4903), 0);
        return false;
    }
    // The scale sends its sales to the back port and deletes them: without our
    // listener there, whatever holds the port would get them.
    if (!connection.backChannel()->isListening() && !connection.StartListen()) {
        showMsg(shell::GetResText(4870).arg(connection.backPort()), 0);
        return false;
    }
    const QByteArray record = code == QLatin1String("X00") ? OutputX00() : OutputZ01();
    if (!connection.Send2Scale(record) || !connection.waitWritten()) {
        showMsg(shell::GetResText(4901).arg(0).arg(1), 0);
        return false;
    }
    return true;
}

bool FinishReception(ScaleConnection& connection, SalesIntake& intake, const QString& PendingRequest,
    const ShowMessage& showMsg)
{
    BackChannel* back = connection.backChannel();
    const QList<QByteArray> lines = back->receivedLines();
    // Stored either way; but a reception cut short by a flood or a break is no success.
    const bool complete = !back->overflowed() && !back->brokenOff();
    if (back->overflowed()) {
        showMsg(shell::GetResText(4876).arg(back->maximumBytes()), 0);
    }
    if (PendingRequest == QLatin1String("Z01")) {
        if (lines.isEmpty() && back->droppedBytes() == 0) {
            showMsg(shell::GetResText(4915), 0);
        }
        const ReadReport read = intake.ReadData(PendingRequest, lines);
        if (!read.ok) {
            showMsg(shell::GetResText(4906).arg(read.error, QDir::toNativeSeparators(read.backupFolder)), 0);
            return false;
        }
        showMsg(shell::GetResText(4905).arg(read.stored).arg(read.ignored), 0);
        return complete;
    }
    if (PendingRequest == QLatin1String("X00")) {
        if (back->writeFailed()) {
            // "rx.txt" lacks lines: keep what arrived from memory.
            QFile rx(intake.rxPath());
            if (rx.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                for (const QByteArray& line : lines) {
                    rx.write(line + "\r\n");
                }
            }
        }
        const QString folder = intake.SaveBackUp();
        if (folder.isEmpty()) {
            showMsg(shell::GetResText(4906).arg(intake.rxPath(), intake.rxPath()), 0);
            return false;
        }
        showMsg(QDir::toNativeSeparators(folder), 0);
        return complete;
    }
    return false;
}

} // namespace kavrel::transfer
