/*
 * Takes per-database claims in one of two ways. For a database file it uses a `QLockFile` in the
 * file's folder and refreshes the file's modification time on a timer, so that other computers can
 * tell a live holder from a dead one. For a server database it opens a cloned connection of its
 * own and takes a PostgreSQL session advisory lock on it. Either way the returned `Claim` holds
 * the lock, and destroying it gives the lock up, by unlocking the file or by closing that
 * connection. A refused claim returns null and, when asked, the holder's host or
 * `application_name`.
 */
#include "datastore/Claim.h"
#include "datastore/Database.h"
#include "datastore/EnginePrivate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

namespace kavrel::datastore {

namespace {

    // A lock file whose holder runs on another computer cannot be asked whether
    // it still lives: the holder touches it while it holds it, and a file left
    // untouched this long is taken as left behind by a workstation that died.
    // On the holder's own computer a dead holder is seen at once.
    constexpr int StaleAfterMs = 5 * 60 * 1000;
    // Ten touches fit into one stale period, so a live holder's file never looks left behind.
    constexpr int TouchEveryMs = 30 * 1000;

    // The first key of the server's two-key advisory locks that are claims, so
    // they never meet the other advisory locks (one-key, per schema).
    constexpr int ClaimLockSpace = 0x4B56;

    // Owns the lock and a timer that keeps touching the lock file; the timer fires only while the
    // owning thread runs an event loop.
    class FileClaim : public Claim
    {
    public:
        FileClaim(const QString& name, const QString& file, std::unique_ptr<QLockFile> lock)
            : m_name(name)
            , m_file(file)
            , m_lock(std::move(lock))
        {
            // The lambda captures the path by value, so it never reads through `this`.
            m_touch.callOnTimeout([file] {
                QFile f(file);
                if (f.open(QIODevice::ReadWrite)) {
                    f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
                }
            });
            m_touch.start(TouchEveryMs);
        }
        // Unlocking removes the lock file, which frees the claim for other workstations at once.
        ~FileClaim() override { m_lock->unlock(); }
        QString name() const override { return m_name; }

    private:
        QString m_name;
        QString m_file;
        std::unique_ptr<QLockFile> m_lock;
        QTimer m_touch;
    };

    // Holds only the name of the dedicated connection whose session owns the advisory lock.
    class ServerClaim : public Claim
    {
    public:
        ServerClaim(const QString& name, const QString& connection)
            : m_name(name)
            , m_connection(connection)
        {
        }
        ~ServerClaim() override
        {
            // the session's end gives the lock up
            {
                // The handle is kept in its own scope, so no `QSqlDatabase` copy is still alive
                // when `removeDatabase` runs.
                QSqlDatabase db = QSqlDatabase::database(m_connection, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(m_connection);
        }
        QString name() const override { return m_name; }

    private:
        QString m_name;
        QString m_connection;
    };

    // Letters, digits, dots and dashes stay; anything else could leave the folder.
    QString fileNameOf(const QString& name)
    {
        QString file = QStringLiteral("kavrel-claim-");
        for (const QChar c : name.toLower()) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
            file += plain ? c : QChar('_');
        }
        return file + QStringLiteral(".lock");
    }

} // namespace

QString ScaleClaimName(const QString& address)
{
    return QStringLiteral("scale ") + address.trimmed().toLower();
}

namespace {

    std::unique_ptr<Claim> claimLockFile(const QString& folder, const QString& name, QString* heldBy)
    {
        const QString file = QDir(folder).filePath(fileNameOf(name));
        auto lock = std::make_unique<QLockFile>(file);
        // Past this age a lock held from another computer counts as stale and can be taken over.
        lock->setStaleLockTime(StaleAfterMs);
        // A timeout of 0 means the lock is tried once, with no waiting.
        if (lock->tryLock(0)) {
            return std::make_unique<FileClaim>(name, file, std::move(lock));
        }
        // Only `LockFailedError`, meaning another holder, is a refusal; any other error, such as a
        // folder that cannot be written, throws.
        if (lock->error() != QLockFile::LockFailedError) {
            throw DbException(
                JetError::CannotOpen, QStringLiteral("The lock file '%1' cannot be written.").arg(file));
        }
        qint64 pid = 0;
        QString host;
        QString application;
        // When the lock info cannot be read, `heldBy` stays empty, as `TryClaim` cleared it.
        if (heldBy && lock->getLockInfo(&pid, &host, &application)) {
            *heldBy = host;
        }
        return nullptr;
    }

    std::unique_ptr<Claim> claimOnServer(
        const QString& connection, const QString& name, const QString& holder, QString* heldBy)
    {
        // Each claim gets a connection name of its own, so each claim is a separate server session
        // that can hold and release its lock alone.
        const QString own
            = QStringLiteral("kavrel-claim-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Callers reset `q` and `db` before calling `fail`, so no handle to the connection is
        // alive when it is removed and the error is thrown.
        auto fail = [&own](const QSqlError& error) {
            QSqlDatabase::removeDatabase(own);
            engine::throwSqlError(error, QStringLiteral("claim"));
        };
        bool taken = false;
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(connection, own);
            if (!db.open()) {
                const QSqlError error = db.lastError();
                db = QSqlDatabase();
                fail(error);
            }
            QSqlQuery q(db);
            // what the other workstations see as the holder
            q.prepare(QStringLiteral("SELECT set_config('application_name', ?, false)"));
            // The holder name is cut to 60 characters before it is set.
            q.addBindValue(holder.left(60));
            if (!q.exec()) {
                const QSqlError error = q.lastError();
                q = QSqlQuery();
                db = QSqlDatabase();
                fail(error);
            }
            // Returns at once with true or false; a session-level lock stays held until the
            // connection closes.
            q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(?, hashtext(?))"));
            q.addBindValue(ClaimLockSpace);
            q.addBindValue(name);
            if (!q.exec() || !q.next()) {
                const QSqlError error = q.lastError();
                q = QSqlQuery();
                db = QSqlDatabase();
                fail(error);
            }
            taken = q.value(0).toBool();
            if (!taken && heldBy) {
                // A two-key advisory lock appears in `pg_locks` with the first key as `classid`,
                // the second as `objid` and `objsubid` 2, and only locks in the current database
                // count.
                q.prepare(QStringLiteral(
                    "SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                    "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 AND l.database = "
                    "(SELECT oid FROM pg_database WHERE datname = current_database()) "
                    "AND l.classid = ?::int4::oid AND l.objid = hashtext(?)::oid"));
                q.addBindValue(ClaimLockSpace);
                q.addBindValue(name);
                if (q.exec() && q.next()) {
                    *heldBy = q.value(0).toString();
                }
            }
            // The query must go before its connection is closed or removed.
            q = QSqlQuery(); // before its connection closes
            // On success the connection stays open, because closing it would give up the lock.
            if (!taken) {
                db.close();
            }
        }
        if (!taken) {
            QSqlDatabase::removeDatabase(own);
            return nullptr;
        }
        return std::make_unique<ServerClaim>(name, own);
    }

} // namespace

std::unique_ptr<Claim> TryClaim(Database& db, const QString& name, const QString& holder, QString* heldBy)
{
    if (heldBy) {
        heldBy->clear();
    }
    // A server database is claimed through its connection; a database file is claimed in the
    // folder that holds it.
    if (db.isServer()) {
        return claimOnServer(db.connectionName(), name, holder, heldBy);
    }
    return claimLockFile(QFileInfo(db.path()).absolutePath(), name, heldBy);
}

} // namespace kavrel::datastore
