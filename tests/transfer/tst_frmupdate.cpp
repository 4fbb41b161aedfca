/*
 * Drives the frmUpdate transfer window the way a user would, through its toolbar keys and the tick
 * helpers. The tests then check the action and scale lists, the toolbar state, the message frame
 * and the change flags in the database. Each test gets fresh demo data in init, and a message hook
 * answers Ok so no modal box can block. Cleanup removes both. Tests that send traffic start a
 * SimulatorProcess listening on a local port and point scale 1 at 127.0.0.1. FreePort is used
 * wherever nothing must answer. A second constructor argument of 1 gives the export-only window; 0
 * gives the normal one.
 */
#include "SimulatorProcess.h"
#include "TransportFixture.h"

#include "datastore/Recordset.h"
#include "shell/gui/MessageBox.h"
#include "transfer/gui/frmUpdate.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace kavrel;
using namespace kavrel::testfixtures;
using transfer::frmUpdate;

namespace {

// An action's code is the first ';'-separated part of its item's UserRole data. For example, data
// "D05;x" yields "D05".
QStringList Codes(QTreeWidget* list)
{
    QStringList codes;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        codes << list->topLevelItem(i)->data(0, Qt::UserRole).toString().section(QLatin1Char(';'), 0, 0);
    }
    return codes;
}

} // namespace

class TestFrmUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportModeListsExportActionsOnly();
    void connectionsChooseTheActions_data();
    void connectionsChooseTheActions();
    void sendNeedsAScaleAfterTheActions();
    void messageBoxModes_data();
    void messageBoxModes();
    void exportWritesTheChosenDatFile();
    void sendsToTheSimulatorAndClearsFlags();
    void lbsWritesTheServerFile_data();
    void lbsWritesTheServerFile();
    void receiveActionWinsOverSendActions();
    void keyboardPanel();
    void toolbarSaysWhatEachButtonDoes();
    void exitProcessesTheReceivedLines();

private:
    std::unique_ptr<DemoData> m_demo;
};

void TestFrmUpdate::init()
{
    m_demo = std::make_unique<DemoData>();
    QVERIFY(m_demo->opened);
    // lbsWritesTheServerFile shows that stdPort 2 makes the window open with lbs checked. Every
    // other test starts from 3.
    m_demo->state->settings.stdPort = 3;
    // Answers Ok to every message box, so a send or an exit never waits for a user.
    shell::SetMsgHook([](const shell::ShownMessage&) { return shell::MsgAnswer::Ok; });
}

void TestFrmUpdate::cleanup()
{
    shell::SetMsgHook({});
    m_demo.reset();
}

void TestFrmUpdate::exportModeListsExportActionsOnly()
{
    // In export mode only these five actions are listed, in this order. The scale list, keyboard
    // and TX are hidden. Send stays disabled until an action is ticked, and a ticked item is drawn
    // bold.
    frmUpdate window(*m_demo->state, 1);
    QCOMPARE(Codes(window.actionList()), (QStringList { "D05", "D02", "D14", "D99", "D01" }));
    QVERIFY(!window.scaleList()->isVisibleTo(&window));
    QVERIFY(!window.toolbarAction(QStringLiteral("keyboard"))->isVisible());
    QVERIFY(!window.toolbarAction(QStringLiteral("TX"))->isVisible());
    QCOMPARE(window.toolbarAction(QStringLiteral("send"))->text(), shell::GetResText(4055));
    QVERIFY(!window.toolbarAction(QStringLiteral("send"))->isEnabled());
    QVERIFY(window.tickAction(QStringLiteral("D05")));
    QVERIFY(window.toolbarAction(QStringLiteral("send"))->isEnabled());
    QVERIFY(window.actionList()->topLevelItem(0)->font(0).bold());
    window.tickAction(QStringLiteral("D05"), false);
    QVERIFY(!window.toolbarAction(QStringLiteral("send"))->isEnabled());
}

void TestFrmUpdate::toolbarSaysWhatEachButtonDoes()
{
    frmUpdate window(*m_demo->state, 0);
    // in the program's language, never a word of another one
    QCOMPARE(window.toolbarAction(QStringLiteral("keyboard"))->text(), shell::GetResText(4054));
    QCOMPARE(window.toolbarAction(QStringLiteral("exit"))->text(), shell::GetResText(4797));
    QCOMPARE(window.toolbarAction(QStringLiteral("send"))->text(), shell::GetResText(1232));
    QCOMPARE(window.toolbarAction(QStringLiteral("help"))->text(), shell::GetResText(1116));
    QVERIFY(window.toolbarAction(QStringLiteral("keyboard"))->text() != QLatin1String("Keyboard"));
}

void TestFrmUpdate::connectionsChooseTheActions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("receiveListed");
    QTest::addColumn<bool>("networkOnlyListed");
    QTest::addColumn<bool>("keyboard");
    // With lbs, neither Z01 nor D22 is listed and the keyboard stays disabled. Ethernet and RS-232
    // list both and enable it.
    QTest::newRow("LBS") << "lbs" << false << false << false;
    QTest::newRow("Ethernet") << "ip" << true << true << true;
    QTest::newRow("RS-232") << "rs" << true << true << true;
}

void TestFrmUpdate::connectionsChooseTheActions()
{
    QFETCH(QString, key);
    QFETCH(bool, receiveListed);
    QFETCH(bool, networkOnlyListed);
    QFETCH(bool, keyboard);
    // Set before the window is built, as in keyboardPanel.
    m_demo->state->settings.flags = 64;
    frmUpdate window(*m_demo->state, 0);
    window.Toolbar1_ButtonClick(key);
    const QStringList codes = Codes(window.actionList());
    QCOMPARE(codes.contains(QStringLiteral("Z01")), receiveListed);
    QCOMPARE(codes.contains(QStringLiteral("D22")), networkOnlyListed);
    QVERIFY(codes.contains(QStringLiteral("D05u")));
    QVERIFY(!codes.contains(QStringLiteral("D55u"))); // scale model 1 keeps its articles in D05
    QCOMPARE(window.toolbarAction(QStringLiteral("keyboard"))->isEnabled(), keyboard);
    QVERIFY(window.toolbarAction(key)->isChecked());
    // The demo data has exactly one scale.
    QCOMPARE(window.scaleList()->topLevelItemCount(), 1);
}

void TestFrmUpdate::sendNeedsAScaleAfterTheActions()
{
    frmUpdate window(*m_demo->state, 0);
    QAction* send = window.toolbarAction(QStringLiteral("send"));
    // Send needs at least one ticked action and a ticked scale. Ticking a further action disables
    // it again until the scale is ticked anew, as the untick and retick below show.
    QVERIFY(window.tickAction(QStringLiteral("D05u")));
    QVERIFY(!send->isEnabled());
    QVERIFY(window.tickScale(1));
    QVERIFY(send->isEnabled());
    QVERIFY(window.tickAction(QStringLiteral("D02")));
    QVERIFY(!send->isEnabled());
    window.tickScale(1, false);
    window.tickScale(1, true);
    QVERIFY(send->isEnabled());
}

void TestFrmUpdate::messageBoxModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    // The first call always uses mode 1. The second call's mode decides the result: 0 adds a new
    // line, 1 replaces, 2 keeps the old text, 3 appends directly, and 4 replaces the last five
    // characters, so "12345" becomes "next".
    QTest::newRow("0 new line") << 0 << "first line 12345\nnext";
    QTest::newRow("1 replace") << 1 << "next";
    QTest::newRow("2 only show") << 2 << "first line 12345";
    QTest::newRow("3 append") << 3 << "first line 12345next";
    QTest::newRow("4 replace the last five") << 4 << "first line next";
}

void TestFrmUpdate::messageBoxModes()
{
    QFETCH(int, mode);
    QFETCH(QString, expected);
    frmUpdate window(*m_demo->state, 0);
    window.show();
    window.ShowMsg(QStringLiteral("first line 12345"), 1);
    window.ShowMsg(QStringLiteral("next"), mode);
    QCOMPARE(window.messageText(), expected);
    QVERIFY(window.messageFrameVisible());
}

void TestFrmUpdate::exportWritesTheChosenDatFile()
{
    frmUpdate window(*m_demo->state, 1);
    QTemporaryDir dir;
    // The chooser returns "stock.old.txt", yet the check expects "stock.dat" in the same
    // directory.
    window.setExportFileChooser([&dir] { return dir.filePath(QStringLiteral("stock.old.txt")); });
    QVERIFY(window.tickAction(QStringLiteral("D05")));
    window.Toolbar1_ButtonClick(QStringLiteral("send"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("stock.dat"))));
    QVERIFY(window.lastSend().job.records > 0);
    // An export sends nothing, so the change flags stay.
    QVERIFY(
        m_demo->state->dbs.data->scalar(QStringLiteral("select count(*) from D05 where [Update]=1")).toInt()
        > 0);
    QVERIFY(window.toolbarAction(QStringLiteral("send"))->isEnabled() == false); // the lists were cleared
}

void TestFrmUpdate::sendsToTheSimulatorAndClearsFlags()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start({}), qPrintable(sim.error()));
    shell::AppState& state = *m_demo->state;
    // Scale 1 goes to the simulator on loopback. The back port is a free port with no listener.
    state.dbs.data->execute(QStringLiteral("update WAG set F4='127.0.0.1' where F1=1"));
    state.settings.scalePort = sim.port();
    state.settings.backPort = FreePort();
    frmUpdate window(state, 0);
    window.resize(1000, 700);
    window.show();
    window.scaleConnection().setRecordPause(5);
    QVERIFY(window.tickAction(QStringLiteral("D05u")));
    QVERIFY(window.tickScale(1));
    window.Toolbar1_ButtonClick(QStringLiteral("send"));

    // On failure, the window's message text is printed as the reason.
    QVERIFY2(window.lastSend().outcome.complete, qPrintable(window.messageText()));
    QVERIFY(window.lastSend().flagsCleared);
    QCOMPARE(state.dbs.data->scalar(QStringLiteral("select count(*) from D05 where [Update]=1")).toInt(), 0);
    QVERIFY(!window.messageFrameVisible());
    QCOMPARE(window.toolbarAction(QStringLiteral("TX"))->text(), QStringLiteral("TX"));
    QVERIFY(window.actionList()->topLevelItem(0)->checkState(0) == Qt::Unchecked);
    // The simulator must report that every record arrived without framing errors.
    QVERIFY(sim.waitFor(QStringLiteral("framing errors 0")));
}

void TestFrmUpdate::lbsWritesTheServerFile_data()
{
    QTest::addColumn<bool>("scaleListens");
    QTest::newRow("scale reachable") << true;
    QTest::newRow("scale unreachable") << false;
}

void TestFrmUpdate::lbsWritesTheServerFile()
{
    QFETCH(bool, scaleListens);
    SimulatorProcess sim;
    shell::AppState& state = *m_demo->state;
    state.dbs.data->execute(QStringLiteral("update WAG set F4='127.0.0.1' where F1=1"));
    if (scaleListens) {
        QVERIFY2(sim.start({}), qPrintable(sim.error()));
        state.settings.scalePort = sim.port();
    } else {
        // A free port with no listener gives the unreachable case.
        state.settings.scalePort = FreePort();
    }
    state.settings.backPort = FreePort();
    // Makes lbs the checked connection when the window opens, which is verified below.
    state.settings.stdPort = 2;
    frmUpdate window(state, 0);
    window.show();
    QVERIFY(window.toolbarAction(QStringLiteral("lbs"))->isChecked());
    QVERIFY(window.tickAction(QStringLiteral("D05u")));
    QVERIFY(window.tickScale(1));
    window.Toolbar1_ButtonClick(QStringLiteral("send"));

    // The records go into the file of the cable server, not over the network.
    QFile output(QDir(state.programPath).filePath(QStringLiteral("Output.txt")));
    QVERIFY(output.open(QIODevice::ReadOnly));
    // The file ends with '\n', so the split leaves an empty last element, and takeLast confirms
    // it. Each record then still ends with '\r', which is counted in its size.
    QList<QByteArray> records = output.readAll().split('\n');
    QCOMPARE(records.takeLast(), QByteArray());
    int articles = 0;
    for (const QByteArray& record : std::as_const(records)) {
        QCOMPARE(record.size(), record.startsWith("XB") ? 129 : 131); // ingredient texts are shorter
        QVERIFY(record.endsWith('\r'));
        // Records with "L2" at bytes 2..3 are counted, and at least one must be present.
        articles += record.mid(2, 2) == "L2" ? 1 : 0;
    }
    QVERIFY(articles > 0);
    QVERIFY(window.lbsFrame()->isVisible());
    QVERIFY(!window.toolbarAction(QStringLiteral("send"))->isEnabled());

    // "OK" clears the change flags only when the scale connection had come up.
    QDeadlineTimer settle(2000);
    // Polls every 20 ms for up to 2 s, and only when the simulator listens, so lbsOk sees a
    // connected scale.
    while (scaleListens && !window.scaleConnection().Connected() && !settle.hasExpired()) {
        QTest::qWait(20);
    }
    window.lbsOk();
    QVERIFY(!window.lbsFrame()->isVisible());
    const int changed
        = state.dbs.data->scalar(QStringLiteral("select count(*) from D05 where [Update]=1")).toInt();
    // The change flags are cleared exactly when the scale was reachable.
    QCOMPARE(changed == 0, scaleListens);
    QVERIFY(window.actionList()->topLevelItem(0)->checkState(0) == Qt::Unchecked);
}

void TestFrmUpdate::receiveActionWinsOverSendActions()
{
    // Nobody listens: the request cannot go out, and the send actions are not run.
    shell::AppState& state = *m_demo->state;
    state.dbs.data->execute(QStringLiteral("update WAG set F4='127.0.0.1' where F1=1"));
    state.settings.scalePort = FreePort();
    state.settings.backPort = FreePort();
    // Removed first, so the check below shows the file was not written by this run.
    QFile::remove(QDir(state.programPath).filePath(QStringLiteral("tx.txt")));
    frmUpdate window(state, 0);
    window.show();
    QVERIFY(window.tickAction(QStringLiteral("D02")));
    QVERIFY(window.tickAction(QStringLiteral("Z01")));
    QVERIFY(window.tickScale(1));
    window.Toolbar1_ButtonClick(QStringLiteral("send"));
    // Z01 is chosen as the receive code even though D02 was ticked first, and no request stays
    // pending.
    QCOMPARE(window.ReceiveCode(), QStringLiteral("Z01"));
    QVERIFY(window.PendingRequest().isEmpty());
    QVERIFY(!QFile::exists(QDir(state.programPath).filePath(QStringLiteral("tx.txt"))));
    QVERIFY(window.messageText().contains(shell::GetResText(4903)));
    QVERIFY(window.messageFrameVisible());
}

void TestFrmUpdate::keyboardPanel()
{
    m_demo->state->settings.flags = 64;
    frmUpdate window(*m_demo->state, 0);
    window.resize(1000, 700);
    window.show();
    window.Toolbar1_ButtonClick(QStringLiteral("keyboard"));
    QVERIFY(window.keyboardPanel()->isVisible());
    // Clicking Key61 and Key1, then Key45 followed by KBBack, leaves codes "6101". Key45 is taken
    // back, and text "[Q] [Esc] " shows that Key1 is Esc.
    auto* key61 = window.keyboardPanel()->findChild<QPushButton*>(QStringLiteral("Key61"));
    QVERIFY(key61);
    QCOMPARE(key61->text(), QStringLiteral("Q"));
    QTest::mouseClick(key61, Qt::LeftButton);
    QTest::mouseClick(
        window.keyboardPanel()->findChild<QPushButton*>(QStringLiteral("Key1")), Qt::LeftButton);
    QTest::mouseClick(
        window.keyboardPanel()->findChild<QPushButton*>(QStringLiteral("Key45")), Qt::LeftButton);
    QTest::mouseClick(
        window.keyboardPanel()->findChild<QPushButton*>(QStringLiteral("KBBack")), Qt::LeftButton);
    QCOMPARE(window.typedKeys().typedCodes(), QStringLiteral("6101"));
    QCOMPARE(window.typedKeys().typedText(), QStringLiteral("[Q] [Esc] "));
    // Codes from 100 on do not fit the record's two digits.
    QVERIFY(!window.keyboardPanel()->findChild<QPushButton*>(QStringLiteral("Key104"))->isEnabled());
    QTest::mouseClick(
        window.keyboardPanel()->findChild<QPushButton*>(QStringLiteral("KBCancel")), Qt::LeftButton);
    // KBCancel hides the panel but keeps the two typed keys.
    QVERIFY(!window.keyboardPanel()->isVisible());
    QCOMPARE(window.typedKeys().count(), 2);
}

void TestFrmUpdate::exitProcessesTheReceivedLines()
{
    shell::AppState& state = *m_demo->state;
    // TRANS is emptied first, so the ticket total comes only from the single line inserted here.
    state.dbs.sales->execute(QStringLiteral("delete * from TRANS"));
    state.dbs.sales->execute(QStringLiteral("insert into TRANS (T1, Done) values (?, 0)"),
        { LY(900, 0, 500, { 1, 100, '0', 500, 500, 1 }) });
    // Created with new and watched through QPointer, because exit deletes the window with deferred
    // deletion. Sending the DeferredDelete events must leave the pointer null.
    QPointer<frmUpdate> window = new frmUpdate(state, 0);
    window->show();
    window->Toolbar1_ButtonClick(QStringLiteral("exit"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
    // Exiting must turn the inserted line into a TICKET row with total 5.0.
    QCOMPARE(state.dbs.sales->scalar(QStringLiteral("select Total from TICKET where TicketNo=240305000900"))
                 .toDouble(),
        5.0);
}

QTEST_MAIN(TestFrmUpdate)
#include "tst_frmupdate.moc"
