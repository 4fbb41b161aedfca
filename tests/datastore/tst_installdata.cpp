/*
 * Builds the shipped databases once from the checkout's data folder into a temporary directory,
 * then checks them against their tab-separated sources. The checks cover table and row counts,
 * column order, the system tables that describe tree entries, grid fields, captions, output
 * layouts, jobs, keyboards and reset tables, and the default records of the master database.
 * Further tests feed small hand-written .tsv files to ReadTableSource and BuildDatabase. Others
 * lay out data folders with LayOutDataFolder and check which files it creates, keeps or refuses.
 */
#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "support/TestFolders.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

using namespace kavrel::datastore;

namespace {

QString dataRoot()
{
    // Holds the per-database source folders read by everyDatabaseBuilds and the texts folder read
    // by readTexts.
    return kavrel::testsupport::sourceDir() + QStringLiteral("/data");
}

// Both ends are included: range("F", 3, 5) gives F3, F4, F5. When from is greater than to, the
// list is empty.
QStringList range(const QString& prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i) {
        out.append(prefix + QString::number(i));
    }
    return out;
}

// Appended after the numbered columns of most master tables in columnOrder_data.
const QStringList kChange = { QStringLiteral("Update"), QStringLiteral("ChangeDate"),
    QStringLiteral("ChangeTime"), QStringLiteral("ChangeUser") };

// Keeps the order db.columns reports, which columnOrder compares position by position.
QStringList columnNames(Database& db, const QString& table)
{
    QStringList names;
    for (const ColumnInfo& c : db.columns(table)) {
        names.append(c.name);
    }
    return names;
}

/// Texts of the built-in tables: number -> the four language columns.
struct BuiltInTexts
{
    // Keyed by the integer in a line's first tab field. The value holds at most the four following
    // fields, and fewer when the line is short.
    QHash<int, QStringList> texts;
    // One "number file" entry for each number seen again. The later line still replaces the
    // earlier text in texts.
    QStringList duplicates;
};

// Reads every .tsv file of data/texts in name order. It skips unreadable files, empty lines, lines
// starting with # and lines whose first field is not an integer. Because of the name order, a
// duplicate is reported under the later file's name.
BuiltInTexts readTexts()
{
    BuiltInTexts result;
    const QDir dir(dataRoot() + QStringLiteral("/texts"));
    for (const QString& name : dir.entryList({ QStringLiteral("*.tsv") }, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        QTextStream in(&f);
        in.setEncoding(QStringConverter::Utf8);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.startsWith(QLatin1Char('#')) || line.isEmpty()) {
                continue;
            }
            const QStringList parts = line.split(QLatin1Char('\t'));
            bool ok = false;
            // A line "17\tA\tB\tC\tD" gives n = 17 with texts A to D. A line "x\tA" fails toInt
            // and is skipped.
            const int n = parts.first().toInt(&ok);
            if (!ok) {
                continue;
            }
            if (result.texts.contains(n)) {
                result.duplicates.append(QString::number(n) + QLatin1Char(' ') + name);
            }
            result.texts.insert(n, parts.mid(1, 4));
        }
    }
    return result;
}

/// Width a layout field takes in its record (row number fields counted at their widest).
int fieldWidth(int otype, int olen)
{
    // Worked case: otype 10 with olen 6 counts 7. Types 321 to 323 always count 48, whatever their
    // olen.
    switch (otype) {
    case 10:
        return olen + 1;
    case 29:
        return 2;
    case 30:
        return 2;
    case 31:
        return 1;
    case 321:
    case 322:
    case 323:
        return 48;
    default:
        return olen;
    }
}

// On failure QVERIFY returns only from this helper and records the failure. The caller goes on and
// fails at its own later check.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// initTestCase runs before every other slot, and all database checks read the files it builds into
// m_shipped.
class TestInstallData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyDatabaseBuilds();
    void systemDatabaseNeedsItsPassword();
    void columnOrder_data();
    void columnOrder();
    void treeTablesExistInMaster();
    void fieldRowsNameTheirColumns();
    void captionsExistInAllLanguages();
    void defaultRecords_data();
    void defaultRecords();
    void outputLayoutsFitTheFrame();
    void actionsAreKnownToTheJob();
    void keyboardTypesAreConsistent();
    void resetAndImportTablesExist();

    void parserRejects_data();
    void parserRejects();
    void parserReadsEscapesAndDefaults();
    void laterFolderAppendsRows();

    void layOutEmptyFolderCreatesAll();
    void layOutKeepsExistingFiles();
    void layOutDemoCarriesSamples();
    void layOutRefusesUnwritableTarget();

private:
    std::unique_ptr<Database> open(const QString& file, const QString& connect = {});

    // The directory lives as long as the test object, so the built files stay on disk for every
    // slot and are removed with the object.
    QTemporaryDir m_shipped;
};

void TestInstallData::initTestCase()
{
    // BuildShippedDatabases returns one entry per built file, and six are expected.
    QVERIFY(m_shipped.isValid());
    const QStringList built = BuildShippedDatabases(dataRoot(), m_shipped.path());
    QCOMPARE(built.size(), 6);
}

// Resolves file inside m_shipped and passes connect unchanged. systemDatabaseNeedsItsPassword
// relies on an empty connect making the system file refuse to open.
std::unique_ptr<Database> TestInstallData::open(const QString& file, const QString& connect)
{
    OpenOptions options;
    options.connect = connect;
    return Database::open(QDir(m_shipped.path()).filePath(file), options);
}

void TestInstallData::everyDatabaseBuilds()
{
    // Each source folder becomes a database holding exactly its table files.
    const QList<QPair<QString, QString>> pairs = {
        { QStringLiteral("system"), QString::fromUtf16(ShippedFile::System) },
        { QStringLiteral("master"), QString::fromUtf16(ShippedFile::Data) },
        { QStringLiteral("sales"), QString::fromUtf16(ShippedFile::Sales) },
        { QStringLiteral("temp"), QString::fromUtf16(ShippedFile::Temp) },
    };
    // The table count must match and each source table must be present, so no table is missing or
    // extra. Rows are counted by stepping a snapshot to eof.
    for (const auto& [folder, file] : pairs) {
        const QList<TableSource> sources = ReadSourceFolder(dataRoot() + QLatin1Char('/') + folder);
        auto db = open(
            file, file == QString::fromUtf16(ShippedFile::System) ? SystemDatabaseConnect() : QString());
        QCOMPARE(db->tableNames().size(), sources.size());
        for (const TableSource& t : sources) {
            QVERIFY2(db->hasTable(t.name), qPrintable(file + QLatin1Char(' ') + t.name));
            auto rs = db->openRecordset(t.name, RecordsetType::Snapshot);
            int count = 0;
            for (; !rs->eof(); rs->moveNext()) {
                ++count;
            }
            QVERIFY2(count == t.rows.size(), qPrintable(t.name));
        }
    }
}

void TestInstallData::systemDatabaseNeedsItsPassword()
{
    QVERIFY(open(QString::fromUtf16(ShippedFile::System), SystemDatabaseConnect()) != nullptr);
    // The open must throw DbException, so reaching QFAIL means the file opened without the connect
    // string.
    try {
        open(QString::fromUtf16(ShippedFile::System));
        QFAIL("opened without the password");
    } catch (const DbException&) {
    }
}

void TestInstallData::columnOrder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");

    const QString data = QString::fromUtf16(ShippedFile::Data);
    const QString sales = QString::fromUtf16(ShippedFile::Sales);
    // The lists are built from range and kChange. For example, D14 expects F1, F2, F3, F4 and then
    // Update, ChangeDate, ChangeTime, ChangeUser. W500's 58 numbered columns plus the four change
    // columns give the 62 in its row name.
    QTest::newRow("D05") << data << "D05" << range(QStringLiteral("F"), 1, 31) + kChange;
    QTest::newRow("D55") << data << "D55" << range(QStringLiteral("F"), 1, 42) + kChange;
    QTest::newRow("W500: 62 columns") << data << "W500" << range(QStringLiteral("F"), 1, 58) + kChange;
    QTest::newRow("D14") << data << "D14" << range(QStringLiteral("F"), 1, 4) + kChange;
    QTest::newRow("D16") << data << "D16" << range(QStringLiteral("F"), 1, 11) + kChange;
    QTest::newRow("D20") << data << "D20" << range(QStringLiteral("F"), 1, 6) + kChange;
    QTest::newRow("D25") << data << "D25"
                         << range(QStringLiteral("F"), 1, 10) + QStringList { "ID" } + kChange;
    QTest::newRow("D28") << data << "D28"
                         << range(QStringLiteral("F"), 1, 6) + QStringList { "ID" } + kChange;
    // F0 sits third, so D12 runs F1, F2, F0, F3 to F10 and then the change columns.
    QTest::newRow("D12 rates at 3-10")
        << data << "D12" << QStringList { "F1", "F2", "F0" } + range(QStringLiteral("F"), 3, 10) + kChange;
    QTest::newRow("D45") << data << "D45" << range(QStringLiteral("F"), 1, 42) + kChange;
    // D01, UPD and XUP carry no full change set, and D01 ends with Update alone.
    QTest::newRow("D01 keys") << data << "D01"
                              << QStringList { "F1", "Key", "Value", "Parameter", "ttext", "P2", "tt2", "P3",
                                     "TT3", "P4", "TT4", "P5", "TT5", "Update" };
    QTest::newRow("UPD") << data << "UPD" << QStringList { "F0", "F1", "F2", "F3" };
    QTest::newRow("XUP") << data << "XUP" << QStringList { "Version", "MDate" };
    const QStringList dateColumns { "Jahr", "Monat", "Tag", "Woche", "Stunde" };
    // Both sales tables end with the five date-part columns and ScaleNo, and ITEMS puts LineSeq
    // between them.
    QTest::newRow("TICKET") << sales << "TICKET"
                            << QStringList { "TicketNo", "Date", "Time", "Group", "Key", "ClientNo",
                                   "ClientName", "Seller", "SellerName", "Total", "Discount", "ZA1", "TZA1",
                                   "ZA2", "TZA2", "ID" }
            + dateColumns + QStringList { "ScaleNo" };
    QTest::newRow("ITEMS") << sales << "ITEMS"
                           << QStringList { "TicketNo", "Date", "Time", "Key", "Pos", "Seller", "ArtNo",
                                  "ArtName1", "ArtName2", "ArtType", "Weight", "UnitPrice", "Amount", "VAT",
                                  "Discount", "ID" }
            + dateColumns + QStringList { "LineSeq", "ScaleNo" };
}

void TestInstallData::columnOrder()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    // No connect string is passed, because only the master and sales files appear in the data
    // rows.
    auto db = open(file);
    // Comparing whole lists checks names and positions together, so a renamed, reordered, added or
    // dropped column fails.
    QCOMPARE(columnNames(*db, table), columns);
}

void TestInstallData::treeTablesExistInMaster()
{
    auto sys = open(QString::fromUtf16(ShippedFile::System), SystemDatabaseConnect());
    auto master = open(QString::fromUtf16(ShippedFile::Data));
    auto rs
        = sys->openRecordset(QStringLiteral("select * from data order by +folge"), RecordsetType::Snapshot);
    QSet<int> parents;
    int shown = 0;
    for (; !rs->eof(); rs->moveNext()) {
        const QString table = rs->value(QStringLiteral("Table")).toString();
        // Parents are collected from every row, including the EXP entries skipped below.
        parents.insert(rs->value(QStringLiteral("parentindex")).toInt());
        shown += rs->value(QStringLiteral("Show")).toInt() != 0 ? 1 : 0;
        if (table.startsWith(QLatin1String("EXP"))) {
            continue; // folder entries of the report heading
        }
        QVERIFY2(master->hasTable(table), qPrintable(table));
    }
    // Both parent indexes must occur, and no other.
    QCOMPARE(parents, (QSet<int> { 1, 2 }));
    // More than twenty rows must have a non-zero Show value.
    QVERIFY(shown > 20);
    // Every master table with change columns has a tree entry, so the editor's rules reach it.
    auto entries = sys->openRecordset(QStringLiteral("select * from data"), RecordsetType::Snapshot);
    QSet<QString> listed;
    for (; !entries->eof(); entries->moveNext()) {
        // Names are upper-cased on both sides, so the match ignores case.
        listed.insert(entries->value(QStringLiteral("Table")).toString().toUpper());
    }
    for (const QString& table : master->tableNames()) {
        // Only master tables that have a ChangeUser column must be listed.
        if (master->hasColumn(table, QStringLiteral("ChangeUser"))) {
            QVERIFY2(listed.contains(table.toUpper()), qPrintable(table));
        }
    }
}

// Each row of the system table field names a table, a 1-based fieldnr and a dbfname. The column at
// that position must carry that name, ignoring case. The columns come from where the grid reads:
// STRINGS uses the fixed list ID, L1 to L9; D01 uses the temp database; TICKET and ITEMS use the
// sales database; BUKU uses the master table BUK. Every other table must exist in master.
void TestInstallData::fieldRowsNameTheirColumns()
{
    auto sys = open(QString::fromUtf16(ShippedFile::System), SystemDatabaseConnect());
    auto master = open(QString::fromUtf16(ShippedFile::Data));
    auto sales = open(QString::fromUtf16(ShippedFile::Sales));
    auto temp = open(QString::fromUtf16(ShippedFile::Temp));
    const QSet<QString> queryGrids
        = { "ITEMST", "ITEMSW", "ITEMSM", "ITEMSJ", "TICKETT", "TICKETW", "TICKETM", "TICKETJ" };
    const QStringList strings = QStringList { "ID" } + range(QStringLiteral("L"), 1, 9);
    QSet<QString> described;
    auto rs = sys->openRecordset(
        QStringLiteral("select * from field order by +table, +fieldnr"), RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        const QString table = rs->value(QStringLiteral("table")).toString();
        const int fieldnr = rs->value(QStringLiteral("fieldnr")).toInt();
        const QString dbf = rs->value(QStringLiteral("dbfname")).toString();
        const QString where = table + QLatin1Char(' ') + QString::number(fieldnr) + QLatin1Char(' ') + dbf;
        described.insert(table.toUpper());
        if (queryGrids.contains(table)) {
            continue; // columns of group-by queries, counted in select order
        }
        QStringList columns;
        if (table == QLatin1String("STRINGS")) {
            columns = strings;
        } else if (table == QLatin1String("D01")) {
            columns = columnNames(*temp, table); // the report list copy the browser shows
        } else if (table == QLatin1String("TICKET") || table == QLatin1String("ITEMS")) {
            columns = columnNames(*sales, table);
        } else if (table == QLatin1String("BUKU")) {
            columns = columnNames(*master, QStringLiteral("BUK"));
        } else {
            QVERIFY2(master->hasTable(table), qPrintable(where));
            columns = columnNames(*master, table);
        }
        // The range check comes first so that at() never reads past the list. For example, fieldnr
        // 3 of D12 must name F0, because D12's third column is F0.
        QVERIFY2(fieldnr >= 1 && fieldnr <= columns.size(), qPrintable(where));
        QVERIFY2(columns.at(fieldnr - 1).compare(dbf, Qt::CaseInsensitive) == 0, qPrintable(where));
    }
    // Every master table of the tree and every grid is described.
    auto data = sys->openRecordset(QStringLiteral("select * from data"), RecordsetType::Snapshot);
    for (; !data->eof(); data->moveNext()) {
        QString table = data->value(QStringLiteral("Table")).toString().toUpper();
        if (table == QLatin1String("BUK")) {
            table = QStringLiteral("BUKU"); // its grid columns are described under this name
        }
        // EXP folder entries and UPD are not required to have field rows.
        if (!table.startsWith(QLatin1String("EXP")) && table != QLatin1String("UPD")) {
            QVERIFY2(described.contains(table), qPrintable(table));
        }
    }
    // These grids must have field rows even when no tree entry names them.
    for (const QString& grid : queryGrids + QSet<QString> { "TICKET", "ITEMS", "STRINGS", "BUKU" }) {
        QVERIFY2(described.contains(grid), qPrintable(grid));
    }
}

void TestInstallData::captionsExistInAllLanguages()
{
    const BuiltInTexts texts = readTexts();
    // A repeated text number fails at once, before any caption is looked up.
    QVERIFY2(texts.duplicates.isEmpty(), qPrintable(texts.duplicates.join(QLatin1String(", "))));
    auto sys = open(QString::fromUtf16(ShippedFile::System), SystemDatabaseConnect());
    // Pairs a system query with the column whose first space-separated word is a text number.
    struct Source
    {
        const char* sql;
        const char* column;
    };
    const Source sources[] = {
        { "select * from field where table <> 'STRINGS'", "name" },
        { "select * from data", "Name" },
        { "select * from AKT", "Job" },
        { "select * from LabelDef", "F3" },
        { "select * from import", "Name" },
        { "select * from cleanup", "Description" },
        { "select * from report", "Name" },
        { "select * from wcells", "value" },
        { "select * from D01", "Name" },
    };
    int checked = 0;
    for (const Source& s : sources) {
        auto rs = sys->openRecordset(QString::fromLatin1(s.sql), RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            const QString value = rs->value(QString::fromLatin1(s.column)).toString();
            bool ok = false;
            // section takes the value up to the first space: "17 extra" gives 17, while a value
            // with no leading number fails toInt and leaves ok false.
            const int n = value.section(QLatin1Char(' '), 0, 0).toInt(&ok);
            const QString where = QString::fromLatin1(s.sql) + QLatin1String(": ") + value;
            QVERIFY2(ok, qPrintable(where));
            QVERIFY2(texts.texts.contains(n), qPrintable(where));
            const QStringList languages = texts.texts.value(n);
            // mid may return fewer than four fields, so a line that lacks a language column fails
            // here. An empty language column fails in the loop below.
            QVERIFY2(languages.size() == 4, qPrintable(where));
            for (const QString& text : languages) {
                QVERIFY2(!text.isEmpty(), qPrintable(where));
            }
            ++checked;
        }
    }
    // More than 500 references must be checked, so a system table emptied by mistake cannot pass
    // with nothing checked.
    QVERIFY(checked > 500);
}

// Each row is a query on the shipped master database and the exact number of rows it must return.
void TestInstallData::defaultRecords_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("count");

    QTest::newRow("D14 formats 1-60") << "select * from D14 where F1 >= 1 and F1 <= 60" << 60;
    QTest::newRow("D14 internal 1-20") << "select * from D14 where F2 like 'Intern *'" << 20;
    QTest::newRow("D17 operators 1-20") << "select * from D17 where F1 >= 1 and F1 <= 20" << 20;
    // 0 to 100 inclusive gives 101 rows.
    QTest::newRow("D20 logos 0-100") << "select * from D20 where F1 >= 0 and F1 <= 100" << 101;
    QTest::newRow("D13 sections") << "select * from D13" << 15;
    QTest::newRow("D02 texts") << "select * from D02" << 15;
    QTest::newRow("D24 barcodes") << "select * from D24 where F3 = '2AABBBBEEEEE'" << 10;
    QTest::newRow("D25 3 x 15 lines") << "select * from D25 where F9 = 1" << 45;
    QTest::newRow("D28 4 x 4") << "select * from D28" << 16;
    QTest::newRow("D26 fixed types") << "select * from D26 where F1 <= 5 and F2 <> ''" << 5;
    QTest::newRow("D15 tares") << "select * from D15" << 5;
    QTest::newRow("D12 rates") << "select * from D12 where F0 = 1" << 5;
    QTest::newRow("WAG scale 1 of model 1") << "select * from WAG where F1 = 1 and F3 = 1 and F6 = 1" << 1;
    QTest::newRow("W500 of scale 1") << "select * from W500 where F1 = 1" << 1;
    QTest::newRow("D91 keyboard 1") << "select * from D91 where F1 = 1" << 1;
    QTest::newRow("D01 keys of keyboard 1") << "select * from D01 where F1 = 1 and Value = 96" << 60;
    QTest::newRow("D051 article types") << "select * from D051" << 4;
    QTest::newRow("master at version 3") << "select * from XUP where Version = 3" << 1;
    // The plain master ships no articles. layOutDemoCarriesSamples expects the demo layout to add
    // some.
    QTest::newRow("no articles") << "select * from D05" << 0;
}

void TestInstallData::defaultRecords()
{
    QFETCH(QString, sql);
    QFETCH(int, count);
    auto db = open(QString::fromUtf16(ShippedFile::Data));
    auto rs = db->openRecordset(sql, RecordsetType::Snapshot);
    int n = 0;
    // The count comes from stepping the snapshot to eof.
    for (; !rs->eof(); rs->moveNext()) {
        ++n;
    }
    QCOMPARE(n, count);
}

void TestInstallData::outputLayoutsFitTheFrame()
{
    auto sys = open(QString::fromUtf16(ShippedFile::System), SystemDatabaseConnect());
    // header length and entries per record of every layout the builders use
    struct Layout
    {
        const char* name;
        int header;
        int perRecord;
        int limit;
    };
    // The three numbers after each name are the header length, entries per record and record
    // limit.
    const Layout layouts[] = { { "D03", 6, 8, 130 }, { "D15", 6, 5, 130 }, { "D21", 6, 4, 130 },
        { "D14", 7, 1, 130 }, { "D05Y", 4, 1, 128 } };
    for (const Layout& l : layouts) {
        auto rs = sys->openRecordset(
            QStringLiteral("select * from output where version=1 and table = '%1' order by + fieldnr")
                .arg(QLatin1String(l.name)),
            RecordsetType::Snapshot);
        int width = 0;
        int fields = 0;
        // fields grows in the loop step, so a layout without output rows reaches the check below
        // with 0 and fails.
        for (; !rs->eof(); rs->moveNext(), ++fields) {
            width += fieldWidth(
                rs->value(QStringLiteral("otype")).toInt(), rs->value(QStringLiteral("olen")).toInt());
            QVERIFY(rs->value(QStringLiteral("oextra")).toString().isEmpty());
        }
        QVERIFY2(fields > 0, l.name);
        // D03 needs 6 + 8 × width ≤ 130, so its fields may total at most 15 bytes: 6 + 8 × 16 =
        // 134 is too much.
        QVERIFY2(l.header + l.perRecord * width <= l.limit, l.name);
    }
    // D05X: "00X200" + key + "1" + text + key + "2" + text
    auto x = sys->openRecordset(
        QStringLiteral("select * from output where version=1 and table = 'D05X' order by + fieldnr"),
        RecordsetType::Snapshot);
    int key = 0;
    int texts = 0;
    for (; !x->eof(); x->moveNext()) {
        const int otype = x->value(QStringLiteral("otype")).toInt();
        // Rows of type 321 to 323 are counted as texts, and every other row adds its width to key.
        if (otype >= 321 && otype <= 323) {
            ++texts;
        } else {
            key += fieldWidth(otype, x->value(QStringLiteral("olen")).toInt());
        }
    }
    QCOMPARE(texts, 3);
    // Two entries of key + 1 + 48 after a 6-byte header must fit 130, so key may be at most 13: 6
    // + 2 × 62 = 130.
    QVERIFY(6 + 2 * (key + 1 + 48) <= 130);
    // the D03 table must not need more than two records
    auto master = open(QString::fromUtf16(ShippedFile::Data));
    // D03 holds eight entries per record, so 16 rows fill exactly two records.
    QVERIFY(master->openRecordset(QStringLiteral("select * from D03"), RecordsetType::Snapshot)->recordCount()
        <= 16);
}

void TestInstallData::actionsAreKnownToTheJob()
{
    const QSet<QString> known = { "D01", "D02", "D03", "D12", "D13", "D15", "D17", "D21", "D22", "D24", "D25",
        "D26", "D30", "D31", "D99", "D05", "D55", "D05u", "D55u", "D14", "D14u", "D20", "D45", "WAG", "S01",
        "X00", "Z01", "Z00", "Z02" };
    const QSet<QString> receive = { "X00", "Z01", "Z00", "Z02" };
    auto sys = open(QString::fromUtf16(ShippedFile::System), SystemDatabaseConnect());
    auto rs = sys->openRecordset(QStringLiteral("select * from AKT order by +sort"), RecordsetType::Snapshot);
    QSet<int> jobtypes;
    for (; !rs->eof(); rs->moveNext()) {
        const QString code = rs->value(QStringLiteral("Aktion")).toString();
        const int job = rs->value(QStringLiteral("Job")).toInt();
        const int jobtype = rs->value(QStringLiteral("jobtype")).toInt();
        // Every Aktion code must be known, and its Job must lie in 2400 to 2433.
        QVERIFY2(known.contains(code), qPrintable(code));
        QVERIFY2(job >= 2400 && job <= 2433, qPrintable(code));
        // Status "2" and jobtype 7 must hold for the receive codes and for no other code.
        QCOMPARE(
            rs->value(QStringLiteral("Status")).toString() == QLatin1String("2"), receive.contains(code));
        QCOMPARE(jobtype == 7, receive.contains(code));
        jobtypes.insert(jobtype);
        // This also covers D05u and D55u: D05 codes need wType 1 and D55 codes need wType 2.
        if (code.startsWith(QLatin1String("D05")) || code.startsWith(QLatin1String("D55"))) {
            QCOMPARE(
                rs->value(QStringLiteral("wType")).toInt(), code.startsWith(QLatin1String("D05")) ? 1 : 2);
        }
    }
    // All four job types 1, 2, 3 and 7 must occur, and no other.
    QCOMPARE(jobtypes, (QSet<int> { 1, 2, 3, 7 }));
}

void TestInstallData::keyboardTypesAreConsistent()
{
    auto sys = open(QString::fromUtf16(ShippedFile::System), SystemDatabaseConnect());
    auto master = open(QString::fromUtf16(ShippedFile::Data));
    auto rs
        = sys->openRecordset(QStringLiteral("select * from keyboard order by +F0"), RecordsetType::Snapshot);
    int types = 0;
    for (; !rs->eof(); rs->moveNext(), ++types) {
        // Columns are read by position. Index 2 is the row count and index 3 the column count, and
        // from index 4 on comes one comma-separated string per key row.
        const int rows = rs->value(2).toInt();
        const int cols = rs->value(3).toInt();
        QSet<int> keys;
        for (int r = 0; r < rows; ++r) {
            const QStringList entries = rs->value(4 + r).toString().split(QLatin1Char(','));
            QCOMPARE(entries.size(), cols);
            for (const QString& e : entries) {
                // Empty cells are blank places in the grid and are not counted as keys.
                if (!e.isEmpty()) {
                    keys.insert(e.toInt());
                }
            }
        }
        const int count = rs->value(QStringLiteral("Keys")).toInt();
        // The distinct key numbers must total Keys and the largest must be Keys - 1. For
        // non-negative numbers this means they run 0 to Keys - 1 without gaps.
        QCOMPARE(keys.size(), count);
        QVERIFY(*std::max_element(keys.cbegin(), keys.cend()) == count - 1);
        QVERIFY(count <= 80); // layer 2 shows key numbers from 81 on
    }
    QCOMPARE(types, 4);
    // keyboard 1 has one key record per key of its type
    auto kb
        = master->openRecordset(QStringLiteral("select * from D91 where F1 = 1"), RecordsetType::Snapshot);
    // Column 1 of keyboard 1's D91 row selects its keyboard type by F0.
    auto type
        = sys->openRecordset(QStringLiteral("select * from keyboard where F0 = ") + kb->value(1).toString(),
            RecordsetType::Snapshot);
    QCOMPARE(master->openRecordset(QStringLiteral("select * from D01 where F1 = 1"), RecordsetType::Snapshot)
                 ->recordCount(),
        type->value(QStringLiteral("Keys")).toInt());
}

void TestInstallData::resetAndImportTablesExist()
{
    auto sys = open(QString::fromUtf16(ShippedFile::System), SystemDatabaseConnect());
    auto master = open(QString::fromUtf16(ShippedFile::Data));
    auto cleanup = sys->openRecordset(
        QStringLiteral("SELECT * from cleanup where F0=1 order by table ASC"), RecordsetType::Snapshot);
    int rows = 0;
    for (; !cleanup->eof(); cleanup->moveNext(), ++rows) {
        const QString table = cleanup->value(QStringLiteral("Table")).toString();
        // The entry D05L is checked against the master table D05.
        QVERIFY2(master->hasTable(table == QLatin1String("D05L") ? QStringLiteral("D05") : table),
            qPrintable(table));
    }
    QVERIFY(rows >= 20);
    // the default scale parameters cover W500's columns 2 to 62
    QCOMPARE(columnNames(*sys, QStringLiteral("DefW500")), columnNames(*master, QStringLiteral("W500")));
    auto models
        = sys->openRecordset(QStringLiteral("select * from WAAGen order by +F1"), RecordsetType::Snapshot);
    int n = 0;
    for (; !models->eof(); models->moveNext()) {
        ++n;
        // F1 must run 1, 2, 3, 4 with no gap, and column 2 of each model must name a master table.
        QCOMPARE(models->value(0).toInt(), n);
        QVERIFY(master->hasTable(models->value(2).toString()));
    }
    QCOMPARE(n, 4);
    auto labels = sys->openRecordset(
        QStringLiteral("select * from LabelDef order by +Feld"), RecordsetType::Snapshot);
    int fields = 0;
    for (; !labels->eof(); labels->moveNext()) {
        // The first column must count 1 to 320 in Feld order, and column 2 must stay within 4527
        // to 4620.
        QCOMPARE(labels->value(0).toInt(), ++fields);
        const int kind = labels->value(2).toInt();
        QVERIFY(kind >= 4527 && kind <= 4620);
    }
    QCOMPARE(fields, 320);
}

void TestInstallData::parserRejects_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    QTest::newRow("row before columns") << QByteArray("1\t2\n") << "T.tsv:1: row before";
    QTest::newRow("too few values") << QByteArray("!columns\tA:long\tB:text(5)\n1\n")
                                    << "T.tsv:2: 1 values for 2";
    QTest::newRow("not a number") << QByteArray("!columns\tA:long\n# c\nx1\n")
                                  << "T.tsv:3: A: not a whole number";
    QTest::newRow("text too long") << QByteArray("!columns\tA:text(3)\nabcd\n") << "longer than 3";
    QTest::newRow("unknown type") << QByteArray("!columns\tA:integer\n") << "unknown column type";
    QTest::newRow("null in required") << QByteArray("!columns\tA:long!\n\\N\n") << "A is required";
    // A and a clash, so column names are compared ignoring case.
    QTest::newRow("same column twice") << QByteArray("!columns\tA:long\ta:long\n") << "column twice";
    QTest::newRow("index on missing column")
        << QByteArray("!columns\tA:long\n!index\tI\tB\tunique\n") << "index on unknown column B";
    QTest::newRow("bad date") << QByteArray("!columns\tD:date\n2024-13-01\n") << "not a date";
}

void TestInstallData::parserRejects()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("T.tsv"));
    writeFile(file, content);
    try {
        // Only InstallationError is caught here, so any other exception leaves this slot.
        ReadTableSource(file);
        QFAIL("accepted");
    } catch (const InstallationError& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

void TestInstallData::parserReadsEscapesAndDefaults()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("T.tsv"));
    // A:long=7! shows the column syntax: a type after the colon, a default after =, and a trailing
    // ! for required. Index options follow the column list, separated by commas.
    writeFile(file,
        "# comment\n!columns\tA:long=7!\tB:memo\tC:bool\tD:binary\tE:text(4)=x\n"
        "!index\tMain\tA\tprimary, unique\n"
        "1\ta\\tb\\nc\\\\d\t-1\t0A0b\t\\N\n");
    const TableSource t = ReadTableSource(file);
    QCOMPARE(t.name, QStringLiteral("T"));
    QCOMPARE(t.columns.size(), 5);
    QVERIFY(t.columns[0].required);
    QCOMPARE(t.columns[0].defaultValue.toInt(), 7);
    QCOMPARE(t.columns[4].size, 4);
    QCOMPARE(t.columns[4].defaultValue.toString(), QStringLiteral("x"));
    QCOMPARE(t.indexes.size(), 1);
    // The index is not required, because only primary and unique were listed.
    QVERIFY(t.indexes[0].primary && t.indexes[0].unique && !t.indexes[0].required);
    QCOMPARE(t.rows.size(), 1);
    QCOMPARE(t.rows[0][1].toString(), QStringLiteral("a\tb\nc\\d"));
    QCOMPARE(t.rows[0][2].toInt(), -1);
    // Hex digits are read in either case: 0A0b gives the bytes 0x0a and 0x0b.
    QCOMPARE(t.rows[0][3].toByteArray(), QByteArray("\x0a\x0b", 2));
    // \N gives a null even though column E has the default x.
    QVERIFY(t.rows[0][4].isNull());
}

void TestInstallData::laterFolderAppendsRows()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    writeFile(dir.filePath(QStringLiteral("a/T.tsv")), "!columns\tA:long\n1\n");
    writeFile(dir.filePath(QStringLiteral("b/T.tsv")), "!columns\tA:long\n2\n");
    const QString dbFile = dir.filePath(QStringLiteral("out.db"));
    // Both folders define T, so b's row is appended to a's: sum(A) = 1 + 2 = 3.
    BuildDatabase({ dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b")) }, dbFile);
    auto db = Database::open(dbFile);
    QCOMPARE(db->scalar(QStringLiteral("select sum(A) from T")).toInt(), 3);
    db->close();
    // a later folder must not change the columns
    writeFile(dir.filePath(QStringLiteral("b/T.tsv")), "!columns\tA:text(5)\nx\n");
    QVERIFY_THROWS_EXCEPTION(InstallationError,
        BuildDatabase({ dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b")) },
            dir.filePath(QStringLiteral("out2.db"))));
    // The failed build must leave no out2.db behind.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out2.db"))));
}

void TestInstallData::layOutEmptyFolderCreatesAll()
{
    QTemporaryDir root;
    const QString dataDir = root.filePath(QStringLiteral("new/data"));
    const QString programDir = root.filePath(QStringLiteral("program"));
    // Neither new nor new/data exists yet, so the layout must create the missing parents.
    const InitReport report = LayOutDataFolder(dataDir, programDir, false, m_shipped.path());
    // Three files land in the data folder and the temp file in the program folder, so four are
    // created.
    QCOMPARE(report.created.size(), 4);
    QVERIFY(report.kept.isEmpty());
    for (const char16_t* name : { ShippedFile::System, ShippedFile::Data, ShippedFile::Sales }) {
        QVERIFY(QFileInfo(QDir(dataDir).filePath(QString::fromUtf16(name))).isFile());
    }
    QVERIFY(QFileInfo(QDir(programDir).filePath(QString::fromUtf16(ShippedFile::Temp))).isFile());
    // No *.part file may remain after a completed layout.
    QVERIFY(QDir(dataDir).entryList({ QStringLiteral("*.part") }, QDir::Files).isEmpty());
    auto master = Database::open(QDir(dataDir).filePath(QString::fromUtf16(ShippedFile::Data)));
    QVERIFY(master->hasTable(QStringLiteral("D55")));
}

void TestInstallData::layOutKeepsExistingFiles()
{
    kavrel::testsupport::TestFolders folders;
    const QString ownData = QDir(folders.dataPath()).filePath(QString::fromUtf16(ShippedFile::Data));
    writeFile(ownData, "customer data");
    const InitReport first
        = LayOutDataFolder(folders.dataPath(), folders.programPath(), false, m_shipped.path());
    // The pre-existing file is reported as kept and stays byte for byte unchanged, while the other
    // three are created.
    QCOMPARE(first.kept, QStringList { ownData });
    QCOMPARE(first.created.size(), 3);
    QFile f(ownData);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("customer data"));

    const InitReport second
        = LayOutDataFolder(folders.dataPath(), folders.programPath(), true, m_shipped.path());
    // A second run with the third argument true, as in layOutDemoCarriesSamples, creates nothing
    // and keeps all four files.
    QVERIFY(second.created.isEmpty());
    QCOMPARE(second.kept.size(), 4);
}

void TestInstallData::layOutDemoCarriesSamples()
{
    kavrel::testsupport::TestFolders folders;
    LayOutDataFolder(folders.dataPath(), folders.programPath(), true, m_shipped.path());
    auto master = Database::open(QDir(folders.dataPath()).filePath(QString::fromUtf16(ShippedFile::Data)));
    auto sales = Database::open(QDir(folders.dataPath()).filePath(QString::fromUtf16(ShippedFile::Sales)));
    // The demo layout puts articles into D05, which the plain master leaves empty.
    QVERIFY(master->scalar(QStringLiteral("select count(*) from D05")).toInt() > 0);
    // every sold article exists, and the date columns agree with the date
    auto items = sales->openRecordset(QStringLiteral("select * from ITEMS"), RecordsetType::Snapshot);
    int lines = 0;
    for (; !items->eof(); items->moveNext(), ++lines) {
        const QVariant art = items->value(QStringLiteral("ArtNo"));
        // Each ArtNo must match exactly one D05 row by F1.
        QCOMPARE(master->scalar(QStringLiteral("select count(*) from D05 where F1 = ?"), { art }).toInt(), 1);
        const QDate date
            = QDate::fromString(items->value(QStringLiteral("Date")).toString().left(10), Qt::ISODate);
        QCOMPARE(items->value(QStringLiteral("Jahr")).toInt(), date.year());
        QCOMPARE(items->value(QStringLiteral("Woche")).toInt(), date.weekNumber());
    }
    // At least one sales line must exist, or the loop above would have checked nothing.
    QVERIFY(lines > 0);
}

void TestInstallData::layOutRefusesUnwritableTarget()
{
    QTemporaryDir root;
    const QString blocker = root.filePath(QStringLiteral("file"));
    writeFile(blocker, "x");
    // a data folder below a plain file cannot be created
    QVERIFY_THROWS_EXCEPTION(InstallationError,
        LayOutDataFolder(
            blocker + QStringLiteral("/data"), root.filePath(QStringLiteral("p")), false, m_shipped.path()));
    // an incomplete installation is refused before anything is written
    QTemporaryDir empty;
    const QString target = root.filePath(QStringLiteral("data2"));
    // empty.path() holds none of the shipped files.
    QVERIFY_THROWS_EXCEPTION(InstallationError,
        LayOutDataFolder(target, root.filePath(QStringLiteral("p2")), false, empty.path()));
    // The target is looked up after the throw, and it must not exist.
    QVERIFY(!QFileInfo::exists(target));
}

QTEST_GUILESS_MAIN(TestInstallData)
#include "tst_installdata.moc"
