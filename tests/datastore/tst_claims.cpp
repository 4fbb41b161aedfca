// Claims of two workstations on the same database: one holder at a time, given
// up when released or when the holding process dies, on whichever engine the
// run uses.

#include "datastore/Claim.h"
#include "datastore/Database.h"
#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <QtTest>

using namespace kavrel::datastore;
using kavrel::testsupport::databaseLocation;
using kavrel::testsupport::serverBackend;

namespace {

const QString Scale = ScaleClaimName(QStringLiteral("10.0.0.7"));

/// The holder's side: takes the claim, says so and waits to be killed.
int hold(const QString& location)
{
    try {
        auto db = Database::open(location);
        auto claim = TryClaim(*db, Scale, QStringLiteral("KASSE9"));
        if (!claim) {
            return 1;
        }
        printf("held\n");
        fflush(stdout);
        QThread::sleep(60);
        return 0;
    } catch (const DbException& e) {
        fprintf(stderr, "holder: %s\n", qPrintable(e.description()));
        return 2;
    }
}

/// Takes the claim again and again until it is free or the time is up.
std::unique_ptr<Claim> claimWithin(Database& db, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (true) {
        if (auto claim = TryClaim(db, Scale, QStringLiteral("KASSE1"))) {
            return claim;
        }
        if (deadline.hasExpired()) {
            return nullptr;
        }
        QThread::msleep(50);
    }
}

} // namespace

class TestClaims : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneHolderAtATime();
    void givenUpWhenTheHolderDies();
    void leftBehindOnAnotherComputer_data();
    void leftBehindOnAnotherComputer();
    void scaleNamesAreAlike();

private:
    std::unique_ptr<kavrel::testsupport::TestFolders> m_folders;
    QString m_location;
};

void TestClaims::init()
{
    m_folders = std::make_unique<kavrel::testsupport::TestFolders>();
    m_location = databaseLocation(m_folders->dataPath(), QStringLiteral("kavrdat.db"));
    Database::create(m_location);
}

void TestClaims::cleanup()
{
    m_folders.reset();
}

void TestClaims::oneHolderAtATime()
{
    auto first = Database::open(m_location);
    auto second = Database::open(m_location);
    auto claim = TryClaim(*first, Scale, QStringLiteral("KASSE1"));
    QVERIFY(claim);
    QCOMPARE(claim->name(), Scale);

    QString heldBy = QStringLiteral("stale");
    QVERIFY(!TryClaim(*second, Scale, QStringLiteral("KASSE2"), &heldBy));
    // the server names the workstation, a file the computer its holder runs on
    QCOMPARE(heldBy, serverBackend() ? QStringLiteral("KASSE1") : QSysInfo::machineHostName());
    // not even the same connection takes it twice
    QVERIFY(!TryClaim(*first, Scale, QStringLiteral("KASSE1")));
    // another scale is free
    auto other = TryClaim(*second, ScaleClaimName(QStringLiteral("10.0.0.8")), QStringLiteral("KASSE2"));
    QVERIFY(other);

    claim.reset();
    auto taken = TryClaim(*second, Scale, QStringLiteral("KASSE2"), &heldBy);
    QVERIFY(taken);
    QVERIFY(heldBy.isEmpty());
    // the database connections themselves go on working
    QCOMPARE(first->scalar(QStringLiteral("select 1 + 1")).toInt(), 2);
    if (!serverBackend()) {
        // a file leaves no lock behind once released
        taken.reset();
        other.reset();
        QCOMPARE(QDir(m_folders->dataPath()).entryList({ QStringLiteral("*.lock") }), QStringList());
    }
}

void TestClaims::givenUpWhenTheHolderDies()
{
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVREL_CLAIM_HOLDER"), m_location);
    holder.setProcessEnvironment(env);
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    auto db = Database::open(m_location);
    QString heldBy;
    QVERIFY(!TryClaim(*db, Scale, QStringLiteral("KASSE1"), &heldBy));
    if (serverBackend()) {
        QCOMPARE(heldBy, QStringLiteral("KASSE9"));
    }
    holder.kill(); // no chance to let go
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(claimWithin(*db));
}

void TestClaims::leftBehindOnAnotherComputer_data()
{
    QTest::addColumn<int>("minutesOld");
    QTest::addColumn<bool>("free");
    QTest::newRow("touched a minute ago") << 1 << false;
    QTest::newRow("untouched for six minutes") << 6 << true;
}

void TestClaims::leftBehindOnAnotherComputer()
{
    if (serverBackend()) {
        QSKIP("the server ends a dead holder's session itself");
    }
    QFETCH(int, minutesOld);
    QFETCH(bool, free);
    // what a workstation on another computer leaves in the shared folder
    const QString file
        = QDir(m_folders->dataPath()).filePath(QStringLiteral("kavrel-claim-scale_10.0.0.7.lock"));
    {
        QFile lock(file);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("4242\nkavrel\nwaage-pc\n");
        lock.flush();
        lock.setFileTime(
            QDateTime::currentDateTimeUtc().addSecs(-60 * minutesOld), QFileDevice::FileModificationTime);
    }
    auto db = Database::open(m_location);
    QString heldBy;
    auto claim = TryClaim(*db, Scale, QStringLiteral("KASSE1"), &heldBy);
    QCOMPARE(bool(claim), free);
    QCOMPARE(heldBy, free ? QString() : QStringLiteral("waage-pc"));
}

void TestClaims::scaleNamesAreAlike()
{
    QCOMPARE(ScaleClaimName(QStringLiteral(" 10.0.0.7 ")), Scale);
    QCOMPARE(
        ScaleClaimName(QStringLiteral("Waage-1.Local")), ScaleClaimName(QStringLiteral("waage-1.local")));
    QVERIFY(ScaleClaimName(QStringLiteral("10.0.0.7")) != ScaleClaimName(QStringLiteral("10.0.0.70")));
    if (serverBackend()) {
        return;
    }
    // a name that tries to leave the folder stays in it
    auto db = Database::open(m_location);
    auto claim = TryClaim(*db, QStringLiteral("scale ../../etc/x"), QStringLiteral("KASSE1"));
    QVERIFY(claim);
    QCOMPARE(QDir(m_folders->dataPath()).entryList({ QStringLiteral("*.lock") }).size(), 1);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString location = qEnvironmentVariable("KAVREL_CLAIM_HOLDER");
    if (!location.isEmpty()) {
        return hold(location);
    }
    TestClaims test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_claims.moc"
