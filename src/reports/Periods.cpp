/*
 * Turns the article report window's control values, or a period name relative to today, into an
 * inclusive date range, and then into the report request text. PeriodFor picks the dates for a
 * report code. PeriodTitle writes a title for that code from resource texts and the computed
 * period. ReportRequestFor joins the code and that title. An unknown code gives an invalid period
 * and an empty title, and the empty title in turn gives an empty request.
 */
#include "reports/Periods.h"

#include "shell/Texts.h"

#include <QLocale>

#include <algorithm>

namespace kavrel::reports {

QDate MondayOfIsoWeek(int year, int week)
{
    // 4 January always lies in week 1.
    const QDate jan4(year, 1, 4);
    // Steps back from 4 January to its Monday. If 4 January is a Thursday (dayOfWeek 4), this adds
    // -3 and lands on 1 January. If it is a Sunday (7), it adds -6 and lands on 29 December of the
    // year before.
    const QDate week1 = jan4.addDays(1 - jan4.dayOfWeek());
    // Each week after the first adds 7 days, so week 3 starts 14 days after week 1. The qint64
    // cast keeps the product in the type addDays takes.
    return week1.addDays(qint64(week - 1) * 7);
}

Period PeriodFor(const QString& code, const PeriodInput& in)
{
    Period p;
    if (code == QLatin1String("P01")) {
        p.from = in.first;
        p.to = in.second;
    } else if (code == QLatin1String("P02")) {
        // The week boxes are clamped to 1..53 but not ordered against each other. If fromWeek is
        // greater than toWeek, `from` ends up after `to`, and Period::isValid rejects the period.
        const int from = std::max(1, in.fromWeek);
        const int to = std::min(53, in.toWeek);
        const int year = in.first.year();
        p.from = MondayOfIsoWeek(year, from);
        // Adding 6 days to a Monday gives the Sunday that ends the last week.
        p.to = MondayOfIsoWeek(year, to).addDays(6);
    } else if (code == QLatin1String("P03")) {
        p.from = QDate(in.first.year(), in.first.month(), 1);
        const QDate last(in.second.year(), in.second.month(), 1);
        // Moves to the last day of the second picker's month. For a 30-day month this is the 1st
        // plus 29 days.
        p.to = last.addDays(last.daysInMonth() - 1);
    } else if (code == QLatin1String("P04")) {
        // Only the years of the two pickers count: the range runs from 1 January of the first to
        // 31 December of the second.
        p.from = QDate(in.first.year(), 1, 1);
        p.to = QDate(in.second.year(), 12, 31);
    }
    // An unknown code leaves both dates default-constructed, which makes the period invalid.
    return p;
}

Period NamedPeriod(const QString& name, const QDate& today)
{
    Period p;
    if (name == QLatin1String("yesterday")) {
        p.from = p.to = today.addDays(-1);
    } else if (name == QLatin1String("last-week")) {
        // Goes back to this week's Monday, then 7 days more. On a Wednesday (3) this is 1-3-7 = -9
        // days. On a Sunday (7) it is -13, because Sunday still belongs to the current ISO week.
        p.from = today.addDays(1 - today.dayOfWeek() - 7);
        p.to = p.from.addDays(6);
    } else if (name == QLatin1String("last-month")) {
        const QDate first(today.year(), today.month(), 1);
        // Taking the day before the 1st of this month also crosses the year, so in January this
        // gives 31 December of the previous year.
        p.to = first.addDays(-1);
        p.from = QDate(p.to.year(), p.to.month(), 1);
    } else if (name == QLatin1String("last-year")) {
        p.from = QDate(today.year() - 1, 1, 1);
        p.to = QDate(today.year() - 1, 12, 31);
    }
    return p;
}

QString PeriodTitle(const QString& code, const PeriodInput& in, const Period& period,
    const QString& dateFormat, const QString& dateSeparator)
{
    using shell::GetResText;
    const QString blank = QStringLiteral(" ");
    // Month names and weekdays in the language of the texts (the default locale).
    const auto date = [&dateFormat](const QDate& d) { return QLocale().toString(d, dateFormat); };
    const auto dates = [&]() {
        return blank + GetResText(1119) + blank + date(period.from) + blank + GetResText(1120) + blank
            + date(period.to);
    };
    // A period given by its dates (the command line) that is no run of whole months or
    // years is named by its dates: a title must not claim more than the report holds.
    const bool wholeMonths = period.from.day() == 1 && period.to.day() == period.to.daysInMonth();
    // A whole-year span has to be a whole-month span that also starts in January and ends in
    // December.
    const bool wholeYears = wholeMonths && period.from.month() == 1 && period.to.month() == 12;
    if (code == QLatin1String("P01")) {
        return dates();
    }
    // A week period is always written with its dates, between texts 2691 and 2692, whether or not
    // the weeks are whole.
    if (code == QLatin1String("P02")) {
        return blank + GetResText(2691) + blank + date(period.from) + blank + GetResText(2692) + blank
            + date(period.to);
    }
    if (code == QLatin1String("P03")) {
        if (!wholeMonths) {
            return dates();
        }
        Q_UNUSED(in);
        // Writes each end as month, separator and year, without zero padding. With separator "/",
        // a March start becomes 3/ followed by the year.
        return blank + GetResText(2693) + blank + QString::number(period.from.month()) + dateSeparator
            + QString::number(period.from.year()) + blank + GetResText(2694) + blank
            + QString::number(period.to.month()) + dateSeparator + QString::number(period.to.year());
    }
    if (code == QLatin1String("P04")) {
        if (!wholeYears) {
            return dates();
        }
        return GetResText(2695) + blank + QString::number(period.from.year()) + blank + GetResText(2696)
            + blank + QString::number(period.to.year());
    }
    // An unknown code gets an empty title, which ReportRequestFor then turns into an empty
    // request.
    return QString();
}

QString ReportRequestFor(const QString& code, const QString& title)
{
    if (title.isEmpty()) {
        return QString();
    }
    // For code "P03" and title T this gives "P03;T;;". For "P01" it gives "P01;T;".
    return code + u';' + title + (code == QLatin1String("P01") ? QStringLiteral(";") : QStringLiteral(";;"));
}

} // namespace kavrel::reports
