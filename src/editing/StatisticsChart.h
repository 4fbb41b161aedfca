#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

namespace kavrel::editing {

/// One row of a sales statistics grid as a chart shows it, with the row of the same day,
/// week, month or year one year earlier beside it (0 when the statistics have none).
struct StatisticsPoint
{
    QString label;
    double amount = 0;
    double quantity = 0;
    double previousAmount = 0;
    double previousQuantity = 0;
};

/// One statistics row by its column names (`Datum` or `Jahr` with `Woche`/`Monat`, and
/// `Umsatz`, `Menge`).
using StatisticsRow = QList<QPair<QString, QVariant>>;

/// The points of the shown statistics in time order; each row's previous-year row is
/// looked up among the same rows. Rows of the year before the latest year that only serve as
/// the comparison are still points of their own.
QList<StatisticsPoint> StatisticsChartPoints(const QList<StatisticsRow>& rows);

} // namespace kavrel::editing
