#pragma once

#include "datastore/Database.h"
#include "datastore/InstallationData.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace kavrel::datastore {

/// Where a set-up of one server database stands; tests stop a set-up there as a
/// crash or a kill would.
enum class SetupStep { Created, Copied };
void SetSetupInterruption(std::function<void(const QString& location, SetupStep step)> hook);

/// The server schema of a shared database file ("kavrdat.db") of a customer
/// folder (empty: the data folder itself).
QString ServerSchemaName(const QString& file, const QString& customer = {});

/// Row count and a checksum over every cell of a table, in row order. The same
/// rows give the same digest on both engines.
struct TableDigest
{
    qint64 rows = 0;
    QByteArray checksum; // hex
};
TableDigest DigestTable(Database& db, const QString& table);

/// Lays out the shared databases on a server as LayOutDataFolder does in a
/// folder: each shipped database (system, master data, sales; the demo ones with
/// `demo`) becomes a schema unless a complete one exists (one that a set-up left
/// unfinished is made anew); the temporary database is
/// copied into `programDir`. `sysConnect` opens the shipped system database.
InitReport LayOutServer(const QString& server, const QString& programDir, bool demo,
    const QString& sysConnect, const QString& shippedFolder = ShippedFolder());

struct MigratedTable
{
    QString database; // file name
    QString table;
    TableDigest source;
    TableDigest copy;
    bool same() const { return source.rows == copy.rows && source.checksum == copy.checksum; }
};

struct MigrationReport
{
    QList<MigratedTable> tables;
    QStringList databases; // the files copied
    QString error; // empty when everything was copied and verified
};

/// The pg_dump program: KAVREL_PG_DUMP when set, else the newest installed one;
/// empty when there is none.
QString ServerDumpProgram();
/// Writes a backup of a server database (its schema, custom format) into the file
/// `target` with pg_dump. Throws DbException with a message that says what is
/// missing when pg_dump is not installed, or pg_dump's own words when it fails.
void DumpServerDatabase(const QString& location, const QString& target);

/// Copies the shared databases of a data folder (and of its customer folders) to
/// the server: one transaction per database, a schema that exists already is an
/// error. Each table is verified afterwards by row count and checksum. On any
/// failure the databases this run made are removed from the server again; until
/// every one is verified they all count as missing, so a run that is killed
/// leaves nothing a workstation would use and the next run makes them anew.
MigrationReport MigrateToServer(const QString& dataDir, const QString& server, const QString& sysConnect);

} // namespace kavrel::datastore
