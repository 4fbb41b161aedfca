/*
 * Supplies the four statistics tabs of the record editor: their captions, which tables have
 * statistics, a query name per tab and table, and the SQL for that name. Callers go from
 * HasStatistics to StatisticsName(tab, table) to StatisticsSql(name, number). Each step returns an
 * empty text for a case it does not know, and an empty name in turn gives empty SQL.
 */
#include "editing/Statistics.h"

namespace kavrel::editing {

// Captions for tabs 1 to 4, in the order of the T, W, M and J suffixes StatisticsName uses.
QStringList StatisticsTabCaptions()
{
    return { QString::fromUtf8(" Verkäufe Tag "), QString::fromUtf8(" Verkäufe Woche  "),
        QString::fromUtf8(" Verkäufe Monat   "), QString::fromUtf8(" Verkäufe Jahr      ") };
}

bool HasStatistics(const QString& table)
{
    // Only WAG, D05 and D55 have statistics, in any letter case.
    const QString t = table.toUpper();
    return t == QLatin1String("WAG") || t == QLatin1String("D05") || t == QLatin1String("D55");
}

QString StatisticsName(int tab, const QString& table)
{
    static const char* const suffix[] = { "T", "W", "M", "J" };
    if (tab < 1 || tab > 4 || !HasStatistics(table)) {
        return {};
    }
    // WAG uses the TICKET queries, and D05 or D55 the ITEMS ones. Tab 2 of "d05" gives "ITEMSW",
    // and tabs outside 1 to 4 give an empty name.
    const QString base = table.compare(QLatin1String("WAG"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("TICKET")
        : QStringLiteral("ITEMS");
    return base + QLatin1String(suffix[tab - 1]);
}

QString StatisticsSql(const QString& name, qint64 article)
{
    const QString n = QString::number(article);
    // The name is compared upper-cased, so its letter case does not matter.
    const QString key = name.toUpper();
    // A scale's receipts, and those stored before sales kept their scale (0 or
    // below: not known), which belong to every scale as they always did.
    const QString scale = QStringLiteral("where ScaleNo=") + n + QStringLiteral(" or ScaleNo<=0");
    // ITEMS queries filter by article number and group by date, by Jahr and Woche, by Jahr and
    // Monat, or by Jahr, each ordered by the negated grouping columns. An unknown name gives empty
    // SQL.
    if (key == QLatin1String("ITEMST")) {
        return QStringLiteral(
                   "select date as Datum, sum(weight) as Menge, sum(amount) as Umsatz, count(id) as Anzahl "
                   "from  ITEMS where artno=")
            + n + QStringLiteral(" group by date order by -date");
    }
    if (key == QLatin1String("ITEMSW")) {
        return QStringLiteral(
                   "select Jahr, Woche, sum(weight) as Menge, sum(amount) as Umsatz, count(id) as Anzahl "
                   "from  ITEMS where artno=")
            + n + QStringLiteral(" group by jahr, woche order by -jahr,-woche");
    }
    if (key == QLatin1String("ITEMSM")) {
        return QStringLiteral(
                   "select Jahr, Monat, sum(weight) as Menge, sum(amount) as Umsatz, count(id) as Anzahl "
                   "from  ITEMS where artno=")
            + n + QStringLiteral(" group by jahr, monat order by -jahr,-monat");
    }
    if (key == QLatin1String("ITEMSJ")) {
        return QStringLiteral("select Jahr, sum(weight) as Menge, sum(amount) as Umsatz, count(id) as Anzahl "
                              "from  ITEMS where artno=")
            + n + QStringLiteral(" group by jahr order by -jahr");
    }
    // TICKET queries use the scale filter above, with article holding the scale number, and sum
    // total rather than weight and amount.
    if (key == QLatin1String("TICKETT")) {
        return QStringLiteral("select date as Datum,  sum(total) as Umsatz, count(id) as Anzahl from TICKET ")
            + scale + QStringLiteral(" group by date order by -date");
    }
    if (key == QLatin1String("TICKETW")) {
        return QStringLiteral("select Jahr, Woche, sum(total) as Umsatz, count(id) as Anzahl from  TICKET ")
            + scale + QStringLiteral(" group by jahr, woche order by -jahr,-woche");
    }
    if (key == QLatin1String("TICKETM")) {
        return QStringLiteral("select Jahr, Monat, sum(total) as Umsatz, count(id) as Anzahl from  TICKET ")
            + scale + QStringLiteral(" group by jahr, monat order by -jahr,-monat");
    }
    if (key == QLatin1String("TICKETJ")) {
        return QStringLiteral("select Jahr, sum(total) as Umsatz, count(id) as Anzahl from  TICKET ") + scale
            + QStringLiteral(" group by jahr order by -jahr");
    }
    return {};
}

} // namespace kavrel::editing
