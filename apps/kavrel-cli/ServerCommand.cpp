/*
 * Two commands that make a database server the workstation's databases: init lays out new
 * databases on the server, and migrate copies the databases of an existing data folder there and
 * checks each table. Each parses its own options, refuses a missing connection or one with a
 * password, and does the server work first. Only when that work succeeds does writeWorkstation
 * store the server and the data path in the workstation's settings. Exit status is 2 for usage
 * errors, 1 for failures and 0 when done.
 */
#include "ServerCommand.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/ServerSetup.h"
#include "platform/IniFile.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace kavrel::cli {

namespace {

    /// The connection setting, refused when it carries a password.
    bool readServer(const QCommandLineParser& parser, const char* command, QString& server, QTextStream& err)
    {
        // Trimmed, so a value of only spaces counts as missing.
        server = parser.value(QStringLiteral("server")).trimmed();
        if (server.isEmpty()) {
            err << command << ": --server CONN is required\n";
            return false;
        }
        // Checked before anything touches the server or the disk, so a refused connection leaves
        // nothing behind.
        if (datastore::Database::serverConnectionHasPassword(server)) {
            err << command
                << ": the connection must not contain a password; put it into ~/.pgpass or the service "
                   "file\n";
            return false;
        }
        return true;
    }

    /// Makes the server (and the local folder) the workstation's databases.
    bool writeWorkstation(shell::AppState& state, const QString& server, const QString& dataDir,
        const char* command, QTextStream& out, QTextStream& err)
    {
        // Reading first means the settings written back keep their stored values, with only the
        // data path changed.
        shell::ReadSettings(state);
        // The data path is kept with a trailing slash; sync stores a --data path the same way.
        state.settings.dataPath = dataDir + QLatin1Char('/');
        // The ini's Server key is written only when WriteSettings succeeded, and either failure
        // gives the same message.
        if (!shell::WriteSettings(state)
            || !platform::IniFile(shell::WorkstationIni(state))
                    .write(QStringLiteral("Database"), QStringLiteral("Server"), server)) {
            err << command << ": could not write " << shell::WorkstationIni(state) << "\n";
            return false;
        }
        out << "Server=" << server << " and Datapath=" << state.settings.dataPath << " written to "
            << shell::WorkstationIni(state) << "\n";
        return true;
    }

} // namespace

int RunInitServer(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("server"), QStringLiteral("Server."), QStringLiteral("CONN") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Local data folder."), QStringLiteral("DIR") });
    parser.addOption({ QStringLiteral("demo"), QStringLiteral("Add the demo articles and sales.") });
    // The command name goes first because QCommandLineParser takes the first entry as the program
    // name and parses only what follows.
    if (!parser.parse(QStringList { QStringLiteral("init") } + args)) {
        err << "init: " << parser.errorText() << "\n";
        return 2;
    }
    QString server;
    if (!readServer(parser, "init", server, err)) {
        return 2;
    }
    // Without --data the folder is the program path plus "/data". Either way the path is made
    // absolute and cleaned, so a relative "x/../d" becomes an absolute path to d.
    const QString dataDir = QDir::cleanPath(
        QFileInfo(parser.isSet(QStringLiteral("data")) ? parser.value(QStringLiteral("data"))
                                                       : state.programPath + QStringLiteral("/data"))
            .absoluteFilePath());
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dataDir)) {
        err << "init: cannot create " << dataDir << "\n";
        return 1;
    }
    try {
        const auto report = datastore::LayOutServer(server, state.programPath,
            parser.isSet(QStringLiteral("demo")), shell::SystemDatabaseConnect(state));
        for (const QString& f : report.created) {
            out << "created " << f << "\n";
        }
        for (const QString& f : report.kept) {
            out << "kept    " << f << "\n";
        }
    } catch (const datastore::DbException& e) {
        err << "init: " << e.description() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "init: " << e.what() << "\n";
        return 1;
    }
    // Reached only after the server layout succeeded, so a failed init leaves the workstation's
    // settings untouched.
    return writeWorkstation(state, server, dataDir, "init", out, err) ? 0 : 1;
}

int RunMigrate(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("server"), QStringLiteral("Server."), QStringLiteral("CONN") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    if (!parser.parse(QStringList { QStringLiteral("migrate") } + args)) {
        err << "migrate: " << parser.errorText() << "\n";
        return 2;
    }
    QString server;
    if (!readServer(parser, "migrate", server, err)) {
        return 2;
    }
    // Unlike init, migrate has no default folder, because it needs a folder whose databases it can
    // copy.
    if (parser.value(QStringLiteral("data")).trimmed().isEmpty()) {
        err << "migrate: --data DIR is required\n";
        return 2;
    }
    const QString dataDir
        = QDir::cleanPath(QFileInfo(parser.value(QStringLiteral("data"))).absoluteFilePath());
    // Failures come back in report.error rather than as exceptions.
    const datastore::MigrationReport report
        = datastore::MigrateToServer(dataDir, server, shell::SystemDatabaseConnect(state));
    for (const datastore::MigratedTable& t : report.tables) {
        // Only the first 16 characters of the checksum are shown; the server's figures follow only
        // for a table that differs.
        out << (t.same() ? "ok      " : "DIFFERS ") << t.database << ' ' << t.table << ": " << t.source.rows
            << " rows, checksum " << t.source.checksum.left(16);
        if (!t.same()) {
            out << " / server " << t.copy.rows << " rows, " << t.copy.checksum.left(16);
        }
        out << "\n";
    }
    // The tables are printed before this check, so the ones already verified show even when the
    // migration failed.
    if (!report.error.isEmpty()) {
        err << "migrate: " << report.error << "\n";
        return 1;
    }
    out << "copied " << report.databases.size() << " databases, " << report.tables.size()
        << " tables verified\n";
    // The workstation is switched to the server only when the report holds no error.
    return writeWorkstation(state, server, dataDir, "migrate", out, err) ? 0 : 1;
}

} // namespace kavrel::cli
