/*
 * Maps registry keys and values onto sections and keys of one INI file. Each call opens a fresh
 * IniFile on the path, so nothing is cached between calls and every read sees the file as it is on
 * disk. Writes first create the file's folder, because IniFile cannot write into a missing folder.
 */
#include "platform/UserRegistry.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace kavrel::platform {

QString UserRegistry::defaultFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative setting.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/kavrel/registry.ini");
}

UserRegistry::UserRegistry(QString filePath)
    : m_filePath(std::move(filePath))
{
}

bool UserRegistry::ensureFolder() const
{
    // mkpath also succeeds when the folder already exists, so every write can call it.
    return QDir().mkpath(QFileInfo(m_filePath).absolutePath());
}

bool UserRegistry::keyExists(const QString& keyPath) const
{
    // A missing file reads as a missing key.
    return IniFile(m_filePath).hasSection(keyPath);
}

bool UserRegistry::ensureKey(const QString& keyPath)
{
    if (!ensureFolder()) {
        return false;
    }
    return IniFile(m_filePath).ensureSection(keyPath);
}

bool UserRegistry::setValue(const QString& keyPath, const QString& name, const QString& value)
{
    if (!ensureFolder()) {
        return false;
    }
    return IniFile(m_filePath).write(keyPath, name, value);
}

QString UserRegistry::value(const QString& keyPath, const QString& name, const QString& defaultValue) const
{
    IniFile file(m_filePath);
    file.setValueLimit(0); // registry values are not limited to a small buffer
    return file.read(keyPath, name, defaultValue);
}

} // namespace kavrel::platform
