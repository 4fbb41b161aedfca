#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kavrel::datastore {
class Database;
struct DatabaseSet;
} // namespace kavrel::datastore

namespace kavrel::editing {

/// Database selector carried with every grid load.
namespace Selector {
    inline constexpr int Data = 2; // 0 means the same
    inline constexpr int System = 1;
    inline constexpr int Sales = 3;
    inline constexpr int Temp = 4;
} // namespace Selector

/// The database a selector names in `dbs` (0 and 2 master data, 1 system, 3 sales,
/// 4 temporary); nullptr when that handle is not open or the selector is unknown.
datastore::Database* DatabaseForSelector(const datastore::DatabaseSet& dbs, int selector);

/// One entry of the browser tree, from a row of `data`.
struct TreeEntry
{
    QString table; // node key
    int nameNumber = 0; // text number of the caption
    int parent = 1; // heading 1 or 2
    QString icon; // "tabelle" when the row has none
};

/// Whether a `data` row appears in the tree under the given scale model.
bool ShowInTree(bool show, int parentIndex, int wType, int scaleModel);

/// The tree entries of `data` in `folge` order, filtered for `scaleModel`.
/// Throws DbException when `data` cannot be read.
QList<TreeEntry> ReadTreeEntries(datastore::Database& sys, int scaleModel);

/// One shown grid column, from a row of `field`.
struct FieldColumn
{
    QString dbfname;
    int captionNumber = 0; // first word of `Name`; 0 when it is no number
    QString caption; // the caption as stored when it is no text number
    int align = 0;
    int type = 0;
    bool group = false;
    int fieldNr = 0;
    int groupSort = 0;
    int width = 0; // twips, 0 = automatic
    int sort = 0;
    bool valueList = false;
    QString valueTable;
    bool missing = false; // the data table has no such column
};

/// The metadata name of a table: `BUK` is described under `BUKU`.
QString MetadataTableFor(const QString& table);

/// The shown columns (`colshow` set) of a metadata table in `fieldnr` order.
/// Throws DbException when `field` cannot be read.
QList<FieldColumn> ReadGridColumns(datastore::Database& sys, const QString& metaTable);

/// The article and ingredient tables with a quick search (`D05`, `D55`, `D99`, `D08`).
bool IsSearchTable(const QString& table);

/// The range condition of a table under a scale model (" where F1<=30" ...), or "".
QString RangeCondition(const QString& table, int scaleModel);
/// The order clause of a table (" order by +F1" ...), or "" for the database's order.
QString OrderClause(const QString& table);

/// A piece of SQL with the values of its `?` parameters.
struct SqlFilter
{
    QString sql;
    QVariantList params;
    bool isEmpty() const { return sql.isEmpty(); }
};

/// The number at the start of a text (blanks before it ignored); 0 when there is none.
qint64 LeadingNumber(const QString& text);

/// The quick search filter of a table: " where F1 >=" n for a text starting with a
/// number, else a `like` on `F2` that matches the typed text literally (its quotes,
/// wildcards and brackets lose any meaning). Empty for "", "*" and other tables.
SqlFilter SearchFilter(const QString& table, const QString& text);

/// The grid statement of a table and the columns it shows.
struct GridQuery
{
    QString sql;
    QVariantList params;
    QStringList missingColumns; // shown in the grid as empty columns
};

/// "select " + column list + " from " + table, then range condition, filter and
/// order. Columns marked `missing` are selected as empty values so that the grid's
/// column numbers stay those of the metadata.
GridQuery BuildGridQuery(
    const QString& table, const QList<FieldColumn>& columns, const SqlFilter& filter, int scaleModel);

/// Marks the columns that `table` of `db` does not have; returns their names.
QStringList MarkMissingColumns(datastore::Database& db, const QString& table, QList<FieldColumn>& columns);

/// Entries of a value list: stored value and shown text.
using ValueList = QList<QPair<QVariant, QString>>;

/// The value list of an upper-grid column. Throws DbException when the table is missing.
ValueList ReadValueList(const datastore::DatabaseSet& dbs, const QString& valueTable);
/// The value list of a statistics column: 0 : "?" first (not for `MWST`, `WGR`),
/// then `Nr` : `Text`.
ValueList ReadStatisticsValueList(datastore::Database& data, const QString& valueTable);

/// Builds the browser's report list: copies the template "kavrtemp.db" of the program
/// folder to the workstation folder, opens it as the temporary database of `dbs` and
/// fills its `D01` from the system database's `D01` rows with `Option` 0 (the name
/// column holding the text of its number). Throws DbException or returns false with
/// `problem` set when the template cannot be copied.
bool BuildReportList(datastore::DatabaseSet& dbs, const QString& programPath,
    const QString& workstationFolder, QString* problem = nullptr);

} // namespace kavrel::editing
