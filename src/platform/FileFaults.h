#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace kavrel::platform {

// The file operations whose failure the program must survive go through these
// functions, so that tests can make them fail for any user: folder permissions
// do not bind root, and CI runs as root.

/// Writes all of `data` to the device; -1 on failure (the device's own, or an
/// injected one).
qint64 WriteToDevice(QIODevice& device, const QByteArray& data);

/// Creates one folder (its parent must exist) with `mkdir(2)`; false with
/// `errno` set when it fails.
bool CreateFolder(const QString& path);

/// Renames `from` to `to` in one step with `rename(2)`, replacing `to`; false
/// with `errno` set when it fails.
bool ReplaceFile(const QString& from, const QString& to);

/// Creates a new empty file with `open(2)` (it must not exist yet); false with
/// `errno` set when it fails.
bool CreateNewFile(const QString& path);

/// The switches tests use. Nothing fails until one is set; `clear` resets all.
class FileFaults
{
public:
    /// The n-th `WriteToDevice` from now fails (1 = the next one); 0 for none.
    static void failWrite(int n);
    /// `CreateFolder`, `CreateNewFile` and `ReplaceFile` refuse to create anything directly in
    /// this folder (EACCES), as a read-only folder does for a normal user.
    static void refuseFolder(const QString& folder);
    static void clear();
};

} // namespace kavrel::platform
