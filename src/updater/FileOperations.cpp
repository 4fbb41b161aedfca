#include "updater/FileOperations.h"

#include <QFile>

#include <filesystem>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavrel::updater::FileOperations {

namespace {

    namespace fs = std::filesystem;

    fs::path toPath(const QString& path)
    {
        return fs::path(QFile::encodeName(path).toStdString());
    }

    /// Failure hook for tests: the n-th sync fails (0 = never).
    int& failingSync()
    {
        static int n = 0;
        return n;
    }

    std::error_code syncPath(const fs::path& path, bool folder)
    {
        if (failingSync() > 0 && --failingSync() == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        const int fd = ::open(path.c_str(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
        if (fd < 0) {
            return { errno, std::generic_category() };
        }
        const int rc = ::fsync(fd);
        const int error = errno;
        ::close(fd);
        return rc == 0 ? std::error_code() : std::error_code(error, std::generic_category());
    }

    FileError toError(const std::error_code& code)
    {
        return { code.value(), QString::fromLocal8Bit(code.message().c_str()) };
    }

} // namespace

FileError copyReplacing(const QString& source, const QString& target)
{
    const fs::path from = toPath(source);
    const fs::path to = toPath(target);
    std::error_code code;
    if (!fs::is_regular_file(from, code)) {
        // copy_file's own answer for a folder or a missing file is less telling.
        return toError(code ? code : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    fs::path temporary = to;
    temporary += ".wexlan-" + std::to_string(::getpid()) + ".tmp";
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, code);
    // The copy reaches the disk before it takes the target's name, and the name
    // before the run goes on: a crash leaves the old file or the whole new one.
    if (!code) {
        code = syncPath(temporary, false);
    }
    if (!code) {
        fs::rename(temporary, to, code);
    }
    if (!code) {
        code = syncPath(to.has_parent_path() ? to.parent_path() : fs::path("."), true);
    }
    if (code) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return toError(code);
    }
    return {};
}

void FailSyncForTest(int n)
{
    failingSync() = n;
}

QString backupFolderName(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMdd-hhmmss")) + QStringLiteral("-exe");
}

QString createNewFolder(const QString& parent, const QString& name, FileError* error)
{
    std::error_code code;
    fs::create_directories(toPath(parent), code);
    if (code) {
        if (error) {
            *error = toError(code);
        }
        return {};
    }
    constexpr int Attempts = 1000;
    for (int n = 1; n <= Attempts; ++n) {
        const QString candidate = n == 1 ? name : name + QLatin1Char('-') + QString::number(n);
        const QString path = parent + QLatin1Char('/') + candidate;
        // create_directory is one mkdir: false without error means someone else has it.
        if (fs::create_directory(toPath(path), code)) {
            return path + QLatin1Char('/');
        }
        if (code) {
            if (error) {
                *error = toError(code);
            }
            return {};
        }
    }
    if (error) {
        *error = toError(std::make_error_code(std::errc::file_exists));
    }
    return {};
}

} // namespace kavrel::updater::FileOperations
