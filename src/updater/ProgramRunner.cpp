/*
 * Turns a program name into a file, checks that the file may be run, then starts it through
 * QProcess. It then waits for the program's end inside a local QEventLoop, which keeps the
 * caller's windows served. The Result records the stage that stopped the run, or the exit code.
 */
#include "updater/ProgramRunner.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kavrel::updater {

ProgramRunner::ProgramRunner(QString workingFolder)
    : m_workingFolder(std::move(workingFolder))
{
}

QString ProgramRunner::resolve(const QString& program) const
{
    if (program.isEmpty()) {
        return {};
    }
    // A name with any '/' is a path, taken relative to the working folder when it is relative. For
    // example, "bin/setup" with "/opt/app/" gives "/opt/app/bin/setup". A name without a '/' is
    // looked up on PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(QDir(m_workingFolder), program);
        return info.exists() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

ProgramRunner::Result ProgramRunner::runAndWait(
    const QString& program, const QStringList& arguments, const std::function<void(qint64)>& started) const
{
    Result result;
    result.program = program;
    const QString file = resolve(program);
    if (file.isEmpty()) {
        result.outcome = Result::Outcome::NotFound;
        return result;
    }
    result.program = file;
    const QFileInfo info(file);
    if (!info.isFile() || !info.isExecutable()) {
        result.outcome = Result::Outcome::NotExecutable;
        return result;
    }

    QProcess process;
    process.setProgram(file);
    process.setArguments(arguments);
    process.setWorkingDirectory(m_workingFolder);
    // The program's output goes to this process's own stdout and stderr and is not captured.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());

    QEventLoop loop;
    bool done = false;
    // done records an end that was signalled before loop.exec is reached. Without it, exec could
    // wait for a signal that has already come.
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // Only a start failure ends the loop here. Other errors leave the ending to the finished
        // signal.
        if (error == QProcess::FailedToStart) {
            done = true;
            loop.quit();
        }
    });
    process.start();
    // -1 waits with no time limit.
    if (!process.waitForStarted(-1)) {
        result.outcome = Result::Outcome::FailedToStart;
        result.errorText = process.errorString();
        return result;
    }
    result.processId = process.processId();
    if (started) {
        started(result.processId);
    }
    if (!done && process.state() != QProcess::NotRunning) {
        loop.exec();
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        result.outcome = Result::Outcome::Crashed;
        result.errorText = process.errorString();
    } else {
        result.outcome = Result::Outcome::Finished;
        result.exitCode = process.exitCode();
    }
    return result;
}

} // namespace kavrel::updater
