/*
 * A record editor window that builds one control per shown field row of a RecordEditor, lays the
 * controls out on a scrolling area in twips converted to pixels, and writes their values back
 * through the editor's save. buildWindow creates and loads the editor, buildControls makes a
 * label, an optional button and a typed control for each row, and ResizeCtl fits the area under
 * the toolbar. Per-kind lists keep controls in creation order and 1-based, so table-specific
 * buttons and lookups address fields such as textBox(3) by position. m_changed records user input
 * once loading ends, and exit, Escape and outside closing ask before dropping it.
 */
#include "editing/gui/Form2.h"

#include "datastore/Recordset.h"
#include "editing/FieldTypes.h"
#include "editing/RecordEditorLists.h"
#include "editing/gui/frmIngred.h"
#include "editing/gui/frmSart.h"
#include "platform/Twips.h"
#include "shell/AppState.h"
#include "shell/EditMode.h"
#include "shell/Helpers.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace kavrel::editing {

using shell::EditMode;

using designers::CheckLogoBytes;
using designers::ImageEditorCommand;
using designers::LogoCheck;
using designers::LogoStatus;
using designers::LogoStatusText;
using designers::StoredLogoBytes;
using shell::GetField;
using shell::GetResText;

namespace {

    // Text numbers read through GetResText for the logo import and edit messages below.
    constexpr int TextNotABitmap = 4987;
    constexpr int TextSaveFirst = 4990;
    constexpr int TextNoImageEditor = 4991;
    // a text box wider than this is cut to it so that long texts stay usable
    constexpr int MaxTextBoxTwips = 12000;
    // Width used for a list when its row gives less than MinGivenWidthTwips; the picker default
    // works the same way.
    constexpr int DefaultListTwips = 3200;
    constexpr int DefaultPickerTwips = 1600;
    // a list or picker width below this counts as "not given"
    constexpr int MinGivenWidthTwips = 300;
    // text boxes are as wide as their length plus one character
    constexpr int NumberCharTwips = 100;
    constexpr int TextCharTwips = 120;
    constexpr int CheckBoxTwips = 300;
    // A rich box is (columns + 1) * 122 twips wide and rows * 300 high: 4 rows by 40 columns gives
    // 5002 by 1200 twips.
    constexpr int RichColumnTwips = 122;
    constexpr int RichRowTwips = 300;
    // A check list shows row.bl rows, 285 twips for the first and 250 for each further one, so 5
    // rows are 1285 twips high.
    constexpr int CheckListRowTwips = 250;
    constexpr int CheckListFirstRowTwips = 285;
    // entries from this one on stand for bits the stored number may not have
    constexpr int CheckListFreeEntriesFrom = 29;
    // Button width when the row's btext gives none or zero.
    constexpr int DefaultButtonTwips = 1200;

    int tw(int twips)
    {
        return platform::TwipsToPixels(twips);
    }

    // The pixel-to-twip result is cut to a whole number by the int cast.
    int toTwips(int pixels)
    {
        return int(platform::PixelsToTwips(pixels));
    }

    Form2::FileChooser& fileChooser()
    {
        // One chooser is shared by every Form2. It stays empty until SetFileChooser sets it, and
        // while it is empty the Qt file dialog is used.
        static Form2::FileChooser chooser;
        return chooser;
    }

    QString chooseFile(QWidget* window, const QString& folder, const QString& filter)
    {
        // A chooser that is set answers in place of QFileDialog, with the same window, folder and
        // filter.
        if (fileChooser()) {
            return fileChooser()(window, folder, filter);
        }
        return QFileDialog::getOpenFileName(window, QString(), folder, filter);
    }

    // A picker "without a value" shows a blank at its lowest allowed value.
    void setPickerNull(QDateTimeEdit* picker, bool time)
    {
        // The special text appears whenever the picker sits at its minimum, and pickerHasValue
        // tests that same condition.
        picker->setSpecialValueText(QStringLiteral(" "));
        if (time) {
            picker->setTime(QTime(0, 0));
        } else {
            // For a date, the minimum is moved to yesterday and the picker is set there, so the
            // blank stands for no date while today and later stay selectable.
            const QDate sentinel = QDate::currentDate().addDays(-1);
            picker->setMinimumDate(sentinel);
            picker->setDate(sentinel);
        }
    }

    QString numberText(const QString& text)
    {
        // Whatever NumericValue reads is cut to a whole number by the qlonglong cast before
        // printing.
        return QString::number(qlonglong(NumericValue(text)));
    }

} // namespace

void ShowStoredLogo(QLabel* picture, const QVariant& f4)
{
    if (!picture) {
        return;
    }
    // the same decoder as the transfer, so the editor shows what is sent
    const QImage image = designers::LogoImage(StoredLogoBytes(f4));
    const QPixmap pixmap = QPixmap::fromImage(image);
    // An image that does not decode clears the label and shrinks it to zero size, so it adds
    // nothing to the area height.
    if (image.isNull()) {
        picture->clear();
        picture->resize(0, 0);
        return;
    }
    picture->setPixmap(pixmap);
    // The label takes the picture's own size; buildControls and growAreaTo read its bottom for the
    // scroll area height.
    picture->resize(pixmap.size());
}

void Form2::SetFileChooser(FileChooser chooser)
{
    // This replaces the chooser for every Form2, and an empty function brings the file dialog
    // back.
    fileChooser() = std::move(chooser);
}

Form2::Form2(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_toolbar(new QToolBar(this))
    , m_outer(new QWidget(this))
    , m_area(new QWidget(m_outer))
    , m_scroll(new QScrollBar(Qt::Vertical, this))
{
    setObjectName(QStringLiteral("Form2"));
    // the picker hands its result to the editor that is open (the newest one)
    frmSart::SetPickReceiver([self = QPointer<Form2>(this)](const QString& number, const QString& name) {
        // The QPointer turns null once this editor is destroyed, so a pick arriving after that is
        // dropped.
        if (self) {
            self->SetNewArt(number, name);
        }
    });
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back = m_toolbar->addAction(QStringLiteral("1031"));
    m_back->setObjectName(QStringLiteral("back"));
    m_exit = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("back")), QString());
    m_exit->setObjectName(QStringLiteral("exit"));
    m_exit->setToolTip(GetResText(4833));
    // pictures with words where a picture alone leaves the dealer guessing
    m_save = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("save")), GetResText(4759));
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setToolTip(GetResText(4834));
    m_search = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("search")), GetResText(1051));
    m_search->setObjectName(QStringLiteral("search"));
    // Search starts hidden; setSearchVisible shows it for D20 and while focus is on certain
    // fields.
    m_search->setVisible(false);
    m_help = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("help")), GetResText(1116));
    m_help->setObjectName(QStringLiteral("help"));
    // The toolbar is 600 twips high, and ResizeCtl places the area below that height.
    m_toolbar->setFixedHeight(tw(600));

    m_outer->setObjectName(QStringLiteral("Picture1"));
    m_area->setObjectName(QStringLiteral("Picture2"));
    m_scroll->setObjectName(QStringLiteral("VScroll1"));
    // One scroll step moves the area 350 twips.
    m_scroll->setSingleStep(tw(350));
    m_scroll->setVisible(false);

    // "Zurück" asks about changed input like "exit" does
    connect(m_back, &QAction::triggered, this, &Form2::exitClicked);
    connect(m_exit, &QAction::triggered, this, &Form2::exitClicked);
    connect(m_save, &QAction::triggered, this, &Form2::saveClicked);
    connect(m_search, &QAction::triggered, this, &Form2::searchClicked);
    connect(m_help, &QAction::triggered, this, [this] { shell::ShowHelpTopic(this, QString()); });
    // The area moves up by the scroll value, and focus returns to the control last focused.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int value) {
        m_area->move(0, -value);
        if (m_focused) {
            m_focused->setFocus();
        }
    });

    // the window sees these keys before any control
    auto* save
        = new QShortcut(QKeySequence(Qt::Key_F3), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // WidgetWithChildrenShortcut lets F3 save while any control of this window has focus.
    connect(save, &QShortcut::activated, this, &Form2::saveClicked);
    auto* leave
        = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // Escape is a way out like "exit": changed input is never dropped unasked
    connect(leave, &QShortcut::activated, this, &Form2::exitClicked);

    // Everything is built in the constructor. If loading fails, buildWindow schedules GoBack, so
    // the window closes once the event loop runs.
    buildWindow();
}

Form2::~Form2() = default;

QString Form2::table() const
{
    // Empty when the editor was never made because a database was missing.
    return m_editor ? m_editor->table() : QString();
}

void Form2::buildWindow()
{
    // formLoading stops markChanged and the picker handler from counting input, and makes
    // resizeEvent skip ResizeCtl, while controls are filled.
    m_state.formLoading = true;
    shell::ShowStatus(GetResText(1600));
    shell::LoadFormTexts(this);
    m_changed = false;
    shell::FitToMainWindow(this);

    datastore::Database* data = m_state.dbs.data.get();
    datastore::Database* sys = m_state.dbs.sys.get();
    QString error;
    if (data && sys) {
        // The editor is made only when both databases are open. Without it, load is never tried
        // and the general failure text 4989 is shown.
        m_editor = std::make_unique<RecordEditor>(
            *data, *sys, m_state.editRequest, m_state.editMode, m_state.scaleModel, 1);
    }
    // On failure the status is cleared and the error shown, and GoBack runs on the next event-loop
    // pass, after the constructor has returned.
    if (!m_editor || !m_editor->load(&error)) {
        m_state.formLoading = false;
        shell::ShowStatus(QString());
        shell::ShowMsg(error.isEmpty() ? GetResText(4989) : error, GetResText(1603), shell::MsgIcon::Warning,
            shell::MsgButtons::Ok, this);
        QTimer::singleShot(0, this, &Form2::GoBack);
        return;
    }
    // Controls are built only after a successful load, because they read the editor's rows and
    // record values.
    buildControls();
}

void Form2::buildControls()
{
    datastore::Database* sys = m_state.dbs.sys.get();
    const int mode = m_state.editMode;
    // Change and Copy fill the controls from the stored record; every other mode uses each row's
    // default.
    const bool fromRecord = mode == EditMode::Change || mode == EditMode::Copy;
    m_areaHeight = 0;
    int areaTwips = 0;
    for (const FieldRow& row : m_editor->rows()) {
        // Rows that are not shown get no label, button or control, so the per-kind indexes count
        // shown rows only.
        if (!row.shown()) {
            continue;
        }
        // label, beside or above the control
        auto* label = new QLabel(row.caption(), m_area);
        label->setObjectName(QStringLiteral("Label1_%1").arg(row.fieldnr));
        label->adjustSize();
        label->resize(label->sizeHint().width(), std::max(tw(300), label->sizeHint().height()));
        // With la 1 the label sits right-aligned 50 twips left of the control, centred on a
        // 300-twip line. Any other value puts it 300 twips above the control and 50 twips in.
        if (row.la == 1) {
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->move(
                tw(row.cl) - label->width() - tw(50), tw(row.ct + 50) - (label->height() - tw(300)) / 2);
        } else {
            label->move(tw(row.cl + 50), tw(row.ct - 300));
        }
        m_labels.insert(row.fieldnr, label);

        if (row.button != 0) {
            auto* button = new QPushButton(m_area);
            button->setObjectName(QStringLiteral("Command1_%1").arg(row.button));
            // btext is 'text;width'. For example, '500;1500' gives text 500 on a 1500-twip button,
            // and a missing or zero width falls back to DefaultButtonTwips.
            const int textNumber = int(NumericValue(GetField(row.btext, QStringLiteral(";"), 1)));
            const int width = int(NumericValue(GetField(row.btext, QStringLiteral(";"), 2)));
            if (textNumber != 0) {
                button->setText(GetResText(textNumber));
            }
            button->resize(tw(width > 0 ? width : DefaultButtonTwips), button->sizeHint().height());
            button->move(tw(row.bl), tw(row.bt));
            // A positive number in linkItem names the tooltip text; any other linkItem gives no
            // tooltip.
            const int tip = int(NumericValue(row.linkItem));
            if (tip > 0) {
                button->setToolTip(GetResText(tip));
            }
            const QString t = m_editor->table().toUpper();
            // In Change and Copy a locked row's button is disabled and skipped by Tab, except in
            // D47 and D20, whose buttons stay usable.
            if (fromRecord && t != QLatin1String("D47") && t != QLatin1String("D20") && row.locked) {
                button->setEnabled(false);
                button->setFocusPolicy(Qt::NoFocus);
            }
            const int number = row.button;
            // The button number, not the field, chooses the action in fieldButtonClicked.
            connect(button, &QPushButton::clicked, this, [this, number] { fieldButtonClicked(number); });
            m_buttons.insert(row.button, button);
        }

        QVariant value;
        bool noPreset = false;
        if (fromRecord) {
            value = m_editor->recordValue(row.fieldnr);
        } else {
            int entries = row.length;
            // A check list without a length still resolves its default over 29 entries.
            if (entries <= 0 && ControlKindFor(row.type) == ControlKind::CheckList) {
                entries = 29;
            }
            // The default is resolved against the edit request and the current time. noPreset
            // means the field starts without a value.
            const DefaultValue def = ResolveDefault(
                row.type, row.defaultValue, m_editor->request(), QDateTime::currentDateTime(), 1, entries);
            value = def.value;
            noPreset = def.noPreset;
        }
        // noPreset empties the value and tells createControl there is nothing stored, so a picker
        // starts blank.
        if (noPreset) {
            value = QVariant();
        }
        const QString upper = m_editor->table().toUpper();
        // In D05 and D55 a new record's index field starts empty instead of showing 0.
        if (!fromRecord && row.index && (upper == QLatin1String("D05") || upper == QLatin1String("D55"))
            && NumericValue(value.toString()) == 0) {
            value = QString(); // the user types the article number; 0 is none
        }
        createControl(row, value, !noPreset);

        Control& c = m_controls.last();
        int extra = 0;
        // Kinds that grow downward add their height below the row: a rich box rows * 300 + 300
        // twips, a check list its pixel height in twips + 300, and a picture its height.
        switch (c.kind) {
        case ControlKind::Rich:
            extra = int(NumericValue(GetField(row.flag, QStringLiteral(";"), 1))) * 300 + 300;
            break;
        case ControlKind::CheckList:
            extra = toTwips(c.widget->height()) + 300;
            break;
        case ControlKind::Picture:
            extra = toTwips(c.widget->height());
            break;
        default:
            break;
        }
        // The area height is assigned rather than maximised, so it follows the last shown row. The
        // loop further down covers controls that reach lower.
        areaTwips = row.ct + 450 + extra;
    }
    if (m_editor->table().compare(QLatin1String("D20"), Qt::CaseInsensitive) == 0) {
        setSearchVisible(true);
    }
    const QList<FieldRow>& all = m_editor->rows();
    // The last of all rows, shown or not, sets the bottom margin: 500 twips after a list type and
    // 200 otherwise.
    const int lastType = all.isEmpty() ? 0 : all.last().type;
    areaTwips += (lastType == FieldType::TableListText || lastType == FieldType::FixedList
                     || lastType == FieldType::TableListNumber)
        ? 500
        : 200;
    m_areaHeight = tw(areaTwips);
    // controls beyond the stored rows (a tall picture) still fit
    for (const Control& c : m_controls) {
        // Each control's pixel bottom plus 200 twips, compared with the height reached so far.
        m_areaHeight = std::max(m_areaHeight, c.widget->geometry().bottom() + tw(200));
    }

    setWindowTitle(EditorCaption(mode, m_editor->table(), sys));
    m_state.formLoading = false;
    // m_loaded turns true only here, so signals fired while the controls were filled never mark
    // the form changed.
    m_loaded = true;
    // Called here because resizeEvent skipped ResizeCtl while formLoading was true.
    ResizeCtl();
    shell::ShowStatus(QString());
}

QWidget* Form2::makeTextBox(Control& c, const QVariant& value, bool format)
{
    const FieldRow& row = c.row;
    auto* edit = new QLineEdit(m_area);
    m_textBoxes.append(edit);
    // The index is the 1-based position in m_textBoxes and matches both the Text1_n name and
    // textBox(n).
    c.index = int(m_textBoxes.size());
    edit->setObjectName(QStringLiteral("Text1_%1").arg(c.index));
    // A FlagNumber row shows its flag text instead of the value.
    QString shown = row.type == FieldType::FlagNumber ? row.flag : ShownText(row.type, value, format);
    const bool numeric = IsNumericTextBox(row.type) || row.type == FieldType::FlagNumber;
    // The width allows length + 1 characters: a numeric field of length 10 is 1100 twips and a
    // text field 1320, capped at 12000.
    const int width
        = std::min((row.length + 1) * (numeric ? NumberCharTwips : TextCharTwips), MaxTextBoxTwips);
    edit->resize(tw(width), edit->sizeHint().height());
    // never cut a stored value that is longer than the field's length
    edit->setMaxLength(row.length > 0 ? std::max<int>(row.length, int(shown.size())) : 32767);
    edit->setText(shown);
    // The cursor goes to the start so a long value shows its beginning.
    edit->setCursorPosition(0);
    // textEdited fires only for typing, not for setText, so values set by code call markChanged
    // themselves.
    connect(edit, &QLineEdit::textEdited, this, [this] { markChanged(); });
    return edit;
}

QWidget* Form2::makeList(Control& c, const QVariant& value)
{
    const FieldRow& row = c.row;
    auto* combo = new QComboBox(m_area);
    m_lists.append(combo);
    c.index = int(m_lists.size());
    combo->setObjectName(QStringLiteral("Combo1_%1").arg(c.index));
    QList<ListEntry> entries;
    if (row.type == FieldType::FixedList) {
        entries = FixedListEntries(row);
    } else {
        try {
            entries = SourceListEntries(*m_state.dbs.data, *m_state.dbs.sys, row);
        } catch (const datastore::DbException&) {
            // a missing source table leaves the list empty
        }
    }
    for (const ListEntry& e : entries) {
        combo->addItem(e.text, e.value);
    }
    // CurrentListEntry picks the entry matching the value. The change signal is connected after
    // this, so the first selection is not counted as input.
    combo->setCurrentIndex(CurrentListEntry(row, entries, value));
    // a choice is input like typing: leaving without saving asks
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
    // A fixed list takes its width from bl, other lists from length. Below 300 twips the width
    // becomes the larger of 3200 twips and the list's size hint.
    int width = row.type == FieldType::FixedList ? row.bl : row.length;
    if (width < MinGivenWidthTwips) {
        width = std::max(DefaultListTwips, toTwips(combo->sizeHint().width()));
    }
    combo->resize(tw(width), combo->sizeHint().height());
    return combo;
}

QWidget* Form2::makeCheckBox(Control& c, const QVariant& value)
{
    auto* check = new QCheckBox(m_area);
    m_checkBoxes.append(check);
    c.index = int(m_checkBoxes.size());
    check->setObjectName(QStringLiteral("Check1_%1").arg(c.index));
    // The box is checked when the value reads as a non-zero number or is a true bool.
    check->setChecked(
        NumericValue(value.toString()) != 0 || (value.typeId() == QMetaType::Bool && value.toBool()));
    // The box is at least 300 twips in each direction.
    check->resize(std::max(tw(CheckBoxTwips), check->sizeHint().width()),
        std::max(tw(CheckBoxTwips), check->sizeHint().height()));
    connect(check, &QCheckBox::toggled, this, [this] { markChanged(); });
    return check;
}

QWidget* Form2::makeRichBox(Control& c, const QVariant& value, bool format)
{
    const FieldRow& row = c.row;
    auto* rich = new QPlainTextEdit(m_area);
    m_richBoxes.append(rich);
    c.index = int(m_richBoxes.size());
    rich->setObjectName(QStringLiteral("RichTextBox1_%1").arg(c.index));
    // The flag is 'rows;columns'; missing parts read as 0.
    const int rows = int(NumericValue(GetField(row.flag, QStringLiteral(";"), 1)));
    const int columns = int(NumericValue(GetField(row.flag, QStringLiteral(";"), 2)));
    rich->resize(tw((columns + 1) * RichColumnTwips), tw(rows * RichRowTwips));
    rich->setPlainText(ShownText(FieldType::RichText, value, format));
    // Tab moves on to the next control instead of typing a tab.
    rich->setTabChangesFocus(true);
    connect(rich, &QPlainTextEdit::textChanged, this, [this] { markChanged(); });
    // In D05, selecting exactly five characters shows as tooltip the ingredient text of the number
    // in characters two to five; for example, 'A0042' looks up 42. Any other selection clears the
    // tooltip.
    if (m_editor->table().compare(QLatin1String("D05"), Qt::CaseInsensitive) == 0) {
        connect(rich, &QPlainTextEdit::selectionChanged, this, [this, rich] {
            const QString selected = rich->textCursor().selectedText();
            QString tip;
            if (selected.size() == 5 && m_state.dbs.data.get()) {
                tip = IngredientText(*m_state.dbs.data, qint64(NumericValue(selected.mid(1, 4))));
            }
            rich->setToolTip(tip);
        });
    }
    return rich;
}

QWidget* Form2::makePicker(Control& c, const QVariant& value, bool hasStored)
{
    const FieldRow& row = c.row;
    const int mode = m_state.editMode;
    auto* picker = new QDateTimeEdit(m_area);
    m_pickers.append(picker);
    c.index = int(m_pickers.size());
    picker->setObjectName(QStringLiteral("DTPicker1_%1").arg(c.index));
    const bool time = row.type == FieldType::Time;
    if (time) {
        picker->setDisplayFormat(QStringLiteral("HH:mm"));
        const QTime stored = StoredTime(value);
        // With nothing stored the picker is blank. A stored value that is no valid time falls back
        // to the current time.
        if (!hasStored) {
            setPickerNull(picker, true);
        } else {
            picker->setTime(stored.isValid() ? stored : QTime::currentTime());
        }
    } else {
        picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        picker->setCalendarPopup(true);
        const QDate stored = StoredDate(value);
        const QDate today = QDate::currentDate();
        // With nothing stored the picker is blank, and a valid stored date is shown. An invalid
        // one starts at today as the earliest date and, for D2, at most 30 days later.
        if (!hasStored) {
            setPickerNull(picker, false);
        } else if (stored.isValid()) {
            picker->setDate(stored);
        } else {
            picker->setMinimumDate(today);
            if (row.linkItem == QLatin1String("D2")) {
                picker->setMaximumDate(today.addDays(30));
            }
            picker->setDate(today);
        }
        // In New mode a valid stored D2 date also seeds m_startDate, which bounds D2 to 30 days
        // when it gets focus.
        if (row.linkItem == QLatin1String("D2") && mode == EditMode::New && stored.isValid()) {
            m_startDate = stored;
        }
    }
    // A length of at least 300 twips is the width, otherwise 1600, and never narrower than the
    // size hint.
    const int width = row.length >= MinGivenWidthTwips ? row.length : DefaultPickerTwips;
    picker->resize(std::max(tw(width), picker->sizeHint().width()), picker->sizeHint().height());
    const QString link = row.linkItem;
    // A change counts as input only after loading and not while controlFocusIn narrows the range
    // (kavrelRange), since setDateRange can move the date and fire this signal.
    connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this, picker, link] {
        if (!m_state.formLoading && !(picker->property("kavrelRange").toBool())) {
            markChanged();
        }
        // A D1 picker with a value keeps m_startDate equal to its date.
        if (link == QLatin1String("D1") && pickerHasValue(picker)) {
            m_startDate = picker->date();
        }
    });
    return picker;
}

QWidget* Form2::makeCheckList(Control& c, const QVariant& value)
{
    const FieldRow& row = c.row;
    auto* checkList = new QListWidget(m_area);
    m_checkLists.append(checkList);
    c.index = int(m_checkLists.size());
    checkList->setObjectName(QStringLiteral("List1_%1").arg(c.index));
    QStringList entries;
    try {
        entries = CheckListEntries(*m_state.dbs.data, row, 1);
    } catch (const datastore::DbException&) {
        // an unreadable source leaves the list empty
    }
    for (const QString& e : entries) {
        checkList->addItem(e);
    }
    // The stored number's bits set the check marks, with row.length passed to SetListBits.
    shell::SetListBits(checkList, value.toLongLong(), row.length);
    for (int i = 0; i < checkList->count(); ++i) {
        QListWidgetItem* item = checkList->item(i);
        // An entry reading '.' is never checked and cannot be checked.
        if (item->text().trimmed() == QLatin1String(".")) {
            item->setCheckState(Qt::Unchecked);
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        } else if (i >= CheckListFreeEntriesFrom && row.length == 0) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }
    // Here bt is the width and bl the row count, not a button position.
    checkList->resize(tw(row.bt), tw(CheckListRowTwips * (row.bl - 1) + CheckListFirstRowTwips));
    connect(checkList, &QListWidget::itemChanged, this, [this] { markChanged(); });
    return checkList;
}

QWidget* Form2::makePicture(Control& c, const QVariant& value)
{
    const int mode = m_state.editMode;
    auto* picture = new QLabel(m_area);
    m_pictures.append(picture);
    c.index = int(m_pictures.size());
    picture->setObjectName(QStringLiteral("Picture3_%1").arg(c.index));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only Change shows the stored logo. New and Copy start with an empty picture of zero size.
    if (mode == EditMode::Change) {
        ShowStoredLogo(picture, value);
    } else {
        picture->resize(0, 0);
    }
    return picture;
}

void Form2::createControl(const FieldRow& row, const QVariant& value, bool hasStored)
{
    const int mode = m_state.editMode;
    // Values are shown formatted only in Change and Copy.
    const bool format = mode == EditMode::Change || mode == EditMode::Copy;
    Control c;
    c.row = row;
    c.kind = ControlKindFor(row.type);
    QWidget* widget = nullptr;
    switch (c.kind) {
    case ControlKind::Text:
        widget = makeTextBox(c, value, format);
        break;
    case ControlKind::List:
        widget = makeList(c, value);
        break;
    case ControlKind::Check:
        widget = makeCheckBox(c, value);
        break;
    case ControlKind::Rich:
        widget = makeRichBox(c, value, format);
        break;
    case ControlKind::Picker:
        widget = makePicker(c, value, hasStored);
        break;
    case ControlKind::CheckList:
        widget = makeCheckList(c, value);
        break;
    case ControlKind::Picture:
        widget = makePicture(c, value);
        break;
    // A row of kind None makes no control and is not added to m_controls.
    case ControlKind::None:
        return;
    }
    const QString tag = QString::number(row.type);

    widget->move(tw(row.cl), tw(row.ct));
    widget->setProperty("tag", tag);
    widget->setProperty("LinkItem", row.linkItem);
    widget->setProperty("fieldnr", row.fieldnr);
    c.widget = widget;
    // Pictures get neither the input filter nor focus tracking, and they are never locked.
    if (c.kind != ControlKind::Picture) {
        shell::InstallInputFilter(widget);
        // This window's eventFilter receives the control's focus changes.
        widget->installEventFilter(this);
    }

    bool locked = row.locked;
    // In Change mode, a table list whose flag starts with D051 is unlocked when the
    // FlagArticleTypeChange setting is on.
    if ((row.type == FieldType::TableListText || row.type == FieldType::TableListNumber)
        && mode == EditMode::Change
        && GetField(row.flag, QStringLiteral(";"), 1)
                .trimmed()
                .compare(QLatin1String("D051"), Qt::CaseInsensitive)
            == 0
        && shell::HasFlag(m_state.settings, shell::FlagArticleTypeChange)) {
        locked = false;
    }
    m_controls.append(c);
    if (c.kind != ControlKind::Picture) {
        SetFieldLock(widget, locked, row.lockedNeu, mode);
    }
}

void Form2::SetFieldLock(QWidget* control, bool locked, bool lockedNew, int mode)
{
    // Any other mode leaves the control unchanged.
    if (mode != EditMode::Change && mode != EditMode::New && mode != EditMode::Copy) {
        return;
    }
    // Change uses the row's locked flag; New and Copy use lockedNeu.
    const bool lock = mode == EditMode::Change ? locked : lockedNew;
    // Check boxes, check lists and pickers are disabled when locked, while text and rich boxes
    // become read-only.
    const bool disableKind = qobject_cast<QCheckBox*>(control) || qobject_cast<QListWidget*>(control)
        || qobject_cast<QDateTimeEdit*>(control);
    QPalette palette = control->palette();
    if (lock) {
        if (disableKind) {
            control->setEnabled(false);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setReadOnly(true);
        } else if (auto* rich = qobject_cast<QPlainTextEdit*>(control)) {
            rich->setReadOnly(true);
        } else {
            control->setEnabled(false); // a list cannot be read-only
        }
        // A locked control cannot be reached by Tab or click, and its base takes the button
        // colour; unlocking restores StrongFocus and the application's base colour.
        control->setFocusPolicy(Qt::NoFocus);
        palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
    } else {
        control->setEnabled(true);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setReadOnly(false);
        } else if (auto* rich = qobject_cast<QPlainTextEdit*>(control)) {
            rich->setReadOnly(false);
        }
        control->setFocusPolicy(Qt::StrongFocus);
        palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    }
    control->setPalette(palette);
    control->setProperty("kavrelLocked", lock);
}

// --- controls by kind ---------------------------------------------------------------

template <typename T> static T* nth(const QList<T*>& list, int n)
{
    // n is 1-based. 0, a negative n or one past the end gives nullptr, so callers test the result.
    return (n >= 1 && n <= list.size()) ? list.at(n - 1) : nullptr;
}

QLineEdit* Form2::textBox(int n) const
{
    return nth(m_textBoxes, n);
}
QComboBox* Form2::list(int n) const
{
    return nth(m_lists, n);
}
QCheckBox* Form2::checkBox(int n) const
{
    return nth(m_checkBoxes, n);
}
QPlainTextEdit* Form2::richBox(int n) const
{
    return nth(m_richBoxes, n);
}
QDateTimeEdit* Form2::picker(int n) const
{
    return nth(m_pickers, n);
}
QListWidget* Form2::checkList(int n) const
{
    return nth(m_checkLists, n);
}
QLabel* Form2::picture(int n) const
{
    return nth(m_pictures, n);
}
QLabel* Form2::label(int fieldnr) const
{
    // nullptr for a field without a label, as for a row that is not shown.
    return m_labels.value(fieldnr);
}
QPushButton* Form2::button(int number) const
{
    return m_buttons.value(number);
}

QWidget* Form2::control(int fieldnr) const
{
    // A linear search in creation order; the first control with the field number wins.
    for (const Control& c : m_controls) {
        if (c.row.fieldnr == fieldnr) {
            return c.widget;
        }
    }
    return nullptr;
}

QAction* Form2::toolbarAction(const QString& key) const
{
    for (QAction* a : m_toolbar->actions()) {
        if (a->objectName() == key) {
            return a;
        }
    }
    return nullptr;
}

bool Form2::pickerHasValue(const QDateTimeEdit* picker)
{
    if (!picker) {
        return false;
    }
    // A picker has a value unless it shows its blank special text at its minimum. A picker without
    // special text always counts as set.
    return picker->specialValueText().isEmpty() || picker->dateTime() != picker->minimumDateTime();
}

const Form2::Control* Form2::controlOf(QObject* widget) const
{
    for (const Control& c : m_controls) {
        if (c.widget == widget) {
            return &c;
        }
    }
    return nullptr;
}

Form2::Control* Form2::controlOf(QObject* widget)
{
    for (Control& c : m_controls) {
        if (c.widget == widget) {
            return &c;
        }
    }
    return nullptr;
}

// --- layout --------------------------------------------------------------------------

void Form2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Skipped while loading, because buildControls calls ResizeCtl once the area height is known.
    if (!m_state.formLoading) {
        ResizeCtl();
    }
}

void Form2::ResizeCtl()
{
    const int top = m_toolbar->height();
    m_toolbar->setGeometry(0, 0, width(), m_toolbar->height());
    int outerWidth = width();
    const int outerHeight = std::max(0, height() - top);
    // The scrollbar appears only when the area is taller than the space under the toolbar. It then
    // takes 225 twips off the right, and its range ends at the area height minus the visible
    // height: a 900-pixel area in 600 pixels scrolls from 0 to 300 with a page step of 600.
    const bool scrolls = m_areaHeight > outerHeight;
    if (scrolls) {
        outerWidth = std::max(0, outerWidth - tw(225));
        m_scroll->setGeometry(outerWidth, top, width() - outerWidth, outerHeight);
        m_scroll->setMaximum(m_areaHeight - outerHeight);
        m_scroll->setPageStep(std::max(1, outerHeight));
        m_scroll->setVisible(true);
    } else {
        // Without scrolling the value resets to 0, so the area sits at the top.
        m_scroll->setValue(0);
        m_scroll->setVisible(false);
    }
    m_outer->setGeometry(0, top, outerWidth, outerHeight);
    // The area is shifted up by the scroll value, as the valueChanged handler does.
    m_area->setGeometry(0, -m_scroll->value(), outerWidth, m_areaHeight);
}

void Form2::growAreaTo(int bottomPixels)
{
    // The area only grows; a smaller bottom changes nothing.
    if (bottomPixels > m_areaHeight) {
        m_areaHeight = bottomPixels;
        ResizeCtl();
    }
}

void Form2::CheckScroll(QWidget* control)
{
    // Acts only while the scrollbar shows and the control sits directly on the area.
    if (!control || !m_scroll->isVisible() || control->parentWidget() != m_area) {
        return;
    }
    // The control's bottom plus 300 twips of room, in area coordinates.
    const int position = control->y() + control->height() + tw(300);
    const int value = m_scroll->value();
    // A control above the visible part scrolls the area back to its very top, not just to the
    // control.
    if (control->y() < value) {
        m_scroll->setValue(0);
    } else if (position - value > m_outer->height() - tw(300)) {
        // brings the control's bottom (and a little room) into view
        m_scroll->setValue(std::min(position - m_outer->height() + tw(300), m_scroll->maximum()));
    }
}

// --- focus and field rules ---------------------------------------------------------------

bool Form2::eventFilter(QObject* watched, QEvent* event)
{
    // Only focus events of controls in m_controls are acted on, and every event still goes on to
    // QWidget.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (Control* c = controlOf(watched)) {
            if (event->type() == QEvent::FocusIn) {
                controlFocusIn(*c);
            } else {
                controlFocusOut(*c);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form2::setSearchVisible(bool visible)
{
    if (m_editor && m_editor->table().compare(QLatin1String("D20"), Qt::CaseInsensitive) == 0) {
        visible = true; // the logo is edited through this button
    }
    m_search->setVisible(visible);
}

void Form2::controlFocusIn(Control& c)
{
    // The control is remembered for scrolling back to it and for SetNewArt to choose its target.
    m_focused = c.widget;
    CheckScroll(c.widget);
    const QString t = m_editor->table().toUpper();
    if (c.kind == ControlKind::Text) {
        // Search appears for a PLU text box in D14 tables, a TXT text box in D05, and rich boxes
        // in D30 and D31. controlFocusOut hides it again when any text box is left.
        if ((t.startsWith(QLatin1String("D14")) && c.row.linkItem == QLatin1String("PLU"))
            || (t == QLatin1String("D05") && c.row.linkItem == QLatin1String("TXT"))) {
            setSearchVisible(true);
        }
    } else if (c.kind == ControlKind::Rich) {
        if (t == QLatin1String("D30") || t == QLatin1String("D31")) {
            setSearchVisible(true);
        }
    } else if (c.kind == ControlKind::Picker && c.row.linkItem == QLatin1String("D2")) {
        auto* picker = static_cast<QDateTimeEdit*>(c.widget);
        // On entering a D2 picker that has a value, its range is narrowed to 30 days from
        // m_startDate. kavrelRange keeps a date moved by the new range from counting as input.
        if (m_startDate.isValid() && pickerHasValue(picker)) {
            picker->setProperty("kavrelRange", true);
            picker->setDateRange(m_startDate, m_startDate.addDays(30));
            picker->setProperty("kavrelRange", false);
        }
    }
}

void Form2::controlFocusOut(Control& c)
{
    // Only text boxes have rules for leaving.
    if (c.kind != ControlKind::Text) {
        return;
    }
    auto* edit = static_cast<QLineEdit*>(c.widget);
    // Leaving any text box hides search, though setSearchVisible keeps it for D20.
    setSearchVisible(false);
    const QString t = m_editor->table().toUpper();
    if (c.row.type == FieldType::CentredText) {
        const QString centred = CentreText(edit->text(), c.row.length);
        if (centred != edit->text()) {
            edit->setText(centred);
        }
    }
    // In WAG, text box 3 goes through CheckScaleAddress, and only a valid result replaces the
    // typed text.
    if (t == QLatin1String("WAG") && c.index == 3) {
        // what was typed stays, in red when it is no address; saving then says why
        bool valid = true;
        const QString address = CheckScaleAddress(edit->text(), &valid);
        if (valid && address != edit->text()) {
            edit->setText(address);
        }
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, valid ? Qt::black : Qt::red);
        edit->setPalette(palette);
    }
    // From text box 5 on in D36, or 4 on in D42, a box holds an article number, and its name goes
    // into the next text box.
    const bool reference
        = (t == QLatin1String("D36") && c.index >= 5) || (t == QLatin1String("D42") && c.index >= 4);
    if (reference && !edit->isReadOnly() && m_state.dbs.data.get()) {
        QLineEdit* next = textBox(c.index + 1);
        const qint64 article = qint64(NumericValue(edit->text()));
        // A number reading 0 clears the name box without a lookup.
        if (article == 0) {
            if (next) {
                next->clear();
            }
            return;
        }
        QString name;
        bool found = false;
        try {
            // Text box 1 supplies the store number for the lookup.
            const qint64 store = qint64(NumericValue(textBox(1) ? textBox(1)->text() : QString()));
            found = LookUpArticleName(*m_state.dbs.data, store, article, name);
        } catch (const datastore::DbException&) {
            // an unreadable table counts as not found
        }
        if (found) {
            if (next) {
                next->setText(name);
            }
        } else {
            // When nothing is found, the beep sounds and focus returns to this box after the
            // current focus change ends, while the name box keeps its old text.
            QApplication::beep();
            QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
        }
    }
}

void Form2::markChanged()
{
    if (!m_state.formLoading && m_loaded) {
        m_changed = true;
    }
}

// --- buttons ------------------------------------------------------------------------------

int Form2::pickerTop() const
{
    // The picker's top in twips: the main window's bottom less the status bar height and this
    // window's height, minus 100. Without a main window the result is 0.
    QWidget* main = shell::MainWindow();
    if (!main) {
        return 0;
    }
    return toTwips(main->y() + main->height() - shell::StatusBarHeight() - height()) - 100;
}

void Form2::openPicker(const QString& request)
{
    m_state.pickRequest = request;
    // m_pickerOpen is true only while the OpenWindow call runs.
    m_pickerOpen = true;
    shell::OpenWindow(shell::windows::frmSart, {}, true);
    m_pickerOpen = false;
}

void Form2::fieldButtonClicked(int number)
{
    const QString t = m_editor ? m_editor->table().toUpper() : QString();
    // Dispatch by table and button number; a combination not listed here does nothing.
    if (t == QLatin1String("WAG") && number == 1) {
        checkScaleButton();
    } else if (t == QLatin1String("D05") && number >= 1 && number <= 10) {
        showIngredientText(number);
    } else if (t == QLatin1String("D02") && number >= 1 && number <= 8) {
        alignLabelLine(number);
    } else if (t == QLatin1String("D36") || t == QLatin1String("D42")) {
        // m_lastButton selects which PLU and TXT boxes SetNewArt fills when the pick comes back.
        m_lastButton = number;
        const QString key = textBox(1) ? textBox(1)->text() : QString();
        openPicker(QStringLiteral("D05;%1;%2;Form2;%3;1;1").arg(pickerTop()).arg(GetResText(4835), key));
    } else if (t == QLatin1String("D20") && number == 1) {
        importLogo();
    } else if (t == QLatin1String("D47")) {
        loadFileIntoRichBox();
    }
}

void Form2::checkScaleButton()
{
    const QString tb1 = textBox(1) ? textBox(1)->text() : QString();
    const QString tb2 = textBox(2) ? textBox(2)->text() : QString();
    const QString tb3 = textBox(3) ? textBox(3)->text() : QString();
    const QString model = list(1) ? numberText(list(1)->currentText()) : QStringLiteral("0");
    // The request joins text boxes 1 and 2, the model number from list 1 and text box 3 with
    // semicolons: '1', 'A', model 3 and 'B' give '1;A;3;B'.
    m_state.pickRequest = tb1 + QLatin1Char(';') + tb2 + QLatin1Char(';') + model + QLatin1Char(';') + tb3;
    // without the installation check in this build the user is told so and the
    // address stays as it is
    if (shell::OpenWindow(shell::windows::frmComm, {}, true) && !m_state.pickRequest.isEmpty()
        && textBox(3)) {
        // Only when frmComm returns true with a non-empty pickRequest does that text become box
        // 3's new content and count as a change.
        textBox(3)->setText(m_state.pickRequest);
        markChanged();
    }
}

void Form2::showIngredientText(int number)
{
    // Button n shows the text of text box n + 11, so button 1 uses text box 12.
    QLineEdit* source = textBox(number + 11);
    if (!source) {
        return;
    }
    shell::OpenWindow(shell::windows::frmIngred, source->text(), true);
}

void Form2::alignLabelLine(int number)
{
    // Button n aligns text box n + 1 by list 2n - 1, so button 3 uses text box 4 and list 5.
    // Choices 1 and 2 centre the trimmed text in the field length. Choices 3 and 4 centre its
    // first length / 2 characters in length / 2; with length 20 that means 10 characters. Any
    // other choice only trims.
    QLineEdit* line = textBox(number + 1);
    QComboBox* choice = list(2 * number - 1);
    if (!line || !choice) {
        return;
    }
    const Control* c = controlOf(line);
    // The row's length, or the box's max length when the box has no control entry.
    const int length = c ? c->row.length : int(line->maxLength());
    const int how = int(NumericValue(choice->currentText()));
    const QString trimmed = line->text().trimmed();
    QString result = trimmed;
    if (how == 1 || how == 2) {
        result = CentreText(trimmed, length);
    } else if (how == 3 || how == 4) {
        result = CentreText(trimmed.left(length / 2), length / 2);
    }
    // The form is marked changed only when the text actually changes.
    if (result != line->text()) {
        line->setText(result);
        markChanged();
    }
}

void Form2::loadFileIntoRichBox()
{
    const QString path = chooseFile(this, QString(), QStringLiteral("Logo (*.*)"));
    if (path.isEmpty() || !richBox(1)) {
        return;
    }
    QString content = shell::ReadWholeFile(path);
    // A trailing character 26 (Ctrl-Z) is dropped before the text is shown.
    if (content.endsWith(QChar(26))) {
        content.chop(1);
    }
    richBox(1)->setPlainText(content);
    markChanged();
}

void Form2::importLogo()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = chooseFile(this, documents, QStringLiteral("Logo (*.bmp)"));
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    // A file that cannot be opened gets the same not-a-bitmap message.
    if (!file.open(QIODevice::ReadOnly)) {
        shell::ShowMsg(GetResText(TextNotABitmap), GetResText(1001), shell::MsgIcon::Information,
            shell::MsgButtons::Ok, this);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const LogoCheck check = CheckLogoBytes(bytes);
    // A rejected picture shows the text CheckLogoBytes' status names, and nothing is stored.
    if (check.status != LogoStatus::Acceptable) {
        shell::ShowMsg(GetResText(LogoStatusText(check.status)), GetResText(1001),
            shell::MsgIcon::Information, shell::MsgButtons::Ok, this);
        return;
    }
    const qint64 number = qint64(NumericValue(textBox(1) ? textBox(1)->text() : QString()));
    try {
        auto rs = m_state.dbs.data->openRecordset(
            QStringLiteral("select F1 from D20 where F1=?"), datastore::RecordsetType::Snapshot, { number });
        // The record must already be stored in D20 under text box 1's number; otherwise the user
        // is asked to save first and nothing changes.
        if (rs->eof()) {
            shell::ShowMsg(GetResText(TextSaveFirst), GetResText(1001), shell::MsgIcon::Information,
                shell::MsgButtons::Ok, this);
            return;
        }
    } catch (const datastore::DbException& e) {
        shell::ShowMsg(GetResText(4988).arg(e.description()), GetResText(1603), shell::MsgIcon::Warning,
            shell::MsgButtons::Ok, this);
        return;
    }
    const QFileInfo info(path);
    if (textBox(3)) {
        // Text box 3 gets the file name up to its first dot, so 'a.b.bmp' gives 'a'.
        textBox(3)->setText(info.fileName().section(QLatin1Char('.'), 0, 0));
    }
    const QString logoFolder = QDir(m_state.programPath).filePath(QStringLiteral("logo"));
    QDir().mkpath(logoFolder);
    const QString copy = QDir(logoFolder).filePath(info.fileName());
    // The file is copied into the program's logo folder, replacing an earlier copy, unless it
    // already is that file.
    if (QFileInfo(copy).absoluteFilePath() != info.absoluteFilePath()) {
        QFile::remove(copy);
        QFile::copy(path, copy);
    }
    storeLogo(bytes, check);
}

void Form2::storeLogo(const QByteArray& bytes, const LogoCheck& check)
{
    // the picture is part of this form's change: written by its own save, so the
    // save never finds the row changed behind its back
    m_editor->setPendingValue(QStringLiteral("f4"), bytes);
    // Text boxes 4 and 5 receive the picture's width and height.
    if (textBox(4)) {
        textBox(4)->setText(QString::number(check.width));
    }
    if (textBox(5)) {
        textBox(5)->setText(QString::number(check.height));
    }
    if (QLabel* pic = picture(1)) {
        ShowStoredLogo(pic, bytes);
        // The area grows when the new picture reaches lower than before.
        growAreaTo(pic->geometry().bottom() + tw(200));
    }
    // Set directly instead of through markChanged, so the change counts regardless of the loading
    // flags.
    m_changed = true;
}

void Form2::editLogo()
{
    const qint64 number = qint64(NumericValue(textBox(1) ? textBox(1)->text() : QString()));
    QByteArray bytes;
    try {
        auto rs = m_state.dbs.data->openRecordset(
            QStringLiteral("select * from D20 where F1=?"), datastore::RecordsetType::Snapshot, { number });
        if (rs->eof()) {
            shell::ShowMsg(GetResText(TextSaveFirst), GetResText(1001), shell::MsgIcon::Information,
                shell::MsgButtons::Ok, this);
            return;
        }
        // A logo imported but not yet saved is edited in place of the stored one.
        const QVariant pending = m_editor->pendingValue(QStringLiteral("f4"));
        bytes = StoredLogoBytes(pending.isValid() ? pending : rs->value(QStringLiteral("f4")));
    } catch (const datastore::DbException& e) {
        shell::ShowMsg(GetResText(4988).arg(e.description()), GetResText(1603), shell::MsgIcon::Warning,
            shell::MsgButtons::Ok, this);
        return;
    }
    const QStringList command = ImageEditorCommand();
    // Without an image editor command the user is told and no file is written.
    if (command.isEmpty()) {
        shell::ShowMsg(GetResText(TextNoImageEditor), GetResText(1001), shell::MsgIcon::Information,
            shell::MsgButtons::Ok, this);
        return;
    }
    // the file name box is user input: only a plain file name is used
    QString name = QFileInfo(textBox(3) ? textBox(3)->text().trimmed() : QString()).fileName();
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    // An empty name, or one starting with a dot, becomes Logo plus the number, for example Logo12
    // for record 12.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        name = QStringLiteral("Logo%1").arg(number);
    }
    const QString folder = shell::WorkstationFolder(m_state);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".bmp"));
    if (bytes.isEmpty()) {
        // a logo without picture starts as a white canvas
        QImage canvas(80, 80, QImage::Format_Mono);
        // Filling with index 1, which is set to white, gives a white 80 by 80 one-bit picture.
        canvas.fill(1);
        canvas.setColor(0, qRgb(0, 0, 0));
        canvas.setColor(1, qRgb(255, 255, 255));
        canvas.save(path, "BMP");
    } else {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(bytes);
        }
    }
    // Waits for the editor to exit, then reads the file back. An unreadable or rejected result
    // leaves the pending logo as it was.
    shell::RunAndWait(command.first(), command.mid(1) + QStringList { path });
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray edited = in.readAll();
    in.close();
    const LogoCheck check = CheckLogoBytes(edited);
    if (check.status != LogoStatus::Acceptable) {
        shell::ShowMsg(GetResText(LogoStatusText(check.status)), GetResText(1001),
            shell::MsgIcon::Information, shell::MsgButtons::Ok, this);
        return;
    }
    storeLogo(edited, check);
}

void Form2::searchClicked()
{
    const QString t = m_editor ? m_editor->table().toUpper() : QString();
    const QString key = textBox(1) ? textBox(1)->text() : QString();
    // D20 edits the logo, D05, D30 and D31 open the picker on D99, and D14 tables open it on D05.
    if (t == QLatin1String("D20")) {
        editLogo();
    } else if (t == QLatin1String("D05") || t == QLatin1String("D30") || t == QLatin1String("D31")) {
        openPicker(QStringLiteral("D99;%1;%2;Form2;%3;0;2").arg(pickerTop()).arg(GetResText(4526), key));
    } else if (t.startsWith(QLatin1String("D14"))) {
        openPicker(QStringLiteral("D05;%1;%2;Form2;%3;1;1").arg(pickerTop()).arg(GetResText(4835), key));
    }
}

void Form2::SetNewArt(const QString& number, const QString& description)
{
    // An empty number changes nothing.
    if (number.isEmpty() || !m_editor) {
        return;
    }
    const QString t = m_editor->table().toUpper();
    // The target of the pick depends on the control that last had focus.
    const Control* focused = controlOf(m_focused.data());
    const bool focusedText = focused && focused->kind == ControlKind::Text;
    // In D30 and D31, with the first text box or first rich box focused, the description and a
    // comma are appended to rich box 1, whose textChanged marks the change.
    if (t == QLatin1String("D30") || t == QLatin1String("D31")) {
        if (focused
            && ((focusedText && focused->index == 1)
                || (focused->kind == ControlKind::Rich && focused->index == 1))
            && richBox(1)) {
            richBox(1)->setPlainText(richBox(1)->toPlainText() + description + QLatin1Char(','));
        }
    } else if (t == QLatin1String("D05")) {
        // In D05, a focused text box other than the first gets '#' and the number appended. With
        // the first text box focused, the description goes to rich box 1.
        if (focusedText && focused->index != 1) {
            auto* edit = static_cast<QLineEdit*>(focused->widget);
            edit->setText(edit->text() + QLatin1Char('#') + number);
            markChanged();
        } else if (focusedText && richBox(1)) {
            richBox(1)->setPlainText(richBox(1)->toPlainText() + description + QLatin1Char(','));
        }
    } else if (t == QLatin1String("D36") || t == QLatin1String("D42")) {
        // In D36 and D42 the PLU box of the last pressed button gets the whole-number value and
        // becomes read-only, and its TXT box gets the description without trailing blanks.
        for (const Control& c : m_controls) {
            if (c.kind != ControlKind::Text) {
                continue;
            }
            auto* edit = static_cast<QLineEdit*>(c.widget);
            if (c.row.linkItem == QStringLiteral("PLU%1").arg(m_lastButton)) {
                edit->setText(numberText(number));
                edit->setReadOnly(true);
            } else if (c.row.linkItem == QStringLiteral("TXT%1").arg(m_lastButton)) {
                QString text = description;
                while (!text.isEmpty() && text.back().isSpace()) {
                    text.chop(1);
                }
                edit->setText(text);
                SetFieldLock(edit, true, true, 0);
            }
        }
        markChanged();
        // This editor comes back in front after the picker.
        raise();
        activateWindow();
    } else if (t.startsWith(QLatin1String("D14"))) {
        if (focusedText && focused->row.linkItem == QLatin1String("PLU")) {
            static_cast<QLineEdit*>(focused->widget)->setText(numberText(number));
            markChanged();
        }
    }
}

// --- saving and leaving --------------------------------------------------------------------

QList<EditorValue> Form2::collectValues() const
{
    // One value per control in creation order. Pictures add nothing because their bytes travel as
    // the editor's pending value.
    QList<EditorValue> values;
    for (const Control& c : m_controls) {
        EditorValue v;
        v.fieldnr = c.row.fieldnr;
        switch (c.kind) {
        case ControlKind::Text:
            v.text = static_cast<QLineEdit*>(c.widget)->text();
            break;
        case ControlKind::Rich:
            v.text = static_cast<QPlainTextEdit*>(c.widget)->toPlainText();
            break;
        case ControlKind::List: {
            auto* combo = static_cast<QComboBox*>(c.widget);
            v.text = combo->currentText();
            // With no selection, itemData stays invalid.
            v.itemData = combo->currentIndex() >= 0 ? combo->currentData() : QVariant();
            break;
        }
        case ControlKind::Check:
            v.checked = static_cast<QCheckBox*>(c.widget)->isChecked();
            break;
        case ControlKind::CheckList:
            v.bits = shell::GetListBits(static_cast<QListWidget*>(c.widget));
            break;
        case ControlKind::Picker: {
            auto* picker = static_cast<QDateTimeEdit*>(c.widget);
            // A blank picker still passes its date and time, with hasValue false.
            v.hasValue = pickerHasValue(picker);
            v.date = picker->date();
            v.time = picker->time();
            break;
        }
        case ControlKind::Picture:
        case ControlKind::None:
            continue;
        }
        values.append(v);
    }
    return values;
}

bool Form2::SaveData()
{
    if (!m_editor || !m_loaded) {
        return false;
    }
    shell::ShowStatus(GetResText(1601));
    QList<EditorValue> values = collectValues();
    const int modeBefore = m_editor->mode();
    // save can change the values, such as a new record's number, and the editor's mode.
    const SaveOutcome outcome = m_editor->save(values, QDateTime::currentDateTime());
    // a new record's number was put into text box 1
    for (const EditorValue& v : values) {
        const Control* c = nullptr;
        // When several controls share a field number, the last one wins.
        for (const Control& candidate : m_controls) {
            if (candidate.row.fieldnr == v.fieldnr) {
                c = &candidate;
            }
        }
        // Only text box 1 is written back, and only when its text differs.
        if (c && c->kind == ControlKind::Text && c->index == 1) {
            auto* edit = static_cast<QLineEdit*>(c->widget);
            if (edit->text() != v.text) {
                edit->setText(v.text);
            }
        }
    }
    // On a conflict, Yes reloads the stored record and drops the input, while No keeps it. Either
    // way false is returned, so exitClicked and saveClicked stay in the window.
    if (outcome.conflict == SaveConflict::Changed) {
        // the input stays in the window unless the user takes the stored record
        shell::ShowStatus(QString());
        const shell::MsgAnswer answer
            = shell::ShowMsg(outcome.message + QStringLiteral("\n\n") + GetResText(4733), outcome.title,
                shell::MsgIcon::Warning, shell::MsgButtons::YesNo, this);
        if (answer == shell::MsgAnswer::Yes) {
            reloadRecord();
        }
        return false;
    }
    if (!outcome.done) {
        shell::ShowStatus(QString());
        shell::ShowMsg(outcome.message, outcome.title, shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
        // Focus moves to the field the outcome names, scrolled into view; an unknown field number
        // does nothing more.
        if (QWidget* target = control(outcome.focusFieldnr)) {
            CheckScroll(target);
            target->setFocus();
        }
        return false;
    }
    Q_UNUSED(modeBefore);
    // The editor's mode after the save becomes the shared edit mode.
    m_state.editMode = m_editor->mode();
    refreshBrowser();
    shell::ShowStatus(QString());
    return true;
}

void Form2::reloadRecord()
{
    QString error;
    // A failed reload keeps the current controls and their input.
    if (!m_editor->load(&error)) {
        shell::ShowMsg(error.isEmpty() ? GetResText(4989) : error, GetResText(1603), shell::MsgIcon::Warning,
            shell::MsgButtons::Ok, this);
        return;
    }
    // The loading flags go up so the rebuild does not mark changes.
    m_loaded = false;
    m_state.formLoading = true;
    m_focused = nullptr;
    // The focus stays in this window while its controls are replaced: passed on
    // to the window behind, it would bring that one in front of this.
    setFocus();
    const QList<QWidget*> old = m_area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : old) {
        w->hide();
        // Hidden now and deleted once control returns to the event loop.
        w->deleteLater();
    }
    // The lists are emptied so the per-kind indexes start again at 1 in buildControls.
    m_controls.clear();
    m_textBoxes.clear();
    m_lists.clear();
    m_checkBoxes.clear();
    m_richBoxes.clear();
    m_pickers.clear();
    m_checkLists.clear();
    m_pictures.clear();
    m_labels.clear();
    m_buttons.clear();
    m_state.editMode = m_editor->mode();
    buildControls();
    // made after the window was shown: they show only when told, unless hidden on purpose
    for (QWidget* w : m_area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            w->show();
        }
    }
    // Focus goes to the first control in Tab order.
    focusNextChild(); // the first control, as when the window opened
    m_changed = false;
}

void Form2::refreshBrowser()
{
    const QString t = m_editor->table().toUpper();
    auto text = [this](int n) { return textBox(n) ? textBox(n)->text() : QString(); };
    if (t == QLatin1String("WAG")) {
        // After a WAG save the scale model is read again, even when no browser is open.
        m_state.scaleModel = shell::ReadScaleModel(m_state);
    }
    shell::BrowserServices* browser = shell::Browser();
    if (!browser) {
        return;
    }
    auto showSearch = [browser] {
        const QString search = browser->searchBoxText();
        browser->ShowSearch(search.isEmpty() ? QStringLiteral("*") : search);
    };
    auto loadGrid = [browser, this] { browser->LoadGrid(m_editor->table(), QString(), 0); };
    auto search = [browser, this](const QString& value, int column) {
        m_state.searchText = value;
        browser->Search(0, column, 0);
    };
    // Tables whose grid is reloaded and then searched in column 1 by the whole-number value of
    // text box 1.
    static const QStringList gridTables
        = { QStringLiteral("D02"), QStringLiteral("D03"), QStringLiteral("D12"), QStringLiteral("D13"),
              QStringLiteral("D14"), QStringLiteral("D15"), QStringLiteral("D17"), QStringLiteral("D20"),
              QStringLiteral("D21"), QStringLiteral("D22"), QStringLiteral("D26"), QStringLiteral("D30"),
              QStringLiteral("D31"), QStringLiteral("D45"), QStringLiteral("D91"), QStringLiteral("WAG") };
    // D05 and D55 search column 1 by text box 1, and D99 and D08 search column 2 by text box 2,
    // both in the search view with '*' when its box is empty. D25 and D28 reload the grid and
    // search column 4 by text box 4 or 3. Other tables leave the browser as it is.
    if (t == QLatin1String("D05") || t == QLatin1String("D55")) {
        showSearch();
        search(text(1), 1);
    } else if (t == QLatin1String("D99") || t == QLatin1String("D08")) {
        showSearch();
        search(text(2), 2);
    } else if (gridTables.contains(t)) {
        if (t == QLatin1String("WAG")) {
            browser->LoadTree();
        }
        loadGrid();
        search(numberText(text(1)), 1);
    } else if (t == QLatin1String("D25")) {
        loadGrid();
        search(text(4), 4);
    } else if (t == QLatin1String("D28")) {
        loadGrid();
        search(text(3), 4);
    }
}

void Form2::exitClicked()
{
    // The user is asked only when something changed. Yes saves and stays when the save fails; No
    // leaves without saving.
    if (m_changed) {
        const shell::MsgAnswer answer = shell::ShowMsg(
            GetResText(1606), GetResText(1001), shell::MsgIcon::Warning, shell::MsgButtons::YesNo, this);
        if (answer == shell::MsgAnswer::Yes && !SaveData()) {
            return;
        }
    }
    GoBack();
}

void Form2::saveClicked()
{
    // a refused save keeps the input and its changed mark, so leaving still asks
    if (!SaveData()) {
        return;
    }
    GoBack();
}

void Form2::GoBack()
{
    // m_leaving tells closeEvent that any asking is already done.
    m_leaving = true;
    close();
}

void Form2::closeEvent(QCloseEvent* event)
{
    // Closed from outside (quitting the program): changes are not dropped unasked.
    if (!m_leaving && m_loaded && m_changed) {
        const shell::MsgAnswer answer = shell::ShowMsg(
            GetResText(1606), GetResText(1001), shell::MsgIcon::Warning, shell::MsgButtons::YesNo, this);
        if (answer == shell::MsgAnswer::Yes && !SaveData()) {
            // A refused save keeps the window open and the input in it.
            event->ignore();
            return;
        }
    }
    m_leaving = true;
    shell::SetTopForm(0);
    shell::ShowStatus(QString());
    event->accept();
}

} // namespace kavrel::editing
