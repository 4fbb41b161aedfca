// Walking a large snapshot field by field through the record set, against the
// same walk with a plain forward-only QSqlQuery on the same file.

#include "datastore/Database.h"
#include "datastore/Recordset.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavrel::datastore;

namespace {

constexpr int Rows = 100000;
constexpr int Columns = 35;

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
        Transaction tx(*db);
        for (int r = 0; r < Rows; ++r) {
            QVariantList values;
            for (int c = 0; c < Columns; ++c) {
                switch (c % 4) {
                case 0:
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
    auto db = Database::open(benchFile());
    for (auto _ : state) {
        auto rs
            = db->openRecordset(QStringLiteral("select * from D05 order by +F1"), RecordsetType::Snapshot);
        qint64 n = 0;
        const int fields = rs->fieldCount();
        while (!rs->eof()) {
            for (int f = 0; f < fields; ++f) {
                const QVariant v = rs->value(f);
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
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-direct"));
        c.setDatabaseName(path);
        c.open();
    }
    {
        QSqlDatabase c = QSqlDatabase::database(QStringLiteral("bench-direct"));
        for (auto _ : state) {
            QSqlQuery q(c);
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

} // namespace

BENCHMARK(walkQuery)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(walkRecordset)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
