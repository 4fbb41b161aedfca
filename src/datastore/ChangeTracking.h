#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kavrel::datastore {

class Database;
class Recordset;

/// The user name a change stamp carries when no user is given.
inline constexpr char16_t ChangeStampDefaultUser[] = u"KAVREL";

/// The value of `Update` a saved record of `table` gets: 0 for the tables whose
/// records are never sent as changes (stores, label formats, tares, ...), else 1.
int UpdateValueFor(const QString& table);

/// `ChangeDate`, `ChangeTime` and `ChangeUser` of the record being added or edited;
/// a table without one of these columns simply does not get it.
void SetChangeStamp(
    Recordset& record, const QString& user = {}, const QDateTime& now = QDateTime::currentDateTime());

/// `Update` (see `UpdateValueFor`) and the change stamp of the record about to be
/// written; call between `addNew`/`edit` and `update`.
void MarkRecordChanged(Recordset& record, const QString& table, const QString& user = {},
    const QDateTime& now = QDateTime::currentDateTime());

/// Sets the `UPD` flag of a table (key: the first three characters of its name,
/// so `D051` marks "D05"). A missing `UPD` row is created. The stores table `FIL`
/// and `D92`, `D93` are recorded with the flag cleared. Throws DbException.
void MarkTableChanged(
    Database& data, const QString& table, const QDateTime& now = QDateTime::currentDateTime());

/// The tables named in `data`.`link` of `table` (system database): fields 1 to 10
/// of the ";" list, ending at the first empty field.
QStringList LinkedTables(Database& sys, const QString& table);

/// Sets the `UPD` flags (store 1) of every table in `LinkedTables`, all in one
/// transaction. Throws DbException.
void MarkLinkedTables(
    Database& sys, Database& data, const QString& table, const QDateTime& now = QDateTime::currentDateTime());

/// True for the tables whose new records are numbered by the program
/// (`D02`, `D03`, `D08`, `D18`, `D30`, `D31`, `D45`, `D91`, `D92`, `D93`).
bool NumbersNewRecords(const QString& table);

/// The number for a new record of a self-numbering table: highest `F1` plus 1,
/// 1 for an empty table. 0 for any other table (the user types the number).
/// Throws DbException.
int NextRecordNumber(Database& data, const QString& table);

/// The `dbfname` of every `field` row of `table` with `colshow` set, in `fieldnr`
/// order, joined by ", ": the select list of grid queries. Throws DbException.
QString GetColumnList(Database& sys, const QString& table);

} // namespace kavrel::datastore
