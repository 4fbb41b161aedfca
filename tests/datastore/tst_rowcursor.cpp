/*
 * Tests the datastore's row cursors and prepared writers against a fresh database that each test
 * gets in a temporary directory. init creates a small Art table and a Sec table. Most tests are
 * data-driven and run once per cursor form, which addForms or a local loop supplies as an int data
 * column. Cursor rows are read through next() and the typed cell accessors, then compared with
 * what a Recordset or a scalar query returns for the same source. Writers are run one at a time
 * through execute() and in batches through queue() and flush(), mixed with other statements,
 * transactions and a closing database; some checks query server catalogs and run only when
 * serverBackend() reports a server.
 */
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "datastore/RowWriter.h"

#include "support/ErrorOf.h"
#include "support/TestBackend.h"
#include <QTemporaryDir>
#include <QtTest>

using namespace kavrel::datastore;
using kavrel::testsupport::databaseLocation;
using kavrel::testsupport::errorOf;

namespace {

// Builds a column definition with only the name and type set; every other field keeps the
// ColumnDef default.
ColumnDef col(const QString& name, ColumnType type)
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    return c;
}

/// Every row of a cursor as the record set's values would give them.
QList<QVariantList> cursorRows(RowCursor& cursor)
{
    QList<QVariantList> rows;
    // Consumes the cursor: afterwards it stands past its last row, so the same rows cannot be read
    // from it a second time.
    while (cursor.next()) {
        QVariantList row;
        for (int i = 0; i < cursor.columnCount(); ++i) {
            row.append(cursor.value(i));
        }
        rows.append(row);
    }
    return rows;
}

// Collects rows from wherever the record set stands up to eof, so a caller must move to the first
// row beforehand; the set is left at eof.
QList<QVariantList> recordsetRows(Recordset& rs)
{
    QList<QVariantList> rows;
    for (; !rs.eof(); rs.moveNext()) {
        QVariantList row;
        for (int i = 0; i < rs.fieldCount(); ++i) {
            row.append(rs.value(i));
        }
        rows.append(row);
    }
    return rows;
}

} // namespace

// Each test gets its own database through init and gives it up through cleanup, so no test sees
// another test's tables or rows.
class TestRowCursor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cells_data();
    void cells();
    void sameRowsAsRecordset_data();
    void sameRowsAsRecordset();
    void jetParameters_data();
    void jetParameters();
    void failures_data();
    void failures();
    void sharedSession_data();
    void sharedSession();
    void writer_data();
    void writer();
    void queuedRows_data();
    void queuedRows();
    void bulkWalk();
    void keysOnFirstUse();

private:
    enum class WithBulk { No, Yes }; // a writer has no bulk form of its own
    // Adds the int "form" data column with one row per cursor form; the writer tests leave Bulk
    // out.
    void addForms(WithBulk bulk);
    // Holds the directory the database file lives in; init replaces it for every test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Database> m_db;
};

void TestRowCursor::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = Database::create(databaseLocation(m_dir->path() + QLatin1Char('/'), QStringLiteral("cursor.db")));
    // Art gets a non-unique index on F2 called ByName, which the index-order case of
    // sameRowsAsRecordset uses.
    m_db->createTable(QStringLiteral("Art"),
        { col("F1", ColumnType::Long), col("F2", ColumnType::Text), col("F4", ColumnType::Currency),
            col("F5", ColumnType::Boolean), col("Pic", ColumnType::Binary) },
        { IndexDef { QStringLiteral("ByName"), { QStringLiteral("F2") }, false, false, false, false } });
    // The three rows go in out of key order (3, 1, 2), so the order-by clauses below have real
    // work to do. The second row gets an explicit null F4 and omits Pic, and the third row omits
    // both F5 and Pic.
    m_db->execute(QStringLiteral("insert into Art (F1, F2, F4, F5, Pic) values (?, ?, ?, ?, ?)"),
        { 3, QStringLiteral("Käse"), 2.5, true, QByteArray("\x01\x02", 2) });
    m_db->execute(QStringLiteral("insert into Art (F1, F2, F4, F5) values (?, ?, ?, ?)"),
        { 1, QStringLiteral("Apfel"), QVariant(), false });
    m_db->execute(QStringLiteral("insert into Art (F1, F2, F4) values (?, ?, ?)"),
        { 2, QStringLiteral("Brot 12"), -0.05 });
    // Sec shares keys 1 and 2 with Art, which the join case and the duplicate-key check in writer
    // rely on.
    m_db->createTable(QStringLiteral("Sec"), { col("F1", ColumnType::Long), col("F2", ColumnType::Text) });
    m_db->execute(QStringLiteral("insert into Sec (F1, F2) values (1, 'Obst'), (2, 'Backwaren')"));
}

void TestRowCursor::cleanup()
{
    // The database goes first so that it lets go of its file before the directory holding that
    // file is removed.
    m_db.reset();
    m_dir.reset();
}

void TestRowCursor::addForms(WithBulk bulk)
{
    QTest::addColumn<int>("form");
    // The data row carries CursorForm as an int, and each test casts it back.
    QTest::newRow("native") << int(CursorForm::Native);
    QTest::newRow("portable") << int(CursorForm::Portable);
    if (bulk == WithBulk::Yes) {
        QTest::newRow("bulk") << int(CursorForm::Bulk);
    }
}

void TestRowCursor::cells_data()
{
    addForms(WithBulk::Yes);
}

void TestRowCursor::cells()
{
    QFETCH(int, form);
    // The select list has a lower-case f2, while the lookups below ask for F2 and pic, so column
    // lookup ignores case.
    auto cursor = m_db->openCursor(
        QStringLiteral("select F1, f2, F4, F5, Pic from Art order by  +F1"), {}, CursorForm(form));
    QCOMPARE(cursor->columnCount(), 5);
    QCOMPARE(cursor->column(QStringLiteral("F2")), 1);
    QCOMPARE(cursor->column(QStringLiteral("pic")), 4);
    QCOMPARE(cursor->column(QStringLiteral("F9")), -1);
    // columns() maps each name to its index, or to -1 if no column has that name, and appends the
    // names it could not find to missing.
    QStringList missing;
    QCOMPARE(cursor->columns({ QStringLiteral("f4"), QStringLiteral("X"), QStringLiteral("F1") }, &missing),
        QList<int>({ 2, -1, 0 }));
    QCOMPARE(missing, QStringList { QStringLiteral("X") });

    // Rows come in ascending F1 order. The first row is Apfel, whose F4, F5 and Pic are null,
    // false and null.
    QVERIFY(cursor->next());
    QCOMPARE(cursor->rowNumber(), 1);
    QCOMPARE(cursor->kind(0), CellKind::Integer);
    QCOMPARE(cursor->integer(0), 1);
    QCOMPARE(cursor->text(1).toByteArray(), QByteArray("Apfel"));
    QVERIFY(cursor->isNull(2));
    // A null cell reads as zero and as an empty text instead of raising an error.
    QCOMPARE(cursor->real(2), 0.0);
    QVERIFY(cursor->text(2).isEmpty());
    QCOMPARE(cursor->integer(3), 0);
    QVERIFY(cursor->isNull(4));
    // An index outside the columns counts as null.
    QVERIFY(cursor->isNull(-1));

    // The second row has F1 = 2; its F4 holds -0.05 and its Pic was never set.
    QVERIFY(cursor->next());
    QCOMPARE(cursor->kind(2), CellKind::Real);
    QCOMPARE(cursor->real(2), -0.05);
    QCOMPARE(cursor->kind(1), CellKind::Text);
    QCOMPARE(cursor->integer(1), 0); // a text is no integer
    QCOMPARE(cursor->value(1), QVariant(QStringLiteral("Brot 12")));

    // The third row has F1 = 3. It holds the UTF-8 text, the stored true and the two-byte Pic.
    QVERIFY(cursor->next());
    QCOMPARE(QString::fromUtf8(cursor->text(1)), QStringLiteral("Käse"));
    QCOMPARE(cursor->integer(3), -1); // true as stored
    QCOMPARE(cursor->kind(4), CellKind::Blob);
    QCOMPARE(cursor->text(4).toByteArray(), QByteArray("\x01\x02", 2));
    QCOMPARE(cursor->integer(2), 2); // a real truncated
    // text() of an integer cell gives its decimal digits.
    QCOMPARE(cursor->text(0).toByteArray(), QByteArray("3"));

    // next() stays false once the cursor is past the end, and rowNumber keeps the count of rows
    // read, here 3.
    QVERIFY(!cursor->next());
    QVERIFY(!cursor->next());
    QCOMPARE(cursor->rowNumber(), 3);
}

void TestRowCursor::sameRowsAsRecordset_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("form");
    // Each case becomes three data rows, one per cursor form, with names such as "table, bulk".
    const struct
    {
        const char* name;
        const char* source;
        RecordsetType type;
        const char* index;
    } cases[] = {
        { "table", "Art", RecordsetType::Table, "" },
        { "table in index order", "Art", RecordsetType::Table, "ByName" },
        { "where and descending order", "select * from Art where F1 > 1 order by  -F1",
            RecordsetType::Snapshot, "" },
        { "join (streamed)", "select Art.F1, Sec.F2 from Art, Sec where Art.F1 = Sec.F1 order by Art.F1",
            RecordsetType::Snapshot, "" },
        { "aggregate (streamed)", "select count(*) as n, sum(F1) as s from Art", RecordsetType::Snapshot,
            "" },
    };
    for (const auto& c : cases) {
        for (const CursorForm form : { CursorForm::Native, CursorForm::Portable, CursorForm::Bulk }) {
            QTest::addRow("%s, %s", c.name,
                form == CursorForm::Native         ? "native"
                    : form == CursorForm::Portable ? "portable"
                                                   : "bulk")
                << QString::fromUtf8(c.source) << int(c.type) << QString::fromLatin1(c.index) << int(form);
        }
    }
}

void TestRowCursor::sameRowsAsRecordset()
{
    QFETCH(QString, source);
    QFETCH(int, type);
    QFETCH(QString, index);
    QFETCH(int, form);
    auto rs = m_db->openRecordset(source, RecordsetType(type));
    if (!index.isEmpty()) {
        rs->setIndex(index);
    }
    rs->moveLast(); // the cursor starts at the first row wherever the record set stands
    auto cursor = rs->openCursor(CursorForm(form));
    const QList<QVariantList> viaCursor = cursorRows(*cursor);
    // Reading the cursor to its end leaves the record set where moveLast put it.
    QCOMPARE(rs->absolutePosition(), rs->recordCount() - 1);
    rs->moveFirst();
    const QList<QVariantList> expected = recordsetRows(*rs);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(viaCursor.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r) {
        QCOMPARE(viaCursor[r].size(), expected[r].size());
        for (int c = 0; c < expected[r].size(); ++c) {
            // Stored integers come back as 64-bit integers either way; compare by value.
            QCOMPARE(viaCursor[r][c].toString(), expected[r][c].toString());
            QCOMPARE(viaCursor[r][c].isNull(), expected[r][c].isNull());
        }
    }
    // The cursor's columns carry the record set's field names at the same indexes.
    for (int c = 0; c < rs->fieldCount(); ++c) {
        QCOMPARE(cursor->column(rs->fieldName(c)), c);
    }
}

void TestRowCursor::jetParameters_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QList<qint64>>("keys");
    QTest::addColumn<int>("form");
    for (const CursorForm form : { CursorForm::Native, CursorForm::Portable, CursorForm::Bulk }) {
        const char* name = form == CursorForm::Native ? "native"
            : form == CursorForm::Portable            ? "portable"
                                                      : "bulk";
        // With the pattern "*e*", Apfel and Käse match and Brot 12 does not, which gives keys 1
        // and 3 in ascending order.
        QTest::addRow("like with * (%s)", name)
            << QStringLiteral("select F1 from Art where F2 like ? order by  +F1")
            << QVariantList { QStringLiteral("*e*") } << QList<qint64> { 1, 3 } << int(form);
        // The quote travels as part of the value, so the F2 test matches no row and only F1 = 2
        // selects one.
        QTest::addRow("quote in a value (%s)", name)
            << QStringLiteral("select F1 from Art where F2 = ? or F1 = ?")
            << QVariantList { QStringLiteral("x' or '1'='1"), 2 } << QList<qint64> { 2 } << int(form);
        // Only the third row stores true in F5.
        QTest::addRow("boolean true as -1 (%s)", name)
            << QStringLiteral("select F1 from Art where F5 = ?") << QVariantList { true }
            << QList<qint64> { 3 } << int(form);
        // A comparison with a null parameter never holds, not even for the row whose F4 is null.
        QTest::addRow("null matches nothing (%s)", name)
            << QStringLiteral("select F1 from Art where F4 = ?") << QVariantList { QVariant() }
            << QList<qint64> {} << int(form);
    }
}

void TestRowCursor::jetParameters()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QList<qint64>, keys);
    QFETCH(int, form);
    auto cursor = m_db->openCursor(sql, params, CursorForm(form));
    QList<qint64> got;
    while (cursor->next()) {
        got.append(cursor->integer(0));
    }
    QCOMPARE(got, keys);
}

void TestRowCursor::failures_data()
{
    addForms(WithBulk::Yes);
}

void TestRowCursor::failures()
{
    QFETCH(int, form);
    // The open itself fails, before any row is read.
    QCOMPARE(
        errorOf([&] { m_db->openCursor(QStringLiteral("select * from Nowhere"), {}, CursorForm(form)); }),
        JetError::NoSuchTable);
    // The statement has one placeholder but gets no parameters.
    QCOMPARE(errorOf([&] {
        m_db->openCursor(QStringLiteral("select * from Art where F1 = ?"), {}, CursorForm(form));
    }),
        JetError::TooFewParameters);

    // A cursor left open when its database closes stops working instead of reading freed memory.
    auto cursor = m_db->openCursor(QStringLiteral("select * from Art"), {}, CursorForm(form));
    QVERIFY(cursor->next());
    m_db->close();
    QCOMPARE(errorOf([&] { cursor->next(); }), JetError::ObjectClosed);
    cursor.reset();
    // Once the database is closed, it refuses new cursors as well.
    QCOMPARE(errorOf([&] { m_db->openCursor(QStringLiteral("select * from Art"), {}, CursorForm(form)); }),
        JetError::ObjectClosed);
}

void TestRowCursor::sharedSession_data()
{
    addForms(WithBulk::Yes);
}

void TestRowCursor::sharedSession()
{
    // More rows than one round trip of the server's cursor brings.
    QFETCH(int, form);
    const int rows = 2700;
    m_db->createTable(QStringLiteral("Many"), { col("F1", ColumnType::Long), col("F2", ColumnType::Text) });
    {
        // All rows go in under one transaction, which is committed before any cursor opens.
        Transaction t(*m_db);
        auto insert = m_db->prepareWriter(QStringLiteral("insert into Many (F1, F2) values (?, ?)"));
        for (int i = 1; i <= rows; ++i) {
            insert->setInteger(0, i);
            insert->setUtf8(1, QByteArray::number(i * 7));
            insert->execute();
        }
        t.commit();
    }
    // walk returns upTo + 1 when every row from `from` to upTo matched. It returns i if the cursor
    // ran out before row i, and -i if row i held the wrong F1 or F2. For example, reading rows 1
    // to 1500 correctly yields 1501.
    auto walk = [&](RowCursor& cursor, int from, int upTo, auto between) {
        for (int i = from; i <= upTo; ++i) {
            if (!cursor.next()) {
                return i;
            }
            if (cursor.integer(0) != i || cursor.text(1) != QByteArray::number(i * 7)) {
                return -i;
            }
            between(i);
        }
        return upTo + 1;
    };
    const QString sql = QStringLiteral("select F1, F2 from Many order by F1");

    // Other statements run on the same connection between the rows.
    auto cursor = m_db->openCursor(sql, {}, CursorForm(form));
    QCOMPARE(
        walk(*cursor, 1, 1500,
            [&](int i) {
                // On every 400th row, walk inserts a Sec row with key 100 + i (500 at row 400) and
                // reads it back at once, while the cursor is still open.
                if (i % 400 == 0) {
                    m_db->execute(QStringLiteral("insert into Sec (F1, F2) values (?, 'x')"), { 100 + i });
                    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Sec where F1=?"), { 100 + i })
                                 .toInt(),
                        1);
                    if (kavrel::testsupport::serverBackend()) {
                        // the server keeps the rows not read yet, in a cursor of the session
                        QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from pg_cursors")).toInt(),
                            form == int(CursorForm::Native) ? 1 : 0);
                    }
                }
            }),
        1501);
    // Left midway: the connection goes on as if it had been read to the end.
    cursor.reset();
    // Later statements see all 2700 rows; the condition F1 > 2697 leaves exactly 2698, 2699 and
    // 2700.
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Many")).toInt(), rows);
    auto rs = m_db->openRecordset(
        QStringLiteral("select F1 from Many where F1 > ?"), RecordsetType::Snapshot, { rows - 3 });
    QCOMPARE(rs->recordCount(), 3);

    // A cursor opened in a transaction reads on past its commit.
    m_db->beginTransaction();
    cursor = m_db->openCursor(sql, {}, CursorForm(form));
    QCOMPARE(walk(*cursor, 1, 10, [](int) {}), 11);
    m_db->execute(QStringLiteral("insert into Sec (F1, F2) values (50, 'Fisch')"));
    m_db->commit();
    // upTo is one past the last row, so walk returns rows + 1 only if next() fails exactly at row
    // 2701. That means the cursor delivered rows 11 to 2700 and no more.
    QCOMPARE(walk(*cursor, 11, rows + 1, [](int) {}), rows + 1);
    QVERIFY(!cursor->next());
    QCOMPARE(cursor->rowNumber(), rows);
    // The insert made inside the transaction was committed even though the cursor was still open.
    QCOMPARE(
        m_db->scalar(QStringLiteral("select F2 from Sec where F1=50")), QVariant(QStringLiteral("Fisch")));

    // A failed statement in the middle of a walk: the transaction is rolled back
    // and the connection works on.
    cursor = m_db->openCursor(sql, {}, CursorForm(form));
    QVERIFY(cursor->next());
    m_db->beginTransaction();
    // The statement fails while the cursor opened before the transaction is still open; the cursor
    // is then dropped before the rollback.
    QVERIFY_THROWS_EXCEPTION(
        DbException, m_db->execute(QStringLiteral("insert into Nowhere (F1) values (1)")));
    cursor.reset();
    m_db->rollback();
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Many")).toInt(), rows);
    // count(*) over keys 1 to 5 gives a single row that holds 5.
    cursor = m_db->openCursor(
        QStringLiteral("select count(*) from Many where F1 <= ?"), { 5 }, CursorForm(form));
    QVERIFY(cursor->next());
    QCOMPARE(cursor->integer(0), 5);
    QVERIFY(!cursor->next());
    if (kavrel::testsupport::serverBackend()) {
        // none of the server's cursors stays behind, the one of the failed transaction neither
        QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from pg_cursors")).toInt(), 0);
    }
}

void TestRowCursor::writer_data()
{
    addForms(WithBulk::No);
}

void TestRowCursor::writer()
{
    QFETCH(int, form);
    // Key 1 is already in Sec from init, so the unique index makes the repeated insert below fail.
    m_db->execute(QStringLiteral("create unique index ByNumber on Sec (F1)"));
    auto writer = m_db->prepareWriter(
        QStringLiteral("insert into Art (F1, F2, F4, F5) values (?, ?, ?, ?)"), CursorForm(form));
    // parameterCount is the number of placeholders in the statement.
    QCOMPARE(writer->parameterCount(), 4);
    writer->setInteger(0, 10);
    writer->setText(1, u"Größe 1");
    writer->setReal(2, 1.25);
    // True is set as -1, the same value cells() reads back for a stored true.
    writer->setInteger(3, -1);
    // execute returns the number of rows affected.
    QCOMPARE(writer->execute(), 1);
    // What was set is gone after a run: an unset value goes in as null.
    writer->setInteger(0, 11);
    writer->setUtf8(1, QByteArrayView("Möhre"));
    QCOMPARE(writer->execute(), 1);

    // Stored as the engine's own statements store the same values.
    m_db->execute(QStringLiteral("insert into Art (F1, F2, F4, F5) values (?, ?, ?, ?)"),
        { 20, QStringLiteral("Größe 1"), 1.25, true });
    m_db->execute(QStringLiteral("insert into Art (F1, F2) values (?, ?)"), { 21, QStringLiteral("Möhre") });
    // Returns F2, F4 and F5 of the rows keyed first and first + 1. stored(10) covers the writer's
    // two rows and stored(20) the engine's two rows.
    auto stored = [&](int first) {
        auto rs = m_db->openRecordset(
            QStringLiteral("select F2, F4, F5 from Art where F1>=? and F1<=? order by F1"),
            RecordsetType::Snapshot, { first, first + 1 });
        return recordsetRows(*rs);
    };
    QCOMPARE(stored(10), stored(20));
    QCOMPARE(stored(10).first().first(), QVariant(QStringLiteral("Größe 1")));
    // F4 was not set for the second run, so row 11 stores it as null.
    QVERIFY(!m_db->scalar(QStringLiteral("select F4 from Art where F1=11")).isValid());

    auto update = m_db->prepareWriter(QStringLiteral("update Art set F2=? where F1=?"), CursorForm(form));
    update->setText(0, u"Apfel rot");
    update->setInteger(1, 1);
    QCOMPARE(update->execute(), 1);
    update->setText(0, u"x");
    update->setInteger(1, 99);
    // No row has F1 = 99, so the update affects zero rows and raises no error.
    QCOMPARE(update->execute(), 0);
    QCOMPARE(
        m_db->scalar(QStringLiteral("select F2 from Art where F1=1")), QVariant(QStringLiteral("Apfel rot")));

    // A broken unique key is the engine's duplicate error, and the writer goes on working.
    auto sections
        = m_db->prepareWriter(QStringLiteral("insert into Sec (F1, F2) values (?, ?)"), CursorForm(form));
    sections->setInteger(0, 1);
    sections->setText(1, u"again");
    QCOMPARE(errorOf([&] { sections->execute(); }), JetError::DuplicateKey);
    sections->setInteger(0, 3);
    sections->setText(1, u"Fisch");
    QCOMPARE(sections->execute(), 1);
    // Preparing against a missing table fails at once, not at the first execute.
    QCOMPARE(errorOf([&] {
        m_db->prepareWriter(QStringLiteral("insert into Nowhere (F1) values (?)"), CursorForm(form));
    }),
        JetError::NoSuchTable);

    if (kavrel::testsupport::serverBackend()) {
        // each writer is one statement prepared on the session, given back when it goes
        auto prepared = [&] {
            // The name pattern uses * as its wildcard, as the like case in jetParameters does.
            return m_db
                ->scalar(QStringLiteral("select count(*) from pg_prepared_statements where name like ?"),
                    { QStringLiteral("kavrel_writer*") })
                .toInt();
        };
        // In the native form, writer, update and sections hold one prepared statement each, while
        // the writer that failed to prepare holds none. Dropping two of them leaves one.
        QCOMPARE(prepared(), form == int(CursorForm::Native) ? 3 : 0);
        sections.reset();
        update.reset();
        QCOMPARE(prepared(), form == int(CursorForm::Native) ? 1 : 0);
    }

    // A writer left open when its database closes stops working.
    m_db->close();
    QCOMPARE(errorOf([&] {
        writer->setInteger(0, 12);
        writer->execute();
    }),
        JetError::ObjectClosed);
}

void TestRowCursor::queuedRows_data()
{
    addForms(WithBulk::No);
}

void TestRowCursor::queuedRows()
{
    QFETCH(int, form);
    // The ByNumber index is what makes a second key 7 a duplicate further down.
    m_db->createTable(QStringLiteral("Lines"), { col("F1", ColumnType::Long), col("F2", ColumnType::Text) },
        { IndexDef { QStringLiteral("ByNumber"), { QStringLiteral("F1") }, false, true, false, false } });
    auto insert
        = m_db->prepareWriter(QStringLiteral("insert into Lines (F1, F2) values (?, ?)"), CursorForm(form));
    auto rename = m_db->prepareWriter(QStringLiteral("update Lines set F2=? where F1=?"), CursorForm(form));
    auto count = [&] { return m_db->scalar(QStringLiteral("select count(*) from Lines")).toInt(); };

    // More rows than go in one run, another writer's statement and a cursor in between.
    const int rows = 5500;
    // The text holds tabs, backslashes, a line break and a literal \N, the kind of characters a
    // text transfer has to escape. Every 500th row gets it.
    const QString awkward = QStringLiteral("Tab\tBack\\slash\r\nÄpfel \\N");
    m_db->beginTransaction();
    for (int i = 1; i <= rows; ++i) {
        insert->setInteger(0, i);
        // Rows whose key is a multiple of 777 get no text. Because set values are also cleared
        // after each queue, those rows go in as null; 5500 / 777 gives the seven counted below.
        if (i % 500 == 0) {
            insert->setText(1, awkward);
        } else if (i % 777 != 0) {
            insert->setUtf8(1, QByteArray::number(i));
        }
        insert->queue();
        // The update of row 3001 is queued right after that row's insert, and the check below
        // shows it applied to the inserted row.
        if (i == 3001) {
            // a queued change of a row queued just before
            rename->setText(0, u"renamed too");
            rename->setInteger(1, 3001);
            rename->queue();
        }
        // This is a direct execute by another writer mid-batch. For it to affect one row, the rows
        // queued before must already be in the table, and the cursor counts all 1000 of them.
        if (i == 1000) {
            rename->setText(0, u"renamed");
            rename->setInteger(1, 999);
            QCOMPARE(rename->execute(), 1); // the rows queued before it are there
            auto cursor
                = m_db->openCursor(QStringLiteral("select count(*) from Lines"), {}, CursorForm(form));
            QVERIFY(cursor->next());
            QCOMPARE(cursor->integer(0), 1000);
        }
    }
    insert->flush();
    m_db->commit();
    QCOMPARE(count(), rows);
    // Row 999 keeps the rename made at row 1000, and row 5499 keeps its plain number as text.
    QCOMPARE(m_db->scalar(QStringLiteral("select F2 from Lines where F1=999")),
        QVariant(QStringLiteral("renamed")));
    QCOMPARE(m_db->scalar(QStringLiteral("select F2 from Lines where F1=?"), { rows - 1 }),
        QVariant(QString::number(rows - 1)));
    QCOMPARE(m_db->scalar(QStringLiteral("select F2 from Lines where F1=3001")),
        QVariant(QStringLiteral("renamed too")));
    QCOMPARE(m_db->scalar(QStringLiteral("select F2 from Lines where F1=5000")), QVariant(awkward));
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Lines where F2 is null")).toInt(), rows / 777);

    // A broken key among queued rows fails the run, at the latest at the flush.
    m_db->beginTransaction();
    QCOMPARE(errorOf([&] {
        // Keys 5501 and 5502 are new, 7 already exists and 5503 follows it. The error may surface
        // at a queue call or at the flush.
        for (const int number : { rows + 1, rows + 2, 7, rows + 3 }) {
            insert->setInteger(0, number);
            insert->setUtf8(1, "again");
            insert->queue();
        }
        insert->flush();
    }),
        JetError::DuplicateKey);
    // After the rollback the count is back to 5500, so the failed batch left nothing behind.
    m_db->rollback();
    QCOMPARE(count(), rows);
    // and the writer goes on working
    insert->setInteger(0, rows + 1);
    insert->setUtf8(1, "new");
    insert->queue();
    insert->flush();
    QCOMPARE(count(), rows + 1);

    // Outside a transaction, a statement between queued rows and their flush
    // loses none of them.
    const QByteArray line(60, 'y');
    const int loose = 6000; // more than one chunk of rows sent on the way
    for (int i = 0; i < loose; ++i) {
        insert->setInteger(0, 50000 + i);
        insert->setUtf8(1, line);
        insert->queue();
    }
    // This statement runs while 6000 rows are still queued. Afterwards keys 50000 to 55999 are all
    // in the table, 11501 rows in total.
    m_db->execute(QStringLiteral("insert into Sec (F1, F2) values (9, 'Wurst')"));
    insert->flush();
    QCOMPARE(count(), rows + 1 + loose);
    // The loose rows are removed again, so the counts below start from 5501.
    m_db->execute(QStringLiteral("delete from Lines where F1 >= 50000 and F1 < ?"), { 50000 + loose });

    // A long run goes to the server while it is being queued: a cursor in its
    // middle sees every row queued before it, and a broken key deep in the run
    // fails it.
    const QByteArray filler(60, 'x');
    const int longRun = 30000;
    const int firstKey = 100000;
    m_db->beginTransaction();
    for (int i = 0; i < longRun; ++i) {
        insert->setInteger(0, firstKey + i);
        insert->setUtf8(1, filler);
        insert->queue();
        // At i = 20000, the keys 100000 to 120000 have been queued, 20001 of them, and the cursor
        // must see every one.
        if (i == 20000) {
            auto cursor = m_db->openCursor(
                QStringLiteral("select count(*) from Lines where F1>=?"), { firstKey }, CursorForm(form));
            QVERIFY(cursor->next());
            QCOMPARE(cursor->integer(0), 20001);
        }
    }
    insert->flush();
    m_db->commit();
    // The total is the 5501 earlier rows plus the 30000 new ones.
    QCOMPARE(count(), rows + 1 + longRun);
    QCOMPARE(m_db->scalar(QStringLiteral("select F2 from Lines where F1=?"), { firstKey + longRun - 1 }),
        QVariant(QString::fromLatin1(filler)));
    m_db->beginTransaction();
    QCOMPARE(errorOf([&] {
        for (int i = 0; i < longRun; ++i) {
            // Key 7 sits at i = 15000, halfway through, with fresh keys from 130000 upward around
            // it.
            insert->setInteger(0, i == longRun / 2 ? 7 : firstKey + longRun + i);
            insert->setUtf8(1, filler);
            insert->queue();
        }
        insert->flush();
    }),
        JetError::DuplicateKey);
    m_db->rollback();
    QCOMPARE(count(), rows + 1 + longRun);

    // Rows queued when the database closes are sent, and the writer stops working.
    insert->setInteger(0, rows + 2);
    // Only F1 is set, so F2 goes in as null; the row is still queued when close() is called.
    insert->queue();
    m_db->close();
    QCOMPARE(errorOf([&] { insert->queue(); }), JetError::ObjectClosed);
}

// Generates the test's main. The slots defined after this line are declared in the class, so their
// place after the macro does not matter.
QTEST_GUILESS_MAIN(TestRowCursor)
void TestRowCursor::bulkWalk()
{
    // Enough rows for several chunks of the server's read-ahead.
    const int rows = 12000;
    // Every hundredth text holds what a server's bulk transfer has to escape.
    const auto textOf = [](int i) {
        // For example, row 37 holds "259", and row 200 holds the special text followed by "1400".
        return i % 100 == 0 ? "tab\tback\\slash\nline\rend\x01 " + QByteArray::number(i * 7)
                            : QByteArray::number(i * 7);
    };
    // F2 is a Memo column here, unlike Many in sharedSession.
    m_db->createTable(QStringLiteral("Many"), { col("F1", ColumnType::Long), col("F2", ColumnType::Memo) });
    {
        Transaction t(*m_db);
        auto insert = m_db->prepareWriter(QStringLiteral("insert into Many (F1, F2) values (?, ?)"));
        for (int i = 1; i <= rows; ++i) {
            insert->setInteger(0, i);
            insert->setUtf8(1, textOf(i));
            insert->queue();
        }
        insert->flush();
        t.commit();
    }
    const QString sql = QStringLiteral("select F1, F2 from Many order by F1");
    // Counts the server sessions on this database. Without a server it always returns 0, so the
    // session checks compare 0 with 0.
    const auto sessions = [&] {
        return kavrel::testsupport::serverBackend()
            ? m_db->scalar(QStringLiteral(
                               "select count(*) from pg_stat_activity where datname = current_database()"))
                  .toInt()
            : 0;
    };
    // The count is taken before the bulk cursor opens, so any session the cursor adds shows up as
    // a difference.
    const int before = sessions();

    // The whole walk, in order; the database takes writes meanwhile.
    auto cursor = m_db->openCursor(sql, {}, CursorForm::Bulk);
    int expected = 1;
    while (cursor->next()) {
        // Row 12000 is still compared with its original text, so the update made at row 100 must
        // not show up in this walk.
        if (cursor->integer(0) != expected || cursor->text(1) != textOf(expected)) {
            QFAIL(qPrintable(QStringLiteral("row %1 read as %2").arg(expected).arg(cursor->integer(0))));
        }
        if (expected == 100) {
            m_db->execute(QStringLiteral("update Many set F2 = 'x' where F1 = ?"), { rows });
            m_db->execute(QStringLiteral("insert into Sec (F1, F2) values (7, 'Fleisch')"));
        }
        ++expected;
    }
    QCOMPARE(cursor->rowNumber(), rows);
    // its own session ended with the walk (the server notices it a moment later)
    QTRY_COMPARE(sessions(), before);

    // Left after a few rows: its session goes at once.
    cursor = m_db->openCursor(sql, {}, CursorForm::Bulk);
    // Two rows are read, then the cursor is dropped with rows still unread.
    QVERIFY(cursor->next() && cursor->next());
    cursor.reset();
    QTRY_COMPARE(sessions(), before);

    // In a transaction it reads what the transaction wrote and did not commit yet.
    m_db->beginTransaction();
    // The uncommitted delete leaves keys 1 to 10, and the bulk cursor must count exactly those.
    m_db->execute(QStringLiteral("delete from Many where F1 > 10"));
    cursor = m_db->openCursor(sql, {}, CursorForm::Bulk);
    int seen = 0;
    while (cursor->next()) {
        ++seen;
    }
    QCOMPARE(seen, 10);
    cursor.reset();
    m_db->rollback();
    // The rollback brings back all 12000 rows.
    QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from Many")).toInt(), rows);
}

void TestRowCursor::keysOnFirstUse()
{
    const QString sql = QStringLiteral("select * from Art where F1 >= ? order by  -F1");
    // Keys 3 and 2 satisfy F1 >= 2 and come in descending order.
    auto rs = m_db->openRecordset(sql, RecordsetType::Snapshot, { 2 }, KeyReading::OnFirstUse);
    QVERIFY(!rs->isEmpty());
    // isEmpty and countRows give their answers before any move has read the keys.
    QCOMPARE(rs->countRows(), 2);
    // A cursor opened from the set starts at the set's first row, key 3.
    auto cursor = rs->openCursor(CursorForm::Bulk);
    QVERIFY(cursor->next());
    QCOMPARE(cursor->integer(cursor->column(QStringLiteral("F1"))), 3);

    // The first move reads the keys; the set stands on its first row, as any other does.
    QVERIFY(!rs->eof());
    QCOMPARE(rs->value(QStringLiteral("F1")).toInt(), 3);
    rs->moveNext();
    QCOMPARE(rs->value(QStringLiteral("F2")).toString(), QStringLiteral("Brot 12"));
    rs->moveNext();
    QVERIFY(rs->eof());
    QCOMPARE(rs->recordCount(), 2);
    QCOMPARE(rs->countRows(), 2);

    // With F1 >= 9, no row matches.
    auto none = m_db->openRecordset(sql, RecordsetType::Snapshot, { 9 }, KeyReading::OnFirstUse);
    QVERIFY(none->isEmpty());
    QCOMPARE(none->countRows(), 0);
    // An empty set stands at both bof and eof.
    QVERIFY(none->eof() && none->bof());
    QCOMPARE(none->recordCount(), 0);
}

#include "tst_rowcursor.moc"
