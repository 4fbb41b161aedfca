/*
 * Turns the user label formats and user logos of the data database into scale transfer records.
 * OutputD14 walks the given D14 rows and builds, for each format, a header record from its output
 * layout. It then packs the format's active D16 fields, through FieldEntry, six to an "H6" record;
 * the header's count fields are filled in only after those fields are counted. OutputD20 selects
 * the logos itself and checks each picture against its stored size. It then writes a start record,
 * one or two directory records, the raster records from WriteLogo and an end record, numbered in
 * that order. A row's records are written only when RowFields::finish returns true.
 */
#include "transfer/LabelLogoRecords.h"

#include "datastore/Database.h"
#include "designers/LabelFormat.h"
#include "transfer/BuilderSupport.h"
#include "transfer/LogoBitmap.h"
#include "transfer/OutputLayout.h"
#include "transfer/RecordFrame.h"

namespace kavrel::transfer {

using detail::ResolveColumns;
using detail::WalkRows;

namespace {

    // These are the limits of one transfer: at most 60 active fields per label format, 16 logos, 8
    // logo entries per directory record, and 114 raster hex digits (57 bytes) per raster record.
    constexpr int kMaxFieldEntries = 60;
    constexpr int kMaxLogos = 16;
    constexpr int kDirectoryEntries = 8;
    constexpr int kRasterDigits = 114;

    /// One "H6" entry of a `D16` row; widths refuse the format when exceeded.
    QByteArray FieldEntry(
        const datastore::Recordset& rs, const ColumnMap& col, const QStringList& names, RowFields& row)
    {
        // Indices into the column map, in the order of OutputD14's fieldNames. Index 8, F8, is the
        // active flag and only the caller reads it.
        enum { cF2, cF4, cF5, cF6, cF7, cF9, cF10, cF11 };
        QByteArray e;
        const qint64 number = IntegerOf(rs.value(col[cF2]));
        auto num = [&](int c, int width) {
            row.num(e, rs.value(col[c]), width, QStringLiteral("D16.") + names[c]);
        };
        // Field number 158 has its own entry layout: F2, F4, F5, F10, F9 and F11, 3 + 3 + 4 + 3 +
        // 4 + 2 = 19 digits, with no trailing "000".
        if (number == 158) {
            num(cF2, 3);
            num(cF4, 3);
            num(cF5, 4);
            num(cF10, 3);
            num(cF9, 4);
            num(cF11, 2);
            return e;
        }
        // the designer's classes: what it shows as a text field prints as one
        const designers::FieldClass cls = designers::FieldClassOf(int(number));
        const bool logo = cls == designers::FieldClass::Logo;
        const bool line = cls == designers::FieldClass::Line;
        // Logo and line fields replace their number with the fixed code "044" or "091"; every
        // other field writes its own F2. Each such entry is 3 + 3 + 4 + 1 + 3 + 3 = 17 characters.
        if (logo) {
            e.append("044");
        } else if (line) {
            e.append("091");
        } else {
            num(cF2, 3);
        }
        num(cF4, 3);
        num(cF5, 4);
        num(cF6, 1);
        if (logo) {
            // A logo field keeps its logo number in F7 but sends its logo code: logo 12 is written
            // as 102, logo 5 as 005.
            row.num(e, qint64(LogoCode(int(IntegerOf(rs.value(col[cF7]))))), 3,
                QStringLiteral("D16.") + names[cF7]);
        } else if (line) {
            num(cF9, 3);
        } else {
            num(cF7, 3);
        }
        e.append("000");
        return e;
    }

} // namespace

int HighestLabelFormat(int scaleModel)
{
    switch (scaleModel) {
    case 1:
        return 30;
    case 2:
        return 25;
    case 3:
        return 60;
    case 4:
        return 40;
    default:
        return 0;
    }
}

int HighestLogo(int scaleModel)
{
    return designers::HighestLogo(scaleModel);
}

int LogoCode(int logoNumber)
{
    return logoNumber > 10 ? logoNumber + 90 : logoNumber;
}

void OutputD14(
    datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink, const QString& Tabelle, int Version)
{
    const QString table = QStringLiteral("D14");
    const int highest = HighestLabelFormat(ctx.scaleModel);
    if (highest == 0) {
        ctx.skipped(table, QStringLiteral("scale model %1 takes no label formats").arg(ctx.scaleModel));
        return;
    }
    // The layout name defaults to the table name. An empty layout, or one naming columns the
    // record set lacks, ends the output before any row is read.
    const OutputLayout layout = OutputLayout::read(ctx, Tabelle.isEmpty() ? table : Tabelle, Version);
    if (layout.isEmpty() || !layout.fitsColumns(ctx, rs, table)) {
        return;
    }
    if (!ctx.dataDb) {
        ctx.error(table, QStringLiteral("no data database for the label fields"));
        return;
    }
    const int keyColumn = rs.fieldIndex(QStringLiteral("F1"));
    if (keyColumn < 0) {
        ctx.error(table, QStringLiteral("the table has no column F1"));
        return;
    }
    const QStringList fieldNames { QStringLiteral("F2"), QStringLiteral("F4"), QStringLiteral("F5"),
        QStringLiteral("F6"), QStringLiteral("F7"), QStringLiteral("f9"), QStringLiteral("f10"),
        QStringLiteral("f11"), QStringLiteral("F8") };
    RowFields row(ctx, table);
    WalkRows(rs, ctx, [&] {
        const qint64 format = IntegerOf(rs.value(keyColumn));
        // Only user formats from 21 up to the model's highest are sent, for example 21 to 25 for
        // model 2.
        if (format <= 20) {
            return true;
        }
        if (format > highest) {
            return false;
        }
        row.begin(rs.value(keyColumn));

        QByteArray header = "004R00A";
        QList<int> countAt;
        for (const LayoutField& field : layout.fields()) {
            // A constant of type 10 adds nothing to the header, and type 32 adds olen zeros. Both
            // are settled here, because commonField is called with plusField false and would
            // return false for them.
            if (field.column < 0 && field.otype == 10) {
                // constant fields give zeros and spaces only
            } else if (field.column < 0 && field.otype == 32) {
                header.append(QByteArray(field.olen, '0'));
            } else if (!OutputLayout::commonField(field, rs, row, header, false)) {
                if (field.otype == 29) {
                    // Only the offset is kept, because the count is known only after the D16
                    // fields are read. Replacing two characters at this offset keeps the header
                    // length unchanged.
                    countAt.append(int(header.size()));
                    header.append("XX");
                } else if (field.otype == 30) {
                    // One header record per format: its counter is always 1.
                    header.append('1');
                } else if (field.otype == 31 && field.column >= 0) {
                    static const char kCodes[] = "0NHAD";
                    const QVariant value = rs.value(field.column);
                    const qint64 v = IntegerOf(value);
                    if (!value.isNull() && v >= 0 && v <= 4) {
                        header.append(kCodes[v]);
                    }
                }
            }
            header.append(OutputLayout::extra(field));
        }

        QList<QByteArray> fieldRecords;
        int entries = 0;
        try {
            // The query is ordered by F2, so entries appear in field number order within and
            // across the "H6" records.
            auto fields = ctx.dataDb->openRecordset(QStringLiteral("select * from D16 where F1=")
                    + QString::number(format) + QStringLiteral(" order by  +F1, +F2"),
                datastore::RecordsetType::Snapshot);
            ColumnMap col(*fields, fieldNames);
            if (!col.missing().isEmpty()) {
                row.refuse(QStringLiteral("D16"),
                    QStringLiteral("table D16 has no column ") + col.missing().join(QStringLiteral(", ")));
            } else {
                QByteArray current;
                for (; !fields->eof(); fields->moveNext()) {
                    // Only rows whose F8 is 1 count as active fields. Other rows neither take an
                    // entry nor count toward the limit.
                    if (NumberOf(fields->value(col[8])) != 1) {
                        continue;
                    }
                    // The 61st active field refuses the whole format and stops reading; entries
                    // then stays at 61.
                    if (++entries > kMaxFieldEntries) {
                        row.refuse(QStringLiteral("D16"),
                            QStringLiteral("more than %1 active fields").arg(kMaxFieldEntries));
                        break;
                    }
                    // A new "H6" record starts with the format number in two digits, for example
                    // "00H600A21" for format 21. It is closed after every sixth entry, so 13
                    // active fields give records of 6, 6 and 1 entries.
                    if (current.isEmpty()) {
                        current = "00H600A" + FormatInt(format, 2);
                    }
                    current.append(FieldEntry(*fields, col, fieldNames, row));
                    if (entries % 6 == 0) {
                        fieldRecords.append(current);
                        current.clear();
                    }
                }
                if (!current.isEmpty()) {
                    fieldRecords.append(current);
                }
            }
        } catch (const datastore::DbException& e) {
            // Only this format is refused; the callback still returns true below.
            row.refuse(QStringLiteral("D16"), e.description());
        }

        // Every count placeholder gets the same value, capped at 99 so it stays two digits.
        const QByteArray count = FormatInt(qMin(entries, 99), 2);
        for (const int at : std::as_const(countAt)) {
            header.replace(at, 2, count);
        }
        // The header and each field record pass checkWidth before finish decides whether anything
        // of this format is written.
        row.checkWidth(header, QStringLiteral("layout D14"));
        for (const QByteArray& r : std::as_const(fieldRecords)) {
            row.checkWidth(r, QStringLiteral("D16"));
        }
        if (row.finish()) {
            sink.addRecord(PadRecord(header, '0'));
            for (const QByteArray& r : std::as_const(fieldRecords)) {
                sink.addRecord(PadRecord(r, '0'));
            }
        }
        return true;
    });
}

QList<QByteArray> WriteLogo(const QByteArray& raster, const QByteArray& Header, int& recordNumber)
{
    QList<QByteArray> records;
    // For example, 300 digits give records of 114, 114 and 72 digits, with byte counts 57, 57 and
    // 36, and recordNumber rises by 3.
    for (int pos = 0; pos < raster.size(); pos += kRasterDigits) {
        const QByteArray digits = raster.mid(pos, kRasterDigits);
        // An odd last digit is half a byte: it counts as a whole one, and the
        // filler "0" after it completes that byte with white pixels.
        const int bytes = int((digits.size() + 1) / 2);
        records.append(
            PadRecord(Header + FormatInt(recordNumber++, 6) + "2" + FormatInt(bytes, 2) + digits, '0'));
    }
    return records;
}

void OutputD20(BuildContext& ctx, RecordSink& sink)
{
    const QString table = QStringLiteral("D20");
    const QByteArray header = "00GL00";
    const int highest = HighestLogo(ctx.scaleModel);

    struct Logo
    {
        int number;
        QVariant key;
        QByteArray directoryEntry;
        QByteArray raster;
    };
    QList<Logo> logos;
    // A model with no user logos still gets the start and end records below, with no directory.
    if (highest > 0) {
        if (!ctx.dataDb) {
            ctx.error(table, QStringLiteral("no data database for the logos"));
            return;
        }
        std::unique_ptr<datastore::Recordset> rs;
        try {
            // Only logos above 10 and up to the model's highest are selected. Ordering by F1 makes
            // the directory entries and raster records follow the logo number.
            rs = ctx.dataDb->openRecordset(QStringLiteral("select * from D20 where F1>10 and F1 <=")
                    + QString::number(highest) + QStringLiteral(" order by  +F1"),
                datastore::RecordsetType::Snapshot);
        } catch (const datastore::DbException& e) {
            ctx.error(table, e.description());
            return;
        }
        const QStringList names { QStringLiteral("F1"), QStringLiteral("f4"), QStringLiteral("f5"),
            QStringLiteral("f6") };
        const ColumnMap col = ResolveColumns(ctx, *rs, table, names);
        if (!col) {
            return;
        }
        RowFields row(ctx, table);
        WalkRows(*rs, ctx, [&] {
            const qint64 width = IntegerOf(rs->value(col[2]));
            const qint64 height = IntegerOf(rs->value(col[3]));
            // A logo without a size is passed over before begin, so it is neither refused nor
            // counted toward kMaxLogos.
            if (width == 0 || height == 0) {
                return;
            }
            row.begin(rs->value(col[0]));
            Logo logo;
            logo.number = int(IntegerOf(rs->value(col[0])));
            logo.key = rs->value(col[0]);
            // A directory entry is the logo code in three digits, then "2", then width and height
            // in four digits each, 12 characters in all. For example, logo 11 of 64 × 32 dots
            // gives "101200640032".
            logo.directoryEntry = FormatInt(LogoCode(logo.number), 3) + "2";
            row.num(logo.directoryEntry, width, 4, names[2]);
            row.num(logo.directoryEntry, height, 4, names[3]);
            designers::LogoBitmap bitmap;
            QString problem;
            // The limit checks only appended logos, since refused rows are not appended. The 17th
            // logo that would be sent is refused.
            if (logos.size() >= kMaxLogos) {
                row.refuse(QString(), QStringLiteral("the scale takes at most %1 logos").arg(kMaxLogos));
            } else if (!designers::DecodeBitmap(
                           designers::StoredLogoBytes(rs->value(col[1])), bitmap, &problem)) {
                row.refuse(names[1], problem);
            } else if (bitmap.width != width || bitmap.height != height) {
                row.refuse(names[1],
                    QStringLiteral("the picture is %1 x %2 dots, the record says %3 x %4")
                        .arg(bitmap.width)
                        .arg(bitmap.height)
                        .arg(width)
                        .arg(height));
            } else {
                logo.raster = LogoRaster(bitmap);
            }
            if (row.finish()) {
                logos.append(logo);
            }
        });
    }

    sink.addRecord(PadRecord(header, '0'));
    // More than eight logos need a second directory record, and two are enough because at most 16
    // are kept. Raster numbering starts after the directories: with 10 logos, directories are
    // records 1 and 2 and rasters start at 3.
    const int directories = logos.size() > kDirectoryEntries ? 2 : 1;
    int recordNumber = directories + 1;
    if (!logos.isEmpty()) {
        for (int d = 0; d < directories; ++d) {
            QByteArray r = header + FormatInt(d + 1, 6) + "1";
            for (int i = d * kDirectoryEntries; i < logos.size() && i < (d + 1) * kDirectoryEntries; ++i) {
                r.append(logos[i].directoryEntry);
            }
            sink.addRecord(PadRecord(r, '0'));
        }
        for (const Logo& logo : std::as_const(logos)) {
            for (const QByteArray& r : WriteLogo(logo.raster, header, recordNumber)) {
                sink.addRecord(r);
            }
        }
    }
    // The end record takes the number after the last raster record. With no logos it is 2, because
    // recordNumber starts at directories + 1 even when no directory was written.
    sink.addRecord(PadRecord(header + FormatInt(recordNumber, 6) + "3", '0'));
}

} // namespace kavrel::transfer
