/*
 * Tests the logo checks and logo storage. CheckLogoBytes grades raw bitmap bytes into a status,
 * and LogoStatusText gives the text number for that status. CheckLogoBitmap reports the grade for
 * a file on disk as "status;width;height", or an empty string. StoreLogo, ReadStoredLogo and
 * StoredLogoBytes move a bitmap into a D20 row and back. Qt Test calls init before each test
 * function and cleanup after it, so every function gets databases set up anew.
 */
#include "editing/LogoData.h"
#include "tst_recordeditor_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::editing;
using editortest::MakeBitmap;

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
    void storedLogoRoundTrip();

private:
    editortest::Databases m_db;
};

void TestLogoData::bitmapChecks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("text");

    // When a bitmap breaks several limits, the mixed rows below show which status wins: width over
    // 832 (4) before odd height (3), before odd width (2), before bit depth (0).
    QTest::newRow("96 x 40, 1 bit") << MakeBitmap(96, 40, 1) << 1 << 0;
    QTest::newRow("100 x 40") << MakeBitmap(100, 40, 1) << 2 << 1127;
    QTest::newRow("96 x 42") << MakeBitmap(96, 42, 1) << 3 << 1125;
    QTest::newRow("840 x 40") << MakeBitmap(840, 40, 1) << 4 << 1126;
    // 832 wide passes while 840 fails, so the width limit lies between the two.
    QTest::newRow("832 x 8 is the widest") << MakeBitmap(832, 8, 1) << 1 << 0;
    QTest::newRow("24 bit") << MakeBitmap(96, 40, 24) << 0 << 2298;
    QTest::newRow("wide and odd height: width first") << MakeBitmap(900, 41, 24) << 4 << 1126;
    QTest::newRow("odd height before odd width") << MakeBitmap(100, 42, 1) << 3 << 1125;
    QTest::newRow("odd width before bit depth") << MakeBitmap(100, 40, 24) << 2 << 1127;
    // Bytes that are not a bitmap at all give -1, and bytes cut short give -2. All of these share
    // one text number.
    QTest::newRow("no bitmap") << QByteArray("GIF89a0000000000000000000000000000000") << -1 << 4987;
    QTest::newRow("empty file") << QByteArray() << -1 << 4987;
    QTest::newRow("pixel rows cut short") << MakeBitmap(96, 40, 1, 10) << -2 << 4987;
    QTest::newRow("header cut short") << MakeBitmap(96, 40, 1).left(20) << -2 << 4987;
}

void TestLogoData::bitmapChecks()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(int, text);
    const LogoCheck check = CheckLogoBytes(file);
    QCOMPARE(int(check.status), status);
    QCOMPARE(LogoStatusText(check.status), text);
}

void TestLogoData::checkTextOfAFile()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.bmp"));
    const QString cut = dir.filePath(QStringLiteral("cut.bmp"));
    const QString wide = dir.filePath(QStringLiteral("wide.bmp"));
    for (const auto& [path, bytes] : { std::pair { good, MakeBitmap(96, 40, 1) },
             std::pair { cut, MakeBitmap(96, 40, 1, 1) }, std::pair { wide, MakeBitmap(840, 40, 1) } }) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QCOMPARE(CheckLogoBitmap(good), QStringLiteral("1;96;40"));
    QCOMPARE(CheckLogoBitmap(wide), QStringLiteral("4;840;40"));
    // A bitmap cut short and a file that does not exist both give an empty string rather than a
    // status field.
    QCOMPARE(CheckLogoBitmap(cut), QString());
    QCOMPARE(CheckLogoBitmap(dir.filePath(QStringLiteral("missing.bmp"))), QString());
}

void TestLogoData::storedLogoRoundTrip()
{
    const QByteArray bmp = MakeBitmap(16, 8, 1);
    QVERIFY(StoreLogo(m_db.data(), 12, bmp, 16, 8));
    QCOMPARE(ReadStoredLogo(m_db.data(), 12), bmp);
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=12")).toInt(), 16);
    QCOMPARE(m_db.value(QStringLiteral("select f6 from D20 where F1=12")).toInt(), 8);
    // With no D20 row numbered 4711, StoreLogo returns false.
    QVERIFY(!StoreLogo(m_db.data(), 4711, bmp, 16, 8)); // no such logo record
    // a logo kept as text, one character per byte
    QString text;
    // Each byte becomes the QChar with the same code from 0 to 255, so StoredLogoBytes has to map
    // such characters back one for one to give bmp again.
    for (char c : bmp) {
        text += QChar(uchar(c));
    }
    QCOMPARE(StoredLogoBytes(text), bmp);
}

QTEST_GUILESS_MAIN(TestLogoData)
#include "tst_logodata.moc"
