#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::reports {

/// A select statement in the Jet dialect with the values of its `?` parameters.
struct ReceiptQuery
{
    QString sql;
    QVariantList params;
};

/// The `dbfname` of every `field` row of `table` with `colshow` set, in
/// `fieldnr` order, joined by ", " (empty when none is shown).
QString ShownColumnList(datastore::Database& sysDb, const QString& table);

/// The receipts of a day or a date range, newest first. Both dates are bound: a
/// from date after the to date simply finds nothing. `table` is "TICKET" (the
/// name is one of ours, never user input); an empty column list selects all.
ReceiptQuery TicketQuery(const QString& columnList, const QDate& from, const QDate& to,
    const QString& table = QStringLiteral("TICKET"));

/// The sales lines of one receipt in line order. The receipt number is bound as
/// a number (numbers of about 2.4e11 would lose digits as text); a value that is
/// no number gives an empty `sql`. Scales number their receipts alike: with a
/// scale (`ScaleNo`) the lines are those of that scale's receipt, without one
/// those of every receipt of the number.
ReceiptQuery ItemsQuery(const QString& columnList, const QVariant& ticketNo, const QVariant& scaleNo = {});

/// The receipt number as the lines store it, or an invalid value for Null and
/// texts that are no number.
QVariant ReceiptNumber(const QVariant& value);

/// The settings file of the report windows: the program's name + "Rep.ini" in the program folder.
QString ReportSettingsFile(const QString& programPath, const QString& programName);

/// The four page values the report settings dialog edits, section "ReportDefaults".
struct ReportPageSetup
{
    QString tableWidth; // portrait, points
    QString pageHeight; // portrait, lines
    QString tableWidthL; // landscape
    QString pageHeightL;
};

/// The four keys as stored; a missing key reads "0".
ReportPageSetup ReadReportPageSetup(const QString& iniPath);
/// Writes the four keys; false when the file cannot be written.
bool WriteReportPageSetup(const QString& iniPath, const ReportPageSetup& setup);

} // namespace kavrel::reports
