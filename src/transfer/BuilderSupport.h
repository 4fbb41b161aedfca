#pragma once

// Helpers shared by the record builders (not part of their public interface).

#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "transfer/ArticleRecords.h"
#include "transfer/RecordOutput.h"

#include <QStringList>

namespace kavrel::transfer::detail {

/// Walks all rows of `rs` from the first, with progress; `perRow` returns false to stop.
template <typename PerRow> void WalkRows(datastore::Recordset& rs, BuildContext& ctx, PerRow perRow)
{
    // Moving reads the keys of a set that waited with them; the count is then theirs.
    int maximum = 0;
    if (!(rs.eof() && rs.bof())) {
        rs.moveFirst();
        maximum = rs.countRows();
    }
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

/// Walks the rows of `cursor` (opened on `rs`) with the progress of `rs`'s rows.
template <typename PerRow>
void WalkRows(datastore::Recordset& rs, datastore::RowCursor& cursor, BuildContext& ctx, PerRow perRow)
{
    // Counting the rows is a scan of its own: only for someone who shows the progress.
    ctx.startProgress(ctx.progress ? rs.countRows() : 0);
    int value = 0;
    while (cursor.next()) {
        if constexpr (std::is_same_v<decltype(perRow()), bool>) {
            if (!perRow()) {
                break;
            }
        } else {
            perRow();
        }
        ctx.stepProgress(++value);
    }
    ctx.finishProgress();
}

/// The positions of a builder's columns in a record set or cursor, resolved once
/// by name; the missing ones are reported as an error of the table and the map
/// tests false.
template <typename Source>
ColumnMap ResolveColumns(
    BuildContext& ctx, const Source& source, const QString& table, const QStringList& names)
{
    ColumnMap map(source, names);
    if (!map) {
        ctx.error(
            table, QStringLiteral("the table has no column ") + map.missing().join(QStringLiteral(", ")));
    }
    return map;
}

/// Column `position` of the current row, null when the table has fewer columns.
inline QVariant At(const datastore::Recordset& rs, int position)
{
    return position < rs.fieldCount() ? rs.value(position) : QVariant();
}

} // namespace kavrel::transfer::detail
