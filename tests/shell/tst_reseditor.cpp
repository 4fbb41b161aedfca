/*
 * Tests the resource text editor's functions that need no window: the language export file,
 * picking and topping up the edition column, storing one cell, rebuilding the STRINGS table and
 * checking its layout. Before each test, init gives it fresh folders, an AppState made current and
 * a newly created resource database, and cleanup releases them in reverse order. Each test inserts
 * rows through addRow, calls one function, and then checks the outcome with scalar queries on
 * m_res or by reading the exported file back through exported().
 */
#include "datastore/Database.h"
#include "datastore/DatabaseCreation.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/ResEditor.h"
#include "shell/Texts.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::shell;
using datastore::Database;

// The work of the resource text editor that needs no window: the export file,
// the top-up of the edition's column, the reload and the table check.
class TestResEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportFormat_data();
    void exportFormat();
    void exportCodePage();
    void exportReplacesAndReportsProgress();
    void exportWritesNothing_data();
    void exportWritesNothing();

    void editionColumns_data();
    void editionColumns();
    void topUpFillsOnlyEmptyCells();

    void storeText();
    void reloadRebuildsTheTable();
    void reloadKeepsTheTableWhenItFails();

    void checkTable_data();
    void checkTable();

private:
    void addRow(int id, const QVariantList& texts);
    QByteArray exported(int language) const;

    // Created anew for every test by init; m_res is the resource database file kavrrx.db in the
    // test data folder.
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<Database> m_res;
};

void TestResEditor::init()
{
    // The folders come first because both the program path and the database path are taken from
    // them.
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<AppState>();
    m_state->makeCurrent();
    m_state->programPath = m_folders->programPath();
    const QString path = m_folders->dataPath() + QStringLiteral("kavrrx.db");
    QVERIFY(datastore::CreateResourceDatabase(path));
    m_res = Database::open(path);
}

void TestResEditor::cleanup()
{
    // Reverse of the order in init, so the database connection is released before the state and
    // the folders it lives in.
    m_res.reset();
    m_state.reset();
    m_folders.reset();
}

// Texts for L1 .. Ln; a null QVariant leaves the cell Null.
void TestResEditor::addRow(int id, const QVariantList& texts)
{
    // For id 1002 and texts {null, null, "Warning"} this builds "ID, L1, L2, L3", "?, ?, ?, ?" and
    // [1002, null, null, "Warning"]; language columns past texts.size() are not named and keep the
    // table's default.
    QStringList columns { QStringLiteral("ID") };
    QStringList marks { QStringLiteral("?") };
    QVariantList values { id };
    for (int i = 0; i < texts.size(); ++i) {
        columns << QStringLiteral("L%1").arg(i + 1);
        marks << QStringLiteral("?");
        values << texts.at(i);
    }
    // Values are bound as parameters, so texts holding quotes need no escaping.
    m_res->execute(QStringLiteral("insert into STRINGS (%1) values (%2)")
                       .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        values);
}

QByteArray TestResEditor::exported(int language) const
{
    // Reads the file at the same path ExportData writes to for this language.
    QFile f(ExportFilePath(m_folders->programPath(), language));
    if (!f.open(QIODevice::ReadOnly)) {
        // A readable marker instead of an empty array, so a missing file shows up plainly in the
        // QCOMPARE output.
        return "(no file)";
    }
    return f.readAll();
}

void TestResEditor::exportFormat_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("expected");
    // Each line is "ID;text;" ended by CR LF. Language 1 reads L1: 1002 holds Null there and 1003
    // an empty string, and both give an empty field.
    QTest::newRow("language 1") << 1 << QByteArray("1001;Hinweis;\r\n1002;;\r\n1003;;\r\n");
    QTest::newRow("language 3") << 3 << QByteArray("1001;Note;\r\n1002;Warning;\r\n1003;;\r\n");
    // L9 is never filled, yet all three rows are still written with empty texts.
    QTest::newRow("language 9, never filled") << 9 << QByteArray("1001;;\r\n1002;;\r\n1003;;\r\n");
}

void TestResEditor::exportFormat()
{
    QFETCH(int, language);
    QFETCH(QByteArray, expected);
    // stored out of order: the file follows the numbers
    addRow(1003, { QStringLiteral(""), QStringLiteral(""), QStringLiteral("") });
    addRow(1001, { QStringLiteral("Hinweis"), QStringLiteral("Hinweis"), QStringLiteral("Note") });
    addRow(1002, { QVariant(), QVariant(), QStringLiteral("Warning") });

    const ExportResult result = ExportData(*m_res, language, m_folders->programPath());
    QVERIFY2(result.written, qPrintable(result.error));
    QCOMPARE(result.rows, 3);
    // The file is named LanData<n>.txt directly under the program path.
    QCOMPARE(result.path, m_folders->programPath() + QStringLiteral("/LanData%1.txt").arg(language));
    QCOMPARE(exported(language), expected);
}

void TestResEditor::exportCodePage()
{
    // Leading and trailing spaces must survive the export unchanged.
    addRow(1031, { QStringLiteral("  Zur\u00fcck  ") });
    addRow(1032, { QStringLiteral("Preis in \u20ac, Stra\u00dfe") });
    addRow(1033, { QStringLiteral("\u03a9 und \u4e2d") });
    const ExportResult result = ExportData(*m_res, 1, m_folders->programPath());
    QVERIFY(result.written);
    QCOMPARE(exported(1),
        QByteArray("1031;  Zur\xfc"
                   "ck  ;\r\n"
                   "1032;Preis in \x80, Stra\xdf"
                   "e;\r\n"
                   "1033;? und ?;\r\n"));
    // the characters the page lacks are told, not silently lost
    QCOMPARE(result.unmappable, QStringLiteral("\u03a9\u4e2d"));
}

void TestResEditor::exportReplacesAndReportsProgress()
{
    // A longer file already in place shows that the export replaces the file rather than writing
    // over its start.
    QFile old(ExportFilePath(m_folders->programPath(), 2));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer than the new ones\r\n");
    old.close();
    // Language 2 exports the second text of each row, the L2 column.
    addRow(1001, { QStringLiteral("Hinweis"), QStringLiteral("Hinwiis") });
    addRow(1002, { QStringLiteral("Warnung"), QStringLiteral("Warnig") });

    QList<QPair<int, int>> steps;
    // The callback gets a zero-based position and the total count, once for each exported row:
    // {0,2}, then {1,2}.
    const ExportResult result = ExportData(*m_res, 2, m_folders->programPath(), [&](int position, int count) {
        steps.append({ position, count });
    });
    QVERIFY(result.written);
    QCOMPARE(exported(2), QByteArray("1001;Hinwiis;\r\n1002;Warnig;\r\n"));
    QCOMPARE(steps, (QList<QPair<int, int>> { { 0, 2 }, { 1, 2 } }));
}

void TestResEditor::exportWritesNothing_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<bool>("error");
    // An empty table gives no file and no error; languages 0 and 10 lie outside 1..9 and give an
    // error even though a row exists.
    QTest::newRow("empty table") << 1 << false << false;
    QTest::newRow("language 0") << 0 << true << true;
    QTest::newRow("language 10") << 10 << true << true;
}

void TestResEditor::exportWritesNothing()
{
    QFETCH(int, language);
    QFETCH(bool, rows);
    QFETCH(bool, error);
    if (rows) {
        addRow(1001, { QStringLiteral("Hinweis") });
    }
    const ExportResult result = ExportData(*m_res, language, m_folders->programPath());
    QVERIFY(!result.written);
    QCOMPARE(!result.error.isEmpty(), error);
    // Hidden files are listed too, so a leftover temporary file would also fail the test.
    QVERIFY(QDir(m_folders->programPath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestResEditor::editionColumns_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("block");
    // Both the upper-case program name and the lower-case file name with ".exe" map to L3 in block
    // 2. That block matches the offset 2 * LanguageStep() that the other tests use for the
    // built-in L3 texts.
    QTest::newRow("editor") << QStringLiteral("KAVREL") << QStringLiteral("L3") << 2;
    QTest::newRow("file name") << QStringLiteral("kavrel.exe") << QStringLiteral("L3") << 2;
    // A different program name, or no name at all, gets no edition column and block 0.
    QTest::newRow("other program") << QStringLiteral("SKAVREL") << QString() << 0;
    QTest::newRow("empty") << QString() << QString() << 0;
}

void TestResEditor::editionColumns()
{
    QFETCH(QString, program);
    QFETCH(QString, column);
    QFETCH(int, block);
    const EditionColumn edition = EditionColumnFor(program);
    QCOMPARE(edition.column, column);
    QCOMPARE(edition.block, block);
}

void TestResEditor::topUpFillsOnlyEmptyCells()
{
    // The built-in text for row n in L3 is BuiltInText(n + 2 * LanguageStep()). Row 4999 has none,
    // so the top-up must leave it Null.
    const QString english1001 = BuiltInText(1001 + 2 * LanguageStep());
    const QString english1002 = BuiltInText(1002 + 2 * LanguageStep());
    QVERIFY(!english1001.isEmpty());
    QVERIFY(!english1002.isEmpty());
    QVERIFY(BuiltInText(4999 + 2 * LanguageStep()).isEmpty());
    // In L3, 1001 holds an empty string, 1002 is Null, 1010 holds its own text, and 4999 has no L3
    // value at all.
    addRow(1001, { QStringLiteral("Hinweis"), QStringLiteral("Hinweis"), QStringLiteral("") });
    addRow(1002, { QStringLiteral("Warnung"), QVariant(), QVariant() });
    addRow(1010, { QStringLiteral("A&bbrechen"), QVariant(), QStringLiteral("Stop it") });
    addRow(4999, { QStringLiteral("Nur deutsch") });

    // A program with no edition column writes nothing, so the Null in 1002 stays.
    QCOMPARE(TopUpEditionColumn(*m_res, QStringLiteral("SKAVREL")), 0);
    QVERIFY(m_res->scalar(QStringLiteral("select L3 from STRINGS where ID=1002")).isNull());

    // The count 2 covers 1001 (empty string) and 1002 (Null): both count as empty. 1010 is already
    // filled, and 4999 has no built-in text.
    QCOMPARE(TopUpEditionColumn(*m_res, QStringLiteral("KAVREL")), 2);
    QCOMPARE(m_res->scalar(QStringLiteral("select L3 from STRINGS where ID=1001")).toString(), english1001);
    QCOMPARE(m_res->scalar(QStringLiteral("select L3 from STRINGS where ID=1002")).toString(), english1002);
    // any text stays, even one that differs from the built-in one
    QCOMPARE(m_res->scalar(QStringLiteral("select L3 from STRINGS where ID=1010")).toString(),
        QStringLiteral("Stop it"));
    QVERIFY(m_res->scalar(QStringLiteral("select L3 from STRINGS where ID=4999")).isNull());
    // no other column is touched
    QVERIFY(m_res->scalar(QStringLiteral("select L2 from STRINGS where ID=1002")).isNull());
    // addRow never sets L4, so any non-Null L4 could only come from the top-up.
    QCOMPARE(m_res->scalar(QStringLiteral("select count(*) from STRINGS where L4 is not null")).toInt(), 0);
    // a second opening has nothing left to do
    QCOMPARE(TopUpEditionColumn(*m_res, QStringLiteral("KAVREL")), 0);
}

void TestResEditor::storeText()
{
    addRow(1001, { QStringLiteral("Hinweis") });
    // The column name is accepted in lower case, and the single quotes in the text are stored as
    // they are.
    QVERIFY(StoreStringsText(*m_res, 1001, QStringLiteral("l2"), QStringLiteral("Hinwiis 'quoted'")));
    QCOMPARE(m_res->scalar(QStringLiteral("select L2 from STRINGS where ID=1001")).toString(),
        QStringLiteral("Hinwiis 'quoted'"));
    // An ID with no row, the ID column itself, and a string that is not a single column name are
    // all refused.
    QVERIFY(!StoreStringsText(*m_res, 1002, QStringLiteral("L2"), QStringLiteral("x")));
    QVERIFY(!StoreStringsText(*m_res, 1001, QStringLiteral("ID"), QStringLiteral("5")));
    QVERIFY(!StoreStringsText(*m_res, 1001, QStringLiteral("L1=L2, L3"), QStringLiteral("x")));
    // L1 still holds its old text, so the refused "L1=L2, L3" changed nothing.
    QCOMPARE(m_res->scalar(QStringLiteral("select L1 from STRINGS where ID=1001")).toString(),
        QStringLiteral("Hinweis"));
}

void TestResEditor::reloadRebuildsTheTable()
{
    // 1001 carries an edited text that the reload must overwrite; 999 is below 1000 and must
    // disappear.
    addRow(1001, { QStringLiteral("Edited by a translator") });
    addRow(999, { QStringLiteral("Not a text number") });
    // The expected row count is every built-in number from 1000 up to, but not including,
    // LanguageStep() that has a non-empty text.
    int expected = 0;
    for (int n : BuiltInNumbers()) {
        if (n >= 1000 && n < LanguageStep() && !BuiltInText(n).isEmpty()) {
            ++expected;
        }
    }
    // Guards against an empty built-in table, which would make the two counts agree trivially.
    QVERIFY(expected > 100);
    // The return value is the number of rows written, and the table holds exactly those rows
    // afterwards.
    QCOMPARE(ReloadStrings(*m_res), expected);
    QCOMPARE(m_res->scalar(QStringLiteral("select count(*) from STRINGS")).toInt(), expected);
    QCOMPARE(m_res->scalar(QStringLiteral("select count(*) from STRINGS where ID=999")).toInt(), 0);
    QCOMPARE(
        m_res->scalar(QStringLiteral("select L1 from STRINGS where ID=1001")).toString(), BuiltInText(1001));
    // L3 is filled from the same 2 * LanguageStep() offset the top-up uses.
    QCOMPARE(m_res->scalar(QStringLiteral("select L3 from STRINGS where ID=1001")).toString(),
        BuiltInText(1001 + 2 * LanguageStep()));
}

void TestResEditor::reloadKeepsTheTableWhenItFails()
{
    // a table the fill cannot write into: no language columns at all
    m_res->dropTable(QStringLiteral("Strings"));
    // The table gets only an ID column, so writing any language column fails.
    datastore::ColumnDef id;
    id.name = QStringLiteral("ID");
    m_res->createTable(QStringLiteral("STRINGS"), { id });
    m_res->execute(QStringLiteral("insert into STRINGS (ID) values (1001)"));
    // The failure reaches the caller as a DbException.
    QVERIFY_THROWS_EXCEPTION(datastore::DbException, ReloadStrings(*m_res));
    // The single old row is still there, so the rows removed before the failing fill were put
    // back.
    QCOMPARE(m_res->scalar(QStringLiteral("select count(*) from STRINGS")).toInt(), 1);
    // No transaction is left open after the exception.
    QCOMPARE(m_res->transactionDepth(), 0);
}

void TestResEditor::checkTable_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("problem");
    // The grid shows ID and L1 to L9.
    const QStringList grid { "ID", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9" };
    QTest::newRow("without used, not shown") << QStringLiteral("created") << grid << QString();
    // Showing "used" while the table lacks it yields a problem that names "used".
    QTest::newRow("without used, shown")
        << QStringLiteral("created") << (grid + QStringList { "used" }) << QStringLiteral("used");
    QTest::newRow("with used, shown")
        << QStringLiteral("used") << (grid + QStringList { "used" }) << QString();
    QTest::newRow("no table") << QStringLiteral("none") << grid << QStringLiteral("no table STRINGS");
    // A table cut off after L4 yields a problem that names L5, even with no shown columns passed
    // in.
    QTest::newRow("languages cut short") << QStringLiteral("short") << QStringList() << QStringLiteral("L5");
}

void TestResEditor::checkTable()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, shown);
    QFETCH(QString, problem);
    // Layout "created" leaves the table as CreateResourceDatabase made it.
    if (layout == QLatin1String("used")) {
        datastore::ColumnDef used;
        used.name = QStringLiteral("used");
        used.type = datastore::ColumnType::Integer;
        m_res->addColumn(QStringLiteral("STRINGS"), used);
    } else if (layout == QLatin1String("none")) {
        m_res->dropTable(QStringLiteral("Strings"));
    } else if (layout == QLatin1String("short")) {
        m_res->dropTable(QStringLiteral("Strings"));
        QList<datastore::ColumnDef> columns;
        for (const char* name : { "ID", "L1", "L2", "L3", "L4" }) {
            datastore::ColumnDef c;
            c.name = QString::fromLatin1(name);
            c.type
                = c.name == QLatin1String("ID") ? datastore::ColumnType::Long : datastore::ColumnType::Text;
            columns.append(c);
        }
        m_res->createTable(QStringLiteral("STRINGS"), columns);
    }
    // An empty result means no problem was found; otherwise the result must contain the expected
    // name, and on failure the whole text is printed.
    const QString result = CheckStringsTable(*m_res, shown);
    if (problem.isEmpty()) {
        QCOMPARE(result, QString());
    } else {
        QVERIFY2(result.contains(problem), qPrintable(result));
    }
}

QTEST_GUILESS_MAIN(TestResEditor)
#include "tst_reseditor.moc"
