// Import of the export of 100,000 articles against the export of the same
// articles, measured side by side (target: at most twice the export's time); the
// peak memory of imports of a large article list, of a file with one very long
// line and of a file without line ends, each in a process of its own (target:
// under 100 MB whatever the file's size); and the support archive of a large
// sales database against a plain copy of it. Each figure is printed beside its
// references of the same run. The files are made in a temporary folder and
// removed after their measurement.
//
//   bench_import [articles] [list MB] [line MB] [flat MB] [sales MB]

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "maintenance/ImportData.h"
#include "maintenance/SupportArchive.h"
#include "shell/AppState.h"
#include "transfer/ArticleRecords.h"
#include "transfer/RecordOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../common/Ratios.h"

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

using namespace kavrel;

namespace {

// Passes each record from the record output straight into the caller's open file and counts it.
// The sink holds only a reference, so the file must outlive it.
class FileSink : public transfer::RecordSink
{
public:
    explicit FileSink(QFile& file)
        : m_file(file)
    {
    }
    void addRecord(const QByteArray& record) override
    {
        // The record is written as it comes and nothing is added between records, so the file
        // holds exactly the bytes the output produced.
        m_file.write(record);
        ++records;
    }
    // WriteExport returns this count as the number of exported records.
    qint64 records = 0;

private:
    QFile& m_file;
};

// Builds table D05 with columns F1 to F31 plus Update, and the change-flag table UPD. It then
// inserts `count` articles in one transaction. With a count of 0 both tables stay empty, which is
// how an import target is prepared.
void CreateArticles(datastore::Database& db, int count)
{
    QList<datastore::ColumnDef> columns;
    for (int i = 1; i <= 31; ++i) {
        datastore::ColumnDef c;
        c.name = QStringLiteral("F%1").arg(i);
        // Picks the column type from the column number. F2, F3, F13, F14 and F15 to F24 are Text,
        // F25 is Memo, F4 and F27 are Currency, and all others are Long. For example i=20 gives
        // Text, i=25 gives Memo, i=27 gives Currency and i=31 gives Long.
        const bool text = i == 2 || i == 3 || i == 13 || i == 14 || (i >= 15 && i <= 25);
        c.type = text ? (i == 25 ? datastore::ColumnType::Memo : datastore::ColumnType::Text)
                      : (i == 4 || i == 27 ? datastore::ColumnType::Currency : datastore::ColumnType::Long);
        columns << c;
    }
    datastore::ColumnDef update;
    update.name = QStringLiteral("Update");
    update.type = datastore::ColumnType::Integer;
    columns << update;
    db.createTable(
        QStringLiteral("D05"), columns, { { QStringLiteral("Main"), { QStringLiteral("F1") }, true, true } });
    // the change flags an import sets
    QList<datastore::ColumnDef> upd(4);
    upd[0].name = QStringLiteral("F0");
    upd[0].type = datastore::ColumnType::Long;
    upd[1].name = QStringLiteral("F1");
    upd[1].type = datastore::ColumnType::Text;
    upd[2].name = QStringLiteral("F2");
    upd[2].type = datastore::ColumnType::Boolean;
    upd[3].name = QStringLiteral("F3");
    upd[3].type = datastore::ColumnType::DateTime;
    db.createTable(QStringLiteral("UPD"), upd);
    // A single transaction covers every insert, and it is committed after the loop.
    datastore::Transaction t(db);
    auto insert = db.prepare(QStringLiteral(
        "insert into D05 (F1, F2, F3, F4, F5, F7, F10, F13, F14, F15, F16, F25, F27, F31, Update) "
        "values (?, ?, 'Vollkorn', ?, 1, ?, 250, '5', '2000000000001', 'Zutaten: Mehl, Wasser', 'Salz', ?, "
        "0.5, 0, 1)"));
    const QString text
        = QStringLiteral("Frisch gebacken aus eigener Herstellung.\r\nOhne Konservierungsstoffe, "
                         "mit Sauerteig und Roggenmehl Type 1150, Weizenmehl, Wasser, Salz, Hefe. "
                         "Kann Spuren von Sesam enthalten.");
    for (int n = 1; n <= count; ++n) {
        // The five values fill the placeholders F1, F2, F4, F7 and F25 in that order. For example
        // n=123 gives F4 = 1.99 + 23 = 24.99 and F7 = 123 % 80 = 43.
        insert->execute({ n, QStringLiteral("Artikel %1").arg(n), 1.99 + n % 100, n % 80, text });
    }
    t.commit();
}

// Grows table ITEMS in batches of 20000 rows until the file on disk reaches `megabytes` MiB. The
// size is checked only between batches, so the file can overshoot by up to one batch. The `row ==
// 0` test makes at least one batch run even for a size of 0.
void CreateSales(const QString& path, qint64 megabytes)
{
    auto db = datastore::Database::create(path);
    QList<datastore::ColumnDef> columns;
    for (const char* name : { "TicketNo", "Line", "Article", "Amount" }) {
        datastore::ColumnDef c;
        c.name = QLatin1String(name);
        c.type = datastore::ColumnType::Long;
        columns << c;
    }
    datastore::ColumnDef text;
    text.name = QStringLiteral("Name");
    text.type = datastore::ColumnType::Memo;
    columns << text;
    db->createTable(QStringLiteral("ITEMS"), columns);
    auto insert = db->prepare(
        QStringLiteral("insert into ITEMS (TicketNo, Line, Article, Amount, Name) values (?, ?, ?, ?, ?)"));
    db->beginTransaction();
    qint64 row = 0;
    while (QFileInfo(path).size() < megabytes * 1024 * 1024 || row == 0) {
        for (int i = 0; i < 20000; ++i, ++row) {
            insert->execute({ row / 10, row % 10, row % 5000, row % 1999,
                QStringLiteral("Artikel %1 Bäckerei Filiale %2 Bon %3 ")
                    .arg(row % 5000)
                    .arg(row % 7)
                    .arg(row)
                    .repeated(3) });
        }
        // Committing after each batch lets the size check on the next pass see the rows written so
        // far. A new transaction is then opened for the next batch.
        db->commit();
        db->beginTransaction();
    }
    db->commit();
}

/// CPU seconds (user and system) of this process, or of its finished children.
double CpuSeconds(int who)
{
    // The struct is zero-initialised, so a failing getrusage yields 0 seconds.
    rusage usage {};
    getrusage(who, &usage);
    // Adds whole seconds and microseconds separately. For example, user 1 s 600000 µs plus system
    // 0 s 500000 µs gives 1 + 1.1 = 2.1 s.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

/// The source of the article benchmarks: the articles, their export file and a
/// database the import writes into.
class ArticleFixture
{
public:
    // The fixture is a function-local static built on the first call, so only that first call's
    // `articles` counts. main calls instance(articles) before any benchmark runs; the benchmarks'
    // later calls with the default 0 get that same fixture.
    static ArticleFixture& instance(int articles = 0)
    {
        static ArticleFixture f(articles);
        return f;
    }
    datastore::Database& source() { return *m_source; }
    datastore::Database& target() { return *m_target; }
    // WriteExport writes this file and ImportArticles reads it. It lives in the fixture's
    // temporary folder.
    QString file() const { return m_dir.filePath(QStringLiteral("articles.dat")); }
    int articles() const { return m_articles; }

private:
    // The source gets the articles. The target gets the same tables but empty, so the import has
    // something to write into.
    explicit ArticleFixture(int articles)
        : m_articles(articles)
    {
        m_source = datastore::Database::create(m_dir.filePath(QStringLiteral("source.db")));
        CreateArticles(*m_source, articles);
        m_target = datastore::Database::create(m_dir.filePath(QStringLiteral("target.db")));
        CreateArticles(*m_target, 0);
    }
    // m_dir is declared before the databases, so it is built first and destroyed last. The
    // databases are therefore closed before their folder is removed.
    QTemporaryDir m_dir;
    int m_articles;
    std::unique_ptr<datastore::Database> m_source;
    std::unique_ptr<datastore::Database> m_target;
};

// Overwrites the export file with all source articles in F1 order and returns how many records the
// output produced.
qint64 WriteExport(ArticleFixture& f)
{
    QFile out(f.file());
    // WriteOnly truncates the file, so each run starts from an empty file rather than appending to
    // the previous export.
    out.open(QIODevice::WriteOnly);
    FileSink sink(out);
    transfer::BuildContext ctx;
    auto rs = f.source().openRecordset(
        QStringLiteral("select * from D05 order by +F1"), datastore::RecordsetType::Snapshot);
    transfer::OutputD05(*rs, ctx, sink);
    return sink.records;
}

void ExportArticles(benchmark::State& state)
{
    ArticleFixture& f = ArticleFixture::instance();
    for (auto _ : state) {
        state.counters["records"] = double(WriteExport(f));
    }
}

void ImportArticles(benchmark::State& state)
{
    ArticleFixture& f = ArticleFixture::instance();
    for (auto _ : state) {
        // Imports the export into the target's D05 on every iteration. Nothing here empties the
        // target between iterations, so later iterations import over the articles of the earlier
        // ones.
        const maintenance::ImportSummary summary
            = maintenance::ImportFile(f.target(), f.file(), { QStringLiteral("D05") }, {});
        // A nonzero exit code, or a written count different from the article count, marks the run
        // as failed. If the table list is empty, value(0) gives a default entry.
        if (summary.exitCode() != 0 || summary.tables.value(0).written != f.articles()) {
            state.SkipWithError("the import did not take every article");
        }
        state.counters["written"] = double(summary.tables.value(0).written);
    }
}

// Each benchmark runs three fixed iterations. The reporter in main sets ImportArticles against
// ExportArticles.
BENCHMARK(ExportArticles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ImportArticles)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Peak resident memory of this process in MB.
double PeakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB; for example 51200 gives
    // 50.0.
    return double(usage.ru_maxrss) / 1024.0;
}

/// Writes `megabytes` of `line` repeated (each with `number` replaced by a counter
/// when it holds "%1"); a file of one kind without end when `line` is empty.
bool WriteFixture(const QString& path, qint64 megabytes, const std::function<QByteArray(qint64)>& line)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    const qint64 size = megabytes * 1024 * 1024;
    QByteArray block;
    for (qint64 n = 0; out.size() + block.size() < size; ++n) {
        block += line(n);
        if (block.size() >= (1 << 20)) {
            out.write(block);
            block.clear();
        }
    }
    out.write(block);
    return true;
}

/// The child's part: imports `file` into a new database and prints its peak memory.
int ImportChild(const QString& file, const QString& code, const QString& dbPath)
{
    auto db = datastore::Database::create(dbPath);
    CreateArticles(*db, 0);
    QElapsedTimer timer;
    timer.start();
    const maintenance::ImportSummary summary = maintenance::ImportFile(*db, file, { code }, {});
    // The peak is this child's own process peak, so it also includes the database setup done
    // before the import.
    std::printf("%.1f %.2f %d %d\n", PeakMegabytes(), Seconds(timer), summary.exitCode(),
        summary.tables.value(0).written);
    return 0;
}

/// Runs one import in a process of its own and reports its peak memory.
void MeasureImportMemory(const QString& program, const QString& name, const QString& file,
    const QString& code, const QString& dbPath)
{
    // The size is read before the file is removed below, and converted to MiB.
    const double mb = double(QFileInfo(file).size()) / 1048576.0;
    QProcess child;
    // Starts this same program in child mode. main recognises that mode only with exactly three
    // values after the flag.
    child.start(program, { QStringLiteral("--import-child"), file, code, dbPath });
    // A timeout of -1 waits as long as the child runs.
    child.waitForFinished(-1);
    // trimmed drops the trailing newline, so a successful child line splits into exactly four
    // fields.
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
    // Both files are removed right after each measurement. The database path is shared and is
    // created again by the next child.
    QFile::remove(file);
    QFile::remove(dbPath);
    // Fewer than four fields means the child printed no result line, so its error output is shown
    // instead.
    if (out.size() < 4) {
        std::printf("  %-28s FAILED: %s\n", qPrintable(name), child.readAllStandardError().constData());
        return;
    }
    const double peak = out[0].toDouble();
    std::printf("  %-28s %8.0f MB file  peak %6.1f MB (target < 100 MB: %s)  %6.1f s  exit %s, %s written\n",
        qPrintable(name), mb, peak, peak < 100 ? "met" : "not met", out[1].toDouble(), out[2].constData(),
        out[3].constData());
}

} // namespace

int main(int argc, char** argv)
{
    // the summary's texts come from the program state
    shell::AppState state;
    state.makeCurrent();
    // Child mode is checked before benchmark::Initialize, so the child's arguments never reach the
    // benchmark library. The program state is already current, so the child's import summary also
    // has its texts.
    if (argc == 5 && std::strcmp(argv[1], "--import-child") == 0) {
        QCoreApplication app(argc, argv);
        return ImportChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
    }
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it recognises from argv and lowers argc, so the positional
    // numbers below are read from what remains.
    benchmark::Initialize(&argc, argv);
    // Missing arguments take the defaults, and a non-number parses as 0. Each part runs only when
    // its value is above 0; for example "bench_import 0 0 0 0 300" runs only the support archive.
    const int articles = argc > 1 ? std::atoi(argv[1]) : 100000;
    const qint64 listMb = argc > 2 ? std::atoll(argv[2]) : 1024;
    const qint64 lineMb = argc > 3 ? std::atoll(argv[3]) : 100;
    const qint64 flatMb = argc > 4 ? std::atoll(argv[4]) : 300;
    const qint64 salesMb = argc > 5 ? std::atoll(argv[5]) : 300;
    QTemporaryDir dir;

    // --- import against export, side by side
    bool importOk = true;
    if (articles > 0) {
        // This first call fixes the article count before the benchmarks call instance() with no
        // argument.
        ArticleFixture& f = ArticleFixture::instance(articles);
        // The export is written once here, so the import finds a file and its size can be printed
        // even before ExportArticles runs.
        WriteExport(f);
        std::printf("import of the export of %d articles (%.1f MB)\n", articles,
            double(QFileInfo(f.file()).size()) / 1e6);
        kavrel::bench::RatioReporter reporter({ { "ImportArticles", "ExportArticles", 2.0 } });
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        // Because every import iteration wrote into the same target, the row count must still
        // equal the article count for the import to count as successful.
        importOk = f.target().scalar(QStringLiteral("select count(*) from D05")).toInt() == articles;
    }

    // --- peak memory of imports of large files, each in its own process
    std::printf(
        "\npeak memory of an import (this process's own peak for comparison: %.1f MB)\n", PeakMegabytes());
    const QString program = QCoreApplication::applicationFilePath();
    // All three memory measurements share one database path; each measurement removes it after its
    // child.
    const QString db = dir.filePath(QStringLiteral("memory.db"));
    if (listMb > 0) {
        const QString list = dir.filePath(QStringLiteral("list.txt"));
        // Writes tab-separated lines with CRLF endings. For example n=5 gives "6", the name text
        // with 5, "fein", "KG" and "5,15".
        WriteFixture(list, listMb, [](qint64 n) {
            return QStringLiteral("%1\tKochschinken extra mager geräuchert %2\tfein\tKG\t%3,%4\r\n")
                .arg(1 + n % 999999)
                .arg(n)
                .arg(n % 100)
                .arg(n % 90 + 10)
                .toUtf8();
        });
        MeasureImportMemory(program, QStringLiteral("article list (KAS)"), list, QStringLiteral("KAS"), db);
    }
    if (lineMb > 0) {
        const QString longLine = dir.filePath(QStringLiteral("line.dat"));
        // 64 KiB blocks of 'x' with no line end, so the whole body is one line.
        WriteFixture(longLine, lineMb, [](qint64) { return QByteArray(1 << 16, 'x'); });
        QFile out(longLine);
        out.open(QIODevice::Append);
        // One 130-byte record follows the long line: the text is padded with '0' up to 130 bytes
        // and framed by line ends on both sides.
        QByteArray record = "00L200M000001000Artikel";
        record.append(QByteArray(130 - record.size(), '0'));
        out.write("\r\n" + record + "\r\n");
        out.close();
        MeasureImportMemory(
            program, QStringLiteral("one long line (D05)"), longLine, QStringLiteral("D05"), db);
    }
    if (flatMb > 0) {
        const QString flat = dir.filePath(QStringLiteral("flat.dat"));
        // '0' bytes with no line end anywhere in the file.
        WriteFixture(flat, flatMb, [](qint64) { return QByteArray(1 << 16, '0'); });
        MeasureImportMemory(program, QStringLiteral("no line ends (D05)"), flat, QStringLiteral("D05"), db);
    }
    // With no sales part the exit code reflects only the article import check.
    if (salesMb <= 0) {
        return importOk ? 0 : 1;
    }

    // --- support archive
    const QString sales = dir.filePath(QStringLiteral("kavrums.db"));
    // The file can exceed salesMb by up to one batch, so the figures below use the real size, in
    // decimal MB.
    CreateSales(sales, salesMb);
    const double salesMbReal = double(QFileInfo(sales).size()) / 1e6;
    QElapsedTimer timer;
    timer.start();
    // A plain copy of the file is timed as a reference and then deleted.
    QFile::copy(sales, dir.filePath(QStringLiteral("copy.db")));
    const double copyTime = Seconds(timer);
    QFile::remove(dir.filePath(QStringLiteral("copy.db")));
    // deflate level 6 of the same file by gzip: the compression alone, under the same load
    timer.restart();
    // RUSAGE_CHILDREN covers only children already waited for, including the earlier import
    // children. Taking the difference around gzip isolates gzip's own CPU time.
    const double childCpu = CpuSeconds(RUSAGE_CHILDREN);
    QProcess gzip;
    // gzip's output goes to the null device, so only reading and compression are timed.
    gzip.setStandardOutputFile(QProcess::nullDevice());
    gzip.start(QStringLiteral("gzip"), { QStringLiteral("-6"), QStringLiteral("-c"), sales });
    gzip.waitForFinished(-1);
    const double gzipTime = Seconds(timer);
    const double gzipCpu = CpuSeconds(RUSAGE_CHILDREN) - childCpu;
    timer.restart();
    const double archiveCpuStart = CpuSeconds(RUSAGE_SELF);
    double snapshotTime = 0;
    // The callback stores the wall time at the first progress report of 30 or more, and the
    // printout shows it as the snapshot share. If 30 is never reported, the snapshot time stays 0
    // and all of the time shows as zip.
    const maintenance::SupportArchiveResult archive = maintenance::WriteSupportArchive(
        dir.filePath(QStringLiteral("program")), { sales }, QDateTime::currentDateTime(), [&](int percent) {
            if (percent >= 30 && snapshotTime == 0) {
                snapshotTime = Seconds(timer);
            }
        });
    const double archiveTime = Seconds(timer);
    const double archiveCpu = CpuSeconds(RUSAGE_SELF) - archiveCpuStart;
    // The rate is taken over wall time. For example, 300 MB in 12 s gives 25 MB/s, a ratio of 0.83
    // against 30.
    const double rate = salesMbReal / archiveTime;
    std::printf("support archive of %.1f MB (%s, archive %.1f MB)\n", salesMbReal,
        archive.ok() ? "ok" : "FAILED", double(QFileInfo(archive.archive).size()) / 1e6);
    std::printf("  archive           %8.2f s = %.1f MB/s (target 30 MB/s: ratio %.2f)\n", archiveTime, rate,
        rate / 30.0);
    std::printf("  of which snapshot %8.2f s, zip %.2f s\n", snapshotTime, archiveTime - snapshotTime);
    std::printf("  ref. gzip -6      %8.2f s = %.1f MB/s   ratio archive/gzip time %.2f\n", gzipTime,
        salesMbReal / gzipTime, archiveTime / gzipTime);
    std::printf("  ref. file copy    %8.2f s = %.1f MB/s   ratio archive/copy time %.1f\n", copyTime,
        salesMbReal / copyTime, archiveTime / copyTime);
    // On a busy machine the CPU time is the work itself, the wall time includes the waiting.
    std::printf("  CPU time: archive %.2f s = %.1f MB/s, gzip -6 %.2f s = %.1f MB/s, ratio %.2f\n",
        archiveCpu, salesMbReal / archiveCpu, gzipCpu, salesMbReal / gzipCpu, archiveCpu / gzipCpu);
    // Exits with 0 only when both the article import check and the archive succeeded.
    return importOk && archive.ok() ? 0 : 1;
}
