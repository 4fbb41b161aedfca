#pragma once

#include <QString>

namespace kavrel::testsupport {

/// The engine the database tests of this process run on: local files by default,
/// schemas on a throw-away PostgreSQL server when KAVREL_TEST_BACKEND=server
/// (ctest runs those tests once each way; see kavrel_add_server_test).
bool serverBackend();

/// Where a test's database `file` (say "kavrdat.db") lives: that file in
/// `dataPath`, or a fresh schema of the throw-away server named after it. Throws
/// std::runtime_error when the server cannot be started.
QString databaseLocation(const QString& dataPath, const QString& file);

/// The throw-away server's connection string (starting it on first use).
QString serverConnection();

/// Lays out the shared databases the way a workstation finds them: the files in
/// `dataPath` (as `init --data` does), or, on the server backend, a fresh database
/// of the throw-away server (as `init --server` does). Returns what goes into
/// [Database] Server: empty for files, else the connection string.
QString layOutDatabases(
    const QString& dataPath, const QString& programPath, bool demo, const QString& shippedFolder);

} // namespace kavrel::testsupport
