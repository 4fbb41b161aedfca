// The article block of 100,000 D05 articles (about 600,000 records) against merely
// reading the same rows through the engine, in the same run: through its bulk-read
// cursor (the reference of the target) and through the record set.

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "transfer/ArticleRecords.h"
#include "transfer/RecordOutput.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../common/Ratios.h"

using namespace kavrel;

namespace {

constexpr int kArticles = 100000;
// Every row is written with F31 = 0, so this query returns all 100000 rows in F1 order.
const char* const kQuery = "select * from D05 where F31=0 order by  +F1";

// Builds the database once, on the first instance() call, which main makes before the benchmarks
// so the setup falls outside their timings. It reuses the 32-column D05 layout and fills it row by
// row through a dynaset inside one transaction.
class Fixture
{
public:
    static Fixture& instance()
    {
        static Fixture f;
        return f;
    }
    datastore::Database& db() { return *m_db; }

private:
    Fixture()
    {
        m_db = datastore::Database::create(m_dir.filePath("bench.db"));
        QList<datastore::ColumnDef> columns;
        for (int i = 1; i <= 31; ++i) {
            datastore::ColumnDef c;
            c.name = QStringLiteral("F%1").arg(i);
            const bool text = i == 2 || i == 3 || i == 13 || i == 14 || (i >= 15 && i <= 25);
            c.type = text
                ? (i == 25 ? datastore::ColumnType::Memo : datastore::ColumnType::Text)
                : (i == 4 || i == 27 ? datastore::ColumnType::Currency : datastore::ColumnType::Long);
            columns << c;
        }
        datastore::ColumnDef update;
        update.name = QStringLiteral("Update");
        update.type = datastore::ColumnType::Integer;
        columns << update;
        m_db->createTable("D05", columns);
        datastore::Transaction t(*m_db);
        auto rs = m_db->openRecordset("D05", datastore::RecordsetType::Dynaset);
        for (int n = 1; n <= kArticles; ++n) {
            rs->addNew();
            rs->setValue("F1", n);
            rs->setValue("F2", QStringLiteral("Artikel %1").arg(n));
            rs->setValue("F3", QStringLiteral("Vollkornbrötchen"));
            rs->setValue("F4", 1.99 + n % 100);
            rs->setValue("F5", 1);
            rs->setValue("F7", n % 1000);
            rs->setValue("F10", 250);
            rs->setValue("F13", QStringLiteral("5"));
            rs->setValue("F15", QStringLiteral("Zutaten: Mehl, Wasser"));
            rs->setValue("F16", QStringLiteral("Salz"));
            rs->setValue("F25", QStringLiteral("Frisch gebacken.\r\nOhne Konservierungsstoffe."));
            rs->setValue("F27", 0.5);
            rs->setValue("F31", 0);
            rs->setValue("Update", 1);
            rs->update();
        }
        t.commit();
    }
    QTemporaryDir m_dir;
    std::unique_ptr<datastore::Database> m_db;
};

// Counts records and their bytes and keeps nothing, so only the building of the block is measured.
class CountingSink : public transfer::RecordSink
{
public:
    void addRecord(const QByteArray& record) override
    {
        ++records;
        bytes += record.size();
    }
    qint64 records = 0;
    qint64 bytes = 0;
};

// Reads each cell through value(i). DoNotOptimize keeps the reads from being optimised away. The
// cell count is rows times fields, for example 100000 × 32 = 3,200,000.
void ReadRows(benchmark::State& state)
{
    auto& db = Fixture::instance().db();
    for (auto _ : state) {
        auto rs = db.openRecordset(kQuery, datastore::RecordsetType::Snapshot);
        qint64 cells = 0;
        for (; !rs->eof(); rs->moveNext()) {
            for (int i = 0; i < rs->fieldCount(); ++i) {
                benchmark::DoNotOptimize(rs->value(i));
                ++cells;
            }
        }
        state.counters["cells"] = double(cells);
    }
}

// Reads each cell by its kind and adds it into `sink`, so none of the reads can be dropped. Any
// kind other than integer, real or null is read as text.
void ReadRowsCursor(benchmark::State& state)
{
    auto& db = Fixture::instance().db();
    for (auto _ : state) {
        auto rs = db.openRecordset(kQuery, datastore::RecordsetType::Snapshot);
        auto cursor = rs->openCursor();
        qint64 cells = 0;
        qint64 sink = 0;
        const int fields = cursor->columnCount();
        while (cursor->next()) {
            for (int i = 0; i < fields; ++i) {
                switch (cursor->kind(i)) {
                case datastore::CellKind::Integer:
                    sink += cursor->integer(i);
                    break;
                case datastore::CellKind::Real:
                    sink += qint64(cursor->real(i));
                    break;
                case datastore::CellKind::Null:
                    break;
                default:
                    sink += cursor->text(i).size();
                    break;
                }
                ++cells;
            }
        }
        benchmark::DoNotOptimize(sink);
        state.counters["cells"] = double(cells);
    }
}

void BuildArticleBlock(benchmark::State& state)
{
    auto& db = Fixture::instance().db();
    for (auto _ : state) {
        // The record set is opened inside the loop here, as in both read benchmarks, so every
        // timing includes running the query.
        auto rs = db.openRecordset(kQuery, datastore::RecordsetType::Snapshot);
        transfer::BuildContext ctx;
        CountingSink sink;
        transfer::OutputD05(*rs, ctx, sink);
        state.counters["records"] = double(sink.records);
    }
}

} // namespace

// Iteration counts are fixed, so each run does the same amount of work.
BENCHMARK(ReadRowsCursor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BuildArticleBlock)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ReadRows)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture::instance();
    // Each entry names a benchmark, its reference and a number. The first entry sets the block
    // build against the cursor read with 1.5.
    kavrel::bench::RatioReporter reporter({
        { "BuildArticleBlock", "ReadRowsCursor", 1.5 },
        { "BuildArticleBlock", "ReadRows", 0 },
        { "ReadRows", "ReadRowsCursor", 0 },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
