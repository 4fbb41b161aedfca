/*
 * A browser window for the program's tables. A tree on the left lists them, and a grid on the
 * right shows the table that is picked. Some tables also get a quick-search box, and some get
 * statistics tabs with a second grid below. Shortly after construction a single-shot timer fills
 * the tree. Selecting a tree item runs nodeClick, which loads the upper grid through loadGrid.
 * When that load finishes it refreshes the statistics, so tabClick and LoadGrid2 fill the lower
 * grid. Opening or creating a record goes through OpenRecord and openRequest, which write the edit
 * request and edit mode into the shared AppState and open the editor window. The context menu's
 * copy, delete and move actions run through MenuAction and the two copy frames. The flags
 * m_treeLoading and m_loading mute the selection signals while the tree or a grid is being
 * refilled.
 */
#include "editing/gui/frmConsole.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "editing/FieldTypes.h"
#include "editing/Statistics.h"
#include "editing/gui/CopyFrame.h"
#include "editing/gui/frmStatChart.h"
#include "maintenance/TableReset.h"
#include "platform/Twips.h"
#include "shell/AppState.h"
#include "shell/EditMode.h"
#include "shell/Helpers.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MenuChoices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <functional>

namespace kavrel::editing {

using datastore::DbException;
using shell::EditMode;
using shell::GetField;
using shell::GetResText;
using shell::MenuChoice;
using shell::MsgAnswer;
using shell::MsgButtons;
using shell::MsgIcon;
using shell::ShowMsg;
using shell::ShowStatus;

namespace {

    // The browser returned by instance(). The constructor sets it, and a QPointer turns it back to
    // null once that window is destroyed.
    QPointer<frmConsole> g_instance;

    // Item data roles of the tree. The key role holds the table key, which is empty for the two
    // headings. The tag role holds "TAB;<table>;2" for tables and the heading's index for
    // headings. The icon role holds the icon name, which the expand and collapse handlers read to
    // swap pictures.
    constexpr int KeyRole = Qt::UserRole;
    constexpr int TagRole = Qt::UserRole + 1;
    constexpr int IconRole = Qt::UserRole + 2;

    // Texts of this window that the text tables do not carry elsewhere.
    constexpr int TextTableMissing = 4942;
    constexpr int TextColumnsMissing = 4943;
    constexpr int TextTableUnreadable = 4944;
    constexpr int TextReportList = 4945;
    constexpr int TextActionFailed = 4946;

    // Status-bar hint shown whenever the mouse moves over the upper grid; mouse moves over the
    // tree, caption, search box or tabs clear it again through eventFilter.
    const QString kGridHint = QString::fromUtf8("Rechte Maustaste für Auswahlmenü...");

    // Case-insensitive match of a table key against a literal, so "d05" and "D05" both count as
    // D05 everywhere below.
    bool is(const QString& table, const char* name)
    {
        return table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    }

    // Reads a grid or database value as a number: null gives 0, anything QVariant converts to
    // double is taken as it is, and other text falls back to LeadingNumber.
    double numberOf(const QVariant& value)
    {
        if (value.isNull()) {
            return 0;
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? d : double(LeadingNumber(value.toString()));
    }

    // Tree pictures: "tabelle1" is the open-folder form of "tabelle".
    QIcon treeIcon(const QString& name)
    {
        // Looks the name up in the image list. A missing "tabelle1" falls back to "I2", and any
        // picture still missing ends as "tabelle", so every tree item gets some icon.
        QIcon icon = shell::ImageListIcon(name);
        if (icon.isNull() && name == QLatin1String("tabelle1")) {
            icon = shell::ImageListIcon(QStringLiteral("I2"));
        }
        return icon.isNull() ? shell::ImageListIcon(QStringLiteral("tabelle")) : icon;
    }

    // The bar between the tree and the grids: dragging it widens the tree.
    class TreeSizer : public QWidget
    {
    public:
        // `moved` receives the horizontal mouse movement in pixels since the previous move event;
        // `released` runs when the button is let go.
        TreeSizer(QWidget* parent, std::function<void(int)> moved, std::function<void()> released)
            : QWidget(parent)
            , m_moved(std::move(moved))
            , m_released(std::move(released))
        {
            setObjectName(QStringLiteral("TreeSizer"));
            setCursor(Qt::SplitHCursor);
        }

    protected:
        // Global coordinates are used because SizeControls moves this bar along with the tree's
        // right edge while dragging, so local x would shift under the mouse.
        void mousePressEvent(QMouseEvent* event) override { m_start = event->globalPosition().toPoint().x(); }
        void mouseMoveEvent(QMouseEvent* event) override
        {
            if (event->buttons() & Qt::LeftButton) {
                const int x = event->globalPosition().toPoint().x();
                // Only the step since the last event is passed on and the start is moved to the
                // current position. For example, a press at x 300 and then moves to 310 and 315
                // report +10 and then +5.
                m_moved(x - m_start);
                m_start = x;
            }
        }
        // Fires on any release, which is when frmConsole writes the tree width into the settings.
        void mouseReleaseEvent(QMouseEvent*) override { m_released(); }

    private:
        std::function<void(int)> m_moved;
        std::function<void()> m_released;
        int m_start = 0;
    };

    // Shows the wait cursor for its lifetime and restores it on every way out, including early
    // returns and exceptions. Override cursors stack, so nested instances each undo only their
    // own.
    class BusyCursor
    {
    public:
        BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    };

} // namespace

frmConsole::frmConsole(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("frmConsole"));
    setWindowTitle(GetResText(1221).trimmed());
    // Becomes the window returned by instance() and the registered browser; the destructor undoes
    // the registration only if it is still this window.
    g_instance = this;
    shell::RegisterBrowser(this);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The toolbar must exist before any setTabsVisible call, since that function enables the
    // preview1 and chart1 actions through m_buttons.
    buildToolbar();

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TV1"));
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setMouseTracking(true);
    // The filter only serves eventFilter's clearing of the status text on mouse moves.
    m_tree->installEventFilter(this);
    // While LoadTree rebuilds the tree, selection changes are ignored. Otherwise it records
    // whether a mouse button was down, so the itemClicked that follows a click-driven change does
    // not open the table a second time.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!m_treeLoading) {
            m_clickChangedNode = QApplication::mouseButtons() != Qt::NoButton;
            nodeClick(item);
        }
    });
    // A click on the table already shown opens it afresh, as the first click did (the
    // first start selects a table without a click).
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // Opens the table again only when the click did not itself change the selection; a
        // keyboard or programmatic change was already handled by currentItemChanged.
        if (!m_clickChangedNode && !m_treeLoading && item == m_tree->currentItem()) {
            nodeClick(item);
        }
        // Reset on every click, so the next click starts without a stale flag.
        m_clickChangedNode = false;
    });
    // Expanding a heading swaps the icon to its open form and treats the heading as picked.
    // Because its key is empty, nodeClick then empties the right-hand panes.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, IconRole).toString() == QLatin1String("tabelle")) {
            item->setData(0, IconRole, QStringLiteral("tabelle1"));
            item->setIcon(0, treeIcon(QStringLiteral("tabelle1")));
        }
        if (!m_treeLoading) {
            if (m_tree->currentItem() == item) {
                nodeClick(item);
            } else {
                m_tree->setCurrentItem(item);
            }
        }
    });
    // Mirror of the expand handler: restores the closed icon and makes the collapsed heading
    // current, or reopens it when it already is.
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, IconRole).toString() == QLatin1String("tabelle1")) {
            item->setData(0, IconRole, QStringLiteral("tabelle"));
            item->setIcon(0, treeIcon(QStringLiteral("tabelle")));
        }
        if (!m_treeLoading) {
            if (m_tree->currentItem() == item) {
                nodeClick(item);
            } else {
                m_tree->setCurrentItem(item);
            }
        }
    });

    // A saved width of 0 or less makes treeWidth size the tree to its longest name instead.
    m_treeWidth = m_state.settings.treeWidth;
    m_treeSizer = new TreeSizer(
        this,
        [this](int dx) {
            // The new width is kept between 80 pixels and the window width minus 200, and never
            // below 80. For example, in a 1000-pixel window a 300-pixel tree dragged by +50
            // becomes 350. In a 250-pixel window the upper bound is max(80, 50) = 80, so the tree
            // stays at 80.
            m_treeWidth = qBound(80, treeWidth() + dx, qMax(80, width() - 200));
            SizeControls(m_layoutMode);
        },
        // kept for the next start, as the window's position is
        [this] { shell::SaveTreeWidth(m_state, m_treeWidth); });

    // Caption above the grid; title() returns its text, which nodeClick prefixes with three
    // spaces.
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("Label2"));
    QFont captionFont(QStringLiteral("Tahoma"), 12);
    captionFont.setBold(true);
    m_caption->setFont(captionFont);
    m_caption->setAutoFillBackground(true);
    QPalette captionPalette = m_caption->palette();
    captionPalette.setColor(QPalette::Window, QColor(64, 64, 64));
    captionPalette.setColor(QPalette::WindowText, Qt::white);
    m_caption->setPalette(captionPalette);
    m_caption->setMouseTracking(true);
    m_caption->installEventFilter(this);

    m_searchLabel = new QLabel(GetResText(4830), this);
    m_searchLabel->setObjectName(QStringLiteral("Label3"));
    m_searchLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("Text2"));
    m_search->setToolTip(QStringLiteral(" [PLU] Nr oder Text eingeben"));
    m_search->setMouseTracking(true);
    shell::InstallInputFilter(m_search);
    // eventFilter uses this to run the search at once on Enter and to restart the search delay on
    // every other key.
    m_search->installEventFilter(this);
    // textEdited fires only for user edits, not for clear(). Restarting the single-shot timer
    // pushes the search to 2 seconds after the last keystroke. One character alone does not start
    // it.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.size() > 1) {
            m_timer3->start(2000);
        }
    });

    m_grid = new shell::GridEX(this);
    m_grid->setObjectName(QStringLiteral("GridEX1"));
    m_grid->setGroupBoxText(GetResText(4831));
    m_grid->setAlternatingRowColors(true);
    m_grid->setRowHeadersVisible(true);
    m_grid->setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Named row styles; the row-style functions installed by setUpPresentation return these names
    // per record.
    m_grid->setRowStyle(QStringLiteral("Update"), QBrush(QColor(0, 0, 160)), QBrush(QColor(255, 255, 210)));
    m_grid->setRowStyle(
        QStringLiteral("Gesperrt"), QBrush(QColor(128, 128, 128)), QBrush(QColor(235, 235, 235)));
    m_grid->setRowStyle(QStringLiteral("STK"), QBrush(QColor(0, 110, 0)), QBrush());
    m_grid->setRowStyle(QStringLiteral("Format2"), QBrush(QColor(0, 0, 160)), QBrush());
    m_grid->setRowStyle(QStringLiteral("Format3"), QBrush(QColor(170, 0, 0)), QBrush());
    // Stays hidden until the first loadGrid shows it.
    m_grid->hide();
    connect(m_grid, &shell::GridEX::rowDoubleClicked, this, [this](int) { OpenRecord(); });
    connect(m_grid, &shell::GridEX::keyPressed, this, &frmConsole::onGridKey);
    // During loadGrid the per-row reloads are skipped, and its finish step reloads the statistics
    // once for the row that ends up current.
    connect(m_grid, &shell::GridEX::currentRowChanged, this, [this](int) {
        if (!m_loading) {
            reloadStatistics();
        }
    });
    // With a single row, clicking it does not change the current row, so currentRowChanged stays
    // silent and the statistics are reloaded here instead.
    connect(m_grid, &shell::GridEX::rowClicked, this, [this](int, Qt::MouseButton button) {
        m_state.editMode = EditMode::Browsing;
        if (button == Qt::LeftButton && m_grid->rowCount() == 1) {
            reloadStatistics();
        }
    });
    connect(m_grid, &shell::GridEX::contextMenuRequested, this, &frmConsole::ShowGridMenu);
    connect(m_grid, &shell::GridEX::mouseMovedOverGrid, this, [] { ShowStatus(kGridHint); });

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TS1"));
    // Tab index i stands for statistics number i + 1 in tabClick.
    for (const QString& caption : StatisticsTabCaptions()) {
        m_tabs->addTab(caption);
    }
    m_tabs->setMouseTracking(true);
    m_tabs->installEventFilter(this);
    m_tabs->hide();
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_loading) {
            tabClick(index);
        }
    });
    // Clicking the tab that is already current does not emit currentChanged, so this reloads that
    // tab's figures explicitly.
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (!m_loading && index == m_tabs->currentIndex()) {
            tabClick(index);
        }
    });

    m_grid2 = new shell::GridEX(this);
    m_grid2->setObjectName(QStringLiteral("GridEX2"));
    m_grid2->setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_grid2->hide();

    // Frame 1 copies a format number to a chosen target; frame 2 copies a record of the table in
    // m_copyTable. Their confirm signals lead to the two *Confirmed handlers.
    m_frame1 = new CopyFrame(CopyFrame::Kind::Format, this);
    m_frame2 = new CopyFrame(CopyFrame::Kind::Record, this);
    connect(m_frame1, &CopyFrame::copyRequested, this, &frmConsole::copyFormatConfirmed);
    connect(m_frame2, &CopyFrame::copyRequested, this, &frmConsole::copyRecordConfirmed);

    // The tree is filled 100 ms after construction, from the event loop, so the window is already
    // set up and fitted when loading starts.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(100);
    connect(m_timer1, &QTimer::timeout, this, [this] {
        LoadTree();
        m_tree->setFocus();
    });
    // Quick-search delay: started from the search box's key and edit handlers, run by
    // onSearchTimer.
    m_timer3 = new QTimer(this);
    m_timer3->setObjectName(QStringLiteral("Timer3"));
    m_timer3->setSingleShot(true);
    connect(m_timer3, &QTimer::timeout, this, &frmConsole::onSearchTimer);

    // Starts with the search row hidden, so the first layout gives its space to the grid.
    setSearchVisible(false);
    shell::FitToMainWindow(this);
    m_timer1->start();
}

frmConsole::~frmConsole()
{
    // A newer browser may have registered itself meanwhile; only this window's own registration is
    // removed.
    if (shell::Browser() == this) {
        shell::RegisterBrowser(nullptr);
    }
}

// Replaceable chart hook used by ChartStatistics. The default shows a modal frmStatChart and
// returns once it is closed.
std::function<void(const QList<StatisticsPoint>&, const QString&, bool, QWidget*)> frmConsole::openChart
    = [](const QList<StatisticsPoint>& points, const QString& title, bool withQuantity, QWidget* parent) {
          frmStatChart window(points, title, withQuantity, parent);
          window.exec();
      };

// Null when no browser exists or the last one has been destroyed.
frmConsole* frmConsole::instance()
{
    return g_instance.data();
}

void frmConsole::buildToolbar()
{
    // Each key names the action object, its entry in m_buttons and its branch in onToolbar; the
    // picture names the image-list icon.
    struct Button
    {
        const char* key;
        const char* picture;
        QString caption;
    };
    const QList<Button> buttons = {
        { "exit", "exit", GetResText(1053) + QStringLiteral("  ") },
        { "preview", "preview", GetResText(1115) + QStringLiteral("  ") },
        { "preview1", "preview", GetResText(1115) + QLatin1Char(' ') + GetResText(2248) },
        { "chart1", "statistik", GetResText(3954) + QStringLiteral("  ") },
        { "send", "send", GetResText(1232) + QStringLiteral("  ") },
        { "report", "schnell", GetResText(1135) + QStringLiteral("  ") },
        { "help", "help", GetResText(1116) + QStringLiteral("  ") },
    };
    for (const Button& b : buttons) {
        const QString key = QString::fromLatin1(b.key);
        QIcon icon = shell::ImageListIcon(QString::fromLatin1(b.picture));
        // The report button uses the "log" picture when the image list has no "schnell".
        if (icon.isNull() && key == QLatin1String("report")) {
            icon = shell::ImageListIcon(QStringLiteral("log"));
        }
        QAction* action = m_toolbar->addAction(icon, b.caption);
        action->setObjectName(key);
        connect(action, &QAction::triggered, this, [this, key] { onToolbar(key); });
        m_buttons.insert(key, action);
    }
    // Both statistics actions stay disabled until setTabsVisible shows the tabs.
    m_buttons.value(QStringLiteral("preview1"))->setEnabled(false);
    m_buttons.value(QStringLiteral("chart1"))->setEnabled(false);
}

// ----- layout -------------------------------------------------------------

void frmConsole::SizeControls(int mode)
{
    // Mode 1 gives the upper grid half of the space below the search row when tabs are shown; any
    // other mode gives it two thirds. The mode is stored so that resizes and sizer drags keep it.
    m_layoutMode = mode;
    // Falls back to the platform default when the widget reports no logical DPI, so twip sizes
    // never divide by zero.
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : platform::DefaultDpi;
    auto px = [dpi](double twips) { return platform::TwipsToPixels(twips, dpi); };
    const int top = m_toolbar->sizeHint().height();
    m_toolbar->setGeometry(0, 0, width(), top);
    const int tree = treeWidth();
    // The tree fills the height below the toolbar, and the 5-pixel sizer sits directly on its
    // right edge.
    m_tree->setGeometry(0, top, tree, qMax(0, height() - top));
    m_treeSizer->setGeometry(tree, top, 5, qMax(0, height() - top));
    const int left = tree + 5;
    const int right = qMax(0, width() - left);
    int y = top;
    // Caption row 400 twips high, which is about 27 pixels at 96 dpi.
    m_caption->setGeometry(left, y, right, px(400));
    y += px(400);
    if (m_searchVisible) {
        // The search row is at least 330 twips (22 pixels at 96 dpi) or the box's own hint height.
        // Its width stays between 50 pixels and 4000 twips (about 267 pixels at 96 dpi).
        const int h = qMax(px(330), m_search->sizeHint().height());
        const int labelWidth = m_searchLabel->sizeHint().width() + 6;
        m_searchLabel->setGeometry(left, y + 2, labelWidth, h);
        m_search->setGeometry(left + labelWidth, y + 2, qMin(px(4000), qMax(50, right - labelWidth)), h);
        y += h + 4;
    }
    const int available = qMax(0, height() - y);
    if (m_tabsVisible) {
        // For example, 600 pixels available gives 300 for the upper grid in mode 1 and 400
        // otherwise; the tab bar follows 2 pixels lower and the second grid takes the rest.
        const int upper = mode == 1 ? available / 2 : available * 2 / 3;
        m_grid->setGeometry(left, y, right, upper);
        const int tabTop = y + upper + 2;
        const int tabHeight = m_tabs->sizeHint().height();
        m_tabs->setGeometry(left, tabTop, right, tabHeight);
        m_grid2->setGeometry(left, tabTop + tabHeight, right, qMax(0, height() - tabTop - tabHeight));
    } else {
        m_grid->setGeometry(left, y, right, available);
    }
    // The copy frames follow the new window size.
    m_frame1->centre();
    m_frame2->centre();
}

int frmConsole::treeWidth() const
{
    // A positive width comes from the settings or from dragging the sizer.
    if (m_treeWidth > 0) {
        return m_treeWidth; // as the user left it
    }
    // wide enough for the longest table name
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : platform::DefaultDpi;
    // sizeHintForColumn is protected in QTreeView but public in QAbstractItemView. The cast
    // reaches the public declaration, and the virtual call still measures the tree's column.
    const int needed
        = static_cast<const QAbstractItemView*>(m_tree)->sizeHintForColumn(0) + m_tree->indentation() + 8;
    // Clamped between 2800 twips and a third of the window, which is at least 80. When these
    // cross, qBound lets the lower bound win. For example, a 450-pixel window at 96 dpi gives a
    // maximum of 150 and a minimum of about 187, so the result is 187.
    return qBound(platform::TwipsToPixels(2800, dpi), needed, qMax(80, width() / 3));
}

void frmConsole::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout pass while a grid load is running.
    if (!m_loading) {
        SizeControls(m_layoutMode);
    }
}

void frmConsole::showEvent(QShowEvent* event)
{
    // Lays out on every show, because the window may have been resized while hidden.
    QWidget::showEvent(event);
    SizeControls(m_layoutMode);
}

void frmConsole::setSearchVisible(bool visible)
{
    // Only sets the flag and visibility; SizeControls must run afterwards to give the row space or
    // take it back.
    m_searchVisible = visible;
    m_searchLabel->setVisible(visible);
    m_search->setVisible(visible);
}

void frmConsole::setTabsVisible(bool visible)
{
    // The toolbar's lower-grid preview and chart actions follow the tabs, so they are available
    // exactly when statistics are shown.
    m_tabsVisible = visible;
    m_tabs->setVisible(visible);
    m_grid2->setVisible(visible);
    m_buttons.value(QStringLiteral("preview1"))->setEnabled(visible);
    m_buttons.value(QStringLiteral("chart1"))->setEnabled(visible);
}

// ----- tree ---------------------------------------------------------------

void frmConsole::LoadTree()
{
    BusyCursor busy;
    ShowStatus(GetResText(4832));
    // The tree is read from the sys database, so all databases are opened first if any is closed.
    ensureDatabases();
    // clear() and the fill below change the current item; the flag keeps those changes from
    // opening tables.
    m_treeLoading = true;
    m_tree->clear();
    // Headings carry an empty key, so picking one clears the panes in nodeClick, and their tag is
    // the heading's index.
    auto heading = [this](int text, int tag) {
        auto* item = new QTreeWidgetItem(m_tree, QStringList { GetResText(text) });
        item->setData(0, KeyRole, QString());
        item->setData(0, TagRole, QString::number(tag));
        item->setData(0, IconRole, QStringLiteral("tabelle"));
        item->setIcon(0, treeIcon(QStringLiteral("tabelle")));
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        return item;
    };
    QTreeWidgetItem* headings[2] = { heading(1221, 0), heading(1223, 1) };
    m_problem.clear();
    if (datastore::Database* sys = m_state.dbs.sys.get()) {
        try {
            // entry.parent picks the heading by 1-based number (1 or 2), and the text number
            // becomes the item's caption.
            for (const TreeEntry& entry : ReadTreeEntries(*sys, m_state.scaleModel)) {
                auto* item = new QTreeWidgetItem(
                    headings[entry.parent - 1], QStringList { GetResText(entry.nameNumber) });
                item->setData(0, KeyRole, entry.table);
                item->setData(0, TagRole, QStringLiteral("TAB;") + entry.table + QStringLiteral(";2"));
                item->setData(0, IconRole, entry.icon);
                item->setIcon(0, treeIcon(entry.icon));
            }
        } catch (const DbException& e) {
            // Read errors do not stop the window: the tree keeps its headings and the text goes
            // into m_problem.
            m_problem = GetResText(TextTableUnreadable).arg(QStringLiteral("data"), e.description());
        }
    } else {
        m_problem = GetResText(TextTableUnreadable).arg(QStringLiteral("data"), m_state.dbs.sys.path);
    }
    headings[0]->setExpanded(true);
    headings[1]->setExpanded(true);
    // A rebuild (after a scale was saved, a transfer, a cleanup) keeps the table the
    // user works in; the first start opens the first table instead of an empty pane.
    QTreeWidgetItem* select = headings[0]->childCount() > 0 ? headings[0]->child(0) : headings[0];
    // The folder entries are never reselected, since selecting one opens a file manager rather
    // than a table.
    const QString keep = is(m_state.currentTableKey, "EXP1") || is(m_state.currentTableKey, "EXP2")
        ? QString() // folder entries open a file manager, not a table
        : m_state.currentTableKey;
    for (QTreeWidgetItem* heading : headings) {
        // Keys are compared without case, and when two items carry the same key, the last one
        // wins.
        for (int i = 0; !keep.isEmpty() && i < heading->childCount(); ++i) {
            if (heading->child(i)->data(0, KeyRole).toString().compare(keep, Qt::CaseInsensitive) == 0) {
                select = heading->child(i);
            }
        }
    }
    // Clearing the selection while still muted guarantees that the setCurrentItem below is a real
    // change. It therefore emits currentItemChanged, and no mouse button is down, so nodeClick
    // loads the selected table.
    m_tree->setCurrentItem(nullptr);
    m_treeLoading = false;
    m_tree->setCurrentItem(select);
    m_tree->setFocus();
    // The tree has its final content now, so an automatic width can be measured.
    SizeControls(m_layoutMode); // the tree's width follows its longest name
    ShowStatus(QString());
    showProblem();
}

void frmConsole::nodeClick(QTreeWidgetItem* item)
{
    // The statistics of the previous table are dropped before anything new loads.
    ClearTabs();
    m_frame1->hide();
    m_frame2->hide();
    const QString key = item ? item->data(0, KeyRole).toString() : QString();
    // Stored in the shared state so that a later LoadTree rebuild can select the same table again.
    m_state.currentTableKey = key;
    m_grid->unbind();
    setSearchVisible(false);
    m_problem.clear();
    // A heading or no item: caption, both grids and tabs are emptied, and the plain layout is
    // used.
    if (key.isEmpty()) {
        m_caption->clear();
        m_grid->clear();
        m_grid->hide();
        m_grid2->clear();
        setTabsVisible(false);
        SizeControls(0);
    } else {
        m_caption->setText(QStringLiteral("   ") + item->text(0));
        setTabsVisible(false);
        // WAG shows statistics tabs under a half-height grid and reads selector 2.
        if (is(key, "WAG")) {
            setTabsVisible(true);
            SizeControls(1);
            LoadGrid(QStringLiteral("WAG"), QString(), 2);
        } else if (is(key, "D05") || is(key, "D55")) {
            // A search still pending for the previous table must not fire against this one, so the
            // timer stops and the box is emptied with its signals blocked.
            m_timer3->stop();
            setSearchVisible(true);
            {
                const QSignalBlocker block(m_search);
                m_search->clear();
            }
            setTabsVisible(true);
            SizeControls(1);
            LoadGrid(key, QString(), 2);
            m_search->setFocus();
        } else if (is(key, "D99") || is(key, "D08")) {
            m_timer3->stop();
            setSearchVisible(true);
            {
                const QSignalBlocker block(m_search);
                m_search->clear();
            }
            SizeControls(0);
            LoadGrid(key, QString(), 2);
        } else if (is(key, "EXP1") || is(key, "EXP2")) {
            m_caption->clear();
            m_grid->hide();
            QString folder = shell::StripTrailingBackslash(m_state.programPath);
            if (is(key, "EXP2")) {
                folder = QDir(folder).filePath(QStringLiteral("Backup"));
            }
            shell::OpenInDesktop(folder);
        } else if (is(key, "D01")) {
            SizeControls(0);
            LoadGrid(QStringLiteral("D01"), QString(), 1);
        } else {
            // The selector is the third field of the item's tag. For example, "TAB;D20;2" loads
            // D20 with selector 2.
            SizeControls(0);
            LoadGrid(
                key, QString(), GetField(item->data(0, TagRole).toString(), QStringLiteral(";"), 3).toInt());
        }
    }
    m_buttons.value(QStringLiteral("preview1"))->setEnabled(m_tabsVisible);
    m_buttons.value(QStringLiteral("chart1"))->setEnabled(m_tabsVisible);
    ShowStatus(QString());
    showProblem();
    // Loading the grid may have moved focus, so the search box gets it back whenever it is shown.
    if (m_searchVisible) {
        m_search->setFocus();
    }
    // Leaving the edit mode on Browsing means a later double-click opens the row for change, not
    // as a new record.
    m_state.editMode = EditMode::Browsing;
}

// ----- upper grid -----------------------------------------------------------

QString frmConsole::gridTable() const
{
    // The grid's tag is "<table>;<selector>". For example, "D05;2" gives table "D05" here and
    // selector 2 in gridSelector. An untagged grid gives "" and 0.
    return GetField(m_grid->tag(), QStringLiteral(";"), 1);
}

QString frmConsole::searchBoxText() const
{
    return m_search->text();
}

int frmConsole::gridSelector() const
{
    return GetField(m_grid->tag(), QStringLiteral(";"), 2).toInt();
}

void frmConsole::ensureDatabases()
{
    // Any closed database triggers opening all of them.
    if (!m_state.dbs.data.open || !m_state.dbs.sys.open || !m_state.dbs.sales.open) {
        try {
            shell::OpenDatabases(m_state);
        } catch (...) {
            // what could not be opened is reported by the load that needs it
        }
    }
}

void frmConsole::showProblem()
{
    if (!m_problem.isEmpty()) {
        ShowStatus(m_problem);
    }
}

void frmConsole::LoadGrid(const QString& table, const QString& filter, int selector)
{
    // Plain filter text becomes an SqlFilter with no bound parameters.
    loadGrid(table, SqlFilter { filter, {} }, selector);
}

void frmConsole::loadGrid(const QString& table, const SqlFilter& filter, int selector)
{
    BusyCursor busy;
    ShowStatus(GetResText(1460));
    // Mutes statistics reloads and resize layouting until the finish step below resets the flag.
    m_loading = true;
    m_problem.clear();
    ensureDatabases();
    m_grid->clear();
    // Tagged before anything can fail, so gridTable and gridSelector name this table even when
    // loading ends early.
    m_grid->setTag(table + QLatin1Char(';') + QString::number(selector));
    // Rebuilt only for D16 in setUpPresentation; other tables keep the map empty.
    m_formatNames.clear();

    // Every way out of the load must run this, or m_loading would keep statistics and layout
    // muted.
    auto finish = [this] {
        m_loading = false;
        // The sales pane follows the row the grid now shows, not the one before.
        reloadStatistics();
        ShowStatus(QString());
        showProblem();
    };

    datastore::Database* data = m_state.dbs.data.get();
    // D14, D17 and D20 are filled with their default records (in ResetToDefaults mode) each time
    // they are shown; a failure is reported but the table still loads.
    if (data && (is(table, "D14") || is(table, "D17") || is(table, "D20")) && data->hasTable(table)) {
        try {
            maintenance::FillDefaultRecords(*data, maintenance::ResetToDefaults, table);
        } catch (const DbException& e) {
            m_problem = GetResText(TextTableUnreadable).arg(table, e.description());
        }
    }
    // D01 is first built as a report list in the temporary database; the selector and tag are
    // switched to Temp so the reads below use that database.
    if (is(table, "D01")) {
        QString failed;
        try {
            if (!BuildReportList(
                    m_state.dbs, m_state.programPath, shell::WorkstationFolder(m_state), &failed)) {
                m_problem = GetResText(TextReportList).arg(failed);
            }
        } catch (const DbException& e) {
            m_problem = GetResText(TextReportList).arg(e.description());
        }
        selector = Selector::Temp;
        m_grid->setTag(table + QLatin1Char(';') + QString::number(selector));
    }

    // The selector picks the database. Without it, or without the table in it, an empty grid is
    // shown with a "missing" message unless an earlier problem is already stored.
    datastore::Database* db = DatabaseForSelector(m_state.dbs, selector);
    datastore::Database* sys = m_state.dbs.sys.get();
    if (!db || !db->hasTable(table)) {
        if (m_problem.isEmpty()) {
            m_problem = GetResText(TextTableMissing).arg(table);
        }
        m_grid->show();
        finish();
        return;
    }
    QList<FieldColumn> columns;
    if (sys) {
        try {
            // Column definitions come from the sys database's metadata for this table; without
            // them the grid is bound with an empty column list.
            columns = ReadGridColumns(*sys, MetadataTableFor(table));
        } catch (const DbException& e) {
            m_problem = GetResText(TextTableUnreadable).arg(QStringLiteral("field"), e.description());
        }
    }
    // Columns the table does not have are marked in `columns` and listed for the status bar.
    const QStringList missing = MarkMissingColumns(*db, table, columns);
    if (!missing.isEmpty()) {
        m_problem = GetResText(TextColumnsMissing).arg(table, missing.join(QStringLiteral(", ")));
    }
    // The query is built from the same column list that setUpColumns turns into grid columns, so
    // both agree.
    const GridQuery query = BuildGridQuery(table, columns, filter, m_state.scaleModel);
    setUpColumns(columns, table);
    try {
        m_grid->bind(*db, query.sql, query.params);
    } catch (const DbException& e) {
        m_problem = GetResText(TextTableUnreadable).arg(table, e.description());
    }
    // Row styles and group captions are installed after binding, when the grid's columns are
    // final.
    setUpPresentation(table);
    m_grid->show();
    // Selecting the first row emits currentRowChanged, which is still muted; finish reloads the
    // statistics for it.
    if (m_grid->rowCount() > 0) {
        m_grid->setCurrentRow(0);
    }
    // D16 starts with its groups collapsed.
    if (is(table, "D16")) {
        m_grid->collapseAll();
    }
    finish();
}

void frmConsole::setUpColumns(const QList<FieldColumn>& columns, const QString& table)
{
    Q_UNUSED(table);
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : platform::DefaultDpi;
    shell::GridColumnSet set;
    QString groupKey;
    Qt::SortOrder groupOrder = Qt::AscendingOrder;
    QList<shell::GridSortKey> sortKeys;
    for (const FieldColumn& c : columns) {
        shell::GridColumn column;
        // A column without a database name gets a positional key. For example, the third such
        // column of the set becomes "Col3".
        column.key = c.dbfname.isEmpty() ? QStringLiteral("Col%1").arg(set.size() + 1) : c.dbfname;
        // A positive caption number is looked up in the text tables; otherwise the stored caption
        // is used.
        column.caption = c.captionNumber > 0 ? GetResText(c.captionNumber) : c.caption;
        column.alignment = shell::GridAlignment(c.align);
        column.fieldNr = c.fieldNr;
        column.type = c.type;
        if (c.type == FieldType::Decimal || c.type == FieldType::Decimal111) {
            column.format = QStringLiteral("0.00"); // stored as the amount itself, shown as it is
        } else if (c.type == FieldType::CheckBox) {
            column.checkBox = true;
        }
        // Widths are stored in twips; 0 leaves the grid's own width.
        if (c.width != 0) {
            column.width = platform::TwipsToPixels(c.width, dpi);
        }
        // Replaces stored codes with the texts of the column's value table.
        if (c.valueList && !c.valueTable.isEmpty()) {
            try {
                for (const auto& entry : ReadValueList(m_state.dbs, c.valueTable)) {
                    column.valueList.add(entry.first, entry.second);
                }
            } catch (const DbException&) {
                // the codes stay visible when the list is missing
                if (m_problem.isEmpty()) {
                    m_problem = GetResText(TextTableMissing).arg(c.valueTable);
                }
            }
        }
        // `FieldNr` names the grid column of the group and sort keys.
        if (c.group && groupKey.isEmpty()) {
            groupKey = c.fieldNr >= 1 && c.fieldNr <= columns.size() ? columns.at(c.fieldNr - 1).dbfname
                                                                     : c.dbfname;
            // A negative group sort gives descending groups; zero or positive gives ascending.
            groupOrder = c.groupSort < 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
        }
        // Each column with a nonzero sort adds a key in column order, and a negative value makes
        // it descending.
        if (c.sort != 0) {
            const QString key = c.fieldNr >= 1 && c.fieldNr <= columns.size()
                ? columns.at(c.fieldNr - 1).dbfname
                : c.dbfname;
            sortKeys.append({ key, c.sort < 0 ? Qt::DescendingOrder : Qt::AscendingOrder });
        }
        set.append(column);
    }
    m_grid->setColumns(set);
    if (!groupKey.isEmpty()) {
        m_grid->setGroupBy(groupKey, groupOrder);
    }
    if (!sortKeys.isEmpty()) {
        m_grid->setSortKeys(sortKeys);
    }
}

void frmConsole::setUpPresentation(const QString& table)
{
    const QString t = table.toUpper();
    if (t == QLatin1String("D05") || t == QLatin1String("D55")) {
        // The column numbers are 1-based, so D05 reads its locked flag from value 8 and its update
        // flag from value 9, and D55 reads them one column further right. A locked row shows
        // "Gesperrt" even when its update flag is set.
        const int updateColumn = t == QLatin1String("D05") ? 10 : 11;
        const int lockedColumn = updateColumn - 1;
        m_grid->setRowStyleFor([updateColumn, lockedColumn](const shell::GridRecord& r) {
            if (numberOf(r.value(lockedColumn - 1)) != 0) {
                return QStringLiteral("Gesperrt");
            }
            return numberOf(r.value(updateColumn - 1)) != 0 ? QStringLiteral("Update") : QString();
        });
    } else if (t == QLatin1String("D16")) {
        // D16 rows whose sixth value is nonzero show in the "STK" style.
        m_grid->setRowStyleFor([](const shell::GridRecord& r) {
            return numberOf(r.value(5)) != 0 ? QStringLiteral("STK") : QString();
        });
    } else if (t == QLatin1String("KUN")) {
        // KUN styles by the column named Status: 2 gives "Format2", 3 gives "Format3", and any
        // other value gives the plain style.
        m_grid->setRowStyleFor([](const shell::GridRecord& r) {
            const int status = int(numberOf(r.value(QStringLiteral("Status"))));
            return status == 2 ? QStringLiteral("Format2")
                : status == 3  ? QStringLiteral("Format3")
                               : QString();
        });
    } else {
        // An empty function removes the previous table's styling.
        m_grid->setRowStyleFor({});
    }

    if (t == QLatin1String("D16")) {
        if (datastore::Database* data = m_state.dbs.data.get()) {
            try {
                // D16 groups are captioned with the format names from D14 (F1 number, F2 name).
                // For example, group value 3 with name "A" shows "3 - A", and an unknown number
                // keeps the grid's own caption.
                auto rs = data->openRecordset(
                    QStringLiteral("select F1, F2 from D14"), datastore::RecordsetType::Snapshot);
                for (; !rs->eof(); rs->moveNext()) {
                    m_formatNames.insert(qint64(numberOf(rs->value(0))), rs->value(1).toString());
                }
            } catch (const DbException&) {
                // without the format names the column shows the numbers
            }
        }
        m_grid->setGroupCaption([this](const QVariant& value, const QString& caption) {
            const auto it = m_formatNames.constFind(qint64(numberOf(value)));
            return it == m_formatNames.constEnd() ? caption : value.toString() + QStringLiteral(" - ") + *it;
        });
    } else if (t == QLatin1String("D25")) {
        // D25 groups show text 3112 followed by the group value minus one. For example, group 5
        // shows that text followed by 4.
        m_grid->setGroupCaption([](const QVariant& value, const QString&) {
            return GetResText(3112) + QLatin1Char(' ') + QString::number(qint64(numberOf(value)) - 1);
        });
    } else {
        m_grid->setGroupCaption({});
    }
    // BUK group footers sum the sixth and seventh columns; tables with fewer than seven columns
    // get no footers.
    if (t == QLatin1String("BUK") && m_grid->columns().size() >= 7) {
        m_grid->setGroupFooter(m_grid->columns().at(5).key, shell::GridAggregate::Sum);
        m_grid->setGroupFooter(m_grid->columns().at(6).key, shell::GridAggregate::Sum);
    }
}

GridRow frmConsole::currentRow() const
{
    GridRow row;
    // No current row gives an empty row, which callers read as "nothing selected".
    if (m_grid->currentRow() < 0) {
        return row;
    }
    // One value per grid column, in column order, so row.at(0) is the first column.
    for (int i = 0; i < m_grid->columns().size(); ++i) {
        row.append(m_grid->currentValue(i));
    }
    return row;
}

QString frmConsole::title() const
{
    // Includes the three leading spaces nodeClick puts before the tree text.
    return m_caption->text();
}

// ----- quick search ---------------------------------------------------------

void frmConsole::onSearchTimer()
{
    // Stops the timer also when Enter calls this directly, so the pending delayed search does not
    // run a second time.
    m_timer3->stop();
    const QString text = m_search->text();
    // Fewer than two characters search with empty text, which shows the table unfiltered. For
    // example, "a" shows all rows.
    ShowSearch(text.size() < 2 ? QString() : text);
}

void frmConsole::ShowSearch(const QString& text)
{
    // The timer fires while the user may already be elsewhere; the focus stays there.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    ensureDatabases();
    // The grouping before the reload is restored afterwards in ascending order, because loading
    // sets the grouping anew from the metadata.
    const QString groupKey = m_grid->groupKey();
    const QString table = gridTable();
    int selector = gridSelector();
    // An untagged selector 0 searches the data database.
    if (selector == 0) {
        selector = Selector::Data;
    }
    if (table.isEmpty()) {
        return;
    }
    // The table decides which columns SearchFilter searches; empty text gives the filter of the
    // whole table.
    const SqlFilter filter = SearchFilter(table, text);
    if (text.isEmpty()) {
        m_grid->unbind();
    }
    loadGrid(table, filter, selector);
    if (!groupKey.isEmpty()) {
        m_grid->setGroupBy(groupKey, Qt::AscendingOrder);
    }
    // Focus goes back to where it was unless that was the search box or is now hidden; otherwise
    // the search box takes it.
    if (focused && focused != m_search && focused->isVisible()) {
        focused->setFocus();
    } else if (m_search->isVisible()) {
        m_search->setFocus();
    }
}

void frmConsole::Search(int startRow, int column, int condition)
{
    // Finds the first row from startRow whose 1-based `column` equals m_state.searchText. A
    // numeric search text is compared as a number first, then as trimmed text without case. For
    // example, "12" matches 12.0 and " 12 ". With no match, the current row and m_foundRow stay
    // unchanged.
    Q_UNUSED(condition); // the grid's find condition 0: equal
    const QString wanted = m_state.searchText.trimmed();
    bool numeric = false;
    const double wantedNumber = wanted.toDouble(&numeric);
    const int rows = m_grid->rowCount();
    for (int row = qMax(0, startRow); row < rows; ++row) {
        const QVariant value = m_grid->value(row, column - 1);
        bool match = false;
        if (numeric) {
            bool ok = false;
            const double d = value.toDouble(&ok);
            match = ok && d == wantedNumber;
        }
        if (!match) {
            match = value.toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
        }
        if (match) {
            m_grid->setCurrentRow(row);
            m_foundRow = row;
            return;
        }
    }
}

// ----- opening records ------------------------------------------------------

void frmConsole::OpenRecord()
{
    const QString table = gridTable();
    if (table.isEmpty()) {
        return;
    }
    // For a new record the shared state also names the table it belongs to.
    if (m_state.editMode == EditMode::New) {
        m_state.newRecordTable = table;
    }
    // BuildOpenRequest decides from table, row, selector, title and mode whether to open a window,
    // show a message or do nothing.
    openRequest(BuildOpenRequest(table, currentRow(), gridSelector(), title(), m_state.editMode));
}

void frmConsole::openRequest(const OpenRequest& request)
{
    // Cleared first, so a message or a refusal leaves no stale request for the next editor.
    m_state.editRequest.clear();
    switch (request.action) {
    case OpenRequest::Action::None:
        return;
    case OpenRequest::Action::Message:
        ShowMsg(GetResText(request.textNumber), GetResText(1001),
            request.warningIcon ? MsgIcon::Warning : MsgIcon::None);
        return;
    case OpenRequest::Action::Open:
        break;
    }
    BusyCursor busy;
    m_state.editRequest = request.editRequest;
    m_state.editMode = request.editMode;
    // Marks a child form as on top for the duration; it is reset at once when the window cannot be
    // opened.
    shell::SetTopForm(1);
    if (!openWindow(request.window)) {
        shell::SetTopForm(0);
    }
}

bool frmConsole::openWindow(const QString& name)
{
    // For an unknown window the normal cursor is restored while OpenWindow shows its notice. The
    // wait cursor is then set again so the caller's BusyCursor still has one to remove. The result
    // is false.
    if (!shell::HasWindow(name)) {
        QApplication::restoreOverrideCursor();
        shell::OpenWindow(name); // tells the user that the function is not available yet
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return false;
    }
    return shell::OpenWindow(name);
}

void frmConsole::onGridKey(QKeyEvent* event, bool* accepted)
{
    // Setting *accepted stops the grid from also handling the key.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        *accepted = true;
        OpenRecord();
        break;
    case Qt::Key_Insert:
        // Insert is left to the grid when the table offers no new records here.
        if (!newAllowed()) {
            break;
        }
        *accepted = true;
        m_state.editMode = EditMode::New;
        m_state.newRecordTable = gridTable();
        OpenRecord();
        break;
    case Qt::Key_F2:
        *accepted = true;
        // F2 is "Neu" wherever the grid's menu offers it, whether or not the menu was shown
        if (m_newVisible || newAllowed()) {
            m_state.editMode = EditMode::New;
            m_state.newRecordTable = gridTable();
            OpenRecord();
        } else {
            PreviewGrid(false);
        }
        break;
    default:
        break;
    }
}

// Uses the context menu's "new" decision for the current row's first value, with the empty-table
// check skipped.
bool frmConsole::newAllowed() const
{
    const QString table = gridTable();
    if (table.isEmpty()) {
        return false;
    }
    const GridRow row = currentRow();
    // what the context menu offers for the row, without asking for the empty-table case
    return GridMenuFor(table, row.isEmpty() ? QVariant() : row.at(0), false).newEntry;
}

void frmConsole::keyPressEvent(QKeyEvent* event)
{
    // Reaches here only for F2 presses that no child widget has consumed.
    if (event->key() == Qt::Key_F2 && m_grid->isVisible()) {
        PreviewGrid(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frmConsole::eventFilter(QObject* watched, QEvent* event)
{
    // The grid shows its own hint on mouse moves; moving over these widgets clears the status
    // instead.
    if (event->type() == QEvent::MouseMove
        && (watched == m_tree || watched == m_caption || watched == m_search || watched == m_tabs)) {
        ShowStatus(QString());
    }
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // the user is done typing: no reason to wait
            onSearchTimer();
            return true;
        }
        // Any other key, including cursor keys, restarts the 2-second search delay.
        m_timer3->start(2000);
    }
    return QWidget::eventFilter(watched, event);
}

// ----- toolbar --------------------------------------------------------------

void frmConsole::onToolbar(const QString& key)
{
    if (key == QLatin1String("exit")) {
        // Only this window closes when EndProgram returns false.
        if (!shell::EndProgram()) {
            close();
        }
    } else if (key == QLatin1String("preview")) {
        PreviewGrid(false);
    } else if (key == QLatin1String("preview1")) {
        PreviewGrid(true);
    } else if (key == QLatin1String("chart1")) {
        ChartStatistics();
    } else if (key == QLatin1String("send")) {
        // Export mode 0 is set before the transfer window reads it.
        m_state.exportMode = 0;
        openWindow(shell::windows::frmUpdate);
    } else if (key == QLatin1String("report")) {
        openWindow(shell::windows::frmReport1);
    } else if (key == QLatin1String("help")) {
        shell::ShowHelpTopic(this, QStringLiteral("Programm"));
    }
}

void frmConsole::PreviewGrid(bool statistics)
{
    // true previews the statistics grid, false the upper grid; a hidden grid is not printed.
    shell::GridEX* grid = statistics ? m_grid2 : m_grid;
    if (!grid->isVisible()) {
        return;
    }
    QString header = title();
    // The statistics header adds the current row's first two values and the tab name, in the form
    // "<title> - <first> <second>  (<tab>)".
    if (statistics) {
        header += QStringLiteral(" - ") + m_grid->currentValue(0).toString() + QLatin1Char(' ')
            + m_grid->currentValue(1).toString() + QStringLiteral("  (")
            + m_tabs->tabText(m_tabs->currentIndex()) + QLatin1Char(')');
    }
    ShowStatus(GetResText(1114));
    {
        BusyCursor busy;
        // 720 twips is half an inch, which is 12.7 mm on every side.
        const double margin = 720.0 / 1440.0 * 25.4; // 720 twips
        // The normal cursor is shown while the preview dialog is open, then the wait cursor is set
        // again so the BusyCursor destructor has one to remove.
        QApplication::restoreOverrideCursor();
        grid->printPreview(header, QMarginsF(margin, margin, margin, margin));
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ShowStatus(QString());
}

// ----- statistics -----------------------------------------------------------

void frmConsole::ClearTabs()
{
    // Empties and hides the statistics; setTabsVisible also disables the preview1 and chart1
    // actions.
    m_grid2->clear();
    setTabsVisible(false);
}

void frmConsole::tabClick(int index)
{
    const QString table = gridTable();
    // Without statistics for this table, or without a current row, the lower grid is emptied so it
    // never shows another row's figures.
    if (!HasStatistics(table) || m_grid->currentRow() < 0) {
        m_grid2->clear(); // no row: no figures of another one
        return;
    }
    const QVariant key = m_grid->currentValue(0);
    // A null or zero key in the first column has no statistics either.
    if (key.isNull() || numberOf(key) == 0) {
        m_grid2->clear();
        return;
    }
    // Tab index 0 asks for statistics number 1 of the table, keyed by the row's first value.
    LoadGrid2(StatisticsName(index + 1, table), key, 0);
}

void frmConsole::ChartStatistics()
{
    // Nothing is charted unless statistics are shown and have rows.
    if (!m_tabsVisible || m_grid2->rowCount() == 0) {
        return;
    }
    QList<StatisticsRow> rows;
    bool withQuantity = false;
    for (int r = 0; r < m_grid2->rowCount(); ++r) {
        StatisticsRow row;
        for (int c = 0; c < m_grid2->columns().size(); ++c) {
            const QString key = m_grid2->columns().at(c).key;
            // The chart shows quantities when any column is named "Menge", in any case.
            withQuantity = withQuantity || key.compare(QLatin1String("Menge"), Qt::CaseInsensitive) == 0;
            row.append({ key, m_grid2->value(r, c) });
        }
        rows.append(row);
    }
    const QString title = m_caption->text().trimmed() + QStringLiteral(" - ")
        + m_tabs->tabText(m_tabs->currentIndex()).trimmed();
    // Goes through the replaceable hook, so the chart window can be swapped out.
    openChart(StatisticsChartPoints(rows), title, withQuantity, this);
}

void frmConsole::reloadStatistics()
{
    if (m_tabsVisible) {
        tabClick(m_tabs->currentIndex());
    }
}

void frmConsole::LoadGrid2(const QString& name, const QVariant& key, int selector)
{
    Q_UNUSED(selector);
    ShowStatus(GetResText(1285));
    ensureDatabases();
    m_grid2->clear();
    m_grid2->setTag(name);
    // The key is cut to a whole number. For example, "12" and 12.0 both give 12.
    const QString sql = StatisticsSql(name, qint64(numberOf(key)));
    datastore::Database* sales = m_state.dbs.sales.get();
    QString problem;
    // Without the sales database or a query, the message names TICKET for names starting with
    // "TICKET" and ITEMS otherwise.
    if (!sales || sql.isEmpty()) {
        problem = GetResText(TextTableMissing)
                      .arg(name.startsWith(QLatin1String("TICKET")) ? QStringLiteral("TICKET")
                                                                    : QStringLiteral("ITEMS"));
    } else {
        try {
            SetColumns2(name);
            m_grid2->bind(*sales, sql);
            // An empty result is cleared and retagged, so the tag still names the shown
            // statistics.
            if (m_grid2->rowCount() == 0) {
                m_grid2->clear();
                m_grid2->setTag(name);
            }
        } catch (const DbException& e) {
            m_grid2->clear();
            m_grid2->setTag(name);
            problem = GetResText(TextTableUnreadable).arg(name, e.description());
        }
    }
    // Tabs stay visible even after a failure, so the user can switch to another tab.
    setTabsVisible(true);
    // Raised above the upper grid so neither is painted over by it.
    m_tabs->raise();
    m_grid2->raise();
    if (m_grid2->rowCount() > 0) {
        m_grid2->setCurrentRow(0);
    }
    // An empty problem clears the loading text from the status bar.
    ShowStatus(problem);
}

void frmConsole::SetColumns2(const QString& name)
{
    datastore::Database* sys = m_state.dbs.sys.get();
    if (!sys) {
        return;
    }
    try {
        shell::GridFieldOptions options;
        // Value lists are read from the data database. Texts get a leading question mark, except
        // for the MWST and WGR lists.
        options.valueDb = m_state.dbs.data.get();
        options.leadingQuestionMark = true;
        options.noQuestionMarkTables = { QStringLiteral("MWST"), QStringLiteral("WGR") };
        options.dpi = logicalDpiX() > 0 ? logicalDpiX() : platform::DefaultDpi;
        m_grid2->setColumnsFromField(*sys, name, options);
    } catch (...) {
        // the statistics show with plain columns
    }
}

// ----- context menu and actions ---------------------------------------------

void frmConsole::ShowGridMenu(const QPoint& globalPos)
{
    const QString table = gridTable();
    if (table.isEmpty()) {
        return;
    }
    const GridRow row = currentRow();
    bool empty = false;
    // For D05 and D55, CheckArt decides whether the menu should be the one for an empty table.
    if ((is(table, "D05") || is(table, "D55")) && m_state.dbs.data.get()) {
        try {
            empty = CheckArt(*m_state.dbs.data, table);
        } catch (const DbException&) {
            // unreadable: the menu is the one of a filled table
        }
    }
    // GridMenuFor decides from table, the row's first value and emptiness whether a menu appears
    // and which entries it offers.
    const GridMenu entries = GridMenuFor(table, row.isEmpty() ? QVariant() : row.at(0), empty);
    if (!entries.show) {
        return;
    }
    QMenu* menu = shell::PopupMenu(QStringLiteral("mnugrid"));
    if (!menu) {
        return;
    }
    // Toggles entries by object name; names the menu lacks are skipped.
    auto set = [menu](const char* name, bool visible) {
        if (auto* action = menu->findChild<QAction*>(QString::fromLatin1(name))) {
            action->setVisible(visible);
        }
    };
    set("mnugridchange", !row.isEmpty());
    set("mnugridcancel", true);
    set("mnugridnew", entries.newEntry);
    set("mnugriddelete", entries.del);
    set("mnugridprint", entries.print);
    set("mnukopieren", entries.copy);
    set("mnugridexport", entries.move);
    set("mnugridset", entries.config);
    // Kept for F2 in onGridKey, which follows the menu shown last.
    m_newVisible = entries.newEntry;
    const int choice = shell::ShowPopupMenu(QStringLiteral("mnugrid"), globalPos);
    // Reset before acting on the choice, since the actions below may read the shared choice.
    m_state.menuChoice = MenuChoice::Cancel;
    MenuAction(choice);
}

void frmConsole::MenuAction(int choice)
{
    const QString table = gridTable();
    const GridRow row = currentRow();
    const QVariant column1 = row.isEmpty() ? QVariant() : row.at(0);
    switch (choice) {
    case MenuChoice::GridChange:
        m_state.editMode = EditMode::Change;
        OpenRecord();
        break;
    case MenuChoice::GridNew:
        m_state.editMode = EditMode::New;
        m_state.newRecordTable = table;
        OpenRecord();
        break;
    case MenuChoice::GridCopy:
        if (is(table, "D14")) {
            CopyFormat(column1);
        } else if (is(table, "D05") || is(table, "D55")) {
            // The copy frame preselects the article type of the source article, found by its
            // position in the flag table.
            qint64 type = 0;
            QStringList types;
            try {
                type = ArticleTypeOf(*m_state.dbs.data, table, qint64(numberOf(column1)));
                types = LoadFlagTable(*m_state.dbs.data);
            } catch (const DbException&) {
                // unreadable: the copy starts on the first article type
            }
            CopyArt(column1, FlagIndexOf(types, type));
        } else if (is(table, "D30")) {
            CopyRezept(column1);
        } else if (is(table, "D31") || is(table, "D08")) {
            CopyHinweis(column1);
        } else if (is(table, "WAG")) {
            // WAG records use the record frame with the WAG copy texts.
            m_copyTable = QStringLiteral("WAG");
            const CopyDialogTexts texts = CopyTextsFor(m_copyTable);
            m_frame2->open(texts.caption, texts.fromLabel, texts.toLabel, ColumnText({ column1 }, 1));
        }
        break;
    case MenuChoice::GridPrint: {
        // Tables without a report request get a message instead of a report.
        const QString request = ReportRequestFor(table);
        if (request.isEmpty()) {
            ShowMsg(GetResText(4950), GetResText(1001));
            break;
        }
        BusyCursor busy;
        m_state.reportRequest = request;
        shell::SetTopForm(1);
        if (!openWindow(shell::windows::frmHTMLReport)) {
            shell::SetTopForm(0);
        }
        break;
    }
    case MenuChoice::GridMoveArticles:
        MoveArt(table);
        break;
    case MenuChoice::GridDelete:
        // D05, D55 and WAG rows are deleted after confirmation, and the grid is reloaded from
        // scratch afterwards.
        if (is(table, "D05") || is(table, "D55") || is(table, "WAG")) {
            DeleteRecord(table, column1);
            LoadGrid(table, QString(), 0);
        } else if (is(table, "D20")) {
            // D20 keys below 11 are refused with a message. For example, 10 is refused and 11 is
            // deleted.
            if (numberOf(column1) < 11) {
                ShowMsg(GetResText(4618), GetResText(1001), MsgIcon::None, MsgButtons::Ok);
            } else {
                DeleteRecord(QStringLiteral("D20"), column1);
                LoadGrid(QStringLiteral("D20"), QString(), 0);
            }
        }
        break;
    case MenuChoice::GridScaleConfig: {
        // Any previous edit request is dropped before the configuration is looked up.
        m_state.editRequest.clear();
        m_state.editMode = EditMode::Change;
        QString configTable;
        if (datastore::Database* sys = m_state.dbs.sys.get()) {
            try {
                // The configuration table is chosen by the row's third value; rows with fewer than
                // three values pass a null value.
                configTable = ScaleConfigTable(*sys, row.size() >= 3 ? row.at(2) : QVariant());
            } catch (const DbException&) {
                // no configuration table: nothing opens (below)
            }
        }
        // Nothing opens without a configuration table or without text in the row's first column.
        if (configTable.isEmpty() || ColumnText(row, 1).isEmpty()) {
            break;
        }
        OpenRequest request;
        request.action = OpenRequest::Action::Open;
        request.editRequest = ScaleConfigRequest(configTable, ColumnText(row, 1), title());
        request.editMode = EditMode::Change;
        request.window = shell::windows::Form2;
        openRequest(request);
        break;
    }
    default:
        break;
    }
    // Reset after every choice, including unknown ones.
    m_state.menuChoice = MenuChoice::Cancel;
}

void frmConsole::DeleteRecord(const QString& table, const QVariant& key)
{
    // Nothing happens unless the user answers Yes.
    if (ShowMsg(GetResText(1046), GetResText(1001), MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes) {
        return;
    }
    datastore::Database* data = m_state.dbs.data.get();
    if (!data) {
        return;
    }
    // what the user saw of the record: another workstation may have changed or
    // deleted it since the grid was read
    QVariantMap shown;
    const GridRow row = currentRow();
    // Each shown value is stored under its column key, for DeleteShownRecord to compare with the
    // stored record.
    for (int i = 0; i < row.size() && i < m_grid->columns().size(); ++i) {
        shown.insert(m_grid->columns().at(i).key, row.at(i));
    }
    try {
        const editing::SaveOutcome outcome
            = editing::DeleteShownRecord(*data, table, qint64(numberOf(key)), shown);
        // A conflict means the record changed or vanished since the grid was read; the outcome
        // carries the message to show.
        if (outcome.conflict != editing::SaveConflict::None) {
            ShowMsg(outcome.message, outcome.title, MsgIcon::Warning);
        }
    } catch (const DbException& e) {
        ShowMsg(GetResText(TextActionFailed).arg(e.description()), GetResText(1001), MsgIcon::Warning);
    }
}

void frmConsole::MoveArt(const QString& table)
{
    // After a confirmed move, the grid is reloaded even when the move failed.
    if (ShowMsg(GetResText(1227), GetResText(1001), MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes) {
        return;
    }
    if (datastore::Database* data = m_state.dbs.data.get()) {
        try {
            editing::MoveArt(*data, table);
        } catch (const DbException& e) {
            ShowMsg(GetResText(TextActionFailed).arg(e.description()), GetResText(1001), MsgIcon::Warning);
        }
    }
    LoadGrid(table, QString(), 0);
}

void frmConsole::CopyArt(const QVariant& article, int typeIndex)
{
    QStringList types;
    if (datastore::Database* data = m_state.dbs.data.get()) {
        try {
            types = LoadFlagTable(*data);
        } catch (const DbException&) {
            // the copy frame then offers no article types
        }
    }
    // The copy targets the table shown (D05 or D55), while the frame's texts are always those of
    // D05.
    m_copyTable = gridTable();
    const CopyDialogTexts texts = CopyTextsFor(QStringLiteral("D05"));
    m_frame2->open(texts.caption, texts.fromLabel, texts.toLabel, ColumnText({ article }, 1), {}, true, types,
        typeIndex);
}

void frmConsole::CopyRezept(const QVariant& recipe)
{
    m_copyTable = QStringLiteral("D30");
    const CopyDialogTexts texts = CopyTextsFor(m_copyTable);
    m_frame2->open(texts.caption, texts.fromLabel, texts.toLabel, ColumnText({ recipe }, 1));
}

void frmConsole::CopyHinweis(const QVariant& note)
{
    // Notes copy within D08 when D08 is shown and within D31 otherwise.
    m_copyTable = is(gridTable(), "D08") ? QStringLiteral("D08") : QStringLiteral("D31");
    const CopyDialogTexts texts = CopyTextsFor(m_copyTable);
    m_frame2->open(texts.caption, texts.fromLabel, texts.toLabel, ColumnText({ note }, 1));
}

void frmConsole::CopyFormat(const QVariant& format)
{
    // The frame offers the targets FormatTargets lists for this format.
    m_copyFormat = int(numberOf(format));
    m_frame1->open(1409, 1410, 1411, QString::number(m_copyFormat), FormatTargets(m_copyFormat));
}

void frmConsole::copyRecordConfirmed()
{
    datastore::Database* data = m_state.dbs.data.get();
    // Source and target are the leading numbers of the frame's boxes. The article type counts only
    // when the type list is shown, and otherwise it is 0.
    const qint64 source = LeadingNumber(m_frame2->sourceBox()->text());
    const qint64 target = LeadingNumber(m_frame2->targetBox()->text());
    const qint64 type
        = m_frame2->typeList()->isVisible() ? LeadingNumber(m_frame2->typeList()->currentText()) : 0;
    CopyResult result = CopyResult::NoNumbers;
    // Without the data database, the result stays NoNumbers and nothing happens.
    if (data) {
        try {
            result = CopyRecord(*data, m_copyTable, source, target, type, QDateTime::currentDateTime(),
                m_state.dbs.sys.get());
        } catch (const DbException& e) {
            ShowMsg(GetResText(TextActionFailed).arg(e.description()), GetResText(1001), MsgIcon::Warning);
            return;
        }
    }
    switch (result) {
    case CopyResult::NoNumbers:
        return;
    case CopyResult::SourceMissing:
    // An unknown source or a target already in use beeps and keeps the frame open with the target
    // box focused.
    case CopyResult::TargetExists:
        QApplication::beep();
        m_frame2->targetBox()->setFocus();
        return;
    case CopyResult::Copied:
        break;
    }
    m_frame2->hide();
    LoadGrid(m_copyTable, QString(), 0);
    // Selects the new record. For example, target 120 searches "120" in the first column from the
    // first row.
    m_state.searchText = QString::number(target);
    Search(0, 1, 0);
}

void frmConsole::copyFormatConfirmed()
{
    datastore::Database* data = m_state.dbs.data.get();
    // The target is the list item's data; 0 means nothing was chosen, and then nothing happens.
    const int target = m_frame1->targetList()->currentData().toInt();
    if (!data || target == 0) {
        return;
    }
    try {
        editing::CopyFormat(*data, m_copyFormat, target);
    } catch (const DbException& e) {
        ShowMsg(GetResText(TextActionFailed).arg(e.description()), GetResText(1001), MsgIcon::Warning);
        return;
    }
    m_frame1->hide();
    // D14 is reloaded so the copied format appears.
    LoadGrid(QStringLiteral("D14"), QString(), 0);
}

} // namespace kavrel::editing
