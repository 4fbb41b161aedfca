#pragma once

#include <QString>

namespace kavrel::platform {

/// The current user's registry, kept as an INI file under the XDG config home
/// ($XDG_CONFIG_HOME/kavrel/registry.ini, default ~/.config/kavrel/registry.ini).
/// Each key is a section named by its path as written, for example
/// [SOFTWARE\Trelmo-Soft\KAVREL], holding its string values. The update manager
/// reads this file with its own code, so the format must not change.
class UserRegistry
{
public:
    /// The registry file of the current user.
    static QString defaultFilePath();

    explicit UserRegistry(QString filePath = defaultFilePath());

    QString filePath() const { return m_filePath; }

    bool keyExists(const QString& keyPath) const;
    /// Creates the key (and the file and its folder) when missing.
    bool ensureKey(const QString& keyPath);
    /// Creates the key when missing and sets the value; false on any write error.
    bool setValue(const QString& keyPath, const QString& name, const QString& value);
    QString value(const QString& keyPath, const QString& name, const QString& defaultValue = {}) const;

private:
    bool ensureFolder() const;

    QString m_filePath;
};

} // namespace kavrel::platform
