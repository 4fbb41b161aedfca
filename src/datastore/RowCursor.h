#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <memory>

namespace kavrel::datastore {

/// How a cell is stored.
enum class CellKind { Null, Integer, Real, Text, Blob };

/// A forward-only read of a statement's rows for bulk work (record export, grid
/// pages, intake). Columns are resolved once by name; each cell is read as an
/// integer, a number or a view of its text, with no QVariant per cell.
///
/// Every engine backend provides its own cursor behind this interface (SQLite
/// walks its native statement; the QtSql form serves any other driver). The
/// cursor stops working (3420) when its database closes.
class RowCursor
{
public:
    virtual ~RowCursor();
    RowCursor(const RowCursor&) = delete;
    RowCursor& operator=(const RowCursor&) = delete;

    /// Moves to the next row, to the first on the first call; false after the last.
    virtual bool next() = 0;
    /// Rows moved to so far.
    qint64 rowNumber() const { return m_rows; }

    int columnCount() const { return int(m_names.size()); }
    const QString& columnName(int column) const { return m_names[column]; }
    /// The position of a column, not case-sensitive; -1 when missing.
    int column(const QString& name) const { return m_byName.value(name.toLower(), -1); }
    /// The positions of `names` in their order; a missing name gives -1 and is
    /// appended to `missing`.
    QList<int> columns(const QStringList& names, QStringList* missing = nullptr) const;

    /// The cells of the current row. A column of -1 reads as null.
    virtual CellKind kind(int column) const = 0;
    bool isNull(int column) const { return kind(column) == CellKind::Null; }
    /// The stored integer; a real is truncated, a text gives 0, null gives 0.
    virtual qint64 integer(int column) const = 0;
    /// The stored number; a text gives 0, null gives 0.
    virtual double real(int column) const = 0;
    /// The cell as UTF-8 text (a number as its decimal text, null as empty),
    /// valid until the next call of `next()`.
    virtual QByteArrayView text(int column) const = 0;
    /// The cell as a record set gives it (dates of date columns stay text here).
    QVariant value(int column) const;

protected:
    RowCursor() = default;
    /// A real read as an integer: cut towards zero; beyond the integers, 0.
    static qint64 truncated(double value) { return std::fabs(value) < 9.0e18 ? qint64(value) : 0; }
    void setColumnNames(const QStringList& names);
    void countRow() { ++m_rows; }

private:
    QStringList m_names;
    QHash<QString, int> m_byName; // lower-case name -> first position
    qint64 m_rows = 0;
};

} // namespace kavrel::datastore
