#include "platform/SystemInfo.h"
#include "platform/Twips.h"

#include <QCoreApplication>
#include <QtTest>

using namespace kavrel::platform;

class TestSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void computerNameIsAFolderName()
    {
        const QString name = ComputerName();
        QVERIFY(!name.isEmpty());
        QVERIFY(!name.contains(QLatin1Char('/')));
        QVERIFY(!name.contains(QLatin1Char('\\')));
    }

    void programFolder_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/opt/kavrel"
                               << "/opt/kavrel";
        QTest::newRow("trailing separators") << "/opt/kavrel///"
                                             << "/opt/kavrel";
        QTest::newRow("backslashes and blanks") << " /opt/kavrel\\\\ "
                                                << "/opt/kavrel";
        QTest::newRow("root") << "/"
                              << "/";
    }

    void programFolder()
    {
        QFETCH(QString, env);
        QFETCH(QString, expected);
        qputenv("KAVREL_PROGRAM_PATH", env.toUtf8());
        const QString folder = ProgramFolder();
        qunsetenv("KAVREL_PROGRAM_PATH");
        QCOMPARE(folder, expected);
    }

    void programFolderDefaultsToExecutable()
    {
        qunsetenv("KAVREL_PROGRAM_PATH");
        QCOMPARE(ProgramFolder(), QCoreApplication::applicationDirPath());
    }

    void twips_data()
    {
        QTest::addColumn<double>("twips");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("pixels");
        QTest::newRow("one inch at 96") << 1440.0 << 96.0 << 96;
        QTest::newRow("row step at 96") << 500.0 << 96.0 << 33;
        QTest::newRow("label left at 96") << 2500.0 << 96.0 << 167;
        QTest::newRow("one inch at 120") << 1440.0 << 120.0 << 120;
        QTest::newRow("window width at 144") << 9600.0 << 144.0 << 960;
        QTest::newRow("no dpi falls back to 96") << 1440.0 << 0.0 << 96;
        QTest::newRow("negative") << -1440.0 << 96.0 << -96;
    }

    void twips()
    {
        QFETCH(double, twips);
        QFETCH(double, dpi);
        QFETCH(int, pixels);
        QCOMPARE(TwipsToPixels(twips, dpi), pixels);
        if (dpi > 0) {
            // Back to twips within half a pixel.
            QVERIFY(qAbs(PixelsToTwips(pixels, dpi) - twips) <= 720.0 / dpi);
        }
    }

    void twipsDefaultDpi()
    {
        QCOMPARE(TwipsToPixels(15), 1);
        QCOMPARE(PixelsToTwips(1), 15.0);
    }
};

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
