#pragma once

#include <QDateTime>
#include <QString>

namespace kavrel::updater {

/// A failed file operation: the platform's error number and text (errno, strerror).
struct FileError
{
    int number = 0;
    QString text;
    bool failed() const { return number != 0; }
};

namespace FileOperations {

    /// Copies source over target. The copy goes to a temporary file beside the
    /// target, is synced to the disk and then replaces the target in one step (the
    /// folder synced after): a failed copy never leaves a half-written target, and
    /// a crash after a reported success keeps the new file. Permissions come from
    /// the source.
    FileError copyReplacing(const QString& source, const QString& target);

    /// Makes the n-th sync from now fail (0 = none): the failure path in tests.
    void FailSyncForTest(int n);

    /// The backup folder's name for a run at `when`: "yyyyMMdd-hhmmss-exe".
    QString backupFolderName(const QDateTime& when);

    /// Creates parent (and its parents) when missing, then a new folder `name`
    /// inside it. When `name` is taken (a second run within the same second) the
    /// next free "name-2", "name-3", ... is created instead: two runs never share a
    /// backup folder. Returns the new folder's path with "/", or "" and `error`.
    QString createNewFolder(const QString& parent, const QString& name, FileError* error);

} // namespace FileOperations

} // namespace kavrel::updater
