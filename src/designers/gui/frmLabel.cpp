/*
 * Builds the label format designer: a checkable field list, panels for label size and for the
 * selected field's parameters, and a LabelCanvas inside a scroll area that draws m_format and
 * reports presses, drags, nudges, resizes and zoom requests. The constructor only reads the format
 * number and builds controls; a deferred open() loads the format, character sets and logos, then
 * fills the list. Each user edit follows one pattern: remember() pushes a snapshot of fields, name
 * and size onto the undo stack, the change is written into m_format, m_changed is set and the
 * canvas repaints. m_loading is raised whenever code sets widget values, so their signals neither
 * record undo steps nor write back. Leaving goes through askToSave or Daten_sichern and then
 * handBack, guarded by m_leaving.
 */
#include "designers/gui/frmLabel.h"

#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "designers/KeyboardLayout.h"
#include "designers/LabelLayout.h"
#include "designers/LogoData.h"
#include "designers/gui/LabelCanvas.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel::designers {

using shell::GetResText;

namespace {

    // Shows the wait cursor for one scope. The destructor restores it on every return path and
    // when an exception leaves the scope.
    class BusyCursor
    {
    public:
        BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    };

    // Item data role holding each list row's field number, so row order and field number can
    // differ.
    constexpr int FieldRole = Qt::UserRole + 1;
    // Resource text numbers for GetResText.
    constexpr int TextThickness = 2045;
    constexpr int TextPastEdge = 4002;
    constexpr int TextNameTooLong = 4003;
    constexpr int TextZoomIn = 4004;
    constexpr int TextZoomOut = 4005;
    constexpr int TextFit = 4006;
    constexpr int TextGrid = 4007;
    constexpr int TextUndo = 4008;
    constexpr int TextRedo = 4009;
    constexpr int TextPreview = 4010;
    constexpr int TextSavePng = 4011;
    constexpr int TextSavePdf = 4012;
    constexpr int TextPngFilter = 4013;
    constexpr int TextPdfFilter = 4014;
    constexpr int TextActualSize = 4015;
    constexpr int TextSampleArticle = 4016;
    constexpr int TextPictureNotSaved = 4757;

    /// What the record of a format keeps of its name.
    constexpr int StoredNameLength = 12;
    /// The grid a drag snaps to when it is on: one millimetre.
    constexpr int GridDots = DotsPerMillimetre;
    constexpr int UndoDepth = 1000;
    constexpr double ZoomStep = 1.25;

    // A function-local static shared by every frmLabel. When SetFileChooser has installed a
    // callable, it replaces QFileDialog in the preview's export; while it is empty, the system
    // dialog runs.
    frmLabel::FileChooser& fileChooser()
    {
        static frmLabel::FileChooser chooser;
        return chooser;
    }

} // namespace

void frmLabel::SetFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

// Only the number is read here. open() runs from the event loop after 50 ms, once the window is
// fully constructed and before its message boxes or leave() are used.
frmLabel::frmLabel(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QString::fromLatin1(shell::windows::frmLabel));
    m_format.number = shell::GetField(m_state.editRequest, QStringLiteral(";"), 2).trimmed().toInt();
    buildControls();
    setWindowTitle(GetResText(2039) + QStringLiteral(": ") + QString::number(m_format.number));
    QTimer::singleShot(50, this, &frmLabel::open);
}

frmLabel::~frmLabel()
{
    // the boxes lose the focus while they are destroyed: what they then report
    // must not reach the half-destroyed window
    for (QObject* child : findChildren<QObject*>()) {
        QObject::disconnect(child, nullptr, this, nullptr);
    }
}

void frmLabel::buildControls()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_back = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("back")), GetResText(1031).trimmed());
    m_back->setObjectName(QStringLiteral("back"));
    m_save = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("save")), GetResText(4759));
    m_save->setObjectName(QStringLiteral("save"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_back, &QAction::triggered, this, &frmLabel::GoBack);
    connect(m_save, &QAction::triggered, this, &frmLabel::saveAndLeave);
    m_toolbar->addSeparator();
    // Every tool action is also added to the window itself. With WidgetWithChildrenShortcut, its
    // keys work while the focus is in any child.
    const auto tool = [this](const char* key, int text, const QList<QKeySequence>& keys) {
        QAction* action = m_toolbar->addAction(GetResText(text));
        action->setObjectName(QLatin1String(key));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    m_undoAction = tool("undo", TextUndo, { QKeySequence(Qt::CTRL | Qt::Key_Z) });
    m_redoAction = tool("redo", TextRedo, { QKeySequence(Qt::CTRL | Qt::Key_Y) });
    connect(m_undoAction, &QAction::triggered, this, &frmLabel::undo);
    connect(m_redoAction, &QAction::triggered, this, &frmLabel::redo);
    // Undo and redo stay disabled until remember() records a first step.
    m_undoAction->setEnabled(false);
    m_redoAction->setEnabled(false);
    m_toolbar->addSeparator();
    QAction* zoomIn = tool("zoomin", TextZoomIn,
        { QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal) });
    QAction* zoomOut = tool("zoomout", TextZoomOut, { QKeySequence(Qt::CTRL | Qt::Key_Minus) });
    QAction* fit = tool("fit", TextFit, { QKeySequence(Qt::CTRL | Qt::Key_0) });
    QAction* actualSize = tool("actualsize", TextActualSize, { QKeySequence(Qt::CTRL | Qt::Key_1) });
    // "Actual size" leaves fit mode so a later resize keeps the chosen zoom.
    connect(actualSize, &QAction::triggered, this, [this] {
        m_fit = false;
        applyZoom(1.0);
    });
    connect(zoomIn, &QAction::triggered, this, [this] { zoomBy(ZoomStep); });
    connect(zoomOut, &QAction::triggered, this, [this] { zoomBy(1 / ZoomStep); });
    connect(fit, &QAction::triggered, this, &frmLabel::fitToWindow);
    m_gridAction = tool("grid", TextGrid, { QKeySequence(Qt::CTRL | Qt::Key_G) });
    m_gridAction->setCheckable(true);
    // The grid toggle sets canvas snapping to GridDots, or to 0 (off).
    connect(m_gridAction, &QAction::toggled, this, [this](bool on) { m_canvas->setGrid(on ? GridDots : 0); });
    QAction* preview = tool("preview", TextPreview, { QKeySequence(Qt::CTRL | Qt::Key_P) });
    connect(preview, &QAction::triggered, this, &frmLabel::showPreview);
    auto* escape
        = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &frmLabel::GoBack);

    // the field list
    auto* listBox = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto* listHeading = new QLabel(GetResText(1459), listBox);
    m_list = new QListWidget(listBox);
    m_list->setObjectName(QStringLiteral("LV1"));
    m_list->setMinimumWidth(230);
    shell::InstallInputFilter(m_list);
    listLayout->addWidget(listHeading);
    listLayout->addWidget(m_list);
    connect(m_list, &QListWidget::itemChanged, this, &frmLabel::fieldTicked);
    connect(m_list, &QListWidget::currentRowChanged, this, &frmLabel::selectRow);

    // label data
    auto* labelData = new QGroupBox(GetResText(2161), this);
    labelData->setObjectName(QStringLiteral("Frame1"));
    auto* labelGrid = new QGridLayout(labelData);
    m_name = new QLineEdit(labelData);
    m_name->setObjectName(QStringLiteral("Text1"));
    m_width = new QLineEdit(labelData);
    m_width->setObjectName(QStringLiteral("Text2"));
    m_height = new QLineEdit(labelData);
    m_height->setObjectName(QStringLiteral("Text3"));
    m_widthMm = new QLabel(labelData);
    m_widthMm->setObjectName(QStringLiteral("Label5"));
    m_heightMm = new QLabel(labelData);
    m_heightMm->setObjectName(QStringLiteral("Label6"));
    for (QLineEdit* box : { m_width, m_height }) {
        box->setProperty("tag", QStringLiteral("0"));
        box->setMaxLength(4);
    }
    for (QLineEdit* box : { m_name, m_width, m_height }) {
        shell::InstallInputFilter(box);
    }
    labelGrid->addWidget(new QLabel(GetResText(1561), labelData), 0, 0);
    labelGrid->addWidget(m_name, 0, 1, 1, 2);
    labelGrid->addWidget(new QLabel(GetResText(2052), labelData), 1, 0);
    labelGrid->addWidget(m_width, 1, 1);
    labelGrid->addWidget(m_widthMm, 1, 2);
    labelGrid->addWidget(new QLabel(GetResText(2053), labelData), 2, 0);
    labelGrid->addWidget(m_height, 2, 1);
    labelGrid->addWidget(m_heightMm, 2, 2);
    m_sampleArticle = new QLineEdit(labelData);
    m_sampleArticle->setObjectName(QStringLiteral("Text9"));
    m_sampleArticle->setProperty("tag", QStringLiteral("0"));
    m_sampleArticle->setMaxLength(9);
    shell::InstallInputFilter(m_sampleArticle);
    labelGrid->addWidget(new QLabel(GetResText(TextSampleArticle), labelData), 3, 0);
    labelGrid->addWidget(m_sampleArticle, 3, 1);
    connect(m_sampleArticle, &QLineEdit::editingFinished, this, &frmLabel::showSampleArticle);
    connect(m_width, &QLineEdit::textEdited, this, &frmLabel::sizeEdited);
    connect(m_height, &QLineEdit::textEdited, this, &frmLabel::sizeEdited);
    // Width and height are applied only when editing finishes, through sizeFinished with the
    // matching maximum. textEdited only refreshes the millimetre labels.
    connect(m_width, &QLineEdit::editingFinished, this, [this] { sizeFinished(m_width, MaxLabelWidth); });
    connect(m_height, &QLineEdit::editingFinished, this, [this] { sizeFinished(m_height, MaxLabelHeight); });
    // A renamed format becomes one undo step, and only when the text actually differs from
    // m_format.name.
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        if (!m_loading && m_name->text() != m_format.name) {
            remember();
            m_format.name = m_name->text();
            m_changed = true;
        }
    });

    // field data
    m_panel = new QGroupBox(GetResText(4613), this);
    m_panel->setObjectName(QStringLiteral("Frame2"));
    auto* grid = new QGridLayout(m_panel);
    m_x = new QSpinBox(m_panel);
    m_x->setObjectName(QStringLiteral("Text4"));
    m_y = new QSpinBox(m_panel);
    m_y->setObjectName(QStringLiteral("Text5"));
    grid->addWidget(new QLabel(GetResText(2270), m_panel), 0, 0);
    grid->addWidget(m_x, 0, 1);
    grid->addWidget(new QLabel(GetResText(2271), m_panel), 1, 0);
    grid->addWidget(m_y, 1, 1);
    m_logoLabel = new QLabel(GetResText(4605), m_panel);
    m_logos = new QComboBox(m_panel);
    m_logos->setObjectName(QStringLiteral("Combo1"));
    m_charsetLabel = new QLabel(GetResText(2273), m_panel);
    m_charsets = new QComboBox(m_panel);
    m_charsets->setObjectName(QStringLiteral("Combo2"));
    m_barcodeLabel = new QLabel(GetResText(4616), m_panel);
    m_barcodes = new QComboBox(m_panel);
    m_barcodes->setObjectName(QStringLiteral("Combo3"));
    grid->addWidget(m_logoLabel, 2, 0);
    grid->addWidget(m_logos, 2, 1);
    grid->addWidget(m_charsetLabel, 3, 0);
    grid->addWidget(m_charsets, 3, 1);
    grid->addWidget(m_barcodeLabel, 4, 0);
    grid->addWidget(m_barcodes, 4, 1);
    m_rotation = new QGroupBox(GetResText(2272), m_panel);
    m_rotation->setObjectName(QStringLiteral("Frame3"));
    auto* rotations = new QHBoxLayout(m_rotation);
    for (int r = 0; r < 4; ++r) {
        m_rotations[r] = new QRadioButton(GetResText(2274 + r), m_rotation);
        m_rotations[r]->setObjectName(QStringLiteral("Option1_%1").arg(r));
        rotations->addWidget(m_rotations[r]);
        // Only the radio that turns on calls UpdateLabel, so switching rotation writes the field
        // once and not twice.
        connect(m_rotations[r], &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                UpdateLabel();
            }
        });
    }
    grid->addWidget(m_rotation, 5, 0, 1, 2);
    for (int i = 0; i < 3; ++i) {
        m_extraLabels[i] = new QLabel(m_panel);
        m_extras[i] = new QLineEdit(m_panel);
        m_extras[i]->setObjectName(QStringLiteral("Text%1").arg(6 + i));
        m_extras[i]->setProperty("tag", QStringLiteral("0"));
        m_extras[i]->setMaxLength(4);
        shell::InstallInputFilter(m_extras[i]);
        grid->addWidget(m_extraLabels[i], 6 + i, 0);
        grid->addWidget(m_extras[i], 6 + i, 1);
        // Each keystroke in an extra box goes through UpdateLabel, which records its own undo
        // step.
        connect(m_extras[i], &QLineEdit::textEdited, this, [this] { UpdateLabel(); });
    }
    for (QSpinBox* box : { m_x, m_y }) {
        // Without keyboard tracking, typed digits emit valueChanged only when editing finishes;
        // arrow steps emit at once.
        box->setKeyboardTracking(false);
        box->setProperty("tag", QStringLiteral("0"));
        shell::InstallInputFilter(box);
        connect(box, &QSpinBox::valueChanged, this, [this] { UpdateLabel(); });
    }
    for (QComboBox* list : { m_logos, m_charsets, m_barcodes }) {
        list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        shell::InstallInputFilter(list);
        // a closed list shows its face, not its text field: that takes the focus colour too
        list->installEventFilter(this);
        connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdateLabel(); });
    }
    grid->setRowStretch(9, 1);

    // the label
    m_canvas = new LabelCanvas(this);
    m_scroll = new QScrollArea(this);
    auto* scroll = m_scroll;
    scroll->setObjectName(QStringLiteral("LabelArea"));
    scroll->setWidget(m_canvas);
    scroll->setAlignment(Qt::AlignRight | Qt::AlignTop);
    connect(m_canvas, &LabelCanvas::fieldPressed, this, &frmLabel::FindItem);
    connect(m_canvas, &LabelCanvas::dragMoved, this, [this](int, QPoint dots) { Disp_pos(dots); });
    // Shared by drag end and nudge. The wanted position is clamped with ClampPosition first. If
    // the clamped position equals the current one, only the spin boxes are refreshed and no undo
    // step is recorded.
    const auto moveField = [this](int number, QPoint dots) {
        LabelField& f = m_format.field(number);
        const QPoint p = ClampPosition(f, dots, m_format.width, m_format.height, m_scale);
        if (p == QPoint(f.x, f.y)) {
            Disp_pos(p);
            return;
        }
        remember();
        f.x = p.x();
        f.y = p.y();
        Disp_pos(p);
        m_changed = true;
        Redraw();
    };
    connect(m_canvas, &LabelCanvas::dragFinished, this, moveField);
    // The nudge offset is added to the current position: a field at (40, 20) nudged by (8, 0) asks
    // for (48, 20), which moveField then clamps.
    connect(m_canvas, &LabelCanvas::nudged, this, [this, moveField](int number, QPoint by) {
        const LabelField& f = m_format.field(number);
        moveField(number, QPoint(f.x, f.y) + by);
    });
    connect(m_canvas, &LabelCanvas::resized, this, [this](int number, QSize dots) {
        LabelField& f = m_format.field(number);
        // the box stays on the label
        const int width = std::clamp(dots.width(), 1, std::max(1, m_format.width - f.x));
        const int height = std::clamp(dots.height(), 1, std::max(1, m_format.height - f.y));
        if (width == f.f10 && height == f.f9) {
            return;
        }
        remember();
        f.f10 = width;
        f.f9 = height;
        m_changed = true;
        Disp_Parameter();
        Redraw();
    });
    // A Ctrl+wheel zoom also leaves fit mode.
    connect(m_canvas, &LabelCanvas::zoomRequested, this, [this](double zoom) {
        m_fit = false;
        applyZoom(zoom);
    });

    auto* panels = new QVBoxLayout;
    panels->addWidget(labelData);
    panels->addWidget(m_panel, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(listBox);
    body->addLayout(panels);
    body->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    layout->addLayout(body, 1);
    // The field panel stays disabled until Disp_Parameter sees a selected field.
    m_panel->setEnabled(false);
}

void frmLabel::open()
{
    // m_loaded is set before anything else, so a second call returns at once.
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    // m_loading is held through Load_label, Make_Label and LoadData, so filling the widgets
    // records no undo steps and changes no fields.
    m_loading = true;
    // Format numbers up to 20 are refused with a message, and the window leaves at once.
    if (m_format.number <= 20) {
        shell::ShowMsg(
            GetResText(4694), GetResText(1001), shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
        leave();
        return;
    }
    if (!Load_label()) {
        leave();
        return;
    }
    Make_Label();
    LoadData();
    m_loading = false;
    // The fit runs after pending events, when the scroll area has its laid-out size; the m_fit
    // test skips it if the user has zoomed by then.
    QTimer::singleShot(0, this, [this] {
        if (m_fit) {
            fitToWindow();
        }
    });
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
    }
    m_list->setFocus();
    // When loading repaired the size or some fields, the format counts as changed. m_changedAtOpen
    // keeps it changed even after every undo step has been taken back.
    if (m_format.sizeRepaired || !m_format.repaired.isEmpty()) {
        QStringList notes;
        if (m_format.sizeRepaired) {
            notes << GetResText(4753).arg(m_format.width).arg(m_format.height);
        }
        if (!m_format.repaired.isEmpty()) {
            QStringList numbers;
            for (const int n : std::as_const(m_format.repaired)) {
                numbers << QString::number(n);
            }
            notes << GetResText(4752).arg(numbers.join(QStringLiteral(", ")));
        }
        m_changed = true;
        m_changedAtOpen = true;
        shell::ShowMsg(notes.join(QLatin1Char('\n')), GetResText(1002), shell::MsgIcon::Warning,
            shell::MsgButtons::Ok, this);
    }
}

bool frmLabel::Load_label()
{
    BusyCursor busy;
    QStringList charsets;
    QStringList logos;
    try {
        const int number = m_format.number;
        // The stored number is kept aside because LoadLabelFormat replaces the whole format.
        m_format = LoadLabelFormat(*m_state.dbs.data, *m_state.dbs.sys, number);
        charsets = ReadCharacterSets(*m_state.dbs.sys);
        // the scale's own logos and the user logos it takes; higher ones are never sent
        const int highest = HighestLogo(m_state.scaleModel);
        // Logos whose leading number is above HighestLogo for the scale model are left out of the
        // combo box.
        for (const QString& entry : ReadLogoList(*m_state.dbs.data)) {
            if (LeadingNumber(entry) <= highest) {
                logos << entry;
            }
        }
    } catch (const datastore::DbException& e) {
        shell::ShowMsg(
            e.description(), GetResText(1002), shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
        return false;
    }
    m_name->setText(m_format.name);
    m_width->setText(QString::number(m_format.width));
    m_height->setText(QString::number(m_format.height));
    sizeEdited();
    m_charsets->clear();
    m_charsets->addItems(charsets);
    m_logos->clear();
    m_logos->addItems(logos);
    m_barcodes->clear();
    // The barcode list holds every code from 0 to MaxBarcodeHeight with two digits, so 5 appears
    // as "05". selectByNumber and listNumber read the number back with LeadingNumber.
    for (int code = 0; code <= MaxBarcodeHeight; ++code) {
        m_barcodes->addItem(QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0')));
    }
    m_barcodes->setCurrentIndex(0);
    setWindowTitle(GetResText(2039) + QStringLiteral(" - ") + m_format.name);
    return true;
}

void frmLabel::Make_Label()
{
    // The scale comes from the label height. The spin box maxima follow the label size so
    // positions cannot be typed past it.
    m_scale = LabelScale(m_format.height);
    m_canvas->setFormat(&m_format, m_scale);
    // The fit is skipped until open() has set m_loaded.
    if (m_fit && m_loaded) {
        applyZoom(m_canvas->fitZoom(m_scroll->maximumViewportSize()));
    }
    m_x->setMaximum(m_format.width);
    m_y->setMaximum(m_format.height);
}

// Rebuilds the list in listOrder with one checkable item per field. Active logo fields load their
// picture. m_loading is already set when this runs, so the setCheckState calls do not reach
// fieldTicked.
void frmLabel::LoadData()
{
    m_list->clear();
    m_canvas->clearLogoPictures();
    for (const int n : std::as_const(m_format.listOrder)) {
        const LabelField& f = m_format.field(n);
        auto* item = new QListWidgetItem(FieldListText({ n, f.sample, f.kindText }), m_list);
        item->setData(FieldRole, n);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(f.active ? Qt::Checked : Qt::Unchecked);
        if (f.active && f.fieldClass() == FieldClass::Logo) {
            takeLogo(m_format.field(n));
        }
    }
    Redraw();
}

// Each logo is read from the database once and cached in m_format.logos under its number. The
// field takes the stored width and height, and the canvas gets the picture only if it has none for
// that number yet.
void frmLabel::takeLogo(LabelField& field)
{
    try {
        auto it = m_format.logos.find(field.param);
        if (it == m_format.logos.end()) {
            it = m_format.logos.emplace(field.param, ReadLogo(*m_state.dbs.data, field.param)).first;
        }
        const StoredLogo& logo = it->second;
        field.logoWidth = logo.width;
        field.logoHeight = logo.height;
        if (!m_canvas->hasLogoPicture(field.param)) {
            m_canvas->setLogoPicture(field.param, LogoImage(logo.file));
        }
    } catch (const datastore::DbException&) {
        // a logo that cannot be read shows as an empty box
        field.logoWidth = field.logoHeight = 0;
    }
}

// Setting the current row emits currentRowChanged, so selectRow does the rest. An unknown number
// changes nothing.
void frmLabel::FindItem(int fieldNumber)
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(FieldRole).toInt() == fieldNumber) {
            m_list->setCurrentRow(row);
            m_list->scrollToItem(m_list->item(row));
            return;
        }
    }
}

// Row −1, as in an empty list, gives m_selected 0, and Disp_Parameter then disables the panel.
void frmLabel::selectRow(int row)
{
    QListWidgetItem* item = m_list->item(row);
    m_selected = item ? item->data(FieldRole).toInt() : 0;
    m_canvas->setSelected(m_selected);
    Disp_Parameter();
}

// Picks the first entry whose leading number matches. When none matches it falls back to the first
// entry, or to −1 in an empty list.
void frmLabel::selectByNumber(QComboBox* list, int number)
{
    for (int i = 0; i < list->count(); ++i) {
        if (LeadingNumber(list->itemText(i)) == number) {
            list->setCurrentIndex(i);
            return;
        }
    }
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
}

// A negative result from LeadingNumber becomes 0.
int frmLabel::listNumber(const QComboBox* list) const
{
    return std::max(LeadingNumber(list->currentText()), 0);
}

void frmLabel::Disp_Parameter()
{
    // The old m_loading value is saved and restored so the call also works inside a caller that is
    // loading. The spin boxes and combo boxes set here must not write back into the field.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_panel->setEnabled(m_selected > 0);
    const LabelField* f = m_selected > 0 ? &m_format.field(m_selected) : nullptr;
    // For an inactive field or no selection, the position shows 0, 0 and every class-specific
    // control is hidden.
    const bool active = f && f->active;
    const FieldClass cls = f ? f->fieldClass() : FieldClass::Text;
    m_x->setValue(active ? f->x : 0);
    m_y->setValue(active ? f->y : 0);
    m_logoLabel->setVisible(active && cls == FieldClass::Logo);
    m_logos->setVisible(active && cls == FieldClass::Logo);
    m_charsetLabel->setVisible(active && cls == FieldClass::Text);
    m_charsets->setVisible(active && cls == FieldClass::Text);
    m_barcodeLabel->setVisible(active && cls == FieldClass::Barcode);
    m_barcodes->setVisible(active && cls == FieldClass::Barcode);
    m_rotation->setVisible(
        active && (cls == FieldClass::Text || cls == FieldClass::Barcode || cls == FieldClass::Line));
    // A line field shows one extra box (thickness); a box field shows three (height f9, width f10,
    // thickness f11); every other class shows none.
    const int extras = !active ? 0 : cls == FieldClass::Line ? 1 : cls == FieldClass::Box ? 3 : 0;
    for (int i = 0; i < 3; ++i) {
        m_extraLabels[i]->setVisible(i < extras);
        m_extras[i]->setVisible(i < extras);
    }
    if (active) {
        // The rotation is clamped to 0..3 so it always indexes one of the four radios.
        m_rotations[std::clamp(f->rotation, 0, 3)]->setChecked(true);
        switch (cls) {
        case FieldClass::Logo:
            selectByNumber(m_logos, f->param);
            break;
        case FieldClass::Barcode:
            selectByNumber(m_barcodes, f->param);
            break;
        case FieldClass::Line:
            m_extraLabels[0]->setText(GetResText(TextThickness));
            m_extras[0]->setText(QString::number(f->f9));
            break;
        case FieldClass::Box:
            m_extraLabels[0]->setText(GetResText(2053));
            m_extras[0]->setText(QString::number(f->f9));
            m_extraLabels[1]->setText(GetResText(2052));
            m_extras[1]->setText(QString::number(f->f10));
            m_extraLabels[2]->setText(GetResText(TextThickness));
            m_extras[2]->setText(QString::number(f->f11));
            break;
        case FieldClass::Text:
            selectByNumber(m_charsets, f->param);
            break;
        }
    }
    m_loading = wasLoading;
}

void frmLabel::UpdateLabel()
{
    // Nothing is written while loading, during a canvas drag, without a selection, or for an
    // inactive field. Widget changes made by code or on an unticked field therefore never reach
    // m_format.
    if (m_loading || m_canvas->dragging() || m_selected <= 0 || !m_format.field(m_selected).active) {
        return;
    }
    remember();
    m_changed = true;
    UpdateField();
    Redraw();
}

void frmLabel::UpdateField()
{
    LabelField& f = m_format.field(m_selected);
    const FieldClass cls = f.fieldClass();
    // Logos always get rotation 0, whatever radio is checked.
    f.rotation = 0;
    for (int r = 0; r < 4; ++r) {
        if (m_rotations[r]->isChecked() && cls != FieldClass::Logo) {
            f.rotation = r;
        }
    }
    switch (cls) {
    case FieldClass::Barcode:
        f.param = listNumber(m_barcodes);
        break;
    case FieldClass::Logo: {
        const int logo = listNumber(m_logos);
        // The picture is read again only when the logo number actually changes.
        if (logo != f.param) {
            f.param = logo;
            takeLogo(f);
        }
        break;
    }
    default:
        f.param = listNumber(m_charsets);
        break;
    }
    f.hasParam = true;
    if (cls == FieldClass::Line) {
        f.f9 = m_extras[0]->text().toInt();
    } else if (cls == FieldClass::Box) {
        f.f9 = m_extras[0]->text().toInt();
        f.f10 = m_extras[1]->text().toInt();
        f.f11 = m_extras[2]->text().toInt();
    }
    // The typed position is clamped to the label as well, and the clamped value is written back to
    // the spin boxes.
    const QPoint p
        = ClampPosition(f, QPoint(m_x->value(), m_y->value()), m_format.width, m_format.height, m_scale);
    f.x = p.x();
    f.y = p.y();
    Disp_pos(p);
}

void frmLabel::Disp_pos(QPoint dots)
{
    // Setting the spin boxes emits valueChanged, which would call UpdateLabel; raising m_loading
    // stops that.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_x->setValue(dots.x());
    m_y->setValue(dots.y());
    m_loading = wasLoading;
}

void frmLabel::Redraw()
{
    m_canvas->update();
}

void frmLabel::fieldTicked(QListWidgetItem* item)
{
    // itemChanged also fires for text changes and for check states set by restore. The ticked ==
    // f.active test filters those out.
    if (m_loading || !item) {
        return;
    }
    const int n = item->data(FieldRole).toInt();
    LabelField& f = m_format.field(n);
    const bool ticked = item->checkState() == Qt::Checked;
    if (ticked == f.active) {
        return;
    }
    m_list->setCurrentItem(item);
    remember();
    if (ticked) {
        int param = 0;
        switch (f.fieldClass()) {
        case FieldClass::Barcode:
            param = listNumber(m_barcodes);
            break;
        case FieldClass::Logo:
            param = firstVisibleLogo();
            break;
        default:
            // A text field that is ticked again gets back the character set it had when it was
            // unticked.
            if (const auto it = m_previousCode.find(n); it != m_previousCode.end()) {
                selectByNumber(m_charsets, it->second);
            }
            param = listNumber(m_charsets);
            break;
        }
        // When m_format.tick refuses, the item is unticked under a signal blocker so this handler
        // does not run a second time.
        if (!m_format.tick(n, param)) {
            const QSignalBlocker block(m_list);
            item->setCheckState(Qt::Unchecked);
            shell::ShowMsg(
                GetResText(4751), GetResText(1603), shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
            return;
        }
        if (f.fieldClass() == FieldClass::Logo) {
            takeLogo(f);
        }
        placeNewField(n);
    } else {
        // Unticking stores the field's param in m_previousCode for a later tick.
        if (f.hasParam) {
            m_previousCode[n] = f.param;
        }
        m_format.untick(n);
    }
    m_changed = true;
    Disp_Parameter();
    Redraw();
}

void frmLabel::sizeEdited()
{
    m_widthMm->setText(MillimetresText(m_width->text().toInt(), m_state.locale.decimalChar));
    m_heightMm->setText(MillimetresText(m_height->text().toInt(), m_state.locale.decimalChar));
}

void frmLabel::sizeFinished(QLineEdit* box, int max)
{
    if (m_loading) {
        return;
    }
    // A value above max beeps, is set to max and keeps the focus. Zero, a negative value or text
    // that is not a number (toInt gives 0) becomes the default width or height. An unchanged value
    // records nothing.
    int value = box->text().toInt();
    if (value > max) {
        QApplication::beep();
        box->setText(QString::number(max));
        sizeEdited();
        box->setFocus();
        value = max;
    }
    if (value <= 0) {
        value = box == m_width ? DefaultLabelWidth : DefaultLabelHeight;
        box->setText(QString::number(value));
        sizeEdited();
    }
    int& target = box == m_width ? m_format.width : m_format.height;
    if (target == value) {
        return;
    }
    remember();
    target = value;
    m_changed = true;
    ReloadLabel();
}

void frmLabel::ReloadLabel()
{
    // After a size change every active field is clamped again, and m_loading keeps the spin box
    // updates from writing back.
    m_loading = true;
    Make_Label();
    // fields keep their place on a smaller label only as far as it reaches
    for (const int n : std::as_const(m_format.listOrder)) {
        LabelField& f = m_format.field(n);
        if (f.active) {
            const QPoint p = ClampPosition(f, QPoint(f.x, f.y), m_format.width, m_format.height, m_scale);
            f.x = p.x();
            f.y = p.y();
        }
    }
    Disp_Parameter();
    Redraw();
    m_loading = false;
}

bool frmLabel::Daten_sichern()
{
    // Checks run in order: name length, then fields past the edge (the user may go on), then
    // CheckLabelFormat, and only then the save.
    if (m_name->text().size() > StoredNameLength) {
        // the record keeps 12 characters: the user shortens the name, nothing cuts it
        shell::ShowMsg(GetResText(TextNameTooLong).arg(StoredNameLength), GetResText(1603),
            shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
        m_name->setFocus();
        return false;
    }
    const QList<int> past = FieldsPastEdge(m_format, m_scale);
    if (!past.isEmpty()) {
        QStringList names;
        for (const int n : past) {
            const LabelField& f = m_format.field(n);
            names << FieldListText({ n, f.sample, f.kindText });
        }
        if (shell::ShowMsg(GetResText(TextPastEdge).arg(names.join(QLatin1Char('\n'))), GetResText(1002),
                shell::MsgIcon::Warning, shell::MsgButtons::YesNo, this)
            != shell::MsgAnswer::Yes) {
            // Answering No selects the first field past the edge so the user can move it.
            FindItem(past.first());
            return false;
        }
    }
    BusyCursor busy;
    m_format.name = m_name->text();
    const QString problem = CheckLabelFormat(m_format);
    if (!problem.isEmpty()) {
        // The wait cursor is lifted around the message box and set again afterwards, so the
        // BusyCursor destructor's restore stays balanced.
        QApplication::restoreOverrideCursor();
        shell::ShowMsg(problem, GetResText(1603), shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return false;
    }
    try {
        SaveLabelFormat(*m_state.dbs.data, m_format);
    } catch (const datastore::DbException& e) {
        QApplication::restoreOverrideCursor();
        shell::ShowMsg(GetResText(4988).arg(e.description()), GetResText(1002), shell::MsgIcon::Warning,
            shell::MsgButtons::Ok, this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return false;
    }
    // After a save the undo history is cleared, and m_changedAtOpen too, because the stored format
    // now matches.
    m_changed = false;
    m_changedAtOpen = false;
    m_undo.clear();
    m_redo.clear();
    m_undoAction->setEnabled(false);
    m_redoAction->setEnabled(false);
    return true;
}

// Returns true when nothing changed or the user answered No. After Yes, the result is whether
// Daten_sichern succeeded.
bool frmLabel::askToSave()
{
    if (!m_changed) {
        return true;
    }
    const shell::MsgAnswer answer = shell::ShowMsg(
        GetResText(1004), GetResText(1002), shell::MsgIcon::Warning, shell::MsgButtons::YesNo, this);
    return answer != shell::MsgAnswer::Yes || Daten_sichern();
}

void frmLabel::GoBack()
{
    if (m_leaving) {
        return;
    }
    if (askToSave()) {
        leave();
    }
}

void frmLabel::saveAndLeave()
{
    if (!m_leaving && Daten_sichern()) {
        leave();
    }
}

void frmLabel::leave()
{
    handBack();
    close();
}

void frmLabel::handBack()
{
    // The browser reloads grid D14 and searches for this format's number, so the edited row is
    // found again.
    m_leaving = true;
    shell::SetTopForm(0);
    if (shell::BrowserServices* browser = shell::Browser()) {
        browser->LoadGrid(QStringLiteral("D14"), QString(), 0);
        m_state.searchText = QString::number(m_format.number);
        browser->Search(0, 1, 0);
    }
}

void frmLabel::closeEvent(QCloseEvent* event)
{
    // Once m_leaving is set, the close goes on without asking.
    if (!m_leaving) {
        // closing the window (or the program) is leaving it: the changes are
        // asked for first, and this very close goes on unless a save failed
        if (!askToSave()) {
            event->ignore();
            return;
        }
        handBack();
    }
    QWidget::closeEvent(event);
}

void frmLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // In fit mode the zoom is recomputed after pending events; the inner m_fit test skips it if
    // the user has zoomed in the meantime.
    if (m_fit && m_loaded) {
        QTimer::singleShot(0, this, [this] {
            if (m_fit) {
                applyZoom(m_canvas->fitZoom(m_scroll->maximumViewportSize()));
            }
        });
    }
}

bool frmLabel::eventFilter(QObject* watched, QEvent* event)
{
    // Gives a combo box the focus colour while it has the focus. The original button colour is
    // stored in a property on FocusIn and put back on FocusOut.
    auto* list = qobject_cast<QComboBox*>(watched);
    if (list && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        QPalette palette = list->palette();
        if (event->type() == QEvent::FocusIn) {
            list->setProperty("kavrelButtonColour", palette.color(QPalette::Button));
            palette.setColor(QPalette::Button, shell::FocusColour(m_state.settings.bgColor));
        } else if (list->property("kavrelButtonColour").isValid()) {
            palette.setColor(QPalette::Button, list->property("kavrelButtonColour").value<QColor>());
        }
        list->setPalette(palette);
    }
    return QWidget::eventFilter(watched, event);
}

// ----- undo and redo -------------------------------------------------------

frmLabel::Snapshot frmLabel::snapshot() const
{
    // A snapshot holds the fields, name and size only; the logo cache and sample texts are not
    // part of an undo step.
    return { m_format.fields, m_format.name, m_format.width, m_format.height };
}

void frmLabel::remember()
{
    if (m_loading) {
        return;
    }
    // The stack keeps at most UndoDepth steps and drops the oldest one. A new step empties the
    // redo stack.
    m_undo.push_back(snapshot());
    if (m_undo.size() > size_t(UndoDepth)) {
        m_undo.erase(m_undo.begin());
    }
    m_redo.clear();
    m_undoAction->setEnabled(true);
    m_redoAction->setEnabled(false);
}

void frmLabel::restore(const Snapshot& state)
{
    const bool wasLoading = m_loading;
    m_loading = true;
    // Searches for the lowest-numbered field (index 0 is skipped) that differs between the
    // snapshot and the current format, so that field can be selected.
    const bool resized = state.width != m_format.width || state.height != m_format.height;
    // the step shows the field it changes
    int changedField = 0;
    for (size_t n = 1; n < state.fields.size() && n < m_format.fields.size() && changedField == 0; ++n) {
        const LabelField& a = state.fields[n];
        const LabelField& b = m_format.fields[n];
        if (a.active != b.active || a.x != b.x || a.y != b.y || a.rotation != b.rotation || a.param != b.param
            || a.f9 != b.f9 || a.f10 != b.f10 || a.f11 != b.f11) {
            changedField = int(n);
        }
    }
    m_format.fields = state.fields;
    m_format.name = state.name;
    m_format.width = state.width;
    m_format.height = state.height;
    m_name->setText(m_format.name);
    m_width->setText(QString::number(m_format.width));
    m_height->setText(QString::number(m_format.height));
    sizeEdited();
    // The canvas scale and spin box limits are rebuilt only when the size changes.
    if (resized) {
        Make_Label();
    }
    // Check states are set while m_loading is raised, so fieldTicked ignores them.
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const LabelField& f = m_format.field(item->data(FieldRole).toInt());
        const Qt::CheckState wanted = f.active ? Qt::Checked : Qt::Unchecked;
        if (item->checkState() != wanted) {
            item->setCheckState(wanted);
        }
        if (f.active && f.fieldClass() == FieldClass::Logo) {
            takeLogo(m_format.field(f.number));
        }
    }
    if (changedField > 0 && changedField != m_selected) {
        FindItem(changedField);
    }
    // The snapshot's fields carry their own sample texts, so the article samples are applied
    // again.
    applySamples();
    Disp_Parameter();
    Redraw();
    m_loading = wasLoading;
}

void frmLabel::undo()
{
    if (m_undo.empty() || m_canvas->dragging()) {
        return;
    }
    // The current state goes onto the redo stack before the step is restored.
    m_redo.push_back(snapshot());
    const Snapshot before = std::move(m_undo.back());
    m_undo.pop_back();
    restore(before);
    // The format stays changed while undo steps remain, or when loading repaired it.
    m_changed = !m_undo.empty() || m_changedAtOpen;
    m_undoAction->setEnabled(!m_undo.empty());
    m_redoAction->setEnabled(true);
}

void frmLabel::redo()
{
    if (m_redo.empty() || m_canvas->dragging()) {
        return;
    }
    m_undo.push_back(snapshot());
    const Snapshot after = std::move(m_redo.back());
    m_redo.pop_back();
    restore(after);
    m_changed = true;
    m_undoAction->setEnabled(true);
    m_redoAction->setEnabled(!m_redo.empty());
}

// ----- zoom, new fields, preview -------------------------------------------

void frmLabel::applyZoom(double zoom)
{
    m_canvas->setZoom(zoom);
}

void frmLabel::fitToWindow()
{
    m_fit = true;
    applyZoom(m_canvas->fitZoom(m_scroll->maximumViewportSize()));
}

void frmLabel::zoomBy(double factor)
{
    m_fit = false;
    applyZoom(m_canvas->zoom() * factor);
}

int frmLabel::firstVisibleLogo() const
{
    // the scale's own logos are stored without a picture: a user logo that has
    // one is what the user sees and can grab
    int first = -1;
    for (int i = 0; i < m_logos->count(); ++i) {
        const QString entry = m_logos->itemText(i);
        const int number = std::max(LeadingNumber(entry), 0);
        if (first < 0) {
            first = number;
        }
        // An entry whose last '|' section is a positive number counts as having a picture. When no
        // entry has one, the first entry's number is used; an empty list gives 0.
        if (entry.section(QLatin1Char('|'), -1).trimmed().toInt() > 0) {
            return number;
        }
    }
    return std::max(first, 0);
}

void frmLabel::showSampleArticle()
{
    if (m_loading || !m_loaded) {
        return;
    }
    // The article is read from the table of the current scale model. Field 1 gets the EAN (F15 in
    // D55, F14 otherwise), field 2 the six-digit number (42 becomes "000042"), fields 3 and 4
    // columns F2 and F3, and field 5 the price with the money separator.
    const qint64 number = m_sampleArticle->text().trimmed().toLongLong();
    m_articleSamples.clear();
    // A number that is zero, negative or not a number leaves the map empty, and the catalogue
    // samples return.
    if (number > 0) {
        const ArticleTable articles = ArticleTableFor(m_state.scaleModel);
        try {
            auto rs = m_state.dbs.data->openRecordset(
                QStringLiteral("select * from %1 where F1=?").arg(articles.table),
                datastore::RecordsetType::Snapshot, { number });
            if (!rs->eof()) {
                QString price = QString::number(rs->value(articles.priceColumn).toDouble(), 'f', 2);
                price.replace(QLatin1Char('.'), m_state.locale.moneyDecimalChar);
                const QString ean
                    = articles.table == QLatin1String("D55") ? QStringLiteral("F15") : QStringLiteral("F14");
                m_articleSamples = {
                    { 1, rs->value(ean).toString().trimmed() },
                    { 2, QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0')) },
                    { 3, rs->value(QStringLiteral("F2")).toString().trimmed() },
                    { 4, rs->value(QStringLiteral("F3")).toString().trimmed() },
                    { 5, price },
                };
            }
        } catch (const datastore::DbException&) {
            // an unreadable article shows the catalogue's samples
        }
    }
    applySamples();
    Redraw();
}

void frmLabel::applySamples()
{
    // The catalogue samples are captured from the format only on the first call, before any
    // article sample has replaced them.
    if (m_catalogueSamples.empty()) {
        for (const int n : std::as_const(m_format.listOrder)) {
            m_catalogueSamples[n] = m_format.field(n).sample;
        }
    }
    for (const auto& [n, sample] : m_catalogueSamples) {
        const auto it = m_articleSamples.find(n);
        // an empty column keeps the catalogue's sample: the box stays visible
        m_format.field(n).sample
            = it != m_articleSamples.end() && !it->second.isEmpty() ? it->second : sample;
    }
}

// FreePosition chooses where a newly ticked field goes.
void frmLabel::placeNewField(int number)
{
    LabelField& f = m_format.field(number);
    const QPoint free = FreePosition(m_format, number, m_scale);
    f.x = free.x();
    f.y = free.y();
}

// A modal dialog showing the printed image, with buttons to save it as PNG or PDF. The export file
// name is the format name with spaces turned into '_', or the number when the name is blank. The
// dialog size is capped at 900 px each way.
void frmLabel::showPreview()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frmLabelPreview"));
    dialog.setWindowTitle(GetResText(TextPreview) + QStringLiteral(" - ") + m_format.name);
    auto* layout = new QVBoxLayout(&dialog);
    auto* picture = new QLabel(&dialog);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QPixmap::fromImage(m_canvas->printedImage()));
    picture->setFrameShape(QFrame::Box);
    auto* area = new QScrollArea(&dialog);
    area->setWidget(picture);
    area->setAlignment(Qt::AlignCenter);
    layout->addWidget(area, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* png = buttons->addButton(GetResText(TextSavePng), QDialogButtonBox::ActionRole);
    png->setObjectName(QStringLiteral("png"));
    QPushButton* pdf = buttons->addButton(GetResText(TextSavePdf), QDialogButtonBox::ActionRole);
    pdf->setObjectName(QStringLiteral("pdf"));
    layout->addWidget(buttons);
    const auto exportAs = [this, &dialog](const QString& suffix, int filter) {
        QString proposal
            = m_format.name.trimmed().isEmpty() ? QString::number(m_format.number) : m_format.name;
        proposal.replace(QLatin1Char(' '), QLatin1Char('_'));
        proposal += QLatin1Char('.') + suffix;
        const QString path = fileChooser()
            ? fileChooser()(&dialog, proposal, GetResText(filter))
            : QFileDialog::getSaveFileName(&dialog, GetResText(TextPreview), proposal, GetResText(filter));
        if (!path.isEmpty()) {
            exportPreview(path);
        }
    };
    connect(
        png, &QPushButton::clicked, &dialog, [exportAs] { exportAs(QStringLiteral("png"), TextPngFilter); });
    connect(
        pdf, &QPushButton::clicked, &dialog, [exportAs] { exportAs(QStringLiteral("pdf"), TextPdfFilter); });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.resize(std::min(m_format.width + 80, 900), std::min(m_format.height + 120, 900));
    dialog.exec();
}

bool frmLabel::exportPreview(const QString& path)
{
    QImage image = m_canvas->printedImage();
    bool written = false;
    // A PDF page measures the label in millimetres: width dots / DotsPerMillimetre, so 400 dots at
    // 8 dots per millimetre give 50 mm. The image is stretched over the whole page.
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(
            QSizeF(double(m_format.width) / DotsPerMillimetre, double(m_format.height) / DotsPerMillimetre),
            QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(m_format.name);
        QPainter painter;
        if (painter.begin(&pdf)) {
            painter.drawImage(QRect(0, 0, pdf.width(), pdf.height()), image);
            written = painter.end();
        }
    } else {
        // 8 dots per millimetre: printed at 100 % it has the label's size
        image.setDotsPerMeterX(DotsPerMillimetre * 1000);
        image.setDotsPerMeterY(DotsPerMillimetre * 1000);
        written = image.save(path, "PNG");
    }
    // When writing fails, the path is shown in a message and false is returned.
    if (!written) {
        shell::ShowMsg(GetResText(TextPictureNotSaved).arg(QDir::toNativeSeparators(path)), GetResText(1002),
            shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
    }
    return written;
}

} // namespace kavrel::designers
