#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::launcher {

/// A program and its arguments, started without a shell.
struct StartCommand
{
    QString program;
    QStringList arguments;

    bool isValid() const { return !program.isEmpty(); }
};

/// File name of the editor program, next to the launcher.
inline constexpr char16_t EditorProgramName[] = u"kavrel";
/// File name of the external import program, in the data folder.
inline constexpr char16_t ImportProgramName[] = u"Qimport2";

/// The editor started on an entry: no arguments for "Standard"; for a customer
/// the single argument "|" + name, which the editor reads as the command line
/// " |name". Invalid (empty program) when the entry is no safe customer name.
StartCommand EditorCommand(const QString& programFolder, const QString& entry);

/// The import program of the data folder, or "" when the data folder has none.
QString ImportProgram(const QString& dataFolder);
/// The import program started on an entry, with the same arguments as the editor.
/// Invalid when the data folder has no import program or the entry is unsafe.
StartCommand ImportCommand(const QString& dataFolder, const QString& entry);

/// Starts a program without waiting for it. Tests replace the way programs are
/// started; an empty starter restores the real one.
using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
void SetProcessStarter(ProcessStarter starter);
/// False (with `error` set) when the command is invalid or the program could not be started.
bool StartProgram(const StartCommand& command, QString* error = nullptr);

} // namespace kavrel::launcher
