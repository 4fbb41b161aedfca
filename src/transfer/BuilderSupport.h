#pragma once

// Helpers shared by the record builders (not part of their public interface).

#include "datastore/Recordset.h"
#include "transfer/ArticleRecords.h"
#include "transfer/RecordOutput.h"

#include <QStringList>

namespace kavrel::transfer::detail {

/// Walks all rows of `rs` from the first, with progress; `perRow` returns false to stop.
template <typename PerRow> void WalkRows(datastore::Recordset& rs, BuildContext& ctx, PerRow perRow)
{
    const int maximum = CountRows(rs);
    ctx.startProgress(maximum);
    int value = 0;
    if (maximum > 0) {
        for (; !rs.eof(); rs.moveNext()) {
            if constexpr (std::is_same_v<decltype(perRow()), bool>) {
                if (!perRow()) {
                    break;
                }
            } else {
                perRow();
            }
            ctx.stepProgress(++value);
        }
    }
    ctx.finishProgress();
}

/// Resolves the columns or reports the missing ones as an error of the table.
inline bool ResolveColumns(BuildContext& ctx, const datastore::Recordset& rs, const QString& table,
    const QStringList& names, ColumnMap& map)
{
    map = ColumnMap(rs, names);
    if (!map.missing().isEmpty()) {
        ctx.error(
            table, QStringLiteral("the table has no column ") + map.missing().join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

/// Column `position` of the current row, null when the table has fewer columns.
inline QVariant At(const datastore::Recordset& rs, int position)
{
    return position < rs.fieldCount() ? rs.value(position) : QVariant();
}

} // namespace kavrel::transfer::detail
