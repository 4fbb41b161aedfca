/*
 * Checks the conversions between Unicode text and the single-byte ANSI and OEM code pages. Each
 * data row gives a text, the bytes toAnsi or toOem must produce, and the characters that must be
 * reported as unmappable. When nothing is unmappable, the bytes must also decode back to the exact
 * text. A last test sends every byte value through each page and back.
 */
#include "platform/CodePages.h"

#include <QtTest>

using namespace kavrel::platform;

class TestCodePages : public QObject
{
    Q_OBJECT

private slots:
    void ansi_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Each character that has no byte is listed once, in order of first appearance, while
        // every occurrence of it becomes '?' in the bytes.
        QTest::addColumn<QString>("unmappable");
        QTest::newRow("plain") << "Brot 1,50" << QByteArray("Brot 1,50") << "";
        QTest::newRow("umlaut") << QStringLiteral("Ä") << QByteArray("\xC4") << "";
        QTest::newRow("e acute") << QStringLiteral("é") << QByteArray("\xE9") << "";
        QTest::newRow("sharp s") << QStringLiteral("ß") << QByteArray("\xDF") << "";
        QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80") << "";
        QTest::newRow("mixed") << QStringLiteral("Käse € 2") << QByteArray("K\xE4se \x80 2") << "";
        // "aΩb漢Ωc" gives three question marks for three unmappable occurrences, but lists only Ω
        // and 漢.
        QTest::newRow("greek and cjk")
            << QStringLiteral("aΩb漢Ωc") << QByteArray("a?b??c") << QStringLiteral("Ω漢");
        // The emoji takes two UTF-16 units yet yields a single '?', and unmappable holds the whole
        // code point.
        QTest::newRow("outside the bmp")
            << QStringLiteral("x\U0001F600y") << QByteArray("x?y") << QStringLiteral("\U0001F600");
        // A real '?' in the input is a mappable character, so it is not reported even though it
        // looks like a substitute.
        QTest::newRow("question mark itself") << "?" << QByteArray("?") << "";
    }

    void ansi()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, unmappable);
        const CodePageText result = toAnsi(text);
        QCOMPARE(result.bytes, bytes);
        QCOMPARE(result.unmappable, unmappable);
        QCOMPARE(result.isComplete(), unmappable.isEmpty());
        // A lossy result cannot round-trip, so decoding is only checked for complete conversions.
        if (unmappable.isEmpty()) {
            QCOMPARE(fromAnsi(bytes), text);
        }
    }

    void oem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("unmappable");
        QTest::newRow("plain") << "Brot" << QByteArray("Brot") << "";
        QTest::newRow("umlaut") << QStringLiteral("Ä") << QByteArray("\x8E") << "";
        QTest::newRow("e acute") << QStringLiteral("é") << QByteArray("\x82") << "";
        QTest::newRow("sharp s") << QStringLiteral("ß") << QByteArray("\xE1") << "";
        QTest::newRow("small umlauts") << QStringLiteral("äöü") << QByteArray("\x84\x94\x81") << "";
        // CP850 has no euro sign.
        QTest::newRow("euro") << QStringLiteral("5 €") << QByteArray("5 ?") << QStringLiteral("€");
        // The dedupe rule is the same as for ANSI: two euro signs give two '?' but one listed
        // character.
        QTest::newRow("repeated unmappable")
            << QStringLiteral("€€") << QByteArray("??") << QStringLiteral("€");
    }

    void oem()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, unmappable);
        const CodePageText result = toOem(text);
        QCOMPARE(result.bytes, bytes);
        QCOMPARE(result.unmappable, unmappable);
        if (unmappable.isEmpty()) {
            QCOMPARE(fromOem(bytes), text);
        }
    }

    void everyByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            all.append(static_cast<char>(b));
        }
        // All 256 bytes must decode and encode back to the same bytes with nothing unmappable. So
        // each page gives every byte value, control bytes included, a character of its own.
        const CodePageText ansiBack = toAnsi(fromAnsi(all));
        QVERIFY(ansiBack.isComplete());
        QCOMPARE(ansiBack.bytes, all);
        const CodePageText oemBack = toOem(fromOem(all));
        QVERIFY(oemBack.isComplete());
        QCOMPARE(oemBack.bytes, all);
        // The pages really differ above 127.
        QVERIFY(fromAnsi(all.mid(128)) != fromOem(all.mid(128)));
    }
};

QTEST_GUILESS_MAIN(TestCodePages)
#include "tst_codepages.moc"
