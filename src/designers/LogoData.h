#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace kavrel::datastore {
class Database;
}

/// The logo data of the whole system: how a logo is kept in `D20`.`f4` (the
/// bytes of a Windows bitmap file), which bitmaps a scale takes, and the one
/// decoder and the one 1-bit encoder that the designers, the record editor, the
/// transfer and the import share.
namespace kavrel::designers {

inline constexpr int MaxLogoWidth = 832;
inline constexpr int MaxLogoHeight = 800;

/// What the check of a logo bitmap found. The first five keep their stored
/// status numbers; the negative ones are files that cannot be read as a bitmap.
enum class LogoStatus : int {
    NotBlackAndWhite = 0,
    Acceptable = 1,
    WidthNotMultipleOf8 = 2,
    HeightNotMultipleOf8 = 3,
    TooWide = 4,
    TooHigh = 5, // more rows than a label can hold
    NotABitmap = -1, // no "BM" file header
    CutShort = -2, // shorter than its headers and pixel rows
};

struct LogoCheck
{
    LogoStatus status = LogoStatus::NotABitmap;
    int width = 0;
    int height = 0;
};

/// Checks the bytes of a bitmap file: the width above 832 dots first, then more
/// than 800 rows, the height, the width and the bit depth (1 bit per pixel). A
/// top-down file (negative height) counts its rows as they are. A file that is no
/// bitmap or ends before its pixel rows is refused before any of these.
LogoCheck CheckLogoBytes(const QByteArray& file);

/// `CheckLogoBitmap`: status ";" width ";" height of a file; "" when the file
/// cannot be opened, is no bitmap or is cut short.
QString CheckLogoBitmap(const QString& path);

/// The text number of the message for a refused logo (0 for an acceptable one).
int LogoStatusText(LogoStatus status);

/// The bytes of a stored logo (`D20`.`f4`): a binary value as it is; a text one
/// character per byte in the ANSI code page (Latin-1, Windows-1252 beyond it).
QByteArray StoredLogoBytes(const QVariant& stored);

/// A decoded bitmap: its pixels as 0xRRGGBB, rows from the top.
struct LogoBitmap
{
    int width = 0;
    int height = 0;
    std::vector<quint32> pixels;

    quint32 pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    /// A pixel prints when any of its colour components is below 250.
    bool isBlack(int x, int y) const { return IsBlack(pixel(x, y)); }
    static bool IsBlack(quint32 rgb)
    {
        return ((rgb >> 16) & 0xFF) < 250 || ((rgb >> 8) & 0xFF) < 250 || (rgb & 0xFF) < 250;
    }
};

/// Decodes an uncompressed Windows bitmap file (1, 4, 8, 16, 24 or 32 bits per
/// pixel, bottom-up or top-down, up to 4096 dots each way). Returns false and a
/// reason when it cannot.
bool DecodeBitmap(const QByteArray& file, LogoBitmap& bitmap, QString* error = nullptr);

/// The picture of a bitmap file through `DecodeBitmap`; a null image when it
/// cannot be decoded.
QImage LogoImage(const QByteArray& file);

/// `Convert2BW`: a true 1-bit picture (Format_Mono, colour 0 black, 1 white) of
/// the same size; a pixel becomes black when any colour component is below 250.
QImage Convert2BW(const QImage& picture);

/// The threshold a picture from outside is converted with until the user moves
/// it: light backgrounds (paper, anti-aliased edges) stay white.
inline constexpr int DefaultLogoThreshold = 128;

/// The picture of any file Qt reads (BMP, PNG, JPEG, GIF, SVG ...), transparent
/// parts on white, made to fit a logo: scaled down to 832 x 800 dots at most and
/// widened and heightened with white to multiples of 8. Null when unreadable.
QImage LogoSourcePicture(const QByteArray& file);

/// A 1-bit picture as `Convert2BW` makes it with a chosen threshold: a pixel
/// with any colour component below `threshold` becomes black, the others stay
/// white as the scale prints them. With `dither` the grey value is spread by
/// error diffusion (Floyd-Steinberg) around the same threshold instead.
QImage ConvertToLogo(const QImage& picture, int threshold, bool dither);

/// The bytes of a 1-bit Windows bitmap file of the picture, as a logo is stored:
/// bottom-up rows, a two-colour palette (black, white), pixels black as in
/// `Convert2BW`. Empty for a null picture.
QByteArray EncodeLogoBitmap(const QImage& picture);

/// Highest logo number a scale model takes: 40, 100 for model 3, 0 for an unknown model.
int HighestLogo(int scaleModel);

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

} // namespace kavrel::designers
