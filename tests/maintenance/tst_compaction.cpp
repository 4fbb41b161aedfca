/*
 * Tests compaction of a database file. CompactDb rewrites the file into a temporary sibling named
 * by CompactTempPath, checks the result, and puts it in place of the original. CompactHandle does
 * the same for a DbHandle and reopens it afterwards. SetCompactInterruption calls a hook at each
 * CompactStage, so tests can throw or commit in the middle of a run, and cleanup clears it. init
 * fills D05 with 2000 rows and deletes all but 100, which leaves free space so a successful
 * compaction shrinks the file. fileHash lets a test prove that a failed run left the original file
 * byte-for-byte unchanged.
 */
#include "datastore/Database.h"
#include "datastore/DatabaseSet.h"
#include "datastore/DbError.h"
#include "maintenance/Compaction.h"
#include "platform/FileFaults.h"
#include "support/TestFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::datastore;
using namespace kavrel::maintenance;

namespace {

// The hook throws this empty type. CompactDb turns it into a false result with an error message
// instead of letting it escape.
struct Interrupted
{
};

// fileHash returns an empty array when the file cannot be opened, so for a missing file the before
// and after hashes are both empty.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestCompaction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tempPath_data();
    void tempPath();
    void compactsInPlace();
    void interruptionKeepsTheOldFile_data();
    void interruptionKeepsTheOldFile();
    void failureKeepsTheOldFile_data();
    void failureKeepsTheOldFile();
    void readOnlyFolder();
    void handleIsReopened();
    void otherWorkstationKeepsItsCommits();
    void commitDuringTheRunIsRefusedNotLost();

private:
    int rowCount(const QString& path);

    std::unique_ptr<testsupport::TestFolders> m_folders;
    QString m_path;
};

void TestCompaction::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_path = m_folders->dataPath() + QStringLiteral("kavrdat.db");
    auto db = Database::create(m_path);
    ColumnDef f1;
    f1.name = QStringLiteral("F1");
    ColumnDef f2;
    f2.name = QStringLiteral("F2");
    f2.type = ColumnType::Text;
    f2.size = 200;
    db->createTable(QStringLiteral("D05"), { f1, f2 });
    // The 2000 inserts run in one transaction and are committed together.
    Transaction tx(*db);
    for (int i = 0; i < 2000; ++i) {
        db->execute(
            QStringLiteral("insert into D05 (F1, F2) values (?, ?)"), { i, QString(150, QLatin1Char('x')) });
    }
    tx.commit();
    // Only rows with F1 from 0 to 99 survive, so every intact file should count 100 rows.
    db->execute(QStringLiteral("delete * from D05 where F1>=100"));
    db->close();
}

void TestCompaction::cleanup()
{
    SetCompactInterruption({});
    m_folders.reset();
}

int TestCompaction::rowCount(const QString& path)
{
    auto db = Database::open(path);
    const int n = db->scalar(QStringLiteral("select count(*) from D05")).toInt();
    db->close();
    return n;
}

void TestCompaction::tempPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("temp");
    // Everything from the first dot of the file name is replaced by ".tmp", so "kavr.dat.db"
    // becomes "kavr.tmp". A name without a dot just gets ".tmp" appended.
    QTest::newRow("plain") << QStringLiteral("/d/kavrdat.db") << QStringLiteral("/d/kavrdat.tmp");
    QTest::newRow("up to the first dot") << QStringLiteral("/d/kavr.dat.db") << QStringLiteral("/d/kavr.tmp");
    QTest::newRow("no dot") << QStringLiteral("/d/kavrdat") << QStringLiteral("/d/kavrdat.tmp");
}

void TestCompaction::tempPath()
{
    QFETCH(QString, path);
    QFETCH(QString, temp);
    QCOMPARE(CompactTempPath(path), temp);
}

void TestCompaction::compactsInPlace()
{
    const qint64 before = QFileInfo(m_path).size();
    // A stale file already sits at the temporary name. The run must replace it and leave nothing
    // behind afterwards.
    QFile stale(CompactTempPath(m_path));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left over");
    stale.close();

    QString error;
    QVERIFY2(CompactDb(m_path, &error), qPrintable(error));
    QVERIFY(QFileInfo(m_path).size() < before);
    QCOMPARE(rowCount(m_path), 100);
    QVERIFY(!QFile::exists(CompactTempPath(m_path)));
}

void TestCompaction::interruptionKeepsTheOldFile_data()
{
    QTest::addColumn<CompactStage>("stage");
    QTest::newRow("after the copy") << CompactStage::Copied;
    QTest::newRow("after the check") << CompactStage::Verified;
}

void TestCompaction::interruptionKeepsTheOldFile()
{
    QFETCH(CompactStage, stage);
    const QByteArray before = fileHash(m_path);
    // Throwing at either stage leaves the original file unchanged and the temporary file still in
    // place. The next run clears that file and succeeds.
    SetCompactInterruption([stage](CompactStage reached) {
        if (reached == stage) {
            throw Interrupted {};
        }
    });
    QString error;
    QVERIFY(!CompactDb(m_path, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileHash(m_path), before);
    QCOMPARE(rowCount(m_path), 100);

    // the next run clears what the interrupted one left and succeeds
    SetCompactInterruption({});
    QVERIFY(QFile::exists(CompactTempPath(m_path)));
    QVERIFY2(CompactDb(m_path, &error), qPrintable(error));
    QVERIFY(fileHash(m_path) != before);
    QCOMPARE(rowCount(m_path), 100);
    QVERIFY(!QFile::exists(CompactTempPath(m_path)));
}

void TestCompaction::failureKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("temporary name taken by a folder") << QStringLiteral("folder");
    QTest::newRow("pending journal") << QStringLiteral("journal");
    QTest::newRow("no database") << QStringLiteral("garbage");
    QTest::newRow("missing file") << QStringLiteral("missing");
}

void TestCompaction::failureKeepsTheOldFile()
{
    QFETCH(QString, obstacle);
    if (obstacle == QLatin1String("folder")) {
        // Each obstacle must make the run fail with a message and leave the original untouched.
        // The obstacles are a folder with content at the temporary name, a pending "-journal"
        // file, 4096 bytes of 'g' that are not a database, or no file at all.
        QVERIFY(QDir().mkpath(CompactTempPath(m_path) + QStringLiteral("/x")));
    } else if (obstacle == QLatin1String("journal")) {
        QFile journal(m_path + QStringLiteral("-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write("journal");
    } else if (obstacle == QLatin1String("garbage")) {
        QFile::remove(m_path);
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'g'));
    } else {
        QFile::remove(m_path);
    }
    const QByteArray before = fileHash(m_path);
    QString error;
    QVERIFY(!CompactDb(m_path, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileHash(m_path), before);
    QCOMPARE(QFile::exists(m_path), obstacle != QLatin1String("missing"));
    // Rows are counted only where the file is still a valid database.
    if (obstacle == QLatin1String("folder") || obstacle == QLatin1String("journal")) {
        QCOMPARE(rowCount(m_path), 100);
    }
}

void TestCompaction::readOnlyFolder()
{
    const QByteArray before = fileHash(m_path);
    // The fault is cleared before the checks. A failing QVERIFY returns early, and cleanup does
    // not clear FileFaults.
    platform::FileFaults::refuseFolder(m_folders->dataPath());
    QString error;
    const bool ok = CompactDb(m_path, &error);
    platform::FileFaults::clear();
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileHash(m_path), before);
    QCOMPARE(rowCount(m_path), 100);
    QVERIFY(!QFile::exists(CompactTempPath(m_path)));
}

void TestCompaction::handleIsReopened()
{
    DbHandle handle;
    handle.path = m_path;
    handle.openWith();
    QString error;
    // After a successful run the handle is open on the compacted file.
    QVERIFY2(CompactHandle(handle, &error), qPrintable(error));
    QVERIFY(handle.get());
    QCOMPARE(handle.get()->scalar(QStringLiteral("select count(*) from D05")).toInt(), 100);

    // a failed compaction still gives the handle back, on the old file
    SetCompactInterruption([](CompactStage) { throw Interrupted {}; });
    QVERIFY(!CompactHandle(handle, &error));
    QVERIFY(handle.get());
    handle.get()->execute(QStringLiteral("insert into D05 (F1) values (5000)"));
    QCOMPARE(handle.get()->scalar(QStringLiteral("select count(*) from D05")).toInt(), 101);

    // a closed handle stays closed
    handle.close();
    SetCompactInterruption({});
    // A handle closed before the run is compacted but not reopened.
    QVERIFY(CompactHandle(handle, &error));
    QVERIFY(!handle.get());
    QCOMPARE(rowCount(m_path), 101);
}

void TestCompaction::otherWorkstationKeepsItsCommits()
{
    // Another workstation has the file open across the compaction and commits afterwards.
    auto other = Database::open(m_path);
    QCOMPARE(other->scalar(QStringLiteral("select count(*) from D05")).toInt(), 100);
    const qint64 before = QFileInfo(m_path).size();
    QString error;
    QVERIFY2(CompactDb(m_path, &error), qPrintable(error));
    QVERIFY(QFileInfo(m_path).size() < before);
    // The connection opened before the compaction can still insert afterwards, and its row is in
    // the file when it is reopened.
    other->execute(QStringLiteral("insert into D05 (F1) values (7000)"));
    QCOMPARE(other->scalar(QStringLiteral("select count(*) from D05")).toInt(), 101);
    other->close();
    QCOMPARE(rowCount(m_path), 101);
}

void TestCompaction::commitDuringTheRunIsRefusedNotLost()
{
    // A commit between the copy and the end of the run: it either waits for the
    // run and lands in the file, or fails and says so; it is never lost silently.
    auto other = Database::open(m_path);
    bool committed = false;
    // The other connection tries its insert only at the Verified stage. If the insert is refused,
    // the error must be Locked.
    SetCompactInterruption([&](CompactStage stage) {
        if (stage != CompactStage::Verified) {
            return;
        }
        try {
            other->execute(QStringLiteral("insert into D05 (F1) values (7001)"));
            committed = true;
        } catch (const DbException& e) {
            QCOMPARE(e.number(), JetError::Locked);
        }
    });
    QString error;
    QVERIFY2(CompactDb(m_path, &error), qPrintable(error));
    other->close();
    // The row count must match whichever outcome occurred, and the next check then requires that
    // the insert was refused.
    QCOMPARE(rowCount(m_path), committed ? 101 : 100);
    QVERIFY(!committed);
}

QTEST_GUILESS_MAIN(TestCompaction)
#include "tst_compaction.moc"
