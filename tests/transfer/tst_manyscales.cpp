/*
 * Tests sending to and receiving from several scales at once, and the transfer log those runs
 * write. The scales are started by ManyScales on loopback addresses 127.0.0.x, beginning at the
 * number given to start, and all share one port. init opens demo data, answers every message box
 * with Ok and adds 300 flagged articles; cleanup removes the hook and then drops the demo data and
 * the store. Each send test wires a ScaleConnectionPool, set up by configure, into a
 * ScalesTransfer. The transfer builds the records once, sends them to every target, writes one log
 * row per scale and clears the Update flags only when every target completed. Later tests cover
 * retries, cancelling, per-scale keyboards, concurrent sales intake, log rotation, and the
 * frmUpdate and frmTransferLog windows.
 */
#include "ManyScales.h"
#include "TransportFixture.h"
#include "shell/gui/MainServices.h"
#include "support/PrintedFigures.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/StructureUpdate.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MessageBox.h"
#include "transfer/SalesIntake.h"
#include "transfer/ScaleConnectionFlow.h"
#include "transfer/gui/frmTransferLog.h"
#include "transfer/gui/frmUpdate.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace kavrel;
using namespace kavrel::testfixtures;
using transfer::ScaleState;

class TestManyScales : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendsToEveryScaleAtOnceAndClearsTheFlags();
    void neverMoreConnectionsThanTheSetting();
    void aFaultyScaleFailsAloneAndIsLogged_data();
    void aFaultyScaleFailsAloneAndIsLogged();
    void aFailedScaleIsRetriedAlone();
    void oneScaleCancelledAloneKeepsTheFlags();
    void scalesWithTheirOwnKeyboard();
    void salesOfSeveralScalesAtOnceStayApart();
    void logRotatesFiltersAndComesWithTheStructureUpdate();
    void windowShowsARowPerScaleAndRetries();
    void logWindowFiltersAndPrints();

private:
    transfer::BuildContext context() const;
    QList<transfer::ScaleTarget> targets(const ManyScales& scales, int count) const;
    int changed() const;
    transfer::TransferLogTarget logTarget() const;
    QList<transfer::TransferLogEntry> logRows(const transfer::TransferLogFilter& filter = {}) const;
    void configure(transfer::ScaleConnectionPool& pool) const;

    // Both are recreated by init before each test function, so every test starts with fresh demo
    // data and an empty store directory.
    std::unique_ptr<DemoData> m_demo;
    std::unique_ptr<QTemporaryDir> m_store;
};

void TestManyScales::init()
{
    m_demo = std::make_unique<DemoData>();
    QVERIFY(m_demo->opened);
    m_demo->state->settings.stdPort = 3;
    m_store = std::make_unique<QTemporaryDir>();
    // Answering every message box with Ok keeps any dialog from blocking a test.
    shell::SetMsgHook([](const shell::ShownMessage&) { return shell::MsgAnswer::Ok; });
    // 300 articles wait to be sent: more than a scale's receive window holds.
    datastore::Database& data = *m_demo->state->dbs.data.get();
    // The first unflagged article (F31=0) is copied field by field 300 times under the numbers
    // 5001..5300 with Update=1. One transaction makes the inserts commit together.
    auto rs = data.openRecordset(QStringLiteral("select * from D05 where F31=0 order by F1"));
    QVERIFY(!rs->eof());
    QVariantList values;
    for (int i = 0; i < rs->fieldCount(); ++i) {
        values << rs->value(i);
    }
    datastore::Transaction transaction(data);
    for (int n = 1; n <= 300; ++n) {
        rs->addNew();
        for (int i = 0; i < values.size(); ++i) {
            rs->setValue(i, values[i]);
        }
        rs->setValue(QStringLiteral("F1"), 5000 + n);
        rs->setValue(QStringLiteral("Update"), 1);
        rs->update();
    }
    rs.reset();
    transaction.commit();
    // The check uses at least 300 because rows already flagged in the demo data are counted too.
    QVERIFY(changed() >= 300);
}

void TestManyScales::cleanup()
{
    shell::SetMsgHook({});
    m_demo.reset();
    m_store.reset();
}

transfer::BuildContext TestManyScales::context() const
{
    transfer::BuildContext ctx;
    ctx.scaleModel = m_demo->state->scaleModel;
    ctx.sysDb = m_demo->state->dbs.sys.get();
    ctx.dataDb = m_demo->state->dbs.data.get();
    return ctx;
}

QList<transfer::ScaleTarget> TestManyScales::targets(const ManyScales& scales, int count) const
{
    QList<transfer::ScaleTarget> list;
    for (int i = 0; i < count; ++i) {
        transfer::ScaleTarget target;
        // Every target has number 0 and the shared port; only the address differs, taken by index
        // from the running scales.
        target.number = 0;
        target.address = scales.address(i);
        target.port = scales.port();
        list.append(target);
    }
    return list;
}

int TestManyScales::changed() const
{
    return m_demo->state->dbs.data->scalar(QStringLiteral("select count(*) from D05 where [Update]=1"))
        .toInt();
}

transfer::TransferLogTarget TestManyScales::logTarget() const
{
    return { m_demo->state->dbs.sys.get(), QStringLiteral("till-2"), 365 };
}

QList<transfer::TransferLogEntry> TestManyScales::logRows(const transfer::TransferLogFilter& filter) const
{
    return transfer::TransferJobLog(*m_demo->state->dbs.sys.get()).read(filter);
}

void TestManyScales::configure(transfer::ScaleConnectionPool& pool) const
{
    // The short record pause and the 1500 drain timeout keep runs quick. The faulty-scale test
    // looks for "1.5" in an error that comes from this timeout.
    pool.setRecordPause(2);
    pool.setDrainTimeout(1500);
    pool.setSystemDatabase(m_demo->state->dbs.sys.get());
}

void TestManyScales::sendsToEveryScaleAtOnceAndClearsTheFlags()
{
    ManyScales scales;
    QVERIFY2(scales.start(2, 6, FreeScalePort(), m_store->path()), qPrintable(scales.error()));
    transfer::ScaleConnectionPool pool;
    configure(pool);
    transfer::ScalesTransfer transfer(pool, *m_demo->state->dbs.data.get(), context(), logTarget());
    QStringList messages;
    QVERIFY(transfer.Build(QStringLiteral("D05u;D02;"), targets(scales, 6), {},
        [&messages](const QString& m, int) { messages << m; }));
    const int records = transfer.records(0);
    // records(0) is the count built for the first target; more than 300 shows the flagged articles
    // are in it.
    QVERIFY(records > 300);
    transfer.Send();

    QVERIFY2(transfer.allComplete(), qPrintable(messages.join(QLatin1Char('\n'))));
    QVERIFY(transfer.flagsCleared());
    QCOMPARE(changed(), 0);
    // Every scale got the same records, in order, whole.
    const QList<QByteArray> first = scales.stored(0);
    QCOMPARE(first.size(), records);
    for (int i = 1; i < 6; ++i) {
        QCOMPARE(scales.stored(i), first);
        QCOMPARE(pool.run(i).state, ScaleState::Done);
        QCOMPARE(pool.run(i).handed, records);
    }
    const auto rows = logRows();
    QCOMPARE(rows.size(), 6);
    for (const auto& row : rows) {
        QCOMPARE(row.result, transfer::TransferLogResult::Ok);
        QCOMPARE(row.sent, records);
        QCOMPARE(row.records, records);
        // The byte count must allow at least 130 bytes for each record.
        QVERIFY(row.bytes >= qint64(records) * 130);
        QCOMPARE(row.workstation, QStringLiteral("till-2"));
        // Build was given "D05u;D02;", yet the log shows D01 in front, so the transfer adds that
        // action itself. All six rows carry the same transferId.
        QCOMPARE(row.actions, QStringLiteral("D01;D05u;D02"));
        QCOMPARE(row.transferId, transfer.transferId());
    }
    // All six scales must report a closed connection, and none a framing error.
    QVERIFY(scales.waitFor(QStringLiteral("connection closed after"), 6));
    QVERIFY(!scales.output().contains(QStringLiteral("framing error in")));
}

void TestManyScales::neverMoreConnectionsThanTheSetting()
{
    ManyScales scales;
    QVERIFY2(scales.start(2, 5, FreeScalePort(), m_store->path()), qPrintable(scales.error()));
    transfer::ScaleConnectionPool pool;
    configure(pool);
    pool.setMaximum(2);
    pool.setTargets(targets(scales, 5));
    int open = 0;
    int peak = 0;
    QList<ScaleState> last(5, ScaleState::Waiting);
    // Open connections are counted from state changes: entering Sending opens one and leaving it
    // closes one. Signals that repeat a state are ignored, so peak is the most scales sending at
    // the same time.
    connect(&pool, &transfer::ScaleConnectionPool::rowChanged, this, [&](int index) {
        const ScaleState now = pool.run(index).state;
        if (now == last[index]) {
            return;
        }
        if (now == ScaleState::Sending) {
            peak = qMax(peak, ++open);
        } else if (last[index] == ScaleState::Sending) {
            --open;
        }
        last[index] = now;
    });
    QList<QByteArray> records;
    for (int i = 0; i < 8; ++i) {
        // There are eight records of 6 + 124 = 130 bytes, each number right-justified with zeros.
        records << QByteArray("00D200") + QByteArray::number(i).rightJustified(124, '0');
    }
    pool.Send(records);
    QVERIFY(pool.allComplete());
    // With five scales and a maximum of 2, the peak must be exactly 2 and every connection must be
    // closed by the end.
    QCOMPARE(peak, 2);
    QCOMPARE(open, 0);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(scales.stored(i), records);
    }
}

void TestManyScales::aFaultyScaleFailsAloneAndIsLogged_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<bool>("connected");
    // Never reads: the data stay queued until the drain time runs out.
    QTest::newRow("accepts and never reads")
        << QStringList { QStringLiteral("--fault"), QStringLiteral("never-read") } << true;
    // Goes off after a few records.
    QTest::newRow("resets mid-transfer")
        << QStringList { QStringLiteral("--drop-after"), QStringLiteral("5") } << true;
    // Nobody listens there at all.
    QTest::newRow("switched off") << QStringList {} << false;
}

void TestManyScales::aFaultyScaleFailsAloneAndIsLogged()
{
    QFETCH(QStringList, fault);
    QFETCH(bool, connected);
    // The faulty scale uses the sound scales' port at its own address, 127.0.0.30. It is either a
    // process started with the fault arguments or no listener at all.
    const quint16 port = FreeScalePort();
    ManyScales sound;
    QVERIFY2(sound.start(2, 3, port, m_store->path()), qPrintable(sound.error()));
    QTemporaryDir faultStore;
    ManyScales faulty;
    if (connected) {
        QVERIFY2(faulty.start(30, 1, port, faultStore.path(), fault), qPrintable(faulty.error()));
    }
    transfer::ScaleConnectionPool pool;
    configure(pool);
    // With no pause between records, a scale that never reads fills its window quickly.
    pool.setRecordPause(0);
    QList<transfer::ScaleTarget> list = targets(sound, 3);
    transfer::ScaleTarget bad;
    bad.address = QStringLiteral("127.0.0.30");
    bad.port = port;
    // Inserting at index 1 makes the faulty scale run 1 and the sound scales runs 0, 2 and 3, so
    // sound.stored(2) belongs to run 3.
    list.insert(1, bad);
    transfer::ScalesTransfer transfer(pool, *m_demo->state->dbs.data.get(), context(), logTarget());
    QVERIFY(transfer.Build(QStringLiteral("D05u;D02;D03;D12;"), list, {}, [](const QString&, int) {}));
    // Enough for a scale that never reads to fill its small window.
    QVERIFY(transfer.records(0) > 300);
    const int before = changed();
    QElapsedTimer clock;
    clock.start();
    transfer.Send();

    // Nothing hangs beyond the connection's own timeouts.
    QVERIFY(clock.elapsed() < 15000);
    QVERIFY(!transfer.allComplete());
    QCOMPARE(pool.incomplete(), QList<int> { 1 });
    QCOMPARE(pool.run(1).state, ScaleState::Failed);
    QVERIFY(!pool.run(1).problem.isEmpty());
    QCOMPARE(pool.run(1).outcome.connected, connected);
    QVERIFY(transfer.failedScales().contains(QStringLiteral("127.0.0.30")));
    for (int i : { 0, 2, 3 }) {
        QCOMPARE(pool.run(i).state, ScaleState::Done);
    }
    QCOMPARE(sound.stored(2).size(), transfer.records(0));
    // Not every scale got everything: every flag stays.
    QVERIFY(!transfer.flagsCleared());
    QCOMPARE(changed(), before);

    // The filter fields are scale number (-1 for any), from day, to day and failed only; this
    // reads only the failed rows.
    const auto failed = logRows({ -1, {}, {}, true });
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0].address, QStringLiteral("127.0.0.30:%1").arg(port));
    QCOMPARE(failed[0].result, transfer::TransferLogResult::Failed);
    QCOMPARE(failed[0].error, pool.run(1).problem);
    // The failure must show as fewer records sent than built, as an unreachable scale, or as an
    // error that mentions the 1.5 drain time.
    QVERIFY(
        failed[0].sent < failed[0].records || !connected || failed[0].error.contains(QLatin1String("1.5")));
    // That makes four rows: the failed one plus one for each of the three sound scales.
    QCOMPARE(logRows().size(), 4);
}

void TestManyScales::aFailedScaleIsRetriedAlone()
{
    ManyScales scales;
    QVERIFY2(scales.start(2, 4, FreeScalePort(), m_store->path()), qPrintable(scales.error()));
    // Index 2 is off during the first send, so only run 2 fails and the flags stay set.
    QVERIFY(scales.switchScale(2, false)); // unplugged
    transfer::ScaleConnectionPool pool;
    configure(pool);
    transfer::ScalesTransfer transfer(pool, *m_demo->state->dbs.data.get(), context(), logTarget());
    QVERIFY(transfer.Build(QStringLiteral("D05u;"), targets(scales, 4), {}, [](const QString&, int) {}));
    transfer.Send();
    QCOMPARE(pool.incomplete(), QList<int> { 2 });
    QVERIFY(changed() > 0);
    const int firstRecords = int(scales.stored(0).size());

    QVERIFY(scales.switchScale(2, true)); // plugged in again
    // RetryFailed sends only to the incomplete runs. Once they complete, every scale has
    // everything and the flags are cleared.
    transfer.RetryFailed();
    QVERIFY(transfer.allComplete());
    QVERIFY(transfer.flagsCleared());
    QCOMPARE(changed(), 0);
    QCOMPARE(scales.stored(2).size(), firstRecords);
    // The others were not sent to again.
    QCOMPARE(scales.output().count(QStringLiteral("[127.0.0.2] connection from")), 1);
    const auto rows = logRows({ -1, {}, {}, false });
    // There are five rows, four from the first send and one from the retry. Rows come newest
    // first, so the first is the retried scale's Ok row, and the earlier failure is the only
    // failed row.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.first().address, QStringLiteral("%1:%2").arg(scales.address(2)).arg(scales.port()));
    QCOMPARE(rows.first().result, transfer::TransferLogResult::Ok);
    QCOMPARE(logRows({ -1, {}, {}, true }).size(), 1);
}

void TestManyScales::oneScaleCancelledAloneKeepsTheFlags()
{
    ManyScales scales;
    QVERIFY2(scales.start(2, 3, FreeScalePort(), m_store->path()), qPrintable(scales.error()));
    transfer::ScaleConnectionPool pool;
    configure(pool);
    transfer::ScalesTransfer transfer(pool, *m_demo->state->dbs.data.get(), context(), logTarget());
    QVERIFY(transfer.Build(QStringLiteral("D05u;"), targets(scales, 3), {}, [](const QString&, int) {}));
    connect(&pool, &transfer::ScaleConnectionPool::rowChanged, this, [&pool](int index) {
        if (index == 1 && pool.run(1).state == ScaleState::Sending && pool.run(1).handed == 3) {
            // Cancelling from the rowChanged slot once three records are handed stops only run 1;
            // the others finish.
            pool.cancel(1);
        }
    });
    const int before = changed();
    transfer.Send();
    QCOMPARE(pool.run(1).state, ScaleState::Cancelled);
    QCOMPARE(pool.run(1).handed, 3);
    QCOMPARE(pool.run(0).state, ScaleState::Done);
    QCOMPARE(pool.run(2).state, ScaleState::Done);
    // A cancelled run is incomplete, so no flag is cleared and its log row says Cancelled with 3
    // sent.
    QCOMPARE(changed(), before);
    const auto failed = logRows({ -1, {}, {}, true });
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0].result, transfer::TransferLogResult::Cancelled);
    QCOMPARE(failed[0].sent, 3);
}

void TestManyScales::scalesWithTheirOwnKeyboard()
{
    // Scale 2 works with keyboard 2, whose keys differ from keyboard 1's.
    datastore::Database& data = *m_demo->state->dbs.data.get();
    const int keys = data.scalar(QStringLiteral("select count(*) from D01 where F1=1")).toInt();
    QVERIFY(keys > 0);
    // Keyboard 2 is made by duplicating keyboard 1's rows and then moving the `keys` newest rows
    // (highest rowid) to F1=2 with Parameter 7.
    data.execute(QStringLiteral("delete from D01 where F1=2"));
    data.execute(QStringLiteral("insert into D01 select * from D01 where F1=1"));
    data.execute(QStringLiteral("update D01 set F1=2, [Parameter]=7 where rowid in (select rowid from D01 "
                                "where F1=1 order by rowid desc limit ?)"),
        { keys });
    QCOMPARE(data.scalar(QStringLiteral("select count(*) from D01 where F1=2")).toInt(), keys);
    ManyScales scales;
    QVERIFY2(scales.start(2, 3, FreeScalePort(), m_store->path()), qPrintable(scales.error()));
    data.execute(QStringLiteral("delete from WAG"));
    for (int i = 0; i < 3; ++i) {
        // F6 holds 2 only for the second scale, which therefore uses keyboard 2; the other two use
        // keyboard 1.
        data.execute(QStringLiteral("insert into WAG (F1, F2, F3, F4, F5, F6) values (?, ?, 1, ?, 0, ?)"),
            { i + 1, QStringLiteral("Theke %1").arg(i + 1), scales.address(i), i == 1 ? 2 : 1 });
    }
    // The targets are read back from WAG. The port is set afterwards because every scale listens
    // on the ManyScales port.
    QList<transfer::ScaleTarget> list = transfer::ReadScaleTargets(data);
    QCOMPARE(list.size(), 3);
    for (auto& target : list) {
        target.port = scales.port();
    }
    transfer::ScaleConnectionPool pool;
    configure(pool);
    transfer::ScalesTransfer transfer(pool, data, context(), logTarget());
    QVERIFY(transfer.Build(QStringLiteral("D01;"), list, {}, [](const QString&, int) {}));
    transfer.Send();
    QVERIFY(transfer.allComplete());
    // Scales 1 and 3 share keyboard 1 and get identical records. Scale 2 gets the same number of
    // records, but different ones.
    QCOMPARE(scales.stored(0), scales.stored(2));
    QCOMPARE(scales.stored(1).size(), scales.stored(0).size());
    QVERIFY(scales.stored(1) != scales.stored(0));
    // Filtering on scale number 2 finds its single row, which carries the name stored in WAG.
    QCOMPARE(logRows({ 2, {}, {}, false }).size(), 1);
    QCOMPARE(logRows({ 2, {}, {}, false }).first().scaleName, QStringLiteral("Theke 2"));
}

void TestManyScales::salesOfSeveralScalesAtOnceStayApart()
{
    // Each scale has its own receipts; sent in small pieces they arrive interleaved.
    QTemporaryDir sales;
    QHash<QString, QStringList> linesOf;
    for (int i = 0; i < 3; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(60 + i);
        QStringList lines;
        for (int r = 0; r < 6; ++r) {
            // Each scale gets six LY lines numbered apart from the other scales' lines, plus one
            // LQ line: seven lines, the count checked later.
            lines << LY(100 * (i + 1) + r, 0, 1000 + r, Art { 10 + i, 1, '0', 500, 500, 1 });
        }
        lines << LQ(1, 1000);
        linesOf.insert(address, lines);
        QFile file(sales.filePath(address + QStringLiteral(".txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The lines are written as Latin-1 with CRLF endings into a file named after the scale's
        // address, the name that "%a.txt" below resolves to.
        file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    }
    ManyScales scales;
    const quint16 back = FreePort();
    // The same back port goes to the scales and to ReceiveFromScales.
    QVERIFY2(
        scales.start(60, 3, FreeScalePort(), m_store->path(),
            { QStringLiteral("--sales"), sales.filePath(QStringLiteral("%a.txt")), QStringLiteral("--chunk"),
                QStringLiteral("77"), QStringLiteral("--back-port"), QString::number(back) }),
        qPrintable(scales.error()));
    // A fourth scale is switched off, a fifth answers too late.
    QTemporaryDir lateStore;
    ManyScales late;
    // The late scale answers only after 8000 while ReceiveFromScales gets 4000, so it must be
    // given up before it answers.
    QVERIFY2(late.start(71, 1, scales.port(), lateStore.path(),
                 { QStringLiteral("--sales"), sales.filePath(scales.address(0) + QStringLiteral(".txt")),
                     QStringLiteral("--fault"), QStringLiteral("late"), QStringLiteral("--late-ms"),
                     QStringLiteral("8000"), QStringLiteral("--back-port"), QString::number(back) }),
        qPrintable(late.error()));
    QList<transfer::ScaleTarget> list = targets(scales, 3);
    transfer::ScaleTarget off;
    off.address = QStringLiteral("127.0.0.70");
    off.port = scales.port();
    list << off;
    off.address = late.address(0);
    list << off;
    transfer::SalesIntake intake(*m_demo->state);
    datastore::Database& salesDb = *m_demo->state->dbs.sales.get();
    salesDb.execute(QStringLiteral("delete from TRANS"));
    QStringList messages;
    QElapsedTimer clock;
    clock.start();
    const auto received = transfer::ReceiveFromScales(list, intake, scales.port(), back,
        m_demo->state->dbs.sys.get(), 4000, [&messages](const QString& m, int) { messages << m; });
    // The late one is given up at the time limit; nothing waits for it beyond.
    QVERIFY(clock.elapsed() < 7000);
    QCOMPARE(received.size(), 5);
    QVERIFY(received[4].requested);
    QVERIFY(!received[4].closed);
    QVERIFY(!received[4].complete);
    QVERIFY(!received[4].problem.isEmpty());
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(received[i].complete, qPrintable(messages.join(QLatin1Char('\n'))));
        QCOMPARE(received[i].lines, 7);
    }
    QVERIFY(!received[3].requested);
    QVERIFY(!received[3].complete);
    QVERIFY(messages.join(QLatin1Char('\n')).contains(QStringLiteral("127.0.0.70")));
    // Every scale's lines whole and together, in its own order.
    QStringList stored;
    auto rs = salesDb.openRecordset(
        QStringLiteral("select T1 from TRANS order by ID"), datastore::RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        stored << rs->value(0).toString();
    }
    // That is 3 scales × 7 lines = 21; the switched-off and the late scale add nothing.
    QCOMPARE(stored.size(), 21);
    for (int i = 0; i < 3; ++i) {
        const QStringList expected = linesOf.value(scales.address(i));
        // Finding a scale's first line and comparing the following seven checks that its lines are
        // stored together and in order despite the interleaving.
        const qsizetype at = stored.indexOf(expected.first());
        QVERIFY(at >= 0);
        QCOMPARE(stored.mid(at, expected.size()), expected);
    }
}

void TestManyScales::logRotatesFiltersAndComesWithTheStructureUpdate()
{
    datastore::Database& sys = *m_demo->state->dbs.sys.get();
    // A system database from before the log gets it through the structure update.
    sys.dropTable(QStringLiteral("TransferLog"));
    sys.execute(QStringLiteral("delete from XUP"));
    datastore::StructureUpdate update;
    bool backupOffered = false;
    update.setBackupCallback([&backupOffered] { backupOffered = true; });
    QVERIFY(update.updateSystem(sys).ok);
    QVERIFY(sys.hasTable(QStringLiteral("TransferLog")));
    QCOMPARE(datastore::StructureUpdate::RecordedVersion(sys), datastore::StructureUpdate::SystemVersion);

    transfer::TransferJobLog log(sys);
    const QDate today(2026, 6, 15);
    QList<transfer::TransferLogEntry> entries;
    // The entries are 400, 366, 364, 10 and 0 days old. rotate(365) removes the two older than 365
    // days and keeps 364 as the oldest.
    for (const auto& [days, scale, result] : { std::tuple { 400, 1, 0 }, std::tuple { 366, 2, 1 },
             std::tuple { 364, 1, 1 }, std::tuple { 10, 2, 2 }, std::tuple { 0, 1, 0 } }) {
        transfer::TransferLogEntry e;
        e.started = QDateTime(today.addDays(-days), QTime(10, 30));
        e.scaleNo = scale;
        e.result = transfer::TransferLogResult(result);
        // Rows with a nonzero result carry an error holding a quote and an SQL comment. It must
        // read back unchanged and leave the table in place.
        e.error = result ? QStringLiteral("x'; drop table TransferLog; --") : QString();
        e.workstation = QStringLiteral("office");
        entries << e;
    }
    QVERIFY2(log.add(entries), qPrintable(log.error()));
    QCOMPARE(log.read().size(), 5);
    QCOMPARE(log.rotate(365, today), 2);
    const auto kept = log.read();
    QCOMPARE(kept.size(), 3);
    QCOMPARE(kept.first().started.date(), today);
    QCOMPARE(kept.last().started.date(), today.addDays(-364));
    // The kept rows are 364 days (scale 1, result 1), 10 days (scale 2, result 2) and today (scale
    // 1, result 0). Scale 1 gives 2 rows and failed-only gives 2, so results 1 and 2 both count as
    // failed. From ten days back gives 2 and up to yesterday gives 2, so both date bounds include
    // their day.
    QCOMPARE(log.read({ 1, {}, {}, false }).size(), 2);
    QCOMPARE(log.read({ -1, {}, {}, true }).size(), 2);
    QCOMPARE(log.read({ -1, today.addDays(-10), {}, false }).size(), 2);
    QCOMPARE(log.read({ -1, {}, today.addDays(-1), false }).size(), 2);
    QCOMPARE(log.read({ 2, {}, {}, true }).first().error, QStringLiteral("x'; drop table TransferLog; --"));
    // A day count of 0 removes nothing rather than everything.
    QCOMPARE(log.rotate(0, today), 0);
    QCOMPARE(log.read().size(), 3);
}

namespace {

/// Stands in for the main window while it lives: keeps what the status line shows.
struct StatusLine : shell::MainServicesProvider
{
    // It registers itself on construction and unregisters on destruction, so its lifetime bounds
    // what it records.
    StatusLine() { shell::RegisterMainServices(this); }
    ~StatusLine() override { shell::RegisterMainServices(nullptr); }
    void setTopForm(int) override { }
    void fitToMainWindow(QWidget*) override { }
    // Empty texts are ignored, so text keeps the last non-empty status shown.
    void showStatus(const QString& t) override
    {
        if (!t.isEmpty()) {
            text = t;
        }
    }
    void showChild(QWidget* w) override { w->show(); }
    QWidget* widget() override { return nullptr; }
    void endProgram() override { }
    int statusBarHeight() const override { return 0; }
    QRect clientAreaRect() const override { return {}; }
    QString text;
};

} // namespace

void TestManyScales::windowShowsARowPerScaleAndRetries()
{
    ManyScales scales;
    QVERIFY2(scales.start(2, 3, FreeScalePort(), m_store->path()), qPrintable(scales.error()));
    shell::AppState& state = *m_demo->state;
    datastore::Database& data = *state.dbs.data.get();
    data.execute(QStringLiteral("delete from WAG"));
    for (int i = 0; i < 3; ++i) {
        data.execute(QStringLiteral("insert into WAG (F1, F2, F3, F4, F5, F6) values (?, ?, 1, ?, 0, 1)"),
            { i + 1, QStringLiteral("Theke %1").arg(i + 1), scales.address(i) });
    }
    state.settings.scalePort = scales.port();
    state.settings.backPort = FreePort();
    // Index 1 ("Theke 2") is off for the first send, so only its row fails and the message names
    // it.
    QVERIFY(scales.switchScale(1, false));

    transfer::frmUpdate window(state, 0);
    window.resize(1100, 700);
    window.show();
    // The window's own pool gets the same short pauses and timeout as the other tests.
    configure(window.scalePool());
    QVERIFY(window.tickAction(QStringLiteral("D05u")));
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(window.tickScale(i));
    }
    window.Toolbar1_ButtonClick(QStringLiteral("send"));

    QTreeWidget* rows = window.scaleRows();
    QVERIFY(rows->isVisible());
    QCOMPARE(rows->topLevelItemCount(), 3);
    // Column 2 holds the result text, 4935 for completed rows and 4936 for the failed one. The
    // failed row's tooltip carries its problem.
    QCOMPARE(rows->topLevelItem(0)->text(2), shell::GetResText(4935));
    QCOMPARE(rows->topLevelItem(1)->text(2), shell::GetResText(4936));
    QCOMPARE(rows->topLevelItem(2)->text(2), shell::GetResText(4935));
    QVERIFY(!rows->topLevelItem(1)->toolTip(2).isEmpty());
    QVERIFY(window.messageText().contains(QStringLiteral("2 Theke 2")));
    auto* retry = window.findChild<QPushButton*>(QStringLiteral("CommandRetry"));
    QVERIFY(retry && retry->isVisible());
    QVERIFY(changed() > 0);
    // Captions in the program language, and room for the retry button's whole caption.
    QCOMPARE(rows->headerItem()->text(0), shell::GetResText(4543));
    QCOMPARE(rows->headerItem()->text(3), shell::GetResText(4995));
    // no heading and no scale's name is cut
    for (int c = 0; c < rows->columnCount(); ++c) {
        const QFontMetrics fm = rows->header()->fontMetrics();
        QVERIFY2(rows->columnWidth(c) >= fm.horizontalAdvance(rows->headerItem()->text(c)),
            qPrintable(rows->headerItem()->text(c)));
        for (int r = 0; r < rows->topLevelItemCount(); ++r) {
            QVERIFY2(
                rows->columnWidth(c) >= rows->fontMetrics().horizontalAdvance(rows->topLevelItem(r)->text(c)),
                qPrintable(rows->topLevelItem(r)->text(c)));
        }
    }
    QCOMPARE(retry->text(), shell::GetResText(4940));
    QVERIFY(retry->width() >= retry->sizeHint().width());

    QVERIFY(scales.switchScale(1, true));
    // It is created only now, so text holds nothing from the first round.
    StatusLine status;
    QTest::mouseClick(retry, Qt::LeftButton);
    QCOMPARE(rows->topLevelItem(1)->text(2), shell::GetResText(4935));
    QVERIFY(window.scalesTransfer()->allComplete());
    QCOMPARE(changed(), 0);
    QVERIFY(!retry->isVisible());
    // the status line tells of the retry that went through, not of the round before
    const QString failure = shell::GetResText(4992).section(QStringLiteral("%1"), 0, 0).trimmed();
    QVERIFY2(!status.text.contains(failure), qPrintable(status.text));
    QVERIFY2(status.text.contains(shell::GetResText(4913).section(QStringLiteral("%1"), 0, 0).trimmed()),
        qPrintable(status.text));
    QCOMPARE(scales.stored(1), scales.stored(0));
    QCOMPARE(logRows().size(), 4);

    // One scale alone goes the single connection's way, and is logged all the same.
    window.scaleConnection().setRecordPause(2);
    QVERIFY(window.tickAction(QStringLiteral("D02")));
    QVERIFY(window.tickScale(3));
    window.Toolbar1_ButtonClick(QStringLiteral("send"));
    QVERIFY2(window.lastSend().outcome.complete, qPrintable(window.messageText()));
    const auto logged = logRows();
    QCOMPARE(logged.size(), 5);
    // The newest row is this send to scale 3, with its WAG name and the handed count of the single
    // connection.
    QCOMPARE(logged.first().scaleNo, 3);
    QCOMPARE(logged.first().scaleName, QStringLiteral("Theke 3"));
    QCOMPARE(logged.first().result, transfer::TransferLogResult::Ok);
    QCOMPARE(logged.first().sent, window.lastSend().outcome.handed);
}

void TestManyScales::logWindowFiltersAndPrints()
{
    transfer::TransferJobLog log(*m_demo->state->dbs.sys.get());
    QList<transfer::TransferLogEntry> entries;
    for (int i = 0; i < 6; ++i) {
        transfer::TransferLogEntry e;
        // There are six entries a minute apart, cycling over scales 1..3 and addresses .2 to .4.
        // Only index 4 failed, with 12 of 40 sent.
        e.started = QDateTime::currentDateTime().addSecs(-60 * i);
        e.scaleNo = 1 + i % 3;
        e.address = QStringLiteral("127.0.0.%1").arg(2 + i % 3);
        e.actions = QStringLiteral("D01;D05u");
        e.records = 40;
        e.sent = i == 4 ? 12 : 40;
        e.milliseconds = 4200;
        e.result = i == 4 ? transfer::TransferLogResult::Failed : transfer::TransferLogResult::Ok;
        e.error = i == 4 ? QStringLiteral("dropped") : QString();
        entries << e;
    }
    QVERIFY(log.add(entries));

    transfer::frmTransferLog window(*m_demo->state);
    window.resize(1100, 600);
    window.show();
    QCOMPARE(window.grid()->rowCount(), 6);
    QCOMPARE(window.grid()->value(0, QStringLiteral("ScaleNo")).toInt(), 1);
    // The failed box toggles a failed-only filter. The first click leaves the one failed row,
    // styled Failed; the second click removes the filter again.
    QTest::mouseClick(window.failedBox(), Qt::LeftButton);
    QCOMPARE(window.grid()->rowCount(), 1);
    QCOMPARE(window.grid()->value(0, QStringLiteral("Error")).toString(), QStringLiteral("dropped"));
    QCOMPARE(window.grid()->rowStyleName(0), QStringLiteral("Failed"));
    QCOMPARE(window.grid()->displayText(QStringLiteral("Result"), 1), shell::GetResText(4936));
    QTest::mouseClick(window.failedBox(), Qt::LeftButton);
    // Scale 3 between yesterday and today matches entries 2 and 5. A range entirely in the future
    // matches none.
    window.setFilter({ 3, QDate::currentDate().addDays(-1), QDate::currentDate(), false });
    QCOMPARE(window.grid()->rowCount(), 2);
    window.setFilter({ -1, QDate::currentDate().addDays(1), QDate::currentDate().addDays(2), false });
    QCOMPARE(window.grid()->rowCount(), 0);

    window.setFilter({ -1, QDate::currentDate().addDays(-1), QDate::currentDate(), false });
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("log.pdf"));
    QVERIFY(window.grid()->printToPdf(pdf, shell::GetResText(4934), { 10, 10, 10, 10 }, true));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF starts with "%PDF-", and more than 1000 bytes shows a page with content was written.
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(file.size() > 1000);
    // on paper every figure of the log is whole, in either orientation
    for (const bool landscape : { false, true }) {
        const QString page = dir.filePath(QStringLiteral("log-%1.pdf").arg(landscape));
        QVERIFY(
            window.grid()->printToPdf(page, shell::GetResText(4934), { 12.7, 12.7, 12.7, 12.7 }, landscape));
        const QStringList cut = testsupport::CutFigures(*window.grid(), page);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
    }
}

QTEST_MAIN(TestManyScales)
#include "tst_manyscales.moc"
