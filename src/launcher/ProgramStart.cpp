/*
 * Builds and starts the commands for the editor and the import program. Each command names a
 * customer by a single "|"-prefixed argument and the standard data by none. StartProgram hands a
 * valid command to the registered starter when one is set, and otherwise starts it detached.
 */
#include "launcher/ProgramStart.h"

#include "launcher/CustomerList.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace kavrel::launcher {

namespace {

    // A function-local static hook shared by every StartProgram call; it is empty until
    // SetProcessStarter sets it.
    ProcessStarter& starter()
    {
        static ProcessStarter s;
        return s;
    }

    // The arguments that name an entry: none for the standard data.
    bool entryArguments(const QString& entry, QStringList& arguments)
    {
        if (IsStandardEntry(entry)) {
            arguments.clear();
            return true;
        }
        if (!IsCustomerFolderName(entry)) {
            return false;
        }
        // The entry "Shop_2", for example, gives the single argument "|Shop_2".
        arguments = QStringList { QLatin1Char('|') + entry };
        return true;
    }

} // namespace

StartCommand EditorCommand(const QString& programFolder, const QString& entry)
{
    StartCommand command;
    if (!entryArguments(entry, command.arguments)) {
        // An unsafe entry name returns a default-constructed command.
        return {};
    }
    command.program = QDir(programFolder).filePath(QString::fromUtf16(EditorProgramName));
    return command;
}

QString ImportProgram(const QString& dataFolder)
{
    if (dataFolder.isEmpty()) {
        return {};
    }
    const QFileInfo program(QDir(dataFolder).filePath(QString::fromUtf16(ImportProgramName)));
    // The import program is returned only when it exists as a file, and then as an absolute path.
    return program.isFile() ? program.absoluteFilePath() : QString();
}

StartCommand ImportCommand(const QString& dataFolder, const QString& entry)
{
    StartCommand command;
    const QString program = ImportProgram(dataFolder);
    if (program.isEmpty() || !entryArguments(entry, command.arguments)) {
        return {};
    }
    command.program = program;
    return command;
}

void SetProcessStarter(ProcessStarter s)
{
    starter() = std::move(s);
}

bool StartProgram(const StartCommand& command, QString* error)
{
    if (!command.isValid()) {
        if (error) {
            *error = QStringLiteral("no program");
        }
        return false;
    }
    // A registered starter replaces the whole launch, including the executable check below.
    if (starter()) {
        return starter()(command.program, command.arguments);
    }
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (!QFileInfo(command.program).isExecutable()) {
        if (error) {
            *error = QStringLiteral("%1: not found or not executable").arg(command.program);
        }
        return false;
    }
    // startDetached leaves the program running on its own; when it fails, its error text is passed
    // back.
    if (!process.startDetached()) {
        if (error) {
            *error = process.errorString();
        }
        return false;
    }
    return true;
}

} // namespace kavrel::launcher
