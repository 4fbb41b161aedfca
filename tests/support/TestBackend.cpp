/*
 * Chooses, per process, between file databases and the throw-away PostgreSQL server, based on an
 * environment variable, and hands out locations and connection strings on that server. Every call
 * on the server path gets a fresh schema or database named from a per-function counter. Laid-out
 * databases are copied from one template per kind, so the full layout runs only once for each
 * kind.
 */
#include "support/TestBackend.h"

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/ServerSetup.h"
#include "support/PgServer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <stdexcept>

namespace kavrel::testsupport {

bool serverBackend()
{
    return qEnvironmentVariable("KAVREL_TEST_BACKEND") == QLatin1String("server");
}

QString serverConnection()
{
    PgServer* server = PgServer::shared();
    // Fails loudly instead of handing out a connection to a server that never started.
    if (!server->isRunning())
        throw std::runtime_error("no throw-away PostgreSQL server: " + server->error().toStdString());
    return server->connection();
}

QString databaseLocation(const QString& dataPath, const QString& file)
{
    if (!serverBackend())
        return dataPath + file;
    static int counter = 0;
    // Unique for each call in this process: "kavrdat.db" gives kavrdat_t1, and the next call gives
    // kavrdat_t2.
    const QString schema = QStringLiteral("%1_t%2").arg(QFileInfo(file).completeBaseName()).arg(++counter);
    return datastore::Database::serverLocation(serverConnection(), schema);
}

QString layOutDatabases(
    const QString& dataPath, const QString& programPath, bool demo, const QString& shippedFolder)
{
    if (!serverBackend()) {
        datastore::LayOutDataFolder(dataPath, programPath, demo, shippedFolder);
        return {};
    }
    static int counter = 0;
    // Keyed by the demo flag and the shipped folder; the first request for each kind lays out a
    // database named layout1, layout2 and so on.
    static QHash<QString, QString> templates; // laid out once per kind, then copied
    PgServer* server = PgServer::shared();
    if (!server->isRunning())
        throw std::runtime_error("no throw-away PostgreSQL server: " + server->error().toStdString());
    QDir().mkpath(dataPath);
    const QString kind = QStringLiteral("%1:%2").arg(demo).arg(shippedFolder);
    if (!templates.contains(kind)) {
        const QString templ = QStringLiteral("layout%1").arg(templates.size() + 1);
        if (!server->createDatabase(templ))
            throw std::runtime_error("cannot create a database: " + server->error().toStdString());
        datastore::LayOutServer(
            server->connection(templ), programPath, demo, datastore::SystemDatabaseConnect(), shippedFolder);
        templates.insert(kind, templ);
    }
    const QString name = QStringLiteral("ws%1").arg(++counter);
    // Each call gets a new database ws1, ws2 and so on, copied from the kind's template with
    // createdb -T, so it starts with everything the template holds.
    if (!server->createDatabase(name, templates.value(kind)))
        throw std::runtime_error("cannot create a database: " + server->error().toStdString());
    // the temporary database of this program folder, as init lays it out
    datastore::LayOutServer(
        server->connection(name), programPath, demo, datastore::SystemDatabaseConnect(), shippedFolder);
    return server->connection(name);
}

} // namespace kavrel::testsupport
