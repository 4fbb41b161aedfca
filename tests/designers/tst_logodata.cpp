/*
 * Exercises the logo helpers: checking BMP bytes against size, depth and structure limits, mapping
 * stored text back to bytes, black and white conversion, encoding round trips, and storing,
 * numbering, saving and emptying logos in D20. Bmp1 and Bmp24 from the fixture build one-bit and
 * 24-bit bitmaps, and a negative height builds a top-down file. The pure checks need no database,
 * while the storage cases run on a fresh fixture database from init and cleanup.
 */
#include "DesignerFixture.h"

#include "designers/LogoData.h"
#include "designers/LogoRecord.h"
#include "shell/Texts.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::designers;
using designertest::Bmp1;
using designertest::Bmp24;

class TestLogoData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_db.buildTemplates(); }
    void init() { m_db.setUp(); }
    void cleanup() { m_db.tearDown(); }

    void bitmapChecks_data();
    void bitmapChecks();
    void checkTextOfAFile();
    void storedTextDecodesLikeTheTransfer_data();
    void storedTextDecodesLikeTheTransfer();
    void convert2BW_data();
    void convert2BW();
    void encoderRoundTrip_data();
    void encoderRoundTrip();
    void storedLogoRoundTrip();
    void logoNumbers();
    void saveAndEmptyALogo();

private:
    designertest::Databases m_db;
};

void TestLogoData::bitmapChecks_data()
{
    // status 1 marks an accepted bitmap, 0 a 24-bit one, 2 to 5 a size outside the limits, and
    // negative values a file that cannot be read as a bitmap. text is the resource number
    // LogoStatusText returns for that status, 0 for acceptance.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("text");

    // Gives every pixel of a 24-bit picture the colour white.
    const auto white = [](int, int) { return 0xFFFFFFu; };
    QTest::newRow("96 x 40, 1 bit") << Bmp1(96, 40) << 1 << 96 << 40 << 0;
    QTest::newRow("100 x 40") << Bmp1(100, 40) << 2 << 100 << 40 << 1127;
    QTest::newRow("96 x 42") << Bmp1(96, 42) << 3 << 96 << 42 << 1125;
    QTest::newRow("840 x 40") << Bmp1(840, 40) << 4 << 840 << 40 << 1126;
    // 832 columns is the widest width accepted (840 is refused with status 4), and 800 rows the
    // most (808 gives status 5).
    QTest::newRow("832 x 8 is the widest") << Bmp1(832, 8) << 1 << 832 << 8 << 0;
    QTest::newRow("800 rows are the most") << Bmp1(8, 800) << 1 << 8 << 800 << 0;
    QTest::newRow("808 rows") << Bmp1(8, 808) << 5 << 8 << 808 << 4750;
    QTest::newRow("24 bit") << Bmp24(96, 40, white) << 0 << 96 << 40 << 2298;
    // A top-down file with height -40 is reported with the positive height 40.
    QTest::newRow("top-down 24 bit counts its rows") << Bmp24(16, -40, white) << 0 << 16 << 40 << 2298;
    // When several limits fail, the width limit is checked first, then the height, then the
    // width's step, and the bit depth last, as these four rows show.
    QTest::newRow("wide and odd height: width first") << Bmp24(900, 41, white) << 4 << 900 << 41 << 1126;
    QTest::newRow("odd height before odd width") << Bmp1(100, 42) << 3 << 100 << 42 << 1125;
    QTest::newRow("odd width before bit depth") << Bmp24(100, 40, white) << 2 << 100 << 40 << 1127;
    // Both a GIF header and empty input give -1. A header or pixel rows cut short give -2, where
    // the header reads as a bitmap.
    QTest::newRow("no bitmap") << QByteArray("GIF89a0000000000000000000000000000000") << -1 << 0 << 0 << 4987;
    QTest::newRow("empty file") << QByteArray() << -1 << 0 << 0 << 4987;
    QTest::newRow("pixel rows cut short") << Bmp1(96, 40, {}, 10) << -2 << 96 << 40 << 4987;
    QTest::newRow("header cut short") << Bmp1(96, 40).left(20) << -2 << 0 << 0 << 4987;
}

void TestLogoData::bitmapChecks()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, text);
    const LogoCheck check = CheckLogoBytes(file);
    QCOMPARE(int(check.status), status);
    QCOMPARE(LogoStatusText(check.status), text);
    // Width and height are compared only for readable files; the truncated-header row reports 0 x
    // 0.
    if (status >= 0) {
        QCOMPARE(check.width, width);
        QCOMPARE(check.height, height);
    }
}

void TestLogoData::checkTextOfAFile()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.bmp"));
    const QString cut = dir.filePath(QStringLiteral("cut.bmp"));
    const QString wide = dir.filePath(QStringLiteral("wide.bmp"));
    QVERIFY(designertest::WriteFile(good, Bmp1(96, 40)));
    QVERIFY(designertest::WriteFile(cut, Bmp1(96, 40, {}, 1)));
    QVERIFY(designertest::WriteFile(wide, Bmp1(840, 40)));
    // CheckLogoBitmap reads a file and joins the status, width and height with semicolons. It
    // returns an empty string for a truncated or missing file rather than a negative status.
    QCOMPARE(CheckLogoBitmap(good), QStringLiteral("1;96;40"));
    QCOMPARE(CheckLogoBitmap(wide), QStringLiteral("4;840;40"));
    QCOMPARE(CheckLogoBitmap(cut), QString());
    QCOMPARE(CheckLogoBitmap(dir.filePath(QStringLiteral("missing.bmp"))), QString());
}

void TestLogoData::storedTextDecodesLikeTheTransfer_data()
{
    // StoredLogoBytes turns a text column back into the file bytes: Latin-1 characters become
    // their own byte, and code page characters above 0xFF map back to their byte.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Latin-1 characters are their bytes")
        << QStringLiteral("BM\u00ff\u0080") << QByteArray("BM\xff\x80");
    // a text read through the ANSI code page holds "€" for the byte 0x80 and "‰" for 0x89
    QTest::newRow("code page characters above 0xFF")
        << QStringLiteral("B\u20ac\u2030") << QByteArray("B\x80\x89");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestLogoData::storedTextDecodesLikeTheTransfer()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(StoredLogoBytes(text), bytes);
    // A QVariant that already holds bytes is passed through unchanged.
    QCOMPARE(StoredLogoBytes(QVariant(bytes)), bytes);
}

void TestLogoData::convert2BW_data()
{
    QTest::addColumn<quint32>("rgb");
    QTest::addColumn<bool>("black");
    QTest::newRow("white") << 0xFFFFFFu << false;
    // The threshold lies between 249 and 250: a pixel stays white only when every component is at
    // least 250, so one component at 249 makes it black.
    QTest::newRow("light grey 250 stays white") << 0xFAFAFAu << false;
    QTest::newRow("one component 249 is black") << 0xF9FFFFu << true;
    QTest::newRow("blue is black") << 0x0000FFu << true;
    QTest::newRow("black") << 0x000000u << true;
}

void TestLogoData::convert2BW()
{
    QFETCH(quint32, rgb);
    QFETCH(bool, black);
    // a picture narrower than 832 columns, and one pixel of the colour in its last column
    QImage picture(24, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The test pixel sits in the last column, so it shows the conversion reaches the final column
    // of a narrow picture.
    picture.setPixel(23, 5, 0xFF000000u | rgb);
    const QImage mono = Convert2BW(picture);
    QCOMPARE(mono.format(), QImage::Format_Mono);
    QCOMPARE(mono.size(), QSize(24, 8));
    // In the mono result, index 0 is black and 1 is white.
    QCOMPARE(mono.pixelIndex(23, 5), black ? 0 : 1);
    // The neighbours to the left and above must stay white, showing that one pixel does not
    // spread.
    QCOMPARE(mono.pixelIndex(22, 5), 1);
    QCOMPARE(mono.pixelIndex(23, 4), 1);
}

void TestLogoData::encoderRoundTrip_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Marks the diagonal dark. Every third anti-diagonal is 0xF9F9F9, which the threshold above
    // turns black, so the round trip also covers colours just on the black side of the limit.
    const auto diagonal = [](int x, int y) {
        return x == y ? 0x102030u : (x + y) % 3 == 0 ? 0xF9F9F9u : 0xFFFFFFu;
    };
    QTest::newRow("colour 16 x 8") << Bmp24(16, 8, diagonal) << 16 << 8;
    QTest::newRow("top-down colour 24 x 16") << Bmp24(24, -16, diagonal) << 24 << 16;
    QTest::newRow("1 bit 40 x 8") << Bmp1(40, 8, [](int x, int y) { return (x * y) % 5 == 1; }) << 40 << 8;
}

void TestLogoData::encoderRoundTrip()
{
    QFETCH(QByteArray, source);
    QFETCH(int, width);
    QFETCH(int, height);
    LogoBitmap original;
    // The source's own decoding is the reference that every pixel of the re-encoded logo is
    // compared against.
    QVERIFY(DecodeBitmap(source, original));
    // The encoded bytes must pass CheckLogoBytes as acceptable, with the source's width and
    // height, including the top-down source.
    const QByteArray encoded = EncodeLogoBitmap(LogoImage(source));
    const LogoCheck check = CheckLogoBytes(encoded);
    QCOMPARE(check.status, LogoStatus::Acceptable);
    QCOMPARE(check.width, width);
    QCOMPARE(check.height, height);
    LogoBitmap decoded;
    QVERIFY(DecodeBitmap(encoded, decoded));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QCOMPARE(decoded.isBlack(x, y), original.isBlack(x, y));
        }
    }
    // encoding the decoded logo again gives the same bytes
    QCOMPARE(EncodeLogoBitmap(LogoImage(encoded)), encoded);
}

void TestLogoData::storedLogoRoundTrip()
{
    const QByteArray bmp = Bmp1(16, 8);
    // StoreLogo writes the bytes and the given width and height to f5 and f6 of an existing D20
    // row.
    QVERIFY(StoreLogo(m_db.data(), 12, bmp, 16, 8));
    QCOMPARE(ReadStoredLogo(m_db.data(), 12), bmp);
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=12")).toInt(), 16);
    QCOMPARE(m_db.value(QStringLiteral("select f6 from D20 where F1=12")).toInt(), 8);
    QVERIFY(!StoreLogo(m_db.data(), 4711, bmp, 16, 8)); // no such logo record
}

void TestLogoData::logoNumbers()
{
    // HighestLogo maps 1 to 40 and 3 to 100, and returns 0 for 7.
    QCOMPARE(HighestLogo(1), 40);
    QCOMPARE(HighestLogo(3), 100);
    QCOMPARE(HighestLogo(7), 0);
    // In the fresh database the first free number up to 40 is 11, and it moves to 12 once logo 11
    // is stored.
    QCOMPARE(FirstFreeLogo(m_db.data(), 40), 11);
    QVERIFY(StoreLogo(m_db.data(), 11, Bmp1(8, 8), 8, 8));
    QCOMPARE(FirstFreeLogo(m_db.data(), 40), 12);
    QVERIFY(CheckLogoNumber(m_db.data(), 12, 40, 0).isEmpty());
    QVERIFY(CheckLogoNumber(m_db.data(), 11, 40, 11).isEmpty()); // the logo being edited
    // CheckLogoNumber takes the number, the highest allowed number and the number being edited; a
    // taken number is refused with text 4755 naming it.
    QCOMPARE(CheckLogoNumber(m_db.data(), 11, 40, 0), shell::GetResText(4755).arg(11));
    // Number 5 is refused with text 4618, a different text from the one used for taken numbers
    // above 10.
    QCOMPARE(CheckLogoNumber(m_db.data(), 5, 40, 0), shell::GetResText(4618));
    // A number above the highest is refused with text 4754 naming the limit, while 100 with limit
    // 100 passes, so the limit is inclusive.
    QCOMPARE(CheckLogoNumber(m_db.data(), 41, 40, 0), shell::GetResText(4754).arg(40));
    QVERIFY(CheckLogoNumber(m_db.data(), 100, 100, 0).isEmpty());
    for (int n = 12; n <= 40; ++n) {
        QVERIFY(StoreLogo(m_db.data(), n, Bmp1(8, 8), 8, 8));
    }
    // Once 11 to 40 are all stored, FirstFreeLogo returns 0, meaning no number is free.
    QCOMPARE(FirstFreeLogo(m_db.data(), 40), 0);
}

void TestLogoData::saveAndEmptyALogo()
{
    LogoRecord logo;
    logo.number = 13;
    logo.fileName = QStringLiteral("shop");
    logo.file = Bmp1(16, 8, [](int x, int) { return x < 4; });
    // SaveLogoRecord names the row "Logo" plus its number, keeps the file name in f3, stores the
    // bytes and takes the width and height from the bitmap itself. It also sets the Update flag to
    // 1.
    SaveLogoRecord(m_db.data(), logo);
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D20 where F1=13")).toString(), QStringLiteral("Logo 13"));
    QCOMPARE(m_db.value(QStringLiteral("select f3 from D20 where F1=13")).toString(), QStringLiteral("shop"));
    QCOMPARE(ReadStoredLogo(m_db.data(), 13), logo.file);
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=13")).toInt(), 16);
    QCOMPARE(m_db.value(QStringLiteral("select f6 from D20 where F1=13")).toInt(), 8);
    QCOMPARE(m_db.value(QStringLiteral("select [Update] from D20 where F1=13")).toInt(), 1);
    // Saving also sets a nonzero F2 in the UPD row for D20.
    QCOMPARE(m_db.value(QStringLiteral("select F2 from UPD where F1='D20'")).toInt() != 0, true);

    // Emptying removes the bytes, zeroes the width and the Update flag, and leaves the number free
    // again for LogoIsFree.
    EmptyLogo(m_db.data(), 13);
    QVERIFY(ReadStoredLogo(m_db.data(), 13).isEmpty());
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=13")).toInt(), 0);
    QCOMPARE(m_db.value(QStringLiteral("select [Update] from D20 where F1=13")).toInt(), 0);
    QVERIFY(LogoIsFree(m_db.data(), 13));
}

QTEST_GUILESS_MAIN(TestLogoData)
#include "tst_logodata.moc"
