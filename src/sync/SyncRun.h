#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::sync {

/// One run of the unattended cycle for the state's open data (one customer).
struct SyncOptions
{
    QList<int> scales; // scale numbers of the scale table; empty: every scale
    bool full = false; // the full send instead of the changed records
    bool dryRun = false; // say what a run would do, change nothing
    bool outbox = false; // write the new sales as CSV
    QString inbox; // folder of the files to import
    QString outboxFolder;
    int maximum = 8; // scales at once
    int receiveTimeoutMs = 120000;
    int lockWaitMs = 0; // how long to wait for a run that holds the data
    // Timing of the scale connections; tests make them short.
    int connectTimeoutMs = 1000;
    int recordPauseMs = 100;
};

/// One step's outcome for one scale or file.
struct SyncLine
{
    enum class Step { Import, Send, Receive, Outbox };
    Step step = Step::Send;
    QString subject; // the scale or file
    bool ok = true;
    bool worked = false; // something was imported, sent, booked or written
    QString text;

    QString toText() const;
};

struct SyncReport
{
    QString customer; // empty: the data folder's own data
    bool ran = false; // the run held the data and did its steps
    bool dryRun = false; // it only said what it would do
    QString problem; // why it did not run
    QList<SyncLine> lines;

    int failures() const;
    /// 0: every step of every scale and file went through; 3: some scale or file
    /// failed; 1: the run did nothing (it could not start, or every step failed).
    /// A dry run: 0, or 3 when it found something that would fail.
    int exitCode() const;
    /// One line: what went wrong, or that all went well.
    QString summary() const;
};

using SyncPrint = std::function<void(const QString& line)>;

/// The cycle: imports the inbox's files (each whole or not at all, moved to
/// "done/<date>/" or to "failed/" with its reason), sends what the scales missed
/// before and what changed since to every due scale, collects and books every
/// scale's sales, writes the new sales to the outbox, and logs a line per scale
/// and step. Holds the data folder's run lock meanwhile; a second run waits for
/// it or is refused with the holder named. The databases must be open.
SyncReport RunSync(shell::AppState& state, const SyncOptions& options, const SyncPrint& print);

/// The workstation's name in the transfer log and on scale claims for these runs.
QString SyncWorkstation(const shell::AppState& state);

/// Where the last run's result is kept for the editor: "<customer folder>/Sync/last-run".
QString LastRunFile(const shell::AppState& state);
/// The last run's result line and when it finished; empty when there was none.
struct LastRun
{
    QString finished; // ISO date and time
    int exitCode = -1;
    QString summary;
};
LastRun ReadLastRun(const QString& file);

} // namespace kavrel::sync
