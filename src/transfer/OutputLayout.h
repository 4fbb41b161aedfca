#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kavrel::datastore {
class Recordset;
class RowCursor;
} // namespace kavrel::datastore

namespace kavrel::transfer {

class BuildContext;
class RecordBuffer;
class RowFields;

/// One row of the layout table `output`.
struct LayoutField
{
    int fieldnr = 0;
    int otype = 0;
    int olen = 0;
    QString ofield; // "-" for a constant field, else the zero-based source column
    int column = -1; // the source column, -1 for a constant field
    QString oextra; // "", "NL" or text to follow the field
};

/// The rows of one layout of `output` in field order.
class OutputLayout
{
public:
    /// Reads "select * from output where version=… and table = '…' order by + fieldnr"
    /// from the system database of `ctx`. A missing layout gives an empty layout; a
    /// missing system database or table is reported as an error of `name`.
    static OutputLayout read(BuildContext& ctx, const QString& name, int version);

    QString name() const { return m_name; }
    bool isEmpty() const { return m_fields.isEmpty(); }
    const QList<LayoutField>& fields() const { return m_fields; }

    /// Checks that every source column exists in `rs`; reports an error otherwise.
    bool fitsColumns(BuildContext& ctx, const datastore::Recordset& rs, const QString& table) const;
    bool fitsColumns(BuildContext& ctx, const datastore::RowCursor& cursor, const QString& table) const;

    /// Appends the text of a field of the common types (table below) for the
    /// current row of `rs`; returns false for any other type, which the caller
    /// handles itself. `plusField` enables the constant type 10.
    ///
    ///   constant  0 zeros, 1 spaces, 10 zeros and "+"
    ///   column    0 16-bit integer (null 0), 1 text trimmed (null: spaces), 2 number (null 0)
    static bool commonField(const LayoutField& field, const datastore::Recordset& rs, RowFields& row,
        QByteArray& out, bool plusField = true);
    /// The same for the current row of a cursor, into a record buffer.
    static bool commonField(const LayoutField& field, const datastore::RowCursor& cursor, RowFields& row,
        RecordBuffer& out, bool plusField = true);
    /// The text that `oextra` puts after a field: CR LF for "NL", else the text trimmed.
    static QByteArray extra(const LayoutField& field);
    /// Name of a field in messages: the source column's name or "field <fieldnr>".
    static QString fieldName(const LayoutField& field, const datastore::Recordset& rs);
    static QString fieldName(const LayoutField& field, const datastore::RowCursor& cursor);

private:
    bool fitsColumnCount(BuildContext& ctx, int columns, const QString& table) const;

    QString m_name;
    QList<LayoutField> m_fields;
};

} // namespace kavrel::transfer
