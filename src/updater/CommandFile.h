#pragma once

#include "updater/IniDocument.h"

#include <QString>
#include <QStringList>

namespace kavrel::updater {

/// The update command file: an INI file next to the update manager, named like
/// its program with ".lst". Section `COMMON` names the application and the number
/// of commands, section `EXEC` holds the commands under the keys 1, 2, ...
///
/// A missing key reads as "?". Values were always limited to 99 characters;
/// instead of silently cutting a longer value (and running a different command
/// than the one written), the full value is returned and `isTooLong` tells the
/// caller to refuse it.
class CommandFile
{
public:
    static constexpr int MaxValueLength = 99;
    /// Rows the edit window shows and rewrites.
    static constexpr int EditRows = 20;
    /// More commands than this is a broken file, not an update list.
    static constexpr int MaxCommands = 999;
    static inline const QString Missing = QStringLiteral("?");

    /// The command file of the program at programFile: same folder, same base name, ".lst".
    static QString pathForProgram(const QString& programFile);

    explicit CommandFile(QString path);

    QString path() const { return m_path; }
    /// Re-reads the file; false when it does not exist or cannot be read.
    bool reload();
    bool exists() const { return m_exists; }

    /// The value, or "?" when the section or key is missing.
    QString value(const QString& section, const QString& key) const;
    static bool isTooLong(const QString& value) { return value.size() > MaxValueLength; }

    QString appName() const { return value(QStringLiteral("COMMON"), QStringLiteral("AppName")); }
    QString appPath() const { return value(QStringLiteral("COMMON"), QStringLiteral("AppPath")); }
    /// `AppName` up to its first ".".
    QString applicationName() const;
    /// The raw `Execute` value ("?" when missing).
    QString executeText() const { return value(QStringLiteral("COMMON"), QStringLiteral("Execute")); }
    /// The number of commands; 0 when missing or not a whole number. `valid` is
    /// false when the key is present but holds no usable count.
    int executeCount(bool* valid = nullptr) const;
    /// `AppName`, `AppName1` .. `AppName5`: the program files to back up (raw values).
    QStringList backupNames() const;
    /// `EXEC` key n ("?" when missing).
    QString command(int n) const { return value(QStringLiteral("EXEC"), QString::number(n)); }

    /// The edit window's save: writes `AppName`, then for each row i empties key i
    /// and writes every non-blank row under the next key j from 1, and `Execute` = j.
    /// Everything lands in one atomic write; false (file unchanged) when it fails.
    bool saveEdit(const QString& appName, const QStringList& rows);

private:
    QString m_path;
    IniDocument m_doc;
    bool m_exists = false;
};

} // namespace kavrel::updater
