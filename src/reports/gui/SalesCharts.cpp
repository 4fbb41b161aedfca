/*
 * Draws a SalesChartData with Qt Charts in three charts. Two grouped bar charts compare each step
 * with the year before, one for amount and one for quantity, and a horizontal bar chart shows the
 * top articles. The same chart builders serve both outputs. The frmChart dialog puts each chart
 * into a QChartView, while PaintSalesCharts renders them through a temporary scene onto any
 * painter. The PNG and PDF writers, and so the dialog's save buttons, go through PaintSalesCharts
 * and write through QSaveFile, so a failed write leaves an existing file as it was.
 */
#include "reports/gui/SalesCharts.h"

#include "reports/ArticleReport.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/MessageBox.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QValueAxis>

namespace kavrel::reports {

using shell::GetResText;

namespace {

    // A legend name: the year alone, or the first and last year joined by a hyphen when the period
    // spans years.
    QString periodName(const Period& p)
    {
        if (p.from.year() == p.to.year()) {
            return QString::number(p.from.year());
        }
        return QStringLiteral("%1-%2").arg(p.from.year()).arg(p.to.year());
    }

    // Once added, the bar sets, series and axes belong to the chart, so only the returned pointer
    // needs to be kept.
    std::unique_ptr<QChart> comparisonChart(const SalesChartData& data, const QString& title, bool amount)
    {
        auto chart = std::make_unique<QChart>();
        chart->setTitle(title);
        chart->setAnimationOptions(QChart::NoAnimation);
        auto* current = new QBarSet(periodName(data.period));
        auto* previous = new QBarSet(periodName(data.previous));
        previous->setColor(QColor(0xB0, 0xB0, 0xB0));
        current->setColor(QColor(0x2E, 0x6D, 0xB4));
        QStringList labels;
        double top = 0;
        for (const ChartPoint& p : data.points) {
            const double now = amount ? p.amount : p.quantity;
            const double before = amount ? p.previousAmount : p.previousQuantity;
            *current << now;
            *previous << before;
            top = std::max({ top, now, before });
            labels.append(p.label);
        }
        auto* series = new QBarSeries;
        // The previous year's set is appended first, so in each step its grey bar stands beside
        // the current bar in set order.
        series->append(previous);
        series->append(current);
        chart->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(labels);
        // More than 12 category labels are turned upright so that they fit under narrow bars.
        if (labels.size() > 12) {
            x->setLabelsAngle(-90);
        }
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto* y = new QValueAxis;
        // Leaves 10% headroom above the highest bar. When every value is zero or there are no
        // points, the range is 0 to 1 instead of an empty one.
        y->setRange(0, top > 0 ? top * 1.1 : 1);
        y->setLabelFormat(amount ? QStringLiteral("%.2f") : QStringLiteral("%.3f"));
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        chart->legend()->setAlignment(Qt::AlignBottom);
        return chart;
    }

    // The chart goes into a local scene only for rendering and is taken out before the scene is
    // destroyed, because a scene deletes its remaining items and the chart still belongs to the
    // caller. The chart is laid out at the rectangle's size, and the whole scene is mapped onto
    // rect.
    void paintChart(QPainter& painter, QChart* chart, const QRectF& rect)
    {
        QGraphicsScene scene;
        scene.addItem(chart);
        chart->setGeometry(QRectF(QPointF(0, 0), rect.size()));
        scene.setSceneRect(QRectF(QPointF(0, 0), rect.size()));
        scene.render(&painter, rect, scene.sceneRect());
        scene.removeItem(chart);
    }

} // namespace

std::unique_ptr<QChart> MakeAmountChart(const SalesChartData& data)
{
    return comparisonChart(data, GetResText(3718).trimmed(), true);
}

std::unique_ptr<QChart> MakeQuantityChart(const SalesChartData& data)
{
    return comparisonChart(data, GetResText(3716).trimmed(), false);
}

std::unique_ptr<QChart> MakeTopArticlesChart(const SalesChartData& data)
{
    auto chart = std::make_unique<QChart>();
    chart->setTitle(GetResText(3953));
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* set = new QBarSet(periodName(data.period));
    set->setColor(QColor(0x2E, 0x6D, 0xB4));
    QStringList names;
    double top = 0;
    // The largest at the top: a horizontal bar chart draws its first category at the bottom.
    for (auto it = data.top.crbegin(); it != data.top.crend(); ++it) {
        *set << it->amount;
        names.append(it->name);
        // Only the longest bar sets the axis length; the order of adding does not matter for it.
        top = std::max(top, it->amount);
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    chart->addSeries(series);
    auto* y = new QBarCategoryAxis;
    y->append(names);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    auto* x = new QValueAxis;
    // Gives 15% headroom past the longest bar. With no articles, the range is 0 to 1.
    x->setRange(0, top > 0 ? top * 1.15 : 1);
    x->setLabelFormat(QStringLiteral("%.2f"));
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    chart->legend()->hide();
    return chart;
}

void PaintSalesCharts(QPainter& painter, const QRectF& rect, const SalesChartData& data, const QString& title)
{
    // An empty rectangle draws nothing, which also keeps the height calculation below from
    // dividing by a zero width.
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    painter.save();
    painter.fillRect(rect, Qt::white);
    // The charts are laid out 1600 units wide, so that their fonts keep their proportions
    // on any device (screen pixels, PDF dots, report twips), and scaled into `rect`.
    const double width = 1600;
    // The logical sheet keeps the shape of rect. A 1600 × 1100 pixel PNG gives a 1600 × 1100 sheet
    // at scale 1.
    const double height = width * rect.height() / rect.width();
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / width, rect.height() / height);
    QFont font = painter.font();
    font.setPixelSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // A band of 70 units holds the title. The remaining height is split into two equal rows.
    const double head = 70;
    painter.drawText(QRectF(0, 0, width, head), Qt::AlignCenter, title);
    const double half = (height - head) / 2;
    // The charts are built fresh on every call and freed when the function returns.
    auto amount = MakeAmountChart(data);
    auto quantity = MakeQuantityChart(data);
    auto articles = MakeTopArticlesChart(data);
    paintChart(painter, amount.get(), QRectF(0, head, width / 2, half));
    paintChart(painter, quantity.get(), QRectF(width / 2, head, width / 2, half));
    paintChart(painter, articles.get(), QRectF(0, head + half, width, half));
    painter.restore();
}

bool WriteSalesChartPng(
    const SalesChartData& data, const QString& title, const QString& path, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        PaintSalesCharts(painter, QRectF(QPointF(0, 0), QSizeF(size)), data, title);
    }
    QSaveFile file(path);
    // The target is replaced only when opening and PNG encoding both succeed. Otherwise the
    // uncommitted QSaveFile is discarded and the target stays as it was.
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

bool WriteSalesChartPdf(const SalesChartData& data, const QString& title, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("KAVREL"));
        writer.setTitle(title);
        // At 150 dpi, A4 landscape inside 10 mm margins gives about 1636 × 1122 dots, so the
        // 1600-unit sheet is scaled by only about 1.02.
        writer.setResolution(150);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
            QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return false;
        }
        PaintSalesCharts(
            painter, QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())), data, title);
        painter.end();
    }
    return file.commit();
}

// By default this shows the platform's save dialog, which returns an empty string when cancelled.
std::function<QString(QWidget*, const QString&, const QString&)> frmChart::chooseFile
    = [](QWidget* parent, const QString& proposal, const QString& filter) {
          return QFileDialog::getSaveFileName(parent, QString(), proposal, filter);
      };

frmChart::frmChart(SalesChartData data, QString title, QWidget* parent)
    : QDialog(parent)
    , m_data(std::move(data))
    , m_title(std::move(title))
{
    setObjectName(QStringLiteral("frmChart"));
    setWindowTitle(m_title);
    auto* grid = new QGridLayout(this);
    // Ownership of the chart passes from the unique_ptr to the view, which then belongs to the
    // dialog through the layout.
    const auto view = [](std::unique_ptr<QChart> chart) {
        auto* v = new QChartView(chart.release());
        v->setRenderHint(QPainter::Antialiasing);
        v->setMinimumSize(320, 240);
        return v;
    };
    grid->addWidget(view(MakeAmountChart(m_data)), 0, 0);
    grid->addWidget(view(MakeQuantityChart(m_data)), 0, 1);
    // The top-articles chart spans both columns of the second row, and the buttons fill the third
    // row.
    grid->addWidget(view(MakeTopArticlesChart(m_data)), 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    auto* png = new QPushButton(GetResText(3955), this);
    png->setObjectName(QStringLiteral("cmdPng"));
    auto* pdf = new QPushButton(GetResText(3956), this);
    pdf->setObjectName(QStringLiteral("cmdPdf"));
    auto* close = new QPushButton(GetResText(4839), this);
    connect(png, &QPushButton::clicked, this, &frmChart::savePng);
    connect(pdf, &QPushButton::clicked, this, &frmChart::savePdf);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(png);
    buttons->addWidget(pdf);
    buttons->addStretch();
    buttons->addWidget(close);
    grid->addLayout(buttons, 2, 0, 1, 2);
    resize(1100, 800);
}

frmChart::~frmChart() = default;

// Proposes chart.png in the report output folder. Returns true only when a file was written.
// Cancelling returns false with no message, and a failed write shows a warning naming the path in
// native form.
bool frmChart::savePng()
{
    const QString path = chooseFile(this,
        QDir(ReportOutputFolder(shell::AppState::current())).filePath(QStringLiteral("chart.png")),
        QStringLiteral("PNG (*.png)"));
    if (path.isEmpty()) {
        return false;
    }
    if (!WriteSalesChartPng(m_data, m_title, path)) {
        shell::ShowMsg(
            GetResText(4778).arg(QDir::toNativeSeparators(path)), GetResText(1002), shell::MsgIcon::Warning);
        return false;
    }
    return true;
}

// Works like savePng but writes a one-page PDF, proposing chart.pdf.
bool frmChart::savePdf()
{
    const QString path = chooseFile(this,
        QDir(ReportOutputFolder(shell::AppState::current())).filePath(QStringLiteral("chart.pdf")),
        QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        return false;
    }
    if (!WriteSalesChartPdf(m_data, m_title, path)) {
        shell::ShowMsg(
            GetResText(4778).arg(QDir::toNativeSeparators(path)), GetResText(1002), shell::MsgIcon::Warning);
        return false;
    }
    return true;
}

} // namespace kavrel::reports
