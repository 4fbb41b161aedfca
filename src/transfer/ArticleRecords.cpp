#include "transfer/ArticleRecords.h"

#include "transfer/BuilderSupport.h"

#include "datastore/Recordset.h"
#include "transfer/OutputLayout.h"
#include "transfer/RecordFrame.h"
#include "transfer/RecordOutput.h"

#include <array>

namespace kavrel::transfer {

using detail::ResolveColumns;
using detail::WalkRows;

namespace {

    /// Where the article records find their columns in one of the two article tables.
    struct ArticleKind
    {
        const char* table;
        const char* number3;
        std::array<const char*, 3> names; // a null third name writes 24 spaces
        const char* amount1;
        const char* amount2;
        // "H3" in record order: N(1), N(6), N(6), N(5), N(2), numeric text N(2), N(4), N(2), N(3), N(1)
        std::array<const char*, 10> parameters;
        const char* flag; // "0" when 1, else "1"
        const char* code; // T(13) trimmed
        int firstLine; // first column of the 24-character text lines
        int lineCount; // 10 or 20
        const char* freeText;
        char freeTextFiller;
    };

    const ArticleKind kD05 { "D05", "F7", { "F2", "F3", nullptr }, "F4", "F27",
        { "F5", "F10", "F11", "F9", "F30", "F13", "F8", "F6", "F28", "F29" }, "F26", "F14", 15, 10, "F25",
        '0' };

    const ArticleKind kD55 { "D55", "F8", { "F2", "F3", "F4" }, "F5", "F38",
        { "F6", "F11", "F12", "F10", "F41", "F14", "F9", "F7", "F39", "F40" }, "F37", "F15", 16, 20, "F36",
        ' ' };

    constexpr std::array<int, 10> kParameterWidths { 1, 6, 6, 5, 2, 2, 4, 2, 3, 1 };

    // Column list positions of the resolved map.
    enum Col { cKey = 0, cNumber3, cName1, cName2, cName3, cAmount1, cAmount2, cParam0 };
    constexpr int cFlag = cParam0 + 10;
    constexpr int cCode = cFlag + 1;
    constexpr int cFreeText = cCode + 1;
    constexpr int cLine0 = cFreeText + 1;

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

    QByteArray ArticleL2(const ArticleKind& kind, const datastore::Recordset& rs, const ColumnMap& col,
        const QStringList& names, RowFields& row, const char* header)
    {
        QByteArray r;
        r.reserve(RecordWidth + 2);
        r.append(header);
        row.num(r, rs.value(col[cKey]), 6, names[cKey]);
        row.num(r, rs.value(col[cNumber3]), 3, names[cNumber3]);
        for (int i = 0; i < 3; ++i) {
            if (kind.names[i]) {
                row.text(r, rs.value(col[cName1 + i]), 24, true, false, names[cName1 + i]);
            } else {
                r.append(QByteArray(24, ' '));
            }
        }
        row.amount(r, rs.value(col[cAmount1]), 8, names[cAmount1]);
        r.append("00000000");
        row.amount(r, rs.value(col[cAmount2]), 8, names[cAmount2]);
        return r;
    }

    void BuildArticle(const ArticleKind& kind, const datastore::Recordset& rs, const ColumnMap& col,
        const QStringList& names, RowFields& row, QList<QByteArray>& records)
    {
        records.clear();
        records.append(PadRecord(ArticleL2(kind, rs, col, names, row, "00L200M"), '0'));

        QByteArray key;
        row.num(key, rs.value(col[cKey]), 6, names[cKey]);

        QByteArray h3;
        h3.reserve(RecordWidth + 2);
        h3.append("00H300");
        h3.append(key);
        for (int i = 0; i < 10; ++i) {
            const QVariant value = rs.value(col[cParam0 + i]);
            const QString& field = names[cParam0 + i];
            if (i == 5) {
                // a text column read as a number
                row.num(h3, qint64(std::llround(NumberOf(value))), kParameterWidths[i], field);
            } else {
                row.num(h3, value, kParameterWidths[i], field);
            }
            switch (i) {
            case 0:
                h3.append('0');
                break;
            case 2:
                h3.append("000000");
                break;
            case 3:
                h3.append("00");
                break;
            case 5:
                h3.append("00");
                break;
            case 8:
                h3.append("00000");
                break;
            case 9:
                h3.append("000");
                break;
            default:
                break;
            }
        }
        const QVariant flag = rs.value(col[cFlag]);
        h3.append(!flag.isNull() && NumberOf(flag) == 1 ? '0' : '1');
        row.text(h3, rs.value(col[cCode]), 13, true, false, names[cCode]);
        records.append(PadRecord(h3, '0'));

        // Text lines: blocks of four lines; the first line's number is in the block header.
        const int blocks = (kind.lineCount + 3) / 4;
        for (int b = 0; b < blocks; ++b) {
            QByteArray h4;
            h4.reserve(RecordWidth + 2);
            h4.append("00H400");
            h4.append(key);
            const int first = b * 4;
            h4.append(b == blocks - 1 ? '1' : '0');
            h4.append(FormatInt(b + 1, 2));
            h4.append(FormatInt(first, 2));
            for (int l = first; l < first + 4 && l < kind.lineCount; ++l) {
                if (l != first) {
                    h4.append(FormatInt(l, 2));
                }
                row.text(h4, rs.value(col[cLine0 + l]), 24, false, false, names[cLine0 + l]);
            }
            records.append(PadRecord(h4, '0'));
        }

        // Free text in chunks of 116 characters; a short chunk ends with ESC.
        QString text = TextOf(rs.value(col[cFreeText]));
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        const QString& freeField = names[cFreeText];
        int pos = 0;
        int k = 0;
        while (pos < text.size() || k == 0) {
            const int length = qMin(116, int(text.size()) - pos);
            const QString chunk = text.mid(pos, length);
            pos += length;
            ++k;
            QByteArray x4;
            x4.reserve(RecordWidth + 2);
            x4.append("00X400");
            x4.append(key);
            row.num(x4, qint64(k), 2, freeField);
            const QString trimmed = chunk.trimmed();
            row.raw(x4, trimmed, false, freeField);
            x4.append(QByteArray(int(chunk.size() - trimmed.size()), ' '));
            if (chunk.size() < 116) {
                x4.append(Esc);
            }
            records.append(PadRecord(x4, kind.freeTextFiller));
        }
        for (const QByteArray& r : std::as_const(records)) {
            if (r.size() > RecordWidth + 2) {
                row.checkWidth(r.left(r.size() - 2), RecordCode(r));
                break;
            }
        }
    }

    void OutputArticles(
        const ArticleKind& kind, datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink)
    {
        const QString table = QLatin1String(kind.table);
        const QStringList names = ColumnNames(kind);
        ColumnMap col(rs, {});
        if (!ResolveColumns(ctx, rs, table, names, col)) {
            return;
        }
        RowFields row(ctx, table);
        QList<QByteArray> records;
        WalkRows(rs, ctx, [&] {
            row.begin(rs.value(col[cKey]));
            BuildArticle(kind, rs, col, names, row, records);
            if (row.finish()) {
                for (const QByteArray& r : std::as_const(records)) {
                    sink.addRecord(r);
                }
            }
        });
    }

    QString ConvertIngredients(const QString& text, int units, int blockSize, int threshold)
    {
        QString result;
        QString block;
        int held = 0;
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
        if (!block.isEmpty()) {
            result.append(block);
        }
        return result;
    }

} // namespace

int CountRows(datastore::Recordset& rs)
{
    if (rs.eof() && rs.bof()) {
        return 0;
    }
    rs.moveLast();
    const int count = rs.recordCount();
    rs.moveFirst();
    return count;
}

void OutputD05(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int, int)
{
    OutputArticles(kD05, rs, ctx, sink);
}

void OutputD55(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int, int)
{
    OutputArticles(kD55, rs, ctx, sink);
}

void OutputD05L(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int, int)
{
    const QString table = QStringLiteral("D05");
    const QStringList names = ColumnNames(kD05);
    ColumnMap col(rs, {});
    if (!ResolveColumns(ctx, rs, table, names, col)) {
        return;
    }
    RowFields row(ctx, table);
    WalkRows(rs, ctx, [&] {
        row.begin(rs.value(col[cKey]));
        QByteArray l2 = ArticleL2(kD05, rs, col, names, row, "00L200B");
        row.checkWidth(l2, QStringLiteral("L2"));
        if (row.finish()) {
            sink.addRecord(PadRecord(l2, '0'));
        }
    });
}

void OutputD05X(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int Version)
{
    const QString table = QStringLiteral("D05");
    const OutputLayout layout = OutputLayout::read(ctx, QStringLiteral("D05X"), Version);
    if (layout.isEmpty() || !layout.fitsColumns(ctx, rs, table)) {
        return;
    }
    const int keyColumn = rs.fieldIndex(QStringLiteral("F1"));
    RowFields row(ctx, table);
    WalkRows(rs, ctx, [&] {
        row.begin(keyColumn >= 0 ? rs.value(keyColumn) : QVariant());
        QByteArray key;
        std::array<QByteArray, 3> ingredients;
        for (const LayoutField& field : layout.fields()) {
            if (OutputLayout::commonField(field, rs, row, key)) {
                continue;
            }
            if (field.otype == 30) {
                // One set of ingredient lines per article: its counter is always 1.
                key.append('1');
            } else if (field.otype >= 321 && field.otype <= 323 && field.column >= 0) {
                const QVariant value = rs.value(field.column);
                QByteArray& target = ingredients[field.otype - 321];
                if (value.isNull()) {
                    target = QByteArray(field.olen, ' ');
                } else {
                    target.clear();
                    row.text(target, ConvIng(value.toString()), 48, false, true,
                        OutputLayout::fieldName(field, rs));
                }
            }
        }
        QByteArray a = "00X200" + key + '1' + ingredients[0] + key + '2' + ingredients[1];
        QByteArray b = "00X200" + key + '3' + ingredients[2];
        row.checkWidth(a, QStringLiteral("layout D05X"));
        row.checkWidth(b, QStringLiteral("layout D05X"));
        if (row.finish()) {
            sink.addRecord(PadRecord(a, '0'));
            sink.addRecord(PadRecord(b, '0'));
        }
    });
}

void OutputD05Y(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString&, int Version)
{
    const QString table = QStringLiteral("D05");
    const OutputLayout layout = OutputLayout::read(ctx, QStringLiteral("D05Y"), Version);
    if (layout.isEmpty() || !layout.fitsColumns(ctx, rs, table)) {
        return;
    }
    const int keyColumn = rs.fieldIndex(QStringLiteral("F1"));
    const int codeColumn = rs.fieldIndex(QStringLiteral("F14"));
    RowFields row(ctx, table);
    WalkRows(rs, ctx, [&] {
        if (codeColumn < 0 || TextOf(rs.value(codeColumn)).trimmed().isEmpty()) {
            return;
        }
        row.begin(keyColumn >= 0 ? rs.value(keyColumn) : QVariant());
        QHash<int, QString> converted; // per source column, converted once per row
        QList<QByteArray> records;
        for (int j = 1; j <= 5; ++j) {
            const int pieceWidth = j < 5 ? 112 : 64;
            QByteArray xb = "XB00";
            for (const LayoutField& field : layout.fields()) {
                if (OutputLayout::commonField(field, rs, row, xb)) {
                    continue;
                }
                switch (field.otype) {
                case 30:
                    xb.append(PadInt(j, 1));
                    break;
                case 32: {
                    if (field.column < 0) {
                        break;
                    }
                    const QVariant value = rs.value(field.column);
                    if (value.isNull()) {
                        xb.append(QByteArray(field.olen, ' '));
                        break;
                    }
                    auto it = converted.find(field.column);
                    if (it == converted.end()) {
                        it = converted.insert(field.column, ConvIng1(value.toString()));
                    }
                    const QString piece = it->mid((j - 1) * field.olen, field.olen);
                    row.text(xb, piece, pieceWidth, true, true, OutputLayout::fieldName(field, rs));
                    break;
                }
                case 33:
                    xb.append(j < 5 ? "112" : "064");
                    break;
                default:
                    break;
                }
            }
            row.checkWidth(xb, QStringLiteral("layout D05Y"), 128);
            xb.append(QByteArray(qMax(0, 128 - int(xb.size())), '0'));
            xb.append(LineEnd, 2);
            records.append(xb);
        }
        if (row.finish()) {
            for (const QByteArray& r : std::as_const(records)) {
                sink.addRecord(r);
            }
        }
    });
}

QString ConvIng(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    return ConvertIngredients(text, 24, 48, 20);
}

QString ConvIng1(const QString& text)
{
    return ConvertIngredients(text, 112, 224, 108);
}

} // namespace kavrel::transfer
