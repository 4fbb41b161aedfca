#pragma once

#include "shell/gui/MainServices.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

namespace kavrel::shell {

class AppState;

/// The editor's main window: menus, status bar and the client area in which
/// every other window opens, filling it.
/// A saved window rectangle as it was when its title bar can be grabbed on a
/// screen; otherwise moved (and shrunk when needed) onto the screen it overlaps
/// most, or the first one: a position saved on a larger or a detached screen never
/// reopens out of sight.
QRect VisibleWindowRect(const QRect& saved, const QList<QRect>& screens);

class MDIForm1 : public QMainWindow, public MainServicesProvider
{
    Q_OBJECT

public:
    explicit MDIForm1(AppState& state, QWidget* parent = nullptr);
    ~MDIForm1() override;

    /// Builds the window as the start does after the splash (captions, size,
    /// customer from the command line, databases); starts Timer1.
    void Load(const QString& commandLine);
    /// The shut-down sequence; does not end the process.
    void CloseApplication();
    /// Unloads every child window, most recently loaded first.
    void CloseForms();
    /// Closes the child windows as their own close does, most recent first; false
    /// when one of them stays open (an editor whose user cancelled leaving).
    bool CloseFormsAsking();
    void Size_Form();
    void SavePosition();

    QString StatusText() const;
    QMdiArea* clientArea() const { return m_mdi; }
    /// F1: the help page of the window in front (its focused control's window).
    void ShowHelpForWindowInFront();
    QList<QWidget*> childWindows() const;

    // MainServicesProvider
    void setTopForm(int action) override;
    void fitToMainWindow(QWidget* window) override;
    void showStatus(const QString& text) override;
    void showChild(QWidget* window) override;
    QWidget* widget() override { return this; }
    void endProgram() override;
    int statusBarHeight() const override;
    QRect clientAreaRect() const override;

signals:
    /// The start timer has run: the structure check and the browser follow.
    void startTimerDone();
    /// The program should end (menu "Beenden", options saved on a first start).
    void programEndRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void onTimer1();
    void warnOfNetworkFolder();
    void openFolder(const QString& path);
    void openOptions();
    void resizeChildren();
    void updateStatusPanels();
    double twipsPerPixel() const;

    AppState& m_state;
    QMdiArea* m_mdi = nullptr;
    QTimer* m_timer1 = nullptr;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;
    QLabel* m_panel3 = nullptr;
    QList<QPointer<QWidget>> m_children; // in load order
    bool m_closing = false;
    bool m_closed = false;
};

} // namespace kavrel::shell
