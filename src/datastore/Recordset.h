#pragma once

#include "datastore/Database.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

namespace kavrel::datastore {

/// A set of rows with a current position, in the three kinds the callers use.
/// Rows are fetched lazily; `recordCount()` is exact after `moveLast()`.
/// Field access is by column name (not case-sensitive) or by position from 0;
/// an empty value is a null QVariant.
class Recordset
{
public:
    ~Recordset();

    RecordsetType type() const;
    bool bof() const;
    bool eof() const;
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    void move(int rows);
    int recordCount() const;
    int absolutePosition() const; // from 0, -1 when there is no current row
    void setAbsolutePosition(int position); // 3021 when there is no such row

    /// Finds the first row (from the start) that matches a Jet criterion such
    /// as "F1 = 5" or "F2 like 'A*'"; returns false and leaves the position
    /// unchanged on no match (`noMatch()` then is true).
    bool findFirst(const QString& criterion, const QVariantList& params = {});
    bool findNext(const QString& criterion, const QVariantList& params = {});
    bool findPrevious(const QString& criterion, const QVariantList& params = {});
    bool findLast(const QString& criterion, const QVariantList& params = {});
    bool noMatch() const;
    /// Seeks on the named index of a table record set ("=", ">=", ...).
    /// After a seek the table record set runs in the order of that index.
    bool seek(const QString& index, const QString& op, const QVariantList& keys);
    /// Puts a table record set into the order of the named index (empty: table order).
    void setIndex(const QString& index);
    QString index() const;

    QByteArray bookmark() const;
    void setBookmark(const QByteArray& bookmark);
    /// The bookmark of the row written by the last `update()` (for example a new row).
    QByteArray lastModified() const;
    bool isUpdatable() const;

    int fieldCount() const;
    QString fieldName(int position) const;
    int fieldIndex(const QString& name) const; // -1 when missing
    ColumnType fieldType(int position) const;
    int fieldSize(int position) const;
    QVariant value(int position) const;
    QVariant value(const QString& name) const; // throws 3265 when missing
    void setValue(int position, const QVariant& value);
    void setValue(const QString& name, const QVariant& value);

    /// `addNew` fills the columns' default values; the current row does not
    /// change by adding (as in Jet), `lastModified()` finds the new row.
    void addNew();
    void edit();
    bool isEditing() const; // an addNew or edit is pending
    void update(); // writes the pending add or edit
    void cancelUpdate();
    void remove(); // deletes the current row
    void requery();
    /// A cursor over the rows of this record set's statement as they are now, in
    /// its order, from the first; the record set's own position does not move.
    std::unique_ptr<RowCursor> openCursor(CursorForm form = CursorForm::Native) const;
    /// The number of rows; counted by the engine, without reading every key,
    /// while a set opened with KeyReading::OnFirstUse has not read them. The
    /// position does not move.
    int countRows() const;
    /// No rows; asks the engine for one row while the keys are not read.
    bool isEmpty() const;
    void close();

    struct Private;

private:
    explicit Recordset(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
    friend class Database;
};

} // namespace kavrel::datastore
