/*
 * Runs a private PostgreSQL cluster for tests. The constructor picks the server programs with
 * findBinDir. start runs initdb and then pg_ctl through runTool, using runuser when the process is
 * root, and then creates the default database. stop, or the destructor, ends the postmaster with a
 * signal. Every tool works in the temporary folder, which holds the cluster, the log and the unix
 * socket, and each failure leaves its text in m_error. shared hands out one lazily started
 * instance per process, and a detached shell watcher ends the server if the process dies without
 * stopping it.
 */
#include "support/PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace kavrel::testsupport {

namespace {

    // Lets the system choose an unused loopback port, then frees it when probe goes out of scope;
    // returns 0 when listening fails. Another program can take the port before the server binds
    // it, which is why start retries.
    int freePort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

    std::unique_ptr<PgServer> s_shared;

} // namespace

PgServer::PgServer()
{
    m_bin = findBinDir();
}

// Stops the server before m_dir is destroyed, since members are destroyed after this body;
// removing the folder while the postmaster still runs in it is avoided.
PgServer::~PgServer()
{
    stop();
}

QString PgServer::findBinDir()
{
    // When the variable is set it alone decides: a folder without pg_ctl gives an empty result,
    // and the scan below is not tried.
    const QString fromEnv = qEnvironmentVariable("KAVREL_PG_BIN");
    if (!fromEnv.isEmpty())
        return QFileInfo::exists(fromEnv + QStringLiteral("/pg_ctl")) ? fromEnv : QString();
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorts the version folders by their number, newest first, so {"9","13","16"} is tried as 16,
    // 13, 9; a plain string sort would put 9 first.
    std::sort(versions.begin(), versions.end(),
        [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb"))
            && QFileInfo::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

bool PgServer::runTool(const QString& tool, const QStringList& args, QString* output)
{
    QProcess p;
    // Merged channels make the tool's error output part of the text kept in m_error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList full;
    QString program;
    // As root, the tool runs as the postgres user through runuser, because the server refuses to
    // run as root.
    if (m_asPostgres) {
        program = QStringLiteral("runuser");
        full << QStringLiteral("-u") << QStringLiteral("postgres") << QStringLiteral("--")
             << m_bin + u'/' + tool;
    } else {
        program = m_bin + u'/' + tool;
    }
    full << args;
    p.setWorkingDirectory(m_dir.path());
    p.start(program, full);
    // A tool still running after 60 seconds is killed and counts as a failure.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        m_error = tool + QStringLiteral(" did not finish");
        return false;
    }
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = tool + QStringLiteral(": ") + out.trimmed();
        return false;
    }
    return true;
}

bool PgServer::start()
{
    if (m_running)
        return true;
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server programs installed (package postgresql)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Set before initdb because runTool reads it for every tool that follows.
    m_asPostgres = ::geteuid() == 0;
    if (m_asPostgres) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            m_error = QStringLiteral("running as root and there is no postgres user");
            return false;
        }
        // The postgres user must own the temporary folder to write the cluster, the log and the
        // socket there.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand the temporary folder to postgres");
            return false;
        }
    }
    const QString data = m_dir.filePath(QStringLiteral("cluster"));
    if (!runTool(QStringLiteral("initdb"),
            { QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--locale=C.UTF-8"), QStringLiteral("-N") }))
        return false;
    // Up to five tries, each on a fresh port. -w makes pg_ctl wait until the server accepts
    // connections. fsync and the related settings are off for speed, since the cluster is thrown
    // away.
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = freePort();
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                               "-c synchronous_commit=off -c full_page_writes=off")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        m_running = runTool(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("start") });
    }
    if (!m_running)
        return false;
    // Should this process die without stopping the server, a watcher does it.
    const QString watch = QStringLiteral(
        "while kill -0 %1 2>/dev/null; do sleep 1; done; "
        "if [ -f '%2/cluster/postmaster.pid' ]; then kill -QUIT $(head -1 '%2/cluster/postmaster.pid') "
        "2>/dev/null; sleep 2; rm -rf '%2'; fi")
                              .arg(QCoreApplication::applicationPid())
                              .arg(m_dir.path());
    // The watcher polls this process once a second. Once the process is gone and postmaster.pid
    // still exists, it sends SIGQUIT to the pid on that file's first line and removes the folder.
    QProcess::startDetached(QStringLiteral("sh"), { QStringLiteral("-c"), watch });
    // Creates the database that connection() and tcpConnection() use by default; start returns the
    // result of this step.
    return createDatabase(QStringLiteral("kavrel"));
}

bool PgServer::createDatabase(const QString& name, const QString& templateName)
{
    // Reaches the server through the socket folder, as connection() does.
    QStringList args { QStringLiteral("-h"), m_dir.path(), QStringLiteral("-p"), QString::number(m_port),
        QStringLiteral("-U"), QStringLiteral("postgres") };
    if (!templateName.isEmpty())
        args << QStringLiteral("-T") << templateName;
    return runTool(QStringLiteral("createdb"), args << name);
}

void PgServer::stop()
{
    if (!m_running)
        return;
    // Cleared first, so a later call (for example from the destructor after an explicit stop)
    // returns at once.
    m_running = false;
    // A signal rather than pg_ctl: this also runs while the process ends, when
    // starting programs is no longer safe. SIGQUIT is the immediate shutdown.
    QFile pidFile(m_dir.filePath(QStringLiteral("cluster/postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t pid = pid_t(pidFile.readLine().trimmed().toLongLong());
    if (pid <= 0 || ::kill(pid, SIGQUIT) != 0)
        return;
    // Waits for the postmaster to exit, checking every 50 ms at most 200 times, which is about 10
    // seconds.
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
        ::usleep(50000);
}

QString PgServer::connection(const QString& database) const
{
    // A host given as a folder path makes libpq connect through the unix socket in that folder.
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=postgres")
        .arg(m_dir.path())
        .arg(m_port)
        .arg(database);
}

QString PgServer::tcpConnection(const QString& database) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres").arg(m_port).arg(database);
}

PgServer* PgServer::shared()
{
    // Created and started only once, so a failed start is not retried and callers must check
    // isRunning. The static owner is destroyed at process exit, which runs the destructor and so
    // stop.
    if (!s_shared) {
        s_shared = std::make_unique<PgServer>();
        s_shared->start();
    }
    return s_shared.get();
}

} // namespace kavrel::testsupport
