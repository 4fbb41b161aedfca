#include "platform/SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace kavrel::platform {

namespace {

    QString safeName(QString name)
    {
        for (QChar& c : name) {
            if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_')) {
                c = QLatin1Char('_');
            }
        }
        return name.isEmpty() ? QStringLiteral("program") : name;
    }

} // namespace

SingleInstance::SingleInstance(const QString& programName, const QString& folder)
{
    QString dir = folder;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (dir.isEmpty() || !QDir(dir).exists()) {
        dir = QDir::tempPath();
    }
    // The user id keeps users of one machine apart even in a shared temp folder.
    m_path = QDir(dir).filePath(QStringLiteral("%1-%2.lock").arg(safeName(programName)).arg(::getuid()));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Held for the whole run: age alone never makes the lock stale; a lock whose
    // owner process has gone is still taken over.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    if (m_lock->isLocked()) {
        return true;
    }
    if (m_lock->tryLock(0)) {
        return true;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        // tryLock already removes a lock whose owner has died; this covers a lock
        // file that cannot be read at all (left half-written).
        qint64 pid = 0;
        QString host;
        QString app;
        if (!m_lock->getLockInfo(&pid, &host, &app) && m_lock->removeStaleLockFile()) {
            return m_lock->tryLock(0);
        }
    }
    return false;
}

bool SingleInstance::isHeld() const
{
    return m_lock->isLocked();
}

void SingleInstance::release()
{
    if (m_lock->isLocked()) {
        m_lock->unlock();
    }
}

} // namespace kavrel::platform
