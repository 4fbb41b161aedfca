// Walking a large snapshot cell by cell: through the record set, through the
// engine's bulk-read cursor and through a plain forward-only QSqlQuery, each
// against SQLite's C API walking the same rows in the same run.

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"

#include "../common/Ratios.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace kavrel::datastore;

namespace {

constexpr int Rows = 100000;
constexpr int Columns = 35;

// Builds the benchmark file once per process. The function-local statics mean only the first call,
// made from main before any benchmark runs, creates and fills the table. Later calls return the
// same path, and the static QTemporaryDir keeps the directory until exit.
QString benchFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.path() + QStringLiteral("/bench.db");
        auto db = Database::create(p);
        QList<ColumnDef> cols;
        for (int c = 0; c < Columns; ++c) {
            ColumnDef def;
            def.name = QStringLiteral("F%1").arg(c + 1);
            // Column types cycle with c % 4: Long, Text of size 50, Double, then DateTime for c ==
            // 3 only and Currency for every later fourth column (c = 7, 11, …).
            switch (c % 4) {
            case 0:
                def.type = ColumnType::Long;
                break;
            case 1:
                def.type = ColumnType::Text;
                def.size = 50;
                break;
            case 2:
                def.type = ColumnType::Double;
                break;
            default:
                def.type = c == 3 ? ColumnType::DateTime : ColumnType::Currency;
                break;
            }
            cols.append(def);
        }
        db->createTable(QStringLiteral("D05"), cols);
        QStringList marks;
        for (int c = 0; c < Columns; ++c)
            marks.append(QStringLiteral("?"));
        // All the inserts run inside one transaction that is committed after the last row, so the
        // rows go in with a single commit rather than one per statement.
        Transaction tx(*db);
        for (int r = 0; r < Rows; ++r) {
            QVariantList values;
            for (int c = 0; c < Columns; ++c) {
                switch (c % 4) {
                case 0:
                    // Values follow the same c % 4 cycle as the types; row 2, column 0 gets 2 * 35
                    // + 0 = 70, and the date column cycles through 365 consecutive days with r %
                    // 365.
                    values.append(r * Columns + c);
                    break;
                case 1:
                    values.append(QStringLiteral("Article %1 %2").arg(r).arg(c));
                    break;
                case 2:
                    values.append(r * 0.5 + c);
                    break;
                default:
                    values.append(c == 3 ? QVariant(QDate(2024, 1, 1).addDays(r % 365)) : QVariant(r * 0.01));
                    break;
                }
            }
            db->execute(
                QStringLiteral("insert into D05 values (%1)").arg(marks.join(QLatin1Char(','))), values);
        }
        tx.commit();
        return p;
    }();
    return path;
}

void walkRecordset(benchmark::State& state)
{
    // The connection is opened once, outside the loop, so each timed iteration covers only opening
    // the snapshot and walking it.
    auto db = Database::open(benchFile());
    for (auto _ : state) {
        auto rs
            = db->openRecordset(QStringLiteral("select * from D05 order by +F1"), RecordsetType::Snapshot);
        qint64 n = 0;
        const int fields = rs->fieldCount();
        while (!rs->eof()) {
            for (int f = 0; f < fields; ++f) {
                const QVariant v = rs->value(f);
                // Counts only valid variants, so the count check after the walk fails if any cell
                // comes back as an invalid QVariant.
                n += v.isValid();
            }
            rs->moveNext();
        }
        benchmark::DoNotOptimize(n);
        if (n != qint64(Rows) * Columns)
            state.SkipWithError("wrong count");
    }
}

void walkQuery(benchmark::State& state)
{
    const QString path = benchFile();
    {
        // The named connection is added and opened in its own scope. The QSqlDatabase handles go
        // out of scope before removeDatabase at the end, because Qt warns when a connection is
        // removed while handles to it still exist.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-direct"));
        c.setDatabaseName(path);
        c.open();
    }
    {
        QSqlDatabase c = QSqlDatabase::database(QStringLiteral("bench-direct"));
        for (auto _ : state) {
            QSqlQuery q(c);
            // Forward-only spares the driver from keeping rows for backward navigation.
            q.setForwardOnly(true);
            q.exec(QStringLiteral("SELECT * FROM D05 ORDER BY F1"));
            qint64 n = 0;
            const int fields = Columns;
            while (q.next()) {
                for (int f = 0; f < fields; ++f) {
                    const QVariant v = q.value(f);
                    n += v.isValid();
                }
            }
            benchmark::DoNotOptimize(n);
            if (n != qint64(Rows) * Columns)
                state.SkipWithError("wrong count");
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-direct"));
}

// Reads each cell by its kind, without building a QVariant, mirroring walkCApi case for case. The
// sink sums integers, truncated reals and text byte lengths so the reads are not optimised away. n
// counts every cell, nulls included, against Rows * Columns.
void walkCursor(benchmark::State& state)
{
    auto db = Database::open(benchFile());
    for (auto _ : state) {
        auto cursor = db->openCursor(QStringLiteral("select * from D05 order by +F1"));
        qint64 n = 0;
        qint64 sink = 0;
        const int fields = cursor->columnCount();
        while (cursor->next()) {
            for (int f = 0; f < fields; ++f) {
                switch (cursor->kind(f)) {
                case CellKind::Integer:
                    sink += cursor->integer(f);
                    break;
                case CellKind::Real:
                    sink += qint64(cursor->real(f));
                    break;
                case CellKind::Null:
                    break;
                default:
                    sink += cursor->text(f).size();
                    break;
                }
                ++n;
            }
        }
        benchmark::DoNotOptimize(sink);
        if (n != qint64(Rows) * Columns)
            state.SkipWithError("wrong count");
    }
}

// The floor: SQLite's own API on its own connection, reading every cell by its type.
void walkCApi(benchmark::State& state)
{
    // Uses its own read-only connection, apart from the engine's, so the engine's connection setup
    // plays no part in the floor.
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(benchFile().toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        // Preparing inside the loop charges the prepare cost to each iteration, as the other walks
        // do when they open their query. The -1 length reads the SQL up to its terminating NUL.
        sqlite3_prepare_v2(handle, "SELECT * FROM D05 ORDER BY F1", -1, &stmt, nullptr);
        qint64 n = 0;
        qint64 sink = 0;
        const int fields = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int f = 0; f < fields; ++f) {
                switch (sqlite3_column_type(stmt, f)) {
                case SQLITE_INTEGER:
                    sink += sqlite3_column_int64(stmt, f);
                    break;
                case SQLITE_FLOAT:
                    sink += qint64(sqlite3_column_double(stmt, f));
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    // Calling sqlite3_column_text before sqlite3_column_bytes makes the byte count
                    // that of the UTF-8 text.
                    sqlite3_column_text(stmt, f);
                    sink += sqlite3_column_bytes(stmt, f);
                    break;
                }
                ++n;
            }
        }
        // Finalizing the statement releases it before the next iteration prepares a new one.
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sink);
        if (n != qint64(Rows) * Columns)
            state.SkipWithError("wrong count");
    }
    sqlite3_close(handle);
}

} // namespace

// Iteration counts are fixed: five for the two faster walks, three for the QtSql and record set
// walks.
BENCHMARK(walkCApi)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(walkCursor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(walkQuery)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(walkRecordset)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Building the file here keeps its cost out of the first benchmark's timing.
    benchFile();
    // Each entry names a benchmark, its reference and a limit. walkCursor is held to 1.3 times
    // walkCApi, while the other two get 0, as the label bench does for figures it prints only for
    // comparison.
    kavrel::bench::RatioReporter reporter({
        { "walkCursor", "walkCApi", 1.3 },
        { "walkQuery", "walkCApi", 0 },
        { "walkRecordset", "walkCApi", 0 },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
