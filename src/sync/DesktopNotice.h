#pragma once

#include <QString>

namespace kavrel::sync {

/// Shows a notice through the desktop's notification service (the freedesktop
/// "org.freedesktop.Notifications" on the session bus). False when there is no
/// session bus or no service on it; `error` then says why.
bool ShowDesktopNotice(const QString& summary, const QString& body, bool critical, QString* error = nullptr);

} // namespace kavrel::sync
