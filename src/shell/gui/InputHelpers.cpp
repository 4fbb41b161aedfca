/*
 * Key filtering, focus colouring and small widget helpers for input fields, driven by each
 * control's dynamic "tag" property. InputFilter sits on one control: it turns a Qt key press into
 * a character code (13 Enter, 8 Backspace, otherwise the typed character) and runs FilterKeyByTag.
 * It then lets the key through, drops it, or sends a replacement carrying the filtered character.
 * On focus in it tints the Base colour and keeps the old colour in a dynamic property. On focus
 * out it restores that colour and rewrites a line edit's number to the tag's decimals with the
 * user's decimal character. The list-bit, NUL-split, open, print and folder helpers stand alone.
 */
#include "shell/gui/InputHelpers.h"

#include "shell/AppState.h"
#include "shell/Texts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace kavrel::shell {

namespace {

    // Character codes as the key filters see them, not Qt key codes; eventFilter maps Return/Enter
    // and Backspace onto these.
    constexpr int KeyEnter = 13;
    constexpr int KeyBackspace = 8;
    // Focus colour number used when the stored one is out of range, in the layout FocusColour
    // reads.
    constexpr int DefaultFocusColour = 9107443;

    bool isDigit(int key)
    {
        return key >= '0' && key <= '9';
    }

    // Moves focus to the next control in the focus chain that takes tab focus, is visible and
    // enabled, and sits in the same window. It stops without moving when the walk comes back to
    // the control itself.
    void focusNext(QWidget* control)
    {
        if (!control) {
            return;
        }
        QWidget* next = control->nextInFocusChain();
        while (next && next != control) {
            // a control's own parts (the text field of a spin box) are the control itself
            if (!control->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus)
                && next->isVisibleTo(control->window()) && next->isEnabled()
                && next->window() == control->window()) {
                next->setFocus(Qt::TabFocusReason);
                return;
            }
            next = next->nextInFocusChain();
        }
    }

    QChar decimalChar()
    {
        return AppState::current().locale.decimalChar;
    }

    bool isDatePicker(const QString& tag)
    {
        return tag == QLatin1String("25") || tag == QLatin1String("26");
    }

    QString tagOf(const QObject* control)
    {
        // A control without a "tag" property gives an empty string, which matches no tag below.
        return control->property("tag").toString().trimmed();
    }

    // The number in a field typed with the user's decimal character; false when it
    // is none, so the text is left as typed.
    bool parseNumber(const QString& text, double& value)
    {
        // Either separator reads as the decimal one; with both the value is ambiguous.
        QString plain = text.trimmed();
        plain.replace(QLatin1Char(','), QLatin1Char('.'));
        if (plain.count(QLatin1Char('.')) > 1) {
            return false;
        }
        bool ok = false;
        value = plain.toDouble(&ok);
        return ok;
    }

    QString formatNumber(double value, int decimals)
    {
        // QString::number always writes a point, so it is swapped for the user's character; 2.5
        // with 3 decimals and ',' gives "2,500".
        QString text = QString::number(value, 'f', decimals);
        const QChar dec = decimalChar();
        if (dec != QLatin1Char('.')) {
            text.replace(QLatin1Char('.'), dec);
        }
        return text;
    }

    // Tag table: "11" gives 2 decimals and empty becomes 0; "111" gives 2 decimals and empty stays
    // empty; "18"/"38" give 3 and "16"/"36" give 6, both with empty as 0. Any other tag returns
    // the text untouched.
    QString reformat(const QString& tag, const QString& text)
    {
        int decimals = -1;
        bool emptyIsZero = false;
        if (tag == QLatin1String("0")) {
            // Tag "0" only fills an empty field with "0"; text that is there is neither checked
            // nor reformatted.
            return text.isEmpty() ? QStringLiteral("0") : text;
        }
        if (tag == QLatin1String("11")) {
            decimals = 2;
            emptyIsZero = true;
        } else if (tag == QLatin1String("111")) {
            decimals = 2;
        } else if (tag == QLatin1String("18") || tag == QLatin1String("38")) {
            decimals = 3;
            emptyIsZero = true;
        } else if (tag == QLatin1String("16") || tag == QLatin1String("36")) {
            decimals = 6;
            emptyIsZero = true;
        } else {
            return text;
        }
        QString source = text;
        // Whitespace-only text counts as empty. Under tag "11" it ends up as "0,00" when the
        // decimal character is a comma.
        if (source.trimmed().isEmpty()) {
            if (!emptyIsZero) {
                return text;
            }
            source = QStringLiteral("0");
        }
        double value = 0;
        if (!parseNumber(source, value)) {
            // Text that does not read as one number, such as "1.234,5", stays exactly as typed.
            return text;
        }
        return formatNumber(value, decimals);
    }

} // namespace

// A 0 result tells the caller to drop the Enter. With a null control the focus does not move, but
// Enter is still dropped.
int EnterAsTab(int key, QWidget* control)
{
    if (key == KeyEnter) {
        focusNext(control);
        return 0;
    }
    return key;
}

int DigitsOnly(int key, QWidget* control)
{
    key = EnterAsTab(key, control);
    // Everything else, letters and decimal separators included, becomes 0 and is dropped.
    return (key == KeyBackspace || isDigit(key)) ? key : 0;
}

int DigitsAndDecimal(int key, QWidget* control)
{
    // The decimal character is let through before DigitsOnly, which would drop it; Enter still
    // reaches EnterAsTab through DigitsOnly.
    if (key != 0 && key == decimalChar().unicode()) {
        return key;
    }
    return DigitsOnly(key, control);
}

int DigitsAndMoneyDecimal(int key, QWidget* control)
{
    if (key != 0 && key == AppState::current().locale.moneyDecimalChar.unicode()) {
        return key;
    }
    return DigitsOnly(key, control);
}

int UpperKey(int key)
{
    // 0, negative codes and codes beyond one UTF-16 unit come back unchanged, since QChar holds
    // only one unit.
    if (key <= 0 || key > 0xFFFF) {
        return key;
    }
    const QString upper = QString(QChar(key)).toUpper();
    // Characters whose capital is more than one letter ("ß") stay as they are.
    return upper.size() == 1 ? upper.at(0).unicode() : key;
}

int FilterKeyByTag(const QString& tag, int key, QWidget* control)
{
    // Enter is handled first for every tag. The per-type filters below may call EnterAsTab again,
    // but by then Enter is already 0 and never reaches them.
    key = EnterAsTab(key, control);
    if (key == 0) {
        return 0;
    }
    bool ok = false;
    // A tag that is not a number, empty included, leaves every key except Enter as it is; unlisted
    // numbers fall to the default case.
    const int type = tag.trimmed().toInt(&ok);
    if (!ok) {
        return key;
    }
    switch (type) {
    case 0:
    case 23:
    case 37:
        return DigitsOnly(key, control);
    case 11:
        return DigitsAndMoneyDecimal(key, control);
    case 18:
    case 36:
    case 38:
        return DigitsAndDecimal(key, control);
    case 45:
        key = DigitsOnly(key, control);
        // Digits above 5 are clamped: '7' becomes '5', while '0'–'5' and Backspace pass unchanged.
        return (isDigit(key) && key > '5') ? int('5') : key;
    case 12:
        return UpperKey(key);
    default:
        return key;
    }
}

InputFilter::InputFilter(QObject* parent)
    : QObject(parent)
{
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control) {
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        // The replacement sent below comes back through this filter; the flag lets it reach the
        // control unfiltered.
        if (m_replaying) {
            return false;
        }
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        int key = 0;
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            key = KeyEnter;
        } else if (keyEvent->key() == Qt::Key_Backspace) {
            key = KeyBackspace;
        } else if (!keyEvent->text().isEmpty() && keyEvent->text().at(0).unicode() >= 32
            && !(keyEvent->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            key = keyEvent->text().at(0).unicode();
        } else {
            return false; // navigation and editing commands are no typed characters
        }
        const int result = FilterKeyByTag(tagOf(control), key, control);
        // Unchanged keys go on as the original event.
        if (result == key) {
            return false;
        }
        if (result != 0) {
            // The replacement keeps the original key code and modifiers but carries the filtered
            // text, e.g. 'a' arrives as 'A' under tag 12.
            QKeyEvent replaced(
                QEvent::KeyPress, keyEvent->key(), keyEvent->modifiers(), QString(QChar(result)));
            m_replaying = true;
            QCoreApplication::sendEvent(control, &replaced);
            m_replaying = false;
        }
        // The original event is consumed whether the key was dropped (0) or replaced.
        return true;
    }
    case QEvent::FocusIn:
        // The colour FocusIn reports is kept on the control for the matching FocusOut.
        control->setProperty("kavrelFocusColour", FocusIn(control));
        return false;
    case QEvent::FocusOut: {
        const QVariant previous = control->property("kavrelFocusColour");
        // No colour is restored unless a FocusIn has stored one first.
        if (previous.isValid()) {
            FocusOut(control, previous.value<QColor>());
        }
        return false;
    }
    default:
        return false;
    }
}

void InstallInputFilter(QWidget* control)
{
    // A direct-child InputFilter already present means the control is filtered; a second one would
    // filter each key twice. The new filter is a child of the control and is deleted with it.
    if (!control || control->findChild<InputFilter*>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    control->installEventFilter(new InputFilter(control));
}

QColor FocusColour(int colourNumber)
{
    // Values outside 1..0xFFFFFF, 0 included, take the default.
    if (colourNumber <= 0 || colourNumber > 0xFFFFFF) {
        colourNumber = DefaultFocusColour;
    }
    // Red is the low byte and blue the high one: 0x0000FF gives (255, 0, 0), 0xFF0000 gives (0, 0,
    // 255).
    return QColor(colourNumber & 0xFF, (colourNumber >> 8) & 0xFF, (colourNumber >> 16) & 0xFF);
}

QColor FocusIn(QWidget* control)
{
    if (!control) {
        return {};
    }
    // Read before the palette changes, so FocusOut can put the field's own colour back.
    const QColor previous = control->palette().color(QPalette::Base);
    if (isDatePicker(tagOf(control))) {
        return previous;
    }
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, FocusColour(AppState::current().settings.bgColor));
    control->setPalette(palette);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->selectAll();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        spin->selectAll();
    }
    return previous;
}

void FocusOut(QWidget* control, const QColor& previous)
{
    if (!control) {
        return;
    }
    const QString tag = tagOf(control);
    if (previous.isValid()) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::Base, previous);
        control->setPalette(palette);
    }
    if (isDatePicker(tag)) {
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        const QString formatted = reformat(tag, edit->text());
        // Setting only on a real change avoids a textChanged signal and a cursor reset when
        // nothing differs.
        if (formatted != edit->text()) {
            edit->setText(formatted);
        }
    }
}

void SetListBits(QListWidget* list, qint64 value, int n)
{
    if (!list) {
        return;
    }
    if (n == 0) {
        // n = 0 stands for 29 entries.
        n = 29;
    }
    // Bits beyond 62 are not used and entries past the list's end are skipped. Example: value 5, n
    // 3 ticks entries 0 and 2 and clears entry 1; entries from index 3 on are left as they were.
    const int count = std::min({ n, list->count(), 63 });
    for (int i = 0; i < count; ++i) {
        QListWidgetItem* item = list->item(i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState((value >> i) & 1 ? Qt::Checked : Qt::Unchecked);
    }
    // Entry 0 becomes current even when fewer entries than n exist.
    if (list->count() > 0) {
        list->setCurrentRow(0);
    }
}

qint64 GetListBits(const QListWidget* list)
{
    if (!list) {
        return 0;
    }
    qint64 value = 0;
    // Reads up to 63 entries no matter what n SetListBits used, so ticks on later entries count
    // too.
    for (int i = 0; i < std::min(list->count(), 63); ++i) {
        if (list->item(i)->checkState() == Qt::Checked) {
            value |= qint64(1) << i;
        }
    }
    return value;
}

void FillListFromNullSeparated(QListWidget* list, const QString& text)
{
    if (!list) {
        return;
    }
    // Empty parts are skipped: consecutive or trailing NULs add no blank entries. Entries are
    // appended to what the list already holds.
    for (const QString& part : text.split(QChar(0), Qt::SkipEmptyParts)) {
        list->addItem(part);
    }
}

void FillListFromNullSeparated(QComboBox* list, const QString& text)
{
    if (!list) {
        return;
    }
    for (const QString& part : text.split(QChar(0), Qt::SkipEmptyParts)) {
        list->addItem(part);
    }
}

bool OpenDocument(const QString& path, QWidget* parent)
{
    // Folders fail the isFile test; a file the desktop has no handler for fails the openUrl call.
    // Both lead to the message below.
    if (QFileInfo(path).isFile()
        && QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()))) {
        return true;
    }
    // The built-in texts answer even when no text database is loaded.
    QMessageBox::information(parent, GetResText(1001), GetResText(4843));
    return false;
}

bool ShellOpen(const QString& file)
{
    const QFileInfo info(file);
    // Unlike OpenDocument, any existing path passes here, folders included, and no message is
    // shown.
    if (!info.exists()) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool ShellPrint(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile()) {
        return false;
    }
    // lp is looked up on PATH; without it there is nothing to print through.
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty()) {
        return false;
    }
    // The absolute path is one argument of its own and never reads as an option.
    return QProcess::startDetached(lp, { info.absoluteFilePath() });
}

QString BrowseFolder(QWidget* window, const QString& title)
{
    // Qt's own dialog with folders only; cancelling gives an empty string.
    return QFileDialog::getExistingDirectory(
        window, title, QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

} // namespace kavrel::shell
