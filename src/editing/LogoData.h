#pragma once

#include "datastore/Database.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kavrel::editing {

/// What the check of a logo bitmap found. The first four keep their stored
/// status numbers; the last two are files that cannot be read as a bitmap.
enum class LogoStatus : int {
    NotBlackAndWhite = 0,
    Acceptable = 1,
    WidthNotMultipleOf8 = 2,
    HeightNotMultipleOf8 = 3,
    TooWide = 4,
    NotABitmap = -1, // no "BM" file header
    CutShort = -2, // shorter than its headers and pixel rows
};

struct LogoCheck
{
    LogoStatus status = LogoStatus::NotABitmap;
    int width = 0;
    int height = 0;
};

/// Checks the bytes of a bitmap file: the width above 832 dots first, then the
/// height, the width and the bit depth (1 bit per pixel); a file that is no
/// bitmap or ends before its pixel rows is refused before any of these.
LogoCheck CheckLogoBytes(const QByteArray& file);

/// `CheckLogoBitmap`: status ";" width ";" height of a file; "" when the file
/// cannot be opened, is no bitmap or is cut short.
QString CheckLogoBitmap(const QString& path);

/// The text number of the message for a refused logo (0 for an acceptable one).
int LogoStatusText(LogoStatus status);

/// The bytes of a stored logo (`D20`.`f4`): binary as it is, text one character per byte.
QByteArray StoredLogoBytes(const QVariant& stored);

/// Stores a logo file in the logo record `number` at once: "f4" the file's bytes,
/// "f5" width, "f6" height, and, when `fileName` is given, "f3" that name.
/// False when there is no such record. Throws DbException.
bool StoreLogo(datastore::Database& data, qint64 number, const QByteArray& file, int width, int height,
    const QString& fileName = {});
/// The stored logo of record `number` (empty when none). Throws DbException.
QByteArray ReadStoredLogo(datastore::Database& data, qint64 number);

/// The desktop's image editor for bitmap files: `KAVREL_IMAGE_EDITOR` when set,
/// else the first of the usual paint programs that is installed. Empty when none.
QStringList ImageEditorCommand();

} // namespace kavrel::editing
