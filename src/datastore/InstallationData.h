#pragma once

#include "datastore/Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace kavrel::datastore {

/// Password of the shipped system database. The build tool and the data folder
/// layout use it; the workstation may override it by its settings.
inline constexpr char16_t SystemDatabasePassword[] = u"tq8302";

/// The connect string that opens the shipped system database.
QString SystemDatabaseConnect();

/// Base names of the shipped database files.
namespace ShippedFile {
    inline constexpr char16_t System[] = u"kavrsys.db";
    inline constexpr char16_t Data[] = u"kavrdat.db";
    inline constexpr char16_t Sales[] = u"kavrums.db";
    inline constexpr char16_t Temp[] = u"kavrtemp.db";
    inline constexpr char16_t DemoData[] = u"kavrdat-demo.db";
    inline constexpr char16_t DemoSales[] = u"kavrums-demo.db";
} // namespace ShippedFile

/// A fault in the installation data text or while laying out a data folder.
/// The message names the file (and line) or the folder concerned.
class InstallationError : public std::runtime_error
{
public:
    explicit InstallationError(const QString& message);
    QString message() const;
};

/// One table as written in a data/<db>/<Table>.tsv file.
struct TableSource
{
    QString name;
    QString file;
    QList<ColumnDef> columns;
    QList<IndexDef> indexes;
    QList<QVariantList> rows; // values already converted to their column's type
};

/// Parses one table file. Throws InstallationError with file and line on any fault
/// (unknown type, wrong number of values, a value that does not fit its column).
TableSource ReadTableSource(const QString& file);

/// Every table file of a folder, in file name order.
QList<TableSource> ReadSourceFolder(const QString& folder);

/// Builds a new database file from the table files of `sourceFolders`. A table that
/// appears in a later folder must repeat the columns of its first appearance; its
/// rows are appended (that is how the demo data extend the default records).
/// The file is written under a temporary name and renamed when complete; an existing
/// file is replaced. `connect` (";pwd=...") protects the file with that password.
void BuildDatabase(const QStringList& sourceFolders, const QString& dbFile, const QString& connect = {});
void BuildDatabase(const QString& sourceFolder, const QString& dbFile, const QString& connect = {});

/// Builds every shipped database from the data folder of the source tree
/// (`dataRoot` holds system/, master/, sales/, temp/, demo/) into `outFolder`.
QStringList BuildShippedDatabases(const QString& dataRoot, const QString& outFolder);

/// The folder that holds the shipped databases: `KAVREL_INSTALL_DATA` when set,
/// else "install" next to the executable (or next to the programs of a build tree),
/// else "install" in the installed read-only files (<prefix>/share/kavrel).
QString ShippedFolder();

struct InitReport
{
    QStringList created;
    QStringList kept;
};

/// Lays out a working data folder: creates `dataDir` when needed and copies each
/// shipped database that is missing there (system, master data, sales; with `demo`
/// the master and sales databases that carry the sample data), and the report
/// template into `programDir`. Never overwrites a file. Throws InstallationError
/// when a folder cannot be created or written, or a shipped file is missing.
InitReport LayOutDataFolder(const QString& dataDir, const QString& programDir, bool demo,
    const QString& shippedFolder = ShippedFolder());

} // namespace kavrel::datastore
