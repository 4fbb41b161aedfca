/*
 * Builds parameterised select statements for receipts and their sales lines, and reads and writes
 * the report page values kept in an ini file. ShownColumnList produces the column list that
 * TicketQuery and ItemsQuery put after "select". ItemsQuery passes its receipt and scale values
 * through ReceiptNumber, so only numbers are bound. ReportSettingsFile gives the path that
 * ReadReportPageSetup and WriteReportPageSetup both take.
 */
#include "reports/ReceiptQuery.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "platform/IniFile.h"

#include <QDir>

#include <cmath>

namespace kavrel::reports {

using datastore::RecordsetType;

namespace {

    // Read and write share this one section name, so values written by one are found by the other.
    const QString kSection = QStringLiteral("ReportDefaults");

} // namespace

QString ShownColumnList(datastore::Database& sysDb, const QString& table)
{
    QStringList names;
    auto rs = sysDb.openRecordset(QStringLiteral("select * from field where table=? order by +fieldnr"),
        RecordsetType::Snapshot, { table });
    for (; !rs->eof(); rs->moveNext()) {
        const QVariant show = rs->value(QStringLiteral("colshow"));
        const QString name = rs->value(QStringLiteral("dbfname")).toString().trimmed();
        // A Null or zero `colshow` hides the column. Blank names are dropped so the joined list
        // never holds an empty entry.
        if (!show.isNull() && show.toLongLong() != 0 && !name.isEmpty()) {
            names.append(name);
        }
    }
    return names.join(QStringLiteral(", "));
}

ReceiptQuery TicketQuery(const QString& columnList, const QDate& from, const QDate& to, const QString& table)
{
    ReceiptQuery q;
    // An empty column list falls back to "*". Both the column list and the table name go into the
    // statement text as given; only the dates are bound.
    q.sql = QStringLiteral("select ") + (columnList.isEmpty() ? QStringLiteral("*") : columnList)
        + QStringLiteral(" from ") + table;
    // When both dates are equal, one parameter is bound with equality. Otherwise both bounds are
    // bound.
    if (from == to) {
        q.sql += QStringLiteral(" where date = ?");
        q.params = { from };
    } else {
        q.sql += QStringLiteral(" where date >= ? and date <= ?");
        q.params = { from, to };
    }
    q.sql += QStringLiteral(" order by -date, -time");
    return q;
}

QVariant ReceiptNumber(const QVariant& value)
{
    // Invalid and Null values both give an invalid result, which ItemsQuery treats as "no
    // receipt".
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    bool ok = false;
    const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                               : value.toDouble(&ok);
    // Infinity and NaN are rejected along with failed conversions.
    if (!ok || !std::isfinite(number)) {
        return {};
    }
    return number;
}

ReceiptQuery ItemsQuery(const QString& columnList, const QVariant& ticketNo, const QVariant& scaleNo)
{
    ReceiptQuery q;
    const QVariant number = ReceiptNumber(ticketNo);
    // Returns a query with empty sql and no params. Callers must check for this before running it.
    if (!number.isValid()) {
        return q;
    }
    const QVariant scale = ReceiptNumber(scaleNo);
    q.sql = QStringLiteral("select ") + (columnList.isEmpty() ? QStringLiteral("*") : columnList)
        + QStringLiteral(" from ITEMS where TicketNo = ?");
    q.params = { number };
    if (scale.isValid()) {
        q.sql += QStringLiteral(" and ScaleNo = ?");
        // The scale is bound as a whole number, truncated toward zero, so 3.7 is bound as 3.
        q.params << qint64(scale.toDouble());
    }
    q.sql += QStringLiteral(" order by +pos");
    return q;
}

QString ReportSettingsFile(const QString& programPath, const QString& programName)
{
    // For program name "X", this is XRep.ini inside programPath.
    return QDir(programPath).filePath(programName + QStringLiteral("Rep.ini"));
}

ReportPageSetup ReadReportPageSetup(const QString& iniPath)
{
    const platform::IniFile ini(iniPath);
    const QString zero = QStringLiteral("0");
    // The values are listed in the struct's field order: portrait width and height, then landscape
    // width and height.
    return { ini.read(kSection, QStringLiteral("TableWidth"), zero),
        ini.read(kSection, QStringLiteral("PageHeight"), zero),
        ini.read(kSection, QStringLiteral("TableWidthL"), zero),
        ini.read(kSection, QStringLiteral("PageHeightL"), zero) };
}

bool WriteReportPageSetup(const QString& iniPath, const ReportPageSetup& setup)
{
    platform::IniFile ini(iniPath);
    bool ok = ini.write(kSection, QStringLiteral("TableWidth"), setup.tableWidth);
    // `ok` sits after `&&` so every key is still written after an earlier write fails. The result
    // is false if any single write failed.
    ok = ini.write(kSection, QStringLiteral("PageHeight"), setup.pageHeight) && ok;
    ok = ini.write(kSection, QStringLiteral("TableWidthL"), setup.tableWidthL) && ok;
    ok = ini.write(kSection, QStringLiteral("PageHeightL"), setup.pageHeightL) && ok;
    return ok;
}

} // namespace kavrel::reports
