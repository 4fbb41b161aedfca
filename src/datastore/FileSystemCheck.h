#pragma once

#include <QString>

namespace kavrel::datastore {

/// The network file system a folder lies on ("NFS", "SMB/CIFS", ...), empty for a
/// local one or when it cannot be told. Locks of the embedded engine are not
/// reliable there, so a shared data folder on one deserves the server.
QString NetworkFileSystem(const QString& path);
/// The same for a file system type number as statfs reports it.
QString NetworkFileSystemName(qint64 type);

} // namespace kavrel::datastore
