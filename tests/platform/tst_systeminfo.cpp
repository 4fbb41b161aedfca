/*
 * Checks the folder lookups in SystemInfo and the twip conversions in Twips. ProgramFolder takes
 * KAVREL_PROGRAM_PATH when it is set, normalising it. Otherwise it depends on where the executable
 * lives: an installed layout uses a per-user folder under XDG_DATA_HOME, and anything else keeps
 * the executable's folder. SharedDataFolder finds share/kavrel beside a bin folder. TwipsToPixels
 * and PixelsToTwips convert at 1440 twips per inch, rounding to whole pixels and using 96 dpi when
 * none is given.
 */
#include "platform/SystemInfo.h"
#include "platform/Twips.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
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
        // The name is used as a single folder name, so it may hold no path separator.
        QVERIFY(!name.contains(QLatin1Char('/')));
        QVERIFY(!name.contains(QLatin1Char('\\')));
    }

    void programFolder_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/opt/kavrel"
                               << "/opt/kavrel";
        // Trailing separators are dropped, so "/opt/kavrel///" becomes "/opt/kavrel".
        QTest::newRow("trailing separators") << "/opt/kavrel///"
                                             << "/opt/kavrel";
        // Blanks are trimmed and backslashes count as separators before the trailing ones are
        // removed.
        QTest::newRow("backslashes and blanks") << " /opt/kavrel\\\\ "
                                                << "/opt/kavrel";
        // The root keeps its only slash rather than becoming empty.
        QTest::newRow("root") << "/"
                              << "/";
    }

    void programFolder()
    {
        QFETCH(QString, env);
        QFETCH(QString, expected);
        qputenv("KAVREL_PROGRAM_PATH", env.toUtf8());
        const QString folder = ProgramFolder();
        // Unset right after the call so that later tests see no override.
        qunsetenv("KAVREL_PROGRAM_PATH");
        QCOMPARE(folder, expected);
    }

    void programFolderDefaultsToExecutable()
    {
        qunsetenv("KAVREL_PROGRAM_PATH");
        // With no override, the folder of the running test executable is used.
        QCOMPARE(ProgramFolder(), QCoreApplication::applicationDirPath());
    }

    // Installed under <prefix>/bin with <prefix>/share/kavrel, each user gets a
    // program folder in the data home; a build tree keeps the executable's folder.
    void installedLayout_data()
    {
        QTest::addColumn<QString>("exeFolder");
        QTest::addColumn<bool>("withShare");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("expectedShared");
        QTest::addColumn<QString>("expectedProgram");
        // "usr/bin" with "usr/share/kavrel" beside it counts as installed, so the shared folder is
        // found and the program folder moves to XDG_DATA_HOME/kavrel.
        QTest::newRow("installed") << "usr/bin" << true << ""
                                   << "usr/share/kavrel"
                                   << "xdg/kavrel";
        // The environment variable outranks the installed layout and loses its trailing slash.
        QTest::newRow("installed, program path set") << "usr/bin" << true << "/srv/kavrel/"
                                                     << "usr/share/kavrel"
                                                     << "/srv/kavrel";
        QTest::newRow("build tree") << "build/bin" << false << ""
                                    << ""
                                    << "build/bin";
        // share/kavrel exists, but the executable's folder is not named bin, so neither the shared
        // folder nor the user folder is used.
        QTest::newRow("share beside a folder not named bin") << "usr/tools" << true << ""
                                                             << ""
                                                             << "usr/tools";
    }

    void installedLayout()
    {
        QFETCH(QString, exeFolder);
        QFETCH(bool, withShare);
        QFETCH(QString, env);
        QFETCH(QString, expectedShared);
        QFETCH(QString, expectedProgram);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString exe = root.filePath(exeFolder);
        QVERIFY(QDir().mkpath(exe));
        if (withShare) {
            // The share tree goes beside the executable's folder, under its parent, as an
            // installed prefix would have it.
            QVERIFY(QDir().mkpath(QFileInfo(exe).path() + QStringLiteral("/share/kavrel/help")));
        }
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("xdg")).toUtf8());
        if (env.isEmpty()) {
            qunsetenv("KAVREL_PROGRAM_PATH");
        } else {
            qputenv("KAVREL_PROGRAM_PATH", env.toUtf8());
        }
        const QString shared = SharedDataFolder(exe);
        const QString program = ProgramFolder(exe);
        // UserProgramFolder depends only on XDG_DATA_HOME, so it is the same for every row.
        const QString user = UserProgramFolder();
        qunsetenv("KAVREL_PROGRAM_PATH");
        if (oldXdg.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", oldXdg);
        }

        // Expected paths are written relative to the temporary root; empty and absolute ones, such
        // as the environment row, pass through unchanged.
        auto absolute = [&root](const QString& path) {
            return path.isEmpty() || path.startsWith(QLatin1Char('/')) ? path : root.filePath(path);
        };
        QCOMPARE(shared, absolute(expectedShared));
        QCOMPARE(program, absolute(expectedProgram));
        QCOMPARE(user, root.filePath(QStringLiteral("xdg/kavrel")));
    }

    void twips_data()
    {
        QTest::addColumn<double>("twips");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("pixels");
        QTest::newRow("one inch at 96") << 1440.0 << 96.0 << 96;
        // 500 × 96 / 1440 = 33.33, which rounds to 33.
        QTest::newRow("row step at 96") << 500.0 << 96.0 << 33;
        // 2500 × 96 / 1440 = 166.67 gives 167, so the result is rounded, not truncated.
        QTest::newRow("label left at 96") << 2500.0 << 96.0 << 167;
        QTest::newRow("one inch at 120") << 1440.0 << 120.0 << 120;
        // 9600 × 144 / 1440 = 960.
        QTest::newRow("window width at 144") << 9600.0 << 144.0 << 960;
        // A dpi of 0 is treated as 96, giving 96 pixels for one inch.
        QTest::newRow("no dpi falls back to 96") << 1440.0 << 0.0 << 96;
        // -1440 twips gives -96, the mirror of the positive case.
        QTest::newRow("negative") << -1440.0 << 96.0 << -96;
    }

    void twips()
    {
        QFETCH(double, twips);
        QFETCH(double, dpi);
        QFETCH(int, pixels);
        QCOMPARE(TwipsToPixels(twips, dpi), pixels);
        // One pixel is 1440 / dpi twips, so half a pixel is 720 / dpi. At 96 dpi, 33 pixels are
        // 495 twips, 5 from 500 and within the 7.5 allowed. The dpi-0 row is skipped because that
        // bound would divide by zero.
        if (dpi > 0) {
            // Back to twips within half a pixel.
            QVERIFY(qAbs(PixelsToTwips(pixels, dpi) - twips) <= 720.0 / dpi);
        }
    }

    void twipsDefaultDpi()
    {
        // The default is 96 dpi, so 15 twips are 15 × 96 / 1440 = 1 pixel, and one pixel is 15
        // twips.
        QCOMPARE(TwipsToPixels(15), 1);
        QCOMPARE(PixelsToTwips(1), 15.0);
    }
};

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
