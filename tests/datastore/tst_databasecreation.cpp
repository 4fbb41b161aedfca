/*
 * Tests the helpers that build the program's sales and resource databases and add fields and
 * indexes, checking both the database they produce and the messages they report. init installs a
 * message handler that records each message's icon together with its title and text joined by '|',
 * and cleanup removes it. Each test therefore starts with an empty list and asserts on exactly the
 * messages that were shown. All files go into one QTemporaryDir that lives as long as the test
 * object.
 */
#include "datastore/DatabaseCreation.h"
#include "datastore/Recordset.h"
#include "datastore/UserMessages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel::datastore;

class TestDatabaseCreation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void extension_data();
    void extension();
    void salesDatabaseHasItsThreeTablesOnly();
    void resourceDatabaseHasUniqueIds();
    void existingFileIsReplaced();
    void failureIsReported();
    void addFieldReportsExistingColumn();
    void errorBoxText();

private:
    // Shared by all test functions of the run; each test uses its own file name or subpath in it.
    QTemporaryDir m_dir;
    // Messages in the order they arrive, each as its icon and 'title|text'.
    QList<QPair<MessageIcon, QString>> m_messages;
};

void TestDatabaseCreation::init()
{
    m_messages.clear();
    // The handler writes into this object; cleanup clears it again after each test.
    SetMessageHandler([this](MessageIcon icon, const QString& title, const QString& text) {
        m_messages.append({ icon, title + QLatin1Char('|') + text });
    });
}

void TestDatabaseCreation::cleanup()
{
    SetMessageHandler({});
}

void TestDatabaseCreation::extension_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("used");
    // Traces WithDatabaseExtension. A path without .db gets it appended, and one ending in .db is
    // kept. The last row shows that '.db' anywhere, even in a folder name, leaves the path as
    // given.
    QTest::newRow("appended") << QStringLiteral("/x/kavrums") << QStringLiteral("/x/kavrums.db");
    QTest::newRow("kept") << QStringLiteral("/x/kavrums.db") << QStringLiteral("/x/kavrums.db");
    QTest::newRow("anywhere in the path") << QStringLiteral("/x.db/sales") << QStringLiteral("/x.db/sales");
}

void TestDatabaseCreation::extension()
{
    QFETCH(QString, given);
    QFETCH(QString, used);
    QCOMPARE(WithDatabaseExtension(given), used);
}

void TestDatabaseCreation::salesDatabaseHasItsThreeTablesOnly()
{
    // Given without an extension; the creator appends .db, so both the file and the success
    // message name path plus '.db'.
    const QString path = m_dir.filePath(QStringLiteral("kavrums"));
    QVERIFY(CreateSalesDatabase(path));
    QVERIFY(QFile::exists(path + QStringLiteral(".db")));
    // Exactly one message: the success notice under the title KAVREL.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().first, MessageIcon::Information);
    QCOMPARE(m_messages.first().second,
        QStringLiteral("KAVREL|Database '") + path + QStringLiteral(".db' successfully generated."));

    auto db = Database::open(path + QStringLiteral(".db"));
    // The expected order is not alphabetical, so this also pins the order in which tableNames
    // returns them.
    QCOMPARE(db->tableNames(),
        (QStringList { QStringLiteral("TRANS"), QStringLiteral("TICKET"), QStringLiteral("ITEMS") }));
    const auto ticket = db->columns(QStringLiteral("TICKET"));
    QCOMPARE(ticket.size(), 17); // the columns of a receipt and the scale it came from
    QCOMPARE(ticket.at(1).name, QStringLiteral("Date"));
    QCOMPARE(ticket.at(1).type, ColumnType::DateTime);
    QCOMPARE(ticket.at(4).size, 10);
    // Defaults apply to a new receipt line; TRANS numbers its lines itself.
    db->execute(QStringLiteral("insert into TRANS (T1) values ('LY line')"));
    db->execute(QStringLiteral("insert into TRANS (T1) values ('LQ line')"));
    auto rs = db->openRecordset(QStringLiteral("select * from TRANS order by +ID"), RecordsetType::Snapshot);
    QCOMPARE(rs->value(QStringLiteral("Done")).toInt(), 0);
    rs->moveNext();
    QCOMPARE(rs->value(QStringLiteral("ID")).toInt(), 2);
}

void TestDatabaseCreation::resourceDatabaseHasUniqueIds()
{
    const QString path = m_dir.filePath(QStringLiteral("kavrrx.db"));
    QVERIFY(CreateResourceDatabase(path));
    auto db = Database::open(path);
    QVERIFY(db->hasTable(QStringLiteral("STRINGS")));
    // The table is checked as STRINGS and read as Strings, so table names match without regard to
    // case.
    const auto cols = db->columns(QStringLiteral("Strings"));
    QCOMPARE(cols.size(), 10);
    QCOMPARE(cols.at(9).name, QStringLiteral("L9"));
    QCOMPARE(cols.at(9).size, 250);
    db->execute(QStringLiteral("insert into Strings (ID, L1) values (1001, 'Hinweis')"));
    // The second insert with ID 1001 must throw DuplicateKey; reaching QFAIL means the ID was not
    // kept unique.
    try {
        db->execute(QStringLiteral("insert into Strings (ID, L1) values (1001, 'doppelt')"));
        QFAIL("a second row with the same ID was accepted");
    } catch (const DbException& e) {
        QCOMPARE(e.number(), JetError::DuplicateKey);
    }
}

void TestDatabaseCreation::existingFileIsReplaced()
{
    const QString path = m_dir.filePath(QStringLiteral("old.db"));
    {
        // An older database with an unrelated table OLD already sits at the target path.
        auto db = Database::create(path);
        db->createTable(QStringLiteral("OLD"),
            { ColumnDef { QStringLiteral("F1"), ColumnType::Long, 0, false, true, {} } });
    }
    // Creating over the existing file yields a fresh database: OLD is gone and TICKET exists, so
    // the file is replaced, not extended.
    QVERIFY(CreateSalesDatabase(path));
    auto db = Database::open(path);
    QVERIFY(!db->hasTable(QStringLiteral("OLD")));
    QVERIFY(db->hasTable(QStringLiteral("TICKET")));
}

void TestDatabaseCreation::failureIsReported()
{
    // The folder does not exist, so creation fails inside the creator.
    const QString path = m_dir.filePath(QStringLiteral("no/such/folder/kavrums.db"));
    QVERIFY(!CreateSalesDatabase(path));
    // The first message is the error box with title, number and module; the last is the summary.
    // The summary repeats the path as given, since it already ends in .db.
    QVERIFY(!m_messages.isEmpty());
    QCOMPARE(m_messages.first().first, MessageIcon::Error);
    QVERIFY(m_messages.first().second.startsWith(QStringLiteral("KAVREL-database error|Error ")));
    QVERIFY(m_messages.first().second.contains(QStringLiteral("in module 'Create_Taredums2_Database':")));
    QCOMPARE(m_messages.last().second,
        QStringLiteral("KAVREL|Database '") + path + QStringLiteral("' could not be generated!"));
}

void TestDatabaseCreation::addFieldReportsExistingColumn()
{
    auto db = Database::create(m_dir.filePath(QStringLiteral("fields.db")));
    db->createTable(
        QStringLiteral("T"), { ColumnDef { QStringLiteral("F1"), ColumnType::Long, 0, false, true, {} } });
    // The column size read back is 20, the last argument.
    QVERIFY(AddField(*db, QStringLiteral("T"), QStringLiteral("Name"), 10, 20));
    QCOMPARE(db->columns(QStringLiteral("T")).at(1).size, 20);
    // 'name' differs from the existing 'Name' only in case, yet AddField treats it as a clash: it
    // returns false and reports exactly one error naming its module.
    QVERIFY(!AddField(*db, QStringLiteral("T"), QStringLiteral("name"), 4));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().second.contains(QStringLiteral("Error 3191")));
    QVERIFY(m_messages.first().second.contains(QStringLiteral("in module 'AddField':")));
    // The table stays usable after the failed add: an index on F1 can still be created.
    QVERIFY(AddIndex(*db, QStringLiteral("T"), QStringLiteral("Main"), { QStringLiteral("F1") }, false, true,
        false, false));
}

void TestDatabaseCreation::errorBoxText()
{
    // Pins the exact layout: error number, database name, module in quotes, a CRLF blank line,
    // then the description.
    QCOMPARE(DatabaseErrorText(QStringLiteral("AddIndex"), 3284, QStringLiteral("Index already exists.")),
        QStringLiteral(
            "Error 3284 occured for database'KAVREL' in module 'AddIndex':\r\n\r\nIndex already exists."));
}

QTEST_GUILESS_MAIN(TestDatabaseCreation)
#include "tst_databasecreation.moc"
