/*
 * Turns a period's sales lines into chart data. The period is cut into steps of a day, week, month
 * or year, chosen by its length. Each step sums the amount and quantity of its own days and of the
 * same days one year earlier, and the articles with the largest amounts are listed. ReadSalesChart
 * first builds the empty points with an index from step start to position, then feeds the daily
 * sums from readDays into them by looking up each day's step start, then rounds the sums and reads
 * the top articles. ChartStepStart and nextStep must agree on where steps begin, since the index
 * keys are exactly the starts they produce.
 */
#include "reports/SalesChartData.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kavrel::reports {

using datastore::RecordsetType;

ChartStep ChartStepFor(const Period& period)
{
    // The count includes both ends: the first to the thirty-first of a month is 30 + 1 = 31 days,
    // so a full month still draws days.
    const qint64 days = period.from.daysTo(period.to) + 1;
    if (days <= 31) {
        return ChartStep::Day;
    }
    if (days <= 183) {
        return ChartStep::Week;
    }
    // 3 * 366 = 1098 days, so any three calendar years, leap days included, are still shown in
    // months.
    if (days <= 3 * 366) {
        return ChartStep::Month;
    }
    return ChartStep::Year;
}

QDate ChartStepStart(ChartStep step, const QDate& date)
{
    switch (step) {
    case ChartStep::Day:
        return date;
    case ChartStep::Week:
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Sunday goes back 6 days to its
        // Monday and a Monday stays where it is.
        return date.addDays(1 - date.dayOfWeek());
    case ChartStep::Month:
        return QDate(date.year(), date.month(), 1);
    case ChartStep::Year:
        return QDate(date.year(), 1, 1);
    }
    return date;
}

namespace {

    // Moves from one step start to the next. Month and year starts lie on day 1, which addMonths
    // and addYears keep, so each result is again a start that ChartStepStart maps to itself and
    // that pointOf can find in the index.
    QDate nextStep(ChartStep step, const QDate& start)
    {
        switch (step) {
        case ChartStep::Day:
            return start.addDays(1);
        case ChartStep::Week:
            return start.addDays(7);
        case ChartStep::Month:
            return start.addMonths(1);
        case ChartStep::Year:
            return start.addYears(1);
        }
        return start.addDays(1);
    }

    // Uses the default locale's formats, so day and month labels follow its language. Weeks are
    // shown with their ISO week-year, so a Monday late in December can read as week 1 of the
    // following year.
    QString labelOf(ChartStep step, const QDate& start)
    {
        const QLocale locale;
        switch (step) {
        case ChartStep::Day:
            return locale.toString(start, QStringLiteral("dd.MM."));
        case ChartStep::Week: {
            int year = 0;
            const int week = start.weekNumber(&year);
            return QStringLiteral("%1/%2").arg(week).arg(year);
        }
        case ChartStep::Month:
            return locale.toString(start, QStringLiteral("MMM yyyy"));
        case ChartStep::Year:
            return QString::number(start.year());
        }
        return QString();
    }

    /// Calls `add(date, amount, quantity)` for every day of `period` that has sales.
    template <typename Add> void readDays(datastore::Database& sales, const Period& period, Add add)
    {
        // One query per call: the daily totals of amount and weight, with both ends of the range
        // included.
        auto rs
            = sales.openRecordset(QStringLiteral("select Date, sum(Amount) as a, sum(Weight) as w from ITEMS "
                                                 "where Date >= ? and Date <= ? group by Date"),
                RecordsetType::Snapshot, { period.from, period.to });
        for (; !rs->eof(); rs->moveNext()) {
            const QVariant d = rs->value(0);
            // The date column may arrive as a date or as text. Text is cut to its first ten
            // characters and read as yyyy-MM-dd, so a time part is dropped. Rows that cannot be
            // parsed give an invalid date and are skipped.
            const QDate date = d.typeId() == QMetaType::QDate
                ? d.toDate()
                : QDate::fromString(d.toString().left(10), QStringLiteral("yyyy-MM-dd"));
            if (date.isValid()) {
                add(date, rs->value(1).toDouble(), rs->value(2).toDouble());
            }
        }
    }

} // namespace

SalesChartData ReadSalesChart(
    datastore::Database& sales, datastore::Database* data, const Period& period, int topCount)
{
    SalesChartData chart;
    chart.period = period;
    // addYears moves 29 February to 28 February in a year without a leap day, so the previous
    // range stays valid.
    chart.previous = { period.from.addYears(-1), period.to.addYears(-1) };
    chart.step = ChartStepFor(period);
    // For an invalid period the result still carries the period, the previous range and the step,
    // but it has no points and no top articles.
    if (!period.isValid()) {
        return chart;
    }
    QHash<QDate, int> index;
    // The first point starts at the step start of period.from, which can lie before the period,
    // for example the Monday before a Wednesday. Stepping stops once a start passes period.to, so
    // the last step can reach past the period's end.
    for (QDate s = ChartStepStart(chart.step, period.from); s <= period.to; s = nextStep(chart.step, s)) {
        index.insert(s, int(chart.points.size()));
        chart.points.append({ s, labelOf(chart.step, s) });
    }
    // Dates whose step has no point give null and are dropped. The returned pointers stay valid
    // because chart.points is not resized after the loop above.
    const auto pointOf = [&](const QDate& date) -> ChartPoint* {
        const auto it = index.constFind(ChartStepStart(chart.step, date));
        return it == index.constEnd() ? nullptr : &chart.points[*it];
    };
    const auto current = [&](const QDate& date, double amount, double quantity) {
        if (ChartPoint* p = pointOf(date)) {
            p->amount += amount;
            p->quantity += quantity;
        }
    };
    // A day of last year counts where the same date of this year does.
    const auto before = [&](const QDate& date, double amount, double quantity) {
        if (ChartPoint* p = pointOf(date.addYears(1))) {
            p->previousAmount += amount;
            p->previousQuantity += quantity;
        }
    };
    // True when the year-earlier range overlaps or directly adjoins the period, which holds for
    // every period of about a year or longer. For 1 January to 31 December, previous.to + 1 is the
    // period's first day, so a single query covers both ranges.
    if (chart.previous.to.addDays(1) >= period.from) {
        // The year before touches the period: one pass over both, each day counted where it belongs.
        readDays(sales, { chart.previous.from, period.to },
            [&](const QDate& date, double amount, double quantity) {
                if (date >= period.from) {
                    current(date, amount, quantity);
                }
                // In an overlap a day passes both tests and counts in both series.
                if (date <= chart.previous.to) {
                    before(date, amount, quantity);
                }
            });
    } else {
        // Separate queries for ranges that are apart, so the days between them are never read.
        readDays(sales, period, current);
        readDays(sales, chart.previous, before);
    }
    for (ChartPoint& p : chart.points) {
        // Rounding after summing gives whole cents for amounts and thousandths for quantities.
        // Adding 0.0 turns a -0.0 into +0.0, so a small negative sum that rounds to zero shows no
        // minus sign.
        p.amount = std::round(p.amount * 100) / 100 + 0.0;
        p.previousAmount = std::round(p.previousAmount * 100) / 100 + 0.0;
        p.quantity = std::round(p.quantity * 1000) / 1000 + 0.0;
        p.previousQuantity = std::round(p.previousQuantity * 1000) / 1000 + 0.0;
    }

    // A topCount of zero or less leaves the top list empty and skips the query.
    if (topCount > 0) {
        auto rs = sales.openRecordset(
            QStringLiteral("select ArtNo, sum(Amount) as a from ITEMS "
                           "where Date >= ? and Date <= ? group by ArtNo order by +ArtNo"),
            RecordsetType::Snapshot, { period.from, period.to });
        // Rows arrive ordered by article number, so the stable sort below keeps ties in that
        // order.
        for (; !rs->eof(); rs->moveNext()) {
            chart.top.append({ rs->value(0).toLongLong(), QString(),
                std::round(rs->value(1).toDouble() * 100) / 100 + 0.0 });
        }
        rs->close();
        std::stable_sort(chart.top.begin(), chart.top.end(),
            [](const TopArticle& a, const TopArticle& b) { return a.amount > b.amount; });
        // Cuts the list to the first topCount entries, which after the sort are the largest
        // amounts.
        if (chart.top.size() > topCount) {
            chart.top.resize(topCount);
        }
        for (TopArticle& t : chart.top) {
            // The name is at least the article number. The trimmed F2 text from D05 is added only
            // when a data database is given, that table exists and the text is not blank, with one
            // lookup per listed article.
            t.name = QString::number(t.article);
            if (data && data->hasTable(QStringLiteral("D05"))) {
                auto a = data->openRecordset(QStringLiteral("select F2 from D05 where F1 = ?"),
                    RecordsetType::Snapshot, { t.article });
                if (!a->eof() && !a->value(0).toString().trimmed().isEmpty()) {
                    t.name += QStringLiteral(" ") + a->value(0).toString().trimmed();
                }
            }
        }
    }
    return chart;
}

} // namespace kavrel::reports
