#include "../transfer/ManyScales.h"

#include "RunCli.h"

#include "datastore/Database.h"
#include "support/TestFolders.h"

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

QTEST_MAIN(TestSendLogCommands)
#include "tst_sendlog.moc"
