/*
 * Keeps the transfer log table in the system database and reads the workstation's transfer
 * settings from its INI file. add makes sure the table exists, then inserts all of a transfer's
 * rows in one transaction. rotate deletes rows by start date, and read builds a filtered,
 * newest-first query with bound parameters. Each of the three clears the last error first. On a
 * database exception it stores the description instead of throwing, so callers test the return
 * value and then error().
 */
#include "transfer/TransferJobLog.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/StructureUpdate.h"
#include "platform/IniFile.h"
#include "shell/Settings.h"
#include "shell/Texts.h"

#include <QUuid>

namespace kavrel::transfer {

namespace {

    // Column order shared by the insert in add and the select in read. The select puts ID in
    // front, so read's value indexes run one ahead of this list; Result, for instance, is index 12
    // there.
    const QString kColumns = QStringLiteral(
        "TransferId, Started, Workstation, ScaleNo, ScaleName, Address, Actions, Records, Sent, Bytes, "
        "Duration, Result, Error");

    // Returns fallback unless the trimmed value of the [General] key parses as an integer within
    // low..high inclusive. For example, " 12 " gives 12, while "300" for ScaleConnections (range
    // 1..256) or a missing key gives the fallback.
    int ReadNumber(const platform::IniFile& ini, const QString& key, int fallback, int low, int high)
    {
        bool ok = false;
        const int value = ini.read(QStringLiteral("General"), key).trimmed().toInt(&ok);
        return ok && value >= low && value <= high ? value : fallback;
    }

} // namespace

TransferSettings ReadTransferSettings(const shell::AppState& state)
{
    const platform::IniFile ini(shell::WorkstationIni(state));
    TransferSettings settings;
    settings.scaleConnections = ReadNumber(ini, QStringLiteral("ScaleConnections"), 8, 1, 256);
    settings.logDays = ReadNumber(ini, QStringLiteral("TransferLogDays"), 365, 0, 100000);
    return settings;
}

TransferJobLog::TransferJobLog(datastore::Database& sys)
    : m_sys(sys)
{
}

bool TransferJobLog::ensureTable()
{
    // A system database from before the log gets it here when the structure
    // update has not run yet (the command line does not run it).
    try {
        datastore::CreateTransferLog(m_sys);
    } catch (const datastore::DbException& e) {
        m_error = e.description();
        return false;
    }
    return true;
}

bool TransferJobLog::add(const QList<TransferLogEntry>& entries)
{
    m_error.clear();
    if (!ensureTable()) {
        return false;
    }
    try {
        // The commit is reached only after every insert succeeded; an exception jumps past it to
        // the error return.
        datastore::Transaction transaction(m_sys);
        const QString sql = QStringLiteral("insert into TransferLog (") + kColumns
            + QStringLiteral(") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const TransferLogEntry& e : entries) {
            m_sys.execute(sql,
                { e.transferId.left(40), e.started, e.workstation.left(64), e.scaleNo, e.scaleName.left(50),
                    e.address.left(64), e.actions.left(255), e.records, e.sent, double(e.bytes),
                    e.milliseconds, int(e.result), e.error });
        }
        transaction.commit();
    } catch (const datastore::DbException& e) {
        m_error = e.description();
        return false;
    }
    return true;
}

int TransferJobLog::rotate(int keepDays, const QDate& today)
{
    m_error.clear();
    // Zero or fewer days touches nothing, reports 0 rows and does not even create the table.
    if (keepDays < 1) {
        return 0;
    }
    if (!ensureTable()) {
        return -1;
    }
    try {
        // The cutoff is midnight keepDays days before today. With keepDays 1, rows started
        // yesterday or today stay and anything earlier goes.
        return m_sys.execute(QStringLiteral("delete from TransferLog where Started < ?"),
            { QDateTime(today.addDays(-keepDays), QTime(0, 0)) });
    } catch (const datastore::DbException& e) {
        m_error = e.description();
        return -1;
    }
}

QList<TransferLogEntry> TransferJobLog::read(const TransferLogFilter& filter)
{
    m_error.clear();
    QList<TransferLogEntry> entries;
    // Reading never creates the table: a system database without it gives an empty list and an
    // empty error.
    if (!m_sys.hasTable(QStringLiteral("TransferLog"))) {
        return entries;
    }
    QString sql = QStringLiteral("select ID, ") + kColumns + QStringLiteral(" from TransferLog where 1=1");
    QVariantList params;
    if (filter.scaleNo >= 0) {
        sql += QStringLiteral(" and ScaleNo = ?");
        params << filter.scaleNo;
    }
    if (filter.since.isValid()) {
        sql += QStringLiteral(" and Started >= ?");
        params << QDateTime(filter.since, QTime(0, 0));
    }
    if (filter.until.isValid()) {
        sql += QStringLiteral(" and Started < ?");
        // until covers its whole day, because the bound is the next day's midnight compared with a
        // strict less-than.
        params << QDateTime(filter.until.addDays(1), QTime(0, 0));
    }
    if (filter.failedOnly) {
        sql += QStringLiteral(" and Result <> 0");
    }
    sql += QStringLiteral(" order by Started desc, ID desc");
    try {
        auto rs = m_sys.openRecordset(sql, datastore::RecordsetType::Snapshot, params);
        for (; !rs->eof(); rs->moveNext()) {
            TransferLogEntry e;
            e.id = rs->value(0).toLongLong();
            e.transferId = rs->value(1).toString();
            const QVariant started = rs->value(2);
            // Taken as a QDateTime when the value is one; otherwise parsed from text in
            // "yyyy-MM-dd HH:mm:ss" form.
            e.started = started.typeId() == QMetaType::QDateTime
                ? started.toDateTime()
                : QDateTime::fromString(started.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            e.workstation = rs->value(3).toString();
            e.scaleNo = rs->value(4).toInt();
            e.scaleName = rs->value(5).toString();
            e.address = rs->value(6).toString();
            e.actions = rs->value(7).toString();
            e.records = rs->value(8).toInt();
            e.sent = rs->value(9).toInt();
            e.bytes = qint64(rs->value(10).toDouble());
            e.milliseconds = rs->value(11).toLongLong();
            // Stored values outside the enum are clamped, so 5 reads as Cancelled and -1 as Ok.
            e.result = TransferLogResult(qBound(0, rs->value(12).toInt(), 2));
            e.error = rs->value(13).toString();
            entries.append(e);
        }
    } catch (const datastore::DbException& e) {
        m_error = e.description();
    }
    return entries;
}

QString TransferJobLog::NewTransferId(const QString& workstation)
{
    // A 14-digit local timestamp, a dash, up to 12 characters of the workstation name, a dash, and
    // the first 8 hex digits of a random UUID. That is at most 36 characters, within the 40 that
    // add keeps.
    return (QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('-')
        + workstation.left(12) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8))
        .left(40);
}

QString TransferJobLog::ResultText(TransferLogResult result)
{
    switch (result) {
    case TransferLogResult::Ok:
        return shell::GetResText(4935);
    case TransferLogResult::Failed:
        return shell::GetResText(4936);
    case TransferLogResult::Cancelled:
        return shell::GetResText(4937);
    }
    return {};
}

} // namespace kavrel::transfer
