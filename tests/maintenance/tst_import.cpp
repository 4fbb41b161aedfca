/*
 * Tests the maintenance import against files the transfer export writes from the same test
 * databases, and against hand-built records and tab-separated article lists. Each test function
 * starts from fresh copies of the template data and system databases, made in init and dropped in
 * cleanup, so one test's import never reaches the next. The usual path is: add edge rows, read
 * rows with a per-table query, export, blank the table, run ImportFile, then compare the rows. Bad
 * files are written with writeFile and checked for the reason text, the exit code and whether the
 * table's hash stayed the same.
 */
#include "ImportFixture.h"

#include "maintenance/ImportData.h"
#include "maintenance/ImportLogo.h"
#include "maintenance/TableReset.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "transfer/RecordOutput.h"
#include "transfer/TransferJob.h"

#include <QCryptographicHash>

using namespace kavrel;
using namespace kavrel::datastore;
using namespace kavrel::maintenance;

namespace {

// Fixed time given to the export clock and to the import options, so any time either side takes is
// the same in every run and re-exported bytes can be compared exactly.
const QDateTime kNow(QDate(2024, 9, 2), QTime(10, 20, 30));

/// A record of 130 characters from its start, filled with `filler`.
QByteArray Record(const QByteArray& start, char filler = '0')
{
    QByteArray r = start;
    // The filler count is clamped at zero. A start of 18 characters gets 112 fillers and makes a
    // 132-byte line with CRLF, while a start longer than 130 is kept whole and gives an overlong
    // record.
    r.append(QByteArray(qMax(0, 130 - int(r.size())), filler));
    return r + "\r\n";
}

} // namespace

// Export of a data folder with the record builders, then import into an emptied
// copy: every table code gives back its rows. Bad input changes nothing.
class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();

    void badInput_data();
    void badInput();
    void cutFileChangesNothing();

    void articleLists_data();
    void articleLists();
    void splitName_data();
    void splitName();
    void keyboardKeepsOtherKeyboards();
    void fieldNumbersPerFormat();
    void olderFieldRecords();

    void articleRecordsEachOnTheirOwn_data();
    void articleRecordsEachOnTheirOwn();
    void importedArticlesAreSentAsChanged();
    void labelTextFlagsTheFileCannotTell_data();
    void labelTextFlagsTheFileCannotTell();
    void barcodesFromAFullSendFile();
    void listsStoreEmptyTextAndTheLastLine();
    void keyboardOfTheImportIsTheStandardOne();
    void notesOfManyLinesAreCapped();
    void lineEndsOfLfAlone();
    void overlongLinesAreSkippedUnread();
    void oemFilesAreRecognised_data();
    void oemFilesAreRecognised();
    void lbsFileHoldsTwoCodePages();
    void everyTableGivesBackTheSameBytes_data();
    void everyTableGivesBackTheSameBytes();

private:
    void addEdgeRows(const QString& code);
    void emptyTable(const QString& code);
    QString exportFile(const QString& action, bool oem = false);
    QString writeFile(const QByteArray& content);
    QString compareQuery(const QString& code) const;
    QString tableHash(const QString& table);
    QByteArray exported(const QString& actions);

    // Paths of the template databases; built once for the whole test case in initTestCase.
    std::unique_ptr<testsupport::ImportTemplates> m_templates;
    // Per-test folders that receive the database copies, the export file and input.dat.
    std::unique_ptr<testsupport::TestFolders> m_folders;
    // Application state made current for each test; its language offset selects the texts the
    // summaries are checked against.
    std::unique_ptr<shell::AppState> m_state;
    // Working copy of the data database, the one every import writes to.
    std::unique_ptr<Database> m_data;
    // Working copy of the system database, passed as sysDb to export and import and read for the
    // LabelDef kinds of label fields.
    std::unique_ptr<Database> m_sys;
};

void TestImport::initTestCase()
{
    m_templates = std::make_unique<testsupport::ImportTemplates>();
    // Fails the whole case early if the data template is absent, before any test tries to copy it.
    QVERIFY(QFile::exists(m_templates->dataFile()));
}

void TestImport::init()
{
    // Fresh folders and fresh copies of both template databases for every test function, so each
    // starts on the unchanged demo data whatever the previous one imported.
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<shell::AppState>();
    m_state->makeCurrent();
    m_state->texts.languageOffset = 10000; // the reasons in English
    QVERIFY(QFile::copy(m_templates->dataFile(), m_folders->dataPath() + QStringLiteral("kavrdat.db")));
    QVERIFY(QFile::copy(m_templates->sysFile(), m_folders->dataPath() + QStringLiteral("kavrsys.db")));
    m_data = Database::open(m_folders->dataPath() + QStringLiteral("kavrdat.db"));
    m_sys = Database::open(m_folders->dataPath() + QStringLiteral("kavrsys.db"));
}

void TestImport::cleanup()
{
    // The database handles are released first, then the state, then the folders that hold the
    // database files.
    m_data.reset();
    m_sys.reset();
    m_state.reset();
    m_folders.reset();
}

QString TestImport::writeFile(const QByteArray& content)
{
    // Every call writes the same input.dat and overwrites it. An empty path means the open failed
    // or fewer bytes were written; callers that check it fail there.
    const QString path = m_folders->root() + QStringLiteral("/input.dat");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return {};
    }
    return path;
}

// Exports the way the transfer does for scale model 1, with the fixed clock; the oem flag selects
// the LBS export. A refused or failed record counts as a failure: its messages go to the warning
// log and an empty path is returned, so no round trip starts from a partial export.
QString TestImport::exportFile(const QString& action, bool oem)
{
    transfer::BuildContext ctx;
    ctx.scaleModel = 1;
    ctx.sysDb = m_sys.get();
    ctx.dataDb = m_data.get();
    ctx.clock = [] { return kNow; };
    transfer::TransferOptions options;
    options.exportMode = true;
    options.programPath = m_folders->programPath();
    options.exportName = m_folders->root() + QStringLiteral("/export.dat");
    transfer::TransferJob job(*m_data, ctx);
    const transfer::TransferResult result
        = oem ? job.ExportDataLBS(action, options) : job.ExportData(action, options);
    if (!result.completed || ctx.refusedCount() + ctx.errorCount() > 0) {
        for (const auto& m : ctx.messages()) {
            qWarning() << m.toString();
        }
        return {};
    }
    // The path the job reports, which callers open; it is not taken from options.exportName.
    return result.file;
}

// Each query orders its rows so before and after lists line up index by index. D91 is compared
// through the D01 keys of keyboard 1, D17 only up to number 10, D20 only rows with a logo width,
// and an unknown code gets an empty query from the hash's default value.
QString TestImport::compareQuery(const QString& code) const
{
    static const QHash<QString, QString> queries {
        { "D05",
            "select F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, "
            "F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31 from D05 order by F1" },
        { "D91", "select Key, Parameter, ttext, P2, tt2 from D01 where F1=1 order by Key" },
        { "D02", "select F1, F2, F3, F4 from D02 order by F1" },
        { "D12", "select F1, F2 from D12 order by F1" },
        { "D13", "select F1, F2, F3 from D13 order by F1" },
        { "D14", "select F1, F2, F3, F4 from D14 order by F1" },
        { "D15", "select F1, F2 from D15 order by F1" },
        { "D17", "select F1, F2 from D17 where F1<=10 order by F1" },
        { "D20", "select F1, f4, f5, f6 from D20 where f5>0 order by F1" },
        { "D24", "select F1, F3 from D24 order by F1" },
        { "D25", "select F1, F2, F3, F4, F5, F6, F7, F8, F9, F10 from D25 order by F1, F2" },
        { "D26", "select F1, F2, F3 from D26 order by F1" },
        { "D30", "select F1, F2, F3 from D30 order by F1" },
        { "D31", "select F1, F2, F3 from D31 order by F1" },
        { "D99", "select F1, F2 from D99 order by F1" },
    };
    // WAG's 58 columns are built as F1 to F58 of W500 row 1 instead of being spelled out in the
    // table above.
    if (code == QLatin1String("WAG")) {
        QStringList columns;
        for (int i = 1; i <= 58; ++i) {
            columns << QStringLiteral("F%1").arg(i);
        }
        return QStringLiteral("select ") + columns.join(QStringLiteral(", "))
            + QStringLiteral(" from W500 where F1=1");
    }
    return queries.value(code);
}

// Puts values at the edges of each table's fields into the data copy before an export, so a round
// trip covers widths, signs, umlauts and texts spread over several records, which the demo data
// lack. Codes not handled add nothing.
void TestImport::addEdgeRows(const QString& code)
{
    Database& db = *m_data;
    auto x = [&db](const QString& sql, const QVariantList& params = {}) { db.execute(sql, params); };
    if (code == QLatin1String("D05") || code == QLatin1String("D91")) {
        // long names, amounts at their widths, a negative second price, umlauts,
        // a free text of exactly one chunk and one over several chunks with line breaks
        const QString chunk = QString(116, QLatin1Char('x'));
        // Holds CRLF inside and 150 characters in one line, so it spreads over several records and
        // puts line breaks inside them.
        const QString longText = QStringLiteral("Zutaten: Schweinefleisch, Salz\r\nGewürze ")
            + QString(150, QLatin1Char('y')) + QStringLiteral("\r\nEnde.");
        // The first article takes wide values such as 99999.99 and 999999, a barcode in F14, an
        // indented F15 and the long text in F25; the second, number 123, holds the price 0.01 and
        // the one-chunk text in F25.
        x("insert into D05 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, "
          "F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, Update) values "
          "(?, ?, ?, ?, 1, 99, 12, 9999, 99999, 999999, 999999, 0, '12', ?, ?, '', '', 'Zeile 4', '', '', "
          "'', "
          "'', '', ?, ?, 1, ?, 999, 1, 99, 0, 0)",
            { 999999, QStringLiteral("Käse Würfel mit Pfeffer!"), QStringLiteral("ÄÖÜ äöü ß €"), 99999.99,
                QStringLiteral("2000000000001"), QStringLiteral("  eingerückt"), QStringLiteral("Ende"),
                longText, -1.5 });
        x("insert into D05 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, "
          "F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, Update) values "
          "(123, 'Genau', '', 0.01, 0, 0, 85, 0, 0, 0, 0, 0, '0', '', '', '', '', '', '', '', '', '', '', "
          "'', ?, "
          "0, 0, 0, 0, 0, 0, 0)",
            { chunk });
        // For D91 three keys of keyboard 1 point at the new articles and their names, so the
        // keyboard records refer to numbers in the same export; key 7 takes article 1's name from
        // D05.
        if (code == QLatin1String("D91")) {
            x("update D01 set Parameter=999999, ttext=? where F1=1 and Key=12",
                { QStringLiteral("Käse Würfel mit Pfeffer!") });
            x("update D01 set P2=123, tt2='Genau' where F1=1 and Key=5");
            x("update D01 set Parameter=1, ttext=(select F2 from D05 where F1=1) where F1=1 and Key=7");
        }
    } else if (code == QLatin1String("D02")) {
        // The D02 rows cover every F3/F4 pair, a text with CRLF, one ending in a blank and a
        // 52-character text, the entry width used in labelTextFlagsTheFileCannotTell.
        x("update D02 set F2=?, F3=1, F4=1 where F1=3", { QStringLiteral("Zeile eins\r\nZeile zwei") });
        x("update D02 set F2='Nur F4', F3=0, F4=1 where F1=4");
        x("update D02 set F2='Preis ', F3=1, F4=0 where F1=5");
        x("update D02 set F2=?, F3=0, F4=0 where F1=15", { QString(52, QLatin1Char('z')) });
    } else if (code == QLatin1String("D12")) {
        x("update D12 set F2=2.5 where F1=3");
        x("update D12 set F2=999.99 where F1=5");
    } else if (code == QLatin1String("D13")) {
        x("update D13 set F2=?, F3=99 where F1=1", { QStringLiteral("Fleischtheke Würste!") });
        x("update D13 set F2='  eingerückt', F3=7 where F1=15");
    } else if (code == QLatin1String("D14")) {
        x("update D14 set F2='Etikett groß', F3=400, F4=9999 where F1=21");
        x("update D14 set F2='Zwei', F3=1, F4=2 where F1=30");
        // Each entry is {F2, F4, F5, F6, F7, F9} of a D16 row of format 21; the numbers 44, 302
        // and 303 follow the per-format numbering checked in fieldNumbersPerFormat.
        const QList<QList<int>> fields { { 3, 10, 20, 1, 1, 0 }, { 44, 0, 0, 0, 11, 0 },
            { 302, 100, 200, 2, 12, 0 }, { 303, 300, 9999, 3, 40, 0 }, { 91, 1, 2, 0, 0, 5 },
            { 145, 3, 4, 1, 0, 999 } };
        for (const QList<int>& f : fields) {
            // F3 is the kind LabelDef gives the field in the system database, so the stored row
            // matches what an import can derive from the field number.
            const int kind
                = m_sys->scalar(QStringLiteral("select F3 from LabelDef where feld=?"), { f[0] }).toInt();
            x("insert into D16 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, Update) values (21, ?, ?, ?, "
              "?, ?, ?, 1, "
              "?, 0, 0, 0)",
                { f[0], kind, f[1], f[2], f[3], f[4], f[5] });
        }
        // Format 30 gets one field 158 with F9 to F11 set; with the six rows above this makes the
        // seven D16 rows roundTrip expects.
        const int box = m_sys->scalar(QStringLiteral("select F3 from LabelDef where feld=158")).toInt();
        x("insert into D16 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, Update) values (30, 158, ?, 5, 6, "
          "0, 0, "
          "1, 1234, 567, 89, 0)",
            { box });
    } else if (code == QLatin1String("D15")) {
        // Row 1 gets a five-digit value and two rows are added after the demo ones.
        x("update D15 set F2=99999 where F1=1");
        x("insert into D15 (F1, F2, Update) values (6, 250, 0)");
        x("insert into D15 (F1, F2, Update) values (7, 1, 0)");
    } else if (code == QLatin1String("D17")) {
        x("update D17 set F2=? where F1=2", { QStringLiteral("Jürgen Müller-Lüdenscheid") });
    } else if (code == QLatin1String("D20")) {
        QByteArray small; // 16 x 8: a frame
        // A raster row is its width in hex digits at four pixels a digit: 16 pixels take 4 digits,
        // so the top and bottom rows are full and the others set only the outer bits.
        for (int y = 0; y < 8; ++y) {
            small += (y == 0 || y == 7) ? "FFFF" : "8001";
        }
        QByteArray wide; // 832 x 8: stripes over 15 raster records
        for (int y = 0; y < 8; ++y) {
            // 832 pixels need 208 digits per row; rows alternate between 'A' and '5', whose bit
            // patterns are each other's inverse.
            wide += QByteArray(208, y % 2 ? 'A' : '5');
        }
        QByteArray odd; // 24 x 16: 6 digits a row
        for (int y = 0; y < 16; ++y) {
            odd += "F0F0F0";
        }
        const QList<std::tuple<int, QByteArray, int, int>> logos { { 11, small, 16, 8 }, { 12, wide, 832, 8 },
            { 40, odd, 24, 16 } };
        for (const auto& [n, raster, w, h] : logos) {
            // f5 and f6 carry width and height, and a width above 0 is what puts the row into
            // compareQuery's D20 result.
            x("update D20 set f3='x.bmp', f4=?, f5=?, f6=? where F1=?",
                { LogoFileFromRaster(raster, w, h), w, h, n });
        }
    } else if (code == QLatin1String("D24")) {
        // One barcode row gets a value and row 10 an empty one, so a filled and an empty barcode
        // both travel.
        x("update D24 set F3='29AABBBBCCCC' where F1=1");
        x("update D24 set F3='' where F1=10");
    } else if (code == QLatin1String("D25")) {
        x("update D25 set F3=12, F4=34, F5=99, F6=1, F7=2, F8=3, F9=9, F10=? where F1=1 and F2=2",
            { QStringLiteral("Vielen Dank für Ihren Einkauf!") });
    } else if (code == QLatin1String("D26")) {
        x("update D26 set F2='KUNDE', F3=? where F1=6", { QStringLiteral("Kundenkarte Ü") });
    } else if (code == QLatin1String("D30") || code == QLatin1String("D31")) {
        // D30 and D31 get the same three rows: a short one, one whose F3 is 94 characters, and
        // number 999 with a 300-character line between CRLF breaks.
        const QString table = code;
        x("insert into " + table + " (F1, F2, F3, Update) values (1, 'Kurz', 'Text', 0)");
        x("insert into " + table + " (F1, F2, F3, Update) values (2, ?, ?, 0)",
            { QStringLiteral("Zweiter Eintrag äö"), QString(94, QLatin1Char('a')) });
        x("insert into " + table + " (F1, F2, F3, Update) values (999, 'Lang', ?, 0)",
            { QStringLiteral("Erste Zeile\r\n") + QString(300, QLatin1Char('b'))
                + QStringLiteral("\r\nLetzte Zeile") });
    } else if (code == QLatin1String("D99")) {
        // New notes take numbers after the highest one, so they never collide with demo rows; the
        // first holds 250 characters.
        const int next = m_data->scalar(QStringLiteral("select max(D99!F1) from D99")).toInt() + 1;
        x("insert into D99 (F1, F2, Update) values (?, ?, 0)", { next, QString(250, QLatin1Char('m')) });
        x("insert into D99 (F1, F2, Update) values (?, ?, 0)",
            { next + 1, QStringLiteral("Milcherzeugnisse äöü") });
    } else if (code == QLatin1String("WAG")) {
        // W500 row 1 gets non-zero numbers in several columns and text in F42 and F44, the two
        // columns emptyTable resets to '' instead of 0.
        x("update W500 set F2=9, F3=8, F41=7, F42='ABCDEFGHIJKL', F43=5, F44='Waage Süd', F45=3, F46=2, "
          "F57=1, "
          "F58=6 where F1=1");
    }
}

// Blanks what an import of the code must restore. Tables of fixed rows are reset by update to
// empty text and zero, so the import has to fill existing rows; tables of free rows are emptied by
// delete. D91 clears D01 too, D14 clears the D16 fields, and an unknown code does nothing.
void TestImport::emptyTable(const QString& code)
{
    Database& db = *m_data;
    auto x = [&db](const char* sql) { db.execute(QLatin1String(sql)); };
    if (code == QLatin1String("D05")) {
        x("delete * from D05");
    } else if (code == QLatin1String("D91")) {
        x("delete * from D01");
        x("delete * from D91");
    } else if (code == QLatin1String("D02")) {
        x("update D02 set F2='', F3=0, F4=0");
    } else if (code == QLatin1String("D12")) {
        x("update D12 set F2=0");
    } else if (code == QLatin1String("D13")) {
        x("update D13 set F2='', F3=0");
    } else if (code == QLatin1String("D14")) {
        x("update D14 set F2='', F3=0, F4=0");
        x("delete * from D16");
    } else if (code == QLatin1String("D15") || code == QLatin1String("D25") || code == QLatin1String("D30")
        || code == QLatin1String("D31") || code == QLatin1String("D99")) {
        m_data->execute(QStringLiteral("delete * from ") + code);
    } else if (code == QLatin1String("D17")) {
        x("update D17 set F2=''");
    } else if (code == QLatin1String("D20")) {
        // Logos lose file name and data, and width 0 drops them from compareQuery's f5>0 filter.
        x("update D20 set f3=null, f4=null, f5=0, f6=0");
    } else if (code == QLatin1String("D24")) {
        x("update D24 set F3=''");
    } else if (code == QLatin1String("D26")) {
        x("update D26 set F2='', F3=''");
    } else if (code == QLatin1String("WAG")) {
        QStringList set;
        // Columns F2 to F58 are reset; F1 stays as the row key the compare query selects on.
        for (int i = 2; i <= 58; ++i) {
            set << QStringLiteral("F%1=%2").arg(i).arg(
                i == 42 || i == 44 ? QStringLiteral("''") : QStringLiteral("0"));
        }
        m_data->execute(QStringLiteral("update W500 set ") + set.join(QStringLiteral(", ")));
    }
}

// Two rows per table code, one on the demo data and one after addEdgeRows: 16 codes give 32 rows.
// D91 has no export action of its own and travels in the D05 export.
void TestImport::roundTrip_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("edge");
    for (const char* code : { "D05", "D91", "D02", "D12", "D13", "D14", "D15", "D17", "D20", "D24", "D25",
             "D26", "D30", "D31", "D99", "WAG" }) {
        const QString action
            = QLatin1String(code) == QLatin1String("D91") ? QStringLiteral("D05") : QLatin1String(code);
        QTest::addRow("%s demo", code) << QString::fromLatin1(code) << action << false;
        QTest::addRow("%s edge rows", code) << QString::fromLatin1(code) << action << true;
    }
}

// Exports one table, blanks it, imports the file for that code only and expects the same rows
// back.
void TestImport::roundTrip()
{
    QFETCH(QString, code);
    QFETCH(QString, action);
    QFETCH(bool, edge);
    if (edge) {
        addEdgeRows(code);
    }
    const QString query = compareQuery(code);
    const QStringList before = testsupport::RowsOf(*m_data, query);
    // the demo data hold no recipes, notes or logos
    QVERIFY(!before.isEmpty() || (!edge && QStringList { "D20", "D30", "D31" }.contains(code)));
    const QString file = exportFile(action);
    QVERIFY(!file.isEmpty());

    // Blanking after the export means the rows compared afterwards can only come from the file.
    emptyTable(code);

    ImportOptions options;
    options.sysDb = m_sys.get();
    options.now = kNow;
    const ImportSummary summary = ImportFile(*m_data, file, { code }, options);
    const QStringList after = testsupport::RowsOf(*m_data, query);
    // A table with nothing to compare must stay empty, and the import must report that it changed
    // nothing.
    if (before.isEmpty()) {
        QVERIFY(!summary.tables.first().changed);
        QCOMPARE(after, before);
        return;
    }
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    QCOMPARE(summary.tables.size(), 1);
    QVERIFY(summary.tables.first().changed);
    // Row by row, so a failure names the first row that differs; value() gives an empty string
    // past the end, so a missing or extra row fails too.
    for (int i = 0; i < qMax(before.size(), after.size()); ++i) {
        QCOMPARE(after.value(i), before.value(i));
    }
    // D16 was emptied with D14 and the demo data hold no fields, so the count is the 7 edge fields
    // or 0.
    if (code == QLatin1String("D14")) {
        const QString fields = QStringLiteral("select * from D16 order by F1, F2");
        QCOMPARE(testsupport::RowsOf(*m_data, fields).size(), edge ? 7 : 0);
    }
}

QString TestImport::tableHash(const QString& table)
{
    // SHA-1 over every row of the table joined by newlines; an equal hash before and after an
    // import stands for an untouched table.
    return QString::fromLatin1(
        QCryptographicHash::hash(testsupport::RowsOf(*m_data, QStringLiteral("select * from ") + table)
                                     .join(QLatin1Char('\n'))
                                     .toUtf8(),
            QCryptographicHash::Sha1)
            .toHex());
}

// Each row is a table code, file bytes, a text the summary must contain and the expected exit
// code: 1 for a refused file, 3 where a good record comes with a bad line, 0 for success with a
// note.
void TestImport::badInput_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("exitCode");

    // One good D12 record, used by the last row in front of a short line.
    const QByteArray z6 = Record("00Z600000000"
                                 "107000");
    // 18 characters before CRLF, far from the fixed 130.
    QTest::newRow("line not 130") << "D12" << QByteArray("00Z600000000107000\r\n")
                                  << "characters instead of 130" << 1;
    QTest::newRow("unknown lead") << "D12" << Record("99Z600000000107000") << "unknown record lead" << 1;
    QTest::newRow("unknown code") << "D12" << Record("00QQ00000000107000") << "unknown record lead" << 1;
    QTest::newRow("non-digits") << "D12" << Record("00Z600000000107A00") << "other characters than digits"
                                << 1;
    QTest::newRow("blanks in a number")
        << "D13" << Record("00ZS00 1Fleisch             000") << "other characters" << 1;
    QTest::newRow("no records of the table")
        << "D12" << Record("00LT0001BAR    Bargeld") << "no records of this table" << 1;
    // Binary bytes with NULs and an early CRLF; the length 26 is given because without it the
    // array would end at the first NUL, after 8 bytes.
    QTest::newRow("garbage") << "D05" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR garbage\r\n", 26)
                             << "characters instead" << 1;
    QTest::newRow("UTF-8 text") << "D26" << Record("00LT0001BAR    Bargeld").replace("Bargeld", "Bärgeld")
                                << "characters instead of 130" << 1;
    // An empty file has no records at all, so it is refused like a file of another table.
    QTest::newRow("empty file") << "D02" << QByteArray() << "no records of this table" << 1;

    // Every logo case sits between the same start and end records, so only the records between
    // them differ; the case without an end record leaves glEnd off.
    const QByteArray glStart = Record("00GL00");
    const QByteArray glEnd = Record("00GL000000033");
    QTest::newRow("logo size not a multiple of 8") << "D20"
                                                   << glStart
            + Record("00GL000000011"
                     "101200120008")
            + Record("00GL000000022"
                     "20"
                + QByteArray(30, 'F'))
            + glEnd << "not a multiple of 8" << 1;
    QTest::newRow("logo wider than 832") << "D20"
                                         << glStart
            + Record("00GL000000011"
                     "101208400008")
            + Record("00GL000000022"
                     "20"
                + QByteArray(30, 'F'))
            + glEnd << "has the size" << 1;
    QTest::newRow("too few raster digits") << "D20"
                                           << glStart
            + Record("00GL000000011"
                     "101200160008")
            + Record("00GL000000022"
                     "05"
                + QByteArray(10, 'F'))
            + glEnd << "too few raster digits"
                                           << 1;
    QTest::newRow("raster digits not hex") << "D20"
                                           << glStart
            + Record("00GL000000011"
                     "101200080008")
            + Record("00GL000000022"
                     "04"
                     "FFGG0000")
            + glEnd << "hex digits" << 1;
    QTest::newRow("logos without end record") << "D20"
                                              << glStart
            + Record("00GL000000011"
                     "101200080008")
            + Record("00GL000000022"
                     "04"
                     "FFFF0000") << "end record"
                                              << 1;
    // Exit code 0: both Z3 blocks are read, the last one goes to the barcodes and the summary only
    // notes it, so the table changes.
    QTest::newRow("two Z3 blocks: the barcodes are the last")
        << "D24" << Record("00Z30001Etikett 1   02Etikett 2") + Record("00Z30001EANC01      ")
        << "blocks of Z3 records" << 0;
    // Filled with blanks instead of zeros and holding a control byte; the reason names where the
    // record belongs.
    QTest::newRow("X9 out of order") << "D99" << Record("00X9000021abc\x01", ' ') << "where 1 belongs" << 1;
    // A D05 file with nothing but a deletion record counts as holding no records of the table.
    QTest::newRow("L2 deletion only") << "D05" << Record("00L200B000001") << "no records of this table" << 1;
    // A single L2 article record is enough: one read, one written, exit code 0.
    QTest::newRow("article without its other records is read")
        << "D05" << Record("00L200M000007000Wurst") << "1 read, 1 written, 0 skipped" << 0;
    // A good record before a short line gives exit code 3, not 1, so this row checks for a changed
    // table instead of an unchanged one.
    QTest::newRow("one bad line among good ones")
        << "D12" << z6 + QByteArray("short\r\n") << "characters instead of 130" << 3;
}

void TestImport::badInput()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFETCH(int, exitCode);
    // WAG rows live in W500, so the hash is taken over that table.
    const QString table = code == QLatin1String("WAG") ? QStringLiteral("W500") : code;
    const QString hash = tableHash(table);
    const QString file = writeFile(content);
    QVERIFY(!file.isEmpty());
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data, file, { code }, options);
    QVERIFY2(summary.toText().contains(reason), qPrintable(summary.toText()));
    QCOMPARE(summary.exitCode(), exitCode);
    // Exit code 1 demands an unchanged hash, a table entry or a file error, and an error on every
    // table entry with nothing changed.
    if (exitCode == 1) {
        QCOMPARE(tableHash(table), hash);
        QVERIFY(!summary.tables.isEmpty() || !summary.fileError.isEmpty());
        for (const TableImport& t : summary.tables) {
            QVERIFY(!t.changed);
            QVERIFY(!t.error.isEmpty());
        }
    } else {
        QVERIFY(tableHash(table) != hash);
    }
}

void TestImport::cutFileChangesNothing()
{
    const QString file = exportFile(QStringLiteral("D05"));
    QVERIFY(!file.isEmpty());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray content = f.readAll();
    f.close();
    // A cut of 40 bytes, less than one 132-byte record, ends the file in the middle of its last
    // record.
    content.chop(40); // cut inside the last record
    const QString hash = tableHash(QStringLiteral("D05"));
    // Changed after the export, so an import that wrote anything would bring back the exported
    // name; a hash still equal to changed shows nothing was written.
    m_data->execute(QStringLiteral("update D05 set F2='vorher' where F1=1"));
    const QString changed = tableHash(QStringLiteral("D05"));
    QVERIFY(changed != hash);
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary
        = ImportFile(*m_data, writeFile(content), { QStringLiteral("D05"), QStringLiteral("D91") }, options);
    QCOMPARE(summary.exitCode(), 1);
    QVERIFY(summary.fileError.contains(QLatin1String("incomplete")));
    QCOMPARE(tableHash(QStringLiteral("D05")), changed);
}

// Each expected row is F1|F2|F3|F4|F5|F6|F10 of D05, and skipped is the count of lines the import
// passed over.
void TestImport::articleLists_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("content");
    // In the Dxx case article 7 appears twice and keeps its last line, price 21,50 and tare 15;
    // the line starting with 'x' has no number and is the skipped one.
    QTest::addColumn<QStringList>("rows");
    // In the first KAS row the blank after 'mager' is at position 25, beyond 24, so the name
    // splits at the blank after 'extra' and the rest goes before the second name: 'mager
    // geräuchert fein'. KG gives F5 0, Stk gives 1, and '12,90' and '2.5' both read as decimals.
    QTest::addColumn<int>("skipped");

    // KAS: number, name, second name, unit, price
    QTest::newRow("KAS with header, blank line, comma decimals, UTF-8")
        << "KAS"
        << QByteArray("Nr\tName\tZusatz\tEinheit\tPreis\r\n"
                      "1\tKochschinken extra mager geräuchert\tfein\tKG\t12,90\r\n"
                      "\r\n"
                      "500\tBrot\t\tStk\t2.5\r\n")
        << QStringList { "1|Kochschinken extra|mager geräuchert fein|12.9|0|0|20", "500|Brot||2.5|1|0|20" }
        << 1;
    // Dxx: number, name, unit, section, tare, price
    QTest::newRow("Dxx in Windows-1252, a repeated article takes its last line")
        << "Dxx"
        << QByteArray("7\tK\xe4se aus der Schweiz vom Laib\tkg\t3\t0\t19,99\n"
                      "8\tWeckle\tStk\t1\t0\t0.35\n"
                      "x\tkeine Nummer\tkg\t3\t0\t1\n"
                      "7\tK\xe4se aus der Schweiz vom Laib\tkg\t3\t15\t21,50\n")
        << QStringList { "7|Käse aus der Schweiz|vom Laib|21.5|0|3|0", "8|Weckle||0.35|1|1|0" } << 1;
}

void TestImport::articleLists()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    QFETCH(int, skipped);
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data, writeFile(content), { code }, options);
    QCOMPARE(summary.tables.first().skipped, skipped);
    // Exit code 3 goes with the one skipped line.
    QCOMPARE(summary.exitCode(), 3);
    QString sql = QStringLiteral(
        "select F1, F2, F3, F4, F5, F6, F10 from D05 where F1 in (1, 500, 7, 8) order by F1");
    QStringList got = testsupport::RowsOf(*m_data, sql);
    if (code == QLatin1String("KAS")) {
        // the other demo articles stay: KAS edits or adds
        QVERIFY(m_data->scalar(QStringLiteral("select count(*) from D05")).toInt() > 2);
    } else {
        // Dxx leaves only the articles of its file, 7 and 8, and 7 carries the tare 15 of its
        // repeated line.
        QCOMPARE(m_data->scalar(QStringLiteral("select count(*) from D05")).toInt(), 2);
        QCOMPARE(m_data->scalar(QStringLiteral("select F9 from D05 where F1=7")).toInt(), 15);
    }
    QCOMPARE(got, rows);
}

// The first part takes at most 24 characters, cut at the last blank within them; a name without
// such a blank stays whole even past 24, as with 28 digits or 24 digits followed by ' xyz'.
void TestImport::splitName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("rest");
    QTest::newRow("short") << "Brot"
                           << "Brot"
                           << "";
    QTest::newRow("exactly 24") << "123456789012345678901234"
                                << "123456789012345678901234"
                                << "";
    QTest::newRow("space at 24") << "12345678901234567890123 xyz"
                                 << "12345678901234567890123"
                                 << "xyz";
    QTest::newRow("space at 25 is not taken") << "123456789012345678901234 xyz"
                                              << "123456789012345678901234 xyz"
                                              << "";
    QTest::newRow("no space") << "1234567890123456789012345678"
                              << "1234567890123456789012345678"
                              << "";
    QTest::newRow("double spaces") << "Schinken  gekocht  und geräuchert"
                                   << "Schinken  gekocht  und"
                                   << "geräuchert";
}

// SplitArticleName fills both out parameters; the double-spaces row shows blanks inside the first
// part are kept and only the blank at position 23 where it splits is dropped.
void TestImport::splitName()
{
    QFETCH(QString, name);
    QFETCH(QString, first);
    QFETCH(QString, rest);
    QString f;
    QString r;
    SplitArticleName(name, f, r);
    QCOMPARE(f, first);
    QCOMPARE(r, rest);
}

// The file only brings keys of keyboard 1; keyboard 2 in D91 and D01 and the P3 column of key 4
// must survive the import.
void TestImport::keyboardKeepsOtherKeyboards()
{
    // A second keyboard and the third layer of keyboard 1 stay as they are.
    m_data->execute(QStringLiteral("insert into D91 (F1, F2, F3, Update) values (2, 1, 'Zweite', 0)"));
    m_data->execute(
        QStringLiteral("insert into D01 (F1, Key, Value, Parameter, ttext, P2, tt2, P3, Update) values "
                       "(2, 3, 96, 4, 'x', 0, '', 0, 0)"));
    m_data->execute(QStringLiteral("update D01 set P3=77 where F1=1 and Key=4"));
    const QByteArray file = Record("005A00"
                                   "004"
                                   "000001"
                                   "084"
                                   "000002")
        + Record("005A00"
                 "009"
                 "000000"
                 "089"
                 "000000");
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data, writeFile(file), { QStringLiteral("D91") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    // The names in ttext and tt2 are not in the file bytes, so they come from the stored articles;
    // P3 keeps its 77.
    QCOMPARE(testsupport::RowsOf(*m_data,
                 QStringLiteral("select Parameter, ttext, P2, tt2, P3 from D01 where F1=1 and Key=4")),
        QStringList { "1|Kochschinken|2|Salami|77" });
    QCOMPARE(testsupport::RowsOf(*m_data, QStringLiteral("select count(*) from D01 where F1=2")),
        QStringList { "1" });
    QCOMPARE(m_data->scalar(QStringLiteral("select count(*) from D91")).toInt(), 2);
}

void TestImport::fieldNumbersPerFormat()
{
    // Logo fields are numbered per format: the second format starts at 44 again,
    // and a format never takes more line fields than its range holds.
    const QByteArray logo = "044"
                            "001"
                            "0002"
                            "0"
                            "011"
                            "000";
    const QByteArray line = "091"
                            "001"
                            "0002"
                            "0"
                            "005"
                            "000";
    // Formats 21 and 22 each get three logos, which must be numbered 44, 302, 303 in both.
    const QByteArray h6a = "00H600A21" + logo + logo + logo;
    const QByteArray h6b = "00H600A22" + logo + logo + logo;
    // Format 23 first gets six line fields, then a seventh in a second record; the seventh is
    // skipped with a note, leaving six rows whose highest number is 149.
    const QByteArray lines = "00H600A23" + line + line + line + line + line + line;
    const QByteArray more = "00H600A23" + line;
    // The 4R record creates format 21 with the name 'Eins', whose F3 and F4 the last compare reads
    // back as 100 and 100.
    const QByteArray file = Record("004R00A21Eins        " + QByteArray(20, '0') + "01000100") + Record(h6a)
        + Record(h6b) + Record(lines) + Record(more);
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data, writeFile(file), { QStringLiteral("D14") }, options);
    QCOMPARE(testsupport::RowsOf(*m_data,
                 QStringLiteral("select F1, F2 from D16 where F2 in (44, 302, 303, 304) order by F1, F2")),
        (QStringList { "21|44", "21|302", "21|303", "22|44", "22|302", "22|303" }));
    QCOMPARE(m_data->scalar(QStringLiteral("select count(*) from D16 where F1=23")).toInt(), 6);
    QCOMPARE(m_data->scalar(QStringLiteral("select max(F2) from D16 where F1=23")).toInt(), 149);
    QCOMPARE(summary.tables.first().skipped, 1);
    QVERIFY(summary.toText().contains(QLatin1String("more line fields")));
    QCOMPARE(testsupport::RowsOf(*m_data, QStringLiteral("select F2, F3, F4 from D14 where F1=21")),
        QStringList { "Eins|100|100" });
}

void TestImport::olderFieldRecords()
{
    // "LR": entries of 19 characters whose last nine characters depend on the field
    const QByteArray lr = "00LR00A21"
                          "003"
                          "010"
                          "0020"
                          "105000000" // text field: F6, F7
                          "044"
                          "001"
                          "0002"
                          "007000000" // logo: F7
                          "044"
                          "001"
                          "0002"
                          "008000000" // second logo: 302
                          "158"
                          "005"
                          "0006"
                          "567123489" // box: f10, f9, f11
                          "157"
                          "001"
                          "0001"
                          "012034500"; // f9, f10
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary
        = ImportFile(*m_data, writeFile(Record(lr)), { QStringLiteral("D16") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    // Field 44 appears twice and the second becomes 302; F8 is 1 in every row and columns the
    // entry does not fill are 0.
    QCOMPARE(testsupport::RowsOf(*m_data,
                 QStringLiteral("select F1, F2, F4, F5, F6, F7, F8, F9, F10, F11 from D16 order by F1, F2")),
        (QStringList { "21|3|10|20|1|5|1|0|0|0", "21|44|1|2|0|7|1|0|0|0", "21|157|1|1|0|0|1|12|345|0",
            "21|158|5|6|0|0|1|1234|567|89", "21|302|1|2|0|8|1|0|0|0" }));
}

void TestImport::articleRecordsEachOnTheirOwn_data()
{
    // the records of a file -> F1, F2, F4, F5, F7, F14, F15, F18, F25 of the article
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows");
    // A lone L2 article record: number 7, name 'Wurst', blanks for three texts, then price digits
    // 00000250 that come back as 2.5.
    const QByteArray l2 = Record("00L200M000007012Wurst" + QByteArray(19, ' ') + QByteArray(24, ' ')
        + QByteArray(24, ' ') + "00000250");
    QTest::newRow("L2 alone") << l2 << QStringList { "7|Wurst|2.5|0|12|||||1" };
    QTest::newRow("H3 alone") << Record("00H300000009"
                                        "1"
                                        "0"
                                        "000010"
                                        "000020"
                                        "000000"
                                        "00030"
                                        "00"
                                        "01"
                                        "05"
                                        "00"
                                        "0004"
                                        "02"
                                        "003"
                                        "00000"
                                        "1"
                                        "000"
                                        "0"
                                        "2345678901234")
                              << QStringList { "9||0|1|0|2345678901234||||1" };
    // Without an article record this H4 creates article 9 but leaves F15 and F18 empty.
    QTest::newRow("H4 line 03 alone") << Record("00H400000009"
                                                "10308"
                                                "Zeile acht              "
                                                "09"
                                                "Zeile neun")
                                      << QStringList { "9||0|0|0|||||1" };
    QTest::newRow("H4 line 03") << l2
            + Record("00H400000007"
                     "00100"
                     "Zeile null              "
                     "01"
                + QByteArray(24, ' ') + "02" + QByteArray(24, ' ') + "03" + "Zeile drei"
                + QByteArray(14, ' '))
                                << QStringList { "7|Wurst|2.5|0|12||Zeile null|Zeile drei||1" };
    // In X4 text a TAB becomes CRLF and ESC ends the text: 'AB', TAB, 'C' becomes 'AB' CRLF 'C'.
    QTest::newRow("X4: AB, TAB, C, ESC")
        << l2 + Record("00X40000000701AB\tC\x1b") << QStringList { "7|Wurst|2.5|0|12||||AB\r\nC|1" };
    // A bare LF becomes CRLF as well, and article 8 exists only through this record.
    QTest::newRow("X4 alone, LF") << Record("00X40000000801a\nb\x1b")
                                  << QStringList { "8||0|0|0||||a\r\nb|1" };
}

// Each case must succeed and leave Update at 1 on every article it creates.
void TestImport::articleRecordsEachOnTheirOwn()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data, writeFile(content), { QStringLiteral("D05") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    QCOMPARE(
        testsupport::RowsOf(*m_data,
            QStringLiteral("select F1, F2, F4, F5, F7, F14, F15, F18, F25, Update from D05 order by F1")),
        rows);
    // what the file does not hold is empty text, not Null
    QCOMPARE(m_data
                 ->scalar(QStringLiteral("select count(*) from D05 where F2 is null or F3 is null or F14 is "
                                         "null or F15 is null or F24 is null or F25 is null"))
                 .toInt(),
        0);
}

void TestImport::importedArticlesAreSentAsChanged()
{
    // F2 of UPD is zeroed first, so a non-zero value for D05 afterwards can only come from the
    // import.
    m_data->execute(QStringLiteral("update UPD set F2=0"));
    const QString file = exportFile(QStringLiteral("D05"));
    QVERIFY(!file.isEmpty());
    // Only articles with F31=0 are counted; the changed-articles export D05u must hold one L2
    // article record for each of them.
    const int articles = m_data->scalar(QStringLiteral("select count(*) from D05 where F31=0")).toInt();
    QVERIFY(articles > 0);
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data, file, { QStringLiteral("D05") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    QVERIFY(summary.toText().contains(shell::GetResText(3853)));
    QCOMPARE(m_data->scalar(QStringLiteral("select count(*) from D05 where Update=1")).toInt(), articles);
    QCOMPARE(m_data->scalar(QStringLiteral("select F2 from UPD where F1='D05'")).toInt() != 0, true);
    // "send changed articles" takes every imported one
    transfer::BuildContext ctx;
    ctx.sysDb = m_sys.get();
    ctx.dataDb = m_data.get();
    transfer::TransferOptions send;
    send.exportMode = true;
    send.programPath = m_folders->programPath();
    send.exportName = m_folders->root() + QStringLiteral("/changed.dat");
    transfer::TransferJob job(*m_data, ctx);
    const transfer::TransferResult result = job.ExportData(QStringLiteral("D05u"), send);
    QVERIFY(result.completed);
    QFile sent(result.file);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    QCOMPARE(int(sent.readAll().count("00L200M")), articles);
}

void TestImport::labelTextFlagsTheFileCannotTell_data()
{
    // stored F3, F4 of text 5; the file's entry -> F3, F4 after the import, a note
    QTest::addColumn<int>("storedF3");
    QTest::addColumn<int>("storedF4");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("note");
    // A single trailing TAB cannot tell F3 from F4: the stored flag stays, F4 is taken when
    // neither is stored, and the summary gets a note. A blank before the TAB, two TABs or no TAB
    // decide the flags outright, with no note.
    QTest::newRow("single TAB, stored F3") << 1 << 0 << QByteArray("Preis\t") << "1|0" << true;
    QTest::newRow("single TAB, stored F4") << 0 << 1 << QByteArray("Preis\t") << "0|1" << true;
    QTest::newRow("single TAB, stored neither") << 0 << 0 << QByteArray("Preis\t") << "0|1" << true;
    QTest::newRow("blank before the TAB is F3") << 0 << 1 << QByteArray("Preis \t") << "1|0" << false;
    QTest::newRow("two TABs") << 0 << 0 << QByteArray("Preis\t\t") << "1|1" << false;
    QTest::newRow("no TAB") << 1 << 1 << QByteArray("Preis") << "0|0" << false;
}

void TestImport::labelTextFlagsTheFileCannotTell()
{
    QFETCH(int, storedF3);
    QFETCH(int, storedF4);
    QFETCH(QByteArray, text);
    QFETCH(QString, flags);
    QFETCH(bool, note);
    m_data->execute(QStringLiteral("update D02 set F3=?, F4=? where F1=5"), { storedF3, storedF4 });
    QByteArray entry = text;
    // The text is padded with blanks to the 52-character entry width that follows the 00TL00005
    // lead for text 5.
    entry.append(QByteArray(52 - entry.size(), ' '));
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary
        = ImportFile(*m_data, writeFile(Record("00TL00005" + entry)), { QStringLiteral("D02") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    QCOMPARE(testsupport::RowsOf(*m_data, QStringLiteral("select F3, F4 from D02 where F1=5")),
        QStringList { flags });
    QCOMPARE(summary.toText().contains(QLatin1String("TAB")), note);
}

void TestImport::barcodesFromAFullSendFile()
{
    // the transfer writes the label texts (D03) before the barcodes, both as "Z3"
    m_data->execute(QStringLiteral("update D24 set F3='2100000' where F1=1"));
    m_data->execute(QStringLiteral("update D24 set F3='2900000' where F1=10"));
    const QString query = QStringLiteral("select F1, F3 from D24 order by F1");
    const QStringList before = testsupport::RowsOf(*m_data, query);
    QVERIFY(m_data->scalar(QStringLiteral("select count(*) from D03")).toInt() > 0);
    const QString file = exportFile(QStringLiteral("D03;D24"));
    QVERIFY(!file.isEmpty());
    emptyTable(QStringLiteral("D24"));
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data, file, { QStringLiteral("D24") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    // The import notes the two Z3 blocks and takes the last one, the barcodes, for D24.
    QVERIFY(summary.toText().contains(QLatin1String("blocks of Z3 records")));
    QCOMPARE(testsupport::RowsOf(*m_data, query), before);
}

void TestImport::listsStoreEmptyTextAndTheLastLine()
{
    // The list holds ESC, a control byte and a NUL inside lines and ends with a second line for
    // article 1; the NUL is appended on its own since a literal would end the array there.
    const QByteArray list = QByteArray("1\tSchinken\tfein\tKG\t12,90\n"
                                       "900\tOhne Preis\t\tStk\t\n"
                                       "901\tMit\x1bSteuer\x01zeichen\tx")
        + '\0' + QByteArray("y\tStk\t1,00\n1\tSchinken\tgrob\tKG\t13,90\n");
    ImportOptions options;
    options.sysDb = m_sys.get();
    const int before = m_data->scalar(QStringLiteral("select count(*) from D05")).toInt();
    const ImportSummary summary = ImportFile(*m_data, writeFile(list), { QStringLiteral("KAS") }, options);
    const QString text = summary.toText();
    QVERIFY2(summary.exitCode() == 0, qPrintable(text));
    // Four lines but three articles written: article 1 appears twice, and as it already exists
    // only 900 and 901 add rows.
    QCOMPARE(summary.tables.first().written, 3);
    QCOMPARE(m_data->scalar(QStringLiteral("select count(*) from D05")).toInt(), before + 2);
    // Each control byte becomes a blank, the last line for article 1 wins with 'grob' at 13.9, and
    // 900 without a price stores 0.
    QCOMPARE(testsupport::RowsOf(*m_data,
                 QStringLiteral("select F1, F2, F3, F4 from D05 where F1 in (1, 900, "
                                "901) order by F1")),
        (QStringList { "1|Schinken|grob|13.9", "900|Ohne Preis||0", "901|Mit Steuer zeichen|x y|1" }));
    QCOMPARE(m_data
                 ->scalar(QStringLiteral("select count(*) from D05 where F1 in (1, 900, 901) and (F3 is null "
                                         "or F14 is null or F20 is null or F25 is null)"))
                 .toInt(),
        0);
    // The summary must name article 1, the price-less article 900 and text 3898; their wording
    // comes from the shell texts.
    QVERIFY(text.contains(shell::GetResText(3895).arg(1)));
    QVERIFY(text.contains(shell::GetResText(3897).arg(900)));
    QVERIFY(text.contains(shell::GetResText(3898)));
    // a line without a price leaves the price of an article that exists
    const ImportSummary again = ImportFile(
        *m_data, writeFile(QByteArray("1\tSchinken\tgrob\tKG\t\n")), { QStringLiteral("KAS") }, options);
    // The second import keeps the stored 13.9 and adds no missing-price note for article 1.
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(m_data->scalar(QStringLiteral("select F4 from D05 where F1=1")).toDouble(), 13.9);
    QVERIFY(!again.toText().contains(shell::GetResText(3897).arg(1)));
}

void TestImport::notesOfManyLinesAreCapped()
{
    // every line's name is cut to its column: the summary stays short all the same
    QByteArray list;
    // 500 lines, numbers 1001 to 1500, each with a 60-character name that must be cut; fewer than
    // 50 line breaks means the notes are not listed one per line.
    for (int i = 1; i <= 500; ++i) {
        list += QByteArray::number(1000 + i) + "\t" + QByteArray(60, 'N') + "\t\tStk\t1,00\n";
    }
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data, writeFile(list), { QStringLiteral("KAS") }, options);
    QCOMPARE(summary.exitCode(), 0);
    QCOMPARE(summary.tables.first().written, 500);
    QVERIFY(summary.toText().contains(shell::GetResText(3896)));
    QVERIFY(summary.toText().contains(shell::GetResText(3853)));
    QVERIFY2(summary.toText().count(QLatin1Char('\n')) < 50, qPrintable(summary.toText()));
}

void TestImport::keyboardOfTheImportIsTheStandardOne()
{
    // With D01 and D91 empty, one keyboard record must create keyboard 1 named 'Standard'.
    m_data->execute(QStringLiteral("delete * from D01"));
    m_data->execute(QStringLiteral("delete * from D91"));
    ImportOptions options;
    options.sysDb = m_sys.get();
    const ImportSummary summary = ImportFile(*m_data,
        writeFile(Record("005A00"
                         "004"
                         "000001"
                         "084"
                         "000002")),
        { QStringLiteral("D91") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    QCOMPARE(testsupport::RowsOf(*m_data, QStringLiteral("select F1, F2, F3 from D91")),
        QStringList { "1|1|Standard" });
}

void TestImport::lineEndsOfLfAlone()
{
    // texts hold LF of their own: a record of LF files is taken by its width
    addEdgeRows(QStringLiteral("D05"));
    addEdgeRows(QStringLiteral("D30"));
    const QString d05 = compareQuery(QStringLiteral("D05"));
    const QString d30 = compareQuery(QStringLiteral("D30"));
    const QStringList articles = testsupport::RowsOf(*m_data, d05);
    const QStringList recipes = testsupport::RowsOf(*m_data, d30);
    const QString file = exportFile(QStringLiteral("D05;D30"));
    QVERIFY(!file.isEmpty());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray content = f.readAll();
    f.close();
    // the edge rows' texts put LF inside records
    QVERIFY(content.count('\n') > content.count("\r\n"));
    // Every CRLF becomes LF, record ends and those inside texts alike, yet both tables must come
    // back unchanged.
    content.replace("\r\n", "\n");
    emptyTable(QStringLiteral("D05"));
    emptyTable(QStringLiteral("D30"));
    ImportOptions options;
    options.sysDb = m_sys.get();
    options.now = kNow;
    const ImportSummary summary
        = ImportFile(*m_data, writeFile(content), { QStringLiteral("D05"), QStringLiteral("D30") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    QCOMPARE(testsupport::RowsOf(*m_data, d05), articles);
    QCOMPARE(testsupport::RowsOf(*m_data, d30), recipes);
}

void TestImport::overlongLinesAreSkippedUnread()
{
    // A good record written once before and once after an overlong line, tried with CRLF and with
    // LF ends.
    const QByteArray z6 = Record("00Z600000000"
                                 "101000");
    for (const QByteArray& end : { QByteArray("\r\n"), QByteArray("\n") }) {
        QByteArray content = z6;
        content.replace("\r\n", end);
        // The 'x' line is three times MaxImportLine; it counts as one bad line passed over unread,
        // so both records are read (read 2) and the exit code is 3.
        content += QByteArray(3 * MaxImportLine, 'x') + end + content;
        ImportOptions options;
        options.sysDb = m_sys.get();
        const ImportSummary summary
            = ImportFile(*m_data, writeFile(content), { QStringLiteral("D12") }, options);
        QCOMPARE(summary.exitCode(), 3);
        QCOMPARE(summary.badLines, 1);
        QVERIFY2(summary.toText().contains(shell::GetResText(3856).arg(MaxImportLine)),
            qPrintable(summary.toText()));
        QCOMPARE(summary.tables.first().read, 2);
    }
    // without any line end the file is cut short and changes nothing
    const QString hash = tableHash(QStringLiteral("D12"));
    ImportOptions options;
    options.sysDb = m_sys.get();
    // Digits only and no line end at all: the import is refused with exit code 1 and D12 keeps its
    // hash.
    const ImportSummary cut = ImportFile(
        *m_data, writeFile(QByteArray(3 * MaxImportLine, '0')), { QStringLiteral("D12") }, options);
    QCOMPARE(cut.exitCode(), 1);
    QCOMPARE(tableHash(QStringLiteral("D12")), hash);
}

// Output.txt is taken as OEM by its name in any letter case; other files by their bytes, where the
// CP850 umlaut bytes count and Windows-1252 or plain ASCII do not.
void TestImport::oemFilesAreRecognised_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("oem");
    QTest::newRow("Output.txt of the LBS connection") << "Output.txt" << QByteArray("abc") << true;
    QTest::newRow("output.TXT") << "output.TXT" << QByteArray("abc") << true;
    QTest::newRow("CP850 umlauts") << "kaese.dat" << QByteArray("K\x84se M\x81hle \x99l") << true;
    QTest::newRow("Windows-1252 umlauts") << "kaese.dat" << QByteArray("K\xe4se M\xfchle \xd6l") << false;
    QTest::newRow("plain ASCII") << "plain.dat" << QByteArray("Kaese") << false;
}

void TestImport::oemFilesAreRecognised()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, oem);
    // The file is named per row, since the name is one of the things LooksLikeOemFile checks.
    const QString path = m_folders->root() + QLatin1Char('/') + name;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(LooksLikeOemFile(path), oem);
}

void TestImport::lbsFileHoldsTwoCodePages()
{
    // the LBS connection converts the label texts to the OEM page, never the articles
    addEdgeRows(QStringLiteral("D05"));
    addEdgeRows(QStringLiteral("D02"));
    // A D02 text with ü and ß, whose CP850 bytes the content check below looks for.
    m_data->execute(QStringLiteral("update D02 set F2=? where F1=6"), { QStringLiteral("Grüße") });
    const QString d05 = compareQuery(QStringLiteral("D05"));
    const QString d02 = compareQuery(QStringLiteral("D02"));
    const QStringList articles = testsupport::RowsOf(*m_data, d05);
    const QStringList texts = testsupport::RowsOf(*m_data, d02);
    const QString file = exportFile(QStringLiteral("D05;D02"), true);
    QVERIFY(!file.isEmpty());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    f.close();
    QVERIFY(content.contains("K\xe4se W\xfcrfel")); // ANSI
    QVERIFY(content.contains("Gr\x81\xe1"
                             "e")); // CP850
    emptyTable(QStringLiteral("D05"));
    emptyTable(QStringLiteral("D02"));
    ImportOptions options;
    options.sysDb = m_sys.get();
    // oemText tells the import that label texts are in the OEM page; articles and texts must both
    // come back unchanged.
    options.oemText = true;
    options.now = kNow;
    const ImportSummary summary
        = ImportFile(*m_data, file, { QStringLiteral("D05"), QStringLiteral("D02") }, options);
    QVERIFY2(summary.exitCode() == 0, qPrintable(summary.toText()));
    QCOMPARE(testsupport::RowsOf(*m_data, d05), articles);
    QCOMPARE(testsupport::RowsOf(*m_data, d02), texts);
}

// Export bytes for the actions, or empty when the export fails or its file cannot be opened.
QByteArray TestImport::exported(const QString& actions)
{
    const QString file = exportFile(actions);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

void TestImport::everyTableGivesBackTheSameBytes_data()
{
    QTest::addColumn<int>("articles"); // -1: the demo data as shipped
    QTest::newRow("demo data") << -1;
    QTest::newRow("edge rows of every table and 3000 articles") << 3000;
}

// The strictest round trip: export every table, blank them all, import all codes at once, export
// again and demand identical bytes.
void TestImport::everyTableGivesBackTheSameBytes()
{
    QFETCH(int, articles);
    const QStringList codes { "D02", "D05", "D91", "D12", "D13", "D14", "D15", "D17", "D20", "D24", "D25",
        "D26", "D30", "D31", "D99", "WAG" };
    if (articles >= 0) {
        for (const QString& code : codes) {
            // D91's edge rows would insert the same two D05 articles a second time; the D05 edge
            // rows already cover them.
            if (code != QLatin1String("D91")) {
                addEdgeRows(code);
            }
        }
        // The 3000 inserts run in one transaction through one prepared statement.
        Transaction transaction(*m_data);
        auto insert = m_data->prepare(QStringLiteral(
            "insert into D05 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, "
            "F18, "
            "F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, Update) values (?, ?, ?, ?, ?, "
            "1, "
            "0, 0, ?, 0, 0, 0, '0', '', ?, '', '', '', '', '', '', '', '', '', ?, ?, 0, 0, 0, 0, 0, 0)"));
        for (int i = 0; i < articles; ++i) {
            const int number = 200000 + i;
            // Numbers run from 200000; the price is i%10000/100, so i=1234 gives 12.34. Every
            // third article gets an ingredient line repeated 1+i%9 times, e.g. i=3 gives four
            // lines; the others get empty text.
            insert->execute({ number, QStringLiteral("Artikel %1 Würze").arg(number),
                QStringLiteral("Zeile zwei %1").arg(i % 97), double(i % 10000) / 100.0, i % 2, i % 500,
                QStringLiteral("Text %1").arg(i),
                i % 3 == 0 ? QStringLiteral("Zutaten %1\r\n").arg(i).repeated(1 + i % 9) : QString(),
                i % 2 });
        }
        transaction.commit();
    }
    // a deleted article goes out as a deletion record only, which the import leaves alone
    m_data->execute(QStringLiteral("delete * from D05 where F31<>0"));
    // D03 is exported as well, though it is not among the imported codes.
    const QString actions = QStringLiteral("D02;D03;D05;D12;D13;D14;D15;D17;D20;D24;D25;D26;D30;D31;D99;WAG");
    const QByteArray first = exported(actions);
    QVERIFY(!first.isEmpty());
    // Each lead must appear in the export, so a table missing from it fails here instead of
    // passing unnoticed.
    for (const char* code : { "005A00", "00TL00", "00Z300", "00L200M", "00L700M", "00X900", "00ZH00" }) {
        QVERIFY2(first.contains(code), code);
    }
    if (articles >= 0) {
        // the demo data hold no label fields, logos, recipes or notes
        for (const char* code : { "00H600A", "00GL000000011", "00R100R", "00R100C" }) {
            QVERIFY2(first.contains(code), code);
        }
    }

    for (const QString& code : codes) {
        emptyTable(code);
    }
    ImportOptions options;
    options.sysDb = m_sys.get();
    options.now = kNow;
    // One import of all 16 codes from the first export.
    const ImportSummary summary = ImportFile(*m_data, writeFile(first), codes, options);
    QVERIFY2(summary.badLines == 0, qPrintable(summary.toText()));
    for (const TableImport& t : summary.tables) {
        // No table may skip a line, and a table counts as changed exactly when it has no error.
        QVERIFY2(t.skipped == 0 && t.error.isEmpty() == t.changed, qPrintable(summary.toText()));
    }
    const QByteArray second = exported(actions);
    // On a difference the lines are compared one by one, so the failure shows the first differing
    // line; the size check below still catches a difference the line loop lets through.
    if (second != first) {
        const QList<QByteArray> a = first.split('\n');
        const QList<QByteArray> b = second.split('\n');
        for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
            QCOMPARE(b.value(i), a.value(i));
        }
    }
    QCOMPARE(second.size(), first.size());
}

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
