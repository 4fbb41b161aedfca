/*
 * Reads the field layouts of transfer records from the output table of the system database, and
 * writes single layout fields into a record. read loads the fields of one table and version in
 * fieldnr order. fitsColumns then checks, before commonField is used with a row, that every column
 * a field names exists. commonField has one form for a Recordset writing into a QByteArray and one
 * for a RowCursor writing into a RecordBuffer, and both fill fields by the same rules. It returns
 * false for types it does not handle, leaving them to the caller, and extra gives the text
 * appended after a field.
 */
#include "transfer/OutputLayout.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "transfer/RecordFrame.h"
#include "transfer/RecordOutput.h"

namespace kavrel::transfer {

OutputLayout OutputLayout::read(BuildContext& ctx, const QString& name, int version)
{
    OutputLayout layout;
    layout.m_name = name;
    if (!ctx.sysDb) {
        ctx.error(name, QStringLiteral("no system database for the layout"));
        return layout;
    }
    try {
        // The table name is bound as a parameter, while the version is written into the query.
        // Columns are read by position: 2 fieldnr, 3 otype, 4 olen, 5 ofield, 6 oextra.
        auto rs = ctx.sysDb->openRecordset(QStringLiteral("select * from output where version=")
                + QString::number(version) + QStringLiteral(" and table = ? order by + fieldnr"),
            datastore::RecordsetType::Snapshot, { name });
        for (; !rs->eof(); rs->moveNext()) {
            LayoutField field;
            field.fieldnr = int(IntegerOf(rs->value(2)));
            field.otype = int(IntegerOf(rs->value(3)));
            // A negative length counts as 0, so the fills and QByteArray sizes below never get a
            // negative count.
            field.olen = qMax(0, int(IntegerOf(rs->value(4))));
            field.ofield = TextOf(rs->value(5)).trimmed();
            // "-" marks a constant field and keeps the column LayoutField starts with. A number of
            // 0 or more is a column index. Any other text, such as "F3", becomes -2 so that
            // fitsColumnCount reports it.
            if (field.ofield != QLatin1String("-")) {
                bool ok = false;
                const int column = field.ofield.toInt(&ok);
                field.column = ok && column >= 0 ? column : -2; // -2: not a column number
            }
            field.oextra = TextOf(rs->value(6));
            layout.m_fields.append(field);
        }
    } catch (const datastore::DbException& e) {
        ctx.error(name, QStringLiteral("layout table output: ") + e.description());
        // A failed query empties the layout, so callers that test isEmpty write nothing for the
        // table.
        layout.m_fields.clear();
    }
    return layout;
}

bool OutputLayout::fitsColumns(BuildContext& ctx, const datastore::Recordset& rs, const QString& table) const
{
    return fitsColumnCount(ctx, rs.fieldCount(), table);
}

bool OutputLayout::fitsColumns(
    BuildContext& ctx, const datastore::RowCursor& cursor, const QString& table) const
{
    return fitsColumnCount(ctx, cursor.columnCount(), table);
}

// Names used in refusal messages: the column name when the index lies within the row, otherwise
// "field " and fieldnr, for example "field 4".
QString OutputLayout::fieldName(const LayoutField& field, const datastore::RowCursor& cursor)
{
    if (field.column >= 0 && field.column < cursor.columnCount()) {
        return cursor.columnName(field.column);
    }
    return QStringLiteral("field %1").arg(field.fieldnr);
}

bool OutputLayout::commonField(const LayoutField& field, const datastore::RowCursor& cursor, RowFields& row,
    RecordBuffer& out, bool plusField)
{
    const int n = field.olen;
    // For constant fields, type 0 gives olen zeros and type 1 gives olen spaces. Type 10 gives
    // olen zeros and a '+' (olen + 1 characters), but only when plusField is set. Other constant
    // types return false for the caller.
    if (field.column < 0) {
        switch (field.otype) {
        case 0:
            out.fill('0', n);
            return true;
        case 1:
            out.fill(' ', n);
            return true;
        case 10:
            if (!plusField) {
                return false;
            }
            out.fill('0', n);
            out.append('+');
            return true;
        default:
            return false;
        }
    }
    const int start = out.size();
    switch (field.otype) {
    case 0: {
        const qint64 value = IntegerOf(cursor, field.column);
        // An out-of-range value refuses the row yet is still written clamped, for example 40000 as
        // 32767, so later fields keep their place. Padded text longer than olen is refused as
        // well, and the longer text stays appended.
        if (value < -32768 || value > 32767) {
            row.refuse(fieldName(field, cursor),
                QStringLiteral("the value %1 is outside the 16-bit range").arg(value));
        }
        out.appendPadNum(double(qBound(qint64(-32768), value, qint64(32767))), n);
        if (out.size() - start > n) {
            row.refuse(fieldName(field, cursor),
                QStringLiteral("the value %1 does not fit its %2 characters").arg(value).arg(n));
        }
        return true;
    }
    case 1:
        switch (cursor.kind(field.column)) {
        case datastore::CellKind::Null:
            out.fill(' ', n);
            break;
        // Real cells are written from the value's string, converted to UTF-8, rather than through
        // cursor.text.
        case datastore::CellKind::Real: // a number's text as the record set's value gives it
            row.text(
                out, cursor.value(field.column).toString().toUtf8(), n, true, true, fieldName(field, cursor));
            break;
        default:
            row.text(out, cursor.text(field.column), n, true, true, fieldName(field, cursor));
            break;
        }
        return true;
    case 2: {
        const double value = NumberOf(cursor, field.column);
        out.appendPadNum(value, n);
        if (out.size() - start > n) {
            row.refuse(fieldName(field, cursor),
                QStringLiteral("the value %1 does not fit its %2 characters").arg(value).arg(n));
        }
        return true;
    }
    default:
        // Types other than 0, 1 and 2 are left to the caller, as OutputD14 does for 29, 30 and 31.
        return false;
    }
}

bool OutputLayout::fitsColumnCount(BuildContext& ctx, int columns, const QString& table) const
{
    // Stops at the first bad field, so one error is reported per layout. A field naming column 7
    // of a 7-column table fails, because indices start at 0.
    for (const LayoutField& field : m_fields) {
        if (field.column == -2 || field.column >= columns) {
            ctx.error(table,
                QStringLiteral("layout %1 field %2 names column \"%3\", which the table does not have")
                    .arg(m_name)
                    .arg(field.fieldnr)
                    .arg(field.ofield));
            return false;
        }
    }
    return true;
}

QString OutputLayout::fieldName(const LayoutField& field, const datastore::Recordset& rs)
{
    if (field.column >= 0 && field.column < rs.fieldCount()) {
        return rs.fieldName(field.column);
    }
    return QStringLiteral("field %1").arg(field.fieldnr);
}

bool OutputLayout::commonField(
    const LayoutField& field, const datastore::Recordset& rs, RowFields& row, QByteArray& out, bool plusField)
{
    const int n = field.olen;
    if (field.column < 0) {
        switch (field.otype) {
        case 0:
            out.append(QByteArray(n, '0'));
            return true;
        case 1:
            out.append(QByteArray(n, ' '));
            return true;
        case 10:
            if (!plusField) {
                return false;
            }
            out.append(QByteArray(n, '0'));
            out.append('+');
            return true;
        default:
            return false;
        }
    }
    switch (field.otype) {
    case 0: {
        const qint64 value = IntegerOf(rs.value(field.column));
        // These are the same rules as the RowCursor form, except that the padded digits are built
        // first and measured before they are appended.
        if (value < -32768 || value > 32767) {
            row.refuse(
                fieldName(field, rs), QStringLiteral("the value %1 is outside the 16-bit range").arg(value));
        }
        const QByteArray digits = PadInt(int(qBound(qint64(-32768), value, qint64(32767))), n);
        if (digits.size() > n) {
            row.refuse(fieldName(field, rs),
                QStringLiteral("the value %1 does not fit its %2 characters").arg(value).arg(n));
        }
        out.append(digits);
        return true;
    }
    case 1: {
        const QVariant value = rs.value(field.column);
        // Null prints as olen spaces; any other value, numbers included, goes through its string
        // form.
        if (value.isNull()) {
            out.append(QByteArray(n, ' '));
        } else {
            row.text(out, value.toString(), n, true, true, fieldName(field, rs));
        }
        return true;
    }
    case 2: {
        const double value = NumberOf(rs.value(field.column));
        const QByteArray digits = PadNum(value, n);
        if (digits.size() > n) {
            row.refuse(fieldName(field, rs),
                QStringLiteral("the value %1 does not fit its %2 characters").arg(value).arg(n));
        }
        out.append(digits);
        return true;
    }
    default:
        return false;
    }
}

QByteArray OutputLayout::extra(const LayoutField& field)
{
    if (field.oextra.isEmpty()) {
        return {};
    }
    // "NL" ends the field with the two bytes of LineEnd. It is compared untrimmed, while any other
    // extra text is trimmed and sent as Latin-1.
    if (field.oextra == QLatin1String("NL")) {
        return QByteArray(LineEnd, 2);
    }
    return field.oextra.trimmed().toLatin1();
}

} // namespace kavrel::transfer
