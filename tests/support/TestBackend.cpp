#include "support/TestBackend.h"

#include "datastore/Database.h"
#include "support/PgServer.h"

#include <QFileInfo>

#include <stdexcept>

namespace kavrel::testsupport {

bool serverBackend()
{
    return qEnvironmentVariable("KAVREL_TEST_BACKEND") == QLatin1String("server");
}

QString serverConnection()
{
    PgServer* server = PgServer::shared();
    if (!server->isRunning())
        throw std::runtime_error("no throw-away PostgreSQL server: " + server->error().toStdString());
    return server->connection();
}

QString databaseLocation(const QString& dataPath, const QString& file)
{
    if (!serverBackend())
        return dataPath + file;
    static int counter = 0;
    const QString schema = QStringLiteral("%1_t%2").arg(QFileInfo(file).completeBaseName()).arg(++counter);
    return datastore::Database::serverLocation(serverConnection(), schema);
}

} // namespace kavrel::testsupport
