/*
 * A Qt Test suite that drives the import window (frmIEData), the support archive window
 * (frmDBExport) and the about window (frmAbout) through buttons, check boxes and keys, as a user
 * would. Before each test, init builds fresh folders and an AppState, copies template databases
 * into them, opens the data and sys databases, and installs a message hook that records every
 * message. cleanup undoes these steps in reverse order. The windows' file chooser, folder opener
 * and link openers are replaced by lambdas, so no real dialog or outside program starts.
 */
#include "ImportFixture.h"

#include "maintenance/gui/MaintenanceWindows.h"
#include "maintenance/gui/frmAbout.h"
#include "maintenance/gui/frmDBExport.h"
#include "maintenance/gui/frmIEData.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

using namespace kavrel;
using namespace kavrel::maintenance;

namespace {

/// Saves a picture of the window when KAVREL_SCREENSHOT_DIR names a folder (for a look by eye).
void Snapshot(QWidget& window, const QString& name)
{
    // An unset or empty variable means no picture is taken; the result of save is not checked, so
    // a bad folder never fails a test.
    const QString folder = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

/// Stands for the browser: counts the refreshes an import asks for.
class BrowserStandIn : public shell::BrowserServices
{
public:
    BrowserStandIn() { shell::RegisterBrowser(this); }
    ~BrowserStandIn() override { shell::RegisterBrowser(nullptr); }
    void LoadTree() override { ++trees; }
    void LoadGrid(const QString&, const QString&, int) override { ++grids; }
    void ShowSearch(const QString&) override { }
    void Search(int, int, int) override { }
    QString searchBoxText() const override { return {}; }
    // Always reports D05, whatever the import asks the grid to load.
    QString gridTable() const override { return QStringLiteral("D05"); }
    int trees = 0;
    int grids = 0;
};

} // namespace

// The import, support archive and about windows driven as a user drives them.
class TestImportWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void importWindowReadsTheTickedTables();
    void importWindowAsksForATable();
    void importRefreshesTheBrowser_data();
    void importRefreshesTheBrowser();
    void fileDialogOffersEveryFileTheImportReads();
    void archiveWindowRunsAndOffersTheFolder();
    void aboutWindowLinksAndSystemInfo();
    void windowsAreRegistered();

private:
    // Built once per run in initTestCase; the folders and state below are rebuilt for every test.
    std::unique_ptr<testsupport::ImportTemplates> m_templates;
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
    // Filled by the hook set in init and cleared at the start of each test.
    QList<shell::ShownMessage> m_messages;
};

void TestImportWindows::initTestCase()
{
    // Must run before any test, because windowsAreRegistered only checks the names this call adds.
    RegisterMaintenanceWindows();
    m_templates = std::make_unique<testsupport::ImportTemplates>();
}

void TestImportWindows::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<shell::AppState>();
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    m_state->dbs.data.path = m_folders->dataPath() + QStringLiteral("kavrdat.db");
    m_state->dbs.sys.path = m_folders->dataPath() + QStringLiteral("kavrsys.db");
    m_state->dbs.sales.path = m_folders->dataPath() + QStringLiteral("kavrums.db");
    QVERIFY(QFile::copy(m_templates->dataFile(), m_state->dbs.data.path));
    QVERIFY(QFile::copy(m_templates->sysFile(), m_state->dbs.sys.path));
    // The sales database is a copy of the data template and is not opened here; the archive test
    // later deletes this file to get its warning.
    QVERIFY(QFile::copy(m_templates->dataFile(), m_state->dbs.sales.path));
    m_state->dbs.data.openWith();
    m_state->dbs.sys.openWith();
    m_messages.clear();
    // Every message is answered Ok at once, so no modal box can block a test, and each one is kept
    // for the checks.
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages.append(m);
        return shell::MsgAnswer::Ok;
    });
}

void TestImportWindows::cleanup()
{
    // The hook is removed first, and the databases are closed before the state and folders that
    // hold their paths are released.
    shell::SetMsgHook({});
    m_state->dbs.closeAll();
    m_state.reset();
    m_folders.reset();
}

void TestImportWindows::importWindowReadsTheTickedTables()
{
    frmIEData window(*m_state);
    window.show();
    QCOMPARE(window.windowTitle(), shell::GetResText(1068));
    // model 1 lists every code but none of model 3
    QCOMPARE(window.codes(),
        (QStringList { "D02", "D05", "D12", "D13", "D14", "D15", "D16", "D17", "D20", "D24", "D25", "D26",
            "D30", "D31", "D91", "D99", "Dxx", "KAS", "WAG" }));

    const QString file = m_folders->root() + QStringLiteral("/vat.dat");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray record = "00Z600000000"
                        "101000"
                        "202000";
    // The record parts make 24 characters, so 106 '0' bytes are appended to reach 130 before the
    // CRLF.
    record.append(QByteArray(130 - record.size(), '0'));
    f.write(record + "\r\n");
    f.close();

    // tick D12 with the mouse on its check box
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    // Assumes the tree rows follow the order of codes(); if D12 is absent, indexOf gives -1,
    // topLevelItem returns null and the next check fails.
    QTreeWidgetItem* item = list->topLevelItem(int(window.codes().indexOf(QStringLiteral("D12"))));
    QVERIFY(item);
    item->setCheckState(0, Qt::Checked);
    // Replaces the file dialog, so the click imports this file directly.
    window.setFileChooser([&] { return file; });
    auto* import = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    QTest::mouseClick(import, Qt::LeftButton);
    QCOMPARE(window.windowTitle(), QStringLiteral("Import: vat.dat"));
    // the frameless child shows its caption itself
    QCOMPARE(window.captionText(), QStringLiteral("Import: vat.dat"));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("Label2"))->isVisible());
    QCOMPARE(window.lastSummary().exitCode(), 0);
    Snapshot(window, QStringLiteral("frmIEData"));
    // Only the start of the summary is compared: resource text 4953 filled with D12 and the counts
    // 1, 2 and 0.
    QVERIFY(window.summaryText().startsWith(shell::GetResText(4953).arg("D12").arg(1).arg(2).arg(0)));
    // Rows 1 and 2 take the values from the record, and row 3 is expected with 0.
    QCOMPARE(testsupport::RowsOf(
                 *m_state->dbs.data.get(), QStringLiteral("select F1, F2 from D12 where F1<=3 order by F1")),
        (QStringList { "1|10", "2|20", "3|0" }));
    // A successful import shows no message.
    QVERIFY(m_messages.isEmpty());
}

void TestImportWindows::importRefreshesTheBrowser_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("refreshes");
    QByteArray record = "00Z600000000"
                        "101000";
    record.append(QByteArray(130 - record.size(), '0'));
    // A padded record that changes D12 should cause one tree reload; a line of plain text that is
    // no record should cause none.
    QTest::newRow("a table changed") << record + "\r\n" << 1;
    QTest::newRow("nothing changed") << QByteArray("kein Datensatz\r\n") << 0;
}

void TestImportWindows::importRefreshesTheBrowser()
{
    QFETCH(QByteArray, content);
    QFETCH(int, refreshes);
    BrowserStandIn browser;
    frmIEData window(*m_state);
    const QString file = m_folders->root() + QStringLiteral("/vat.dat");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    window.setTicked(QStringLiteral("D12"), true);
    // Calls ReadData directly, without the button or the file chooser.
    window.ReadData(file);
    QCOMPARE(browser.trees, refreshes);
}

void TestImportWindows::fileDialogOffersEveryFileTheImportReads()
{
    const QStringList filters = frmIEData::FileFilter().split(QStringLiteral(";;"));
    // Exactly three filter entries: the first must list all three patterns, and the last must end
    // with the catch-all "(*)".
    QCOMPARE(filters.size(), 3);
    for (const char* pattern : { "*.dat", "*.txt", "*.csv" }) {
        QVERIFY2(filters.first().contains(QLatin1String(pattern)), qPrintable(filters.first()));
    }
    QVERIFY(filters.last().endsWith(QLatin1String("(*)")));
}

void TestImportWindows::importWindowAsksForATable()
{
    frmIEData window(*m_state);
    bool asked = false;
    window.setFileChooser([&] {
        asked = true;
        return QString();
    });
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    // With no table ticked, the chooser is never called and resource text 4957 is shown once
    // instead.
    QVERIFY(!asked);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4957));
}

void TestImportWindows::archiveWindowRunsAndOffersTheFolder()
{
    frmDBExport window(*m_state);
    window.show();
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Command1_2"));
    // The open-folder button stays hidden until an archive has been made.
    QVERIFY(open->isHidden());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1_1")), Qt::LeftButton);
    QVERIFY2(window.result().ok(), qPrintable(window.result().error));
    QCOMPARE(window.progressValue(), 100);
    // The separator comes from QDir::separator(), so the suffix matches the platform's path form.
    QVERIFY(window.labelText().endsWith(
        QStringLiteral("-Support") + QDir::separator() + QStringLiteral("Support.zip")));
    QVERIFY(QFile::exists(window.result().archive));
    QVERIFY(!open->isHidden());
    Snapshot(window, QStringLiteral("frmDBExport"));
    QString opened;
    // Replaces the file manager; comparing absolutePath values keeps differences in path form from
    // failing the check.
    window.setFolderOpener([&](const QString& folder) { opened = folder; });
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(QDir(opened).absolutePath(), window.result().folder);
    QVERIFY(m_messages.isEmpty());

    // a database that is not there is named in a warning
    QFile::remove(m_state->dbs.sales.path);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1_1")), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().text.contains(QLatin1String("kavrums.db")));
}

void TestImportWindows::aboutWindowLinksAndSystemInfo()
{
    frmAbout window(*m_state);
    QStringList opened;
    QStringList started;
    // The first lambda records each link opened and the second each command started; both report
    // success.
    window.setOpeners(
        [&](const QString& t) {
            opened << t;
            return true;
        },
        [&](const QStringList& c) {
            started << c;
            return true;
        });
    window.show();
    QCOMPARE(window.windowTitle(), shell::GetResText(1105));
    Snapshot(window, QStringLiteral("frmAbout"));
    // The mail target is resource text 4966 with a subject that carries the three version parts.
    const QString expected = shell::GetResText(4966)
        + QStringLiteral("?Subject=KAVRELV %1.%2.%3")
              .arg(KAVREL_VERSION_MAJOR)
              .arg(KAVREL_VERSION_MINOR)
              .arg(KAVREL_VERSION_REVISION);
    QCOMPARE(window.mailLink()->target(), expected);
    QTest::mouseClick(window.mailLink(), Qt::LeftButton);
    QTest::mouseClick(window.webLink(), Qt::LeftButton);
    QCOMPARE(opened, (QStringList { expected, shell::GetResText(4968) }));
    // a link edited into something else is not opened
    window.openLink(QStringLiteral("file:///etc/passwd"));
    QCOMPARE(opened.size(), 2);

    qputenv("KAVREL_SYSINFO_PROGRAM", "/usr/bin/sysinfo-test --all");
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("CmdSysinfo")), Qt::LeftButton);
    // The variable's value is split at spaces into the program and its arguments.
    QCOMPARE(started, (QStringList { "/usr/bin/sysinfo-test", "--all" }));
    // The starter now reports failure, which must bring up resource text 4969 exactly once.
    window.setOpeners({}, [](const QStringList&) { return false; });
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("CmdSysinfo")), Qt::LeftButton);
    // Unset before the checks, so a failing QCOMPARE cannot leave the variable set for later
    // tests.
    qunsetenv("KAVREL_SYSINFO_PROGRAM");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4969));

    // Shift+Escape must leave the window open; only plain Escape closes it.
    QTest::keyClick(&window, Qt::Key_Escape, Qt::ShiftModifier);
    QVERIFY(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
}

void TestImportWindows::windowsAreRegistered()
{
    // Each name from shell::windows must have been registered by RegisterMaintenanceWindows in
    // initTestCase.
    for (const char* name :
        { shell::windows::frmIEData, shell::windows::frmDBExport, shell::windows::frmAbout }) {
        QVERIFY2(shell::HasWindow(QLatin1String(name)), name);
    }
}

// Creates the application object and runs every private slot; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestImportWindows)
#include "tst_importwindows.moc"
