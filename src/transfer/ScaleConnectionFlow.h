#pragma once

#include "datastore/Claim.h"
#include "transfer/SalesIntake.h"
#include "transfer/ScaleConnection.h"
#include "transfer/ScaleConnectionPool.h"
#include "transfer/TransferJob.h"
#include "transfer/TransferJobLog.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace kavrel::transfer {

/// `ShowMsg`: a message and its mode (0 new line, 1 replace, 2 show, 3 append, 4 replace the end).
using ShowMessage = std::function<void(const QString& message, int mode)>;

/// How a send to a scale went.
struct SendReport
{
    TransferResult job; // the data file
    SendOutcome outcome; // the send loop
    bool sent = false; // the send loop ran
    bool flagsCleared = false; // change flags of the rows written were cleared
    int refusedRows = 0; // rows a builder refused: they keep their flags
    QString busy; // another workstation was sending to the scale: nothing was sent
    bool ok() const { return job.completed && (!sent || outcome.complete) && refusedRows == 0; }
};

/// The send of a transfer on an Ethernet or RS-232 connection, after `LoadSockets`:
/// claims the scale (refused, with `busy` set, while another workstation sends to
/// it), builds the data file, waits for the connection, sends the file record by record,
/// closes the connection, and clears the change flags of the rows written only
/// when every record went out on a connection that stayed up. "KBS" reconnects,
/// waits 2000 ms and sends its record directly.
/// `claimHeld`: the caller claimed the scale before it connected (as it should: a
/// refused send then never touched the busy scale); nothing is claimed here.
SendReport SendActions(ScaleConnection& connection, TransferJob& job, BuildContext& ctx, const QString& Was,
    TransferOptions options, const ShowMessage& showMsg, bool claimHeld = false);

/// Sends the request "X00" or "Z01" after emptying "rx.txt"; false (with a message)
/// when there is no connection or the back channel does not listen: the scale
/// would hand its sales (and delete them) to whatever holds the back port.
bool SendRequest(
    ScaleConnection& connection, SalesIntake& intake, const QString& code, const ShowMessage& showMsg);

/// The back channel was closed: stores a "Z01" reception in `TRANS` (`ReadData`) or
/// keeps an "X00" reception (`SaveBackUp`). Messages say what was stored, skipped or
/// kept where. Returns true when the reception was complete and its data are safe;
/// lines that arrived before a flood or a break are stored all the same.
/// The lines are booked to scale `scaleNo` (`WAG`.`F1`); -1 looks the scale up by
/// the connection's address.
bool FinishReception(ScaleConnection& connection, SalesIntake& intake, const QString& PendingRequest,
    const ShowMessage& showMsg, int scaleNo = -1);

/// One scale's part of a "Z01" request to several scales.
struct ScaleReception
{
    ScaleTarget target;
    bool requested = false; // the request went out
    bool closed = false; // the scale sent and closed its back channel
    bool stored = false; // its lines are in `TRANS`
    bool complete = false; // all of the above, nothing cut short
    int lines = 0; // lines received
    QString problem;
    std::shared_ptr<datastore::Claim> claim; // held while the scale is asked
};

/// Where the transfer log goes: the system database, the workstation's name and
/// the days rows are kept.
struct TransferLogTarget
{
    datastore::Database* sysDb = nullptr; // no log without it
    QString workstation;
    int keepDays = TransferJobLog::DefaultKeepDays;
    /// The master data, where scales are claimed for the workstation; none: no claims.
    datastore::Database* dataDb = nullptr;
};

/// Asks several scales for their transaction lines ("Z01"), at most `maximum` at
/// once (0: all): one back port for all, each scale's lines kept apart by its
/// address and stored in `TRANS` as a reception of its own, under its scale; a
/// scale that does not answer within `timeoutMs` is named and the others are
/// stored all the same. With `log`, each scale is claimed before it is connected
/// to (one another workstation talks to is left alone and named) and its
/// reception is logged. Serves events meanwhile; `stop` returning true ends the
/// wait early (what arrived is stored).
QList<ScaleReception> ReceiveFromScales(const QList<ScaleTarget>& targets, SalesIntake& intake,
    quint16 scalePort, quint16 backPort, datastore::Database* sysDb, int timeoutMs,
    const ShowMessage& showMsg, const std::function<bool()>& stop = {}, int maximum = 0,
    const TransferLogTarget* log = nullptr);

/// One reception as the transfer log keeps it.
struct ReceptionLog
{
    QString transferId; // empty: a reception of its own
    QDateTime started;
    int lines = 0; // lines received (the log's records)
    int receipts = 0; // receipts among them (the log's "sent")
    qint64 bytes = 0;
    bool complete = false;
    bool cancelled = false;
    QString problem;
};

/// The lines, receipts and bytes a connection's back channel received.
ReceptionLog DescribeReception(const ScaleConnection& connection);

/// Logs one scale's reception ("Z01" or "X00") like a send. False when the row
/// could not be written.
bool LogReception(const TransferLogTarget& log, const ScaleTarget& target, const QString& request,
    const ReceptionLog& reception, QString* error = nullptr);

/// Logs one scale's send of a single-scale transfer. False when the row could not be written.
/// A send refused because another workstation was sending is logged as failed with why.
/// Claims the scale at `address` for `workstation` in `dataDb`: null (with the
/// message saying who holds it in `problem`) when another workstation sends to it.
std::unique_ptr<datastore::Claim> ClaimScale(
    datastore::Database& dataDb, const QString& address, const QString& workstation, QString& problem);

bool LogSend(const TransferLogTarget& log, const ScaleTarget& target, const QString& Was,
    const SendReport& report, const QDateTime& started, QString* error = nullptr);

/// A send to many scales: the data file is built once per keyboard among the
/// scales (only when "D01" is part of it: the rest of the records are the same
/// for all), sent to every scale at once through the pool, logged per scale, and
/// the change flags go only when every scale of the transfer got everything -
/// after the first send or after the retry of the scales that failed.
class ScalesTransfer
{
public:
    ScalesTransfer(ScaleConnectionPool& pool, datastore::Database& dataDb, const BuildContext& settings,
        TransferLogTarget log);
    ~ScalesTransfer();

    /// Builds the data files for the targets. False when one could not be written
    /// or nothing is to be sent; messages go to `showMsg`.
    bool Build(const QString& Was, const QList<ScaleTarget>& targets, TransferOptions options,
        const ShowMessage& showMsg);
    /// Sends to the scales of `which` (all when empty), logs them, and clears the
    /// change flags when now every scale got everything. Serves events meanwhile.
    void Send(const QList<int>& which = {});
    /// Sends again to the scales that did not get everything.
    void RetryFailed() { Send(m_pool.incomplete()); }

    bool built() const { return m_built; }
    int records(int index) const;
    /// The rows of the change-flagged tables the records were made of (`F1`
    /// numbers per table): what a scale that failed has missed.
    QHash<QString, QList<qint64>> writtenRows() const;
    /// Clears the change flags although not every scale got everything, for a
    /// caller that keeps what the failed scales missed (`writtenRows`) for them.
    bool clearChangeFlags();
    bool allComplete() const { return m_pool.allComplete(); }
    bool flagsCleared() const { return m_flagsCleared; }
    /// Rows refused by a builder: they keep their flags and make no transfer whole.
    int refusedRows() const;
    /// The log could not be written (the text says why); the send itself is unaffected.
    QString logError() const { return m_logError; }
    /// The scales that did not get everything, named, for a message.
    QString failedScales() const;
    const QString& transferId() const { return m_transferId; }

private:
    struct Group;
    ScaleConnectionPool& m_pool;
    datastore::Database& m_data;
    BuildContext m_settings;
    TransferLogTarget m_log;
    ShowMessage m_show;
    QString m_was;
    QString m_transferId;
    QString m_logError;
    QList<std::shared_ptr<Group>> m_groups;
    QList<int> m_groupOf; // target index -> group
    bool m_built = false;
    bool m_flagsCleared = false;
};

} // namespace kavrel::transfer
