/*
 * Builds the record editor's drop-down and check list entries from a field row's ';'-separated
 * flag, and finds the entry that shows a stored value. Source lists read a table named in the
 * flag. They show each row as a zero-padded number, optionally followed by " : " and a text
 * column. Fixed lists pair values and texts from the flag itself. CurrentListEntry must get
 * entries built from the same row, since it rereads the flag to know their layout.
 */
#include "editing/RecordEditorLists.h"

#include "datastore/Recordset.h"
#include "editing/FieldTypes.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <cmath>

namespace kavrel::editing {

using datastore::Database;
using datastore::Recordset;
using datastore::RecordsetType;

namespace {

    QString field(const QString& flag, int n)
    {
        return shell::GetField(flag, QStringLiteral(";"), n);
    }

    // A list text that is a number names a text.
    QString listText(const QString& text)
    {
        // Only a text that is wholly a positive integer is replaced: " 7 " becomes resource text
        // 7, while "0" or "7a" come back as given.
        const QString trimmed = text.trimmed();
        bool ok = false;
        const int number = trimmed.toInt(&ok);
        return (ok && number > 0) ? shell::GetResText(number) : text;
    }

    bool sameNumber(const QString& a, const QString& b)
    {
        return std::fabs(NumericValue(a) - NumericValue(b)) < 1e-9;
    }

    QString valueText(const QVariant& value)
    {
        if (value.isNull() || !value.isValid()) {
            return QString();
        }
        // Whole doubles print without a fraction, so a stored 5.0 gives "5"; null or invalid
        // values give an empty text.
        if (value.typeId() == QMetaType::Double) {
            const double v = value.toDouble();
            if (std::fabs(v - std::round(v)) < 1e-9) {
                return QString::number(qlonglong(std::round(v)));
            }
        }
        return value.toString();
    }

} // namespace

QList<ListEntry> SourceListEntries(Database& data, Database& sys, const FieldRow& row)
{
    QList<ListEntry> entries;
    // Flag fields: 1 is the table, 2 the text column, 3 the number column, and 4 equal to 1 adds a
    // "not selected" first entry with value 0.
    const QString source = field(row.flag, 1).trimmed();
    const int textColumn = int(NumericValue(field(row.flag, 2)));
    const int numberColumn = int(NumericValue(field(row.flag, 3)));
    const bool notSelected = NumericValue(field(row.flag, 4)) == 1;
    if (notSelected) {
        entries.append({ shell::GetResText(1605), 0 });
    }
    // Names compare case-insensitively. WAAGEN, D16X, SECLOGO and KEYBOARD are read from sys, and
    // names without a case here get no order by.
    const QString upper = source.toUpper();
    Database* db = &data;
    QString order;
    if (upper == QLatin1String("WAAGEN") || upper == QLatin1String("D16X")) {
        db = &sys;
        order = QStringLiteral("+F1");
    } else if (upper == QLatin1String("SECLOGO")) {
        db = &sys;
        order = QStringLiteral("+nr");
    } else if (upper == QLatin1String("KEYBOARD")) {
        db = &sys;
        order = QStringLiteral("+F0");
    } else if (upper == QLatin1String("D051")) {
        order = QStringLiteral("+nr");
    } else if (upper == QLatin1String("D02") || upper == QLatin1String("D10") || upper == QLatin1String("D91")
        || upper == QLatin1String("D92") || upper == QLatin1String("D93")) {
        order = QStringLiteral("+F1");
    }
    // the source must be a table of its database, never a statement
    if (source.isEmpty() || !db->hasTable(source)) {
        return entries;
    }
    QString sql = QStringLiteral("select * from %1").arg(source);
    if (!order.isEmpty()) {
        sql += QStringLiteral(" order by ") + order;
    }
    auto rs = db->openRecordset(sql, RecordsetType::Snapshot);
    const bool d94 = upper == QLatin1String("D94");
    const bool d12 = upper == QLatin1String("D12");
    while (!rs->eof()) {
        ListEntry entry;
        const QVariant number = numberColumn < rs->fieldCount() ? rs->value(numberColumn) : QVariant();
        // The number is padded to at least two digits: 7 gives "07" and 123 stays "123". A missing
        // number column reads as 0 and gives "00".
        entry.text
            = QStringLiteral("%1").arg(qlonglong(NumericValue(valueText(number))), 2, 10, QLatin1Char('0'));
        entry.value = number;
        // Text column 0 means no text part. D94 texts are resource numbers, and a D12 value of 7
        // is shown as "7.00 %".
        if (textColumn > 0 && textColumn < rs->fieldCount()) {
            const QVariant text = rs->value(textColumn);
            QString shown;
            if (d94) {
                shown = shell::GetResText(text.toInt());
            } else if (d12) {
                shown = QString::number(text.toDouble(), 'f', 2) + QStringLiteral(" %");
            } else {
                shown = valueText(text);
            }
            entry.text += QStringLiteral(" : ") + shown;
        }
        entries.append(entry);
        rs->moveNext();
    }
    return entries;
}

// Reads value;text pairs, e.g. "1;On;2;Off" gives "1 : On" and "2 : Off" with values "1" and "2";
// a trailing unpaired part is dropped.
QList<ListEntry> FixedListEntries(const FieldRow& row)
{
    QList<ListEntry> entries;
    const QStringList parts = row.flag.split(QLatin1Char(';'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString value = parts.at(i).trimmed();
        entries.append({ value + QStringLiteral(" : ") + listText(parts.at(i + 1)), value });
    }
    return entries;
}

int CurrentListEntry(const FieldRow& row, const QList<ListEntry>& entries, const QVariant& value)
{
    const QString text = valueText(value);
    // Fixed lists compare values numerically. An empty or unmatched value selects the first entry,
    // so -1 comes only from an empty list.
    if (row.type == FieldType::FixedList) {
        for (int i = 0; i < entries.size(); ++i) {
            if (!text.trimmed().isEmpty() && sameNumber(entries.at(i).value.toString(), text)) {
                return i;
            }
        }
        return entries.isEmpty() ? -1 : 0;
    }
    const int textColumn = int(NumericValue(field(row.flag, 2)));
    const bool notSelected = NumericValue(field(row.flag, 4)) == 1;
    // Starting past the "not selected" entry keeps it out of the match. An unmatched value falls
    // back to that entry, or gives -1 when the list has none.
    const int first = notSelected ? 1 : 0;
    for (int i = first; i < entries.size(); ++i) {
        const QString entry = entries.at(i).text;
        // With a text column, entries match by their leading number ("05 : x" matches "5").
        // Without one, the padded number must equal the stored text exactly.
        if (textColumn > 0) {
            if (!text.trimmed().isEmpty() && sameNumber(entry, text)) {
                return i;
            }
        } else if (entry == text) {
            return i;
        }
    }
    return notSelected ? 0 : -1;
}

QStringList CheckListEntries(Database& data, const FieldRow& row, int store)
{
    QStringList entries;
    if (row.type == FieldType::FlagCheckList) {
        for (const QString& part : row.flag.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            entries.append(listText(part));
        }
        return entries;
    }
    if (row.type == FieldType::VatCheckList) {
        // Only D12 is read, and only when field 1 names it and the table exists; the row used is
        // the one whose F0 equals store.
        if (field(row.flag, 1).trimmed().compare(QLatin1String("D12"), Qt::CaseInsensitive) != 0
            || !data.hasTable(QStringLiteral("D12"))) {
            return entries;
        }
        auto rs = data.openRecordset(
            QStringLiteral("select * from D12 where F0=?"), RecordsetType::Snapshot, { store });
        if (rs->eof()) {
            return entries;
        }
        // Columns 3 to 10 hold rates in hundredths: 700 gives " 07.00 %".
        for (int i = 3; i <= 10 && i < rs->fieldCount(); ++i) {
            const double rate = rs->value(i).toDouble() / 100.0;
            entries.append(QLatin1Char(' ') + QStringLiteral("%1").arg(rate, 5, 'f', 2, QLatin1Char('0'))
                + QStringLiteral(" %"));
        }
        return entries;
    }
    if (row.type == FieldType::QueryCheckList) {
        // the query text is metadata of the system database
        const QString sql
            = QStringLiteral("select * from ") + field(row.flag, 1) + field(row.flag, 2) + field(row.flag, 3);
        // Fields 1 to 3 are joined without separators into the query above; field 4 is the column,
        // 5 the format and 6 the divisor.
        const int column = int(NumericValue(field(row.flag, 4)));
        const QString format = field(row.flag, 5);
        const double divisor = NumericValue(field(row.flag, 6));
        auto rs = data.openRecordset(sql, RecordsetType::Snapshot);
        while (!rs->eof()) {
            const QVariant v = column < rs->fieldCount() ? rs->value(column) : QVariant();
            // A non-zero divisor truncates toward zero, and an all-zero format pads to its length:
            // 500 with divisor 100 and format "000" gives "005". A zero divisor shows the raw
            // value.
            if (divisor != 0) {
                const qlonglong whole = qlonglong(v.toDouble() / divisor);
                if (!format.isEmpty() && format.count(QLatin1Char('0')) == format.size()) {
                    entries.append(QStringLiteral("%1").arg(whole, int(format.size()), 10, QLatin1Char('0')));
                } else {
                    entries.append(QString::number(whole));
                }
            } else {
                entries.append(valueText(v));
            }
            rs->moveNext();
        }
    }
    return entries;
}

} // namespace kavrel::editing
