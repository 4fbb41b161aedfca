#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::shell {

/// The language column that an edition of the program keeps filled in `STRINGS`,
/// and the block of built-in texts it is filled from (text ID + block x step).
struct EditionColumn
{
    QString column; // "L3"; empty when the program is no known edition
    int block = 0;

    bool isValid() const { return !column.isEmpty(); }
};

/// The edition column of a program name (upper-cased, without extension):
/// `KAVREL` keeps `L3` filled with the English texts (block 2).
EditionColumn EditionColumnFor(const QString& programName);

/// The language step of the built-in table (built-in text 2), 0 when unreadable.
int LanguageStep();

/// What is wrong with `STRINGS` for the resource text editor: "" when the table
/// exists with `ID` and `L1` .. `L9` at positions 0 .. 9 and every column of
/// `shownColumns`; otherwise a description naming the table or the missing columns.
QString CheckStringsTable(datastore::Database& res, const QStringList& shownColumns = {});

/// Fills the empty cells of the program's edition column from the built-in table
/// (rows whose cell holds any text keep it; other columns are never touched).
/// All rows in one transaction. Returns the number of rows changed; 0 for a
/// program that is no edition. Throws DbException (nothing changed).
int TopUpEditionColumn(datastore::Database& res, const QString& programName);

/// Stores the text of one cell (`column` one of L1 .. L9) of the row `id`.
/// Returns false when there is no such row or column. Throws DbException.
bool StoreStringsText(datastore::Database& res, int id, const QString& column, const QString& text);

/// Empties `STRINGS` and fills it again from the built-in table, in one
/// transaction: when the fill yields no row, or anything fails, the table keeps
/// its rows. Returns the number of rows written. Throws DbException.
int ReloadStrings(datastore::Database& res);

/// The export file of a language: program folder + "/LanData" + language + ".txt".
QString ExportFilePath(const QString& programPath, int language);

/// What `ExportData` did.
struct ExportResult
{
    bool written = false;
    int rows = 0;
    QString path;
    QString unmappable; // characters the ANSI code page lacks; each was written as "?"
    QString error; // why nothing was written ("" for an empty table)
};

/// Progress of an export: the row's position (from 0) and the row count.
using ExportProgress = std::function<void(int position, int count)>;

/// Writes one language column of `STRINGS` (1 .. 9) in ascending `ID` order, one
/// line per row: ID + ";" + text + ";" + CR LF, in Windows-1252, replacing the
/// file. An empty table writes no file. The file is replaced only by a complete one.
ExportResult ExportData(
    datastore::Database& res, int language, const QString& programPath, const ExportProgress& progress = {});

} // namespace kavrel::shell
