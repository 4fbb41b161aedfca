#pragma once

#include "reports/SalesChartData.h"

#include <QDialog>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>

class QChart;
class QPainter;

namespace kavrel::reports {

/// The charts of a period, drawn with Qt Charts: amount and quantity per step beside the
/// same days of the year before, and the top articles by amount.
std::unique_ptr<QChart> MakeAmountChart(const SalesChartData& data);
std::unique_ptr<QChart> MakeQuantityChart(const SalesChartData& data);
std::unique_ptr<QChart> MakeTopArticlesChart(const SalesChartData& data);

/// The three charts on one sheet: amount and quantity side by side, the top articles below,
/// `title` above them. `rect` is in the painter's units.
void PaintSalesCharts(
    QPainter& painter, const QRectF& rect, const SalesChartData& data, const QString& title);

/// Writes the sheet as a PNG picture of `size` pixels; false when it cannot be written.
bool WriteSalesChartPng(const SalesChartData& data, const QString& title, const QString& path,
    const QSize& size = QSize(1600, 1100));
/// Writes the sheet as a one-page PDF (A4 landscape); false when it cannot be written.
bool WriteSalesChartPdf(const SalesChartData& data, const QString& title, const QString& path);

/// A window with the charts of a period and buttons that save them as a picture or a PDF.
class frmChart : public QDialog
{
    Q_OBJECT

public:
    frmChart(SalesChartData data, QString title, QWidget* parent = nullptr);
    ~frmChart() override;

    /// Asks for the file to write (empty: cancelled); replaced in tests.
    static std::function<QString(QWidget* parent, const QString& proposal, const QString& filter)> chooseFile;

public slots:
    bool savePng();
    bool savePdf();

private:
    SalesChartData m_data;
    QString m_title;
};

} // namespace kavrel::reports
