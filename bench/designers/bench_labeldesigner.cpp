// The label designer on a master database with 100,000 articles, each figure
// beside a reference measured in the same run (bench/common/Ratios.h):
// - opening a format with 60 fields (eight of them logos) until it is drawn,
//   against the same window with an empty format (target 1.2 x);
// - one undo step and one zoom step until the label is drawn again, against a
//   frame of 16 ms (target 1 x: done within one frame);
// - a repaint of the whole label, for comparison.
// Run with QT_QPA_PLATFORM=offscreen.

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "designers/LabelFormat.h"
#include "designers/LogoData.h"
#include "designers/gui/LabelCanvas.h"
#include "designers/gui/frmLabel.h"
#include "shell/AppState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "../common/Ratios.h"

using namespace kavrel;

namespace {

/// Draws the label as the screen would (the offscreen window is never exposed,
/// so a repaint alone would draw nothing).
void drawn(designers::frmLabel& window)
{
    benchmark::DoNotOptimize(window.canvas()->grab());
}

constexpr int Articles = 100000;
constexpr int FullFormat = 30;
constexpr int EmptyFormat = 31;

class Fixture
{
public:
    static Fixture& instance()
    {
        static Fixture fixture;
        return fixture;
    }

    shell::AppState state;

    designers::frmLabel* openWindow(int format)
    {
        state.editRequest = QStringLiteral("D14;%1;;;;bench").arg(format);
        auto* window = new designers::frmLabel(state);
        window->resize(1400, 900);
        window->show();
        window->open(); // the opening timer's work, at once
        drawn(*window);
        return window;
    }

    /// The window the steps work in: format 30, opened once.
    designers::frmLabel& window()
    {
        if (!m_window) {
            m_window.reset(openWindow(FullFormat));
            m_window->FindItem(5);
        }
        return *m_window;
    }

    /// Windows go before the application does.
    void closeWindow() { m_window.reset(); }

private:
    Fixture()
    {
        state.makeCurrent();
        state.programPath = m_dir.path();
        state.computerName = QStringLiteral("bench");
        state.scaleModel = 3;
        const QString root = QStringLiteral(KAVREL_SOURCE_DIR_DEFAULT "/data/");
        datastore::BuildDatabase(
            root + QStringLiteral("system"), m_dir.filePath(QStringLiteral("kavrsys.db")));
        datastore::BuildDatabase(
            root + QStringLiteral("master"), m_dir.filePath(QStringLiteral("kavrdat.db")));
        state.dbs.sys.path = m_dir.filePath(QStringLiteral("kavrsys.db"));
        state.dbs.data.path = m_dir.filePath(QStringLiteral("kavrdat.db"));
        state.dbs.sys.openWith();
        state.dbs.data.openWith();
        datastore::Database& data = *state.dbs.data;

        datastore::Transaction transaction(data);
        auto insert
            = data.prepare(QStringLiteral("insert into D05 (F1, F2, F31, Update) values (?, ?, 0, 0)"));
        for (int n = 1; n <= Articles; ++n) {
            insert->execute({ n, QStringLiteral("Artikel %1").arg(n) });
        }
        // ten logos of 400 x 200 dots and a format with 60 fields, eight of them logos
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(Qt::white);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 400; x += 3) {
                picture.setPixel(x, y, (x * y) % 7 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        }
        const QByteArray logo = designers::EncodeLogoBitmap(picture);
        for (int n = 11; n <= 20; ++n) {
            designers::StoreLogo(data, n, logo, 400, 200);
        }
        const int logoFields[] = { 44, 302, 303, 304, 305, 306, 307, 308 };
        int field = 0;
        for (const int n : logoFields) {
            data.execute(
                QStringLiteral("insert into D16 (F1, F2, F4, F5, F6, F7, F8) values (?, ?, ?, ?, 0, ?, 1)"),
                { FullFormat, n, 4 * field, 12 * field, 11 + field });
            ++field;
        }
        for (int n = 1; field < 60; ++n) {
            const designers::FieldClass cls = designers::FieldClassOf(n);
            if (cls != designers::FieldClass::Text && cls != designers::FieldClass::Barcode) {
                continue;
            }
            data.execute(
                QStringLiteral("insert into D16 (F1, F2, F4, F5, F6, F7, F8) values (?, ?, ?, ?, ?, ?, 1)"),
                { FullFormat, n, (7 * field) % 300, (11 * field) % 500, field % 2, field % 30 });
            ++field;
        }
        transaction.commit();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<designers::frmLabel> m_window;
};

void OpenEmptyFormat(benchmark::State& state)
{
    for (auto _ : state) {
        delete Fixture::instance().openWindow(EmptyFormat);
    }
}

void OpenSixtyFields(benchmark::State& state)
{
    for (auto _ : state) {
        delete Fixture::instance().openWindow(FullFormat);
    }
}

void RepaintLabel(benchmark::State& state)
{
    designers::frmLabel& window = Fixture::instance().window();
    for (auto _ : state) {
        drawn(window);
    }
}

void UndoStep(benchmark::State& state)
{
    designers::frmLabel& window = Fixture::instance().window();
    designers::LabelCanvas* canvas = window.canvas();
    canvas->setFocus();
    for (auto _ : state) {
        state.PauseTiming();
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(canvas, &right);
        state.ResumeTiming();
        window.undo();
        drawn(window);
    }
    if (window.undoSteps() != 0) {
        state.SkipWithError("the change was not undone");
    }
}

void ZoomStep(benchmark::State& state)
{
    designers::frmLabel& window = Fixture::instance().window();
    bool in = true;
    for (auto _ : state) {
        window.zoomBy(in ? 1.25 : 0.8);
        drawn(window);
        in = !in;
    }
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

/// The reference of the steps: one frame of a 60 Hz screen, 16 ms of this
/// thread's CPU time (on a shared machine its wall time is longer, as the
/// steps' is).
void Frame16ms(benchmark::State& state)
{
    for (auto _ : state) {
        const double start = threadCpuMs();
        while (threadCpuMs() - start < 16.0) { }
    }
}

void ReadEmptyFormat(benchmark::State& state)
{
    shell::AppState& s = Fixture::instance().state;
    for (auto _ : state) {
        benchmark::DoNotOptimize(designers::LoadLabelFormat(*s.dbs.data, *s.dbs.sys, EmptyFormat));
    }
}

void ReadSixtyFields(benchmark::State& state)
{
    shell::AppState& s = Fixture::instance().state;
    for (auto _ : state) {
        benchmark::DoNotOptimize(designers::LoadLabelFormat(*s.dbs.data, *s.dbs.sys, FullFormat));
    }
}

} // namespace

BENCHMARK(OpenEmptyFormat)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(OpenSixtyFields)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(RepaintLabel)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(UndoStep)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ZoomStep)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ReadEmptyFormat)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(ReadSixtyFields)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(Frame16ms)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("Label designer, %d articles in the master database\n", Articles);
    Fixture::instance();
    kavrel::bench::RatioReporter reporter({
        { "OpenSixtyFields", "OpenEmptyFormat", 1.2 },
        { "UndoStep", "Frame16ms", 1.0 },
        { "ZoomStep", "Frame16ms", 1.0 },
        { "RepaintLabel", "Frame16ms", 0 },
        { "ReadSixtyFields", "ReadEmptyFormat", 0 },
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Fixture::instance().closeWindow();
    return 0;
}
