// Import of the export of 100,000 articles against exporting and merely reading
// the same file, and the support archive of a large sales database against a
// plain copy of it. Each figure is printed beside its references of the same run.
//
//   bench_import [articles] [sales MB]

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "maintenance/ImportData.h"
#include "maintenance/SupportArchive.h"
#include "transfer/ArticleRecords.h"
#include "transfer/RecordOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

using namespace kavrel;

namespace {

class FileSink : public transfer::RecordSink
{
public:
    explicit FileSink(QFile& file)
        : m_file(file)
    {
    }
    void addRecord(const QByteArray& record) override
    {
        m_file.write(record);
        ++records;
    }
    qint64 records = 0;

private:
    QFile& m_file;
};

void CreateArticles(datastore::Database& db, int count)
{
    QList<datastore::ColumnDef> columns;
    for (int i = 1; i <= 31; ++i) {
        datastore::ColumnDef c;
        c.name = QStringLiteral("F%1").arg(i);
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
        insert->execute({ n, QStringLiteral("Artikel %1").arg(n), 1.99 + n % 100, n % 80, text });
    }
    t.commit();
}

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
        db->commit();
        db->beginTransaction();
    }
    db->commit();
}

/// CPU seconds (user and system) of this process, or of its finished children.
double CpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int articles = argc > 1 ? std::atoi(argv[1]) : 100000;
    const qint64 salesMb = argc > 2 ? std::atoll(argv[2]) : 300;
    QTemporaryDir dir;

    // --- import
    bool importOk = true;
    if (articles > 0) {
        auto source = datastore::Database::create(dir.filePath(QStringLiteral("source.db")));
        CreateArticles(*source, articles);
        const QString file = dir.filePath(QStringLiteral("articles.dat"));
        QElapsedTimer timer;
        timer.start();
        qint64 records = 0;
        {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            FileSink sink(out);
            transfer::BuildContext ctx;
            auto rs = source->openRecordset(
                QStringLiteral("select * from D05 order by +F1"), datastore::RecordsetType::Snapshot);
            transfer::OutputD05(*rs, ctx, sink);
            records = sink.records;
        }
        const double exportTime = Seconds(timer);

        timer.restart();
        qint64 lines = 0;
        {
            QFile in(file);
            in.open(QIODevice::ReadOnly);
            QByteArray block;
            while (!(block = in.read(4 << 20)).isEmpty()) {
                for (const char* p = block.constData(); (p = static_cast<const char*>(std::memchr(p, '\n',
                                                             size_t(block.constData() + block.size() - p))));
                     ++p) {
                    ++lines;
                }
            }
        }
        const double readTime = Seconds(timer);

        source->execute(QStringLiteral("delete * from D05"));
        maintenance::ImportOptions options;
        QElapsedTimer sinceProgress;
        qint64 longestGap = 0;
        int calls = 0;
        options.progress = [&](int) {
            if (calls++ > 0) {
                longestGap = qMax(longestGap, sinceProgress.elapsed());
            }
            sinceProgress.restart();
        };
        sinceProgress.start();
        timer.restart();
        const maintenance::ImportSummary summary
            = maintenance::ImportFile(*source, file, { QStringLiteral("D05") }, options);
        const double importTime = Seconds(timer);
        importOk = summary.exitCode() == 0;
        const double mb = double(QFileInfo(file).size()) / 1e6;
        std::printf("import of %d articles (%lld records, %.1f MB, %d written, exit %d)\n", articles, records,
            mb, summary.tables.value(0).written, summary.exitCode());
        std::printf(
            "  import            %8.2f s   (target 10 s: ratio %.2f)\n", importTime, importTime / 10.0);
        std::printf(
            "  ref. export       %8.2f s   ratio import/export %.2f\n", exportTime, importTime / exportTime);
        std::printf("  ref. read file    %8.2f s   ratio import/read   %.1f (%lld lines)\n", readTime,
            importTime / readTime, lines);
        std::printf("  longest progress gap %lld ms (target 500 ms: ratio %.2f), %d updates\n", longestGap,
            double(longestGap) / 500.0, calls);
        source.reset();
    }

    // --- support archive
    const QString sales = dir.filePath(QStringLiteral("kavrums.db"));
    CreateSales(sales, salesMb);
    const double salesMbReal = double(QFileInfo(sales).size()) / 1e6;
    QElapsedTimer timer;
    timer.start();
    QFile::copy(sales, dir.filePath(QStringLiteral("copy.db")));
    const double copyTime = Seconds(timer);
    QFile::remove(dir.filePath(QStringLiteral("copy.db")));
    // deflate level 6 of the same file by gzip: the compression alone, under the same load
    timer.restart();
    const double childCpu = CpuSeconds(RUSAGE_CHILDREN);
    QProcess gzip;
    gzip.setStandardOutputFile(QProcess::nullDevice());
    gzip.start(QStringLiteral("gzip"), { QStringLiteral("-6"), QStringLiteral("-c"), sales });
    gzip.waitForFinished(-1);
    const double gzipTime = Seconds(timer);
    const double gzipCpu = CpuSeconds(RUSAGE_CHILDREN) - childCpu;
    timer.restart();
    const double archiveCpuStart = CpuSeconds(RUSAGE_SELF);
    double snapshotTime = 0;
    const maintenance::SupportArchiveResult archive = maintenance::WriteSupportArchive(
        dir.filePath(QStringLiteral("program")), { sales }, QDateTime::currentDateTime(), [&](int percent) {
            if (percent >= 30 && snapshotTime == 0) {
                snapshotTime = Seconds(timer);
            }
        });
    const double archiveTime = Seconds(timer);
    const double archiveCpu = CpuSeconds(RUSAGE_SELF) - archiveCpuStart;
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
    return importOk && archive.ok() ? 0 : 1;
}
