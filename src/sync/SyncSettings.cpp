/*
 * Reads and writes the workstation's [Sync] INI section as a SyncSettings value, and derives the
 * customer, inbox and outbox folders from the application state. Reading and writing both clamp
 * the run interval to 5..1440 minutes, so a stored value outside that range never reaches the
 * timers. The inbox and outbox helpers share one rule, in Below: a configured folder gets the
 * customer's name appended, while a blank one falls back to a subfolder of CustomerFolder.
 */
#include "sync/SyncSettings.h"

#include "platform/IniFile.h"
#include "shell/AppState.h"
#include "shell/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace kavrel::sync {

namespace {

    const QString kSection = QStringLiteral("Sync");

    // With a blank folder the result is the customer's own subfolder, e.g. data "/d", customer
    // "A", own "Inbox" gives "/d/A/Inbox"; a set folder "/in" gives "/in/A", or just "/in" for the
    // data folder's own data.
    QString Below(const QString& folder, const shell::AppState& state, const QString& own)
    {
        if (folder.trimmed().isEmpty()) {
            return QDir::cleanPath(CustomerFolder(state) + QLatin1Char('/') + own);
        }
        return QDir::cleanPath(
            state.customerName.isEmpty() ? folder : folder + QLatin1Char('/') + state.customerName);
    }

} // namespace

SyncSettings ReadSyncSettings(const shell::AppState& state)
{
    const platform::IniFile ini(shell::WorkstationIni(state));
    SyncSettings s;
    // Any nonzero integer switches the timers on; text that does not parse as a number gives 0, so
    // it reads as off.
    s.enabled = ini.read(kSection, QStringLiteral("Enabled"), QStringLiteral("0")).toInt() != 0;
    bool ok = false;
    // A missing or non-numeric Interval leaves the default of 60 minutes; a parsed one is clamped,
    // e.g. 2 becomes 5 and 2000 becomes 1440.
    const int interval = ini.read(kSection, QStringLiteral("Interval")).toInt(&ok);
    if (ok) {
        s.intervalMinutes = qBound(5, interval, 1440);
    }
    const QString full = ini.read(kSection, QStringLiteral("FullTime"), QStringLiteral("05:00")).trimmed();
    // A blank FullTime, or one not in HH:mm form, yields an invalid QTime, which means no daily
    // full send.
    s.fullTime = full.isEmpty() ? QTime() : QTime::fromString(full, QStringLiteral("HH:mm"));
    s.customers = ini.read(kSection, QStringLiteral("Customers")).trimmed();
    s.scales = ini.read(kSection, QStringLiteral("Scales"), QStringLiteral("all")).trimmed();
    // A Scales key written as blank means the same as a missing one.
    if (s.scales.isEmpty()) {
        s.scales = QStringLiteral("all");
    }
    s.outbox = ini.read(kSection, QStringLiteral("Outbox"), QStringLiteral("0")).toInt() != 0;
    s.inbox = ini.read(kSection, QStringLiteral("InboxFolder")).trimmed();
    s.outboxFolder = ini.read(kSection, QStringLiteral("OutboxFolder")).trimmed();
    return s;
}

bool WriteSyncSettings(const shell::AppState& state, const SyncSettings& s)
{
    const QString file = shell::WorkstationIni(state);
    QDir().mkpath(QFileInfo(file).path());
    platform::IniFile ini(file);
    // Each later write comes before "&& ok", so it still runs after an earlier failure; ok ends
    // false if any key failed.
    bool ok = ini.write(
        kSection, QStringLiteral("Enabled"), s.enabled ? QStringLiteral("1") : QStringLiteral("0"));
    ok = ini.write(kSection, QStringLiteral("Interval"), QString::number(qBound(5, s.intervalMinutes, 1440)))
        && ok;
    // An invalid time is written as an empty value, which ReadSyncSettings reads back as no full
    // send.
    ok = ini.write(kSection, QStringLiteral("FullTime"),
             s.fullTime.isValid() ? s.fullTime.toString(QStringLiteral("HH:mm")) : QString())
        && ok;
    ok = ini.write(kSection, QStringLiteral("Customers"), s.customers) && ok;
    ok = ini.write(kSection, QStringLiteral("Scales"), s.scales) && ok;
    ok = ini.write(kSection, QStringLiteral("Outbox"), s.outbox ? QStringLiteral("1") : QStringLiteral("0"))
        && ok;
    ok = ini.write(kSection, QStringLiteral("InboxFolder"), s.inbox) && ok;
    ok = ini.write(kSection, QStringLiteral("OutboxFolder"), s.outboxFolder) && ok;
    return ok;
}

QString CustomerFolder(const shell::AppState& state)
{
    // cleanPath drops a trailing slash, so appending "/" and the customer name never doubles it.
    const QString data = QDir::cleanPath(state.settings.dataPath);
    return state.customerName.isEmpty() ? data : data + QLatin1Char('/') + state.customerName;
}

QString InboxFolder(const shell::AppState& state, const SyncSettings& settings)
{
    return Below(settings.inbox, state, QStringLiteral("Inbox"));
}

QString OutboxFolder(const shell::AppState& state, const SyncSettings& settings)
{
    return Below(settings.outboxFolder, state, QStringLiteral("Outbox"));
}

} // namespace kavrel::sync
