/*
 * Creates a customer folder in the data folder and fills it with a copy of a source master
 * database. CreateCustomer checks the name and the source first and returns Refused before
 * touching the disk. Once the folder exists, each failing step removes it again and returns
 * Failed. The copy is made through the engine's compaction and can be emptied by
 * EmptyCustomerData, following the cleanup list of the system database. It is then compacted once
 * more.
 */
#include "launcher/CustomerCreation.h"

#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "datastore/DatabaseSet.h"
#include "datastore/Recordset.h"
#include "launcher/CustomerList.h"
#include "maintenance/Compaction.h"
#include "maintenance/TableReset.h"
#include "platform/FileFaults.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace kavrel::launcher {

using datastore::Database;
using datastore::DbException;
using datastore::RecordsetType;

namespace {

    // Refusals carry only a text and an optional beep; the outcome tells the caller that nothing
    // was created.
    CreationResult refused(const QString& message, bool beep = false)
    {
        CreationResult r;
        r.outcome = CreationResult::Refused;
        r.message = message;
        r.beep = beep;
        return r;
    }

    CreationResult failed(const QString& message)
    {
        CreationResult r;
        r.outcome = CreationResult::Failed;
        r.message = message;
        return r;
    }

    // A name already in the data folder. Names differing only in case are taken
    // too: the folder may live on a share that does not tell them apart.
    bool nameTaken(const QString& dataFolder, const QString& name)
    {
        // Hidden and system entries are listed too, so a hidden folder or file of the same name
        // still blocks the new one.
        const QStringList names
            = QDir(dataFolder)
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& existing : names) {
            if (existing.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }

    // The launcher's own rule for the label texts: exactly 15 empty ones.
    void resetLabelTexts(Database& data, const QDateTime& now)
    {
        // All 15 rows are written inside one transaction, which is committed only after the last
        // row.
        datastore::Transaction transaction(data);
        data.execute(QStringLiteral("delete * from D02"));
        auto rs = data.openRecordset(QStringLiteral("D02"), RecordsetType::Table);
        const int fields = rs->fieldCount();
        // Field 0 gets the numbers 1 to 15, field 1 an empty text and fields 2 to 4 a 0, each only
        // as far as the table has that field.
        for (int n = 1; n <= 15; ++n) {
            rs->addNew();
            rs->setValue(0, n);
            if (fields > 1) {
                rs->setValue(1, QStringLiteral(""));
            }
            for (int position = 2; position <= 4 && position < fields; ++position) {
                rs->setValue(position, 0);
            }
            datastore::SetChangeStamp(*rs, QString::fromUtf16(datastore::ChangeStampDefaultUser), now);
            rs->update();
        }
        rs->close();
        transaction.commit();
    }

    // Removes the new customer folder again, whatever it holds by now.
    void removeFolder(const QString& folder)
    {
        if (!folder.isEmpty()) {
            QDir(folder).removeRecursively();
        }
    }

} // namespace

void EmptyCustomerData(Database& data, Database& sys, const CreationStatus& status, const QDateTime& now)
{
    struct Entry
    {
        QString table;
        int description;
    };
    QList<Entry> entries;
    {
        auto rs = sys.openRecordset(
            QStringLiteral("SELECT * from cleanup where F0=1 order by table ASC"), RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            entries.append({ rs->value(QStringLiteral("Table")).toString().trimmed(),
                rs->value(QStringLiteral("Description")).toInt() });
        }
    }
    for (const Entry& entry : entries) {
        // Each table shows a status line with its description text, and the line is cleared at the
        // end.
        if (status) {
            status(QStringLiteral("Cleanup ") + shell::GetResText(entry.description));
        }
        // WAG and D02 match in any case and take their own reset; every other table goes through
        // ResetTable with ResetToDefaults.
        if (entry.table.compare(QLatin1String("WAG"), Qt::CaseInsensitive) == 0) {
            maintenance::ResetScales(data, &sys, now);
        } else if (entry.table.compare(QLatin1String("D02"), Qt::CaseInsensitive) == 0) {
            resetLabelTexts(data, now);
        } else {
            maintenance::ResetTable(data, &sys, maintenance::ResetToDefaults, entry.table, now);
        }
    }
    // The scales still point at their keyboards; an emptied keyboard table would
    // leave them pointing at none, and nothing could be sent to a scale's keys.
    maintenance::CreateScaleKeyboards(data, now);
    if (status) {
        status(QString());
    }
}

CreationResult CreateCustomer(
    shell::AppState& state, const NewCustomer& request, const CreationStatus& status, const QDateTime& now)
{
    const QString name = request.name;
    // An empty name returns the default result, with outcome Nothing and no message.
    if (name.isEmpty()) {
        return {};
    }
    // "Standard" is refused with the same text as a taken name, plus a beep.
    if (IsStandardEntry(name)) {
        return refused(shell::GetResText(1063), true);
    }
    // The character rule runs before any file access; "Shop 2", for example, fails on its space.
    if (!IsValidNewCustomerName(name)) {
        return refused(shell::GetResText(4860));
    }
    const QString dataFolder = LauncherDataFolder(state);
    if (dataFolder.isEmpty() || !QFileInfo(dataFolder).isDir()) {
        return refused(shell::GetResText(4861));
    }
    const QString source = EntryDataFile(dataFolder, request.source);
    if (source.isEmpty()) {
        return refused(shell::GetResText(4862).arg(request.source));
    }
    if (nameTaken(dataFolder, name)) {
        return refused(shell::GetResText(1063));
    }

    // The data folder ends in a separator, so the name is appended directly.
    const QString folder = dataFolder + name;
    if (!platform::CreateFolder(folder)) {
        // The message is the system's text for the current errno.
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QString target = folder + QLatin1Char('/') + QString::fromLatin1(shell::DataDbFile);

    // The copy is read through the engine: a source that another workstation is
    // writing is read consistently, and a damaged one is not passed on.
    try {
        Database::compact(source, target);
    } catch (const DbException& e) {
        removeFolder(folder);
        return failed(shell::GetResText(4863).arg(source, e.description()));
    }

    if (request.emptyData) {
        try {
            datastore::DbHandle& sys = state.dbs.sys;
            // The system database is opened only when the copy is to be emptied and it is not open
            // yet; it then stays open in state.
            if (!sys.open) {
                sys.path = dataFolder + QString::fromLatin1(shell::SysDbFile);
                datastore::OpenOptions options;
                options.connect = shell::SystemDatabaseConnect(state);
                sys.openWith(options);
            }
        } catch (const DbException& e) {
            removeFolder(folder);
            return failed(shell::GetResText(4864).arg(e.description()));
        }
        try {
            std::unique_ptr<Database> data = Database::open(target);
            EmptyCustomerData(*data, *state.dbs.sys.get(), status, now);
            data->close();
        } catch (const DbException& e) {
            // A failure during the reset can leave a "Cleanup ..." line showing, so the line is
            // cleared before the folder is removed.
            if (status) {
                status(QString());
            }
            removeFolder(folder);
            return failed(shell::GetResText(4865).arg(e.description()));
        }
    }

    if (status) {
        status(shell::GetResText(1065));
    }
    // The customer counts as created even when the final compaction fails; compacted tells which
    // happened.
    CreationResult result;
    result.outcome = CreationResult::Created;
    // A failed compaction keeps the complete, uncompacted copy.
    result.compacted = maintenance::CompactDb(target);
    if (status) {
        status(QString());
    }
    return result;
}

} // namespace kavrel::launcher
