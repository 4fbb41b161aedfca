#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class QCommandLineParser;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// A scale address "HOST[:PORT]"; the port is 0 when none was given. False when
/// the text is empty or the port is no port number.
bool ParseScaleAddress(const QString& text, QString& host, quint16& port);

/// "all" (every scale: `numbers` empty) or scale numbers "1,3,5"; false for anything else.
bool ParseScaleNumbers(const QString& text, QList<int>& numbers);

/// `--port N` into the state and `--max N` (default: the workstation's
/// `ScaleConnections`) for a command on many scales; 0, or 2 with the message
/// written when a value is no port or count.
int ReadManyScaleOptions(shell::AppState& state, const QCommandLineParser& parser, const char* command,
    int& maximum, QTextStream& err);

/// Shared by send and receive: reads the settings, takes the ports of `--address` and
/// `--back-port`, opens the databases of `--data` (or the workstation's). False with a
/// message when something is missing.
bool PrepareTransfer(
    shell::AppState& state, QCommandLineParser& parser, const char* command, QString& host, QTextStream& err);

/// Reads the settings and opens the databases of `--data` (or the workstation's).
bool OpenForTransfer(
    shell::AppState& state, QCommandLineParser& parser, const char* command, QTextStream& err);

/// `send (--address HOST[:PORT] ... | --scales all|N,N,...) --actions CODES [--max N]
/// [--retry N] [--back-port N] [--data DIR]`: builds the records of the action codes
/// (separated by "," or ";"), sends them to every scale at once (at most `--max`, the
/// setting `ScaleConnections`, together), logs each scale and clears the change flags
/// of the rows sent once every scale got every record. Exit status: 0 sent, 1 not sent
/// or not to every scale completely (flags kept), 2 usage, 3 sent with rows left out
/// (those keep their flags).
int RunSend(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
