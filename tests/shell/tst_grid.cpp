/*
 * Tests GridEX, the data grid that binds an SQL statement on a Database and builds its columns
 * from that statement, from explicit GridColumns, or from rows of a field table. It shows them
 * through GridModel, the flat source model, and GridModelTree, the view model that holds group,
 * data and footer rows. Each test gets empty temporary data and system databases, German number
 * settings and a field table from init. The tests cover display formats, lazy paging over 100,000
 * rows, sorting, grouping with footers and totals, row styles, signals, in-place editing, PDF
 * printing and the preview window. The anonymous-namespace helpers build fixture tables and rows,
 * and viewIndex maps a data row and column key to the index the view shows.
 */
#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/GridColumns.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/GridModel.h"
#include "shell/gui/GridModelTree.h"
#include "shell/gui/frmPreview.h"

#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

using namespace kavrel;
using namespace kavrel::shell;
using datastore::ColumnDef;
using datastore::ColumnType;
using datastore::Database;

namespace {

// Builds a ColumnDef for createTable; size is only passed for text columns here.
ColumnDef col(const QString& name, ColumnType type, int size = 0)
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}

/// Runs raw SQLite statements on a database's connection (fixture building only).
void rawExec(Database& db, const QString& sql)
{
    // Uses the Qt connection named after the database directly, bypassing Database, so a recursive
    // CTE reaches the backend as written. QVERIFY2 fails the test and prints the statement if it
    // does not run.
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

/// A table `big` with `rows` articles: F1 = 1..rows, F2 = "Article n", F3 = n mod 7,
/// F4 = price n / 100, F5 = flag (n mod 10 = 0).
void fillArticles(Database& db, int rows)
{
    db.createTable(QStringLiteral("big"),
        { col(QStringLiteral("F1"), ColumnType::Long), col(QStringLiteral("F2"), ColumnType::Text, 50),
            col(QStringLiteral("F3"), ColumnType::Long), col(QStringLiteral("F4"), ColumnType::Double),
            col(QStringLiteral("F5"), ColumnType::Boolean) });
    // The recursive CTE counts from 1 to rows in one statement, so 100,000 rows need no statement
    // per row. Dividing by 100.0 forces real division, so x = 150 stores 1.5. F5 gets -1 for
    // multiples of 10 and 0 otherwise, so x = 20 gives -1 and x = 21 gives 0.
    rawExec(db,
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                       "INSERT INTO big (F1, F2, F3, F4, F5) SELECT x, 'Article ' || x, x % 7, x / 100.0, "
                       "CASE WHEN x % 10 = 0 THEN -1 ELSE 0 END FROM c")
            .arg(rows));
}

/// The `field` table as the grid reads it.
void createFieldTable(Database& sys)
{
    // The columns match what setColumnsFromField reads in the tests below. name is the caption, a
    // resource number with an optional tag after it; type is the format code and colw the width in
    // twips. colalign takes 1 to 3, colsort and Group/groupsort set sorting and grouping, dbfname
    // is the statement column, and ValueList/valuetable give a lookup table.
    sys.createTable(QStringLiteral("field"),
        { col(QStringLiteral("table"), ColumnType::Text, 20),
            col(QStringLiteral("fieldnr"), ColumnType::Long),
            col(QStringLiteral("name"), ColumnType::Text, 30), col(QStringLiteral("type"), ColumnType::Long),
            col(QStringLiteral("edit"), ColumnType::Boolean),
            col(QStringLiteral("colshow"), ColumnType::Boolean),
            col(QStringLiteral("colw"), ColumnType::Long), col(QStringLiteral("colalign"), ColumnType::Long),
            col(QStringLiteral("colsort"), ColumnType::Long), col(QStringLiteral("Group"), ColumnType::Long),
            col(QStringLiteral("groupsort"), ColumnType::Long),
            col(QStringLiteral("dbfname"), ColumnType::Text, 30),
            col(QStringLiteral("ValueList"), ColumnType::Boolean),
            col(QStringLiteral("valuetable"), ColumnType::Text, 20) });
}

// One field table row. Members default to a hidden, unsorted, ungrouped, read-only field without a
// value list.
struct FieldRow
{
    int nr = 0;
    QString name;
    int type = 0;
    bool show = false;
    int colw = 0;
    int align = 0;
    int sort = 0;
    int group = 0;
    int groupSort = 0;
    QString dbf;
    bool valueList = false;
    QString valueTable;
    bool edit = false;
};

// A positional builder so each fixture row fits on one line; the last three parameters default to
// no value list, no value table and not editable.
FieldRow fieldRow(int nr, const QString& name, int type, bool show, int colw, int align, int sort, int group,
    int groupSort, const QString& dbf, bool valueList = false, const QString& valueTable = {},
    bool edit = false)
{
    FieldRow r;
    r.nr = nr;
    r.name = name;
    r.type = type;
    r.show = show;
    r.colw = colw;
    r.align = align;
    r.sort = sort;
    r.group = group;
    r.groupSort = groupSort;
    r.dbf = dbf;
    r.valueList = valueList;
    r.valueTable = valueTable;
    r.edit = edit;
    return r;
}

void addField(Database& sys, const QString& table, const FieldRow& r)
{
    // Group is bracketed because it is an SQL keyword. The bound values follow the column list
    // rather than FieldRow's member order, which moves edit to fifth place.
    sys.execute(QStringLiteral(
                    "insert into field (table, fieldnr, name, type, edit, colshow, colw, colalign, colsort, "
                    "[Group], groupsort, dbfname, ValueList, valuetable) "
                    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { table, r.nr, r.name, r.type, r.edit, r.show, r.colw, r.align, r.sort, r.group, r.groupSort, r.dbf,
            r.valueList, r.valueTable });
}

/// Number of pages of a PDF file: its page objects.
int pdfPages(const QString& file)
{
    // Returns -1 when the file cannot be opened, so a failed write never matches a real page
    // count.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = f.readAll();
    // Counts page objects in the raw bytes; the lookahead rejects the page-tree type Pages and
    // longer names. The pattern is static, so it is compiled once.
    static const QRegularExpression re(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
    // Read as Latin-1 so every byte becomes one character and the binary parts of the file cannot
    // break decoding.
    return int(QString::fromLatin1(data).count(re));
}

// A column with only key and caption; all other members keep GridColumn's defaults.
GridColumn plainColumn(const QString& key, const QString& caption)
{
    GridColumn c;
    c.key = key;
    c.caption = caption;
    return c;
}

QModelIndex viewIndex(GridEX& grid, int row, const QString& key)
{
    // The view's model is always the GridModelTree here, so the static cast holds for a GridEX's
    // own view only.
    auto* tree = static_cast<GridModelTree*>(grid.view()->model());
    // The checks read view data (formatted text, roles) through this index rather than the raw
    // values that grid.value returns.
    return tree->indexOfRow(row, grid.columnIndex(key));
}

} // namespace

// Fixtures live in unique_ptrs so cleanup can destroy them in a set order between tests.
class TestGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formatsByType_data();
    void formatsByType();
    void columnsFromField();
    void columnsFromFieldGroupAndSort();
    void lazyFetchingOnLargeTable();
    void statementsOverSeveralTables();
    void sortingByHeaderClick();
    void groupingFootersAndTotals_data();
    void groupingFootersAndTotals();
    void groupCaptionAndCollapse();
    void rowStylesAndToolTips();
    void rowsFindAndSignals();
    void inPlaceEditing();
    void printingToPdf();
    void printedColumnsKeepShortValuesWhole();
    void previewWindow();
    void failingStatement();
    void shippedTables();

private:
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Database> m_sys;
};

void TestGrid::initTestCase()
{
    // Set once for all tests, because the expected date and number strings use German formatting.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestGrid::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    // The test stops at once if the temporary folders could not be created.
    QVERIFY(m_folders->isValid());
    m_state = std::make_unique<AppState>();
    m_state->makeCurrent();
    // The grid's number formats use this decimal character, which is why amounts read "1,50" in
    // the expectations.
    m_state->locale.decimalChar = QLatin1Char(','); // German regional settings
    // kavrdat.db holds the data tables each test creates; kavrsys.db holds the field table.
    m_db = Database::create(
        testsupport::databaseLocation(m_folders->dataPath(), QStringLiteral("kavrdat.db")));
    m_sys = Database::create(
        testsupport::databaseLocation(m_folders->dataPath(), QStringLiteral("kavrsys.db")));
    // Each test starts with an empty field table and adds its own rows with addField.
    createFieldTable(*m_sys);
}

void TestGrid::cleanup()
{
    // Databases are closed before the state and before the folders that hold their files are
    // removed.
    m_db.reset();
    m_sys.reset();
    m_state.reset();
    m_folders.reset();
}

void TestGrid::formatsByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("11 amount") << 11 << QVariant(1.5) << "1,50";
    QTest::newRow("111 amount") << 111 << QVariant(2) << "2,00";
    QTest::newRow("no thousands separator") << 11 << QVariant(1234.5) << "1234,50";
    QTest::newRow("negative") << 11 << QVariant(-0.125) << "-0,13";
    QTest::newRow("18 weight") << 18 << QVariant(1.25) << "1,250";
    QTest::newRow("32 hundredths") << 32 << QVariant(150) << "1,50";
    QTest::newRow("38 ten-thousandths") << 38 << QVariant(12345) << "1,235";
    QTest::newRow("0 number") << 0 << QVariant(7) << "7";
    QTest::newRow("1 text") << 1 << QVariant(QStringLiteral("Brot")) << "Brot";
    QTest::newRow("26 date") << 26 << QVariant(QStringLiteral("2024-03-05")) << "05.03.2024";
    QTest::newRow("25 time") << 25 << QVariant(QStringLiteral("13:45:00")) << "13:45";
    QTest::newRow("null") << 11 << QVariant() << "";
}

void TestGrid::formatsByType()
{
    QFETCH(int, type);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    GridFieldRow row;
    row.type = type;
    row.dbfName = QStringLiteral("F1");
    row.colShow = true;
    // columnOf builds the column from one field row alone, with an empty second argument; colShow
    // is set so the row counts as a shown column.
    const GridColumn c = GridColumns::columnOf(row, {});
    // displayText applies only the column's format to a raw value, so no bound grid is needed.
    QCOMPARE(c.displayText(stored), shown);
}

// Seven field rows describe T1. setColumnsFromField returns the shown fields as a select list,
// which leaves out the hidden F7, and that list is then bound. The checks cover captions from
// resource numbers, widths from twips, alignment codes, formats, a check box, a value list, raw
// values and a divisor set later.
void TestGrid::columnsFromField()
{
    m_db->createTable(QStringLiteral("T1"),
        { col(QStringLiteral("F1"), ColumnType::Long), col(QStringLiteral("F2"), ColumnType::Text),
            col(QStringLiteral("F3"), ColumnType::Double), col(QStringLiteral("F4"), ColumnType::Double),
            col(QStringLiteral("F5"), ColumnType::Boolean), col(QStringLiteral("F6"), ColumnType::Long),
            col(QStringLiteral("F7"), ColumnType::Long) });
    m_db->execute(QStringLiteral("insert into T1 values (1, 'Brot', 1.5, 0.25, -1, 2, 9)"));
    m_db->execute(QStringLiteral("insert into T1 values (2, 'Milch', 0.99, 1, 0, 5, 9)"));
    m_db->createTable(QStringLiteral("VT"),
        { col(QStringLiteral("Nr"), ColumnType::Long), col(QStringLiteral("Text"), ColumnType::Text) });
    m_db->execute(QStringLiteral("insert into VT values (2, 'Zwei')"));
    m_db->execute(QStringLiteral("insert into VT values (1, 'Eins')"));

    // colw 1440 twips becomes 96 pixels and 720 becomes 48, i.e. 15 twips per pixel; colw 0 lets
    // the header size the column.
    addField(*m_sys, QStringLiteral("T1"),
        fieldRow(1, QStringLiteral("3600 PLU"), 0, true, 1440, 3, 0, 0, 0, QStringLiteral("F1")));
    addField(*m_sys, QStringLiteral("T1"),
        fieldRow(2, QStringLiteral("3601"), 1, true, 0, 1, 0, 0, 0, QStringLiteral("F2")));
    addField(*m_sys, QStringLiteral("T1"),
        fieldRow(3, QStringLiteral("3604"), 11, true, 720, 3, 0, 0, 0, QStringLiteral("F3")));
    addField(*m_sys, QStringLiteral("T1"),
        fieldRow(4, QStringLiteral("3723"), 18, true, 0, 0, 0, 0, 0, QStringLiteral("F4")));
    addField(*m_sys, QStringLiteral("T1"),
        fieldRow(5, QStringLiteral("3616"), 4, true, 0, 2, 0, 0, 0, QStringLiteral("F5")));
    addField(*m_sys, QStringLiteral("T1"),
        fieldRow(6, QStringLiteral("3605"), 15, true, 0, 1, 0, 0, 0, QStringLiteral("F6"), true,
            QStringLiteral("VT")));
    addField(*m_sys, QStringLiteral("T1"),
        fieldRow(7, QStringLiteral("3606"), 0, false, 0, 0, 0, 0, 0, QStringLiteral("F7")));

    GridEX grid;
    GridFieldOptions options;
    options.valueDb = m_db.get();
    // leadingQuestionMark puts a "?" entry before the value table rows, so VT's two rows give
    // three entries.
    options.leadingQuestionMark = true;
    const QString list = grid.setColumnsFromField(*m_sys, QStringLiteral("T1"), options);
    QCOMPARE(list, QStringLiteral("F1, F2, F3, F4, F5, F6"));
    // A '+' before a column asks for ascending order; the grouped statement further down uses '-'
    // for descending.
    grid.bind(*m_db, QStringLiteral("select ") + list + QStringLiteral(" from T1 order by +F1"));
    // The tester checks the model's consistency for as long as it lives and reports problems as
    // QtTest failures.
    QAbstractItemModelTester tester(
        grid.view()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    const GridColumnSet& cols = grid.columns();
    // Six columns, because F7 has colshow false.
    QCOMPARE(cols.size(), 6);
    // -1 means no column has that key; F7 was never added.
    QCOMPARE(grid.columnIndex(QStringLiteral("f7")), -1);
    QCOMPARE(grid.columnIndex(QStringLiteral("f3")), 2); // keys are not case-sensitive
    // Captions: the text of the number; the tag after it belongs to the record editor.
    QCOMPARE(cols[0].caption, GetResText(3600));
    QVERIFY(cols[0].caption != QStringLiteral("3600"));
    QCOMPARE(cols[1].caption, GetResText(3601));
    auto* model = grid.view()->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), GetResText(3600));
    // Widths from twips; 0 = automatic.
    QCOMPARE(cols[0].width, 96);
    QCOMPARE(grid.view()->header()->sectionSize(0), 96);
    QCOMPARE(cols[2].width, 48);
    QCOMPARE(cols[1].width, 0);
    QVERIFY(grid.view()->header()->sectionSize(1) > 0);
    // Alignment codes 1 left, 2 centre, 3 right.
    QCOMPARE(cols[0].alignment, Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(cols[1].alignment, Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(cols[4].alignment, Qt::AlignHCenter | Qt::AlignVCenter);
    QCOMPARE(viewIndex(grid, 0, QStringLiteral("F1")).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
        Qt::AlignRight | Qt::AlignVCenter);
    // Formats, check box, value list.
    QCOMPARE(viewIndex(grid, 0, QStringLiteral("F3")).data().toString(), QStringLiteral("1,50"));
    QCOMPARE(viewIndex(grid, 0, QStringLiteral("F4")).data().toString(), QStringLiteral("0,250"));
    QVERIFY(cols[4].checkBox);
    QCOMPARE(viewIndex(grid, 0, QStringLiteral("F5")).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(viewIndex(grid, 1, QStringLiteral("F5")).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // F6 stores 2 and VT maps 2 to "Zwei", so the view shows the text rather than the code.
    QCOMPARE(viewIndex(grid, 0, QStringLiteral("F6")).data().toString(), QStringLiteral("Zwei"));
    QCOMPARE(cols[5].valueList.size(), 3); // "?" first, then the table in +nr order
    QCOMPARE(cols[5].valueList.entries().at(0).second, QStringLiteral("?"));
    QCOMPARE(cols[5].valueList.entries().at(1).second, QStringLiteral("Eins"));
    // A code missing from the list shows as stored.
    QCOMPARE(viewIndex(grid, 1, QStringLiteral("F6")).data().toString(), QStringLiteral("5"));
    // Raw values stay reachable by key and by grid column.
    QCOMPARE(grid.value(0, QStringLiteral("f6")).toInt(), 2);
    QCOMPARE(grid.value(1, 1).toString(), QStringLiteral("Milch"));
    // A shown value divided by 100 (prices kept in hundredths), set after loading.
    grid.column(QStringLiteral("F3"))->divisor = 100;
    grid.refresh();
    QCOMPARE(viewIndex(grid, 1, QStringLiteral("F3")).data().toString(), QStringLiteral("0,01"));
    QCOMPARE(grid.value(1, QStringLiteral("F3")).toDouble(), 0.99);

    // Untranslated captions (the resource text editor's grid).
    addField(*m_sys, QStringLiteral("STRINGS"),
        fieldRow(1, QStringLiteral("ID"), 0, true, 800, 3, 0, 0, 0, QStringLiteral("ID")));
    addField(*m_sys, QStringLiteral("STRINGS"),
        fieldRow(2, QStringLiteral("L1"), 1, true, 3500, 1, 0, 0, 0, QStringLiteral("L1"), false, {}, true));
    GridEX res;
    GridFieldOptions raw;
    raw.translateCaptions = false;
    // With translateCaptions off, the captions are taken as stored, so "L1" stays "L1".
    QCOMPARE(res.setColumnsFromField(*m_sys, QStringLiteral("STRINGS"), raw), QStringLiteral("ID, L1"));
    QCOMPARE(res.columns().at(1).caption, QStringLiteral("L1"));
    // The field row's edit flag becomes the column's editable; L1 was added with edit true and ID
    // without it.
    QVERIFY(res.columns().at(1).editable);
    QVERIFY(!res.columns().at(0).editable);
}

// F2 with Group 1 and groupsort 1 becomes the ascending group key, and F3 with colsort -1 becomes
// one descending sort key. The columns are set after bind, and requery reruns the statement with
// them applied.
void TestGrid::columnsFromFieldGroupAndSort()
{
    m_db->createTable(QStringLiteral("T2"),
        { col(QStringLiteral("F1"), ColumnType::Long), col(QStringLiteral("F2"), ColumnType::Long),
            col(QStringLiteral("F3"), ColumnType::Text) });
    // F2 puts rows 2 and 4 in group 1 and rows 1 and 3 in group 2, so sorting F3 descending inside
    // each group gives d,a then c,b.
    const QList<QVariantList> rows { { 1, 2, "c" }, { 2, 1, "a" }, { 3, 2, "b" }, { 4, 1, "d" } };
    for (const QVariantList& r : rows)
        m_db->execute(QStringLiteral("insert into T2 values (?, ?, ?)"), r);
    addField(*m_sys, QStringLiteral("T2"),
        fieldRow(1, QStringLiteral("3600"), 0, true, 0, 0, 0, 0, 0, QStringLiteral("F1")));
    addField(*m_sys, QStringLiteral("T2"),
        fieldRow(2, QStringLiteral("3601"), 0, true, 0, 0, 0, 1, 1, QStringLiteral("F2")));
    addField(*m_sys, QStringLiteral("T2"),
        fieldRow(3, QStringLiteral("3602"), 1, true, 0, 0, -1, 0, 0, QStringLiteral("F3")));

    GridEX grid;
    grid.bind(*m_db, QStringLiteral("select F1, F2, F3 from T2"));
    grid.setColumnsFromField(*m_sys, QStringLiteral("T2"));
    QAbstractItemModelTester tester(
        grid.view()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester sourceTester(
        grid.findChild<GridModel*>(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    grid.requery();
    QCOMPARE(grid.groupKey(), QStringLiteral("F2"));
    QCOMPARE(grid.groupOrder(), Qt::AscendingOrder);
    QCOMPARE(grid.sortKeys().size(), 1);
    QCOMPARE(grid.sortKeys().at(0).order, Qt::DescendingOrder);
    QCOMPARE(grid.groupCount(), 2);
    // Group 1 first, within it F3 descending: d, a; then group 2: c, b.
    QStringList order;
    for (int r = 0; r < grid.rowCount(); ++r)
        order.append(grid.value(r, QStringLiteral("F3")).toString());
    QCOMPARE(order, QStringList({ "d", "a", "c", "b" }));
}

// On 100,000 rows the keyset model reads only the pages the view needs: at most 3 after showing
// and at most 2 more after jumping to the last row. findRow reads none, and no more than
// MaxCachedPages are held at once.
void TestGrid::lazyFetchingOnLargeTable()
{
    fillArticles(*m_db, 100000);
    GridEX grid;
    grid.resize(800, 600);
    // The grid is shown so the view asks for its visible rows, which is what fetches pages.
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.bind(*m_db, QStringLiteral("select F1, F2, F3, F4, F5 from big order by +F1"));
    auto* model = grid.findChild<GridModel*>();
    QVERIFY(model);
    // A plain ordered select over one table is read through a keyset rather than by offset.
    QVERIFY(model->isKeyset());
    QAbstractItemModelTester sourceTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester viewTester(
        grid.view()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Lets the view's queued layout and data requests run before any pages are counted.
    QCoreApplication::processEvents();
    QCOMPARE(grid.rowCount(), 100000);
    QVERIFY2(model->pagesFetched() <= 3, qPrintable(QString::number(model->pagesFetched())));
    QCOMPARE(grid.value(0, QStringLiteral("F2")).toString(), QStringLiteral("Article 1"));

    // Jumping to the end reads the last page only.
    const int before = model->pagesFetched();
    QVERIFY(grid.setCurrentRow(99999));
    QCoreApplication::processEvents();
    QCOMPARE(grid.currentValue(QStringLiteral("F1")).toInt(), 100000);
    QVERIFY(model->pagesFetched() - before <= 2);
    QVERIFY(model->cachedPages() <= GridModel::MaxCachedPages);

    // Finding a row does not read the rows in between.
    const int pages = model->pagesFetched();
    // F1 counts from 1, so value 54321 sits in row 54320; the find goes to the database rather
    // than through cached pages.
    QCOMPARE(grid.findRow(QStringLiteral("F1"), 54321), 54320);
    QCOMPARE(grid.findRow(QStringLiteral("F2"), QStringLiteral("article 7")), 6); // texts without case
    // With 10 as the third argument, the row holding F1 = 5, which is row 4, is not found.
    QCOMPARE(grid.findRow(QStringLiteral("F1"), 5, 10), -1);
    QCOMPARE(model->pagesFetched(), pages);

    // Sorting re-queries: the largest F4 first.
    grid.setSortKeys({ { QStringLiteral("F4"), Qt::DescendingOrder } });
    QCOMPARE(grid.rowCount(), 100000);
    QCOMPARE(grid.value(0, QStringLiteral("F1")).toInt(), 100000);
    QCOMPARE(grid.value(1, QStringLiteral("F1")).toInt(), 99999);
    QVERIFY(model->pagesFetched() - pages <= 3);

    // Grouped over 100,000 rows: seven groups, aggregates by the database.
    grid.setGroupFooter(QStringLiteral("F1"), GridAggregate::Count);
    grid.setGroupBy(QStringLiteral("F3"));
    QCOMPARE(grid.groupCount(), 7);
    // 100000 = 7 × 14285 + 5, so F3 = 0 has 14285 rows. Groups are ascending, so row 14285 is the
    // first row of group 1.
    QCOMPARE(grid.groupAggregate(0, QStringLiteral("F1")).toInt(), 14285); // multiples of 7
    QCOMPARE(grid.value(0, QStringLiteral("F3")).toInt(), 0);
    QCOMPARE(grid.value(14285, QStringLiteral("F3")).toInt(), 1);
}

void TestGrid::statementsOverSeveralTables()
{
    // Aggregating statements are read with LIMIT/OFFSET instead of a keyset.
    fillArticles(*m_db, 1000);
    GridEX grid;
    grid.bind(*m_db,
        QStringLiteral(
            "select F3 as Gruppe, sum(F4) as Umsatz, count(F1) as Anzahl from big group by F3 order by -F3"));
    QAbstractItemModelTester tester(
        grid.view()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto* model = grid.findChild<GridModel*>();
    // An aggregating statement cannot be paged by a keyset, so the model reads it by LIMIT/OFFSET.
    QVERIFY(!model->isKeyset());
    QAbstractItemModelTester sourceTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(grid.rowCount(), 7);
    QCOMPARE(grid.value(0, QStringLiteral("Gruppe")).toInt(), 6);
    QCOMPARE(grid.value(0, QStringLiteral("Anzahl")).toInt(), 143);
    // With no field rows and no set columns, the columns come from the statement, with captions
    // taken from the aliases.
    QCOMPARE(grid.columns().size(), 3); // columns as they come
    QCOMPARE(grid.columns().at(1).caption, QStringLiteral("Umsatz"));
    grid.headerClicked(2); // by Anzahl ascending: 142 (group 0) first
    QCOMPARE(grid.value(0, QStringLiteral("Anzahl")).toInt(), 142);
    // Columns that came with a statement follow the next one.
    grid.clearSortKeys();
    grid.bind(*m_db, QStringLiteral("select F2, F1 from big where F1 < 3 order by +F1"));
    // The new statement's two columns replace the three from the earlier statement.
    QCOMPARE(grid.columns().size(), 2);
    QCOMPARE(grid.columns().at(0).key, QStringLiteral("F2"));
    QCOMPARE(grid.currentValue(0).toString(), QStringLiteral("Article 1"));
}

void TestGrid::sortingByHeaderClick()
{
    m_db->createTable(QStringLiteral("S"),
        { col(QStringLiteral("F1"), ColumnType::Long), col(QStringLiteral("F2"), ColumnType::Text),
            col(QStringLiteral("G"), ColumnType::Long) });
    const QList<QVariantList> rows { { 3, "b", 1 }, { 1, "c", 2 }, { 2, "a", 1 }, { 4, "d", 2 } };
    for (const QVariantList& r : rows)
        m_db->execute(QStringLiteral("insert into S values (?, ?, ?)"), r);

    GridEX grid;
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.bind(*m_db, QStringLiteral("select F1, F2, G from S"));
    QAbstractItemModelTester tester(
        grid.view()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto column = [&](const QString& key) {
        QStringList out;
        for (int r = 0; r < grid.rowCount(); ++r)
            out.append(grid.value(r, key).toString());
        return out.join(QLatin1Char(','));
    };
    // Clicks the middle of a header section in the header's viewport, the same path a user's click
    // takes.
    auto clickHeader = [&](int section) {
        QHeaderView* h = grid.view()->header();
        const QPoint p(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    };
    QCOMPARE(column("F1"), QStringLiteral("3,1,2,4")); // the statement's own order
    grid.setCurrentRow(3);
    // A click on a new column sorts it ascending; a second click on the same column reverses the
    // order.
    clickHeader(1);
    QCOMPARE(column("F2"), QStringLiteral("a,b,c,d"));
    // The current row is moved from row 3 to the first row by the sort.
    QCOMPARE(grid.currentRow(), 0); // the first row becomes current
    QCOMPARE(grid.view()->header()->sortIndicatorSection(), 1);
    clickHeader(1);
    QCOMPARE(column("F2"), QStringLiteral("d,c,b,a"));
    QCOMPARE(grid.view()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Clicking another column replaces the sort key rather than adding one.
    clickHeader(0); // another column: one key, ascending
    QCOMPARE(column("F1"), QStringLiteral("1,2,3,4"));
    QCOMPARE(grid.sortKeys().size(), 1);

    // On the grouped column the order of the groups is reversed, the sort keys stay.
    grid.setGroupBy(QStringLiteral("G"));
    // G = 1 holds F1 3 and 2, sorted to 2,3, and G = 2 holds 1 and 4; so the list reads "2,3,1,4".
    QCOMPARE(column("F1"), QStringLiteral("2,3,1,4"));
    // Section 2 is G, the grouped column, so the click reverses the group order instead of setting
    // a sort key.
    clickHeader(2);
    QCOMPARE(grid.groupOrder(), Qt::DescendingOrder);
    // Descending groups put G = 2 first (1,4) and then G = 1 (2,3), with F1 still ascending inside
    // each.
    QCOMPARE(column("F1"), QStringLiteral("1,4,2,3"));
    QCOMPARE(grid.sortKeys().at(0).key, QStringLiteral("F1"));
}

// Group sums are G1 1.25 + 2.25 = 3.5, G2 4 + 5 + 6.5 = 15.5 and G3 10. Ascending starts with
// group 1 (3.5), descending with group 3 (10.0), and the middle group is 2 either way.
void TestGrid::groupingFootersAndTotals_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("firstGroup");
    QTest::addColumn<double>("firstSum");
    QTest::newRow("ascending") << int(Qt::AscendingOrder) << "1" << 3.5;
    QTest::newRow("descending") << int(Qt::DescendingOrder) << "3" << 10.0;
}

void TestGrid::groupingFootersAndTotals()
{
    QFETCH(int, order);
    QFETCH(QString, firstGroup);
    QFETCH(double, firstSum);

    m_db->createTable(QStringLiteral("BUK"),
        { col(QStringLiteral("F1"), ColumnType::Long), col(QStringLiteral("F3"), ColumnType::Long),
            col(QStringLiteral("F6"), ColumnType::Double) });
    const QList<QVariantList> rows { { 1, 1, 1.25 }, { 2, 1, 2.25 }, { 3, 2, 4.0 }, { 4, 2, 5.0 },
        { 5, 2, 6.5 }, { 6, 3, 10.0 } };
    for (const QVariantList& r : rows)
        m_db->execute(QStringLiteral("insert into BUK values (?, ?, ?)"), r);

    // Columns, footers, grouping and totals are all set before bind, so the first query is already
    // grouped.
    GridEX grid;
    grid.addColumn(plainColumn(QStringLiteral("F1"), QStringLiteral("Nr")));
    GridColumn amount;
    amount.key = QStringLiteral("F6");
    amount.caption = QStringLiteral("Betrag");
    // The "0.00" format gives footers and totals two decimals, e.g. 15.5 → "15,50".
    amount.format = QStringLiteral("0.00");
    grid.addColumn(amount);
    grid.addColumn(plainColumn(QStringLiteral("F3"), QStringLiteral("Gruppe")));
    grid.setGroupFooter(QStringLiteral("F6"), GridAggregate::Sum);
    grid.setGroupFooter(QStringLiteral("F1"), GridAggregate::Count);
    grid.setGroupBy(QStringLiteral("F3"), Qt::SortOrder(order));
    grid.setTotals(QStringLiteral("F6"), GridAggregate::Sum);
    grid.setTotals(QStringLiteral("F1"), GridAggregate::Count);
    grid.bind(*m_db, QStringLiteral("select F1, F6, F3 from BUK"));
    QAbstractItemModelTester tester(
        grid.view()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(grid.groupCount(), 3);
    QCOMPARE(grid.value(0, QStringLiteral("F3")).toString(), firstGroup);
    QCOMPARE(grid.groupAggregate(0, QStringLiteral("F6")).toDouble(), firstSum);
    QCOMPARE(grid.groupAggregate(1, QStringLiteral("F6")).toDouble(), 15.5);
    QCOMPARE(grid.groupAggregate(1, QStringLiteral("F1")).toInt(), 3);

    // The view: group rows with their data rows and a footer row last.
    auto* tree = static_cast<GridModelTree*>(grid.view()->model());
    // Group 2 has three data rows plus one footer row, so 4 children, with the footer last at row
    // 3.
    const QModelIndex middle = tree->indexOfGroup(1);
    QCOMPARE(tree->rowCount(middle), 4);
    const QModelIndex footerAmount = tree->index(3, 1, middle);
    QCOMPARE(footerAmount.data(GridModelTree::RowKindRole).toInt(), int(GridModelTree::FooterRow));
    QCOMPARE(footerAmount.data().toString(), QStringLiteral("15,50"));
    // The F1 footer is a count, so the three rows of group 2 give "3".
    QCOMPARE(tree->index(3, 0, middle).data().toString(), QStringLiteral("3"));
    // The default group caption is the group column's caption, a colon and the value; F3 is
    // captioned "Gruppe".
    QCOMPARE(middle.data().toString(), QStringLiteral("Gruppe: 2"));

    // The totals row over all rows.
    QCOMPARE(grid.totalValue(QStringLiteral("F6")).toDouble(), 29.0);
    QCOMPARE(grid.totalText(QStringLiteral("F6")), QStringLiteral("29,00"));
    QCOMPARE(grid.totalText(QStringLiteral("F1")), QStringLiteral("6"));
    // A column without a total gives a null string.
    QCOMPARE(grid.totalText(QStringLiteral("F3")), QString());
    grid.clearTotals();
    QVERIFY(!grid.hasTotals());
}

void TestGrid::groupCaptionAndCollapse()
{
    m_db->createTable(QStringLiteral("D16"),
        { col(QStringLiteral("F1"), ColumnType::Long), col(QStringLiteral("F2"), ColumnType::Long) });
    // Three F1 values with four rows each, 12 rows in all: group 21 is rows 0 to 3, 22 is rows 4
    // to 7 and 23 is rows 8 to 11.
    for (int f = 21; f <= 23; ++f)
        for (int i = 1; i <= 4; ++i)
            m_db->execute(QStringLiteral("insert into D16 values (?, ?)"), { f, i });
    GridEX grid;
    grid.resize(400, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // The callback gets each group's value and default caption, and returns the default for every
    // value but 22.
    grid.setGroupCaption([](const QVariant& value, const QString& def) {
        return value.toInt() == 22 ? QStringLiteral("22 - Format zweiundzwanzig") : def;
    });
    grid.bind(*m_db, QStringLiteral("select F1, F2 from D16 order by +F1, +F2"));
    grid.setGroupBy(QStringLiteral("F1"));
    auto* tree = static_cast<GridModelTree*>(grid.view()->model());
    QCOMPARE(tree->indexOfGroup(1).data().toString(), QStringLiteral("22 - Format zweiundzwanzig"));
    // F1 was bound without a set caption, so the default caption uses the key "F1".
    QCOMPARE(tree->indexOfGroup(0).data().toString(), QStringLiteral("F1: 21"));
    // Groups start expanded.
    QVERIFY(grid.view()->isExpanded(tree->indexOfGroup(0)));
    grid.collapseAll();
    for (int g = 0; g < 3; ++g)
        QVERIFY(!grid.view()->isExpanded(tree->indexOfGroup(g)));
    // Making a row current opens its group.
    QVERIFY(grid.setCurrentRow(9));
    QVERIFY(grid.view()->isExpanded(tree->indexOfGroup(2)));
    QVERIFY(!grid.view()->isExpanded(tree->indexOfGroup(1)));
    QCOMPARE(grid.currentValue(QStringLiteral("F1")).toInt(), 23);
    QCOMPARE(grid.currentValue(QStringLiteral("F2")).toInt(), 2);
    // Removing the group gives the flat list back.
    grid.setGroupBy({});
    QCOMPARE(grid.groupCount(), 0);
    // Without groups, the tree holds the 12 data rows at its top level.
    QCOMPARE(tree->rowCount(), 12);
}

void TestGrid::rowStylesAndToolTips()
{
    fillArticles(*m_db, 30);
    GridEX grid;
    grid.bind(*m_db, QStringLiteral("select F1, F2, F5 from big order by +F1"));
    // A named style sets foreground, background and an optional font; an empty QBrush leaves that
    // role unset.
    grid.setRowStyle(QStringLiteral("Update"), QBrush(Qt::red), QBrush(Qt::yellow));
    QFont boldFont;
    boldFont.setBold(true);
    grid.setRowStyle(QStringLiteral("Gesperrt"), QBrush(Qt::gray), QBrush(), boldFont);
    // Later rules win, as in the article table: "Gesperrt" over "Update".
    grid.setRowStyleFor([](const GridRecord& r) {
        QString style;
        if (r.value(QStringLiteral("F5")).toInt() != 0)
            style = QStringLiteral("Update");
        if (r.value(0).toInt() % 20 == 0)
            style = QStringLiteral("Gesperrt");
        return style;
    });
    // F1 = 10 has F5 = -1, so Update. F1 = 20 matches both rules and the later one gives Gesperrt.
    // F1 = 1 matches neither and gets no style.
    QCOMPARE(grid.rowStyleName(9), QStringLiteral("Update")); // F1 = 10
    QCOMPARE(grid.rowStyleName(19), QStringLiteral("Gesperrt")); // F1 = 20
    QCOMPARE(grid.rowStyleName(0), QString());
    const QModelIndex updated = viewIndex(grid, 9, QStringLiteral("F2"));
    QCOMPARE(updated.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QCOMPARE(updated.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::yellow));
    // Update gives no font, so FontRole stays invalid rather than holding a default font.
    QVERIFY(!updated.data(Qt::FontRole).isValid());
    const QModelIndex locked = viewIndex(grid, 19, QStringLiteral("F1"));
    QCOMPARE(locked.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
    QVERIFY(locked.data(Qt::FontRole).value<QFont>().bold());
    // Gesperrt was given an empty background brush, so BackgroundRole stays invalid.
    QVERIFY(!locked.data(Qt::BackgroundRole).isValid());
    QVERIFY(!viewIndex(grid, 0, QStringLiteral("F1")).data(Qt::ForegroundRole).isValid());

    // Called per cell with the record and column key; an empty string means no tooltip for that
    // cell.
    grid.setToolTipFor([](const GridRecord& r, const QString& key) {
        return key == QStringLiteral("F2")
            ? QStringLiteral("Artikel ") + r.value(QStringLiteral("F1")).toString()
            : QString();
    });
    QCOMPARE(viewIndex(grid, 4, QStringLiteral("F2")).data(Qt::ToolTipRole).toString(),
        QStringLiteral("Artikel 5"));
    QVERIFY(viewIndex(grid, 4, QStringLiteral("F1")).data(Qt::ToolTipRole).toString().isEmpty());
}

void TestGrid::rowsFindAndSignals()
{
    fillArticles(*m_db, 50);
    GridEX grid;
    grid.resize(600, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // The spy is connected before bind so the signal sent by binding is caught.
    QSignalSpy current(&grid, &GridEX::currentRowChanged);
    // The bound 10 leaves F1 from 11 to 50, 40 rows.
    grid.bind(*m_db, QStringLiteral("select F1, F2 from big where F1 > ? order by +F1"), { 10 });
    QCOMPARE(grid.rowCount(), 40);
    QCOMPARE(grid.currentRow(), 0); // the first row is current after binding
    QVERIFY(!current.isEmpty());
    QCOMPARE(current.last().at(0).toInt(), 0);
    QCOMPARE(grid.currentValue(0).toInt(), 11);

    // F1 = 25 is row 14 (25 − 11), and a string value still finds the numeric column.
    const int row = grid.findRow(QStringLiteral("F1"), QStringLiteral("25"));
    QCOMPARE(row, 14);
    QVERIFY(grid.setCurrentRow(row));
    QCOMPARE(current.last().at(0).toInt(), 14);
    // 40 is one past the last row, so setCurrentRow refuses it and returns false.
    QVERIFY(!grid.setCurrentRow(40));

    QSignalSpy enter(&grid, &GridEX::enterPressed);
    QSignalSpy doubleClicked(&grid, &GridEX::rowDoubleClicked);
    // Return in the view emits enterPressed.
    QTest::keyClick(grid.view(), Qt::Key_Return);
    QCOMPARE(enter.size(), 1);
    QTest::keyClick(grid.view(), Qt::Key_Down);
    QCOMPARE(grid.currentRow(), 15);
    const QRect r = grid.view()->visualRect(viewIndex(grid, 15, QStringLiteral("F2")));
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, r.center());
    // The single click makes row 15 current, and the double click then emits rowDoubleClicked with
    // data row 15.
    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(doubleClicked.size(), 1);
    QCOMPARE(doubleClicked.at(0).at(0).toInt(), 15);

    // A key swallowed by the owner does not reach the view.
    connect(&grid, &GridEX::keyPressed, &grid, [](QKeyEvent* e, bool* accepted) {
        if (e->key() == Qt::Key_Down)
            *accepted = true;
    });
    QTest::keyClick(grid.view(), Qt::Key_Down);
    QCOMPARE(grid.currentRow(), 15);

    // Extended selection lists data rows in order.
    grid.view()->selectionModel()->select(
        viewIndex(grid, 20, QStringLiteral("F1")), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Row 15 is selected from the earlier click; adding row 20 lists both in data-row order.
    QCOMPARE(grid.selectedRows(), QList<int>({ 15, 20 }));

    // Requery keeps the current row.
    m_db->execute(QStringLiteral("delete * from big where F1 = 12"));
    // Removing F1 = 12 leaves 39 rows. The current row stays at position 15, which now holds F1
    // 27, not the earlier 26.
    grid.requery();
    QCOMPARE(grid.rowCount(), 39);
    QCOMPARE(grid.currentRow(), 15);
    // unbind empties the grid: no rows, current row -1, and invalid values.
    grid.unbind();
    QCOMPARE(grid.rowCount(), 0);
    QCOMPARE(grid.currentRow(), -1);
    QVERIFY(!grid.currentValue(0).isValid());
}

void TestGrid::inPlaceEditing()
{
    m_db->createTable(QStringLiteral("STRINGS"),
        { col(QStringLiteral("ID"), ColumnType::Long), col(QStringLiteral("L1"), ColumnType::Text),
            col(QStringLiteral("L2"), ColumnType::Text) });
    m_db->execute(QStringLiteral("insert into STRINGS values (1000, 'Hallo', 'Hello')"));
    m_db->execute(QStringLiteral("insert into STRINGS values (1001, 'Welt', null)"));

    GridEX grid;
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.bind(*m_db, QStringLiteral("select ID, L1, L2 from STRINGS order by +ID"));
    grid.setColumnEditable(QStringLiteral("L1"), true);
    QList<QVariantList> written;
    // Gets row, key and new value for each write; returning true accepts it, and the callback
    // writes to the database itself. grid.value still reads the old row here, which gives the ID
    // for the update.
    grid.setCellEdited([&](int row, const QString& key, const QVariant& value) {
        written.append({ row, key, value });
        m_db->execute(QStringLiteral("update STRINGS set ") + key + QStringLiteral(" = ? where ID = ?"),
            { value, grid.value(row, QStringLiteral("ID")) });
        return true;
    });

    // Read-only columns open no edit box.
    QVERIFY(!grid.editCell(0, QStringLiteral("L2")));
    // Opening and leaving without a change writes nothing.
    QVERIFY(grid.editCell(0, QStringLiteral("L1")));
    QVERIFY(grid.isEditing());
    // editor() is the line edit opened over the cell, filled with the cell's value.
    QCOMPARE(grid.editor()->text(), QStringLiteral("Hallo"));
    // editMark stays empty until the text in the box is changed.
    QCOMPARE(grid.editMark(), QString());
    // A commit without a change closes the editor without calling the callback.
    grid.commitEditor();
    QVERIFY(!grid.isEditing());
    QVERIFY(written.isEmpty());

    // Typing sets the mark; typing and deleting it again still writes the text.
    QVERIFY(grid.editCell(1, QStringLiteral("L1")));
    QTest::keyClick(grid.editor(), Qt::Key_End);
    QTest::keyClicks(grid.editor(), QStringLiteral("x"));
    QCOMPARE(grid.editMark(), QStringLiteral("Changed"));
    QTest::keyClick(grid.editor(), Qt::Key_Backspace);
    // The text is back to "Welt", yet the mark set by typing makes Return write it once.
    QTest::keyClick(grid.editor(), Qt::Key_Return);
    // Polls through the event loop until the editor has closed.
    QTRY_VERIFY(!grid.isEditing());
    QCOMPARE(written.size(), 1);
    QCOMPARE(written[0], QVariantList({ 1, QStringLiteral("L1"), QStringLiteral("Welt") }));

    // Text put into the box by the owner (copy from another language) is written.
    QVERIFY(grid.editCell(0, QStringLiteral("L1")));
    // setEditorText returns true while an editor is open and sets the change mark just as typing
    // does.
    QVERIFY(grid.setEditorText(grid.value(0, QStringLiteral("L2")).toString()));
    QCOMPARE(grid.editMark(), QStringLiteral("Changed"));
    grid.commitEditor();
    QCOMPARE(written.size(), 2);
    // After an accepted write, both the grid value and the shown text read "Hello" without a
    // requery.
    QCOMPARE(grid.value(0, QStringLiteral("L1")).toString(), QStringLiteral("Hello"));
    QCOMPARE(viewIndex(grid, 0, QStringLiteral("L1")).data().toString(), QStringLiteral("Hello"));
    QCOMPARE(m_db->scalar(QStringLiteral("select L1 from STRINGS where ID = 1000")).toString(),
        QStringLiteral("Hello"));
    QVERIFY(!grid.setEditorText(QStringLiteral("no box open")));

    // A refused write leaves the cell as it was.
    grid.setCellEdited([](int, const QString&, const QVariant&) { return false; });
    // The callback now refuses every write, so the grid keeps "Welt" after the commit.
    QVERIFY(grid.editCell(1, QStringLiteral("L1")));
    grid.setEditorText(QStringLiteral("Erde"));
    grid.commitEditor();
    QCOMPARE(grid.value(1, QStringLiteral("L1")).toString(), QStringLiteral("Welt"));
}

void TestGrid::printedColumnsKeepShortValuesWhole()
{
    // The five article rows give names and F1 values for the ean table.
    fillArticles(*m_db, 5);
    // 13 digits are more than a Long column holds on every engine: the EAN is a number column
    m_db->createTable(QStringLiteral("ean"),
        { col(QStringLiteral("F1"), ColumnType::Long), col(QStringLiteral("F2"), ColumnType::Text, 50),
            col(QStringLiteral("F3"), ColumnType::Double) });
    // Each of the five rows gets the same 13-digit value in the Double column F3.
    m_db->execute(QStringLiteral("insert into ean (F1, F2, F3) select F1, F2, 4006381333931 from big"));
    GridEX grid;
    grid.resize(900, 300);
    GridColumnSet columns;
    columns.append(plainColumn(QStringLiteral("F2"), QStringLiteral("Name")));
    columns.append(plainColumn(QStringLiteral("F3"), QStringLiteral("EAN")));
    columns[0].width = 1400; // a name column far wider than the page
    columns[1].width = 30; // and an EAN column set too narrow
    // The columns are set before bind, so the grid shows these two rather than the statement's.
    grid.setColumns(columns);
    grid.bind(*m_db, QStringLiteral("select F2, F3 from ean order by +F1"));
    // on screen the set width is a minimum: the values fit
    QVERIFY(grid.view()->header()->sectionSize(1)
        >= grid.view()->fontMetrics().horizontalAdvance(QStringLiteral("4006381333931")));
    const QString file = m_folders->root() + QStringLiteral("/ean.pdf");
    // Printing must not cut either value, although the column widths set above are far too wide
    // and far too narrow.
    QVERIFY(grid.printToPdf(file, QStringLiteral("Artikel"), QMarginsF(12.7, 12.7, 12.7, 12.7)));
    QProcess text;
    // Runs pdftotext on the file and reads its text from standard output ("-").
    text.start(QStringLiteral("pdftotext"), { file, QStringLiteral("-") });
    QVERIFY(text.waitForFinished(10000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // The output is printed on failure so a cut value shows.
    QVERIFY2(printed.contains(QStringLiteral("Article 1")), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("4006381333931")), qPrintable(printed));
}

void TestGrid::printingToPdf()
{
    fillArticles(*m_db, 300);
    GridEX grid;
    grid.resize(700, 400);
    grid.bind(*m_db, QStringLiteral("select F1, F2, F3, F4, F5 from big order by +F1"));
    const QString file = m_folders->root() + QStringLiteral("/grid.pdf");
    const QMarginsF margins(12.7, 12.7, 12.7, 12.7);
    // The result is false only when the file cannot be written, as the last check shows.
    QVERIFY(grid.printToPdf(file, QStringLiteral("Artikel"), margins));
    QVERIFY(QFileInfo(file).size() > 1000);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // The printer gets the grid's page layout, so pageCount computes the pages printToPdf wrote
    // for 300 rows.
    grid.applyPageLayout(&printer);
    const int expected = grid.pageCount(&printer);
    QVERIFY2(expected > 3, qPrintable(QString::number(expected)));
    QCOMPARE(pdfPages(file), expected);

    // Half the rows, about half the pages; one row, one page; landscape, more pages.
    const QString half = m_folders->root() + QStringLiteral("/half.pdf");
    grid.bind(*m_db, QStringLiteral("select F1, F2, F3, F4, F5 from big where F1 <= 150 order by +F1"));
    QVERIFY(grid.printToPdf(half, QStringLiteral("Artikel"), margins));
    const int halfPages = pdfPages(half);
    // For expected 8, 150 rows may give 4 or 5 pages: expected / 2 up to (expected + 1) / 2 + 1.
    QVERIFY2(halfPages >= expected / 2 && halfPages <= (expected + 1) / 2 + 1,
        qPrintable(QStringLiteral("%1 of %2").arg(halfPages).arg(expected)));
    grid.bind(*m_db, QStringLiteral("select F1, F2, F3, F4, F5 from big where F1 = 1"));
    QVERIFY(grid.printToPdf(half, QStringLiteral("Artikel"), margins));
    // A single row still gives exactly one page.
    QCOMPARE(pdfPages(half), 1);

    grid.bind(*m_db, QStringLiteral("select F1, F2, F3, F4, F5 from big order by +F1"));
    const QString wide = m_folders->root() + QStringLiteral("/wide.pdf");
    QVERIFY(grid.printToPdf(wide, QStringLiteral("Artikel"), margins, true));
    QVERIFY(pdfPages(wide) > expected);

    // The text of the pages, when the PDF tools are there to read it.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The text checks run only when pdftotext is on the path; page counts above are checked either
    // way.
    if (!pdftotext.isEmpty()) {
        QProcess p;
        // Reads page 2 only (-f 2 -l 2) to check the header and the "page / total" line.
        p.start(pdftotext,
            { QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"), file,
                QStringLiteral("-") });
        QVERIFY(p.waitForFinished());
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY(text.contains(QStringLiteral("Artikel"))); // the page header on every page
        // Text extraction drops the blanks around the slash.
        QVERIFY(QString(text).remove(QLatin1Char(' ')).contains(QStringLiteral("2/%1").arg(expected)));
    }

    // A file that cannot be written is reported.
    QVERIFY(!grid.printToPdf(m_folders->root() + QStringLiteral("/no/such/folder/x.pdf"), {}, margins));
}

void TestGrid::previewWindow()
{
    fillArticles(*m_db, 120);
    GridEX grid;
    grid.bind(*m_db, QStringLiteral("select F1, F2 from big order by +F1"));
    GridEX::PrintSettings settings;
    settings.pageHeader = QStringLiteral("Kopf");
    // The print settings set on the grid reach frmPreview's printer.
    grid.setPrintSettings(settings);
    frmPreview preview(grid);
    QCOMPARE(preview.windowTitle(), QStringLiteral("Druckvorschau"));
    QVERIFY(preview.findChild<QPushButton*>(QStringLiteral("cmdPrint")));
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // The preview's page count matches what the grid computes for the same printer, and 120 rows
    // need at least two pages.
    QCOMPARE(preview.pageCount(), grid.pageCount(preview.printer()));
    QVERIFY(preview.pageCount() >= 2);
    // The page layout of the print settings reaches the preview's printer.
    const QMarginsF m = preview.printer()->pageLayout().margins(QPageLayout::Millimeter);
    QVERIFY(qAbs(m.left() - 12.7) < 0.1);
    QCOMPARE(preview.printer()->pageLayout().orientation(), QPageLayout::Portrait);
}

void TestGrid::failingStatement()
{
    GridEX grid;
    // bind throws DbException for an unknown table.
    QVERIFY_THROWS_EXCEPTION(
        datastore::DbException, grid.bind(*m_db, QStringLiteral("select F1 from nowhere")));
    // The failed bind leaves the grid unbound and empty.
    QVERIFY(!grid.isBound());
    QCOMPARE(grid.rowCount(), 0);
    // Printing an empty grid gives one page with the header.
    const QString file = m_folders->root() + QStringLiteral("/empty.pdf");
    // Printing an unbound grid still succeeds.
    QVERIFY(grid.printToPdf(file, QStringLiteral("Leer"), QMarginsF(10, 10, 10, 10)));
    QCOMPARE(pdfPages(file), 1);
}

void TestGrid::shippedTables()
{
    // Every grid the shipped `field` rows describe binds on the shipped databases.
    const QString install = qEnvironmentVariable("KAVREL_BINARY_DIR") + QStringLiteral("/bin/install/");
    // The installation databases must exist under KAVREL_BINARY_DIR, otherwise the test is
    // skipped.
    if (!QFile::exists(install + QStringLiteral("kavrsys.db")))
        QSKIP("The installation data is not built (target kavrel_installdata).");
    auto sys = Database::open(
        install + QStringLiteral("kavrsys.db"), { false, true, datastore::SystemDatabaseConnect() });
    auto data = Database::open(install + QStringLiteral("kavrdat-demo.db"), { false, true, {} });
    auto sales = Database::open(install + QStringLiteral("kavrums-demo.db"), { false, true, {} });
    auto temp = Database::open(install + QStringLiteral("kavrtemp.db"), { false, true, {} });
    QStringList tables;
    auto rs = sys->openRecordset(
        QStringLiteral("select distinct table from field"), datastore::RecordsetType::Snapshot);
    // Collects each distinct table named in field rows; D05 must be among them.
    for (; !rs->eof(); rs->moveNext())
        tables.append(rs->value(0).toString());
    QVERIFY(tables.contains(QStringLiteral("D05")));
    int bound = 0;
    for (const QString& table : tables) {
        // The browser's list of spreadsheet reports (D01) lives in the temporary database.
        Database* db = table == QStringLiteral("D01") ? temp.get() : nullptr;
        // The first database holding the table wins, searched in the order data, sales, temp,
        // system; D01 is set beforehand, so the loop breaks at once.
        for (Database* candidate : { data.get(), sales.get(), temp.get(), sys.get() }) {
            if (db)
                break;
            if (candidate->hasTable(table)) {
                db = candidate;
                break;
            }
        }
        if (!db)
            continue; // statistics and report grids: their statements are built by their windows
        GridEX grid;
        GridFieldOptions options;
        options.valueDb = data.get();
        // Value lists are looked up in the demo data database.
        const QString list = grid.setColumnsFromField(*sys, table, options);
        // An empty list, meaning no shown fields, falls back to select *.
        const QString sql = list.isEmpty()
            ? QStringLiteral("select * from ") + table
            : QStringLiteral("select ") + list + QStringLiteral(" from ") + table;
        try {
            grid.bind(*db, sql);
        } catch (const datastore::DbException& e) {
            // Names the table and the database's message when a statement does not bind.
            QFAIL(qPrintable(table + QStringLiteral(": ") + e.description()));
        }
        // Every column needs a caption, whether from the field table or from the statement.
        for (int c = 0; c < grid.columns().size(); ++c)
            QVERIFY2(!grid.columns().at(c).caption.isEmpty(), qPrintable(table));
        // When the table has rows, the first cell must give a non-null string through the tree
        // model.
        if (grid.rowCount() > 0)
            QVERIFY(!viewIndex(grid, 0, grid.columns().at(0).key).data().toString().isNull());
        ++bound;
    }
    // More than 20 tables must bind, so the test fails if most tables are skipped.
    QVERIFY(bound > 20);
}

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
