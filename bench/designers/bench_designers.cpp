// The label designer and the logo conversion. Each figure is printed beside a
// reference measured in the same run, with the ratio:
// - opening a format with 60 fields (logos among them) until it is drawn, against
//   opening the same format empty (limit 300 ms);
// - one drag step: the area and time of its repaint, against a repaint of the
//   whole label;
// - `Convert2BW` of an 832 x 800 picture, against Qt's own conversion to one bit
//   per pixel (limit 50 ms).
// Run with QT_QPA_PLATFORM=offscreen.

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "designers/LogoData.h"
#include "designers/gui/LabelCanvas.h"
#include "designers/gui/frmLabel.h"
#include "shell/AppState.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace kavrel;

namespace {

constexpr int Runs = 7;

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
        times.append(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

void print(
    const char* what, double value, const char* unit, const char* reference, double ref, const char* limit)
{
    std::printf("%-44s %10.2f %s   reference %-34s %10.2f %s   ratio %6.2f   %s\n", what, value, unit,
        reference, ref, unit, ref > 0 ? value / ref : 0.0, limit);
}

/// Opens a format in the designer and waits until it is loaded and painted.
double openFormat(shell::AppState& state, int number)
{
    return measure([&] {
        state.editRequest = QStringLiteral("D14;%1;;;;bench").arg(number);
        auto* window = new designers::frmLabel(state);
        window->resize(1400, 900);
        window->show();
        window->open(); // the opening timer's work, at once
        window->canvas()->repaint();
        delete window;
    });
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    shell::AppState state;
    state.makeCurrent();
    state.programPath = dir.path();
    state.computerName = QStringLiteral("bench");
    state.scaleModel = 3;
    const QString root = QStringLiteral(KAVREL_SOURCE_DIR_DEFAULT "/data/");
    datastore::BuildDatabase(root + QStringLiteral("system"), dir.filePath(QStringLiteral("kavrsys.db")));
    datastore::BuildDatabase(root + QStringLiteral("master"), dir.filePath(QStringLiteral("kavrdat.db")));
    state.dbs.sys.path = dir.filePath(QStringLiteral("kavrsys.db"));
    state.dbs.data.path = dir.filePath(QStringLiteral("kavrdat.db"));
    state.dbs.sys.openWith();
    state.dbs.data.openWith();
    datastore::Database& data = *state.dbs.data;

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
            QStringLiteral("insert into D16 (F1, F2, F4, F5, F6, F7, F8) values (30, ?, ?, ?, 0, ?, 1)"),
            { n, 10 * field, 12 * field, 11 + field });
        ++field;
    }
    for (int n = 2; field < 60; ++n) {
        if (designers::FieldClassOf(n) != designers::FieldClass::Text) {
            continue;
        }
        data.execute(
            QStringLiteral("insert into D16 (F1, F2, F4, F5, F6, F7, F8) values (30, ?, ?, ?, ?, ?, 1)"),
            { n, (7 * field) % 300, (11 * field) % 500, field % 2, field % 60 });
        ++field;
    }

    std::printf("Label designer and logo conversion (median of %d runs)\n", Runs);
    const double empty = openFormat(state, 31);
    const double full = openFormat(state, 30);
    print("open and draw a format with 60 fields", full, "ms", "the same window, empty format", empty,
        full < 300 ? "(limit 300 ms: met)" : "(limit 300 ms: MISSED)");
    const double readFull = measure([&] { designers::LoadLabelFormat(data, *state.dbs.sys, 30); });
    const double readEmpty = measure([&] { designers::LoadLabelFormat(data, *state.dbs.sys, 31); });
    print("  of it: reading the 60 fields and the catalogue", readFull, "ms", "reading the empty format",
        readEmpty, "");

    // one drag step against a repaint of the whole label
    state.editRequest = QStringLiteral("D14;30;;;;bench");
    designers::frmLabel window(state);
    window.resize(1400, 900);
    window.show();
    window.open();
    window.FindItem(5);
    designers::LabelCanvas* canvas = window.canvas();
    canvas->repaint();
    const QRect box = canvas->fieldRect(window.format().field(5));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(box.center()),
        canvas->mapToGlobal(QPointF(box.center())), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &press);
    int offset = 0;
    QRect painted;
    const double drag = measure([&] {
        offset += 3;
        const QPointF to(box.center() + QPoint(offset, offset));
        QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &move);
        QCoreApplication::processEvents();
        painted = canvas->lastPaintedRect();
    });
    const double whole = measure([&] { canvas->repaint(); });
    const double paintedArea = double(painted.width()) * painted.height();
    const double wholeArea = double(canvas->width()) * canvas->height();
    print("drag step: repainted area", paintedArea, "px", "the whole label", wholeArea,
        "(only the ghost repaints)");
    print("drag step: time", drag, "ms", "repaint of the whole label", whole, "");

    // Convert2BW of the largest logo against Qt's own one-bit conversion
    QImage large(832, 800, QImage::Format_RGB32);
    for (int y = 0; y < 800; ++y) {
        auto* line = reinterpret_cast<QRgb*>(large.scanLine(y));
        for (int x = 0; x < 832; ++x) {
            line[x] = qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, ((x + y) * 5) & 0xFF);
        }
    }
    QImage mono;
    const double convert = measure([&] { mono = designers::Convert2BW(large); });
    const double qtConvert
        = measure([&] { mono = large.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither); });
    print("Convert2BW 832 x 800", convert, "ms", "QImage to Format_Mono", qtConvert,
        convert < 50 ? "(limit 50 ms: met)" : "(limit 50 ms: MISSED)");
    QByteArray encoded;
    const double encode
        = measure([&] { encoded = designers::EncodeLogoBitmap(designers::Convert2BW(large)); });
    print("Convert2BW + 1-bit BMP encoding 832 x 800", encode, "ms", "Convert2BW alone", convert, "");
    return 0;
}
