#pragma once

#include "updater/UpdateRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kavrel::updater::test {

/// Throw-away folders for an update: the installed application (with a blank in
/// its name), the update media with the command file, and a private config and
/// data home so that the user's real registry file and desktop entries are never read.
class UpdateFixture
{
public:
    UpdateFixture()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("Kavrel App"));
        QDir(m_root.path()).mkpath(QStringLiteral("update media"));
        QDir(m_root.path()).mkpath(QStringLiteral("config"));
        QDir(m_root.path()).mkpath(QStringLiteral("share/applications"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("share"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path(QStringLiteral("no-system-share"))));
    }

    bool isValid() const { return m_root.isValid(); }
    QString path(const QString& relative) const { return m_root.path() + QLatin1Char('/') + relative; }
    QString appDir() const { return path(QStringLiteral("Kavrel App/")); }
    QString instDir() const { return path(QStringLiteral("update media/")); }
    QString commandFile() const { return instDir() + QStringLiteral("wexlan.lst"); }
    QString registryFile() const { return path(QStringLiteral("config/kavrel/registry.ini")); }

    static bool write(const QString& file, const QByteArray& content, bool executable = false)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        out.write(content);
        out.close();
        if (executable) {
            out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        }
        return true;
    }
    static QByteArray read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    /// The registry record the editor writes at its start.
    bool writeRegistry(const QString& programPath) const
    {
        return write(registryFile(),
            "[SOFTWARE\\Trelmo-Soft\\KAVREL]\nVersion=2.0.0\nProgramPath=" + programPath.toUtf8() + "\n");
    }
    /// The installed program files and the update media's new program and setup script.
    bool writeInstallation() const
    {
        return write(appDir() + QStringLiteral("kavrel"), "old program", true)
            && write(appDir() + QStringLiteral("kavrel-helper"), "old helper", true)
            && write(instDir() + QStringLiteral("kavrel"), "new program", true)
            // Writes its working folder and its arguments (after the first, the output file).
            && write(instDir() + QStringLiteral("setup.sh"),
                "#!/bin/sh\nout=\"$1\"\nshift\n{ pwd; printf '%s\\n' \"$@\"; } > \"$out\"\n", true);
    }
    bool writeList(const QByteArray& content) const { return write(commandFile(), content); }

    UpdateRun::Options options(Language language = Language::German) const
    {
        UpdateRun::Options options;
        options.commandFile = commandFile();
        options.installFolder = instDir();
        options.registryFile = registryFile();
        options.desktopFolders = { path(QStringLiteral("share/applications")) };
        options.windowsFolder = QStringLiteral("/etc");
        options.programFilesFolder = QStringLiteral("/opt");
        options.language = language;
        options.clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0)); };
        return options;
    }

private:
    QTemporaryDir m_root;
};

} // namespace kavrel::updater::test
