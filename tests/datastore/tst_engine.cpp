/*
 * Exercises the Database layer end to end on whichever backend the test support selects. Covered
 * areas are opening and creating, catalogue and DDL, auto numbers, value types, constraint errors
 * as JetError codes, Jet-style SQL, prepared statements, the Snapshot, Dynaset and Table record
 * sets, cursors and bulk writers, transactions, passwords, several connections and compaction.
 * init gives each test fresh folders with table D05 of articleColumns and two indexes: Main on F1
 * and the unique ByText on F2. errorOf turns a throwing call into its error number, 0 when nothing
 * throws, so each failure case is a single comparison. Backend-specific tests branch on
 * serverBackend.
 */
#include "datastore/Database.h"
#include "datastore/JetSql.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "datastore/RowWriter.h"
#include "support/ErrorOf.h"
#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QSemaphore>
#include <QtTest>

#include <thread>

using namespace kavrel::datastore;
using kavrel::testsupport::databaseLocation;
using kavrel::testsupport::errorOf;
using kavrel::testsupport::serverBackend;
using kavrel::testsupport::TestFolders;

namespace {

// Builds a column with name, type and optional size; required and default stay unset.
ColumnDef col(const QString& name, ColumnType type, int size = 0)
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}

// The nine columns of D05 in position order (ID 0, F1 1, F2 2, Price 3, Update 4, Date 5, Time 6,
// Memo 7, Pic 8). Checks by position elsewhere depend on this order.
QList<ColumnDef> articleColumns()
{
    ColumnDef id = col("ID", ColumnType::AutoIncrement);
    ColumnDef f1 = col("F1", ColumnType::Long);
    // F1 is required, so any insert that leaves it out fails with RequiredNull.
    f1.required = true;
    // F2 holds at most 10 characters: '1234567890' fits, and 11 characters give FieldTooSmall.
    ColumnDef f2 = col("F2", ColumnType::Text, 10);
    ColumnDef price = col("Price", ColumnType::Currency);
    // Price gets its default as text and Update as a number. Price's default later reads back as
    // 0.0, not null.
    price.defaultValue = QStringLiteral("0");
    ColumnDef flag = col("Update", ColumnType::Boolean);
    flag.defaultValue = 0;
    ColumnDef date = col("Date", ColumnType::DateTime);
    ColumnDef time = col("Time", ColumnType::DateTime);
    ColumnDef memo = col("Memo", ColumnType::Memo);
    ColumnDef pic = col("Pic", ColumnType::Binary);
    return { id, f1, f2, price, flag, date, time, memo, pic };
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openErrors();
    void createAndCatalogue();
    void ddlErrors();
    void autoNumbers();
    void valuesRoundTrip();
    void memoWithNulRoundTrip();
    void constraintErrors_data();
    void constraintErrors();
    void executeJetSql();
    void preparedStatement();
    void quotedStatements_data();
    void quotedStatements();
    void likeWithBoundLiteral();
    void recordsetNavigation();
    void recordsetLargeWalk();
    void dynasetEditing();
    void readOnlyKinds();
    void findAndBookmarks();
    void seekOnIndex();
    void streamRecordset();
    void transactions();
    void password();
    void twoConnections();
    void writerWaitsForOtherTransaction();
    void compact();

private:
    // Recreated in init, so every test starts from empty folders and a new D05.
    std::unique_ptr<TestFolders> m_folders;
    std::unique_ptr<Database> m_db;
    QString m_path;
    void fill(int rows);
};

void TestEngine::init()
{
    m_folders = std::make_unique<TestFolders>();
    QVERIFY(m_folders->isValid());
    m_path = databaseLocation(m_folders->dataPath(), "kavrdat.db");
    m_db = Database::create(m_path, ";LANGID=0x0409;CP=1252;COUNTRY=0");
    // Main indexes F1. ByText is unique on F2, which makes a second 'T1' a DuplicateKey and lets
    // seekOnIndex look rows up by text.
    IndexDef main { "Main", { "F1" } };
    IndexDef uniq { "ByText", { "F2" } };
    uniq.unique = true;
    m_db->createTable("D05", articleColumns(), { main, uniq });
}

void TestEngine::cleanup()
{
    // The database is released first, so no handle stays open on a file inside the folders being
    // released.
    m_db.reset();
    m_folders.reset();
}

void TestEngine::fill(int rows)
{
    // One transaction around all inserts. Row i gets F1 = i and F2 = 'T' + i, so fill(3) gives
    // (1,'T1'), (2,'T2'), (3,'T3').
    Transaction tx(*m_db);
    for (int i = 1; i <= rows; ++i)
        m_db->execute("insert into D05 (F1, F2) values (?, ?)", { i, QStringLiteral("T%1").arg(i) });
    tx.commit();
}

void TestEngine::openErrors()
{
    // On a server the location names a database rather than a file, so the file checks below do
    // not apply; this branch runs its own set and returns.
    if (serverBackend()) {
        const QString missing = Database::serverLocation(kavrel::testsupport::serverConnection(), "nothing");
        QCOMPARE(errorOf([&] { Database::open(missing); }), JetError::FileNotFound);
        // Creating where a database already exists reports TableExists, as on the file backend.
        QCOMPARE(errorOf([&] { Database::create(m_path); }), JetError::TableExists);
        // a password in the connection is refused before anything is sent
        const QString withPassword = Database::serverLocation("host=/nowhere password=x", "kavrdat");
        QCOMPARE(errorOf([&] { Database::open(withPassword); }), JetError::CannotOpen);
        OpenOptions readOnly;
        readOnly.readOnly = true;
        // A read-only open still reads, but any write fails with CannotOpen.
        auto ro = Database::open(m_path, readOnly);
        QCOMPARE(ro->scalar("select count(*) from D05").toInt(), 0);
        QCOMPARE(errorOf([&] { ro->execute("insert into D05 (F1) values (1)"); }), JetError::CannotOpen);
        // an exclusive open keeps others out, and is kept out while others are in
        OpenOptions exclusive;
        exclusive.exclusive = true;
        // m_db and ro are open, so an exclusive open is Locked. Once both are released, the
        // exclusive open succeeds and in turn locks out a plain open.
        QCOMPARE(errorOf([&] { Database::open(m_path, exclusive); }), JetError::Locked);
        ro.reset();
        m_db.reset();
        auto alone = Database::open(m_path, exclusive);
        QCOMPARE(errorOf([&] { Database::open(m_path); }), JetError::Locked);
        alone.reset();
        // Reopened so cleanup finds an open database as after every other test.
        m_db = Database::open(m_path);
        QVERIFY(m_db->isOpen());
        return;
    }
    QCOMPARE(errorOf([&] { Database::open(m_folders->dataPath() + "missing.db"); }), JetError::FileNotFound);

    const QString junk = m_folders->dataPath() + "junk.db";
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Bytes that only start like a header, and an empty file, are both rejected as NotADatabase
    // rather than opened.
    f.write("Standard Jet DB and more bytes than a header");
    f.close();
    QCOMPARE(errorOf([&] { Database::open(junk); }), JetError::NotADatabase);
    QFile empty(m_folders->dataPath() + "empty.db");
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QCOMPARE(errorOf([&] { Database::open(empty.fileName()); }), JetError::NotADatabase);

    QCOMPARE(errorOf([&] { Database::create(m_path); }), JetError::TableExists);

    // an unreadable file cannot be opened; a read-only folder refuses writes with 3051
    m_db.reset();
    // Skipped when running as root, since root bypasses file permissions and these opens would
    // succeed.
    if (::geteuid() != 0) {
        // A write-only file cannot be opened: CannotOpen.
        QFile::setPermissions(m_path, QFile::WriteOwner);
        QCOMPARE(errorOf([&] { Database::open(m_path); }), JetError::CannotOpen);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        const QString dir = m_folders->dataPath();
        // The folder loses write permission. The file still opens and reads, but a write fails
        // with CannotOpen. Permissions are restored afterwards so the folders can be removed.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
        auto db = Database::open(m_path);
        QCOMPARE(db->scalar("select count(*) from D05").toInt(), 0);
        QCOMPARE(errorOf([&] { db->execute("insert into D05 (F1) values (1)"); }), JetError::CannotOpen);
        db.reset();
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    OpenOptions readOnly;
    readOnly.readOnly = true;
    // Runs on every file backend whether or not the permission checks ran.
    auto ro = Database::open(m_path, readOnly);
    QCOMPARE(ro->scalar("select count(*) from D05").toInt(), 0);
    QCOMPARE(errorOf([&] { ro->execute("insert into D05 (F1) values (1)"); }), JetError::CannotOpen);
    ro.reset();
    m_db = Database::open(m_path);
    QVERIFY(m_db->isOpen());
}

void TestEngine::createAndCatalogue()
{
    ColumnDef a = col("Group", ColumnType::Long);
    m_db->createTable("zeta", { a });
    // tableNames lists D05 before zeta, while hasTable and hasColumn match without regard to case.
    QCOMPARE(m_db->tableNames(), QStringList({ "D05", "zeta" }));
    QVERIFY(m_db->hasTable("d05"));
    // The internal name _kavrel_columns is not reported as a table.
    QVERIFY(!m_db->hasTable("_kavrel_columns"));
    QVERIFY(m_db->hasColumn("d05", "price"));
    QVERIFY(!m_db->hasColumn("d05", "nothing"));

    // reopened: types, sizes, positions, required and defaults come back exactly
    m_db.reset();
    m_db = Database::open(m_path);
    const QList<ColumnInfo> cols = m_db->columns("D05");
    QCOMPARE(cols.size(), 9);
    QCOMPARE(cols[0].type, ColumnType::AutoIncrement);
    QCOMPARE(cols[1].name, QString("F1"));
    QVERIFY(cols[1].required);
    QCOMPARE(cols[2].type, ColumnType::Text);
    QCOMPARE(cols[2].size, 10);
    QCOMPARE(cols[2].position, 2);
    QCOMPARE(cols[3].type, ColumnType::Currency);
    QCOMPARE(cols[3].defaultValue.toDouble(), 0.0);
    // The default is a real value, not null: stored as 0 and read back as 0.0.
    QVERIFY(!cols[3].defaultValue.isNull());
    QCOMPARE(cols[4].type, ColumnType::Boolean);
    QCOMPARE(cols[5].type, ColumnType::DateTime);
    QCOMPARE(cols[7].type, ColumnType::Memo);
    QCOMPARE(cols[8].type, ColumnType::Binary);

    ColumnDef added = col("Jahr", ColumnType::Long);
    added.defaultValue = 7;
    // Added columns go to the end: Jahr takes position 9, after positions 0 to 8.
    m_db->addColumn("d05", added);
    QCOMPARE(m_db->columns("D05").last().name, QString("Jahr"));
    QCOMPARE(m_db->columns("D05").last().position, 9);
    // dropTable finds zeta under its upper-case name.
    m_db->dropTable("ZETA");
    QCOMPARE(m_db->tableNames(), QStringList({ "D05" }));
}

void TestEngine::ddlErrors()
{
    // f2 clashes with F2 regardless of case.
    QCOMPARE(
        errorOf([&] { m_db->addColumn("D05", col("f2", ColumnType::Text, 5)); }), JetError::ColumnExists);
    QCOMPARE(
        errorOf([&] { m_db->createTable("d05", { col("X", ColumnType::Long) }); }), JetError::TableExists);
    QCOMPARE(errorOf([&] { m_db->createIndex("D05", { "Main", { "F1" } }); }), JetError::IndexExists);
    QCOMPARE(errorOf([&] { m_db->dropTable("nope"); }), JetError::NoSuchTable);
    // A bare name passed to openRecordset is taken as a table, so an unknown one is NoSuchTable.
    QCOMPARE(errorOf([&] { m_db->openRecordset("nope"); }), JetError::NoSuchTable);
    // A placeholder with no parameter supplied gives TooFewParameters.
    QCOMPARE(errorOf([&] { m_db->execute("select * from D05 where F1 = ?"); }), JetError::TooFewParameters);
    QCOMPARE(errorOf([&] { m_db->execute("selct * frm D05"); }), JetError::SyntaxError);
}

void TestEngine::autoNumbers()
{
    // numbered when no number is given; a number given moves the count past it
    auto idOf = [&](int f1) { return m_db->scalar("select ID from D05 where F1=?", { f1 }).toLongLong(); };
    // Traced: the rows get IDs 1 and 2, then 10 given explicitly, then a number above 10. Only IDs
    // 2 and 10 fall in 2..10, so the range count is 2.
    for (const char* sql : { "insert into D05 (F1) values (1)", "insert into D05 (F1) values (2)",
             "insert into D05 (ID, F1) values (10, 3)", "insert into D05 (F1) values (4)" })
        m_db->execute(sql);
    QCOMPARE(idOf(1), 1);
    QCOMPARE(idOf(2), 2);
    QCOMPARE(idOf(3), 10);
    QVERIFY(idOf(4) > 10);
    QCOMPARE(m_db->scalar("select count(*) from D05 where ID>=? and ID<=?", { 2, 10 }).toInt(), 2);

    // an auto number added to a table with rows numbers them in their order
    m_db->createTable("Lines", { col("T", ColumnType::Text, 10) });
    for (const char* t : { "a", "b", "c" })
        m_db->execute("insert into Lines (T) values (?)", { QString::fromLatin1(t) });
    // Added after a, b and c exist, the AutoIncrement column numbers them 1, 2, 3 in insert order;
    // d then gets a number above 3.
    m_db->addColumn("Lines", col("No", ColumnType::AutoIncrement));
    m_db->execute("insert into Lines (T) values ('d')");
    const auto noOf = [&](const char* t) {
        return m_db->scalar("select No from Lines where T=?", { QString::fromLatin1(t) }).toLongLong();
    };
    QCOMPARE(noOf("a"), 1);
    QCOMPARE(noOf("c"), 3);
    QVERIFY(noOf("d") > 3);

    // what the engine keeps for the numbers and for the articles' deletion mark
    // is no index of the tables' definitions
    m_db->addColumn("D05", col("F31", ColumnType::Long));
    // F31 is written and read like any other added column.
    m_db->execute("update D05 set F31=1 where F1=2");
    QCOMPARE(m_db->scalar("select F1 from D05 where F31=1").toInt(), 2);
    QStringList names;
    for (const IndexDef& index : m_db->indexes("D05"))
        names.append(index.name.toLower()); // the server keeps index names in lower case
    names.sort();
    QCOMPARE(names, QStringList({ "bytext", "main" }));
    // Lines has an AutoIncrement column but no defined index, and none is listed.
    QVERIFY(m_db->indexes("Lines").isEmpty());
}

void TestEngine::valuesRoundTrip()
{
    auto rs = m_db->openRecordset("D05", RecordsetType::Dynaset);
    rs->addNew();
    QCOMPARE(rs->value("price").toDouble(), 0.0); // default shown while adding
    QVERIFY(!rs->value("price").isNull());
    rs->setValue("F1", 5);
    // Käse carries a non-ASCII letter that must come back unchanged.
    rs->setValue("F2", QStringLiteral("Käse"));
    rs->setValue("Update", true);
    rs->setValue("Date", QDate(2024, 5, 1));
    rs->setValue("Time", QTime(14, 5, 9));
    rs->setValue("Memo", QString(1000, QChar('m')));
    // The explicit length 3 keeps the leading zero byte part of the data.
    rs->setValue("Pic", QByteArray("\x00\x01\x02", 3));
    rs->update();
    // requery reloads the set, so the reads below come from the stored row, not the edit buffer.
    rs->requery();
    QCOMPARE(rs->value("f1").toInt(), 5);
    QCOMPARE(rs->value(2).toString(), QString("Käse"));
    // A true Boolean reads back as -1 and as true.
    QCOMPARE(rs->value("update").toInt(), -1);
    QVERIFY(rs->value("update").toBool());
    // Date-only and time-only values come back as QDate and QTime, not as QDateTime.
    QCOMPARE(rs->value("Date"), QVariant(QDate(2024, 5, 1)));
    QCOMPARE(rs->value("Time"), QVariant(QTime(14, 5, 9)));
    QCOMPARE(rs->value("Memo").toString().size(), 1000);
    QCOMPARE(rs->value("Pic").toByteArray(), QByteArray("\x00\x01\x02", 3));
    QVERIFY(rs->value("ID").toLongLong() > 0);
    QCOMPARE(rs->fieldType(rs->fieldIndex("Date")), ColumnType::DateTime);
    QCOMPARE(rs->fieldSize(rs->fieldIndex("F2")), 10);
    // An unknown name throws NoSuchColumn from value but gives -1 from fieldIndex, so fieldIndex
    // is the way to probe.
    QCOMPARE(errorOf([&] { rs->value("Nope"); }), JetError::NoSuchColumn);
    QCOMPARE(rs->fieldIndex("nope"), -1);

    // stored forms: what range conditions compare
    QCOMPARE(m_db->scalar("select count(*) from D05 where Date = #5/1/2024# and Time >= #14:00#").toInt(), 1);
    QCOMPARE(m_db->scalar("select Date from D05"), QVariant(QDate(2024, 5, 1)));
    QCOMPARE(m_db->scalar("select count(*) from D05 where Update = True").toInt(), 1);

    // Null and a full date-time
    m_db->execute(
        "update D05 set F2 = Null, Date = ? where F1 = 5", { QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)) });
    rs->requery();
    QVERIFY(rs->value("F2").isNull());
    QVERIFY(!rs->value("F2").isValid());
    QCOMPARE(rs->value("Date"), QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))));
    // 3:04:05 on 2 January is after 3:00 that day and before 3 January, so exactly one row counts.
    QCOMPARE(m_db->scalar("select count(*) from D05 where Date > #1/2/2024 3:00:00# and Date < #1/3/2024#")
                 .toInt(),
        1);
}

// Text pasted from another program may carry a NUL byte; it is kept as it is,
// however it is written and read.
void TestEngine::memoWithNulRoundTrip()
{
    // NUL characters sit in the middle and at the end, next to other text; each path below must
    // keep them as they are.
    const QString text = QStringLiteral("vor") + QChar(0) + QStringLiteral("nach ") + QChar(0xE000)
        + QStringLiteral("0 Ende") + QChar(0);
    m_db->execute("insert into D05 (F1, Memo) values (7, ?)", { text });
    QCOMPARE(m_db->scalar("select Memo from D05 where F1 = 7").toString(), text);
    {
        auto rs = m_db->openRecordset("select * from D05 where F1 = 7", RecordsetType::Dynaset);
        QCOMPARE(rs->value("Memo").toString(), text);
        // Editing through a Dynaset doubles the text, so every later read expects text + text.
        rs->edit();
        rs->setValue("Memo", text + text);
        rs->update();
    }
    // Both cursor forms are read. text returns UTF-8 bytes and value a QVariant, and both must
    // keep the NULs.
    for (const CursorForm form : { CursorForm::Native, CursorForm::Portable }) {
        auto cursor = m_db->openCursor("select Memo from D05 where F1 = 7", {}, form);
        QVERIFY(cursor->next());
        QCOMPARE(QString::fromUtf8(cursor->text(0)), text + text);
        QCOMPARE(cursor->value(0).toString(), text + text);
    }
    // the bulk writers of the import and the sales intake
    int number = 20;
    for (const CursorForm form : { CursorForm::Native, CursorForm::Portable }) {
        auto writer = m_db->prepareWriter("insert into D05 (F1, F2, Memo) values (?, ?, ?)", form);
        writer->setInteger(0, ++number);
        writer->setText(1, QStringLiteral("a%1").arg(number) + QChar(0));
        writer->setText(2, text);
        writer->execute();
        writer->setInteger(0, ++number);
        writer->setUtf8(1, QStringLiteral("b%1").arg(number).toUtf8());
        writer->setUtf8(2, text.toUtf8());
        writer->execute();
    }
    QCOMPARE(m_db->scalar("select count(*) from D05 where F1 > 20 and Memo = ?", { text }).toInt(), 4);
    // Row 23 came from the Portable writer's setText, and its F2 keeps the trailing NUL.
    QCOMPARE(m_db->scalar("select F2 from D05 where F1 = 23").toString(), QStringLiteral("a23") + QChar(0));
    // a text without one is stored as it is, and compares as it did
    m_db->execute("insert into D05 (F1, Memo) values (8, 'plain')");
    QCOMPARE(m_db->scalar("select count(*) from D05 where Memo = 'plain'").toInt(), 1);
    // A bound parameter holding NULs compares equal to the stored text; only row 7 holds text +
    // text.
    QCOMPARE(m_db->scalar("select F1 from D05 where Memo = ?", { text + text }).toInt(), 7);
}

void TestEngine::constraintErrors_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    // 0 means the statement must succeed; otherwise it is the JetError the engine must throw.
    QTest::addColumn<int>("error");
    QTest::newRow("text too long") << "insert into D05 (F1, F2) values (1, ?)"
                                   << QVariantList { "12345678901" } << JetError::FieldTooSmall;
    QTest::newRow("text fits") << "insert into D05 (F1, F2) values (1, ?)" << QVariantList { "1234567890" }
                               << 0;
    QTest::newRow("update too long") << "update D05 set F2 = 'abcdefghijk'" << QVariantList {}
                                     << JetError::FieldTooSmall;
    QTest::newRow("required null") << "insert into D05 (F2) values ('x')" << QVariantList {}
                                   << JetError::RequiredNull;
    QTest::newRow("duplicate unique")
        << "insert into D05 (F1, F2) values (2, 'T1')" << QVariantList {} << JetError::DuplicateKey;
    QTest::newRow("text into long") << "insert into D05 (F1) values ('abc')" << QVariantList {}
                                    << JetError::TypeMismatch;
    QTest::newRow("text into currency")
        << "insert into D05 (F1, Price) values (1, 'abc')" << QVariantList {} << JetError::TypeMismatch;
    // Price and Date are not required, so Null is accepted.
    QTest::newRow("nulls where allowed")
        << "insert into D05 (F1, Price, [Date]) values (1, Null, Null)" << QVariantList {} << 0;
}

void TestEngine::constraintErrors()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(int, error);
    // fill(3) then empties D05, except for the two rows that need existing data: the duplicate
    // needs T1 present, and the update needs rows to change.
    fill(3);
    if (QByteArray(QTest::currentDataTag()) != "duplicate unique"
        && QByteArray(QTest::currentDataTag()) != "update too long")
        m_db->execute("delete * from D05");
    QCOMPARE(errorOf([&] { m_db->execute(sql, params); }), error);

    // the same rules hold for record sets
    auto rs = m_db->openRecordset("select * from D05", RecordsetType::Dynaset);
    rs->addNew();
    // The size check fires in setValue itself, before update.
    QCOMPARE(errorOf([&] { rs->setValue("F2", QString(11, 'x')); }), JetError::FieldTooSmall);
    rs->setValue("F2", "fresh");
    // F1 is still unset here, so update fails with RequiredNull.
    QCOMPARE(errorOf([&] { rs->update(); }), JetError::RequiredNull);
    QVERIFY(rs->isEditing()); // a failed write keeps the buffer for a retry
    // With the missing field set, the same buffer is written on the next update.
    rs->setValue("F1", 99);
    rs->update();
    QCOMPARE(m_db->scalar("select count(*) from D05 where F1 = 99").toInt(), 1);
}

void TestEngine::executeJetSql()
{
    fill(5);
    // execute returns the affected rows: F1 3, 4 and 5 give 3.
    QCOMPARE(m_db->execute("update D05 set Update = true where F1 >= ?", { 3 }), 3);
    QCOMPARE(m_db->scalar("select count(*) from D05 where update = -1").toInt(), 3);
    // The bang form D05!F1 is accepted as a column reference.
    QCOMPARE(m_db->scalar("select max(D05!F1) from D05").toInt(), 5);
    // * matches any run and ? one character; 't?' therefore finds T1 to T5.
    QCOMPARE(m_db->scalar("select F2 from D05 where F2 like '*4'").toString(), QString("T4"));
    QCOMPARE(m_db->scalar("select count(*) from D05 where F2 like 't?'").toInt(), 5); // not case-sensitive
    QCOMPARE(m_db->execute("delete * from D05 where F1 > 4"), 1);
    // A leading minus sorts descending, so after F1 = 5 is deleted the first row has F1 4.
    auto rs = m_db->openRecordset("select * from D05 order by -F1", RecordsetType::Snapshot);
    QCOMPARE(rs->value("F1").toInt(), 4);
    // A query with no row gives an invalid QVariant from scalar, not an error.
    QCOMPARE(m_db->scalar("select F1 from D05 where F1 = 42"), QVariant());
}

void TestEngine::preparedStatement()
{
    auto insert = m_db->prepare("insert into D05 (F1, F2, [Date]) values (?, ?, ?)");
    // Each execute returns its affected row count; a null QVariant stores Null in Date.
    QCOMPARE(insert->execute({ 1, "one", QDate(2026, 3, 9) }), 1);
    QCOMPARE(insert->execute({ 2, "two", QVariant() }), 1);
    QCOMPARE(errorOf([&] { insert->execute({ 3, QString(11, 'x'), QVariant() }); }), JetError::FieldTooSmall);
    QCOMPARE(errorOf([&] { insert->execute({ 3 }); }), JetError::TooFewParameters);
    QCOMPARE(insert->execute({ 3, "three", QVariant() }), 1); // still usable after a failed row
    QCOMPARE(m_db->scalar("select count(*) from D05").toInt(), 3);
    QCOMPARE(m_db->scalar("select [Date] from D05 where F1 = 1").toDate(), QDate(2026, 3, 9));

    auto update = m_db->prepare("update D05 set Update = ? where F2 like ?");
    // 't*' matches 'two' and 'three' but not 'one', so two rows change.
    QCOMPARE(update->execute({ true, "t*" }), 2);
    QCOMPARE(m_db->scalar("select count(*) from D05 where Update = -1").toInt(), 2);
    // prepare already checks the table, so the error comes before any execute.
    QCOMPARE(errorOf([&] { m_db->prepare("insert into Nowhere (F1) values (?)"); }), JetError::NoSuchTable);

    m_db->close();
    QCOMPARE(errorOf([&] { insert->execute({ 4, "four", QVariant() }); }), JetError::ObjectClosed);
    insert.reset(); // outliving its database is harmless
}

void TestEngine::quotedStatements_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");
    // Statements as the program writes them: bare names that are SQL words (table, Group, default,
    // Index, Key, update, date), extra spaces and +/- order prefixes. rows is the count each must
    // return on the data built in quotedStatements.
    QTest::newRow("field by table") << "select * from field where table='D05' order by +fieldnr" << 2;
    QTest::newRow("field spaced") << "SELECT * from field where  table = 'D05' order by +fieldnr" << 2;
    QTest::newRow("cleanup order by table") << "SELECT * from cleanup where F0=1 order by table ASC" << 1;
    QTest::newRow("group column") << "select * from field where Group = 1 and default = 'x' and Index = 2"
                                  << 1;
    QTest::newRow("key order") << "select * from D01 where  F1= 1 order by +Key" << 2;
    QTest::newRow("key bare") << "select * from D01 where F1=1 order by   +F1, Key" << 2;
    QTest::newRow("changed rows") << "select * from D01 where F1=1  and update=1 order by  +F1" << 1;
    // Article 7 has items on two days, 1 May (two rows) and 1 June, so grouping by date gives 2.
    QTest::newRow("items by day")
        << "select date as Datum, sum(weight) as Menge, sum(amount) as Umsatz, count(id) "
           "as Anzahl from  ITEMS where artno=7 group by date order by -date"
        << 2;
    // Every item is stored with Jahr 2024 and Woche 18, so grouping by week gives 1.
    QTest::newRow("items by week")
        << "select Jahr, Woche, sum(weight) as Menge, count(id) as Anzahl from  ITEMS "
           "where artno=7 group by jahr, woche order by -jahr,-woche"
        << 1;
    // Three items fall on 1 or 2 May; the one on 1 June does not.
    QTest::newRow("tickets range")
        << "select * from ITEMS where date >= #5/1/2024# and date <=#5/2/2024# order by "
           "-date, -time"
        << 3;
    QTest::newRow("tickets one day") << "select * from ITEMS where date = #5/2/2024#" << 1;
    // May holds articles 7 and 8: two groups.
    QTest::newRow("article sums")
        << "select artno,  sum(weight) as wtotal, sum(amount) as atotal, count(pos) as anz "
           "from ITEMS where date >=#5/1/2024# and date <=#5/31/2024# group by artno order "
           "by +artno"
        << 2;
    // Of Bar and Foo, only Bar contains 'ar'.
    QTest::newRow("like search") << "select * from D01 where name like '*ar*' " << 1;
    QTest::newRow("max bang") << "select max(D01!F1) from D01" << 1;
}

void TestEngine::quotedStatements()
{
    QFETCH(QString, sql);
    QFETCH(int, rows);
    // Text columns get size 50; other types get none.
    auto c = [](const char* n, ColumnType t) { return col(n, t, t == ColumnType::Text ? 50 : 0); };
    m_db->createTable("field",
        { c("table", ColumnType::Text), c("fieldnr", ColumnType::Long), c("Group", ColumnType::Long),
            c("default", ColumnType::Text), c("Index", ColumnType::Long) });
    m_db->createTable("cleanup", { c("F0", ColumnType::Long), c("table", ColumnType::Text) });
    m_db->createTable("D01",
        { c("F1", ColumnType::Long), c("Key", ColumnType::Long), c("name", ColumnType::Text),
            c("Update", ColumnType::Long) });
    m_db->createTable("ITEMS",
        { c("Date", ColumnType::DateTime), c("Time", ColumnType::DateTime), c("ArtNo", ColumnType::Long),
            c("Pos", ColumnType::Long), c("ID", ColumnType::Long), c("Weight", ColumnType::Double),
            c("Amount", ColumnType::Currency), c("Jahr", ColumnType::Long), c("Woche", ColumnType::Long) });
    m_db->execute(
        "insert into field values ('D05', 2, 1, 'x', 2), ('D05', 1, 0, '', 0), ('D99', 1, 0, '', 0)");
    m_db->execute("insert into cleanup values (1, 'D05'), (0, 'D99')");
    m_db->execute("insert into D01 values (1, 2, 'Bar', 1), (1, 1, 'Foo', 0)");
    // Seven values per row. Jahr and Woche are fixed in the insert statement.
    const QVariantList items[] = { { QDate(2024, 5, 1), QTime(9, 0), 7, 1, 1, 1.5, 3.0 },
        { QDate(2024, 5, 1), QTime(10, 0), 7, 2, 2, 0.5, 1.0 },
        { QDate(2024, 5, 2), QTime(8, 0), 8, 1, 3, 2.0, 4.0 },
        { QDate(2024, 6, 1), QTime(8, 0), 7, 1, 4, 2.0, 4.0 } };
    for (const QVariantList& v : items)
        m_db->execute("insert into ITEMS (Date, Time, ArtNo, Pos, ID, Weight, Amount, Jahr, Woche) values "
                      "(?, ?, ?, ?, ?, ?, ?, 2024, 18)",
            v);
    auto rs = m_db->openRecordset(sql, RecordsetType::Snapshot);
    // moveLast first, because a Snapshot's recordCount may not be final until the set has been
    // read to its end.
    rs->moveLast();
    QCOMPARE(rs->recordCount(), rows);
    // newest first where the statement asks for it
    if (sql.contains("order by -date")) {
        rs->moveFirst();
        const QVariant first = rs->value(0);
        rs->moveLast();
        QVERIFY(first.toDate() >= rs->value(0).toDate());
        QCOMPARE(first.typeId(), QMetaType::QDate);
    }
}

void TestEngine::likeWithBoundLiteral()
{
    m_db->execute("insert into D05 (F1, F2) values (1, '50% off')");
    m_db->execute("insert into D05 (F1, F2) values (2, '50 off')");
    m_db->execute("insert into D05 (F1, F2) values (3, 'a*b')");
    m_db->execute("insert into D05 (F1, F2) values (4, 'axb')");
    const QString sql = "select count(*) from D05 where F2 like ?";
    // likeLiteral makes % and * match only themselves: '*50%*' finds '50% off' but not '50 off'.
    QCOMPARE(m_db->scalar(sql, { "*" + JetSql::likeLiteral("50%") + "*" }).toInt(), 1);
    QCOMPARE(m_db->scalar(sql, { "*" + JetSql::likeLiteral("a*b") + "*" }).toInt(), 1);
    // Unescaped, the * in 'a*b' is a wildcard that matches both 'a*b' and 'axb'.
    QCOMPARE(m_db->scalar(sql, { "a*b" }).toInt(), 2); // a Jet pattern as a pattern
    // a user text with a quote stays a value
    QCOMPARE(m_db->scalar(sql, { "*" + JetSql::likeLiteral("x' or '1'='1") + "*" }).toInt(), 0);
}

void TestEngine::recordsetNavigation()
{
    auto empty = m_db->openRecordset("select * from D05", RecordsetType::Snapshot);
    // An empty set is at BOF and EOF at once; moves and reads throw NoCurrentRecord, and
    // absolutePosition is -1.
    QVERIFY(empty->bof() && empty->eof());
    QCOMPARE(empty->recordCount(), 0);
    QCOMPARE(errorOf([&] { empty->moveFirst(); }), JetError::NoCurrentRecord);
    QCOMPARE(errorOf([&] { empty->value(0); }), JetError::NoCurrentRecord);
    QCOMPARE(empty->absolutePosition(), -1);

    fill(5);
    auto rs = m_db->openRecordset("select F1, F2 from D05 order by +F1", RecordsetType::Snapshot);
    QVERIFY(!rs->bof() && !rs->eof());
    QCOMPARE(rs->fieldCount(), 2);
    QCOMPARE(rs->fieldName(1), QString("F2"));
    QStringList seen;
    while (!rs->eof()) {
        seen << rs->value("f2").toString();
        rs->moveNext();
    }
    QCOMPARE(seen, QStringList({ "T1", "T2", "T3", "T4", "T5" }));
    // Past the end, another moveNext or a read throws rather than staying put.
    QCOMPARE(errorOf([&] { rs->moveNext(); }), JetError::NoCurrentRecord);
    QCOMPARE(errorOf([&] { rs->value(0); }), JetError::NoCurrentRecord);
    rs->moveLast();
    QCOMPARE(rs->recordCount(), 5);
    // absolutePosition counts from 0: the fifth row is 4.
    QCOMPARE(rs->absolutePosition(), 4);
    rs->movePrevious();
    QCOMPARE(rs->value(0).toInt(), 4);
    // From row 4, move(-3) lands on row 1; one more step back reaches BOF, which is not EOF.
    rs->move(-3);
    QCOMPARE(rs->value(0).toInt(), 1);
    rs->movePrevious();
    QVERIFY(rs->bof());
    QVERIFY(!rs->eof());
    // From BOF, move counts from before the first row: move(2) reaches row 2.
    rs->move(2);
    QCOMPARE(rs->value(0).toInt(), 2);
    // setAbsolutePosition is zero-based: 3 gives F1 = 4.
    rs->setAbsolutePosition(3);
    QCOMPARE(rs->value(0).toInt(), 4);
    // Moving beyond the end stops at EOF instead of throwing.
    rs->move(10);
    QVERIFY(rs->eof());
    rs->moveFirst();
    QCOMPARE(rs->value(0).toInt(), 1);
    rs->close();
    // A closed set throws ObjectClosed.
    QCOMPARE(errorOf([&] { rs->moveNext(); }), JetError::ObjectClosed);
}

void TestEngine::recordsetLargeWalk()
{
    // more rows than one page, walked both ways; rows changed in between show up
    fill(1000);
    // Descending F1 above 10 gives 990 rows, 1000 down to 11.
    auto rs
        = m_db->openRecordset("select * from D05 where F1 > ? order by -F1", RecordsetType::Dynaset, { 10 });
    QCOMPARE(rs->recordCount(), 990);
    qint64 sum = 0;
    int n = 0;
    for (; !rs->eof(); rs->moveNext(), ++n)
        sum += rs->value("F1").toLongLong();
    QCOMPARE(n, 990);
    // The sum of 1..1000 is 500500; minus 1..10 (55) gives 500445.
    QCOMPARE(sum, qint64(1000 * 1001 / 2 - 55));
    rs->moveLast();
    QCOMPARE(rs->value("F1").toInt(), 11);
    // From the last row, 11, 700 steps back reach 711.
    for (int i = 0; i < 700; ++i)
        rs->movePrevious();
    QCOMPARE(rs->value("F1").toInt(), 711);
}

void TestEngine::dynasetEditing()
{
    fill(3);
    auto rs = m_db->openRecordset("select * from D05 where F1 >= 2 order by +F1", RecordsetType::Dynaset);
    QVERIFY(rs->isUpdatable());
    // Both update and setValue require edit or addNew first.
    QCOMPARE(errorOf([&] { rs->update(); }), JetError::UpdateWithoutEdit);
    QCOMPARE(errorOf([&] { rs->setValue("F2", "x"); }), JetError::UpdateWithoutEdit);
    rs->edit();
    rs->setValue("F2", "Two");
    // cancelUpdate drops the buffer, and the row keeps T2.
    rs->cancelUpdate();
    QCOMPARE(rs->value("F2").toString(), QString("T2"));
    rs->edit();
    rs->setValue("F2", "Two");
    rs->update();
    QCOMPARE(rs->value("F2").toString(), QString("Two"));
    QCOMPARE(m_db->scalar("select F2 from D05 where F1 = 2").toString(), QString("Two"));

    // adding keeps the current row; the new row joins the end of the set
    rs->addNew();
    rs->setValue("F1", 10);
    rs->update();
    // After a new row is written, the current row stays on F1 2; lastModified gives the bookmark
    // that reaches the new row.
    QCOMPARE(rs->value("F1").toInt(), 2);
    rs->setBookmark(rs->lastModified());
    QCOMPARE(rs->value("F1").toInt(), 10);
    QCOMPARE(rs->value("Price").toDouble(), 0.0); // the default was written
    // Rows 2, 3 and the added 10: the new row counts in the set.
    QCOMPARE(rs->recordCount(), 3);

    // deleting: the row is gone, the next move reaches the following row
    rs->moveFirst();
    // moveFirst is on F1 2. After remove, reading it throws RecordDeleted until the next move, and
    // D05 keeps 1, 3 and 10.
    rs->remove();
    QCOMPARE(errorOf([&] { rs->value("F1"); }), JetError::RecordDeleted);
    rs->moveNext();
    QCOMPARE(rs->value("F1").toInt(), 3);
    QCOMPARE(m_db->scalar("select count(*) from D05").toInt(), 3);

    // a table record set writes as well
    auto table = m_db->openRecordset("D05", RecordsetType::Table);
    table->moveLast();
    table->edit();
    // The Boolean set to 1 reads back as -1, the stored form of true.
    table->setValue("Update", 1);
    table->update();
    QCOMPARE(table->value("Update").toInt(), -1);
}

void TestEngine::readOnlyKinds()
{
    fill(2);
    // A Snapshot refuses edit, addNew and remove with NotUpdatable.
    auto snap = m_db->openRecordset("D05", RecordsetType::Snapshot);
    QVERIFY(!snap->isUpdatable());
    QCOMPARE(errorOf([&] { snap->edit(); }), JetError::NotUpdatable);
    QCOMPARE(errorOf([&] { snap->addNew(); }), JetError::NotUpdatable);
    QCOMPARE(errorOf([&] { snap->remove(); }), JetError::NotUpdatable);

    m_db->createTable("D99", { col("F1", ColumnType::Long), col("F2", ColumnType::Text, 50) });
    m_db->execute("insert into D99 (F1, F2) values (1, 'Salz')");
    // A join and an aggregate stay read-only even when opened as Dynaset.
    auto join = m_db->openRecordset(
        "select D05.F1, D99.F2 from D05, D99 where D05.F1 = D99.F1", RecordsetType::Dynaset);
    QCOMPARE(join->value("F2").toString(), QString("Salz"));
    QCOMPARE(errorOf([&] { join->edit(); }), JetError::NotUpdatable);
    auto agg = m_db->openRecordset("select count(*) as n from D05", RecordsetType::Dynaset);
    QCOMPARE(errorOf([&] { agg->addNew(); }), JetError::NotUpdatable);
    // Field names match without regard to case: n is read as N.
    QCOMPARE(agg->value("N").toInt(), 2);

    // a computed column of an updatable set cannot be written
    auto calc = m_db->openRecordset("select F1, F1 * 2 as Twice from D05", RecordsetType::Dynaset);
    // names as the statement spells them, on an engine that folds them as well
    QCOMPARE(calc->fieldName(0), QString("F1"));
    QCOMPARE(calc->fieldName(1), QString("Twice"));
    calc->edit();
    // edit is allowed, but the computed column refuses a value with FieldNotUpdatable.
    QCOMPARE(errorOf([&] { calc->setValue("Twice", 3); }), JetError::FieldNotUpdatable);
}

void TestEngine::findAndBookmarks()
{
    fill(10);
    auto rs = m_db->openRecordset("select * from D05 order by +F1", RecordsetType::Dynaset);
    // Criteria use the same condition syntax as SQL and accept ? parameters.
    QVERIFY(rs->findFirst("F1 > 3 and F2 like 'T*'"));
    QVERIFY(!rs->noMatch());
    QCOMPARE(rs->value("F1").toInt(), 4);
    // The bookmark taken on F1 4 brings the set back there later.
    const QByteArray mark = rs->bookmark();
    // Each find searches from the current row onward: F1 > 3 after 4 gives 5, findLast F1 < 8
    // gives 7, and findPrevious F1 < 7 from there gives 6.
    QVERIFY(rs->findNext("F1 > ?", { 3 }));
    QCOMPARE(rs->value("F1").toInt(), 5);
    QVERIFY(rs->findLast("F1 < 8"));
    QCOMPARE(rs->value("F1").toInt(), 7);
    QVERIFY(rs->findPrevious("F1 < 7"));
    QCOMPARE(rs->value("F1").toInt(), 6);
    QVERIFY(!rs->findFirst("F1 = 99"));
    QVERIFY(rs->noMatch());
    QCOMPARE(rs->value("F1").toInt(), 6); // unchanged on no match
    rs->setBookmark(mark);
    QCOMPARE(rs->value("F1").toInt(), 4);
    // A byte string that is not a bookmark gives InvalidBookmark.
    QCOMPARE(errorOf([&] { rs->setBookmark("junk"); }), JetError::InvalidBookmark);

    // finds on a read-only grouped set
    auto agg
        = m_db->openRecordset("select F1 mod 3 as r, count(*) as n from D05 group by F1 mod 3 order by -r",
            RecordsetType::Snapshot);
    QVERIFY(agg->findFirst("r = 1"));
    QCOMPARE(agg->value("n").toInt(), 4);
    QCOMPARE(agg->absolutePosition(), 1);
}

void TestEngine::seekOnIndex()
{
    fill(5);
    // F1 becomes 10 - F1: T1..T5 now hold 9..5, so T3 has 7.
    m_db->execute("update D05 set F1 = 10 - F1");
    auto rs = m_db->openRecordset("D05", RecordsetType::Table);
    QCOMPARE(rs->recordCount(), 5);
    // seek looks up the named index, and moveNext then follows the index order, giving 8.
    QVERIFY(rs->seek("Main", "=", { 7 }));
    QCOMPARE(rs->value("F2").toString(), QString("T3"));
    rs->moveNext(); // index order from here
    QCOMPARE(rs->value("F1").toInt(), 8);
    // '>=' 7.5 finds the first key above it, 8; '<' 7 finds the nearest key below, 6.
    QVERIFY(rs->seek("Main", ">=", { 7.5 }));
    QCOMPARE(rs->value("F1").toInt(), 8);
    QVERIFY(rs->seek("Main", "<", { 7 }));
    QCOMPARE(rs->value("F1").toInt(), 6);
    QVERIFY(!rs->seek("Main", "=", { 42 }));
    QVERIFY(rs->noMatch());
    // ByText matches 't5' to 'T5' without regard to case.
    QVERIFY(rs->seek("ByText", "=", { "t5" }));
    QCOMPARE(rs->value("F1").toInt(), 5);
    QCOMPARE(errorOf([&] { rs->seek("Nope", "=", { 1 }); }), JetError::NoSuchIndex);
    auto dyn = m_db->openRecordset("D05", RecordsetType::Dynaset);
    // seek is only for Table sets; a Dynaset gives NotSupported.
    QCOMPARE(errorOf([&] { dyn->seek("Main", "=", { 7 }); }), JetError::NotSupported);
}

void TestEngine::streamRecordset()
{
    fill(600);
    // 600 rows plus the one union row make 601. Ordered by the second column, the first value is 1
    // and the last 600, with the extra 7 among them.
    auto rs = m_db->openRecordset("select F1 mod 2 as odd, F1 from D05 where F1 > 0 union all select 7, 7 "
                                  "order by 2",
        RecordsetType::Snapshot);
    QVERIFY(rs->recordCount() < 601); // not read to the end yet
    rs->moveLast();
    QCOMPARE(rs->recordCount(), 601);
    QCOMPARE(rs->value(1).toInt(), 600);
    rs->moveFirst();
    QCOMPARE(rs->value(1).toInt(), 1);
}

void TestEngine::transactions()
{
    {
        Transaction tx(*m_db);
        m_db->execute("insert into D05 (F1) values (1)");
        {
            // A nested Transaction ended without commit rolls back only its own insert; the outer
            // commit keeps row 1.
            Transaction inner(*m_db);
            m_db->execute("insert into D05 (F1) values (2)");
        } // rolled back
        tx.commit();
    }
    QCOMPARE(m_db->scalar("select count(*) from D05").toInt(), 1);
    {
        // An outer Transaction without commit also rolls back. The depth then returns to 0, and a
        // commit with none open throws NoTransaction.
        Transaction tx(*m_db);
        m_db->execute("insert into D05 (F1) values (3)");
    }
    QCOMPARE(m_db->scalar("select count(*) from D05").toInt(), 1);
    QCOMPARE(m_db->transactionDepth(), 0);
    QCOMPARE(errorOf([&] { m_db->commit(); }), JetError::NoTransaction);
}

void TestEngine::password()
{
    const QString path = databaseLocation(m_folders->dataPath(), "kavrsys.db");
    // The password goes in the third argument of create, and the handle is released at once.
    Database::create(path, ";LANGID=0x0409;CP=1252;COUNTRY=0", ";pwd=s3cret").reset();
    if (!serverBackend()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // On a file backend the password text must not appear among the file's bytes.
        QVERIFY(!f.readAll().contains("s3cret"));
        f.close();
    }
    // Opening without the password, or with a wrong one, gives NotValidPassword; the right one
    // works with the key spelled PWD.
    QCOMPARE(errorOf([&] { Database::open(path); }), JetError::NotValidPassword);
    QCOMPARE(errorOf([&] {
        Database::open(path, { false, false, ";pwd=wrong" });
    }),
        JetError::NotValidPassword);
    QVERIFY(Database::open(path, { false, false, ";PWD=s3cret" })->isOpen());
    // a database without a password opens with any connect string
    m_db.reset();
    QVERIFY(Database::open(m_path, { false, false, ";pwd=whatever" })->isOpen());
}

void TestEngine::twoConnections()
{
    auto other = Database::open(m_path);
    // A second open gets its own connection name and sees the first one's rows and added columns
    // at once.
    QVERIFY(other->connectionName() != m_db->connectionName());
    m_db->execute("insert into D05 (F1) values (1)");
    QCOMPARE(other->scalar("select count(*) from D05").toInt(), 1);
    m_db->addColumn("D05", col("Extra", ColumnType::Long));
    QVERIFY(other->hasColumn("D05", "Extra"));
    auto rs = other->openRecordset("D05");
    QVERIFY(rs->fieldIndex("Extra") >= 0);
}

void TestEngine::writerWaitsForOtherTransaction()
{
    QSemaphore started, release;
    // The holder opens its own connection and inserts inside a transaction. It signals started,
    // and once released holds the transaction 300 ms longer before committing.
    std::thread holder([&] {
        auto db = Database::open(m_path);
        db->beginTransaction();
        db->execute("insert into D05 (F1) values (1)");
        started.release();
        release.acquire();
        QThread::msleep(300);
        db->commit();
    });
    started.acquire();
    // Released before the main insert, so the holder commits while that insert is waiting.
    release.release();
    // blocked by the other transaction, waits for it instead of failing
    const int error = errorOf([&] { m_db->execute("insert into D05 (F1) values (2)"); });
    holder.join();
    // 0 means the insert waited instead of throwing; both rows end up counted.
    QCOMPARE(error, 0);
    QCOMPARE(m_db->scalar("select count(*) from D05").toInt(), 2);
}

void TestEngine::compact()
{
    // The server branch compacts in place and copies into a local file; compacting by path is
    // NotSupported there.
    if (serverBackend()) {
        // the server compacts itself; a copy into a local file keeps every row and column
        fill(200);
        m_db->execute("delete * from D05 where F1 > 10");
        m_db->compactInPlace();
        const QString target = m_folders->dataPath() + "copy.db";
        m_db->copyCompacted(target);
        auto db = Database::open(target);
        QCOMPARE(db->scalar("select count(*) from D05").toInt(), 10);
        QCOMPARE(db->columns("D05")[2].size, 10);
        QCOMPARE(db->indexColumns("D05", "ByText"), QStringList({ "F2" }));
        QCOMPARE(db->scalar("select F2 from D05 where F1 = 7").toString(), QString("T7"));
        QCOMPARE(errorOf([&] { Database::compact(m_path, target); }), JetError::NotSupported);
        return;
    }
    fill(200);
    // Long memos on all 200 rows, then deleting 190 of them, leave space that compaction drops, so
    // the target is smaller.
    m_db->execute("update D05 set Memo = ?", { QString(2000, QChar('x')) });
    m_db->execute("delete * from D05 where F1 > 10");
    // The database is released before its file is compacted.
    m_db.reset();
    const QString target = m_folders->dataPath() + "compacted.db";
    Database::compact(m_path, target);
    QVERIFY(QFileInfo(target).size() < QFileInfo(m_path).size());
    // No hidden temporary file with .tmp in its name is left in the folder.
    QVERIFY(QDir(m_folders->dataPath()).entryList(QDir::Hidden | QDir::Files).filter(".tmp").isEmpty());
    auto db = Database::open(target);
    QCOMPARE(db->scalar("select count(*) from D05").toInt(), 10);
    QCOMPARE(db->columns("D05")[2].size, 10);
    db.reset();

    // in place, and a failing compaction leaves the target alone
    Database::compact(target, target);
    QVERIFY(Database::open(target)->hasTable("D05"));
    // A missing source gives FileNotFound, and the existing target still opens with its table.
    QCOMPARE(errorOf([&] { Database::compact(m_folders->dataPath() + "missing.db", target); }),
        JetError::FileNotFound);
    QVERIFY(Database::open(target)->hasTable("D05"));
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
