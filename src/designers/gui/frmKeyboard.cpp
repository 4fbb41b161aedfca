/*
 * Builds the keyboard layout designer: a toolbar with one button per layer, a row of fields for
 * number, type, description and the key under the mouse, a scroll area holding one QLabel per key,
 * and a sortable article list. The constructor reads the keyboard and its articles through
 * LoadKeyboard. The window runs its own drag by filtering the list viewport's mouse events: a
 * release over a key calls dropArticle, and a right press on a key box calls removeAssignment.
 * Both change the current layer's assignment in m_keyboard, tell the model which article is placed
 * or released, and repaint only that key. Edits collect in m_changed until SaveData writes them;
 * GoBack, saveAndLeave and closeEvent end in handBack, and m_leaving makes sure leaving happens
 * once.
 */
#include "designers/gui/frmKeyboard.h"

#include "datastore/DbError.h"
#include "designers/KeyboardArticles.h"
#include "platform/Twips.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace kavrel::designers {

using platform::TwipsToPixels;
using shell::GetResText;

namespace {

    // Resource text numbers for GetResText. A layer button's caption is TextFirstLayer + layer -
    // 1, so layer 3 reads text 1582.
    constexpr int TextKey = 4917;
    constexpr int TextCannotOpen = 4926;
    constexpr int TextSaveFailed = 4988;
    constexpr int TextArticleNumber = 4528;
    constexpr int TextPrice = 3604;
    constexpr int TextSave = 1039;
    constexpr int TextFirstLayer = 1580; // "Tastatur 1" to "Tastatur 5"

    // the keyboard's geometry in twips
    constexpr int KeyWidth = 800;
    constexpr int KeyHeight = 450;
    constexpr int KeyPitchX = 810;
    constexpr int KeyPitchY = 460;
    constexpr int PanelMargin = 300;
    constexpr int ListWidth = 3800;
    constexpr int ScrollStep = 450;

    // PlacedColour fills a key that holds an article on the shown layer; FreeColour fills an empty
    // one.
    const QColor PlacedColour(128, 255, 128); // 8454016 in blue-green-red order
    const QColor FreeColour(Qt::white);

    // Dynamic property on each key QLabel that holds its key number. keyAt and eventFilter read it
    // back to turn a widget into a key.
    const char* const KeyProperty = "key";

} // namespace

// m_articles is chosen from the scale model in the initializer, before LoadKeyboard passes it to
// ReadKeyArticles and SaveKeyboard later passes it again.
frmKeyboard::frmKeyboard(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_articles(ArticleTableFor(state.scaleModel))
{
    setObjectName(QString::fromLatin1(shell::windows::frmKeyboard));

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each toolbar action takes its icon and object name from `key`. A tool tip is set only when
    // `tip` is positive, so the layer and help buttons get none.
    const auto add = [this](const char* key, const QString& text, int tip) {
        QAction* action = m_toolbar->addAction(shell::ImageListIcon(QLatin1String(key)), text);
        action->setObjectName(QLatin1String(key));
        if (tip > 0) {
            action->setToolTip(GetResText(tip));
        }
        return action;
    };
    QAction* exit = add("exit", GetResText(1031).trimmed(), 1020);
    QAction* save = add("save", GetResText(TextSave), 1023);
    connect(exit, &QAction::triggered, this, &frmKeyboard::GoBack);
    connect(save, &QAction::triggered, this, &frmKeyboard::saveAndLeave);
    m_toolbar->addSeparator();
    m_layerGroup = new QActionGroup(this);
    // One checkable action per edited layer, exclusive inside m_layerGroup. Only layer 1 starts
    // checked, which matches m_layer's initial value; LoadKeyboard hides the layers beyond the
    // keyboard's layerCount.
    for (int layer = 1; layer <= EditedLayers; ++layer) {
        const QByteArray key = "l" + QByteArray::number(layer);
        QAction* action = add(key.constData(), GetResText(TextFirstLayer + layer - 1), 0);
        action->setCheckable(true);
        action->setChecked(layer == 1);
        m_layerGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, layer] { showLayer(layer); });
    }
    m_toolbar->addSeparator();
    QAction* help = add("help", GetResText(1018).remove(QLatin1Char('&')), 0);
    connect(help, &QAction::triggered, this, [this] { shell::ShowHelpTopic(this, QString()); });
    // Escape pressed anywhere in the window or its children runs GoBack, like the exit button.
    auto* escape
        = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &frmKeyboard::GoBack);

    auto* fields = new QWidget(this);
    auto* grid = new QGridLayout(fields);
    // Builds one line edit. `locked` makes it read-only and `maxLength` caps what the user can
    // type.
    const auto box = [&](const char* name, bool locked, int maxLength) {
        auto* edit = new QLineEdit(fields);
        edit->setObjectName(QLatin1String(name));
        edit->setReadOnly(locked);
        edit->setMaxLength(maxLength);
        shell::InstallInputFilter(edit);
        return edit;
    };
    m_number = box("Text1", true, 10);
    m_type = box("Text2", true, 80);
    m_description = box("Text3", false, 30);
    m_keyDisplay = box("Text4", true, 5);
    m_number->setProperty("tag", QStringLiteral("0"));
    // m_keyDisplay only echoes the key under the mouse or the drag; NoFocus keeps Tab from
    // stopping on it.
    m_keyDisplay->setFocusPolicy(Qt::NoFocus);
    QPalette blue = m_keyDisplay->palette();
    blue.setColor(QPalette::Text, Qt::blue);
    m_keyDisplay->setPalette(blue);
    m_keyDisplay->setMaximumWidth(TwipsToPixels(900));
    m_number->setMaximumWidth(TwipsToPixels(900));
    grid->addWidget(new QLabel(GetResText(1564), fields), 0, 0);
    grid->addWidget(m_number, 0, 1);
    grid->addWidget(m_type, 0, 2);
    grid->addWidget(new QLabel(GetResText(TextKey), fields), 0, 3);
    grid->addWidget(m_keyDisplay, 0, 4);
    grid->addWidget(new QLabel(GetResText(1565), fields), 1, 0);
    grid->addWidget(m_description, 1, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    // textEdited fires only when the user types, not on setText. The formLoading test also ignores
    // anything that arrives while the form is being filled.
    connect(m_description, &QLineEdit::textEdited, this, [this] {
        if (!m_state.formLoading) {
            m_changed = true;
        }
    });

    // The panel is not resized with the scroll area: LoadKeyboard gives it a fixed size from the
    // key grid, so a larger keyboard scrolls. The viewport filter only changes the status text on
    // Enter.
    m_frame = new QScrollArea(this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    m_frame->setWidgetResizable(false);
    m_frame->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_panel = new QWidget(m_frame);
    m_panel->setObjectName(QStringLiteral("Picture1"));
    m_panel->setAutoFillBackground(true);
    m_frame->setWidget(m_panel);
    m_frame->viewport()->installEventFilter(this);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabStrip1"));
    m_list = new QTableView(m_tabs);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_model = new KeyboardArticleModel(m_list);
    m_model->setHeadings(GetResText(1562), GetResText(1563));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setDragEnabled(false);
    m_list->setAutoScroll(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setSortIndicator(KeyboardArticleModel::NumberColumn, Qt::AscendingOrder);
    m_list->horizontalHeader()->setSortIndicatorShown(true);
    m_list->setSortingEnabled(true);
    // The list viewport's events go to listEvent, which runs the article drag.
    m_list->viewport()->installEventFilter(this);
    m_tabs->addTab(m_list, shell::ImageListIcon(QStringLiteral("pkeys")), GetResText(1651));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_frame, 1);
    body->addWidget(m_tabs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    layout->addWidget(fields);
    layout->addLayout(body, 1);

    // m_loaded records whether the keyboard was read. SizeForm runs only then, and closeEvent lets
    // a window that never loaded close without asking.
    m_loaded = LoadKeyboard();
    if (m_loaded) {
        SizeForm();
    }
}

frmKeyboard::~frmKeyboard() = default;

void frmKeyboard::message(const QString& text, int title)
{
    shell::ShowMsg(text, GetResText(title), shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
}

// The keyboard number comes from field 2 of editRequest split on ";". A missing database is turned
// into DbException 3024 carrying the path of whichever one is missing, so one catch handles it
// like any read failure. Articles are read only when the keyboard type has an article list;
// otherwise the list stays empty.
bool frmKeyboard::LoadKeyboard()
{
    const int number = shell::GetField(m_state.editRequest, QStringLiteral(";"), 2).trimmed().toInt();
    KeyboardLoad load;
    std::vector<KeyArticle> articles;
    try {
        datastore::Database* data = m_state.dbs.data.get();
        datastore::Database* sys = m_state.dbs.sys.get();
        if (!data || !sys) {
            throw datastore::DbException(3024, data ? m_state.dbs.sys.path : m_state.dbs.data.path);
        }
        load = ReadKeyboard(*data, *sys, number);
        if (load.keyboard && load.keyboard->type.articleList) {
            articles = ReadKeyArticles(*data, m_articles);
        }
    } catch (const datastore::DbException& e) {
        // Drops any half-read keyboard so the test below reports the failure through load.problem,
        // just as it does when ReadKeyboard finds nothing.
        load.keyboard.reset();
        load.problem = GetResText(TextCannotOpen).arg(e.description());
    }
    if (!load.keyboard) {
        message(load.problem, 1603);
        return false;
    }
    // formLoading stays set while the widgets are filled, so handlers that check it do not treat
    // loaded values as edits.
    m_state.formLoading = true;
    m_keyboard = std::move(*load.keyboard);
    setWindowTitle(GetResText(1413) + QStringLiteral(": ") + QString::number(m_keyboard.number));
    m_number->setText(QString::number(m_keyboard.number));
    m_type->setText(QString::number(m_keyboard.type.code) + QStringLiteral(" - ") + m_keyboard.type.name);
    m_description->setText(m_keyboard.description);
    // Layer buttons beyond the keyboard's layerCount are hidden, and showLayer rejects those
    // layers as well.
    const QList<QAction*> layerActions = m_layerGroup->actions();
    for (int i = 0; i < layerActions.size(); ++i) {
        layerActions.at(i)->setVisible(i < m_keyboard.layerCount());
    }

    // the key grid
    const int cols = m_keyboard.type.cols;
    const int rows = m_keyboard.type.rows;
    // The panel spans the margin plus one pitch per column and row. With 10 columns it is 300 +
    // 810 × 10 = 8400 twips wide.
    m_panel->setFixedSize(
        TwipsToPixels(PanelMargin + KeyPitchX * cols), TwipsToPixels(PanelMargin + KeyPitchY * rows));
    for (const KeyPlace& place : m_keyboard.places) {
        auto* key = new QLabel(m_panel);
        key->setObjectName(QStringLiteral("Label3"));
        key->setProperty(KeyProperty, place.key);
        key->setAlignment(Qt::AlignCenter);
        // three lines (name, article, key) in the key's 450 twips
        QFont small = key->font();
        // Three text lines fit the key height: one third of its pixel height minus 1, never below
        // 7 px. If 450 twips are 30 px, the font is 9 px.
        small.setPixelSize(std::max(7, TwipsToPixels(KeyHeight) / 3 - 1));
        key->setFont(small);
        key->setFrameShape(QFrame::Box);
        key->setAutoFillBackground(true);
        // Column 1 puts the left edge at 810 − 710 = 100 twips and row 1 puts the top at 460 − 360
        // = 100 twips. Each further column or row adds one pitch.
        key->setGeometry(TwipsToPixels(KeyPitchX * place.column - 710),
            TwipsToPixels(KeyPitchY * place.row - 360), TwipsToPixels(KeyWidth), TwipsToPixels(KeyHeight));
        key->installEventFilter(this);
        // Only keys listed in places get a box, so keyBox returns nullptr for all other key
        // numbers.
        m_boxes[place.key] = key;
    }
    m_frame->horizontalScrollBar()->setSingleStep(TwipsToPixels(ScrollStep));
    m_frame->verticalScrollBar()->setSingleStep(TwipsToPixels(ScrollStep));

    // The model receives the articles together with the placement counts from LoadKeys. m_layer is
    // reset to 1 before painting so the boxes match the checked first layer button.
    m_model->reset(std::move(articles), LoadKeys());
    m_layer = 1;
    PaintKeyboard();
    m_state.formLoading = false;
    return true;
}

// Walks every layer entry of every key record. An empty assignment has its name cleared so that no
// leftover text can be painted. Each nonzero article is counted once per entry, so an article on
// two keys counts 2.
QHash<int, int> frmKeyboard::LoadKeys()
{
    // layers 1 and 2 as the key records hold them; what they place leaves the list
    QHash<int, int> placed;
    for (auto& [k, record] : m_keyboard.keys) {
        for (KeyAssignment& a : record.layer) {
            if (a.article == 0) {
                a.name.clear();
            } else {
                ++placed[a.article];
            }
        }
    }
    return placed;
}

QLabel* frmKeyboard::keyBox(int key) const
{
    const auto it = m_boxes.find(key);
    return it == m_boxes.end() ? nullptr : it->second;
}

// A key without a record is painted as free through the default `none` assignment. A key without a
// box is skipped.
void frmKeyboard::paintKey(int key)
{
    QLabel* box = keyBox(key);
    const KeyRecord* record = m_keyboard.key(key);
    if (!box) {
        return;
    }
    const KeyAssignment none;
    const KeyAssignment& a = record ? record->layer[size_t(m_layer - 1)] : none;
    const QString shown = QString::number(Keyboard::shownKey(key, m_layer));
    QPalette palette = box->palette();
    if (a.article != 0) {
        palette.setColor(QPalette::Window, PlacedColour);
        // The name is elided to the box width minus 4 px, but never to less than 8 px, so a tiny
        // box still shows a few characters.
        const QString name
            = box->fontMetrics().elidedText(a.name.trimmed(), Qt::ElideRight, std::max(box->width() - 4, 8));
        box->setText(name + QLatin1Char('\n') + SixDigits(a.article) + QLatin1Char('\n') + shown);
        QString tip = a.name + QLatin1Char('\n') + GetResText(TextArticleNumber) + QStringLiteral(": ")
            + QString::number(a.article);
        if (const KeyArticle* article = m_model->article(a.article)) {
            // The price is formatted with two decimals and '.' is replaced by the locale's money
            // separator. For example 12.5 becomes "12.50", and then "12,50" where the separator is
            // a comma.
            QString price = QString::number(article->price, 'f', 2);
            price.replace(QLatin1Char('.'), m_state.locale.moneyDecimalChar);
            tip += QLatin1Char('\n') + GetResText(TextPrice) + QStringLiteral(": ") + price;
        }
        box->setToolTip(tip);
    } else {
        palette.setColor(QPalette::Window, FreeColour);
        box->setText(QLatin1Char('\n') + shown);
        box->setToolTip(QString());
    }
    box->setPalette(palette);
}

void frmKeyboard::PaintKeyboard()
{
    for (const auto& [key, box] : m_boxes) {
        paintKey(key);
    }
}

// Layers outside 1..layerCount are ignored. The key display is cleared because the shown key
// number depends on the layer. The action is checked here so a call from code keeps the toolbar in
// step.
void frmKeyboard::showLayer(int layer)
{
    if (layer < 1 || layer > m_keyboard.layerCount()) {
        return;
    }
    m_layer = layer;
    m_keyDisplay->clear();
    const QList<QAction*> actions = m_layerGroup->actions();
    actions.at(layer - 1)->setChecked(true);
    PaintKeyboard();
}

// Refuses fixed keys, keys without a box, unknown articles and articles the model no longer lists.
// Any article already on the key is released before the new one is placed, so the model's counts
// stay balanced.
bool frmKeyboard::dropArticle(int key, int article)
{
    KeyRecord* record = m_keyboard.key(key);
    const KeyArticle* entry = m_model->article(article);
    if (!record || record->fixed() || !keyBox(key) || !entry || !m_model->isListed(article)) {
        return false;
    }
    KeyAssignment& a = record->layer[size_t(m_layer - 1)];
    if (a.article != 0) {
        m_model->release(a.article);
    }
    a = { entry->number, entry->name };
    m_model->place(article);
    paintKey(key);
    m_changed = true;
    return true;
}

// Returns false for fixed keys and for keys that are already free, so a right click on an empty
// key does not mark the keyboard changed.
bool frmKeyboard::removeAssignment(int key)
{
    KeyRecord* record = m_keyboard.key(key);
    if (!record || record->fixed()) {
        return false;
    }
    KeyAssignment& a = record->layer[size_t(m_layer - 1)];
    if (a.article == 0) {
        return false;
    }
    m_model->release(a.article);
    a = {};
    paintKey(key);
    m_changed = true;
    return true;
}

// The viewport test comes first because the panel's childAt would also find keys that are scrolled
// out of view. Only direct children of the panel count, and only those with a key property.
int frmKeyboard::keyAt(const QPoint& globalPos) const
{
    const QWidget* viewport = m_frame->viewport();
    if (!viewport->rect().contains(viewport->mapFromGlobal(globalPos))) {
        return -1; // scrolled out of sight
    }
    QWidget* child = m_panel->childAt(m_panel->mapFromGlobal(globalPos));
    if (!child || child->parentWidget() != m_panel) {
        return -1;
    }
    const QVariant key = child->property(KeyProperty);
    return key.isValid() ? key.toInt() : -1;
}

void frmKeyboard::showKeyNumber(int key)
{
    m_keyDisplay->setText(key < 0 ? QString() : QString::number(Keyboard::shownKey(key, m_layer)));
}

// Clears the drag state and the drag cursor. It runs on every press and before a drop is applied.
void frmKeyboard::endDrag()
{
    m_dragArticle = 0;
    m_pressRow = -1;
    m_list->viewport()->unsetCursor();
}

// Most events return false so the list still handles selection and sorting. A mouse move with the
// left button down returns true once the press counts as a drag, which keeps the list from
// handling that move.
bool frmKeyboard::listEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        shell::ShowStatus(GetResText(1566));
        return false;
    case QEvent::Resize:
        ResizeControls();
        return false;
    // A new press always ends a drag still in progress. A press on empty space gives row −1, and
    // then no drag can start.
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        endDrag();
        if (e->button() == Qt::LeftButton) {
            m_pressRow = m_list->indexAt(e->position().toPoint()).row();
            m_pressPos = e->position().toPoint();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton) || m_pressRow < 0) {
            return false;
        }
        // The drag starts only after the pointer has moved at least the start distance (Manhattan
        // length) from the press. A row without an article cancels the press.
        if (m_dragArticle == 0) {
            if ((e->position().toPoint() - m_pressPos).manhattanLength()
                < QApplication::startDragDistance()) {
                return false;
            }
            m_dragArticle = m_model->articleAt(m_pressRow);
            if (m_dragArticle == 0) {
                m_pressRow = -1;
                return false;
            }
            m_list->viewport()->setCursor(Qt::DragCopyCursor);
        }
        // While dragging, the key under the pointer is echoed in m_keyDisplay; −1 clears it.
        const int key = keyAt(e->globalPosition().toPoint());
        showKeyNumber(key);
        if (key >= 0) {
            shell::ShowStatus(GetResText(1567));
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A release without a drag, or with another button, just forgets the pressed row.
        if (m_dragArticle == 0 || e->button() != Qt::LeftButton) {
            m_pressRow = -1;
            return false;
        }
        // The article is copied first because endDrag sets m_dragArticle to 0.
        const int article = m_dragArticle;
        endDrag();
        const int key = keyAt(e->globalPosition().toPoint());
        if (key >= 0) {
            dropArticle(key, article);
        }
        return false; // the list ends its own press
    }
    default:
        return false;
    }
}

// Handles three sources: the list viewport (the drag), the frame viewport (status text) and the
// key boxes.
bool frmKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()) {
        return listEvent(event);
    }
    if (watched == m_frame->viewport() && event->type() == QEvent::Enter) {
        shell::ShowStatus(GetResText(1567));
        return false;
    }
    // On a key box, Enter shows the key number. A right press frees the key's assignment on the
    // current layer and is consumed.
    if (auto* box = qobject_cast<QLabel*>(watched); box && box->parentWidget() == m_panel) {
        const int key = box->property(KeyProperty).toInt();
        if (event->type() == QEvent::Enter) {
            showKeyNumber(key);
        } else if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            removeAssignment(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool frmKeyboard::SaveData()
{
    // The description is copied from its edit field here, because typing in it only sets
    // m_changed.
    m_keyboard.description = m_description->text();
    try {
        SaveKeyboard(*m_state.dbs.data, m_keyboard, m_articles);
    } catch (const datastore::DbException& e) {
        message(GetResText(TextSaveFailed).arg(e.description()), 1002);
        return false;
    }
    m_changed = false;
    // After a successful save the browser reloads grid D91, if a browser exists.
    if (shell::BrowserServices* browser = shell::Browser()) {
        browser->LoadGrid(QStringLiteral("D91"), QString(), 0);
    }
    return true;
}

void frmKeyboard::saveAndLeave()
{
    // The m_leaving test stops a second save once handBack has run.
    if (!m_leaving && SaveData()) {
        leave();
    }
}

// Returns true when nothing changed or the user answered No. After Yes, the result is whether
// SaveData succeeded.
bool frmKeyboard::askToSave()
{
    if (!m_changed) {
        return true;
    }
    const shell::MsgAnswer answer = shell::ShowMsg(
        GetResText(1004), GetResText(1001), shell::MsgIcon::Warning, shell::MsgButtons::YesNo, this);
    return answer != shell::MsgAnswer::Yes || SaveData();
}

void frmKeyboard::GoBack()
{
    if (m_leaving) {
        return;
    }
    if (askToSave()) {
        leave();
    }
}

void frmKeyboard::handBack()
{
    // m_leaving is set first, so the closeEvent that close() triggers in leave does not ask again.
    m_leaving = true;
    shell::ShowStatus(QString());
    shell::SetTopForm(0);
}

void frmKeyboard::leave()
{
    handBack();
    close();
}

void frmKeyboard::closeEvent(QCloseEvent* event)
{
    // A window that never loaded, or one already leaving, closes without asking.
    if (!m_leaving && m_loaded) {
        // closing the window (or the program) asks first and then goes on closing
        if (!askToSave()) {
            event->ignore();
            return;
        }
        handBack();
    }
    QWidget::closeEvent(event);
}

void frmKeyboard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ResizeControls();
}

void frmKeyboard::SizeForm()
{
    shell::FitToMainWindow(this);
    ResizeControls();
}

void frmKeyboard::ResizeControls()
{
    // the list keeps its width; the keyboard takes the rest and scrolls when larger
    m_tabs->setFixedWidth(TwipsToPixels(ListWidth));
    // The number column gets 30 % of the viewport width and the name column the rest. At 300 px
    // that is 90 and 210. listEvent also calls this on the viewport's Resize events.
    const int width = m_list->viewport()->width();
    m_list->setColumnWidth(KeyboardArticleModel::NumberColumn, width * 3 / 10);
    m_list->setColumnWidth(KeyboardArticleModel::NameColumn, width - width * 3 / 10);
}

} // namespace kavrel::designers
