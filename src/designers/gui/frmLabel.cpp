#include "designers/gui/frmLabel.h"

#include "datastore/DbError.h"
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
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kavrel::designers {

using shell::GetResText;

namespace {

    class BusyCursor
    {
    public:
        BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    };

    QString Millimetres(int dots)
    {
        return QString::number(double(dots) / DotsPerMillimetre) + QStringLiteral(" mm");
    }

    constexpr int FieldRole = Qt::UserRole + 1;

} // namespace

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
    connect(m_width, &QLineEdit::textEdited, this, &frmLabel::sizeEdited);
    connect(m_height, &QLineEdit::textEdited, this, &frmLabel::sizeEdited);
    connect(m_width, &QLineEdit::editingFinished, this, [this] { sizeFinished(m_width, MaxLabelWidth); });
    connect(m_height, &QLineEdit::editingFinished, this, [this] { sizeFinished(m_height, MaxLabelHeight); });
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        if (!m_loading && m_name->text() != m_format.name) {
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
        connect(m_extras[i], &QLineEdit::textEdited, this, [this] { UpdateLabel(); });
    }
    for (QSpinBox* box : { m_x, m_y }) {
        box->setKeyboardTracking(false);
        connect(box, &QSpinBox::valueChanged, this, [this] { UpdateLabel(); });
    }
    for (QComboBox* list : { m_logos, m_charsets, m_barcodes }) {
        list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        shell::InstallInputFilter(list);
        connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdateLabel(); });
    }
    grid->setRowStretch(9, 1);

    // the label
    m_canvas = new LabelCanvas(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("LabelArea"));
    scroll->setWidget(m_canvas);
    scroll->setAlignment(Qt::AlignRight | Qt::AlignTop);
    connect(m_canvas, &LabelCanvas::fieldPressed, this, &frmLabel::FindItem);
    connect(m_canvas, &LabelCanvas::dragMoved, this, [this](int, QPoint dots) { Disp_pos(dots); });
    connect(m_canvas, &LabelCanvas::dragFinished, this, [this](int number, QPoint dots) {
        LabelField& f = m_format.field(number);
        const QPoint p = ClampPosition(f, dots, m_format.width, m_format.height, m_scale);
        f.x = p.x();
        f.y = p.y();
        Disp_pos(p);
        m_changed = true;
        Redraw();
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
    m_panel->setEnabled(false);
}

void frmLabel::open()
{
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    m_loading = true;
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
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
    }
    m_list->setFocus();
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
        m_format = LoadLabelFormat(*m_state.dbs.data, *m_state.dbs.sys, number);
        charsets = ReadCharacterSets(*m_state.dbs.sys);
        // the scale's own logos and the user logos it takes; higher ones are never sent
        const int highest = HighestLogo(m_state.scaleModel);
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
    for (int code = 0; code <= MaxBarcodeHeight; ++code) {
        m_barcodes->addItem(QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0')));
    }
    m_barcodes->setCurrentIndex(0);
    setWindowTitle(GetResText(2039) + QStringLiteral(" - ") + m_format.name);
    return true;
}

void frmLabel::Make_Label()
{
    m_scale = LabelScale(m_format.height);
    m_canvas->setFormat(&m_format, m_scale);
    m_x->setMaximum(m_format.width);
    m_y->setMaximum(m_format.height);
}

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

void frmLabel::selectRow(int row)
{
    QListWidgetItem* item = m_list->item(row);
    m_selected = item ? item->data(FieldRole).toInt() : 0;
    m_canvas->setSelected(m_selected);
    Disp_Parameter();
}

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

int frmLabel::listNumber(const QComboBox* list) const
{
    return std::max(LeadingNumber(list->currentText()), 0);
}

void frmLabel::Disp_Parameter()
{
    const bool wasLoading = m_loading;
    m_loading = true;
    m_panel->setEnabled(m_selected > 0);
    const LabelField* f = m_selected > 0 ? &m_format.field(m_selected) : nullptr;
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
    const int extras = !active ? 0 : cls == FieldClass::Line ? 1 : cls == FieldClass::Box ? 3 : 0;
    for (int i = 0; i < 3; ++i) {
        m_extraLabels[i]->setVisible(i < extras);
        m_extras[i]->setVisible(i < extras);
    }
    if (active) {
        m_rotations[std::clamp(f->rotation, 0, 3)]->setChecked(true);
        switch (cls) {
        case FieldClass::Logo:
            selectByNumber(m_logos, f->param);
            break;
        case FieldClass::Barcode:
            selectByNumber(m_barcodes, f->param);
            break;
        case FieldClass::Line:
            m_extraLabels[0]->setText(GetResText(4765));
            m_extras[0]->setText(QString::number(f->f9));
            break;
        case FieldClass::Box:
            m_extraLabels[0]->setText(GetResText(2053));
            m_extras[0]->setText(QString::number(f->f9));
            m_extraLabels[1]->setText(GetResText(2052));
            m_extras[1]->setText(QString::number(f->f10));
            m_extraLabels[2]->setText(GetResText(4765));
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
    if (m_loading || m_canvas->dragging() || m_selected <= 0 || !m_format.field(m_selected).active) {
        return;
    }
    m_changed = true;
    UpdateField();
    Redraw();
}

void frmLabel::UpdateField()
{
    LabelField& f = m_format.field(m_selected);
    const FieldClass cls = f.fieldClass();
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
    const QPoint p
        = ClampPosition(f, QPoint(m_x->value(), m_y->value()), m_format.width, m_format.height, m_scale);
    f.x = p.x();
    f.y = p.y();
    Disp_pos(p);
}

void frmLabel::Disp_pos(QPoint dots)
{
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
    if (ticked) {
        int param = 0;
        switch (f.fieldClass()) {
        case FieldClass::Barcode:
            param = listNumber(m_barcodes);
            break;
        case FieldClass::Logo:
            param = m_logos->count() > 0 ? std::max(LeadingNumber(m_logos->itemText(0)), 0) : 0;
            break;
        default:
            if (const auto it = m_previousCode.find(n); it != m_previousCode.end()) {
                selectByNumber(m_charsets, it->second);
            }
            param = listNumber(m_charsets);
            break;
        }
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
    } else {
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
    m_widthMm->setText(Millimetres(m_width->text().toInt()));
    m_heightMm->setText(Millimetres(m_height->text().toInt()));
}

void frmLabel::sizeFinished(QLineEdit* box, int max)
{
    if (m_loading) {
        return;
    }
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
    target = value;
    m_changed = true;
    ReloadLabel();
}

void frmLabel::ReloadLabel()
{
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
    BusyCursor busy;
    m_format.name = m_name->text();
    const QString problem = CheckLabelFormat(m_format);
    if (!problem.isEmpty()) {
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
    m_changed = false;
    return true;
}

void frmLabel::GoBack()
{
    if (m_leaving) {
        return;
    }
    if (m_changed) {
        const shell::MsgAnswer answer = shell::ShowMsg(
            GetResText(1004), GetResText(1002), shell::MsgIcon::Warning, shell::MsgButtons::YesNo, this);
        if (answer == shell::MsgAnswer::Yes && !Daten_sichern()) {
            return;
        }
    }
    leave();
}

void frmLabel::saveAndLeave()
{
    if (!m_leaving && Daten_sichern()) {
        leave();
    }
}

void frmLabel::leave()
{
    m_leaving = true;
    shell::SetTopForm(0);
    if (shell::BrowserServices* browser = shell::Browser()) {
        browser->LoadGrid(QStringLiteral("D14"), QString(), 0);
        m_state.searchText = QString::number(m_format.number);
        browser->Search(0, 1, 0);
    }
    close();
}

void frmLabel::closeEvent(QCloseEvent* event)
{
    if (!m_leaving) {
        // closing the window is leaving it: the changes are asked for first
        event->ignore();
        GoBack();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace kavrel::designers
