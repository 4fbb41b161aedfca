#pragma once

#include "reports/Periods.h"

#include <QList>
#include <QString>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::reports {

/// How a chart groups the days of its period.
enum class ChartStep : int { Day = 1, Week, Month, Year };

/// Days up to a month, weeks up to half a year, months up to three years, else years.
ChartStep ChartStepFor(const Period& period);
/// The first day of the step that holds `date` (a Monday for weeks).
QDate ChartStepStart(ChartStep step, const QDate& date);

/// One step of a chart: the sales of the period and of the same days a year before.
struct ChartPoint
{
    QDate start;
    QString label;
    double amount = 0;
    double quantity = 0; // weights and pieces, as the article report adds them
    double previousAmount = 0;
    double previousQuantity = 0;
};

struct TopArticle
{
    qint64 article = 0;
    QString name;
    double amount = 0;
};

/// What the sales charts of a period show.
struct SalesChartData
{
    Period period;
    Period previous; // the same days one year earlier
    ChartStep step = ChartStep::Day;
    QList<ChartPoint> points;
    QList<TopArticle> top; // largest amount first, ties in article order
};

/// Reads the sales lines of `period` and of the year before it per day (one grouped query
/// each) and sums them into steps; the `topCount` articles of the period by amount, named
/// from `D05` of `data` when given. Throws DbException.
SalesChartData ReadSalesChart(
    datastore::Database& sales, datastore::Database* data, const Period& period, int topCount = 10);

} // namespace kavrel::reports
