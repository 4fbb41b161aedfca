/*
 * Tests the builders of logo and label-format records. Covered are BMP decoding into a hexadecimal
 * raster, splitting a raster into numbered records, the D20 logo block with its directory and end
 * records, and the D14/D16 label-format and field records for each scale model. Local helpers
 * write 24-bit and 1-bit BMP files in memory so each test sets every pixel, and LogoTable and
 * Stored create D20 rows the way databases keep them. The block tests fill a FixtureDb, point a
 * BuildContext at it, run an Output function into a BlockSink and compare the sink's records with
 * the expected bytes. Refused rows are checked through the context's messages.
 */
#include "RecordFixtures.h"

#include "designers/LabelFormat.h"
#include "support/TestBackend.h"
#include "transfer/LabelLogoRecords.h"
#include "transfer/LogoBitmap.h"
#include "transfer/RecordFrame.h"

#include <QTest>
#include <QtEndian>

using namespace kavrel::transfer;
using namespace kavrel::designers;
using namespace kavrel::testfixtures;
using kavrel::datastore::ColumnType;
using kavrel::datastore::Recordset;

namespace {

/// A 24-bit bottom-up bitmap file; `black` decides each pixel.
QByteArray Bmp24(int width, int height, const std::function<quint32(int, int)>& rgb)
{
    // BMP rows are padded to whole 32-bit words. For width 6 that is 6*24 = 144 bits, rounded up
    // to 160 bits, so each row takes 20 bytes.
    const int stride = ((width * 24 + 31) / 32) * 4;
    // The 54 bytes are the 14-byte file header plus the 40-byte info header written below; pixel
    // rows start at offset 54.
    QByteArray f(54 + stride * height, '\0');
    auto put32
        = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(f.data()) + at); };
    auto put16
        = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, reinterpret_cast<uchar*>(f.data()) + at); };
    f[0] = 'B';
    f[1] = 'M';
    // Header fields sit at fixed offsets: file size at 2, pixel-data offset at 10, info-header
    // size at 14, width and height at 18 and 22, one plane at 26 and bits per pixel at 28. A
    // positive height makes the file bottom-up.
    put32(2, quint32(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const quint32 c = rgb(x, y);
            // Picture row y is stored at file row height-1-y because the file is bottom-up. Each
            // pixel is written blue, green, red, starting from the low byte of the 0xRRGGBB value.
            const int at = 54 + stride * (height - 1 - y) + x * 3;
            f[at] = char(c & 0xFF);
            f[at + 1] = char((c >> 8) & 0xFF);
            f[at + 2] = char((c >> 16) & 0xFF);
        }
    }
    return f;
}

/// A 1-bit bitmap with a black/white palette; `black` decides each pixel.
QByteArray Bmp1(int width, int height, const std::function<bool(int, int)>& black)
{
    // Each pixel takes one bit, and rows are padded to 4 bytes: 16 pixels need 2 bytes and are
    // padded to 4.
    const int stride = ((width + 31) / 32) * 4;
    // The 62 bytes are the 54 header bytes plus a two-entry palette of 4 bytes each.
    QByteArray f(62 + stride * height, '\0');
    auto put32
        = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(f.data()) + at); };
    auto put16
        = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, reinterpret_cast<uchar*>(f.data()) + at); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, quint32(f.size()));
    put32(10, 62);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 1);
    put32(54, 0x000000); // index 0 black
    put32(58, 0xFFFFFF); // index 1 white
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The buffer starts all zero, which is palette index 0, black. Only white pixels set
            // their bit, with the leftmost pixel of each byte in its high bit.
            if (!black(x, y)) {
                f[62 + stride * (height - 1 - y) + x / 8] |= char(0x80 >> (x % 8));
            }
        }
    }
    return f;
}

/// `D20` as shipped (f4 binary); older files have f4 as a memo.
void LogoTable(FixtureDb& data, ColumnType picture = ColumnType::Binary)
{
    // Column f4 takes the given type, so the same rows can be tested in a binary or a memo column.
    data.table("D20",
        { Col("F1", ColumnType::Long), Col("F2", ColumnType::Text, 20), Col("f3", ColumnType::Text, 50),
            Col("f4", picture), Col("f5", ColumnType::Long), Col("f6", ColumnType::Long),
            Col("Update", ColumnType::Integer) });
}

/// Stored the way older databases keep it: one character per byte, as text in
/// the binary column of the shipped layout.
QString Stored(const QByteArray& bmp)
{
    // Latin-1 maps each byte to one character from 0 to 255, which lets StoredLogoBytes turn the
    // text back into the same bytes.
    return QString::fromLatin1(bmp);
}

} // namespace

class TestLabelLogoRecords : public QObject
{
    Q_OBJECT

private slots:
    void raster_data();
    void raster();
    void decodesOneBit();
    void writeLogoRecords_data();
    void writeLogoRecords();
    void noLogos();
    void logoBlock_data();
    void logoBlock();
    void nineLogosTwoDirectories();
    void badLogosRefused();
    void labelFormats_data();
    void labelFormats();
    void labelFieldEntries();
    void fieldEntryByClass_data();
    void fieldEntryByClass();
};

void TestLabelLogoRecords::raster_data()
{
    QTest::addColumn<QByteArray>("bmp");
    QTest::addColumn<QByteArray>("expected");
    // Worked case: row 0 has only x=0 black, giving 100000 padded to 8 bits, which is "80". Row 1
    // has x=0 and x=5 black, giving 10000100, which is "84". Rows are padded to whole hex digits
    // and joined.
    QTest::newRow("6 x 2: two digits per row")
        << Bmp24(6, 2, [](int x, int y) { return (x == 0 || (y == 1 && x == 5)) ? 0u : 0xFFFFFFu; })
        << QByteArray("8084");
    QTest::newRow("white gives zeros") << Bmp24(8, 1, [](int, int) { return 0xFFFFFFu; }) << QByteArray("00");
    // A pixel with red 249 and green and blue 255 counts as black, while 250 in every channel
    // counts as white. Four pixels make one hex digit with the last pixel in bit 0, so the result
    // is "1".
    QTest::newRow("249 counts as black")
        << Bmp24(4, 1, [](int x, int) { return x == 3 ? 0xF9FFFFu : 0xFAFAFAu; }) << QByteArray("1");
    QTest::newRow("leftmost pixel is bit 3")
        << Bmp24(4, 1, [](int x, int) { return x == 0 ? 0u : 0xFFFFFFu; }) << QByteArray("8");
}

void TestLabelLogoRecords::raster()
{
    QFETCH(QByteArray, bmp);
    QFETCH(QByteArray, expected);
    LogoBitmap bitmap;
    QString error;
    QVERIFY2(DecodeBitmap(bmp, bitmap, &error), qPrintable(error));
    QCOMPARE(LogoRaster(bitmap), expected);
}

void TestLabelLogoRecords::decodesOneBit()
{
    // The diagonal x == y over 16 x 2 sets bit 15 in row 0 ("8000") and bit 14 in row 1 ("4000").
    // This takes DecodeBitmap through its 1-bit palette path.
    const QByteArray bmp = Bmp1(16, 2, [](int x, int y) { return x == y; });
    LogoBitmap bitmap;
    QVERIFY(DecodeBitmap(bmp, bitmap, nullptr));
    QCOMPARE(LogoRaster(bitmap),
        QByteArray("8000"
                   "4000"));
    // text storage round trip, bytes above 0x7F included
    QCOMPARE(StoredLogoBytes(Stored(bmp)), bmp);
}

void TestLabelLogoRecords::writeLogoRecords_data()
{
    QTest::addColumn<int>("digits");
    QTest::addColumn<QList<QByteArray>>("counts");
    QTest::newRow("4 digits") << 4 << QList<QByteArray> { "02" };
    QTest::newRow("114 digits") << 114 << QList<QByteArray> { "57" };
    QTest::newRow("115 digits") << 115 << QList<QByteArray> { "57", "01" };
    QTest::newRow("odd 3 digits round up") << 3 << QList<QByteArray> { "02" };
}

void TestLabelLogoRecords::writeLogoRecords()
{
    QFETCH(int, digits);
    QFETCH(QList<QByteArray>, counts);
    int number = 3;
    const QByteArray raster(digits, 'F');
    // WriteLogo cuts the raster into pieces of at most 114 digits. Each record is the block code,
    // a six-digit running number taken from `number` and advanced in it, then "2", a two-digit
    // count of digit pairs rounded up, and the piece. So 115 digits give counts 57 and 01, and 3
    // digits give 02.
    const QList<QByteArray> records = WriteLogo(raster, "00GL00", number);
    QCOMPARE(records.size(), counts.size());
    QCOMPARE(number, 3 + int(counts.size()));
    for (int i = 0; i < records.size(); ++i) {
        const QByteArray part = raster.mid(i * 114, 114);
        QCOMPARE(records[i], Rec("00GL00" + FormatInt(3 + i, 6) + "2" + counts[i] + part));
    }
}

void TestLabelLogoRecords::noLogos()
{
    FixtureDb data;
    LogoTable(data);
    // A logo row with width and height 0 and no picture leaves only the header and the end record,
    // which is numbered 000002 and marked "3".
    data.row("D20", { { "F1", 11 }, { "f5", 0 }, { "f6", 0 } });
    BuildContext ctx;
    ctx.dataDb = &data.db();
    BlockSink sink;
    OutputD20(ctx, sink);
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("00GL00"),
            Rec("00GL00"
                "000002"
                "3") }));
}

void TestLabelLogoRecords::logoBlock_data()
{
    QTest::addColumn<int>("picture");
    QTest::newRow("binary column") << int(ColumnType::Binary);
    // text with NUL bytes has no place in a server's memo (text) column
    if (!kavrel::testsupport::serverBackend()) {
        QTest::newRow("memo column") << int(ColumnType::Memo);
    }
}

void TestLabelLogoRecords::logoBlock()
{
    QFETCH(int, picture);
    FixtureDb data;
    LogoTable(data, ColumnType(picture));
    // The left half is black, so each 8-pixel row is 11110000, which is "F0". Eight rows give a
    // 16-digit raster with count "08".
    const QByteArray bmp = Bmp1(8, 8, [](int x, int) { return x < 4; });
    data.row(
        "D20", { { "F1", 5 }, { "f4", Stored(bmp) }, { "f5", 8 }, { "f6", 8 } }); // built-in logo: never sent
    data.row("D20", { { "F1", 12 }, { "f4", Stored(bmp) }, { "f5", 8 }, { "f6", 8 } });
    data.row("D20", { { "F1", 41 }, { "f4", Stored(bmp) }, { "f5", 8 }, { "f6", 8 } }); // beyond model 1
    BuildContext ctx;
    ctx.dataDb = &data.db();
    BlockSink sink;
    OutputD20(ctx, sink);
    // Only logo 12 is sent. The directory record (000001, type "1") lists it as 102, which is 12 +
    // 90, with "2" and a width and height of 0008. Data record 000002 (type "2") and end record
    // 000003 (type "3") follow.
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("00GL00"),
            Rec("00GL00"
                "000001"
                "1"
                "102"
                "2"
                "0008"
                "0008"),
            Rec("00GL00"
                "000002"
                "2"
                "08"
                + QByteArray("F0").repeated(8)),
            Rec("00GL00"
                "000003"
                "3") }));
}

void TestLabelLogoRecords::nineLogosTwoDirectories()
{
    FixtureDb data;
    LogoTable(data);
    const QByteArray bmp = Bmp1(8, 8, [](int, int) { return false; });
    for (int n = 11; n <= 19; ++n) {
        data.row("D20", { { "F1", n }, { "f4", Stored(bmp) }, { "f5", 8 }, { "f6", 8 } });
    }
    BuildContext ctx;
    ctx.dataDb = &data.db();
    BlockSink sink;
    OutputD20(ctx, sink);
    const auto r = sink.records();
    // Nine logos make one header, two directory records, nine data records and the end record. The
    // first directory takes entries 101..108, so logo 19 (entry 109) opens the second.
    QCOMPARE(r.size(), 1 + 2 + 9 + 1);
    QByteArray dir1 = "00GL00"
                      "000001"
                      "1";
    for (int n = 11; n <= 18; ++n) {
        dir1 += FormatInt(n + 90, 3)
            + "2"
              "0008"
              "0008";
    }
    QCOMPARE(r[1], Rec(dir1));
    QCOMPARE(r[2],
        Rec("00GL00"
            "000002"
            "1"
            "109"
            "2"
            "0008"
            "0008"));
    QVERIFY(r[3].startsWith("00GL00"
                            "000003"
                            "2"
                            "08"));
    // The end record's number counts every record after the header: 2 directories + 9 data records
    // + the end record itself = 12.
    QCOMPARE(r.last(),
        Rec("00GL00"
            "000012"
            "3"));
}

void TestLabelLogoRecords::badLogosRefused()
{
    FixtureDb data;
    LogoTable(data);
    const QByteArray good = Bmp1(8, 8, [](int, int) { return true; });
    // There are three refusals, each for its own cause: text that is not a bitmap, a width of 16
    // that does not match the 8-pixel bitmap, and a bitmap cut to 70 of its 94 bytes.
    data.row("D20", { { "F1", 11 }, { "f4", "no bitmap" }, { "f5", 8 }, { "f6", 8 } });
    data.row("D20", { { "F1", 12 }, { "f4", Stored(good) }, { "f5", 16 }, { "f6", 8 } });
    data.row("D20", { { "F1", 13 }, { "f4", Stored(good.left(70)) }, { "f5", 8 }, { "f6", 8 } });
    for (int n = 14; n <= 30; ++n) {
        data.row("D20", { { "F1", n }, { "f4", Stored(good) }, { "f5", 8 }, { "f6", 8 } });
    }
    BuildContext ctx;
    ctx.dataDb = &data.db();
    BlockSink sink;
    OutputD20(ctx, sink);
    // 3 undecodable or mismatched, 17 good of which the scale takes 16
    QCOMPARE(ctx.refusedCount(), 4);
    QCOMPARE(ctx.messages()[0].key, QStringLiteral("11"));
    QCOMPARE(ctx.messages()[1].key, QStringLiteral("12"));
    QCOMPARE(ctx.messages()[2].key, QStringLiteral("13"));
    QCOMPARE(ctx.messages()[3].key, QStringLiteral("30"));
    QCOMPARE(sink.count(), 1 + 2 + 16 + 1);
    // Bytes 13..15 of the first directory record are its first entry. The first accepted logo is
    // 14, and 14 + 90 = 104. The block code, the record number and the type fill the 13 bytes
    // before it.
    QCOMPARE(sink.records()[1].mid(13, 3), QByteArray("104"));
    for (const QByteArray& r : sink.records()) {
        // Every record in the sink, header and end record included, is 132 bytes long whatever its
        // content.
        QCOMPARE(r.size(), 132);
    }
}

void TestLabelLogoRecords::labelFormats_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QList<int>>("sent");
    // Which format numbers are sent depends on the model: model 2 sends 21..25, model 1 sends
    // 21..30, model 3 sends up to 60, and an unknown model sends none. Formats 5, 20 and 61 are
    // never sent.
    QTest::newRow("model 2: 21-25") << 2 << QList<int> { 21, 25 };
    QTest::newRow("model 1: up to 30") << 1 << QList<int> { 21, 25, 26, 30 };
    QTest::newRow("model 3: up to 60") << 3 << QList<int> { 21, 25, 26, 30, 60 };
    QTest::newRow("other model: none") << 9 << QList<int> {};
}

void TestLabelLogoRecords::labelFormats()
{
    QFETCH(int, model);
    QFETCH(QList<int>, sent);
    FixtureDb sys;
    CreateOutputTable(sys);
    AddLayout(sys, "D14",
        { { 0, 2, "0" }, { 29, 2, "-" }, { 30, 1, "-" }, { 1, 4, "1", "NL" }, { 10, 2, "-" },
            { 32, 3, "-" } });
    FixtureDb data;
    data.numbered("D14", 3, { { 2, ColumnType::Text } });
    data.numbered("D16", 11, {}, false);
    for (int f : { 5, 20, 21, 25, 26, 30, 60, 61 }) {
        data.row("D14", { { "F1", f }, { "F2", "Fmt" } });
    }
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    ctx.dataDb = &data.db();
    ctx.scaleModel = model;
    const BlockSink sink = Build(data, "select * from D14 order by  +F1", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD14(rs, c, s); });
    QList<QByteArray> expected;
    for (int f : sent) {
        // Each expected record is 004R00A, the two-digit format number, then the same tail for
        // every format, since all rows carry F2 = "Fmt".
        expected << Rec(FormatInt(f, 2).prepend("004R00A")
            + "00"
              "1"
              "Fmt \r\n"
              "000");
    }
    QCOMPARE(sink.records(), expected);
}

void TestLabelLogoRecords::labelFieldEntries()
{
    FixtureDb sys;
    CreateOutputTable(sys);
    AddLayout(sys, "D14", { { 0, 2, "0" }, { 29, 2, "-" } });
    FixtureDb data;
    data.numbered("D14", 3, { { 2, ColumnType::Text } });
    data.numbered("D16", 11, {}, false);
    data.row("D14", { { "F1", 22 } });
    data.row("D14", { { "F1", 23 } });
    // format 22: seven active fields and one inactive
    data.row("D16",
        { { "F1", 22 }, { "F2", 44 }, { "F4", 1 }, { "F5", 2 }, { "F6", 3 }, { "F7", 12 }, { "F8", 1 } });
    data.row("D16",
        { { "F1", 22 }, { "F2", 91 }, { "F4", 4 }, { "F5", 5 }, { "F6", 6 }, { "F7", 99 }, { "F8", 1 },
            { "F9", 7 } });
    data.row("D16",
        { { "F1", 22 }, { "F2", 158 }, { "F4", 8 }, { "F5", 9 }, { "F8", 1 }, { "F9", 10 }, { "F10", 11 },
            { "F11", 12 } });
    data.row("D16",
        { { "F1", 22 }, { "F2", 302 }, { "F4", 1 }, { "F5", 1 }, { "F6", 1 }, { "F7", 5 }, { "F8", 1 } });
    data.row("D16",
        { { "F1", 22 }, { "F2", 145 }, { "F4", 1 }, { "F5", 1 }, { "F6", 1 }, { "F8", 1 }, { "F9", 2 } });
    data.row("D16",
        { { "F1", 22 }, { "F2", 200 }, { "F4", 1 }, { "F5", 1 }, { "F6", 1 }, { "F7", 3 }, { "F8", 0 } });
    data.row("D16",
        { { "F1", 22 }, { "F2", 201 }, { "F4", 1 }, { "F5", 1 }, { "F6", 1 }, { "F7", 3 }, { "F8", 1 } });
    data.row("D16",
        { { "F1", 22 }, { "F2", 202 }, { "F4", 2 }, { "F5", 2 }, { "F6", 2 }, { "F7", 4 }, { "F8", 1 } });
    // format 23: a value wider than its field refuses the format
    data.row("D16", { { "F1", 23 }, { "F2", 201 }, { "F4", 1000 }, { "F8", 1 } });
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    ctx.dataDb = &data.db();
    ctx.scaleModel = 1;
    const BlockSink sink = Build(data, "select * from D14 order by  +F1", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD14(rs, c, s); });
    // Format 22 gives a header with 07, the count of active fields, then entries ordered by stored
    // field number (44, 91, 145, 158, 201, 202, 302), split six and one over two H6 records. Field
    // 145 is written as 091 and 302 as 044, and field 44's F7 of 12 appears as 102. The inactive
    // field 200 is left out, and format 23 sends nothing.
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("004R00A"
                                "22"
                                "07"),
            Rec("00H600A"
                "22"
                "044"
                "001"
                "0002"
                "3"
                "102"
                "000"
                "091"
                "004"
                "0005"
                "6"
                "007"
                "000"
                "091"
                "001"
                "0001"
                "1"
                "002"
                "000"
                "158"
                "008"
                "0009"
                "011"
                "0010"
                "12"
                "201"
                "001"
                "0001"
                "1"
                "003"
                "000"
                "202"
                "002"
                "0002"
                "2"
                "004"
                "000"),
            Rec("00H600A"
                "22"
                "044"
                "001"
                "0001"
                "1"
                "005"
                "000") }));
    // The refusal is keyed by format 23, names column D16.F4, and puts that one key into
    // refusedKeys for D14.
    QCOMPARE(ctx.refusedCount(), 1);
    QCOMPARE(ctx.messages()[0].key, QStringLiteral("23"));
    QCOMPARE(ctx.messages()[0].field, QStringLiteral("D16.F4"));
    QCOMPARE(ctx.refusedKeys("D14").size(), 1);
}

void TestLabelLogoRecords::fieldEntryByClass_data()
{
    // a field as the designer stores it -> the entry of its "H6" record
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("f7");
    QTest::addColumn<QByteArray>("entry");
    // Fields 310, 320 and 54 keep their own number, with F7 as the fifth part. Fields 309 and 44
    // are both written as 044: for 309, 90 is added to F7 (12 becomes 102), while 44 keeps its F7
    // of 5.
    QTest::newRow("310 deposit is a text field") << 310 << 12
                                                 << QByteArray("310"
                                                               "000"
                                                               "0000"
                                                               "0"
                                                               "012"
                                                               "000");
    QTest::newRow("320 is a text field") << 320 << 7
                                         << QByteArray("320"
                                                       "000"
                                                       "0000"
                                                       "0"
                                                       "007"
                                                       "000");
    QTest::newRow("309 is the last logo field") << 309 << 12
                                                << QByteArray("044"
                                                              "000"
                                                              "0000"
                                                              "0"
                                                              "102"
                                                              "000");
    QTest::newRow("44 logo below 11") << 44 << 5
                                      << QByteArray("044"
                                                    "000"
                                                    "0000"
                                                    "0"
                                                    "005"
                                                    "000");
    QTest::newRow("54 barcode height") << 54 << 30
                                       << QByteArray("054"
                                                     "000"
                                                     "0000"
                                                     "0"
                                                     "030"
                                                     "000");
}

void TestLabelLogoRecords::fieldEntryByClass()
{
    QFETCH(int, field);
    QFETCH(int, f7);
    QFETCH(QByteArray, entry);
    FixtureDb sys;
    CreateOutputTable(sys);
    AddLayout(sys, "D14", { { 0, 2, "0" }, { 29, 2, "-" } });
    FixtureDb data;
    data.numbered("D14", 3, { { 2, ColumnType::Text } });
    data.numbered("D16", 11, {}, false);
    data.row("D14", { { "F1", 21 } });
    data.row("D16",
        { { "F1", 21 }, { "F2", field }, { "F4", 0 }, { "F5", 0 }, { "F6", 0 }, { "F7", f7 }, { "F8", 1 } });
    BuildContext ctx;
    ctx.sysDb = &sys.db();
    ctx.dataDb = &data.db();
    ctx.scaleModel = 1;
    const BlockSink sink = Build(data, "select * from D14 order by  +F1", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD14(rs, c, s); });
    // Two records come out: the format header, and one H6 record holding the single entry.
    QCOMPARE(sink.count(), 2);
    QCOMPARE(sink.records()[1], Rec("00H600A21" + entry));
    // FieldClassOf must report Logo exactly for the fields whose entry is written as 044.
    QCOMPARE(FieldClassOf(field) == FieldClass::Logo, entry.startsWith("044"));
}

QTEST_GUILESS_MAIN(TestLabelLogoRecords)
#include "tst_labellogorecords.moc"
