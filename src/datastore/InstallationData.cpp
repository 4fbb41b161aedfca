/*
 * Builds the shipped databases from tab-separated text sources and copies them into a user's data
 * folders. ReadTableSource parses one .tsv file: an optional "!columns" line of column
 * definitions, "!index" lines, and data rows that are converted per column. BuildDatabase merges
 * tables of the same name across several source folders, writes them into a ".part" file and
 * renames it into place only after every table is written. BuildShippedDatabases runs this for a
 * fixed list of target files. LayOutDataFolder copies those files into the data and program
 * folders and leaves any existing files as they are.
 */
#include "datastore/InstallationData.h"

#include "datastore/Recordset.h"
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>
#include <QTime>

namespace kavrel::datastore {

namespace {

    // Builds the "file:line: " prefix that every parse error starts with.
    QString at(const QString& file, int line)
    {
        return QDir::toNativeSeparators(file) + QLatin1Char(':') + QString::number(line)
            + QStringLiteral(": ");
    }

    // "\N" alone means null. Inside other fields, "\t", "\n" and "\r" become control characters,
    // and a backslash before any other character yields that character, so "\\" gives one
    // backslash. A backslash at the very end is kept as it is. Fields without a backslash are
    // returned without copying.
    QString unescape(const QString& field, bool* isNull)
    {
        *isNull = field == QLatin1String("\\N");
        if (*isNull || !field.contains(QLatin1Char('\\'))) {
            return field;
        }
        QString out;
        out.reserve(field.size());
        for (qsizetype i = 0; i < field.size(); ++i) {
            const QChar c = field.at(i);
            if (c != QLatin1Char('\\') || i + 1 == field.size()) {
                out.append(c);
                continue;
            }
            const QChar n = field.at(++i);
            switch (n.unicode()) {
            case 't':
                out.append(QLatin1Char('\t'));
                break;
            case 'n':
                out.append(QLatin1Char('\n'));
                break;
            case 'r':
                out.append(QLatin1Char('\r'));
                break;
            default:
                out.append(n); // "\\" and any other escaped character
            }
        }
        return out;
    }

    struct TypeName
    {
        const char* name;
        ColumnType type;
    };

    // The type words accepted after the colon of a column definition. They are matched exactly and
    // in lowercase only, because the type pattern admits only [a-z].
    const TypeName kTypes[] = {
        { "long", ColumnType::Long },
        { "int", ColumnType::Integer },
        { "byte", ColumnType::Byte },
        { "bool", ColumnType::Boolean },
        { "auto", ColumnType::AutoIncrement },
        { "text", ColumnType::Text },
        { "fixtext", ColumnType::FixedText },
        { "memo", ColumnType::Memo },
        { "currency", ColumnType::Currency },
        { "double", ColumnType::Double },
        { "single", ColumnType::Single },
        { "date", ColumnType::DateTime },
        { "binary", ColumnType::Binary },
    };

    bool isTextual(ColumnType t)
    {
        return t == ColumnType::Text || t == ColumnType::FixedText || t == ColumnType::Memo;
    }

    /// Converts one field of a row into the value stored in its column.
    QVariant convert(const ColumnDef& c, const QString& text, QString* error)
    {
        bool ok = true;
        switch (c.type) {
        case ColumnType::Long:
        case ColumnType::Integer:
        case ColumnType::Byte:
        case ColumnType::AutoIncrement: {
            const qlonglong v = text.toLongLong(&ok);
            if (!ok) {
                *error = QStringLiteral("not a whole number: ") + text;
                return {};
            }
            return v;
        }
        case ColumnType::Boolean: {
            if (text == QLatin1String("-1")
                || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                return -1;
            }
            if (text == QLatin1String("0")
                || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                return 0;
            }
            *error = QStringLiteral("not a Boolean (-1/0): ") + text;
            return {};
        }
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::Single: {
            const double v = text.toDouble(&ok);
            if (!ok) {
                *error = QStringLiteral("not a number: ") + text;
                return {};
            }
            return v;
        }
        case ColumnType::DateTime: {
            // Stored as text in the order that compares correctly.
            if (QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid()
                || QTime::fromString(text, QStringLiteral("HH:mm:ss")).isValid()
                || QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid()) {
                return text;
            }
            *error = QStringLiteral("not a date (yyyy-MM-dd, HH:mm:ss or both): ") + text;
            return {};
        }
        case ColumnType::Binary: {
            static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
            if (!hex.match(text).hasMatch()) {
                *error = QStringLiteral("binary values are written as hexadecimal digit pairs");
                return {};
            }
            return QByteArray::fromHex(text.toLatin1());
        }
        case ColumnType::Text:
        case ColumnType::FixedText: {
            // A size of 0 or less falls back to 255 characters, the same default that parseColumn
            // gives unsized text columns.
            const int size = c.size > 0 ? c.size : 255;
            if (text.size() > size) {
                *error = QStringLiteral("text longer than %1 characters: ").arg(size) + text;
                return {};
            }
            return text;
        }
        case ColumnType::Memo:
            return text;
        }
        *error = QStringLiteral("unknown column type");
        return {};
    }

    // Parses a definition such as "name:text(40)!". The name is everything before the first colon.
    // A trailing '!' is taken off the whole remainder before any default is split off, so a
    // required column with a default is written "qty:long=0!". An error is reported through
    // *error, and the partly filled ColumnDef is still returned.
    ColumnDef parseColumn(const QString& definition, QString* error)
    {
        ColumnDef c;
        QString s = definition.trimmed();
        const qsizetype colon = s.indexOf(QLatin1Char(':'));
        // A colon at position 0 means an empty name, and a missing colon means no type.
        if (colon <= 0) {
            *error = QStringLiteral("column without type: ") + definition;
            return c;
        }
        c.name = s.left(colon);
        s = s.mid(colon + 1);
        if (s.endsWith(QLatin1Char('!'))) {
            c.required = true;
            s.chop(1);
        }
        QString typePart = s;
        QString defaultPart;
        bool hasDefault = false;
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            typePart = s.left(eq);
            defaultPart = s.mid(eq + 1);
            hasDefault = true;
        }
        static const QRegularExpression typeRe(QStringLiteral("^([a-z]+)(?:\\((\\d+)\\))?$"));
        const auto m = typeRe.match(typePart);
        if (!m.hasMatch()) {
            *error = QStringLiteral("bad column type: ") + definition;
            return c;
        }
        const QString tname = m.captured(1);
        bool found = false;
        // The loop does not stop at a match; the names in kTypes are distinct, so at most one
        // entry matches.
        for (const TypeName& t : kTypes) {
            if (tname == QLatin1String(t.name)) {
                c.type = t.type;
                found = true;
            }
        }
        if (!found) {
            *error = QStringLiteral("unknown column type: ") + tname;
            return c;
        }
        // Only Text and FixedText take a size. Without one, they get 255.
        if (!m.captured(2).isEmpty()) {
            if (c.type != ColumnType::Text && c.type != ColumnType::FixedText) {
                *error = QStringLiteral("only text columns take a size: ") + definition;
                return c;
            }
            c.size = m.captured(2).toInt();
        } else if (c.type == ColumnType::Text || c.type == ColumnType::FixedText) {
            c.size = 255;
        }
        if (hasDefault) {
            bool isNull = false;
            const QString text = unescape(defaultPart, &isNull);
            QString convError;
            // The default goes through the same unescaping and conversion as a row field, and "\N"
            // gives a null default.
            c.defaultValue = isNull ? QVariant() : convert(c, text, &convError);
            if (!convError.isEmpty()) {
                *error = QStringLiteral("bad default of ") + c.name + QStringLiteral(": ") + convError;
            }
        }
        // Every textual column allows empty strings; no definition syntax changes this.
        c.allowZeroLength = isTextual(c.type);
        return c;
    }

    // Compares name, type and size position by position, with names case-sensitive. The required
    // flag, defaults and indexes are not compared.
    bool sameColumns(const QList<ColumnDef>& a, const QList<ColumnDef>& b)
    {
        if (a.size() != b.size()) {
            return false;
        }
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].size != b[i].size) {
                return false;
            }
        }
        return true;
    }

    void copyNoOverwrite(const QString& source, const QString& target)
    {
        // Copy under a temporary name first so that an interrupted copy never leaves
        // a half-written database under the real name.
        const QString partial = target + QStringLiteral(".part");
        QFile::remove(partial);
        if (!QFile::copy(source, partial)) {
            throw InstallationError(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(target)));
        }
        // Adds owner write permission, so a copy of a read-only shipped file can be opened for
        // writing.
        QFile::setPermissions(partial, QFile::permissions(partial) | QFileDevice::WriteOwner);
        // Fails, rather than overwrites, when the target appeared while the copy was running.
        if (QFileInfo::exists(target) || !QFile::rename(partial, target)) {
            QFile::remove(partial);
            throw InstallationError(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(target)));
        }
    }

    // Creates the folder if needed, then proves it is writable by creating and deleting a probe
    // file in it.
    void ensureWritableFolder(const QString& folder)
    {
        if (!QDir().mkpath(folder)) {
            throw InstallationError(
                QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
        }
        QFile probe(QDir(folder).filePath(QStringLiteral(".kavrel-write-test")));
        if (!probe.open(QIODevice::WriteOnly)) {
            throw InstallationError(
                QStringLiteral("The folder %1 is not writable").arg(QDir::toNativeSeparators(folder)));
        }
        probe.close();
        probe.remove();
    }

} // namespace

// The message is kept as a std::string for what(); message() converts it back with
// QString::fromStdString.
InstallationError::InstallationError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString InstallationError::message() const
{
    return QString::fromStdString(what());
}

// The connect string used for the system database, built from the constant SystemDatabasePassword.
QString SystemDatabaseConnect()
{
    return QStringLiteral(";pwd=") + QString::fromUtf16(SystemDatabasePassword);
}

// The table name is the file name without its last suffix, so "items.tsv" gives "items". Blank
// lines and lines starting with '#' are skipped, and a trailing CR is removed so files with CRLF
// line ends parse the same. Fields are split on tabs, so a tab inside a value must be written
// "\t".
TableSource ReadTableSource(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        throw InstallationError(QStringLiteral("Cannot read %1").arg(QDir::toNativeSeparators(file)));
    }
    TableSource t;
    t.file = file;
    t.name = QFileInfo(file).completeBaseName();
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    int lineNo = 0;
    bool haveColumns = false;
    while (!in.atEnd()) {
        QString line = in.readLine();
        ++lineNo;
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList parts = line.split(QLatin1Char('\t'));
        // Only one "!columns" line is allowed, and it must define at least one column. Names are
        // compared case-insensitively for duplicates.
        if (parts.first() == QLatin1String("!columns")) {
            if (haveColumns) {
                throw InstallationError(at(file, lineNo) + QStringLiteral("second !columns line"));
            }
            for (qsizetype i = 1; i < parts.size(); ++i) {
                QString error;
                ColumnDef c = parseColumn(parts[i], &error);
                if (!error.isEmpty()) {
                    throw InstallationError(at(file, lineNo) + error);
                }
                for (const ColumnDef& other : std::as_const(t.columns)) {
                    if (other.name.compare(c.name, Qt::CaseInsensitive) == 0) {
                        throw InstallationError(at(file, lineNo) + QStringLiteral("column twice: ") + c.name);
                    }
                }
                t.columns.append(c);
            }
            haveColumns = !t.columns.isEmpty();
            if (!haveColumns) {
                throw InstallationError(at(file, lineNo) + QStringLiteral("no columns"));
            }
            continue;
        }
        if (parts.first() == QLatin1String("!index")) {
            if (parts.size() < 3) {
                throw InstallationError(at(file, lineNo) + QStringLiteral("!index needs a name and columns"));
            }
            IndexDef index;
            index.name = parts[1];
            for (const QString& col : parts[2].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString name = col.trimmed();
                // Index columns must already be defined, so an "!index" line placed before
                // "!columns" always fails with an unknown column.
                const bool known = std::any_of(t.columns.cbegin(), t.columns.cend(),
                    [&](const ColumnDef& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
                if (!known) {
                    throw InstallationError(
                        at(file, lineNo) + QStringLiteral("index on unknown column ") + name);
                }
                index.columns.append(name);
            }
            // Flags are optional and may be separated by spaces, commas or both, as in
            // "primary,unique".
            const QString flags = parts.size() > 3 ? parts[3] : QString();
            static const QRegularExpression sep(QStringLiteral("[ ,]+"));
            for (const QString& flag : flags.split(sep, Qt::SkipEmptyParts)) {
                if (flag == QLatin1String("primary")) {
                    index.primary = true;
                } else if (flag == QLatin1String("unique")) {
                    index.unique = true;
                } else if (flag == QLatin1String("required")) {
                    index.required = true;
                } else if (flag == QLatin1String("ignorenulls")) {
                    index.ignoreNulls = true;
                } else {
                    throw InstallationError(at(file, lineNo) + QStringLiteral("unknown index flag ") + flag);
                }
            }
            t.indexes.append(index);
            continue;
        }
        if (!haveColumns) {
            throw InstallationError(at(file, lineNo) + QStringLiteral("row before the !columns line"));
        }
        // Each row needs exactly one field per column. With three columns, a line needs exactly
        // two tabs.
        if (parts.size() != t.columns.size()) {
            throw InstallationError(at(file, lineNo)
                + QStringLiteral("%1 values for %2 columns").arg(parts.size()).arg(t.columns.size()));
        }
        QVariantList row;
        row.reserve(parts.size());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const ColumnDef& c = t.columns[i];
            bool isNull = false;
            const QString text = unescape(parts[i], &isNull);
            // Only an explicit "\N" is null; an empty field in a text column is an empty string
            // and passes the required check.
            if (isNull) {
                if (c.required) {
                    throw InstallationError(at(file, lineNo) + c.name + QStringLiteral(" is required"));
                }
                row.append(QVariant());
                continue;
            }
            QString error;
            QVariant v = convert(c, text, &error);
            if (!error.isEmpty()) {
                throw InstallationError(at(file, lineNo) + c.name + QStringLiteral(": ") + error);
            }
            row.append(v);
        }
        t.rows.append(row);
    }
    // A file without a "!columns" line is rejected even when it has no rows. The error then points
    // at the last line read.
    if (!haveColumns) {
        throw InstallationError(at(file, lineNo) + QStringLiteral("no !columns line"));
    }
    return t;
}

// Reads only files matching "*.tsv", sorted by name, so tables are created in file-name order.
QList<TableSource> ReadSourceFolder(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        throw InstallationError(QStringLiteral("No data folder %1").arg(QDir::toNativeSeparators(folder)));
    }
    QList<TableSource> tables;
    const QStringList files = dir.entryList({ QStringLiteral("*.tsv") }, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        tables.append(ReadTableSource(dir.filePath(name)));
    }
    return tables;
}

// Tables are keyed by their uppercased name. The first folder that supplies a table fixes its
// columns and indexes. Later files of the same name must have identical columns, and their rows
// are appended while their index lines are dropped.
void BuildDatabase(const QStringList& sourceFolders, const QString& dbFile, const QString& connect)
{
    QList<TableSource> tables;
    QHash<QString, qsizetype> byName;
    for (const QString& folder : sourceFolders) {
        for (TableSource& t : ReadSourceFolder(folder)) {
            const QString key = t.name.toUpper();
            if (!byName.contains(key)) {
                byName.insert(key, tables.size());
                tables.append(std::move(t));
                continue;
            }
            TableSource& first = tables[byName.value(key)];
            if (!sameColumns(first.columns, t.columns)) {
                throw InstallationError(
                    QDir::toNativeSeparators(t.file) + QStringLiteral(": columns differ from ") + first.file);
            }
            first.rows.append(t.rows);
        }
    }

    // Building happens in dbFile plus ".part", so dbFile is only replaced once everything has been
    // written.
    const QString partial = dbFile + QStringLiteral(".part");
    QFile::remove(partial);
    QDir().mkpath(QFileInfo(dbFile).absolutePath());
    try {
        std::unique_ptr<Database> db = Database::create(partial, {}, connect);
        for (const TableSource& t : std::as_const(tables)) {
            db->createTable(t.name, t.columns, t.indexes);
            if (t.rows.isEmpty()) {
                continue;
            }
            // Each table's rows are added inside one transaction, which commits after its last
            // row.
            Transaction tx(*db);
            auto rs = db->openRecordset(t.name, RecordsetType::Table);
            for (const QVariantList& row : t.rows) {
                rs->addNew();
                for (qsizetype i = 0; i < row.size(); ++i) {
                    // Null fields are left unset on the new row instead of being set to null.
                    if (!row[i].isNull()) {
                        rs->setValue(int(i), row[i]);
                    }
                }
                rs->update();
            }
            rs->close();
            tx.commit();
        }
        db->close();
    } catch (const DbException& e) {
        QFile::remove(partial);
        throw InstallationError(QStringLiteral("Building %1 failed: %2 (%3)")
                                    .arg(QDir::toNativeSeparators(dbFile), e.description())
                                    .arg(e.number()));
    }
    // The old file is removed first because QFile::rename does not replace an existing file.
    QFile::remove(dbFile);
    if (!QFile::rename(partial, dbFile)) {
        throw InstallationError(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(dbFile)));
    }
}

void BuildDatabase(const QString& sourceFolder, const QString& dbFile, const QString& connect)
{
    BuildDatabase(QStringList { sourceFolder }, dbFile, connect);
}

// The demo targets are built from the regular folder followed by its demo folder, so demo rows are
// added to the same tables. Only the system database gets a connect string. The first failure
// throws and stops the remaining builds; on success, the built paths are returned in job order.
QStringList BuildShippedDatabases(const QString& dataRoot, const QString& outFolder)
{
    const QDir root(dataRoot);
    const QDir out(outFolder);
    if (!QDir().mkpath(outFolder)) {
        throw InstallationError(
            QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(outFolder)));
    }
    struct Job
    {
        const char16_t* file;
        QStringList sources;
        QString connect;
    };
    const QList<Job> jobs = {
        { ShippedFile::System, { root.filePath(QStringLiteral("system")) }, SystemDatabaseConnect() },
        { ShippedFile::Data, { root.filePath(QStringLiteral("master")) }, {} },
        { ShippedFile::Sales, { root.filePath(QStringLiteral("sales")) }, {} },
        { ShippedFile::Temp, { root.filePath(QStringLiteral("temp")) }, {} },
        { ShippedFile::DemoData,
            { root.filePath(QStringLiteral("master")), root.filePath(QStringLiteral("demo/master")) }, {} },
        { ShippedFile::DemoSales,
            { root.filePath(QStringLiteral("sales")), root.filePath(QStringLiteral("demo/sales")) }, {} },
    };
    QStringList built;
    for (const Job& job : jobs) {
        const QString target = out.filePath(QString::fromUtf16(job.file));
        BuildDatabase(job.sources, target, job.connect);
        built.append(target);
    }
    return built;
}

// Checked in order: the KAVREL_INSTALL_DATA variable, an "install" folder beside the program,
// "../bin/install", then the platform's shared data folder. When none applies, the path beside the
// program is returned even though it is not a folder.
QString ShippedFolder()
{
    const QString fromEnv = qEnvironmentVariable("KAVREL_INSTALL_DATA");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    const QDir appDir(QCoreApplication::applicationDirPath());
    // A folder: installed in /usr/bin, "install" beside the program is a program itself.
    const QString beside = appDir.filePath(QStringLiteral("install"));
    if (QFileInfo(beside).isDir()) {
        return beside;
    }
    // Tests and tools of a build tree live beside the program folder "bin".
    const QString inBuildTree = QDir::cleanPath(appDir.filePath(QStringLiteral("../bin/install")));
    if (QFileInfo(inBuildTree).isDir()) {
        return inBuildTree;
    }
    const QString shared = platform::SharedDataFolder();
    if (!shared.isEmpty()) {
        return shared + QStringLiteral("/install");
    }
    return beside;
}

// In demo mode the demo files are copied, but under the regular target names. The temp database
// goes to programDir and the others to dataDir. A target that already exists is never overwritten;
// it is only listed in report.kept.
InitReport LayOutDataFolder(
    const QString& dataDir, const QString& programDir, bool demo, const QString& shippedFolder)
{
    const QDir shipped(shippedFolder);
    struct Item
    {
        const char16_t* source;
        const char16_t* target;
        QString folder;
    };
    const QList<Item> items = {
        { ShippedFile::System, ShippedFile::System, dataDir },
        { demo ? ShippedFile::DemoData : ShippedFile::Data, ShippedFile::Data, dataDir },
        { demo ? ShippedFile::DemoSales : ShippedFile::Sales, ShippedFile::Sales, dataDir },
        { ShippedFile::Temp, ShippedFile::Temp, programDir },
    };
    // Check every source before touching the target, so a broken installation
    // does not leave a half laid-out folder behind.
    for (const Item& item : items) {
        const QString source = shipped.filePath(QString::fromUtf16(item.source));
        if (!QFileInfo(source).isFile()) {
            throw InstallationError(QStringLiteral("The installation is incomplete: %1 is missing")
                                        .arg(QDir::toNativeSeparators(source)));
        }
    }
    InitReport report;
    QStringList checkedFolders;
    for (const Item& item : items) {
        const QString target = QDir(item.folder).filePath(QString::fromUtf16(item.target));
        if (QFileInfo::exists(target)) {
            report.kept.append(target);
            continue;
        }
        // Each distinct folder is created and write-tested once, and only when something is
        // actually copied into it.
        if (!checkedFolders.contains(item.folder)) {
            ensureWritableFolder(item.folder);
            checkedFolders.append(item.folder);
        }
        copyNoOverwrite(shipped.filePath(QString::fromUtf16(item.source)), target);
        report.created.append(target);
    }
    return report;
}

} // namespace kavrel::datastore
