/*
 * Three stateless helpers for an about box: the target of the support mail link built from program
 * name and version, a check that admits only mailto, http and https targets before they are
 * opened, and the lookup of a system information program.
 */
#include "maintenance/AboutInfo.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

namespace kavrel::maintenance {

QString MailLinkTarget(const QString& address, const QString& programName, int major, int minor, int revision)
{
    QString name = programName;
    // Only leading blanks go; for programName "  KAVREL" and version 2, 1, 7 the subject part is
    // "KAVRELV 2.1.7".
    while (name.startsWith(QLatin1Char(' '))) {
        name.remove(0, 1);
    }
    return address + QStringLiteral("?Subject=") + name + QStringLiteral("V ")
        + QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
}

bool IsOpenableLink(const QString& target)
{
    // A mailto target needs a path (the address); http and https need a host; every other scheme
    // is refused.
    const QUrl url(target.trimmed(), QUrl::TolerantMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        return !url.path().isEmpty();
    }
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QStringList SystemInfoCommand()
{
    const QString configured
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("KAVREL_SYSINFO_PROGRAM"));
    // A non-blank variable wins and is split like a command line, quoted arguments included;
    // otherwise the first program found on the search path, in this fixed order, is used.
    if (!configured.trimmed().isEmpty()) {
        return QProcess::splitCommand(configured);
    }
    for (const char* program : { "hardinfo2", "hardinfo", "kinfocenter", "gnome-system-monitor",
             "mate-system-monitor", "xfce4-taskmanager", "lshw-gtk" }) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(program));
        if (!path.isEmpty()) {
            return { path };
        }
    }
    return {};
}

} // namespace kavrel::maintenance
