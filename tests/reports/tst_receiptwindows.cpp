/*
 * Drives the receipt browser window frmReport1 on a fixture sales database. A date range plus the
 * t01 action fills the upper grid with receipts; moving that grid's current row fills the lower
 * grid with the receipt's item lines. initTestCase replaces the preview hook with one that records
 * the header and the grid's row at preview time, and single tests swap in their own print and CSV
 * file hooks. init writes five receipts, from six days before the test day to one day after, and
 * installs a message hook that answers Ok. The tests cover layout, sorting, preview and print
 * giving back the user's row, PDFs with whole figures, CSV export, and receipts that share a
 * number or have none.
 */
#include "ReceiptFixture.h"
#include "ReportFixture.h"
#include "support/PrintedFigures.h"

#include "platform/Twips.h"
#include "reports/gui/ReceiptWindows.h"
#include "reports/gui/frmHTMLReport.h"
#include "reports/gui/frmReport1.h"
#include "shell/Texts.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::reports;
using testsupport::Receipt;

class TestReceiptWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void receiptsOfADayAndTheirLines();
    void lastWeekSortedAndPreviewed();
    void receiptListPrintsItsFiguresWhole();
    void receiptWithoutNumberClearsTheLines();
    void printPrintsTheReceipts();
    void exportsTheShownReceiptsAsCsv();
    void twoScalesWithOneNumberShowTheirOwnLines();

private:
    void clickRow(shell::GridEX* grid, int row);
    std::unique_ptr<testsupport::BrowserFixture> m_f;
    QStringList m_previews;
    // Starts at -2, which is neither a row nor the usual -1 for no row, so a preview that never
    // ran shows up in the comparison.
    int m_previewRow = -2;
    // A fixed test day keeps the data independent of the clock. The window's pickers open on
    // today's date, so every test sets its range explicitly.
    const QDate m_day { 2026, 3, 4 };
};

void TestReceiptWindows::initTestCase()
{
    RegisterReceiptWindows();
    // The hook is a static member and stays in place for the whole run. It captures this, and the
    // test object outlives every test function.
    frmReport1::openPreview = [this](shell::GridEX& grid, const QString& header) {
        m_previews.append(header);
        m_previewRow = grid.currentRow();
    };
}

void TestReceiptWindows::init()
{
    m_f = std::make_unique<testsupport::BrowserFixture>(false);
    m_previews.clear();
    // Four receipts fall in the week ending on the test day; the one dated the day after is
    // outside both ranges the tests use.
    testsupport::WriteReceipts(m_f->sales(),
        { { 240227000001.0, m_day.addDays(-6), QTime(8, 0), 4.0 },
            { 240303000001.0, m_day.addDays(-1), QTime(9, 0), 50.0 },
            { 240304000001.0, m_day, QTime(10, 0), 10.0, 2 },
            { 240304000002.0, m_day, QTime(11, 30), 20.0, 3 },
            { 240305000001.0, m_day.addDays(1), QTime(9, 0), 99.0 } });
    m_f->sales().execute(QStringLiteral("update ITEMS set ArtType = Pos - 1"));
    // Answering every message with Ok keeps a message box from blocking a test.
    shell::SetMsgHook([](const shell::ShownMessage&) { return shell::MsgAnswer::Ok; });
}

void TestReceiptWindows::cleanup()
{
    // The hook is removed before the fixture goes, so nothing after the test inherits it.
    shell::SetMsgHook({});
    m_f.reset();
}

// Clicks the centre of the row's first cell, so the selection goes through the view's own mouse
// handling; the row must be visible for visualRect to give a real rectangle.
void TestReceiptWindows::clickRow(shell::GridEX* grid, int row)
{
    QAbstractItemModel* model = grid->view()->model();
    const QRect rect = grid->view()->visualRect(model->index(row, 0));
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, rect.center());
}

void TestReceiptWindows::receiptsOfADayAndTheirLines()
{
    frmReport1 window(*m_f->state);
    window.resize(900, 700);
    window.show();
    QCOMPARE(window.windowTitle(), shell::GetResText(1135));
    QCOMPARE(window.picker(0)->date(), QDate::currentDate());
    QCOMPARE(window.picker(1)->date(), QDate::currentDate());
    QCOMPARE(window.combo()->currentText(), QStringLiteral("TICKET ") + shell::GetResText(2328));
    // buttons with their captions beside the images
    QStringList captions;
    // The four actions are checked in this order, so captions 2 and 3 below are preview and print.
    for (const char* key : { "exit", "t01", "preview", "print" }) {
        QAction* a = window.action(QString::fromLatin1(key));
        auto* button = qobject_cast<QToolButton*>(window.findChild<QToolBar*>()->widgetForAction(a));
        QVERIFY(button);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        captions.append(a->text().trimmed());
    }
    QCOMPARE(captions.at(2), shell::GetResText(1115).trimmed());
    QCOMPARE(captions.at(3), shell::GetResText(1240).trimmed());

    window.setDates(m_day, m_day);
    window.action(QStringLiteral("t01"))->trigger();
    shell::GridEX* receipts = window.grid1();
    shell::GridEX* lines = window.grid2();
    QVERIFY(receipts->isVisible());
    QCOMPARE(receipts->tag(), QStringLiteral("3;TICKET"));
    bool groupBoxShown = false;
    for (QLabel* label : receipts->findChildren<QLabel*>()) {
        groupBoxShown = groupBoxShown
            || (label->isVisible() && label->text().contains(QStringLiteral("Spalten nach denen sortiert")));
    }
    QVERIFY(groupBoxShown);
    // Only two receipts fall on the test day, and row 0 is the one at 11:30.
    QCOMPARE(receipts->rowCount(), 2);
    QCOMPARE(receipts->value(0, 0).toLongLong(), qint64(240304000002)); // newest first
    QVERIFY(!lines->isVisible()); // loading the receipts loads no lines
    // Column 0 totals as a count of receipts (2) and column 9 as a sum of amounts (10 + 20 = 30).
    QCOMPARE(receipts->totalValue(receipts->columns().at(0).key).toInt(), 2);
    QCOMPARE(receipts->totalValue(receipts->columns().at(9).key).toDouble(), 30.0);
    // The receipts grid starts no higher than 1100 twips converted to pixels, and the lines grid
    // starts below it, so the two never overlap.
    QVERIFY(receipts->geometry().top() >= platform::TwipsToPixels(1100));
    QVERIFY(lines->geometry().top() >= receipts->geometry().bottom());

    // Row 1 is receipt 240304000001 at 10:00, the one with two lines.
    clickRow(receipts, 1);
    // QTRY_ keeps the event loop running, so lines loaded after the click has returned are still
    // seen.
    QTRY_VERIFY(lines->isVisible());
    QCOMPARE(lines->tag(), QStringLiteral("ITEMS"));
    QCOMPARE(lines->rowCount(), 2);
    QCOMPARE(lines->value(0, QStringLiteral("TicketNo")).toLongLong(), qint64(240304000001));
    QCOMPARE(lines->value(1, QStringLiteral("Pos")).toInt(), 2);
    // the article type's text: 0 is "kg" in its value table, not the "?" of a missing entry
    int typeColumn = -1;
    // The ArtType column is looked up by key, ignoring case, rather than assumed to be at a fixed
    // position.
    for (int c = 0; c < lines->columns().size(); ++c) {
        if (lines->columns().at(c).key.compare(QStringLiteral("ArtType"), Qt::CaseInsensitive) == 0) {
            typeColumn = c;
        }
    }
    QVERIFY(typeColumn >= 0);
    QAbstractItemModel* shown = lines->view()->model();
    QCOMPARE(shown->index(0, typeColumn).data().toString(), QStringLiteral("kg"));
    QCOMPARE(shown->index(1, typeColumn).data().toString(), QStringLiteral("Stück"));

    // moving the current row with the keyboard follows as well
    receipts->view()->setFocus();
    // Key_Up from row 1 reaches row 0, receipt 240304000002 with its three lines.
    QTest::keyClick(receipts->view(), Qt::Key_Up);
    QTRY_COMPARE(lines->rowCount(), 3);
    QCOMPARE(lines->value(2, QStringLiteral("TicketNo")).toLongLong(), qint64(240304000002));

    // a day without receipts: empty upper grid, no lines
    window.setDates(m_day.addDays(2), m_day.addDays(2));
    window.action(QStringLiteral("t01"))->trigger();
    QCOMPARE(receipts->rowCount(), 0);
    QVERIFY(!lines->isVisible());
}

void TestReceiptWindows::lastWeekSortedAndPreviewed()
{
    frmReport1 window(*m_f->state);
    window.resize(900, 700);
    window.show();
    window.setDates(m_day.addDays(-6), m_day);
    window.action(QStringLiteral("t01"))->trigger();
    shell::GridEX* receipts = window.grid1();
    // The range from six days back to the test day covers four receipts, and the oldest, from 27
    // February, is last.
    QCOMPARE(receipts->rowCount(), 4);
    QCOMPARE(receipts->value(3, 0).toLongLong(), qint64(240227000001));

    // a click on the amount's header sorts by it alone, ascending, then descending
    QHeaderView* header = receipts->view()->header();
    // Section 9 holds the amounts 4, 50, 10 and 20, so ascending shows 4.0 first and descending
    // shows 50.0 first.
    const int section = 9;
    const QPoint at(
        header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(receipts->value(0, 9).toDouble(), 4.0);
    // After the sort the current row is row 0.
    QCOMPARE(receipts->currentRow(), 0);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(receipts->value(0, 9).toDouble(), 50.0);

    // Row 2 differs from the preview's row 0, so the restore can be told apart from leaving the
    // row where the preview put it.
    receipts->setCurrentRow(2);
    window.action(QStringLiteral("preview"))->trigger();
    QCOMPARE(m_previews, QStringList { window.combo()->currentText() });
    QCOMPARE(m_previewRow, 0); // the preview starts at the first row
    QCOMPARE(receipts->currentRow(), 2); // and the user's row comes back
}

void TestReceiptWindows::receiptListPrintsItsFiguresWhole()
{
    frmReport1 window(*m_f->state);
    window.resize(900, 700);
    window.show();
    window.setDates(m_day.addDays(-6), m_day);
    window.action(QStringLiteral("t01"))->trigger();
    QVERIFY(window.grid1()->rowCount() > 0);
    window.grid1()->setCurrentRow(0);
    // The temporary directory and its PDFs are removed when it goes out of scope.
    QTemporaryDir dir;
    // The lines grid holds the lines of receipt row 0, chosen just above, so both grids have rows
    // to print.
    for (shell::GridEX* grid : { window.grid1(), window.grid2() }) {
        for (const bool landscape : { false, true }) {
            const QString pdf = dir.filePath(QStringLiteral("receipts-%1.pdf").arg(landscape));
            QVERIFY(
                grid->printToPdf(pdf, window.combo()->currentText(), { 12.7, 12.7, 12.7, 12.7 }, landscape));
            // The test passes only when CutFigures reports no figure; any it does report are
            // joined with " | " as the failure message.
            const QStringList cut = testsupport::CutFigures(*grid, pdf);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
        }
    }
}

void TestReceiptWindows::twoScalesWithOneNumberShowTheirOwnLines()
{
    // Scale 2 sold receipt 1 of the day as well: one line, article 500.
    m_f->sales().execute(QStringLiteral("update TICKET set ScaleNo=1"));
    m_f->sales().execute(QStringLiteral("update ITEMS set ScaleNo=1"));
    m_f->sales().execute(
        QStringLiteral("insert into TICKET (ScaleNo, TicketNo, Date, Time, Total) values (2, "
                       "240304000001, ?, ?, 7)"),
        { m_day, QTime(12, 0) });
    m_f->sales().execute(
        QStringLiteral("insert into ITEMS (ScaleNo, TicketNo, Date, Time, Pos, ArtNo, Amount) "
                       "values (2, 240304000001, ?, ?, 1, 500, 7)"),
        { m_day, QTime(12, 0) });
    frmReport1 window(*m_f->state);
    window.resize(900, 700);
    window.show();
    window.setDates(m_day, m_day);
    window.action(QStringLiteral("t01"))->trigger();
    shell::GridEX* receipts = window.grid1();
    shell::GridEX* lines = window.grid2();
    QCOMPARE(receipts->rowCount(), 3);
    QCOMPARE(receipts->value(0, QStringLiteral("ScaleNo")).toInt(), 2); // the scale is shown
    // Row 0 is the scale-2 receipt with its single line. Row 2 below is the scale-1 receipt of the
    // same number, and it must show only its own two lines. So the lines are selected by scale as
    // well as by number.
    clickRow(receipts, 0);
    QTRY_VERIFY(lines->isVisible());
    QCOMPARE(lines->rowCount(), 1);
    QCOMPARE(lines->value(0, QStringLiteral("ArtNo")).toInt(), 500);
    clickRow(receipts, 2);
    QTRY_COMPARE(lines->rowCount(), 2);
    QCOMPARE(lines->value(0, QStringLiteral("ArtNo")).toInt(), 101);
    QCOMPARE(lines->value(1, QStringLiteral("ArtNo")).toInt(), 102);
}

void TestReceiptWindows::receiptWithoutNumberClearsTheLines()
{
    // The receipt without a number at 23:00 becomes row 0 of the day.
    m_f->sales().execute(
        QStringLiteral("insert into TICKET (TicketNo, Date, Time, Total) values (Null, ?, ?, 1)"),
        { m_day, QTime(23, 0) });
    frmReport1 window(*m_f->state);
    window.resize(900, 700);
    window.show();
    window.setDates(m_day, m_day);
    window.action(QStringLiteral("t01"))->trigger();
    shell::GridEX* receipts = window.grid1();
    QCOMPARE(receipts->rowCount(), 3);
    QVERIFY(receipts->value(0, 0).isNull());
    // Row 1 first loads real lines, so the switch back to row 0 shows that the old lines are
    // cleared rather than left standing.
    receipts->setCurrentRow(1);
    QTRY_VERIFY(window.grid2()->isVisible());
    receipts->setCurrentRow(0);
    QVERIFY(!window.grid2()->isVisible());
    QCOMPARE(window.grid2()->rowCount(), 0);
}

void TestReceiptWindows::printPrintsTheReceipts()
{
    // An article report asked for last: the receipt window's print must not reuse it.
    m_f->state->reportRequest = QStringLiteral("P01; 1.3.2026;");
    const QString pdf = m_f->folders.root() + QStringLiteral("/receipts.pdf");
    int printed = 0;
    // The print hook writes straight to a PDF file in place of a dialog. printed takes the value
    // that grid.print returns.
    frmReport1::printGrid = [&](shell::GridEX& grid, QWidget*) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        grid.applyPageLayout(&printer);
        printed = grid.print(&printer);
    };
    frmReport1 window(*m_f->state);
    window.resize(900, 700);
    window.show();
    window.setDates(m_day, m_day);
    window.action(QStringLiteral("t01"))->trigger();
    window.grid1()->setCurrentRow(1);
    window.action(QStringLiteral("print"))->trigger();
    QCOMPARE(printed, 1);
    QCOMPARE(window.grid1()->currentRow(), 1); // the user's row comes back
    const QString text = testsupport::PdfText(pdf);
    QVERIFY2(text.contains(window.combo()->currentText()), qPrintable(text));
    // the two receipts of the day, one line each (how wide a column prints is the grid's matter)
    static const QRegularExpression receiptLine(
        QStringLiteral("^\\s*2403"), QRegularExpression::MultilineOption);
    // With the multiline option, ^ matches at every line start, so this counts the printed lines
    // that begin with a receipt number.
    QCOMPARE(text.count(receiptLine), 2);
    // The article report request set above must come out of the print unchanged.
    QCOMPARE(m_f->state->reportRequest, QStringLiteral("P01; 1.3.2026;"));
    // No HTML report window may have been opened by the print.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY(!qobject_cast<frmHTMLReport*>(w));
    }

    // The exit action hides the window.
    window.action(QStringLiteral("exit"))->trigger();
    QVERIFY(!window.isVisible());
}

void TestReceiptWindows::exportsTheShownReceiptsAsCsv()
{
    // A customer name a spreadsheet would run as a formula stays text.
    m_f->sales().execute(
        QStringLiteral("update TICKET set ClientName = '=1+1' where TicketNo = 240304000001"));
    // The decimal comma set in the locale is expected in the exported amount as "20,00".
    m_f->state->locale.decimalChar = QLatin1Char(',');
    const QString csv = m_f->folders.root() + QStringLiteral("/receipts.csv");
    QString proposed;
    // The hook records the proposed file name and returns the fixture's path without showing a
    // file dialog.
    frmReport1::chooseCsvFile = [&](QWidget*, const QString& proposal) {
        proposed = proposal;
        return csv;
    };
    frmReport1 window(*m_f->state);
    window.resize(900, 700);
    window.show();
    window.setDates(m_day, m_day);
    window.action(QStringLiteral("t01"))->trigger();
    window.action(QStringLiteral("csv"))->trigger();
    QVERIFY(proposed.endsWith(QStringLiteral("/Reports/receipts.csv")));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3); // captions and the two receipts of the day, as shown
    const QStringList head = lines.at(0).split(u';');
    // There is one caption per grid column, so the export writes the columns as shown.
    QCOMPARE(head.size(), window.grid1()->columns().size());
    QCOMPARE(head.at(0), window.grid1()->columns().at(0).caption.trimmed());
    const QStringList newest = lines.at(1).split(u';');
    QCOMPARE(newest.size(), head.size());
    QCOMPARE(newest.at(0), QStringLiteral("240304000002"));
    QVERIFY2(newest.contains(QStringLiteral("20,00")), qPrintable(lines.at(1)));
    // The leading apostrophe keeps the text from being read as a formula.
    QVERIFY2(lines.at(2).contains(QStringLiteral("'=1+1")), qPrintable(lines.at(2)));
}

// The widgets need a full QApplication, unlike the GUI-less query tests.
QTEST_MAIN(TestReceiptWindows)
#include "tst_receiptwindows.moc"
