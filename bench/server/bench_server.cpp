// The shared databases on a PostgreSQL server (over the loopback) beside the
// embedded files, 100,000 articles each: the article grid's first rows, the
// export's full read of the article table through the bulk-read cursor, and as
// the reference for that read the server's own copy (`psql -c "\copy (select ...)
// to FILE"`). Starts a throw-away server (needs the postgresql package).
//
//   bench_server [rows] [repetitions]

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/RowCursor.h"
#include "shell/AppState.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/GridModel.h"
#include "support/PgServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kavrel;

namespace {

// Creates table from the column and index definitions read from file. When rows is true, it also
// copies the file's rows in one transaction through one prepared insert, with column names in
// brackets.
void loadTable(datastore::Database& db, const QString& file, const QString& table, bool rows)
{
    const datastore::TableSource src = datastore::ReadTableSource(file);
    db.createTable(table, src.columns, src.indexes);
    if (!rows)
        return;
    QStringList marks;
    QStringList names;
    for (const auto& c : src.columns) {
        marks.append(QStringLiteral("?"));
        names.append(QStringLiteral("[") + c.name + QStringLiteral("]"));
    }
    datastore::Transaction t(db);
    auto insert
        = db.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                         .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    for (const QVariantList& r : src.rows)
        insert->execute(r);
    t.commit();
}

// For x = 26 this writes F4 2.6, F5 2, F6 2, F7 26, F10 -1 (26 is a multiple of 13), F14
// "0000000000026" (13 digits, zero-padded), F31 0 and Update 0.
void fillArticles(datastore::Database& db, int rows)
{
    datastore::Transaction t(db);
    auto insert
        = db.prepare(QStringLiteral("insert into D05 (F1, F2, F3, F4, F5, F6, F7, F10, F14, F31, [Update]) "
                                    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int x = 1; x <= rows; ++x)
        insert->execute({ x, QStringLiteral("Artikel %1").arg(x), QStringLiteral("Zeile 2"),
            (x % 1000) / 10.0, x % 3, 1 + x % 5, x % 100, x % 13 == 0 ? -1 : 0,
            QStringLiteral("%1").arg(x, 13, 10, QLatin1Char('0')), x % 2, x % 17 == 0 ? -1 : 0 });
    t.commit();
}

// Takes a copy, so the caller's order is kept. For an even count it returns the upper middle
// value, for example index 2 of 4. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// grid and read are medians in ms. cells is the count from the last repetition only.
struct Figures
{
    double grid = 0;
    double read = 0;
    qint64 cells = 0;
};

// Each repetition builds a new grid and shows it before the timer starts, and processes the
// pending events. The first figure therefore covers column setup, bind and the first repaint, but
// not creating the window.
Figures measure(datastore::Database& data, datastore::Database& sys, int reps)
{
    std::vector<double> first, read;
    qint64 cells = 0;
    for (int rep = 0; rep < reps; ++rep) {
        shell::GridEX grid;
        grid.resize(1200, 800);
        grid.show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        shell::GridFieldOptions options;
        options.valueDb = &data;
        const QString list = grid.setColumnsFromField(sys, QStringLiteral("D05"), options);
        grid.bind(data, QStringLiteral("select ") + list + QStringLiteral(" from D05 order by +F1"));
        grid.view()->viewport()->repaint();
        QCoreApplication::processEvents();
        first.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        auto cursor = data.openCursor(QStringLiteral("select * from D05 order by F1"));
        qint64 bytes = 0;
        // Reset on every repetition, so the returned count describes one full read of D05.
        cells = 0;
        // Each cell is converted to text and its size added, so the cursor has to deliver every
        // value rather than just step over the rows.
        while (cursor->next()) {
            for (int c = 0; c < cursor->columnCount(); ++c) {
                bytes += cursor->text(c).size();
                ++cells;
            }
        }
        read.push_back(t.nsecsElapsed() / 1e6);
        if (bytes == 0)
            std::printf("(no bytes read)\n");
    }
    return { median(first), median(read), cells };
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Defaults: 100,000 articles and 5 repetitions.
    const int rows = argc > 1 ? atoi(argv[1]) : 100000;
    const int reps = argc > 2 ? atoi(argv[2]) : 5;
    // KAVREL_SOURCE_DIR locates the TSV files that define the field, D051, D13 and D05 tables.
    const QString src = QStringLiteral(KAVREL_SOURCE_DIR);

    testsupport::PgServer server;
    if (!server.start()) {
        std::printf("no server: %s\n", qPrintable(server.error()));
        return 1;
    }
    QTemporaryDir dir;
    shell::AppState state;
    state.makeCurrent();

    // The order matters, because the report below reads figures[0] as the files and figures[1] as
    // the server.
    const QStringList engines = { QStringLiteral("files"), QStringLiteral("server") };
    std::vector<Figures> figures;
    for (const QString& engine : engines) {
        const bool onServer = engine == QLatin1String("server");
        // On the server a database is addressed by the connection and the file's base name
        // (kavrdat, kavrsys). For files it is a path in the temporary directory.
        auto where = [&](const QString& file) {
            return onServer ? datastore::Database::serverLocation(
                       server.tcpConnection(), QFileInfo(file).completeBaseName())
                            : dir.filePath(file);
        };
        auto data = datastore::Database::create(where(QStringLiteral("kavrdat.db")));
        auto sys = datastore::Database::create(where(QStringLiteral("kavrsys.db")));
        loadTable(*sys, src + QStringLiteral("/data/system/field.tsv"), QStringLiteral("field"), true);
        loadTable(*data, src + QStringLiteral("/data/master/D051.tsv"), QStringLiteral("D051"), true);
        loadTable(*data, src + QStringLiteral("/data/master/D13.tsv"), QStringLiteral("D13"), true);
        // D05 gets only its structure from the TSV, because fillArticles writes its rows.
        loadTable(*data, src + QStringLiteral("/data/master/D05.tsv"), QStringLiteral("D05"), false);
        QElapsedTimer fill;
        fill.start();
        fillArticles(*data, rows);
        // The row count is read back from D05, so it shows what actually arrived, not the number
        // requested.
        std::printf("%-7s %d articles written in %.0f ms\n", qPrintable(engine),
            data->scalar(QStringLiteral("select count(*) from D05")).toInt(), fill.nsecsElapsed() / 1e6);
        figures.push_back(measure(*data, *sys, reps));
    }

    // the server's own copy of the same rows, as the export's reference
    std::vector<double> copies;
    for (int rep = 0; rep < reps; ++rep) {
        QElapsedTimer t;
        t.start();
        QProcess psql;
        psql.start(server.binDir() + QStringLiteral("/psql"),
            { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), server.tcpConnection(),
                QStringLiteral("-c"),
                QStringLiteral("\\copy (select * from kavrdat.d05 order by f1) to '%1'")
                    .arg(dir.filePath(QStringLiteral("copy.txt"))) });
        // The measured time includes starting psql. -X skips the user's psqlrc, so local settings
        // do not change the copy.
        psql.waitForFinished(120000);
        copies.push_back(t.nsecsElapsed() / 1e6);
        if (psql.exitCode() != 0)
            std::printf("psql: %s\n", psql.readAllStandardError().constData());
    }
    const double copy = median(copies);

    const Figures& f = figures[0];
    const Figures& s = figures[1];
    std::printf(
        "\n%-34s %10s %10s %8s  %s\n", "figure (median of runs)", "files ms", "server ms", "ratio", "target");
    std::printf("%-34s %10.1f %10.1f %8.2f  server < 300 ms: %s\n", "article grid, first rows shown", f.grid,
        s.grid, s.grid / f.grid, s.grid < 300 ? "met" : "not met");
    std::printf("%-34s %10.1f %10.1f %8.2f  (%lld cells)\n", "export read of D05 (cursor)", f.read, s.read,
        s.read / f.read, static_cast<long long>(s.cells));
    std::printf("%-34s %10s %10.1f %8s\n", "psql \\copy of the same rows", "", copy, "");
    // The export target compares the cursor read on the server with psql's own copy of the same
    // ordered rows. Reaching it changes only the printed verdict; the exit code stays 0.
    std::printf("%-34s %10s %10s %8.2f  <= 2: %s\n", "export read / psql \\copy", "", "", s.read / copy,
        s.read / copy <= 2 ? "met" : "not met");
    return 0;
}
