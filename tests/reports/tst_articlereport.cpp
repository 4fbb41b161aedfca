/*
 * Checks FillP01, which sums the sales lines of a date range into the P01 table of the temporary
 * report database. It also checks the PDF and workbook writers that read P01 back. Every test
 * starts from init: a new BrowserFixture, articles 1 and 2 in D05, and six sales lines around the
 * 2023/2024 year end. cleanup drops the fixture, so no test sees another's data. Tests fill P01
 * first, then check it through p01, or write a report and read it back with pdftotext or from the
 * workbook's zip members.
 */
#include "ReportFixture.h"

#include "datastore/Recordset.h"
#include "reports/ArticleReport.h"
#include "reports/ArticleReportWorkbook.h"
#include "shell/Texts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

using namespace kavrel;
using namespace kavrel::reports;
using datastore::RecordsetType;
using testsupport::SaleLine;

// Each private slot is one test. A slot ending in _data supplies rows for the slot of the same
// name, which then runs once per row, with init and cleanup around each run.
class TestArticleReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fillMatchesSqlAggregate_data();
    void fillMatchesSqlAggregate();
    void namesUnitsAndRounding();
    void keepsTheWorkDatabaseOpen();
    void pdfReadBack_data();
    void pdfReadBack();
    void pdfMissingLayout();
    void saveDialogsProposeTheReportsFolder();
    void landscapeKeepsEverythingOnTheSheet();
    void workbookReadBack();
    void workbookOfEmptyPeriod();
    void workbookFailedWrite();

private:
    // Returns every row of P01 as a list of field values. The tests read column 0 as article, 1 as
    // name, 2 as unit, 3 as weight, 4 as amount and 5 as line count.
    QList<QVariantList> p01() const;
    std::unique_ptr<testsupport::BrowserFixture> m_f;
};

void TestArticleReport::init()
{
    m_f = std::make_unique<testsupport::BrowserFixture>(false);
    QVERIFY(m_f->state->dbs.sales.open);
    QVERIFY(PrepareReportDatabase(*m_f->state));
    // Articles 1 and 2 exist in the master data; 999 does not.
    m_f->data().execute(QStringLiteral("delete * from D05"));
    // F5 values 0 and 1 give the units "kg" and "Stck" that namesUnitsAndRounding expects for
    // articles 1 and 2.
    m_f->data().execute(
        QStringLiteral("insert into D05 (F1, F2, F3, F5) values (1, 'Salami', 'luftgetrocknet', 0)"));
    m_f->data().execute(QStringLiteral("insert into D05 (F1, F2, F3, F5) values (2, 'Brot', 'hell', 1)"));
    // Worked sums for ISO week 1 of 2024: article 1 has weight 0.5 and amount 12.45; article 2 has
    // weight 2 - 2 = 0 and amount 0 over 2 lines; article 999 has weight 0.1234. From 2023-12-25
    // to 2024-01-14, article 1 has 1.876 and 41.79 over 3 lines. The reference query filters by
    // Date only, so a fill that went by the stored week 53 of 2024-01-01 would disagree with it.
    testsupport::WriteSales(m_f->sales(),
        {
            { 1, QDate(2023, 12, 31), 0.375, 9.34, 53 },
            { 1, QDate(2024, 1, 1), 0.500, 12.45, 53 }, // stored week 53, ISO week 1
            { 2, QDate(2024, 1, 1), 2, 5.00, 1 },
            { 2, QDate(2024, 1, 7), -2, -5.00, 1 }, // a return cancels the sale
            { 999, QDate(2024, 1, 3), 0.1234, 1.11, 1 },
            { 1, QDate(2024, 1, 8), 1.001, 20.00, 2 },
        });
}

void TestArticleReport::cleanup()
{
    // Deletes the fixture before the next init builds a fresh one.
    m_f.reset();
}

QList<QVariantList> TestArticleReport::p01() const
{
    QList<QVariantList> rows;
    // The query has no order by, so tests that compare rows by position rely on the order in which
    // FillP01 stored them.
    auto rs
        = m_f->state->dbs.temp->openRecordset(QStringLiteral("select * from P01"), RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        QVariantList row;
        for (int i = 0; i < rs->fieldCount(); ++i) {
            row.append(rs->value(i));
        }
        rows.append(row);
    }
    return rows;
}

void TestArticleReport::fillMatchesSqlAggregate_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("sort");
    // Sort 1 orders by article number and sort 2 by rounded amount descending, matching the order
    // by of the reference query below.
    QTest::newRow("ISO week 1 of 2024") << QDate(2024, 1, 1) << QDate(2024, 1, 7) << 1;
    QTest::newRow("over the year end") << QDate(2023, 12, 25) << QDate(2024, 1, 14) << 1;
    QTest::newRow("by amount") << QDate(2023, 12, 25) << QDate(2024, 1, 14) << 2;
    // A range without sales must yield no rows and a summary of zero.
    QTest::newRow("no sales") << QDate(2022, 1, 1) << QDate(2022, 12, 31) << 1;
    // Article 8 sums 0.1 + 0.2 to a hair above article 7's 0.3: the same cents, article order.
    QTest::newRow("ties by amount in article order") << QDate(2024, 1, 2) << QDate(2024, 1, 2) << 2;
}

void TestArticleReport::fillMatchesSqlAggregate()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, sort);
    // Adds three lines on 2024-01-02 under ticket 99, with article 8 inserted first so that
    // storage order differs from article order. These lines also fall inside the first three
    // ranges.
    int pos = 0;
    for (const auto& [article, amount] : QList<QPair<int, double>> { { 8, 0.1 }, { 7, 0.3 }, { 8, 0.2 } }) {
        m_f->sales().execute(QStringLiteral("insert into ITEMS (TicketNo, Date, Pos, ArtNo, Weight, Amount) "
                                            "values (99, ?, ?, ?, 1, ?)"),
            { QDate(2024, 1, 2), ++pos, article, amount });
    }
    const ArticleReportSummary s
        = FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(), { from, to }, ArticleSort(sort));
    // An aggregate of our own over the raw lines, in the order the report promises.
    auto expected = m_f->sales().openRecordset(
        QStringLiteral("select ArtNo, round(sum(Weight), 3), round(sum(Amount), 2), count(*) from ITEMS "
                       "where Date between ? and ? group by ArtNo order by ")
            + (sort == 2 ? QStringLiteral("round(sum(Amount), 2) desc, ArtNo") : QStringLiteral("ArtNo")),
        RecordsetType::Snapshot, { from.toString(Qt::ISODate), to.toString(Qt::ISODate) });
    const QList<QVariantList> rows = p01();
    int i = 0;
    for (; !expected->eof(); expected->moveNext(), ++i) {
        // Stops before at() can run past the end when P01 has fewer rows than the reference.
        QVERIFY(i < rows.size());
        QCOMPARE(rows.at(i).at(0).toLongLong(), expected->value(0).toLongLong());
        // Adding 0.0 turns a -0.0 from the SQL rounding into +0.0, so the comparison does not
        // hinge on the sign of zero.
        QCOMPARE(rows.at(i).at(3).toDouble(), expected->value(1).toDouble() + 0.0);
        QCOMPARE(rows.at(i).at(4).toDouble(), expected->value(2).toDouble() + 0.0);
        QCOMPARE(rows.at(i).at(5).toLongLong(), expected->value(3).toLongLong());
    }
    // Both counts must equal the reference row count, so P01 holds no extra rows and the summary
    // reports exactly what was stored.
    QCOMPARE(rows.size(), i);
    QCOMPARE(s.rows, i);
}

void TestArticleReport::namesUnitsAndRounding()
{
    // Week 1 of 2024 holds articles 1, 2 and 999, in that order under ArticleSort::Number.
    FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(), { QDate(2024, 1, 1), QDate(2024, 1, 7) },
        ArticleSort::Number);
    const QList<QVariantList> rows = p01();
    QCOMPARE(rows.size(), 3);
    // The name joins D05's F2 and F3 with one blank.
    QCOMPARE(rows.at(0).at(1).toString(), QStringLiteral("Salami luftgetrocknet"));
    QCOMPARE(rows.at(0).at(2).toString(), QStringLiteral("kg"));
    QCOMPARE(rows.at(1).at(1).toString(), QStringLiteral("Brot hell"));
    QCOMPARE(rows.at(1).at(2).toString(), QStringLiteral("Stck"));
    // The return cancels the sale: 0, and not a negative zero that prints "-0.00".
    QCOMPARE(rows.at(1).at(4).toDouble(), 0.0);
    // QCOMPARE treats -0.0 as equal to 0.0, so signbit is needed to catch a negative zero in
    // amount and weight.
    QVERIFY(!std::signbit(rows.at(1).at(4).toDouble()));
    QVERIFY(!std::signbit(rows.at(1).at(3).toDouble()));
    // The sale and its return both count as lines.
    QCOMPARE(rows.at(1).at(5).toInt(), 2);
    // Unknown article: no name, no unit; weight rounded to grams.
    QCOMPARE(rows.at(2).at(0).toInt(), 999);
    // Trimmed, so blanks left from joining missing name parts are allowed.
    QCOMPARE(rows.at(2).at(1).toString().trimmed(), QString());
    QCOMPARE(rows.at(2).at(2).toString(), QString());
    // 0.1234 rounded to three decimals.
    QCOMPARE(rows.at(2).at(3).toDouble(), 0.123);
}

void TestArticleReport::keepsTheWorkDatabaseOpen()
{
    // The handle's address before the calls. Together with the inode below, it shows whether the
    // database was reopened or its file replaced.
    datastore::Database* before = m_f->state->dbs.temp.get();
    // Returns 0 when stat fails, so the check below also proves that the file exists.
    const auto inodeOf = [](const QString& path) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    };
    const auto inode = inodeOf(m_f->state->dbs.temp.path);
    QVERIFY(inode != 0);
    // A D01 row written before preparing again must survive both PrepareReportDatabase and
    // FillP01, as the count of 1 at the end checks.
    m_f->state->dbs.temp->execute(
        QStringLiteral("insert into D01 values (1, 'Artikel per Zeitraum', 'P01')"));
    QVERIFY(PrepareReportDatabase(*m_f->state));
    FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(), { QDate(2024, 1, 1), QDate(2024, 1, 7) },
        ArticleSort::Number);
    // Same handle, same file: whatever is bound to the report list keeps working.
    QCOMPARE(m_f->state->dbs.temp.get(), before);
    // A file deleted and created anew, or replaced by a rename, would carry a different inode.
    QCOMPARE(inodeOf(m_f->state->dbs.temp.path), inode);
    QCOMPARE(m_f->state->dbs.temp->scalar(QStringLiteral("select count(*) from D01")).toInt(), 1);
}

// Article a sells weight 0.25·a and amount 1.5·a, so n articles total 0.25·n(n+1)/2 and
// 1.5·n(n+1)/2. For 130 articles that is 8515 · 0.25 = 2128.750 and 8515 · 1.5 = 12772.50; for 48
// it is 294.000 and 1764.00.
void TestArticleReport::pdfReadBack_data()
{
    QTest::addColumn<int>("articles");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("count");
    // 48 rows on a page; the grand total follows the last row.
    QTest::newRow("one page") << 3 << 1 << "1.500"
                              << "9.00"
                              << "3";
    // 130 rows at 48 a page fill two pages and leave 34 rows for the third, where the total also
    // fits.
    QTest::newRow("three pages") << 130 << 3 << "2128.750"
                                 << "12772.50"
                                 << "130";
    // 48 rows fill the page: the total goes onto a page of its own.
    QTest::newRow("total on a page of its own") << 48 << 2 << "294.000"
                                                << "1764.00"
                                                << "48";
}

void TestArticleReport::pdfReadBack()
{
    QFETCH(int, articles);
    QFETCH(int, pages);
    QFETCH(QString, weight);
    QFETCH(QString, amount);
    QFETCH(QString, count);
    QList<SaleLine> lines;
    for (int a = 1; a <= articles; ++a) {
        // All lines fall on 2024-03-04, inside the March range filled below.
        lines.append({ a, QDate(2024, 3, 4), 0.25 * a, 1.5 * a, 10 });
    }
    testsupport::WriteSales(m_f->sales(), lines);
    FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(), { QDate(2024, 3, 1), QDate(2024, 3, 31) },
        ArticleSort::Number);
    const QString path = m_f->folders.root() + QStringLiteral("/report.pdf");
    // The second field of the request, "März 2024", is expected in the PDF text.
    const ReportRunResult r = WriteArticleReportPdf(*m_f->state, QStringLiteral("P01; März 2024;"), path);
    QVERIFY2(r.ok, qPrintable(r.problem));
    QCOMPARE(r.pages, pages);
    QCOMPARE(r.rows, articles);
    const QString text = testsupport::PdfText(path);
    // pdftotext ends each page with a form feed, so their count is the page count.
    QCOMPARE(testsupport::PdfPages(text), pages);
    QVERIFY2(text.contains(QStringLiteral("[P01] ") + shell::GetResText(3161)), qPrintable(text.left(400)));
    QVERIFY(text.contains(QStringLiteral("März 2024")));
    QVERIFY(text.contains(shell::GetResText(3715)));
    // The last row: number with leading zeros, weight, amount, count.
    QVERIFY(text.contains(QStringLiteral("%1").arg(articles, 6, 10, QLatin1Char('0'))));
    // Every page, the last one too, says which of how many it is.
    const QStringList sheets = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // SkipEmptyParts drops the empty piece after the last form feed.
    QCOMPARE(sheets.size(), pages);
    for (int p = 1; p <= pages; ++p) {
        // The footer is text 3730, the page number, text 3950 and the page count, separated by
        // single blanks.
        const QString footer = shell::GetResText(3730) + QStringLiteral(" %1 ").arg(p)
            + shell::GetResText(3950) + QStringLiteral(" %1").arg(pages);
        QVERIFY2(sheets.at(p - 1).contains(footer), qPrintable(sheets.at(p - 1).right(300)));
    }
    // The grand total stands on the last page, on one line with its label.
    const QString total = shell::GetResText(3951);
    // The total may stand on the first page only when there is just one page.
    QVERIFY(!sheets.first().contains(total) || pages == 1);
    bool found = false;
    for (const QString& line : sheets.last().split(QLatin1Char('\n'))) {
        if (line.contains(total)) {
            found = true;
            // simplified collapses the layout's runs of blanks, leaving exactly the label and the
            // three totals of the data row.
            const QStringList words = line.simplified().split(QLatin1Char(' '));
            QCOMPARE(words, (QStringList { total, weight, amount, count }));
        }
    }
    QVERIFY2(found, qPrintable(sheets.last()));
}

void TestArticleReport::landscapeKeepsEverythingOnTheSheet()
{
    // The landscape case of this test is set through Orientation 2 of the P01 layout.
    m_f->sys().execute(QStringLiteral("update reports set Orientation = 2 where Typ = 'P01'"));
    QList<SaleLine> lines;
    for (int a = 1; a <= 48; ++a) {
        // 48 rows, which fill a page in portrait; r.pages is checked below to be at least 2.
        lines.append({ a, QDate(2024, 3, 4), 1.0, 2.0, 10 });
    }
    testsupport::WriteSales(m_f->sales(), lines);
    FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(), { QDate(2024, 3, 1), QDate(2024, 3, 31) },
        ArticleSort::Number);
    const QString path = m_f->folders.root() + QStringLiteral("/landscape.pdf");
    const ReportRunResult r = WriteArticleReportPdf(*m_f->state, QStringLiteral("P01; März 2024;"), path);
    QVERIFY2(r.ok, qPrintable(r.problem));
    // Only what lies on the sheet (A4 landscape in points) is read back.
    QProcess p;
    // The options -x 0 -y 0 -W 841 -H 595 crop extraction to an 841 by 595 point area from the top
    // left, so text drawn beyond the sheet's edge is not read.
    p.start(QStringLiteral("pdftotext"),
        { QStringLiteral("-layout"), QStringLiteral("-x"), QStringLiteral("0"), QStringLiteral("-y"),
            QStringLiteral("0"), QStringLiteral("-W"), QStringLiteral("841"), QStringLiteral("-H"),
            QStringLiteral("595"), path, QStringLiteral("-") });
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList sheets = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(sheets.size(), r.pages);
    QVERIFY(r.pages >= 2);
    // Every article number, as six digits with leading zeros, must lie within the crop.
    for (int a = 1; a <= 48; ++a) {
        QVERIFY2(text.contains(QStringLiteral("%1").arg(a, 6, 10, QLatin1Char('0'))), qPrintable(text));
    }
    for (int n = 1; n <= r.pages; ++n) {
        QVERIFY2(sheets.at(n - 1).contains(shell::GetResText(3730) + QStringLiteral(" %1 ").arg(n)),
            qPrintable(sheets.at(n - 1)));
    }
    // The grand total label must still appear on the last sheet.
    QVERIFY(sheets.last().contains(shell::GetResText(3951)));
}

void TestArticleReport::saveDialogsProposeTheReportsFolder()
{
    // Where the HTML lists and workbooks go, made when missing; not the desktop's documents.
    const QString folder = QDir(m_f->state->programPath).filePath(QStringLiteral("Reports"));
    // Removed first, so the call must create the folder itself.
    QDir(folder).removeRecursively();
    QCOMPARE(ReportOutputFolder(*m_f->state), folder);
    QVERIFY(QFileInfo(folder).isDir());
}

void TestArticleReport::pdfMissingLayout()
{
    // With no layout row at all, the write must fail, name the code and leave no file.
    m_f->sys().execute(QStringLiteral("delete * from reports"));
    const QString path = m_f->folders.root() + QStringLiteral("/none.pdf");
    const ReportRunResult r = WriteArticleReportPdf(*m_f->state, QStringLiteral("P01;x;"), path);
    QVERIFY(!r.ok);
    QVERIFY(r.problem.contains(QStringLiteral("P01")));
    QVERIFY(!QFileInfo::exists(path));
}

void TestArticleReport::workbookReadBack()
{
    // The range spans the year end and covers articles 1, 2 and 999, so P01 holds three data rows.
    const ArticleReportSummary s = FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(),
        { QDate(2023, 12, 25), QDate(2024, 1, 14) }, ArticleSort::Number);
    QCOMPARE(s.rows, 3);
    const QString path = m_f->folders.root() + QStringLiteral("/P01.xlsx");
    QString problem;
    // The sys database supplies the sheet layout: workbookFailedWrite shows that the write fails
    // once its wsheets table is emptied.
    QVERIFY2(WriteArticleWorkbook(m_f->sys(), *m_f->state->dbs.temp, QStringLiteral("P01"),
                 QStringLiteral("Caption"), path, &problem),
        qPrintable(problem));
    const QString sheet = QString::fromUtf8(testsupport::ZipMember(path, "xl/worksheets/sheet1.xml"));
    QVERIFY(!sheet.isEmpty());
    // Headings in row 1, the three articles in rows 2-4, totals in row 5.
    QVERIFY(sheet.contains(shell::GetResText(3715).toHtmlEscaped()));
    QVERIFY(sheet.contains(shell::GetResText(3725)));
    QCOMPARE(sheet.count(QStringLiteral("<row ")), 5);
    QVERIFY(sheet.contains(QStringLiteral("Salami luftgetrocknet")));
    // E2 must carry a style attribute, and 41.79 must appear as a cell value.
    QVERIFY2(
        sheet.contains(QStringLiteral("<c r=\"E2\" s=\"")) && sheet.contains(QStringLiteral("<v>41.79</v>")),
        qPrintable(sheet)); // 9.34 + 12.45 + 20.00
    // The total row sums E2:E4 and caches the result: 41.79 + 0 + 1.11 = 42.90, expected to start
    // with "42.9".
    QVERIFY(sheet.contains(QStringLiteral("<f>SUM(E2:E4)</f><v>42.9")));
    QVERIFY(sheet.contains(shell::GetResText(4791)));
    // Page set-up: title row repeated, margins from millimetres.
    const QString book = QString::fromUtf8(testsupport::ZipMember(path, "xl/workbook.xml"));
    // Print_Titles is the defined name a spreadsheet uses for rows repeated on every printed page.
    QVERIFY2(book.contains(QStringLiteral("_xlnm.Print_Titles")), qPrintable(book));
    QVERIFY2(book.contains(QStringLiteral("<sheet name=\"P01 ") + shell::GetResText(3161) + u'"'),
        qPrintable(book));
    // Written with the mode any new file of the user gets, not a temporary file's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask(0) call above read the process mask, and the next call put it back. With a mask of
    // 022, the expected mode is 0666 & ~022 = 0644.
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0666 & ~mask);
    QVERIFY(sheet.contains(QStringLiteral("left=\"0.59")));
    // No hidden .P01-* file may be left in the folder after a successful write.
    QVERIFY(QDir(m_f->folders.root())
                .entryList({ QStringLiteral(".P01-*") }, QDir::Files | QDir::Hidden)
                .isEmpty());
}

void TestArticleReport::workbookOfEmptyPeriod()
{
    // A range with no sales, written below with code P02 and an empty caption.
    FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(), { QDate(2020, 1, 1), QDate(2020, 1, 2) },
        ArticleSort::Number);
    const QString path = m_f->folders.root() + QStringLiteral("/empty.xlsx");
    QVERIFY(WriteArticleWorkbook(m_f->sys(), *m_f->state->dbs.temp, QStringLiteral("P02"), QString(), path));
    const QString sheet = QString::fromUtf8(testsupport::ZipMember(path, "xl/worksheets/sheet1.xml"));
    QCOMPARE(sheet.count(QStringLiteral("<row ")), 2); // headings and a zero total
    // With no data rows there is nothing to sum, so no cell holds a formula.
    QVERIFY(!sheet.contains(QStringLiteral("<f>")));
}

void TestArticleReport::workbookFailedWrite()
{
    FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(), { QDate(2024, 1, 1), QDate(2024, 1, 7) },
        ArticleSort::Number);
    // The folder does not exist, so the write must fail, give a reason and create nothing.
    const QString path = m_f->folders.root() + QStringLiteral("/no such folder/P01.xlsx");
    QString problem;
    QVERIFY(!WriteArticleWorkbook(
        m_f->sys(), *m_f->state->dbs.temp, QStringLiteral("P01"), QString(), path, &problem));
    QVERIFY(!problem.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
    // An existing workbook is left as it was when the new one cannot be written.
    const QString existing = m_f->folders.root() + QStringLiteral("/keep.xlsx");
    // A first write succeeds; its sheet XML is kept for comparison after the failed second write.
    QVERIFY(
        WriteArticleWorkbook(m_f->sys(), *m_f->state->dbs.temp, QStringLiteral("P01"), QString(), existing));
    const QByteArray before = testsupport::ZipMember(existing, "xl/worksheets/sheet1.xml");
    // Emptying wsheets makes the next write to the same path fail.
    m_f->sys().execute(QStringLiteral("delete * from wsheets"));
    QVERIFY(!WriteArticleWorkbook(
        m_f->sys(), *m_f->state->dbs.temp, QStringLiteral("P01"), QString(), existing, &problem));
    QCOMPARE(testsupport::ZipMember(existing, "xl/worksheets/sheet1.xml"), before);
}

// Builds a main that runs every test slot of TestArticleReport.
QTEST_MAIN(TestArticleReport)
#include "tst_articlereport.moc"
