/*
 * Sends one notification as a blocking Notify call on the session bus. Failure is reported through
 * the return value and, when asked for, an error text.
 */
#include "sync/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace kavrel::sync {

bool ShowDesktopNotice(const QString& summary, const QString& body, bool critical, QString* error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error) {
            *error = bus.lastError().message();
        }
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    QVariantMap hints;
    // The urgency byte as the notification spec defines it: 1 is normal, 2 is critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.kavrel.kavrel"));
    // Notify's arguments in the spec's order: application name, id to replace (0 for a new
    // notice), icon, summary, body, no actions, hints, and timeout -1 for the server's default.
    call << QStringLiteral("KAVREL") << uint(0) << QStringLiteral("org.kavrel.kavrel") << summary << body
         << QStringList() << hints << int(-1);
    // Waits at most 5 seconds; a timeout comes back as an error reply.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error) {
            *error = reply.errorMessage();
        }
        return false;
    }
    return true;
}

} // namespace kavrel::sync
