#pragma once

#include <QDate>

namespace kavrel::datastore {

/// The week number stored with sales rows (`Woche`). Week 1 is the week of
/// 1 January when that day is a Monday to Thursday; every Monday after it starts
/// a new week. Days before the first Monday of a year that starts on a Friday,
/// Saturday or Sunday belong to the last week of the previous year.
/// Returns 0 for an invalid date.
int WeekNumber(const QDate& date);

} // namespace kavrel::datastore
