#pragma once

#include "updater/CommandFile.h"
#include "updater/Placeholders.h"
#include "updater/UpdateTexts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::updater {

/// One pass of the update: find the application, back up its program files,
/// execute the command list and write the log. Runs on the calling thread and
/// lets its event loop run while programs execute; the window only shows what
/// the log and label callbacks deliver.
///
/// Before anything is changed the whole command list is checked (count, length,
/// quotes, copy targets): a broken list stops the run with every problem logged
/// and nothing backed up, copied or started.
class UpdateRun
{
public:
    enum class Outcome {
        Finished, ///< every command done
        FinishedWithErrors, ///< done, but a copy or program failed (see the log)
        Cancelled, ///< stopped by the user between two commands
        CommandFileMissing, ///< no update list where the program looks for it
        ApplicationNotFound,
        InvalidCommandFile,
        BackupFailed,
    };

    struct Options
    {
        QString commandFile;
        /// The update manager's own folder (%INSTDIR%, working folder of started programs).
        QString installFolder;
        QString registryFile;
        QStringList desktopFolders;
        QString windowsFolder;
        QString programFilesFolder;
        Language language = Language::German;
        /// The time of the run (names the backup folder); the current time when unset.
        std::function<QDateTime()> clock;

        /// Options for the program at programFile on this system.
        static Options forProgram(const QString& programFile);
    };

    /// Name of the log file in the application folder.
    static inline const QString LogFileName = QStringLiteral("wexlanlog.txt");

    explicit UpdateRun(Options options);

    void setLogSink(std::function<void(const QString&)> sink) { m_logSink = std::move(sink); }
    void setLabelSink(std::function<void(const QString&)> sink) { m_labelSink = std::move(sink); }

    /// Clears the log and writes the opening lines (date and folders); both modes start with it.
    void writeHeader();
    /// The update itself; writes the header first when it has not been written.
    Outcome run();
    /// Asks a running update to start no further command.
    void requestCancel() { m_cancelRequested = true; }
    bool isRunning() const { return m_running; }
    bool cancelRequested() const { return m_cancelRequested; }

    QString logText() const { return m_log; }
    QString applicationFolder() const { return m_placeholders.appDir; }
    QString backupFolder() const { return m_backupFolder; }
    /// The log file written at the end, "" when none was written.
    QString logFile() const { return m_logFile; }
    const CommandFile& commandFile() const { return m_commands; }
    const Options& options() const { return m_options; }

private:
    QString tr(Text id) const { return text(id, m_options.language); }
    void log(const QString& line);
    void updateLabel();
    bool locateApplication();
    bool checkCommands(int* count);
    bool backUp();
    bool execute(int n);
    void finish(Outcome outcome);

    Options m_options;
    CommandFile m_commands;
    Placeholders m_placeholders;
    QDateTime m_startedAt;
    QString m_log;
    QString m_backupFolder;
    QString m_logFile;
    QString m_labelCommand;
    qint64 m_labelProcess = -1;
    bool m_headerWritten = false;
    bool m_cancelRequested = false;
    bool m_running = false;
    std::function<void(const QString&)> m_logSink;
    std::function<void(const QString&)> m_labelSink;
};

} // namespace kavrel::updater
