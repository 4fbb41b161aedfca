#pragma once

#include "datastore/Database.h"

#include <QString>
#include <QVariant>

namespace kavrel::datastore {

/// Title of database error boxes and creation messages.
inline constexpr char16_t DatabaseTitle[] = u"KAVREL";

/// Creates an empty sales database with `TRANS`, `TICKET` and `ITEMS`. An existing
/// file of that name is replaced. Reports the result in a message box and returns
/// whether it succeeded.
bool CreateSalesDatabase(const QString& path);
/// Creates an empty resource text database with `Strings`.
bool CreateResourceDatabase(const QString& path);

/// Appends one column; `type` is -1 (auto-increment), -2 (fixed text) or a column
/// type code (4 long, 5 currency, 7 double, 8 date/time, 10 text, 12 memo, ...).
/// Shows the database error box and returns false on failure.
bool AddField(Database& db, const QString& table, const QString& name, int type, int size = 0,
    bool required = false, bool allowZeroLength = true, const QVariant& defaultValue = {});
bool AddIndex(Database& db, const QString& table, const QString& name, const QStringList& fields,
    bool primary, bool unique, bool required, bool ignoreNulls);

/// The database error box for a failed operation.
void DatabaseError(const QString& operation, const DbException& error);
QString DatabaseErrorText(const QString& operation, int number, const QString& description);

/// The file name with the database extension: appended when the path does not contain it.
QString WithDatabaseExtension(const QString& path);

} // namespace kavrel::datastore
