/*
 * Runs whole transfers on top of ScaleConnection. SendActions builds a job's data for one scale
 * and sends it. SendRequest and FinishReception ask a scale for its sales and store what arrives
 * on the back channel, and ReceiveFromScales does this for many scales in groups. ScalesTransfer
 * builds one data file per distinct keyboard among the targets and hands each scale its group's
 * records through a ScaleConnectionPool. A database claim on a scale's address keeps two
 * workstations from using one scale at once, and each send or reception is logged when a system
 * database is given.
 */
#include "transfer/ScaleConnectionFlow.h"

#include "datastore/DbError.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "transfer/ConfigRecords.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <utility>

#include <vector>

namespace kavrel::transfer {

// Without a claim, the socket is closed and the holder's text shown before anything is built. With
// claimHeld the caller owns the claim, and none is taken here.
SendReport SendActions(ScaleConnection& connection, TransferJob& job, BuildContext& ctx, const QString& Was,
    TransferOptions options, const ShowMessage& showMsg, bool claimHeld)
{
    SendReport report;
    // held until the send is over, however it ends
    std::unique_ptr<datastore::Claim> claim;
    if (ctx.dataDb && !claimHeld) {
        claim = ClaimScale(*ctx.dataDb, connection.address(), options.workstation, report.busy);
        if (!claim) {
            connection.closeClient();
            showMsg(report.busy, 0);
            return report;
        }
    }
    // Records the job sends directly bypass the paced loop. After a KBS record the connection is
    // reopened with a 2 s wait, and return values are not checked.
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
    // A job with no records sends nothing: sent stays false, and the function returns after
    // closing, with no message and no flag clearing.
    if (report.job.records > 0) {
        connection.waitConnected();
        report.outcome = connection.SendData(DataLines(report.job.data));
        report.sent = true;
    }
    // closeClient aborts a socket that does not close at once, so this pause gives the last bytes
    // a little more time on top of SendData's drain wait.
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
    // Change flags are cleared only here, after a complete outcome; a failed clear is reported but
    // does not change the sent count shown next.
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

// Received lines and the read count are cleared before asking, so that only this request's answer
// is counted and stored.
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
    // Any code other than X00 sends the Z01 request.
    const QByteArray record = code == QLatin1String("X00") ? OutputX00() : OutputZ01();
    // waitWritten checks only that Qt handed the request to the system, not that the scale
    // acknowledged it.
    if (!connection.Send2Scale(record) || !connection.waitWritten()) {
        showMsg(shell::GetResText(4901).arg(0).arg(1), 0);
        return false;
    }
    return true;
}

// Z01 lines go into the intake and X00 lines into a backup folder. Any other request returns
// false. True needs a successful store and a reception that neither overflowed nor broke off.
bool FinishReception(ScaleConnection& connection, SalesIntake& intake, const QString& PendingRequest,
    const ShowMessage& showMsg, int scaleNo)
{
    BackChannel* back = connection.backChannel();
    const QList<QByteArray> lines = back->receivedLines();
    // Stored either way; but a reception cut short by a flood or a break is no success.
    const bool complete = !back->overflowed() && !back->brokenOff();
    if (back->overflowed()) {
        showMsg(shell::GetResText(4876).arg(back->maximumBytes()), 0);
    }
    if (PendingRequest == QLatin1String("Z01")) {
        // The empty-reception text appears only when nothing was received and nothing was dropped
        // either.
        if (lines.isEmpty() && back->droppedBytes() == 0) {
            showMsg(shell::GetResText(4915), 0);
        }
        const ReadReport read = intake.ReadData(
            PendingRequest, lines, scaleNo >= 0 ? scaleNo : intake.ScaleAt(connection.address()));
        if (!read.ok) {
            showMsg(shell::GetResText(4906).arg(read.error, QDir::toNativeSeparators(read.backupFolder)), 0);
            return false;
        }
        showMsg(shell::GetResText(4905).arg(read.stored).arg(read.ignored), 0);
        return complete;
    }
    if (PendingRequest == QLatin1String("X00")) {
        // From memory: "rx.txt" may lack lines, or hold another reception's too.
        const QString folder = intake.SaveBackUp(lines);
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

namespace kavrel::transfer {

namespace {

    // The address gains ":port" only for a non-zero port, and the action list includes the
    // keyboard action as WithKeyboard adds it.
    TransferLogEntry EntryFor(const TransferLogTarget& log, const QString& transferId,
        const ScaleTarget& target, const QString& Was)
    {
        TransferLogEntry entry;
        entry.transferId = transferId;
        entry.workstation = log.workstation;
        entry.scaleNo = target.number;
        entry.scaleName = target.name;
        entry.address = target.port != 0 ? target.address + QLatin1Char(':') + QString::number(target.port)
                                         : target.address;
        entry.actions = TransferJob::WithKeyboard(TransferJob::ActionCodes(Was)).join(QLatin1Char(';'));
        return entry;
    }

} // namespace

// A free scale returns the claim with problem cleared. A database error returns null with its
// description. A held scale returns null with text 4735, naming the holder, or 4736 when the
// holder is unknown.
std::unique_ptr<datastore::Claim> ClaimScale(
    datastore::Database& dataDb, const QString& address, const QString& workstation, QString& problem)
{
    QString holder;
    try {
        auto claim = datastore::TryClaim(dataDb, datastore::ScaleClaimName(address), workstation, &holder);
        if (claim) {
            problem.clear();
            return claim;
        }
    } catch (const datastore::DbException& e) {
        problem = e.description();
        return nullptr;
    }
    problem = holder.isEmpty() ? shell::GetResText(4736).arg(address)
                               : shell::GetResText(4735).arg(address, holder);
    return nullptr;
}

// Without a system database nothing is logged and true is returned. Ok needs a sent, complete
// outcome of a completed job; otherwise the outcome's abort decides between Cancelled and Failed.
bool LogSend(const TransferLogTarget& log, const ScaleTarget& target, const QString& Was,
    const SendReport& report, const QDateTime& started, QString* error)
{
    if (!log.sysDb) {
        return true;
    }
    TransferLogEntry entry = EntryFor(log, TransferJobLog::NewTransferId(log.workstation), target, Was);
    entry.started = started;
    entry.records = report.job.records;
    entry.sent = report.outcome.handed;
    entry.bytes = report.outcome.bytes;
    entry.milliseconds = started.msecsTo(QDateTime::currentDateTime());
    if (report.sent && report.outcome.complete && report.job.completed) {
        entry.result = TransferLogResult::Ok;
    } else {
        entry.result = report.outcome.aborted ? TransferLogResult::Cancelled : TransferLogResult::Failed;
        entry.error = report.outcome.problem;
        // The error text is the busy text if there is one, then 4910 when the job did not
        // complete, and otherwise the outcome's problem.
        if (!report.busy.isEmpty()) {
            entry.error = report.busy;
        } else if (!report.job.completed) {
            entry.error = shell::GetResText(4910);
        }
    }
    TransferJobLog writer(*log.sysDb);
    // Old entries are rotated out before the new one is added, on every call.
    writer.rotate(log.keepDays);
    const bool ok = writer.add({ entry });
    if (!ok && error) {
        *error = writer.error();
    }
    return ok;
}

namespace {

    /// Receipts among received lines: the "LY" lines that carry a receipt header.
    int ReceiptsIn(const QList<QByteArray>& lines)
    {
        int receipts = 0;
        for (const QByteArray& line : lines) {
            // A line counts when it has at least 22 bytes, "LY" at offsets 2 to 3, and a field at
            // offsets 20 to 21 that reads as 0; a blank or non-numeric field also reads as 0.
            if (line.size() >= 22 && line.mid(2, 2) == "LY" && line.mid(20, 2).trimmed().toInt() == 0) {
                ++receipts;
            }
        }
        return receipts;
    }

} // namespace

bool LogReception(const TransferLogTarget& log, const ScaleTarget& target, const QString& request,
    const ReceptionLog& reception, QString* error)
{
    if (!log.sysDb) {
        return true;
    }
    // A transfer id passed in lets all receptions of one ReceiveFromScales run share one id;
    // without it a new id is made.
    TransferLogEntry entry = EntryFor(log,
        reception.transferId.isEmpty() ? TransferJobLog::NewTransferId(log.workstation)
                                       : reception.transferId,
        target, request);
    entry.started = reception.started;
    entry.records = reception.lines;
    entry.sent = reception.receipts;
    entry.bytes = reception.bytes;
    entry.milliseconds = reception.started.msecsTo(QDateTime::currentDateTime());
    entry.result = reception.complete ? TransferLogResult::Ok
        : reception.cancelled         ? TransferLogResult::Cancelled
                                      : TransferLogResult::Failed;
    entry.error = reception.problem;
    TransferJobLog writer(*log.sysDb);
    writer.rotate(log.keepDays);
    const bool ok = writer.add({ entry });
    if (!ok && error) {
        *error = writer.error();
    }
    return ok;
}

// Only counts come from the back channel: bytes exclude CR LF, and id, start time and outcome are
// left for the caller.
ReceptionLog DescribeReception(const ScaleConnection& connection)
{
    ReceptionLog r;
    const BackChannel* back = connection.backChannel();
    r.lines = int(back->receivedLines().size());
    r.receipts = ReceiptsIn(back->receivedLines());
    for (const QByteArray& line : back->receivedLines()) {
        r.bytes += line.size();
    }
    return r;
}

QList<ScaleReception> ReceiveFromScales(const QList<ScaleTarget>& targets, SalesIntake& intake,
    quint16 scalePort, quint16 backPort, datastore::Database* sysDb, int timeoutMs,
    const ShowMessage& showMsg, const std::function<bool()>& stop, int maximum, const TransferLogTarget* log)
{
    // Every target gets its entry up front, so index i stays fixed for the lambdas below, which
    // hold references into this list.
    QList<ScaleReception> receptions;
    for (const ScaleTarget& target : targets) {
        ScaleReception reception;
        reception.target = target;
        receptions.append(reception);
    }
    BackChannelHub hub;
    // Peers refused through the shared hub belong to no single scale, so the text names "*"
    // instead of an address.
    QObject::connect(&hub, &BackChannelHub::refused, &hub, [&showMsg](const QString& peer) {
        showMsg(shell::GetResText(4900).arg(peer, QStringLiteral("*")), 0);
    });
    const QString transferId = log ? TransferJobLog::NewTransferId(log->workstation) : QString();
    // With maximum 3 and 7 targets the groups are [0,3), [3,6) and [6,7); a maximum of 0 or less
    // takes all targets in one group.
    const int together = maximum > 0 ? maximum : int(targets.size());
    // At most `together` scales at a time: each group's connections open, ask,
    // wait and are stored before the next group's open.
    for (qsizetype first = 0; first < receptions.size() && !(stop && stop()); first += together) {
        const qsizetype last = qMin(receptions.size(), first + together);
        std::vector<std::unique_ptr<ScaleConnection>> connections;
        int open = 0;
        const QDateTime started = QDateTime::currentDateTime();
        for (qsizetype i = first; i < last; ++i) {
            const ScaleTarget& target = receptions[i].target;
            auto connection = std::make_unique<ScaleConnection>();
            connection->setPorts(target.port != 0 ? target.port : scalePort, backPort);
            connection->setSystemDatabase(sysDb);
            // Lines stay in each channel's memory; one file for all would mix them.
            connection->setRxFile(QString());
            connection->backChannel()->setHub(&hub);
            QObject::connect(connection.get(), &ScaleConnection::message, connection.get(),
                [showMsg, label = target.label()](
                    const QString& text, int) { showMsg(label + QStringLiteral(": ") + text, 0); });
            // The closed flag makes each reception decrease open at most once, however often its
            // channel reports closing.
            QObject::connect(connection.get(), &ScaleConnection::backChannelClosed, connection.get(),
                [&receptions, &open, i] {
                    if (!receptions[i].closed) {
                        receptions[i].closed = true;
                        --open;
                    }
                });
            connections.push_back(std::move(connection));
        }
        for (qsizetype i = first; i < last; ++i) {
            ScaleConnection& connection = *connections[size_t(i - first)];
            auto show = [&showMsg, label = receptions[i].target.label()](const QString& text, int mode) {
                showMsg(label + QStringLiteral(": ") + text, mode);
            };
            // Claimed before the connection: a scale another workstation talks to is
            // not even connected to.
            std::unique_ptr<datastore::Claim> claim;
            if (log && log->dataDb) {
                claim = ClaimScale(
                    *log->dataDb, receptions[i].target.address, log->workstation, receptions[i].problem);
                if (!claim) {
                    show(receptions[i].problem, 0);
                    continue;
                }
            }
            // Each scale is connected and asked in turn, since SendRequest waits for the
            // connection; the replies then arrive side by side during the wait below.
            connection.LoadSockets(receptions[i].target.address);
            receptions[i].requested = SendRequest(connection, intake, QStringLiteral("Z01"), show);
            // Only asked scales count as open and keep their claim; the claim of a scale whose
            // request failed is released at the end of this iteration.
            if (receptions[i].requested) {
                ++open;
                receptions[i].claim = std::move(claim);
            }
        }
        // The deadline covers the whole group from the end of the requests, and waited gives the
        // seconds shown when a scale did not finish.
        QDeadlineTimer deadline(timeoutMs);
        QElapsedTimer waited;
        waited.start();
        while (open > 0 && !deadline.hasExpired() && !(stop && stop())) {
            shell::WaitMilliseconds(20);
        }
        for (qsizetype i = first; i < last; ++i) {
            ScaleReception& reception = receptions[i];
            ScaleConnection& connection = *connections[size_t(i - first)];
            // Only the data connection is closed here; the back channels stay open until every
            // reception of the group is stored.
            connection.closeClient();
            reception.lines = int(connection.backChannel()->receivedLines().size());
            ReceptionLog entry = DescribeReception(connection);
            entry.transferId = transferId;
            entry.started = started;
            if (!reception.requested) {
                if (reception.problem.isEmpty()) {
                    reception.problem = shell::GetResText(4903);
                }
            } else {
                auto show = [&showMsg, label = reception.target.label()](const QString& text, int mode) {
                    showMsg(label + QStringLiteral(": ") + text, mode);
                };
                // Lines that came before the time ran out are stored all the same.
                const bool whole = FinishReception(connection, intake, QStringLiteral("Z01"), show,
                    reception.target.number != 0 ? reception.target.number : -1);
                // Example: 12 lines arrive but the channel never closes before the deadline. whole
                // can still be true, so the lines are stored, but the reception is not complete,
                // and its problem gives the elapsed seconds and 12.
                reception.stored = whole || reception.lines > 0;
                reception.complete = whole && reception.closed;
                if (!reception.closed) {
                    reception.problem = shell::GetResText(4993)
                                            .arg(waited.elapsed() / 1000.0, 0, 'f', 1)
                                            .arg(reception.lines);
                    showMsg(reception.target.label() + QStringLiteral(": ") + reception.problem, 0);
                } else if (!whole) {
                    reception.problem = shell::GetResText(4876).arg(connection.backChannel()->maximumBytes());
                }
            }
            reception.claim.reset();
            if (log) {
                entry.complete = reception.complete;
                // Cancelled only when stop still answers true at logging time; otherwise an
                // incomplete reception is logged as failed.
                entry.cancelled = !reception.complete && stop && stop();
                entry.problem = reception.problem;
                LogReception(*log, reception.target, QStringLiteral("Z01"), entry);
            }
        }
        // Back channels close only after the whole group is stored; the connections themselves are
        // destroyed when the group's vector goes out of scope.
        for (auto& connection : connections) {
            connection->closeAll();
        }
    }
    return receptions;
}

// One data file per keyboard: its own BuildContext and job, so written keys and refused rows are
// tracked per file, plus the export result and its records.
struct ScalesTransfer::Group
{
    int keyboard = 1;
    std::unique_ptr<BuildContext> ctx;
    std::unique_ptr<TransferJob> job;
    TransferResult result;
    QList<QByteArray> lines;
};

ScalesTransfer::ScalesTransfer(ScaleConnectionPool& pool, datastore::Database& dataDb,
    const BuildContext& settings, TransferLogTarget log)
    : m_pool(pool)
    , m_data(dataDb)
    , m_settings(settings)
    , m_log(std::move(log))
{
    // Rows remembered in the copied settings are dropped, so each group's context starts without
    // them.
    m_settings.forgetRows();
}

ScalesTransfer::~ScalesTransfer() = default;

// A new transfer id and log rotation happen once per build. Options are forced to Ethernet with no
// direct sending and no export mode. On the first export that fails, false is returned, and
// m_built stays false.
bool ScalesTransfer::Build(const QString& Was, const QList<ScaleTarget>& targets, TransferOptions options,
    const ShowMessage& showMsg)
{
    m_was = Was;
    m_show = showMsg;
    m_built = false;
    m_flagsCleared = false;
    m_groups.clear();
    m_groupOf.clear();
    m_transferId = TransferJobLog::NewTransferId(m_log.workstation);
    m_pool.setTargets(targets);
    if (m_log.sysDb) {
        TransferJobLog(*m_log.sysDb).rotate(m_log.keepDays);
    }

    // Only the keyboard assignment differs between scales; without it one file serves all.
    const bool perKeyboard
        = TransferJob::WithKeyboard(TransferJob::ActionCodes(Was)).contains(QStringLiteral("D01"));
    options.sendDirect = nullptr;
    options.exportMode = false;
    options.connection = Connection::Ethernet;
    showMsg(shell::GetResText(2192), 0);
    for (const ScaleTarget& target : targets) {
        int keyboard = 0;
        if (perKeyboard) {
            BuildContext probe(m_settings);
            // A throwaway context copy keeps the keyboard lookup from touching the settings the
            // groups are built from.
            keyboard = TransferJob(m_data, probe).GetKeyboard(target.number);
        }
        qsizetype group = 0;
        // Linear search by keyboard: targets with keyboards 2, 5 and 2 give two groups [2, 5] and
        // m_groupOf [0, 1, 0]. Without D01 every keyboard is 0, so one file serves all targets.
        while (group < m_groups.size() && m_groups[group]->keyboard != keyboard) {
            ++group;
        }
        if (group == m_groups.size()) {
            auto g = std::make_shared<Group>();
            g->keyboard = keyboard;
            g->ctx = std::make_unique<BuildContext>(m_settings);
            g->job = std::make_unique<TransferJob>(m_data, *g->ctx);
            // Scale number 0 is exported as scale 1; only the first target of each group sets the
            // number used for its file.
            options.scaleNumber = target.number == 0 ? 1 : target.number;
            g->result = g->job->ExportData(Was, options);
            if (!g->result.completed) {
                showMsg(shell::GetResText(4914).arg(g->result.file), 0);
                return false;
            }
            // The text is moved out of the result before splitting, so only the records stay in
            // memory.
            g->lines = DataLines(std::exchange(g->result.data, {}));
            m_groups.append(g);
        }
        m_groupOf.append(int(group));
    }
    m_built = !m_groups.isEmpty();
    return m_built;
}

int ScalesTransfer::records(int index) const
{
    return int(m_groups.value(m_groupOf.value(index))->lines.size());
}

// Only the first group's context is read. Keys that are not numbers are skipped, and duplicates
// keep their first position.
QHash<QString, QList<qint64>> ScalesTransfer::writtenRows() const
{
    QHash<QString, QList<qint64>> rows;
    if (m_groups.isEmpty()) {
        return rows;
    }
    const BuildContext& ctx = *m_groups.first()->ctx;
    for (const QString& table : TransferJob::FlaggedTables(TransferJob::ActionCodes(m_was), ctx.scaleModel)) {
        QList<qint64>& keys = rows[table];
        QSet<qint64> seen;
        for (const QVariant& key : ctx.writtenKeys(table)) {
            bool ok = false;
            const qint64 number = key.toLongLong(&ok);
            if (ok && !seen.contains(number)) {
                seen.insert(number);
                keys.append(number);
            }
        }
    }
    return rows;
}

bool ScalesTransfer::clearChangeFlags()
{
    // Once the flags were cleared this returns true without clearing again; with no groups it
    // returns false.
    if (m_flagsCleared || m_groups.isEmpty()) {
        return m_flagsCleared;
    }
    m_flagsCleared = m_groups.first()->job->ClearChangeFlags();
    return m_flagsCleared;
}

// The largest refused count of any group, not the sum over groups.
int ScalesTransfer::refusedRows() const
{
    int refused = 0;
    for (const auto& g : m_groups) {
        refused = qMax(refused, g->ctx->refusedCount());
    }
    return refused;
}

QString ScalesTransfer::failedScales() const
{
    QStringList names;
    for (int index : m_pool.incomplete()) {
        names << m_pool.run(index).target.label();
    }
    return names.join(QStringLiteral(", "));
}

void ScalesTransfer::Send(const QList<int>& which)
{
    // Does nothing before a successful Build or while the pool is still running a send.
    if (!m_built || m_pool.running()) {
        return;
    }
    m_pool.setClaims(&m_data, m_log.workstation);
    // Each scale index gets the records of its keyboard group through m_groupOf.
    m_pool.Send([this](int index) { return m_groups.at(m_groupOf.at(index))->lines; }, which);

    if (m_log.sysDb) {
        QList<TransferLogEntry> entries;
        for (int i = 0; i < m_pool.count(); ++i) {
            // An empty list means every scale in the pool.
            if (!which.isEmpty() && !which.contains(i)) {
                continue;
            }
            const ScaleRun& run = m_pool.run(i);
            TransferLogEntry entry = EntryFor(m_log, m_transferId, run.target, m_was);
            entry.started = run.started;
            entry.records = run.lines;
            entry.sent = run.outcome.handed;
            entry.bytes = run.outcome.bytes;
            entry.milliseconds = run.milliseconds;
            entry.result = run.state == ScaleState::Done ? TransferLogResult::Ok
                : run.state == ScaleState::Cancelled     ? TransferLogResult::Cancelled
                                                         : TransferLogResult::Failed;
            entry.error = run.problem;
            entries.append(entry);
        }
        TransferJobLog writer(*m_log.sysDb);
        // A failed log write is kept in m_logError and does not change the send's result.
        m_logError = writer.add(entries) ? QString() : writer.error();
    }

    // If any scale is incomplete, the flags stay set and the names of the failed scales are shown.
    if (!m_pool.allComplete()) {
        if (m_show) {
            m_show(shell::GetResText(4992).arg(failedScales()), 0);
        }
        return;
    }
    if (!m_flagsCleared && !m_groups.isEmpty()) {
        // Through the first file's job only: a row changed while a later file was
        // built went out in two versions, and only its first version counts.
        m_flagsCleared = m_groups.first()->job->ClearChangeFlags();
        if (!m_flagsCleared && m_show) {
            m_show(shell::GetResText(4910), 0);
        }
    }
    if (m_show) {
        // The total runs over every run in the pool, including those not in which.
        qsizetype records = 0;
        for (int i = 0; i < m_pool.count(); ++i) {
            records += m_pool.run(i).lines;
        }
        m_show(shell::GetResText(4913).arg(records), 0);
        if (refusedRows() > 0) {
            m_show(shell::GetResText(4911).arg(refusedRows()), 0);
        }
    }
}

} // namespace kavrel::transfer
