/*
 * Builds the fixed-layout records sent to the scale: configuration from table rows, the clock,
 * typed keys and two requests. OutputWAG and OutputD45 resolve their columns by name once, walk
 * the rows with WalkRows and write each field through a RowFields. Only rows that finish() accepts
 * reach the RecordSink, and the walk then goes on with the next row. The date and time come from
 * one ctx.now() call per build, so every row of a build carries the same time.
 */
#include "transfer/ConfigRecords.h"

#include "transfer/BuilderSupport.h"
#include "transfer/RecordFrame.h"

#include <cmath>

namespace kavrel::transfer {

using detail::At;
using detail::ResolveColumns;
using detail::WalkRows;

namespace {

    QByteArray Two(int value)
    {
        return FormatInt(value, 2);
    }

    QByteArray DatePieces(const QDateTime& now) // yy mm dd
    {
        const QDate d = now.date();
        // Two-digit year, so 2024 gives 24; the order is year, month, day, while OutputS01 keys
        // day, month, year.
        return Two(d.year() % 100) + Two(d.month()) + Two(d.day());
    }

    QByteArray TimePieces(const QDateTime& now) // hh mi
    {
        const QTime t = now.time();
        return Two(t.hour()) + Two(t.minute());
    }

    // The 8 are the six-character head "00KB00" plus the two-digit key count; each key takes two
    // digits, so a 130-character record holds (130 - 8) / 2 = 61 keys.
    constexpr int kMaxTypedKeys = (RecordWidth - 8) / 2;

} // namespace

void OutputWAG(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int, int)
{
    const QString table = QStringLiteral("W500");
    const QStringList names { QStringLiteral("F1"), QStringLiteral("F42"), QStringLiteral("F43"),
        QStringLiteral("F44"), QStringLiteral("F45") };
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    // Positions up to 57 are read by index below and need 58 columns; without this check At would
    // quietly yield null for the missing ones.
    if (rs.fieldCount() < 58) {
        ctx.error(
            table, QStringLiteral("the table has %1 columns, the record needs 58").arg(rs.fieldCount()));
        return;
    }
    const QDateTime now = ctx.now();
    RowFields row(ctx, table);
    WalkRows(rs, ctx, [&] {
        row.begin(rs.value(col[0]));
        QByteArray r = "00ZH00" + DatePieces(now) + TimePieces(now) + "000000";
        auto byPosition = [&](int from, int to) {
            for (int p = from; p <= to; ++p) {
                row.num(r, At(rs, p), 1, rs.fieldName(p));
            }
        };
        // Columns 1 to 40, 45 to 56 and 57 are taken by position, one digit each, and reported
        // under their own names; the named columns F42 to F45 and the zero fillers sit between
        // them.
        byPosition(1, 40);
        row.text(r, rs.value(col[1]), 12, false, false, names[1]);
        row.num(r, rs.value(col[2]), 1, names[2]);
        row.text(r, rs.value(col[3]), 12, false, false, names[3]);
        r.append('0');
        row.num(r, rs.value(col[4]), 1, names[4]);
        r.append('0');
        byPosition(45, 56);
        r.append("00");
        byPosition(57, 57);
        if (row.finish()) {
            sink.addRecord(PadRecord(r, '0'));
        }
    });
}

void OutputD45(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int, int)
{
    const QString table = QStringLiteral("D45");
    QStringList names;
    for (int i = 1; i <= 42; ++i) {
        names << QStringLiteral("F%1").arg(i);
    }
    const ColumnMap col = ResolveColumns(ctx, rs, table, names);
    if (!col) {
        return;
    }
    const QDateTime now = ctx.now();
    RowFields row(ctx, table);
    WalkRows(rs, ctx, [&] {
        row.begin(rs.value(col[0]));
        QByteArray r = "002L00";
        // Column numbers are 1-based like the names, so n(2, 2) writes F2 in two characters from
        // col[1].
        auto n
            = [&](int column, int width) { row.num(r, rs.value(col[column - 1]), width, names[column - 1]); };
        for (int c : { 2, 3, 4, 5, 6, 8, 9, 10 }) {
            n(c, 2);
        }
        // F11 as a decimal number in the system's format, left-aligned in six characters.
        QString number = QString::number(NumberOf(rs.value(col[10])), 'g', 15);
        // With ',' as decimalChar the value 2.5 becomes "2,5"; the 'g' format drops trailing
        // zeros.
        number.replace(QLatin1Char('.'), ctx.decimalChar);
        if (number.size() > 6) {
            row.refuse(names[10], QStringLiteral("the value %1 does not fit its 6 characters").arg(number));
        }
        row.text(r, number, 6, false, false, names[10]);
        n(12, 1);
        n(13, 1);
        n(14, 2);
        n(15, 2);
        n(16, 3);
        n(17, 1);
        n(18, 1);
        n(19, 2);
        n(20, 2);
        n(21, 1);
        n(22, 1);
        n(23, 6);
        n(24, 6);
        n(25, 6);
        n(26, 1);
        n(27, 6);
        n(28, 6);
        n(29, 6);
        n(30, 1);
        n(31, 6);
        n(32, 6);
        for (int c = 33; c <= 37; ++c) {
            n(c, 1);
        }
        n(38, 4);
        n(39, 6);
        n(7, 2);
        n(40, 1);
        n(41, 1);
        n(42, 1);
        // With each field at its width the record comes to exactly 130 characters: 6 head, 109
        // field characters, 5 zeros, 6 date and 4 time, so it takes a line end and no padding.
        r.append("00000");
        r.append(DatePieces(now));
        r.append(TimePieces(now));
        if (row.finish()) {
            sink.addRecord(r + LineEnd);
        }
    });
}

QByteArray OutputS01(const BuildContext& ctx)
{
    const QDateTime now = ctx.now();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString date = QString::fromLatin1(Two(d.day()) + Two(d.month()) + Two(d.year() % 100));
    const QString time = QString::fromLatin1(Two(t.hour()) + Two(t.minute()) + Two(t.second()));
    const QByteArray codes = "60565712145744" + KeyCodes(date) + KeyCodes(time) + "5660";
    return PadRecord("00KH00" + Two(int(codes.size() / 2)) + codes, '0');
}

QByteArray OutputKBS(const QString& typedCodes)
{
    const int keys = int(typedCodes.size() / 2);
    // No keys, an odd length, more than 61 keys or, below, any non-digit give an empty result;
    // "0102" gives two keys, "00KB0002" followed by the codes.
    if (keys == 0 || keys > kMaxTypedKeys || typedCodes.size() % 2 != 0) {
        return {};
    }
    for (const QChar c : typedCodes) {
        if (!c.isDigit()) {
            return {};
        }
    }
    return PadRecord("00KB00" + Two(keys) + typedCodes.toLatin1(), '0');
}

QByteArray OutputX00()
{
    // Appending the char adds the NUL as the eleventh byte; the record gets no padding and no line
    // end.
    return QByteArray("00KB000202") + '\0';
}

QByteArray OutputZ01()
{
    return PadRecord("00P000ASK0000000000001", '0');
}

} // namespace kavrel::transfer
