/*
 * Tests the backup and table cleanup routines. BackupDB copies the system, data and sales
 * databases named in AppState into a time-stamped folder under programPath/Backup. BackupFiles
 * does the same for an explicit file list and a given time. CleanUpTables first takes a backup
 * through a callback and only then empties tables. init gives the three databases 1, 2 and 3 rows
 * in D30, so a row count identifies which file a copy came from. Faults injected through
 * SetBackupFault are cleared in cleanup, and the open handles are closed before the folders are
 * removed.
 */
#include "datastore/Database.h"
#include "maintenance/Backup.h"
#include "maintenance/Cleanup.h"
#include "shell/AppState.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using namespace kavrel;
using namespace kavrel::datastore;
using namespace kavrel::maintenance;

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void folderName();
    void copiesTheThreeDatabases();
    void twoBackupsInOneSecond();
    void unconfiguredAndFailingFiles_data();
    void unconfiguredAndFailingFiles();
    void backupFolderBlocked();
    void takesOnlyDatabaseFiles_data();
    void takesOnlyDatabaseFiles();
    void halfFailedBackupIsMarked_data();
    void halfFailedBackupIsMarked();

    void cleanUpResetsAndCompacts();
    void cleanUpWithoutBackupDeletesNothing();

private:
    void makeDatabase(const QString& path, int rows);
    int rowsIn(const QString& path);
    QStringList backupFolders();

    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
};

// makeDatabase creates the parent folder, then a table D30 with columns F1 and Update. It inserts
// F1 = 1 to rows and closes the database, so the file is complete on disk before any copy.
void TestBackup::makeDatabase(const QString& path, int rows)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto db = Database::create(path);
    ColumnDef f1;
    f1.name = QStringLiteral("F1");
    ColumnDef update;
    update.name = QStringLiteral("Update");
    db->createTable(QStringLiteral("D30"), { f1, update });
    for (int i = 1; i <= rows; ++i) {
        db->execute(QStringLiteral("insert into D30 (F1) values (?)"), { i });
    }
    db->close();
}

int TestBackup::rowsIn(const QString& path)
{
    auto db = Database::open(path);
    return db->scalar(QStringLiteral("select count(*) from D30")).toInt();
}

// Sorting by name keeps the stamps in time order. "20240506-070809" comes before
// "20240506-070809-2", because a prefix sorts first.
QStringList TestBackup::backupFolders()
{
    return QDir(m_state->programPath + QStringLiteral("/Backup"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

void TestBackup::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<shell::AppState>();
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    // The system database sits directly in the data folder, while the data and sales databases sit
    // in the customer folder "Meier".
    const QString customer = m_folders->dataPath() + QStringLiteral("Meier/");
    m_state->dbs.sys.path = m_folders->dataPath() + QStringLiteral("kavrsys.db");
    m_state->dbs.data.path = customer + QStringLiteral("kavrdat.db");
    m_state->dbs.sales.path = customer + QStringLiteral("kavrums.db");
    makeDatabase(m_state->dbs.sys.path, 1);
    makeDatabase(m_state->dbs.data.path, 2);
    makeDatabase(m_state->dbs.sales.path, 3);
}

void TestBackup::cleanup()
{
    SetBackupFault({});
    m_state->dbs.closeAll();
    m_state.reset();
    m_folders.reset();
}

void TestBackup::folderName()
{
    // The name uses zero-padded yyyyMMdd-HHmmss, so 9:05:02 on 7 March 2024 becomes
    // "20240307-090502".
    QCOMPARE(
        BackupFolderName(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2))), QStringLiteral("20240307-090502"));
    QCOMPARE(BackupFolderName(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))),
        QStringLiteral("20241231-235959"));
}

void TestBackup::copiesTheThreeDatabases()
{
    // The data handle is opened first, so the backup has to copy a database that is still in use.
    m_state->dbs.data.openWith(); // the databases stay open while they are copied
    QStringList announced;
    // The callback receives each file name in the order system, data, sales, and copied lists them
    // in the same order.
    const BackupResult result = BackupDB(*m_state, [&](const QString& name) { announced.append(name); });
    QVERIFY2(result.ok(), qPrintable(result.error));
    const QStringList names
        = { QStringLiteral("kavrsys.db"), QStringLiteral("kavrdat.db"), QStringLiteral("kavrums.db") };
    QCOMPARE(announced, names);
    QCOMPARE(result.copied, names);
    QCOMPARE(QFileInfo(result.folder).absolutePath(),
        QFileInfo(m_state->programPath + QStringLiteral("/Backup")).absoluteFilePath());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}$"))
                .match(QFileInfo(result.folder).fileName())
                .hasMatch());
    QCOMPARE(rowsIn(result.folder + QStringLiteral("/kavrsys.db")), 1);
    QCOMPARE(rowsIn(result.folder + QStringLiteral("/kavrdat.db")), 2);
    QCOMPARE(rowsIn(result.folder + QStringLiteral("/kavrums.db")), 3);
    // Counting hidden files too proves that exactly the three copies remain, with no temporary or
    // journal file beside them.
    QCOMPARE(QDir(result.folder).entryList(QDir::Files | QDir::Hidden).size(),
        3); // nothing half-written beside them
}

void TestBackup::twoBackupsInOneSecond()
{
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    const QStringList files = { m_state->dbs.sys.path, m_state->dbs.data.path, m_state->dbs.sales.path };
    // Both runs use the same time, so the second folder gets the suffix "-2" instead of
    // overwriting the first.
    const BackupResult first = BackupFiles(m_state->programPath, files, when);
    // The data file is replaced by a new 7-row database between the runs. This is why the two
    // folders can be told apart by row count.
    makeDatabase(m_state->dbs.data.path + QStringLiteral(".new"), 7);
    QFile::remove(m_state->dbs.data.path);
    QFile::rename(m_state->dbs.data.path + QStringLiteral(".new"), m_state->dbs.data.path);
    const BackupResult second = BackupFiles(m_state->programPath, files, when);
    QVERIFY(first.ok());
    QVERIFY(second.ok());
    QVERIFY(first.folder != second.folder);
    QCOMPARE(backupFolders(),
        (QStringList { QStringLiteral("20240506-070809"), QStringLiteral("20240506-070809-2") }));
    // each keeps its own state of the data
    QCOMPARE(rowsIn(first.folder + QStringLiteral("/kavrdat.db")), 2);
    QCOMPARE(rowsIn(second.folder + QStringLiteral("/kavrdat.db")), 7);

    // and through the real clock
    const BackupResult a = BackupDB(*m_state);
    const BackupResult b = BackupDB(*m_state);
    QVERIFY(a.ok() && b.ok());
    QVERIFY(a.folder != b.folder);
    QCOMPARE(backupFolders().size(), 4);
}

void TestBackup::unconfiguredAndFailingFiles_data()
{
    QTest::addColumn<QString>("dataPath");
    QTest::addColumn<QStringList>("copied");
    QTest::addColumn<QStringList>("failed");
    // A data path of "?" or an empty one means unconfigured, so that file is skipped without
    // counting as failed and the result stays ok. A missing file counts as failed, which makes
    // ok() false.
    QTest::newRow("not configured") << QStringLiteral("?") << QStringList { "kavrsys.db", "kavrums.db" }
                                    << QStringList {};
    QTest::newRow("empty") << QString() << QStringList { "kavrsys.db", "kavrums.db" } << QStringList {};
    QTest::newRow("missing file") << QStringLiteral("gone/kavrdat.db")
                                  << QStringList { "kavrsys.db", "kavrums.db" }
                                  << QStringList { "kavrdat.db" };
}

void TestBackup::unconfiguredAndFailingFiles()
{
    QFETCH(QString, dataPath);
    QFETCH(QStringList, copied);
    QFETCH(QStringList, failed);
    // Only the "gone" row becomes an absolute path inside the data folder. The other rows are used
    // exactly as given.
    m_state->dbs.data.path
        = dataPath.startsWith(QLatin1String("gone")) ? m_folders->dataPath() + dataPath : dataPath;
    const BackupResult result = BackupDB(*m_state);
    QCOMPARE(result.copied, copied);
    QCOMPARE(result.failed, failed);
    QCOMPARE(result.ok(), failed.isEmpty());
    // entryList sorts by name, so the expected contents are the copied names, sorted.
    QCOMPARE(QDir(result.folder).entryList(QDir::Files | QDir::Hidden), [&] {
        QStringList sorted = copied;
        sorted.sort();
        return sorted;
    }());
}

void TestBackup::backupFolderBlocked()
{
    // A plain file named Backup keeps the folder from being created. The run fails before any file
    // is announced and leaves folder empty.
    QFile blocker(m_state->programPath + QStringLiteral("/Backup"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    int announced = 0;
    const BackupResult result = BackupDB(*m_state, [&](const QString&) { ++announced; });
    QVERIFY(!result.ok());
    QVERIFY(result.folder.isEmpty());
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(announced, 0);
}

void TestBackup::takesOnlyDatabaseFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Each row gives the reason the error text must contain: "symbolic link" for any link, "no
    // regular file" for the pipe, and "no database" for an ordinary file.
    QTest::newRow("link to a private file")
        << QStringLiteral("link-private") << QStringLiteral("symbolic link");
    QTest::newRow("link to a database") << QStringLiteral("link-database") << QStringLiteral("symbolic link");
    QTest::newRow("link to a device") << QStringLiteral("link-device") << QStringLiteral("symbolic link");
    QTest::newRow("pipe") << QStringLiteral("fifo") << QStringLiteral("no regular file");
    QTest::newRow("other file") << QStringLiteral("text") << QStringLiteral("no database");
}

// Whoever can write the shared data folder must not be able to have a backup take
// a file of the user who runs it, nor hang it on a pipe.
void TestBackup::takesOnlyDatabaseFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // These bytes go into a file outside the data folder. Every file copied into the backup is
    // later scanned for them.
    const QByteArray secret("localhost:5432:*:kavrel:s3cr3t-of-the-user\n");
    const QString privateFile = m_folders->root() + QStringLiteral("/home/.pgpass");
    QDir().mkpath(QFileInfo(privateFile).absolutePath());
    {
        QFile f(privateFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(secret);
    }
    const QString sales = m_state->dbs.sales.path;
    // The sales database is deleted and replaced by the case under test. A link to the valid
    // system database is still refused, because it is a link.
    QVERIFY(QFile::remove(sales));
    const QByteArray path = QFile::encodeName(sales);
    if (kind == QLatin1String("link-private")) {
        QVERIFY(QFile::link(privateFile, sales));
    } else if (kind == QLatin1String("link-database")) {
        QVERIFY(QFile::link(m_state->dbs.sys.path, sales));
    } else if (kind == QLatin1String("link-device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), sales));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else {
        // The "text" case is a plain copy of the private file: a regular file that is not a
        // database.
        QFile::copy(privateFile, sales);
    }

    const BackupResult result = BackupDB(*m_state);
    QVERIFY(!result.ok());
    // The other two files are still copied. Only the sales file is reported as failed, under its
    // file name.
    QCOMPARE(result.copied, (QStringList { QStringLiteral("kavrsys.db"), QStringLiteral("kavrdat.db") }));
    QCOMPARE(result.failed, QStringList { QStringLiteral("kavrums.db") });
    // the message names the file left out and why
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(sales)) && result.error.contains(reason),
        qPrintable(result.error));
    // The rejected file has no copy at all in the folder, not even an empty one.
    QVERIFY(!QFile::exists(result.folder + QStringLiteral("/kavrums.db")));
    for (const QString& name : QDir(result.folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(result.folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("s3cr3t"));
    }
    // and the folder does not pass for a complete backup
    QVERIFY(result.folder.endsWith(QLatin1String("-incomplete")));
}

void TestBackup::halfFailedBackupIsMarked_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("copied");
    QTest::newRow("a copy fails") << int(
        BackupStep::Copy) << QStringList { QStringLiteral("kavrsys.db"), QStringLiteral("kavrums.db") };
    QTest::newRow("the folder cannot be completed")
        << int(BackupStep::Complete)
        << QStringList { QStringLiteral("kavrsys.db"), QStringLiteral("kavrdat.db"),
               QStringLiteral("kavrums.db") };
}

void TestBackup::halfFailedBackupIsMarked()
{
    QFETCH(int, step);
    QFETCH(QStringList, copied);
    // The hook returns true to make a step fail. It fires when the step matches the row and the
    // name is either kavrdat.db or empty, as it is for the folder-wide Complete step. In the Copy
    // row only kavrdat.db is left out. In the Complete row all three files are copied, but the
    // folder is still marked incomplete.
    SetBackupFault([step](BackupStep s, const QString& name) {
        return int(s) == step && (name.isEmpty() || name == QLatin1String("kavrdat.db"));
    });
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    const BackupResult result = BackupFiles(m_state->programPath,
        { m_state->dbs.sys.path, m_state->dbs.data.path, m_state->dbs.sales.path }, when);
    QVERIFY(!result.ok());
    QVERIFY(!result.complete);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(result.copied, copied);
    // only a folder that says what it is: no plain time stamp
    QCOMPARE(backupFolders(), QStringList { QStringLiteral("20240506-070809-incomplete") });
    QCOMPARE(QFileInfo(result.folder).fileName(), QStringLiteral("20240506-070809-incomplete"));

    // the next run, without the fault, completes under the plain name
    SetBackupFault({});
    // The plain name was never used by the failed run, so the same time stamp now yields it
    // without a "-2" suffix.
    const BackupResult next = BackupFiles(m_state->programPath,
        { m_state->dbs.sys.path, m_state->dbs.data.path, m_state->dbs.sales.path }, when);
    QVERIFY2(next.ok(), qPrintable(next.error));
    QCOMPARE(QFileInfo(next.folder).fileName(), QStringLiteral("20240506-070809"));
    QCOMPARE(rowsIn(next.folder + QStringLiteral("/kavrdat.db")), 2);
}

void TestBackup::cleanUpResetsAndCompacts()
{
    QStringList status;
    int backups = 0;
    // " D30 " is trimmed and reset, while D99 is not found and is listed as unchanged. The backup
    // callback runs exactly once, and the status callback receives two texts, the first ending in
    // " D30".
    const CleanupResult result = CleanUpTables(
        *m_state, { QStringLiteral(" D30 "), QStringLiteral("D99") },
        [&] {
            ++backups;
            return BackupDB(*m_state).ok();
        },
        [&](const QString& text) { status.append(text); });
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(backups, 1);
    QCOMPARE(result.reset, QStringList { QStringLiteral("D30") });
    QCOMPARE(result.unchanged, QStringList { QStringLiteral("D99") });
    QCOMPARE(status.size(), 2);
    QVERIFY(status.at(0).endsWith(QLatin1String(" D30")));
    QVERIFY(m_state->dbs.data.get());
    // After the cleanup the data handle is open again and D30 is empty.
    QCOMPARE(m_state->dbs.data.get()->scalar(QStringLiteral("select count(*) from D30")).toInt(), 0);
    // the backup taken first still has the rows
    QCOMPARE(rowsIn(m_state->programPath + QStringLiteral("/Backup/") + backupFolders().constFirst()
                 + QStringLiteral("/kavrdat.db")),
        2);
}

void TestBackup::cleanUpWithoutBackupDeletesNothing()
{
    // A backup callback that returns false stops the run before any table is touched, so D30 keeps
    // both rows and nothing is listed as reset.
    const CleanupResult result = CleanUpTables(*m_state, { QStringLiteral("D30") }, [] { return false; });
    QVERIFY(!result.ok());
    QVERIFY(!result.backedUp);
    QVERIFY(result.reset.isEmpty());
    QCOMPARE(m_state->dbs.data.get()->scalar(QStringLiteral("select count(*) from D30")).toInt(), 2);
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
