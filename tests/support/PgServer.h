#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kavrel::testsupport {

/// A throw-away PostgreSQL server: its own cluster in a temporary folder, a free
/// port on the loopback, the unix socket in that folder and trust authentication.
/// Runs as the `postgres` user when the tests run as root (the server refuses
/// root). Stopped and removed when the object goes.
class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    /// Starts the server; false with `error()` when no server could be started
    /// (for example when the binaries are not installed).
    bool start();
    void stop();
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }

    /// A libpq connection string for a database on this server (over the socket).
    QString connection(const QString& database = QStringLiteral("kavrel")) const;
    /// The same over TCP on the loopback.
    QString tcpConnection(const QString& database = QStringLiteral("kavrel")) const;
    int port() const { return m_port; }
    QString binDir() const { return m_bin; }
    /// Creates a fresh database on the server, a copy of `templateName` when given;
    /// false on failure.
    bool createDatabase(const QString& name, const QString& templateName = {});

    /// The folder of the server programs, empty when none is installed.
    static QString findBinDir();

    /// The one server of a test process, started on first use (check `isRunning`);
    /// stopped when the process ends.
    static PgServer* shared();

private:
    bool runTool(const QString& tool, const QStringList& args, QString* output = nullptr);

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_error;
    int m_port = 0;
    bool m_running = false;
    bool m_asPostgres = false;
};

} // namespace kavrel::testsupport
