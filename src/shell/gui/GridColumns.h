#pragma once

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::shell {

enum class GridAggregate { None, Count, Sum, Average, Min, Max };

/// The grid's one rule for "is this a number": integer and floating-point values
/// are, and so is a Boolean, as the databases store it (true = -1, false = 0);
/// with `readText` a text holding a number counts too. The number goes to `out`.
bool GridNumber(const QVariant& value, double* out = nullptr, bool readText = true);

/// Stored value -> shown text of a value-list column, in list order.
class GridValueList
{
public:
    void add(const QVariant& value, const QString& text);
    bool isEmpty() const { return m_entries.isEmpty(); }
    int size() const { return int(m_entries.size()); }
    /// The text of a stored value; numbers match numerically ("1" = 1 = 1.0).
    /// `found` is false (and the text empty) when the value is not in the list.
    QString text(const QVariant& value, bool* found = nullptr) const;
    const QList<QPair<QVariant, QString>>& entries() const { return m_entries; }

private:
    static QString keyOf(const QVariant& value);
    QList<QPair<QVariant, QString>> m_entries;
    QHash<QString, QString> m_byKey;
};

/// One column of the grid.
struct GridColumn
{
    QString key; // column name of the query (`dbfname`), not case-sensitive
    QString caption;
    int width = 0; // pixels, 0 = automatic
    Qt::Alignment alignment = {}; // empty: numbers right, everything else left
    /// "0.00", "0.000", "#0.00", "0" (decimals after the point), "Short Date",
    /// "Short Time", or empty (as stored).
    QString format;
    double divisor = 0; // shown value = stored value / divisor when not 0
    bool checkBox = false; // 0 unticked, anything else ticked
    GridValueList valueList; // shown instead of the stored value when not empty
    bool visible = true;
    bool editable = false;
    int fieldNr = 0; // metadata position, for reference only
    int type = 0; // metadata type code, 0 when not from metadata

    /// The shown text of a stored value (value list, divisor, format); Null is "".
    QString displayText(const QVariant& value) const;
};

/// Grid alignment codes of the `field` metadata: 1 left, 2 centre, 3 right, others automatic.
Qt::Alignment GridAlignment(int code);

using GridColumnSet = QList<GridColumn>;

struct GridSortKey
{
    QString key;
    Qt::SortOrder order = Qt::AscendingOrder;
};

struct GridRowStyle
{
    QBrush foreground;
    QBrush background;
    QFont font;
    bool hasFont = false;
};

/// How `GridEX::setColumnsFromField` turns `field` rows into columns.
struct GridFieldOptions
{
    /// Captions: true = `name` is a text number (`GetResText`), false = the stored text itself.
    bool translateCaptions = true;
    /// Value tables are read from this database (`Nr`, `Text`, "order by +nr"). When
    /// null and no `valueList` function is given, value-list columns show stored values.
    datastore::Database* valueDb = nullptr;
    /// Builds the value list of a value table; overrides `valueDb`. Return an empty
    /// list for "no value list".
    std::function<GridValueList(const QString& valueTable)> valueList;
    /// Value tables whose list starts with the entry 0 : "?" (when read through `valueDb`).
    bool leadingQuestionMark = false;
    QStringList noQuestionMarkTables; // exceptions to `leadingQuestionMark` (e.g. "MWST", "WGR")
    /// Column widths: `colw` twips -> pixels at this resolution.
    double dpi = 96.0;
};

/// One `field` row as the grid reads it.
struct GridFieldRow
{
    int fieldNr = 0;
    QString name;
    int type = 0;
    bool colShow = false;
    int colW = 0;
    int colAlign = 0;
    int colSort = 0;
    int group = 0;
    int groupSort = 0;
    QString dbfName;
    bool valueList = false;
    QString valueTable;
    bool edit = false;
};

/// Reading of the `field` metadata for grids.
class GridColumns
{
public:
    /// The `field` rows of a table in `fieldnr` order (all, shown or not).
    static QList<GridFieldRow> readFieldRows(datastore::Database& sysDb, const QString& table);
    /// The column of a shown `field` row (caption, width, alignment, format, check box, value list).
    static GridColumn columnOf(const GridFieldRow& row, const GridFieldOptions& options);
    /// Number format of a type code: 11/111/32 "0.00", 18/38 "0.000", 36 "0.000000", else "".
    static QString formatOfType(int type);
    /// Divisor of a type code: 32 -> 100, 38 -> 10000, 36 -> 1000000, else 0.
    static double divisorOfType(int type);
    /// The caption of a `name` value: text number (plus optional tag, dropped) -> text.
    static QString captionOf(const QString& name, bool translate);
    /// `Nr` : `Text` of a value table in `db`, ordered by +nr; optionally led by 0 : "?".
    static GridValueList readValueTable(
        datastore::Database& db, const QString& valueTable, bool leadingQuestionMark);
};

} // namespace kavrel::shell
