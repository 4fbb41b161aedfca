/*
 * Turns rows of the article tables into fixed-width transfer records. D05 and D55 share one
 * routine that builds a column list from an ArticleKind and collects every record of a row in
 * reusable buffers. It hands those records to the sink only when RowFields accepts the row. The
 * deletion, ingredient-line and ingredient-text builders each take their own path. The last two
 * read their fields from a stored output layout and space their text through ConvertIngredients.
 */
#include "transfer/ArticleRecords.h"

#include "transfer/BuilderSupport.h"

#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "transfer/OutputLayout.h"
#include "transfer/RecordFrame.h"
#include "transfer/RecordOutput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kavrel::transfer {

using detail::ResolveColumns;
using detail::WalkRows;

namespace {

    /// Where the article records find their columns in one of the two article tables.
    struct ArticleKind
    {
        // The table name used to resolve columns and in reports.
        const char* table;
        // Written as a 3-digit number in the L2 record.
        const char* number3;
        std::array<const char*, 3> names; // a null third name writes 24 spaces
        // amount1 and amount2 are written as 8-digit amounts in the L2 record, with eight zeros
        // between them.
        const char* amount1;
        const char* amount2;
        // "H3" in record order: N(1), N(6), N(6), N(5), N(2), numeric text N(2), N(4), N(2), N(3), N(1)
        std::array<const char*, 10> parameters;
        const char* flag; // "0" when 1, else "1"
        const char* code; // T(13) trimmed
        int firstLine; // first column of the 24-character text lines
        int lineCount; // 10 or 20
        // The column that is split into X4 records of at most 116 characters each.
        const char* freeText;
        // The character that finishRecord pads the X4 records with: '0' for D05, a space for D55.
        char freeTextFiller;
    };

    // Two name columns and a blank third name. Ten text lines from F15, in blocks of four, give
    // three H4 records.
    const ArticleKind kD05 { "D05", "F7", { "F2", "F3", nullptr }, "F4", "F27",
        { "F5", "F10", "F11", "F9", "F30", "F13", "F8", "F6", "F28", "F29" }, "F26", "F14", 15, 10, "F25",
        '0' };

    // Three name columns. Twenty text lines from F16 give five H4 records.
    const ArticleKind kD55 { "D55", "F8", { "F2", "F3", "F4" }, "F5", "F38",
        { "F6", "F11", "F12", "F10", "F41", "F14", "F9", "F7", "F39", "F40" }, "F37", "F15", 16, 20, "F36",
        ' ' };

    // The widths of the ten H3 parameters, 32 digits in all. BuildArticle adds 19 zero fillers
    // between them, so the parameter part is 51 characters wide.
    constexpr std::array<int, 10> kParameterWidths { 1, 6, 6, 5, 2, 2, 4, 2, 3, 1 };

    // Column list positions of the resolved map.
    enum Col { cKey = 0, cNumber3, cName1, cName2, cName3, cAmount1, cAmount2, cParam0 };
    // The parameters take positions 7 to 16, so the flag is 17, the code 18, the free text 19, and
    // the text lines start at 20.
    constexpr int cFlag = cParam0 + 10;
    constexpr int cCode = cFlag + 1;
    constexpr int cFreeText = cCode + 1;
    constexpr int cLine0 = cFreeText + 1;

    // Lists the names in exactly the Col order, so positions in the resolved map match the enum:
    // 30 names for D05 and 40 for D55. A missing third name becomes F1 to keep the positions
    // aligned; ArticleL2 never reads that column.
    QStringList ColumnNames(const ArticleKind& kind)
    {
        QStringList names { QStringLiteral("F1"), QLatin1String(kind.number3) };
        for (const char* name : kind.names) {
            names << (name ? QLatin1String(name) : QStringLiteral("F1"));
        }
        names << QLatin1String(kind.amount1) << QLatin1String(kind.amount2);
        for (const char* name : kind.parameters) {
            names << QLatin1String(name);
        }
        names << QLatin1String(kind.flag) << QLatin1String(kind.code) << QLatin1String(kind.freeText);
        for (int i = 0; i < kind.lineCount; ++i) {
            names << QStringLiteral("F%1").arg(kind.firstLine + i);
        }
        return names;
    }

    /// The records of one article, built before any is handed on: a refused row writes none.
    struct ArticleRows
    {
        // The buffers are kept across rows. The vector grows only when a row needs more records
        // than any row before it.
        std::vector<RecordBuffer> records;
        // The number of buffers in use for the current row.
        int count = 0;
        // Scratch UTF-16 units for the free text, reused for each row.
        std::vector<char16_t> units;

        // Returns the next buffer, cleared. emplace_back may reallocate, so a reference from add
        // must not be used after the next add; each caller finishes one record before taking the
        // next.
        RecordBuffer& add()
        {
            if (count == int(records.size())) {
                records.emplace_back();
            }
            RecordBuffer& r = records[size_t(count++)];
            r.clear();
            return r;
        }
    };

    // Writes the L2 body in this order. A 7-character header, the 6-digit key, the 3-digit number
    // and three 24-character names come first. Then amount1, eight zeros and amount2 follow, 8
    // characters each. That makes 7+6+3+72+24 = 112 characters. OutputD05L uses the same body with
    // a different header.
    void ArticleL2(const ArticleKind& kind, const datastore::RowCursor& c, const ColumnMap& col,
        const QStringList& names, RowFields& row, const char* header, RecordBuffer& r)
    {
        r.append(header, 7);
        row.num(r, IntegerOf(c, col[cKey]), 6, names[cKey]);
        row.num(r, IntegerOf(c, col[cNumber3]), 3, names[cNumber3]);
        for (int i = 0; i < 3; ++i) {
            if (kind.names[i]) {
                row.text(r, c.text(col[cName1 + i]), 24, true, false, names[cName1 + i]);
            } else {
                r.fill(' ', 24);
            }
        }
        row.amount(r, NumberOf(c, col[cAmount1]), 8, names[cAmount1]);
        r.append("00000000", 8);
        row.amount(r, NumberOf(c, col[cAmount2]), 8, names[cAmount2]);
    }

    void BuildArticle(const ArticleKind& kind, const datastore::RowCursor& c, const ColumnMap& col,
        const QStringList& names, RowFields& row, ArticleRows& out)
    {
        // Resetting count reuses the previous row's buffers instead of allocating new ones.
        out.count = 0;
        RecordBuffer& l2 = out.add();
        ArticleL2(kind, c, col, names, row, "00L200M", l2);
        l2.finishRecord('0');

        // The key is formatted once and copied into each H3, H4 and X4 record.
        RecordBuffer key;
        row.num(key, IntegerOf(c, col[cKey]), 6, names[cKey]);

        RecordBuffer& h3 = out.add();
        h3.append("00H300", 6);
        h3.append(key.view());
        for (int i = 0; i < 10; ++i) {
            const int column = col[cParam0 + i];
            const QString& field = names[cParam0 + i];
            if (i == 5) {
                // a text column read as a number
                row.num(h3, qint64(std::llround(NumberOf(c, column))), kParameterWidths[i], field);
            } else {
                row.num(h3, IntegerOf(c, column), kParameterWidths[i], field);
            }
            // The zero fillers after parameters 1, 3, 4, 6, 9 and 10 are 1, 6, 2, 2, 5 and 3
            // characters long.
            switch (i) {
            case 0:
                h3.append('0');
                break;
            case 2:
                h3.append("000000", 6);
                break;
            case 3:
            case 5:
                h3.append("00", 2);
                break;
            case 8:
                h3.append("00000", 5);
                break;
            case 9:
                h3.append("000", 3);
                break;
            default:
                break;
            }
        }
        // A null flag counts as not 1 and writes '1'.
        h3.append(!c.isNull(col[cFlag]) && NumberOf(c, col[cFlag]) == 1 ? '0' : '1');
        row.text(h3, c.text(col[cCode]), 13, true, false, names[cCode]);
        h3.finishRecord('0');

        // Text lines: blocks of four lines; the first line's number is in the block header.
        const int blocks = (kind.lineCount + 3) / 4;
        for (int b = 0; b < blocks; ++b) {
            RecordBuffer& h4 = out.add();
            h4.append("00H400", 6);
            h4.append(key.view());
            const int first = b * 4;
            h4.append(b == blocks - 1 ? '1' : '0');
            h4.appendFormatInt(b + 1, 2);
            h4.appendFormatInt(first, 2);
            // Each line after the first of a block carries its own 2-digit number before its 24
            // characters. Block 2, for example, gives 04 text, 05 text, 06 text, 07 text.
            for (int l = first; l < first + 4 && l < kind.lineCount; ++l) {
                if (l != first) {
                    h4.appendFormatInt(l, 2);
                }
                row.text(h4, c.text(col[cLine0 + l]), 24, false, false, names[cLine0 + l]);
            }
            h4.finishRecord('0');
        }

        // Free text in chunks of 116 characters; a short chunk ends with ESC.
        std::vector<char16_t>& text = out.units;
        Utf16Of(c.text(col[cFreeText]), text);
        // Compacts in place: a CR is dropped only when an LF follows it. A lone CR and every LF
        // stay.
        size_t kept = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) {
                text[kept++] = text[i];
            }
        }
        text.resize(kept);
        const QString& freeField = names[cFreeText];
        const int size = int(text.size());
        int pos = 0;
        int k = 0;
        // The k == 0 test makes an empty free text still give one X4 record, with an empty chunk
        // and ESC. 250 units give chunks of 116, 116 and 18, and only the third ends with ESC.
        // Exactly 232 units give two full chunks and no ESC.
        while (pos < size || k == 0) {
            const int length = qMin(116, size - pos);
            const char16_t* chunk = text.data() + pos;
            pos += length;
            ++k;
            RecordBuffer& x4 = out.add();
            x4.append("00X400", 6);
            x4.append(key.view());
            // The chunk number, from 1, as 2 digits.
            row.num(x4, qint64(k), 2, freeField);
            int first = 0;
            int last = length;
            // Leading and trailing spaces are cut, and as many spaces are appended after the text.
            // Each chunk therefore keeps its length, e.g. "  ab " (5) becomes "ab" plus 3 spaces.
            while (first < last && IsSpaceUnit(chunk[first])) {
                ++first;
            }
            while (last > first && IsSpaceUnit(chunk[last - 1])) {
                --last;
            }
            row.raw(x4, chunk + first, last - first, false, freeField);
            x4.fill(' ', length - (last - first));
            if (length < 116) {
                x4.append(Esc);
            }
            x4.finishRecord(kind.freeTextFiller);
        }
        // Only the first record longer than RecordWidth + 2 is passed to checkLength, so an
        // overlong row is reported once. It is named by characters 2 and 3 of that record, e.g. H3
        // from 00H300.
        for (int i = 0; i < out.count; ++i) {
            const RecordBuffer& r = out.records[size_t(i)];
            if (r.size() > RecordWidth + 2) {
                row.checkLength(r.size() - 2, QString::fromLatin1(r.view().sliced(2, 2)));
                break;
            }
        }
    }

    // An empty column resolution ends the table with no records. Otherwise each row's records go
    // to the sink in the order L2, H3, the H4 records and the X4 records, and only if finish
    // accepts the row.
    void OutputArticles(
        const ArticleKind& kind, datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink)
    {
        const QString table = QLatin1String(kind.table);
        const QStringList names = ColumnNames(kind);
        const auto cursor = rs.openCursor(datastore::CursorForm::Bulk);
        const ColumnMap col = ResolveColumns(ctx, *cursor, table, names);
        if (!col) {
            return;
        }
        RowFields row(ctx, table);
        ArticleRows records;
        WalkRows(rs, *cursor, ctx, [&] {
            row.begin(cursor->value(col[cKey]));
            BuildArticle(kind, *cursor, col, names, row, records);
            if (row.finish()) {
                for (int i = 0; i < records.count; ++i) {
                    sink.addRecord(records.records[size_t(i)].rawBytes());
                }
            }
        });
    }

    // CR and LF are skipped. '#' copies the next four characters without spaces and counts as 4
    // units; the block is closed first when more than threshold units are held. Any other
    // character becomes a space plus the character and counts as 1 unit; the block is closed first
    // when it already holds units. With ConvIng, "ab#1234c" gives " a b1234 c", 7 units and 10
    // characters.
    QString ConvertIngredients(const QString& text, int units, int blockSize, int threshold)
    {
        QString result;
        QString block;
        int held = 0;
        // Pads the block with spaces to blockSize characters, appends it and starts an empty one.
        auto close = [&] {
            block.append(QString(blockSize - int(block.size()), QLatin1Char(' ')));
            result.append(block);
            block.clear();
            held = 0;
        };
        const int n = int(text.size());
        for (int i = 0; i < n; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                continue;
            }
            if (c == QLatin1Char('#')) {
                if (held > threshold) {
                    close();
                }
                block.append(text.mid(i + 1, 4));
                held += 4;
                // Together with the loop's ++i, this skips the '#' and its four code characters.
                i += 4;
                continue;
            }
            if (held == units) {
                close();
            }
            block.append(QLatin1Char(' '));
            block.append(c);
            ++held;
        }
        // The last block is appended without padding.
        if (!block.isEmpty()) {
            result.append(block);
        }
        return result;
    }

} // namespace

// The table, version and group arguments are ignored; the ArticleKind fixes the table.
void OutputD05(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int, int)
{
    OutputArticles(kD05, rs, ctx, sink);
}

// The arguments are ignored here as well; kD55 fixes the table and the columns.
void OutputD55(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int, int)
{
    OutputArticles(kD55, rs, ctx, sink);
}

// Uses only the L2 body with header 00L200B. checkWidth runs before finish, so a body that is too
// wide refuses the row, and finishRecord runs only for accepted rows.
void OutputD05L(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int, int)
{
    const QString table = QStringLiteral("D05");
    const QStringList names = ColumnNames(kD05);
    const auto cursor = rs.openCursor(datastore::CursorForm::Bulk);
    const ColumnMap col = ResolveColumns(ctx, *cursor, table, names);
    if (!col) {
        return;
    }
    const QString field = QStringLiteral("L2");
    RowFields row(ctx, table);
    RecordBuffer l2;
    WalkRows(rs, *cursor, ctx, [&] {
        row.begin(cursor->value(col[cKey]));
        l2.clear();
        ArticleL2(kD05, *cursor, col, names, row, "00L200B", l2);
        row.checkWidth(l2, field);
        if (row.finish()) {
            l2.finishRecord('0');
            sink.addRecord(l2.rawBytes());
        }
    });
}

// An empty D05X layout for this version, or a layout whose columns do not fit, yields nothing.
// Common layout fields build the key, type 30 adds '1' to it, and types 321 to 323 fill ingredient
// slots 0 to 2. Record A holds key, 1, ingredient 1, key, 2, ingredient 2; record B holds key, 3,
// ingredient 3.
void OutputD05X(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int Version)
{
    const QString table = QStringLiteral("D05");
    const OutputLayout layout = OutputLayout::read(ctx, QStringLiteral("D05X"), Version);
    const auto cursor = rs.openCursor(datastore::CursorForm::Bulk);
    if (layout.isEmpty() || !layout.fitsColumns(ctx, *cursor, table)) {
        return;
    }
    const int keyColumn = cursor->column(QStringLiteral("F1"));
    const QString recordField = QStringLiteral("layout D05X");
    RowFields row(ctx, table);
    RecordBuffer key;
    std::array<RecordBuffer, 3> ingredients;
    RecordBuffer a;
    RecordBuffer b;
    WalkRows(rs, *cursor, ctx, [&] {
        // Without an F1 column the row is begun with an empty value.
        row.begin(keyColumn >= 0 ? cursor->value(keyColumn) : QVariant());
        key.clear();
        for (RecordBuffer& ingredient : ingredients) {
            ingredient.clear();
        }
        for (const LayoutField& field : layout.fields()) {
            if (OutputLayout::commonField(field, *cursor, row, key)) {
                continue;
            }
            if (field.otype == 30) {
                // One set of ingredient lines per article: its counter is always 1.
                key.append('1');
            } else if (field.otype >= 321 && field.otype <= 323 && field.column >= 0) {
                RecordBuffer& target = ingredients[size_t(field.otype - 321)];
                target.clear();
                if (cursor->isNull(field.column)) {
                    target.fill(' ', field.olen);
                } else {
                    row.text(target, QStringView(ConvIng(cursor->value(field.column).toString())), 48, false,
                        true, OutputLayout::fieldName(field, *cursor));
                }
            }
        }
        a.clear();
        a.append("00X200", 6);
        a.append(key.view());
        a.append('1');
        a.append(ingredients[0].view());
        a.append(key.view());
        a.append('2');
        a.append(ingredients[1].view());
        b.clear();
        b.append("00X200", 6);
        b.append(key.view());
        b.append('3');
        b.append(ingredients[2].view());
        // Both records are checked before finish, so one that is too wide refuses the row and
        // neither is written.
        row.checkWidth(a, recordField);
        row.checkWidth(b, recordField);
        if (row.finish()) {
            a.finishRecord('0');
            b.finishRecord('0');
            sink.addRecord(a.rawBytes());
            sink.addRecord(b.rawBytes());
        }
    });
}

// Rows with an empty or all-space F14 are skipped before begin, so they are neither accepted nor
// refused. Each other row gives five XB records. In each one, type 30 writes the piece number,
// type 32 a slice of the ConvIng1 text and type 33 the piece width.
void OutputD05Y(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int Version)
{
    const QString table = QStringLiteral("D05");
    const OutputLayout layout = OutputLayout::read(ctx, QStringLiteral("D05Y"), Version);
    const auto cursor = rs.openCursor(datastore::CursorForm::Bulk);
    if (layout.isEmpty() || !layout.fitsColumns(ctx, *cursor, table)) {
        return;
    }
    const int keyColumn = cursor->column(QStringLiteral("F1"));
    const int codeColumn = cursor->column(QStringLiteral("F14"));
    const QString recordField = QStringLiteral("layout D05Y");
    RowFields row(ctx, table);
    std::array<RecordBuffer, 5> records;
    std::vector<char16_t> code;
    WalkRows(rs, *cursor, ctx, [&] {
        // Without an F14 column every row is skipped and the table yields nothing.
        if (codeColumn < 0) {
            return;
        }
        Utf16Of(cursor->text(codeColumn), code);
        if (std::all_of(code.begin(), code.end(), IsSpaceUnit)) {
            return;
        }
        row.begin(keyColumn >= 0 ? cursor->value(keyColumn) : QVariant());
        QHash<int, QString> converted; // per source column, converted once per row
        for (int j = 1; j <= 5; ++j) {
            // Pieces 1 to 4 are 112 characters wide and piece 5 is 64, 512 in all.
            const int pieceWidth = j < 5 ? 112 : 64;
            RecordBuffer& xb = records[size_t(j - 1)];
            xb.clear();
            xb.append("XB00", 4);
            for (const LayoutField& field : layout.fields()) {
                if (OutputLayout::commonField(field, *cursor, row, xb)) {
                    continue;
                }
                switch (field.otype) {
                case 30:
                    xb.appendPadNum(j, 1);
                    break;
                case 32: {
                    if (field.column < 0) {
                        break;
                    }
                    if (cursor->isNull(field.column)) {
                        xb.fill(' ', field.olen);
                        break;
                    }
                    auto it = converted.find(field.column);
                    if (it == converted.end()) {
                        it = converted.insert(field.column, ConvIng1(cursor->value(field.column).toString()));
                    }
                    // Piece j takes the olen characters that start at (j-1)*olen, e.g. characters
                    // 224 to 335 for olen 112 and j 3.
                    const QStringView piece = QStringView(*it).mid((j - 1) * field.olen, field.olen);
                    row.text(xb, piece, pieceWidth, true, true, OutputLayout::fieldName(field, *cursor));
                    break;
                }
                case 33:
                    xb.append(j < 5 ? "112" : "064", 3);
                    break;
                default:
                    break;
                }
            }
            // Checked against 128 first, then padded with '0' to 128 characters, and the line end
            // is appended here.
            row.checkWidth(xb, recordField, 128);
            xb.fill('0', 128 - xb.size());
            xb.append(LineEnd, 2);
        }
        // All five records are added only after the whole row is accepted.
        if (row.finish()) {
            for (const RecordBuffer& r : records) {
                sink.addRecord(r.rawBytes());
            }
        }
    });
}

// Empty text returns at once. Otherwise the text goes into 24-unit blocks padded to 48 characters,
// and a code closes the block once more than 20 units are held.
QString ConvIng(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    return ConvertIngredients(text, 24, 48, 20);
}

// Blocks of 112 units padded to 224 characters; a code closes the block once more than 108 units
// are held.
QString ConvIng1(const QString& text)
{
    return ConvertIngredients(text, 112, 224, 108);
}

} // namespace kavrel::transfer
