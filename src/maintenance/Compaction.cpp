#include "maintenance/Compaction.h"

#include "datastore/DatabaseSet.h"
#include "platform/FileFaults.h"
#include "shell/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kavrel::maintenance {

namespace {

    CompactInterruption& interruption()
    {
        static CompactInterruption hook;
        return hook;
    }

    void reach(CompactStage stage)
    {
        if (interruption()) {
            interruption()(stage);
        }
    }

    // Table names and row counts: what the copy must hold to replace the original.
    QMap<QString, qint64> contents(datastore::Database& db)
    {
        QMap<QString, qint64> tables;
        for (const QString& table : db.tableNames()) {
            tables.insert(
                table, db.scalar(QStringLiteral("select count(*) from [%1]").arg(table)).toLongLong());
        }
        return tables;
    }

    QMap<QString, qint64> contents(const QString& path, const datastore::OpenOptions& options)
    {
        datastore::OpenOptions readOnly = options;
        readOnly.readOnly = true;
        auto db = datastore::Database::open(path, readOnly);
        QMap<QString, qint64> tables = contents(*db);
        db->close();
        return tables;
    }

    void syncFolder(const QString& folder)
    {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

} // namespace

void SetCompactInterruption(CompactInterruption hook)
{
    interruption() = std::move(hook);
}

QString CompactTempPath(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    return info.absolutePath() + QLatin1Char('/') + (dot < 0 ? name : name.left(dot))
        + QStringLiteral(".tmp");
}

bool CompactDb(const QString& path, QString* error, const datastore::OpenOptions& options)
{
    auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    const QString target = QFileInfo(path).absoluteFilePath();
    // A journal next to the file belongs to a writer or to an interrupted change;
    // putting a new file under it would let the database engine apply it to the copy.
    if (QFileInfo::exists(target + QStringLiteral("-journal"))
        || QFileInfo::exists(target + QStringLiteral("-wal"))) {
        return fail(
            QStringLiteral("'%1' is in use or was not closed cleanly.").arg(QDir::toNativeSeparators(path)));
    }
    const QString temp = CompactTempPath(target);
    QFile::remove(temp);
    // The file stays locked for the whole run: no other workstation reads or commits
    // in between, so nothing it writes can be lost; one that holds the file now
    // makes the compaction wait and then give up.
    datastore::OpenOptions lockOptions = options;
    lockOptions.exclusive = true;
    std::unique_ptr<datastore::Database> db;
    try {
        db = datastore::Database::open(target, lockOptions);
        db->lockExclusive();
    } catch (const datastore::DbException& e) {
        if (db) {
            db->close();
        }
        return fail(e.number() == datastore::JetError::Locked
                ? shell::GetResText(4877).arg(QDir::toNativeSeparators(path))
                : e.description());
    }
    auto release = [&db] {
        if (db) {
            db->close();
            db.reset();
        }
    };
    // The copy needs room in the database's folder; an empty file is what the copy takes.
    if (!platform::CreateNewFile(temp)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        release();
        return fail(QStringLiteral("Cannot create '%1': %2").arg(QDir::toNativeSeparators(temp), reason));
    }
    try {
        db->copyCompacted(temp);
        reach(CompactStage::Copied);
        const QMap<QString, qint64> before = contents(*db);
        if (contents(temp, options) != before) {
            release();
            QFile::remove(temp);
            return fail(QStringLiteral("The compacted copy of '%1' does not match it.")
                            .arg(QDir::toNativeSeparators(path)));
        }
        reach(CompactStage::Verified);
        // The copy is sound: the file is rewritten in place, under its journal, so
        // that a crash rolls back and a workstation holding it open keeps one file.
        db->compactInPlace();
        if (contents(*db) != before) {
            release();
            return fail(QStringLiteral("The compaction of '%1' changed its contents.")
                            .arg(QDir::toNativeSeparators(path)));
        }
    } catch (const datastore::DbException& e) {
        release();
        QFile::remove(temp);
        return fail(e.description());
    } catch (...) {
        // an interruption: the temporary file stays, as after a crash
        release();
        return fail(
            QStringLiteral("The compaction of '%1' was interrupted.").arg(QDir::toNativeSeparators(path)));
    }
    release();
    QFile::remove(temp);
    syncFolder(QFileInfo(target).absolutePath());
    return true;
}

bool CompactHandle(datastore::DbHandle& handle, QString* error, const datastore::OpenOptions& options)
{
    const bool wasOpen = handle.open;
    handle.close();
    const bool compacted = CompactDb(handle.path, error, options);
    if (wasOpen) {
        try {
            handle.openWith(options);
        } catch (const datastore::DbException& e) {
            handle.close();
            if (error && compacted) {
                *error = e.description();
            }
            return false;
        }
    }
    return compacted;
}

} // namespace kavrel::maintenance
