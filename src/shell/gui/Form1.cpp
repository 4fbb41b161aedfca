/*
 * The options dialog of this workstation: it builds a toolbar whose actions are dispatched by
 * their data key, fills the edits, the language and interface combos and a 16-entry option list
 * from the shared AppState settings, and writes them back in SaveData. The constructor runs
 * Form_Load once, with formLoading set so that filling the edits does not mark the form changed;
 * later edits set m_changed, which onExit asks about. Save, demo and exit can lay out data, save
 * and then either close through closeForm or, during a first setup, emit programEndRequested so
 * that the program ends instead.
 */
#include "shell/gui/Form1.h"

#include "ui_Form1.h"

#include "datastore/DbError.h"
#include "datastore/InstallationData.h"
#include "platform/Twips.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"
#include "shell/gui/frmSelPrt.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace kavrel::shell {

namespace {

    constexpr int OptionCount = 16; // entries 0..15 stand for the bits 2^0 .. 2^15
    // An entry without a caption of its own shows text FirstOptionText + i; for example, entry 3
    // shows text 1513.
    constexpr int FirstOptionText = 1510;
    constexpr int TextOptionNumbers1 = 4807;
    constexpr int TextOptionNumbers2 = 4808;
    constexpr int TextOptionKeyboard = 4809;
    constexpr int TextOptionResEditor = 4810;
    // Form_Load forces this value into the settings and offers it as the only entry of Combo2;
    // onExit refuses to save it with an empty IP address.
    constexpr int EthernetInterface = 3;

    // Row geometry in twips.
    constexpr int LabelLeft = 200;
    constexpr int LabelWidth = 2200;
    constexpr int ControlLeft = 2500;
    constexpr int ControlWidth = 5000;
    constexpr int RowTop = 800;
    constexpr int RowStep = 500;
    // Extra height of the option list in row 3, which also pushes down the top of every later row.
    constexpr int OptionListExtra = 1100;
    constexpr int RowHeight = 315;

    // For example, row 2 starts at 800 + 1000 = 1800 twips, and row 4 at 800 + 2000 + 1100 = 3900.
    int rowTop(int row)
    {
        return RowTop + row * RowStep + (row > 3 ? OptionListExtra : 0);
    }

} // namespace

Form1::Form1(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::Form1>())
    , m_state(state)
    , m_browseFolder(&BrowseFolder)
{
    m_ui->setupUi(this);

    // The toolbar is built here rather than in the designer form; onToolbar tells its actions
    // apart by the key stored in their data.
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const std::pair<const char*, const char*> buttons[]
        = { { "exit", "back" }, { "save", "save" }, { "search", "search" }, { "help", "help" } };
    for (const auto& [key, picture] : buttons) {
        QAction* action = m_toolbar->addAction(ImageListIcon(QString::fromLatin1(picture)), QString());
        action->setObjectName(QString::fromLatin1(key));
        action->setData(QString::fromLatin1(key));
        // Kept so that Form_Load can disable the action and onFocusChanged can re-enable it.
        if (qstrcmp(key, "search") == 0) {
            m_search = action;
        }
    }
    // On a first start the sample data are one click away.
    m_demo = m_toolbar->addAction(GetResText(4891));
    m_demo->setObjectName(QStringLiteral("demo"));
    m_demo->setData(QStringLiteral("demo"));
    m_demo->setToolTip(GetResText(4892));
    m_demo->setVisible(m_state.firstSetup);
    if (auto* button = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(m_demo))) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // The unattended transfer's page: its own window, since its timers are the
    // user's and not this workstation's INI alone.
    QAction* sync = m_toolbar->addAction(GetResText(4200));
    sync->setObjectName(QStringLiteral("sync"));
    sync->setData(QStringLiteral("sync"));
    if (auto* button = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(sync))) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // One slot serves every action, including the demo and sync actions added below.
    connect(m_toolbar, &QToolBar::actionTriggered, this, &Form1::onToolbar);

    // While Form_Load fills these edits, formLoading is true, so only the user's later typing sets
    // m_changed.
    for (QLineEdit* edit : { m_ui->Text1_1, m_ui->Text1_2, m_ui->Text1_5, m_ui->Text1_6 }) {
        InstallInputFilter(edit);
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (!m_state.formLoading) {
                m_changed = true;
            }
        });
    }
    // Installed after the shared filter so it sees the keys first.
    m_ui->Text1_2->installEventFilter(this);
    // The connection to the application object is stored because qApp outlives this form; the
    // destructor must cut it.
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &Form1::onFocusChanged);

    // This must run after the toolbar exists, because Form_Load disables m_search.
    Form_Load();
}

Form1::~Form1()
{
    // QWidget's destructor still moves the focus; this part is gone by then.
    disconnect(m_focusConnection);
}

void Form1::placeControls()
{
    // Falls back to the primary screen, and to the default DPI when no screen exists at all.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInch() : platform::DefaultDpi;
    auto px = [dpi](int twips) { return platform::TwipsToPixels(twips, dpi); };

    const QList<QLabel*> labels = { m_ui->Label1_0, m_ui->Label1_1, m_ui->Label1_2, m_ui->Label1_3,
        m_ui->Label1_4, m_ui->Label1_5, m_ui->Label1_6 };
    const QList<QWidget*> controls = { m_ui->Combo1, m_ui->Text1_1, m_ui->Text1_2, m_ui->List1, m_ui->Combo2,
        m_ui->Text1_5, m_ui->Text1_6 };
    // The Scalecom folder and the COM port are kept but not shown. The IP address
    // is shown: saving insists on it, so the user must be able to enter it; it
    // takes the place of the hidden COM port row.
    const QList<bool> shown = { true, true, false, true, true, false, true };
    // Labels and the option list as wide as their texts in the program's language;
    // the twips of the design are the least they get.
    int labelWidth = px(LabelWidth);
    for (QLabel* label : labels) {
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    }
    // The controls start 100 twips to the right of the widest label, but never further left than
    // the designed column.
    const int controlLeft = std::max(px(ControlLeft), px(LabelLeft) + labelWidth + px(100));
    QListWidget* options = m_ui->List1;
    // The list needs its widest item, the frame on both sides, a vertical scroll bar and 8 pixels
    // of margin.
    const int optionsWidth = options->sizeHintForColumn(0) + 2 * options->frameWidth()
        + options->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    const int controlWidth = std::max(px(ControlWidth), optionsWidth);
    for (int row = 0; row < labels.size(); ++row) {
        const int top = rowTop(row == 6 ? 5 : row);
        // For example, row 3 starts at 2300 twips and is 1500 high, so the list ends 100 twips
        // above row 4 at 3900.
        const int height = row == 3 ? RowStep + OptionListExtra - 100 : RowHeight;
        labels[row]->setGeometry(px(LabelLeft), px(top), labelWidth, px(RowHeight));
        controls[row]->setGeometry(controlLeft, px(top), controlWidth, px(height));
        labels[row]->setVisible(shown[row]);
        controls[row]->setVisible(shown[row]);
    }
    // The toolbar spans both columns and is 600 twips high, which leaves 200 twips before the
    // first row at 800.
    m_toolbar->setGeometry(0, 0, controlLeft + controlWidth, px(RowTop - 200));
}

void Form1::Form_Load()
{
    ShowStatus(GetResText(1600));
    m_state.formLoading = true;
    m_changed = false;
    // A first layout with the designed captions; the second one below sees the translated widths.
    placeControls();
    // Entry i stands for bit 2^i. Bits without an effect keep their place (and their
    // stored value) but are not shown; those with one get a caption that says it.
    const QHash<int, int> captions = { { 2, TextOptionNumbers1 }, { 4, TextOptionResEditor },
        { 6, TextOptionKeyboard }, { 7, TextOptionNumbers2 } };
    for (int i = 0; i < OptionCount; ++i) {
        // QHash::value falls back to FirstOptionText + i for the entries that are not in captions.
        m_ui->List1->addItem(GetResText(captions.value(i, FirstOptionText + i)));
        // Hidden items keep their index, so item i still matches bit 2^i for SetListBits and
        // GetListBits.
        m_ui->List1->item(i)->setHidden(m_ui->List1->item(i)->text().trimmed() == QLatin1String("-"));
    }
    FitToMainWindow(this);
    LoadFormTexts(this);
    placeControls(); // with the texts of the program's language

    // Only the languages with texts of their own in the shipped table are offered;
    // a language set otherwise (3-9) stays selectable so that saving keeps it.
    const Settings& s = m_state.settings;
    // For example, with language 5 the entries are 1, 2 and 5; with language 1 they are 1 and 2.
    for (int language = 1; language <= std::max(2, s.language); ++language) {
        if (language > 2 && language != s.language) {
            continue;
        }
        m_ui->Combo1->addItem(
            QStringLiteral(" %1 - %2").arg(language).arg(BuiltInText(10 + language)), language);
    }
    // A language below 1 has no entry, so the index becomes -1 and SaveData leaves the stored
    // language unchanged.
    m_ui->Combo1->setCurrentIndex(m_ui->Combo1->findData(s.language));

    m_ui->Text1_1->setText(
        s.dataPath.isEmpty() || s.dataPath == QLatin1String("?") ? m_state.programPath : s.dataPath);
    if (s.scalecomPath.isEmpty() || s.scalecomPath == QLatin1String("?")) {
        // The default is written into the settings themselves, not only into the edit, so it is
        // saved even if the field is never touched.
        m_state.settings.scalecomPath = m_state.programPath + QStringLiteral("/Scalecom");
    }
    m_ui->Text1_2->setText(m_state.settings.scalecomPath);

    // Any stored interface is replaced, because Ethernet is the only entry offered.
    m_state.settings.stdPort = EthernetInterface;
    m_ui->Combo2->addItem(GetResText(1535), EthernetInterface);
    m_ui->Combo2->setCurrentIndex(0);

    m_ui->Text1_5->setText(QString::number(s.comPort));
    m_ui->Text1_6->setText(s.ip);

    // This must follow the loop above, since the items must exist before their bits are set.
    SetListBits(m_ui->List1, s.flags, OptionCount);
    // The action stays off until Text1_1 gets focus (see onFocusChanged).
    m_search->setEnabled(false);
    m_state.formLoading = false;
    ShowStatus(QString());
}

void Form1::SaveData()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Settings& s = m_state.settings;
    // With no language selected, the stored language is kept.
    if (m_ui->Combo1->currentIndex() >= 0) {
        s.language = m_ui->Combo1->currentData().toInt();
    }
    s.comPort = static_cast<int>(LeadingNumber(m_ui->Text1_5->text()));
    // Both paths are stored with exactly one trailing '/'.
    s.dataPath = StripTrailingBackslash(m_ui->Text1_1->text()) + QLatin1Char('/');
    // Only the listed bits survive; higher ones are cleared.
    s.flags = GetListBits(m_ui->List1);
    s.scalecomPath = StripTrailingBackslash(m_ui->Text1_2->text()) + QLatin1Char('/');
    s.stdPort = m_ui->Combo2->currentData().toInt();
    s.ip = m_ui->Text1_6->text().trimmed();
    const bool written = WriteSettings(m_state);
    // The settings are read back even when writing failed, so the state matches the file; onSave
    // then relies on dataPathValid from this read.
    ReadSettings(m_state);
    // The cursor is restored before the warning, so the message box does not show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!written) {
        ShowMsg(GetResText(4970).arg(WorkstationIni(m_state)), GetResText(1002), MsgIcon::Warning);
    }
}

void Form1::onToolbar(QAction* action)
{
    // A key that matches none of the branches is ignored.
    const QString key = action->data().toString();
    if (key == QLatin1String("exit")) {
        onExit();
    } else if (key == QLatin1String("save")) {
        onSave();
    } else if (key == QLatin1String("search")) {
        onSearch();
    } else if (key == QLatin1String("help")) {
        ShowHelpTopic(this, QString());
    } else if (key == QLatin1String("demo")) {
        onDemo();
    } else if (key == QLatin1String("sync")) {
        OpenWindow(QString::fromLatin1(windows::frmSync));
    }
}

QString Form1::chosenDataFolder() const
{
    const QString folder = StripTrailingBackslash(m_ui->Text1_1->text());
    // An empty text or a text starting with '?' means that no folder was chosen.
    if (folder.isEmpty() || folder.startsWith(QLatin1Char('?'))) {
        return {};
    }
    // A relative text is resolved against the working directory and cleaned, so "a/../b" becomes
    // "<cwd>/b".
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

bool Form1::layOutData(const QString& folder, bool demo)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString problem;
    try {
        // Only these three exception types become a message; any other exception passes on to the
        // caller.
        datastore::LayOutDataFolder(folder, m_state.programPath, demo);
    } catch (const datastore::InstallationError& e) {
        problem = e.message();
    } catch (const datastore::DbException& e) {
        problem = e.description();
    } catch (const std::exception& e) {
        problem = QString::fromLocal8Bit(e.what());
    }
    QApplication::restoreOverrideCursor();
    if (!problem.isEmpty()) {
        ShowMsg(GetResText(4894).arg(problem), GetResText(1002), MsgIcon::Warning, MsgButtons::Ok, this);
        // Focus goes back to the folder field so that the user can pick another folder.
        m_ui->Text1_1->setFocus();
        return false;
    }
    return true;
}

// A first start pointed at a folder without databases would only come back to this
// dialog: offer to lay out empty master data there. False when that failed.
bool Form1::offerEmptyData(bool& laidOut)
{
    laidOut = false;
    const QString folder = chosenDataFolder();
    // Returning true lets the save go on; nothing is offered outside a first setup, without a
    // folder, or when the system database is already there.
    if (!m_state.firstSetup || folder.isEmpty()
        || QFileInfo::exists(QDir(folder).filePath(QString::fromUtf16(datastore::ShippedFile::System)))) {
        return true;
    }
    const MsgAnswer answer = ShowMsg(GetResText(4893).arg(QDir::toNativeSeparators(folder)), GetResText(1001),
        MsgIcon::Question, MsgButtons::YesNo, this);
    // Answering no still saves; only a failed lay-out stops the save.
    if (answer != MsgAnswer::Yes) {
        return true;
    }
    laidOut = layOutData(folder, false);
    return laidOut;
}

void Form1::onDemo()
{
    const QString folder = chosenDataFolder();
    if (folder.isEmpty()) {
        m_ui->Text1_1->setFocus();
        return;
    }
    // Databases already in the folder are kept: the demo never overwrites data.
    if (!layOutData(folder, true)) {
        return;
    }
    // The cleaned, absolute folder is written back, so the saved path is the folder that was laid
    // out.
    m_ui->Text1_1->setText(folder);
    SaveData();
    ShowMsg(GetResText(4895).arg(QDir::toNativeSeparators(folder)), GetResText(1001), MsgIcon::Information,
        MsgButtons::Ok, this);
    emit programEndRequested();
}

void Form1::onSave()
{
    bool laidOut = false;
    // False only when laying out the data failed; in that case nothing is saved.
    if (!offerEmptyData(laidOut)) {
        return;
    }
    SaveData();
    // dataPathValid comes from ReadSettings inside SaveData.
    if (m_state.settings.dataPathValid) {
        if (m_state.firstSetup) {
            if (laidOut) {
                ShowMsg(GetResText(4895).arg(QDir::toNativeSeparators(chosenDataFolder())), GetResText(1001),
                    MsgIcon::Information, MsgButtons::Ok, this);
            }
            emit programEndRequested();
        } else {
            closeForm();
        }
    } else {
        m_ui->Text1_1->setFocus();
    }
}

void Form1::onExit()
{
    // An unchanged form closes without asking.
    if (m_changed) {
        const MsgAnswer answer
            = ShowMsg(GetResText(1004), GetResText(1001), MsgIcon::Warning, MsgButtons::YesNo, this);
        if (answer == MsgAnswer::Yes) {
            // Saving is refused while Ethernet has no IP address; the form stays open.
            if (m_ui->Combo2->currentData().toInt() == EthernetInterface
                && m_ui->Text1_6->text().trimmed().isEmpty()) {
                ShowMsg(GetResText(1536), GetResText(1002), MsgIcon::Critical, MsgButtons::Ok, this);
                m_ui->Text1_6->setFocus();
                return;
            }
            SaveData();
            // Outside a first setup, or with an invalid data path, the form just closes after
            // saving.
            if (m_state.settings.dataPathValid && m_state.firstSetup) {
                emit programEndRequested();
                return;
            }
        }
    }
    closeForm();
}

void Form1::onSearch()
{
    // An empty browser, as tests may set, leaves the folder field unchanged.
    const QString folder = m_browseFolder ? m_browseFolder(this, GetResText(1501)) : QString();
    if (!folder.isEmpty()) {
        m_ui->Text1_1->setText(folder);
    }
    m_ui->Text1_1->setFocus();
}

void Form1::closeForm()
{
    // Guards against closing twice.
    if (m_closing) {
        return;
    }
    m_closing = true;
    SetTopForm(0);
    close();
}

void Form1::onFocusChanged(QWidget* /*old*/, QWidget* now)
{
    // Focus moving to another window (the folder browser) leaves the button alone.
    if (now && isAncestorOf(now)) {
        // The search action is usable only while the data-folder field has focus.
        m_search->setEnabled(now == m_ui->Text1_1);
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // Return, Backspace and printable characters are turned into character codes for DigitsOnly;
    // every other key passes through unfiltered.
    if (watched == m_ui->Text1_2 && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        int key = 0;
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            key = 13;
        } else if (keyEvent->key() == Qt::Key_Backspace) {
            key = 8;
        } else if (!keyEvent->text().isEmpty() && keyEvent->text().at(0).isPrint()) {
            key = keyEvent->text().at(0).unicode();
        } else {
            return false;
        }
        // A result of 0 from DigitsOnly means the key is swallowed.
        return DigitsOnly(key, m_ui->Text1_2) == 0;
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::registerWindows()
{
    // The factory ignores its argument and builds the form on the current AppState.
    RegisterWindow(windows::Form1, [](const QVariant&) -> QWidget* {
        auto* form = new Form1(AppState::current());
        if (QWidget* main = MainWindow()) {
            // The main window ends the program through its own signal.
            QObject::connect(form, SIGNAL(programEndRequested()), main, SIGNAL(programEndRequested()));
        } else {
            // Without a main window, the request ends the application with exit code 0.
            QObject::connect(form, &Form1::programEndRequested, qApp, [] { QCoreApplication::exit(0); });
        }
        return form;
    });
    RegisterWindow(windows::frmSelPrt,
        [](const QVariant&) -> QWidget* { return new frmSelPrt(AppState::current(), MainWindow()); });
}

} // namespace kavrel::shell
