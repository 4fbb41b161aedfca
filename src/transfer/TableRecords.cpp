/*
 * Turns the rows of the scale master tables into fixed-format records and hands them to a
 * RecordSink. Each writer walks its rows with WalkRows, opens each row with RowFields::begin,
 * formats the row's fields into a buffer, and keeps that buffer only when finish() accepts the
 * row, so a refused row adds nothing to any record. Some tables write one record per row. Others
 * pack several entries behind a shared header, through Grouped or a running QByteArray, and emit
 * the record once it is full or the rows end. D03, D15 and D21 take their fields from an
 * OutputLayout read for the table and version. D99 builds one byte stream and cuts it into
 * 120-byte records itself instead of using PadRecord.
 */
#include "transfer/TableRecords.h"

#include "datastore/Database.h"
#include "transfer/BuilderSupport.h"
#include "transfer/OutputLayout.h"
#include "transfer/RecordFrame.h"

#include <QHash>

#include <algorithm>
#include <functional>

namespace kavrel::transfer {

using detail::At;
using detail::ResolveColumns;
using detail::WalkRows;

namespace {

    /// Entries of fixed count per record behind one header.
    class Grouped
    {
    public:
        // Entries are collected into m_current behind a copy of `header`; a full record is padded
        // with `filler` before it reaches the sink.
        Grouped(RecordSink& sink, QByteArray header, int perRecord, char filler = '0')
            : m_sink(sink)
            , m_header(std::move(header))
            , m_perRecord(perRecord)
            , m_filler(filler)
        {
        }

        // The first entry of a record starts it with the header, and the entry that brings the
        // count to m_perRecord sends it. For example, with 2 per record, entries 1-2 form record
        // one and entry 3 opens record two.
        void add(const QByteArray& entry)
        {
            if (m_entries == 0) {
                m_current = m_header;
            }
            m_current.append(entry);
            if (++m_entries == m_perRecord) {
                flush();
            }
        }
        int entries() const { return m_entries; }
        // Adds text that does not count as an entry. It is only meaningful while a record is open
        // (entries() > 0), since flush discards an open buffer that holds no entries.
        void append(const QByteArray& text) { m_current.append(text); }
        void flush()
        {
            // A buffer without entries is never sent, so a trailing flush after an exact multiple
            // of m_perRecord emits nothing.
            if (m_entries > 0) {
                m_sink.addRecord(PadRecord(m_current, m_filler));
            }
            m_entries = 0;
            m_current.clear();
        }

    private:
        RecordSink& m_sink;
        QByteArray m_header;
        int m_perRecord;
        char m_filler;
        int m_entries = 0;
        QByteArray m_current;
    };

    /// The row's key for messages: `F1` when the table has it, else the row number.
    QVariant RowKey(const datastore::Recordset& rs, int keyColumn, int rowNumber)
    {
        // The row number is 1-based and counts every row walked, including refused ones.
        return keyColumn >= 0 ? rs.value(keyColumn) : QVariant(rowNumber);
    }

    using SpecialField = std::function<bool(const LayoutField&, QByteArray&)>;

    /// The fields of the current row by a layout, each followed by its `oextra`.
    QByteArray LayoutRowText(const OutputLayout& layout, const datastore::Recordset& rs, RowFields& row,
        const SpecialField& special = {})
    {
        QByteArray text;
        for (const LayoutField& field : layout.fields()) {
            // commonField writes the fields every layout knows. `special` gets only the fields
            // commonField left unwritten, and its return value is ignored.
            if (!OutputLayout::commonField(field, rs, row, text) && special) {
                special(field, text);
            }
            // The extra text follows every field, whether commonField, `special` or neither wrote
            // it.
            text.append(OutputLayout::extra(field));
        }
        return text;
    }

    /// `D03` and `D15`: rows 1..`firstRows` in the first record, the rest in the second.
    void OutputLayoutTable(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString& name,
        int version, const QByteArray& header, int firstRows)
    {
        const OutputLayout layout = OutputLayout::read(ctx, name, version);
        // An empty or ill-fitting layout ends the table without a record.
        if (layout.isEmpty() || !layout.fitsColumns(ctx, rs, name)) {
            return;
        }
        const int keyColumn = rs.fieldIndex(QStringLiteral("F1"));
        RowFields row(ctx, name);
        QByteArray record = header;
        int rowNumber = 0;
        WalkRows(rs, ctx, [&] {
            ++rowNumber;
            // Rows past `firstRows` all go into one second record; there is no third. With
            // firstRows 8 and 12 rows, rows 1-8 form record one and rows 9-12 form record two.
            if (rowNumber == firstRows + 1) {
                sink.addRecord(PadRecord(record, '0'));
                record = header;
            }
            row.begin(RowKey(rs, keyColumn, rowNumber));
            const QByteArray text = LayoutRowText(layout, rs, row);
            // The width is checked on the whole record so far, so a row that would overflow the
            // record is the one refused.
            row.checkWidth(record + text, QStringLiteral("layout ") + name);
            if (row.finish()) {
                record.append(text);
            }
        });
        // Rows that were walked but all refused still send the header-only record.
        if (rowNumber > 0) {
            sink.addRecord(PadRecord(record, '0'));
        }
    }

    QString TrimRight(const QString& text)
    {
        int n = int(text.size());
        // Only blanks are stripped; a trailing tab or line break stays.
        while (n > 0 && text[n - 1] == QLatin1Char(' ')) {
            --n;
        }
        return text.left(n);
    }

    int LimitOfD17(int model)
    {
        // The row limit for D17 by scale model. -1 means any number of rows is written.
        switch (model) {
        case 1:
        case 4:
            return 10;
        case 2:
            return 5;
        case 3:
            return 20;
        default:
            return -1;
        }
    }

} // namespace

void OutputD01(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D01");
    const QStringList names { QStringLiteral("Key"), QStringLiteral("Parameter"), QStringLiteral("P2") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    // Key records above the keys of the keyboard's type are left from a larger
    // type: the scale has no such key.
    const int keyboardColumn = rs.fieldIndex(QStringLiteral("F1"));
    // Caches the key count per keyboard number for this call, so each keyboard costs at most one
    // pair of queries.
    QHash<qint64, qint64> keysOf;
    auto keysOfKeyboard = [&](qint64 keyboard) -> qint64 {
        auto it = keysOf.constFind(keyboard);
        if (it != keysOf.cend()) {
            return *it;
        }
        // The keyboard's type comes from D91.F2 in the data database, and its key count from
        // keyboard.Keys in the system database. A missing type, a null or non-positive count, or a
        // DbException leaves -1, which is cached too.
        qint64 keys = -1; // unknown: every key record goes
        if (ctx.dataDb && ctx.sysDb) {
            try {
                const QVariant type
                    = ctx.dataDb->scalar(QStringLiteral("select F2 from D91 where F1=?"), { keyboard });
                if (!type.isNull()) {
                    const QVariant count = ctx.sysDb->scalar(
                        QStringLiteral("select Keys from keyboard where F0=?"), { IntegerOf(type) });
                    if (!count.isNull() && IntegerOf(count) > 0) {
                        keys = IntegerOf(count);
                    }
                }
            } catch (const datastore::DbException&) {
                // a system database without keyboard types says nothing about the keys
            }
        }
        keysOf.insert(keyboard, keys);
        return keys;
    };
    int surplus = 0;
    RowFields row(ctx, table);
    WalkRows(rs, ctx, [&] {
        const QVariant key = rs.value(col[0]);
        if (keyboardColumn >= 0) {
            const qint64 keys = keysOfKeyboard(IntegerOf(rs.value(keyboardColumn)));
            // Keys are 0-based. With 60 keys, keys 0-59 are sent, while key 60 and negative keys
            // are counted and skipped instead of refused.
            if (keys >= 0 && (IntegerOf(key) < 0 || IntegerOf(key) >= keys)) {
                ++surplus;
                return;
            }
        }
        row.begin(key);
        // Layout: key (3), Parameter (6), key + 80 (3), P2 (6). Key 5 gives "005" and then "085".
        QByteArray r = "005A00";
        row.num(r, key, 3, names[0]);
        row.num(r, rs.value(col[1]), 6, names[1]);
        row.num(r, IntegerOf(key) + 80, 3, names[0]);
        row.num(r, rs.value(col[2]), 6, names[2]);
        if (row.finish()) {
            sink.addRecord(PadRecord(r, '0'));
        }
    });
    // Skipped key records are reported once, as a count, not per row.
    if (surplus > 0) {
        ctx.skipped(
            table, QStringLiteral("%1 key records beyond the keys of the keyboard type").arg(surplus));
    }
}

void OutputD02(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D02");
    const QStringList names { QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3"),
        QStringLiteral("F4") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    RowFields row(ctx, table);
    // Two text entries per record; an odd last entry goes out alone at the final flush.
    Grouped group(sink, "00TL00", 2);
    WalkRows(rs, ctx, [&] {
        row.begin(rs.value(col[0]));
        QByteArray entry;
        row.num(entry, rs.value(col[0]), 3, names[0]);
        const QVariant value = rs.value(col[1]);
        // A null text becomes a field of 52 blanks, so the entry keeps its width.
        if (value.isNull()) {
            entry.append(QByteArray(52, ' '));
        } else {
            QString text = value.toString();
            // Tabs are turned into blanks first, so the only tabs left in the text are the markers
            // added below.
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QLatin1Char('\t'), QLatin1Char(' '));
            // When F4 is 1, trailing blanks are cut and the text ends with a tab; when F3 is 1, a
            // further tab follows. Both can apply, giving text followed by two tabs.
            if (NumberOf(rs.value(col[3])) == 1) {
                text = TrimRight(text) + QLatin1Char('\t');
            }
            if (NumberOf(rs.value(col[2])) == 1) {
                text += QLatin1Char('\t');
            }
            row.text(entry, text, 52, false, true, names[1]);
        }
        if (row.finish()) {
            group.add(entry);
        }
    });
    group.flush();
}

void OutputD03(
    datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString& Tabelle, int Version)
{
    OutputLayoutTable(rs, ctx, sink, Tabelle, Version, "00Z300", 8);
}

void OutputD15(
    datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString& Tabelle, int Version)
{
    OutputLayoutTable(rs, ctx, sink, Tabelle, Version, "00Z500", 5);
}

void OutputD12(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D12");
    const int keyColumn = rs.fieldIndex(QStringLiteral("F1"));
    if (keyColumn < 0) {
        ctx.error(table, QStringLiteral("the table has no column F1"));
        return;
    }
    RowFields row(ctx, table);
    // All rows share this one record after its 12-character head.
    QByteArray record = "00Z600"
                        "000000";
    int rows = 0;
    WalkRows(rs, ctx, [&] {
        ++rows;
        row.begin(rs.value(keyColumn));
        QByteArray entry;
        // F1 takes a single digit.
        row.num(entry, rs.value(keyColumn), 1, QStringLiteral("F1"));
        const QVariant value = At(rs, 1);
        // The value is read by position (the second column). Its name is only used in messages,
        // with "2" when the column is missing.
        const QString valueField = rs.fieldCount() > 1 ? rs.fieldName(1) : QStringLiteral("2");
        if (value.isNull()) {
            entry.append("00000");
        } else {
            row.num(entry, Hundredths(NumberOf(value)), 5, valueField);
        }
        // A row that would make the shared record too wide is refused; rows before it stay.
        row.checkWidth(record + entry, QStringLiteral("F1"));
        if (row.finish()) {
            record.append(entry);
        }
    });
    // No record at all when the table has no rows.
    if (rows > 0) {
        sink.addRecord(PadRecord(record, '0'));
    }
}

void OutputD13(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D13");
    const QStringList names { QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    RowFields row(ctx, table);
    Grouped group(sink, "00ZS00", 4);
    WalkRows(rs, ctx, [&] {
        row.begin(rs.value(col[0]));
        QByteArray entry;
        // The scale counts from 0: F1 1 is sent as 00. An F1 below 1 is refused, but its entry is
        // still built.
        const qint64 number = IntegerOf(rs.value(col[0])) - 1;
        if (number < 0) {
            row.refuse(names[0], QStringLiteral("the number must be 1 or more"));
        }
        row.num(entry, number, 2, names[0]);
        row.text(entry, rs.value(col[1]), 20, false, false, names[1]);
        row.num(entry, rs.value(col[2]), 2, names[2]);
        entry.append('0');
        if (row.finish()) {
            group.add(entry);
        }
    });
    // The closing "15" entry is appended only when the last record is partly filled. With exactly
    // 4, 8, … rows, the last record is sent by add and no closing entry follows.
    if (group.entries() > 0) {
        group.append("15" + QByteArray(20, ' ') + "000");
        group.flush();
    }
}

void OutputD17(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D17");
    const QStringList names { QStringLiteral("F1"), QStringLiteral("F2") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    // For example, model 2 gives limit 5: rows 1-3 form one record and rows 4-5 a second. Later
    // rows get no entry.
    const int limit = LimitOfD17(ctx.scaleModel);
    RowFields row(ctx, table);
    Grouped group(sink, "00X500", 3);
    int rows = 0;
    WalkRows(rs, ctx, [&] {
        // ++rows runs only when a limit exists, because of short-circuit evaluation.
        if (limit >= 0 && ++rows > limit) {
            return false;
        }
        row.begin(rs.value(col[0]));
        QByteArray entry;
        row.num(entry, rs.value(col[0]), 5, names[0]);
        row.text(entry, rs.value(col[1]), 26, false, false, names[1]);
        // F1 is written twice: in 5 digits at the front and in 2 digits after the text.
        row.num(entry, rs.value(col[0]), 2, names[0]);
        if (row.finish()) {
            group.add(entry);
        }
        return true;
    });
    group.flush();
}

void OutputD21(
    datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString& Tabelle, int Version)
{
    const OutputLayout layout = OutputLayout::read(ctx, Tabelle, Version);
    if (layout.isEmpty() || !layout.fitsColumns(ctx, rs, Tabelle)) {
        return;
    }
    const int keyColumn = rs.fieldIndex(QStringLiteral("F1"));
    RowFields row(ctx, Tabelle);
    QByteArray record;
    int rowNumber = 0;
    auto flush = [&] {
        // A record holding just its 6-character header (no row accepted since it opened) is
        // dropped. The first call, with an empty buffer, sends nothing.
        if (record.size() > 6) {
            sink.addRecord(PadRecord(record, '0'));
        }
        record.clear();
    };
    WalkRows(rs, ctx, [&] {
        // At most 20 rows are written. Rows beyond that get no entry, and false is returned to
        // WalkRows.
        if (++rowNumber > 20) {
            return false;
        }
        // A new record opens at rows 1, 5, 9, 13 and 17, so there are four rows per record and at
        // most five records.
        if ((rowNumber - 1) % 4 == 0) {
            flush();
            record = "004O00";
        }
        row.begin(RowKey(rs, keyColumn, rowNumber));
        const QByteArray text
            = LayoutRowText(layout, rs, row, [&](const LayoutField& field, QByteArray& out) {
                  // Field type 30 writes the row's number. Field type 31 writes the character of
                  // kCodes at the column's value (value 2 gives 'H'); null or out-of-range values
                  // write nothing.
                  if (field.otype == 30) {
                      out.append(PadInt(rowNumber, 1));
                  } else if (field.otype == 31 && field.column >= 0) {
                      static const char kCodes[] = "0NHAD";
                      const QVariant value = rs.value(field.column);
                      const qint64 v = IntegerOf(value);
                      if (!value.isNull() && v >= 0 && v <= 4) {
                          out.append(kCodes[v]);
                      }
                  }
                  return true;
              });
        row.checkWidth(record + text, QStringLiteral("layout ") + Tabelle);
        if (row.finish()) {
            record.append(text);
        }
        return true;
    });
    flush();
}

void OutputD22(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D22");
    // Columns are taken by position: the second holds the number and the third the text.
    if (rs.fieldCount() < 3) {
        ctx.error(table, QStringLiteral("the table needs three columns"));
        return;
    }
    const int keyColumn = rs.fieldIndex(QStringLiteral("F1"));
    const QString valueField = rs.fieldName(1);
    const QString textField = rs.fieldName(2);
    RowFields row(ctx, table);
    int rowNumber = 0;
    WalkRows(rs, ctx, [&] {
        ++rowNumber;
        const QVariant vValue = rs.value(1);
        const qint64 v = IntegerOf(vValue);
        // Only numbers 1-4 and 10-19 are sent. Other rows are dropped without a report, but still
        // count in rowNumber.
        if (vValue.isNull() || !((v >= 1 && v <= 4) || (v >= 10 && v <= 19))) {
            return;
        }
        row.begin(RowKey(rs, keyColumn, rowNumber));
        const QString text = CtrlCodes(TrimRight(TextOf(rs.value(2))), true);
        QByteArray textRecord = "00Z800";
        QByteArray parameterRecord = "00Z800";
        // Numbers 1-4 put the digit in the code, so 3 gives "0300" and "1300 ". Numbers 10-19
        // count from 1 after subtracting 9, so 12 gives "0003" and "1003" followed by 9 blanks.
        if (v <= 4) {
            textRecord += "0" + QByteArray::number(v) + "00";
            parameterRecord += "1" + QByteArray::number(v)
                + "00"
                  " ";
        } else {
            textRecord += "00" + FormatInt(v - 9, 2);
            parameterRecord += "10" + FormatInt(v - 9, 2) + QByteArray(9, ' ');
        }
        row.raw(textRecord, text, false, textField);
        textRecord.append(' ');
        // The text record is refused if it exceeds RecordWidth once its trailing blank is added.
        if (textRecord.size() > RecordWidth) {
            row.refuse(textField,
                QStringLiteral("the text has %1 characters, the scale takes 119").arg(text.size()));
        }
        if (row.finish()) {
            // Each row gives two records: the text padded with blanks, then its parameter record
            // padded with zeros.
            sink.addRecord(PadRecord(textRecord, ' '));
            sink.addRecord(PadRecord(parameterRecord, '0'));
        }
    });
}

void OutputD24(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D24");
    const QStringList names { QStringLiteral("F1"), QStringLiteral("F3") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    RowFields row(ctx, table);
    QByteArray record = "00Z300";
    WalkRows(rs, ctx, [&] {
        const qint64 number = IntegerOf(rs.value(col[0]));
        // Numbers outside 1-10 are ignored without a report.
        if (number < 1 || number > 10) {
            return;
        }
        // A row numbered 9 sends what was gathered for rows 1-8 (even just the header) and opens
        // the second record. Entries are sent only when a row numbered 9 or 10 follows them, so
        // rows are expected in ascending order.
        if (number == 9) {
            sink.addRecord(PadRecord(record, '0'));
            record = "00Z300";
        }
        row.begin(rs.value(col[0]));
        QByteArray entry;
        row.num(entry, number, 2, names[0]);
        row.text(entry, rs.value(col[1]), 12, true, false, names[1]);
        if (row.finish()) {
            record.append(entry);
        }
        // Row 10 closes the second record, so at most 10 entries are sent.
        if (number == 10) {
            sink.addRecord(PadRecord(record, '0'));
            record = "00Z300";
        }
    });
}

void OutputD25(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D25");
    QStringList names;
    for (int i = 1; i <= 10; ++i) {
        names << QStringLiteral("F%1").arg(i);
    }
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    RowFields row(ctx, table);
    // One record per row. The last record is not repeated: an "M" record
    // replaces the entry it names, so a second copy tells the scale nothing new.
    WalkRows(rs, ctx, [&] {
        row.begin(rs.value(col[0]));
        // Layout: F1 - 1 (2), F2-F5 (2 each), F6-F9 (1 each), then F10 as a 56-wide text.
        QByteArray r = "00L700M";
        const qint64 number = IntegerOf(rs.value(col[0])) - 1;
        if (number < 0) {
            row.refuse(names[0], QStringLiteral("the number must be 1 or more"));
        }
        row.num(r, number, 2, names[0]);
        // col[1..4] are F2-F5.
        for (int i = 1; i <= 4; ++i) {
            row.num(r, rs.value(col[i]), 2, names[i]);
        }
        for (int i = 5; i <= 8; ++i) {
            row.num(r, rs.value(col[i]), 1, names[i]);
        }
        row.text(r, rs.value(col[9]), 56, false, true, names[9]);
        if (row.finish()) {
            sink.addRecord(PadRecord(r, '0'));
        }
    });
}

void OutputD26(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D26");
    const QStringList names { QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    RowFields row(ctx, table);
    WalkRows(rs, ctx, [&] {
        row.begin(rs.value(col[0]));
        QByteArray r = "00LT00";
        row.num(r, rs.value(col[0]), 2, names[0]);
        row.text(r, rs.value(col[1]), 7, false, true, names[1]);
        row.text(r, rs.value(col[2]), 26, false, true, names[2]);
        if (row.finish()) {
            sink.addRecord(PadRecord(r, '0'));
        }
    });
}

void OutputD30(
    datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString& Tabelle, int Version)
{
    // The same writer serves D31, so messages name the table it was called for.
    const QString table = Tabelle.isEmpty() ? QStringLiteral("D30") : Tabelle;
    const QStringList names { QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    // Version 0 gives operation "R"; any other version gives "C".
    const QByteArray header = Version == 0 ? "00R100R" : "00R100C";
    RowFields row(ctx, table);
    QList<QByteArray> records;
    WalkRows(rs, ctx, [&] {
        row.begin(rs.value(col[0]));
        // The pieces of one row are gathered first, so a refused row sends none of them.
        records.clear();
        QString text = TextOf(rs.value(col[2]));
        text.remove(QLatin1Char('\r'));
        QByteArray number;
        row.num(number, rs.value(col[0]), 3, names[0]);

        // The first record carries piece number 01, then F2 in 24 characters, then the first 94
        // characters of F3.
        QByteArray first = header + number + "01";
        row.text(first, rs.value(col[1]), 24, true, true, names[1]);
        int pos = 0;
        // Each piece takes up to `size` characters. A piece shorter than `size` ends the text with
        // Esc. When the text fills its last piece exactly, no Esc is appended.
        auto chunk = [&](QByteArray& r, int size) {
            const int length = qMin(size, int(text.size()) - pos);
            row.raw(r, text.mid(pos, length), true, names[2]);
            pos += length;
            if (length < size) {
                r.append(Esc);
            }
        };
        chunk(first, 94);
        records.append(first);
        int k = 1;
        // Following pieces are numbered from 02 and take 118 characters each. For 300 characters,
        // piece 01 takes 94, piece 02 takes 118, and piece 03 takes 88 plus Esc.
        while (pos < text.size()) {
            QByteArray next = header + number;
            row.num(next, qint64(++k), 2, names[2]);
            chunk(next, 118);
            records.append(next);
        }
        if (row.finish()) {
            for (const QByteArray& r : std::as_const(records)) {
                sink.addRecord(PadRecord(r, '0'));
            }
        }
    });
}

void OutputD99(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int)
{
    const QString table = QStringLiteral("D99");
    const QStringList names { QStringLiteral("F1"), QStringLiteral("F2") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    // The scale numbers the codes by their place in the stream: once a row does
    // not fit the 999 records, no later row may be sent either.
    constexpr int kPiece = 120;
    // 999 records of 120 bytes, less one. This keeps the final '2' record inside the 999: a stream
    // of 119879 bytes gives 998 full records and one more with 119 bytes.
    constexpr int kLongest = 999 * kPiece - 1;
    RowFields row(ctx, table);
    QByteArray stream;
    bool full = false;
    int rows = 0;
    WalkRows(rs, ctx, [&] {
        ++rows;
        row.begin(rs.value(col[0]));
        const QString text = TrimRight(TextOf(rs.value(col[1])));
        QByteArray part;
        // A text of "?" (blanks aside) is sent as an empty code, just its terminator.
        if (text.trimmed() != QLatin1String("?")) {
            row.raw(part, text, true, names[1]);
        }
        // The scale numbers the codes by their place in the stream: a line break or a
        // terminator inside a text would split it into two codes and shift every later
        // one, so it is sent as a blank.
        if (std::any_of(part.cbegin(), part.cend(), [](char c) { return uchar(c) < 0x20 || c == 0x7F; })) {
            std::replace_if(
                part.begin(), part.end(), [](char c) { return uchar(c) < 0x20 || c == 0x7F; }, ' ');
            ctx.report({ RecordMessage::Kind::Substituted, table, TextOf(rs.value(col[0])), names[1],
                QStringLiteral("control characters sent as blanks") });
        }
        // Soh ends each code within the stream.
        part.append(Soh);
        // The check counts this row's terminator. Once `full` is set, every later row is refused,
        // whatever its size.
        if (full || stream.size() + part.size() > kLongest) {
            full = true;
            row.refuse(
                names[1], QStringLiteral("the ingredient texts exceed the 999 records the scale takes"));
        }
        if (row.finish()) {
            stream.append(part);
        }
    });
    // An empty table sends nothing. A table whose rows were all refused still sends one '2' record
    // of blanks.
    if (rows == 0) {
        return;
    }
    // Records are numbered from 001. The flag is '1' for the first full piece, '0' for later full
    // pieces, and '2' for the last piece. A stream shorter than 120 bytes therefore sends only a
    // '2' record.
    int k = 0;
    int pos = 0;
    for (;;) {
        ++k;
        const int remaining = int(stream.size()) - pos;
        QByteArray r = "00X900" + FormatInt(k, 3);
        // Records are not passed to PadRecord; each carries exactly 120 stream bytes and then
        // LineEnd.
        if (remaining >= kPiece) {
            r += (k == 1 ? '1' : '0');
            r += stream.mid(pos, kPiece);
            pos += kPiece;
            sink.addRecord(r + LineEnd);
            continue;
        }
        // The last piece is filled to 120 bytes with blanks. When the stream length is a multiple
        // of 120, this record holds only blanks.
        r += '2';
        r += stream.mid(pos);
        r += QByteArray(kPiece - remaining, ' ');
        sink.addRecord(r + LineEnd);
        break;
    }
}

} // namespace kavrel::transfer
