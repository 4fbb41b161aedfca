#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace kavrel::datastore {

class Database;
struct DatabaseSet;

/// Brings a master and a sales database created by earlier program versions up
/// to the structure this program needs. Each database records the last step it
/// completed in the one-row table `XUP`; a step and its version are written in
/// one transaction, so a failed or interrupted step leaves the recorded version
/// (and the database) as they were and the next start tries again from there.
///
/// Master steps: 1 creates `D28`, 2 rebuilds `D25`, 3 creates `D55`.
/// Sales steps: 1 (A) `ITEMS` date columns, 2 (B) `TICKET` date and hour columns,
/// 3 (C) `ITEMS`.`Stunde`, 4 (D) `TICKET`.`Stunde`, 5 (E) unique keys on
/// `TICKET`(`TicketNo`) and `ITEMS`(`TicketNo`, `Pos`), the indexes of the sales
/// reports and `ITEMS`.`LineSeq` (see `KeySalesTables`), 6 (F) the scale of every
/// sale and the keys by scale (see `KeySalesByScale`). A column that an earlier
/// run already added is kept and filled again.
class StructureUpdate
{
public:
    static constexpr int MasterVersion = 3;
    static constexpr int SalesVersion = 6;
    /// System steps: 1 creates the transfer log (`CreateTransferLog`).
    static constexpr int SystemVersion = 1;

    /// What one database's update did.
    struct Outcome
    {
        int from = 0; // version found
        int reached = 0; // version recorded afterwards
        bool ran = false; // steps were run (the backup was offered)
        bool ok = true; // the current version was reached (or already there)
        int failedStep = 0; // the step that failed, 0 = none
        QString error; // its error text
    };

    /// Text line of the window ("Update DB2", "Update DB3").
    using StatusCallback = std::function<void(const QString& text)>;
    /// Progress while a step fills existing rows.
    using ProgressCallback = std::function<void(int done, int total)>;
    /// Called once before the steps of a database run: the chance to save the databases.
    using BackupCallback = std::function<void()>;

    void setStatusCallback(StatusCallback callback) { m_status = std::move(callback); }
    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    void setBackupCallback(BackupCallback callback) { m_backup = std::move(callback); }
    /// The time of the change stamps; the current time when not set.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    /// The scale that sales stored before they kept their scale are booked to
    /// (`run` takes the shop's only scale, else 0: not known).
    void setDefaultScale(int scaleNo) { m_defaultScale = scaleNo; }

    /// The version recorded in `XUP`; -1 when the table is missing, 0 when it has no row.
    static int RecordedVersion(Database& db);

    Outcome updateMaster(Database& data);
    Outcome updateSales(Database& sales);
    Outcome updateSystem(Database& sys);

    /// Opens the master and the sales database of the set when they are not open
    /// (errors ignored: the update of that database then fails) and updates both.
    /// Returns true when both reached their current version.
    bool run(DatabaseSet& dbs);

    const Outcome& masterOutcome() const { return m_master; }
    const Outcome& salesOutcome() const { return m_sales; }
    const Outcome& systemOutcome() const { return m_system; }

private:
    using Step = std::function<void(Database&)>;
    Outcome update(Database& db, int current, const QString& missingText, const QList<Step>& steps);
    QDateTime now() const;

    void createD28(Database& db);
    void rebuildD25(Database& db);
    void createD55(Database& db);
    void addDateColumns(Database& db, const QString& table, bool withDate, bool withHour);

    StatusCallback m_status;
    ProgressCallback m_progress;
    BackupCallback m_backup;
    std::function<QDateTime()> m_clock;
    int m_defaultScale = 0;
    Outcome m_master;
    Outcome m_sales;
    Outcome m_system;
};

/// Sales step 5, also run on newly created sales databases: adds `ITEMS`.`LineSeq`
/// (the line sequence of the receipt line a row was booked from), repairs rows
/// booked twice and creates the indexes `TicketDate`, `ItemDate` and `ItemArticle`.
/// Rows that equal another in every column are removed; an `ITEMS` row that shares
/// its receipt and position with a different row moves to the receipt's next free
/// position; `TICKET` rows that share a number but differ all stay. Indexes that
/// exist already are kept. Throws DbException.
void KeySalesTables(Database& sales);

/// Sales step 6, also run on newly created sales databases: adds `ScaleNo` (the
/// scale a line came from, 0 = not known) to `TRANS`, `TICKET` and `ITEMS`, books
/// the rows stored so far to `defaultScale`, and keys receipts by scale:
/// `TicketKey` on `TICKET`(`TicketNo`, `ScaleNo`), `ItemKey` on
/// `ITEMS`(`TicketNo`, `Pos`, `ScaleNo`). `TICKET` rows that differ under one number
/// were booked from different scales: the first (by `ID`) keeps `defaultScale`,
/// each other one gets a number of its own below 0, with the `ITEMS` rows of its
/// number from its `ID` up to the next one's. No stored figure changes. Throws DbException.
void KeySalesByScale(Database& sales, int defaultScale);

/// Brings back the receipts an earlier version of the sales step 5 deleted: it
/// kept one `TICKET` row per `TicketNo` (the first stored) although receipts of
/// different scales shared the number. `backup` is a sales database from before
/// that step; each of its rows of a shared number that `sales` lacks is added
/// apart, as step 6 keys a differing receipt (a scale number of its own below 0,
/// with the `ITEMS` rows of its number from its `ID` up to the next one's, which
/// that step left with the kept receipt). A receipt already there is left alone,
/// so a second run restores nothing. Returns the receipts restored; one
/// transaction on `sales`. Throws DbException.
int RestoreDroppedReceipts(Database& sales, Database& backup);

/// `WAG`.`F1` of the shop's only scale; 0 when there are none or several.
int SoleScale(Database& data);

/// The transfer log of the system database: one row per scale and transfer (see
/// transfer/TransferJobLog.h). Kept when it exists. Throws DbException.
void CreateTransferLog(Database& sys);

/// Writes `version` into `XUP`, creating the table when it is missing. Throws DbException.
void SetStructureVersion(Database& db, int version);

} // namespace kavrel::datastore
