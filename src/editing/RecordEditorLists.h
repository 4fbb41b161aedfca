#pragma once

#include "datastore/Database.h"
#include "editing/RecordEditor.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace kavrel::editing {

/// One entry of a drop-down list: its text and, for fixed value lists, its value.
struct ListEntry
{
    QString text;
    QVariant value;
};

/// The entries of a type 2 or 15 list from its source table (`flag` = table ;
/// text column ; number column ; 1 = "not selected" first). Throws DbException.
QList<ListEntry> SourceListEntries(datastore::Database& data, datastore::Database& sys, const FieldRow& row);
/// The entries of a type 3 list from the value/text pairs of `flag`.
QList<ListEntry> FixedListEntries(const FieldRow& row);
/// The entry that shows a stored value: for source lists the entry whose leading
/// number equals the value (whole text when the list has no text column), else
/// the "not selected" entry; for fixed lists the entry of that value, else the
/// first. -1 when none.
int CurrentListEntry(const FieldRow& row, const QList<ListEntry>& entries, const QVariant& value);

/// The entries of a check list (types 21, 24, 27). Throws DbException.
QStringList CheckListEntries(datastore::Database& data, const FieldRow& row, int store = 1);

} // namespace kavrel::editing
