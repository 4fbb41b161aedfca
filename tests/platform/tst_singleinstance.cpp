/*
 * Checks SingleInstance, which allows one run per program name by locking a file in a given
 * folder. Guards with the same name share a lock file path. acquire succeeds for the first guard
 * and again for its holder, and fails for the others until release or the holder's destruction. A
 * lock file that names a finished process, or cannot be parsed, does not block acquire. flock(1)
 * run in another process sees the lock.
 */
#include "platform/SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

using kavrel::platform::SingleInstance;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void secondGuardFails()
    {
        SingleInstance first(QStringLiteral("KAVREL"), m_dir.path());
        QVERIFY(first.acquire());
        QVERIFY(first.isHeld());
        // Acquiring a guard that already holds the lock returns true.
        QVERIFY(first.acquire()); // asking again keeps it

        SingleInstance second(QStringLiteral("KAVREL"), m_dir.path());
        QCOMPARE(second.lockFilePath(), first.lockFilePath());
        QVERIFY(!second.acquire());
        QVERIFY(!second.isHeld());

        // Another program is not affected.
        SingleInstance other(QStringLiteral("SKAVREL"), m_dir.path());
        // A different name uses a different lock, so it acquires while KAVREL is held.
        QVERIFY(other.acquire());

        first.release();
        QVERIFY(second.acquire());
    }

    void lockEndsWithTheGuard()
    {
        {
            SingleInstance first(QStringLiteral("KAVREL"), m_dir.path());
            QVERIFY(first.acquire());
        }
        SingleInstance second(QStringLiteral("KAVREL"), m_dir.path());
        QVERIFY(second.acquire());
    }

    void staleLockOfDeadProcessIsTakenOver()
    {
        // A process that has ended leaves its id behind as a crashed run would.
        QProcess process;
        process.start(QStringLiteral("true"), {});
        QVERIFY(process.waitForStarted());
        // Read before waitForFinished, since QProcess reports no process id once the process has
        // ended.
        const qint64 deadPid = process.processId();
        QVERIFY(process.waitForFinished());

        SingleInstance guard(QStringLiteral("KAVREL"), m_dir.path());
        QFile lock(guard.lockFilePath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock file as the test writes it: process id, a program name and the host name, one
        // per line.
        lock.write(QByteArray::number(deadPid) + "\ntst_singleinstance\n"
            + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        QVERIFY(guard.acquire());
    }

    void unreadableLockIsTakenOver()
    {
        SingleInstance guard(QStringLiteral("KAVREL"), m_dir.path());
        QFile lock(guard.lockFilePath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("garbage");
        lock.close();
        QVERIFY(guard.acquire());
    }

    void anotherProcessSeesTheLock()
    {
        SingleInstance guard(QStringLiteral("KAVREL"), m_dir.path());
        QVERIFY(guard.acquire());
        // flock(1) stands for a second program run trying the same file.
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty()) {
            QSKIP("flock(1) not installed");
        }
        QProcess probe;
        probe.start(
            QStringLiteral("flock"), { QStringLiteral("-n"), guard.lockFilePath(), QStringLiteral("true") });
        QVERIFY(probe.waitForFinished());
        // flock -n fails at once instead of waiting when the file is locked, so a non-zero exit
        // shows the guard's lock is seen from outside.
        QVERIFY(probe.exitCode() != 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
