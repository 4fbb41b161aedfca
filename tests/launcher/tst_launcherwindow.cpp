/*
 * Tests the launcher's customer list window (frmSelect) and its new-customer dialog (frmNSet)
 * against a fresh data folder, reaching the widgets by object name. init builds an AppState and a
 * data folder that holds a root database, a customer folder "Meier" with its own database, and an
 * empty folder "Leer". It also installs two hooks. One records every message box and answers Ok,
 * and the other records each program start instead of running it. Tests assert on what was
 * recorded. cleanup removes both hooks before it drops the state and the folders.
 */
#include "datastore/Database.h"
#include "launcher/ProgramStart.h"
#include "launcher/gui/frmNSet.h"
#include "launcher/gui/frmSelect.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/MessageBox.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::launcher;

// The launcher window and its new-customer dialog, driven as a user would.
class TestLauncherWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheListAndTheDataFolder();
    void doubleClickStartsTheEditor();
    void importOfferedOnlyWhenInstalled();
    void failedStartIsReported();
    void nameBoxTakesOnlyNameCharacters();
    void standardIsRefusedWithAWarning();
    void createdCustomerJoinsTheList();

private:
    void makeDatabase(const QString& file);

    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
    QList<shell::ShownMessage> m_messages;
    QList<QStringList> m_started;
};

void TestLauncherWindow::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<shell::AppState>();
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    m_state->settings.dataPath = m_folders->dataPath();
    // Both the data path and its valid flag are set, so the window reads the prepared folder
    // rather than an unconfigured one.
    m_state->settings.dataPathValid = true;
    makeDatabase(m_folders->dataPath() + QStringLiteral("kavrdat.db"));
    QVERIFY(QDir(m_folders->dataPath()).mkpath(QStringLiteral("Meier")));
    makeDatabase(m_folders->dataPath() + QStringLiteral("Meier/kavrdat.db"));
    // "Leer" gets no kavrdat.db. showsTheListAndTheDataFolder expects it to be missing from the
    // list, so only folders that contain a database appear as customers.
    QVERIFY(QDir(m_folders->dataPath()).mkpath(QStringLiteral("Leer")));

    m_messages.clear();
    m_started.clear();
    // Answering Ok means no dialog waits for input during a test. Every message is kept, in order,
    // for later checks on its title, text and icon.
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages.append(m);
        return shell::MsgAnswer::Ok;
    });
    // The recorded entry puts the program first and then its arguments, for example
    // {"/opt/kavrel/kavrel", "|Meier"}. Returning true reports the start as successful.
    SetProcessStarter([this](const QString& program, const QStringList& arguments) {
        m_started.append(QStringList { program } + arguments);
        return true;
    });
}

void TestLauncherWindow::cleanup()
{
    // Both lambdas capture this, so the hooks are cleared before the lists they append to are
    // destroyed.
    shell::SetMsgHook({});
    SetProcessStarter({});
    m_state.reset();
    m_folders.reset();
}

// The database has one table, D13. F1 keeps the default column type and F2 is 20-character text.
// It holds a single row (1, 'Obst'), which createdCustomerJoinsTheList reads back from a copy to
// prove the source database was copied.
void TestLauncherWindow::makeDatabase(const QString& file)
{
    auto db = datastore::Database::create(file);
    datastore::ColumnDef number;
    number.name = QStringLiteral("F1");
    datastore::ColumnDef text;
    text.name = QStringLiteral("F2");
    text.type = datastore::ColumnType::Text;
    text.size = 20;
    db->createTable(QStringLiteral("D13"), { number, text });
    db->execute(QStringLiteral("insert into D13 (F1, F2) values (1, 'Obst')"));
}

void TestLauncherWindow::showsTheListAndTheDataFolder()
{
    frmSelect window(*m_state, QStringLiteral("/opt/kavrel"));
    window.show();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("List1"));
    QVERIFY(list);
    // "Standard" always comes first, followed by the customer folders, and the first row starts
    // out selected.
    QCOMPARE(window.entries(), QStringList({ QStringLiteral("Standard"), QStringLiteral("Meier") }));
    QCOMPARE(list->currentRow(), 0);
    // Label2 shows the data path exactly as configured, including its trailing separator.
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label2"))->text(), m_folders->dataPath());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label1"))->text(), shell::GetResText(1058));
    QCOMPARE(window.findChild<QAction*>(QStringLiteral("start"))->toolTip(), shell::GetResText(1055));

    // The valid flag stays true, yet a data path of "?" leaves only "Standard" in the list, and
    // the label shows "?" unchanged.
    m_state->settings.dataPath = QStringLiteral("?");
    frmSelect unconfigured(*m_state, QStringLiteral("/opt/kavrel"));
    QCOMPARE(unconfigured.entries(), QStringList({ QStringLiteral("Standard") }));
    QCOMPARE(unconfigured.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("?"));
}

void TestLauncherWindow::doubleClickStartsTheEditor()
{
    frmSelect window(*m_state, QStringLiteral("/opt/kavrel"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* list = window.findChild<QListWidget*>(QStringLiteral("List1"));
    // The click selects row 1 before the double-click. The started program is the folder given to
    // the constructor plus "/kavrel", and the customer is passed as "|" followed by its name.
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(m_started.size(), 1);
    QCOMPARE(
        m_started.first(), QStringList({ QStringLiteral("/opt/kavrel/kavrel"), QStringLiteral("|Meier") }));

    // "Standard" starts the editor with no argument at all.
    list->setCurrentRow(0);
    window.findChild<QAction*>(QStringLiteral("start"))->trigger();
    QCOMPARE(m_started.size(), 2);
    QCOMPARE(m_started.last(), QStringList({ QStringLiteral("/opt/kavrel/kavrel") }));
    // the launcher stays open
    QVERIFY(window.isVisible());
}

void TestLauncherWindow::importOfferedOnlyWhenInstalled()
{
    {
        // The scope destroys this window before Qimport2 exists. The second window is built after
        // the file is created, so it sees the file when it is constructed.
        frmSelect window(*m_state, QStringLiteral("/opt/kavrel"));
        QAction* import = window.findChild<QAction*>(QStringLiteral("import"));
        QVERIFY(!import->isVisible());
        QVERIFY(!window.startImport());
        QVERIFY(m_started.isEmpty());
    }
    // Only the file's presence in the data folder matters, so an empty file is enough. The started
    // program is its absolute path, followed by the selected customer.
    QFile program(m_folders->dataPath() + QStringLiteral("Qimport2"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    frmSelect window(*m_state, QStringLiteral("/opt/kavrel"));
    QAction* import = window.findChild<QAction*>(QStringLiteral("import"));
    QVERIFY(import->isVisible());
    window.findChild<QListWidget*>(QStringLiteral("List1"))->setCurrentRow(1);
    import->trigger();
    QCOMPARE(m_started.size(), 1);
    QCOMPARE(m_started.first(),
        QStringList({ QFileInfo(program.fileName()).absoluteFilePath(), QStringLiteral("|Meier") }));
}

void TestLauncherWindow::failedStartIsReported()
{
    // This replacement lasts for this test only, because cleanup clears the starter again.
    SetProcessStarter([](const QString&, const QStringList&) { return false; });
    frmSelect window(*m_state, QStringLiteral("/opt/kavrel"));
    // With row 0 selected, the failed start returns false and shows exactly one message, and its
    // text includes the program path.
    QVERIFY(!window.startEditor());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().title, shell::GetResText(1002));
    QVERIFY2(m_messages.first().text.contains(QStringLiteral("/opt/kavrel/kavrel")),
        qPrintable(m_messages.first().text));
}

void TestLauncherWindow::nameBoxTakesOnlyNameCharacters()
{
    frmNSet dialog(*m_state, { QStringLiteral("Standard"), QStringLiteral("Meier") });
    dialog.show();
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("Text1"));
    QVERIFY(name);
    // The dots, spaces, slash and backslash are dropped, while letters, digits, hyphen and
    // underscore stay. ". /\Neu-1_x.y z" therefore becomes "Neu-1_xyz".
    QTest::keyClicks(name, QStringLiteral(". /\\Neu-1_x.y z"));
    QCOMPARE(name->text(), QStringLiteral("Neu-1_xyz"));
    QTest::keyClick(name, Qt::Key_Backspace);
    QCOMPARE(name->text(), QStringLiteral("Neu-1_xy"));

    auto* source = dialog.findChild<QComboBox*>(QStringLiteral("Combo1"));
    // Combo1 lists the names passed in, in the same order, starts on the first one, and does not
    // accept typed text.
    QCOMPARE(source->count(), 2);
    QCOMPARE(source->currentText(), QStringLiteral("Standard"));
    QVERIFY(!source->isEditable());
    QCOMPARE(dialog.windowTitle(), shell::GetResText(1061));
    QCOMPARE(dialog.findChild<QCheckBox*>(QStringLiteral("Check1"))->text(), shell::GetResText(1060));
}

void TestLauncherWindow::standardIsRefusedWithAWarning()
{
    frmNSet dialog(*m_state, { QStringLiteral("Standard"), QStringLiteral("Meier") });
    dialog.show();
    // The lowercase "standard" is refused too, so the check ignores case. The dialog stays open as
    // Rejected and no folder is created.
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Text1")), QStringLiteral("standard"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1063));
    QCOMPARE(m_messages.first().title, shell::GetResText(1002));
    QCOMPARE(m_messages.first().icon, shell::MsgIcon::Warning);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFileInfo::exists(m_folders->dataPath() + QStringLiteral("standard")));
}

void TestLauncherWindow::createdCustomerJoinsTheList()
{
    frmSelect window(*m_state, QStringLiteral("/opt/kavrel"));
    // The dialog gets the window's current entries and the window as its parent. Index 1 selects
    // "Meier" as the database to copy.
    frmNSet dialog(*m_state, window.entries(), &window);
    dialog.show();
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Text1")), QStringLiteral("Huber"));
    dialog.findChild<QComboBox*>(QStringLiteral("Combo1"))->setCurrentIndex(1);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    // The conditional avoids calling first() on an empty list when the check passes.
    QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages.first().text));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.lastResult().outcome, CreationResult::Created);

    // The list only refreshes when buildList runs. "Huber" then appears between "Standard" and
    // "Meier", so customers follow "Standard" in name order.
    window.buildList();
    QCOMPARE(window.entries(),
        QStringList({ QStringLiteral("Standard"), QStringLiteral("Huber"), QStringLiteral("Meier") }));
    // The new customer's database is a copy of Meier's, so it still holds the 'Obst' row.
    auto db = datastore::Database::open(m_folders->dataPath() + QStringLiteral("Huber/kavrdat.db"));
    QCOMPARE(db->scalar(QStringLiteral("select F2 from D13 where F1=1")).toString(), QStringLiteral("Obst"));
}

QTEST_MAIN(TestLauncherWindow)
#include "tst_launcherwindow.moc"
