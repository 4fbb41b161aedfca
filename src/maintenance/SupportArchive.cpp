/*
 * Builds a support archive: each given database is first copied to a snapshot in a temporary
 * folder inside a new time-stamped run folder below the program's Backup folder. Every snapshot
 * that succeeded is then packed into Support.zip with libzip. Progress runs from 0 to 30 percent
 * over the snapshots and from 30 to 100 while zip_close writes the archive. A test hook set
 * through SetArchiveFault can make the snapshot, member or close step fail by name. The result
 * records the packed members, the missing databases and the joined error texts.
 */
#include "maintenance/SupportArchive.h"

#include "datastore/Database.h"
#include "maintenance/Backup.h"
#include "shell/AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

namespace kavrel::maintenance {

namespace {

    // Holds the test hook in a function-local static; it starts empty, so Fails returns false
    // until SetArchiveFault installs one.
    ArchiveFault& Fault()
    {
        static ArchiveFault fault;
        return fault;
    }

    bool Fails(ArchiveStep step, const QString& name)
    {
        return Fault() && Fault()(step, name);
    }

    QString ZipError(zip_t* archive)
    {
        return QString::fromLocal8Bit(zip_strerror(archive));
    }

    struct ProgressState
    {
        const std::function<void(int)>* progress;
        int from;
        int span;
        // -1 is never a percent, so the first callback always reports.
        int last = -1;
    };

    // libzip calls this while zip_close writes, with done between 0 and 1; it is mapped onto
    // from..from+span, and only a percent that differs from the last one sent is passed on: with
    // from 30 and span 70, done 0.5 gives 65.
    void OnZipProgress(zip_t*, double done, void* data)
    {
        auto* state = static_cast<ProgressState*>(data);
        const int percent = state->from + int(done * state->span);
        if (percent != state->last && *state->progress) {
            state->last = percent;
            (*state->progress)(percent);
        }
    }

} // namespace

void SetArchiveFault(ArchiveFault fault)
{
    Fault() = std::move(fault);
}

QString SupportFolderName(const QDateTime& when)
{
    return BackupFolderName(when) + QStringLiteral("-Support");
}

QStringList SupportSources(const shell::AppState& state)
{
    return { state.dbs.data.path, state.dbs.sales.path };
}

SupportArchiveResult WriteSupportArchive(const QString& programPath, const QStringList& databases,
    const QDateTime& when, const std::function<void(int percent)>& progress)
{
    SupportArchiveResult result;
    auto report = [&](int percent) {
        if (progress) {
            progress(percent);
        }
    };
    const QString base = programPath + QStringLiteral("/Backup");
    QDir().mkpath(base);
    result.folder = MakeRunFolder(base, SupportFolderName(when));
    // MakeRunFolder's empty return is what ends the run as unwritable.
    if (result.folder.isEmpty()) {
        result.error
            = QStringLiteral("The folder '%1' cannot be written.").arg(QDir::toNativeSeparators(base));
        return result;
    }
    report(0);

    // Snapshots first: an open database is never packed as it lies on the disk.
    QTemporaryDir snapshots(result.folder + QStringLiteral("/.snapshot-XXXXXX"));
    QList<QPair<QString, QString>> members; // name, snapshot path
    QStringList problems;
    for (int i = 0; i < databases.size(); ++i) {
        const QString source = databases[i];
        const bool server = datastore::Database::isServerLocation(source);
        // a server database goes in as its schema's dump
        const QString name = server ? datastore::Database::serverSchemaOf(source) + QStringLiteral(".dump")
                                    : QFileInfo(source).fileName();
        QString error;
        // A blank path counts as missing without touching the disk or the hook.
        if (source.trimmed().isEmpty()) {
            error = QStringLiteral("the file does not exist");
        } else if (Fails(ArchiveStep::Snapshot, name)) {
            error = QStringLiteral("the snapshot could not be written");
        } else {
            // only a regular database file (or the server's dump) goes in: never
            // what a link points at, a device or any other file
            const QString copy = snapshots.path() + QLatin1Char('/') + name;
            if (SnapshotCopy(source, copy, &error)) {
                members.append({ name, copy });
            }
        }
        if (!error.isEmpty()) {
            // An entry with no name is listed by its source text instead.
            result.missing.append(name.isEmpty() ? source : name);
            problems.append(
                (source.isEmpty() ? name : QDir::toNativeSeparators(source)) + QStringLiteral(": ") + error);
        }
        // Snapshots fill the first 30 percent: with three databases the reports are 10, 20 and 30.
        report(int((i + 1) * 30 / qMax(1, int(databases.size()))));
    }
    // Every snapshot problem is kept, one per line, and the run still builds an archive from the
    // members that succeeded.
    result.error = problems.join(QLatin1Char('\n'));
    if (members.isEmpty()) {
        if (result.error.isEmpty()) {
            result.error = QStringLiteral("no database to pack");
        }
        return result;
    }

    const QString archivePath = result.folder + QStringLiteral("/Support.zip");
    int code = 0;
    // ZIP_EXCL makes the open fail if Support.zip already exists in the folder.
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        result.error = (problems + QStringList { QString::fromLocal8Bit(zip_error_strerror(&error)) })
                           .join(QLatin1Char('\n'));
        zip_error_fini(&error);
        return result;
    }
    // Shared exit once the archive is open: it discards the unwritten archive, deletes any file at
    // its path and empties packed, so a failed run reports no members.
    auto fail = [&](const QString& why) {
        result.error = (problems + QStringList { why }).join(QLatin1Char('\n'));
        zip_discard(archive);
        QFile::remove(archivePath);
        result.packed.clear();
        return result;
    };
    for (const auto& [name, path] : std::as_const(members)) {
        // The snapshot is read only when zip_close writes, so the temporary snapshot folder must
        // still exist at the close.
        zip_source_t* source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
        if (!source) {
            return fail(name + QStringLiteral(": ") + ZipError(archive));
        }
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0 || Fails(ArchiveStep::AddMember, name)) {
            // A source that zip_file_add rejected still belongs to the caller and is freed here;
            // once it is added, the archive owns it and zip_discard releases it.
            if (index < 0) {
                zip_source_free(source);
            }
            return fail(name + QStringLiteral(": ") + ZipError(archive));
        }
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0) {
            return fail(name + QStringLiteral(": ") + ZipError(archive));
        }
        result.packed.append(name);
    }
    ProgressState state { &progress, 30, 70 };
    // The callback is registered only now, so it covers the writing done by zip_close; state stays
    // on the stack until the close returns.
    zip_register_progress_callback_with_state(archive, 0.01, OnZipProgress, nullptr, &state);
    if (Fails(ArchiveStep::Close, QString())) {
        return fail(QStringLiteral("the archive could not be completed"));
    }
    if (zip_close(archive) != 0) {
        // The error text is read before fail discards the archive handle.
        const QString why = ZipError(archive);
        return fail(why);
    }
    result.archive = archivePath;
    report(100);
    return result;
}

} // namespace kavrel::maintenance
