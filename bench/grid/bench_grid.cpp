// The article grid of the overview browser over 100,000 articles: columns from the
// shipped `field` rows of D05, value lists from D051 and D13, the statement the
// browser runs. Prints the time from binding to the first painted rows, the time
// of a header-click sort, of grouping and of a jump to the last row, and the
// process's resident memory. Runs offscreen unless a platform is given.
//
//   bench_grid [rows] [repetitions]

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "shell/AppState.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/GridModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kavrel;

namespace {

// Returns the resident set size in kB from the VmRSS line. For example, "VmRSS:   123456 kB"
// becomes "123456 kB" after mid and trimmed, and its first space-separated token gives 123456. It
// returns -1 if the file cannot be opened or has no such line.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Creates the table with the source's columns and indexes. With rows false only the schema is
// made, as for D05, which main fills afterwards with generated rows.
void loadTable(datastore::Database& db, const QString& file, const QString& table, bool rows)
{
    const datastore::TableSource src = datastore::ReadTableSource(file);
    db.createTable(table, src.columns, src.indexes);
    if (!rows)
        return;
    QStringList marks;
    for (int i = 0; i < src.columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    QStringList names;
    for (const auto& c : src.columns)
        names.append(QStringLiteral("[") + c.name + QStringLiteral("]"));
    datastore::Transaction t(db);
    for (const QVariantList& r : src.rows)
        db.execute(QStringLiteral("insert into %1 (%2) values (%3)")
                       .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
            r);
    t.commit();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // An empty vector, as with zero repetitions, gives 0 instead of indexing past the end.
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for non-numeric arguments; zero reps leaves every vector empty.
    const int rows = argc > 1 ? atoi(argv[1]) : 100000;
    const int reps = argc > 2 ? atoi(argv[2]) : 5;
    const QString src = QStringLiteral(KAVREL_SOURCE_DIR);

    QTemporaryDir dir;
    shell::AppState state;
    state.makeCurrent();
    auto data = datastore::Database::create(dir.filePath(QStringLiteral("kavrdat.db")));
    auto sys = datastore::Database::create(dir.filePath(QStringLiteral("kavrsys.db")));
    loadTable(*sys, src + QStringLiteral("/data/system/field.tsv"), QStringLiteral("field"), true);
    loadTable(*data, src + QStringLiteral("/data/master/D051.tsv"), QStringLiteral("D051"), true);
    loadTable(*data, src + QStringLiteral("/data/master/D13.tsv"), QStringLiteral("D13"), true);
    loadTable(*data, src + QStringLiteral("/data/master/D05.tsv"), QStringLiteral("D05"), false);
    {
        QSqlQuery q(QSqlDatabase::database(data->connectionName()));
        // A recursive CTE generates articles 1 to rows in a single statement on the engine's own
        // connection. For x = 26: F10 is true (26 % 13 = 0), F14 is "0000000000026", F6 is 1 + 26
        // % 5 = 2, F31 is 0 and Update is false.
        q.exec(QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
            "INSERT INTO D05 (F1, F2, F3, F4, F5, F6, F7, F10, F14, F31, [Update]) "
            "SELECT x, 'Artikel ' || x, 'Zeile 2', (x % 1000) / 10.0, x % 3, 1 + x % 5, x % 100, "
            "x % 13 = 0, printf('%013d', x), x % 2, x % 17 = 0 FROM c")
                   .arg(rows));
    }
    std::printf("articles: %d\n", int(data->scalar(QStringLiteral("select count(*) from D05")).toInt()));
    // Taken before any grid exists, so the final figure can be compared with it.
    const long baseKb = residentKb();

    std::vector<double> first, sort, group, last;
    int pages = 0;
    for (int rep = 0; rep < reps; ++rep) {
        // A new grid each repetition means every first-rows figure starts from an unbound grid.
        // processEvents lets the show finish before the timer starts.
        shell::GridEX grid;
        grid.resize(1200, 800);
        grid.show();
        QCoreApplication::processEvents();

        QElapsedTimer t;
        // The timer starts before the columns are set up, so the first-rows figure includes
        // reading the field rows as well as binding and painting.
        t.start();
        shell::GridFieldOptions options;
        options.valueDb = data.get();
        const QString list = grid.setColumnsFromField(*sys, QStringLiteral("D05"), options);
        grid.bind(*data, QStringLiteral("select ") + list + QStringLiteral(" from D05 order by +F1"));
        grid.view()->viewport()->repaint();
        QCoreApplication::processEvents();
        first.push_back(t.nsecsElapsed() / 1e6);
        // Only the last repetition's page count is kept for the report.
        pages = grid.findChild<shell::GridModel*>()->pagesFetched();

        t.restart();
        grid.headerClicked(1);
        grid.view()->viewport()->repaint();
        sort.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        grid.setGroupBy(QStringLiteral("F6"));
        grid.view()->viewport()->repaint();
        group.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        grid.setCurrentRow(grid.rowCount() - 1);
        grid.view()->viewport()->repaint();
        last.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf(
        "first rows shown:         %8.1f ms (median of %d; %d pages read)\n", median(first), reps, pages);
    std::printf("header click sort:        %8.1f ms\n", median(sort));
    std::printf("group by F6:              %8.1f ms\n", median(group));
    std::printf("jump to last row:         %8.1f ms\n", median(last));
    std::printf(
        "resident memory:          %8ld MB (%ld MB before the grids)\n", residentKb() / 1024, baseKb / 1024);
    return 0;
}
