/*
 * Keeps a name-to-factory table so that windows can be opened by name. OpenWindow looks up the
 * factory, creates the window, and either runs it as a modal dialog or hands it to the main window
 * as a child.
 */
#include "shell/gui/WindowRegistry.h"

#include "shell/Texts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QDialog>
#include <QHash>

namespace kavrel::shell {

namespace {
    // A function-local static, so registration works from any initialisation order.
    QHash<QString, WindowFactory>& factories()
    {
        static QHash<QString, WindowFactory> table;
        return table;
    }
} // namespace

void RegisterWindow(const QString& name, WindowFactory factory)
{
    // QHash::insert replaces any factory already registered under the same name.
    factories().insert(name, std::move(factory));
}

bool HasWindow(const QString& name)
{
    return factories().contains(name);
}

QStringList RegisteredWindows()
{
    QStringList names = factories().keys();
    names.sort();
    return names;
}

// An unknown name shows a message and returns false. A factory that returns nullptr also gives
// false, without a message. In both of the other paths the window is deleted when it closes. A
// modal dialog blocks in exec until it is closed.
bool OpenWindow(const QString& name, const QVariant& argument, bool modal)
{
    const auto it = factories().constFind(name);
    if (it == factories().constEnd()) {
        ShowMsg(GetResText(4950), GetResText(1001), MsgIcon::Information);
        return false;
    }
    QWidget* window = (*it)(argument);
    if (!window) {
        return false;
    }
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && modal) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->exec();
        return true;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    ShowChild(window);
    return true;
}

} // namespace kavrel::shell
