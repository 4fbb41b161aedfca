/*
 * Checks network file system detection. A table pairs raw file system type values with the name
 * NetworkFileSystemName must return, which is an empty string for local types. A further test
 * expects NetworkFileSystem to treat the local temporary folder, and a not yet existing file below
 * it, as not networked.
 */
#include "datastore/FileSystemCheck.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel::datastore;

class TestFileSystemCheck : public QObject
{
    Q_OBJECT
private slots:
    void types_data();
    void types();
    void localFolder();
};

void TestFileSystemCheck::types_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("nfs") << qint64(0x6969) << QStringLiteral("NFS");
    QTest::newRow("cifs") << qint64(0xFF534D42u) << QStringLiteral("SMB/CIFS");
    QTest::newRow("smb2") << qint64(0xFE534D42u) << QStringLiteral("SMB/CIFS");
    QTest::newRow("smbfs") << qint64(0x517B) << QStringLiteral("SMB/CIFS");
    // statfs hands out a signed value on some systems
    QTest::newRow("cifs signed") << qint64(qint32(0xFF534D42u)) << QStringLiteral("SMB/CIFS");
    // Local types expect an empty string rather than a name of their own.
    QTest::newRow("ext4") << qint64(0xEF53) << QString();
    QTest::newRow("tmpfs") << qint64(0x01021994) << QString();
    QTest::newRow("btrfs") << qint64(0x9123683E) << QString();
}

void TestFileSystemCheck::types()
{
    QFETCH(qint64, type);
    QFETCH(QString, name);
    // The sign-extended row reaches the same qint64 overload and must map to the same name as its
    // unsigned twin.
    QCOMPARE(NetworkFileSystemName(type), name);
}

void TestFileSystemCheck::localFolder()
{
    // the temporary folder of the test machine is local; a file not yet made counts as its folder
    QTemporaryDir dir;
    // An empty result means local here, because no network name was found.
    QCOMPARE(NetworkFileSystem(dir.path()), QString());
    QCOMPARE(NetworkFileSystem(dir.filePath(QStringLiteral("not/yet/kavrdat.db"))), QString());
}

QTEST_GUILESS_MAIN(TestFileSystemCheck)
#include "tst_filesystemcheck.moc"
