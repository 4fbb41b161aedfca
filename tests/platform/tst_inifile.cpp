/*
 * Checks IniFile reading and writing against real files in a temporary folder, plus UserRegistry,
 * which stores key paths as section names in such a file. Reads match section and key names
 * regardless of case, trim blanks, honour quotes, take the first duplicate and fall back to a
 * default. Values and defaults are cut to 99 characters unless setValueLimit changes that. Writes
 * change only the targeted line, add missing keys and sections, and keep CRLF endings. They refuse
 * names or values that would break the file's structure and leave the old file untouched when a
 * write fails.
 */
#include "platform/FileFaults.h"
#include "platform/IniFile.h"
#include "platform/UserRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using kavrel::platform::FileFaults;
using kavrel::platform::IniFile;
using kavrel::platform::UserRegistry;

class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // Truncates and rewrites the shared test.ini each time, so a row never sees content left by an
    // earlier row; open errors are not checked here.
    QString writeFile(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("test.ini"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // One folder serves the whole test object, so a file written by one test stays visible to
    // later ones unless it is overwritten.
    QTemporaryDir m_dir;

private slots:
    void missingFileGivesDefault()
    {
        IniFile ini(m_dir.filePath(QStringLiteral("nothing.ini")));
        QCOMPARE(ini.read(QStringLiteral("Database"), QStringLiteral("Datapath"), QStringLiteral("?")),
            QStringLiteral("?"));
        QVERIFY(!ini.hasSection(QStringLiteral("Database")));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Shared by most rows; the leading blank in "Language= 1" and the blanks around the IP
        // address are stripped on read.
        const QByteArray normal
            = "[General]\nLanguage= 1\nIP=  192.168.0.5  \n[Database]\nDatapath=/srv/data/\n";
        QTest::newRow("number with leading blank") << normal << "General"
                                                   << "Language"
                                                   << "1";
        QTest::newRow("blanks around value") << normal << "General"
                                             << "IP"
                                             << "192.168.0.5";
        QTest::newRow("second section") << normal << "Database"
                                        << "Datapath"
                                        << "/srv/data/";
        QTest::newRow("section case") << normal << "general"
                                      << "Language"
                                      << "1";
        QTest::newRow("key case") << normal << "DATABASE"
                                  << "DATAPATH"
                                  << "/srv/data/";
        // Language exists only under General, so a lookup under Database must not fall through to
        // another section.
        QTest::newRow("key of other section") << normal << "Database"
                                              << "Language"
                                              << "dflt";
        QTest::newRow("missing section") << normal << "Printer"
                                         << "Standard"
                                         << "dflt";
        QTest::newRow("missing key") << normal << "General"
                                     << "Flags"
                                     << "dflt";
        // A key that is present with nothing after '=' returns an empty string, not the default.
        QTest::newRow("empty value is not the default") << QByteArray("[Database]\nDatapath=\n") << "Database"
                                                        << "Datapath"
                                                        << "";
        // The test expects the unclosed "[General" line still to open General, and lines without a
        // key or '=' and the ';' comment to be skipped. The first Language (2) wins over the later
        // 3, and the "]]]" line does not end the section.
        QTest::newRow("garbage lines") << QByteArray("\x01\x02garbage\n=nokey\n[General\nLanguage=2\n]]]\n"
                                                     "no equals sign\n;Language=7\nLanguage=3\n")
                                       << "General"
                                       << "Language"
                                       << "2";
        QTest::newRow("blanks around names") << QByteArray("  [ General ]  \n  Flags  =  132\n") << "General"
                                             << "Flags"
                                             << "132";
        QTest::newRow("crlf file") << QByteArray("[General]\r\nLanguage= 2\r\n") << "General"
                                   << "Language"
                                   << "2";
        QTest::newRow("first of duplicate keys")
            << QByteArray("[General]\nIP=1.1.1.1\nIP=2.2.2.2\n") << "General"
            << "IP"
            << "1.1.1.1";
        // The quotes keep the blanks inside them and are themselves dropped.
        QTest::newRow("quoted value") << QByteArray("[General]\nIP=\" 1.2.3.4 \"\n") << "General"
                                      << "IP"
                                      << " 1.2.3.4 ";
        // Only the first '=' splits the key from the value.
        QTest::newRow("value with equals sign") << QByteArray("[Printer]\nStandard=a=b\n") << "Printer"
                                                << "Standard"
                                                << "a=b";
        // The UTF-8 byte order mark before the first header is skipped.
        QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF[General]\nLanguage=4\n") << "General"
                                  << "Language"
                                  << "4";
        // Input with NUL and invalid bytes must yield no section or key, so the default comes
        // back.
        QTest::newRow("binary junk") << QByteArray("\0\xff\xfe[\0]=\n=", 12) << "General"
                                     << "Language"
                                     << "dflt";
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        IniFile ini(writeFile(content));
        QCOMPARE(ini.read(section, key, QStringLiteral("dflt")), expected);
    }

    void longValuesAreCutTo99()
    {
        // 500 characters, against the default limit of 99.
        const QByteArray value(500, 'x');
        IniFile ini(writeFile("[Database]\nDatapath=" + value + "\n"));
        QCOMPARE(
            ini.read(QStringLiteral("Database"), QStringLiteral("Datapath")), QString(99, QLatin1Char('x')));
        // The default is bound by the same buffer.
        QCOMPARE(
            ini.read(QStringLiteral("X"), QStringLiteral("Y"), QString(500, QLatin1Char('d'))).size(), 99);
        // A limit of 0 lifts the cut, so all 500 characters come back.
        ini.setValueLimit(0);
        QCOMPARE(ini.read(QStringLiteral("Database"), QStringLiteral("Datapath")).size(), 500);
    }

    void writeKeepsOtherLines()
    {
        // The file mixes comments, a blank line and an unrelated section, and all of them must
        // survive byte for byte.
        const QString path
            = writeFile("; workstation settings\n[General]\nLanguage= 1\n; keep me\nFlags= 4\n\n"
                        "[Custom]\nthing=1\n");
        IniFile ini(path);
        // Lower- and upper-case names find the existing General and Flags; the value is written
        // exactly as given, leading blank included.
        QVERIFY(ini.write(QStringLiteral("general"), QStringLiteral("FLAGS"), QStringLiteral(" 132")));
        QVERIFY(ini.write(QStringLiteral("General"), QStringLiteral("IP"), QStringLiteral("10.0.0.1")));
        QVERIFY(ini.write(QStringLiteral("Database"), QStringLiteral("Datapath"), QStringLiteral("/d/")));
        // The new IP key lands right after the last key of General, before the blank line. The
        // missing Database section is appended at the end, behind one blank line.
        QCOMPARE(contents(path),
            QByteArray(
                "; workstation settings\n[General]\nLanguage= 1\n; keep me\nFlags= 132\nIP=10.0.0.1\n\n"
                "[Custom]\nthing=1\n\n[Database]\nDatapath=/d/\n"));
        // Reading back strips the leading blank written above, giving "132".
        QCOMPARE(ini.read(QStringLiteral("General"), QStringLiteral("Flags")), QStringLiteral("132"));
    }

    void writeCreatesFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("new.ini"));
        IniFile ini(path);
        // formatNumber(2) gives " 2", so the new file holds "Language= 2"; a new file starts with
        // the section header and no blank line.
        QVERIFY(ini.write(QStringLiteral("General"), QStringLiteral("Language"), IniFile::formatNumber(2)));
        QCOMPARE(contents(path), QByteArray("[General]\nLanguage= 2\n"));
    }

    void writeKeepsCrLf()
    {
        const QString path = writeFile("[General]\r\nLanguage= 1\r\n");
        IniFile ini(path);
        QVERIFY(ini.write(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral(" 3")));
        // The rewritten line keeps the existing file's CRLF ending.
        QCOMPARE(contents(path), QByteArray("[General]\r\nLanguage= 3\r\n"));
    }

    void writeRefusesLineBreaks_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // A value with line breaks could inject a new section and key, so it is refused.
        QTest::newRow("value") << "General"
                               << "IP"
                               << "1.2.3.4\n[Database]\nDatapath=/etc/";
        QTest::newRow("key with equals") << "General"
                                         << "a=b"
                                         << "1";
        QTest::newRow("key") << "General"
                             << "IP\nX"
                             << "1";
        // A ']' in a section name would end the header early.
        QTest::newRow("section") << "Gen]eral"
                                 << "IP"
                                 << "1";
        QTest::newRow("empty key") << "General"
                                   << ""
                                   << "1";
    }

    void writeRefusesLineBreaks()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString path = writeFile("[General]\nIP=0.0.0.0\n");
        IniFile ini(path);
        QVERIFY(!ini.write(section, key, value));
        // A refused write leaves the file exactly as it was.
        QCOMPARE(contents(path), QByteArray("[General]\nIP=0.0.0.0\n"));
    }

    void writeFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << m_dir.filePath(QStringLiteral("no/such/folder/x.ini"));
        // The "afile" blocker created below is a plain file, so nothing can be created beneath it.
        QTest::newRow("parent is a file") << m_dir.filePath(QStringLiteral("afile/x.ini"));
        // A path in /proc, where creating a file is not expected to succeed.
        QTest::newRow("read-only file system") << QStringLiteral("/proc/kavrel-test.ini");
    }

    void writeFails()
    {
        QFETCH(QString, path);
        // Created for every row so that the "parent is a file" row finds it; it does not affect
        // the other rows.
        QFile blocker(m_dir.filePath(QStringLiteral("afile")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        IniFile ini(path);
        QVERIFY(!ini.write(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral(" 1")));
        // A failed write creates neither the file nor any missing parent folders.
        QVERIFY(!QFileInfo::exists(path));
    }

    void failedWriteKeepsTheFile()
    {
        const QString folder = m_dir.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/x.ini");
        QVERIFY(
            IniFile(path).write(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral(" 1")));
        IniFile ini(path);
        // The first WriteToDevice during the next IniFile write fails.
        FileFaults::failWrite(1);
        const bool written
            = ini.write(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral(" 2"));
        // Cleared before the checks so that a failed QVERIFY cannot leave the fault set.
        FileFaults::clear();
        QVERIFY(!written);
        // The value from the first write is still there. The listing below includes hidden files,
        // so a dot-named temporary leftover would show up.
        QCOMPARE(ini.read(QStringLiteral("General"), QStringLiteral("Language")), QStringLiteral("1"));
        // no half-written temporary file is left beside it
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("x.ini") });
        // the failure was one write, not a state
        QVERIFY(ini.write(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral(" 3")));
        QCOMPARE(ini.read(QStringLiteral("General"), QStringLiteral("Language")), QStringLiteral("3"));
    }

    void formatNumber_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        // Non-negative numbers get a leading blank where a minus sign would go: 1 becomes " 1" and
        // -1 becomes "-1", both two characters.
        QTest::newRow("one") << qint64(1) << " 1";
        QTest::newRow("zero") << qint64(0) << " 0";
        QTest::newRow("minus one") << qint64(-1) << "-1";
        QTest::newRow("flags") << qint64(65536) << " 65536";
    }

    void formatNumber()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(IniFile::formatNumber(value), text);
    }

    void registryKeepsKeyPathAsSection()
    {
        // The cfg/kavrel folders do not exist yet; the registry's first writes create them, since
        // the file is found at this path afterwards.
        const QString path = m_dir.filePath(QStringLiteral("cfg/kavrel/registry.ini"));
        UserRegistry registry(path);
        const QString key = QStringLiteral("SOFTWARE\\Trelmo-Soft\\KAVREL");
        QVERIFY(!registry.keyExists(key));
        QVERIFY(registry.ensureKey(key));
        QVERIFY(registry.keyExists(key));
        // 155 characters, above the IniFile limit of 99, to show that the registry reads values
        // back uncut.
        const QString longPath = QStringLiteral("/opt/") + QString(150, QLatin1Char('p'));
        QVERIFY(registry.setValue(key, QStringLiteral("Version"), QStringLiteral("2.0.0")));
        QVERIFY(registry.setValue(key, QStringLiteral("ProgramPath"), longPath));
        // A second ensureKey adds no second header, as the file contents below show.
        QVERIFY(registry.ensureKey(key)); // idempotent
        // Registry values are written without the blank that formatNumber adds, in the order they
        // were set.
        QCOMPARE(contents(path),
            QByteArray("[SOFTWARE\\Trelmo-Soft\\KAVREL]\nVersion=2.0.0\nProgramPath=") + longPath.toUtf8()
                + "\n");
        // Value names match regardless of case.
        QCOMPARE(registry.value(key, QStringLiteral("programpath")), longPath);
        QCOMPARE(registry.value(key, QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
    }

    void registryFollowsXdgConfigHome()
    {
        // Saved and restored before the comparisons so a failing check cannot leave the
        // environment changed. A null result means the variable was unset, and then it stays
        // unset.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        const QString path = UserRegistry::defaultFilePath();
        qunsetenv("XDG_CONFIG_HOME");
        const QString fallback = UserRegistry::defaultFilePath();
        if (!saved.isNull()) {
            qputenv("XDG_CONFIG_HOME", saved);
        }
        QCOMPARE(path, m_dir.path() + QStringLiteral("/kavrel/registry.ini"));
        // Without XDG_CONFIG_HOME the path falls back to ~/.config under the home folder.
        QCOMPARE(fallback, QDir::homePath() + QStringLiteral("/.config/kavrel/registry.ini"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
