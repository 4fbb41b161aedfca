/*
 * Implements the bulk row writers. One form binds values straight into a prepared native SQLite
 * statement; the other keeps one QVariant per parameter and binds them all when the row runs
 * through QtSql. prepareWriter tries the native SQLite statement, then the server writer, and
 * falls back to QtSql, which is also chosen directly when the portable form is asked for. Each
 * writer registers a DatabaseLink, and its release callback finalizes the statement or drops the
 * query. After that, the SQLite writer throws on any set or run, and the QtSql writer throws when
 * it runs.
 */
#include "datastore/RowWriter.h"

#include "datastore/EnginePrivate.h"

#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <vector>

namespace kavrel::datastore {

RowWriter::~RowWriter() = default;

namespace {

    /// Binds SQLite's own statement: values go straight into the engine.
    class SqliteWriter : public RowWriter
    {
    public:
        // Only prepares the statement; nothing is bound until the caller sets values. A prepare
        // failure finalizes the statement and throws.
        SqliteWriter(Database::Private* db, sqlite3* handle, const QString& sql, const QString& context)
            : m_link(db, [this] { finalize(); })
            , m_context(context)
        {
            const QByteArray utf8 = sql.toUtf8();
            if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &m_stmt, nullptr)
                != SQLITE_OK) {
                fail(handle);
            }
        }
        ~SqliteWriter() override { finalize(); }

        // Reports 0 once the statement has been finalized.
        int parameterCount() const override { return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0; }

        // Writer positions count from 0, while SQLite's placeholders count from 1.
        void setNull(int parameter) override { check(sqlite3_bind_null(statement(), parameter + 1)); }
        void setInteger(int parameter, qint64 value) override
        {
            check(sqlite3_bind_int64(statement(), parameter + 1, value));
        }
        void setReal(int parameter, double value) override
        {
            check(sqlite3_bind_double(statement(), parameter + 1, value));
        }
        void setText(int parameter, QStringView value) override
        {
            // The length is given in bytes, two per UTF-16 unit, so "abc" passes 6.
            // SQLITE_TRANSIENT copies the text, so the view may go out of scope once this call
            // returns.
            check(sqlite3_bind_text16(
                statement(), parameter + 1, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT));
        }
        void setUtf8(int parameter, QByteArrayView value) override
        {
            // A view with no data pointer is bound as "" with length 0, so an empty value stays
            // empty text rather than becoming NULL.
            check(sqlite3_bind_text64(statement(), parameter + 1, value.data() ? value.data() : "",
                sqlite3_uint64(value.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
        }

        // SQLITE_ROW also counts as success, because a statement may return a row.
        int execute() override
        {
            sqlite3_stmt* stmt = statement();
            const int rc = sqlite3_step(stmt);
            if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
                sqlite3* handle = sqlite3_db_handle(stmt);
                const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
                const int code = sqlite3_extended_errcode(handle);
                // On failure too, the statement is reset and its bindings cleared after the
                // message has been read, so the writer can take the next row with every value
                // null.
                sqlite3_reset(stmt);
                sqlite3_clear_bindings(stmt);
                raise(message, code);
            }
            // sqlite3_changes counts the rows changed by the latest completed statement on this
            // connection, which is this one.
            const int changed = sqlite3_changes(sqlite3_db_handle(stmt));
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return changed;
        }

    private:
        sqlite3_stmt* statement() const
        {
            if (!m_stmt) {
                engine::throwClosed();
            }
            return m_stmt;
        }

        // Turns a failed bind into the engine's SQL error, using the connection's current message
        // and extended code.
        void check(int rc)
        {
            if (rc != SQLITE_OK) {
                sqlite3* handle = sqlite3_db_handle(m_stmt);
                raise(QString::fromUtf8(sqlite3_errmsg(handle)), sqlite3_extended_errcode(handle));
            }
        }

        void finalize()
        {
            if (m_stmt) {
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
            }
        }

        [[noreturn]] void fail(sqlite3* handle)
        {
            const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
            const int code = sqlite3_extended_errcode(handle);
            finalize();
            raise(message, code);
        }

        // Wraps the message and code as a statement error with the writer's context.
        [[noreturn]] void raise(const QString& message, int code) const
        {
            engine::throwSqlError(
                QSqlError(message, message, QSqlError::StatementError, QString::number(code)), m_context);
        }

        engine::DatabaseLink m_link;
        QString m_context;
        sqlite3_stmt* m_stmt = nullptr;
    };

    /// The same through QtSql, for drivers without a native statement.
    class PortableWriter : public RowWriter
    {
    public:
        // The QtSql form cannot report its placeholders before it runs, so the caller's
        // `parameters` count sizes the value slots. A negative count gives none.
        PortableWriter(Database::Private* db, const QString& sql, int parameters, const QString& context)
            : m_link(db, [this] { m_query = QSqlQuery(); })
            , m_query(db->db())
            , m_context(context)
            , m_server(db->isServer())
        {
            if (!m_query.prepare(sql)) {
                engine::throwSqlError(m_query.lastError(), m_context);
            }
            m_values.resize(size_t(qMax(0, parameters)));
        }

        int parameterCount() const override { return int(m_values.size()); }

        // An invalid QVariant is bound as NULL.
        void setNull(int parameter) override { at(parameter) = QVariant(); }
        void setInteger(int parameter, qint64 value) override { at(parameter) = value; }
        void setReal(int parameter, double value) override { at(parameter) = value; }
        void setText(int parameter, QStringView value) override { at(parameter) = value.toString(); }
        void setUtf8(int parameter, QByteArrayView value) override
        {
            at(parameter) = QString::fromUtf8(value);
        }

        // Binds every slot by position and then resets it to null, so a value set for one row is
        // never carried into the next. For a server database, each value passes through
        // engine::toServerText. After the rows changed are read, finish() releases the query for
        // the next run.
        int execute() override
        {
            if (!m_link.attached()) {
                engine::throwClosed();
            }
            for (size_t i = 0; i < m_values.size(); ++i) {
                m_query.bindValue(int(i), m_server ? engine::toServerText(m_values[i]) : m_values[i]);
                m_values[i] = QVariant();
            }
            if (!m_query.exec()) {
                engine::throwSqlError(m_query.lastError(), m_context);
            }
            const int changed = m_query.numRowsAffected();
            m_query.finish();
            return changed;
        }

    private:
        // Rejects positions outside the slots. For example, setting parameter 3 on a writer with 3
        // slots throws "Too few parameters. Expected 4."
        QVariant& at(int parameter)
        {
            if (parameter < 0 || size_t(parameter) >= m_values.size()) {
                throw DbException(JetError::TooFewParameters,
                    QStringLiteral("Too few parameters. Expected %1.").arg(parameter + 1));
            }
            return m_values[size_t(parameter)];
        }

        engine::DatabaseLink m_link;
        QSqlQuery m_query;
        QString m_context;
        bool m_server = false;
        std::vector<QVariant> m_values;
    };

} // namespace

namespace engine {

    // Uses the same order of choice as openCursor. When the server writer cannot be prepared, the
    // QtSql writer takes over; it is also used when Portable is asked for.
    std::unique_ptr<RowWriter> prepareWriter(
        Database::Private* db, const QString& sql, int parameters, const QString& context, CursorForm form)
    {
        const QSqlDatabase database = db->db();
        if (!database.isOpen()) {
            engine::throwClosed();
        }
        if (form != CursorForm::Portable) {
            if (sqlite3* handle = nativeSqliteHandle(database)) {
                return std::make_unique<SqliteWriter>(db, handle, sql, context);
            }
            if (PGconn* conn = nativeServerHandle(database)) {
                if (auto writer = prepareServerWriter(db, conn, sql, context)) {
                    return writer;
                }
            }
        }
        return std::make_unique<PortableWriter>(db, sql, parameters, context);
    }

} // namespace engine

} // namespace kavrel::datastore
