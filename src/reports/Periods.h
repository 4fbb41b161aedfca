#pragma once

#include <QDate>
#include <QString>

namespace kavrel::reports {

/// A range of sales dates, both ends included.
struct Period
{
    QDate from;
    QDate to;
    bool isValid() const { return from.isValid() && to.isValid() && from <= to; }
};

/// What the article report window's controls hold.
struct PeriodInput
{
    QDate first; // first picker
    QDate second; // second picker
    int fromWeek = 1; // "P02" week boxes
    int toWeek = 52;
};

/// The Monday of ISO week `week` of `year` (week 1 holds the year's first
/// Thursday); weeks beyond the year's last run on into the next year.
QDate MondayOfIsoWeek(int year, int week);

/// The period of a report code from the controls: "P01" the two dates, "P02"
/// weeks (clamped to 1..53) of the first picker's year, "P03" whole months,
/// "P04" whole years. An unknown code gives an invalid period.
Period PeriodFor(const QString& code, const PeriodInput& input);

/// A named period relative to `today`: "yesterday", "last-week" (Monday to
/// Sunday), "last-month", "last-year". Invalid for other names.
Period NamedPeriod(const QString& name, const QDate& today);

/// The title of the report request (field 2) for a code and its period, dates
/// written with `dateFormat`, months and years as plain numbers joined by
/// `dateSeparator`.
QString PeriodTitle(const QString& code, const PeriodInput& input, const Period& period,
    const QString& dateFormat, const QString& dateSeparator);

/// The report request: code ";" title ";" (";" more for P02-P04).
QString ReportRequestFor(const QString& code, const QString& title);

} // namespace kavrel::reports
