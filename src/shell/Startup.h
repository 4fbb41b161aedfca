#pragma once

#include "platform/SystemInfo.h"
#include "shell/AppState.h"

#include <QString>
#include <QStringList>

namespace kavrel::shell {

/// The command line as one text, the way the launcher passes it: the arguments
/// after the program name joined by blanks, with the leading blank.
QString CommandLineText(const QStringList& arguments);
/// Field 2 of the command line split at "|": the customer folder name, or "".
QString CustomerFromCommandLine(const QString& commandLine);
/// A customer name names one folder inside the data folder and nothing else.
bool IsSafeCustomerName(const QString& name);

/// The data folder with exactly one trailing separator.
QString DataFolder(const AppState& state);
/// Where a shared database (`file` as "kavrdat.db") of the customer lives: the file
/// in the data folder, or its schema on the server of [Database] Server.
QString SharedDatabase(const AppState& state, const QString& file, const QString& customer = {});
/// Sets the paths of the five database handles from the data folder and customer.
void DeriveDatabasePaths(AppState& state);

/// Opens the sales database, creating it when the file does not exist.
bool OpenDB3(AppState& state);
/// Opens the sales, system and master databases; clears `dataPathValid` when the
/// system database cannot be opened. Returns a problem description for the
/// master database, empty when it opened.
QString OpenDatabases(AppState& state);
/// `OpenDatabases` without the sales database, for work on the master data alone.
QString OpenMasterDatabases(AppState& state);
/// Field "f3" of scale 1 in `WAG`, 1 when there is none.
int ReadScaleModel(AppState& state);

/// Writes "Version" and "ProgramPath" into the user registry record, and
/// "ApplicationFolder": the folder of the running program's executable.
void WriteRegistryRecord(const AppState& state);
/// With the resource-text option: opens, or creates and fills, the resource
/// database. Returns true when it was created and filled.
bool PrepareResourceDatabase(AppState& state);

/// The password of the system database, from [Database] SysPassword.
QString SystemDatabaseConnect(const AppState& state);

/// The HTML help page of a topic in the program language (`topic` empty = contents):
/// from the program folder, else from the installed files; the program folder's
/// path when neither has it.
/// `sharedFolder` is the installed read-only files' folder (<prefix>/share/kavrel).
QString HelpPage(const AppState& state, const QString& topic = {},
    const QString& sharedFolder = platform::SharedDataFolder());
/// `HelpPage` in the pages of another language (1-9).
QString HelpPageIn(const AppState& state, int language, const QString& topic = {},
    const QString& sharedFolder = platform::SharedDataFolder());
/// The language whose help pages stand in for those of `language` when it has
/// none of its own: Swiss German reads the German pages, Dutch the English ones; 0 = none.
int HelpFallbackLanguage(int language);

} // namespace kavrel::shell
