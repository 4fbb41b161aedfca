#include "datastore/EnginePrivate.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace kavrel::datastore::engine {

namespace {

    // Built-in type ids of the server's catalogue (pg_type); they never change.
    constexpr Oid BoolOid = 16;
    constexpr Oid ByteaOid = 17;
    constexpr Oid Int8Oid = 20;
    constexpr Oid Int2Oid = 21;
    constexpr Oid Int4Oid = 23;
    constexpr Oid OidOid = 26;
    constexpr Oid Float4Oid = 700;
    constexpr Oid Float8Oid = 701;
    constexpr Oid NumericOid = 1700;

    /// How a column's text form is read.
    enum class Form : unsigned char { Integer, Real, Bool, Blob, Text };

    Form formOf(Oid type)
    {
        switch (type) {
        case Int8Oid:
        case Int2Oid:
        case Int4Oid:
        case OidOid:
            return Form::Integer;
        case Float4Oid:
        case Float8Oid:
        case NumericOid:
            return Form::Real;
        case BoolOid:
            return Form::Bool;
        case ByteaOid:
            return Form::Blob;
        default:
            return Form::Text; // text, citext, dates kept as text
        }
    }

    /// Rows fetched per round trip: few at first, so that the first rows come
    /// quickly, more later, so that a long walk costs few round trips.
    constexpr int FirstChunk = 500;
    constexpr int LargestChunk = 8000;

    /// The statement's "?" marks as the server's numbered parameters, outside
    /// string literals and quoted names; returns the number of marks.
    int numberParameters(const QString& sql, QByteArray& out)
    {
        const QByteArray utf8 = sql.toUtf8();
        out.clear();
        out.reserve(utf8.size() + 16);
        int count = 0;
        char quote = 0;
        for (const char c : utf8) {
            if (quote) {
                quote = c == quote ? 0 : quote; // a doubled quote re-enters at once
                out.append(c);
            } else if (c == '\'' || c == '"') {
                quote = c;
                out.append(c);
            } else if (c == '?') {
                out.append('$').append(QByteArray::number(++count));
            } else {
                out.append(c);
            }
        }
        return count;
    }

    /// A parameter in the server's text form. Every parameter goes with an
    /// unknown type, so that the server infers it from where it stands, as it does
    /// for the QtSql driver's statements.
    bool parameterText(const QVariant& value, bool like, QByteArray& out)
    {
        QVariant v = toParameter(value);
        if (!v.isValid() || v.isNull()) {
            return false;
        }
        if (like) {
            v = JetSql::likePattern(v.toString());
        }
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            out = QByteArray::number(v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            out = QByteArray::number(v.toDouble(), 'g', 17);
            break;
        case QMetaType::QByteArray:
            out = QByteArrayLiteral("\\x") + v.toByteArray().toHex();
            break;
        default:
            out = toServerText(v).toString().toUtf8();
            break;
        }
        return true;
    }

    /// Cursors and prepared statements that could not be released when they went
    /// (their session was in a failed transaction), by session: released before
    /// the next cursor or writer starts there.
    QMutex leftOverMutex;
    QHash<PGconn*, QByteArrayList> leftOver;

    void leaveOver(PGconn* conn, const QByteArray& name)
    {
        QMutexLocker lock(&leftOverMutex);
        leftOver[conn].append(name);
    }

    void releaseLeftOver(PGconn* conn)
    {
        QByteArrayList names;
        {
            QMutexLocker lock(&leftOverMutex);
            if (leftOver.isEmpty()) {
                return;
            }
            names = leftOver.take(conn);
        }
        if (names.isEmpty()) {
            return;
        }
        // Only those still there: a rollback drops the cursors declared in its
        // transaction, and releasing a missing one would fail the current one.
        const QByteArray list = "{" + names.join(',') + "}";
        const char* values[] = { list.constData() };
        PGresult* there = PQexecParams(conn,
            "SELECT 'CLOSE ' || name FROM pg_cursors WHERE name = ANY($1::text[]) UNION ALL "
            "SELECT 'DEALLOCATE ' || name FROM pg_prepared_statements WHERE name = ANY($1::text[])",
            1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(there) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(there); ++i) {
                PQclear(PQexec(conn, PQgetvalue(there, i, 0)));
            }
        }
        PQclear(there);
    }

    /// A statement may go to the session now: it is not in a failed transaction
    /// nor busy with a result.
    bool takesStatements(PGconn* conn)
    {
        const PGTransactionStatusType state = PQtransactionStatus(conn);
        return state == PQTRANS_IDLE || state == PQTRANS_INTRANS;
    }

    QByteArray uniqueName(const char* kind)
    {
        static std::atomic<quint64> serial { 0 };
        return QByteArray("kavrel_") + kind + '_' + QByteArray::number(++serial);
    }

    QString errorText(PGconn* conn, const PGresult* result)
    {
        const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        return QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    }

    QString errorCode(const PGresult* result)
    {
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        return state ? QString::fromLatin1(state) : QString();
    }

    /// Rows queued on a session in libpq's pipeline mode: sent without waiting,
    /// their results read when the session is next needed.
    struct Pipeline
    {
        std::vector<QString> contexts; // of each queued row, for its failure
    };
    QHash<PGconn*, Pipeline> pipelines; // under leftOverMutex

    /// Rows in one go at most: the results of a run wait in the socket meanwhile.
    constexpr size_t PipelineDepth = 2000;
    /// Inserted rows go into their COPY once this much of them has gathered:
    /// the server takes them in while the next ones are being made.
    constexpr qsizetype CopyChunk = 128 * 1024;

    /// A statement's failure, kept to be thrown once the session is tidied up.
    struct ServerFailure
    {
        QString message;
        QString code;
        QString context;
    };

    /// The failure `result` reports (given back to libpq here).
    ServerFailure failureOf(PGconn* conn, PGresult* result, const QString& context)
    {
        ServerFailure failure { errorText(conn, result), errorCode(result), context };
        PQclear(result);
        return failure;
    }

    /// Reads the results of the rows queued on `conn` and leaves pipeline mode;
    /// the first failure, if any. After a failure the server skips the rest of
    /// the run.
    std::optional<ServerFailure> drain(PGconn* conn)
    {
        Pipeline pipeline;
        {
            QMutexLocker lock(&leftOverMutex);
            auto it = pipelines.find(conn);
            if (it == pipelines.end()) {
                return std::nullopt;
            }
            pipeline = std::move(*it);
            pipelines.erase(it);
        }
        if (!PQpipelineSync(conn)) { // the connection is gone
            return ServerFailure { errorText(conn, nullptr), {}, pipeline.contexts.front() };
        }
        std::optional<ServerFailure> failure;
        size_t row = 0;
        for (;;) {
            PGresult* result = PQgetResult(conn);
            if (!result) {
                if (PQstatus(conn) != CONNECTION_OK) {
                    break;
                }
                continue; // the end of one row's results
            }
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(result);
                break;
            }
            if (status == PGRES_FATAL_ERROR && !failure) {
                failure = failureOf(conn, result, pipeline.contexts[qMin(row, pipeline.contexts.size() - 1)]);
            } else {
                PQclear(result);
            }
            ++row;
        }
        PQexitPipelineMode(conn);
        return failure;
    }

    [[noreturn]] void throwFailure(const ServerFailure& failure)
    {
        throwSqlError(QSqlError(failure.message, failure.message, QSqlError::StatementError, failure.code),
            failure.context);
    }

    /// Sends the results of queued rows waiting in the pipeline; throws the first failure.
    void drainOrThrow(PGconn* conn)
    {
        if (const std::optional<ServerFailure> failure = drain(conn)) {
            throwFailure(*failure);
        }
    }

    /// A writer that holds queued rows to send them in one go.
    class RowHolder
    {
    public:
        virtual ~RowHolder() = default;
        /// Sends the rows held; throws their failure.
        virtual void sendHeld() = 0;
    };
    // At most one per session, so that rows reach the server in the order queued:
    // whatever else goes to the session sends the held rows first.
    QHash<PGconn*, RowHolder*> holders; // under leftOverMutex

    RowHolder* holderOf(PGconn* conn)
    {
        QMutexLocker lock(&leftOverMutex);
        return holders.value(conn, nullptr);
    }

    /// Makes the session ready for a statement that waits for its result: the
    /// queued rows go first, and their first failure is thrown.
    void settle(PGconn* conn)
    {
        if (RowHolder* holder = holderOf(conn)) {
            holder->sendHeld();
        }
        drainOrThrow(conn);
    }

    /// "FETCH" of the next `rows` rows of `cursor`.
    QByteArray fetchStatement(const QByteArray& cursor, int rows)
    {
        return "FETCH FORWARD " + QByteArray::number(rows) + " FROM " + cursor;
    }

    /// The rows asked for in the round trip after one that asked for `rows`.
    int nextChunk(int rows)
    {
        return qMin(rows * 4, LargestChunk);
    }

    /// The cells of a row in the server's text form, read by the types of their
    /// columns: what the server's cursors share, whatever brings them their rows.
    class TextCells : public RowCursor
    {
    public:
        CellKind kind(int column) const override
        {
            Cell c;
            return read(column, c);
        }

        qint64 integer(int column) const override
        {
            Cell c;
            switch (read(column, c)) {
            case CellKind::Integer:
                return integerOf(column, c);
            case CellKind::Real:
                return truncated(parse<double>(c));
            default:
                return 0;
            }
        }

        double real(int column) const override
        {
            Cell c;
            switch (read(column, c)) {
            case CellKind::Integer:
                return double(integerOf(column, c));
            case CellKind::Real:
                return parse<double>(c);
            default:
                return 0.0;
            }
        }

        QByteArrayView text(int column) const override
        {
            Cell c;
            switch (read(column, c)) {
            case CellKind::Null:
                return {};
            case CellKind::Integer:
                if (m_forms[size_t(column)] == Form::Bool) {
                    return *c.data == 't' ? QByteArrayView("-1") : QByteArrayView("0");
                }
                break;
            case CellKind::Real:
                // in the form the other engines give (no trailing zeros of numeric(19,4))
                m_texts[size_t(column)] = QByteArray::number(parse<double>(c), 'g', 15);
                return m_texts[size_t(column)];
            case CellKind::Blob: {
                // in whichever form the session asked for (the driver sets "escape")
                size_t length = 0;
                unsigned char* bytes
                    = PQunescapeBytea(reinterpret_cast<const unsigned char*>(c.data), &length);
                m_texts[size_t(column)] = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
                PQfreemem(bytes);
                return m_texts[size_t(column)];
            }
            case CellKind::Text:
                if (fromServerText(QByteArrayView(c.data, c.length), m_texts[size_t(column)])) {
                    return m_texts[size_t(column)];
                }
                break;
            }
            return QByteArrayView(c.data, c.length);
        }

    protected:
        /// A cell's text as the server sent it; no data for null.
        struct Cell
        {
            const char* data = nullptr;
            int length = 0;
        };
        /// The cell of `column` (one of the statement's) in the current row.
        virtual Cell cell(int column) const = 0;

        /// The columns of the statement `described` describes.
        void setColumns(const PGresult* described)
        {
            QStringList names;
            const int n = PQnfields(described);
            m_forms.clear();
            m_forms.reserve(size_t(n));
            for (int i = 0; i < n; ++i) {
                names.append(QString::fromUtf8(PQfname(described, i)));
                m_forms.push_back(formOf(PQftype(described, i)));
            }
            setColumnNames(names);
            m_texts.resize(size_t(n));
        }

    private:
        /// The cell of `column` into `c`, once per reading, and how it reads.
        CellKind read(int column, Cell& c) const
        {
            c = column >= 0 && column < columnCount() ? cell(column) : Cell {};
            if (!c.data) {
                return CellKind::Null;
            }
            switch (m_forms[size_t(column)]) {
            case Form::Integer:
            case Form::Bool:
                return CellKind::Integer;
            case Form::Real:
                return CellKind::Real;
            case Form::Blob:
                return CellKind::Blob;
            case Form::Text:
                return CellKind::Text;
            }
            return CellKind::Text;
        }

        /// An integer cell: a truth value as the other engines store it (-1 or 0).
        qint64 integerOf(int column, const Cell& c) const
        {
            return m_forms[size_t(column)] == Form::Bool ? (*c.data == 't' ? -1 : 0) : parse<qint64>(c);
        }

        template <typename T> static T parse(const Cell& c)
        {
            T v = 0;
            std::from_chars(c.data, c.data + c.length, v);
            return v;
        }

        std::vector<Form> m_forms;
        mutable std::vector<QByteArray> m_texts;
    };

    /// Walks a server-side cursor a chunk of rows at a time; the cells are read
    /// from libpq's result as they came over the wire.
    ///
    /// A cursor on the QtSql driver's own session sees the transaction the rest
    /// of the program works in, and every round trip is a complete statement:
    /// between two chunks the session is idle and any other statement may run.
    /// WITH HOLD keeps it open across a commit.
    class ServerCursor : public TextCells
    {
    public:
        ServerCursor(Database::Private* db, PGconn* conn, const QString& sql, const QVariantList& params,
            const QList<int>& likeParams, const QString& context)
            : m_link(db, [this] { drop(); })
            , m_conn(conn)
            , m_context(context)
        {
            m_name = uniqueName("cursor");

            QByteArray statement;
            const int marks = numberParameters(sql, statement);
            statement.prepend("DECLARE " + m_name + " NO SCROLL CURSOR WITH HOLD FOR ");
            std::vector<QByteArray> texts(static_cast<size_t>(marks));
            std::vector<const char*> values(size_t(marks), nullptr);
            for (int i = 0; i < marks && i < params.size(); ++i) {
                if (parameterText(params[i], likeParams.contains(i), texts[size_t(i)])) {
                    values[size_t(i)] = texts[size_t(i)].constData();
                }
            }
            PGresult* declared = PQexecParams(
                conn, statement.constData(), marks, nullptr, values.data(), nullptr, nullptr, 0);
            if (PQresultStatus(declared) != PGRES_COMMAND_OK) {
                fail(declared);
            }
            PQclear(declared);
            m_declared = true;

            fetch();
            m_row = -1; // before the first row
            setColumns(m_result);
        }

        ~ServerCursor() override { close(); }

        bool next() override
        {
            if (!m_result) {
                if (!m_link.attached()) {
                    throwClosed();
                }
                return false;
            }
            if (++m_row >= m_rowsInChunk) {
                if (m_rowsInChunk < m_asked) {
                    close(); // the last chunk was short: there is no more
                    return false;
                }
                fetch();
                if (m_rowsInChunk == 0) {
                    close();
                    return false;
                }
            }
            countRow();
            return true;
        }

    private:
        Cell cell(int column) const override
        {
            if (!m_result) {
                return {};
            }
            // libpq gives null as an empty text: only an empty one can be null
            const char* value = PQgetvalue(m_result, m_row, column);
            if (!*value && PQgetisnull(m_result, m_row, column)) {
                return {};
            }
            return { value, PQgetlength(m_result, m_row, column) };
        }

        void fetch()
        {
            if (m_result) {
                PQclear(m_result);
                m_result = nullptr;
            }
            settle(m_conn);
            m_asked = m_asked == 0 ? FirstChunk : nextChunk(m_asked);
            PGresult* result = PQexec(m_conn, fetchStatement(m_name, m_asked).constData());
            if (PQresultStatus(result) != PGRES_TUPLES_OK) {
                fail(result);
            }
            m_result = result;
            m_rowsInChunk = PQntuples(m_result);
            m_row = 0;
        }

        /// Gives the rows and the server's cursor back. Leaves the session idle,
        /// as the QtSql driver expects it for its next statement.
        void close()
        {
            if (m_result) {
                PQclear(m_result);
                m_result = nullptr;
            }
            m_rowsInChunk = 0;
            if (m_declared && m_conn) {
                // After a failed statement the transaction takes nothing but its
                // end, and rows on their way keep the session busy: the cursor is
                // closed when the next one opens.
                if (takesStatements(m_conn)) {
                    PQclear(PQexec(m_conn, ("CLOSE " + m_name).constData()));
                } else {
                    leaveOver(m_conn, m_name);
                }
            }
            m_declared = false;
            m_conn = nullptr;
        }

        /// The database closes its session, and the server's cursor with it.
        void drop()
        {
            drain(m_conn);
            m_declared = false;
            close();
        }

        [[noreturn]] void fail(PGresult* result)
        {
            const ServerFailure failure = failureOf(m_conn, result, m_context);
            close();
            throwFailure(failure);
        }

        DatabaseLink m_link;
        PGconn* m_conn;
        QString m_context;
        QByteArray m_name;
        bool m_declared = false;
        PGresult* m_result = nullptr;
        int m_row = -1;
        int m_rowsInChunk = 0;
        int m_asked = 0; // rows asked for in the chunk at hand
    };

    /// Reads a statement's rows as the server's COPY sends them, on a session of
    /// its own: the server streams them at once, without being asked chunk by
    /// chunk and without setting each fetched row aside first, and the caller
    /// works on the rows it has meanwhile. Reads what the database committed.
    class CopyCursor : public TextCells
    {
    public:
        CopyCursor(Database::Private* db, PGconn* conn, const QByteArray& statement, const QString& context)
            : m_link(db, [this] { close(); })
            , m_conn(conn)
            , m_context(context)
        {
            // COPY names no columns: the statement's description does.
            PGresult* prepared = PQprepare(conn, "", statement.constData(), 0, nullptr);
            if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
                fail(prepared);
            }
            PQclear(prepared);
            PGresult* described = PQdescribePrepared(conn, "");
            if (PQresultStatus(described) != PGRES_COMMAND_OK) {
                fail(described);
            }
            setColumns(described);
            PQclear(described);
            m_cells.resize(size_t(columnCount()));
            m_decoded.resize(size_t(columnCount()));

            if (!PQsendQuery(conn, ("COPY (" + statement + ") TO STDOUT").constData())) {
                fail(nullptr);
            }
            PGresult* started = PQgetResult(conn);
            if (PQresultStatus(started) != PGRES_COPY_OUT) {
                fail(started);
            }
            const int columns = PQnfields(started);
            PQclear(started);
            if (columns != columnCount()) {
                fail(nullptr, QStringLiteral("The statement's columns changed while it was opened."));
            }
        }

        ~CopyCursor() override { close(); }

        bool next() override
        {
            if (!m_conn) {
                if (!m_link.attached()) {
                    throwClosed();
                }
                return false;
            }
            freeLine();
            char* line = nullptr;
            const int length = PQgetCopyData(m_conn, &line, 0);
            if (length < 0) {
                // The end of the rows or a failure: the COPY's own result tells.
                PGresult* ended = PQgetResult(m_conn);
                if (PQresultStatus(ended) != PGRES_COMMAND_OK) {
                    fail(ended);
                }
                PQclear(ended);
                close();
                return false;
            }
            m_line = line;
            split(line, length);
            countRow();
            return true;
        }

    private:
        Cell cell(int column) const override { return m_cells[size_t(column)]; }

        /// The line's fields: tab-separated, "\N" for null, special bytes as
        /// backslash escapes; a field without a backslash is read where it lies.
        void split(const char* line, int length)
        {
            const char* end = line + length;
            if (end > line && end[-1] == '\n') {
                --end;
            }
            const char* p = line;
            const size_t columns = m_cells.size();
            for (size_t i = 0; i < columns; ++i) {
                if (p > end) {
                    fail(nullptr, QStringLiteral("The server sent a row with too few columns."));
                }
                const char* tab = static_cast<const char*>(std::memchr(p, '\t', size_t(end - p)));
                const char* fieldEnd = tab ? tab : end;
                const int size = int(fieldEnd - p);
                if (size == 2 && p[0] == '\\' && p[1] == 'N') {
                    m_cells[i] = {};
                } else if (std::memchr(p, '\\', size_t(size))) {
                    unescape(p, fieldEnd, m_decoded[i]);
                    m_cells[i] = { m_decoded[i].constData(), int(m_decoded[i].size()) };
                } else {
                    m_cells[i] = { p, size };
                }
                p = fieldEnd + 1;
            }
            if (p <= end) {
                fail(nullptr, QStringLiteral("The server sent a row with too many columns."));
            }
        }

        /// COPY escapes these six control characters and the backslash; before any
        /// other character a backslash stands for that character.
        static void unescape(const char* p, const char* end, QByteArray& out)
        {
            out.resize(0);
            while (p < end) {
                if (*p != '\\' || p + 1 == end) {
                    out.append(*p++);
                    continue;
                }
                const char c = p[1];
                p += 2;
                switch (c) {
                case 'b':
                    out.append('\b');
                    break;
                case 'f':
                    out.append('\f');
                    break;
                case 'n':
                    out.append('\n');
                    break;
                case 'r':
                    out.append('\r');
                    break;
                case 't':
                    out.append('\t');
                    break;
                case 'v':
                    out.append('\v');
                    break;
                default:
                    out.append(c);
                    break;
                }
            }
        }

        void freeLine()
        {
            if (m_line) {
                PQfreemem(m_line);
                m_line = nullptr;
            }
        }

        /// Ends the session, and with it the COPY should rows be left unread.
        void close()
        {
            freeLine();
            if (m_conn) {
                PQfinish(m_conn);
                m_conn = nullptr;
            }
        }

        [[noreturn]] void fail(PGresult* result, const QString& message = {})
        {
            ServerFailure failure = failureOf(m_conn, result, m_context);
            if (!message.isEmpty()) {
                failure.message = message;
            }
            close();
            throwFailure(failure);
        }

        DatabaseLink m_link;
        PGconn* m_conn;
        QString m_context;
        char* m_line = nullptr;
        std::vector<Cell> m_cells;
        std::vector<QByteArray> m_decoded;
    };

    /// A statement prepared on the server's session once and run per row with
    /// its values in text form: no statement text per row and no QVariant per value.
    class ServerWriter : public RowWriter, private RowHolder
    {
    public:
        ServerWriter(Database::Private* db, PGconn* conn, const QString& sql, const QString& context)
            : m_link(db,
                [this] {
                    try {
                        settle(m_conn);
                    } catch (const DbException&) {
                        // the database closes: its open transaction goes back anyway
                    }
                    m_prepared = false; // the session goes, and its statements with it
                    release();
                })
            , m_conn(conn)
            , m_context(context)
            , m_name(uniqueName("writer"))
        {
            QByteArray statement;
            const int marks = numberParameters(sql, statement);
            PGresult* prepared = PQprepare(conn, m_name.constData(), statement.constData(), marks, nullptr);
            if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
                fail(prepared);
            }
            PQclear(prepared);
            m_prepared = true;
            // The types the server settled on: a number goes into an integer
            // parameter rounded, as the driver's literals are.
            PGresult* described = PQdescribePrepared(conn, m_name.constData());
            if (PQresultStatus(described) != PGRES_COMMAND_OK) {
                fail(described);
            }
            m_integer.resize(size_t(marks));
            for (int i = 0; i < marks; ++i) {
                m_integer[size_t(i)] = formOf(PQparamtype(described, i)) == Form::Integer;
            }
            PQclear(described);
            m_values.resize(size_t(marks));
            m_set.assign(size_t(marks), false);
            m_pointers.assign(size_t(marks), nullptr);
            m_copy = copyStatement(sql, marks);
        }

        ~ServerWriter() override
        {
            // A writer should be flushed before it goes; what it left is sent
            // now, but a failure can no longer be thrown.
            if (m_prepared) {
                try {
                    settle(m_conn);
                } catch (const DbException& e) {
                    qWarning("rows written without a flush failed: %s", qPrintable(e.description()));
                }
            }
            release();
        }

        int parameterCount() const override { return int(m_values.size()); }

        void setNull(int parameter) override { at(parameter) = false; }
        void setInteger(int parameter, qint64 value) override { slot(parameter).setNum(value); }
        void setReal(int parameter, double value) override
        {
            QByteArray& text = slot(parameter);
            if (m_integer[size_t(parameter)] && std::isfinite(value)) {
                text.setNum(std::llround(value));
            } else {
                // the shortest digits that read back as the same number: a fixed
                // 17 digits cost a big-number division for almost every value
                text.setNum(value, 'g', QLocale::FloatingPointShortest);
            }
        }
        void setText(int parameter, QStringView value) override
        {
            // ASCII, the common case, goes into the room of the last row's value
            QByteArray& text = slot(parameter);
            const qsizetype size = value.size();
            text.resize(size);
            char* out = text.data();
            const char16_t* in = value.utf16();
            for (qsizetype i = 0; i < size; ++i) {
                if (in[i] >= 0x80 || in[i] == 0) {
                    text = toServerText(QVariant(value.toString())).toString().toUtf8();
                    return;
                }
                out[i] = char(in[i]);
            }
        }
        void setUtf8(int parameter, QByteArrayView value) override
        {
            QByteArray& text = slot(parameter);
            if (value.contains('\0') || value.indexOf(QByteArrayView("\xEE\x80\x80", 3)) >= 0) {
                text = toServerText(QVariant(QString::fromUtf8(value))).toString().toUtf8();
                return;
            }
            text.resize(value.size()); // keeps the room of the last row's value
            if (!value.isEmpty()) {
                memcpy(text.data(), value.data(), size_t(value.size()));
            }
        }

        int execute() override
        {
            if (!m_prepared) {
                throwClosed();
            }
            settle(m_conn);
            point();
            PGresult* result = PQexecPrepared(
                m_conn, m_name.constData(), int(m_values.size()), m_pointers.data(), nullptr, nullptr, 0);
            m_set.assign(m_set.size(), false);
            const ExecStatusType status = PQresultStatus(result);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                raise(result);
            }
            const char* tuples = PQcmdTuples(result);
            const int changed = status == PGRES_TUPLES_OK ? PQntuples(result) : atoi(tuples);
            PQclear(result);
            return changed;
        }

        /// Sends the row without waiting for the server; the results of a run
        /// of rows are read together.
        void queue() override
        {
            if (!m_prepared) {
                throwClosed();
            }
            if (!m_copy.isEmpty()) {
                hold();
                return;
            }
            if (RowHolder* holder = holderOf(m_conn)) {
                holder->sendHeld();
            }
            {
                QMutexLocker lock(&leftOverMutex);
                auto it = pipelines.find(m_conn);
                if (it == pipelines.end()) {
                    lock.unlock();
                    if (!takesStatements(m_conn) || !PQenterPipelineMode(m_conn)) {
                        execute(); // what the session cannot take queued goes at once
                        return;
                    }
                    lock.relock();
                    it = pipelines.insert(m_conn, {});
                }
                point();
                if (!PQsendQueryPrepared(m_conn, m_name.constData(), int(m_values.size()), m_pointers.data(),
                        nullptr, nullptr, 0)) {
                    lock.unlock();
                    settle(m_conn);
                    throw DbException(JetError::Other, errorText(m_conn, nullptr));
                }
                m_set.assign(m_set.size(), false);
                it->contexts.push_back(m_context);
                if (it->contexts.size() < PipelineDepth) {
                    return;
                }
            }
            settle(m_conn);
        }

        void flush() override { settle(m_conn); }

    private:
        /// "COPY table (columns) FROM STDIN" for an insert of one row of
        /// parameters; empty for any other statement.
        static QByteArray copyStatement(const QString& sql, int marks)
        {
            static const QRegularExpression insert(
                QStringLiteral(
                    R"(^\s*insert\s+into\s+([^\s(]+)\s*\(([^()'?]*)\)\s*values\s*\(([\s?,]*)\)\s*;?\s*$)"),
                QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = insert.match(sql);
            if (!m.hasMatch() || marks == 0 || m.captured(3).count(QLatin1Char('?')) != marks
                || m.captured(2).count(QLatin1Char(',')) + 1 != marks) {
                return {};
            }
            return "COPY " + m.captured(1).toUtf8() + " (" + m.captured(2).toUtf8() + ") FROM STDIN";
        }

        /// Appends the row to the held rows in COPY's text form.
        void hold()
        {
            RowHolder* holder = holderOf(m_conn);
            if (holder != this) {
                if (holder) {
                    holder->sendHeld();
                }
                QMutexLocker lock(&leftOverMutex);
                holders.insert(m_conn, this);
            }
            for (size_t i = 0; i < m_values.size(); ++i) {
                if (i) {
                    m_held.append('\t');
                }
                if (!m_set[i]) {
                    m_held.append("\\N");
                    continue;
                }
                for (const char c : std::as_const(m_values[i])) {
                    switch (c) {
                    case '\\':
                        m_held.append("\\\\");
                        break;
                    case '\t':
                        m_held.append("\\t");
                        break;
                    case '\n':
                        m_held.append("\\n");
                        break;
                    case '\r':
                        m_held.append("\\r");
                        break;
                    default:
                        m_held.append(c);
                    }
                }
            }
            m_held.append('\n');
            m_set.assign(m_set.size(), false);
            m_holding = true;
            if (m_held.size() >= CopyChunk) {
                stream();
            }
        }

        /// Sends the held rows into the writer's COPY, opened first if need be.
        /// Nothing waits for the server here: it works on them meanwhile.
        void stream()
        {
            if (!m_copying) {
                drainOrThrow(m_conn); // what was queued before these rows
                // Any other statement cuts an open COPY short, and libpq drops
                // its failure unseen. In a transaction that fails the transaction;
                // outside one the rows would be lost, so there every chunk is a
                // COPY of its own.
                m_copyInTransaction = PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
                PGresult* started = PQexec(m_conn, m_copy.constData());
                if (PQresultStatus(started) != PGRES_COPY_IN) {
                    m_held.clear();
                    m_holding = false;
                    raise(started);
                }
                PQclear(started);
                m_copying = true;
            }
            const bool sent = PQputCopyData(m_conn, m_held.constData(), int(m_held.size())) == 1;
            m_held.resize(0); // keeps its room for the next rows
            if (!sent || !m_copyInTransaction) {
                endCopy(sent);
            }
        }

        /// Ends the COPY and throws its failure; `sent` false when rows were lost on the way.
        void endCopy(bool sent)
        {
            m_copying = false;
            m_holding = false;
            m_held.resize(0);
            PQputCopyEnd(m_conn, sent ? nullptr : "the rows could not be sent");
            PGresult* failed = nullptr;
            while (PGresult* result = PQgetResult(m_conn)) {
                const ExecStatusType status = PQresultStatus(result);
                if (status != PGRES_COMMAND_OK && !failed) {
                    failed = result;
                } else {
                    PQclear(result);
                }
                if (status == PGRES_COPY_IN) {
                    break; // the session could not leave the COPY: it is gone
                }
            }
            if (failed) {
                if (PQresultStatus(failed) == PGRES_COPY_IN) {
                    PQclear(failed);
                    throw DbException(JetError::Other, errorText(m_conn, nullptr));
                }
                raise(failed);
            }
            if (!sent) {
                throw DbException(JetError::Other, errorText(m_conn, nullptr));
            }
        }

        /// The held rows in one COPY: the server's bulk path.
        void sendHeld() override
        {
            {
                QMutexLocker lock(&leftOverMutex);
                if (holders.value(m_conn) == this) {
                    holders.remove(m_conn);
                }
            }
            if (!m_holding) {
                return;
            }
            if (!m_held.isEmpty()) {
                stream();
            }
            if (m_copying) {
                endCopy(true);
            }
        }

        void point()
        {
            for (size_t i = 0; i < m_values.size(); ++i) {
                m_pointers[i] = m_set[i] ? m_values[i].constData() : nullptr;
            }
        }

        std::vector<bool>::reference at(int parameter)
        {
            if (!m_prepared) {
                throwClosed();
            }
            if (parameter < 0 || size_t(parameter) >= m_values.size()) {
                throw DbException(JetError::TooFewParameters,
                    QStringLiteral("Too few parameters. Expected %1.").arg(parameter + 1));
            }
            return m_set[size_t(parameter)];
        }

        QByteArray& slot(int parameter)
        {
            at(parameter) = true;
            return m_values[size_t(parameter)];
        }

        void release()
        {
            if (m_prepared) {
                if (takesStatements(m_conn)) {
                    PQclear(PQexec(m_conn, ("DEALLOCATE " + m_name).constData()));
                } else {
                    leaveOver(m_conn, m_name);
                }
            }
            m_prepared = false;
        }

        [[noreturn]] void raise(PGresult* result) const
        {
            throwFailure(failureOf(m_conn, result, m_context));
        }

        [[noreturn]] void fail(PGresult* result)
        {
            release();
            raise(result);
        }

        DatabaseLink m_link;
        PGconn* m_conn;
        QString m_context;
        QByteArray m_name;
        bool m_prepared = false;
        std::vector<QByteArray> m_values;
        std::vector<bool> m_set;
        std::vector<bool> m_integer;
        std::vector<const char*> m_pointers;
        QByteArray m_copy; // for queued rows of an insert
        QByteArray m_held; // rows in COPY's text form, not yet sent
        bool m_holding = false; // rows queued since the last sendHeld
        bool m_copying = false; // the COPY is open on the session
        bool m_copyInTransaction = false;
    };

    /// A second session to the database of `conn`, set up as the driver sets up
    /// its own; null when it cannot be had (the caller's session serves then).
    PGconn* openSideSession(PGconn* conn)
    {
        PGresult* settings = PQexec(conn,
            "SELECT current_setting('search_path'), current_setting('lock_timeout'), "
            "current_setting('client_min_messages')");
        if (PQresultStatus(settings) != PGRES_TUPLES_OK || PQntuples(settings) != 1) {
            PQclear(settings);
            return nullptr;
        }
        PQconninfoOption* options = PQconninfo(conn);
        if (!options) {
            PQclear(settings);
            return nullptr;
        }
        // The very server the session reached, not another one of a list of hosts.
        const QByteArray host = PQhost(conn);
        const QByteArray address = PQhostaddr(conn);
        const QByteArray port = PQport(conn);
        const QByteArrayList replaced { "client_encoding", "host", "hostaddr", "port" };
        std::vector<const char*> keys;
        std::vector<const char*> values;
        for (const PQconninfoOption* o = options; o->keyword; ++o) {
            if (o->val && *o->val && !replaced.contains(o->keyword)) {
                keys.push_back(o->keyword);
                values.push_back(o->val);
            }
        }
        keys.push_back("client_encoding");
        values.push_back("UTF8");
        for (const auto& [key, value] : { std::pair { "host", &host }, std::pair { "hostaddr", &address },
                 std::pair { "port", &port } }) {
            if (!value->isEmpty()) {
                keys.push_back(key);
                values.push_back(value->constData());
            }
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        PGconn* side = PQconnectdbParams(keys.data(), values.data(), 0);
        PQconninfoFree(options);
        if (PQstatus(side) == CONNECTION_OK) {
            const char* set[]
                = { PQgetvalue(settings, 0, 0), PQgetvalue(settings, 0, 1), PQgetvalue(settings, 0, 2) };
            PGresult* applied = PQexecParams(side,
                "SELECT set_config('search_path', $1, false), set_config('lock_timeout', $2, false), "
                "set_config('client_min_messages', $3, false), set_config('DateStyle', 'ISO', false), "
                "set_config('bytea_output', 'escape', false)",
                3, nullptr, set, nullptr, nullptr, 0);
            const bool ready = PQresultStatus(applied) == PGRES_TUPLES_OK;
            PQclear(applied);
            if (ready) {
                PQclear(settings);
                return side;
            }
        }
        PQclear(settings);
        PQfinish(side);
        return nullptr;
    }

    bool isQuery(const QString& sql)
    {
        const QStringView head = QStringView(sql).trimmed();
        return head.startsWith(QLatin1String("select"), Qt::CaseInsensitive)
            || head.startsWith(QLatin1String("with"), Qt::CaseInsensitive)
            || head.startsWith(QLatin1String("values"), Qt::CaseInsensitive)
            || head.startsWith(QLatin1Char('('));
    }

} // namespace

PGconn* nativeServerHandle(const QSqlDatabase& database)
{
    const QSqlDriver* driver = database.driver();
    if (!driver) {
        return nullptr;
    }
    const QVariant handle = driver->handle();
    // the driver's type name is the struct's, the typedef's in other builds
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)) {
        return nullptr;
    }
    return *static_cast<PGconn* const*>(handle.constData());
}

std::unique_ptr<RowCursor> openServerCursor(Database::Private* db, PGconn* conn, const QString& sql,
    const QVariantList& params, const QList<int>& likeParams, const QString& context, CursorForm form)
{
    if (!isQuery(sql)) {
        return nullptr;
    }
    settle(conn);
    // A session busy with a result of its own (a forward-only QSqlQuery still
    // streaming) takes no other statement.
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        return nullptr;
    }
    // Rows of a transaction in progress are seen on its own session only, and
    // COPY takes no parameters: such bulk reads walk a cursor there.
    QByteArray statement;
    if (form == CursorForm::Bulk && PQtransactionStatus(conn) == PQTRANS_IDLE
        && numberParameters(sql, statement) == 0) {
        if (PGconn* own = openSideSession(conn)) {
            return std::make_unique<CopyCursor>(db, own, statement, context);
        }
    }
    releaseLeftOver(conn);
    return std::make_unique<ServerCursor>(db, conn, sql, params, likeParams, context);
}

std::unique_ptr<RowWriter> prepareServerWriter(
    Database::Private* db, PGconn* conn, const QString& sql, const QString& context)
{
    settle(conn);
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        return nullptr;
    }
    releaseLeftOver(conn);
    return std::make_unique<ServerWriter>(db, conn, sql, context);
}

} // namespace kavrel::datastore::engine
