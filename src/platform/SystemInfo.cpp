#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

namespace kavrel::platform {

QString ComputerName()
{
    QString name = QSysInfo::machineHostName().trimmed();
    // The name becomes a folder name: no separators, no parent references.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("localhost");
    }
    return name;
}

QString WithoutTrailingSeparators(const QString& path)
{
    QString result = path.trimmed();
    while (result.size() > 1 && (result.endsWith(QLatin1Char('/')) || result.endsWith(QLatin1Char('\\')))) {
        result.chop(1);
    }
    return result;
}

QString ProgramFolder()
{
    const QString configured = qEnvironmentVariable("KAVREL_PROGRAM_PATH");
    if (!configured.trimmed().isEmpty()) {
        return WithoutTrailingSeparators(configured);
    }
    if (QCoreApplication::instance()) {
        return WithoutTrailingSeparators(QCoreApplication::applicationDirPath());
    }
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return WithoutTrailingSeparators(QFileInfo(exe.symLinkTarget()).absolutePath());
}

} // namespace kavrel::platform
