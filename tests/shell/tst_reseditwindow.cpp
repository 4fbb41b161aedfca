/*
 * Tests the resource text editor window, frmRes, against a real resource database and a system
 * database built from the shipped grid metadata. initTestCase builds that system database once.
 * Each init copies it into fresh folders, points the AppState at them, opens the system database
 * and creates an empty resource database. init also installs a message hook that records every
 * message and answers with m_answer, so no dialog ever waits for input. addRow and cell open a
 * separate connection on each call, so a read sees what the window itself wrote. The tests drive
 * the grid's cell editor, the popup menu, the export panel, the reload action, the error path for
 * broken tables and the window registry.
 */
#include "datastore/Database.h"
#include "datastore/DatabaseCreation.h"
#include "datastore/InstallationData.h"
#include "shell/AppState.h"
#include "shell/ResEditor.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowRegistry.h"
#include "shell/gui/frmRes.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::shell;
using datastore::Database;

// The resource text editor window on a real resource database and the shipped
// grid metadata, driven through its grid, edit box, popup menu and export panel.
class TestResEditWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTheEditionColumnToppedUp();
    void translatorsEditReachesTheEditor();
    void editWithoutChangeWritesNothing();
    void typedThenDeletedIsWrittenBack();
    void copyFromAnotherLanguage_data();
    void copyFromAnotherLanguage();
    void copyThroughThePopupMenu();
    void exportPanel();
    void exportRejectsUnknownLanguage();
    void reloadAnsweredNo();
    void reloadAnsweredYes();
    void badTables_data();
    void badTables();
    void registeredForTheMainWindow();

private:
    void addRow(int id, const QVariant& l1, const QVariant& l2 = {}, const QVariant& l3 = {});
    QVariant cell(int id, const QString& column);
    int rowOf(frmRes& window, int id);

    // m_templates lives for the whole run and holds the built system database. m_folders, m_state
    // and the message fields are renewed for every test.
    std::unique_ptr<testsupport::TestFolders> m_templates;
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<AppState> m_state;
    QList<ShownMessage> m_messages;
    // The answer the message hook returns; a test sets it before the action that asks a question.
    MsgAnswer m_answer = MsgAnswer::Ok;
};

void TestResEditWindow::initTestCase()
{
    // the grid metadata as shipped
    m_templates = std::make_unique<testsupport::TestFolders>();
    // The system database is built once from field.tsv and then copied for each test, so a row
    // that badTables inserts does not leak into the next test.
    const QString source = m_templates->root() + QStringLiteral("/system");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QFile::copy(testsupport::sourceDir() + QStringLiteral("/data/system/field.tsv"),
        source + QStringLiteral("/field.tsv")));
    datastore::BuildDatabase(source, m_templates->dataPath() + QStringLiteral("kavrsys.db"));
}

void TestResEditWindow::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    QVERIFY(QFile::copy(m_templates->dataPath() + QStringLiteral("kavrsys.db"),
        m_folders->dataPath() + QStringLiteral("kavrsys.db")));
    m_state = std::make_unique<AppState>();
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    // With this program name the window tops up L3, the edition column that EditionColumnFor gives
    // for "KAVREL".
    m_state->programName = QStringLiteral("KAVREL");
    m_state->settings.dataPath = m_folders->dataPath();
    m_state->dbs.sys.path = m_folders->dataPath() + QStringLiteral("kavrsys.db");
    m_state->dbs.sys.openWith();
    m_state->dbs.res.path = m_folders->dataPath() + QStringLiteral("kavrrx.db");
    // The resource database is only created and given its path here.
    QVERIFY(datastore::CreateResourceDatabase(m_state->dbs.res.path));

    m_messages.clear();
    m_answer = MsgAnswer::Ok;
    // Every message is appended to m_messages, and the reply is whatever m_answer holds at that
    // moment.
    SetMsgHook([this](const ShownMessage& m) {
        m_messages.append(m);
        return m_answer;
    });
}

void TestResEditWindow::cleanup()
{
    // The hook is removed before the state goes, so a later message cannot reach a test that has
    // ended.
    SetMsgHook({});
    m_state.reset();
    m_folders.reset();
}

void TestResEditWindow::addRow(int id, const QVariant& l1, const QVariant& l2, const QVariant& l3)
{
    // A connection of its own, released on return.
    auto db = Database::open(m_folders->dataPath() + QStringLiteral("kavrrx.db"));
    db->execute(
        QStringLiteral("insert into STRINGS (ID, L1, L2, L3) values (?, ?, ?, ?)"), { id, l1, l2, l3 });
}

QVariant TestResEditWindow::cell(int id, const QString& column)
{
    auto db = Database::open(m_folders->dataPath() + QStringLiteral("kavrrx.db"));
    // The column name is spliced into the SQL text because only values can be bound; the id is
    // bound.
    return db->scalar(QStringLiteral("select %1 from STRINGS where ID=?").arg(column), { id });
}

int TestResEditWindow::rowOf(frmRes& window, int id)
{
    // Grid rows are sorted by number, so a row's index is looked up by its ID rather than taken
    // from the insert order.
    return window.grid()->findRow(QStringLiteral("ID"), id);
}

void TestResEditWindow::opensWithTheEditionColumnToppedUp()
{
    // 1002 already has "Mine" in L3 and 1001 has an empty L3, so only 1001 should be topped up
    // when the window opens.
    addRow(1002, QStringLiteral("Warnung"), QVariant(), QStringLiteral("Mine"));
    addRow(1001, QStringLiteral("Hinweis"), QStringLiteral("Hinweis"), QStringLiteral(""));
    frmRes window(*m_state);
    window.show();
    GridEX* grid = window.grid();
    QVERIFY(grid->isVisible());
    // The tag names the table and a 0 after the semicolon.
    QCOMPARE(grid->tag(), QStringLiteral("STRINGS;0"));
    QCOMPARE(grid->rowCount(), 2);
    // Ten columns, ID and L1 to L9. ID is read-only and the language columns can be edited.
    QCOMPARE(grid->columns().size(), 10);
    QCOMPARE(grid->columns().at(0).key, QStringLiteral("ID"));
    QCOMPARE(grid->columns().at(0).caption, QStringLiteral("ID"));
    QCOMPARE(grid->columns().at(3).caption, QStringLiteral("L3"));
    QVERIFY(!grid->columns().at(0).editable);
    QVERIFY(grid->columns().at(1).editable);
    // sorted by number
    QCOMPARE(grid->value(0, QStringLiteral("ID")).toInt(), 1001);

    QCOMPARE(cell(1001, QStringLiteral("L3")).toString(), BuiltInText(1001 + 2 * LanguageStep()));
    QCOMPARE(cell(1002, QStringLiteral("L3")).toString(), QStringLiteral("Mine"));
    // The grid already shows the topped-up text, so the top-up runs before the grid reads the
    // table.
    QCOMPARE(grid->value(0, QStringLiteral("L3")).toString(), BuiltInText(1001 + 2 * LanguageStep()));
    QVERIFY(m_messages.isEmpty());
    QVERIFY(!m_state->formLoading);
}

void TestResEditWindow::translatorsEditReachesTheEditor()
{
    addRow(1001, QStringLiteral("Hinweis"));
    // With this flag and language 1, GetResText returns the L1 text from the resource database.
    m_state->settings.flags = FlagResourceEditor;
    m_state->settings.language = 1;
    QCOMPARE(GetResText(1001), QStringLiteral("Hinweis"));

    frmRes window(*m_state);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    GridEX* grid = window.grid();
    QVERIFY(grid->editCell(rowOf(window, 1001), QStringLiteral("L1")));
    QVERIFY(grid->editor());
    QCOMPARE(grid->editor()->text(), QStringLiteral("Hinweis"));
    // The mark stays empty until a key changes the text, then reads "Changed".
    QCOMPARE(grid->editMark(), QString());
    QTest::keyClicks(grid->editor(), QStringLiteral("Achtung"));
    QCOMPARE(grid->editMark(), QStringLiteral("Changed"));
    QTest::keyClick(grid->editor(), Qt::Key_Return);
    // the grid ends the edit through a queued call
    QCoreApplication::processEvents();
    QVERIFY(!grid->isEditing());

    QCOMPARE(cell(1001, QStringLiteral("L1")).toString(), QStringLiteral("Achtung"));
    QCOMPARE(grid->value(rowOf(window, 1001), QStringLiteral("L1")).toString(), QStringLiteral("Achtung"));
    // the editor's next lookup shows the translator's text
    QCOMPARE(GetResText(1001), QStringLiteral("Achtung"));
}

void TestResEditWindow::editWithoutChangeWritesNothing()
{
    addRow(1001, QStringLiteral("Hinweis"));
    frmRes window(*m_state);
    window.show();
    // changed by another workstation after the grid read it
    m_state->dbs.res->execute(QStringLiteral("update STRINGS set L1='Elsewhere' where ID=1001"));
    GridEX* grid = window.grid();
    QVERIFY(grid->editCell(rowOf(window, 1001), QStringLiteral("L1")));
    // The edit ends without any typing, so nothing is written and the other writer's "Elsewhere"
    // stays.
    grid->commitEditor();
    QVERIFY(!grid->isEditing());
    QCOMPARE(cell(1001, QStringLiteral("L1")).toString(), QStringLiteral("Elsewhere"));
}

void TestResEditWindow::typedThenDeletedIsWrittenBack()
{
    addRow(1001, QStringLiteral("Hinweis"));
    frmRes window(*m_state);
    window.show();
    m_state->dbs.res->execute(QStringLiteral("update STRINGS set L1='Elsewhere' where ID=1001"));
    GridEX* grid = window.grid();
    QVERIFY(grid->editCell(rowOf(window, 1001), QStringLiteral("L1")));
    // Typing X and deleting it brings the text back to "Hinweis", but the edit stays marked as
    // changed.
    QTest::keyClick(grid->editor(), Qt::Key_End);
    QTest::keyClick(grid->editor(), Qt::Key_X);
    QTest::keyClick(grid->editor(), Qt::Key_Backspace);
    QCOMPARE(grid->editor()->text(), QStringLiteral("Hinweis"));
    QCOMPARE(grid->editMark(), QStringLiteral("Changed"));
    // Because of the mark, committing writes "Hinweis" over "Elsewhere".
    grid->commitEditor();
    QCOMPARE(cell(1001, QStringLiteral("L1")).toString(), QStringLiteral("Hinweis"));
}

void TestResEditWindow::copyFromAnotherLanguage_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("expected"); // the stored L3 after the edit ends
    QTest::addColumn<bool>("marked");
    // Choices 101 to 103 copy from L1 to L3. Copying from L3 into L3 changes nothing and leaves no
    // mark; 0 cancels.
    QTest::newRow("copy from L1") << 101 << QStringLiteral("Hinweis") << true;
    QTest::newRow("copy from L2") << 102 << QStringLiteral("Hinwiis") << true;
    QTest::newRow("copy from L3 (disabled)") << 103 << QStringLiteral("Note") << false;
    QTest::newRow("cancel") << 0 << QStringLiteral("Note") << false;
}

void TestResEditWindow::copyFromAnotherLanguage()
{
    QFETCH(int, choice);
    QFETCH(QString, expected);
    QFETCH(bool, marked);
    addRow(1001, QStringLiteral("Hinweis"), QStringLiteral("Hinwiis"), QStringLiteral("Note"));
    addRow(1002, QStringLiteral("Warnung"), QVariant(), QStringLiteral("Warning"));
    frmRes window(*m_state);
    window.show();
    GridEX* grid = window.grid();
    QVERIFY(grid->editCell(rowOf(window, 1001), QStringLiteral("L3")));
    window.copyFromLanguage(choice);
    QCOMPARE(grid->editor()->text(), expected);
    QCOMPARE(grid->editMark(), marked ? QStringLiteral("Changed") : QString());
    grid->commitEditor();
    QCOMPARE(cell(1001, QStringLiteral("L3")).toString(), expected);

    // an L2 that is Null leaves the edit box as it is
    QVERIFY(grid->editCell(rowOf(window, 1002), QStringLiteral("L3")));
    window.copyFromLanguage(102);
    QCOMPARE(grid->editor()->text(), QStringLiteral("Warning"));
    QCOMPARE(grid->editMark(), QString());
    grid->commitEditor();
}

void TestResEditWindow::copyThroughThePopupMenu()
{
    addRow(1001, QStringLiteral("Hinweis"), QStringLiteral("Hinwiis"), QStringLiteral("Note"));
    frmRes window(*m_state);
    window.show();
    // The window must be active before the editor can take focus and receive the context-menu
    // event.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    GridEX* grid = window.grid();
    QVERIFY(grid->editCell(rowOf(window, 1001), QStringLiteral("L1")));
    QLineEdit* editor = grid->editor();
    QVERIFY(editor->hasFocus());
    QMenu* menu = PopupMenu(QStringLiteral("mnuresgrid"));
    QVERIFY(menu);
    // The zero-delay timer runs from the event loop the menu opens within sendEvent. It looks up
    // the L2 entry by object name, falls back to its caption, triggers it and closes the menu.
    QTimer::singleShot(0, menu, [menu] {
        QAction* entry = menu->findChild<QAction*>(QStringLiteral("mnures2"));
        if (!entry) {
            for (QAction* a : menu->actions()) {
                if (a->text() == QLatin1String("Copy from L2")) {
                    entry = a;
                }
            }
        }
        if (entry) {
            entry->trigger();
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), editor->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(editor, &event);
    QVERIFY(grid->isEditing());
    QCOMPARE(grid->editor()->text(), QStringLiteral("Hinwiis"));
    // The menu choice is back at 0 once the copy is done.
    QCOMPARE(m_state->menuChoice, 0);
    grid->commitEditor();
    QCOMPARE(cell(1001, QStringLiteral("L1")).toString(), QStringLiteral("Hinwiis"));
}

void TestResEditWindow::exportPanel()
{
    // 1002 is inserted first and has Null in L1, so the file must list 1001 first and give 1002 an
    // empty text.
    addRow(1002, QVariant(), QVariant(), QStringLiteral("Warning"));
    addRow(1001, QStringLiteral("Hinweis"), QVariant(), QStringLiteral("Note"));
    frmRes window(*m_state);
    window.show();
    auto* frame = window.findChild<QGroupBox*>(QStringLiteral("Frame1"));
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("Combo1"));
    QVERIFY(!frame->isVisible());
    // A second trigger leaves the panel open instead of closing it.
    window.findChild<QAction*>(QStringLiteral("export"))->trigger();
    window.findChild<QAction*>(QStringLiteral("export"))->trigger();
    QVERIFY(frame->isVisible());
    // opaque over the grid it covers
    QVERIFY(frame->autoFillBackground());
    QCOMPARE(frame->backgroundRole(), QPalette::Window);
    // Nine entries, each written as a zero-based index followed by "Language" and the 1-based
    // number; the first entry is selected.
    QCOMPARE(combo->count(), 9);
    QCOMPARE(combo->itemText(0), QStringLiteral("0 Language 1"));
    QCOMPARE(combo->itemText(8), QStringLiteral("8 Language 9"));
    QCOMPARE(combo->currentIndex(), 0);

    // Command1_1 exports the chosen language, shows the file path in Label1, and leaves the panel
    // open.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1_1")), Qt::LeftButton);
    const QString path1 = m_folders->programPath() + QStringLiteral("/LanData1.txt");
    QFile file1(path1);
    QVERIFY(file1.open(QIODevice::ReadOnly));
    QCOMPARE(file1.readAll(), QByteArray("1001;Hinweis;\r\n1002;;\r\n"));
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label1"))->text(), path1);
    QVERIFY(frame->isVisible());

    // Index 2 stands for language 3, so the export writes LanData3.txt from L3.
    combo->setCurrentIndex(2);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1_1")), Qt::LeftButton);
    QFile file3(m_folders->programPath() + QStringLiteral("/LanData3.txt"));
    QVERIFY(file3.open(QIODevice::ReadOnly));
    // L3 of 1001 kept "Note"; the top-up does not touch a filled cell
    QCOMPARE(file3.readAll(), QByteArray("1001;Note;\r\n1002;Warning;\r\n"));
    QVERIFY(m_messages.isEmpty());

    // Command1_0 hides the panel.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1_0")), Qt::LeftButton);
    QVERIFY(!frame->isVisible());
}

void TestResEditWindow::exportRejectsUnknownLanguage()
{
    addRow(1001, QStringLiteral("Hinweis"));
    frmRes window(*m_state);
    window.show();
    window.showExportPanel();
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("Combo1"));
    // One text names language 13, outside 1..9, and the other has no leading number; each brings
    // one warning and writes no file.
    for (const QString& typed : { QStringLiteral("12 Language 13"), QStringLiteral("Language 2") }) {
        combo->setEditText(typed);
        window.exportFromPanel();
    }
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages.first().title, QStringLiteral("Warning"));
    QVERIFY(QDir(m_folders->programPath()).entryList(QDir::Files).isEmpty());
}

void TestResEditWindow::reloadAnsweredNo()
{
    addRow(1001, QStringLiteral("Mein Text"));
    frmRes window(*m_state);
    window.show();
    // The spy counts programEndRequested, which must fire only when the reload goes ahead.
    QSignalSpy ended(&window, &frmRes::programEndRequested);
    m_answer = MsgAnswer::No;
    window.findChild<QAction*>(QStringLiteral("load"))->trigger();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().title, QStringLiteral("Warning"));
    QCOMPARE(m_messages.first().buttons, MsgButtons::YesNo);
    // A Yes/No question that warns about losing unexported data.
    QCOMPARE(m_messages.first().text,
        QStringLiteral("Data not exported will be lost\nDo you want to reload the data?"));
    // Answering No leaves the table, its single row and the grid untouched.
    QCOMPARE(ended.count(), 0);
    QCOMPARE(cell(1001, QStringLiteral("L1")).toString(), QStringLiteral("Mein Text"));
    QCOMPARE(m_state->dbs.res->scalar(QStringLiteral("select count(*) from STRINGS")).toInt(), 1);
    QCOMPARE(window.grid()->rowCount(), 1);
}

void TestResEditWindow::reloadAnsweredYes()
{
    addRow(1001, QStringLiteral("Mein Text"));
    frmRes window(*m_state);
    window.show();
    QSignalSpy ended(&window, &frmRes::programEndRequested);
    m_answer = MsgAnswer::Yes;
    window.findChild<QAction*>(QStringLiteral("load"))->trigger();
    // Answering Yes rebuilds the table from the built-in texts, overwriting 1001, and asks once
    // for the program to end.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(cell(1001, QStringLiteral("L1")).toString(), BuiltInText(1001));
    QVERIFY(m_state->dbs.res->scalar(QStringLiteral("select count(*) from STRINGS")).toInt() > 100);
}

void TestResEditWindow::badTables_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("named");
    // Each breakage must produce one warning that names the missing piece.
    QTest::newRow("grid shows used, table lacks it") << QStringLiteral("used") << QStringLiteral("used");
    QTest::newRow("no STRINGS table") << QStringLiteral("table") << QStringLiteral("STRINGS");
    QTest::newRow("languages cut short") << QStringLiteral("short") << QStringLiteral("L9");
    QTest::newRow("no resource database") << QStringLiteral("file") << QStringLiteral("kavrrx.db");
}

void TestResEditWindow::badTables()
{
    QFETCH(QString, breakage);
    QFETCH(QString, named);
    addRow(1001, QStringLiteral("Hinweis"), QVariant(), QStringLiteral(""));
    const QString resPath = m_state->dbs.res.path;
    if (breakage == QLatin1String("used")) {
        // A field row with colshow -1 for STRINGS makes the grid show a column "used" that the
        // table does not have.
        m_state->dbs.sys->execute(QStringLiteral("insert into field (table, fieldnr, name, dbfname, colshow, "
                                                 "edit) values ('STRINGS', 11, 'used', 'used', -1, 0)"));
    } else if (breakage == QLatin1String("table")) {
        Database::open(resPath)->dropTable(QStringLiteral("Strings"));
    } else if (breakage == QLatin1String("short")) {
        auto db = Database::open(resPath);
        db->dropTable(QStringLiteral("Strings"));
        datastore::ColumnDef id;
        id.name = QStringLiteral("ID");
        datastore::ColumnDef l1;
        l1.name = QStringLiteral("L1");
        l1.type = datastore::ColumnType::Text;
        datastore::ColumnDef l3;
        l3.name = QStringLiteral("L3");
        l3.type = datastore::ColumnType::Text;
        db->createTable(QStringLiteral("STRINGS"), { id, l1, l3 });
        db->execute(QStringLiteral("insert into STRINGS (ID, L1, L3) values (1001, 'Hinweis', '')"));
    } else {
        // The database file is replaced by 2048 'x' bytes, which do not form a database.
        QVERIFY(QFile::remove(resPath));
        QFile garbage(resPath);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(2048, 'x'));
    }
    // The file's bytes before the window opens; an empty array if the file cannot be read.
    const QByteArray before = [&] {
        QFile f(resPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    frmRes window(*m_state);
    window.show();
    // One warning, the grid hidden, the window still shown, and formLoading cleared.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().title, QStringLiteral("Warning"));
    QVERIFY2(m_messages.first().text.contains(named), qPrintable(m_messages.first().text));
    QVERIFY(!window.grid()->isVisible());
    QVERIFY(window.isVisible());
    QVERIFY(!m_state->formLoading);
    // nothing was topped up or otherwise written
    m_state->dbs.res.close();
    QFile after(resPath);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void TestResEditWindow::registeredForTheMainWindow()
{
    addRow(1001, QStringLiteral("Hinweis"));
    // After registration the main window can open the editor by the name "frmRes".
    RegisterResEditorWindow();
    QVERIFY(HasWindow(QStringLiteral("frmRes")));
    QVERIFY(OpenWindow(QStringLiteral("frmRes")));
    QPointer<QWidget> window;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("frmRes") && w->isVisible()) {
            window = w;
        }
    }
    QVERIFY(window);
    // The window deletes itself when closed.
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    window->findChild<QAction*>(QStringLiteral("exit"))->trigger();
    // Running the deferred deletions lets the QPointer show that the exit action closed and
    // destroyed the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.isNull());
}

QTEST_MAIN(TestResEditWindow)
#include "tst_reseditwindow.moc"
