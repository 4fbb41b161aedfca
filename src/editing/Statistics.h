#pragma once

#include <QString>
#include <QStringList>

namespace kavrel::editing {

/// The captions of the four statistics tabs (day, week, month, year), blanks included.
QStringList StatisticsTabCaptions();

/// Whether a table shows the statistics tabs (`WAG`, `D05`, `D55`).
bool HasStatistics(const QString& table);

/// The statistics name of a tab (1-4) for a table: "ITEMST" ... for the article
/// tables, "TICKETT" ... for the scales table; "" for anything else.
QString StatisticsName(int tab, const QString& table);

/// The group-by query of a statistics name for article number `article`; the receipt
/// statistics take it as the scale (`WAG`.`F1`): its receipts and those stored
/// before receipts kept their scale. "" for an unknown name. The number goes in as digits.
QString StatisticsSql(const QString& name, qint64 article);

} // namespace kavrel::editing
