/*
 * Tests for CreateCustomer, which makes a customer folder under the data path with a copy of the
 * master database, taken from the standard data or from another customer and emptied on request.
 * initTestCase builds template master and system databases once from the source tree. init copies
 * both into fresh folders and makes a new AppState current, so each test starts from the same
 * data. Every test goes through create, which passes the fixed kNow and collects status texts in
 * m_status, then inspects the files with scalar, setMarker and dataListing. The failure tests
 * compare full listings of the data folder from before and after the call, to show that nothing is
 * left behind.
 */
#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "launcher/CustomerCreation.h"
#include "launcher/CustomerList.h"
#include "launcher/ProgramStart.h"
#include "platform/FileFaults.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::launcher;
using datastore::Database;

namespace {
// Fixed clock handed to every creation, so the change dates written into emptied tables can be
// compared exactly against this value's day.
const QDateTime kNow(QDate(2024, 9, 2), QTime(10, 20, 30));
}

// New customers: copies of the standard data or of another customer, emptied
// through the cleanup list on request, and nothing left over when a step fails.
class TestCustomerCreation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyOfTheStandardData();
    void copyOfAnotherCustomer();
    void emptiedCopy();
    void emptiedCopyKeepsTheScalesKeyboards();
    void editorSeesTheCustomersOwnData();

    void refusedNames_data();
    void refusedNames();
    void damagedSource_data();
    void damagedSource();
    void resetFailureLeavesNothing_data();
    void resetFailureLeavesNothing();
    void folderCannotBeCreated();

private:
    // Wraps CreateCustomer with the standard data as the default source. Each status text is
    // appended to m_status, so tests can check the exact sequence.
    CreationResult create(
        const QString& name, const QString& source = QStringLiteral("Standard"), bool empty = false);
    // Opens the file for a single query and drops the handle on return, so the file can be copied
    // or compared afterwards.
    QVariant scalar(const QString& file, const QString& sql);
    // Writes a recognisable text into F2 of row 1 of D13, to trace which source a copy came from.
    // It fails the test unless exactly one row changed.
    void setMarker(const QString& file, const QString& text);
    // Sorted recursive listing of every entry under the data folder, hidden ones included.
    // Comparing two listings shows whether a call added or removed anything.
    QStringList dataListing() const;

    // Databases built once for the whole run; init copies them, so no test sees another test's
    // changes.
    std::unique_ptr<testsupport::TestFolders> m_templates;
    // Fresh per test and removed in cleanup.
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
    // Status texts reported during creation, in the order received.
    QStringList m_status;
};

void TestCustomerCreation::initTestCase()
{
    // the shipped layouts with the demo articles, built once and copied per test
    m_templates = std::make_unique<testsupport::TestFolders>();
    // Master data is built from the shipped layout plus the demo layout, so the standard data
    // holds articles in D05 for the copy tests to count.
    const QString data = testsupport::sourceDir() + QStringLiteral("/data/");
    datastore::BuildDatabase(
        QStringList { data + QStringLiteral("master"), data + QStringLiteral("demo/master") },
        m_templates->dataPath() + QStringLiteral("kavrdat.db"));
    // The system database is built with its own connection settings, the same ones
    // resetFailureLeavesNothing uses to open it.
    datastore::BuildDatabase(data + QStringLiteral("system"),
        m_templates->dataPath() + QStringLiteral("kavrsys.db"), datastore::SystemDatabaseConnect());
}

void TestCustomerCreation::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    for (const QString& db : { QStringLiteral("kavrdat.db"), QStringLiteral("kavrsys.db") }) {
        // Only the two database files are copied; the tests make any customer folders themselves.
        QVERIFY(QFile::copy(m_templates->dataPath() + db, m_folders->dataPath() + db));
    }
    m_state = std::make_unique<shell::AppState>();
    // editorSeesTheCustomersOwnData makes a second state current and switches back to this one
    // before it ends.
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    m_state->computerName = QStringLiteral("KASSE1");
    m_state->settings.dataPath = m_folders->dataPath();
    m_state->settings.dataPathValid = true;
    m_status.clear();
}

void TestCustomerCreation::cleanup()
{
    // The state is released first, so it is gone before the folders it points at are deleted.
    m_state.reset();
    m_folders.reset();
}

CreationResult TestCustomerCreation::create(const QString& name, const QString& source, bool empty)
{
    // The request holds name, source and the empty flag, in that order.
    return CreateCustomer(
        *m_state, { name, source, empty }, [this](const QString& text) { m_status.append(text); }, kNow);
}

QVariant TestCustomerCreation::scalar(const QString& file, const QString& sql)
{
    auto db = Database::open(file);
    return db->scalar(sql);
}

void TestCustomerCreation::setMarker(const QString& file, const QString& text)
{
    auto db = Database::open(file);
    QCOMPARE(db->execute(QStringLiteral("update D13 set F2=? where F1=1"), { text }), 1);
}

QStringList TestCustomerCreation::dataListing() const
{
    QStringList all;
    QDirIterator it(m_folders->dataPath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        all.append(it.next());
    }
    all.sort();
    return all;
}

void TestCustomerCreation::copyOfTheStandardData()
{
    const QString standard = m_folders->dataPath() + QStringLiteral("kavrdat.db");
    // The marker shows that the copy carries the standard data's content rather than a freshly
    // built database.
    setMarker(standard, QStringLiteral("Standard-Sektion"));
    const int articles = scalar(standard, QStringLiteral("select count(*) from D05")).toInt();
    QVERIFY(articles > 0);

    const CreationResult result = create(QStringLiteral("Meier"));
    QCOMPARE(result.outcome, CreationResult::Created);
    // compacted reports the compaction step, which the status check below shows is the only step
    // reported without emptying.
    QVERIFY(result.compacted);

    const QString copy = m_folders->dataPath() + QStringLiteral("Meier/kavrdat.db");
    QCOMPARE(scalar(copy, QStringLiteral("select F2 from D13 where F1=1")).toString(),
        QStringLiteral("Standard-Sektion"));
    QCOMPARE(scalar(copy, QStringLiteral("select count(*) from D05")).toInt(), articles);
    // only the master database; the system database stays shared and no work file remains
    QCOMPARE(QDir(m_folders->dataPath() + QStringLiteral("Meier")).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("kavrdat.db") }));
    // The new customer is listed after Standard, so the folder holds a database that the
    // launcher's list accepts.
    QCOMPARE(BuildCustomerList(m_folders->dataPath()),
        QStringList({ QStringLiteral("Standard"), QStringLiteral("Meier") }));
    // without emptying, the status only tells of the compaction
    QCOMPARE(m_status, QStringList({ shell::GetResText(1065), QString() }));
}

void TestCustomerCreation::copyOfAnotherCustomer()
{
    QCOMPARE(create(QStringLiteral("Meier")).outcome, CreationResult::Created);
    const QString meier = m_folders->dataPath() + QStringLiteral("Meier/kavrdat.db");
    // Only this customer's copy gets the marker, so finding it in the second copy proves that the
    // source name selected this folder.
    setMarker(meier, QStringLiteral("Meier-Sektion"));

    QCOMPARE(create(QStringLiteral("Huber"), QStringLiteral("Meier")).outcome, CreationResult::Created);
    QCOMPARE(scalar(m_folders->dataPath() + QStringLiteral("Huber/kavrdat.db"),
                 QStringLiteral("select F2 from D13 where F1=1"))
                 .toString(),
        QStringLiteral("Meier-Sektion"));
    // The standard data must not carry the marker, so the second copy cannot have come from it.
    QVERIFY(scalar(m_folders->dataPath() + QStringLiteral("kavrdat.db"),
                QStringLiteral("select F2 from D13 where F1=1"))
                .toString()
        != QLatin1String("Meier-Sektion"));
    // Copying from a customer also yields just the master database file.
    QCOMPARE(QDir(m_folders->dataPath() + QStringLiteral("Huber")).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("kavrdat.db") }));
}

void TestCustomerCreation::emptiedCopy()
{
    const QString standard = m_folders->dataPath() + QStringLiteral("kavrdat.db");
    {
        auto db = Database::open(standard);
        // Seeds changes in the standard data that the emptied copy must drop or reset: edited
        // label texts, an extra label row 40, nonzero UPD values and a changed D17 text.
        db->execute(QStringLiteral("update D02 set F2='Frisch vom Markt'"));
        db->execute(QStringLiteral("insert into D02 (F1, F2) values (40, 'Extra')"));
        db->execute(QStringLiteral("update UPD set F2=-1"));
        db->execute(QStringLiteral("update D17 set F2='Anna'"));
    }
    const int standardArticles = scalar(standard, QStringLiteral("select count(*) from D05")).toInt();

    // true asks for the copy to be emptied through the cleanup list of the system database.
    const CreationResult result = create(QStringLiteral("Leer"), QStringLiteral("Standard"), true);
    QCOMPARE(result.outcome, CreationResult::Created);

    auto db = Database::open(m_folders->dataPath() + QStringLiteral("Leer/kavrdat.db"));
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D05")).toInt(), 0);
    // the label texts: exactly 15 empty ones, whatever there was
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D02")).toInt(), 15);
    QCOMPARE(
        db->scalar(QStringLiteral("select count(*) from D02 where F2='' and F3=0 and F1 between 1 and 15"))
            .toInt(),
        15);
    // Each recreated label row carries the fixed change user and kNow's day, which is why creation
    // takes a clock.
    QCOMPARE(db->scalar(QStringLiteral(
                            "select count(*) from D02 where ChangeUser='KAVREL' and ChangeDate='2024-09-02'"))
                 .toInt(),
        15);
    // D13 is refilled with 15 rows, each a resource text followed by a blank and the row number.
    // For example, row 7 reads text 2012 plus " 7", and D17 row 3 follows the same pattern with
    // text 4641.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D13")).toInt(), 15);
    QCOMPARE(db->scalar(QStringLiteral("select F2 from D13 where F1=7")).toString(),
        shell::GetResText(2012) + QStringLiteral(" 7"));
    QCOMPARE(db->scalar(QStringLiteral("select F2 from D17 where F1=3")).toString(),
        shell::GetResText(4641) + QStringLiteral(" 3"));
    // Every UPD value set to -1 above is back to 0.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from UPD where F2<>0")).toInt(), 0);
    // D14 rows 20 and 21 get fixed texts followed by their number.
    QCOMPARE(
        db->scalar(QStringLiteral("select F2 from D14 where F1=20")).toString(), QStringLiteral("Intern 20"));
    QCOMPARE(
        db->scalar(QStringLiteral("select F2 from D14 where F1=21")).toString(), QStringLiteral("Format 21"));
    // D16 and D55 are emptied completely.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D16")).toInt(), 0);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D55")).toInt(), 0);
    db.reset();

    // the source is untouched
    QCOMPARE(scalar(standard, QStringLiteral("select count(*) from D05")).toInt(), standardArticles);
    // The extra label row survives in the source, so the emptying worked on the copy only.
    QCOMPARE(scalar(standard, QStringLiteral("select count(*) from D02 where F2='Extra'")).toInt(), 1);

    // one status line per cleanup row in ascending table order, then the compaction
    QVERIFY(m_status.size() > 4);
    // The first cleanup row is the one for D02, reported as "Cleanup " plus its resource text.
    QCOMPARE(m_status.first(), QStringLiteral("Cleanup ") + shell::GetResText(2171)); // D02
    QVERIFY(m_status.contains(QStringLiteral("Cleanup ") + shell::GetResText(2005))); // WAG
    // The WAG row gives the last cleanup line. Three lines follow it: an empty one, text 1065 for
    // the compaction and a closing empty one.
    QCOMPARE(m_status.indexOf(QStringLiteral("Cleanup ") + shell::GetResText(2005)), m_status.size() - 4);
    QCOMPARE(
        m_status.mid(m_status.size() - 3), QStringList({ QString(), shell::GetResText(1065), QString() }));
}

// "Alle Daten löschen" empties the keyboards; the scales still point at theirs.
void TestCustomerCreation::emptiedCopyKeepsTheScalesKeyboards()
{
    const QString standard = m_folders->dataPath() + QStringLiteral("kavrdat.db");
    {
        auto db = Database::open(standard);
        // Keys exist in D01 before copying, so their absence afterwards shows they were removed.
        QVERIFY(db->scalar(QStringLiteral("select count(*) from D01")).toInt() > 0);
        // Scale 1 is pointed at keyboard 1, and scales 2 and 3 both at keyboard 3. Keyboard 1 also
        // gets its own F3 text.
        db->execute(QStringLiteral("update WAG set F6=1 where F1=1"));
        db->execute(QStringLiteral("insert into WAG (F1, F2, F3, F6) values (2, 'Waage 2', 1, 3)"));
        db->execute(QStringLiteral("insert into WAG (F1, F2, F3, F6) values (3, 'Waage 3', 1, 3)"));
        db->execute(QStringLiteral("update D91 set F3='Theke' where F1=1"));
    }
    QCOMPARE(
        create(QStringLiteral("Leer"), QStringLiteral("Standard"), true).outcome, CreationResult::Created);

    auto db = Database::open(m_folders->dataPath() + QStringLiteral("Leer/kavrdat.db"));
    // the keys are gone, the keyboards the scales point at are there, once each
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from D01")).toInt(), 0);
    // Read as a snapshot in F1 order, so the collected numbers can be compared directly.
    auto keyboards = db->openRecordset(
        QStringLiteral("select * from D91 order by +F1"), datastore::RecordsetType::Snapshot);
    QList<qint64> numbers;
    for (; !keyboards->eof(); keyboards->moveNext()) {
        numbers.append(keyboards->value(QStringLiteral("F1")).toLongLong());
        // Each surviving keyboard is rebuilt with fixed values (F2 1, F3 "Standard", Update 0 and
        // the fixed change user), so keyboard 1 loses its own text.
        QCOMPARE(keyboards->value(QStringLiteral("F2")).toInt(), 1);
        QCOMPARE(keyboards->value(QStringLiteral("F3")).toString(), QStringLiteral("Standard"));
        QCOMPARE(keyboards->value(QStringLiteral("Update")).toInt(), 0);
        QCOMPARE(keyboards->value(QStringLiteral("ChangeUser")).toString(), QStringLiteral("KAVREL"));
    }
    // Keyboard 3 appears once although two scales use it, and no other keyboard remains.
    QCOMPARE(numbers, (QList<qint64> { 1, 3 }));

    // a copy that is not emptied keeps the keyboards as they are
    QCOMPARE(
        create(QStringLiteral("Kopie"), QStringLiteral("Standard"), false).outcome, CreationResult::Created);
    // Without emptying, keyboard 1 keeps the text set above.
    QCOMPARE(scalar(m_folders->dataPath() + QStringLiteral("Kopie/kavrdat.db"),
                 QStringLiteral("select F3 from D91 where F1=1"))
                 .toString(),
        QStringLiteral("Theke"));
}

void TestCustomerCreation::editorSeesTheCustomersOwnData()
{
    QCOMPARE(create(QStringLiteral("Meier")).outcome, CreationResult::Created);
    setMarker(m_folders->dataPath() + QStringLiteral("Meier/kavrdat.db"), QStringLiteral("Nur Meier"));

    QStringList arguments;
    // Captures the arguments instead of starting a process. The starter is reset right after, so
    // later code uses the default one.
    SetProcessStarter([&](const QString&, const QStringList& a) {
        arguments = a;
        return true;
    });
    QVERIFY(StartProgram(EditorCommand(m_folders->programPath(), QStringLiteral("Meier"))));
    SetProcessStarter({});

    // the editor's own start-up steps on that command line
    shell::AppState editor;
    editor.makeCurrent();
    editor.programPath = m_folders->programPath();
    editor.computerName = QStringLiteral("KASSE1");
    editor.settings.dataPath = m_folders->dataPath();
    editor.settings.dataPathValid = true;
    // The captured arguments are joined behind a program name into one command line and parsed
    // back, as the editor's start-up does.
    editor.customerName = shell::CustomerFromCommandLine(
        shell::CommandLineText(QStringList { QStringLiteral("kavrel") } + arguments));
    QCOMPARE(editor.customerName, QStringLiteral("Meier"));
    shell::DeriveDatabasePaths(editor);
    // An empty string means the databases opened without error.
    QCOMPARE(shell::OpenDatabases(editor), QString());
    QVERIFY(editor.settings.dataPathValid);
    // Finding the marker written only into the customer's copy proves that the editor opened that
    // file and not the standard data.
    QCOMPARE(editor.dbs.data->scalar(QStringLiteral("select F2 from D13 where F1=1")).toString(),
        QStringLiteral("Nur Meier"));
    // Closes the editor's databases and makes the test's own state current again before the local
    // state is destroyed.
    editor.dbs.closeAll();
    m_state->makeCurrent();
}

void TestCustomerCreation::refusedNames_data()
{
    // Each row gives a name, the expected outcome, the resource text expected as the message (0
    // for none) and whether a beep is expected.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("beep");
    // An empty name does nothing at all and gives no message.
    QTest::newRow("empty") << QString() << int(CreationResult::Nothing) << 0 << false;
    // Only names equal to Standard in any case ask for a beep; the other refusals with text 1063
    // are silent.
    QTest::newRow("Standard") << QStringLiteral("Standard") << int(CreationResult::Refused) << 1063 << true;
    QTest::newRow("Standard in other case")
        << QStringLiteral("sTANDARD") << int(CreationResult::Refused) << 1063 << true;
    QTest::newRow("existing customer")
        << QStringLiteral("Alt") << int(CreationResult::Refused) << 1063 << false;
    QTest::newRow("existing in other case")
        << QStringLiteral("ALT") << int(CreationResult::Refused) << 1063 << false;
    // A plain file of that name blocks the name just as a folder does.
    QTest::newRow("existing file") << QStringLiteral("Notizen") << int(CreationResult::Refused) << 1063
                                   << false;
    QTest::newRow("working folder") << QStringLiteral("WS") << int(CreationResult::Refused) << 1063 << false;
    // Names with a dot, a path separator or a blank get text 4860 instead.
    QTest::newRow("dot") << QStringLiteral("a.b") << int(CreationResult::Refused) << 4860 << false;
    QTest::newRow("up and out") << QStringLiteral("../Raus") << int(CreationResult::Refused) << 4860 << false;
    QTest::newRow("blank") << QStringLiteral("Neu Kunde") << int(CreationResult::Refused) << 4860 << false;
}

void TestCustomerCreation::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(int, outcome);
    QFETCH(int, text);
    QFETCH(bool, beep);
    // Fixtures for the existing-name rows: the folders Alt and WS and an empty file Notizen.
    QVERIFY(QDir(m_folders->dataPath()).mkpath(QStringLiteral("Alt")));
    QVERIFY(QDir(m_folders->dataPath()).mkpath(QStringLiteral("WS")));
    QFile notes(m_folders->dataPath() + QStringLiteral("Notizen"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    // Taken after the fixtures exist, so only changes made by create show up.
    const QStringList before = dataListing();

    const CreationResult result = create(name);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.beep, beep);
    QCOMPARE(result.message, text ? shell::GetResText(text) : QString());
    QCOMPARE(dataListing(), before);
    // The name leading to the parent folder must not have made anything above the data folder.
    QVERIFY(!QFileInfo::exists(m_folders->root() + QStringLiteral("/Raus")));
}

void TestCustomerCreation::damagedSource_data()
{
    // kind picks how the source customer's database is broken; empty says whether the copy is also
    // to be emptied.
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("empty");
    QTest::newRow("no database") << QByteArray("garbage") << false;
    QTest::newRow("empty file") << QByteArray("zero") << false;
    QTest::newRow("cut short") << QByteArray("truncated") << false;
    QTest::newRow("cut short, emptied") << QByteArray("truncated") << true;
    QTest::newRow("missing") << QByteArray("missing") << true;
}

void TestCustomerCreation::damagedSource()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, empty);
    const QString folder = m_folders->dataPath() + QStringLiteral("Kaputt");
    // The source folder exists in every row; in the missing row it simply has no database file.
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/kavrdat.db");
    if (kind != "missing") {
        QFile source(m_folders->dataPath() + QStringLiteral("kavrdat.db"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        if (kind == "garbage") {
            // 4096 bytes that form no database.
            bytes = QByteArray(4096, 'x');
        } else if (kind == "zero") {
            bytes.clear();
        } else {
            // Keeps only the first third of a valid file.
            bytes.truncate(bytes.size() / 3);
        }
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
    }
    const QStringList before = dataListing();

    const CreationResult result = create(QStringLiteral("Neu"), QStringLiteral("Kaputt"), empty);
    QCOMPARE(result.outcome, CreationResult::Failed);
    // The failure message names the path of the damaged file.
    QVERIFY2(result.message.contains(file), qPrintable(result.message));
    // Not even an empty target folder may remain.
    QCOMPARE(dataListing(), before);
}

void TestCustomerCreation::resetFailureLeavesNothing_data()
{
    // breakage selects what to break. text is the resource text whose part before the first % must
    // start the message.
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<int>("text");
    QTest::newRow("no system database") << QStringLiteral("remove") << 4864;
    QTest::newRow("no cleanup list") << QStringLiteral("drop") << 4865;
    QTest::newRow("a listed table is missing") << QStringLiteral("table") << 4865;
}

void TestCustomerCreation::resetFailureLeavesNothing()
{
    QFETCH(QString, breakage);
    QFETCH(int, text);
    const QString sys = m_folders->dataPath() + QStringLiteral("kavrsys.db");
    if (breakage == QLatin1String("remove")) {
        QVERIFY(QFile::remove(sys));
    } else if (breakage == QLatin1String("drop")) {
        datastore::OpenOptions options;
        // The system database is opened with the connection settings it was built with.
        options.connect = datastore::SystemDatabaseConnect();
        auto db = Database::open(sys, options);
        db->dropTable(QStringLiteral("cleanup"));
    } else {
        auto db = Database::open(m_folders->dataPath() + QStringLiteral("kavrdat.db"));
        // The emptying writes to D13, so its absence makes the reset step fail.
        db->dropTable(QStringLiteral("D13"));
    }
    const QStringList before = dataListing();

    const CreationResult result = create(QStringLiteral("Neu"), QStringLiteral("Standard"), true);
    QCOMPARE(result.outcome, CreationResult::Failed);
    // Only the part before the first % is fixed text, so only that part is compared.
    const QString lead = shell::GetResText(text).section(QLatin1Char('%'), 0, 0);
    QVERIFY2(result.message.startsWith(lead), qPrintable(result.message));
    QCOMPARE(dataListing(), before);
    // The status is either untouched or ends with an empty line.
    QVERIFY(m_status.isEmpty() || m_status.last().isEmpty());
}

void TestCustomerCreation::folderCannotBeCreated()
{
    // Folder creation in the data path is made to fail for this one call and is cleared before any
    // check can end the test early.
    platform::FileFaults::refuseFolder(m_folders->dataPath());
    const CreationResult result = create(QStringLiteral("Neu"));
    platform::FileFaults::clear();
    QCOMPARE(result.outcome, CreationResult::Failed);
    QVERIFY(!result.message.isEmpty());
    // Text 1002 is expected as the title for this failure.
    QCOMPARE(result.titleText, 1002);
    QVERIFY(!QFileInfo::exists(m_folders->dataPath() + QStringLiteral("Neu")));
}

QTEST_GUILESS_MAIN(TestCustomerCreation)
#include "tst_customercreation.moc"
