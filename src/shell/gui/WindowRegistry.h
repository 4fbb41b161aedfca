#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QWidget;

namespace kavrel::shell {

/// Windows of the other subsystems are registered by name ("frmConsole",
/// "frmBackup", ...) so that the main window and the browser can open them
/// without depending on them.
using WindowFactory = std::function<QWidget*(const QVariant& argument)>;

void RegisterWindow(const QString& name, WindowFactory factory);
bool HasWindow(const QString& name);
/// The names of every registered window, sorted.
QStringList RegisteredWindows();
/// Creates and shows the window: a dialog runs modally when `modal` is set,
/// anything else becomes a child of the main window. A window that is not part
/// of this build is reported to the user; the result is then false.
bool OpenWindow(const QString& name, const QVariant& argument = {}, bool modal = false);

} // namespace kavrel::shell
