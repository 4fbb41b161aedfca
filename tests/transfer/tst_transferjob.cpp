/*
 * Tests for TransferJob, which turns a string of action codes such as "D05;D02" into a file of
 * records and can later clear the change flags of the rows it wrote. Most tests build a fixture
 * database with MasterData, run ExportData or ExportDataLBS, then read the file back and compare
 * its sequence of record codes, record counts and BuildContext messages. ClearChangeFlags acts on
 * what the same job exported before, so each flag test exports first. A flag is cleared only after
 * a completed file, without keepFlags, and when the row was not changed after the export. The
 * static helpers ActionCodes, WithKeyboard, ExportFileName and KnownActionCodes are checked
 * without a database.
 */
#include "RecordFixtures.h"

#include "transfer/RecordFrame.h"
#include "transfer/TransferJob.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel::transfer;
using namespace kavrel::testfixtures;
using kavrel::datastore::ColumnType;

namespace {

// Text columns for D05: fields 2, 3, 13, 14 and 15 to 25, fifteen entries in all; the other
// numbered fields keep the type numbered gives them.
QMap<int, ColumnType> D05Types()
{
    QMap<int, ColumnType> t;
    for (int i : { 2, 3, 13, 14 }) {
        t[i] = ColumnType::Text;
    }
    for (int i = 15; i <= 25; ++i) {
        t[i] = ColumnType::Text;
    }
    return t;
}

/// Articles 1 (active, changed), 2 (active), 3 (deleted, changed), 4 (deleted), 5 (active, changed,
/// too wide to send), keyboard 2 of scale 1, the change table.
void MasterData(FixtureDb& data)
{
    // F31 works as the deletion mark: rows 3 and 4 carry 1 and come out after the active articles.
    // Update is the per-row change flag that ClearChangeFlags resets. F7=5000 on article 5 is what
    // makes it too wide to send.
    data.numbered("D05", 31, D05Types());
    data.row("D05", { { "F1", 1 }, { "F2", "Eins" }, { "F31", 0 }, { "Update", 1 } });
    data.row("D05", { { "F1", 2 }, { "F2", "Zwei" }, { "F31", 0 }, { "Update", 0 } });
    data.row("D05", { { "F1", 3 }, { "F31", 1 }, { "Update", 1 } });
    data.row("D05", { { "F1", 4 }, { "F31", 1 }, { "Update", 0 } });
    data.row("D05", { { "F1", 5 }, { "F7", 5000 }, { "F31", 0 }, { "Update", 1 } });
    data.table("D01",
        { Col("F1", ColumnType::Long), Col("Key", ColumnType::Long), Col("Parameter", ColumnType::Long),
            Col("P2", ColumnType::Long) });
    data.row("D01", { { "F1", 1 }, { "Key", 1 } });
    data.row("D01", { { "F1", 2 }, { "Key", 9 } });
    data.numbered("WAG", 6, { { 2, ColumnType::Text } }, false);
    data.row("WAG", { { "F1", 1 }, { "F6", 2 } });
    data.table("UPD",
        { Col("F0", ColumnType::Long), Col("F1", ColumnType::Text, 10), Col("F2", ColumnType::Boolean) });
    // F2=-1 is the pending mark for D05 in the change table; the flag tests read it to see whether
    // the table as a whole was cleared.
    data.row("UPD", { { "F1", "D05" }, { "F2", -1 } });
    data.numbered("D02", 4, { { 2, ColumnType::Text } }, false);
}

// Returns an empty list if the file cannot be opened. Empty pieces from blank lines or the
// trailing newline are dropped, and the newline is added back, so "a\n\nb\n" gives "a\n" and
// "b\n".
QList<QByteArray> Lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QByteArray> lines;
    for (const QByteArray& l : f.readAll().split('\n')) {
        if (!l.isEmpty()) {
            lines << l + "\n";
        }
    }
    return lines;
}

// Joins the code of each record with spaces and trims the last one, so two lines give e.g. "5A
// L2".
QByteArray Codes(const QList<QByteArray>& lines)
{
    QByteArray codes;
    for (const QByteArray& l : lines) {
        codes += RecordCode(l) + " ";
    }
    return codes.trimmed();
}

/// The master data above, a program folder and a job on them.
struct JobFixture
{
    FixtureDb data;
    QTemporaryDir program;
    BuildContext ctx;
    // The job takes the database and the context at construction, so data and ctx must stay
    // declared above it and be built first.
    TransferJob job { data.db(), ctx };
    TransferOptions options;

    JobFixture()
    {
        MasterData(data);
        // In send mode the file is written into the program folder, so each fixture gets its own
        // temporary folder.
        options.programPath = program.path();
    }
};

} // namespace

class TestTransferJob : public QObject
{
    Q_OBJECT

private slots:
    void actionCodes_data();
    void actionCodes();
    void exportFileName_data();
    void exportFileName();
    void articlesSendMode();
    void changedArticlesOnly();
    void lbsJob();
    void clearsFlagsOfWrittenRowsOnly();
    void keptFlagsAreNotCleared();
    void noFlagsClearedWithoutCompleteFile();
    void failedActionLeavesNoRecords();
    void failedActionKeepsItsFlags();
    void rowChangedAfterTheJobBeganKeepsItsFlag();
    void oneTableKnowsEveryActionCode();
};

void TestTransferJob::actionCodes_data()
{
    QTest::addColumn<QString>("was");
    QTest::addColumn<QStringList>("expected");
    // ActionCodes splits on ';'. WithKeyboard puts D01 in front when D05 or D05u is asked for and
    // D01 is absent; an existing D01 keeps its place.
    QTest::newRow("D05 alone gets D01 in front") << "D05;" << QStringList { "D01", "D05" };
    QTest::newRow("D05u too") << "D02;D05u;" << QStringList { "D01", "D02", "D05u" };
    QTest::newRow("D01 present") << "D05;D01;" << QStringList { "D05", "D01" };
    QTest::newRow("D55 needs no keyboard") << "D55;" << QStringList { "D55" };
    QTest::newRow("ends at the first empty field") << "D02;;D03" << QStringList { "D02" };
    QTest::newRow("empty") << "" << QStringList {};
}

void TestTransferJob::actionCodes()
{
    QFETCH(QString, was);
    QFETCH(QStringList, expected);
    QCOMPARE(TransferJob::WithKeyboard(TransferJob::ActionCodes(was)), expected);
}

void TestTransferJob::exportFileName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    // Only the extension of the last path component is replaced by .dat, so a dot in a folder name
    // stays. A name with no base before the extension gives an empty result.
    QTest::newRow("stock.old.txt") << "/x/Export/stock.old.txt"
                                   << "/x/Export/stock.dat";
    QTest::newRow("no extension") << "/x/stock"
                                  << "/x/stock.dat";
    QTest::newRow("dot in the folder") << "/x/v1.2/stock"
                                       << "/x/v1.2/stock.dat";
    QTest::newRow("no base") << "/x/.dat"
                             << "";
}

void TestTransferJob::exportFileName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(TransferJob::ExportFileName(chosen), expected);
}

void TestTransferJob::articlesSendMode()
{
    JobFixture f;
    auto& [data, program, ctx, job, options] = f;
    const TransferResult result = job.ExportData("D05;", options);
    QVERIFY(result.completed);
    QCOMPARE(result.file, program.filePath("tx.txt"));
    const QList<QByteArray> lines = Lines(result.file);
    // keyboard 2 first, then articles 1 and 2 (5 refused), then deletions 3 and 4
    QCOMPARE(Codes(lines), QByteArray("5A L2 H3 H4 H4 H4 X4 L2 H3 H4 H4 H4 X4 L2 L2"));
    QVERIFY(lines[0].startsWith("005A00"
                                "009"));
    QVERIFY(lines[13].startsWith("00L200B"
                                 "000003"));
    QVERIFY(lines[14].startsWith("00L200B"
                                 "000004"));
    // Fifteen records: one 5A, two groups of six (L2 H3 H4 H4 H4 X4), then two L2 lines.
    QCOMPARE(result.records, 15);
    QVERIFY(job.SentArticles());
    QVERIFY(!job.SentFormats());
    // Article 5 is the one refused row, counted once.
    QCOMPARE(ctx.refusedCount(), 1);
}

void TestTransferJob::changedArticlesOnly()
{
    FixtureDb data;
    MasterData(data);
    QTemporaryDir dir;
    BuildContext ctx;
    TransferJob job(data.db(), ctx);
    TransferOptions options;
    // With exportMode the file goes to exportName with its extension turned into .dat, not into
    // the program folder.
    options.exportMode = true;
    options.exportName = dir.filePath("changed.txt");
    const TransferResult result = job.ExportData("D05u", options);
    QCOMPARE(result.file, dir.filePath("changed.dat"));
    const QList<QByteArray> lines = Lines(result.file);
    QCOMPARE(Codes(lines), QByteArray("5A L2 H3 H4 H4 H4 X4 L2 L2"));
    QVERIFY(lines[1].startsWith("00L200M"
                                "000001"));
    // countsByCode starts with the keyboard code 5A, written once.
    QCOMPARE(result.countsByCode.first(), qMakePair(QByteArray("5A"), 1));
}

void TestTransferJob::lbsJob()
{
    JobFixture f;
    auto& [data, program, ctx, job, options] = f;
    options.connection = Connection::Lbs;
    // Under the LBS connection D30, D14u and S01 are each reported as skipped with a detail naming
    // LBS, in the order asked; the file is Output.txt in the program folder.
    const TransferResult result = job.ExportDataLBS("D02;D05;D30;D14u;S01", options);
    QCOMPARE(result.file, program.filePath("Output.txt"));
    QStringList skipped;
    for (const RecordMessage& m : ctx.messages()) {
        if (m.kind == RecordMessage::Kind::Skipped && m.detail.contains("LBS")) {
            skipped << m.table;
        }
    }
    QCOMPARE(skipped, QStringList({ "D30", "D14u", "S01" }));
    // no ingredient layouts in this database: articles without X2 and XB
    QVERIFY(!Codes(Lines(result.file)).contains("KH"));
    QVERIFY(Codes(Lines(result.file)).startsWith("5A L2"));
}

void TestTransferJob::clearsFlagsOfWrittenRowsOnly()
{
    JobFixture f;
    auto& [data, program, ctx, job, options] = f;
    // A code without a trailing semicolon still counts as one action.
    QVERIFY(job.ExportData("D05", options).completed);
    QVERIFY(job.ClearChangeFlags());
    auto rs = data.open("select F1, [Update] from D05 order by F1");
    QList<int> flags;
    for (; !rs->eof(); rs->moveNext()) {
        flags << rs->value(1).toInt();
    }
    QCOMPARE(flags, QList<int>({ 0, 0, 0, 0, 1 })); // article 5 was refused
    // the table keeps its pending mark while a refused row waits
    QCOMPARE(data.db().scalar("select F2 from UPD where F1='D05'").toInt(), -1);

    // Narrowing article 5 lets it be sent, so the second D05u export writes every flagged row and
    // the table mark can drop to 0.
    data.db().execute("update D05 set F7=1 where F1=5");
    QVERIFY(job.ExportData("D05u", options).completed);
    QVERIFY(job.ClearChangeFlags());
    QCOMPARE(data.db().scalar("select count(*) from D05 where [Update]=1").toInt(), 0);
    QCOMPARE(data.db().scalar("select F2 from UPD where F1='D05'").toInt(), 0);
}

void TestTransferJob::keptFlagsAreNotCleared()
{
    JobFixture f;
    auto& [data, program, ctx, job, options] = f;
    // With keepFlags ClearChangeFlags returns false, and articles 1, 3 and 5 keep their flags.
    options.keepFlags = true;
    QVERIFY(job.ExportData("D05", options).completed);
    QVERIFY(!job.ClearChangeFlags());
    QCOMPARE(data.db().scalar("select count(*) from D05 where [Update]=1").toInt(), 3);
    QCOMPARE(data.db().scalar("select F2 from UPD where F1='D05'").toInt(), -1);
}

void TestTransferJob::noFlagsClearedWithoutCompleteFile()
{
    FixtureDb data;
    MasterData(data);
    BuildContext ctx;
    TransferJob job(data.db(), ctx);
    TransferOptions options;
    // The folder cannot be written, so the export is incomplete, an error is counted and no flag
    // is cleared.
    options.programPath = QStringLiteral("/nonexistent/folder");
    const TransferResult result = job.ExportData("D05", options);
    QVERIFY(!result.completed);
    QVERIFY(!job.ClearChangeFlags());
    QCOMPARE(data.db().scalar("select count(*) from D05 where [Update]=1").toInt(), 3);
    QVERIFY(ctx.errorCount() > 0);
}

void TestTransferJob::failedActionLeavesNoRecords()
{
    JobFixture f;
    auto& [data, program, ctx, job, options] = f;
    // D26 does not exist: reported, the other actions are written
    const TransferResult result = job.ExportData("D26;D01", options);
    QVERIFY(result.completed);
    // Only D01 produced records; D26 gave the single error and the first message.
    QCOMPARE(Codes(Lines(result.file)), QByteArray("5A"));
    QCOMPARE(ctx.errorCount(), 1);
    QCOMPARE(ctx.messages()[0].table, QStringLiteral("D26"));
}

void TestTransferJob::failedActionKeepsItsFlags()
{
    JobFixture f;
    auto& [data, program, ctx, job, options] = f;
    // The article action breaks down at its third row, after two were written.
    ctx.onMessage = [](const RecordMessage& m) {
        if (m.kind == RecordMessage::Kind::Refused) {
            throw kavrel::datastore::DbException(
                kavrel::datastore::JetError::Other, QStringLiteral("injected"));
        }
    };
    const TransferResult result = job.ExportData("D05;D02", options);
    QVERIFY(result.completed);
    // No article record stayed in the file.
    const QByteArray codes = Codes(Lines(result.file));
    // The second job writes into the same program folder, which is why the codes were read first.
    // Equal counts and codes show that every record of the failed D05 action was taken out again.
    BuildContext plain;
    TransferJob other(data.db(), plain);
    const TransferResult without = other.ExportData("D01;D02", options);
    QCOMPARE(result.records, without.records);
    QCOMPARE(codes, Codes(Lines(without.file)));
    // Clearing succeeds for the actions that ran, but the D05 flags and its table mark stay
    // because that action failed.
    QVERIFY(job.ClearChangeFlags());
    QCOMPARE(data.db().scalar("select count(*) from D05 where [Update]=1").toInt(), 3);
    QCOMPARE(data.db().scalar("select F2 from UPD where F1='D05'").toInt(), -1);
}

void TestTransferJob::rowChangedAfterTheJobBeganKeepsItsFlag()
{
    JobFixture f;
    auto& [data, program, ctx, job, options] = f;
    // Article 5 becomes sendable, so all three flagged rows are written.
    data.db().execute("update D05 set F7=1 where F1=5");
    QVERIFY(job.ExportData("D05u", options).completed);
    // Saved again after the file was made, and one never flagged before.
    data.db().execute("update D05 set F2='Eins neu' where F1=1");
    data.db().execute("update D05 set [Update]=1 where F1=2");
    // Article 1 was saved again and article 2 was flagged only after the export, so both keep
    // their flag, and D05 keeps its pending mark while they wait.
    QVERIFY(job.ClearChangeFlags());
    auto rs = data.open("select F1, [Update] from D05 order by F1");
    QList<int> flags;
    for (; !rs->eof(); rs->moveNext()) {
        flags << rs->value(1).toInt();
    }
    QCOMPARE(flags, QList<int>({ 1, 1, 0, 0, 0 }));
    QCOMPARE(data.db().scalar("select F2 from UPD where F1='D05'").toInt(), -1);
}

void TestTransferJob::oneTableKnowsEveryActionCode()
{
    // The codes of the transfer actions; every one is planned by the table.
    const QStringList codes { "D01", "D02", "D03", "D05", "D05u", "D05d", "D12", "D13", "D14", "D14u", "D15",
        "D17", "D20", "D21", "D22", "D24", "D25", "D26", "D30", "D31", "D45", "D55", "D55u", "D55d", "D99",
        "WAG", "S01", "KBS", "X00", "Z01", "Z00", "Z02" };
    // KnownActionCodes is compared with a sorted copy, so the order of the literal list does not
    // matter. D26 counts as known even though its table is missing from the fixture database.
    QStringList sorted = codes;
    sorted.sort();
    QCOMPARE(TransferJob::KnownActionCodes(), sorted);
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestTransferJob)
#include "tst_transferjob.moc"
