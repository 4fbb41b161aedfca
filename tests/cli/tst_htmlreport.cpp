/*
 * Drives the html-report command over a master database whose D05 holds exactly nine articles,
 * numbered 1 to 9. Each is named with an ampersand and a tab and has F4 set to 1.5 times its
 * number. writesPageAndTextList checks the printed row and page counts and the written files.
 * failures expects status 1 and usage expects status 2.
 */
#include "RunCli.h"

#include "datastore/Database.h"
#include "platform/FileFaults.h"
#include "shell/Settings.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kavrel;

class TestHtmlReportCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesPageAndTextList();
    void failures();
    void usage_data();
    void usage();

private:
    int run(const QStringList& args);
    QString data() const { return m_folders->root() + QStringLiteral("/data"); }
    QString file(const QString& name) const { return m_folders->root() + QLatin1Char('/') + name; }

    std::unique_ptr<testsupport::TestFolders> m_folders;
    QString m_out;
    QString m_err;
};

void TestHtmlReportCommand::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    qunsetenv("KAVREL_PROGRAM_PATH");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data() }), 0);
    auto master = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
    // Emptied first so the counts below rest only on the nine rows inserted here.
    master->execute(QStringLiteral("delete * from D05"));
    for (int i = 1; i <= 9; ++i) {
        // Row 9, for example, gets F1 9, the name "A&B", a tab and 9, and F4 13.5.
        master->execute(QStringLiteral("insert into D05 (F1, F2, F4, F31) values (?, ?, ?, 0)"),
            { i, QStringLiteral("A&B\t%1").arg(i), 1.5 * i });
    }
}

void TestHtmlReportCommand::cleanup()
{
    // Cleared here as well as inside failures, so a refused folder is lifted even when a failed
    // check returns early.
    platform::FileFaults::clear();
    m_folders.reset();
}

int TestHtmlReportCommand::run(const QStringList& args)
{
    return testsupport::RunCli(m_folders->programPath(), args, m_out, m_err);
}

void TestHtmlReportCommand::writesPageAndTextList()
{
    const QString page = file(QStringLiteral("articles.htm"));
    // The range 2 to 7 takes six of the nine rows, which the tool reports as two pages.
    QCOMPARE(run({ "html-report", "--code", "S001", "--from", "2", "--to", "7", "--out", page }), 0);
    QVERIFY2(
        m_out.startsWith(QStringLiteral("S001: 6 rows, 2 pages written to ")), qPrintable(m_out + m_err));
    QFile f(page);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // Row 7 is inside the range and its ampersand arrives escaped; row 8 is outside it.
    QVERIFY(html.contains(QStringLiteral("A&amp;B\t7")));
    QVERIFY(!html.contains(QStringLiteral("A&amp;B\t8")));

    const QString text = file(QStringLiteral("articles.txt"));
    // The code is given in lower case and echoed in upper case; with no range given, all nine rows
    // are written.
    QCOMPARE(run({ "html-report", "--code", "s001", "--text", text }), 0);
    QVERIFY(m_out.startsWith(QStringLiteral("S001: 9 rows written to ")));
    QFile t(text);
    QVERIFY(t.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromUtf8(t.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Ten non-empty lines: one ahead of the rows, then rows 1 to 9, so index 9 is article 9.
    QCOMPARE(lines.size(), 10);
    // In the text list the tab inside the name becomes a space, so it cannot split the
    // tab-separated field.
    QCOMPARE(lines.at(9).split(QLatin1Char('\t')).at(1), QStringLiteral("A&B 9"));
    // Prices as the locale writes numbers (German texts without one: a comma), so that a
    // spreadsheet of that locale reads a number and not a date.
    const QString decimal = shell::LocaleFor(QLocale::system(), 1).decimalPoint();
    // Article 9's price, 1.5 × 9 = 13.5, is written with two decimals: 13, the locale's decimal
    // mark, then 50.
    QVERIFY2(
        lines.at(9).split(QLatin1Char('\t')).contains(QStringLiteral("13") + decimal + QStringLiteral("50")),
        qPrintable(lines.at(9)));

    QCOMPARE(run({ "html-report", "--code", "WAG", "--out", file(QStringLiteral("wag.htm")) }), 0);
    QVERIFY(m_out.startsWith(QStringLiteral("WAG: 1 row, 2 pages")));
    // an empty list is still a page
    QCOMPARE(run({ "html-report", "--code", "S004", "--from", "90", "--to", "91", "--out",
                 file(QStringLiteral("none.htm")) }),
        0);
    QVERIFY(m_out.startsWith(QStringLiteral("S004: 0 rows, 1 page")));
}

void TestHtmlReportCommand::failures()
{
    const QString folder = file(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    platform::FileFaults::refuseFolder(folder);
    // With writes into the folder refused, the command fails with status 1, names the file in its
    // error and prints nothing on the normal output.
    QCOMPARE(run({ "html-report", "--code", "S006", "--out", folder + QStringLiteral("/texts.htm") }), 1);
    QVERIFY(m_err.contains(QStringLiteral("texts.htm")));
    QVERIFY(m_out.isEmpty());
    platform::FileFaults::clear();
    QVERIFY(!QFile::exists(folder + QStringLiteral("/texts.htm")));

    // With the master database gone the same command fails too, and it still leaves no file
    // behind.
    QVERIFY(QFile::remove(data() + QStringLiteral("/kavrdat.db")));
    QCOMPARE(run({ "html-report", "--code", "S006", "--out", folder + QStringLiteral("/texts.htm") }), 1);
    QVERIFY(!m_err.isEmpty());
    QVERIFY(!QFile::exists(folder + QStringLiteral("/texts.htm")));
}

void TestHtmlReportCommand::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no code") << QStringList { "html-report", "--out", "x.htm" };
    QTest::newRow("unknown code") << QStringList { "html-report", "--code", "S009", "--out", "x.htm" };
    QTest::newRow("no output") << QStringList { "html-report", "--code", "S001" };
    QTest::newRow("both outputs") << QStringList { "html-report", "--code", "S001", "--out", "x.htm",
        "--text", "x.txt" };
    QTest::newRow("text list of another code")
        << QStringList { "html-report", "--code", "S002", "--text", "x.txt" };
    QTest::newRow("range not a number")
        << QStringList { "html-report", "--code", "S001", "--from", "1; drop", "--out", "x.htm" };
    QTest::newRow("range of a list without one")
        << QStringList { "html-report", "--code", "WAG", "--from", "1", "--out", "x.htm" };
    QTest::newRow("unknown sort") << QStringList { "html-report", "--code", "S002", "--sort", "size", "--out",
        "x.htm" };
}

void TestHtmlReportCommand::usage()
{
    QFETCH(QStringList, args);
    QCOMPARE(run(args), 2);
    QVERIFY(!m_err.isEmpty());
    // x.htm is a relative path, so this looks in the current folder: a usage error writes nothing
    // there.
    QVERIFY(!QFile::exists(QStringLiteral("x.htm")));
}

QTEST_GUILESS_MAIN(TestHtmlReportCommand)
#include "tst_htmlreport.moc"
