/*
 * Carries out one update run. It reads the command list and finds the application folder, then
 * checks every command. Next it backs up the listed files into a fresh folder, executes the
 * commands in order, and writes the log into the application folder. run drives these steps in
 * that order. locateApplication sets m_placeholders.appDir, and checkCommands, backUp, execute and
 * finish all depend on it. Every log line is kept in m_log for the log file and passed to the log
 * sink at once, while the label sink gets the OS family, the current command and the process
 * number.
 */
#include "updater/UpdateRun.h"

#include "updater/ApplicationLocator.h"
#include "updater/CommandParser.h"
#include "updater/FileOperations.h"
#include "updater/ProgramRunner.h"
#include "updater/SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace kavrel::updater {

namespace {

    QString problemText(Command::Problem problem, Language language)
    {
        // TooLong has its own message in checkCommands, and None is no problem, so both give empty
        // text.
        switch (problem) {
        case Command::Problem::UnclosedQuote:
            return text(Text::UnclosedQuote, language);
        case Command::Problem::NoProgram:
            return text(Text::NoProgram, language);
        case Command::Problem::CopyNeedsTwoFiles:
            return text(Text::CopyNeedsTwoFiles, language);
        case Command::Problem::ExtraFields:
            return text(Text::ExtraFields, language);
        case Command::Problem::TooLong:
        case Command::Problem::None:
            break;
        }
        return {};
    }

    QString errorLine(const QString& prefix, const FileError& error, Language language)
    {
        // The result is prefix + number + '-' + text: error 2 gives "<prefix>2-<text>".
        return prefix + QString::number(error.number) + QLatin1Char('-')
            + systemErrorText(error.number, error.text, language);
    }

} // namespace

UpdateRun::Options UpdateRun::Options::forProgram(const QString& programFile)
{
    Options options;
    options.commandFile = CommandFile::pathForProgram(programFile);
    options.installFolder = SystemInfo::withSeparator(QFileInfo(programFile).absolutePath());
    // Installed in a system folder, the update manager has no list beside it: the
    // list and the update files lie in the user's program folder instead.
    const QString userFolder = SystemInfo::installedUserFolder(programFile);
    // The user folder is used only for an installed program that has no command file beside it. A
    // command file next to the program always wins.
    if (!userFolder.isEmpty() && !QFileInfo::exists(options.commandFile)) {
        options.commandFile
            = CommandFile::pathForProgram(userFolder + QLatin1Char('/') + QFileInfo(programFile).fileName());
        options.installFolder = SystemInfo::withSeparator(userFolder);
    }
    options.registryFile = SystemInfo::registryFile();
    options.desktopFolders = SystemInfo::desktopEntryFolders();
    options.windowsFolder = SystemInfo::windowsFolder();
    options.programFilesFolder = SystemInfo::programFilesFolder();
    options.language = languageForLocale(QLocale::system());
    return options;
}

UpdateRun::UpdateRun(Options options)
    : m_options(std::move(options))
    , m_commands(m_options.commandFile)
{
    // Ending with the separator lets "%INSTDIR%setup" and similar commands join without a '/'.
    // appDir stays empty until locateApplication finds the folder.
    m_options.installFolder = SystemInfo::withSeparator(m_options.installFolder);
    m_options.windowsFolder = SystemInfo::withSeparator(m_options.windowsFolder);
    m_options.programFilesFolder = SystemInfo::withSeparator(m_options.programFilesFolder);
    m_placeholders.winDir = m_options.windowsFolder;
    m_placeholders.instDir = m_options.installFolder;
}

void UpdateRun::log(const QString& line)
{
    m_log += line + QLatin1Char('\n');
    if (m_logSink) {
        m_logSink(line);
    }
}

void UpdateRun::updateLabel()
{
    if (!m_labelSink) {
        return;
    }
    QStringList lines { SystemInfo::osFamily() };
    // A null command means no command has been shown yet. The process line appears once
    // m_labelProcess is zero or more.
    if (!m_labelCommand.isNull()) {
        lines << m_labelCommand;
    }
    if (m_labelProcess >= 0) {
        lines << tr(Text::ProcessNumber) + QString::number(m_labelProcess);
    }
    m_labelSink(lines.join(QLatin1Char('\n')));
}

void UpdateRun::writeHeader()
{
    m_log.clear();
    m_headerWritten = true;
    // A clock in the options fixes the time. m_startedAt also names the backup folder.
    m_startedAt = m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
    updateLabel();
    log(tr(Text::InstalledOn) + m_startedAt.date().toString(tr(Text::DateFormat)));
    log(tr(Text::WindowsFolder) + m_options.windowsFolder);
    log(tr(Text::ProgramFilesFolder) + m_options.programFilesFolder);
    log(tr(Text::InstallFolder) + m_options.installFolder);
}

UpdateRun::Outcome UpdateRun::run()
{
    m_running = true;
    m_cancelRequested = false;
    m_backupFolder.clear();
    m_logFile.clear();
    // The list is reloaded on each run, so edits made between runs are seen.
    m_commands.reload();
    if (!QFileInfo::exists(m_options.commandFile)) {
        // Without the list every header value would be "?": name the file instead.
        log(tr(Text::CommandFileMissing).arg(QDir::toNativeSeparators(m_options.commandFile)));
        // The next run then writes a full header once the list is there.
        m_headerWritten = false;
        m_running = false;
        return Outcome::CommandFileMissing;
    }
    if (!m_headerWritten) {
        writeHeader();
    }
    m_headerWritten = false; // a further run starts a fresh log

    Outcome outcome = Outcome::Finished;
    int count = 0;
    // On this path finish is skipped: no log file is written and no closing line is logged.
    if (!locateApplication()) {
        // Without an application folder there is no place for a log file.
        m_running = false;
        return Outcome::ApplicationNotFound;
    }
    // Nothing is changed until every command has parsed and every backup copy has succeeded.
    if (!checkCommands(&count)) {
        outcome = Outcome::InvalidCommandFile;
    } else if (!backUp()) {
        outcome = Outcome::BackupFailed;
    } else {
        log(tr(Text::CommandCount) + QString::number(count));
        // Commands are numbered from 1. Cancellation is checked only between commands, so a
        // running program is not interrupted. A failed command does not stop the ones after it.
        for (int n = 1; n <= count; ++n) {
            if (m_cancelRequested) {
                log(tr(Text::Cancelled));
                outcome = Outcome::Cancelled;
                break;
            }
            if (!execute(n)) {
                outcome = Outcome::FinishedWithErrors;
            }
        }
    }
    // finish runs for every outcome once the application folder is known, including an invalid
    // list and a failed backup.
    finish(outcome);
    m_running = false;
    return outcome;
}

namespace {

    // True only for a regular file named appName directly under folder. An empty folder or name
    // gives false.
    bool holdsProgram(const QString& folder, const QString& appName)
    {
        return !folder.isEmpty() && !appName.isEmpty() && QFileInfo(folder + appName).isFile();
    }

} // namespace

bool UpdateRun::locateApplication()
{
    const QString appName = m_commands.appName();
    const QString applicationName = m_commands.applicationName();
    const ApplicationLocator locator(m_options.registryFile, m_options.desktopFolders);

    log(tr(Text::Installing) + appName);
    log(tr(Text::Path) + m_commands.appPath());
    log(tr(Text::UserName) + SystemInfo::userName());
    log(tr(Text::ExeName) + applicationName);
    log(ApplicationLocator::registryKey(applicationName) + QStringLiteral(" (") + m_options.registryFile
        + QLatin1Char(')'));
    // The folder starts from the registry's program path. The editor's programs folder replaces it
    // only when it holds the program.
    const QString programPath = locator.registryProgramPath(applicationName);
    log(tr(Text::ExeNamePath) + programPath);

    QString folder = ApplicationLocator::folderFrom(programPath, appName, false);
    // The editor's program folder holds its settings; where the programs are it
    // writes beside it. Without that (an older editor), a program folder that
    // does not hold the program is no application folder either.
    const QString programs = locator.registryApplicationFolder(applicationName);
    if (!programs.isEmpty()
        && holdsProgram(ApplicationLocator::folderFrom(programs, appName, false), appName)) {
        folder = ApplicationLocator::folderFrom(programs, appName, false);
        log(tr(Text::ProgramsFolder) + programs);
    }
    // The desktop entry is consulted when there is no registry path, or when the registry folder
    // exists but lacks the program. It replaces the folder only when it was found or no registry
    // path existed. Otherwise the registry folder is kept and rejected below.
    if (programPath.isEmpty() || (!holdsProgram(folder, appName) && QFileInfo(folder).isDir())) {
        const QString desktopPath = locator.desktopProgramPath(appName);
        log(desktopPath);
        if (!desktopPath.isEmpty() || programPath.isEmpty()) {
            folder = ApplicationLocator::folderFrom(desktopPath, appName, true);
        }
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        if (!folder.isEmpty()) {
            log(tr(Text::ApplicationFolderMissing) + folder);
        }
        log(tr(Text::NotFound).arg(applicationName));
        return false;
    }
    if (!holdsProgram(folder, appName)) {
        // Copies there would land beside the settings and leave the programs as
        // they are: nothing is done, and the log says why.
        log(tr(Text::ProgramNotInFolder).arg(appName, folder));
        log(tr(Text::NothingChanged));
        return false;
    }
    // appDir is set only here, on success.
    m_placeholders.appDir = folder;
    log(tr(Text::ApplicationFolder) + folder);
    return true;
}

bool UpdateRun::checkCommands(int* count)
{
    bool countValid = true;
    *count = m_commands.executeCount(&countValid);
    QStringList problems;
    if (!countValid) {
        problems << tr(Text::CommandCountInvalid) + m_commands.executeText();
    }
    // Every command is parsed with the located appDir, so all problems are logged together before
    // anything changes.
    for (int n = 1; n <= *count; ++n) {
        const QString raw = m_commands.command(n);
        const Command command = parseCommand(raw, m_placeholders);
        if (command.problem == Command::Problem::TooLong) {
            problems << tr(Text::CommandTooLong).arg(n).arg(CommandFile::MaxValueLength) + raw;
        } else if (command.problem != Command::Problem::None) {
            problems << tr(Text::CommandInvalid).arg(n).arg(problemText(command.problem, m_options.language))
                    + command.text;
        }
    }
    for (const QString& problem : problems) {
        log(problem);
    }
    if (!problems.isEmpty()) {
        log(tr(Text::NothingChanged));
    }
    return problems.isEmpty();
}

bool UpdateRun::backUp()
{
    const QString appDir = m_placeholders.appDir;
    FileError error;
    // createNewFolder adds "-2", "-3" and so on when a run in the same second already took the
    // name.
    m_backupFolder = FileOperations::createNewFolder(
        appDir + QStringLiteral("Backup"), FileOperations::backupFolderName(m_startedAt), &error);
    if (m_backupFolder.isEmpty()) {
        log(errorLine(
            tr(Text::BackupFailed) + appDir + QStringLiteral("Backup "), error, m_options.language));
        log(tr(Text::NothingChanged));
        return false;
    }
    log(tr(Text::BackupFolder) + m_backupFolder);
    // Empty names and CommandFile::Missing are skipped, and a listed file that is absent is only
    // logged. Any copy that fails stops the run before a single command executes.
    for (const QString& name : m_commands.backupNames()) {
        if (name.isEmpty() || name == CommandFile::Missing) {
            continue;
        }
        const QString source = appDir + name;
        if (!QFileInfo(source).isFile()) {
            log(tr(Text::BackupMissing) + source);
            continue;
        }
        // The copy is stored flat in the backup folder under the file's own name.
        error = FileOperations::copyReplacing(source, m_backupFolder + QFileInfo(source).fileName());
        if (error.failed()) {
            log(errorLine(tr(Text::BackupFailed) + source + QLatin1Char(' '), error, m_options.language));
            log(tr(Text::NothingChanged));
            return false;
        }
        log(tr(Text::BackedUp) + source);
    }
    return true;
}

bool UpdateRun::execute(int n)
{
    // The command is parsed again with the same placeholders. Invalid commands never reach this
    // point, because checkCommands stopped the run.
    const Command command = parseCommand(m_commands.command(n), m_placeholders);
    log(command.text);
    m_labelCommand = command.text;
    updateLabel();

    switch (command.kind) {
    case Command::Kind::Skip:
        return true;
    case Command::Kind::FileCopy: {
        const FileError error = FileOperations::copyReplacing(command.source, command.target);
        if (error.failed()) {
            log(errorLine(tr(Text::Error), error, m_options.language));
            return false;
        }
        return true;
    }
    case Command::Kind::Run:
        break;
    }

    // Relative program paths resolve against the install folder, not the application folder.
    const ProgramRunner runner(m_options.installFolder);
    const ProgramRunner::Result result
        = runner.runAndWait(command.program, command.arguments, [this](qint64 pid) {
              m_labelProcess = pid;
              updateLabel();
          });
    // When the program did not start, the label shows 0 rather than the previous command's process
    // number.
    if (!result.started()) {
        m_labelProcess = 0;
        updateLabel();
    }
    using Outcome = ProgramRunner::Result::Outcome;
    switch (result.outcome) {
    case Outcome::Finished:
        // Only exit code 0 counts as success. Any other code is logged with the program file.
        if (result.exitCode == 0) {
            return true;
        }
        log(tr(Text::ProgramExitCode).arg(result.exitCode) + result.program);
        return false;
    case Outcome::Crashed:
        log(tr(Text::ProgramCrashed) + result.program);
        return false;
    case Outcome::NotFound:
        log(tr(Text::ProgramNotFound) + result.program);
        return false;
    case Outcome::NotExecutable:
        log(tr(Text::ProgramNotExecutable) + result.program);
        return false;
    case Outcome::FailedToStart:
        log(tr(Text::ProgramFailedToStart) + result.program + QStringLiteral(" (") + result.errorText
            + QLatin1Char(')'));
        return false;
    }
    // Reached only for an outcome outside the listed ones, and counts as a failure.
    return false;
}

void UpdateRun::finish(Outcome outcome)
{
    // Other outcomes get no closing line here, because their cause was already logged.
    if (outcome == Outcome::Finished) {
        log(tr(Text::Finished));
    } else if (outcome == Outcome::FinishedWithErrors) {
        log(tr(Text::FinishedWithErrors));
    }
    // The log goes into the application folder, and QSaveFile replaces an older log only as a
    // whole. m_logFile stays empty when the write fails.
    const QString path = m_placeholders.appDir + LogFileName;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(m_log.toUtf8());
        if (file.commit()) {
            m_logFile = path;
            return;
        }
    }
    // Only the window can still tell; the run's result stands.
    log(tr(Text::Error) + path + QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
}

} // namespace kavrel::updater
