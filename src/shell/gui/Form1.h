#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QToolBar;

namespace Ui {
class Form1;
}

namespace kavrel::shell {

class AppState;

/// The options dialog: language, data folder, program options, scale interface
/// and IP address of this workstation. A child window of the main window.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    explicit Form1(AppState& state, QWidget* parent = nullptr);
    ~Form1() override;

    /// Stores the dialog's values in the workstation file and reads them back.
    void SaveData();
    bool isChanged() const { return m_changed; }

    /// The folder browser behind "search" (title, current folder -> chosen folder,
    /// "" when cancelled). Replaceable for tests.
    using FolderBrowser = std::function<QString(QWidget* parent, const QString& title)>;
    void setFolderBrowser(FolderBrowser browser) { m_browseFolder = std::move(browser); }

    /// Registers "Form1" and "frmSelPrt" with the main window's window registry.
    static void registerWindows();

signals:
    /// Saving during the first set-up ends the program: the user starts it
    /// again on the new data folder.
    void programEndRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void placeControls();
    void onToolbar(QAction* action);
    void onExit();
    void onSave();
    void onSearch();
    void onDemo();
    QString chosenDataFolder() const;
    bool offerEmptyData(bool& laidOut);
    bool layOutData(const QString& folder, bool demo);
    void closeForm();
    void onFocusChanged(QWidget* old, QWidget* now);

    std::unique_ptr<Ui::Form1> m_ui;
    AppState& m_state;
    QToolBar* m_toolbar = nullptr;
    QAction* m_search = nullptr;
    QAction* m_demo = nullptr;
    bool m_changed = false;
    bool m_closing = false;
    FolderBrowser m_browseFolder;
    QMetaObject::Connection m_focusConnection;
};

} // namespace kavrel::shell
