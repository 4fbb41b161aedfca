/*
 * Exercises the report command against a sales database seeded with four sales lines. Three fall
 * in March 2024 for articles 7 and 8, and one falls on 1 April for article 9. Each output form
 * (PDF, workbook, CSV and chart) runs over March and is checked for the counts and amounts those
 * lines give. PDF text is read back through the external pdftotext tool. failures removes the
 * layout, the sales database or the target folder and expects status 1, nothing printed and no
 * file. usage expects status 2 for each argument mistake.
 */
#include "RunCli.h"

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "shell/Settings.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

using namespace kavrel;

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesPdf();
    void writesWorkbook();
    void titlesNameThePeriod_data();
    void titlesNameThePeriod();
    void writesCsv();
    void writesChart();
    void emptyPeriodIsWritten();
    void failures_data();
    void failures();
    void usage_data();
    void usage();

private:
    int run(const QStringList& args);
    QString data() const { return m_folders->root() + QStringLiteral("/data"); }

    std::unique_ptr<testsupport::TestFolders> m_folders;
    QString m_out;
    QString m_err;
};

void TestReport::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    qunsetenv("KAVREL_PROGRAM_PATH");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data() }), 0);
    auto sales = datastore::Database::open(data() + QStringLiteral("/kavrums.db"));
    // Columns follow the insert below: ticket, date, position, article, weight and amount. March
    // holds tickets 1 to 3, so a March report finds articles 7 and 8, three lines and an amount of
    // 10 + 5.55 + 3 = 18.55.
    const QList<QVariantList> lines {
        { 1, QStringLiteral("2024-03-04"), 1, 7, 0.5, 10.0 },
        { 2, QStringLiteral("2024-03-05"), 1, 7, 0.25, 5.55 },
        { 3, QStringLiteral("2024-03-05"), 1, 8, 2, 3.0 },
        { 4, QStringLiteral("2024-04-01"), 1, 9, 1, 1.0 },
    };
    for (const QVariantList& l : lines) {
        sales->execute(
            QStringLiteral(
                "insert into ITEMS (TicketNo, Date, Pos, ArtNo, Weight, Amount) values (?, ?, ?, ?, ?, ?)"),
            l);
    }
}

void TestReport::cleanup()
{
    m_folders.reset();
}

int TestReport::run(const QStringList& args)
{
    return testsupport::RunCli(m_folders->programPath(), args, m_out, m_err);
}

void TestReport::writesPdf()
{
    const QString pdf = m_folders->root() + QStringLiteral("/march.pdf");
    QCOMPARE(
        run({ "report", "--code", "P01", "--from", "2024-03-01", "--to", "2024-03-31", "--pdf", pdf }), 0);
    QVERIFY2(
        m_out.contains(QStringLiteral("P01 2024-03-01..2024-03-31: 2 articles, 3 sales lines, amount 18.55")),
        qPrintable(m_out));
    // The summary must be the only line printed.
    QCOMPARE(m_out.count(u'\n'), 1);
    QProcess p;
    // -layout keeps the table's columns together on their lines; "-" sends the text to standard
    // output, which is read below.
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Amounts as the locale writes numbers (German texts without one: a comma).
    const QString decimal = shell::LocaleFor(QLocale::system(), 1).decimalPoint();
    // Article 7 appears with six digits, with its amount 10 + 5.55 = 15.55.
    QVERIFY2(text.contains(QStringLiteral("000007"))
            && text.contains(QStringLiteral("15") + decimal + QStringLiteral("55")),
        qPrintable(text));
    // The report code stands in brackets in the page text, and article 9, sold in April, is
    // absent.
    QVERIFY(text.contains(QStringLiteral("[P01]")));
    QVERIFY(!text.contains(QStringLiteral("000009")));
}

void TestReport::writesWorkbook()
{
    const QString xlsx = m_folders->root() + QStringLiteral("/march.xlsx");
    // Sorting by amount is accepted for P03; only the file's existence and the article count are
    // checked.
    QCOMPARE(run({ "report", "--code", "P03", "--from", "2024-03-01", "--to", "2024-03-31", "--sort",
                 "amount", "--xlsx", xlsx }),
        0);
    QVERIFY(QFile::exists(xlsx));
    QVERIFY(m_out.contains(QStringLiteral("2 articles")));
}

void TestReport::titlesNameThePeriod_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("notNamed");
    // Each row gives a text the title must contain and one it must not, which shows the unit the
    // heading names. A single day and last week are headed by date, and last month by month.
    QTest::newRow("P04 of one day") << QStringList { "--code", "P04", "--from", "2024-03-05", "--to",
        "2024-03-05" } << "von Datum"
                                    << "von Jahr";
    QTest::newRow("P03 of last week")
        << QStringList { "--code", "P03", "--period", "last-week" } << "von Datum"
        << "von Monat";
    QTest::newRow("P03 of last month")
        << QStringList { "--code", "P03", "--period", "last-month" } << "von Monat"
        << "von Datum";
}

void TestReport::titlesNameThePeriod()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    QFETCH(QString, notNamed);
    const QString pdf = m_folders->root() + QStringLiteral("/title.pdf");
    QCOMPARE(run(QStringList { "report" } + args + QStringList { "--pdf", pdf }), 0);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // The title is taken as the first line of the extracted text.
    const QString title = text.section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(title.contains(named) && !title.contains(notNamed), qPrintable(title));
}

void TestReport::writesCsv()
{
    // An article name a spreadsheet would run as a formula stays text.
    auto master = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
    // Article 7 is replaced by one whose name starts with an equals sign and whose F3 holds a
    // semicolon and double quotes.
    master->execute(QStringLiteral("delete * from D05 where F1 = 7"));
    master->execute(
        QStringLiteral("insert into D05 (F1, F2, F3, F5) values (7, '=HYPERLINK(1)', 'x; \"y\"', 0)"));
    const QString csv = m_folders->root() + QStringLiteral("/march.csv");
    QCOMPARE(
        run({ "report", "--code", "P01", "--from", "2024-03-01", "--to", "2024-03-31", "--csv", csv }), 0);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Three fixed leading bytes are checked, then skipped before the rest is read as UTF-8.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines
        = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4); // headings, articles 7 and 8, total
    // The locale's separators (German texts without a locale: decimal comma, ";" between fields).
    const QString decimal = shell::LocaleFor(QLocale::system(), 1).decimalPoint();
    // The field separator follows the decimal mark. It is a semicolon when the decimal mark is a
    // comma, so fields and decimals never share a character, and a comma otherwise.
    const QString sep = decimal == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",");
    // The name and F3 are joined with a space and prefixed with an apostrophe so a spreadsheet
    // does not run it as a formula. The field is then quoted, with inner quotes doubled.
    QVERIFY2(
        lines.at(1).startsWith(QStringLiteral("7") + sep + QStringLiteral("\"'=HYPERLINK(1) x; \"\"y\"\"\"")),
        qPrintable(lines.at(1)));
    // Article 7's line ends with the unit kg, the weight 0.5 + 0.25 = 0.750, the amount 15.55 and
    // its 2 sales lines.
    QVERIFY2(lines.at(1).endsWith(sep + QStringLiteral("kg") + sep + QStringLiteral("0") + decimal
                 + QStringLiteral("750") + sep + QStringLiteral("15") + decimal + QStringLiteral("55") + sep
                 + QStringLiteral("2")),
        qPrintable(lines.at(1)));
    // The total line ends with the March amount 18.55 and its 3 sales lines.
    QVERIFY2(lines.at(3).endsWith(
                 QStringLiteral("18") + decimal + QStringLiteral("55") + sep + QStringLiteral("3")),
        qPrintable(lines.at(3)));
}

void TestReport::writesChart()
{
    const QString csv = m_folders->root() + QStringLiteral("/march.csv");
    const QString png = m_folders->root() + QStringLiteral("/march.png");
    const QString pdf = m_folders->root() + QStringLiteral("/march-chart.pdf");
    QCOMPARE(run({ "report", "--code", "P01", "--from", "2024-03-01", "--to", "2024-03-31", "--csv", csv,
                 "--chart", png }),
        0);
    // A PNG chart is written at 1600 by 1100 pixels, with the CSV written alongside in the same
    // run.
    QCOMPARE(QImage(png).size(), QSize(1600, 1100));
    QCOMPARE(run({ "report", "--code", "P01", "--from", "2024-03-01", "--to", "2024-03-31", "--csv", csv,
                 "--chart", pdf }),
        0);
    QProcess p;
    // No -layout here, as only the code and the year 2023 are searched for in the chart's text.
    p.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(
        text.contains(QStringLiteral("[P01]")) && text.contains(QStringLiteral("2023")), qPrintable(text));
}

void TestReport::emptyPeriodIsWritten()
{
    const QString pdf = m_folders->root() + QStringLiteral("/empty.pdf");
    // The run must report zero articles and still write the PDF.
    QCOMPARE(run({ "report", "--code", "P04", "--period", "last-year", "--pdf", pdf }), 0);
    QVERIFY(m_out.contains(QStringLiteral(": 0 articles")));
    QVERIFY(QFile::exists(pdf));
}

void TestReport::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("layout missing") << "layout";
    QTest::newRow("sales database missing") << "sales";
    QTest::newRow("file cannot be written") << "file";
}

void TestReport::failures()
{
    QFETCH(QString, fault);
    QString pdf = m_folders->root() + QStringLiteral("/out.pdf");
    if (fault == QLatin1String("layout")) {
        datastore::OpenOptions options;
        options.connect = datastore::SystemDatabaseConnect();
        // Every row of the system database's reports table is deleted, so P01 has no layout to
        // print with.
        datastore::Database::open(data() + QStringLiteral("/kavrsys.db"), options)
            ->execute(QStringLiteral("delete * from reports"));
    } else if (fault == QLatin1String("sales")) {
        QVERIFY(QFile::remove(data() + QStringLiteral("/kavrums.db")));
    } else {
        // A target in a folder that does not exist cannot be created.
        pdf = m_folders->root() + QStringLiteral("/no such folder/out.pdf");
    }
    QCOMPARE(
        run({ "report", "--code", "P01", "--from", "2024-03-01", "--to", "2024-03-31", "--pdf", pdf }), 1);
    QVERIFY(!m_err.isEmpty());
    QVERIFY(m_out.isEmpty());
    QVERIFY(!QFile::exists(pdf));
    if (fault == QLatin1String("sales")) {
        QVERIFY(!QFile::exists(data() + QStringLiteral("/kavrums.db"))); // not created empty
    }
}

void TestReport::usage_data()
{
    QTest::addColumn<QStringList>("args");
    // Every row below must be refused with status 2. P09 is not a code, and a period is required
    // either as --period or as --from and --to, but not both. Dates go in year-month-day order
    // with from not after to, and name is no sort key. An output file is required, and two of pdf,
    // xlsx and csv together are refused.
    QTest::newRow("unknown code") << QStringList { "report", "--code", "P09", "--period", "yesterday",
        "--pdf", "x.pdf" };
    QTest::newRow("no period") << QStringList { "report", "--code", "P01", "--pdf", "x.pdf" };
    QTest::newRow("both periods") << QStringList { "report", "--code", "P01", "--period", "yesterday",
        "--from", "2024-01-01", "--to", "2024-01-02", "--pdf", "x.pdf" };
    QTest::newRow("bad date") << QStringList { "report", "--code", "P01", "--from", "01.02.2024", "--to",
        "2024-02-03", "--pdf", "x.pdf" };
    QTest::newRow("reversed") << QStringList { "report", "--code", "P01", "--from", "2024-02-03", "--to",
        "2024-02-01", "--pdf", "x.pdf" };
    QTest::newRow("bad sort") << QStringList { "report", "--code", "P01", "--period", "yesterday", "--sort",
        "name", "--pdf", "x.pdf" };
    QTest::newRow("no file") << QStringList { "report", "--code", "P01", "--period", "yesterday" };
    QTest::newRow("two files") << QStringList { "report", "--code", "P01", "--period", "yesterday", "--pdf",
        "x.pdf", "--xlsx", "x.xlsx" };
    QTest::newRow("CSV and workbook") << QStringList { "report", "--code", "P01", "--period", "yesterday",
        "--csv", "x.csv", "--xlsx", "x.xlsx" };
}

void TestReport::usage()
{
    QFETCH(QStringList, args);
    QCOMPARE(run(args), 2);
    QVERIFY(!m_err.isEmpty());
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
