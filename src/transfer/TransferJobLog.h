#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::shell {
class AppState;
}

namespace kavrel::transfer {

/// The workstation's settings of a transfer to many scales ([General] of its INI file).
struct TransferSettings
{
    int scaleConnections = 8; // "ScaleConnections": scales sent to at once, 1..256
    int logDays = 365; // "TransferLogDays": days the transfer log keeps; 0 keeps everything
};
TransferSettings ReadTransferSettings(const shell::AppState& state);

/// How one scale's part of a transfer ended.
enum class TransferLogResult { Ok = 0, Failed = 1, Cancelled = 2 };

/// One row of the transfer log: one scale of one transfer.
struct TransferLogEntry
{
    qint64 id = 0;
    QString transferId; // the same for every scale of one transfer
    QDateTime started;
    QString workstation;
    int scaleNo = 0; // 0: an address given by hand
    QString scaleName;
    QString address;
    QString actions; // the action codes, ";"-separated
    int records = 0; // records of the data file
    int sent = 0; // records handed to the scale
    qint64 bytes = 0;
    qint64 milliseconds = 0;
    TransferLogResult result = TransferLogResult::Ok;
    QString error;
};

/// What the log lists.
struct TransferLogFilter
{
    int scaleNo = -1; // -1: every scale
    QDate since; // invalid: from the start
    QDate until; // invalid: up to now
    bool failedOnly = false; // failed and cancelled rows only
};

/// The transfer log in the system database (`TransferLog`): what went to which
/// scale, when, from which workstation and with what result. Rows older than
/// the kept days are removed when a transfer is logged. Every value is bound.
class TransferJobLog
{
public:
    static constexpr int DefaultKeepDays = 365;

    explicit TransferJobLog(datastore::Database& sys);

    /// Adds the rows of a transfer (creating the table in a system database from
    /// before it). False with `error()` when the database refused them.
    bool add(const QList<TransferLogEntry>& entries);
    /// Removes the rows that started before `keepDays` days before `today`; the
    /// number removed, -1 on an error. `keepDays` < 1 keeps everything.
    int rotate(int keepDays, const QDate& today = QDate::currentDate());
    /// The rows of the filter, newest first.
    QList<TransferLogEntry> read(const TransferLogFilter& filter = {});
    QString error() const { return m_error; }

    /// A new transfer's id: time and workstation, unique enough across workstations.
    static QString NewTransferId(const QString& workstation);
    /// The result as the program language says it.
    static QString ResultText(TransferLogResult result);

private:
    bool ensureTable();

    datastore::Database& m_sys;
    QString m_error;
};

} // namespace kavrel::transfer
