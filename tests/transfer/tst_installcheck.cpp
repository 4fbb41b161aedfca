/*
 * Tests the installation-check helpers and the frmComm dialog built on them. The helpers covered
 * are address normalisation, finding a hardware address in an ARP-style table file, refusing or
 * sending a ping, and the per-model settings rows read from W500. Data-driven slots pair a `_data`
 * table with a test function that takes each row through QFETCH. The settings and window tests
 * open demo data through testfixtures::DemoData and update W500 before reading it, so the statuses
 * they expect depend on that update. The window test drives the dialog in a fixed order:
 * construction from pickRequest, clipboard (which runs the check), check, key filtering,
 * normalisation and finish.
 */
#include "transfer/InstallCheck.h"
#include "transfer/gui/frmComm.h"

#include "TransportFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::transfer;

class TestInstallCheck : public QObject
{
    Q_OBJECT
private slots:
    void normaliseAddress_data();
    void normaliseAddress();
    void hardwareAddress_data();
    void hardwareAddress();
    void pingRefusesAddressesWithoutSending_data();
    void pingRefusesAddressesWithoutSending();
    void pingLoopback();
    void settingsRows();
    void window();
};

void TestInstallCheck::normaliseAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("valid");
    QTest::newRow("complete") << "192.168.1.5"
                              << "192.168.1.5" << true;
    QTest::newRow("missing parts count 0") << "10.0"
                                           << "10.0.0.0" << true;
    QTest::newRow("empty") << ""
                           << "0.0.0.0" << true;
    QTest::newRow("leading zeros") << "010.001.1.1"
                                   << "10.1.1.1" << true;
    QTest::newRow("fifth part dropped") << "1.2.3.4.5"
                                        << "1.2.3.4" << true;
    // A part above 255 is shown as "?" in its own place while the other parts stay, and the whole
    // address turns invalid. The next row checks 256, the first value past the limit, in the last
    // position.
    QTest::newRow("part too large") << "300.1.2.3"
                                    << "?.1.2.3" << false;
    QTest::newRow("256 is too large") << "1.2.3.256"
                                      << "1.2.3.?" << false;
}

void TestInstallCheck::normaliseAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, valid);
    const NormalisedAddress a = NormaliseAddress(typed);
    QCOMPARE(a.text, shown);
    QCOMPARE(a.valid, valid);
}

void TestInstallCheck::hardwareAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("line");
    QTest::newRow("scale range") << "192.168.1.5"
                                 << "00-08-EF-12-0A-56"
                                 << "MAC-Adresse: 00-08-EF-12-0A-56 ( ScaleSA_12-0A-56 )";
    QTest::newRow("other maker") << "192.168.1.7"
                                 << "3C-52-82-00-11-22"
                                 << "MAC-Adresse: 3C-52-82-00-11-22";
    QTest::newRow("incomplete entry") << "192.168.1.9"
                                      << ""
                                      << "IP-Adresse: 192.168.1.9 (keine MAC-Adresse gefunden)";
    QTest::newRow("not in the table") << "192.168.1.50"
                                      << ""
                                      << "IP-Adresse: 192.168.1.50 (keine MAC-Adresse gefunden)";
    QTest::newRow("no address") << "0.0.0.0"
                                << ""
                                << "IP-Adresse: 0.0.0.0 (keine MAC-Adresse gefunden)";
}

void TestInstallCheck::hardwareAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, mac);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QFile arp(dir.filePath("arp"));
    QVERIFY(arp.open(QIODevice::WriteOnly));
    // The header line is followed by three entries in lowercase with colons. The expected MACs
    // come back upper-case with dashes. The entry with flags 0x0 yields no MAC, the same as an
    // address that is absent from the table.
    arp.write("IP address       HW type     Flags       HW address            Mask     Device\n"
              "192.168.1.5      0x1         0x2         00:08:ef:12:0a:56     *        eth0\n"
              "192.168.1.7      0x1         0x2         3c:52:82:00:11:22     *        eth0\n"
              "192.168.1.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n");
    arp.close();
    // HardwareAddress reads the path it is given, so the test controls every entry. HardwareLine
    // turns an empty result into the IP-address line and a found one into the MAC line.
    const QString found = HardwareAddress(address, arp.fileName());
    QCOMPARE(found, mac);
    QCOMPARE(HardwareLine(found, address), line);
}

void TestInstallCheck::pingRefusesAddressesWithoutSending_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("garbage") << "waage";
    QTest::newRow("unknown part") << "?.1.2.3";
    QTest::newRow("zero") << "0.0.0.0";
    QTest::newRow("broadcast") << "255.255.255.255";
}

void TestInstallCheck::pingRefusesAddressesWithoutSending()
{
    QFETCH(QString, address);
    // Each address here is refused before anything goes out, yet the result still reports
    // initialised. The code is -1, and the CRLF-joined report shows the unknown response with 0
    // ms.
    const PingResult r = Ping(address);
    QVERIFY(r.initialised);
    QCOMPARE(r.code, -1);
    QCOMPARE(PingReport(address, r),
        "Address to Ping: " + address
            + "\r\nRaw ICMP code: -1\r\nPing Response Message : Unknown Response\r\nTime : 0 ms");
}

void TestInstallCheck::pingLoopback()
{
    const PingResult r = Ping("127.0.0.1");
    // Without an ICMP socket or a ping program, initialised is false and the test is skipped
    // rather than failed.
    if (!r.initialised) {
        QSKIP("neither an ICMP socket nor a ping program is available here");
    }
    // Code 0 is the case that PingReport turns into the OK message; loopback must also answer in
    // under a second.
    QCOMPARE(r.code, 0);
    QVERIFY(r.milliseconds >= 0 && r.milliseconds < 1000);
    QVERIFY(PingReport("127.0.0.1", r).contains("Ping Response Message : OK, gefunden!"));
}

void TestInstallCheck::settingsRows()
{
    testfixtures::DemoData demo;
    QVERIFY(demo.opened);
    datastore::Database* data = demo.state->dbs.data.get();
    // The demo row reports the day's movements only; the connection report is off.
    data->execute("update W500 set F2 = 1, F3 = 0, F4 = 0, F5 = 1, F6 = 0");
    // With F2..F6 = 1, 0, 0, 1, 0, the five rows [311]..[315] read OK, ***, ***, OK, OK. The first
    // four therefore show OK for 1 and *** for 0, while the fifth is reversed: F6 = 1 turns it
    // into ***, as checked below.
    const QList<SettingRow> rows = SettingsRows(data, 1);
    QCOMPARE(rows.size(), 5);
    QVERIFY(rows[0].text.startsWith("[311] "));
    QVERIFY(rows[4].text.startsWith("[315] "));
    QCOMPARE(rows[0].status(), "OK");
    QCOMPARE(rows[1].status(), "***");
    QCOMPARE(rows[2].status(), "***");
    QCOMPARE(rows[3].status(), "OK");
    QCOMPARE(rows[4].status(), "OK"); // position 5 must be off

    data->execute("update W500 set F6 = 1");
    QCOMPARE(SettingsRows(data, 1)[4].status(), "***");
    // An unsupported model and an empty W500 both give an empty list, so callers must cope with no
    // rows.
    QVERIFY(SettingsRows(data, 2).isEmpty()); // other models have no such settings
    data->execute("delete from W500");
    QVERIFY(SettingsRows(data, 1).isEmpty());
}

void TestInstallCheck::window()
{
    testfixtures::DemoData demo;
    QVERIFY(demo.opened);
    demo.state->dbs.data.get()->execute("update W500 set F2 = 1, F3 = 0, F4 = 1, F5 = 1, F6 = 0");
    // The last semicolon-separated part is the address the dialog puts into its box; the second
    // part reappears in the clipboard header.
    demo.state->pickRequest = "12;Waage Kasse;1;127.0.0.1";
    frmComm window(*demo.state);
    QCOMPARE(window.addressBox()->text(), "127.0.0.1");
    QVERIFY(window.resultText().isEmpty());
    QVERIFY(window.configurationText().contains("127.0.0.1")); // the loopback interface is listed
    QCOMPARE(window.settingsList()->topLevelItemCount(), 5);
    // Bold marks the *** rows. Row 1 (F3 = 0) is bold and row 0 (OK) is not.
    QCOMPARE(window.settingsList()->topLevelItem(1)->text(1), "***");
    QVERIFY(window.settingsList()->topLevelItem(1)->font(0).bold());
    QVERIFY(!window.settingsList()->topLevelItem(0)->font(0).bold());

    window.copyToClipboard(); // runs the check first
    // Loopback has no ARP entry, so the result shows the IP line and not a MAC line, and the text
    // ends with a newline. The clipboard text starts with a header built from the pickRequest
    // parts and ends with the last settings row and its status, joined by CRLF.
    QVERIFY(window.resultText().contains("IP-Adresse: 127.0.0.1 (keine MAC-Adresse gefunden)"));
    QVERIFY(!window.resultText().contains("MAC-Adresse: 127.0.0.1"));
    QVERIFY(window.resultText().endsWith('\n'));
    const QString clip = window.clipboardText();
    QVERIFY(clip.startsWith("Waage: 127.0.0.1 - Waage Kasse\r\n"));
    QVERIFY(clip.endsWith(window.settingsList()->topLevelItem(4)->text(0) + " : OK\r\n"));

    // A failed ping shows its report in red.
    window.addressBox()->setText("0.0.0.0");
    window.check();
    QVERIFY(window.resultText().startsWith("Address to Ping: 0.0.0.0"));
    QTextCursor start(window.findChild<QTextEdit*>("Text3")->document());
    start.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(start.charFormat().foreground().color(), QColor(Qt::red));

    // Only digits, "." and backspace reach the box; leaving it normalises the address.
    window.show();
    // The setting texts get four fifths of the list, the status the rest.
    QTreeWidget* list = window.settingsList();
    // The test allows slack below four fifths and demands only more than 70% of the viewport. It
    // also requires both columns to fit inside the viewport without scrolling.
    QVERIFY(list->columnWidth(0) > list->viewport()->width() * 7 / 10);
    QVERIFY(list->columnWidth(0) + list->columnWidth(1) <= list->viewport()->width());
    window.addressBox()->setFocus();
    window.addressBox()->clear();
    // The filter drops the 'x' and the 'a', leaving "300.1.2". Normalising then marks 300 as "?",
    // fills the missing fourth part with 0 and paints the text red because the address is invalid.
    QTest::keyClicks(window.addressBox(), "3x00.1a.2");
    QCOMPARE(window.addressBox()->text(), "300.1.2");
    window.normaliseAddress();
    QCOMPARE(window.addressBox()->text(), "?.1.2.0");
    QCOMPARE(window.addressBox()->palette().color(QPalette::Text), QColor(Qt::red));

    window.addressBox()->setText("10.0.0.7");
    // finish is called with a valid address in the box, accepts the dialog and empties
    // pickRequest.
    window.finish();
    QVERIFY(demo.state->pickRequest.isEmpty()); // nothing for the opener to write into its record
    QCOMPARE(window.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestInstallCheck)
#include "tst_installcheck.moc"
