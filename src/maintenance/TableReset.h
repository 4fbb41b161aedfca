#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::maintenance {

/// The mode in which the table operations act; any other mode does nothing.
inline constexpr int ResetToDefaults = 2;

/// True for the tables `ResetTable` knows a rule for (`W500`, `D30`, `D31`, `D05L`,
/// `D05`, `D55`, `D91`, `D02`, `D14`, `D15`, `D20`, `D21`, `D22`, `D26`, `D24`,
/// `D25`, `D03`, `D12`, `D13`, `D17`, `UPD`).
bool HasResetRule(const QString& table);

/// `ResetTable`: sets a master table of `data` back to its defaults (mode 2):
/// emptied, refilled with its fixed default records, or its records' texts and
/// flags reset, as the table's rule says. The whole reset runs in one transaction.
/// `sys` gives the default scale parameters (`DefW500`) for `W500`.
/// Returns false, changing nothing, for another mode or a table without a rule;
/// throws DbException (everything rolled back) when the reset fails.
bool ResetTable(datastore::Database& data, datastore::Database* sys, int mode, const QString& table,
    const QDateTime& now = QDateTime::currentDateTime());
/// The same on the current state's master and system databases.
bool ResetTable(int mode, const QString& table);

/// The "WAG" entry of the cleanup: `f4` and `f5` of the first scale are cleared;
/// when that scale is of model 1 (`f3`), `W500` is reset as well.
/// One transaction; throws DbException.
void ResetScales(
    datastore::Database& data, datastore::Database* sys, const QDateTime& now = QDateTime::currentDateTime());

/// Gives every keyboard a scale points at (`WAG`.`F6`) that `D91` lacks its
/// default record: the number, type 1, name "Standard", `Update` 0 and the change
/// stamp, as the import does for keyboard 1. Returns the numbers created; does
/// nothing when either table is missing. One transaction; throws DbException.
QList<qint64> CreateScaleKeyboards(
    datastore::Database& data, const QDateTime& now = QDateTime::currentDateTime());

/// `FillDefaultRecords`: completes the fixed record ranges (mode 2) of `D14`
/// (label formats 1-60), `D17` (operators 1-20) and `D20` (logos 0-100) when the
/// table holds no more records than its range. Only numbers missing from the
/// table are added, so a table with a gap never gets a number twice.
/// Returns the number of records added; throws DbException (nothing added).
int FillDefaultRecords(datastore::Database& data, int mode, const QString& table,
    const QDateTime& now = QDateTime::currentDateTime());

} // namespace kavrel::maintenance
