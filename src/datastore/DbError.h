#pragma once

#include <QString>
#include <stdexcept>

namespace kavrel::datastore {

/// Error numbers callers test; they keep the values the stored databases and
/// callers have always used, so a caller can write `if (e.number() == JetError::FileNotFound)`.
namespace JetError {
    constexpr int TypeMismatch = 3464;
    constexpr int TableExists = 3010;
    constexpr int FileNotFound = 3024; // database file does not exist
    constexpr int NotADatabase = 3343; // unrecognised database format
    constexpr int CannotOpen = 3051; // file exists but cannot be opened (rights, locked)
    constexpr int NoSuchTable = 3078; // input table or query not found
    constexpr int NoSuchColumn = 3265; // item not found in this collection
    constexpr int ColumnExists = 3191; // field defined more than once
    constexpr int IndexExists = 3284; // index already exists
    constexpr int NoCurrentRecord = 3021;
    constexpr int NotUpdatable = 3027; // database or object is read-only
    constexpr int UpdateWithoutEdit = 3020; // Update without AddNew or Edit
    constexpr int DuplicateKey = 3022; // duplicate value in a unique index
    constexpr int RequiredNull = 3314; // required column has no value
    constexpr int FieldTooSmall = 3163; // text longer than the column's size
    constexpr int SyntaxError = 3075; // syntax error in query expression
    constexpr int Locked = 3260; // locked by another user (busy)
    constexpr int DiskFull = 3035;
    constexpr int NotValidPassword = 3031; // ";pwd=" does not match the stored password
    constexpr int NoTransaction = 3034; // commit or rollback without a transaction
    constexpr int TooFewParameters = 3061; // fewer values than `?` or an unknown column in a query
    constexpr int RecordDeleted = 3167;
    constexpr int InvalidBookmark = 3159;
    constexpr int NoSuchIndex = 3015; // not an index in this table
    constexpr int FieldNotUpdatable
        = 3164; // the field is computed or read-only     // the current record was deleted
    constexpr int ZeroLength = 3315; // empty text where the column does not allow it
    constexpr int NotSupported = 3251; // operation not supported for this kind of record set
    constexpr int ObjectClosed = 3420; // record set or database already closed
    constexpr int Other = 3000;
} // namespace JetError

/// True when a server setting (libpq key=value or URI form) carries a password.
bool ContainsPassword(const QString& text);
/// `text` with every password of a server setting in it replaced by "***".
QString WithoutPasswords(const QString& text);

/// A failed database operation: its error number and a readable description.
/// A password of a server setting quoted in the description is masked.
class DbException : public std::runtime_error
{
public:
    DbException(int number, const QString& description);

    int number() const { return m_number; }
    QString description() const { return m_description; }

private:
    int m_number;
    QString m_description;
};

} // namespace kavrel::datastore
