/*
 * Sets up the program's databases at start-up. A customer folder name is taken from the command
 * line and checked, then the data folder, customer and server setting decide where each shared
 * database lives, either as a file or as a server schema. The handles in state.dbs are then
 * opened, and the sales and resource databases are created when their file is missing. It also
 * writes the user registry record, reads the system database password from the workstation INI and
 * picks HTML help pages. The open functions work on the paths that DeriveDatabasePaths stored in
 * the handles.
 */
#include "shell/Startup.h"

#include "datastore/DatabaseCreation.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "datastore/ServerSetup.h"
#include "platform/IniFile.h"
#include "platform/UserRegistry.h"
#include "shell/Helpers.h"
#include "shell/Settings.h"
#include "shell/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kavrel::shell {

using datastore::DbException;
namespace JetError = datastore::JetError;

namespace {
    const QString kDataFile = QStringLiteral("kavrdat.db");
    const QString kSysFile = QStringLiteral("kavrsys.db");
    const QString kSalesFile = QStringLiteral("kavrums.db");
    const QString kResFile = QStringLiteral("kavrrx.db");
} // namespace

// Example: {"kavrel", "a|b", "c"} gives " a|b c". A list holding only the program name gives ""
// rather than a lone blank.
QString CommandLineText(const QStringList& arguments)
{
    if (arguments.size() <= 1) {
        return {};
    }
    return QLatin1Char(' ') + arguments.mid(1).join(QLatin1Char(' '));
}

QString CustomerFromCommandLine(const QString& commandLine)
{
    return GetField(commandLine, QStringLiteral("|"), 2);
}

// An empty name passes because it means no customer. Rejecting "." and "..", both kinds of slash
// and control characters below 32 keeps the name, once appended to the data folder, to one folder
// directly inside it.
bool IsSafeCustomerName(const QString& name)
{
    if (name.isEmpty()) {
        return true;
    }
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32) {
            return false;
        }
    }
    return true;
}

// Every trailing '/' or '\\' is stripped before one '/' is added, so "D:\\data\\\\" becomes
// "D:\\data/". An empty dataPath gives "/".
QString DataFolder(const AppState& state)
{
    QString path = state.settings.dataPath;
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) {
        path.chop(1);
    }
    return path + QLatin1Char('/');
}

QString SharedDatabase(const AppState& state, const QString& file, const QString& customer)
{
    if (state.settings.server.isEmpty()) {
        const QString folder
            = customer.isEmpty() ? DataFolder(state) : DataFolder(state) + customer + QLatin1Char('/');
        return folder + file;
    }
    return datastore::Database::serverLocation(
        state.settings.server, datastore::ServerSchemaName(file, customer));
}

void DeriveDatabasePaths(AppState& state)
{
    auto& dbs = state.dbs;
    // res and sys are shared by every customer, while data and sales follow the customer. temp
    // always lies in the workstation folder, never on a server.
    dbs.res.path = SharedDatabase(state, kResFile);
    dbs.sys.path = SharedDatabase(state, kSysFile);
    dbs.data.path = SharedDatabase(state, kDataFile, state.customerName);
    dbs.sales.path = SharedDatabase(state, kSalesFile, state.customerName);
    dbs.temp.path = WorkstationFolder() + QStringLiteral("kavrtemp.db");
}

bool OpenDB3(AppState& state)
{
    auto& sales = state.dbs.sales;
    // An open handle returns true at once. An empty path returns false without any attempt to
    // open.
    if (sales.open || sales.path.isEmpty()) {
        return sales.open;
    }
    try {
        sales.openWith();
    } catch (const DbException& e) {
        // Only a missing file leads to creation. Any other open error gives false without creating
        // anything.
        if (e.number() != JetError::FileNotFound) {
            return false;
        }
        if (!datastore::CreateSalesDatabase(sales.path)) {
            return false;
        }
        try {
            sales.openWith();
        } catch (const DbException&) {
            return false;
        }
    }
    // The handle's own open state decides the result, not the absence of an exception.
    return sales.open;
}

QString OpenDatabases(AppState& state)
{
    // The sales result is ignored. Only a master database problem reaches the caller.
    OpenDB3(state);
    return OpenMasterDatabases(state);
}

QString OpenMasterDatabases(AppState& state)
{
    auto& dbs = state.dbs;
    // A failing system database does not stop start-up: it only clears dataPathValid, and the
    // master database is still tried. The system database is opened with the password connect
    // string.
    if (!dbs.sys.open) {
        try {
            datastore::OpenOptions options;
            options.connect = SystemDatabaseConnect(state);
            dbs.sys.openWith(options);
        } catch (const DbException&) {
            state.settings.dataPathValid = false;
        }
    }
    if (!dbs.data.open) {
        try {
            dbs.data.openWith();
        } catch (const DbException& e) {
            // The text is "<path>: <description>". The empty string returned below means the
            // master database is open.
            return dbs.data.path + QStringLiteral(": ") + e.description();
        }
    }
    return {};
}

int ReadScaleModel(AppState& state)
{
    // Model 1 is the default. Only an f3 value of 1 to 4 in the first row with F1=1 replaces it,
    // so f3 = 7, a missing row or a missing data handle all give 1. The result is also stored in
    // state.scaleModel.
    int model = 1;
    if (auto* db = state.dbs.data.get()) {
        try {
            auto rs = db->openRecordset(
                QStringLiteral("SELECT * from WAG where F1=1"), datastore::RecordsetType::Snapshot);
            if (!rs->eof()) {
                const int value = rs->value(QStringLiteral("f3")).toInt();
                if (value >= 1 && value <= 4) {
                    model = value;
                }
            }
        } catch (const DbException&) {
            // an unreadable scale table counts as model 1, like a missing scale
        }
    }
    state.scaleModel = model;
    return model;
}

void WriteRegistryRecord(const AppState& state)
{
    const QString key = QStringLiteral("SOFTWARE\\Trelmo-Soft\\KAVREL");
    // Example: major 3, minor 2, revision 15 give "3.2.15".
    const QString version = QStringLiteral("%1.%2.%3")
                                .arg(KAVREL_VERSION_MAJOR)
                                .arg(KAVREL_VERSION_MINOR)
                                .arg(KAVREL_VERSION_REVISION);
    platform::UserRegistry registry;
    registry.setValue(key, QStringLiteral("Version"), version);
    registry.setValue(key, QStringLiteral("ProgramPath"), state.programPath);
    // The program folder holds the settings and data here, not the programs
    // (KAVREL_PROGRAM_PATH, an installed package); the update manager replaces
    // the programs where they are.
    if (QCoreApplication::instance()) {
        registry.setValue(key, QStringLiteral("ApplicationFolder"), QCoreApplication::applicationDirPath());
    }
}

bool PrepareResourceDatabase(AppState& state)
{
    auto& res = state.dbs.res;
    // The result is true only when this call created and filled the database. An open handle, a
    // successful plain open or any failure gives false.
    if (res.open) {
        return false;
    }
    try {
        res.openWith();
        return false;
    } catch (const DbException& e) {
        if (e.number() != JetError::FileNotFound) {
            return false;
        }
    }
    if (!datastore::CreateResourceDatabase(res.path)) {
        return false;
    }
    try {
        res.openWith();
        // Filling happens only right after creation. The row count from FillStringsFromBuiltIn is
        // not checked, so this returns true even when no row was written.
        FillStringsFromBuiltIn(*res.db);
        return true;
    } catch (const DbException&) {
        return false;
    }
}

QString SystemDatabaseConnect(const AppState& state)
{
    platform::IniFile ini(WorkstationIni(state));
    // The connect string is ";pwd=" followed by the INI value, or by the built-in default when the
    // key is missing.
    return QStringLiteral(";pwd=")
        + ini.read(QStringLiteral("Database"), QStringLiteral("SysPassword"),
            QString::fromUtf16(datastore::SystemDatabasePassword));
}

QString HelpPage(const AppState& state, const QString& topic, const QString& sharedFolder)
{
    return HelpPageIn(state, state.settings.language, topic, sharedFolder);
}

int HelpFallbackLanguage(int language)
{
    // Language 2 falls back to 1 and language 4 to 3. Every other language gets 0, meaning no
    // fallback.
    switch (language) {
    case 2:
        return 1;
    case 4:
        return 3;
    default:
        return 0;
    }
}

QString HelpPageIn(const AppState& state, int language, const QString& topic, const QString& sharedFolder)
{
    // Example: language 3 with an empty topic gives "/help/KAVREL-3/index.htm". This page starts
    // with '/', so programPath is joined to it without adding a separator.
    const QString page = QStringLiteral("/help/KAVREL-") + QString::number(language) + QLatin1Char('/')
        + (topic.isEmpty() ? QStringLiteral("index") : topic) + QStringLiteral(".htm");
    // Pages in the program folder (a build tree, or pages a dealer put there) come
    // before the installed ones.
    const QString own = state.programPath + page;
    // An empty sharedFolder skips the second lookup. When neither file exists the program folder's
    // path is still returned, so callers always get a path.
    if (QFileInfo::exists(own) || sharedFolder.isEmpty()) {
        return own;
    }
    const QString shared = sharedFolder + page;
    return QFileInfo::exists(shared) ? shared : own;
}

} // namespace kavrel::shell
