#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `init --server CONN [--demo] [--data DIR]`: lays out the shared databases as
/// schemas of the server's database (a libpq connection string or service name,
/// without a password) and makes the server the workstation's database
/// ([Database] Server); DIR (default: the program folder's "data") keeps the local
/// files. Exit status: 0 done, 1 failed, 2 usage.
int RunInitServer(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

/// `migrate --data DIR --server CONN`: copies the databases of a data folder to the
/// server, one transaction per database, verifies row counts and a checksum per
/// table, and makes the server the workstation's database. Exit status: 0 copied
/// and verified, 1 failed (nothing of the failed database stays on the server), 2 usage.
int RunMigrate(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
