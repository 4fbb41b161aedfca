#include "datastore/WeekNumber.h"

namespace kavrel::datastore {

int WeekNumber(const QDate& date)
{
    if (!date.isValid()) {
        return 0;
    }
    const QDate january1(date.year(), 1, 1);
    const int weekday = january1.dayOfWeek(); // Monday 1 .. Sunday 7
    int week = weekday <= 4 ? 1 : 0;
    // Mondays after 1 January up to and including the date
    const int toFirstMonday = (8 - weekday) % 7; // 0 when 1 January is a Monday
    const QDate firstMonday = january1.addDays(toFirstMonday == 0 ? 7 : toFirstMonday);
    if (date >= firstMonday) {
        week += int(firstMonday.daysTo(date) / 7) + 1;
    }
    if (week == 0) {
        return WeekNumber(QDate(date.year() - 1, 12, 31));
    }
    return week;
}

} // namespace kavrel::datastore
