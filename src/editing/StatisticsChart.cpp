/*
 * Turns statistics rows into chart points in time order, each row being a list of column-name and
 * value pairs. A row with a Datum column is keyed by its Julian day. Any other row is keyed by
 * Jahr times 100 plus Woche or Monat. Each row also gets the key it would have one year earlier.
 * The rows are stable-sorted by key and indexed from key to position, and each point copies amount
 * and quantity from the row found under its previous-year key.
 */
#include "editing/StatisticsChart.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace kavrel::editing {

namespace {

    QVariant valueOf(const StatisticsRow& row, const char* name)
    {
        for (const auto& [column, value] : row) {
            if (column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return QVariant();
    }

    QDate dateOf(const QVariant& v)
    {
        // A date value is used as it is. Any other value is read from its first ten characters as
        // yyyy-MM-dd, so a time after the date does not stop it from parsing, and unparsable text
        // gives an invalid date.
        return v.typeId() == QMetaType::QDate
            ? v.toDate()
            : QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    }

    struct Keyed
    {
        // Example for a yearly row: year 10, week 7 gives key 1007 and previousKey 907.
        qint64 key = 0; // sortable: days, or year * 100 + week/month
        qint64 previousKey = 0;
        StatisticsPoint point;
    };

} // namespace

QList<StatisticsPoint> StatisticsChartPoints(const QList<StatisticsRow>& rows)
{
    QList<Keyed> keyed;
    for (const StatisticsRow& row : rows) {
        Keyed k;
        k.point.amount = valueOf(row, "Umsatz").toDouble();
        k.point.quantity = valueOf(row, "Menge").toDouble();
        const QVariant date = valueOf(row, "Datum");
        if (date.isValid()) {
            const QDate d = dateOf(date);
            // A Datum column that does not parse drops the row entirely instead of keying it at 0.
            if (!d.isValid()) {
                continue;
            }
            k.key = d.toJulianDay();
            // Qt's addYears moves a leap day to the last day of February in a non-leap year, so
            // such a row compares with that day one year before.
            k.previousKey = d.addYears(-1).toJulianDay();
            k.point.label = QLocale().toString(d, QStringLiteral("dd.MM.yy"));
        } else {
            const int year = valueOf(row, "Jahr").toInt();
            const QVariant week = valueOf(row, "Woche");
            const QVariant month = valueOf(row, "Monat");
            // Woche takes precedence over Monat. With neither, sub is 0, so a yearly row keys as
            // year times 100 and is labelled with the year alone.
            const int sub = week.isValid() ? week.toInt() : month.isValid() ? month.toInt() : 0;
            k.key = qint64(year) * 100 + sub;
            k.previousKey = qint64(year - 1) * 100 + sub;
            k.point.label = sub > 0 ? QStringLiteral("%1/%2").arg(sub).arg(year) : QString::number(year);
        }
        keyed.append(k);
    }
    // The stable sort keeps rows with equal keys in their input order.
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    QHash<qint64, int> index;
    for (int i = 0; i < keyed.size(); ++i) {
        // When rows share a key, the later one in sorted order overwrites the earlier, so a
        // comparison takes the last of them.
        index.insert(keyed.at(i).key, i);
    }
    QList<StatisticsPoint> points;
    for (const Keyed& k : keyed) {
        StatisticsPoint p = k.point;
        // With no row under the previous-year key, the previous fields keep their default of 0.
        if (const auto it = index.constFind(k.previousKey); it != index.constEnd()) {
            p.previousAmount = keyed.at(*it).point.amount;
            p.previousQuantity = keyed.at(*it).point.quantity;
        }
        points.append(p);
    }
    return points;
}

} // namespace kavrel::editing
