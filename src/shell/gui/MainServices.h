#pragma once

#include <QIcon>
#include <QString>

#include <functional>

class QMainWindow;
class QMdiArea;
class QMenu;
class QPoint;
class QRect;
class QWidget;

namespace kavrel::shell {

/// The services the main window offers to every other window. They are safe to
/// call without a main window (tests, the launcher): they then do nothing.

/// 1: a dialog-like child is active (disables "Extras", "?" and "ResEditor"); 0: enables them.
void SetTopForm(int action);
/// Puts a child window at 0,0 with the main window's client size.
void FitToMainWindow(QWidget* window);
/// Shows a message in panel 1 of the status bar; "" clears it.
void ShowStatus(const QString& text);
/// The picture of the shared image list for a toolbar key ("exit", "save", ...).
QIcon ImageListIcon(const QString& key);
/// The main window, or nullptr.
QWidget* MainWindow();
/// Adds a child window to the main window's client area and shows it, filling it.
/// Without a main window the widget is shown as a top-level window.
void ShowChild(QWidget* window);
/// One of the popup menus other windows borrow ("mnuAction", "mnugrid", "mnuresgrid").
QMenu* PopupMenu(const QString& name);
/// Shows a popup menu at a screen position and returns `MenuChoice` (0 when it
/// was closed without a choice).
int ShowPopupMenu(const QString& name, const QPoint& globalPos);
/// Opens the help pages at a topic; "" = the page of `window` (`HelpTopicOf`), or
/// the table of contents without one. A language without pages of its own reads
/// those of `HelpFallbackLanguage`.
void ShowHelpTopic(QWidget* window, const QString& topic);
/// The help topic of a widget: the name of the nearest window around it (itself
/// included) that has a help page; "" when none has.
QString HelpTopicOf(QWidget* widget);
/// Ends the program as the menu "File > End" does; false without a main window.
bool EndProgram();
/// Height of the main window's status bar in pixels (0 without a main window).
int StatusBarHeight();
/// The main window's client area in global coordinates (empty without a main window).
QRect ClientAreaRect();
/// Opens a file or folder in the desktop's program for it; when there is none, a
/// message names the file or folder.
void OpenInDesktop(const QString& path);

/// Something a subsystem adds to the main window (a status bar panel of its own),
/// run for every main window when it is built and, registered later, for the one
/// that exists.
void AddMainWindowExtension(std::function<void(QMainWindow* window)> extension);
/// Runs the extensions for a main window that was just built.
void RunMainWindowExtensions(QMainWindow* window);

/// Implemented by the main window; registered while it exists.
class MainServicesProvider
{
public:
    virtual ~MainServicesProvider() = default;
    virtual void setTopForm(int action) = 0;
    virtual void fitToMainWindow(QWidget* window) = 0;
    virtual void showStatus(const QString& text) = 0;
    virtual void showChild(QWidget* window) = 0;
    virtual QWidget* widget() = 0;
    virtual void endProgram() = 0;
    virtual int statusBarHeight() const = 0;
    virtual QRect clientAreaRect() const = 0;
};

void RegisterMainServices(MainServicesProvider* provider);

} // namespace kavrel::shell
