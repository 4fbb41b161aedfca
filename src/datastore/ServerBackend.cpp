/*
 * Implements the engine backend for a database kept as one schema on the server. The backend sets
 * up each session with a search path, a lock timeout and a shared or exclusive advisory lock on
 * the schema. It maps column types to server types, with named check constraints. Catalogue reads
 * use pg_class, pg_attribute and pg_index. Auto-numbers come from sequences and triggers. The
 * record sets' rowid column is hidden by expanding `*` in statements. Display names of tables come
 * from a catalogue table and are cached against the schema version. The free functions create a
 * schema under a set-up lock, mark it unfinished in a comment, and later clear that mark.
 */
#include "datastore/EngineBackend.h"

#include <QRegularExpression>
#include <QThread>

namespace kavrel::datastore::engine {

namespace {

    /// The schema's row of pg_namespace, for catalogue queries.
    const QString Namespace
        = QStringLiteral("(SELECT oid FROM pg_namespace WHERE nspname = current_schema())");

    // Lower-cases the name before quoting it, so a quoted identifier still matches the server's
    // folded unquoted names. For example, Orders and ORDERS both become the quoted orders.
    QString q(const QString& name)
    {
        return JetSql::quoteIdentifier(name.toLower());
    }

    // Booleans are stored as integers so that true can be -1. Text types use citext so that
    // comparisons ignore case. Any type the switch does not list is stored as plain text.
    QString serverType(ColumnType type)
    {
        switch (type) {
        case ColumnType::AutoIncrement:
        case ColumnType::Boolean: // true = -1, as the statements expect
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
            return QStringLiteral("integer");
        case ColumnType::Currency:
            return QStringLiteral("numeric(19,4)");
        case ColumnType::Single:
        case ColumnType::Double:
            return QStringLiteral("double precision");
        case ColumnType::Binary:
            return QStringLiteral("bytea");
        case ColumnType::DateTime:
            // 'YYYY-MM-DD' / 'HH:MM:SS' text as on the embedded engine, so that
            // range conditions written against text literals compare the same;
            // byte order, as there, also spares every index on a date the
            // locale's costly comparison
            return QStringLiteral("text COLLATE \"C\"");
        case ColumnType::Text:
        case ColumnType::FixedText:
        case ColumnType::Memo:
            return QStringLiteral("public.citext"); // compares without regard to case
        }
        return QStringLiteral("text");
    }

    // Integers are written in decimal. Reals use 17 significant digits so that the stored double
    // reads back the same. Bytes are written as a hex bytea literal; for example, 0x01 0xAB
    // becomes '\x01ab'::bytea. Any other value is written as a quoted string.
    QString literal(const QVariant& v)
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
            return QStringLiteral("'\\x") + QString::fromLatin1(v.toByteArray().toHex())
                + QStringLiteral("'::bytea");
        default:
            return JetSql::quoteString(v.toString());
        }
    }

    // An auto-number column gets no DEFAULT, because its trigger fills it in. Each check
    // constraint is named by a prefix plus the column name (size_, req_ or zl_), so a column's
    // constraints can be found by name.
    QString columnSql(const ColumnDef& c)
    {
        const QString name = q(c.name);
        QString s = name + QLatin1Char(' ') + serverType(c.type);
        const QVariant def = normaliseDefault(c.defaultValue, c.type);
        if (def.isValid() && c.type != ColumnType::AutoIncrement)
            s += QStringLiteral(" DEFAULT ") + literal(def);
        auto constraint = [&](const QString& prefix, const QString& expr) {
            s += QStringLiteral(" CONSTRAINT ") + q(prefix + c.name) + QStringLiteral(" CHECK (") + expr
                + QLatin1Char(')');
        };
        // The checks look at the plain text: through citext every row paid for a
        // case-folding comparison that cannot change a length or an emptiness.
        if (c.type == ColumnType::Text || c.type == ColumnType::FixedText)
            constraint(
                QStringLiteral("size_"), QStringLiteral("length(%1::text) <= %2").arg(name).arg(textSize(c)));
        if (c.required)
            constraint(QStringLiteral("req_"), QStringLiteral("%1 IS NOT NULL").arg(name));
        if (isTextType(c.type) && !c.allowZeroLength)
            constraint(QStringLiteral("zl_"), QStringLiteral("%1::text <> ''").arg(name));
        return s;
    }

    /// Splits a select list at its top-level commas.
    QStringList selectItems(const QString& list)
    {
        QStringList items;
        int depth = 0;
        bool inString = false;
        bool inName = false;
        int start = 0;
        for (int i = 0; i < list.size(); ++i) {
            const QChar c = list[i];
            if (inString) {
                inString = c != QLatin1Char('\'');
                continue;
            }
            if (inName) {
                inName = c != QLatin1Char('"');
                continue;
            }
            if (c == QLatin1Char('\''))
                inString = true;
            else if (c == QLatin1Char('"'))
                inName = true;
            else if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')'))
                --depth;
            else if (c == QLatin1Char(',') && depth == 0) {
                items.append(list.mid(start, i - start));
                start = i + 1;
            }
        }
        items.append(list.mid(start));
        return items;
    }

    // Strips one surrounding pair of double quotes and turns each inner doubled quote into a
    // single one. For example, "a""b" in quotes becomes a"b. Unquoted text is only trimmed.
    QString unquote(QString s)
    {
        s = s.trimmed();
        if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
            s = s.mid(1, s.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
        return s;
    }

    /// Tables whose rows are marked soon after they arrive (the received lines
    /// get their processed mark): half of each page stays free, so that the
    /// marked version of a row fits beside the old one and no index changes.
    bool markedAfterInsert(const QString& table)
    {
        // The table name is compared without regard to case.
        return table.compare(QLatin1String("TRANS"), Qt::CaseInsensitive) == 0;
    }

    /// The column that marks a table's rows the export sends as deletions. Few
    /// rows carry the mark, and the export asks for them among all the articles:
    /// the server keeps an index of the marked rows alone (private, as below).
    QString deletionMark(const QString& table)
    {
        return table.compare(QLatin1String("D05"), Qt::CaseInsensitive) == 0 ? QStringLiteral("F31")
                                                                             : QString();
    }

    // Adds the partial index only for the column that deletionMark names for this table. Only rows
    // whose mark is non-zero are entered in it.
    void indexDeletionMark(Database::Private* d, const QString& table, const QString& column)
    {
        if (column.compare(deletionMark(table), Qt::CaseInsensitive) != 0)
            return;
        d->raw(QStringLiteral("CREATE INDEX %1 ON %2 (%3) WHERE %3 <> 0")
                   .arg(q(QLatin1String(PrivatePrefix) + QStringLiteral("marked_") + table), q(table),
                       q(column)));
    }

    /// The name of the index the server keeps on an auto-number column (where the
    /// embedded engine has its row key: lines are read in their order and ranges
    /// of them marked) and of the function that numbers it. Private, so that the
    /// index is no index of the table's definition.
    QString autoNumberName(const QString& table, const QString& column)
    {
        return q(QLatin1String(PrivatePrefix) + QStringLiteral("auto_") + table + QLatin1Char('_') + column);
    }

    class ServerBackend : public Backend
    {
    public:
        explicit ServerBackend(const QString& schema)
            : m_schema(schema)
        {
        }

        // These answers describe how the server dialect behaves to the shared query code.
        JetSql::Dialect dialect() const override { return JetSql::Dialect::Postgres; }
        // coalesce makes a sum over no rows give 0 instead of NULL.
        QString sumTemplate() const override { return QStringLiteral("coalesce(sum(%1), 0)"); }
        QString allRows() const override { return QStringLiteral("ALL"); }
        bool forwardOnlyResults() const override { return false; }
        bool foldsNames() const override { return true; }

        // The search path comes first so that unqualified names resolve to this schema, with
        // public after it for citext. Both locks use the try form, so the open fails at once
        // instead of waiting. These lock calls have no _xact in their name, so the locks last for
        // the whole session, not one transaction. Sequences are rewritten only on a writable open.
        void configure(Database::Private* d) override
        {
            d->raw(QStringLiteral("SET search_path TO %1, public").arg(q(m_schema)));
            d->raw(QStringLiteral("SET client_min_messages TO warning"));
            // the embedded engine's busy timeout
            d->raw(QStringLiteral("SET lock_timeout TO '5s'"));
            if (d->options.readOnly)
                d->raw(QStringLiteral("SET default_transaction_read_only TO on"));
            // An exclusive open keeps every other workstation out, as on a file:
            // everyone holds the schema's lock shared, the exclusive one alone.
            QSqlQuery lock
                = d->raw(QStringLiteral("SELECT %1(hashtext(?::text))")
                             .arg(d->options.exclusive ? QStringLiteral("pg_try_advisory_lock")
                                                       : QStringLiteral("pg_try_advisory_lock_shared")),
                    { lockKey() });
            if (!lock.next() || !lock.value(0).toBool())
                throw DbException(JetError::Locked,
                    QStringLiteral("The database '%1' is opened exclusively by another user.").arg(m_schema));
            if (!d->options.readOnly)
                qualifySequences(d);
        }

        /// Databases made before the auto-number functions named their sequence
        /// with its schema get the named form; without it an insert from a session
        /// on another search path fails.
        void qualifySequences(Database::Private* d)
        {
            // The LIKE pattern escapes the underscore, so only functions whose body still has an
            // unqualified sequence name are fetched.
            const QString bare = QStringLiteral("nextval('\"ai_");
            try {
                QSqlQuery r = d->raw(QStringLiteral("SELECT p.proname, p.prosrc FROM pg_proc p WHERE "
                                                    "p.pronamespace = %1 AND p.prosrc LIKE ?::text")
                                         .arg(Namespace),
                    { QStringLiteral("%nextval('\"ai\\_%") });
                QList<std::pair<QString, QString>> functions;
                while (r.next())
                    functions.append({ r.value(0).toString(), r.value(1).toString() });
                // The result is read to its end and released before any function is recreated on
                // the same connection.
                r.finish();
                const QString named = QStringLiteral("'") + q(m_schema) + QStringLiteral(".\"ai_");
                for (auto [name, source] : functions) {
                    // Puts the quoted schema and a dot in front of each sequence name. A body that
                    // still contains the bare form after this, or one that contains the $f$
                    // delimiter used to requote it, is left alone.
                    source.replace(QStringLiteral("'\"ai_"), named);
                    if (source.contains(bare) || source.contains(QStringLiteral("$f$")))
                        continue;
                    d->raw(
                        QStringLiteral("CREATE OR REPLACE FUNCTION %1.%2() RETURNS trigger LANGUAGE plpgsql "
                                       "AS $f$%3$f$")
                            .arg(q(m_schema), JetSql::quoteIdentifier(name), source));
                }
            } catch (const DbException&) {
                // a user without the right to change them keeps the old ones
            }
        }

        // Combines the number of relations, the sum of their oids and their total column count
        // into one value, using shifts and XOR. Creating or dropping a table, or adding a column,
        // changes it, and the name cache compares against it. Returns -1 when the query gives no
        // row.
        qint64 schemaVersion(Database::Private* d) override
        {
            QSqlQuery r = d->raw(QStringLiteral("SELECT count(*), coalesce(sum(c.oid::int8), 0), "
                                                "coalesce(sum(c.relnatts), 0) FROM pg_class c WHERE "
                                                "c.relnamespace = %1")
                                     .arg(Namespace));
            if (!r.next())
                return -1;
            return (r.value(0).toLongLong() << 40) ^ r.value(1).toLongLong()
                ^ (r.value(2).toLongLong() << 20);
        }

        // Matches the lower-cased name among tables, views and partitioned tables. Names with the
        // private prefix are returned as stored. Any other name is given its display form from the
        // catalogue, or the stored form when the catalogue does not have it. Returns empty when no
        // relation matches.
        QString storedTableName(Database::Private* d, const QString& name) override
        {
            QSqlQuery r
                = d->raw(QStringLiteral("SELECT c.relname FROM pg_class c WHERE c.relnamespace = %1 AND "
                                        "c.relkind IN ('r','v','p') AND c.relname = lower(?::text)")
                             .arg(Namespace),
                    { name });
            if (!r.next())
                return {};
            const QString stored = r.value(0).toString();
            if (stored.startsWith(QLatin1String(PrivatePrefix)))
                return stored;
            return displayNames(d).value(stored, stored);
        }

        // Lists tables and partitioned tables but not views, in oid order, each under its display
        // name when the catalogue has one.
        QStringList allTables(Database::Private* d) override
        {
            QSqlQuery r
                = d->raw(QStringLiteral("SELECT c.relname FROM pg_class c WHERE c.relnamespace = %1 AND "
                                        "c.relkind IN ('r','p') ORDER BY c.oid")
                             .arg(Namespace));
            QStringList stored;
            while (r.next())
                stored.append(r.value(0).toString());
            const QHash<QString, QString> names = displayNames(d);
            QStringList out;
            for (const QString& s : std::as_const(stored))
                out.append(names.value(s, s));
            return out;
        }

        // Skips system columns, dropped columns and the hidden rowid. bytea is reported as BLOB. A
        // default taken from a sequence marks the column as a key. Any other default loses its
        // trailing cast; for example, 'abc'::text becomes 'abc', and 0::numeric(19,4) becomes 0.
        QList<RawColumn> rawColumns(Database::Private* d, const QString& stored) override
        {
            QSqlQuery r = d->raw(
                QStringLiteral(
                    "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
                    "pg_get_expr(ad.adbin, ad.adrelid) FROM pg_attribute a LEFT JOIN pg_attrdef ad "
                    "ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum WHERE a.attrelid = (SELECT "
                    "c.oid FROM pg_class c WHERE c.relnamespace = %1 AND c.relname = lower(?::text)) "
                    "AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'rowid' ORDER BY "
                    "a.attnum")
                    .arg(Namespace),
                { stored });
            QList<RawColumn> out;
            while (r.next()) {
                RawColumn c;
                c.name = r.value(0).toString();
                c.declared = r.value(1).toString();
                if (c.declared == QLatin1String("bytea"))
                    c.declared = QStringLiteral("BLOB");
                c.notNull = r.value(2).toBool();
                if (!r.isNull(3)) {
                    QString dv = r.value(3).toString();
                    if (dv.startsWith(QLatin1String("nextval(")))
                        c.key = true;
                    else {
                        static const QRegularExpression cast(QStringLiteral("::[a-z. ]+(\\([0-9,]+\\))?$"));
                        c.defaultValue = dv.remove(cast);
                    }
                }
                out.append(c);
            }
            return out;
        }

        // Orders the columns by their position in the index key, not by their position in the
        // table.
        QStringList indexColumns(Database::Private* d, const QString& stored, const QString& name) override
        {
            QSqlQuery r = d->raw(
                QStringLiteral(
                    "SELECT a.attname FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid "
                    "JOIN pg_class t ON t.oid = i.indrelid JOIN pg_attribute a ON a.attrelid = t.oid "
                    "AND a.attnum = ANY(i.indkey::int2[]) WHERE ic.relnamespace = %1 AND ic.relname "
                    "= lower(?::text) AND t.relname = lower(?::text) ORDER BY "
                    "array_position(i.indkey::int2[], a.attnum)")
                    .arg(Namespace),
                { name, stored });
            QStringList cols;
            while (r.next())
                cols.append(r.value(0).toString());
            return cols;
        }

        // Leaves out the primary key on rowid and every index with the private prefix, such as the
        // auto-number and deletion-mark indexes. Each index's columns are fetched only after this
        // result has been read to its end.
        QList<IndexDef> indexes(Database::Private* d, const QString& stored) override
        {
            QSqlQuery r = d->raw(
                QStringLiteral("SELECT ic.relname, i.indisunique FROM pg_index i JOIN pg_class ic ON "
                               "ic.oid = i.indexrelid JOIN pg_class t ON t.oid = i.indrelid WHERE "
                               "t.relnamespace = %1 AND t.relname = lower(?::text) AND NOT "
                               "i.indisprimary AND left(ic.relname, %2) <> '%3' ORDER BY ic.oid")
                    .arg(Namespace)
                    .arg(qstrlen(PrivatePrefix))
                    .arg(QLatin1String(PrivatePrefix)),
                { stored });
            QList<IndexDef> out;
            while (r.next()) {
                IndexDef def;
                def.name = r.value(0).toString();
                def.unique = r.value(1).toBool();
                out.append(def);
            }
            for (IndexDef& def : out)
                def.columns = indexColumns(d, stored, def.name);
            return out;
        }

        QString quote(const QString& name) const override { return q(name); }

        // The result is remembered only outside a transaction. A rollback can undo a CREATE TABLE
        // made inside one, so in that case the check is run again on the next call.
        void ensureCatalogue(Database::Private* d) override
        {
            if (m_catalogueKnown)
                return;
            d->raw(
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tbl public.citext NOT NULL, col public.citext "
                               "NOT NULL, type integer NOT NULL, size integer NOT NULL, required integer NOT "
                               "NULL, dflt text, PRIMARY KEY (tbl, col))")
                    .arg(QLatin1String(ColumnsTable)));
            d->raw(
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name public.citext PRIMARY KEY, value text)")
                    .arg(QLatin1String(PropertiesTable)));
            m_catalogueKnown = d->txDepth == 0;
        }

        // Inserts or overwrites the column's row, keyed on table and column. Text types store
        // their text size rather than the raw size. The name cache is cleared so that a new
        // table's display name is picked up.
        void catalogueColumn(Database::Private* d, const QString& table, const ColumnDef& c) override
        {
            const QVariant def = normaliseDefault(c.defaultValue, c.type);
            d->raw(
                QStringLiteral("INSERT INTO %1 (tbl, col, type, size, required, dflt) VALUES "
                               "(?::text,?::text,?,?,?,?::text) ON CONFLICT (tbl, col) DO UPDATE SET type = "
                               "EXCLUDED.type, size = EXCLUDED.size, required = EXCLUDED.required, dflt = "
                               "EXCLUDED.dflt")
                    .arg(QLatin1String(ColumnsTable)),
                { table, c.name, int(c.type),
                    (c.type == ColumnType::Text || c.type == ColumnType::FixedText) ? textSize(c) : c.size,
                    c.required ? 1 : 0, def.isValid() ? QVariant(def.toString()) : QVariant() });
            m_names.clear();
        }

        // Views, the shared auto-number function and the record sets all need a key, so every
        // table gets the bigserial rowid as its primary key.
        void createTable(Database::Private* d, const QString& table, const QList<ColumnDef>& columns) override
        {
            QStringList defs;
            for (const ColumnDef& c : columns)
                defs.append(columnSql(c));
            // the row id the record sets address rows by; no statement names it
            defs.append(QStringLiteral("rowid bigserial PRIMARY KEY"));
            d->raw(QStringLiteral("CREATE TABLE %1 (%2)%3")
                       .arg(q(table), defs.join(QStringLiteral(", ")),
                           markedAfterInsert(table) ? QStringLiteral(" WITH (fillfactor = 50)") : QString()));
            for (const ColumnDef& c : columns) {
                if (c.type == ColumnType::AutoIncrement)
                    autoNumber(d, table, c.name, false);
                indexDeletionMark(d, table, c.name);
            }
            m_names.clear();
        }

        void addColumn(Database::Private* d, const QString& stored, const ColumnDef& column) override
        {
            d->raw(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(q(stored), columnSql(column)));
            // `fill` is true here because the table may already hold rows, and these need numbers.
            if (column.type == ColumnType::AutoIncrement)
                autoNumber(d, stored, column.name, true);
            indexDeletionMark(d, stored, column.name);
        }

        // A read-only open starts a read-only transaction and takes no lock. A writable one takes
        // a transaction-level advisory lock per schema, which the server releases at commit or
        // rollback. If the lock fails, for example when the 5-second lock timeout runs out, the
        // transaction is rolled back before the error is passed on, so no transaction is left
        // open.
        void begin(Database::Private* d) override
        {
            if (d->options.readOnly) {
                d->raw(QStringLiteral("BEGIN READ ONLY"));
                return;
            }
            d->raw(QStringLiteral("BEGIN"));
            try {
                // the embedded engine's BEGIN IMMEDIATE: one writer per database at a time
                d->raw(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?::text))"),
                    { QStringLiteral("kavrel-write:") + m_schema });
            } catch (const DbException&) {
                d->raw(QStringLiteral("ROLLBACK"));
                throw;
            }
        }

        qint64 insertRow(Database::Private* d, const QString& sql, const QVariantList& values) override
        {
            // RETURNING gives the new row's rowid. When no row comes back, the result is -1.
            QSqlQuery r = d->run(sql + QStringLiteral(" RETURNING rowid"), values, QStringLiteral("update"));
            const qint64 key = r.next() ? r.value(0).toLongLong() : -1;
            r.finish();
            return key;
        }

        QString finish(Database::Private* d, const QString& sql) override { return expandStars(d, sql); }

        // Tries the exclusive form of the session lock up to 50 times, 100 ms apart, which is
        // about 5 seconds in all. When a try succeeds, the lock is released at once, because it is
        // taken only as a check. If every try fails, the schema is reported as in use.
        void lockExclusive(Database::Private* d) override
        {
            if (d->options.exclusive)
                return; // held since the open
            for (int attempt = 0; attempt < 50; ++attempt) {
                QSqlQuery r
                    = d->raw(QStringLiteral("SELECT pg_try_advisory_lock(hashtext(?::text))"), { lockKey() });
                if (r.next() && r.value(0).toBool()) {
                    d->raw(QStringLiteral("SELECT pg_advisory_unlock(hashtext(?::text))"), { lockKey() });
                    return;
                }
                QThread::msleep(100);
            }
            throw DbException(JetError::Locked,
                QStringLiteral("The database '%1' is in use by other users.").arg(m_schema));
        }

        void compactInPlace(Database::Private* d) override { d->raw(QStringLiteral("VACUUM")); }

    private:
        QString lockKey() const { return QStringLiteral("kavrel:") + m_schema; }

        /// Numbers from a sequence, so that two workstations never draw the same;
        /// a number given explicitly moves the sequence past it.
        void autoNumber(Database::Private* d, const QString& table, const QString& column, bool fill)
        {
            // The sequence is named ai_<table>_<column>, lower-cased by q. Its schema-qualified
            // name is written as a string literal, because the trigger and the UPDATE below pass
            // it to nextval and setval.
            const QString seq = q(QStringLiteral("ai_") + table + QLatin1Char('_') + column);
            d->raw(QStringLiteral("CREATE SEQUENCE %1").arg(seq));
            // named with its schema: the trigger also runs for a session on another
            // search path (an administrator's insert, a restore)
            const QString qualified = JetSql::quoteString(q(m_schema) + QLatin1Char('.') + seq);
            if (fill) {
                // Numbers the rows already present in rowid order, so existing rows are numbered
                // in the order they were added.
                d->raw(QStringLiteral(
                    "UPDATE %1 SET %2 = nextval(%3) WHERE %4 IN (SELECT %4 FROM %1 ORDER BY %4)")
                           .arg(q(table), q(column), qualified, QStringLiteral("rowid")));
            }
            // A function of its own names the column: the shared one's detour over
            // the row as JSON cost more than the rest of an insert.
            const QString function = autoNumberName(table, column);
            // A null value draws the next number. An explicit value moves the sequence to the
            // greater of itself and a freshly drawn number. For example, with the sequence at 10,
            // inserting 50 sets it to 50 and the next row gets 51; inserting 5 draws 11 and sets
            // 11, so the next row gets 12.
            d->raw(QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                "IF NEW.%2 IS NULL THEN NEW.%2 := nextval(%3); ELSE PERFORM setval(%3, "
                "greatest(NEW.%2, nextval(%3))); END IF; RETURN NEW; END $f$")
                       .arg(function, q(column), qualified));
            // The trigger has the same name as the sequence, and it runs before each inserted row.
            d->raw(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %3()")
                       .arg(seq, q(table), function));
            d->raw(QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                       .arg(autoNumberName(table, column), q(table), q(column)));
        }

        /// Display names of the tables (as created), by stored (lower-case) name.
        QHash<QString, QString> displayNames(Database::Private* d)
        {
            // The cache is reused while the schema version is known (0 or more), unchanged since
            // the last load, and not empty. m_namesVersion starts at -2, so the first call always
            // loads.
            if (d->schemaVersion >= 0 && d->schemaVersion == m_namesVersion && !m_names.isEmpty())
                return m_names;
            QHash<QString, QString> names;
            // The catalogue table is looked for first, so that a schema without it yields an empty
            // map and the SELECT below is never sent against a table that is not there.
            QSqlQuery exists
                = d->raw(QStringLiteral("SELECT count(*) FROM pg_class c WHERE c.relnamespace = %1 "
                                        "AND c.relname = '%2'")
                             .arg(Namespace, QLatin1String(ColumnsTable)));
            if (exists.next() && exists.value(0).toInt() > 0) {
                QSqlQuery r = d->raw(
                    QStringLiteral("SELECT DISTINCT tbl::text FROM %1").arg(QLatin1String(ColumnsTable)));
                while (r.next())
                    names.insert(r.value(0).toString().toLower(), r.value(0).toString());
            }
            m_names = names;
            m_namesVersion = d->schemaVersion;
            return names;
        }

        // Replaces `*` with the table's own columns, so that the hidden rowid never appears in a
        // result or a copied row. Statements with no `*`, statements that are not selects, and any
        // table this database does not know are returned unchanged.
        QString expandStars(Database::Private* d, const QString& sql)
        {
            if (!sql.contains(QLatin1Char('*')))
                return sql;
            // insert into T select ...: name T's columns, for T's row id is no column of the select
            static const QRegularExpression insertSelect(
                QStringLiteral(
                    "^\\s*INSERT\\s+INTO\\s+(\"[^\"]+\"|[\\w]+)\\s*(\\([^)]*\\))?\\s*(SELECT\\b.*)$"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
            if (const auto m = insertSelect.match(sql); m.hasMatch()) {
                QString target = m.captured(2);
                if (target.isEmpty()) {
                    // With no column list, the target's columns are named in their order, and the
                    // SELECT part is then expanded by a recursive call.
                    const TableMeta* t = d->table(unquote(m.captured(1)));
                    if (!t)
                        return sql;
                    QStringList cols;
                    for (const ColumnInfo& c : t->columns)
                        cols.append(q(c.name));
                    target = QLatin1Char('(') + cols.join(QStringLiteral(", ")) + QLatin1Char(')');
                }
                return QStringLiteral("INSERT INTO %1 %2 %3")
                    .arg(m.captured(1), target, expandStars(d, m.captured(3)));
            }
            const JetSql::SelectShape shape = JetSql::analyse(sql);
            if (!shape.isSelect || !shape.itemNames.contains(QStringLiteral("*")))
                return sql;
            QStringList items = selectItems(shape.selectList);
            bool changed = false;
            for (QString& item : items) {
                QString body = item.trimmed();
                QString head;
                static const QRegularExpression distinct(
                    QStringLiteral("^(DISTINCT\\s+)"), QRegularExpression::CaseInsensitiveOption);
                if (const auto m = distinct.match(body); m.hasMatch()) {
                    head = m.captured(1);
                    body = body.mid(head.size());
                }
                QStringList tables;
                QString qualifier;
                // A bare `*` over several tables puts each column's own table name in front of it,
                // so that columns sharing a name across tables do not collide.
                if (body == QLatin1String("*")) {
                    tables = shape.tables;
                    if (tables.size() > 1)
                        qualifier = QStringLiteral("*"); // each column with its table
                } else if (body.endsWith(QLatin1String(".*"))) {
                    const QString x = unquote(body.chopped(2));
                    QString table = x;
                    // When x is not a table, it is taken as an alias. The FROM clause is searched
                    // for "<table> x" or "<table> AS x", and the table found there is used, while
                    // the alias remains the columns' prefix.
                    if (!d->table(x)) {
                        // an alias: "<table> [AS] x" in the FROM clause
                        const QRegularExpression alias(
                            QStringLiteral("(\"[^\"]+\"|[\\w]+)\\s+(?:AS\\s+)?\"?%1\"?\\b")
                                .arg(QRegularExpression::escape(x)),
                            QRegularExpression::CaseInsensitiveOption);
                        if (const auto m = alias.match(shape.fromClause); m.hasMatch())
                            table = unquote(m.captured(1));
                    }
                    tables = { table };
                    qualifier = body.chopped(2);
                } else {
                    continue;
                }
                QStringList cols;
                for (const QString& t : std::as_const(tables)) {
                    const TableMeta* m = d->table(t);
                    if (!m)
                        return sql; // not a table of ours: leave the statement as it is
                    const QString prefix = qualifier.isEmpty() ? QString()
                        : qualifier == QLatin1String("*")      ? q(m->name) + QLatin1Char('.')
                                                               : qualifier + QLatin1Char('.');
                    for (const ColumnInfo& c : m->columns)
                        cols.append(prefix + q(c.name));
                }
                // For example, `SELECT * FROM a` where a has ID and NAME becomes `SELECT  "id",
                // "name"  FROM a`. A DISTINCT in front of the star is kept ahead of the list.
                item = QLatin1Char(' ') + head + cols.join(QStringLiteral(", ")) + QLatin1Char(' ');
                changed = true;
            }
            if (!changed)
                return sql;
            // The expanded list replaces the first occurrence of the original select list's text.
            // If that text cannot be found, the statement is returned unchanged.
            const int at = sql.indexOf(shape.selectList);
            if (at < 0)
                return sql;
            QString out = sql;
            out.replace(at, shape.selectList.size(), items.join(QLatin1Char(',')));
            return out;
        }

        QString m_schema;
        bool m_catalogueKnown = false;
        QHash<QString, QString> m_names;
        qint64 m_namesVersion = -2;
    };

} // namespace

std::unique_ptr<Backend> makeServerBackend(const QString& schema)
{
    return std::make_unique<ServerBackend>(schema);
}

namespace {

    // The schema comment that marks a set-up still in progress or stopped half-way.
    const QString Unfinished = QStringLiteral("kavrel: set-up not finished");

    QString setupKey(const QString& schema)
    {
        return QStringLiteral("kavrel-setup:") + schema;
    }

} // namespace

// Missing means no schema has this name. Unfinished means the schema still carries the set-up
// comment or has no relation at all. Complete means neither is true.
ServerSchemaState serverSchemaState(Database::Private* d, const QString& schema)
{
    QSqlQuery r = d->raw(QStringLiteral("SELECT coalesce(obj_description(n.oid, 'pg_namespace'), ''), EXISTS "
                                        "(SELECT 1 FROM pg_class c WHERE c.relnamespace = n.oid) FROM "
                                        "pg_namespace n WHERE n.nspname = ?::text"),
        { schema });
    if (!r.next())
        return ServerSchemaState::Missing;
    // a schema without a table is one whose creation stopped before its first
    if (r.value(0).toString() == Unfinished || !r.value(1).toBool())
        return ServerSchemaState::Unfinished;
    return ServerSchemaState::Complete;
}

// Clears the mark and releases the set-up lock. It has to run on the same session as
// createServerSchema, because that session is the one holding the lock.
void markServerSchemaComplete(Database::Private* d, const QString& schema)
{
    d->raw(QStringLiteral("COMMENT ON SCHEMA %1 IS NULL").arg(q(schema)));
    d->raw(QStringLiteral("SELECT pg_advisory_unlock(hashtext(?::text))"), { setupKey(schema) });
}

// On return the set-up lock is still held. The caller creates the tables and then calls
// markServerSchemaComplete, and until then serverSchemaState reports the schema as Unfinished.
void createServerSchema(Database::Private* d, const QString& schema)
{
    // One set-up of a schema at a time; the lock goes with the session, so one
    // that was killed releases it. It is held until the schema is marked complete.
    d->raw(QStringLiteral("SELECT pg_advisory_lock(hashtext(?::text))"), { setupKey(schema) });
    const QString s = q(schema);
    switch (serverSchemaState(d, schema)) {
    case ServerSchemaState::Complete:
        // The lock is released before the throw, because the session would otherwise keep it.
        d->raw(QStringLiteral("SELECT pg_advisory_unlock(hashtext(?::text))"), { setupKey(schema) });
        throw DbException(JetError::TableExists, QStringLiteral("Database '%1' already exists.").arg(schema));
    case ServerSchemaState::Unfinished:
        // left by a set-up that stopped half-way: it never held usable data
        d->raw(QStringLiteral("SET client_min_messages TO warning"));
        d->raw(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(s));
        break;
    case ServerSchemaState::Missing:
        break;
    }
    // case-insensitive text, as the embedded engine compares
    QSqlQuery citext = d->raw(QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'citext'"));
    // The extension is created only when pg_extension does not list it yet.
    if (!citext.next() || citext.value(0).toInt() == 0)
        d->raw(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext WITH SCHEMA public"));
    // the schema and its mark appear together
    d->raw(QStringLiteral("BEGIN"));
    try {
        d->raw(QStringLiteral("CREATE SCHEMA %1").arg(s));
        d->raw(QStringLiteral("COMMENT ON SCHEMA %1 IS %2").arg(s, JetSql::quoteString(Unfinished)));
        d->raw(QStringLiteral("COMMIT"));
    } catch (const DbException&) {
        d->raw(QStringLiteral("ROLLBACK"));
        throw;
    }
    // A shared auto-number trigger for the schema. It reads the column named in TG_ARGV[0] through
    // the row as JSON and works as the per-column functions do, with the sequence given in
    // TG_ARGV[1].
    d->raw(QStringLiteral(
        "CREATE FUNCTION %1._kavrel_autonumber() RETURNS trigger LANGUAGE plpgsql AS $f$ DECLARE v bigint; "
        "BEGIN v := (to_jsonb(NEW) ->> TG_ARGV[0])::bigint; IF v IS NULL THEN NEW := "
        "jsonb_populate_record(NEW, "
        "jsonb_build_object(TG_ARGV[0], nextval(TG_ARGV[1]::regclass))); ELSE PERFORM "
        "setval(TG_ARGV[1]::regclass, greatest(v, nextval(TG_ARGV[1]::regclass))); END IF; RETURN NEW; END "
        "$f$")
               .arg(s));
    // IIf of the statements: a condition is a comparison or a number (true = -1)
    d->raw(QStringLiteral("CREATE FUNCTION %1.iif(boolean, anyelement, anyelement) RETURNS anyelement "
                          "LANGUAGE sql IMMUTABLE AS 'SELECT CASE WHEN $1 THEN $2 ELSE $3 END'")
               .arg(s));
    // The second overload takes an integer condition, so any non-zero value, including -1 for
    // true, chooses the second argument.
    d->raw(QStringLiteral("CREATE FUNCTION %1.iif(integer, anyelement, anyelement) RETURNS anyelement "
                          "LANGUAGE sql IMMUTABLE AS 'SELECT CASE WHEN $1 <> 0 THEN $2 ELSE $3 END'")
               .arg(s));
}

} // namespace kavrel::datastore::engine
