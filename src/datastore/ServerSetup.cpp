/*
 * Copies the shipped or existing shared databases into server schemas, checks copies cell by cell,
 * and saves a schema to a file with pg_dump. Each server database is made unfinished, filled, and
 * marked complete only as the last step, so a run that stops part-way leaves something the next
 * run replaces. A process-wide hook is called right after a database is created and again after it
 * is copied. MigrateToServer uses DigestTable on both source and copy to decide whether to keep
 * the copies or drop all of them.
 */
#include "datastore/ServerSetup.h"

#include "datastore/EngineBackend.h"
#include "datastore/RowCursor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <vector>

namespace kavrel::datastore {

namespace {

    // Files looked for directly in the data folder when migrating; customer folders are searched
    // only for the data and the ums file.
    const QStringList SharedFiles = { QStringLiteral("kavrsys.db"), QStringLiteral("kavrdat.db"),
        QStringLiteral("kavrums.db"), QStringLiteral("kavrrx.db") };

    // Cells of these column types are hashed in floating-point text form, whatever kind the engine
    // returns for them.
    bool isReal(ColumnType t)
    {
        return t == ColumnType::Currency || t == ColumnType::Single || t == ColumnType::Double;
    }

    // Only the system file gets the connect string; every other file opens with default options.
    OpenOptions withConnect(const QString& file, const QString& sysConnect)
    {
        OpenOptions o;
        if (file == QLatin1String("kavrsys.db"))
            o.connect = sysConnect;
        return o;
    }

    // A function-local static, so the one hook exists on first use and starts empty, in which case
    // reached does nothing.
    std::function<void(const QString&, SetupStep)>& Interruption()
    {
        static std::function<void(const QString&, SetupStep)> hook;
        return hook;
    }

    // Called after a server database is created and after it is filled but before it is marked
    // complete, so a hook that throws there leaves an unfinished database as a crash would.
    void reached(const QString& location, SetupStep step)
    {
        if (Interruption())
            Interruption()(location, step);
    }

} // namespace

void SetSetupInterruption(std::function<void(const QString& location, SetupStep step)> hook)
{
    Interruption() = std::move(hook);
}

// The schema is the file name without its last suffix, in lower case, e.g. "kavrdat.db" gives
// "kavrdat". With a customer, non-ASCII letters and other signs become '_' and the name is cut to
// 30 characters. The SHA-1 is taken over the customer name as given, not lowered, so "Shop A" and
// "shop a" still get different schemas.
QString ServerSchemaName(const QString& file, const QString& customer)
{
    QString schema = QFileInfo(file).completeBaseName().toLower();
    if (customer.isEmpty())
        return schema;
    // one schema per customer folder; the hash keeps names apart that differ only in
    // characters a schema name does not show
    QString plain;
    // Walks UTF-16 units, so a character outside the basic plane yields two underscores.
    for (const QChar c : customer.toLower())
        plain += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    const QByteArray hash
        = QCryptographicHash::hash(customer.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return schema + QStringLiteral("__") + plain.left(30) + QLatin1Char('_') + QString::fromLatin1(hash);
}

// Columns are read by name in brackets and rows in rowid order, so the digest follows stored
// order, not an index.
TableDigest DigestTable(Database& db, const QString& table)
{
    const QList<ColumnInfo> cols = db.columns(table);
    QStringList names;
    for (const ColumnInfo& c : cols)
        names.append(QLatin1Char('[') + c.name + QLatin1Char(']'));
    TableDigest digest;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A table without columns cannot be selected cell by cell: only its rows are counted, and the
    // checksum is that of no input at all.
    if (names.isEmpty()) {
        digest.rows = db.scalar(QStringLiteral("select count(*) from [%1]").arg(table)).toLongLong();
        digest.checksum = hash.result().toHex();
        return digest;
    }
    auto rows = db.openCursor(
        QStringLiteral("select %1 from [%2] order by rowid").arg(names.join(QLatin1Char(',')), table));
    while (rows->next()) {
        for (int i = 0; i < cols.size(); ++i) {
            // one form per column type, whatever form the engine hands out
            const CellKind kind = rows->kind(i);
            // Null gets its own marker without a length prefix, so a null cell and an empty text,
            // which hashes as "0:", differ.
            if (kind == CellKind::Null) {
                hash.addData(QByteArrayView("\x01N", 2));
                continue;
            }
            QByteArray cell;
            // Fifteen significant digits, so 0.1 hashes as "0.1" and 3.0 as "3", whether the
            // engine hands the value out as a real or as an integer.
            if (isReal(cols[i].type))
                cell = QByteArray::number(rows->real(i), 'g', 15);
            else if (kind == CellKind::Integer
                || (kind == CellKind::Real && cols[i].type != ColumnType::Text))
                cell = QByteArray::number(rows->integer(i));
            else if (kind == CellKind::Text && cols[i].type == ColumnType::Binary)
                cell = engine::textAsBytes(QString::fromUtf8(rows->text(i))).toByteArray(); // as copied
            else
                cell = rows->text(i).toByteArray();
            // Each cell is hashed as its length, a colon and its bytes, so cell borders cannot
            // shift: "ab","c" gives "2:ab1:c" but "a","bc" gives "1:a2:bc".
            hash.addData(QByteArray::number(cell.size()));
            hash.addData(QByteArrayView(":", 1));
            hash.addData(cell);
        }
        ++digest.rows;
    }
    digest.checksum = hash.result().toHex();
    return digest;
}

// All shipped sources are checked before any server database is touched. A target that exists
// complete is kept and listed in report.kept. A failure drops only the database being made, and
// databases made earlier in the loop stay.
InitReport LayOutServer(const QString& server, const QString& programDir, bool demo,
    const QString& sysConnect, const QString& shippedFolder)
{
    const QDir shipped(shippedFolder);
    // Pairs the shipped file with the target name; demo changes only the source, so demo data
    // lands under the usual schema names.
    struct Item
    {
        const char16_t* source;
        const char16_t* target;
    };
    const QList<Item> items = {
        { ShippedFile::System, ShippedFile::System },
        { demo ? ShippedFile::DemoData : ShippedFile::Data, ShippedFile::Data },
        { demo ? ShippedFile::DemoSales : ShippedFile::Sales, ShippedFile::Sales },
    };
    for (const Item& item : items) {
        const QString source = shipped.filePath(QString::fromUtf16(item.source));
        if (!QFileInfo(source).isFile())
            throw InstallationError(QStringLiteral("The installation is incomplete: %1 is missing")
                                        .arg(QDir::toNativeSeparators(source)));
    }
    InitReport report;
    for (const Item& item : items) {
        const QString file = QString::fromUtf16(item.target);
        // No customer, so this is the data folder's own schema.
        const QString location = Database::serverLocation(server, ServerSchemaName(file));
        std::unique_ptr<Database> target;
        try {
            // an unfinished one (a set-up that stopped half-way) is replaced, never kept
            target = Database::createUnfinished(location);
        } catch (const DbException& e) {
            // Only TableExists means a complete database is already there; any other error stops
            // the whole lay-out.
            if (e.number() != JetError::TableExists)
                throw;
            report.kept.append(location);
            continue;
        }
        try {
            reached(location, SetupStep::Created);
            auto source = Database::open(
                shipped.filePath(QString::fromUtf16(item.source)), withConnect(file, sysConnect));
            copyDatabase(*source, *target);
            reached(location, SetupStep::Copied);
            // Marked complete last, so a crash before this line leaves a database that
            // createUnfinished will replace.
            target->markComplete();
        } catch (const DbException&) {
            // The run's own handle is destroyed before dropServerDatabase removes the location.
            target.reset();
            dropServerDatabase(location);
            throw;
        }
        report.created.append(location);
    }
    // the temporary database stays a file of this workstation
    const QString temp = QDir(programDir).filePath(QString::fromUtf16(ShippedFile::Temp));
    // An existing temporary database is never overwritten.
    if (QFileInfo::exists(temp)) {
        report.kept.append(temp);
    } else {
        QDir().mkpath(programDir);
        if (!QFile::copy(shipped.filePath(QString::fromUtf16(ShippedFile::Temp)), temp))
            throw InstallationError(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(temp)));
        // QFile::copy keeps the source's permissions, so owner write access is added in case the
        // shipped file is read-only.
        QFile::setPermissions(temp, QFile::permissions(temp) | QFile::WriteOwner);
        report.created.append(temp);
    }
    return report;
}

MigrationReport MigrateToServer(const QString& dataDir, const QString& server, const QString& sysConnect)
{
    MigrationReport report;
    // the data folder, then each customer folder in it
    QList<std::pair<QString, QString>> sources; // file path, customer
    const QDir data(dataDir);
    for (const QString& f : SharedFiles)
        if (QFileInfo(data.filePath(f)).isFile())
            sources.append({ data.filePath(f), QString() });
    for (const QString& customer : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        for (const QString& f : { QStringLiteral("kavrdat.db"), QStringLiteral("kavrums.db") })
            if (QFileInfo(data.filePath(customer + QLatin1Char('/') + f)).isFile())
                sources.append({ data.filePath(customer + QLatin1Char('/') + f), customer });
    // Nothing found: the error is reported and the server is not touched.
    if (sources.isEmpty()) {
        report.error = QStringLiteral("%1 holds no databases").arg(QDir::toNativeSeparators(dataDir));
        return report;
    }
    // a failed run leaves the server as it found it
    QStringList made;
    // Each copy stays open, and so marked unfinished, until all are verified: a
    // run that is killed leaves only unfinished ones, which the next replaces.
    std::vector<std::unique_ptr<Database>> copies;
    // Releases every verified copy, then drops each location this run created, including one that
    // failed its check.
    auto undo = [&] {
        copies.clear();
        for (const QString& location : std::as_const(made))
            dropServerDatabase(location);
        report.databases.clear();
    };
    for (const auto& [path, customer] : sources) {
        const QString file = QFileInfo(path).fileName();
        const QString location = Database::serverLocation(server, ServerSchemaName(file, customer));
        std::unique_ptr<Database> source;
        std::unique_ptr<Database> target;
        try {
            source = Database::open(path, withConnect(file, sysConnect));
            target = Database::createUnfinished(location);
            // Added only after createUnfinished succeeds, so a schema that already existed, which
            // makes it throw, is never dropped by undo.
            made.append(location);
            reached(location, SetupStep::Created);
            copyDatabase(*source, *target);
            reached(location, SetupStep::Copied);
        } catch (const DbException& e) {
            target.reset();
            undo();
            report.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), e.description());
            return report;
        }
        bool same = true;
        // Every table of the source is digested on both sides and listed in the report, even after
        // one differs, so the report shows all of them.
        for (const QString& table : source->tableNames()) {
            MigratedTable t { file, table, DigestTable(*source, table), DigestTable(*target, table) };
            same = same && t.same();
            report.tables.append(t);
        }
        if (!same) {
            target.reset();
            undo();
            report.error = QStringLiteral("%1: the copy on the server differs; it was removed again")
                               .arg(QDir::toNativeSeparators(path));
            return report;
        }
        copies.push_back(std::move(target));
        report.databases.append(path);
    }
    try {
        // The marks come only after every database is verified; a failure here also drops
        // databases that were already marked complete in this loop.
        for (const auto& copy : copies)
            copy->markComplete();
    } catch (const DbException& e) {
        undo();
        report.error = e.description();
    }
    return report;
}

QString ServerDumpProgram()
{
    // When set, the variable decides alone: a path that is not executable gives an empty result,
    // with no search elsewhere.
    const QString fromEnv = qEnvironmentVariable("KAVREL_PG_DUMP");
    if (!fromEnv.isEmpty())
        return QFileInfo(fromEnv).isExecutable() ? fromEnv : QString();
    // the newest server version's own, which dumps every older server too
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Version folders sorted numerically, highest first: "16", "15", "12" gives 16 first.
    std::sort(versions.begin(), versions.end(),
        [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString dump = root.filePath(v + QStringLiteral("/bin/pg_dump"));
        if (QFileInfo(dump).isExecutable())
            return dump;
    }
    // Otherwise the first pg_dump on PATH, empty when there is none.
    return QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
}

void DumpServerDatabase(const QString& location, const QString& target)
{
    if (!Database::isServerLocation(location))
        throw DbException(
            JetError::NotSupported, QStringLiteral("'%1' is no server database.").arg(location));
    const QString program = ServerDumpProgram();
    if (program.isEmpty())
        throw DbException(JetError::NotSupported,
            QStringLiteral("pg_dump is not installed (package postgresql-client): the server database "
                           "cannot be saved."));
    // pg_dump writes into "<target>.part", which replaces target only after a clean exit, so an
    // existing backup survives a failed dump.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    QProcess dump;
    dump.setProcessChannelMode(QProcess::SeparateChannels);
    dump.start(program,
        { QStringLiteral("--format=custom"), QStringLiteral("--schema=") + Database::serverSchemaOf(location),
            QStringLiteral("--file=") + part,
            QStringLiteral("--dbname=") + Database::serverConnectionOf(location) });
    // Waits at most 30 minutes, 1,800,000 ms.
    const bool finished = dump.waitForFinished(30 * 60 * 1000);
    if (!finished || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        if (!finished)
            dump.kill();
        QFile::remove(part);
        // pg_dump's own error text when it wrote any, else QProcess's description of the failure.
        const QString why = QString::fromLocal8Bit(dump.readAllStandardError()).trimmed();
        throw DbException(JetError::CannotOpen,
            QStringLiteral("pg_dump could not save the server database: %1")
                .arg(why.isEmpty() ? dump.errorString() : why));
    }
    // QFile::rename does not overwrite, so the old backup is removed first.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        throw DbException(JetError::CannotOpen, QStringLiteral("Cannot write '%1'.").arg(target));
    }
}

} // namespace kavrel::datastore
