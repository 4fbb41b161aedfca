#include "../transfer/ManyScales.h"
#include "../transfer/TransportFixture.h"

#include "RunCli.h"

#include "datastore/Database.h"
#include "support/TestFolders.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::testfixtures;

// `kavrel-cli send` to several scales at once, by address and from the scale
// table, and `kavrel-cli log` over what it did.
class TestSendLogCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sendToAddressesThenLog();
    void sendToScalesOfTheTableWithOneOff();
    void badArguments_data();
    void badArguments();
    void twoSendsFromOneProgramFolderKeepTheirRecords();
    void receiveFromScalesOfTheTableThenLog();
    void keptReceptionsAreBookedOnce();

private:
    int run(const QStringList& args);
    QString data() const { return m_folders->root() + QStringLiteral("/data"); }
    int changed();

    std::unique_ptr<testsupport::TestFolders> m_folders;
    QString m_out;
    QString m_err;
};

void TestSendLogCommands::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    qunsetenv("KAVREL_PROGRAM_PATH");
    QCOMPARE(run({ QStringLiteral("init"), QStringLiteral("--data"), data(), QStringLiteral("--demo") }), 0);
    auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
    db->execute(QStringLiteral("update D05 set [Update]=1"));
    // Few records: each goes out with the protocol's pause after it.
    db->execute(QStringLiteral("delete from D01"));
}

int TestSendLogCommands::run(const QStringList& args)
{
    return testsupport::RunCli(m_folders->programPath(), args, m_out, m_err);
}

int TestSendLogCommands::changed()
{
    auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
    return db->scalar(QStringLiteral("select count(*) from D05 where [Update]=1")).toInt();
}

void TestSendLogCommands::sendToAddressesThenLog()
{
    QTemporaryDir store;
    ManyScales scales;
    QVERIFY2(scales.start(40, 3, FreeScalePort(), store.path()), qPrintable(scales.error()));
    QStringList args { QStringLiteral("send"), QStringLiteral("--actions"), QStringLiteral("D05u,D02"),
        QStringLiteral("--data"), data(), QStringLiteral("--max"), QStringLiteral("2") };
    for (int i = 0; i < 3; ++i) {
        args << QStringLiteral("--address")
             << QStringLiteral("%1:%2").arg(scales.address(i)).arg(scales.port());
    }
    QCOMPARE(run(args), 0);
    QCOMPARE(changed(), 0);
    QVERIFY(!scales.stored(0).isEmpty());
    QCOMPARE(scales.stored(2), scales.stored(0));
    QCOMPARE(m_out.count(QStringLiteral("127.0.0.4")), 3); // one line per scale and its log
    QCOMPARE(run({ QStringLiteral("log"), QStringLiteral("--data"), data() }), 0);
    const QStringList lines = m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith(QStringLiteral("started\tworkstation")));
    for (int i = 1; i < 4; ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 12);
        QCOMPARE(fields[5], QStringLiteral("D01;D05u;D02"));
        QCOMPARE(fields[6], fields[7]);
    }
    QCOMPARE(run({ QStringLiteral("log"), QStringLiteral("--failed"), QStringLiteral("--data"), data() }), 0);
    QCOMPARE(m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1);
    QCOMPARE(run({ QStringLiteral("log"), QStringLiteral("--since"),
                 QDate::currentDate().addDays(1).toString(Qt::ISODate), QStringLiteral("--data"), data() }),
        0);
    QCOMPARE(m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1);
}

void TestSendLogCommands::sendToScalesOfTheTableWithOneOff()
{
    QTemporaryDir store;
    ManyScales scales;
    const quint16 port = FreeScalePort();
    QVERIFY2(scales.start(50, 3, port, store.path()), qPrintable(scales.error()));
    QVERIFY(scales.switchScale(1, false));
    {
        auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
        db->execute(QStringLiteral("delete from WAG"));
        for (int i = 0; i < 3; ++i) {
            db->execute(QStringLiteral("insert into WAG (F1, F2, F3, F4, F5, F6) values (?, ?, 1, ?, 0, 1)"),
                { i + 1, QStringLiteral("Theke %1").arg(i + 1), scales.address(i) });
        }
    }
    const int before = changed();
    QCOMPARE(run({ QStringLiteral("send"), QStringLiteral("--scales"), QStringLiteral("all"),
                 QStringLiteral("--port"), QString::number(port), QStringLiteral("--actions"),
                 QStringLiteral("D05u"), QStringLiteral("--data"), data() }),
        1);
    QVERIFY(!scales.stored(0).isEmpty());
    QCOMPARE(scales.stored(2), scales.stored(0));
    QVERIFY(m_err.contains(QStringLiteral("2 Theke 2")));
    QCOMPARE(changed(), before);
    QCOMPARE(run({ QStringLiteral("log"), QStringLiteral("--failed"), QStringLiteral("--scale"),
                 QStringLiteral("2"), QStringLiteral("--data"), data() }),
        0);
    QCOMPARE(m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);

    // Plugged in again: the failed one alone, by number.
    QVERIFY(scales.switchScale(1, true));
    const int rc = run({ QStringLiteral("send"), QStringLiteral("--scales"), QStringLiteral("2"),
        QStringLiteral("--port"), QString::number(port), QStringLiteral("--actions"), QStringLiteral("D05u"),
        QStringLiteral("--data"), data() });
    QVERIFY2(rc == 0, qPrintable(m_out + m_err));
    QCOMPARE(changed(), 0);
    QCOMPARE(scales.stored(1), scales.stored(0));
}

void TestSendLogCommands::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no scale") << QStringList { QStringLiteral("send"), QStringLiteral("--actions"),
        QStringLiteral("D02") };
    QTest::newRow("bad list") << QStringList { QStringLiteral("send"), QStringLiteral("--actions"),
        QStringLiteral("D02"), QStringLiteral("--scales"), QStringLiteral("1,x") };
    QTest::newRow("bad max") << QStringList { QStringLiteral("send"), QStringLiteral("--actions"),
        QStringLiteral("D02"), QStringLiteral("--scales"), QStringLiteral("all"), QStringLiteral("--max"),
        QStringLiteral("0") };
    QTest::newRow("bad since") << QStringList { QStringLiteral("log"), QStringLiteral("--since"),
        QStringLiteral("13/12/2026") };
    QTest::newRow("bad scale") << QStringList { QStringLiteral("log"), QStringLiteral("--scale"),
        QStringLiteral("x") };
}

void TestSendLogCommands::badArguments()
{
    QFETCH(QStringList, args);
    QCOMPARE(run(args + QStringList { QStringLiteral("--data"), data() }), 2);
    QVERIFY(!m_err.isEmpty());
}

namespace {

QSet<QByteArray> CodesOf(const QList<QByteArray>& records)
{
    QSet<QByteArray> codes;
    for (const QByteArray& r : records) {
        codes.insert(r.mid(2, 2));
    }
    return codes;
}

} // namespace

void TestSendLogCommands::twoSendsFromOneProgramFolderKeepTheirRecords()
{
    // Two scripts send from one program folder at the same moment: articles to
    // one scale, sections to the other.
    const QString cli
        = QString::fromLocal8Bit(qgetenv("KAVREL_BINARY_DIR")) + QStringLiteral("/bin/kavrel-cli");
    QVERIFY2(QFile::exists(cli), qPrintable(cli));
    for (int round = 0; round < 3; ++round) {
        {
            auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
            db->execute(QStringLiteral("update D05 set [Update]=1"));
        }
        QTemporaryDir store;
        ManyScales scales;
        QVERIFY2(scales.start(120 + 2 * round, 2, FreeScalePort(), store.path()), qPrintable(scales.error()));
        QProcess articles;
        QProcess sections;
        QStringList common { QStringLiteral("--program-path"), m_folders->programPath(),
            QStringLiteral("send"), QStringLiteral("--data"), data(), QStringLiteral("--address") };
        articles.start(cli,
            common
                + QStringList { QStringLiteral("%1:%2").arg(scales.address(0)).arg(scales.port()),
                    QStringLiteral("--actions"), QStringLiteral("D05u") });
        sections.start(cli,
            common
                + QStringList { QStringLiteral("%1:%2").arg(scales.address(1)).arg(scales.port()),
                    QStringLiteral("--actions"), QStringLiteral("D02") });

        QVERIFY(articles.waitForFinished(60000));
        QVERIFY(sections.waitForFinished(60000));
        QCOMPARE(articles.exitCode(), 0);
        QCOMPARE(sections.exitCode(), 0);
        const QSet<QByteArray> toArticles = CodesOf(scales.stored(0));
        const QSet<QByteArray> toSections = CodesOf(scales.stored(1));
        QVERIFY(toArticles.contains("L2"));
        QVERIFY(!toSections.isEmpty());
        QVERIFY2(!toSections.contains("L2") && !toSections.contains("5A"),
            qPrintable(QStringList(toSections.cbegin(), toSections.cend()).join(QLatin1Char(' '))));
        QVERIFY(!toArticles.intersects(toSections));
        QCOMPARE(changed(), 0); // the articles reached their scale
    }
}

void TestSendLogCommands::receiveFromScalesOfTheTableThenLog()
{
    // Three scales of the table, one of them off; each sells receipt 1 of the same day.
    QTemporaryDir store;
    QTemporaryDir sales;
    QStringList addresses;
    for (int i = 0; i < 3; ++i) {
        addresses << QStringLiteral("127.0.0.%1").arg(130 + i);
        QFile file(sales.filePath(addresses.last() + QStringLiteral(".txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((LY(1, 0, 100 * (i + 1), { i + 1, 1, '0', 100 * (i + 1), 100, 1 }) + QStringLiteral("\r\n")
            + LQ(1, 100 * (i + 1)) + QStringLiteral("\r\n"))
                       .toLatin1());
    }
    ManyScales scales;
    const quint16 port = FreeScalePort();
    const quint16 back = FreePort();
    QVERIFY2(scales.start(130, 3, port, store.path(),
                 { QStringLiteral("--sales"), sales.filePath(QStringLiteral("%a.txt")),
                     QStringLiteral("--back-port"), QString::number(back) }),
        qPrintable(scales.error()));
    QVERIFY(scales.switchScale(2, false));
    {
        auto db = datastore::Database::open(data() + QStringLiteral("/kavrdat.db"));
        db->execute(QStringLiteral("delete from WAG"));
        for (int i = 0; i < 3; ++i) {
            db->execute(QStringLiteral("insert into WAG (F1, F2, F3, F4, F5, F6) values (?, ?, 1, ?, 0, 1)"),
                { i + 1, QStringLiteral("Theke %1").arg(i + 1), scales.address(i) });
        }
    }
    const QStringList receive { QStringLiteral("receive"), QStringLiteral("--scales"), QStringLiteral("all"),
        QStringLiteral("--request"), QStringLiteral("Z01"), QStringLiteral("--max"), QStringLiteral("2"),
        QStringLiteral("--back-port"), QString::number(back), QStringLiteral("--port"), QString::number(port),
        QStringLiteral("--timeout"), QStringLiteral("5"), QStringLiteral("--data"), data() };
    QCOMPARE(run(receive), 1);
    QVERIFY2(m_err.contains(QStringLiteral("3 Theke 3")), qPrintable(m_out + m_err));
    QVERIFY2(!m_err.contains(QStringLiteral("1 Theke 1")), qPrintable(m_out + m_err));
    auto salesDb = datastore::Database::open(data() + QStringLiteral("/kavrums.db"));
    const double number = 240305000001.0;
    for (int scale = 1; scale <= 2; ++scale) {
        QCOMPARE(salesDb
                     ->scalar(QStringLiteral("select Total from TICKET where ScaleNo=? and TicketNo=?"),
                         { scale, number })
                     .toDouble(),
            double(scale));
    }
    QCOMPARE(
        salesDb->scalar(QStringLiteral("select count(*) from TICKET where TicketNo=?"), { number }).toInt(),
        2);
    // Every scale's reception is in the log: "did every scale deliver today?"
    QCOMPARE(run({ QStringLiteral("log"), QStringLiteral("--data"), data() }), 0);
    const QStringList lines = m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    int failed = 0;
    for (int i = 1; i < 4; ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        QCOMPARE(fields[5], QStringLiteral("Z01"));
        if (fields[2] == QLatin1String("3")) {
            ++failed;
        } else {
            QCOMPARE(fields[6], QStringLiteral("2")); // lines received
            QCOMPARE(fields[7], QStringLiteral("1")); // receipts among them
        }
    }
    QCOMPARE(failed, 1);
    QCOMPARE(run({ QStringLiteral("log"), QStringLiteral("--failed"), QStringLiteral("--data"), data() }), 0);
    QCOMPARE(m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
}

void TestSendLogCommands::keptReceptionsAreBookedOnce()
{
    // A reception kept because its store failed, waiting in its backup folder.
    const QDir folder(m_folders->programPath() + QStringLiteral("/Backup/20250308-101500-Backup"));
    QVERIFY(QDir().mkpath(folder.path()));
    {
        QFile rx(folder.filePath(QStringLiteral("rx.dat")));
        QVERIFY(rx.open(QIODevice::WriteOnly));
        rx.write((LY(9, 0, 250, { 4, 1, '0', 250, 250, 1 }) + QStringLiteral("\r\n") + LQ(2, 250)
            + QStringLiteral("\r\n"))
                     .toLatin1());
        QFile mark(folder.filePath(QStringLiteral("waiting")));
        QVERIFY(mark.open(QIODevice::WriteOnly));
        mark.write("3\n");
    }
    const QStringList kept { QStringLiteral("receive"), QStringLiteral("--kept"), QStringLiteral("--data"),
        data() };
    QCOMPARE(run(kept), 0);
    QVERIFY2(m_out.startsWith(QStringLiteral("kept receptions 1, lines 2\n")), qPrintable(m_out));
    QVERIFY(folder.exists(QStringLiteral("booked")));
    auto salesDb = datastore::Database::open(data() + QStringLiteral("/kavrums.db"));
    QCOMPARE(
        salesDb->scalar(QStringLiteral("select ZA1 from TICKET where ScaleNo=3 and TicketNo=240305000009"))
            .toInt(),
        2);
    QCOMPARE(run(kept), 0);
    QVERIFY2(m_out.startsWith(QStringLiteral("kept receptions 0, lines 0\n")), qPrintable(m_out));
    QCOMPARE(salesDb->scalar(QStringLiteral("select count(*) from TRANS where ScaleNo=3")).toInt(), 2);
}

QTEST_MAIN(TestSendLogCommands)
#include "tst_sendlog.moc"
