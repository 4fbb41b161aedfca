/*
 * Turns a list of statistics points into one or two bar charts in a dialog. Each point adds a
 * current bar, a previous-year bar and one axis label. The amount chart is always built, and the
 * quantity chart follows only when withQuantity is set; the dialog's height grows to match.
 */
#include "editing/gui/frmStatChart.h"

#include "shell/Texts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace kavrel::editing {

namespace {

    QChartView* chartOf(const QList<StatisticsPoint>& points, const QString& title, bool amount)
    {
        auto* chart = new QChart;
        chart->setTitle(title);
        chart->setAnimationOptions(QChart::NoAnimation);
        auto* now = new QBarSet(shell::GetResText(3957));
        auto* before = new QBarSet(shell::GetResText(3958));
        now->setColor(QColor(0x2E, 0x6D, 0xB4));
        before->setColor(QColor(0xB0, 0xB0, 0xB0));
        QStringList labels;
        double top = 0;
        for (const StatisticsPoint& p : points) {
            // amount picks the amount fields of each point, otherwise its quantity fields.
            const double a = amount ? p.amount : p.quantity;
            const double b = amount ? p.previousAmount : p.previousQuantity;
            *now << a;
            *before << b;
            // top tracks the highest bar of either set, so the value axis can be given a fixed
            // range.
            top = std::max({ top, a, b });
            labels.append(p.label);
        }
        auto* series = new QBarSeries;
        // The previous-year set is appended first, so its bar stands left of the current one in
        // each group.
        series->append(before);
        series->append(now);
        chart->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(labels);
        // More than 12 labels are turned upright so they do not overlap.
        if (labels.size() > 12) {
            x->setLabelsAngle(-90);
        }
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto* y = new QValueAxis;
        // The axis gets 10% headroom, so a top of 200 gives 0 to 220; with no points, or only zero
        // or negative values, it spans 0 to 1.
        y->setRange(0, top > 0 ? top * 1.1 : 1);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        chart->legend()->setAlignment(Qt::AlignBottom);
        auto* view = new QChartView(chart);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(480, 240);
        return view;
    }

} // namespace

frmStatChart::frmStatChart(
    const QList<StatisticsPoint>& points, const QString& title, bool withQuantity, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmStatChart"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chartOf(points, shell::GetResText(3718).trimmed(), true), 1);
    if (withQuantity) {
        layout->addWidget(chartOf(points, shell::GetResText(3716).trimmed(), false), 1);
    }
    auto* close = new QPushButton(shell::GetResText(4839), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(1000, withQuantity ? 760 : 460);
}

frmStatChart::~frmStatChart() = default;

} // namespace kavrel::editing
