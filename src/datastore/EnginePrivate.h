#pragma once

// Engine internals shared by Database and Recordset. Everything that knows about
// SQLite (pragmas, affinity, catalogue tables, error texts) stays behind this header.

#include "datastore/Database.h"
#include "datastore/JetSql.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "datastore/RowWriter.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>

struct sqlite3;
typedef struct pg_conn PGconn;

namespace kavrel::datastore::engine {

class Backend;

/// Private tables: column types and sizes, and database properties (password).
inline constexpr const char* ColumnsTable = "_kavrel_columns";
inline constexpr const char* PropertiesTable = "_kavrel_properties";
inline constexpr const char* PrivatePrefix = "_kavrel_";

struct TableMeta
{
    QString name; // as stored
    QList<ColumnInfo> columns;
    QHash<QString, int> byName; // lower-case name -> index

    int indexOf(const QString& column) const { return byName.value(column.toLower(), -1); }
};

/// Throws the DbException that matches a failed statement.
[[noreturn]] void throwSqlError(const QSqlError& error, const QString& context);
int jetErrorNumber(const QSqlError& error);

/// A value as it is written into a column of the given type (bool -> -1/0,
/// dates as text).
QVariant toStorage(const QVariant& value, ColumnType type);
/// A bound parameter of a statement (no column known).
QVariant toParameter(const QVariant& value);
/// A stored value as callers get it (null -> invalid QVariant, DateTime text -> QDate/QTime/QDateTime).
QVariant fromStorage(const QVariant& value, ColumnType type);

ColumnType typeFromDeclared(const QString& declared);

/// The server's text cannot hold a NUL character, which a text pasted from
/// another program may carry. Such a text goes to the server with each NUL as
/// U+E000 "0" (and a U+E000 of its own as U+E000 "e") and comes back as it was;
/// a text with neither character is stored as it is.
QVariant toServerText(const QVariant& value);
QVariant fromServerText(const QVariant& value);
/// The same for a cell's UTF-8 bytes; false (and `out` untouched) when the cell
/// holds no escape.
bool fromServerText(QByteArrayView utf8, QByteArray& out);

/// A cursor as its database sees it: released when the database closes.
class CursorLink
{
public:
    virtual ~CursorLink() = default;
    virtual void detach() = 0;
};

/// Registers a cursor or writer with its database for as long as it lives;
/// `release` drops its statement when the database closes first. Without a
/// database (null) it registers nothing.
class DatabaseLink : public CursorLink
{
public:
    DatabaseLink(Database::Private* db, std::function<void()> release);
    ~DatabaseLink() override;
    DatabaseLink(const DatabaseLink&) = delete;
    DatabaseLink& operator=(const DatabaseLink&) = delete;
    void detach() override;
    bool attached() const { return !m_detached; }

private:
    Database::Private* m_db; // null for a cursor no database watches
    bool m_detached = false;
    std::function<void()> m_release;
};

/// A cursor or writer used after its database closed (3420).
[[noreturn]] void throwClosed();

/// Runs a translated select as a cursor: the native SQLite statement or a cursor
/// on the server's session when the connection offers its handle and `form`
/// allows it, else a forward-only QSqlQuery.
std::unique_ptr<RowCursor> openCursor(Database::Private* db, const QString& sql, const QVariantList& params,
    const QList<int>& likeParams, const QString& context, CursorForm form);

/// The connection's own SQLite handle; null for another driver.
sqlite3* nativeSqliteHandle(const QSqlDatabase& database);
/// The connection's own libpq session; null for another driver.
PGconn* nativeServerHandle(const QSqlDatabase& database);
/// A cursor on the server's session, or for a bulk read on a session of its
/// own; null when the statement or the session's state does not allow one (the
/// QtSql form serves then).
std::unique_ptr<RowCursor> openServerCursor(Database::Private* db, PGconn* conn, const QString& sql,
    const QVariantList& params, const QList<int>& likeParams, const QString& context, CursorForm form);
/// A writer on the server's session; null when the session's state does not allow one.
std::unique_ptr<RowWriter> prepareServerWriter(
    Database::Private* db, PGconn* conn, const QString& sql, const QString& context);

/// A native cursor on a statement already in the engine's own dialect, on the
/// open connection `connection`, for a walk read to its end before the caller
/// returns: no database watches it. Null when the driver has no native cursor.
std::unique_ptr<RowCursor> OpenEngineCursor(const QString& connection, const QString& engineSql,
    const QVariantList& params = {}, const QList<int>& likeParams = {});

/// Prepares a translated statement for bulk writes: the native SQLite statement
/// or a statement prepared on the server's session when the connection offers its
/// handle and `form` allows it, else a QSqlQuery.
std::unique_ptr<RowWriter> prepareWriter(
    Database::Private* db, const QString& sql, int parameters, const QString& context, CursorForm form);

} // namespace kavrel::datastore::engine

namespace kavrel::datastore {

struct Database::Private
{
    Private();
    ~Private();
    std::unique_ptr<engine::Backend> backend;
    QString path;
    QString connection;
    OpenOptions options;
    int txDepth = 0;
    QHash<QString, engine::TableMeta> meta; // lower-case table name -> columns
    qint64 schemaVersion = -1;
    QSet<Recordset::Private*> recordsets;
    QSet<Statement::Private*> statements;
    QSet<engine::CursorLink*> cursors;

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }
    bool openConnection(QSqlError& error);

    /// Prepares and runs a translated statement with converted parameters.
    QSqlQuery run(const QString& sql, const QVariantList& params, const QString& context,
        const QList<int>& likeParams = {});
    /// Runs an engine statement (no translation).
    QSqlQuery raw(const QString& sql, const QVariantList& params = {});
    /// Columns of a table (cached; refreshed when the schema changed). Null when missing.
    const engine::TableMeta* table(const QString& name);
    void checkSchema();
    void invalidate()
    {
        meta.clear();
        schemaVersion = -1;
    }
    QString storedTableName(const QString& name);
    /// A table or column name for a statement of this engine.
    QString quote(const QString& name) const;
    /// Translates a Jet statement into this engine's dialect.
    JetSql::Translation translate(const QString& jetSql);
    bool isServer() const;
};

struct Statement::Private
{
    Database::Private* db = nullptr; // null once the database closed
    QString jetSql;
    JetSql::Translation translation;
    bool changesSchema = false;
    QSqlQuery query;

    void detach()
    {
        query = QSqlQuery();
        db = nullptr;
    }
};

} // namespace kavrel::datastore
