// The overview browser over 100,000 articles: time to the first rows of the article
// grid, time of a quick search by number and by name, and the memory of the process.
// Run with QT_QPA_PLATFORM=offscreen; the limits are 300 ms, 200 ms and 300 MB.

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "editing/gui/frmConsole.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "shell/gui/GridEX.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

using namespace kavrel;

namespace {

// The articles written into D05 before the timings.
constexpr int Articles = 100000;
constexpr int Runs = 5;

// VmHWM in /proc/self/status is the process's peak resident size in kB. The function returns 0
// when the file or the line is missing.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// Sorts a copy of the values. With Runs = 5 the median is index 2, the middle of the five times.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

template <typename F> double measure(F&& step)
{
    QList<double> times;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        // Inside the timed span, so the layout and paint that the step queued count toward its
        // time.
        QCoreApplication::processEvents(); // the rows are on the screen
        times.append(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    // An existing QT_QPA_PLATFORM is kept; only an empty one becomes offscreen.
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("program"));
    const QString data = root.filePath(QStringLiteral("data")) + QLatin1Char('/');
    QDir().mkpath(program);
    QDir().mkpath(data);
    const QString shipped = root.filePath(QStringLiteral("shipped"));
    // The shipped databases are built from the source tree's data folder, and the fresh data
    // folder is laid out from them.
    datastore::BuildShippedDatabases(
        QStringLiteral(KAVREL_SOURCE_DIR_DEFAULT) + QStringLiteral("/data"), shipped);
    datastore::LayOutDataFolder(data, program, false, shipped);

    shell::AppState state;
    state.makeCurrent();
    state.programPath = program;
    state.computerName = QStringLiteral("bench");
    state.settings.dataPath = data;
    state.settings.dataPathValid = true;
    shell::DeriveDatabasePaths(state);
    shell::OpenDatabases(state);
    {
        auto& db = *state.dbs.data;
        // All 100,000 inserts run in this one transaction and are committed together at its end.
        datastore::Transaction tx(db);
        db.execute(QStringLiteral("delete * from D05"));
        for (int n = 1; n <= Articles; ++n) {
            // For n = 54321 the row gets F2 "Artikel 54321 Wurst", F4 543.21, F5 1, F6 5, and F14
            // "400" followed by n padded to nine digits, "400000054321".
            db.execute(
                QStringLiteral("insert into D05 (F1, F2, F3, F4, F5, F6, F14) values (?, ?, ?, ?, ?, ?, ?)"),
                { n, QStringLiteral("Artikel %1 Wurst").arg(n), QStringLiteral("Zeile zwei %1").arg(n),
                    n * 0.01, n % 2, n % 7, QStringLiteral("400%1").arg(n, 9, 10, QLatin1Char('0')) });
        }
        tx.commit();
    }

    editing::frmConsole console(state);
    console.resize(1280, 900);
    console.show();
    QCoreApplication::processEvents();

    const double grid = measure([&] { console.LoadGrid(QStringLiteral("D05"), QString(), 2); });
    // The row counts are printed beside the times, so that a fast result can be checked for having
    // found rows.
    const int shown = console.grid()->rowCount();
    const double byNumber = measure([&] { console.ShowSearch(QStringLiteral("54321")); });
    const int numberRows = console.grid()->rowCount();
    const double byName = measure([&] { console.ShowSearch(QStringLiteral("Artikel 9999")); });
    const int nameRows = console.grid()->rowCount();
    // scrolling to the end reads the rows the way a user paging down would
    console.LoadGrid(QStringLiteral("D05"), QString(), 2);
    // Done after the timings. The peak memory read next includes the rows read while going to the
    // last one.
    console.grid()->setCurrentRow(console.grid()->rowCount() - 1);
    QCoreApplication::processEvents();
    // Integer division, so 250000 kB gives 244 MB.
    const long memoryMb = residentKb() / 1024;

    QTextStream out(stdout);
    out << "article grid, first rows:   " << grid << " ms (limit 300), " << shown << " rows\n";
    out << "quick search by number:     " << byNumber << " ms (limit 200), " << numberRows << " rows\n";
    out << "quick search by name:       " << byName << " ms (limit 200), " << nameRows << " rows\n";
    out << "peak memory:                " << memoryMb << " MB (limit 300)\n";
    // Each limit is strict, so a time of exactly 300 ms is over it.
    const bool ok = grid < 300 && byNumber < 200 && byName < 200 && memoryMb < 300;
    out << (ok ? "within the limits\n" : "OVER A LIMIT\n");
    state.dbs.closeAll();
    // The exit status is 1 when any figure is over its limit.
    return ok ? 0 : 1;
}
