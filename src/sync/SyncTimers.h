#pragma once

#include "sync/SyncSettings.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kavrel::sync {

/// The user units of the unattended transfer as this workstation runs them: the
/// shipped units with this program's `kavrel-cli`, its program folder, the
/// customers and the times of the settings. File name -> content.
QMap<QString, QString> MakeTimerUnits(
    const SyncSettings& settings, const QString& cliProgram, const QString& programPath);

/// The folder of the user's own units: $XDG_CONFIG_HOME/systemd/user.
QString UserUnitFolder();

/// The timers the settings switch on.
QStringList TimerNames(const SyncSettings& settings);

struct TimerResult
{
    bool ok = false;
    QString message; // what was done, or why not, in the program language
};

/// Writes the units and switches the timers on or off through `systemctl --user`
/// (`systemctl` names the program, for tests). Off removes the units again.
TimerResult ApplyTimers(const SyncSettings& settings, const QString& cliProgram, const QString& programPath,
    const QString& systemctl = QStringLiteral("systemctl"));

} // namespace kavrel::sync
