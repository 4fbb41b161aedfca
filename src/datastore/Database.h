#pragma once

#include "datastore/DbError.h"
#include "datastore/JetSql.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace kavrel::datastore {

class Recordset;
class RowCursor;
class RowWriter;

/// Which implementation a cursor uses: the engine's own statement where the
/// driver offers one, or the portable QtSql query every driver has.
///
/// `Bulk` is the native form for a long read during which the caller alters no
/// table's structure. On a server whose session has no transaction open, the
/// rows of a statement without parameters come over a session of their own,
/// streamed while the caller works on the rows it has; they are the rows
/// committed when it opened.
enum class CursorForm { Native, Portable, Bulk };

/// Column types of the table creation operations. The numbers are the type codes
/// that `AddField` and the stored metadata use.
enum class ColumnType : int {
    AutoIncrement = -1, // long integer with the auto-increment attribute
    FixedText = -2, // text with the fixed-width attribute
    Boolean = 1, // true = -1
    Byte = 2,
    Integer = 3,
    Long = 4,
    Currency = 5,
    Single = 6,
    Double = 7,
    DateTime = 8, // stored as 'YYYY-MM-DD', 'HH:MM:SS' or 'YYYY-MM-DD HH:MM:SS' text
    Text = 10,
    Binary = 11, // long binary (pictures)
    Memo = 12,
};

struct ColumnDef
{
    QString name;
    ColumnType type = ColumnType::Long;
    int size = 0; // characters, for Text and FixedText; 0 = 255
    bool required = false;
    bool allowZeroLength = true;
    QVariant defaultValue; // null = none
};

struct IndexDef
{
    QString name;
    QStringList columns;
    bool primary = false;
    bool unique = false;
    bool required = false;
    bool ignoreNulls = false;
};

struct ColumnInfo
{
    QString name;
    ColumnType type = ColumnType::Long;
    int size = 0;
    int position = 0; // from 0
    bool required = false;
    QVariant defaultValue;
};

enum class RecordsetType : int {
    Table = 1, // direct on one table, seekable on an index
    Dynaset = 2, // updatable
    Snapshot = 4 // read-only copy
};

/// When a record set on a table reads the keys of its rows: as it opens, or
/// when it is first used for more than `countRows()` and `openCursor()`. A walk
/// of the rows through a cursor then reads them only once.
enum class KeyReading { AtOpen, OnFirstUse };

struct OpenOptions
{
    bool exclusive = false;
    bool readOnly = false;
    QString connect; // ";pwd=..." accepted and checked against the stored password
};

/// One open database file. Every statement is written in the Jet dialect and
/// translated by the engine; values from users go in as bound parameters
/// (`?` in the statement) or through `Quote`.
///
/// All operations throw `DbException` carrying the Jet error number on failure.
class Statement;

class Database
{
public:
    ~Database();

    /// Opens an existing file shared and read-write. Throws 3024 when the file
    /// does not exist, 3343 when it is no database, 3051 when it cannot be opened.
    static std::unique_ptr<Database> open(const QString& path, const OpenOptions& options = {});
    /// Creates a new, empty database file; an existing file is an error (3204 in Jet terms: use 3010).
    static std::unique_ptr<Database> create(const QString& path, const QString& locale = {});
    /// Creates a database protected by the password of `connect` (";pwd=..."); a
    /// ";pwd=" inside `locale` works the same way. Only a salted hash is stored.
    static std::unique_ptr<Database> create(
        const QString& path, const QString& locale, const QString& connect);
    /// As `create`, for a set-up that fills the database before anyone may use it:
    /// a database on a server stays marked unfinished until `markComplete`, and
    /// counts as missing meanwhile (also when the set-up is killed); the next
    /// set-up replaces it. A file is complete at once.
    static std::unique_ptr<Database> createUnfinished(
        const QString& path, const QString& locale = {}, const QString& connect = {});
    void markComplete();
    /// Lets bulk work keep up to `megabytes` of pages in memory on this connection
    /// (0 = the engine's default), so that large transactions need not spill
    /// pages before their commit. A hint: a backend without such a cache ignores it.
    void setBulkCache(int megabytes);
    /// Where a database on a server lives: the schema `schema` of the PostgreSQL
    /// database that `server` names (a libpq connection string or a service name).
    /// `open` and `create` take such a location wherever they take a file path.
    static QString serverLocation(const QString& server, const QString& schema);
    static bool isServerLocation(const QString& location);
    /// The libpq form of a server setting: a bare word is a service name.
    static QString serverConnectionString(const QString& server);
    /// True when the setting carries a password (refused: passwords belong in
    /// libpq's password or service file, never in settings or logs).
    static bool serverConnectionHasPassword(const QString& server);
    /// The schema and the libpq connection string of a server location.
    static QString serverSchemaOf(const QString& location);
    static QString serverConnectionOf(const QString& location);

    /// Copies a closed database file into a fresh, compacted file at `target`.
    /// The target is written completely and verified before this returns.
    static void compact(const QString& source, const QString& target);
    /// Takes the file's exclusive lock and, on a connection opened with
    /// `OpenOptions::exclusive`, keeps it until the connection closes: nobody else
    /// reads or writes meanwhile. Throws 3260 when others hold the file past the
    /// busy timeout.
    void lockExclusive();
    /// Writes a compacted copy of this open database to `target` (a new file).
    void copyCompacted(const QString& target);
    /// Compacts this open database in place, under its journal.
    void compactInPlace();

    QString path() const;
    bool isOpen() const;
    /// True for a database on a server; its schema name (empty for a file).
    bool isServer() const;
    QString serverSchema() const;
    void close();

    /// Runs a statement that returns no rows; returns the number of rows affected.
    int execute(const QString& jetSql, const QVariantList& params = {});
    /// Runs a statement and returns the first column of its first row (null when none).
    QVariant scalar(const QString& jetSql, const QVariantList& params = {});
    /// Translates and prepares a statement once, to run it for many rows of parameters.
    std::unique_ptr<Statement> prepare(const QString& jetSql);
    /// Opens a record set on a table name or a select statement.
    std::unique_ptr<Recordset> openRecordset(const QString& tableOrSql,
        RecordsetType type = RecordsetType::Dynaset, const QVariantList& params = {},
        KeyReading keys = KeyReading::AtOpen);

    /// Opens a forward-only cursor on a select statement, for bulk reads.
    std::unique_ptr<RowCursor> openCursor(
        const QString& jetSql, const QVariantList& params = {}, CursorForm form = CursorForm::Native);
    /// Translates and prepares an insert or update for bulk writes with typed values.
    std::unique_ptr<RowWriter> prepareWriter(const QString& jetSql, CursorForm form = CursorForm::Native);

    QStringList tableNames() const; // user tables, in creation order
    bool hasTable(const QString& table) const; // not case-sensitive
    QList<ColumnInfo> columns(const QString& table) const; // in table order
    bool hasColumn(const QString& table, const QString& column) const;

    void createTable(
        const QString& table, const QList<ColumnDef>& columns, const QList<IndexDef>& indexes = {});
    void addColumn(const QString& table, const ColumnDef& column); // 3191 when it exists
    void createIndex(const QString& table, const IndexDef& index);
    /// Removes a named index of a table; one that does not exist is no error.
    void dropIndex(const QString& table, const QString& index);
    void dropTable(const QString& table);

    /// The indexes this layer created on a table (names as given to `createIndex`).
    QList<IndexDef> indexes(const QString& table) const;
    /// The columns of a named index of a table, in key order (empty when there is none).
    QStringList indexColumns(const QString& table, const QString& index) const;

    /// Sets (or with an empty text removes) the password checked on open.
    void setPassword(const QString& password);

    /// Transactions nest: an inner one is a savepoint of the outer one.
    void beginTransaction();
    void commit();
    void rollback();
    int transactionDepth() const;

    /// The Qt connection name, for code inside the engine layer and for tests
    /// that look at the engine beneath it.
    QString connectionName() const;

    struct Private;

private:
    explicit Database(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
    friend class Recordset;
    friend class Statement;
    friend class PagedQuery;
    friend void copyDatabase(Database& from, Database& to);
    friend void dropServerDatabase(const QString& location);
};

/// Removes a database from the server (its schema and everything in it); a
/// missing one is no error. For undoing a copy that failed.
void dropServerDatabase(const QString& location);

/// Copies every table of `from` (columns, indexes, rows) into `to`, which must
/// not have tables of those names yet. One transaction on `to`.
void copyDatabase(Database& from, Database& to);

/// A prepared statement that returns no rows. It stops working (3420) when its
/// database closes.
class Statement
{
public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Runs the statement with these parameters; returns the number of rows affected.
    int execute(const QVariantList& params = {});

    struct Private;

private:
    explicit Statement(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
    friend class Database;
};

/// Commits on `commit()`, rolls back when it goes out of scope otherwise.
class Transaction
{
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

private:
    Database& m_db;
    bool m_done = false;
};

} // namespace kavrel::datastore
