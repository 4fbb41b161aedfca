#pragma once

// What differs between the embedded engine (SQLite files) and the server engine
// (schemas of a PostgreSQL database). Database and Recordset speak Jet SQL and
// record sets; everything below that line goes through one of these.

#include "datastore/EnginePrivate.h"

namespace kavrel::datastore::engine {

/// A column as the engine's own catalogue describes it, for tables this layer
/// did not create.
struct RawColumn
{
    QString name;
    QString declared;
    bool notNull = false;
    bool key = false;
    QVariant defaultValue; // text of the default expression, null when none
};

class Backend
{
public:
    virtual ~Backend() = default;

    virtual JetSql::Dialect dialect() const = 0;
    bool isServer() const { return dialect() == JetSql::Dialect::Postgres; }

    /// Session settings right after the connection opened.
    virtual void configure(Database::Private* d) = 0;
    /// Changes whenever a table, column or index is created or dropped.
    virtual qint64 schemaVersion(Database::Private* d) = 0;
    /// The name of a table or view as the catalogue keeps it (any case given), empty when missing.
    virtual QString storedTableName(Database::Private* d, const QString& name) = 0;
    /// Every table in creation order, the private ones included.
    virtual QStringList allTables(Database::Private* d) = 0;
    virtual QList<RawColumn> rawColumns(Database::Private* d, const QString& stored) = 0;
    /// Key columns of the index `indexName` when it belongs to `stored`; empty otherwise.
    virtual QStringList indexColumns(Database::Private* d, const QString& stored, const QString& indexName)
        = 0;

    /// The indexes of a table with their key columns (stored names).
    virtual QList<IndexDef> indexes(Database::Private* d, const QString& stored) = 0;
    /// A table or column name as it goes into a statement.
    virtual QString quote(const QString& name) const = 0;
    /// The column that keys a row of any table (the embedded engine's own, a
    /// column the server backend adds to every table).
    virtual QString rowKey() const { return QStringLiteral("rowid"); }
    /// The sum of a column that is 0, not Null, over no rows; "%1" is the column.
    virtual QString sumTemplate() const = 0;
    /// What follows LIMIT for "every row" (an OFFSET needs a LIMIT).
    virtual QString allRows() const = 0;
    /// Whether a result may stream on the connection: the server driver's
    /// forward-only results hold the connection until read to the end.
    virtual bool forwardOnlyResults() const = 0;
    /// Whether the names a result returns are folded, so that captions must be
    /// spelled from the tables.
    virtual bool foldsNames() const = 0;
    virtual void ensureCatalogue(Database::Private* d) = 0;
    virtual void catalogueColumn(Database::Private* d, const QString& table, const ColumnDef& c) = 0;
    virtual void createTable(Database::Private* d, const QString& table, const QList<ColumnDef>& columns) = 0;
    virtual void addColumn(Database::Private* d, const QString& stored, const ColumnDef& column) = 0;

    /// Starts the outermost transaction. Writers take turns, one per database, as
    /// on a shared file: what one reads to change is not changed by another meanwhile.
    virtual void begin(Database::Private* d) = 0;
    /// Runs an INSERT and returns the row id of the new row.
    virtual qint64 insertRow(Database::Private* d, const QString& sql, const QVariantList& values) = 0;
    /// A translated statement made ready for the engine (select lists that name
    /// no hidden columns, for instance).
    virtual QString finish(Database::Private* d, const QString& sql) { return sql; }

    virtual void lockExclusive(Database::Private* d) = 0;
    virtual void compactInPlace(Database::Private* d) = 0;
    /// Pages kept in memory for bulk work (0 = the engine's default); an engine
    /// that manages its own buffers ignores it.
    virtual void setCacheSize(Database::Private*, int /*megabytes*/) { }
};

std::unique_ptr<Backend> makeSqliteBackend();
std::unique_ptr<Backend> makeServerBackend(const QString& schema);
/// Lays out a new schema on the server (3010 when a complete one exists already;
/// one a set-up left unfinished is replaced). The schema stays marked unfinished
/// until `markServerSchemaComplete`.
void createServerSchema(Database::Private* d, const QString& schema);
void markServerSchemaComplete(Database::Private* d, const QString& schema);
/// A schema that a set-up left unfinished counts as missing for every caller.
enum class ServerSchemaState { Missing, Unfinished, Complete };
ServerSchemaState serverSchemaState(Database::Private* d, const QString& schema);

/// Shared by both backends.
/// A picture kept as text (one character per byte, as older databases keep
/// logos) as the bytes the readers take from it: a character above 255 is the
/// ANSI code page's byte for it. Other values come back as they are. The server's
/// binary columns take these bytes: its text cannot hold the NUL of a bitmap.
QVariant textAsBytes(const QVariant& value);
int textSize(const ColumnDef& c);
int jetSize(ColumnType t, int declared);
bool isTextType(ColumnType t);
bool isIntegerType(ColumnType t);
bool isRealType(ColumnType t);
/// A default as given by table definitions ("0", "\"\"", 5, ...) in the column's type.
QVariant normaliseDefault(const QVariant& v, ColumnType type);

} // namespace kavrel::datastore::engine
