/*
 * Implements the forward-only row cursors. The base class resolves column names and turns a typed
 * cell into a QVariant. Two hidden subclasses read the rows: one steps SQLite's prepared statement
 * through the connection's native handle, and the other walks a QSqlQuery for any other driver.
 * openCursor chooses among a native SQLite statement, the server's own cursor and the QtSql walk.
 * Each cursor owns a DatabaseLink that enters it in the database's cursor set. Detaching the link
 * runs the release callback the cursor supplied, which finalizes the statement or drops the query;
 * after that, next() refuses to continue.
 */
#include "datastore/RowCursor.h"

#include "datastore/EnginePrivate.h"

#include <QSqlDriver>
#include <QSqlRecord>

#include <sqlite3.h>

#include <vector>

namespace kavrel::datastore {

RowCursor::~RowCursor() = default;

// Looks each name up through column(), so matching ignores case and a duplicated column resolves
// to its first position. The result has one entry per requested name, in the requested order. A
// name that is not found gets -1, which every cell reader treats as null, and it is also appended
// to `missing` when a list is given. An empty `names` gives an empty list.
QList<int> RowCursor::columns(const QStringList& names, QStringList* missing) const
{
    QList<int> positions;
    positions.reserve(names.size());
    for (const QString& name : names) {
        const int position = column(name);
        if (position < 0 && missing) {
            missing->append(name);
        }
        positions.append(position);
    }
    return positions;
}

// Builds the QVariant from the typed readers rather than from a stored variant. Text is decoded
// from the UTF-8 view, and a blob is copied out of the view into a QByteArray of its own, so the
// result stays valid after next(). A null cell, or column -1, gives an invalid QVariant. The
// return after the switch covers a CellKind value outside the enumeration.
QVariant RowCursor::value(int column) const
{
    switch (kind(column)) {
    case CellKind::Null:
        return {};
    case CellKind::Integer:
        return integer(column);
    case CellKind::Real:
        return real(column);
    case CellKind::Text:
        return QString::fromUtf8(text(column));
    case CellKind::Blob:
        return text(column).toByteArray();
    }
    return {};
}

// Rebuilds the lower-case lookup from scratch. Only the first occurrence of a name is entered. For
// example, the names ["ID", "Id", "Name"] map "id" to 0 and "name" to 2, and position 1 can then
// be reached only by its index.
void RowCursor::setColumnNames(const QStringList& names)
{
    m_names = names;
    m_byName.clear();
    for (int i = 0; i < names.size(); ++i) {
        if (!m_byName.contains(names[i].toLower())) {
            m_byName.insert(names[i].toLower(), i);
        }
    }
}

namespace {

    /// A parameter as the engine binds it: engine storage form, Jet wildcards translated.
    QVariant boundValue(const QVariant& value, bool like)
    {
        // Converts the value to the engine's parameter form first. The pattern translation is
        // applied only to positions listed in likeParams, and never to a null, so a null LIKE
        // parameter is still bound as NULL.
        QVariant v = engine::toParameter(value);
        if (like && v.isValid() && !v.isNull()) {
            v = JetSql::likePattern(v.toString());
        }
        return v;
    }

    /// Walks SQLite's own statement on the connection's handle: the cells are read
    /// straight from the engine's row buffer.
    class SqliteCursor : public RowCursor
    {
    public:
        // Prepares the statement on the shared connection handle, binds the parameters and then
        // records the result's column names. If preparing or binding fails, fail() finalizes the
        // statement and throws from inside the constructor.
        SqliteCursor(Database::Private* db, sqlite3* handle, const QString& sql, const QVariantList& params,
            const QList<int>& likeParams, const QString& context)
            : m_link(db, [this] { finalize(); })
            , m_context(context)
        {
            const QByteArray utf8 = sql.toUtf8();
            if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &m_stmt, nullptr)
                != SQLITE_OK) {
                fail(handle);
            }
            // Binds by position up to the smaller of the two counts, the values given or the
            // statement's placeholders. Extra values are dropped, and a placeholder without a
            // value keeps SQLite's default of NULL.
            for (int i = 0; i < params.size() && i < sqlite3_bind_parameter_count(m_stmt); ++i) {
                const QVariant v = boundValue(params[i], likeParams.contains(i));
                int rc = SQLITE_OK;
                if (!v.isValid() || v.isNull()) {
                    // SQLite numbers its placeholders from 1, while the parameter list counts from
                    // 0.
                    rc = sqlite3_bind_null(m_stmt, i + 1);
                } else {
                    switch (v.typeId()) {
                    // Every integral type is widened to a 64-bit integer, SQLite's only integer
                    // width.
                    case QMetaType::Int:
                    case QMetaType::UInt:
                    case QMetaType::LongLong:
                    case QMetaType::Long:
                    case QMetaType::Short:
                        rc = sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong());
                        break;
                    case QMetaType::Double:
                    case QMetaType::Float:
                        rc = sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
                        break;
                    case QMetaType::QByteArray: {
                        const QByteArray b = v.toByteArray();
                        // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because
                        // `b` is destroyed when this case ends.
                        rc = sqlite3_bind_blob64(m_stmt, i + 1, b.constData(), b.size(), SQLITE_TRANSIENT);
                        break;
                    }
                    default: {
                        // Any other type, strings included, is bound as the UTF-8 bytes of
                        // QVariant::toString, again copied by SQLite.
                        const QByteArray t = v.toString().toUtf8();
                        rc = sqlite3_bind_text64(
                            m_stmt, i + 1, t.constData(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                        break;
                    }
                    }
                }
                if (rc != SQLITE_OK) {
                    fail(handle);
                }
            }
            QStringList names;
            const int n = sqlite3_column_count(m_stmt);
            for (int i = 0; i < n; ++i) {
                names.append(QString::fromUtf8(sqlite3_column_name(m_stmt, i)));
            }
            setColumnNames(names);
        }

        ~SqliteCursor() override { finalize(); }

        // A null statement means either that the rows ran out, in which case false keeps being
        // returned, or that the release callback finalized it. The link tells these two cases
        // apart. A step error throws through fail(); SQLITE_DONE finalizes the statement at once,
        // so the connection is not held until the cursor is destroyed.
        bool next() override
        {
            if (!m_stmt) {
                if (!m_link.attached()) {
                    engine::throwClosed();
                }
                return false;
            }
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_ROW) {
                countRow();
                return true;
            }
            if (rc != SQLITE_DONE) {
                fail(sqlite3_db_handle(m_stmt));
            }
            finalize(); // the read lock goes with the statement
            return false;
        }

        // Reads SQLite's own type for the current row. Because readable() is checked first, an
        // out-of-range column, -1, or a cursor whose statement has ended all read as Null.
        CellKind kind(int column) const override
        {
            if (!readable(column)) {
                return CellKind::Null;
            }
            switch (sqlite3_column_type(m_stmt, column)) {
            case SQLITE_INTEGER:
                return CellKind::Integer;
            case SQLITE_FLOAT:
                return CellKind::Real;
            case SQLITE_TEXT:
                return CellKind::Text;
            case SQLITE_BLOB:
                return CellKind::Blob;
            default:
                return CellKind::Null;
            }
        }

        qint64 integer(int column) const override
        {
            switch (kind(column)) {
            case CellKind::Integer:
                return sqlite3_column_int64(m_stmt, column);
            case CellKind::Real:
                // A stored real is cut towards zero; for example, 2.9 gives 2 and -2.9 gives -2. A
                // magnitude of 9.0e18 or more gives 0.
                return truncated(sqlite3_column_double(m_stmt, column));
            default:
                return 0;
            }
        }

        double real(int column) const override
        {
            switch (kind(column)) {
            case CellKind::Integer:
                return double(sqlite3_column_int64(m_stmt, column));
            case CellKind::Real:
                return sqlite3_column_double(m_stmt, column);
            default:
                return 0.0;
            }
        }

        // For an integer or real cell, SQLite converts the value to text in its own buffer.
        // sqlite3_column_bytes is called after sqlite3_column_text so that the length belongs to
        // that text. The view points into SQLite's memory and lasts only until the next step or
        // finalize.
        QByteArrayView text(int column) const override
        {
            if (!readable(column) || sqlite3_column_type(m_stmt, column) == SQLITE_NULL) {
                return {};
            }
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
            return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
        }

    private:
        // Requires a live statement, because columnCount() keeps the names even after the
        // statement has been finalized.
        bool readable(int column) const { return m_stmt && column >= 0 && column < columnCount(); }

        void finalize()
        {
            if (m_stmt) {
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
            }
        }

        // The message and code are taken first, and then the statement is finalized. When the
        // throw leaves the constructor, no destructor runs, so this is what frees the statement.
        [[noreturn]] void fail(sqlite3* handle)
        {
            const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
            const int code = sqlite3_extended_errcode(handle);
            finalize();
            engine::throwSqlError(
                QSqlError(message, message, QSqlError::StatementError, QString::number(code)), m_context);
        }

        engine::DatabaseLink m_link;
        QString m_context;
        sqlite3_stmt* m_stmt = nullptr;
    };

    /// The same walk through QtSql, for drivers without a native statement: one
    /// QVariant per cell, the text of a cell encoded once when asked for.
    class PortableCursor : public RowCursor
    {
    public:
        // db->run executes the statement before the body runs, so the record already describes the
        // result's columns. The three per-column buffers are sized once here, and next() and
        // text() index them by column without checking their size again.
        PortableCursor(Database::Private* db, const QString& sql, const QVariantList& params,
            const QList<int>& likeParams, const QString& context)
            : m_link(db,
                [this] {
                    m_query = QSqlQuery();
                    m_done = true;
                })
            , m_query(db->run(sql, params, context, likeParams))
            , m_server(db->isServer())
        {
            const QSqlRecord record = m_query.record();
            QStringList names;
            for (int i = 0; i < record.count(); ++i) {
                names.append(record.fieldName(i));
            }
            setColumnNames(names);
            m_values.resize(names.size());
            m_texts.resize(names.size());
            m_encoded.resize(names.size());
        }

        // The link is checked before anything else, so a cursor whose database has closed throws
        // rather than reading from the emptied query. When the rows run out, finish() releases the
        // result once, and m_done stops any further call to QSqlQuery::next.
        bool next() override
        {
            if (!m_link.attached()) {
                engine::throwClosed();
            }
            if (m_done || !m_query.next()) {
                if (!m_done) {
                    m_query.finish();
                }
                m_done = true;
                return false;
            }
            for (int i = 0; i < columnCount(); ++i) {
                // For a server database, each cell passes through engine::fromServerText;
                // otherwise the driver's variant is stored as it is. Any cached text for the
                // previous row is marked stale.
                m_values[i] = m_server ? engine::fromServerText(m_query.value(i)) : m_query.value(i);
                m_encoded[i] = false;
            }
            countRow();
            return true;
        }

        // Booleans count as integers. A byte array counts as a blob, and any other non-null type,
        // such as a string or a date, counts as text.
        CellKind kind(int column) const override
        {
            if (column < 0 || column >= columnCount()) {
                return CellKind::Null;
            }
            const QVariant& v = m_values[column];
            if (!v.isValid() || v.isNull()) {
                return CellKind::Null;
            }
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                return CellKind::Integer;
            case QMetaType::Double:
            case QMetaType::Float:
                return CellKind::Real;
            case QMetaType::QByteArray:
                return CellKind::Blob;
            default:
                return CellKind::Text;
            }
        }

        qint64 integer(int column) const override
        {
            switch (kind(column)) {
            case CellKind::Integer:
                // A boolean true reads as -1 and false as 0.
                return m_values[column].typeId() == QMetaType::Bool ? (m_values[column].toBool() ? -1 : 0)
                                                                    : m_values[column].toLongLong();
            case CellKind::Real:
                return truncated(m_values[column].toDouble());
            default:
                return 0;
            }
        }

        double real(int column) const override
        {
            const CellKind k = kind(column);
            // An integer cell goes through integer(), so a boolean true gives -1.0.
            return k == CellKind::Integer ? double(integer(column))
                : k == CellKind::Real     ? m_values[column].toDouble()
                                          : 0.0;
        }

        // Text is encoded on the first request per row and then cached. For example, a real 0.1
        // becomes "0.1" under 15 significant digits, and a blob is copied byte for byte. The view
        // points into m_texts and lasts until next() marks the cache stale.
        QByteArrayView text(int column) const override
        {
            const CellKind k = kind(column);
            if (k == CellKind::Null) {
                return {};
            }
            if (!m_encoded[column]) {
                const QVariant& v = m_values[column];
                m_texts[column] = k == CellKind::Blob ? v.toByteArray()
                    : k == CellKind::Real             ? QByteArray::number(v.toDouble(), 'g', 15)
                                                      : v.toString().toUtf8();
                m_encoded[column] = true;
            }
            return m_texts[column];
        }

    private:
        engine::DatabaseLink m_link;
        QSqlQuery m_query;
        bool m_server = false;
        bool m_done = false;
        std::vector<QVariant> m_values;
        // Mutable because the const text() fills these caches.
        mutable std::vector<QByteArray> m_texts;
        mutable std::vector<bool> m_encoded;
    };

} // namespace

namespace engine {

    // Raises the object-closed error that cursors and writers use after their database has gone.
    void throwClosed()
    {
        throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
    }

    // Registers the link in the database's set only when a database is given, so a link with a
    // null database is in no set.
    DatabaseLink::DatabaseLink(Database::Private* db, std::function<void()> release)
        : m_db(db)
        , m_release(std::move(release))
    {
        if (m_db) {
            m_db->cursors.insert(this);
        }
    }

    // After detach(), m_db is null, so a detached link does not touch the set again.
    DatabaseLink::~DatabaseLink()
    {
        if (m_db) {
            m_db->cursors.remove(this);
        }
    }

    // Runs the owner's release callback first, such as finalizing the statement or dropping the
    // query, and then forgets the database.
    void DatabaseLink::detach()
    {
        m_release();
        m_db = nullptr;
        m_detached = true;
    }

    // The driver's handle is accepted only when its type name is exactly "sqlite3*", which is how
    // QtSql's SQLite driver exposes its connection. Handles from other drivers, or a missing
    // driver, give null.
    sqlite3* nativeSqliteHandle(const QSqlDatabase& database)
    {
        const QSqlDriver* driver = database.driver();
        if (!driver) {
            return nullptr;
        }
        const QVariant handle = driver->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
            return nullptr;
        }
        return *static_cast<sqlite3* const*>(handle.constData());
    }

    // Refuses a closed database. Any form other than Portable tries the SQLite handle first and
    // then the server's native connection. When openServerCursor returns null, the QtSql cursor
    // serves instead, as it does for every other driver.
    std::unique_ptr<RowCursor> openCursor(Database::Private* db, const QString& sql,
        const QVariantList& params, const QList<int>& likeParams, const QString& context, CursorForm form)
    {
        const QSqlDatabase database = db->db();
        if (!database.isOpen()) {
            engine::throwClosed();
        }
        if (form != CursorForm::Portable) {
            if (sqlite3* handle = nativeSqliteHandle(database)) {
                return std::make_unique<SqliteCursor>(db, handle, sql, params, likeParams, context);
            }
            if (PGconn* conn = nativeServerHandle(database)) {
                if (auto cursor = openServerCursor(db, conn, sql, params, likeParams, context, form)) {
                    return cursor;
                }
            }
        }
        return std::make_unique<PortableCursor>(db, sql, params, likeParams, context);
    }

    // Works from a connection name alone, with no Database::Private, so the cursor is entered in
    // no set, and the SQL text doubles as the error context. Returns null when the connection has
    // neither a SQLite nor a server handle, leaving the caller to choose another path.
    std::unique_ptr<RowCursor> OpenEngineCursor(const QString& connection, const QString& engineSql,
        const QVariantList& params, const QList<int>& likeParams)
    {
        const QSqlDatabase database = QSqlDatabase::database(connection, false);
        if (!database.isOpen()) {
            engine::throwClosed();
        }
        if (sqlite3* handle = engine::nativeSqliteHandle(database)) {
            return std::make_unique<SqliteCursor>(nullptr, handle, engineSql, params, likeParams, engineSql);
        }
        if (PGconn* conn = engine::nativeServerHandle(database)) {
            return engine::openServerCursor(
                nullptr, conn, engineSql, params, likeParams, engineSql, CursorForm::Native);
        }
        return nullptr;
    }

} // namespace engine

} // namespace kavrel::datastore
