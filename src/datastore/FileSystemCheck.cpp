/*
 * Reports whether a path lies on a network file system. NetworkFileSystem climbs to the nearest
 * existing folder, asks statfs for its file system type and passes that number to
 * NetworkFileSystemName, which maps known type numbers to display names.
 */
#include "datastore/FileSystemCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/vfs.h>

namespace kavrel::datastore {

// The cast to quint32 keeps only the low 32 bits, so a value that statfs reports as a signed or
// wider number still equals the unsigned constants below.
QString NetworkFileSystemName(qint64 type)
{
    switch (quint32(type)) {
    case 0x6969u:
        return QStringLiteral("NFS");
    case 0x517Bu: // smbfs
    case 0xFF534D42u: // cifs
    case 0xFE534D42u: // smb2
        return QStringLiteral("SMB/CIFS");
    case 0x564C: // ncpfs
        return QStringLiteral("NCP");
    case 0x73757245u: // coda
        return QStringLiteral("Coda");
    case 0x6B414653u: // afs
    case 0x5346414Fu:
        return QStringLiteral("AFS");
    case 0x19830326u:
        return QStringLiteral("FhGFS");
    case 0x47504653u:
        return QStringLiteral("GPFS");
    case 0x00C36400u:
        return QStringLiteral("Ceph");
    default:
        return {};
    }
}

QString NetworkFileSystem(const QString& path)
{
    // the nearest folder that exists: a database file may not be there yet
    QFileInfo fi(path);
    QString probe = fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath();
    // Stops at the first existing ancestor, at the root or on an empty path.
    while (!probe.isEmpty() && !QFileInfo::exists(probe) && probe != QDir::rootPath())
        probe = QFileInfo(probe).absolutePath();
    struct statfs fs
    {
    };
    // A failed statfs call gives an empty result, which callers cannot tell apart from a local
    // file system.
    if (::statfs(QFile::encodeName(probe).constData(), &fs) != 0)
        return {};
    return NetworkFileSystemName(qint64(fs.f_type));
}

} // namespace kavrel::datastore
