/*
 * Checks the fault hooks in FileFaults against WriteToDevice, CreateFolder and ReplaceFile.
 * failWrite makes one numbered write fail, refuseFolder denies changes to entries directly inside
 * one folder, and clear drops both. The cleanup slot runs clear after each test so a hook never
 * reaches the next one. Real errors must still surface when no hook is set.
 */
#include "platform/FileFaults.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using kavrel::platform::CreateFolder;
using kavrel::platform::FileFaults;
using kavrel::platform::ReplaceFile;
using kavrel::platform::WriteToDevice;

/// The injected failures hit exactly the operation they name and nothing else.
class TestFileFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FileFaults::clear(); }

    void nthWriteFails_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QByteArray>("written");
        // Writes are counted from 1. A value of 0 sets no fault, and a number past the last write
        // never fires, so all four bytes arrive.
        QTest::newRow("none") << 0 << QByteArray("abcd");
        // The failing write returns -1 and puts nothing in the buffer, and later writes go on
        // normally, so "bcd" remains.
        QTest::newRow("first") << 1 << QByteArray("bcd");
        QTest::newRow("third") << 3 << QByteArray("abd");
        QTest::newRow("beyond") << 9 << QByteArray("abcd");
    }

    void nthWriteFails()
    {
        QFETCH(int, failing);
        QFETCH(QByteArray, written);
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        FileFaults::failWrite(failing);
        for (int i = 1; i <= 4; ++i) {
            const qint64 result = WriteToDevice(buffer, QByteArray(1, char('a' + i - 1)));
            QCOMPARE(result, i == failing ? qint64(-1) : qint64(1));
        }
        QCOMPARE(buffer.data(), written);
    }

    void refusedFolderRefusesOnlyItsOwnEntries()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(CreateFolder(root + QStringLiteral("/sub")));
        QFile source(root + QStringLiteral("/a.tmp"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("new");
        source.close();

        FileFaults::refuseFolder(root + QLatin1Char('/'));
        // Reset so that the EACCES check below can only come from the refused CreateFolder.
        errno = 0;
        QVERIFY(!CreateFolder(root + QStringLiteral("/other")));
        QCOMPARE(errno, EACCES);
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/other")));
        // The move into the refused folder fails and leaves the source where it was.
        QVERIFY(!ReplaceFile(source.fileName(), root + QStringLiteral("/a.db")));
        QVERIFY(QFile::exists(source.fileName()));
        // a folder below the refused one is not refused
        QVERIFY(CreateFolder(root + QStringLiteral("/sub/deeper")));

        FileFaults::clear();
        QVERIFY(CreateFolder(root + QStringLiteral("/other")));
        QVERIFY(ReplaceFile(source.fileName(), root + QStringLiteral("/a.db")));
        // After clear, ReplaceFile succeeds and moves the source away rather than copying it.
        QVERIFY(!QFile::exists(source.fileName()));
    }

    void realFailuresStillFail()
    {
        QTemporaryDir dir;
        QVERIFY(!CreateFolder(dir.path() + QStringLiteral("/missing/child")));
        QCOMPARE(errno, ENOENT);
        QVERIFY(!ReplaceFile(dir.path() + QStringLiteral("/nothing"), dir.path() + QStringLiteral("/x")));
        QBuffer closed;
        // A QBuffer that was never opened makes WriteToDevice return -1.
        QCOMPARE(WriteToDevice(closed, "x"), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
