/*
 * Routes calls from any part of the program to the one main window registered through
 * RegisterMainServices, so callers need no pointer to it. Until a provider is registered, each
 * forwarder does nothing or returns an empty or zero value, and ShowChild just shows the window.
 * Main-window extensions are kept in a static list so the window can run them all when it is
 * built. Popup menus are built once on first lookup and kept by object name. Help pages, desktop
 * opening and icons are resolved here with fallbacks: a second help language, the contents page,
 * Qt's own opener and the style's standard icons.
 */
#include "shell/gui/MainServices.h"

#include "shell/AppState.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MenuChoices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/PopupMenus.h"

#include "shell/Texts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QUrl>

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QStyle>
#include <QWidget>

namespace kavrel::shell {

namespace {
    // The single registered provider, null until RegisterMainServices runs; every forwarder below
    // checks it before use, and registering again replaces it.
    MainServicesProvider* g_provider = nullptr;

    // Resource text numbers passed to GetResText for the two failure messages below; each text
    // receives the native path through arg().
    constexpr int TextNothingOpens = 4800;
    constexpr int TextHelpMissing = 4801;

    // Keys of the shared image list mapped to freedesktop icon names; the style's
    // standard pixmap is the fallback when the desktop theme has none.
    struct IconSource
    {
        const char* themeName;
        QStyle::StandardPixmap fallback;
    };

    // Built once on the first call as a function-local static and shared by every later lookup.
    // Several keys share one theme name, e.g. "fkeys", "pkeys" and "kb" all map to input-keyboard.
    const QHash<QString, IconSource>& iconTable()
    {
        static const QHash<QString, IconSource> table = {
            { QStringLiteral("exit"), { "application-exit", QStyle::SP_DialogCloseButton } },
            { QStringLiteral("preview"), { "document-print-preview", QStyle::SP_FileDialogContentsView } },
            { QStringLiteral("tabelle"), { "x-office-spreadsheet", QStyle::SP_FileDialogDetailedView } },
            { QStringLiteral("record"), { "text-x-generic", QStyle::SP_FileIcon } },
            { QStringLiteral("new"), { "document-new", QStyle::SP_FileIcon } },
            { QStringLiteral("open"), { "document-open", QStyle::SP_DialogOpenButton } },
            { QStringLiteral("delete"), { "edit-delete", QStyle::SP_TrashIcon } },
            { QStringLiteral("copy"), { "edit-copy", QStyle::SP_FileLinkIcon } },
            { QStringLiteral("edit"), { "document-edit", QStyle::SP_FileDialogInfoView } },
            { QStringLiteral("uebersicht"), { "view-list-tree", QStyle::SP_FileDialogListView } },
            { QStringLiteral("collapse"), { "go-up", QStyle::SP_ArrowUp } },
            { QStringLiteral("expand"), { "go-down", QStyle::SP_ArrowDown } },
            { QStringLiteral("send"), { "mail-send", QStyle::SP_ArrowForward } },
            { QStringLiteral("tree"), { "view-list-tree", QStyle::SP_DirOpenIcon } },
            { QStringLiteral("check"), { "emblem-default", QStyle::SP_DialogApplyButton } },
            { QStringLiteral("delall"), { "edit-clear-all", QStyle::SP_DialogResetButton } },
            { QStringLiteral("delitem"), { "list-remove", QStyle::SP_DialogDiscardButton } },
            { QStringLiteral("back"), { "go-previous", QStyle::SP_ArrowBack } },
            { QStringLiteral("fkeys"), { "input-keyboard", QStyle::SP_ComputerIcon } },
            { QStringLiteral("pkeys"), { "input-keyboard", QStyle::SP_ComputerIcon } },
            { QStringLiteral("save"), { "document-save", QStyle::SP_DialogSaveButton } },
            { QStringLiteral("point"), { "go-jump", QStyle::SP_ArrowRight } },
            { QStringLiteral("search"), { "edit-find", QStyle::SP_FileDialogContentsView } },
            { QStringLiteral("promo"), { "emblem-important", QStyle::SP_MessageBoxInformation } },
            { QStringLiteral("error"), { "dialog-error", QStyle::SP_MessageBoxCritical } },
            { QStringLiteral("log"), { "text-x-log", QStyle::SP_FileDialogDetailedView } },
            { QStringLiteral("help"), { "help-contents", QStyle::SP_DialogHelpButton } },
            { QStringLiteral("I1"), { "folder", QStyle::SP_DirIcon } },
            { QStringLiteral("I2"), { "folder-open", QStyle::SP_DirOpenIcon } },
            { QStringLiteral("I3"), { "text-x-generic", QStyle::SP_FileIcon } },
            { QStringLiteral("I4"), { "x-office-document", QStyle::SP_FileIcon } },
            { QStringLiteral("I5"), { "drive-harddisk", QStyle::SP_DriveHDIcon } },
            { QStringLiteral("excel"), { "x-office-spreadsheet", QStyle::SP_FileDialogDetailedView } },
            { QStringLiteral("setup"), { "preferences-system", QStyle::SP_FileDialogInfoView } },
            { QStringLiteral("print"), { "document-print", QStyle::SP_FileDialogContentsView } },
            { QStringLiteral("scale"), { "scanner", QStyle::SP_DriveNetIcon } },
            { QStringLiteral("kb"), { "input-keyboard", QStyle::SP_ComputerIcon } },
            { QStringLiteral("rs232"), { "network-wired", QStyle::SP_DriveNetIcon } },
            { QStringLiteral("ip"), { "network-workgroup", QStyle::SP_DriveNetIcon } },
            { QStringLiteral("export"), { "document-export", QStyle::SP_DialogSaveButton } },
            { QStringLiteral("stop"), { "process-stop", QStyle::SP_MediaStop } },
            { QStringLiteral("start"), { "media-playback-start", QStyle::SP_MediaPlay } },
            { QStringLiteral("export1"), { "document-send", QStyle::SP_DialogSaveButton } },
            { QStringLiteral("pagefirst"), { "go-first", QStyle::SP_MediaSkipBackward } },
            { QStringLiteral("pagelast"), { "go-last", QStyle::SP_MediaSkipForward } },
            { QStringLiteral("next"), { "go-next", QStyle::SP_ArrowRight } },
            { QStringLiteral("previous"), { "go-previous", QStyle::SP_ArrowLeft } },
            { QStringLiteral("leer"), { "", QStyle::SP_CustomBase } },
            { QStringLiteral("lt"), { "format-justify-left", QStyle::SP_FileDialogListView } },
        };
        return table;
    }
} // namespace

namespace {
    // A function-local static, so the list exists whenever the first caller appends to it; entries
    // are only appended here, never removed.
    QList<std::function<void(QMainWindow*)>>& Extensions()
    {
        static QList<std::function<void(QMainWindow*)>> extensions;
        return extensions;
    }
} // namespace

// Once a provider whose widget is a QMainWindow is registered, a new extension runs on that window
// at once and is also stored, so a later RunMainWindowExtensions call runs it again. An extension
// added before registration only waits in the list.
void AddMainWindowExtension(std::function<void(QMainWindow* window)> extension)
{
    if (auto* window = g_provider ? qobject_cast<QMainWindow*>(g_provider->widget()) : nullptr) {
        extension(window);
    }
    Extensions().append(std::move(extension));
}

// Runs every stored extension in the order they were added, all on the given window.
void RunMainWindowExtensions(QMainWindow* window)
{
    for (const auto& extension : std::as_const(Extensions())) {
        extension(window);
    }
}

// Passing nullptr unregisters; afterwards every forwarder falls back to its no-provider behaviour.
void RegisterMainServices(MainServicesProvider* provider)
{
    g_provider = provider;
}

void SetTopForm(int action)
{
    if (g_provider) {
        g_provider->setTopForm(action);
    }
}

// A null window is dropped before it reaches the provider.
void FitToMainWindow(QWidget* window)
{
    if (g_provider && window) {
        g_provider->fitToMainWindow(window);
    }
}

void ShowStatus(const QString& text)
{
    if (g_provider) {
        g_provider->showStatus(text);
    }
}

QWidget* MainWindow()
{
    return g_provider ? g_provider->widget() : nullptr;
}

// A null window is ignored. Without a provider the window is shown as it stands, through show().
void ShowChild(QWidget* window)
{
    if (!window) {
        return;
    }
    if (g_provider) {
        g_provider->showChild(window);
    } else {
        window->show();
    }
}

// Returns whether the request reached a provider; false means nothing was done.
bool EndProgram()
{
    if (!g_provider) {
        return false;
    }
    g_provider->endProgram();
    return true;
}

// 0 without a provider, so layout arithmetic that subtracts it still works.
int StatusBarHeight()
{
    return g_provider ? g_provider->statusBarHeight() : 0;
}

// A null QRect without a provider.
QRect ClientAreaRect()
{
    return g_provider ? g_provider->clientAreaRect() : QRect();
}

// All menus are built together on the first call and indexed by objectName; an unknown name
// returns null. Each menu is deleted on aboutToQuit, and its QPointer here then turns null, so
// lookups after that return null rather than a dangling pointer. If BuildPopupMenus returns no
// menus, the map stays empty and building is tried again on the next call.
QMenu* PopupMenu(const QString& name)
{
    static QHash<QString, QPointer<QMenu>> menus;
    if (menus.isEmpty()) {
        for (QMenu* menu : BuildPopupMenus()) {
            menus.insert(menu->objectName(), menu);
            // Without a QApplication, no deletion is scheduled for the menus.
            if (qApp) {
                QObject::connect(qApp, &QCoreApplication::aboutToQuit, menu, &QObject::deleteLater);
            }
        }
    }
    return menus.value(name);
}

int ShowPopupMenu(const QString& name, const QPoint& globalPos)
{
    // Reset before exec, so the result is Cancel unless menuChoice is set while the menu runs; an
    // unknown menu name likewise returns Cancel.
    AppState::current().menuChoice = MenuChoice::Cancel;
    if (QMenu* menu = PopupMenu(name)) {
        menu->exec(globalPos);
    }
    return AppState::current().menuChoice;
}

// Walks from the widget up through its parents and returns the first non-empty objectName that has
// a page in the current language, or in the fallback language when HelpFallbackLanguage gives a
// positive value. It returns empty when none matches. E.g. an unnamed focused edit inside a window
// named X yields X when X's page exists.
QString HelpTopicOf(QWidget* widget)
{
    const AppState& state = AppState::current();
    const int fallback = HelpFallbackLanguage(state.settings.language);
    // the control with the focus lies in its window, and the window's name is its page
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (name.isEmpty()) {
            continue;
        }
        if (QFileInfo::exists(HelpPage(state, name))
            || (fallback > 0 && QFileInfo::exists(HelpPageIn(state, fallback, name)))) {
            return name;
        }
    }
    return {};
}

// Resolution order: the topic page in the current language, then in the fallback language, then
// the contents page in the current language, then in the fallback language. An empty topic with a
// window is first replaced by HelpTopicOf(window).
void ShowHelpTopic(QWidget* window, const QString& topic)
{
    const AppState& state = AppState::current();
    const QString wanted = topic.isEmpty() && window ? HelpTopicOf(window) : topic;
    const int fallback = HelpFallbackLanguage(state.settings.language);
    QString page = HelpPage(state, wanted);
    if (!QFileInfo::exists(page) && fallback > 0) {
        page = HelpPageIn(state, fallback, wanted);
    }
    if (!QFileInfo::exists(page)) {
        page = HelpPage(state);
    }
    if (!QFileInfo::exists(page) && fallback > 0) {
        page = HelpPageIn(state, fallback);
    }
    if (!QFileInfo::exists(page)) {
        // Neither the topic nor the contents: name the page that was looked for.
        ShowMsg(GetResText(TextHelpMissing).arg(QDir::toNativeSeparators(HelpPage(state, topic))),
            GetResText(1001));
        return;
    }
    OpenInDesktop(page);
}

// Reports failure through a message box instead of a return value. With xdg-open the outcome is
// known only when the process ends, so the function returns before that.
void OpenInDesktop(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto failed = [shown] { ShowMsg(GetResText(TextNothingOpens).arg(shown), GetResText(1001)); };
    // xdg-open reports through its exit status that no program took the file; Qt's own
    // opener only knows whether xdg-open started.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            failed();
        }
        return;
    }
    // Parented to qApp so the process outlives this call; it is freed through deleteLater once it
    // finishes or fails to start.
    auto* process = new QProcess(qApp);
    QObject::connect(
        process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
            // A crash or a non-zero exit code counts as no program having taken the file.
            if (status != QProcess::NormalExit || code != 0) {
                failed();
            }
            process->deleteLater();
        });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
            // Only FailedToStart is handled here, because finished is never emitted in that case;
            // this is then the one place the failure is shown and the process freed.
            if (error == QProcess::FailedToStart) {
                failed();
                process->deleteLater();
            }
        });
    // The path is passed as a file URL, so spaces and special characters arrive percent-encoded.
    process->start(opener, { QUrl::fromLocalFile(path).toString() });
}

// Lookup order: a shipped PNG named after the key, then the table's theme icon with the style's
// standard icon as its fallback. An unknown key gives a null QIcon.
QIcon ImageListIcon(const QString& key)
{
    // Pictures shipped with the program win over the desktop theme.
    const QString shipped = QStringLiteral(":/icons/%1.png").arg(key);
    if (QFile::exists(shipped)) {
        return QIcon(shipped);
    }
    const auto it = iconTable().constFind(key);
    if (it == iconTable().constEnd()) {
        return {};
    }
    if (it->fallback == QStyle::SP_CustomBase) {
        return {}; // "leer": deliberately empty
    }
    // Without a QApplication there is no style, so fromTheme gets an empty fallback.
    const QIcon fallback = qApp ? qApp->style()->standardIcon(it->fallback) : QIcon();
    return QIcon::fromTheme(QString::fromLatin1(it->themeName), fallback);
}

} // namespace kavrel::shell
