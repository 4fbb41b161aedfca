#pragma once

#include "designers/LogoData.h"
#include "editing/RecordEditor.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QToolBar;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::editing {

/// Shows a stored logo (`D20`.`f4`) in a picture control; an empty or unreadable
/// logo clears it.
void ShowStoredLogo(QLabel* picture, const QVariant& f4);

/// The record editor: builds one control per `field` row of the table that
/// `EditRequest` names, fills it from the record (or the defaults) and saves the
/// controls back (`SaveData`). Opened by the browser for change, new and copy.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    explicit Form2(shell::AppState& state, QWidget* parent = nullptr);
    ~Form2() override;

    /// Chooses a file to open (the file dialogs of the logo import and of `D47`);
    /// tests replace it. Arguments: window, start folder, filter; "" = cancelled.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
    static void SetFileChooser(FileChooser chooser);

    RecordEditor* editor() const { return m_editor.get(); }
    bool loaded() const { return m_loaded; }
    bool isChanged() const { return m_changed; }
    QString table() const;

    // The created controls by kind, counted from 1 in creation order.
    QLineEdit* textBox(int n) const;
    QComboBox* list(int n) const;
    QCheckBox* checkBox(int n) const;
    QPlainTextEdit* richBox(int n) const;
    QDateTimeEdit* picker(int n) const;
    QListWidget* checkList(int n) const;
    QLabel* picture(int n) const;
    QLabel* label(int fieldnr) const;
    QPushButton* button(int number) const;
    /// The data control of a `field` row, or nullptr.
    QWidget* control(int fieldnr) const;
    QAction* toolbarAction(const QString& key) const;
    QWidget* scrollingArea() const { return m_area; }
    QWidget* outerArea() const { return m_outer; }
    QScrollBar* scrollBar() const { return m_scroll; }
    /// A picker without a date or time (no preset).
    static bool pickerHasValue(const QDateTimeEdit* picker);

public slots:
    /// Hands a pick of the record picker to the editor.
    void SetNewArt(const QString& number, const QString& description);
    /// Saves the record; true when done.
    bool SaveData();
    /// Closes the editor.
    void GoBack();
    void exitClicked();
    void saveClicked();
    void searchClicked();
    void fieldButtonClicked(int number);
    void ResizeCtl();
    void CheckScroll(QWidget* control);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control
    {
        FieldRow row;
        ControlKind kind = ControlKind::None;
        QWidget* widget = nullptr;
        int index = 0; // among the controls of its kind, from 1
    };

    void buildWindow();
    /// The labels, buttons and controls of the loaded record (or the defaults of a new one).
    void buildControls();
    /// Drops the input and shows the record as it is stored now.
    void reloadRecord();
    void createControl(const FieldRow& row, const QVariant& value, bool hasStored);
    // One factory per control kind: each makes, fills and sizes its widget and
    // numbers it among its kind in `c.index`.
    QWidget* makeTextBox(Control& c, const QVariant& value, bool format);
    QWidget* makeList(Control& c, const QVariant& value);
    QWidget* makeCheckBox(Control& c, const QVariant& value);
    QWidget* makeRichBox(Control& c, const QVariant& value, bool format);
    QWidget* makePicker(Control& c, const QVariant& value, bool hasStored);
    QWidget* makeCheckList(Control& c, const QVariant& value);
    QWidget* makePicture(Control& c, const QVariant& value);
    void SetFieldLock(QWidget* control, bool locked, bool lockedNew, int mode);
    void setSearchVisible(bool visible);
    void controlFocusIn(Control& c);
    void controlFocusOut(Control& c);
    const Control* controlOf(QObject* widget) const;
    Control* controlOf(QObject* widget);
    QList<EditorValue> collectValues() const;
    void refreshBrowser();
    int pickerTop() const;
    void openPicker(const QString& request);
    void importLogo();
    void editLogo();
    /// Writes a checked logo into the record and shows it with its size.
    void storeLogo(const QByteArray& bytes, const designers::LogoCheck& check);
    void loadFileIntoRichBox();
    void alignLabelLine(int number);
    void showIngredientText(int number);
    void checkScaleButton();
    void growAreaTo(int bottomPixels);
    void markChanged();

    shell::AppState& m_state;
    std::unique_ptr<RecordEditor> m_editor;
    QToolBar* m_toolbar;
    QAction* m_back;
    QAction* m_exit;
    QAction* m_save;
    QAction* m_search;
    QAction* m_help;
    QWidget* m_outer;
    QWidget* m_area;
    QScrollBar* m_scroll;

    QList<Control> m_controls;
    QList<QLineEdit*> m_textBoxes;
    QList<QComboBox*> m_lists;
    QList<QCheckBox*> m_checkBoxes;
    QList<QPlainTextEdit*> m_richBoxes;
    QList<QDateTimeEdit*> m_pickers;
    QList<QListWidget*> m_checkLists;
    QList<QLabel*> m_pictures;
    QHash<int, QLabel*> m_labels;
    QHash<int, QPushButton*> m_buttons;

    bool m_loaded = false;
    bool m_changed = false;
    bool m_pickerOpen = false;
    bool m_leaving = false; // the editor's own way out, which has asked already
    QPointer<QWidget> m_focused;
    QDate m_startDate;
    int m_lastButton = 0;
    int m_areaHeight = 0; // pixels
};

} // namespace kavrel::editing
