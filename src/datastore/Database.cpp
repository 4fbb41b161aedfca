/*
 * Opens, creates, compacts and closes databases kept either in a SQLite file or in a PostgreSQL
 * schema named by a "pgsql:schema@connection" location, and runs Jet-dialect SQL against them.
 * Each Database owns a Private holding a Qt connection name, a Backend chosen when connecting,
 * cached TableMeta keyed by lower-cased table name, a transaction depth and the sets of live
 * record sets, statements and cursors that close() detaches. Statements go through Private::run,
 * which prepares, binds converted parameters and throws DbException on failure; Jet SQL is first
 * translated for the backend's dialect. Schema changes are written both as real tables and as rows
 * of a column catalogue, and table() merges that catalogue with the engine's own column list.
 * Nested transactions map to savepoints, and a Transaction rolls back in its destructor unless it
 * was committed.
 */
#include "datastore/Database.h"

#include "datastore/EngineBackend.h"
#include "datastore/EngineRecordset.h"
#include "datastore/JetSql.h"
#include "datastore/Recordset.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QUuid>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kavrel::datastore {

using namespace engine;

namespace {

    // Shared by every Database in the process and only ever incremented atomically, so each
    // registered Qt connection gets a distinct name.
    QAtomicInt s_connectionCounter;

    QString newConnectionName()
    {
        // fetchAndAdd returns the old value, so the first call yields "kavrel-db-1" and the second
        // "kavrel-db-2".
        return QStringLiteral("kavrel-db-%1").arg(s_connectionCounter.fetchAndAddRelaxed(1) + 1);
    }

    /// The password of a ";pwd=..." connect string (empty when none).
    QString connectPassword(const QString& connect)
    {
        // Takes the first ';'-separated part whose key before '=' is pwd in any case, so
        // "x;PWD=abc" gives "abc". eq > 0 skips parts that start with '='. The value is not
        // trimmed, and a value containing ';' is cut at that character.
        const QStringList parts = connect.split(QLatin1Char(';'));
        for (const QString& part : parts) {
            const int eq = part.indexOf(QLatin1Char('='));
            if (eq > 0 && part.left(eq).trimmed().compare(QLatin1String("pwd"), Qt::CaseInsensitive) == 0)
                return part.mid(eq + 1);
        }
        return {};
    }

    // Salted, iterated SHA-256: the first round hashes salt + salt + password, each later round
    // salt + the previous 32-byte digest, 20000 rounds in all, and the result is returned as 64
    // hex characters. setPassword passes hex text as the salt, and openChecked compares the stored
    // hex bytes with this result.
    QByteArray passwordHash(const QByteArray& salt, const QString& password)
    {
        QByteArray h = salt + password.toUtf8();
        for (int i = 0; i < 20000; ++i)
            h = QCryptographicHash::hash(salt + h, QCryptographicHash::Sha256);
        return h.toHex();
    }

    // Reads only the first 16 bytes and compares them with the SQLite 3 magic string including its
    // trailing NUL; a file that can't be opened or is shorter than 16 bytes counts as not SQLite.
    bool hasSqliteHeader(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        return f.read(16) == QByteArray("SQLite format 3\0", 16);
    }

    // Maps Jet column types onto SQLite storage affinities. Only the text types get NOCASE, so
    // comparisons and indexes on them ignore ASCII case while DateTime text is compared exactly.
    // The final return covers values outside the listed enumerators.
    QString sqlType(ColumnType type)
    {
        switch (type) {
        case ColumnType::AutoIncrement:
        case ColumnType::Boolean:
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
            return QStringLiteral("INTEGER");
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
            return QStringLiteral("REAL");
        case ColumnType::Binary:
            return QStringLiteral("BLOB");
        case ColumnType::DateTime:
            return QStringLiteral("TEXT");
        case ColumnType::Text:
        case ColumnType::FixedText:
        case ColumnType::Memo:
            return QStringLiteral("TEXT COLLATE NOCASE");
        }
        return QStringLiteral("TEXT");
    }

} // namespace

namespace engine {

    bool isTextType(ColumnType t)
    {
        return t == ColumnType::Text || t == ColumnType::FixedText || t == ColumnType::Memo;
    }

    // AutoIncrement and Boolean count as integers here, matching the INTEGER affinity sqlType
    // gives them; columnSql picks its typeof check from these three groups.
    bool isIntegerType(ColumnType t)
    {
        return t == ColumnType::AutoIncrement || t == ColumnType::Boolean || t == ColumnType::Byte
            || t == ColumnType::Integer || t == ColumnType::Long;
    }

    bool isRealType(ColumnType t)
    {
        return t == ColumnType::Currency || t == ColumnType::Single || t == ColumnType::Double;
    }

    int textSize(const ColumnDef& c)
    {
        // A size of zero or less means undeclared, and such text columns are limited to 255
        // characters in both the CHECK constraint and the catalogue.
        return c.size > 0 ? c.size : 255;
    }

    /// Jet's Field.Size for the types without a declared size.
    int jetSize(ColumnType t, int declared)
    {
        // Returns the width in bytes each fixed type reports, e.g. Integer 2, Long 4, Double 8;
        // Memo and Binary report 0, and text keeps its declared length or 255.
        switch (t) {
        case ColumnType::Text:
        case ColumnType::FixedText:
            return declared > 0 ? declared : 255;
        case ColumnType::Boolean:
        case ColumnType::Byte:
            return 1;
        case ColumnType::Integer:
            return 2;
        case ColumnType::Long:
        case ColumnType::AutoIncrement:
        case ColumnType::Single:
            return 4;
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime:
            return 8;
        case ColumnType::Memo:
        case ColumnType::Binary:
            return 0;
        }
        return 0;
    }

    QVariant normaliseDefault(const QVariant& v, ColumnType type)
    {
        // Null or invalid defaults become an invalid QVariant, which columnSql and the catalogue
        // read as no default.
        if (!v.isValid() || v.isNull())
            return {};
        QVariant value = v;
        // Only strings are cleaned; other values go straight to toStorage. Example: "  \"=5\" " is
        // trimmed, loses its enclosing double quotes to give "=5", then loses the '=' to give "5",
        // which toStorage converts for the column type.
        if (value.typeId() == QMetaType::QString) {
            QString s = value.toString().trimmed();
            // Quotes are stripped before the '=' test, so "=\"x\"" keeps its quotes after losing
            // the '=', while "\"=x\"" ends as x.
            if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
                s = s.mid(1, s.size() - 2);
            if (s.startsWith(QLatin1Char('=')))
                s = s.mid(1).trimmed();
            value = s;
        }
        return toStorage(value, type);
    }

} // namespace engine

namespace {

    // Renders a value as SQL literal text for DEFAULT clauses: integers in decimal, floating
    // values with 17 significant digits so a double reads back unchanged, byte arrays as X'hex'
    // blobs, and anything else as a string quoted by JetSql::quoteString.
    QString sqlLiteral(const QVariant& v)
    {
        if (!v.isValid() || v.isNull())
            return QStringLiteral("NULL");
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return QString::number(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return QString::number(v.toDouble(), 'g', 17);
        case QMetaType::QByteArray:
            return QStringLiteral("X'") + QString::fromLatin1(v.toByteArray().toHex()) + QLatin1Char('\'');
        default:
            return JetSql::quoteString(v.toString());
        }
    }

    /// The column definition text of the table creation statement.
    QString columnSql(const ColumnDef& c, bool rowidAlias)
    {
        // The quoted name goes into the DDL; the raw name builds constraint names such as
        // size_Name, which are quoted on their own.
        const QString q = JetSql::quoteIdentifier(c.name);
        const QString name = c.name;
        QString s = q + QLatin1Char(' ');
        // The rowid alias gets no DEFAULT or CHECK clauses: SQLite assigns its value and refuses
        // anything but an integer in an INTEGER PRIMARY KEY column.
        if (rowidAlias) {
            s += QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
            return s;
        }
        s += sqlType(c.type);
        // Defaults pass through the same normaliseDefault as sqliteCatalogueColumn, so the DEFAULT
        // clause and the catalogue's dflt hold the same value.
        const QVariant def = normaliseDefault(c.defaultValue, c.type);
        if (def.isValid())
            s += QStringLiteral(" DEFAULT ") + sqlLiteral(def);
        // Each constraint is named prefix + column name, so a failing CHECK can be told apart by
        // which rule and which column it belongs to.
        auto constraint = [&](const QString& prefix, const QString& expr) {
            s += QStringLiteral(" CONSTRAINT ") + JetSql::quoteIdentifier(prefix + name)
                + QStringLiteral(" CHECK (") + expr + QLatin1Char(')');
        };
        // Example: a Text column Code of size 10 gets CONSTRAINT size_Code CHECK (length(Code) <=
        // 10), names quoted; with size 0 the limit is 255.
        if (c.type == ColumnType::Text || c.type == ColumnType::FixedText)
            constraint(QStringLiteral("size_"), QStringLiteral("length(%1) <= %2").arg(q).arg(textSize(c)));
        // No IN list of three: SQLite builds a temporary index for those on every row written.
        if (isIntegerType(c.type))
            constraint(
                QStringLiteral("type_"), QStringLiteral("typeof(%1) = 'integer' OR %1 IS NULL").arg(q));
        else if (isRealType(c.type))
            constraint(QStringLiteral("type_"),
                QStringLiteral("typeof(%1) IN ('real','integer') OR %1 IS NULL").arg(q));
        else if (c.type == ColumnType::DateTime)
            constraint(QStringLiteral("type_"), QStringLiteral("typeof(%1) = 'text' OR %1 IS NULL").arg(q));
        if (c.required)
            constraint(QStringLiteral("req_"), QStringLiteral("%1 IS NOT NULL").arg(q));
        // Empty text is refused only when allowZeroLength is false; NULL still passes, because
        // NULL <> '' yields NULL and a CHECK fails only on false.
        if (isTextType(c.type) && !c.allowZeroLength)
            constraint(QStringLiteral("zl_"), QStringLiteral("%1 <> ''").arg(q));
        return s;
    }

    // Index names carry their table, e.g. table Orders and index Date give ix_Orders_Date, so two
    // tables can each have an index named Date; indexes() strips this prefix again.
    QString indexSqlName(const QString& table, const QString& index)
    {
        return QStringLiteral("ix_") + table + QLatin1Char('_') + index;
    }

    // Creates, when absent, the column catalogue keyed by (tbl, col) without case and the
    // properties table keyed by name, which holds the locale and password rows. dflt has no
    // declared type, so each default keeps the storage class it was written with.
    void sqliteCatalogue(Database::Private* d)
    {
        d->raw(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %1 (tbl TEXT NOT NULL COLLATE NOCASE, col TEXT NOT NULL "
            "COLLATE NOCASE, type INTEGER NOT NULL, size INTEGER NOT NULL, required INTEGER NOT NULL, "
            "dflt, PRIMARY KEY (tbl, col))")
                   .arg(QLatin1String(ColumnsTable)));
        d->raw(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY COLLATE NOCASE, value)")
                   .arg(QLatin1String(PropertiesTable)));
    }

    void sqliteCatalogueColumn(Database::Private* d, const QString& table, const ColumnDef& c)
    {
        // INSERT OR REPLACE on the (tbl, col) key lets a column be catalogued again without a key
        // error. Text columns store their effective size (255 when none), other types the declared
        // size.
        d->raw(QStringLiteral(
                   "INSERT OR REPLACE INTO %1 (tbl, col, type, size, required, dflt) VALUES (?,?,?,?,?,?)")
                   .arg(QLatin1String(ColumnsTable)),
            { table, c.name, int(c.type),
                (c.type == ColumnType::Text || c.type == ColumnType::FixedText) ? textSize(c) : c.size,
                c.required ? 1 : 0, normaliseDefault(c.defaultValue, c.type) });
    }

    QString autoNumberTrigger(const QString& table, const QString& column)
    {
        // Numbers a second AutoNumber column: after an insert that left it NULL, the trigger sets
        // it to one more than the table's largest value, or 1 in an empty table. With values 1, 2
        // and 7 present, the new row gets 8. Only the first AutoIncrement column can be the rowid
        // alias, so createTable and addColumn add this trigger for the others.
        return QStringLiteral(
            "CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN NEW.%3 IS NULL BEGIN UPDATE %2 SET %3 = "
            "(SELECT ifnull(max(%3), 0) + 1 FROM %2) WHERE rowid = NEW.rowid; END")
            .arg(JetSql::quoteIdentifier(QStringLiteral("ai_") + table + QLatin1Char('_') + column),
                JetSql::quoteIdentifier(table), JetSql::quoteIdentifier(column));
    }

    /// The embedded engine: one SQLite file per database.
    class SqliteBackend : public Backend
    {
    public:
        JetSql::Dialect dialect() const override { return JetSql::Dialect::Sqlite; }
        // total() returns 0.0 instead of NULL when there are no rows or only NULLs, and always a
        // floating value.
        QString sumTemplate() const override { return QStringLiteral("total(%1)"); }
        // SQLite reads LIMIT -1 as no limit.
        QString allRows() const override { return QStringLiteral("-1"); }
        // run() and prepare() pass this to setForwardOnly, so SQLite results are read
        // forward-only.
        bool forwardOnlyResults() const override { return true; }
        bool foldsNames() const override { return false; }

        void configure(Database::Private* d) override
        {
            // Shared files on network folders: a rollback journal works everywhere a
            // write-ahead log does not; FULL sync keeps a crash from leaving half a change.
            d->raw(QStringLiteral("PRAGMA journal_mode=DELETE"));
            d->raw(QStringLiteral("PRAGMA synchronous=FULL"));
            d->raw(QStringLiteral("PRAGMA foreign_keys=OFF"));
            // In exclusive locking mode the connection keeps its file lock after the first read or
            // write until it closes, keeping other processes out.
            if (d->options.exclusive)
                d->raw(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        }

        qint64 schemaVersion(Database::Private* d) override
        {
            QSqlQuery q = d->raw(QStringLiteral("PRAGMA schema_version"));
            return q.next() ? q.value(0).toLongLong() : -1;
        }

        QString storedTableName(Database::Private* d, const QString& name) override
        {
            // Case-insensitive lookup of a table or view that returns the name as stored, so
            // "orders" finds "Orders"; callers read the empty result as "does not exist".
            QSqlQuery q = d->raw(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ? "
                               "COLLATE NOCASE"),
                { name });
            return q.next() ? q.value(0).toString() : QString();
        }

        QStringList allTables(Database::Private* d) override
        {
            // Tables come in the order of their rows in sqlite_master; SQLite's own sqlite_ tables
            // are left out.
            QSqlQuery q = d->raw(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"));
            QStringList names;
            while (q.next()) {
                const QString n = q.value(0).toString();
                if (!n.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
                    names.append(n);
            }
            return names;
        }

        QList<RawColumn> rawColumns(Database::Private* d, const QString& stored) override
        {
            QList<RawColumn> out;
            QSqlQuery info
                = d->raw(QStringLiteral("PRAGMA table_info(%1)").arg(JetSql::quoteIdentifier(stored)));
            while (info.next()) {
                RawColumn c;
                c.name = info.value(1).toString();
                c.declared = info.value(2).toString();
                c.notNull = info.value(3).toInt() != 0;
                c.key = info.value(5).toInt() == 1;
                // A NULL default stays invalid; otherwise the default is the SQL text of the
                // expression, string literals still quoted, which table() unquotes.
                if (!info.isNull(4))
                    c.defaultValue = info.value(4).toString();
                out.append(c);
            }
            return out;
        }

        QStringList indexColumns(Database::Private* d, const QString& stored, const QString& name) override
        {
            // First checks, without case, that the index belongs to this table, because index
            // names are database-wide and index_info would answer for another table's index. An
            // empty list means not found, which dropIndex and indexColumns rely on.
            QSqlQuery owner
                = d->raw(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                        "name = ? COLLATE NOCASE AND tbl_name = ? COLLATE NOCASE"),
                    { name, stored });
            if (!owner.next() || owner.value(0).toInt() == 0)
                return {};
            // index_info column 2 is the column name, and rows come in the index's column order.
            QSqlQuery q = d->raw(QStringLiteral("PRAGMA index_info(%1)").arg(JetSql::quoteIdentifier(name)));
            QStringList cols;
            while (q.next())
                cols.append(q.value(2).toString());
            return cols;
        }

        QList<IndexDef> indexes(Database::Private* d, const QString& stored) override
        {
            QList<IndexDef> out;
            // index_list columns: 1 name, 2 unique, 3 origin; only origin "c", an index made by
            // CREATE INDEX, is kept.
            QSqlQuery list
                = d->raw(QStringLiteral("PRAGMA index_list(%1)").arg(JetSql::quoteIdentifier(stored)));
            while (list.next()) {
                const QString name = list.value(1).toString();
                if (list.value(3).toString() != QLatin1String("c"))
                    continue; // implicit ones of constraints
                IndexDef def;
                def.name = name;
                def.unique = list.value(2).toInt() != 0;
                def.columns = indexColumns(d, stored, name);
                out.append(def);
            }
            return out;
        }

        QString quote(const QString& name) const override { return JetSql::quoteIdentifier(name); }

        void ensureCatalogue(Database::Private* d) override { sqliteCatalogue(d); }

        void catalogueColumn(Database::Private* d, const QString& table, const ColumnDef& c) override
        {
            sqliteCatalogueColumn(d, table, c);
        }

        void createTable(Database::Private* d, const QString& table, const QList<ColumnDef>& columns) override
        {
            // Only the first AutoIncrement column becomes INTEGER PRIMARY KEY AUTOINCREMENT; later
            // ones stay plain INTEGER columns and get a trigger once the table exists. Example:
            // columns ID and Seq both AutoIncrement make ID the rowid alias and give Seq the
            // trigger ai_<table>_Seq.
            QStringList defs;
            bool haveRowid = false;
            for (const ColumnDef& c : columns) {
                const bool alias = c.type == ColumnType::AutoIncrement && !haveRowid;
                haveRowid = haveRowid || alias;
                defs.append(columnSql(c, alias));
            }
            d->raw(QStringLiteral("CREATE TABLE %1 (%2)")
                       .arg(JetSql::quoteIdentifier(table), defs.join(QStringLiteral(", "))));
            // Mirrors the first loop: first turns false at the first AutoIncrement column, so each
            // AutoIncrement column after it gets a trigger.
            bool first = true;
            for (const ColumnDef& c : columns) {
                if (c.type == ColumnType::AutoIncrement && !first)
                    d->raw(autoNumberTrigger(table, c.name));
                if (c.type == ColumnType::AutoIncrement)
                    first = false;
            }
        }

        void addColumn(Database::Private* d, const QString& stored, const ColumnDef& column) override
        {
            d->raw(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                       .arg(JetSql::quoteIdentifier(stored), columnSql(column, false)));
            // An added column can't become the rowid alias, so existing rows are numbered from
            // their rowid and later inserts are numbered by the trigger.
            if (column.type == ColumnType::AutoIncrement) {
                d->raw(QStringLiteral("UPDATE %1 SET %2 = rowid")
                           .arg(JetSql::quoteIdentifier(stored), JetSql::quoteIdentifier(column.name)));
                d->raw(autoNumberTrigger(stored, column.name));
            }
        }

        void begin(Database::Private* d) override
        {
            // BEGIN IMMEDIATE takes the write lock at the start, so lock waits happen there and
            // not at a later write; a read-only connection uses a deferred BEGIN because it never
            // writes.
            d->raw(d->options.readOnly ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
        }

        qint64 insertRow(Database::Private* d, const QString& sql, const QVariantList& values) override
        {
            // Errors name "update" as their context. The rowid of the new row is read before
            // finish() frees the result.
            QSqlQuery q = d->run(sql, values, QStringLiteral("update"));
            const qint64 key = q.lastInsertId().toLongLong();
            q.finish();
            return key;
        }

        void lockExclusive(Database::Private* d) override
        {
            // Takes and releases an exclusive lock, waiting until no other connection holds one;
            // with locking_mode=EXCLUSIVE the connection keeps the lock after COMMIT.
            d->raw(QStringLiteral("BEGIN EXCLUSIVE"));
            d->raw(QStringLiteral("COMMIT"));
        }

        void compactInPlace(Database::Private* d) override { d->raw(QStringLiteral("VACUUM")); }
        void setCacheSize(Database::Private* d, int megabytes) override
        {
            // SQLite's default, 2,000 KB, when no size is given.
            d->raw(QStringLiteral("PRAGMA cache_size=-%1").arg(megabytes > 0 ? megabytes * 1024 : 2000));
        }
    };

    /// Runs `work` inside a (nested) transaction of `db`.
    template <typename F> void inTransaction(Database& db, F work)
    {
        // If work throws, commit is skipped and the Transaction destructor rolls back; inside an
        // outer transaction this becomes a savepoint through beginTransaction.
        Transaction tx(db);
        work();
        tx.commit();
    }

} // namespace

std::unique_ptr<Backend> engine::makeSqliteBackend()
{
    // Used by connect() for every location that is not a server location.
    return std::make_unique<SqliteBackend>();
}

// ---------------------------------------------------------------------------
// Private

namespace {
    /// Binds converted parameters; LIKE operands get their wildcards translated.
    void bindParameters(QSqlQuery& q, const QVariantList& params, const QList<int>& likeParams, bool server)
    {
        // Binds by position. Indexes listed in likeParams are LIKE operands, whose Jet wildcards
        // JetSql::likePattern rewrites, while null ones are left as they are; for the server each
        // converted value also goes through toServerText.
        for (int i = 0; i < params.size(); ++i) {
            QVariant v = toParameter(params[i]);
            if (likeParams.contains(i) && v.isValid() && !v.isNull())
                v = JetSql::likePattern(v.toString());
            q.bindValue(i, server ? toServerText(v) : v);
        }
    }
} // namespace

// Statements go through here: throws ObjectClosed when the connection is not open, and throws
// through throwSqlError with context as the statement text to report, so callers never receive a
// failed query.
QSqlQuery Database::Private::run(
    const QString& sql, const QVariantList& params, const QString& context, const QList<int>& likeParams)
{
    QSqlDatabase database = db();
    if (!database.isOpen())
        throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
    QSqlQuery q(database);
    // The server driver streams a forward-only result on the connection itself,
    // so that no other statement may run until it is read to the end; record
    // sets and cursors interleave statements, so the server's results come whole.
    q.setForwardOnly(backend->forwardOnlyResults());
    // the server prepares only queries, not definitions or settings
    if (params.isEmpty() && backend->isServer()) {
        if (!q.exec(sql))
            throwSqlError(q.lastError(), context);
        return q;
    }
    // Parameters are bound by position, which needs the statement prepared first.
    if (!q.prepare(sql))
        throwSqlError(q.lastError(), context);
    bindParameters(q, params, likeParams, backend->isServer());
    if (!q.exec())
        throwSqlError(q.lastError(), context);
    return q;
}

QSqlQuery Database::Private::raw(const QString& sql, const QVariantList& params)
{
    // The SQL itself serves as error context; used for engine-native statements that skip Jet
    // translation and LIKE handling.
    return run(sql, params, sql);
}

bool Database::Private::openConnection(QSqlError& error)
{
    // Opens the Qt connection registered under this connection name; on failure it fills error and
    // returns false instead of throwing, so each caller can close and phrase its own message.
    QSqlDatabase database = db();
    if (database.open())
        return true;
    error = database.lastError();
    return false;
}

Database::Private::Private() = default;
Database::Private::~Private() = default;

bool Database::Private::isServer() const
{
    return backend->isServer();
}

QString Database::Private::quote(const QString& name) const
{
    return backend->quote(name);
}

JetSql::Translation Database::Private::translate(const QString& jetSql)
{
    // Translates Jet SQL for the backend's dialect, then lets the backend finish the text; the
    // Translation also carries paramCount and likeParams for execute, scalar and cursors.
    JetSql::Translation t = JetSql::translate(jetSql, backend->dialect());
    t.sql = backend->finish(this, t.sql);
    return t;
}

void Database::Private::checkSchema()
{
    // Every cached TableMeta is dropped when the engine's schema version differs from the last one
    // seen; with SQLite this also catches schema changes made by other connections.
    const qint64 v = backend->schemaVersion(this);
    if (v != schemaVersion) {
        meta.clear();
        schemaVersion = v;
    }
}

QString Database::Private::storedTableName(const QString& name)
{
    return backend->storedTableName(this, name);
}

const TableMeta* Database::Private::table(const QString& name)
{
    // Returns cached metadata for a table looked up without case, building it on first use, or
    // nullptr when there is no such table or view. The pointer points into meta and stays valid
    // only until meta is next cleared, e.g. by checkSchema or close.
    checkSchema();
    const QString key = name.toLower();
    auto it = meta.constFind(key);
    if (it != meta.constEnd())
        return &it.value();
    const QString stored = storedTableName(name);
    if (stored.isEmpty())
        return nullptr;
    TableMeta t;
    t.name = stored;
    // Catalogue rows keyed by lower-cased column name: type, size, required flag, default, and the
    // column name as it was created.
    QHash<QString, std::tuple<ColumnType, int, bool, QVariant, QString>> catalogue;
    {
        // A database without the catalogue table still opens; each column then falls back to the
        // engine's declared type.
        if (!backend->storedTableName(this, QLatin1String(ColumnsTable)).isEmpty()) {
            QSqlQuery q = raw(QStringLiteral("SELECT col, type, size, required, dflt FROM %1 WHERE tbl = ?")
                                  .arg(QLatin1String(ColumnsTable)),
                { stored });
            while (q.next())
                catalogue.insert(q.value(0).toString().toLower(),
                    { ColumnType(q.value(1).toInt()), q.value(2).toInt(), q.value(3).toInt() != 0,
                        q.isNull(4) ? QVariant() : q.value(4), q.value(0).toString() });
        }
    }
    // Column order follows the engine: position is the index into columns, and byName maps each
    // lower-cased name to it.
    const QList<RawColumn> raws = backend->rawColumns(this, stored);
    for (const RawColumn& info : raws) {
        ColumnInfo ci;
        ci.name = info.name;
        ci.position = int(t.columns.size());
        auto c = catalogue.constFind(ci.name.toLower());
        if (c != catalogue.constEnd()) {
            ci.type = std::get<0>(*c);
            // jetSize turns the catalogued size into the reported Size: a Text column stored with
            // 50 reports 50, and a Long reports 4 whatever was stored.
            ci.size = jetSize(ci.type, std::get<1>(*c));
            ci.required = std::get<2>(*c);
            // the server keeps defaults as text: bring them into the column's type first
            ci.defaultValue = fromStorage(toStorage(std::get<3>(*c), ci.type), ci.type);
            ci.name = std::get<4>(*c); // the name as it was created
        } else {
            // Without a catalogue row the type is guessed from the declared type text, and a Long
            // key column counts as AutoIncrement.
            ci.type = typeFromDeclared(info.declared);
            if (info.key && ci.type == ColumnType::Long)
                ci.type = ColumnType::AutoIncrement;
            ci.size = jetSize(ci.type, 0);
            ci.required = info.notNull;
            if (info.defaultValue.isValid()) {
                QString dv = info.defaultValue.toString();
                // String defaults arrive as quoted SQL literal text: 'it''s' becomes it's.
                if (dv.startsWith(QLatin1Char('\'')) && dv.endsWith(QLatin1Char('\'')) && dv.size() >= 2)
                    dv = dv.mid(1, dv.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
                ci.defaultValue = fromStorage(toStorage(dv, ci.type), ci.type);
            }
        }
        t.byName.insert(ci.name.toLower(), t.columns.size());
        t.columns.append(ci);
    }
    // Returns a pointer to the copy stored in meta, not to the local t.
    return &meta.insert(key, t).value();
}

// ---------------------------------------------------------------------------
// Database

Database::Database(std::unique_ptr<Private> p)
    : d(std::move(p))
{
}

Database::~Database()
{
    // Destroying a Database closes it, which detaches its record sets, statements and cursors and
    // rolls back an open transaction.
    close();
}

namespace {

    void configureConnection(Database::Private* d)
    {
        d->backend->configure(d);
    }

    // Marks a server location; serverLocation builds such strings, isServerLocation tests them and
    // serverParts splits them.
    const QString ServerPrefix = QStringLiteral("pgsql:");

    struct ServerParts
    {
        QString schema;
        QString connection; // libpq key=value form
    };

    ServerParts serverParts(const QString& location)
    {
        // Splits at the first '@': the schema is trimmed and lower-cased, and the rest becomes a
        // libpq connection string. "pgsql:Sales@host=db1 dbname=x" gives schema "sales" and
        // connection "host=db1 dbname=x"; without '@' the whole rest is the schema and the
        // connection is empty.
        const QString rest = location.mid(ServerPrefix.size());
        const int at = rest.indexOf(QLatin1Char('@'));
        ServerParts p;
        p.schema = rest.left(at).trimmed().toLower();
        p.connection = at < 0 ? QString() : Database::serverConnectionString(rest.mid(at + 1));
        return p;
    }

    std::unique_ptr<Database::Private> connectServer(const QString& location, const OpenOptions& options)
    {
        // Registers a QPSQL connection without opening it. Fails first on a missing schema or
        // connection, on a connection string that holds a password, and when Qt lacks the driver.
        const ServerParts parts = serverParts(location);
        if (parts.schema.isEmpty() || parts.connection.isEmpty())
            throw DbException(
                JetError::CannotOpen, QStringLiteral("'%1' names no server database.").arg(location));
        if (Database::serverConnectionHasPassword(parts.connection))
            throw DbException(JetError::CannotOpen,
                QStringLiteral("The server connection must not contain a password; keep it in the "
                               "password file (~/.pgpass) or the service file."));
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            throw DbException(JetError::CannotOpen,
                QStringLiteral("The PostgreSQL driver of Qt is not installed (package libqt6sql6-psql)."));
        auto d = std::make_unique<Database::Private>();
        d->backend = makeServerBackend(parts.schema);
        d->path = location;
        d->options = options;
        d->connection = newConnectionName();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), d->connection);
        db.setConnectOptions(parts.connection);
        return d;
    }

    std::unique_ptr<Database::Private> connect(const QString& path, const OpenOptions& options)
    {
        // Registers a Qt connection without opening it: server locations go to connectServer, and
        // anything else is an absolute SQLite file path. A locked file is retried for up to 5000
        // ms before SQLite reports it busy.
        if (Database::isServerLocation(path))
            return connectServer(path, options);
        auto d = std::make_unique<Database::Private>();
        d->backend = makeSqliteBackend();
        d->path = QFileInfo(path).absoluteFilePath();
        d->options = options;
        d->connection = newConnectionName();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connection);
        db.setDatabaseName(d->path);
        QString opts = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        if (options.readOnly)
            opts += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(opts);
        return d;
    }

} // namespace

QString Database::serverLocation(const QString& server, const QString& schema)
{
    // Example: server "main" and schema "Sales" give "pgsql:sales@main", which serverParts later
    // turns into schema "sales" and connection "service=main".
    return ServerPrefix + schema.toLower() + QLatin1Char('@') + server;
}

bool Database::isServerLocation(const QString& location)
{
    return location.startsWith(ServerPrefix);
}

QString Database::serverConnectionString(const QString& server)
{
    // Example: "main" becomes "service=main"; "host=db1 dbname=x" comes back trimmed but otherwise
    // unchanged, and an empty string stays empty.
    const QString s = server.trimmed();
    // a bare word names an entry of the service file
    if (!s.isEmpty() && !s.contains(QLatin1Char('=')))
        return QStringLiteral("service=") + s;
    return s;
}

bool Database::serverConnectionHasPassword(const QString& server)
{
    return ContainsPassword(server);
}

void dropServerDatabase(const QString& location)
{
    // Drops the schema with everything in it. Does nothing for file locations or when the server
    // can't be reached, and swallows SQL errors; the Database closes when db leaves scope.
    if (!Database::isServerLocation(location))
        return;
    std::unique_ptr<Database> db(new Database(connect(location, {})));
    QSqlError e;
    if (!db->d->openConnection(e))
        return;
    try {
        // Limits the notices sent to warnings, so the CASCADE below doesn't report each object it
        // drops.
        db->d->raw(QStringLiteral("SET client_min_messages TO warning"));
        db->d->raw(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(db->d->quote(db->serverSchema())));
    } catch (const DbException&) {
        // nothing more to undo with
    }
}

QString Database::serverSchemaOf(const QString& location)
{
    // Empty for a file location.
    return isServerLocation(location) ? serverParts(location).schema : QString();
}

QString Database::serverConnectionOf(const QString& location)
{
    return isServerLocation(location) ? serverParts(location).connection : QString();
}

QString Database::serverSchema() const
{
    return d->isServer() ? serverParts(d->path).schema : QString();
}

bool Database::isServer() const
{
    return d->isServer();
}

namespace {

    std::unique_ptr<Database> openChecked(
        std::unique_ptr<Database> db, const QString& path, const OpenOptions& options, Database::Private* d);

} // namespace

std::unique_ptr<Database> Database::open(const QString& path, const OpenOptions& options)
{
    // Server: connects, then accepts the schema only when serverSchemaState reports Complete, so a
    // schema left part way by createUnfinished reads as not found. File: refuses a missing path, a
    // directory, an unreadable file or one without the SQLite header before any connection is
    // made.
    if (isServerLocation(path)) {
        std::unique_ptr<Database> db(new Database(connect(path, options)));
        if (QSqlError e; !db->d->openConnection(e)) {
            db->close();
            throw DbException(JetError::CannotOpen,
                QStringLiteral("Cannot connect to the server of '%1': %2").arg(path, e.databaseText()));
        }
        try {
            // one whose set-up stopped half-way is as good as none
            if (serverSchemaState(db->d.get(), db->serverSchema()) != ServerSchemaState::Complete) {
                db->close();
                throw DbException(
                    JetError::FileNotFound, QStringLiteral("Could not find the database '%1'.").arg(path));
            }
        } catch (const DbException& e) {
            // Closing twice is harmless: close returns at once after the connection name has been
            // cleared.
            db->close();
            throw;
        }
        Database::Private* p = db->d.get();
        return openChecked(std::move(db), path, options, p);
    }
    const QFileInfo fi(path);
    if (!fi.exists() || fi.isDir())
        throw DbException(JetError::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(path));
    if (!fi.isReadable())
        throw DbException(JetError::CannotOpen, QStringLiteral("Cannot open the file '%1'.").arg(path));
    if (fi.size() == 0 || !hasSqliteHeader(path))
        throw DbException(
            JetError::NotADatabase, QStringLiteral("Unrecognized database format '%1'.").arg(path));

    std::unique_ptr<Database> db(new Database(connect(path, options)));
    if (QSqlError e; !db->d->openConnection(e)) {
        db->close();
        throw DbException(JetError::CannotOpen,
            QStringLiteral("Cannot open the file '%1': %2").arg(path, e.databaseText()));
    }
    Database::Private* p = db->d.get();
    return openChecked(std::move(db), path, options, p);
}

namespace {

    std::unique_ptr<Database> openChecked(
        std::unique_ptr<Database> db, const QString& path, const OpenOptions& options, Database::Private* d)
    {
        // Every step shares the error mapping in the catch below; the table list is read and
        // discarded.
        try {
            configureConnection(d);
            d->backend->allTables(d);
            // password check
            if (!d->storedTableName(QLatin1String(PropertiesTable)).isEmpty()) {
                QSqlQuery q = d->raw(
                    QStringLiteral("SELECT name, value FROM %1 WHERE name IN ('pwd_salt','pwd_hash')")
                        .arg(QLatin1String(PropertiesTable)));
                QByteArray salt, hash;
                while (q.next()) {
                    if (q.value(0).toString() == QLatin1String("pwd_salt"))
                        salt = q.value(1).toByteArray();
                    else
                        hash = q.value(1).toByteArray();
                }
                if (!hash.isEmpty() && passwordHash(salt, connectPassword(options.connect)) != hash)
                    throw DbException(JetError::NotValidPassword, QStringLiteral("Not a valid password."));
            }
        } catch (const DbException& e) {
            // Every failure closes the connection. A wrong password and a non-database file keep
            // their error numbers, Locked stays Locked, and anything else becomes CannotOpen with
            // the path and the engine's text.
            db->close();
            if (e.number() == JetError::NotValidPassword)
                throw;
            if (e.number() == JetError::NotADatabase)
                throw DbException(
                    JetError::NotADatabase, QStringLiteral("Unrecognized database format '%1'.").arg(path));
            throw DbException(e.number() == JetError::Locked ? JetError::Locked : JetError::CannotOpen,
                QStringLiteral("Cannot open the file '%1': %2").arg(path, e.description()));
        }
        return db;
    }

} // namespace

std::unique_ptr<Database> Database::create(const QString& path, const QString& locale)
{
    // Creates with no connect string, so a password can only come from a ;pwd= part of locale.
    return create(path, locale, QString());
}

std::unique_ptr<Database> Database::create(const QString& path, const QString& locale, const QString& connect)
{
    // markComplete marks a server schema as complete so that open() accepts it; for a file it does
    // nothing.
    std::unique_ptr<Database> db = createUnfinished(path, locale, connect);
    db->markComplete();
    return db;
}

void Database::markComplete()
{
    if (d->isServer())
        markServerSchemaComplete(d.get(), serverSchema());
}

std::unique_ptr<Database> Database::createUnfinished(
    const QString& path, const QString& locale, const QString& connect)
{
    // Builds the file or server schema with the catalogue, a locale row and an optional password,
    // but leaves a server schema unmarked; the caller calls markComplete once it has finished. An
    // existing file or a missing directory is refused before connecting.
    const bool server = isServerLocation(path);
    const QFileInfo fi(path);
    if (!server && fi.exists())
        throw DbException(JetError::TableExists, QStringLiteral("Database '%1' already exists.").arg(path));
    if (!server && !fi.absoluteDir().exists())
        throw DbException(JetError::CannotOpen, QStringLiteral("'%1' is not a valid path.").arg(path));
    std::unique_ptr<Database> db(new Database(kavrel::datastore::connect(path, {})));
    if (QSqlError e; !db->d->openConnection(e)) {
        db->close();
        throw DbException(JetError::CannotOpen,
            QStringLiteral("Cannot create the file '%1': %2").arg(path, e.databaseText()));
    }
    if (server) {
        try {
            createServerSchema(db->d.get(), db->serverSchema());
        } catch (const DbException&) {
            db->close();
            throw;
        }
    }
    try {
        configureConnection(db->d.get());
        inTransaction(*db, [&] {
            db->d->backend->ensureCatalogue(db->d.get());
            db->d->raw(QStringLiteral("INSERT INTO %1 (name, value) VALUES ('locale', ?)")
                           .arg(QLatin1String(PropertiesTable)),
                { locale });
        });
        // The password comes from connect's ;pwd= part, or else from locale's, so a locale
        // carrying ";pwd=abc" also sets one.
        QString password = connectPassword(connect);
        if (password.isEmpty())
            password = connectPassword(locale);
        if (!password.isEmpty())
            db->setPassword(password);
    } catch (const DbException&) {
        // Removes the half-made database: a server schema is dropped, and a file is deleted only
        // after its connection is closed.
        if (server) {
            try {
                db->d->raw(QStringLiteral("SET client_min_messages TO warning"));
                db->d->raw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(db->d->quote(db->serverSchema())));
            } catch (const DbException&) {
                // the schema stays half made; a second create reports it as existing
            }
        }
        db->close();
        if (!server)
            QFile::remove(path);
        throw;
    }
    return db;
}

void Database::setPassword(const QString& password)
{
    // Replaces the password in one transaction: both old rows go first, and an empty password
    // leaves none, which openChecked reads as no password.
    inTransaction(*this, [&] {
        d->backend->ensureCatalogue(d.get());
        d->raw(QStringLiteral("DELETE FROM %1 WHERE name IN ('pwd_salt','pwd_hash')")
                   .arg(QLatin1String(PropertiesTable)));
        if (password.isEmpty())
            return;
        // The 16 random bytes become 32 hex characters, and that hex text, not the raw bytes, is
        // both hashed with the password and stored as the salt.
        QByteArray salt(16, '\0');
        for (char& c : salt)
            c = char(QRandomGenerator::system()->bounded(256));
        salt = salt.toHex();
        d->raw(QStringLiteral("INSERT INTO %1 (name, value) VALUES ('pwd_salt', ?), ('pwd_hash', ?)")
                   .arg(QLatin1String(PropertiesTable)),
            { QString::fromLatin1(salt), QString::fromLatin1(passwordHash(salt, password)) });
    });
}

void Database::compact(const QString& source, const QString& target)
{
    // Source is left untouched: VACUUM INTO writes a temporary copy beside the target, the copy
    // must pass integrity_check, it is flushed to disk and then renamed over the target. Any
    // failure removes the temporary file and throws.
    if (isServerLocation(source))
        throw DbException(JetError::NotSupported,
            QStringLiteral("A server database is compacted by the server itself: '%1'.").arg(source));
    const QFileInfo fi(source);
    if (!fi.exists())
        throw DbException(JetError::FileNotFound, QStringLiteral("Could not find file '%1'.").arg(source));
    if (fi.size() == 0 || !hasSqliteHeader(source))
        throw DbException(
            JetError::NotADatabase, QStringLiteral("Unrecognized database format '%1'.").arg(source));
    const QFileInfo ti(target);
    const QString targetPath = ti.absoluteFilePath();
    if (!ti.absoluteDir().exists())
        throw DbException(JetError::CannotOpen, QStringLiteral("'%1' is not a valid path.").arg(target));
    // next to the target, so that the final rename stays on one file system
    const QString temp = ti.absolutePath() + QStringLiteral("/.") + ti.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    // fail always throws, so nothing after a call to it runs.
    auto fail = [&](int number, const QString& text) {
        QFile::remove(temp);
        throw DbException(number, text);
    };
    {
        OpenOptions ro;
        ro.readOnly = true;
        // The source is opened read-only and closed before the check begins.
        std::unique_ptr<Database> src(new Database(kavrel::datastore::connect(source, ro)));
        if (!src->d->db().open())
            fail(JetError::CannotOpen, QStringLiteral("Cannot open the file '%1'.").arg(source));
        try {
            src->d->raw(QStringLiteral("VACUUM INTO %1").arg(JetSql::quoteString(temp)));
        } catch (const DbException& e) {
            src->close();
            fail(e.number(), e.description());
        }
        src->close();
    }
    {
        std::unique_ptr<Database> check(new Database(kavrel::datastore::connect(temp, {})));
        bool ok = check->d->db().open();
        if (ok) {
            try {
                // integrity_check returns the single row "ok" for a sound file; any other first
                // row, no row or an error counts as failure.
                QSqlQuery q = check->d->raw(QStringLiteral("PRAGMA integrity_check"));
                ok = q.next() && q.value(0).toString() == QLatin1String("ok");
                q.finish();
            } catch (const DbException&) {
                ok = false;
            }
        }
        check->close();
        if (!ok)
            fail(JetError::Other, QStringLiteral("The compacted copy of '%1' failed its check.").arg(source));
    }
    // Flushes the copy before the rename so that its contents are on disk when it takes the
    // target's name; if the file can't be opened the sync is skipped without failing.
    const int fd = ::open(QFile::encodeName(temp).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    // On POSIX, rename replaces an existing target in one step.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(targetPath).constData()) != 0)
        fail(JetError::CannotOpen, QStringLiteral("Cannot write the file '%1'.").arg(target));
}

void Database::lockExclusive()
{
    d->backend->lockExclusive(d.get());
}

void Database::copyCompacted(const QString& target)
{
    // For a server database the copy is a new local file created from scratch and filled by
    // copyDatabase; for a file, VACUUM INTO writes the compacted copy straight to the target's
    // absolute path.
    if (d->isServer()) {
        // a file copy of a server database: the same tables in a new local file
        std::unique_ptr<Database> file = Database::create(target);
        copyDatabase(*this, *file);
        return;
    }
    d->raw(QStringLiteral("VACUUM INTO %1").arg(JetSql::quoteString(QFileInfo(target).absoluteFilePath())));
}

void Database::compactInPlace()
{
    d->backend->compactInPlace(d.get());
    d->invalidate();
}

QString Database::path() const
{
    return d->path;
}

bool Database::isOpen() const
{
    // False after close(), which clears the connection name, and when d no longer holds a Private.
    return d && !d->connection.isEmpty() && d->db().isOpen();
}

void Database::close()
{
    // Detaches every record set, statement and cursor first, then rolls back any open transaction,
    // closes and unregisters the Qt connection, and resets the depth and metadata cache. A second
    // call returns at once.
    if (!d || d->connection.isEmpty())
        return;
    for (Recordset::Private* r : std::as_const(d->recordsets))
        r->detach();
    d->recordsets.clear();
    for (Statement::Private* s : std::as_const(d->statements))
        s->detach();
    d->statements.clear();
    for (engine::CursorLink* c : std::as_const(d->cursors))
        c->detach();
    d->cursors.clear();
    {
        // The QSqlDatabase copy lives in its own block so it is gone before removeDatabase, which
        // Qt expects to find no handles to the connection still in use.
        QSqlDatabase db = d->db();
        if (db.isOpen()) {
            if (d->txDepth > 0) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("ROLLBACK"));
            }
            db.close();
        }
    }
    d->txDepth = 0;
    QSqlDatabase::removeDatabase(d->connection);
    d->connection.clear();
    d->meta.clear();
}

namespace {
    bool changesSchema(const QString& sql)
    {
        // Only the first word counts, after trimming and in any case: "  drop table x" gives
        // "drop" and so is a schema change.
        const QString head = sql.trimmed().section(QLatin1Char(' '), 0, 0).toLower();
        return head == QLatin1String("create") || head == QLatin1String("alter")
            || head == QLatin1String("drop");
    }
} // namespace

void Database::setBulkCache(int megabytes)
{
    // With SQLite, zero or less restores the 2000 KB default.
    d->backend->setCacheSize(d.get(), megabytes);
}

int Database::execute(const QString& jetSql, const QVariantList& params)
{
    // Translates, requires at least paramCount values, runs and returns the affected row count; a
    // schema-changing statement invalidates the cache. With two placeholders and one value it
    // throws TooFewParameters with "Expected 1.".
    const JetSql::Translation t = d->translate(jetSql);
    if (params.size() < t.paramCount)
        throw DbException(JetError::TooFewParameters,
            QStringLiteral("Too few parameters. Expected %1.").arg(t.paramCount - params.size()));
    QSqlQuery q = d->run(t.sql, params, jetSql, t.likeParams);
    const int n = q.numRowsAffected();
    q.finish();
    if (changesSchema(t.sql))
        d->invalidate();
    return n;
}

std::unique_ptr<Statement> Database::prepare(const QString& jetSql)
{
    // Translation, the schema-change test and prepare happen once here; each Statement::execute
    // only rebinds and reruns. The statement is registered so that close() can detach it.
    QSqlDatabase database = d->db();
    if (!database.isOpen())
        throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
    auto p = std::make_unique<Statement::Private>();
    p->jetSql = jetSql;
    p->translation = d->translate(jetSql);
    p->changesSchema = changesSchema(p->translation.sql);
    p->query = QSqlQuery(database);
    p->query.setForwardOnly(d->backend->forwardOnlyResults());
    if (!p->query.prepare(p->translation.sql))
        throwSqlError(p->query.lastError(), jetSql);
    p->db = d.get();
    d->statements.insert(p.get());
    return std::unique_ptr<Statement>(new Statement(std::move(p)));
}

Statement::Statement(std::unique_ptr<Private> p)
    : d(std::move(p))
{
}

Statement::~Statement()
{
    // Unregisters only while the statement is still attached to a database.
    if (d->db)
        d->db->statements.remove(d.get());
}

int Statement::execute(const QVariantList& params)
{
    // A detached statement throws ObjectClosed instead of touching a closed connection.
    if (!d->db)
        throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
    const JetSql::Translation& t = d->translation;
    if (params.size() < t.paramCount)
        throw DbException(JetError::TooFewParameters,
            QStringLiteral("Too few parameters. Expected %1.").arg(t.paramCount - params.size()));
    // The same positional binding and LIKE rewriting as Private::run, applied to the already
    // prepared query.
    bindParameters(d->query, params, t.likeParams, d->db->isServer());
    if (!d->query.exec())
        throwSqlError(d->query.lastError(), d->jetSql);
    const int n = d->query.numRowsAffected();
    d->query.finish();
    if (d->changesSchema)
        d->db->invalidate();
    return n;
}

QVariant Database::scalar(const QString& jetSql, const QVariantList& params)
{
    // Returns the first column of the first row, or an invalid QVariant when there is no row.
    // Server values are first turned back from text.
    const JetSql::Translation t = d->translate(jetSql);
    if (params.size() < t.paramCount)
        throw DbException(JetError::TooFewParameters,
            QStringLiteral("Too few parameters. Expected %1.").arg(t.paramCount - params.size()));
    QSqlQuery q = d->run(t.sql, params, jetSql, t.likeParams);
    if (!q.next())
        return {};
    QVariant v = q.value(0);
    q.finish();
    // a plain date column comes back typed
    const JetSql::SelectShape shape = JetSql::analyse(t.sql);
    ColumnType type = ColumnType::Text;
    // Only the first select item is looked up; the tables are tried in order, the first with a
    // column of that name supplies its type, and otherwise the value is read as Text.
    if (shape.isSelect && !shape.itemColumns.isEmpty() && !shape.itemColumns.first().isEmpty()) {
        for (const QString& table : shape.tables) {
            if (const TableMeta* m = d->table(table); m && m->indexOf(shape.itemColumns.first()) >= 0) {
                type = m->columns[m->indexOf(shape.itemColumns.first())].type;
                break;
            }
        }
    }
    return fromStorage(d->isServer() ? fromServerText(v) : v, type);
}

std::unique_ptr<Recordset> Database::openRecordset(
    const QString& tableOrSql, RecordsetType type, const QVariantList& params, KeyReading keys)
{
    // The record set registers in recordsets, from which close() detaches it and rollback() resets
    // its cached page.
    auto p = std::make_unique<Recordset::Private>();
    p->open(d.get(), tableOrSql, type, params, keys);
    d->recordsets.insert(p.get());
    return std::unique_ptr<Recordset>(new Recordset(std::move(p)));
}

std::unique_ptr<RowWriter> Database::prepareWriter(const QString& jetSql, CursorForm form)
{
    const JetSql::Translation t = d->translate(jetSql);
    return engine::prepareWriter(d.get(), t.sql, t.paramCount, jetSql, form);
}

std::unique_ptr<RowCursor> Database::openCursor(
    const QString& jetSql, const QVariantList& params, CursorForm form)
{
    // The parameter count is checked here, before any cursor is opened.
    const JetSql::Translation t = d->translate(jetSql);
    if (params.size() < t.paramCount)
        throw DbException(JetError::TooFewParameters,
            QStringLiteral("Too few parameters. Expected %1.").arg(t.paramCount - params.size()));
    return engine::openCursor(d.get(), t.sql, params, t.likeParams, jetSql, form);
}

QStringList Database::tableNames() const
{
    // Names starting with PrivatePrefix, in any case, are kept out; allTables has already dropped
    // SQLite's own tables.
    QStringList names;
    for (const QString& n : d->backend->allTables(d.get()))
        if (!n.startsWith(QLatin1String(PrivatePrefix), Qt::CaseInsensitive))
            names.append(n);
    return names;
}

bool Database::hasTable(const QString& table) const
{
    // Private and sqlite_ names never count as tables even when they exist, so columns(),
    // addColumn and dropTable refuse them as well.
    if (table.startsWith(QLatin1String(PrivatePrefix), Qt::CaseInsensitive)
        || table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return false;
    return !d->storedTableName(table).isEmpty();
}

QList<ColumnInfo> Database::columns(const QString& table) const
{
    // columns() throws NoSuchTable for a missing table, while hasColumn just returns false.
    const TableMeta* m = hasTable(table) ? d->table(table) : nullptr;
    if (!m)
        throw DbException(JetError::NoSuchTable,
            QStringLiteral("The Microsoft Jet database engine cannot find the input table or "
                           "query '%1'.")
                .arg(table));
    return m->columns;
}

bool Database::hasColumn(const QString& table, const QString& column) const
{
    const TableMeta* m = hasTable(table) ? d->table(table) : nullptr;
    return m && m->indexOf(column) >= 0;
}

void Database::createTable(
    const QString& table, const QList<ColumnDef>& columns, const QList<IndexDef>& indexes)
{
    // Refuses an existing table, a PrivatePrefix name and column names repeated without case, all
    // before anything is written; then one transaction builds the table, catalogue rows and
    // indexes, so a failing index undoes the whole table.
    if (hasTable(table) || table.startsWith(QLatin1String(PrivatePrefix), Qt::CaseInsensitive))
        throw DbException(JetError::TableExists, QStringLiteral("Table '%1' already exists.").arg(table));
    QSet<QString> seen;
    for (const ColumnDef& c : columns) {
        if (seen.contains(c.name.toLower()))
            throw DbException(
                JetError::ColumnExists, QStringLiteral("Field '%1' is defined more than once.").arg(c.name));
        seen.insert(c.name.toLower());
    }
    inTransaction(*this, [&] {
        d->backend->ensureCatalogue(d.get());
        d->backend->createTable(d.get(), table, columns);
        // Clears any catalogue rows left under this name before cataloguing the new columns.
        d->raw(QStringLiteral("DELETE FROM %1 WHERE tbl = ?").arg(QLatin1String(ColumnsTable)), { table });
        for (const ColumnDef& c : columns)
            d->backend->catalogueColumn(d.get(), table, c);
        // Invalidated before the indexes so that createIndex reads metadata for the new table.
        d->invalidate();
        for (const IndexDef& i : indexes)
            createIndex(table, i);
    });
    d->invalidate();
}

void Database::addColumn(const QString& table, const ColumnDef& column)
{
    // Refuses a missing table or a column already present without case; the column goes into the
    // engine table and the catalogue under the stored name in one transaction.
    const TableMeta* m = hasTable(table) ? d->table(table) : nullptr;
    if (!m)
        throw DbException(JetError::NoSuchTable, QStringLiteral("Table '%1' does not exist.").arg(table));
    if (m->indexOf(column.name) >= 0)
        throw DbException(JetError::ColumnExists,
            QStringLiteral("Field '%1' already exists in table '%2'.").arg(column.name, table));
    const QString stored = m->name;
    inTransaction(*this, [&] {
        d->backend->ensureCatalogue(d.get());
        d->backend->addColumn(d.get(), stored, column);
        d->backend->catalogueColumn(d.get(), stored, column);
    });
    d->invalidate();
}

void Database::createIndex(const QString& table, const IndexDef& index)
{
    // Each named column must exist in the table; a primary index is created as unique, under the
    // prefixed name from indexSqlName.
    const TableMeta* m = hasTable(table) ? d->table(table) : nullptr;
    if (!m)
        throw DbException(JetError::NoSuchTable, QStringLiteral("Table '%1' does not exist.").arg(table));
    QStringList cols;
    for (const QString& c : index.columns) {
        if (m->indexOf(c) < 0)
            throw DbException(
                JetError::NoSuchColumn, QStringLiteral("Item '%1' not found in this collection.").arg(c));
        cols.append(d->quote(c));
    }
    const bool unique = index.unique || index.primary;
    d->raw(
        QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
            .arg(unique ? QStringLiteral("UNIQUE ") : QString(), d->quote(indexSqlName(m->name, index.name)),
                d->quote(m->name), cols.join(QStringLiteral(", "))));
    d->invalidate();
}

void Database::dropIndex(const QString& table, const QString& index)
{
    // Tries the prefixed name first, then the name as given, so indexes made outside createIndex
    // can be dropped too; a missing table or index is ignored without error.
    const QString stored = d->storedTableName(table);
    if (stored.isEmpty())
        return;
    for (const QString& name : { indexSqlName(stored, index), index }) {
        if (!d->backend->indexColumns(d.get(), stored, name).isEmpty()) {
            d->raw(QStringLiteral("DROP INDEX %1").arg(d->quote(name)));
            d->invalidate();
            return;
        }
    }
}

// Returns the explicit indexes with the ix_<table>_ prefix removed, so ix_Orders_Date is reported
// as Date, and with column names spelt as the table's metadata has them.
QList<IndexDef> Database::indexes(const QString& table) const
{
    const QString stored = d->storedTableName(table);
    if (stored.isEmpty())
        return {};
    // m may be null; column names are then kept as the engine reports them.
    const TableMeta* m = d->table(stored);
    const QString prefix = QStringLiteral("ix_") + stored + QLatin1Char('_');
    QList<IndexDef> out;
    for (IndexDef def : d->backend->indexes(d.get(), stored)) {
        if (def.name.startsWith(prefix, Qt::CaseInsensitive))
            def.name = def.name.mid(prefix.size());
        for (QString& c : def.columns)
            if (m && m->indexOf(c) >= 0)
                c = m->columns[m->indexOf(c)].name;
        out.append(def);
    }
    return out;
}

QStringList Database::indexColumns(const QString& table, const QString& index) const
{
    const QString stored = d->storedTableName(table);
    if (stored.isEmpty())
        return {};
    // Same lookup order as dropIndex; returns an empty list when neither name gives an index on
    // this table.
    for (const QString& name : { indexSqlName(stored, index), index }) {
        const QStringList cols = d->backend->indexColumns(d.get(), stored, name);
        if (!cols.isEmpty()) {
            // the names as the table knows them
            QStringList out;
            const TableMeta* m = d->table(stored);
            for (const QString& c : cols)
                out.append(m && m->indexOf(c) >= 0 ? m->columns[m->indexOf(c)].name : c);
            return out;
        }
    }
    return {};
}

void Database::dropTable(const QString& table)
{
    // Drops the table and its catalogue rows in one transaction; the catalogue delete is skipped
    // in a database without a catalogue table.
    const QString stored = hasTable(table) ? d->storedTableName(table) : QString();
    if (stored.isEmpty())
        throw DbException(JetError::NoSuchTable, QStringLiteral("Table '%1' does not exist.").arg(table));
    inTransaction(*this, [&] {
        d->raw(QStringLiteral("DROP TABLE %1").arg(d->quote(stored)));
        if (!d->storedTableName(QLatin1String(ColumnsTable)).isEmpty())
            d->raw(
                QStringLiteral("DELETE FROM %1 WHERE tbl = ?").arg(QLatin1String(ColumnsTable)), { stored });
    });
    d->invalidate();
}

void Database::beginTransaction()
{
    // Depth 0 starts a real transaction; deeper levels open a savepoint named by the depth before
    // the increment, so the second begin opens sp1 and the third sp2.
    if (d->txDepth == 0)
        d->backend->begin(d.get());
    else
        d->raw(QStringLiteral("SAVEPOINT sp%1").arg(d->txDepth));
    ++d->txDepth;
}

void Database::commit()
{
    if (d->txDepth == 0)
        throw DbException(JetError::NoTransaction, QStringLiteral("Commit without a transaction."));
    // At depth 1 it commits; deeper, it releases the innermost savepoint into its parent, e.g. at
    // depth 3 it releases sp2 and leaves depth 2.
    if (d->txDepth == 1)
        d->raw(QStringLiteral("COMMIT"));
    else
        d->raw(QStringLiteral("RELEASE sp%1").arg(d->txDepth - 1));
    --d->txDepth;
}

void Database::rollback()
{
    if (d->txDepth == 0)
        throw DbException(JetError::NoTransaction, QStringLiteral("Rollback without a transaction."));
    // At depth 3 it rolls back to sp2 and then releases it, because ROLLBACK TO leaves the
    // savepoint open.
    if (d->txDepth == 1) {
        d->raw(QStringLiteral("ROLLBACK"));
    } else {
        d->raw(QStringLiteral("ROLLBACK TO sp%1").arg(d->txDepth - 1));
        d->raw(QStringLiteral("RELEASE sp%1").arg(d->txDepth - 1));
    }
    --d->txDepth;
    // rows cached by open record sets may be stale now
    for (Recordset::Private* r : std::as_const(d->recordsets))
        r->pageStart = -1;
}

int Database::transactionDepth() const
{
    return d->txDepth;
}

QString Database::connectionName() const
{
    return d->connection;
}

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& db)
    : m_db(db)
{
    // Begins at construction, so a Transaction is tied to exactly one level of db's nesting and
    // must not outlive db.
    m_db.beginTransaction();
}

Transaction::~Transaction()
{
    // Only an uncommitted transaction rolls back, undoing exactly its own level.
    if (!m_done) {
        try {
            m_db.rollback();
        } catch (const DbException&) {
            // a destructor must not throw; closing the connection undoes the transaction
        }
    }
}

void Transaction::commit()
{
    // A second commit does nothing; if m_db.commit() throws, m_done stays false and the destructor
    // still rolls back.
    if (m_done)
        return;
    m_db.commit();
    m_done = true;
}

} // namespace kavrel::datastore
