/*
 * Drives the MDI main window MDIForm1 against a temporary folder tree: menu captions and enabling,
 * a customer named on the command line, the first-start options window, popup menus, restoring and
 * saving the window position, closing with open children, and the free functions other windows use
 * to reach the main window. init reads settings and language, installs a message hook that records
 * messages and answers Ok, then builds a fresh MDIForm1 for each test; cleanup removes window,
 * hook and state in that order. Window positions are stored in twips and converted with 1440
 * divided by the screen's logical DPI.
 */
#include "platform/IniFile.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/Form1.h"
#include "shell/gui/KeptSales.h"
#include "shell/gui/MDIForm1.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowRegistry.h"
#include "support/TestFolders.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::shell;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menusAreTranslated();
    void keptSalesEntrySaysHowManyLinesWait();
    void customerCommandLine();
    void firstStartOpensOptions();
    void topFormDisablesMenus();
    void popupClosedWithEscapeReadsZero();
    void popupChoiceIsRead();
    void sizeFromPosition_data();
    void sizeFromPosition();
    void savedPositionStaysOnAScreen_data();
    void savedPositionStaysOnAScreen();
    void savePositionSkippedWhenMinimized();
    void savedGeometryIsRestoredUnchanged();
    void firstStartIsUsefullyLarge();
    void childThatStaysOpenStopsQuitting();
    void childFillsClientArea();
    void servicesForOtherWindows();
    void statusNamesWhereTheDataAre_data();
    void statusNamesWhereTheDataAre();
    void longStatusStaysInItsPanel();
    void logoEditorFromTheMenu();

private:
    // Supplies temporary program, data and config folders for each test.
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MDIForm1> m_main;
    // Filled by the message hook, which answers every message with Ok so no message box blocks a
    // test.
    QList<ShownMessage> m_messages;
};

void TestMainWindow::initTestCase()
{
    // Called once before any test, not per test.
    Form1::registerWindows();
}

void TestMainWindow::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    // Points the standard per-user config location into the test folder before any settings are
    // read, so a settings store that follows this variable writes under the test folder.
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    m_state = std::make_unique<AppState>();
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    // Settings and language are in place before MDIForm1 is constructed, which takes its captions
    // and status text from them.
    ReadSettings(*m_state);
    InitLanguage(*m_state);
    m_messages.clear();
    SetMsgHook([this](const ShownMessage& m) {
        m_messages << m;
        return MsgAnswer::Ok;
    });
    m_main = std::make_unique<MDIForm1>(*m_state);
}

void TestMainWindow::cleanup()
{
    // The window goes first because it was built from the state; the hook is cleared so no later
    // test keeps a lambda that captures this.
    m_main.reset();
    SetMsgHook({});
    m_state.reset();
}

void TestMainWindow::menusAreTranslated()
{
    m_main->Load(QString());
    QCOMPARE(m_main->windowTitle(), GetResText(1110));
    auto* datei = m_main->findChild<QMenu*>(QStringLiteral("mnudatei"));
    QVERIFY(datei);
    QCOMPARE(datei->title(), QStringLiteral("&Datei"));
    QCOMPARE(m_main->findChild<QAction*>(QStringLiteral("mnuende"))->text(), QStringLiteral("&Beenden"));
    QCOMPARE(
        m_main->findChild<QAction*>(QStringLiteral("mnuoptions"))->text(), QStringLiteral("&Einstellungen"));
    // Fixed captions stay as they are; the resource editor menu is hidden without option bit 16.
    auto* res = m_main->findChild<QMenu*>(QStringLiteral("mnuresedit"));
    QCOMPARE(res->title(), QStringLiteral("ResEditor"));
    QVERIFY(!res->menuAction()->isVisible());
    QVERIFY(!m_main->findChild<QAction*>(QStringLiteral("mnuprogbackup"))->isVisible());
}

void TestMainWindow::keptSalesEntrySaysHowManyLinesWait()
{
    int waiting = 0;
    int booked = 0;
    // The counter and booking callbacks capture locals by reference, so they are unregistered at
    // the end of the test before those locals go away.
    RegisterKeptSales({ [&waiting] { return waiting; },
        [&waiting, &booked] {
            ++booked;
            waiting = 0;
            return QStringLiteral("booked");
        } });
    QStringList shown;
    SetMsgHook([&shown](const ShownMessage& m) {
        shown << m.text;
        return MsgAnswer::Ok;
    });
    m_main->Load(QString());
    auto* setup = m_main->findChild<QMenu*>(QStringLiteral("mnusetup"));
    auto* entry = m_main->findChild<QAction*>(QStringLiteral("mnukeptsales"));
    QVERIFY(setup && entry);
    // The entry's text and enabled state are refreshed only when the menu is about to show, so the
    // signal is emitted by hand after each change.
    emit setup->aboutToShow();
    QCOMPARE(entry->text(), GetResText(3806).arg(0));
    QVERIFY(!entry->isEnabled());
    waiting = 2000;
    emit setup->aboutToShow();
    QCOMPARE(entry->text(), GetResText(3806).arg(2000));
    QVERIFY(entry->isEnabled());
    // Triggering books the waiting lines and shows the string the booking callback returns as a
    // message.
    entry->trigger();
    QCOMPARE(booked, 1);
    QCOMPARE(shown, QStringList { QStringLiteral("booked") });
    emit setup->aboutToShow();
    QVERIFY(!entry->isEnabled());
    RegisterKeptSales({});
    SetMsgHook({});
}

void TestMainWindow::customerCommandLine()
{
    m_state->settings.dataPath = m_folders->dataPath();
    // The text after the bar is the customer name: it is appended to the title, options and backup
    // are disabled, and the data database is opened from a subfolder with that name.
    m_main->Load(QStringLiteral(" |Meier"));
    QCOMPARE(m_state->customerName, QStringLiteral("Meier"));
    QVERIFY(m_main->windowTitle().endsWith(QStringLiteral(" [Meier]")));
    QVERIFY(!m_main->findChild<QAction*>(QStringLiteral("mnuoptions"))->isEnabled());
    QVERIFY(!m_main->findChild<QAction*>(QStringLiteral("mnubackup"))->isEnabled());
    QVERIFY(m_state->dbs.data.path.endsWith(QStringLiteral("/Meier/kavrdat.db")));
}

void TestMainWindow::firstStartOpensOptions()
{
    // A fresh config has no valid data path, which makes Load treat this as the first start.
    QVERIFY(!m_state->settings.dataPathValid);
    QSignalSpy done(m_main.get(), &MDIForm1::startTimerDone);
    m_main->show();
    m_main->Load(QString());
    // startTimerDone marks the end of the work Load defers to a timer; the options Form1 may
    // appear only after that, so it is polled with QTRY_VERIFY.
    QVERIFY(done.wait(3000));
    QVERIFY(m_state->firstSetup);
    QTRY_VERIFY(m_main->findChild<Form1*>() != nullptr);
    // A dialog-like child is active: "Extras" and "?" are disabled.
    QVERIFY(!m_main->findChild<QMenu*>(QStringLiteral("mnusetup"))->menuAction()->isEnabled());
}

void TestMainWindow::topFormDisablesMenus()
{
    m_main->Load(QString());
    auto enabled = [this](const char* name) {
        return m_main->findChild<QMenu*>(QString::fromLatin1(name))->menuAction()->isEnabled();
    };
    // Value 1 disables the Extras, help and resource editor menus while leaving the file menu
    // usable; 0 enables them again.
    SetTopForm(1);
    QVERIFY(!enabled("mnusetup"));
    QVERIFY(!enabled("mnuhelp"));
    QVERIFY(!enabled("mnuresedit"));
    QVERIFY(enabled("mnudatei"));
    SetTopForm(7); // any other value does nothing
    QVERIFY(!enabled("mnusetup"));
    SetTopForm(0);
    QVERIFY(enabled("mnusetup"));
    QVERIFY(enabled("mnuhelp"));
}

void TestMainWindow::popupClosedWithEscapeReadsZero()
{
    // Set to a non-zero value first, so the 0 read back shows that Escape resets the choice.
    m_state->menuChoice = 3;
    QMenu* menu = PopupMenu(QStringLiteral("mnuAction"));
    QVERIFY(menu);
    // The timer fires inside the event loop ShowPopupMenu runs until the menu closes.
    QTimer::singleShot(100, menu, [menu] { QTest::keyClick(menu, Qt::Key_Escape); });
    QCOMPARE(ShowPopupMenu(QStringLiteral("mnuAction"), QPoint(10, 10)), 0);
}

void TestMainWindow::popupChoiceIsRead()
{
    QMenu* menu = PopupMenu(QStringLiteral("mnugrid"));
    QCOMPARE(menu->findChild<QAction*>(QStringLiteral("mnugridchange"))->text(), GetResText(1111));
    QTimer::singleShot(100, menu, [menu] {
        menu->setActiveAction(menu->findChild<QAction*>(QStringLiteral("mnugriddelete")));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Choosing the delete entry of the grid menu reads back as 6.
    QCOMPARE(ShowPopupMenu(QStringLiteral("mnugrid"), QPoint(10, 10)), 6);
}

void TestMainWindow::sizeFromPosition_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QRect>("expectedTwips");
    // Blanks around the commas are accepted, and both forms give the same twip rectangle.
    QTest::newRow("stored with blanks")
        << QStringLiteral("120 , 90 , 9000 , 6000") << QRect(120, 90, 9000, 6000);
    QTest::newRow("stored tight") << QStringLiteral("1500,1500,7500,4500") << QRect(1500, 1500, 7500, 4500);
}

void TestMainWindow::savedPositionStaysOnAScreen_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QRect>("shown");
    // A 1366 by 740 laptop screen with a 1920 by 1040 screen to its right, spanning x from 1366 to
    // 3285.
    const QRect laptop(0, 0, 1366, 740);
    const QRect right(1366, 0, 1920, 1040);
    QTest::newRow("inside, unchanged") << QRect(100, 80, 900, 600) << QRect(100, 80, 900, 600);
    QTest::newRow("on the right screen") << QRect(1500, 50, 1200, 800) << QRect(1500, 50, 1200, 800);
    // It lies below both screens and is larger than the first, so it becomes the first screen's
    // whole rectangle.
    QTest::newRow("from a larger screen, now gone")
        << QRect(2600, 1100, 1600, 1000) << QRect(0, 0, 1366, 740);
    // Only its left 36 pixels lie on the right screen, so it is moved left until its right edge
    // lines up with that screen's: 2086 + 1200 - 1 = 3285, with size and y unchanged.
    QTest::newRow("only its edge on the right screen")
        << QRect(3250, 100, 1200, 800) << QRect(2086, 100, 1200, 800);
    // Entirely off every screen: it moves to the first screen's corner and keeps its size.
    QTest::newRow("far off every screen") << QRect(-5000, -4000, 800, 600) << QRect(0, 0, 800, 600);
    // Too large for the screen it overlaps, so it is cut to that screen.
    QTest::newRow("larger than the laptop") << QRect(-20, -10, 1500, 1400) << QRect(0, 0, 1366, 740);
    // The top edge, where the title bar is, is still visible at y 500, so a window hanging off the
    // bottom is left alone.
    QTest::newRow("hanging off the bottom, title in sight")
        << QRect(200, 500, 900, 600) << QRect(200, 500, 900, 600);
    // A title bar above the screen is pulled down to y 0.
    QTest::newRow("title above the screen") << QRect(200, -300, 900, 600) << QRect(200, 0, 900, 600);
}

void TestMainWindow::savedPositionStaysOnAScreen()
{
    QFETCH(QRect, saved);
    QFETCH(QRect, shown);
    const QList<QRect> screens { QRect(0, 0, 1366, 740), QRect(1366, 0, 1920, 1040) };
    QCOMPARE(VisibleWindowRect(saved, screens), shown);
    // the window itself: a position far off the screens it has reopens on one
    const double tpp = 1440.0 / m_main->screen()->logicalDotsPerInch();
    // A position far off every screen must reopen with its top-left inside the current screen's
    // available area.
    m_state->settings.position = QStringLiteral("%1, %2, %3, %4")
                                     .arg(-90000.0)
                                     .arg(-90000.0)
                                     .arg(qRound(600 * tpp))
                                     .arg(qRound(400 * tpp));
    m_main->Size_Form();
    QVERIFY(m_main->screen()->availableGeometry().contains(m_main->geometry().topLeft()));
}

void TestMainWindow::sizeFromPosition()
{
    QFETCH(QString, position);
    QFETCH(QRect, expectedTwips);
    m_state->settings.position = position;
    m_main->Size_Form();
    const double tpp = 1440.0 / m_main->screen()->logicalDotsPerInch();
    // Twips are divided by twips per pixel and rounded: at 96 DPI, 120, 90, 9000, 6000 become 8,
    // 6, 600, 400.
    QCOMPARE(m_main->pos(), QPoint(qRound(expectedTwips.x() / tpp), qRound(expectedTwips.y() / tpp)));
    QCOMPARE(
        m_main->size(), QSize(qRound(expectedTwips.width() / tpp), qRound(expectedTwips.height() / tpp)));
}

void TestMainWindow::savePositionSkippedWhenMinimized()
{
    // SavePosition writes into the workstation ini file, so the folder must exist first.
    QVERIFY(WriteSettings(*m_state)); // creates the workstation folder
    m_main->Load(QString());
    m_main->show();
    m_main->SavePosition();
    platform::IniFile ini(WorkstationIni(*m_state));
    const QString stored
        = ini.read(QStringLiteral("General"), QStringLiteral("Position"), QStringLiteral("?"));
    // The saved position is four numbers joined by " , ".
    QCOMPARE(stored.count(QStringLiteral(" , ")), 3);
    // A known value is written so the check below can show that a save while minimized leaves it
    // untouched.
    ini.write(QStringLiteral("General"), QStringLiteral("Position"), QStringLiteral("1 , 2 , 3 , 4"));
    m_main->showMinimized();
    QTRY_VERIFY(m_main->isMinimized());
    m_main->SavePosition();
    QCOMPARE(
        ini.read(QStringLiteral("General"), QStringLiteral("Position")), QStringLiteral("1 , 2 , 3 , 4"));
}

void TestMainWindow::savedGeometryIsRestoredUnchanged()
{
    QVERIFY(WriteSettings(*m_state));
    m_main->Load(QString());
    m_main->setGeometry(140, 90, 900, 640);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    const QPoint pos = m_main->pos();
    const QSize size = m_main->size();
    // three starts in a row: the window must not wander
    for (int start = 0; start < 3; ++start) {
        m_main->SavePosition();
        ReadSettings(*m_state);
        MDIForm1 next(*m_state);
        next.Size_Form();
        QCOMPARE(next.pos(), pos);
        QCOMPARE(next.size(), size);
    }
}

void TestMainWindow::firstStartIsUsefullyLarge()
{
    // A value that is not a position, as on a first start, makes Size_Form pick at least 1024 by
    // 700, or the whole available area if smaller, fully inside that area.
    m_state->settings.position = QStringLiteral("?");
    m_main->Size_Form();
    const QRect area = m_main->screen()->availableGeometry();
    QVERIFY2(m_main->width() >= qMin(1024, area.width()) && m_main->height() >= qMin(700, area.height()),
        qPrintable(QStringLiteral("%1 x %2").arg(m_main->width()).arg(m_main->height())));
    QVERIFY(area.contains(m_main->geometry()));
}

namespace {
// A child with unsaved work whose user chose to stay.
class StayingChild : public QWidget
{
public:
    int asked = 0;

protected:
    // Ignoring the close event is how a child refuses to close.
    void closeEvent(QCloseEvent* event) override
    {
        ++asked;
        event->ignore();
    }
};
} // namespace

void TestMainWindow::childThatStaysOpenStopsQuitting()
{
    QVERIFY(WriteSettings(*m_state));
    m_main->Load(QString());
    m_main->show();
    auto* child = new StayingChild;
    m_main->showChild(child);
    QSignalSpy end(m_main.get(), &MDIForm1::programEndRequested);
    // the window system's close button
    QVERIFY(!m_main->close());
    QCOMPARE(child->asked, 1);
    QCOMPARE(end.size(), 0);
    QVERIFY(m_main->isVisible());
    // "Beenden" asks the same way
    m_main->findChild<QAction*>(QStringLiteral("mnuende"))->trigger();
    QCOMPARE(child->asked, 2);
    QCOMPARE(end.size(), 0);
    QVERIFY(!m_main->isMinimized());
}

void TestMainWindow::childFillsClientArea()
{
    QSignalSpy done(m_main.get(), &MDIForm1::startTimerDone);
    m_main->Load(QString());
    m_main->resize(800, 600);
    m_main->show();
    QVERIFY(done.wait(3000)); // resizing is ignored while the window loads
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    auto* child = new QWidget;
    ShowChild(child);
    const QSize client = m_main->clientArea()->viewport()->size();
    // The child's frame must fill the client viewport and follow it after the main window is
    // resized; layout happens later in the event loop, hence QTRY_COMPARE.
    QTRY_COMPARE(child->parentWidget()->size(), client);
    m_main->resize(900, 700);
    QTRY_COMPARE(child->parentWidget()->size(), m_main->clientArea()->viewport()->size());
}

void TestMainWindow::servicesForOtherWindows()
{
    QSignalSpy done(m_main.get(), &MDIForm1::startTimerDone);
    m_main->Load(QString());
    m_main->resize(800, 600);
    m_main->show();
    QVERIFY(done.wait(3000));
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // These free functions reach the current main window on behalf of other windows: status bar
    // height, client area in screen coordinates and a request to end the program.
    QVERIFY(StatusBarHeight() > 0);
    QCOMPARE(StatusBarHeight(), m_main->statusBar()->height());
    const QMdiArea* client = m_main->clientArea();
    QCOMPARE(ClientAreaRect(), QRect(client->mapToGlobal(QPoint(0, 0)), client->size()));

    QSignalSpy ended(m_main.get(), &MDIForm1::programEndRequested);
    QVERIFY(EndProgram());
    QCOMPARE(ended.count(), 1);

    // without a main window the services answer "none"
    m_main.reset();
    // Once the window is destroyed they report that nothing is there: false, 0 and an empty
    // rectangle.
    QVERIFY(!EndProgram());
    QCOMPARE(StatusBarHeight(), 0);
    QVERIFY(ClientAreaRect().isEmpty());
}

void TestMainWindow::statusNamesWhereTheDataAre_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("showsServer");

    QTest::newRow("data folder") << QString() << false;
    // A connection string is shown as it is, unless it contains a password, in which case the
    // panel falls back to the data folder.
    QTest::newRow("server") << QStringLiteral("host=db1 dbname=kavrel") << true;
    QTest::newRow("server with a password")
        << QStringLiteral("host=db1 dbname=kavrel password=geheim") << false;
}

void TestMainWindow::statusNamesWhereTheDataAre()
{
    QFETCH(QString, server);
    QFETCH(bool, showsServer);
    m_state->settings.dataPath = m_folders->dataPath();
    m_state->settings.server = server;
    // Rebuilt after changing the settings because Panel2 gets its text when the window is
    // constructed.
    m_main = std::make_unique<MDIForm1>(*m_state);
    const auto* panel = m_main->findChild<QLabel*>(QStringLiteral("Panel2"));
    QVERIFY(panel);
    QCOMPARE(panel->text(), showsServer ? server : DataFolder(*m_state));
    QVERIFY(!panel->text().contains(QStringLiteral("geheim")));
}

void TestMainWindow::longStatusStaysInItsPanel()
{
    m_state->settings.dataPath = m_folders->dataPath();
    m_main->show();
    m_main->resize(700, 500);
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // 264 characters, far wider than a 700-pixel status bar.
    const QString text = QStringLiteral("Keine Verbindung zur Waage 20 (127.0.0.21): ").repeated(6);
    m_main->showStatus(text);
    QApplication::processEvents();
    const auto* panel1 = m_main->findChild<QLabel*>(QStringLiteral("Panel1"));
    const auto* panel2 = m_main->findChild<QLabel*>(QStringLiteral("Panel2"));
    QVERIFY(panel1 && panel2);
    // The message panel must be cut off before the data panel rather than push it out of the bar.
    QVERIFY2(panel1->geometry().right() < panel2->geometry().left(),
        qPrintable(QStringLiteral("message ends at %1, data panel starts at %2")
                       .arg(panel1->geometry().right())
                       .arg(panel2->geometry().left())));
    QVERIFY(panel2->geometry().right() <= m_main->statusBar()->width());
    // What is cut off the panel can still be read.
    QCOMPARE(panel1->toolTip(), text);
}

void TestMainWindow::logoEditorFromTheMenu()
{
    QString request;
    int mode = -2;
    // The factory records the edit request and mode present in the current state when frmLogo is
    // opened, and returns no window.
    RegisterWindow(QStringLiteral("frmLogo"), [&](const QVariant&) -> QWidget* {
        request = AppState::current().editRequest;
        mode = AppState::current().editMode;
        return nullptr;
    });
    auto* setup = m_main->findChild<QMenu*>(QStringLiteral("mnusetup"));
    QAction* logos = m_main->findChild<QAction*>(QStringLiteral("mnulogo"));
    QVERIFY(logos);
    QCOMPARE(logos->text(), QStringLiteral("4604")); // the caption is translated by its number
    // The menu is opened and clicked for real so the action runs through the same path as a user's
    // click.
    setup->popup(m_main->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(setup));
    QTest::mouseClick(setup, Qt::LeftButton, {}, setup->actionGeometry(logos).center());
    QCOMPARE(request, QStringLiteral("D20;;;;"));
    QCOMPARE(mode, 1);
    // Puts back a factory that opens nothing, since the one above captures locals of this test.
    RegisterWindow(QStringLiteral("frmLogo"), [](const QVariant&) -> QWidget* { return nullptr; });
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
