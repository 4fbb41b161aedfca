#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::updater {

/// Starts programs directly (program file plus argument list, never through a
/// shell) and waits for their end while the caller's event loop keeps running,
/// so that windows repaint.
class ProgramRunner
{
public:
    struct Result
    {
        enum class Outcome {
            Finished, ///< ran and ended by itself (see exitCode)
            Crashed, ///< ended by a signal
            NotFound, ///< no such program (not on PATH, no such file)
            NotExecutable, ///< the file exists but may not be run
            FailedToStart, ///< the system refused to start it
        };
        Outcome outcome = Outcome::NotFound;
        qint64 processId = 0; ///< 0 when it did not start
        int exitCode = 0;
        QString program; ///< the resolved program file, or the name given
        QString errorText;
        bool started() const { return processId != 0; }
    };

    /// Relative program paths ("./setup", "bin/setup") are taken from workingFolder;
    /// bare names are looked up on PATH.
    explicit ProgramRunner(QString workingFolder);

    /// The program file a name resolves to; "" when there is none.
    QString resolve(const QString& program) const;

    /// Runs the program and waits for its end. `started` is called with the
    /// process number as soon as it runs. The program's standard input is empty.
    Result runAndWait(const QString& program, const QStringList& arguments,
        const std::function<void(qint64)>& started = {}) const;

private:
    QString m_workingFolder;
};

} // namespace kavrel::updater
