/*
 * Tests that copying over an existing file is all or nothing. On success the target holds the new
 * content and no temporary file is left behind. When `FileOperations::FailSyncForTest` forces the
 * flush to disk to fail, the old target stays as it was and no temporary file is left either. Each
 * test makes its own temporary folder, and `cleanup` resets the forced failure after every test so
 * it cannot leak into the next one.
 */
#include "updater/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel::updater;

class TestFileOperations : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void copyReplacesTheTarget();
    void failedSyncKeepsTheOldFile();

private:
    // Succeeds only when every byte was written, so a short write fails the `QVERIFY` around it.
    static bool write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Qt Test calls this after each test function. Passing 0 here turns the forced sync failure off
// again.
void TestFileOperations::cleanup()
{
    FileOperations::FailSyncForTest(0);
}

void TestFileOperations::copyReplacesTheTarget()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("new"));
    const QString target = dir.filePath(QStringLiteral("kavrel"));
    QVERIFY(write(source, "new program"));
    QVERIFY(write(target, "old program"));
    QVERIFY(!FileOperations::copyReplacing(source, target).failed());
    QCOMPARE(read(target), QByteArray("new program"));
    // Two files means only the source and the target remain, with nothing left over from the copy.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void TestFileOperations::failedSyncKeepsTheOldFile()
{
    // The copy that cannot be made durable never takes the target's name.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("new"));
    const QString target = dir.filePath(QStringLiteral("kavrel"));
    QVERIFY(write(source, "new program"));
    QVERIFY(write(target, "old program"));
    // Set just before the copy, so only this call sees the forced failure.
    FileOperations::FailSyncForTest(1);
    const FileError error = FileOperations::copyReplacing(source, target);
    QVERIFY(error.failed());
    // A failure must carry a message as well as the failed flag, since the update log shows that
    // text.
    QVERIFY(!error.text.isEmpty());
    QCOMPARE(read(target), QByteArray("old program"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left
}

QTEST_GUILESS_MAIN(TestFileOperations)
#include "tst_FileOperations.moc"
