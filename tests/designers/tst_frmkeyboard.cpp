/*
 * Drives the keyboard designer window through mouse and toolbar input and checks what it shows and
 * what it stores in the master database. initTestCase builds the templates with the demo articles
 * once; init gives every test fresh database copies, a FakeBrowser and a message hook that records
 * each message and answers Ok boxes with Ok and others with m_answer; cleanup undoes these. open
 * sets the edit request before it builds the window; drag, rightClick, listed and checkKey then
 * act on and read that window through m_window.
 */
#include "DesignerFixture.h"

#include "designers/KeyboardArticles.h"
#include "designers/gui/KeyboardWindow.h"
#include "designers/gui/frmKeyboard.h"
#include "shell/Texts.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace kavrel;
using namespace kavrel::designers;

class TestFrmKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dragArticlesOntoBothLayersAndSave();
    void fixedKeysAndMissedDropsChangeNothing();
    void leavingWithoutSavingKeepsTheStoredKeys();
    void closingTheProgramWithNoClosesOnce();
    void headerClicksSortTheList();
    void badKeyboardGivesMessageAndNoWindow_data();
    void badKeyboardGivesMessageAndNoWindow();

private:
    frmKeyboard* open(int number);
    void click(const char* key);
    /// Drags a row of the article list onto a key with the left button, as a user does.
    void drag(int row, int key);
    void rightClick(int key);
    QList<int> listed() const;
    /// A placed key shows the article's name (cut to the key with an ellipsis),
    /// its six-digit number and the key number, one a line.
    void checkKey(int key, const QString& name, int article, const QString& shown);
    QVariant value(const QString& sql) { return m_db.value(sql); }

    designertest::Databases m_db;
    std::unique_ptr<designertest::FakeBrowser> m_browser;
    QList<shell::ShownMessage> m_messages;
    // Answer given to yes/no messages, reset to Yes in init; tests set No to leave without saving.
    shell::MsgAnswer m_answer = shell::MsgAnswer::Yes;
    // QPointer becomes null if the window is destroyed, so cleanup's delete is harmless then and
    // tests can check isNull.
    QPointer<frmKeyboard> m_window;
};

void TestFrmKeyboard::initTestCase()
{
    // true adds the demo articles the drag tests place.
    m_db.buildTemplates(true);
    RegisterKeyboardWindow();
}

void TestFrmKeyboard::init()
{
    m_db.setUp();
    m_db.state().scaleModel = 1;
    // the demo articles come marked as changed: start as after a transfer, so
    // that what the designer marks shows
    m_db.data().execute(QStringLiteral("update D05 set Update=0"));
    m_browser = std::make_unique<designertest::FakeBrowser>();
    m_messages.clear();
    m_answer = shell::MsgAnswer::Yes;
    // The hook's return value is the answer the asking code receives; boxes with only Ok get Ok
    // whatever m_answer is.
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages << m;
        return m.buttons == shell::MsgButtons::Ok ? shell::MsgAnswer::Ok : m_answer;
    });
}

void TestFrmKeyboard::cleanup()
{
    shell::SetMsgHook({});
    // The window goes before the browser and the databases it uses.
    delete m_window;
    m_browser.reset();
    m_db.tearDown();
}

frmKeyboard* TestFrmKeyboard::open(int number)
{
    // as the browser asks for a keyboard of its list
    m_db.state().editRequest = QStringLiteral("D91;%1;2;;;   T").arg(number);
    m_window = new frmKeyboard(m_db.state());
    // A window whose loaded() is false gives null without being shown.
    if (!m_window->loaded()) {
        return nullptr;
    }
    // Shown at a fixed size and waited for, so key boxes have real screen positions before drag
    // maps between them.
    m_window->resize(1100, 700);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window)) {
        return nullptr;
    }
    return m_window;
}

void TestFrmKeyboard::click(const char* key)
{
    // Toolbar buttons are found through their action's object name, e.g. "save", "l2" or "exit".
    QToolBar* toolbar = m_window->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    QTest::mouseClick(
        toolbar->widgetForAction(m_window->findChild<QAction*>(QLatin1String(key))), Qt::LeftButton);
}

void TestFrmKeyboard::drag(int row, int key)
{
    QTableView* list = m_window->articleList();
    QWidget* viewport = list->viewport();
    // The press lands on column 1 of the row.
    const QPoint start = list->visualRect(list->model()->index(row, 1)).center();
    QLabel* box = m_window->keyBox(key);
    QVERIFY(box);
    // The key's centre is mapped through global coordinates into the list viewport, because every
    // event of the drag goes to the viewport, even the release over the keyboard.
    const QPoint target = viewport->mapFromGlobal(box->mapToGlobal(box->rect().center()));
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // The first move goes 20 left and 3 down, far enough from the press to start a drag, then
    // halfway and onto the key.
    QTest::mouseMove(viewport, start + QPoint(-20, 3));
    QTest::mouseMove(viewport, (start + target) / 2);
    QTest::mouseMove(viewport, target);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, target);
}

void TestFrmKeyboard::rightClick(int key)
{
    QLabel* box = m_window->keyBox(key);
    QVERIFY(box);
    QTest::mouseClick(box, Qt::RightButton);
}

void TestFrmKeyboard::checkKey(int key, const QString& name, int article, const QString& shown)
{
    // A key box holds three lines; a free key has an empty first line.
    const QStringList lines = m_window->keyBox(key)->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    // The article number is padded to six digits: 4 shows as 000004.
    QCOMPARE(lines.at(1), QStringLiteral("%1").arg(article, 6, 10, QLatin1Char('0')));
    QCOMPARE(lines.at(2), shown);
    const QString& first = lines.at(0);
    // A cut name passes too: "Emmen…" matches "Emmentaler" because it ends with the ellipsis
    // U+2026 and the rest is a prefix of the name.
    QVERIFY2(first == name
            || (first.size() > 1 && first.endsWith(QChar(0x2026)) && name.startsWith(first.chopped(1))),
        qPrintable(first));
}

QList<int> TestFrmKeyboard::listed() const
{
    QList<int> numbers;
    // Reads the article numbers in the model's row order, the order the sort tests check.
    for (int r = 0; r < m_window->articleModel()->rowCount(); ++r) {
        numbers << m_window->articleModel()->articleAt(r);
    }
    return numbers;
}

void TestFrmKeyboard::dragArticlesOntoBothLayersAndSave()
{
    // article 4 already sits on key 10 of layer 1 and had the direct key 10
    m_db.data().execute(
        QStringLiteral("update D01 set Parameter=4, ttext='Emmentaler' where F1=1 and Key=10"));
    // Article 20's old direct key 44 is replaced by 10 once it lands on key 10 and is saved.
    m_db.data().execute(QStringLiteral("update D05 set F7=10 where F1=4"));
    m_db.data().execute(QStringLiteral("update D05 set F7=44 where F1=20"));
    frmKeyboard* w = open(1);
    QVERIFY(w);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("1"));
    // All sixty key boxes share the object name Label3.
    QCOMPARE(w->findChildren<QLabel*>(QStringLiteral("Label3")).size(), 60);
    QVERIFY(w->findChild<QAction*>(QStringLiteral("l2"))->isVisible());
    // the toolbar texts are the ones translations know by number
    QCOMPARE(w->findChild<QAction*>(QStringLiteral("save"))->text(), shell::GetResText(1039));
    QCOMPARE(shell::GetResText(1039), QStringLiteral("Speichern"));
    for (int layer = 1; layer <= 2; ++layer) {
        QCOMPARE(w->findChild<QAction*>(QStringLiteral("l%1").arg(layer))->text(),
            shell::GetResText(1579 + layer));
        QCOMPARE(shell::GetResText(1579 + layer), QStringLiteral("Tastatur %1").arg(layer));
    }
    // Article 4 is missing because it already sits on key 10.
    QCOMPARE(listed(), (QList<int> { 1, 2, 3, 5, 10, 11, 20 }));
    checkKey(10, "Emmentaler", 4, "10");

    // layer 1: Kochschinken (row 0) onto key 5
    drag(0, 5);
    checkKey(5, "Kochschinken", 1, "5");
    // the tool tip names the article with its number (PLU) and price
    const QString price = QString::number(value("select F4 from D05 where F1=1").toDouble(), 'f', 2)
                              .replace(QLatin1Char('.'), m_db.state().locale.moneyDecimalChar);
    QCOMPARE(w->keyBox(5)->toolTip(),
        QStringLiteral("Kochschinken\n") + shell::GetResText(4528) + QStringLiteral(": 1\n")
            + shell::GetResText(3604) + QStringLiteral(": ") + price);
    // A placed key on the shown layer is light green, 128,255,128.
    QCOMPARE(w->keyBox(5)->palette().color(QPalette::Window), QColor(128, 255, 128));
    QCOMPARE(listed(), (QList<int> { 2, 3, 5, 10, 11, 20 }));
    QVERIFY(w->changed());
    // Text4 shows the key just dropped on.
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text4"))->text(), QStringLiteral("5"));

    // layer 2: Salami (now row 0) onto the same key, Leberkäse onto key 0
    click("l2");
    QCOMPARE(w->layer(), 2);
    // On layer 2 each key shows a different number: here key 5 is 85 and key 0 is 80, after an
    // empty name line.
    QCOMPARE(w->keyBox(5)->text(), QStringLiteral("\n85"));
    QCOMPARE(w->keyBox(5)->palette().color(QPalette::Window), QColor(Qt::white));
    drag(0, 5);
    checkKey(5, "Salami", 2, "85");
    drag(0, 0);
    checkKey(0, "Leberk\u00e4se", 3, "80");
    // Salami (2) and Leberkäse (3) have left the list.
    QCOMPARE(listed(), (QList<int> { 5, 10, 11, 20 }));

    // the right button frees key 0 again, and Leberkäse is back in its place
    rightClick(0);
    QCOMPARE(w->keyBox(0)->text(), QStringLiteral("\n80"));
    QVERIFY(w->keyBox(0)->toolTip().isEmpty());
    // Leberkäse returns at its place by number, ahead of 5.
    QCOMPARE(listed(), (QList<int> { 3, 5, 10, 11, 20 }));

    // a drop on a taken key replaces its article, which returns to the list
    click("l1");
    checkKey(5, "Kochschinken", 1, "5");
    // Article 20 dropped on key 10 pushes out article 4, which returns to the list.
    drag(listed().indexOf(20), 10);
    checkKey(10, value("select F2 from D05 where F1=20").toString(), 20, "10");
    QVERIFY(listed().contains(4));

    click("save");
    // Saving closes the window; the check passes whether the window was hidden or deleted.
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    QVERIFY(m_messages.isEmpty());
    // The browser reloads the keyboard list, table D91, with no filter.
    QVERIFY(m_browser->calls.contains(QStringLiteral("LoadGrid(D91,,0)")));

    QCOMPARE(value("select Parameter from D01 where F1=1 and Key=5").toInt(), 1);
    QCOMPARE(value("select ttext from D01 where F1=1 and Key=5").toString(), QStringLiteral("Kochschinken"));
    // Layer 2 lives in P2 and tt2 of the same row, layer 1 in Parameter and ttext.
    QCOMPARE(value("select P2 from D01 where F1=1 and Key=5").toInt(), 2);
    QCOMPARE(value("select tt2 from D01 where F1=1 and Key=5").toString(), QStringLiteral("Salami"));
    QCOMPARE(value("select P2 from D01 where F1=1 and Key=0").toInt(), 0);
    QCOMPARE(value("select Parameter from D01 where F1=1 and Key=10").toInt(), 20);
    // Only keys 5 and 10 hold articles now, since key 0 was freed again.
    QCOMPARE(value("select count(*) from D01 where F1=1 and (Parameter<>0 or P2<>0)").toInt(), 2);
    // the articles' direct keys follow keyboard 1
    QCOMPARE(value("select F7 from D05 where F1=1").toInt(), 5);
    // Salami's key on layer 2 is stored as the number shown there, 85.
    QCOMPARE(value("select F7 from D05 where F1=2").toInt(), 85);
    QCOMPARE(value("select F7 from D05 where F1=3").toInt(), 0);
    QCOMPARE(value("select F7 from D05 where F1=4").toInt(), 0);
    QCOMPARE(value("select F7 from D05 where F1=20").toInt(), 10);
    // Four articles are marked, those whose F7 changed: 1 (0 to 5), 2 (0 to 85), 4 (10 to 0) and
    // 20 (44 to 10); article 3 stays at 0.
    QCOMPARE(value("select count(*) from D05 where Update=1").toInt(), 4);
    // The D91 row of UPD is marked with a nonzero F2.
    QVERIFY(value("select F2 from UPD where F1='D91'").toInt() != 0);
}

void TestFrmKeyboard::fixedKeysAndMissedDropsChangeNothing()
{
    // Key 7 becomes the fixed key of this test, holding article 11.
    m_db.data().execute(
        QStringLiteral("update D01 set Value=255, Parameter=11, ttext='Laugenbrezel' where F1=1 and Key=7"));
    frmKeyboard* w = open(1);
    QVERIFY(w);
    checkKey(7, "Laugenbrezel", 11, "7");
    // An article already on a key is not offered in the list.
    QVERIFY(!listed().contains(11));
    const QList<int> before = listed();
    // onto the fixed key, and right-clicking it
    drag(0, 7);
    rightClick(7);
    checkKey(7, "Laugenbrezel", 11, "7");
    QCOMPARE(listed(), before);
    // released beside the keyboard: the article stays in the list
    QTableView* list = w->articleList();
    // This time the press is on column 0.
    const QPoint start = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, start);
    // 40 pixels straight down stays over the list, away from the keys.
    QTest::mouseMove(list->viewport(), start + QPoint(0, 40));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, start + QPoint(0, 40));
    QCOMPARE(listed(), before);
    // a short wiggle on the list is no drag
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, start);
    // A 1-pixel move is too short to start a drag.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, start + QPoint(1, 0));
    QCOMPARE(listed(), before);
    // None of these attempts marked the keyboard changed.
    QVERIFY(!w->changed());
    // nothing is dropped from outside: the keys take no drops at all
    QVERIFY(!w->keyBox(0)->acceptDrops());
    QVERIFY(!w->acceptDrops());
}

void TestFrmKeyboard::leavingWithoutSavingKeepsTheStoredKeys()
{
    frmKeyboard* w = open(1);
    QVERIFY(w);
    drag(0, 3);
    QVERIFY(w->changed());
    // No to the save question leaves without storing.
    m_answer = shell::MsgAnswer::No;
    click("exit");
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).text, shell::GetResText(1004));
    QCOMPARE(m_messages.at(0).buttons, shell::MsgButtons::YesNo);
    // Both tables are as in the template copy: no article on any key, no direct key, nothing
    // marked.
    QCOMPARE(value("select count(*) from D01 where Parameter<>0 or P2<>0 or Update<>0").toInt(), 0);
    QCOMPARE(value("select count(*) from D05 where F7<>0 or Update<>0").toInt(), 0);
}

void TestFrmKeyboard::closingTheProgramWithNoClosesOnce()
{
    frmKeyboard* w = open(1);
    QVERIFY(w);
    drag(0, 3);
    m_answer = shell::MsgAnswer::No;
    // what the main window does with each child when the program ends
    QVERIFY(w->close());
    // A single message shows the close asked once.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).text, shell::GetResText(1004));
    QVERIFY(m_window.isNull() || !m_window->isVisible());
    QCOMPARE(value("select count(*) from D01 where Parameter<>0 or P2<>0 or Update<>0").toInt(), 0);
}

void TestFrmKeyboard::headerClicksSortTheList()
{
    frmKeyboard* w = open(1);
    QVERIFY(w);
    QHeaderView* header = w->articleList()->horizontalHeader();
    const auto clickHeader = [&](int section) {
        // Clicks the middle of a header section in the header's viewport coordinates.
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickHeader(1);
    // Brötchen, Emmentaler, Gouda jung, Hähnchenbrust, Kochschinken, Laugenbrezel, Leberkäse, Salami
    QCOMPARE(listed(), (QList<int> { 10, 4, 5, 20, 1, 11, 3, 2 }));
    clickHeader(1);
    // A second click on the same header reverses the order.
    QCOMPARE(listed(), (QList<int> { 2, 3, 11, 1, 20, 5, 4, 10 }));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // a drop keeps the order of the rest
    drag(0, 1);
    // Salami (2), first in descending order, is placed; the rest keep their order.
    QCOMPARE(listed(), (QList<int> { 3, 11, 1, 20, 5, 4, 10 }));
    rightClick(1);
    // Freed, Salami returns at the top, where the descending name order puts it.
    QCOMPARE(listed(), (QList<int> { 2, 3, 11, 1, 20, 5, 4, 10 }));
    clickHeader(0);
    // Column 0 sorts by article number, ascending.
    QCOMPARE(listed(), (QList<int> { 1, 2, 3, 4, 5, 10, 11, 20 }));
}

void TestFrmKeyboard::badKeyboardGivesMessageAndNoWindow_data()
{
    QTest::addColumn<QString>("sys");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("text");
    // Each row gives a statement for the system database, one for the master database, the
    // keyboard number to open and the text number of the expected message; an empty statement runs
    // nothing.
    QTest::newRow("keyboard type missing") << ""
                                           << "update D91 set F2=9 where F1=1" << 1 << 4919;
    QTest::newRow("no columns") << "update keyboard set Cols=0 where F0=1"
                                << "" << 1 << 4920;
    QTest::newRow("row entry not a number") << "update keyboard set R1='0,1,;2' where F0=1"
                                            << "" << 1 << 4922;
    QTest::newRow("row entry above Keys") << "update keyboard set R1='0,1,99' where F0=1"
                                          << "" << 1 << 4923;
    QTest::newRow("repeated entry") << "update keyboard set R1='0,1,1' where F0=1"
                                    << "" << 1 << 4924;
    // Keyboard 0 with unchanged data.
    QTest::newRow("no keyboard") << ""
                                 << "" << 0 << 4918;
}

void TestFrmKeyboard::badKeyboardGivesMessageAndNoWindow()
{
    QFETCH(QString, sys);
    QFETCH(QString, data);
    QFETCH(int, number);
    QFETCH(int, text);
    if (!sys.isEmpty()) {
        m_db.sys().execute(sys);
    }
    if (!data.isEmpty()) {
        m_db.data().execute(data);
    }
    m_db.state().editRequest = QStringLiteral("D91;%1;2;;;   T").arg(number);
    const int windows = QApplication::topLevelWidgets().size();
    // Opening by name through the window registry returns false.
    QVERIFY(!shell::OpenWindow(QString::fromLatin1(shell::windows::frmKeyboard)));
    QCOMPARE(m_messages.size(), 1);
    // Only the text before the first % is compared, since the shown message fills in values after
    // it.
    const QString prefix = shell::GetResText(text).section(QLatin1Char('%'), 0, 0);
    QVERIFY2(m_messages.at(0).text.startsWith(prefix), qPrintable(m_messages.at(0).text));
    QCOMPARE(m_messages.at(0).title, shell::GetResText(1603));
    // Pending events are handled before the top-level windows are counted again.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
}

QTEST_MAIN(TestFrmKeyboard)
#include "tst_frmkeyboard.moc"
