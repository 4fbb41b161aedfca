#pragma once

#include "editing/StatisticsChart.h"

#include <QDialog>

namespace kavrel::editing {

/// The chart of the browser's sales statistics: amount (and quantity, where the statistics
/// have one) per row, with the same period of the year before beside it, drawn with Qt Charts.
class frmStatChart : public QDialog
{
    Q_OBJECT

public:
    frmStatChart(const QList<StatisticsPoint>& points, const QString& title, bool withQuantity,
        QWidget* parent = nullptr);
    ~frmStatChart() override;
};

} // namespace kavrel::editing
