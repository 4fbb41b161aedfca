#include "datastore/Database.h"
#include "datastore/StructureUpdate.h"
#include "maintenance/gui/MaintenanceWindows.h"
#include "maintenance/gui/frmAUpdate.h"
#include "maintenance/gui/frmBackup.h"
#include "maintenance/gui/frmCleanup.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowRegistry.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QTreeWidget>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::datastore;
using namespace kavrel::maintenance;

namespace {

ColumnDef col(const QString& name, ColumnType type = ColumnType::Long, int size = 0)
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}

} // namespace

class TestMaintenanceWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backupWindowListsTheFiles();
    void backupWindowReportsABlockedFolder();
    void structureCheckRunsOnce();
    void structureCheckReportsAFailedStep();
    void cleanupWindowListsAndResets();
    void cleanupWindowStopsWithoutBackup();

private:
    QStringList backupFolders() const;

    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
    QList<shell::ShownMessage> m_messages;
};

void TestMaintenanceWindows::initTestCase()
{
    RegisterMaintenanceWindows();
}

void TestMaintenanceWindows::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<shell::AppState>();
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    m_state->dbs.sys.path = m_folders->dataPath() + QStringLiteral("kavrsys.db");
    m_state->dbs.data.path = m_folders->dataPath() + QStringLiteral("kavrdat.db");
    m_state->dbs.sales.path = m_folders->dataPath() + QStringLiteral("kavrums.db");

    auto sys = Database::create(m_state->dbs.sys.path);
    sys->createTable(QStringLiteral("cleanup"),
        { col(QStringLiteral("F0")), col(QStringLiteral("Table"), ColumnType::Text, 10),
            col(QStringLiteral("Description")), col(QStringLiteral("wType")) });
    const QList<QVariantList> rows
        = { { 1, "D30", 2227, 0 }, { 1, "D05", 1407, 1 }, { 1, "D55", 1412, 2 }, { 1, "D31", 2228, 0 } };
    for (const QVariantList& r : rows) {
        sys->execute(
            QStringLiteral("insert into cleanup (F0, [Table], Description, wType) values (?, ?, ?, ?)"), r);
    }
    sys->close();

    // an old master database: D25 only, no XUP
    auto data = Database::create(m_state->dbs.data.path);
    QList<ColumnDef> d25;
    for (const char* n : { "F1", "F2", "f3", "f4", "f5", "f6", "F7", "F8", "f9" })
        d25.append(col(QLatin1String(n)));
    d25 += { col(QStringLiteral("f10"), ColumnType::Text, 40), col(QStringLiteral("ID")),
        col(QStringLiteral("Update")), col(QStringLiteral("ChangeDate"), ColumnType::DateTime),
        col(QStringLiteral("ChangeTime"), ColumnType::DateTime),
        col(QStringLiteral("ChangeUser"), ColumnType::Text, 30) };
    data->createTable(QStringLiteral("D25"), d25);
    data->createTable(QStringLiteral("D30"), { col(QStringLiteral("F1")), col(QStringLiteral("Update")) });
    data->execute(QStringLiteral("insert into D30 (F1) values (1)"));
    data->execute(QStringLiteral("insert into D30 (F1) values (2)"));
    data->close();

    auto sales = Database::create(m_state->dbs.sales.path);
    const QList<ColumnDef> base { col(QStringLiteral("TicketNo"), ColumnType::Double),
        col(QStringLiteral("Date"), ColumnType::DateTime),
        col(QStringLiteral("Time"), ColumnType::DateTime) };
    sales->createTable(QStringLiteral("TICKET"), base);
    // the receipt lines as every stored sales database has them: with position and article
    QList<ColumnDef> items = base;
    items.append(col(QStringLiteral("Pos"), ColumnType::Long));
    items.append(col(QStringLiteral("ArtNo"), ColumnType::Long));
    sales->createTable(QStringLiteral("ITEMS"), items);
    sales->close();

    m_messages.clear();
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages.append(m);
        return shell::MsgAnswer::Ok;
    });
}

void TestMaintenanceWindows::cleanup()
{
    shell::SetMsgHook({});
    m_state->dbs.closeAll();
    m_state.reset();
    m_folders.reset();
}

QStringList TestMaintenanceWindows::backupFolders() const
{
    return QDir(m_state->programPath + QStringLiteral("/Backup"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

void TestMaintenanceWindows::backupWindowListsTheFiles()
{
    frmBackup window(*m_state, 0);
    QCOMPARE(window.windowTitle(), shell::GetResText(1218));
    QCOMPARE(window.exec(), int(QDialog::Accepted)); // runs by its timer and closes itself
    QVERIFY(window.result().ok());
    QCOMPARE(window.listedText(),
        shell::GetResText(1218) + QStringLiteral("\nkavrsys.db\nkavrdat.db\nkavrums.db"));
    QCOMPARE(backupFolders().size(), 1);
    QVERIFY(m_messages.isEmpty());

    // the menu's way: through the registry, modal, mode 0
    QVERIFY(shell::OpenWindow(QStringLiteral("frmBackup"), 0, true));
    QCOMPARE(backupFolders().size(), 2);
}

void TestMaintenanceWindows::backupWindowReportsABlockedFolder()
{
    QFile blocker(m_state->programPath + QStringLiteral("/Backup"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    frmBackup window(*m_state, 0);
    window.exec();
    QVERIFY(!window.result().ok());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.at(0).icon, shell::MsgIcon::Warning);
    QVERIFY(m_messages.at(0).text.startsWith(shell::GetResText(4930).section(QLatin1Char('%'), 0, 0)));
}

void TestMaintenanceWindows::structureCheckRunsOnce()
{
    QVERIFY(shell::OpenWindow(QStringLiteral("frmAUpdate"), {}, true));
    QVERIFY(m_messages.isEmpty());
    QVERIFY(m_state->dbs.data.open && m_state->dbs.sales.open);
    QCOMPARE(StructureUpdate::RecordedVersion(*m_state->dbs.data.get()), StructureUpdate::MasterVersion);
    QCOMPARE(StructureUpdate::RecordedVersion(*m_state->dbs.sales.get()), StructureUpdate::SalesVersion);
    // one backup before each database's update
    QCOMPARE(backupFolders().size(), 2);

    // the next start: closed and opened again, nothing to do, no backup
    m_state->dbs.closeAll();
    frmAUpdate again(*m_state);
    again.exec();
    QVERIFY(!again.update().masterOutcome().ran);
    QVERIFY(!again.update().salesOutcome().ran);
    QCOMPARE(backupFolders().size(), 2);
    QVERIFY(m_messages.isEmpty());
}

void TestMaintenanceWindows::structureCheckReportsAFailedStep()
{
    {
        auto data = Database::open(m_state->dbs.data.path);
        data->createTable(QStringLiteral("D28"), { col(QStringLiteral("F1")) });
    }
    frmAUpdate window(*m_state);
    window.exec();
    QCOMPARE(window.statusText(), QStringLiteral("Update DB3")); // the last text line shown
    QCOMPARE(window.update().masterOutcome().failedStep, 1);
    QVERIFY(window.update().salesOutcome().ok);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(StructureUpdate::RecordedVersion(*m_state->dbs.data.get()), -1);
}

namespace {
/// Counts the tree reloads the cleanup window asks of the browser.
class CountingBrowser : public shell::BrowserServices
{
public:
    CountingBrowser() { shell::RegisterBrowser(this); }
    ~CountingBrowser() override { shell::RegisterBrowser(nullptr); }
    int treeLoads = 0;
    void LoadTree() override { ++treeLoads; }
    void LoadGrid(const QString&, const QString&, int) override { }
    void ShowSearch(const QString&) override { }
    void Search(int, int, int) override { }
    QString searchBoxText() const override { return {}; }
    QString gridTable() const override { return {}; }
};
} // namespace

void TestMaintenanceWindows::cleanupWindowListsAndResets()
{
    CountingBrowser browser;
    m_state->dbs.sys.openWith();
    m_state->scaleModel = 3;
    auto* window = new frmCleanup(*m_state);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<frmCleanup> guard(window);
    window->show();
    QTreeWidget* list = window->tableList();
    QStringList listed;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        listed.append(list->topLevelItem(i)->text(0));
        QCOMPARE(list->topLevelItem(i)->checkState(0), Qt::Unchecked);
    }
    QCOMPARE(listed, (QStringList { "D30", "D31", "D55" }));
    QCOMPARE(list->topLevelItem(0)->text(1), shell::GetResText(2227));

    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(window->tickedTables(), QStringList { QStringLiteral("D30") });
    QAction* remove = window->findChild<QAction*>(QStringLiteral("delete"));
    QVERIFY(remove);
    remove->trigger();
    QTRY_VERIFY(guard.isNull()); // closed itself
    QCOMPARE(browser.treeLoads, 1); // the browser shows the emptied tables
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(backupFolders().size(), 1);
    QVERIFY(m_state->dbs.data.get());
    QCOMPARE(m_state->dbs.data.get()->scalar(QStringLiteral("select count(*) from D30")).toInt(), 0);
}

void TestMaintenanceWindows::cleanupWindowStopsWithoutBackup()
{
    QFile blocker(m_state->programPath + QStringLiteral("/Backup"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_state->dbs.sys.openWith();
    frmCleanup window(*m_state);
    window.show();
    window.tableList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    window.deleteTicked();
    QVERIFY(!window.result().backedUp);
    QCOMPARE(m_messages.size(), 2); // the backup's failure, then why nothing was deleted
    QCOMPARE(m_messages.at(1).text, shell::GetResText(4931));
    QCOMPARE(m_state->dbs.data.get()->scalar(QStringLiteral("select count(*) from D30")).toInt(), 2);
}

QTEST_MAIN(TestMaintenanceWindows)
#include "tst_maintenancewindows.moc"
