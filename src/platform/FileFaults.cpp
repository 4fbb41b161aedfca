/*
 * Wraps device writes, mkdir, open and rename so that tests can force them to fail. The switches
 * live in one process-wide Faults object that FileFaults sets and clears. WriteToDevice counts
 * down writesUntilFailure and fails on the write that reaches zero. The three path functions fail
 * with EACCES when the parent folder of their target equals refusedFolder.
 */
#include "platform/FileFaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace kavrel::platform {

namespace {
    // The default values make nothing fail.
    struct Faults
    {
        int writesUntilFailure = 0;
        QString refusedFolder;
    };

    Faults& faults()
    {
        static Faults f;
        return f;
    }

    bool refused(const QString& path)
    {
        const QString& folder = faults().refusedFolder;
        // Compares the cleaned absolute parent folder, so only entries directly inside the refused
        // folder are refused.
        return !folder.isEmpty() && QDir::cleanPath(QFileInfo(path).absolutePath()) == folder;
    }
} // namespace

qint64 WriteToDevice(QIODevice& device, const QByteArray& data)
{
    int& countdown = faults().writesUntilFailure;
    // With n = 2, the first call goes from 2 to 1 and writes, the second goes from 1 to 0 and
    // fails; after that the count stays at 0 and writes go through.
    if (countdown > 0 && --countdown == 0) {
        return -1;
    }
    const qint64 written = device.write(data);
    // A short write counts as a failure.
    return written == data.size() ? written : -1;
}

bool CreateFolder(const QString& path)
{
    if (refused(path)) {
        errno = EACCES;
        return false;
    }
    return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0;
}

bool CreateNewFile(const QString& path)
{
    if (refused(path)) {
        errno = EACCES;
        return false;
    }
    // O_EXCL makes the call fail when the file already exists; the descriptor is closed at once,
    // which leaves an empty file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool ReplaceFile(const QString& from, const QString& to)
{
    if (refused(to)) {
        errno = EACCES;
        return false;
    }
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void FileFaults::failWrite(int n)
{
    faults().writesUntilFailure = n;
}

void FileFaults::refuseFolder(const QString& folder)
{
    // Stored in the same cleaned absolute form that refused() compares against; an empty folder
    // turns the switch off.
    faults().refusedFolder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

void FileFaults::clear()
{
    faults() = Faults {};
}

} // namespace kavrel::platform
