/*
 * Drives the frmConsole browser window with real mouse and keyboard events and checks its table
 * tree, grid, quick search, statistics tabs, copy dialogs, deletes and printing against the
 * databases of a fresh BrowserFixture. init builds that fixture and installs a message hook that
 * records every message box and answers it with m_answer, so no question blocks a test. Every test
 * builds the window through start(), opens a table through selectNode, and finds rows through
 * rowOf and rowRect. chooseFromMenu drives the grid's context menu from a timer. cleanup deletes
 * the window before the fixture whose state it was built on.
 */
#include "BrowserFixture.h"

#include "editing/gui/CopyFrame.h"
#include "editing/gui/EditingWindows.h"
#include "editing/gui/frmConsole.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowRegistry.h"
#include "support/PrintedFigures.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::editing;

// Each private slot is one test case, run by QTest between init and cleanup. The helpers below
// work only after start() has created m_console.
class TestFrmConsole : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test case, so each case starts on untouched fixture data with no recorded
    // messages.
    void init();
    // Runs after every test case, including one that failed part-way.
    void cleanup();

    // Checks the tree's two headings, its first selection, and that rebuilding it follows both the
    // data and the scale model.
    void treeFollowsDataAndModel();
    void browsesEveryTable();
    void quickSearchByNumberAndName_data();
    void quickSearchByNumberAndName();
    void quickSearchSingleCharacterListsAll();
    void statisticsTabs();
    void statisticsChartBesideTheYearBefore();
    void salesPaneBelongsToTheShownRow();
    void quickSearchOnEnterKeepsTheUsersFocus();
    void treeWidthSurvivesARestart();
    void openingRecords();
    void newRecordWithF2();
    void scalesAddedCopiedAndDeleted();
    void everyGridPrintsItsFiguresWhole();
    void logoWindowFromTheLogoList();
    void copyArticleThroughContextMenu();
    void copyLabelFormatThroughContextMenu();
    void copyRecipeThroughContextMenu();
    void deleteArticleAndLogo();
    // Supplies one row per case of a record changed or deleted by another connection between
    // showing and deleting it.
    void deleteChecksForAnotherWorkstation_data();
    void deleteChecksForAnotherWorkstation();
    void noMenuForInternalRecords();
    void printAndScaleConfiguration();
    void missingTableColumnAndEmptyTable();
    void refreshSlotsByName();

private:
    // Builds and shows the console on the fixture's state. It returns only once the tree has
    // loaded its two headings, so every later helper can rely on tree() and grid().
    void start();
    // Finds a table node by the key stored in its Qt::UserRole data, looking only one level below
    // the top-level headings.
    QTreeWidgetItem* node(const QString& key) const;
    // Opens a table the way a user does, with a left click on its node, and fails the test if the
    // node is missing.
    void selectNode(const QString& key);
    // The grid's inner QTreeView, which receives the mouse and keyboard events the tests send to
    // the grid.
    QTreeView* view() const;
    // Moves the grid's current row to `row` as a side effect and returns that row's on-screen
    // rectangle. Callers that only want a position still change the selection.
    QRect rowRect(int row) const;
    // Looks up the grid row whose first column equals `key` as an integer, or returns -1 when no
    // row has it.
    int rowOf(const QVariant& key) const;
    /// Right-clicks a row and picks the menu entry `action` with the mouse; returns
    /// the names of the entries that were visible.
    QStringList chooseFromMenu(int row, const QString& action);

    // Created anew in init and destroyed in cleanup; it owns the databases, folders and the
    // application state the console reads.
    std::unique_ptr<testsupport::BrowserFixture> m_f;
    // QPointer, so it becomes null if a test deletes the window itself and cleanup's delete then
    // does nothing.
    QPointer<frmConsole> m_console;
    // Every message box shown during a test, in order, as captured by the hook set in init.
    QList<shell::ShownMessage> m_messages;
    // The answer the hook gives to every message box. Tests set No to decline a delete question;
    // init resets it to Yes.
    shell::MsgAnswer m_answer = shell::MsgAnswer::Yes;
};

void TestFrmConsole::init()
{
    // A fresh fixture per case, so changes one test makes to tables never reach the next.
    m_f = std::make_unique<testsupport::BrowserFixture>();
    m_messages.clear();
    m_answer = shell::MsgAnswer::Yes;
    // The hook replaces real message boxes. Each one is recorded and answered at once with the
    // current m_answer, so a question inside a menu action returns without user input.
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages.append(m);
        return m_answer;
    });
}

void TestFrmConsole::cleanup()
{
    // Deleted before the fixture is reset, because the console was constructed with a reference to
    // the fixture's state.
    delete m_console;
    // Removes the hook so its lambda, which captures this test object, is not kept beyond the
    // test.
    shell::SetMsgHook({});
    m_f.reset();
}

void TestFrmConsole::start()
{
    m_console = new frmConsole(*m_f->state);
    // A fixed size keeps the grid wide enough for row rectangles and the tree sizer to be on
    // screen.
    m_console->resize(1200, 800);
    m_console->show();
    // Clicks sent before the window is exposed would not reach its widgets.
    QVERIFY(QTest::qWaitForWindowExposed(m_console));
    // QTRY_COMPARE polls, so this waits for the tree to be filled if that happens after show().
    QTRY_COMPARE(m_console->tree()->topLevelItemCount(), 2);
}

QTreeWidgetItem* TestFrmConsole::node(const QString& key) const
{
    QTreeWidget* tree = m_console->tree();
    // Only children of the headings are examined. A key stored on a deeper item, or on a heading
    // itself, is not found.
    for (int h = 0; h < tree->topLevelItemCount(); ++h) {
        QTreeWidgetItem* heading = tree->topLevelItem(h);
        for (int i = 0; i < heading->childCount(); ++i) {
            // The node key sits in Qt::UserRole of column 0. Headings carry no key, which is how
            // the keyboard walk below tells them apart.
            if (heading->child(i)->data(0, Qt::UserRole).toString() == key) {
                return heading->child(i);
            }
        }
    }
    return nullptr;
}

void TestFrmConsole::selectNode(const QString& key)
{
    QTreeWidgetItem* item = node(key);
    QVERIFY2(item, qPrintable(key));
    QTreeWidget* tree = m_console->tree();
    // A node scrolled out of view has a rectangle outside the viewport, and the click would miss
    // it.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    // The grid's table name is compared case-insensitively against the node key, so a click that
    // opened no table, or a different one, fails here.
    QCOMPARE(m_console->gridTable().toUpper(), key == QLatin1String("D01") ? key : key.toUpper());
}

QTreeView* TestFrmConsole::view() const
{
    // The GridEX wraps a QTreeView. Events sent to its viewport behave like real clicks on rows.
    return m_console->grid()->findChild<QTreeView*>();
}

QRect TestFrmConsole::rowRect(int row) const
{
    // Setting the current row first makes currentIndex() point into that row, so visualRect
    // returns its rectangle.
    m_console->grid()->setCurrentRow(row);
    return view()->visualRect(view()->currentIndex());
}

int TestFrmConsole::rowOf(const QVariant& key) const
{
    for (int r = 0; r < m_console->grid()->rowCount(); ++r) {
        // Compared as 64-bit integers, so a key stored as text and one stored as a number both
        // match.
        if (m_console->grid()->value(r, 0).toLongLong() == key.toLongLong()) {
            return r;
        }
    }
    return -1;
}

QStringList TestFrmConsole::chooseFromMenu(int row, const QString& action)
{
    QStringList visible;
    bool shown = false;
    // The menu is handled from a timer started before the right-click. If the grid opens its menu
    // modally, the sendEvent below returns only after this lambda has closed it. The lambda
    // captures the locals by reference and fills them while the menu is still open.
    QTimer::singleShot(50, this, [&] {
        // With no popup open, for example when the grid offers no menu for the row, nothing is
        // recorded and `visible` stays empty.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        shown = true;
        // Only visible, non-separator entries are collected, by object name and in menu order, so
        // tests can compare the exact set the grid offered for that row.
        for (QAction* a : menu->actions()) {
            if (a->isVisible() && !a->isSeparator()) {
                visible.append(a->objectName());
            }
        }
        // The entry is found by object name among the menu's children and clicked at its own
        // geometry, as a user would.
        QAction* target = menu->findChild<QAction*>(action);
        if (target && target->isVisible()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
        } else {
            // Escape closes the menu without choosing anything, so a missing or hidden entry
            // leaves the data untouched.
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    // Setting the current row through rowRect, followed by a left click, selects the row before
    // the menu asks which record it belongs to.
    const QRect rect = rowRect(row);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rect.center());
    // the context menu comes with the right button, as on the desktop
    QTest::mousePress(view()->viewport(), Qt::RightButton, {}, rect.center());
    // An explicit QContextMenuEvent is sent because a simulated right press and release alone need
    // not produce one.
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, rect.center(), view()->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(view()->viewport(), &event);
    QTest::mouseRelease(view()->viewport(), Qt::RightButton, {}, rect.center());
    // When no menu blocked the call, this waits long enough for the 50 ms timer to fire while
    // `visible` and `shown` still exist.
    if (!shown) {
        QTest::qWait(100);
    }
    return visible;
}

void TestFrmConsole::treeFollowsDataAndModel()
{
    start();
    QTreeWidget* tree = m_console->tree();
    // The two headings come from resource texts, so the check follows the active language rather
    // than fixed words.
    QCOMPARE(tree->topLevelItem(0)->text(0), shell::GetResText(1221));
    QCOMPARE(tree->topLevelItem(1)->text(0), shell::GetResText(1223));
    QVERIFY(tree->topLevelItem(0)->isExpanded());
    // the first start shows the first table, not an empty pane
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0)->child(0));
    QVERIFY(m_console->grid()->isVisible());
    // With no stored choice, the grid opens on the first table of the first heading.
    QCOMPARE(m_console->gridTable(), tree->topLevelItem(0)->child(0)->data(0, Qt::UserRole).toString());
    // a rebuild keeps the table in use
    selectNode(QStringLiteral("D14"));
    // Rebuilding the tree must reselect the table that was open, both in the tree and in the grid.
    m_console->LoadTree();
    QCOMPARE(tree->currentItem()->data(0, Qt::UserRole).toString(), QStringLiteral("D14"));
    QCOMPARE(m_console->gridTable(), QStringLiteral("D14"));
    QVERIFY(node(QStringLiteral("D05")));
    // D55 and D05 exclude each other, depending on the scale model. D16 never appears as a node of
    // its own.
    QVERIFY(!node(QStringLiteral("D55")));
    QVERIFY(!node(QStringLiteral("D16")));
    QCOMPARE(node(QStringLiteral("D14"))->text(0), shell::GetResText(2039));
    // Qt::UserRole + 1 holds a semicolon-separated descriptor for the node, here "TAB;D14;2".
    QCOMPARE(node(QStringLiteral("D14"))->data(0, Qt::UserRole + 1).toString(), QStringLiteral("TAB;D14;2"));

    // scale 1 becomes a model 3 scale: the other article table shows
    m_f->data().execute(QStringLiteral("update WAG set F3=3 where F1=1"));
    m_f->state->scaleModel = 3;
    m_console->LoadTree();
    QVERIFY(node(QStringLiteral("D55")));
    QVERIFY(!node(QStringLiteral("D05")));
}

void TestFrmConsole::browsesEveryTable()
{
    start();
    QTreeWidget* tree = m_console->tree();
    tree->setFocus();
    // Starting on the first heading, each Down key moves to the next visible item, so the walk
    // covers the expanded tree in display order.
    tree->setCurrentItem(tree->topLevelItem(0));
    QStringList visited;
    // walk down the tree with the keyboard as far as the report list
    for (int guard = 0; guard < 80; ++guard) {
        QTest::keyClick(tree, Qt::Key_Down);
        QTreeWidgetItem* item = tree->currentItem();
        const QString key = item->data(0, Qt::UserRole).toString();
        // Heading rows have an empty key. Selecting one must clear the caption and hide the grid
        // rather than leave the previous table showing.
        if (key.isEmpty()) {
            QVERIFY(m_console->captionLine()->text().isEmpty());
            QVERIFY(!m_console->grid()->isVisible());
            continue;
        }
        visited.append(key);
        // The caption is the node text preceded by three spaces, the same prefix that appears in
        // the edit requests checked later.
        QCOMPARE(m_console->captionLine()->text(), QStringLiteral("   ") + item->text(0));
        QCOMPARE(m_console->gridTable(), key);
        QVERIFY2(
            m_console->problem().isEmpty(), qPrintable(key + QStringLiteral(": ") + m_console->problem()));
        QVERIFY(m_console->grid()->isVisible());
        QCOMPARE(m_f->state->currentTableKey, key);
        // Browsing alone leaves editMode at -1. Opening, editing or creating records sets it to 0
        // or 1.
        QCOMPARE(m_f->state->editMode, -1);
        if (key == QLatin1String("D01")) {
            // D01 opens in grid selector 4 and must show at least one row. The walk ends there.
            QCOMPARE(m_console->gridSelector(), 4);
            QVERIFY(m_console->grid()->rowCount() > 0);
            break;
        }
    }
    QVERIFY(visited.contains(QStringLiteral("WAG")));
    QVERIFY(visited.contains(QStringLiteral("D08")));
    QCOMPARE(visited.last(), QStringLiteral("D01"));
    // label formats and logos were completed to their fixed ranges, shown per model 1
    selectNode(QStringLiteral("D14"));
    // 30 label-format rows and 41 logo rows come from completing the tables to their fixed ranges,
    // as the comment above says, independent of how many the fixture stores.
    QCOMPARE(m_console->grid()->rowCount(), 30);
    selectNode(QStringLiteral("D20"));
    QCOMPARE(m_console->grid()->rowCount(), 41);
    // the statistics and the search line belong to articles only
    selectNode(QStringLiteral("D05"));
    QVERIFY(m_console->searchBox()->isVisible());
    QVERIFY(m_console->tabs()->isVisible());
    QCOMPARE(m_console->grid()->rowCount(), 8);
    // displayText formats a raw value by field name; row 0, column 2 of the articles shows the F4
    // value as "1.89".
    QCOMPARE(m_console->grid()->displayText(QStringLiteral("F4"), m_console->grid()->value(0, 2)),
        QStringLiteral("1.89"));
    selectNode(QStringLiteral("D99"));
    QVERIFY(m_console->searchBox()->isVisible());
    // D99 keeps the search line but has no statistics tabs. D12 shows neither.
    QVERIFY(!m_console->tabs()->isVisible());
    selectNode(QStringLiteral("D12"));
    QVERIFY(!m_console->searchBox()->isVisible());
}

void TestFrmConsole::quickSearchByNumberAndName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("articles");
    // Expected article numbers are listed in grid order after the search timer fires. A number
    // search with "10" yields articles 10, 11 and 20.
    QTest::newRow("number") << "10" << QList<int> { 10, 11, 20 };
    QTest::newRow("name") << "lami" << QList<int> { 2 };
    QTest::newRow("name part") << "tchen" << QList<int> { 10 };
    // "*" is checked against the full count of 8 below, not against this empty list.
    QTest::newRow("star") << "*" << QList<int> {};
    // Text containing quotes or percent signs finds no article, and the final count shows D05
    // still holds its 8 rows.
    QTest::newRow("quote") << "x' or '1'='1" << QList<int> {};
    QTest::newRow("percent") << "%%" << QList<int> {};
}

void TestFrmConsole::quickSearchByNumberAndName()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, articles);
    start();
    selectNode(QStringLiteral("D05"));
    QLineEdit* box = m_console->searchBox();
    // Opening the article table puts the keyboard focus into the search line, so typing starts
    // there without a click.
    QVERIFY(box->hasFocus());
    QTest::keyClicks(box, typed);
    QVERIFY(m_console->searchTimer()->isActive());
    // Each keystroke starts the 2000 ms timer. The search runs only when it fires, so the 5000 ms
    // wait below covers one full interval.
    QCOMPARE(m_console->searchTimer()->interval(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_console->searchTimer()->isActive(), 5000);
    QList<int> found;
    for (int r = 0; r < m_console->grid()->rowCount(); ++r) {
        found.append(m_console->grid()->value(r, 0).toInt());
    }
    if (typed == QLatin1String("*")) {
        QCOMPARE(found.size(), 8); // "*" lists all
    } else {
        QCOMPARE(found, articles);
    }
    QCOMPARE(m_console->gridTable(), QStringLiteral("D05"));
    // The search must neither switch tables nor take the focus away from the search line.
    QVERIFY(box->hasFocus());
    // Reads the table directly, outside the grid, to show the search only filtered the view.
    QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from D05")).toInt(), 8);
}

void TestFrmConsole::quickSearchSingleCharacterListsAll()
{
    start();
    selectNode(QStringLiteral("D05"));
    // ShowSearch filters immediately without the timer; "20" leaves one row.
    m_console->ShowSearch(QStringLiteral("20"));
    QCOMPARE(m_console->grid()->rowCount(), 1);
    // One typed character starts the timer, and when it fires all 8 articles are shown again.
    QTest::keyClick(m_console->searchBox(), Qt::Key_S);
    QVERIFY(m_console->searchTimer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(m_console->grid()->rowCount(), 8, 5000);
}

void TestFrmConsole::statisticsTabs()
{
    start();
    selectNode(QStringLiteral("WAG"));
    QVERIFY(m_console->tabs()->isVisible());
    // Four tabs, in order for day, week, month and year, whose grid tags end in T, W, M and J.
    QCOMPARE(m_console->tabs()->count(), 4);
    QCOMPARE(m_console->tabs()->tabText(0), QString::fromUtf8(" Verkäufe Tag "));
    shell::GridEX* stats = m_console->statisticsGrid();
    // The scale table's statistics read ticket totals, and the day tab has one row per distinct
    // ticket date.
    QCOMPARE(stats->tag(), QStringLiteral("TICKETT"));
    const int days = m_f->sales()
                         .scalar(QStringLiteral("select count(*) from (select distinct Date from TICKET)"))
                         .toInt();
    QCOMPARE(stats->rowCount(), days);
    // The preview action on the toolbar is enabled only while a table with statistics is shown;
    // after switching to D12 below it is disabled.
    QVERIFY(m_console->toolbar()->findChild<QAction*>(QStringLiteral("preview1"))->isEnabled());

    const QStringList names = { QStringLiteral("TICKETT"), QStringLiteral("TICKETW"),
        QStringLiteral("TICKETM"), QStringLiteral("TICKETJ") };
    // Clicking the tabs from last to first makes every click a real change of tab, including the
    // return to the first one.
    for (int tab = 3; tab >= 0; --tab) {
        QTest::mouseClick(m_console->tabs(), Qt::LeftButton, {}, m_console->tabs()->tabRect(tab).center());
        QCOMPARE(stats->tag(), names.at(tab));
        QVERIFY(stats->rowCount() > 0);
    }
    // The second statistics column is captioned from a resource text, so a reordered or renamed
    // column fails here.
    QCOMPARE(stats->columns().at(1).caption, shell::GetResText(3724));

    // articles: the statistics follow the current row
    selectNode(QStringLiteral("D05"));
    // For articles the same grid reads item sales (tags starting ITEMS) instead of tickets.
    QCOMPARE(stats->tag(), QStringLiteral("ITEMST"));
    const int row = rowOf(10);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(row).center());
    const int itemDays
        = m_f->sales()
              .scalar(QStringLiteral("select count(*) from (select distinct Date from ITEMS where ArtNo=10)"))
              .toInt();
    // Clicking row 10 reloads the statistics for article 10. QTRY allows the reload to happen
    // after the click returns.
    QTRY_COMPARE(stats->rowCount(), itemDays);
    // Quantities of articles are shown with three decimals.
    QCOMPARE(stats->columns().at(1).format, QStringLiteral("0.000"));
    QTest::mouseClick(m_console->tabs(), Qt::LeftButton, {}, m_console->tabs()->tabRect(3).center());
    QCOMPARE(stats->tag(), QStringLiteral("ITEMSJ"));
    // On the year tab, column 3 of the first row must equal the number of item lines for article
    // 10 in the sales table.
    QCOMPARE(stats->value(0, 3).toInt(),
        m_f->sales().scalar(QStringLiteral("select count(*) from ITEMS where ArtNo=10")).toInt());
    // an article without sales shows an empty grid
    m_f->data().execute(QStringLiteral("insert into D05 (F1, F2) values (77, 'Neu')"));
    // Reloading the grid makes the row inserted directly into D05 visible. Article 77 has no sales
    // lines, so its statistics are empty.
    m_console->LoadGrid(QStringLiteral("D05"), QString(), 2);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(77)).center());
    QTRY_COMPARE(stats->rowCount(), 0);
    selectNode(QStringLiteral("D12"));
    QVERIFY(!m_console->tabs()->isVisible());
    QVERIFY(!m_console->toolbar()->findChild<QAction*>(QStringLiteral("preview1"))->isEnabled());
}

// Checks the monthly chart data: each month's totals are set beside the same month one year
// earlier, and a month with no earlier one gets zeros.
void TestFrmConsole::statisticsChartBesideTheYearBefore()
{
    // An article of its own: March 2023 and March 2024, and May 2024 without a year before
    m_f->data().execute(QStringLiteral("insert into D05 (F1, F2) values (78, 'Chart')"));
    // Each line holds ticket number, date, year, month, weight and amount for article 78. Two
    // lines fall in the same month of the later year.
    const QList<QVariantList> lines { { 910001, "2023-03-05", 2023, 3, 1.5, 10.0 },
        { 910002, "2024-03-07", 2024, 3, 2.0, 12.5 }, { 910003, "2024-03-09", 2024, 3, 1.0, 2.5 },
        { 910004, "2024-05-01", 2024, 5, 0.5, 4.0 } };
    for (const QVariantList& l : lines) {
        m_f->sales().execute(
            QStringLiteral("insert into ITEMS (TicketNo, Date, Pos, ArtNo, Jahr, Monat, Weight, "
                           "Amount) values (?, ?, 1, 78, ?, ?, ?, ?)"),
            l);
    }
    QList<StatisticsPoint> shown;
    bool quantity = false;
    // openChart is a replaceable static hook. The test stores the points it receives instead of
    // opening a chart window.
    frmConsole::openChart
        = [&](const QList<StatisticsPoint>& points, const QString&, bool withQuantity, QWidget*) {
              shown = points;
              quantity = withQuantity;
          };
    start();
    selectNode(QStringLiteral("D05"));
    QAction* chart = m_console->toolbar()->findChild<QAction*>(QStringLiteral("chart1"));
    QVERIFY(chart && chart->isEnabled());
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(78)).center());
    // Tab 2 is the month tab (tag ITEMSM). The chart uses the grouping of the tab that is shown.
    QTest::mouseClick(m_console->tabs(), Qt::LeftButton, {}, m_console->tabs()->tabRect(2).center());
    QCOMPARE(m_console->statisticsGrid()->tag(), QStringLiteral("ITEMSM"));
    chart->trigger();
    // Article sales carry weights, so the chart is asked to show quantities as well as amounts.
    QVERIFY(quantity);
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(0).label, QStringLiteral("3/2023"));
    QCOMPARE(shown.at(1).label, QStringLiteral("3/2024"));
    // The two lines of the later March add up: amount 12.5 + 2.5 = 15.0 and quantity 2.0 + 1.0 =
    // 3.0. They sit beside the earlier March's 10.0 and 1.5.
    QCOMPARE(shown.at(1).amount, 15.0);
    QCOMPARE(shown.at(1).quantity, 3.0);
    QCOMPARE(shown.at(1).previousAmount, 10.0); // March 2023 beside March 2024
    QCOMPARE(shown.at(1).previousQuantity, 1.5);
    QCOMPARE(shown.at(2).label, QStringLiteral("5/2024"));
    // May has no month one year earlier in the data, so its previous amount is 0.0 instead of a
    // value from another month.
    QCOMPARE(shown.at(2).previousAmount, 0.0);
    selectNode(QStringLiteral("D12"));
    // Switching to a table without statistics disables the chart action.
    QVERIFY(!chart->isEnabled());
}

void TestFrmConsole::salesPaneBelongsToTheShownRow()
{
    // Salami (2) sold on days no other article was
    for (int day = 1; day <= 3; ++day) {
        m_f->sales().execute(QStringLiteral("insert into ITEMS (TicketNo, Date, Pos, ArtNo) values (%1, "
                                            "'2001-01-0%2', 1, 2)")
                                 .arg(900000 + day)
                                 .arg(day));
    }
    // The expected day-tab row count for an article: its distinct sale dates in ITEMS.
    auto days = [this](const QVariant& article) {
        return m_f->sales()
            .scalar(QStringLiteral("select count(*) from (select distinct Date from ITEMS where ArtNo=%1)")
                        .arg(article.toLongLong()))
            .toInt();
    };
    start();
    selectNode(QStringLiteral("D05"));
    shell::GridEX* stats = m_console->statisticsGrid();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(10)).center());
    QTRY_COMPARE(stats->rowCount(), days(10));
    // Guards the checks below. If both articles had the same count, the statistics could follow
    // the wrong row unnoticed.
    QVERIFY(days(2) != days(10));

    // after a filter
    m_console->ShowSearch(QStringLiteral("lami"));
    QCOMPARE(m_console->grid()->rowCount(), 1);
    QCOMPARE(stats->rowCount(), days(2));

    // after a save, as the record editor refreshes the browser
    m_console->ShowSearch(QStringLiteral("*"));
    QCOMPARE(stats->rowCount(), days(m_console->grid()->currentValue(0)));
    m_f->state->searchText = QStringLiteral("10");
    // Search positions the grid on the article in searchText. The statistics must follow that row
    // too.
    m_console->Search(0, 1, 0);
    QCOMPARE(stats->rowCount(), days(10));

    // after a delete
    m_console->ShowSearch(QStringLiteral("lami"));
    // As the count check below shows, MenuAction(6) removes the current article (2). The
    // statistics then follow whichever row becomes current, never the deleted one.
    m_console->MenuAction(6);
    QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from D05 where F1=2")).toInt(), 0);
    QVERIFY(m_console->grid()->rowCount() > 0);
    QCOMPARE(stats->rowCount(), days(m_console->grid()->currentValue(0)));
    QVERIFY(m_console->grid()->currentValue(0).toInt() != 2);
}

void TestFrmConsole::quickSearchOnEnterKeepsTheUsersFocus()
{
    start();
    selectNode(QStringLiteral("D05"));
    QLineEdit* box = m_console->searchBox();
    QTest::keyClicks(box, QStringLiteral("lami"));
    QVERIFY(m_console->searchTimer()->isActive());
    // Enter runs the pending search at once and stops the timer, so the result is there without
    // waiting.
    QTest::keyClick(box, Qt::Key_Return); // no waiting
    QVERIFY(!m_console->searchTimer()->isActive());
    QCOMPARE(m_console->grid()->rowCount(), 1);
    QVERIFY(box->hasFocus());

    // the user types, then moves on to the grid before the timer fires
    box->clear();
    QTest::keyClicks(box, QStringLiteral("10"));
    // The user leaves the search line before the timer fires. The delayed search must still
    // filter, but it must not pull the focus back.
    view()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!m_console->searchTimer()->isActive(), 5000);
    QCOMPARE(m_console->grid()->value(0, 0).toInt(), 10);
    QVERIFY(!box->hasFocus());
    QVERIFY(view()->hasFocus());
}

void TestFrmConsole::treeWidthSurvivesARestart()
{
    start();
    // The sizer is found by object name. It is the widget that resizes the tree when dragged.
    auto* sizer = m_console->findChild<QWidget*>(QStringLiteral("TreeSizer"));
    QVERIFY(sizer);
    const int before = m_console->tree()->width();
    const QPoint grip = sizer->rect().center();
    QTest::mousePress(sizer, Qt::LeftButton, {}, grip);
    // The move event carries the held left button, so the sizer treats it as a drag of 90 pixels
    // to the right.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(90, 0)),
        sizer->mapToGlobal(QPointF(grip + QPoint(90, 0))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sizer, &move);
    QTest::mouseRelease(sizer, Qt::LeftButton, {}, grip + QPoint(90, 0));
    const int widened = m_console->tree()->width();
    // The tree grows by exactly the drag distance.
    QCOMPARE(widened, before + 90);
    // Closing the window is expected to write the tree width to the workstation settings, which
    // the next start reads.
    delete m_console;

    // A new start reads the workstation settings from the file again.
    shell::AppState next;
    next.programPath = m_f->state->programPath;
    next.computerName = m_f->state->computerName;
    next.programName = m_f->state->programName;
    shell::ReadSettings(next);
    // The fixture's state is made current again, because the console below is built on it.
    m_f->state->makeCurrent();
    // Only the width read back from the file is carried over. If the width never reached the file,
    // the new window would open at the old width.
    m_f->state->settings.treeWidth = next.settings.treeWidth;
    start();
    QCOMPARE(m_console->tree()->width(), widened);
}

void TestFrmConsole::openingRecords()
{
    start();
    selectNode(QStringLiteral("D14"));
    // double-click on an internal label format
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(20)).center());
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(20)).center());
    // Format 20 is refused with one warning and no edit request.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.last().text, shell::GetResText(4694));
    QCOMPARE(m_messages.last().icon, shell::MsgIcon::Warning);
    QVERIFY(m_f->state->editRequest.isEmpty());
    // Enter on format 21: the label designer is asked for (not part of this build yet)
    m_console->grid()->setCurrentRow(rowOf(21));
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_Return);
    // The edit request reads table;key;2;;; followed by the caption. editMode 0 means an existing
    // record is opened.
    QCOMPARE(
        m_f->state->editRequest, QStringLiteral("D14;21;2;;;   ") + node(QStringLiteral("D14"))->text(0));
    QCOMPARE(m_f->state->editMode, 0);
    QCOMPARE(m_messages.last().text, shell::GetResText(4950));

    // a registered editor opens with the request
    QString seen;
    // The factory returns no window. It records the edit request as it stands at the moment the
    // editor would open.
    shell::RegisterWindow(QStringLiteral("Form2"), [&seen](const QVariant&) -> QWidget* {
        seen = shell::AppState::current().editRequest;
        return nullptr;
    });
    selectNode(QStringLiteral("D05"));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(4)).center());
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(4)).center());
    QCOMPARE(seen, QStringLiteral("D05;4;2;;;   ") + node(QStringLiteral("D05"))->text(0));
    // Replaced with a factory that captures nothing, because the one above holds a reference to
    // the local `seen`.
    shell::RegisterWindow(QStringLiteral("Form2"), [](const QVariant&) -> QWidget* { return nullptr; });
}

void TestFrmConsole::newRecordWithF2()
{
    start();
    selectNode(QStringLiteral("D05"));
    // the context menu makes "Neu" visible; F2 in the grid then creates a record
    const QStringList entries = chooseFromMenu(0, QStringLiteral("mnugridcancel"));
    QVERIFY(entries.contains(QStringLiteral("mnugridnew")));
    m_messages.clear();
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_F2);
    // F2 in the grid requests a new record: editMode 1, the table remembered in newRecordTable,
    // and an edit request with an empty key.
    QCOMPARE(m_f->state->editMode, 1);
    QCOMPARE(m_f->state->newRecordTable, QStringLiteral("D05"));
    QCOMPARE(m_f->state->editRequest, QStringLiteral("D05;;;;   ") + node(QStringLiteral("D05"))->text(0));
    QCOMPARE(m_f->state->menuChoice, 0);
}

void TestFrmConsole::scalesAddedCopiedAndDeleted()
{
    start();
    QString edit;
    // Records every edit request the record editor is opened with. It is replaced at the end of
    // the test because it captures the local `edit`.
    shell::RegisterWindow(QStringLiteral("Form2"), [&edit](const QVariant&) -> QWidget* {
        edit = shell::AppState::current().editRequest;
        return nullptr;
    });
    selectNode(QStringLiteral("WAG"));
    QCOMPARE(m_console->grid()->rowCount(), 1);

    // Insert in the grid: a new scale in the record editor
    view()->setFocus();
    // Insert in the grid opens the record editor for a new scale, like F2 does for articles.
    QTest::keyClick(view(), Qt::Key_Insert);
    QCOMPARE(m_f->state->editMode, 1);
    QCOMPARE(m_f->state->newRecordTable, QStringLiteral("WAG"));
    QCOMPARE(edit, QStringLiteral("WAG;;;;   ") + node(QStringLiteral("WAG"))->text(0));

    // copied through its dialog: name, model and address come along
    QStringList entries = chooseFromMenu(rowOf(1), QStringLiteral("mnukopieren"));
    // The scale menu offers seven entries, the only one among these tests that includes
    // mnugridset.
    QCOMPARE(entries,
        (QStringList { "mnugridchange", "mnugridnew", "mnugriddelete", "mnugridprint", "mnukopieren",
            "mnugridset", "mnugridcancel" }));
    CopyFrame* frame = m_console->recordCopyFrame();
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->sourceBox()->text(), QStringLiteral("1"));
    // Scales are copied without choosing a type, so the type list stays hidden.
    QVERIFY(!frame->typeList()->isVisible());
    QTest::keyClicks(frame->targetBox(), QStringLiteral("2"));
    QTest::mouseClick(frame->copyButton(), Qt::LeftButton);
    QVERIFY(!frame->isVisible());
    QCOMPARE(m_console->grid()->rowCount(), 2);
    // The copy takes over F4 and F3 of scale 1.
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F4 from WAG where F1=2")).toString(),
        m_f->data().scalar(QStringLiteral("select F4 from WAG where F1=1")).toString());
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F3 from WAG where F1=2")).toInt(),
        m_f->data().scalar(QStringLiteral("select F3 from WAG where F1=1")).toInt());
    // The grid reloads with the copy as the current row.
    QCOMPARE(m_console->grid()->currentValue(0).toInt(), 2);

    // "Neu" in the menu, and deleting after the question
    edit.clear();
    chooseFromMenu(rowOf(2), QStringLiteral("mnugridnew"));
    QCOMPARE(edit, QStringLiteral("WAG;;;;   ") + node(QStringLiteral("WAG"))->text(0));
    m_messages.clear();
    m_answer = shell::MsgAnswer::Yes;
    chooseFromMenu(rowOf(2), QStringLiteral("mnugriddelete"));
    // One question is asked before deleting, and the Yes from m_answer lets the delete go through.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1046));
    QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from WAG where F1=2")).toInt(), 0);
    QCOMPARE(m_console->grid()->rowCount(), 1);
    shell::RegisterWindow(QStringLiteral("Form2"), [](const QVariant&) -> QWidget* { return nullptr; });
}

void TestFrmConsole::everyGridPrintsItsFiguresWhole()
{
    // the widest figures an article has, and a long name beside them
    m_f->data().execute(QStringLiteral("insert into D05 (F1, F2, F3, F4, F5, F6, F14, F27) values (999999, "
                                       "'Bauernschinken nach Art des Hauses, luftgetrocknet', 'am Stück', "
                                       "12345.67, 1, 1, '4000001000005', 9876.54)"));
    start();
    QTreeWidget* tree = m_console->tree();
    QStringList keys;
    for (int h = 0; h < tree->topLevelItemCount(); ++h) {
        for (int i = 0; i < tree->topLevelItem(h)->childCount(); ++i) {
            const QString key = tree->topLevelItem(h)->child(i)->data(0, Qt::UserRole).toString();
            // Keys starting with EXP are left out and are not printed.
            if (!key.startsWith(QLatin1String("EXP"))) {
                keys << key;
            }
        }
    }
    QVERIFY(keys.contains(QStringLiteral("D05")));
    int printed = 0;
    for (const QString& key : keys) {
        selectNode(key);
        shell::GridEX* grid = m_console->grid();
        // Nodes without a grid, or with an empty one, produce nothing to print.
        if (!grid->isVisible() || grid->rowCount() == 0) {
            continue;
        }
        for (const bool landscape : { false, true }) {
            const QString pdf = m_f->folders.root() + QStringLiteral("/%1-%2.pdf").arg(key).arg(landscape);
            QVERIFY(grid->printToPdf(
                pdf, m_console->captionLine()->text(), QMarginsF(12.7, 12.7, 12.7, 12.7), landscape));
            // CutFigures compares the printed PDF with the grid and lists each figure that did not
            // come out whole. The message names table, orientation and cuts.
            const QStringList cut = testsupport::CutFigures(*grid, pdf);
            QVERIFY2(cut.isEmpty(),
                qPrintable(key + (landscape ? QStringLiteral(" landscape: ") : QStringLiteral(" portrait: "))
                    + cut.join(QStringLiteral(" | "))));
            ++printed;
        }
    }
    // Two orientations per printed table, so at least 20 PDFs means at least 10 tables with rows.
    QVERIFY2(printed >= 20, qPrintable(QString::number(printed)));
}

void TestFrmConsole::logoWindowFromTheLogoList()
{
    start();
    QStringList opened;
    shell::RegisterWindow(QStringLiteral("frmLogo"), [&opened](const QVariant&) -> QWidget* {
        const shell::AppState& s = shell::AppState::current();
        opened << s.editRequest + QLatin1Char('|') + QString::number(s.editMode);
        return nullptr;
    });
    // Form2 must not open from the logo list; an entry "Form2" in `opened` would show it had.
    shell::RegisterWindow(QStringLiteral("Form2"), [&opened](const QVariant&) -> QWidget* {
        opened << QStringLiteral("Form2");
        return nullptr;
    });
    selectNode(QStringLiteral("D20"));
    const QString title = QStringLiteral("   ") + node(QStringLiteral("D20"))->text(0);
    // double-click on a user logo
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(12)).center());
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, rowRect(rowOf(12)).center());
    // Double-clicking a logo opens the logo window with the record key and editMode 0.
    QCOMPARE(opened, QStringList { QStringLiteral("D20;12;2;;;") + title + QStringLiteral("|0") });
    // F2 in the list asks for a new logo at once, no print preview
    opened.clear();
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_F2);
    QCOMPARE(opened, QStringList { QStringLiteral("D20;;;;") + title + QStringLiteral("|1") });
    // No modal window may be left open, which checks that F2 did not start a print preview here.
    QVERIFY(!QApplication::activeModalWidget());
    // the menu offers "Ändern" and "Neu"
    opened.clear();
    // "Change" and "new" from the menu give the same requests as double-click and F2.
    chooseFromMenu(rowOf(13), QStringLiteral("mnugridchange"));
    chooseFromMenu(rowOf(13), QStringLiteral("mnugridnew"));
    QCOMPARE(opened,
        (QStringList { QStringLiteral("D20;13;2;;;") + title + QStringLiteral("|0"),
            QStringLiteral("D20;;;;") + title + QStringLiteral("|1") }));
    // Both factories are replaced because they capture the local `opened`.
    shell::RegisterWindow(QStringLiteral("frmLogo"), [](const QVariant&) -> QWidget* { return nullptr; });
    shell::RegisterWindow(QStringLiteral("Form2"), [](const QVariant&) -> QWidget* { return nullptr; });
}

void TestFrmConsole::copyArticleThroughContextMenu()
{
    start();
    selectNode(QStringLiteral("D05"));
    const QStringList entries = chooseFromMenu(rowOf(10), QStringLiteral("mnukopieren"));
    // Articles offer six entries; unlike scales, there is no mnugridset.
    QCOMPARE(entries,
        (QStringList { "mnugridchange", "mnugridnew", "mnugriddelete", "mnugridprint", "mnukopieren",
            "mnugridcancel" }));
    CopyFrame* frame = m_console->recordCopyFrame();
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->sourceBox()->text(), QStringLiteral("10"));
    QVERIFY(frame->typeList()->isVisible());
    // The type list starts at the source article's type, taken from its F5.
    QCOMPARE(frame->typeList()->currentIndex(), 1); // article 10 is of type 1 (its F5)
    // The failure message names the widget that holds the focus instead of the number box.
    QVERIFY2(frame->targetBox()->hasFocus(),
        qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() + QLatin1Char('/')
                    + QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
                                               : QStringLiteral("none")));

    // an existing target: nothing written, the dialog stays
    QTest::keyClicks(frame->targetBox(), QStringLiteral("4"));
    // Target 4 already exists. Nothing is written and the dialog stays open for another number.
    QTest::mouseClick(frame->copyButton(), Qt::LeftButton);
    QVERIFY(frame->isVisible());
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F2 from D05 where F1=4")).toString(),
        QStringLiteral("Emmentaler"));
    // letters do not go into the number box
    frame->targetBox()->clear();
    // The number box drops letters, so typing "4x2" leaves "42".
    QTest::keyClicks(frame->targetBox(), QStringLiteral("4x2"));
    QCOMPARE(frame->targetBox()->text(), QStringLiteral("42"));
    QTest::mouseClick(frame->copyButton(), Qt::LeftButton);
    QVERIFY(!frame->isVisible());
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F2 from D05 where F1=42")).toString(),
        QString::fromUtf8("Brötchen"));
    QCOMPARE(m_console->grid()->currentValue(0).toInt(), 42);
    // After copying, the grid is positioned on the new article, and searchText holds its number.
    QCOMPARE(m_f->state->searchText, QStringLiteral("42"));
}

void TestFrmConsole::copyLabelFormatThroughContextMenu()
{
    start();
    selectNode(QStringLiteral("D14"));
    // Gives format 21 distinct sizes and one D16 row, and gives target 23 two D16 rows, so the
    // checks below can tell copied rows from rows that were there before.
    m_f->data().execute(QStringLiteral("update D14 set F3=480, F4=320 where F1=21"));
    m_f->data().execute(QStringLiteral("insert into D16 (F1, F2, F3) values (21, 1, 4530)"));
    m_f->data().execute(QStringLiteral("insert into D16 (F1, F2, F3) values (23, 1, 4540)"));
    m_f->data().execute(QStringLiteral("insert into D16 (F1, F2, F3) values (23, 2, 4541)"));
    const QStringList entries = chooseFromMenu(rowOf(21), QStringLiteral("mnukopieren"));
    // Label formats offer no "new" or "delete" entries.
    QCOMPARE(entries, (QStringList { "mnugridchange", "mnugridprint", "mnukopieren", "mnugridcancel" }));
    CopyFrame* frame = m_console->formatCopyFrame();
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->sourceBox()->text(), QStringLiteral("21"));
    // The target list starts on 22; one Down key moves to 23.
    QCOMPARE(frame->targetList()->currentText(), QStringLiteral("22"));
    frame->targetList()->setFocus();
    QTest::keyClick(frame->targetList(), Qt::Key_Down);
    QCOMPARE(frame->targetList()->currentText(), QStringLiteral("23"));
    QTest::mouseClick(frame->copyButton(), Qt::LeftButton);
    QVERIFY(!frame->isVisible());
    // The copy replaces target 23's two D16 rows with format 21's single row (F3 4530), and D14's
    // F3 becomes 480.
    QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from D16 where F1=23")).toInt(), 1);
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F3 from D16 where F1=23")).toInt(), 4530);
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F3 from D14 where F1=23")).toInt(), 480);
    QCOMPARE(m_console->gridTable(), QStringLiteral("D14"));

    // cancel only closes
    chooseFromMenu(rowOf(21), QStringLiteral("mnukopieren"));
    QVERIFY(frame->isVisible());
    QTest::mouseClick(frame->cancelButton(), Qt::LeftButton);
    QVERIFY(!frame->isVisible());
    QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from D16 where F1=22")).toInt(), 0);
}

void TestFrmConsole::copyRecipeThroughContextMenu()
{
    m_f->data().execute(QStringLiteral("insert into D30 (F1, F2, F3) values (1, 'Rezept', 'Mehl, Wasser')"));
    start();
    selectNode(QStringLiteral("D30"));
    chooseFromMenu(0, QStringLiteral("mnukopieren"));
    CopyFrame* frame = m_console->recordCopyFrame();
    QVERIFY(frame->isVisible());
    QVERIFY(!frame->typeList()->isVisible());
    QTest::keyClicks(frame->targetBox(), QStringLiteral("5"));
    // Escape in the number box closes the dialog without copying; D30 still has one row.
    QTest::keyClick(frame->targetBox(), Qt::Key_Escape);
    QVERIFY(!frame->isVisible());
    QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from D30")).toInt(), 1);
    chooseFromMenu(0, QStringLiteral("mnukopieren"));
    QTest::keyClicks(frame->targetBox(), QStringLiteral("5"));
    QTest::mouseClick(frame->copyButton(), Qt::LeftButton);
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F3 from D30 where F1=5")).toString(),
        QStringLiteral("Mehl, Wasser"));
    QCOMPARE(m_console->grid()->rowCount(), 2);
    QCOMPARE(m_console->grid()->currentValue(0).toInt(), 5);
}

void TestFrmConsole::deleteArticleAndLogo()
{
    start();
    selectNode(QStringLiteral("D05"));
    // With No as the answer the question is asked, as Yes/No, and article 3 stays.
    m_answer = shell::MsgAnswer::No;
    chooseFromMenu(rowOf(3), QStringLiteral("mnugriddelete"));
    QCOMPARE(m_messages.last().text, shell::GetResText(1046));
    QCOMPARE(m_messages.last().buttons, shell::MsgButtons::YesNo);
    QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from D05 where F1=3")).toInt(), 1);
    m_answer = shell::MsgAnswer::Yes;
    chooseFromMenu(rowOf(3), QStringLiteral("mnugriddelete"));
    QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from D05 where F1=3")).toInt(), 0);
    // Of eight articles, seven remain and the grid no longer has a row for article 3.
    QCOMPARE(m_console->grid()->rowCount(), 7);
    QCOMPARE(rowOf(3), -1);

    selectNode(QStringLiteral("D20"));
    // Logo 12 is renamed and flagged through f5 before the delete.
    m_f->data().execute(QStringLiteral("update D20 set F2='Firma', f5=64 where F1=12"));
    m_console->LoadGrid(QStringLiteral("D20"), QString(), 2);
    const QStringList entries = chooseFromMenu(rowOf(12), QStringLiteral("mnugriddelete"));
    // User logos offer four entries, without print or copy.
    QCOMPARE(entries, (QStringList { "mnugridchange", "mnugridnew", "mnugriddelete", "mnugridcancel" }));
    // Deleting a logo keeps its row and resets it: the name goes back to "Logo 12" and f5 to 0,
    // both in the table and in the grid.
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F2 from D20 where F1=12")).toString(),
        QStringLiteral("Logo 12"));
    QCOMPARE(m_f->data().scalar(QStringLiteral("select f5 from D20 where F1=12")).toInt(), 0);
    QCOMPARE(m_console->grid()->value(rowOf(12), 1).toString(), QStringLiteral("Logo 12"));
}

void TestFrmConsole::deleteChecksForAnotherWorkstation_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("message");
    // Each case changes or removes the row through another connection and gives the resource
    // number of the message the delete must show.
    QTest::newRow("article changed") << QStringLiteral("D05") << 3
                                     << QStringLiteral(
                                            "update D05 set F2='Neu', ChangeUser='KASSE2', "
                                            "ChangeDate='2026-12-13', ChangeTime='10:15:30' where F1=3")
                                     << 4730;
    QTest::newRow("article deleted") << QStringLiteral("D05") << 3
                                     << QStringLiteral("delete * from D05 where F1=3") << 4732;
    QTest::newRow("logo changed") << QStringLiteral("D20") << 12
                                  << QStringLiteral(
                                         "update D20 set F2='Firma 2', ChangeUser='KASSE2', "
                                         "ChangeDate='2026-12-13', ChangeTime='10:15:30' where F1=12")
                                  << 4730;
}

// What the browser shows may be older than what another workstation saved
// meanwhile; the delete, as the save, only removes the record the user saw.
void TestFrmConsole::deleteChecksForAnotherWorkstation()
{
    QFETCH(QString, table);
    QFETCH(int, key);
    QFETCH(QString, meanwhile);
    QFETCH(int, message);
    start();
    selectNode(table);
    const int row = rowOf(key);
    QVERIFY(row >= 0);
    {
        // A second connection to the same database file. Its scope closes it before the console
        // deletes.
        auto other = datastore::Database::open(m_f->state->dbs.data.path);
        // The statement must affect exactly one row, or the case would not test anything.
        QCOMPARE(other->execute(meanwhile), 1);
    }
    m_answer = shell::MsgAnswer::Yes;
    chooseFromMenu(row, QStringLiteral("mnugriddelete"));
    QCOMPARE(m_messages.last().title, shell::GetResText(4734));
    // The resource text has placeholders after the first '%', so only the fixed part before it is
    // compared.
    QVERIFY2(m_messages.last().text.startsWith(shell::GetResText(message).section(QLatin1Char('%'), 0, 0)),
        qPrintable(m_messages.last().text));
    if (message == 4730) {
        // the other workstation's record stays as it saved it, and the grid shows it
        QVERIFY(m_messages.last().text.contains(QStringLiteral("KASSE2")));
        QCOMPARE(
            m_f->data().scalar(QStringLiteral("select ChangeUser from %1 where F1=%2").arg(table).arg(key)),
            QVariant(QStringLiteral("KASSE2")));
        // The grid reloads and shows the other workstation's name, so the user now sees the newer
        // record.
        QCOMPARE(m_console->grid()->value(rowOf(key), 1).toString().left(4),
            table == QLatin1String("D05") ? QStringLiteral("Neu") : QStringLiteral("Firm"));
        // seen now, it goes
        m_messages.clear();
        chooseFromMenu(rowOf(key), QStringLiteral("mnugriddelete"));
        // The second delete, of a record the user has now seen, asks only the usual question. For
        // a logo, "goes" means it is reset to "Logo 12".
        QCOMPARE(m_messages.size(), 1); // only the question
        if (table == QLatin1String("D05"))
            QCOMPARE(m_f->data().scalar(QStringLiteral("select count(*) from D05 where F1=3")).toInt(), 0);
        else
            QCOMPARE(m_f->data().scalar(QStringLiteral("select F2 from D20 where F1=12")).toString(),
                QStringLiteral("Logo 12"));
    }
}

void TestFrmConsole::noMenuForInternalRecords()
{
    start();
    selectNode(QStringLiteral("D20"));
    // Internal logo 10 and internal format 20 get no menu at all, so chooseFromMenu returns no
    // entries.
    QVERIFY(chooseFromMenu(rowOf(10), QStringLiteral("mnugriddelete")).isEmpty());
    selectNode(QStringLiteral("D14"));
    QVERIFY(chooseFromMenu(rowOf(20), QStringLiteral("mnukopieren")).isEmpty());
    QVERIFY(!m_console->formatCopyFrame()->isVisible());
    // the move entry appears only for an empty article table, even without a row
    m_f->data().execute(QStringLiteral("delete * from D05"));
    selectNode(QStringLiteral("D05"));
    QCOMPARE(m_console->grid()->rowCount(), 0);
    // D55 holds a record while D05 is empty. Only then does the move entry appear.
    m_f->data().execute(QStringLiteral("insert into D55 (F1, F2) values (1, 'Aus D55')"));
    bool moved = false;
    // Same pattern as chooseFromMenu, but without a row to click: the menu is opened on the empty
    // grid and mnugridexport is clicked.
    QTimer::singleShot(50, this, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QAction* move = menu->findChild<QAction*>(QStringLiteral("mnugridexport"));
            moved = move && move->isVisible();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(move).center());
        }
    });
    const QPoint at = view()->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view()->viewport(), &event);
    QVERIFY(moved);
    QCOMPARE(m_messages.last().text, shell::GetResText(1227));
    // The record from D55 is now in D05 and in the grid, announced by one message.
    QCOMPARE(m_console->grid()->rowCount(), 1);
    QCOMPARE(m_f->data().scalar(QStringLiteral("select F2 from D05 where F1=1")).toString(),
        QStringLiteral("Aus D55"));
}

void TestFrmConsole::printAndScaleConfiguration()
{
    start();
    QString report;
    QString edit;
    shell::RegisterWindow(QStringLiteral("frmHTMLReport"), [&report](const QVariant&) -> QWidget* {
        report = shell::AppState::current().reportRequest;
        return nullptr;
    });
    shell::RegisterWindow(QStringLiteral("Form2"), [&edit](const QVariant&) -> QWidget* {
        edit = shell::AppState::current().editRequest;
        return nullptr;
    });
    selectNode(QStringLiteral("D99"));
    // Printing D99 asks for the report window with a request starting with S002 and ending with a
    // resource text.
    chooseFromMenu(0, QStringLiteral("mnugridprint"));
    QCOMPARE(report, QStringLiteral("S002;;;") + shell::GetResText(2645));
    selectNode(QStringLiteral("WAG"));
    const QStringList entries = chooseFromMenu(0, QStringLiteral("mnugridset"));
    QCOMPARE(entries,
        (QStringList { "mnugridchange", "mnugridnew", "mnugriddelete", "mnugridprint", "mnukopieren",
            "mnugridset", "mnugridcancel" }));
    // The scale setup entry opens the record editor on W500 for scale 1, not on WAG.
    QCOMPARE(edit, QStringLiteral("W500;1;2;;;   ") + node(QStringLiteral("WAG"))->text(0));
    QCOMPARE(m_f->state->menuChoice, 0);

    // the upper grid on paper
    const QString pdf = m_f->folders.root() + QStringLiteral("/grid.pdf");
    selectNode(QStringLiteral("D05"));
    QVERIFY(m_console->grid()->printToPdf(
        pdf, m_console->captionLine()->text(), QMarginsF(12.7, 12.7, 12.7, 12.7)));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A valid PDF starts with "%PDF".
    QVERIFY(file.read(5).startsWith("%PDF"));
    // F2 on the window previews the grid
    bool previewed = false;
    // The print preview is modal, so a timer inside its event loop closes it and notes that it
    // appeared.
    QTimer::singleShot(200, this, [&previewed] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            previewed = true;
            modal->close();
        }
    });
    // F2 sent to the tree, not to the grid, previews the grid instead of creating a record.
    QTest::keyClick(m_console->tree(), Qt::Key_F2);
    QTRY_VERIFY(previewed);
    // Only Form2 is replaced here. frmHTMLReport keeps the factory that captures the local
    // `report`.
    shell::RegisterWindow(QStringLiteral("Form2"), [](const QVariant&) -> QWidget* { return nullptr; });
}

void TestFrmConsole::missingTableColumnAndEmptyTable()
{
    // Removes D99 and points one D02 field at a column that does not exist, so both tables open
    // with a reported problem.
    m_f->data().dropTable(QStringLiteral("D99"));
    m_f->sys().execute(QStringLiteral("update field set dbfname='Gone' where table='D02' and fieldnr=2"));
    start();
    selectNode(QStringLiteral("D99"));
    QVERIFY(m_console->problem().contains(QStringLiteral("D99")));
    QCOMPARE(m_console->grid()->rowCount(), 0);
    // A table that cannot be read offers no menu, and a search on it stays empty.
    QVERIFY(chooseFromMenu(0, QStringLiteral("mnugridprint")).isEmpty());
    m_console->ShowSearch(QStringLiteral("abc"));
    QCOMPARE(m_console->grid()->rowCount(), 0);

    selectNode(QStringLiteral("D02"));
    QVERIFY(m_console->problem().contains(QStringLiteral("Gone")));
    // The missing column is left out and four columns remain, while all D02 rows are still loaded.
    QCOMPARE(m_console->grid()->columns().size(), 4);
    QCOMPARE(m_console->grid()->rowCount(),
        m_f->data().scalar(QStringLiteral("select count(*) from D02")).toInt());

    selectNode(QStringLiteral("D31"));
    QVERIFY(m_console->problem().isEmpty());
    QCOMPARE(m_console->grid()->rowCount(), 0);
    // A double-click on an empty grid must not request an editor.
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, view()->viewport()->rect().center());
    QVERIFY(m_f->state->editRequest.isEmpty());

    // the statistics without a sales table
    m_f->sales().dropTable(QStringLiteral("ITEMS"));
    selectNode(QStringLiteral("D05"));
    QCOMPARE(m_console->statisticsGrid()->rowCount(), 0);
    QCOMPARE(m_console->gridTable(), QStringLiteral("D05"));
}

void TestFrmConsole::refreshSlotsByName()
{
    // Registers the editing windows the way the application does, so calls by name go through the
    // same registry.
    RegisterEditingWindows();
    start();
    selectNode(QStringLiteral("D05"));
    // the other windows reach the browser by name
    QVERIFY(QMetaObject::invokeMethod(m_console, "ShowSearch", Q_ARG(QString, QStringLiteral("*"))));
    QCOMPARE(m_console->grid()->rowCount(), 8);
    m_f->state->searchText = QStringLiteral("11");
    QVERIFY(QMetaObject::invokeMethod(m_console, "Search", Q_ARG(int, 0), Q_ARG(int, 1), Q_ARG(int, 0)));
    QCOMPARE(m_console->grid()->currentValue(0).toInt(), 11);
    // foundRow reports the grid row that Search positioned on.
    QCOMPARE(m_console->foundRow(), rowOf(11));
    QVERIFY(QMetaObject::invokeMethod(m_console, "LoadGrid", Q_ARG(QString, QStringLiteral("D12")),
        Q_ARG(QString, QString()), Q_ARG(int, 0)));
    // LoadGrid with selector 0 tags the grid "D12;0".
    QCOMPARE(m_console->grid()->tag(), QStringLiteral("D12;0"));
    QVERIFY(QMetaObject::invokeMethod(m_console, "LoadTree"));
    QCOMPARE(m_console->tree()->currentItem(), node(QStringLiteral("D05"))); // the table in use stays
    // instance() returns the console that is currently open.
    QCOMPARE(frmConsole::instance(), m_console.data());
}

QTEST_MAIN(TestFrmConsole)
#include "tst_frmconsole.moc"
