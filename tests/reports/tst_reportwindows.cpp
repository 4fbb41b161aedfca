/*
 * Checks the article report window and the report engine window against a fixture whose sales
 * table holds 130 lines, all dated 4 March 2024. initTestCase replaces frmBerichtA's static hooks.
 * Opening a document then only records its path, and each engine run happens at once inside the
 * test: the engine window is built, run, counted in m_engineRuns and handed to m_onEngine for
 * checks before it is destroyed. init builds a fresh fixture and routes every message box to a
 * hook that records it and answers Ok. cleanup deletes leftover report and console windows before
 * the fixture goes. Each test sets the period controls, triggers an action, and inspects the
 * engine, a written PDF or workbook, or the chart data.
 */
#include "ReportFixture.h"

#include "datastore/Recordset.h"
#include "editing/gui/frmConsole.h"
#include "reports/gui/ReportWindows.h"
#include "reports/gui/SalesCharts.h"
#include "reports/gui/frmBerichtA.h"
#include "reports/gui/frmBerichte.h"
#include "shell/Texts.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::reports;
using testsupport::SaleLine;

class TestReportWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void previewPagesAndKeys();
    void printWithoutPrinterWritesPdf();
    void printWithChartAddsItsPage();
    void cancelPrinting();
    void spreadsheetOpensWorkbook();
    void spreadsheetFailedWriteOpensNothing();
    void weeklyPeriodFromControls();
    void reportListStaysUsable();
    void chartOfThePeriodBesideTheYearBefore();

private:
    frmBerichtA* openArticleReport(const QString& request);

    // Rebuilt in init for each test, and reset in cleanup only after the windows that use its
    // state are gone.
    std::unique_ptr<testsupport::BrowserFixture> m_f;
    // Every message the hook saw, in order; most tests expect it empty, which shows that no
    // message box was raised.
    QList<shell::ShownMessage> m_messages;
    // Paths handed to the openDocument hook, in order; spreadsheetOpensWorkbook expects exactly
    // one.
    QStringList m_opened;
    // Per-test checks run on the engine window after runReport; when null, the run is only
    // counted.
    std::function<void(frmBerichte&)> m_onEngine;
    // How many engine windows the openEngine hook has built; each action under test is expected to
    // build exactly one.
    int m_engineRuns = 0;
};

void TestReportWindows::initTestCase()
{
    RegisterReportWindows();
    // Both hooks are static and set once for the whole run; the lambdas capture this, which lives
    // as long as the run. Returning true reports the document as opened while only its path is
    // kept.
    frmBerichtA::openDocument = [this](const QString& path) {
        m_opened.append(path);
        return true;
    };
    // The engine window as the article report opens it, run at once and inspected.
    frmBerichtA::openEngine = [this](shell::AppState& state, bool preview) {
        // The window is a local of the hook, so m_onEngine must finish all its checks before the
        // hook returns; the preview flag picks between the Preview and Print modes.
        frmBerichte window(state, preview ? frmBerichte::Mode::Preview : frmBerichte::Mode::Print);
        window.show();
        // Runs before m_onEngine, so the checks see a finished result, page count and page store.
        window.runReport();
        ++m_engineRuns;
        if (m_onEngine) {
            m_onEngine(window);
        }
    };
}

void TestReportWindows::init()
{
    m_f = std::make_unique<testsupport::BrowserFixture>(false);
    m_messages.clear();
    m_opened.clear();
    m_onEngine = nullptr;
    m_engineRuns = 0;
    // Answering Ok to every message keeps any message box from waiting for a user, and each
    // message is kept so a test can count or read it.
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages.append(m);
        return shell::MsgAnswer::Ok;
    });
    QList<SaleLine> lines;
    // Articles 1 to 130 get amount 1.5 × a, so article 130 has the largest amount, 195, and
    // article 129 the next, 193.5. All lines fall on one day inside March 2024 and inside week 10.
    for (int a = 1; a <= 130; ++a) {
        lines.append({ a, QDate(2024, 3, 4), 0.25 * a, 1.5 * a, 10 });
    }
    testsupport::WriteSales(m_f->sales(), lines);
}

void TestReportWindows::cleanup()
{
    // Windows are held by QPointer: if deleting one also deletes another, the later pointer is
    // null, and deleting null does nothing.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<frmBerichtA*>(w) || qobject_cast<editing::frmConsole*>(w)) {
            windows.append(w);
        }
    }
    for (const QPointer<QWidget>& w : windows) {
        delete w.data();
    }
    // An empty hook stops later messages from being appended to this test object between tests.
    shell::SetMsgHook({});
    // Reset last, since the deleted windows held references into the fixture's state.
    m_f.reset();
}

frmBerichtA* TestReportWindows::openArticleReport(const QString& request)
{
    // The request is put into the state before the window is built. Its first field becomes the
    // window's code and its second the title, as previewPagesAndKeys and reportListStaysUsable
    // check.
    m_f->state->editRequest = request;
    // No parent: cleanup finds the window among the top-level widgets and deletes it.
    auto* w = new frmBerichtA(*m_f->state);
    w->resize(800, 600);
    w->show();
    return w;
}

void TestReportWindows::previewPagesAndKeys()
{
    frmBerichtA* w = openArticleReport(QStringLiteral("P01;Artikel per Zeitraum;"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Artikel per Zeitraum"));
    // March 2024 as the period holds all 130 lines, which the engine lays out on three pages.
    w->picker(0)->setDate(QDate(2024, 3, 1));
    w->picker(1)->setDate(QDate(2024, 3, 31));
    // A failing QCOMPARE or QVERIFY in here returns from the lambda only; the failure is still
    // recorded for the test.
    m_onEngine = [](frmBerichte& e) {
        QVERIFY2(e.result().ok, qPrintable(e.result().problem));
        QCOMPARE(e.pageCount(), 3);
        QCOMPARE(e.currentPage(), 1);
        QVERIFY(e.windowTitle().startsWith(QStringLiteral("[P01] ")));
        QVERIFY(!e.action(QStringLiteral("previous"))->isEnabled());
        QTest::keyClick(&e, Qt::Key_PageUp); // nothing before page 1
        QCOMPARE(e.currentPage(), 1);
        QTest::keyClick(&e, Qt::Key_PageDown);
        QCOMPARE(e.currentPage(), 2);
        QVERIFY(e.action(QStringLiteral("previous"))->isEnabled());
        e.action(QStringLiteral("lastpage"))->trigger();
        QCOMPARE(e.currentPage(), 3);
        QTest::keyClick(&e, Qt::Key_PageDown); // nothing after the last page
        QCOMPARE(e.currentPage(), 3);
        e.action(QStringLiteral("firstpage"))->trigger();
        QCOMPARE(e.currentPage(), 1);
        QVERIFY(!e.action(QStringLiteral("previous"))->isEnabled());
        // Each page is kept as drawing commands at the page's size in twips.
        QCOMPARE(e.pages()->pageSizeOf(0), QSizeF(DefaultPageWidth, DefaultPageHeight));
        // The third page holds drawing commands, so layout reached the last page.
        QVERIFY(e.pages()->page(2).size() > 0);
        QTest::keyClick(&e, Qt::Key_Escape);
        // QTRY_VERIFY gives the close triggered by Escape time to take effect through the event
        // loop.
        QTRY_VERIFY(!e.isVisible());
    };
    w->action(QStringLiteral("preview"))->trigger();
    QCOMPARE(m_engineRuns, 1);
    // rows equals the number of sale lines in the period, so no line was lost or counted twice.
    QCOMPARE(w->lastSummary().rows, 130);
    QVERIFY(m_messages.isEmpty());
}

void TestReportWindows::printWithoutPrinterWritesPdf()
{
    // Without a printer, the engine asks chooseFile for a file and prints to PDF. With a printer,
    // the expected file would never be written, so the test is skipped.
    if (!QPrinterInfo::availablePrinters().isEmpty()) {
        QSKIP("a printer is installed here; the PDF fallback is for machines without one");
    }
    const QString pdf = m_f->folders.root() + QStringLiteral("/printed");
    // The name has no extension, and the text is read back from pdf plus ".pdf", so the extension
    // is added when missing.
    frmBerichte::chooseFile = [pdf](QWidget*, const QString&, const QString&) { return pdf; };
    frmBerichtA* w = openArticleReport(QStringLiteral("P01;Artikel per Zeitraum;"));
    w->picker(0)->setDate(QDate(2024, 3, 1));
    w->picker(1)->setDate(QDate(2024, 3, 31));
    m_onEngine = [](frmBerichte& e) {
        QVERIFY2(e.result().ok, qPrintable(e.result().problem));
        QCOMPARE(e.result().pages, 3);
    };
    w->action(QStringLiteral("print"))->trigger();
    QCOMPARE(m_engineRuns, 1);
    const QString text = testsupport::PdfText(pdf + QStringLiteral(".pdf"));
    QCOMPARE(testsupport::PdfPages(text), 3);
    QVERIFY(text.contains(QStringLiteral("000130")));
}

void TestReportWindows::printWithChartAddsItsPage()
{
    if (!QPrinterInfo::availablePrinters().isEmpty()) {
        QSKIP("a printer is installed here; the PDF fallback is for machines without one");
    }
    // This name already ends in .pdf and is read back unchanged, so an existing extension is not
    // doubled.
    const QString pdf = m_f->folders.root() + QStringLiteral("/charted.pdf");
    frmBerichte::chooseFile = [pdf](QWidget*, const QString&, const QString&) { return pdf; };
    frmBerichtA* w = openArticleReport(QStringLiteral("P01;Artikel per Zeitraum;"));
    w->picker(0)->setDate(QDate(2024, 3, 1));
    w->picker(1)->setDate(QDate(2024, 3, 31));
    // Ticking the chart box appends a chart page after the report pages.
    w->chartBox()->setChecked(true);
    m_onEngine = [](frmBerichte& e) {
        QVERIFY2(e.result().ok, qPrintable(e.result().problem));
        QCOMPARE(e.result().pages, 4); // three report pages and the chart
    };
    w->action(QStringLiteral("print"))->trigger();
    QCOMPARE(m_engineRuns, 1);
    const QString text = testsupport::PdfText(pdf);
    // Sheets are split on form feeds with empty parts dropped, so index 2 is the last report page
    // and index 3 the chart.
    const QStringList sheets = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(sheets.size(), 4);
    // The last report page shows resource texts 3730 and 3950, each followed by 3 and not 4, so
    // the chart sheet leaves the report pages' own numbers as they were.
    QVERIFY(sheets.at(2).contains(
        shell::GetResText(3730) + QStringLiteral(" 3 ") + shell::GetResText(3950) + QStringLiteral(" 3")));
    // The chart sheet names 2023, the year before the period, beside resource text 3953.
    QVERIFY2(sheets.at(3).contains(shell::GetResText(3953)) && sheets.at(3).contains(QStringLiteral("2023")),
        qPrintable(sheets.at(3)));
    QVERIFY(!frmBerichte::appendix); // the next report is a plain one again
}

void TestReportWindows::cancelPrinting()
{
    if (!QPrinterInfo::availablePrinters().isEmpty()) {
        QSKIP("a printer is installed here; the PDF fallback is for machines without one");
    }
    // The work table P01 is filled directly for March 2024, sorted by number, so the engine window
    // runs without going through frmBerichtA.
    QVERIFY(PrepareReportDatabase(*m_f->state));
    FillP01(m_f->sales(), *m_f->state->dbs.temp, &m_f->data(), { QDate(2024, 3, 1), QDate(2024, 3, 31) },
        ArticleSort::Number);
    const QString pdf = m_f->folders.root() + QStringLiteral("/cancelled.pdf");
    frmBerichte::chooseFile = [pdf](QWidget*, const QString&, const QString&) { return pdf; };
    m_f->state->reportRequest = QStringLiteral("P01; März;");
    frmBerichte window(*m_f->state, frmBerichte::Mode::Print);
    window.show();
    // The cancel button is served between pages.
    QTimer::singleShot(
        0, &window, [&window] { QTest::mouseClick(window.findChild<QPushButton*>(), Qt::LeftButton); });
    // The zero-delay timer fires only once events are processed, which first happens inside
    // runReport; findChild takes the window's first push button.
    window.runReport();
    QVERIFY(window.result().cancelled);
    QVERIFY(!window.result().ok);
    // The printer name is the chosen file, so the PDF fallback was in use when the job was
    // cancelled.
    QCOMPARE(window.printerName(), pdf);
    QVERIFY(!QFile::exists(pdf)); // a cancelled job leaves no half document
    QVERIFY(m_messages.isEmpty());
}

void TestReportWindows::spreadsheetOpensWorkbook()
{
    // The shipped definition of P01 saves automatically as Reports/P01.
    frmBerichtA* w = openArticleReport(QStringLiteral("P01;Artikel per Zeitraum;"));
    w->picker(0)->setDate(QDate(2024, 3, 1));
    w->picker(1)->setDate(QDate(2024, 3, 31));
    // Index 1 sorts by amount, which the order check below relies on.
    w->sortBox()->setCurrentIndex(1);
    w->action(QStringLiteral("excel"))->trigger();
    // The workbook is written under programPath/Reports without a file dialog, because P01 saves
    // automatically.
    const QString expected = m_f->state->programPath + QStringLiteral("/Reports/P01.xlsx");
    QCOMPARE(m_opened, QStringList { expected });
    const QString sheet = QString::fromUtf8(testsupport::ZipMember(expected, "xl/worksheets/sheet1.xml"));
    // 130 data rows plus two further rows.
    QCOMPARE(sheet.count(QStringLiteral("<row ")), 132);
    // Sorted by amount: article 130 (195.00) first.
    QVERIFY(sheet.indexOf(QStringLiteral("<v>195</v>")) < sheet.indexOf(QStringLiteral("<v>193.5</v>")));
    QVERIFY(m_messages.isEmpty());
}

void TestReportWindows::spreadsheetFailedWriteOpensNothing()
{
    // With autosave off, the engine asks chooseFile for a path. Pointing into a folder that does
    // not exist makes the write fail.
    m_f->sys().execute(QStringLiteral("update wsheets set autosave = 0 where name = 'P01'"));
    frmBerichte::chooseFile = [this](QWidget*, const QString&, const QString&) {
        return m_f->folders.root() + QStringLiteral("/missing/folder/P01.xlsx");
    };
    frmBerichtA* w = openArticleReport(QStringLiteral("P01;Artikel per Zeitraum;"));
    w->action(QStringLiteral("excel"))->trigger();
    // The failed write shows exactly one message, and nothing is handed to openDocument.
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_opened.isEmpty());
}

void TestReportWindows::weeklyPeriodFromControls()
{
    frmBerichtA* w = openArticleReport(QStringLiteral("P02;Artikel per Woche;"));
    // A weekly report shows week boxes, which start at weeks 1 and 52.
    QVERIFY(w->weekBox(0)->isVisible());
    QCOMPARE(w->weekBox(0)->text(), QStringLiteral("1"));
    QCOMPARE(w->weekBox(1)->text(), QStringLiteral("52"));
    // The year comes from the first picker. Week 10 of 2024 runs from Monday 4 to Sunday 10 March,
    // and period() follows the boxes at once.
    w->picker(0)->setDate(QDate(2024, 6, 1));
    w->weekBox(0)->setText(QStringLiteral("10"));
    w->weekBox(1)->setText(QStringLiteral("10"));
    QCOMPARE(w->period().from, QDate(2024, 3, 4));
    QCOMPARE(w->period().to, QDate(2024, 3, 10));
    // The first picker's year carries over to the second.
    QCOMPARE(w->picker(1)->date().year(), 2024);
    // Week 10 holds all 130 lines, so the preview has the same three pages as the whole month.
    m_onEngine = [](frmBerichte& e) { QCOMPARE(e.pageCount(), 3); };
    w->action(QStringLiteral("preview"))->trigger();
    QCOMPARE(m_engineRuns, 1);
}

void TestReportWindows::chartOfThePeriodBesideTheYearBefore()
{
    // Lines over two years: January to March 2024 and the same months of 2023.
    QList<SaleLine> lines;
    // d runs 0, 3, …, 90, giving 31 lines per year. The 2024 lines go to articles 1 to 4 with
    // amount 1.25 + d; the 2023 lines all go to article 7 with amount 2.10.
    for (int d = 0; d < 91; d += 3) {
        lines.append({ 1 + d % 4, QDate(2024, 1, 1).addDays(d), 0.5, 1.25 + d, 1 });
        lines.append({ 7, QDate(2023, 1, 1).addDays(d), 1, 2.10, 1 });
    }
    lines.append({ 9, QDate(2024, 5, 1), 1, 999, 1 }); // after the period
    testsupport::WriteSales(m_f->sales(), lines);
    frmBerichtA* w = openArticleReport(QStringLiteral("P03;Artikel per Monat;"));
    // Both picked dates lie inside a month. The chart widens them to whole months, 1 January to 31
    // March, which is 91 days in the leap year 2024.
    w->picker(0)->setDate(QDate(2024, 1, 10));
    w->picker(1)->setDate(QDate(2024, 3, 10));
    SalesChartData shown;
    QString title;
    // The chart hook keeps the data and title instead of opening a window, so the test can examine
    // them.
    frmBerichtA::openChart = [&](const SalesChartData& data, const QString& t, QWidget*) {
        shown = data;
        title = t;
    };
    w->action(QStringLiteral("chart"))->trigger();
    QCOMPARE(shown.step, ChartStep::Week); // 91 days
    QCOMPARE(shown.period.from, QDate(2024, 1, 1));
    QCOMPARE(shown.previous.to, QDate(2023, 3, 31));
    // Every step against an aggregate of its own over the raw lines.
    double amount = 0;
    double previous = 0;
    for (const ChartPoint& p : shown.points) {
        // Each point covers seven days from its start. The query sums the raw lines over that
        // week, clipped to the period, so a week reaching past 31 March is still compared fairly.
        const QDate end = p.start.addDays(6);
        auto now = m_f->sales().openRecordset(
            QStringLiteral("select round(coalesce(sum(Amount), 0), 2) from ITEMS where Date between ? and ?"),
            datastore::RecordsetType::Snapshot,
            { std::max(p.start, QDate(2024, 1, 1)).toString(Qt::ISODate),
                std::min(end, QDate(2024, 3, 31)).toString(Qt::ISODate) });
        QCOMPARE(p.amount, now->value(0).toDouble());
        amount += p.amount;
        previous += p.previousAmount;
    }
    // 1.25 × 31 + 3 × (0 + 1 + … + 30) = 38.75 + 1395 = 1433.75; both sums are rounded to cents
    // before comparing.
    QCOMPARE(std::round(amount * 100) / 100, 1.25 * 31 + (0 + 90) * 31 / 2.0);
    QCOMPARE(std::round(previous * 100) / 100, 2.10 * 30); // day 90 of 2023 is 1 April
    QCOMPARE(shown.top.first().article, qint64(3)); // days 6, 18, ... 90: the largest amounts
    QVERIFY(!title.isEmpty());

    // The sheet as a picture and as a PDF: both years, the headings, the top articles.
    const QString png = m_f->folders.root() + QStringLiteral("/chart.png");
    const QString pdf = m_f->folders.root() + QStringLiteral("/chart.pdf");
    QVERIFY(WriteSalesChartPng(shown, title, png));
    QVERIFY(WriteSalesChartPdf(shown, title, pdf));
    QImage image(png);
    QCOMPARE(image.size(), QSize(1600, 1100));
    // Pixels sampled on a 4-pixel grid are matched against two exact colours. More than 100 hits
    // of each shows that both series were drawn, and the counts go into the failure message.
    int blue = 0;
    int grey = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            blue += c == QColor(0x2E, 0x6D, 0xB4);
            grey += c == QColor(0xB0, 0xB0, 0xB0);
        }
    }
    QVERIFY2(blue > 100 && grey > 100, qPrintable(QStringLiteral("%1 %2").arg(blue).arg(grey)));
    const QString text = testsupport::PdfText(pdf);
    // The chart fits on a single PDF page.
    QCOMPARE(testsupport::PdfPages(text), 1);
    // Each word must appear: both years, resource texts 3718 and 3953, and the report code in
    // brackets.
    for (const QString& word : { QStringLiteral("2024"), QStringLiteral("2023"),
             shell::GetResText(3718).trimmed(), shell::GetResText(3953), QStringLiteral("[P03]") }) {
        QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" in ") + text));
    }
}

void TestReportWindows::reportListStaysUsable()
{
    auto* console = new editing::frmConsole(*m_f->state);
    console->resize(1000, 700);
    console->show();
    QVERIFY(QTest::qWaitForWindowExposed(console));
    // QTRY_COMPARE waits for the console's own start to fill two top-level tree items before the
    // grid is used.
    QTRY_COMPARE(console->tree()->topLevelItemCount(), 2); // the browser's own start is done
    // D01 lists four reports, and row 0 is P01.
    console->LoadGrid(QStringLiteral("D01"), QString(), 1);
    QCOMPARE(console->grid()->rowCount(), 4);
    console->grid()->setCurrentRow(0);
    console->OpenRecord(); // opens the article report of row 1 (P01)
    frmBerichtA* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Keeps the first frmBerichtA found among the top-level widgets.
        w = w ? w : qobject_cast<frmBerichtA*>(top);
    }
    QVERIFY(w);
    QCOMPARE(w->code(), QStringLiteral("P01"));
    w->picker(0)->setDate(QDate(2024, 3, 1));
    w->picker(1)->setDate(QDate(2024, 3, 31));
    w->action(QStringLiteral("preview"))->trigger();
    QCOMPARE(m_engineRuns, 1);
    // The report list is still bound to the same work database and reads its rows.
    QCOMPARE(console->grid()->rowCount(), 4);
    QCOMPARE(console->grid()->value(3, 2).toString(), QStringLiteral("P04"));
    // The preview filled the work table P01 in the temp database with all 130 lines.
    QCOMPARE(m_f->state->dbs.temp->scalar(QStringLiteral("select count(*) from P01")).toInt(), 130);
    // Going back to the console leaves the grid at its four rows.
    w->action(QStringLiteral("back"))->trigger();
    QCOMPARE(console->grid()->rowCount(), 4);
    QVERIFY(m_messages.isEmpty());
}

QTEST_MAIN(TestReportWindows)
#include "tst_reportwindows.moc"
