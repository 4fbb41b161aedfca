#include "datastore/Database.h"
#include "maintenance/SupportArchive.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <zip.h>

using namespace kavrel;
using namespace kavrel::datastore;
using namespace kavrel::maintenance;

namespace {

const QDateTime kWhen(QDate(2024, 3, 1), QTime(9, 5, 7));

ColumnDef col(const QString& name, ColumnType type = ColumnType::Long)
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    return c;
}

/// Member names and sizes of a zip archive, read back with libzip.
QMap<QString, qint64> Members(const QString& path)
{
    QMap<QString, qint64> members;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) == 0) {
            members.insert(QString::fromUtf8(st.name), qint64(st.size));
        }
    }
    zip_close(archive);
    return members;
}

/// A member extracted to `target`.
bool Extract(const QString& archivePath, const QString& name, const QString& target)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        return false;
    }
    zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), 0);
    QFile out(target);
    bool ok = file && out.open(QIODevice::WriteOnly);
    char buffer[65536];
    zip_int64_t n = 0;
    while (ok && (n = zip_fread(file, buffer, sizeof buffer)) > 0) {
        ok = out.write(buffer, n) == n;
    }
    if (file) {
        zip_fclose(file);
    }
    zip_close(archive);
    return ok && n == 0;
}

} // namespace

class TestSupportArchive : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void packsBothDatabases();
    void secondRunGetsItsOwnFolder();
    void missingDatabaseIsNamed();
    void packsOnlyDatabaseFiles_data();
    void packsOnlyDatabaseFiles();
    void failuresLeaveNoArchive_data();
    void failuresLeaveNoArchive();

private:
    QString makeDatabase(const QString& name, int rows);

    std::unique_ptr<testsupport::TestFolders> m_folders;
    QStringList m_databases;
};

void TestSupportArchive::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_databases = { makeDatabase(QStringLiteral("kavrdat.db"), 300),
        makeDatabase(QStringLiteral("kavrums.db"), 2000) };
}

void TestSupportArchive::cleanup()
{
    SetArchiveFault({});
    m_folders.reset();
}

QString TestSupportArchive::makeDatabase(const QString& name, int rows)
{
    const QString path = m_folders->dataPath() + name;
    auto db = Database::create(path);
    db->createTable(
        QStringLiteral("T"), { col(QStringLiteral("F1")), col(QStringLiteral("F2"), ColumnType::Text) });
    db->beginTransaction();
    for (int i = 0; i < rows; ++i) {
        db->execute(
            QStringLiteral("insert into T (F1, F2) values (?, ?)"), { i, QStringLiteral("row %1").arg(i) });
    }
    db->commit();
    return path;
}

void TestSupportArchive::packsBothDatabases()
{
    // the master database stays open, with a write in progress, while it is packed
    auto open = Database::open(m_databases[0]);
    open->beginTransaction();
    open->execute(QStringLiteral("insert into T (F1, F2) values (-1, 'not committed')"));

    QList<int> progress;
    const SupportArchiveResult result = WriteSupportArchive(
        m_folders->programPath(), m_databases, kWhen, [&](int p) { progress.append(p); });
    open->rollback();
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.folder, m_folders->programPath() + QStringLiteral("/Backup/20240301-090507-Support"));
    QCOMPARE(result.archive, result.folder + QStringLiteral("/Support.zip"));
    QCOMPARE(QDir(result.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("Support.zip") });
    QCOMPARE(Members(result.archive).keys(), (QStringList { "kavrdat.db", "kavrums.db" }));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 100);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));

    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-t"), result.archive });
    QVERIFY(unzip.waitForFinished(30000));
    QCOMPARE(unzip.exitCode(), 0);

    const QString copy = m_folders->root() + QStringLiteral("/extracted.db");
    QVERIFY(Extract(result.archive, QStringLiteral("kavrdat.db"), copy));
    auto db = Database::open(copy);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from T")).toInt(), 300);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from T where F1=-1")).toInt(), 0);
}

void TestSupportArchive::secondRunGetsItsOwnFolder()
{
    const SupportArchiveResult first = WriteSupportArchive(m_folders->programPath(), m_databases, kWhen);
    const SupportArchiveResult second = WriteSupportArchive(m_folders->programPath(), m_databases, kWhen);
    QVERIFY(first.ok() && second.ok());
    QCOMPARE(QFileInfo(second.folder).fileName(), QStringLiteral("20240301-090507-Support-2"));
    QVERIFY(QFile::exists(first.archive) && QFile::exists(second.archive));
}

void TestSupportArchive::missingDatabaseIsNamed()
{
    QFile::remove(m_databases[1]);
    const SupportArchiveResult result = WriteSupportArchive(m_folders->programPath(), m_databases, kWhen);
    QVERIFY(!result.ok());
    QCOMPARE(result.missing, QStringList { QStringLiteral("kavrums.db") });
    QVERIFY(result.error.contains(QLatin1String("kavrums.db")));
    QCOMPARE(Members(result.archive).keys(), QStringList { QStringLiteral("kavrdat.db") });
}

void TestSupportArchive::packsOnlyDatabaseFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to a private file")
        << QStringLiteral("link-private") << QStringLiteral("symbolic link");
    QTest::newRow("link to a database") << QStringLiteral("link-database") << QStringLiteral("symbolic link");
    QTest::newRow("link to a device") << QStringLiteral("link-device") << QStringLiteral("symbolic link");
    QTest::newRow("pipe") << QStringLiteral("fifo") << QStringLiteral("no regular file");
    QTest::newRow("other file") << QStringLiteral("text") << QStringLiteral("no database");
}

void TestSupportArchive::packsOnlyDatabaseFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString privateFile = m_folders->root() + QStringLiteral("/home/id_ed25519");
    QDir().mkpath(QFileInfo(privateFile).absolutePath());
    {
        QFile f(privateFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN OPENSSH PRIVATE KEY----- s3cr3t");
    }
    const QString sales = m_databases[1];
    QVERIFY(QFile::remove(sales));
    if (kind == QLatin1String("link-private")) {
        QVERIFY(QFile::link(privateFile, sales));
    } else if (kind == QLatin1String("link-database")) {
        QVERIFY(QFile::link(m_databases[0], sales));
    } else if (kind == QLatin1String("link-device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), sales));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(sales).constData(), 0600), 0);
    } else {
        QFile::copy(privateFile, sales);
    }
    const SupportArchiveResult result = WriteSupportArchive(m_folders->programPath(), m_databases, kWhen);
    QVERIFY(!result.ok());
    QCOMPARE(result.missing, QStringList { QStringLiteral("kavrums.db") });
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(sales)) && result.error.contains(reason),
        qPrintable(result.error));
    QCOMPARE(Members(result.archive).keys(), QStringList { QStringLiteral("kavrdat.db") });
    const QString out = m_folders->root() + QStringLiteral("/member.db");
    QVERIFY(Extract(result.archive, QStringLiteral("kavrdat.db"), out));
    QFile member(out);
    QVERIFY(member.open(QIODevice::ReadOnly));
    QVERIFY(!member.readAll().contains("s3cr3t"));
}

void TestSupportArchive::failuresLeaveNoArchive_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("archiveKept");
    QTest::newRow("snapshot of one database") << int(ArchiveStep::Snapshot) << true;
    QTest::newRow("adding a member") << int(ArchiveStep::AddMember) << false;
    QTest::newRow("writing the archive") << int(ArchiveStep::Close) << false;
}

void TestSupportArchive::failuresLeaveNoArchive()
{
    QFETCH(int, step);
    QFETCH(bool, archiveKept);
    SetArchiveFault([step](ArchiveStep s, const QString& name) {
        return int(s) == step && (name.isEmpty() || name == QLatin1String("kavrums.db"));
    });
    const SupportArchiveResult result = WriteSupportArchive(m_folders->programPath(), m_databases, kWhen);
    QVERIFY(!result.ok());
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(QFile::exists(result.folder + QStringLiteral("/Support.zip")), archiveKept);
    QCOMPARE(result.archive.isEmpty(), !archiveKept);
    // no snapshot is left behind
    QCOMPARE(QDir(result.folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestSupportArchive)
#include "tst_supportarchive.moc"
