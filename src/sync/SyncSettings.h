#pragma once

#include <QString>
#include <QTime>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::sync {

/// The workstation's settings of the unattended transfer ([Sync] of its INI file).
struct SyncSettings
{
    bool enabled = false; // "Enabled": the timers run
    int intervalMinutes = 60; // "Interval": minutes between two runs, 5..1440
    QTime fullTime = QTime(5, 0); // "FullTime": the daily full send; invalid: none
    QString customers; // "Customers": empty = the data folder's own data, "all", or names
    QString scales = QStringLiteral("all"); // "Scales": "all" or scale numbers
    bool outbox = false; // "Outbox": write the new sales as CSV
    QString inbox; // "InboxFolder": empty = <data>/Inbox
    QString outboxFolder; // "OutboxFolder": empty = <data>/Outbox
};

SyncSettings ReadSyncSettings(const shell::AppState& state);
bool WriteSyncSettings(const shell::AppState& state, const SyncSettings& settings);

/// The folder of a customer's data: the data folder, or its customer folder.
QString CustomerFolder(const shell::AppState& state);
/// The inbox and outbox of the state's customer: the settings' folders (with the
/// customer's name below them for a customer) or the customer's own folders.
QString InboxFolder(const shell::AppState& state, const SyncSettings& settings);
QString OutboxFolder(const shell::AppState& state, const SyncSettings& settings);

} // namespace kavrel::sync
