#include "datastore/Database.h"

#include "datastore/EngineRecordset.h"
#include "datastore/JetSql.h"
#include "datastore/Recordset.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlRecord>
#include <QUuid>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kavrel::datastore {

using namespace engine;

namespace {

    QAtomicInt s_connectionCounter;

    QString newConnectionName()
    {
        return QStringLiteral("kavrel-db-%1").arg(s_connectionCounter.fetchAndAddRelaxed(1) + 1);
    }

    /// The password of a ";pwd=..." connect string (empty when none).
    QString connectPassword(const QString& connect)
    {
        const QStringList parts = connect.split(QLatin1Char(';'));
        for (const QString& part : parts) {
            const int eq = part.indexOf(QLatin1Char('='));
            if (eq > 0 && part.left(eq).trimmed().compare(QLatin1String("pwd"), Qt::CaseInsensitive) == 0)
                return part.mid(eq + 1);
        }
        return {};
    }

    QByteArray passwordHash(const QByteArray& salt, const QString& password)
    {
        QByteArray h = salt + password.toUtf8();
        for (int i = 0; i < 20000; ++i)
            h = QCryptographicHash::hash(salt + h, QCryptographicHash::Sha256);
        return h.toHex();
    }

    bool hasSqliteHeader(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        return f.read(16) == QByteArray("SQLite format 3\0", 16);
    }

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

    bool isTextType(ColumnType t)
    {
        return t == ColumnType::Text || t == ColumnType::FixedText || t == ColumnType::Memo;
    }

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
        return c.size > 0 ? c.size : 255;
    }

    /// Jet's Field.Size for the types without a declared size.
    int jetSize(ColumnType t, int declared)
    {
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

    /// A default as given by table definitions ("0", "\"\"", 5, ...) in the column's type.
    QVariant normaliseDefault(const QVariant& v, ColumnType type)
    {
        if (!v.isValid() || v.isNull())
            return {};
        QVariant value = v;
        if (value.typeId() == QMetaType::QString) {
            QString s = value.toString().trimmed();
            if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
                s = s.mid(1, s.size() - 2);
            if (s.startsWith(QLatin1Char('=')))
                s = s.mid(1).trimmed();
            value = s;
        }
        return toStorage(value, type);
    }

    /// The column definition text of the table creation statement.
    QString columnSql(const ColumnDef& c, bool rowidAlias)
    {
        const QString q = JetSql::quoteIdentifier(c.name);
        const QString name = c.name;
        QString s = q + QLatin1Char(' ');
        if (rowidAlias) {
            s += QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
            return s;
        }
        s += sqlType(c.type);
        const QVariant def = normaliseDefault(c.defaultValue, c.type);
        if (def.isValid())
            s += QStringLiteral(" DEFAULT ") + sqlLiteral(def);
        auto constraint = [&](const QString& prefix, const QString& expr) {
            s += QStringLiteral(" CONSTRAINT ") + JetSql::quoteIdentifier(prefix + name)
                + QStringLiteral(" CHECK (") + expr + QLatin1Char(')');
        };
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
        if (isTextType(c.type) && !c.allowZeroLength)
            constraint(QStringLiteral("zl_"), QStringLiteral("%1 <> ''").arg(q));
        return s;
    }

    QString indexSqlName(const QString& table, const QString& index)
    {
        return QStringLiteral("ix_") + table + QLatin1Char('_') + index;
    }

    void ensureCatalogue(Database::Private* d)
    {
        d->raw(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %1 (tbl TEXT NOT NULL COLLATE NOCASE, col TEXT NOT NULL "
            "COLLATE NOCASE, type INTEGER NOT NULL, size INTEGER NOT NULL, required INTEGER NOT NULL, "
            "dflt, PRIMARY KEY (tbl, col))")
                   .arg(QLatin1String(ColumnsTable)));
        d->raw(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY COLLATE NOCASE, value)")
                   .arg(QLatin1String(PropertiesTable)));
    }

    void catalogueColumn(Database::Private* d, const QString& table, const ColumnDef& c)
    {
        d->raw(QStringLiteral(
                   "INSERT OR REPLACE INTO %1 (tbl, col, type, size, required, dflt) VALUES (?,?,?,?,?,?)")
                   .arg(QLatin1String(ColumnsTable)),
            { table, c.name, int(c.type),
                (c.type == ColumnType::Text || c.type == ColumnType::FixedText) ? textSize(c) : c.size,
                c.required ? 1 : 0, normaliseDefault(c.defaultValue, c.type) });
    }

    /// Runs `work` inside a (nested) transaction of `db`.
    template <typename F> void inTransaction(Database& db, F work)
    {
        Transaction tx(db);
        work();
        tx.commit();
    }

} // namespace

// ---------------------------------------------------------------------------
// Private

namespace {
    /// Binds converted parameters; LIKE operands get their wildcards translated.
    void bindParameters(QSqlQuery& q, const QVariantList& params, const QList<int>& likeParams)
    {
        for (int i = 0; i < params.size(); ++i) {
            QVariant v = toParameter(params[i]);
            if (likeParams.contains(i) && v.isValid() && !v.isNull())
                v = JetSql::likePattern(v.toString());
            q.bindValue(i, v);
        }
    }
} // namespace

QSqlQuery Database::Private::run(
    const QString& sql, const QVariantList& params, const QString& context, const QList<int>& likeParams)
{
    QSqlDatabase database = db();
    if (!database.isOpen())
        throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throwSqlError(q.lastError(), context);
    bindParameters(q, params, likeParams);
    if (!q.exec())
        throwSqlError(q.lastError(), context);
    return q;
}

QSqlQuery Database::Private::raw(const QString& sql, const QVariantList& params)
{
    return run(sql, params, sql);
}

bool Database::Private::openConnection(QSqlError& error)
{
    QSqlDatabase database = db();
    if (database.open())
        return true;
    error = database.lastError();
    return false;
}

void Database::Private::checkSchema()
{
    QSqlQuery q = raw(QStringLiteral("PRAGMA schema_version"));
    const qint64 v = q.next() ? q.value(0).toLongLong() : -1;
    if (v != schemaVersion) {
        meta.clear();
        schemaVersion = v;
    }
}

QString Database::Private::storedTableName(const QString& name)
{
    QSqlQuery q
        = raw(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ? "
                             "COLLATE NOCASE"),
            { name });
    return q.next() ? q.value(0).toString() : QString();
}

const TableMeta* Database::Private::table(const QString& name)
{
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
    QHash<QString, std::tuple<ColumnType, int, bool, QVariant>> catalogue;
    {
        QSqlQuery c = raw(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '%1'")
                              .arg(QLatin1String(ColumnsTable)));
        if (c.next() && c.value(0).toInt() > 0) {
            QSqlQuery q = raw(QStringLiteral("SELECT col, type, size, required, dflt FROM %1 WHERE tbl = ?")
                                  .arg(QLatin1String(ColumnsTable)),
                { stored });
            while (q.next())
                catalogue.insert(q.value(0).toString().toLower(),
                    { ColumnType(q.value(1).toInt()), q.value(2).toInt(), q.value(3).toInt() != 0,
                        q.isNull(4) ? QVariant() : q.value(4) });
        }
    }
    QSqlQuery info = raw(QStringLiteral("PRAGMA table_info(%1)").arg(JetSql::quoteIdentifier(stored)));
    while (info.next()) {
        ColumnInfo ci;
        ci.name = info.value(1).toString();
        ci.position = info.value(0).toInt();
        auto c = catalogue.constFind(ci.name.toLower());
        if (c != catalogue.constEnd()) {
            ci.type = std::get<0>(*c);
            ci.size = jetSize(ci.type, std::get<1>(*c));
            ci.required = std::get<2>(*c);
            ci.defaultValue = fromStorage(std::get<3>(*c), ci.type);
        } else {
            ci.type = typeFromDeclared(info.value(2).toString());
            if (info.value(5).toInt() == 1 && ci.type == ColumnType::Long)
                ci.type = ColumnType::AutoIncrement;
            ci.size = jetSize(ci.type, 0);
            ci.required = info.value(3).toInt() != 0;
            if (!info.isNull(4)) {
                QString dv = info.value(4).toString();
                if (dv.startsWith(QLatin1Char('\'')) && dv.endsWith(QLatin1Char('\'')) && dv.size() >= 2)
                    dv = dv.mid(1, dv.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
                ci.defaultValue = fromStorage(toStorage(dv, ci.type), ci.type);
            }
        }
        t.byName.insert(ci.name.toLower(), t.columns.size());
        t.columns.append(ci);
    }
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
    close();
}

namespace {

    void configureConnection(Database::Private* d)
    {
        // Shared files on network folders: a rollback journal works everywhere a
        // write-ahead log does not; FULL sync keeps a crash from leaving half a change.
        d->raw(QStringLiteral("PRAGMA journal_mode=DELETE"));
        d->raw(QStringLiteral("PRAGMA synchronous=FULL"));
        d->raw(QStringLiteral("PRAGMA foreign_keys=OFF"));
        if (d->options.exclusive)
            d->raw(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
    }

    std::unique_ptr<Database::Private> connect(const QString& path, const OpenOptions& options)
    {
        auto d = std::make_unique<Database::Private>();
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

std::unique_ptr<Database> Database::open(const QString& path, const OpenOptions& options)
{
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
    try {
        configureConnection(db->d.get());
        db->d->raw(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        // password check
        QSqlQuery has = db->d->raw(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '%1'")
                                       .arg(QLatin1String(PropertiesTable)));
        if (has.next() && has.value(0).toInt() > 0) {
            QSqlQuery q = db->d->raw(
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

std::unique_ptr<Database> Database::create(const QString& path, const QString& locale)
{
    return create(path, locale, QString());
}

std::unique_ptr<Database> Database::create(const QString& path, const QString& locale, const QString& connect)
{
    const QFileInfo fi(path);
    if (fi.exists())
        throw DbException(JetError::TableExists, QStringLiteral("Database '%1' already exists.").arg(path));
    if (!fi.absoluteDir().exists())
        throw DbException(JetError::CannotOpen, QStringLiteral("'%1' is not a valid path.").arg(path));
    std::unique_ptr<Database> db(new Database(kavrel::datastore::connect(path, {})));
    if (QSqlError e; !db->d->openConnection(e)) {
        db->close();
        throw DbException(JetError::CannotOpen,
            QStringLiteral("Cannot create the file '%1': %2").arg(path, e.databaseText()));
    }
    try {
        configureConnection(db->d.get());
        inTransaction(*db, [&] {
            ensureCatalogue(db->d.get());
            db->d->raw(QStringLiteral("INSERT INTO %1 (name, value) VALUES ('locale', ?)")
                           .arg(QLatin1String(PropertiesTable)),
                { locale });
        });
        QString password = connectPassword(connect);
        if (password.isEmpty())
            password = connectPassword(locale);
        if (!password.isEmpty())
            db->setPassword(password);
    } catch (const DbException&) {
        db->close();
        QFile::remove(path);
        throw;
    }
    return db;
}

void Database::setPassword(const QString& password)
{
    inTransaction(*this, [&] {
        ensureCatalogue(d.get());
        d->raw(QStringLiteral("DELETE FROM %1 WHERE name IN ('pwd_salt','pwd_hash')")
                   .arg(QLatin1String(PropertiesTable)));
        if (password.isEmpty())
            return;
        QByteArray salt(16, '\0');
        for (char& c : salt)
            c = char(QRandomGenerator::system()->bounded(256));
        salt = salt.toHex();
        d->raw(QStringLiteral("INSERT INTO %1 (name, value) VALUES ('pwd_salt', ?), ('pwd_hash', ?)")
                   .arg(QLatin1String(PropertiesTable)),
            { salt, passwordHash(salt, password) });
    });
}

void Database::compact(const QString& source, const QString& target)
{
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
    auto fail = [&](int number, const QString& text) {
        QFile::remove(temp);
        throw DbException(number, text);
    };
    {
        OpenOptions ro;
        ro.readOnly = true;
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
    const int fd = ::open(QFile::encodeName(temp).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(targetPath).constData()) != 0)
        fail(JetError::CannotOpen, QStringLiteral("Cannot write the file '%1'.").arg(target));
}

void Database::lockExclusive()
{
    d->raw(QStringLiteral("BEGIN EXCLUSIVE"));
    d->raw(QStringLiteral("COMMIT"));
}

void Database::copyCompacted(const QString& target)
{
    d->raw(QStringLiteral("VACUUM INTO %1").arg(JetSql::quoteString(QFileInfo(target).absoluteFilePath())));
}

void Database::compactInPlace()
{
    d->raw(QStringLiteral("VACUUM"));
    d->invalidate();
}

QString Database::path() const
{
    return d->path;
}

bool Database::isOpen() const
{
    return d && !d->connection.isEmpty() && d->db().isOpen();
}

void Database::close()
{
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
        const QString head = sql.trimmed().section(QLatin1Char(' '), 0, 0).toLower();
        return head == QLatin1String("create") || head == QLatin1String("alter")
            || head == QLatin1String("drop");
    }
} // namespace

void Database::setBulkCache(int megabytes)
{
    // SQLite's default, 2,000 KB, when no size is given.
    d->raw(QStringLiteral("PRAGMA cache_size=-%1").arg(megabytes > 0 ? megabytes * 1024 : 2000));
}

int Database::execute(const QString& jetSql, const QVariantList& params)
{
    const JetSql::Translation t = JetSql::translate(jetSql);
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
    QSqlDatabase database = d->db();
    if (!database.isOpen())
        throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
    auto p = std::make_unique<Statement::Private>();
    p->jetSql = jetSql;
    p->translation = JetSql::translate(jetSql);
    p->changesSchema = changesSchema(p->translation.sql);
    p->query = QSqlQuery(database);
    p->query.setForwardOnly(true);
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
    if (d->db)
        d->db->statements.remove(d.get());
}

int Statement::execute(const QVariantList& params)
{
    if (!d->db)
        throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
    const JetSql::Translation& t = d->translation;
    if (params.size() < t.paramCount)
        throw DbException(JetError::TooFewParameters,
            QStringLiteral("Too few parameters. Expected %1.").arg(t.paramCount - params.size()));
    bindParameters(d->query, params, t.likeParams);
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
    const JetSql::Translation t = JetSql::translate(jetSql);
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
    if (shape.isSelect && !shape.itemColumns.isEmpty() && !shape.itemColumns.first().isEmpty()) {
        for (const QString& table : shape.tables) {
            if (const TableMeta* m = d->table(table); m && m->indexOf(shape.itemColumns.first()) >= 0) {
                type = m->columns[m->indexOf(shape.itemColumns.first())].type;
                break;
            }
        }
    }
    return fromStorage(v, type);
}

std::unique_ptr<Recordset> Database::openRecordset(
    const QString& tableOrSql, RecordsetType type, const QVariantList& params)
{
    auto p = std::make_unique<Recordset::Private>();
    p->open(d.get(), tableOrSql, type, params);
    d->recordsets.insert(p.get());
    return std::unique_ptr<Recordset>(new Recordset(std::move(p)));
}

std::unique_ptr<RowWriter> Database::prepareWriter(const QString& jetSql, CursorForm form)
{
    const JetSql::Translation t = JetSql::translate(jetSql);
    return engine::prepareWriter(d.get(), t.sql, t.paramCount, jetSql, form);
}

std::unique_ptr<RowCursor> Database::openCursor(
    const QString& jetSql, const QVariantList& params, CursorForm form)
{
    const JetSql::Translation t = JetSql::translate(jetSql);
    if (params.size() < t.paramCount)
        throw DbException(JetError::TooFewParameters,
            QStringLiteral("Too few parameters. Expected %1.").arg(t.paramCount - params.size()));
    return engine::openCursor(d.get(), t.sql, params, t.likeParams, jetSql, form);
}

QStringList Database::tableNames() const
{
    QSqlQuery q
        = d->raw(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"));
    QStringList names;
    while (q.next()) {
        const QString n = q.value(0).toString();
        if (!n.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)
            && !n.startsWith(QLatin1String(PrivatePrefix), Qt::CaseInsensitive))
            names.append(n);
    }
    return names;
}

bool Database::hasTable(const QString& table) const
{
    if (table.startsWith(QLatin1String(PrivatePrefix), Qt::CaseInsensitive)
        || table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return false;
    return !d->storedTableName(table).isEmpty();
}

QList<ColumnInfo> Database::columns(const QString& table) const
{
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
    if (hasTable(table) || table.startsWith(QLatin1String(PrivatePrefix), Qt::CaseInsensitive))
        throw DbException(JetError::TableExists, QStringLiteral("Table '%1' already exists.").arg(table));
    QSet<QString> seen;
    QStringList defs;
    bool haveRowid = false;
    for (const ColumnDef& c : columns) {
        if (seen.contains(c.name.toLower()))
            throw DbException(
                JetError::ColumnExists, QStringLiteral("Field '%1' is defined more than once.").arg(c.name));
        seen.insert(c.name.toLower());
        const bool alias = c.type == ColumnType::AutoIncrement && !haveRowid;
        haveRowid = haveRowid || alias;
        defs.append(columnSql(c, alias));
    }
    inTransaction(*this, [&] {
        ensureCatalogue(d.get());
        d->raw(QStringLiteral("CREATE TABLE %1 (%2)")
                   .arg(JetSql::quoteIdentifier(table), defs.join(QStringLiteral(", "))));
        d->raw(QStringLiteral("DELETE FROM %1 WHERE tbl = ?").arg(QLatin1String(ColumnsTable)), { table });
        bool first = true;
        for (const ColumnDef& c : columns) {
            catalogueColumn(d.get(), table, c);
            if (c.type == ColumnType::AutoIncrement && !first)
                d->raw(QStringLiteral(
                    "CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN NEW.%3 IS NULL BEGIN UPDATE %2 SET %3 = "
                    "(SELECT ifnull(max(%3), 0) + 1 FROM %2) WHERE rowid = NEW.rowid; END")
                           .arg(JetSql::quoteIdentifier(
                                    QStringLiteral("ai_") + table + QLatin1Char('_') + c.name),
                               JetSql::quoteIdentifier(table), JetSql::quoteIdentifier(c.name)));
            if (c.type == ColumnType::AutoIncrement)
                first = false;
        }
        d->invalidate();
        for (const IndexDef& i : indexes)
            createIndex(table, i);
    });
    d->invalidate();
}

void Database::addColumn(const QString& table, const ColumnDef& column)
{
    const TableMeta* m = hasTable(table) ? d->table(table) : nullptr;
    if (!m)
        throw DbException(JetError::NoSuchTable, QStringLiteral("Table '%1' does not exist.").arg(table));
    if (m->indexOf(column.name) >= 0)
        throw DbException(JetError::ColumnExists,
            QStringLiteral("Field '%1' already exists in table '%2'.").arg(column.name, table));
    const QString stored = m->name;
    inTransaction(*this, [&] {
        ensureCatalogue(d.get());
        d->raw(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                   .arg(JetSql::quoteIdentifier(stored), columnSql(column, false)));
        catalogueColumn(d.get(), stored, column);
        if (column.type == ColumnType::AutoIncrement) {
            const QString t = JetSql::quoteIdentifier(stored);
            const QString c = JetSql::quoteIdentifier(column.name);
            d->raw(QStringLiteral("UPDATE %1 SET %2 = rowid").arg(t, c));
            d->raw(QStringLiteral(
                "CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN NEW.%3 IS NULL BEGIN UPDATE %2 SET %3 = "
                "(SELECT ifnull(max(%3), 0) + 1 FROM %2) WHERE rowid = NEW.rowid; END")
                       .arg(JetSql::quoteIdentifier(
                                QStringLiteral("ai_") + stored + QLatin1Char('_') + column.name),
                           t, c));
        }
    });
    d->invalidate();
}

void Database::createIndex(const QString& table, const IndexDef& index)
{
    const TableMeta* m = hasTable(table) ? d->table(table) : nullptr;
    if (!m)
        throw DbException(JetError::NoSuchTable, QStringLiteral("Table '%1' does not exist.").arg(table));
    QStringList cols;
    for (const QString& c : index.columns) {
        if (m->indexOf(c) < 0)
            throw DbException(
                JetError::NoSuchColumn, QStringLiteral("Item '%1' not found in this collection.").arg(c));
        cols.append(JetSql::quoteIdentifier(c));
    }
    const bool unique = index.unique || index.primary;
    d->raw(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
               .arg(unique ? QStringLiteral("UNIQUE ") : QString(),
                   JetSql::quoteIdentifier(indexSqlName(m->name, index.name)),
                   JetSql::quoteIdentifier(m->name), cols.join(QStringLiteral(", "))));
    d->invalidate();
}

QStringList Database::indexColumns(const QString& table, const QString& index) const
{
    const QString stored = d->storedTableName(table);
    if (stored.isEmpty())
        return {};
    for (const QString& name : { indexSqlName(stored, index), index }) {
        QSqlQuery owner = d->raw(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                                "name = ? COLLATE NOCASE AND tbl_name = ? COLLATE NOCASE"),
            { name, stored });
        if (!owner.next() || owner.value(0).toInt() == 0)
            continue;
        QSqlQuery q = d->raw(QStringLiteral("PRAGMA index_info(%1)").arg(JetSql::quoteIdentifier(name)));
        QStringList cols;
        while (q.next())
            cols.append(q.value(2).toString());
        return cols;
    }
    return {};
}

void Database::dropTable(const QString& table)
{
    const QString stored = hasTable(table) ? d->storedTableName(table) : QString();
    if (stored.isEmpty())
        throw DbException(JetError::NoSuchTable, QStringLiteral("Table '%1' does not exist.").arg(table));
    inTransaction(*this, [&] {
        d->raw(QStringLiteral("DROP TABLE %1").arg(JetSql::quoteIdentifier(stored)));
        if (!d->storedTableName(QLatin1String(ColumnsTable)).isEmpty())
            d->raw(
                QStringLiteral("DELETE FROM %1 WHERE tbl = ?").arg(QLatin1String(ColumnsTable)), { stored });
    });
    d->invalidate();
}

void Database::beginTransaction()
{
    if (d->txDepth == 0)
        d->raw(d->options.readOnly ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    else
        d->raw(QStringLiteral("SAVEPOINT sp%1").arg(d->txDepth));
    ++d->txDepth;
}

void Database::commit()
{
    if (d->txDepth == 0)
        throw DbException(JetError::NoTransaction, QStringLiteral("Commit without a transaction."));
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
    m_db.beginTransaction();
}

Transaction::~Transaction()
{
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
    if (m_done)
        return;
    m_db.commit();
    m_done = true;
}

} // namespace kavrel::datastore
