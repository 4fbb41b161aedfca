/*
 * The program's main window: an MDI area for child windows, the menu bar, a three-panel status
 * bar, and the start-up and shutdown flow. Load runs with formLoading set, opens the databases and
 * starts a 500 ms single-shot timer. onTimer1 clears formLoading and opens either the start
 * windows or, without a valid data path, the options window. Resize and state changes are ignored
 * until then. Child windows come in through showChild and are kept in m_children. CloseFormsAsking
 * closes them newest first, and CloseApplication runs once to save the position, close the
 * databases and drop the forms.
 */
#include "shell/gui/MDIForm1.h"

#include "datastore/Database.h"
#include "datastore/FileSystemCheck.h"
#include "shell/AppState.h"
#include "shell/EditMode.h"
#include "shell/Helpers.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/KeptSales.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace kavrel::shell {

namespace {

    // The object name lets Load, onTimer1 and setTopForm find the entry again with findChild.
    QAction* addEntry(QMenu* menu, const char* name, const char* caption)
    {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    }

    QMenu* addMenu(QMenuBar* bar, const char* name, const char* caption)
    {
        QMenu* menu = bar->addMenu(QString::fromUtf8(caption));
        menu->setObjectName(QString::fromLatin1(name));
        // The menu action gets the same name, so a menu can be found by name whether it is
        // searched as a QMenu or as its bar action.
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        return menu;
    }

} // namespace

MDIForm1::MDIForm1(AppState& state, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("MDIForm1"));
    setWindowTitle(QStringLiteral("1110 Taredor"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    m_mdi->viewport()->setMouseTracking(true);
    // Mouse moves over the empty MDI background clear the message panel through eventFilter.
    m_mdi->viewport()->installEventFilter(this);
    setCentralWidget(m_mdi);
    // F1 anywhere in the program: the page of the window in front
    qApp->installEventFilter(this);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    // Fires once per Load; it is the step that ends start-up.
    m_timer1->setSingleShot(true);
    connect(m_timer1, &QTimer::timeout, this, &MDIForm1::onTimer1);

    buildMenus();
    buildStatusBar();
    RegisterMainServices(this);
    RunMainWindowExtensions(this);
}

MDIForm1::~MDIForm1()
{
    // Pairs with the constructor's registration.
    RegisterMainServices(nullptr);
}

void MDIForm1::buildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* datei = addMenu(bar, "mnudatei", "1200");
    connect(addEntry(datei, "selprt", "1130"), &QAction::triggered, this,
        [] { OpenWindow(windows::frmSelPrt, {}, true); });
    connect(addEntry(datei, "mnuende", "1201"), &QAction::triggered, this, &MDIForm1::endProgram);

    QMenu* setup = addMenu(bar, "mnusetup", "1202");
    connect(addEntry(setup, "mnuoptions", "1203"), &QAction::triggered, this, &MDIForm1::openOptions);
    QAction* progBackup = addEntry(setup, "mnuprogbackup", "1224");
    // Hidden here; nothing in this file shows it again.
    progBackup->setVisible(false);
    connect(progBackup, &QAction::triggered, this, [] { OpenWindow(windows::frmBackup, 1, true); });
    connect(addEntry(setup, "mnubackup", "1218"), &QAction::triggered, this,
        [] { OpenWindow(windows::frmBackup, 0, true); });
    connect(addEntry(setup, "mnucleanup", "2812"), &QAction::triggered, this,
        [] { OpenWindow(windows::frmCleanup); });
    connect(addEntry(setup, "mnuimport", "1068"), &QAction::triggered, this,
        [] { OpenWindow(windows::frmIEData); });
    connect(addEntry(setup, "mnuexport", "1229"), &QAction::triggered, this,
        [] { OpenWindow(windows::frmDBExport, {}, true); });
    connect(addEntry(setup, "mnuexport1", "2429"), &QAction::triggered, this, [this] {
        // exportMode is set before the window opens, so the window can read it while loading.
        m_state.exportMode = 1;
        OpenWindow(windows::frmUpdate, 1);
    });
    connect(addEntry(setup, "mnutransferlog", "4934"), &QAction::triggered, this,
        [] { OpenWindow(windows::frmTransferLog); });
    connect(addEntry(setup, "mnulogo", "4604"), &QAction::triggered, this, [this] {
        // a new logo, as "Neu" in the browser's logo list asks for it
        m_state.editRequest = QStringLiteral("D20;;;;");
        m_state.editMode = EditMode::New;
        // Top-form state goes back to 0 if the logo window does not open, so the menus do not stay
        // disabled.
        SetTopForm(1);
        if (!OpenWindow(windows::frmLogo)) {
            SetTopForm(0);
        }
    });
    // Sales receptions kept in backup folders: the entry says how many lines wait.
    QAction* kept = addEntry(setup, "mnukeptsales", "3806");
    // The count is asked for each time the setup menu opens. Without registered services the entry
    // shows 0 and is disabled.
    connect(setup, &QMenu::aboutToShow, this, [kept] {
        const KeptSalesServices* services = KeptSales();
        const int lines = services ? services->waitingLines() : 0;
        kept->setText(GetResText(3806).arg(lines));
        kept->setEnabled(lines > 0);
    });
    connect(kept, &QAction::triggered, this, [] {
        if (const KeptSalesServices* services = KeptSales()) {
            // book() does the booking; its returned text is shown as the message.
            ShowMsg(services->book(), GetResText(1001), MsgIcon::Information);
        }
    });
    QMenu* verz = setup->addMenu(QStringLiteral("1139"));
    verz->setObjectName(QStringLiteral("mnuverz"));
    verz->menuAction()->setObjectName(QStringLiteral("mnuverz"));
    connect(addEntry(verz, "mnuverz1", "1140"), &QAction::triggered, this,
        [this] { openFolder(m_state.programPath); });
    connect(addEntry(verz, "mnuverz2", "1141"), &QAction::triggered, this,
        [this] { openFolder(m_state.programPath + QStringLiteral("/Backup")); });
    QAction* office = addEntry(verz, "mnuverz3", "1123");
    office->setVisible(false);
    connect(office, &QAction::triggered, this,
        [this] { openFolder(m_state.programPath + QStringLiteral("/Office")); });

    QMenu* help = addMenu(bar, "mnuhelp", "1204");
    connect(
        addEntry(help, "mnuinhalt", "1018"), &QAction::triggered, this, [this] { ShowHelpTopic(this, {}); });
    connect(addEntry(help, "mnudocs", "1142"), &QAction::triggered, this,
        [this] { openFolder(m_state.programPath + QStringLiteral("/Dokumente")); });
    connect(addEntry(help, "mnuinfo", "1205"), &QAction::triggered, this,
        [] { OpenWindow(windows::frmAbout, {}, true); });

    QMenu* res = addMenu(bar, "mnuresedit", "ResEditor");
    // Stays hidden unless Load finds flag 16.
    res->menuAction()->setVisible(false);
    connect(addEntry(res, "mnureseitstart", "Start ResEditor"), &QAction::triggered, this,
        [] { OpenWindow(windows::frmRes); });
}

void MDIForm1::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    m_panel1 = new QLabel(bar);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel2 = new QLabel(bar);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    m_panel3 = new QLabel(bar);
    m_panel3->setObjectName(QStringLiteral("Panel3"));
    for (QLabel* panel : { m_panel1, m_panel2, m_panel3 }) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    // A long message is cut at the panel's edge instead of pushing the panels on its
    // right out of place; its tooltip holds all of it.
    m_panel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_panel1, 1);
    bar->addPermanentWidget(m_panel2);
    bar->addPermanentWidget(m_panel3);
    bar->installEventFilter(this);
    bar->setMouseTracking(true);
    updateStatusPanels();
}

void MDIForm1::updateStatusPanels()
{
    // Panel 2 names the data in use, panel 3 the scale model: what a user asks first
    // when a support call starts.
    // With the databases on a server the data folder holds none of them. A setting
    // with a password is refused when opening and is not shown either.
    const QString& server = m_state.settings.server;
    const QString data = server.isEmpty() || datastore::Database::serverConnectionHasPassword(server)
        ? DataFolder(m_state)
        : server;
    m_panel2->setText(m_state.customerName.isEmpty() ? data : m_state.customerName);
    // Panel 3 is empty while the master data database is closed.
    m_panel3->setText(m_state.dbs.data.open
            ? GetResText(2005) + QStringLiteral(": ") + QString::number(m_state.scaleModel)
            : QString());
    // The message panel takes what the other two leave (its stretch); a fixed width
    // worked out from the window's went stale whenever they changed and then
    // pushed them over each other.
}

double MDIForm1::twipsPerPixel() const
{
    const QScreen* s = screen();
    const double dpi = s ? s->logicalDotsPerInch() : 96.0;
    // Twips are 1/1440 inch: at 96 dpi one pixel is 15 twips. A missing screen or a DPI of 0 falls
    // back to 96.
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

void MDIForm1::Load(const QString& commandLine)
{
    // Stays set until onTimer1, so resizeEvent and changeEvent leave the child windows alone
    // during start-up.
    m_state.formLoading = true;
    LoadFormTexts(this);
    Size_Form();
    m_state.customerName = CustomerFromCommandLine(commandLine);
    DeriveDatabasePaths(m_state);
    if (!m_state.customerName.isEmpty()) {
        // Started for one customer, the options and backup entries are disabled and the title gets
        // the customer's name.
        findChild<QAction*>(QStringLiteral("mnuoptions"))->setEnabled(false);
        findChild<QAction*>(QStringLiteral("mnubackup"))->setEnabled(false);
        setWindowTitle(windowTitle() + QStringLiteral(" [") + m_state.customerName + QStringLiteral("]"));
    }
    ReadLocaleFormats(m_state);
    WriteRegistryRecord(m_state);
    if (HasFlag(16)) {
        findChild<QMenu*>(QStringLiteral("mnuresedit"))->menuAction()->setVisible(true);
        // The texts are loaded again only when the resource database was prepared, so the menus
        // pick up its captions.
        if (PrepareResourceDatabase(m_state)) {
            LoadFormTexts(this);
        }
    }
    findChild<QAction*>(QStringLiteral("mnuimport"))->setEnabled(true);
    findChild<QAction*>(QStringLiteral("selprt"))->setVisible(true);
    if (m_state.settings.dataPathValid) {
        // An empty text means the databases opened.
        const QString problem = OpenDatabases(m_state);
        if (m_state.settings.dataPathValid && !problem.isEmpty()) {
            // The system database opened but the master data did not: say so and let
            // the user point the program at a usable folder.
            ShowMsg(GetResText(4951) + QStringLiteral("\n\n") + problem, GetResText(1002), MsgIcon::Warning);
            // With the path now invalid, onTimer1 opens the options window for first setup instead
            // of the start windows.
            m_state.settings.dataPathValid = false;
        }
        warnOfNetworkFolder();
        ReadScaleModel(m_state);
    } else {
        QCoreApplication::processEvents();
    }
    updateStatusPanels();
    // The timer runs after Load returns, so onTimer1 opens its windows once the event loop is
    // running.
    m_timer1->start(500);
}

void MDIForm1::warnOfNetworkFolder()
{
    // The embedded engine's locks do not hold on network file systems.
    if (!m_state.settings.server.isEmpty() || !m_state.settings.dataPathValid) {
        return;
    }
    const QString folder = DataFolder(m_state);
    const QString fs = datastore::NetworkFileSystem(folder);
    // NetworkFileSystem gives an empty string for a local folder; otherwise its text goes into the
    // warning with the folder.
    if (!fs.isEmpty()) {
        ShowMsg(GetResText(4850).arg(folder, fs), GetResText(1002), MsgIcon::Warning);
    }
}

void MDIForm1::onTimer1()
{
    m_state.formLoading = false;
    if (m_state.settings.dataPathValid) {
        // Each start window opens only when the program has that window.
        if (HasWindow(windows::frmAUpdate)) {
            OpenWindow(windows::frmAUpdate, {}, true);
        }
        if (HasWindow(windows::frmConsole)) {
            OpenWindow(windows::frmConsole);
        }
    } else {
        m_state.firstSetup = true;
        openOptions();
    }
    // Import and the second export entry become visible only after start-up.
    findChild<QAction*>(QStringLiteral("mnuimport"))->setVisible(true);
    findChild<QAction*>(QStringLiteral("mnuexport1"))->setVisible(true);
    emit startTimerDone();
}

void MDIForm1::openOptions()
{
    SetTopForm(1);
    OpenWindow(windows::Form1);
}

void MDIForm1::openFolder(const QString& path)
{
    // mkpath creates the folder and its parents first, so opening does not fail on a folder not
    // made yet.
    QDir().mkpath(path);
    OpenInDesktop(path);
}

void MDIForm1::ShowHelpForWindowInFront()
{
    // The fallback order is focus widget, then modal dialog, then the active MDI child, then the
    // active window, and this window last.
    QWidget* front = QApplication::focusWidget();
    if (!front) {
        front = QApplication::activeModalWidget();
    }
    if (!front && m_mdi->activeSubWindow()) {
        front = m_mdi->activeSubWindow()->widget();
    }
    if (!front) {
        front = QApplication::activeWindow() ? QApplication::activeWindow() : this;
    }
    ShowHelpTopic(front, HelpTopicOf(front));
}

// Keeps a saved window rectangle reachable. The rectangle is kept as it is when some screen holds
// at least 100 px by 15 px of its 30 px title strip and does not start below its top. Otherwise it
// is moved onto the screen it overlaps most and shrunk to fit. Example: (100, -50, 800, 600) on a
// 1920×1040 screen at 0,0 starts above the screen, overlaps it by 800×550, and comes back as (100,
// 0, 800, 600).
QRect VisibleWindowRect(const QRect& saved, const QList<QRect>& screens)
{
    if (screens.isEmpty()) {
        return saved;
    }
    // Where the title bar can be grabbed the window stays as the user left it.
    constexpr int TitleHeight = 30;
    constexpr int GrabWidth = 100;
    for (const QRect& each : screens) {
        const QRect title = each.intersected(QRect(saved.left(), saved.top(), saved.width(), TitleHeight));
        if (saved.top() >= each.top() && title.width() >= GrabWidth && title.height() >= TitleHeight / 2) {
            return saved;
        }
    }
    // With no overlap on any screen the first screen is used.
    QRect screen = screens.first();
    qint64 best = 0;
    for (const QRect& each : screens) {
        const QRect overlap = each.intersected(saved);
        const qint64 area = overlap.isValid() ? qint64(overlap.width()) * overlap.height() : 0;
        if (area > best) {
            best = area;
            screen = each;
        }
    }
    QRect r = saved;
    r.setSize(saved.size().boundedTo(screen.size()));
    // The upper bound keeps the right edge on screen: an 800 px wide window on a 1920 px screen
    // gets a left edge between 0 and 1120.
    r.moveLeft(qBound(screen.left(), r.left(), screen.left() + screen.width() - r.width()));
    r.moveTop(qBound(screen.top(), r.top(), screen.top() + screen.height() - r.height()));
    return r;
}

void MDIForm1::Size_Form()
{
    // A minimized, maximized or full-screen window keeps its state and is not placed.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        return;
    }
    const double tpp = twipsPerPixel();
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    const double w = area.width() * tpp;
    const QString position = m_state.settings.position;
    if (position != QLatin1String("?") && !position.isEmpty()) {
        // The saved position is four comma-separated twip values, divided by tpp into pixels. At
        // 15 tpp, "1500 , 1200 , 12000 , 9000" gives (100, 80, 800, 600).
        auto number
            = [&](int n) { return GetField(position, QStringLiteral(","), n).trimmed().toDouble() / tpp; };
        QRect r(qRound(number(1)), qRound(number(2)), qRound(number(3)), qRound(number(4)));
        if (r.width() > 0 && r.height() > 0) {
            QList<QRect> screens;
            for (const QScreen* each : QGuiApplication::screens()) {
                screens << each->availableGeometry();
            }
            r = VisibleWindowRect(r, screens);
            move(r.topLeft());
            resize(r.size());
            return;
        }
    }
    // The browser needs room for the tree, the grid and the sales pane: a small
    // work area is filled, a larger one gets most of it, centred.
    constexpr double share = 0.85;
    const QSize wanted(qRound(area.width() * share), qRound(area.height() * share));
    // At 15 tpp a work area of 640 px or less fails the 9601-twip test and is filled. So is one
    // where 85 % falls below 1024×700: 1280×720 gives 1088×612 and is filled. 1920×1040 gives
    // 1632×884, centred.
    if (w < 9601 || wanted.width() < 1024 || wanted.height() < 700) {
        setGeometry(area);
    } else {
        resize(wanted);
        move(area.center() - QPoint(wanted.width() / 2, wanted.height() / 2));
    }
}

void MDIForm1::SavePosition()
{
    // SavePosition does nothing for a minimized window, so the last normal geometry survives;
    // CloseApplication calls it before minimizing.
    if (isMinimized()) {
        return;
    }
    const double tpp = twipsPerPixel();
    // The frame's position with the client size: what move() and resize() take back.
    const QRect g(pos(), size());
    // Pixels times tpp, written as a float, in the " , " format Size_Form reads back; 100 px at 15
    // tpp is "1500".
    auto twips = [&](int px) { return QString::number(float(px * tpp)); };
    const QString text = twips(g.left()) + QStringLiteral(" , ") + twips(g.top()) + QStringLiteral(" , ")
        + twips(g.width()) + QStringLiteral(" , ") + twips(g.height());
    m_state.settings.position = text;
    SavePositionText(m_state, text);
}

QList<QWidget*> MDIForm1::childWindows() const
{
    QList<QWidget*> result;
    for (const auto& w : m_children) {
        // Null entries are skipped, so callers only get live windows.
        if (w) {
            result << w;
        }
    }
    return result;
}

void MDIForm1::setTopForm(int action)
{
    // Only 0 and 1 are valid; other values change nothing, not even the stored state.
    if (action != 0 && action != 1) {
        return;
    }
    m_state.topFormState = action;
    // State 1 disables the setup, help and ResEditor menus, leaving the file menu usable; state 0
    // enables them again.
    const bool enable = action == 0;
    for (const char* name : { "mnusetup", "mnuhelp", "mnuresedit" }) {
        if (QMenu* menu = findChild<QMenu*>(QString::fromLatin1(name))) {
            menu->menuAction()->setEnabled(enable);
        }
    }
}

void MDIForm1::fitToMainWindow(QWidget* window)
{
    QWidget* frame = window;
    // The child sits in a frameless sub-window, and that frame is what gets sized to the whole MDI
    // viewport.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        frame = sub;
    }
    frame->setGeometry(QRect(QPoint(0, 0), m_mdi->viewport()->size()));
}

void MDIForm1::endProgram()
{
    // If any child refuses to close, the program keeps running and every later window stays open.
    if (!CloseFormsAsking()) {
        return;
    }
    CloseApplication();
    emit programEndRequested();
}

int MDIForm1::statusBarHeight() const
{
    return statusBar()->height();
}

QRect MDIForm1::clientAreaRect() const
{
    return QRect(m_mdi->mapToGlobal(QPoint(0, 0)), m_mdi->size());
}

void MDIForm1::showStatus(const QString& text)
{
    // Unchanged text is not set again. repaint paints at once, so the message shows even while
    // long work, such as closing in CloseApplication, keeps the event loop from running.
    if (m_panel1->text() != text) {
        m_panel1->setText(text);
        m_panel1->setToolTip(text);
        m_panel1->repaint();
    }
}

void MDIForm1::showChild(QWidget* window)
{
    // Null entries are pruned before the new window is appended, so the list does not keep growing
    // with them.
    m_children.removeAll(nullptr);
    m_children.append(window);
    QMdiSubWindow* sub = m_mdi->addSubWindow(window, Qt::FramelessWindowHint);
    // The sub-window deletes itself once closed.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A window destroyed on its own takes its sub-window with it, so no empty frame stays in the
    // MDI area.
    connect(window, &QObject::destroyed, sub, [sub] { sub->close(); });
    fitToMainWindow(window);
    sub->show();
    window->show();
    window->setFocus();
}

QString MDIForm1::StatusText() const
{
    return m_panel1->text();
}

void MDIForm1::resizeChildren()
{
    // Each child is refitted to the viewport and shown again, which also undoes the hiding done on
    // minimize.
    for (QWidget* w : childWindows()) {
        fitToMainWindow(w);
        w->setVisible(true);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
            sub->show();
            sub->raise();
        }
    }
    if (!childWindows().isEmpty()) {
        // The last window shown gets the focus.
        childWindows().last()->setFocus();
    }
}

void MDIForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // During start-up Size_Form moves the window before any child exists; the layout is left alone
    // until onTimer1 clears the flag.
    if (m_state.formLoading) {
        return;
    }
    resizeChildren();
    updateStatusPanels();
}

void MDIForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !m_state.formLoading) {
        // Minimizing hides the children newest first; restoring refits and shows them through
        // resizeChildren.
        if (isMinimized()) {
            const auto children = childWindows();
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                (*it)->hide();
            }
        } else {
            resizeChildren();
        }
        updateStatusPanels();
    }
}

bool MDIForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Only widget targets count. The F1 press is consumed, so no control acts on it as well.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1
        && watched->isWidgetType()) {
        ShowHelpForWindowInFront();
        return true;
    }
    // Moving over the MDI background or the status bar clears the message panel.
    if (event->type() == QEvent::MouseMove && (watched == m_mdi->viewport() || watched == statusBar())) {
        showStatus(QString());
    }
    return QMainWindow::eventFilter(watched, event);
}

void MDIForm1::CloseForms()
{
    const auto children = childWindows();
    // Newest first. Each sub-window and its window are closed and the window deleted later, then
    // the list is emptied.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        QWidget* w = *it;
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
            sub->close();
        }
        w->close();
        w->deleteLater();
    }
    m_children.clear();
}

void MDIForm1::CloseApplication()
{
    // The second call, such as closeEvent after endProgram, returns at once, so the position is
    // not saved over and nothing is closed twice.
    if (m_closed) {
        return;
    }
    m_closed = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    showStatus(GetResText(1004));
    // Saved before showMinimized, because SavePosition skips a minimized window.
    SavePosition();
    showMinimized();
    auto& dbs = m_state.dbs;
    dbs.sys.close();
    dbs.data.close();
    dbs.temp.close();
    dbs.res.close();
    CloseForms();
    QApplication::restoreOverrideCursor();
}

bool MDIForm1::CloseFormsAsking()
{
    // Most recent first: an editor with unsaved changes asks before the browser goes.
    const auto children = childWindows();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // A child whose close is refused, such as an editor whose user cancels, stops the loop,
        // and the windows older than it stay open.
        if (*it && !(*it)->close()) {
            return false;
        }
    }
    return true;
}

void MDIForm1::closeEvent(QCloseEvent* event)
{
    // Once CloseApplication has run, the children are gone and nobody is asked again.
    if (!m_closed && !CloseFormsAsking()) {
        event->ignore();
        return;
    }
    CloseApplication();
    event->accept();
    emit programEndRequested();
}

} // namespace kavrel::shell
