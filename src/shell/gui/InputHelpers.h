#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class QComboBox;
class QListWidget;
class QWidget;

namespace kavrel::shell {

// Key filters. A key is the character code the control is about to receive
// (13 Enter, 8 backspace); the result is the key to use, 0 drops it. With a
// control, Enter moves the focus from it to the next control.

int EnterAsTab(int key, QWidget* control = nullptr);
int DigitsOnly(int key, QWidget* control = nullptr);
/// Digits, backspace and the user's decimal character.
int DigitsAndDecimal(int key, QWidget* control = nullptr);
/// Digits, backspace and the user's monetary decimal character.
int DigitsAndMoneyDecimal(int key, QWidget* control = nullptr);
int UpperKey(int key);
/// The filters of an input field by its type code: Enter moves on, then 0, 23, 37
/// digits; 11 money; 18, 36, 38 decimals; 45 digits up to "5"; 12 upper case.
int FilterKeyByTag(const QString& tag, int key, QWidget* control = nullptr);

/// Applies `FilterKeyByTag` with the control's dynamic property "tag" to every
/// typed character, and `FocusIn`/`FocusOut` on focus changes.
class InputFilter : public QObject
{
    Q_OBJECT
public:
    explicit InputFilter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_replaying = false;
};

/// Installs one shared `InputFilter` (owned by the control) on the control.
void InstallInputFilter(QWidget* control);

/// Colours an input field with the focus colour (`bgColor`) and returns its
/// previous colour; a text box also selects its text. Date and time pickers
/// (tag "25", "26") only report their colour.
QColor FocusIn(QWidget* control);
/// Restores the colour and reformats the text by the control's tag ("0", "11",
/// "111", "16", "18", "36", "38").
void FocusOut(QWidget* control, const QColor& previous);
/// The focus colour from a stored colour number (red in the low byte); 0 or a
/// negative number give the default.
QColor FocusColour(int colourNumber);

/// Ticks entry i (i = 0 .. n-1, n = 0 means 29) when bit 2^i is set in `value`,
/// clears it otherwise; entry 0 becomes the current entry.
void SetListBits(QListWidget* list, qint64 value, int n);
/// The sum of 2^i over the ticked entries i.
qint64 GetListBits(const QListWidget* list);

/// Adds every NUL-separated part of `text` as an entry.
void FillListFromNullSeparated(QListWidget* list, const QString& text);
void FillListFromNullSeparated(QComboBox* list, const QString& text);

/// Opens a file with the desktop's program for its type. A missing file or a
/// failure shows "Datei nicht vorhanden oder Öffnen nicht möglich!" and gives false.
bool OpenDocument(const QString& path, QWidget* parent = nullptr);
/// Opens a file with the desktop's program; false when it does not exist or fails.
bool ShellOpen(const QString& file);
/// Prints a file through the print spooler ("lp"); false when it cannot be started.
bool ShellPrint(const QString& file);
/// The folder browser; "" when cancelled.
QString BrowseFolder(QWidget* window, const QString& title);

} // namespace kavrel::shell
