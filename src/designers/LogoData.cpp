/*
 * Checks, decodes, converts and stores the Windows bitmaps used as label logos. CheckLogoBytes
 * reads only the headers to judge whether a file can serve as a logo. DecodeBitmap reads the
 * pixels of uncompressed or bit-field bitmaps into 0xRRGGBB values, which LogoImage turns into a
 * QImage for display. Other pictures go through LogoSourcePicture, which pads them to multiples of
 * 8, and then through ConvertToLogo or Convert2BW into a two-colour image that EncodeLogoBitmap
 * writes as a 1-bit bitmap. StoreLogo and ReadStoredLogo move such files in and out of an existing
 * D20 record.
 */
#include "designers/LogoData.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "platform/CodePages.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtEndian>

namespace kavrel::designers {

using datastore::RecordsetType;

namespace {

    // Upper bound on each side that DecodeBitmap accepts, which keeps the pixel vector it
    // allocates at most 4096 × 4096 entries.
    constexpr int MaxDecodedSide = 4096;

    // Little-endian readers of header fields; each caller tests the file size before reading at
    // `at`.
    quint32 U32(const QByteArray& b, qint64 at)
    {
        return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
    }
    qint32 I32(const QByteArray& b, qint64 at)
    {
        return qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
    }
    quint16 U16(const QByteArray& b, qint64 at)
    {
        return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
    }

    /// Value of a bit field scaled to 0-255.
    quint32 Channel(quint32 value, quint32 mask)
    {
        // A zero mask would make the shift search below never end, so that channel reads as 0.
        if (mask == 0) {
            return 0;
        }
        // The shift is the position of the mask's lowest set bit, and the field is then scaled to
        // 0-255. With mask 0x7C00 the shift is 10 and max is 31, so a field value of 16 gives 16 ×
        // 255 / 31 = 131, and 31 gives 255.
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        const quint32 max = mask >> shift;
        return ((value & mask) >> shift) * 255 / max;
    }

    // Stores the reason only when the caller asked for one and always returns false, so call sites
    // can return the result directly.
    bool Fail(QString* error, const QString& reason)
    {
        if (error) {
            *error = reason;
        }
        return false;
    }

    // Little-endian writers into a buffer already sized to hold the field.
    void Put16(QByteArray& b, int at, quint32 v)
    {
        qToLittleEndian<quint16>(quint16(v), reinterpret_cast<uchar*>(b.data()) + at);
    }
    void Put32(QByteArray& b, int at, quint32 v)
    {
        qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(b.data()) + at);
    }

} // namespace

LogoCheck CheckLogoBytes(const QByteArray& file)
{
    LogoCheck check;
    if (file.size() < 2 || file.at(0) != 'B' || file.at(1) != 'M') {
        check.status = LogoStatus::NotABitmap;
        return check;
    }
    // file header (14 bytes) and at least the core of an information header
    if (file.size() < 30) {
        check.status = LogoStatus::CutShort;
        return check;
    }
    // Offsets 10 and 14 hold the pixel data offset and the information header's size. A 12-byte
    // information header is the core form, with 16-bit width and height.
    const quint32 infoSize = U32(file, 14);
    const quint32 pixelOffset = U32(file, 10);
    qint64 width = 0;
    qint64 rows = 0;
    int bitsPerPixel = 0;
    if (infoSize == 12) {
        width = U16(file, 18);
        rows = U16(file, 20);
        bitsPerPixel = U16(file, 24);
    } else {
        // A top-down bitmap keeps its height negative: count its rows, not 65,536 minus them.
        width = I32(file, 18);
        const qint64 rawHeight = I32(file, 22);
        rows = rawHeight < 0 ? -rawHeight : rawHeight;
        bitsPerPixel = U16(file, 28);
    }
    // A negative width cannot be a bitmap. Width and height are capped to int for the result.
    if (width < 0) {
        check.status = LogoStatus::NotABitmap;
        return check;
    }
    check.width = int(qMin<qint64>(width, INT_MAX));
    check.height = int(qMin<qint64>(rows, INT_MAX));

    // the headers and every pixel row must be there before the picture is judged
    const qint64 stride = ((width * bitsPerPixel + 31) / 32) * 4;
    // Each row is padded to a multiple of 4 bytes. For example, 100 pixels at 1 bit take (100 +
    // 31) / 32 × 4 = 16 bytes, so 64 rows need 1024 bytes after the pixel offset.
    if (infoSize < 12 || file.size() < qint64(14 + infoSize) || pixelOffset < 14 + infoSize
        || qint64(file.size()) < qint64(pixelOffset) + stride * rows) {
        check.status = LogoStatus::CutShort;
        return check;
    }

    // Only the first failing rule is reported, in this order: width, height, height divisible by
    // 8, width divisible by 8, then one bit per pixel. A wide colour picture is therefore reported
    // as too wide, not as coloured.
    if (check.width > MaxLogoWidth) {
        check.status = LogoStatus::TooWide;
    } else if (check.height > MaxLogoHeight) {
        check.status = LogoStatus::TooHigh;
    } else if (check.height % 8 != 0) {
        check.status = LogoStatus::HeightNotMultipleOf8;
    } else if (check.width % 8 != 0) {
        check.status = LogoStatus::WidthNotMultipleOf8;
    } else if (bitsPerPixel == 1) {
        check.status = LogoStatus::Acceptable;
    } else {
        check.status = LogoStatus::NotBlackAndWhite;
    }
    return check;
}

QString CheckLogoBitmap(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const LogoCheck check = CheckLogoBytes(file.readAll());
    // An unopenable file and a status with a negative value both give an empty string; otherwise
    // the text is the status number, width and height separated by semicolons.
    if (int(check.status) < 0) {
        return QString();
    }
    return QStringLiteral("%1;%2;%3").arg(int(check.status)).arg(check.width).arg(check.height);
}

int LogoStatusText(LogoStatus status)
{
    // Maps a status to a fixed message number. NotABitmap, CutShort and any value outside the
    // listed cases all give the same number.
    switch (status) {
    case LogoStatus::Acceptable:
        return 0;
    case LogoStatus::NotBlackAndWhite:
        return 2298;
    case LogoStatus::WidthNotMultipleOf8:
        return 1127;
    case LogoStatus::HeightNotMultipleOf8:
        return 1125;
    case LogoStatus::TooWide:
        return 1126;
    case LogoStatus::TooHigh:
        return 4750;
    case LogoStatus::NotABitmap:
    case LogoStatus::CutShort:
        return 4987;
    }
    return 4987;
}

QByteArray StoredLogoBytes(const QVariant& stored)
{
    // A Null or invalid value gives empty bytes. A byte array is returned as stored; anything else
    // is read as text and turned back into bytes by platform::bytesOfText.
    if (stored.isNull() || !stored.isValid()) {
        return {};
    }
    if (stored.typeId() == QMetaType::QByteArray) {
        return stored.toByteArray();
    }
    return platform::bytesOfText(stored.toString());
}

bool DecodeBitmap(const QByteArray& file, LogoBitmap& bitmap, QString* error)
{
    // 26 bytes cover the file header and a core header, the smallest form read below.
    if (file.size() < 26 || !file.startsWith("BM")) {
        return Fail(error, QStringLiteral("the stored picture is no Windows bitmap"));
    }
    const quint32 dataOffset = U32(file, 10);
    const quint32 headerSize = U32(file, 14);
    qint64 width = 0;
    qint64 height = 0;
    int bpp = 0;
    quint32 compression = 0;
    quint32 colorsUsed = 0;
    // Palette entries take 4 bytes (blue, green, red, spare) after a 40-byte or larger header and
    // 3 bytes after a core header.
    int paletteEntry = 4;
    if (headerSize == 12) {
        width = U16(file, 18);
        height = U16(file, 20);
        bpp = U16(file, 24);
        paletteEntry = 3;
    } else if (headerSize >= 40 && file.size() >= 14 + 40) {
        width = I32(file, 18);
        height = I32(file, 22);
        bpp = U16(file, 28);
        compression = U32(file, 30);
        colorsUsed = U32(file, 46);
    } else {
        return Fail(error, QStringLiteral("the bitmap header is not readable"));
    }
    // A negative height marks rows stored top first; the sign is removed and kept in topDown for
    // the row order below.
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (width <= 0 || height <= 0 || width > MaxDecodedSide || height > MaxDecodedSide) {
        return Fail(error, QStringLiteral("the bitmap has the size %1 x %2").arg(width).arg(height));
    }
    // Default bit fields are 8 bits per channel for 24 and 32 bits and 5-5-5 for 16 bits, used
    // unless compression 3 supplies its own masks.
    quint32 masks[3] = { 0xFF0000, 0xFF00, 0xFF };
    if (bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    if (compression == 3 && (bpp == 16 || bpp == 32)) {
        const int at = 14 + 40; // after the 40-byte header, or inside a larger one
        if (file.size() < at + 12) {
            return Fail(error, QStringLiteral("the bitmap's colour masks are missing"));
        }
        masks[0] = U32(file, at);
        masks[1] = U32(file, at + 4);
        masks[2] = U32(file, at + 8);
    } else if (compression != 0) {
        return Fail(error, QStringLiteral("compressed bitmaps are not supported"));
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return Fail(error, QStringLiteral("%1 bits per pixel are not supported").arg(bpp));
    }
    std::vector<quint32> palette;
    if (bpp <= 8) {
        // A colour count of 0 means the full palette for the depth: 2, 16 or 256 entries. A count
        // above 256, or a palette running past the file's end, is refused.
        const quint32 count = colorsUsed ? colorsUsed : (1u << bpp);
        const qint64 at = 14 + qint64(headerSize);
        if (count > 256 || at + qint64(count) * paletteEntry > file.size()) {
            return Fail(error, QStringLiteral("the bitmap's palette is incomplete"));
        }
        for (quint32 i = 0; i < count; ++i) {
            const auto* p = reinterpret_cast<const uchar*>(file.constData()) + at + i * paletteEntry;
            palette.push_back((quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0]);
        }
    }
    const qint64 stride = ((width * bpp + 31) / 32) * 4;
    // Every padded row must lie inside the file before any pixel is read.
    if (qint64(dataOffset) + stride * height > file.size()) {
        return Fail(error, QStringLiteral("the bitmap's pixel data are incomplete"));
    }
    bitmap.width = int(width);
    bitmap.height = int(height);
    // Output rows run top first whatever the file's order, as 0xRRGGBB values, and start white.
    bitmap.pixels.assign(size_t(width * height), 0xFFFFFF);
    const auto* data = reinterpret_cast<const uchar*>(file.constData()) + dataOffset;
    for (int y = 0; y < height; ++y) {
        // Bottom-up files store the picture's last row first, so output row y reads file row
        // height - 1 - y.
        const uchar* line = data + stride * (topDown ? y : height - 1 - y);
        quint32* out = bitmap.pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            quint32 rgb = 0;
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                const int bit = x * bpp;
                // Indexed pixels are packed from the high bit. At 4 bits, x = 3 gives bit 12, byte
                // 1 and shift 8 - 4 - 4 = 0, so the low nibble is read.
                const int index = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
                // An index beyond a short palette, one where colorsUsed is below what the depth
                // allows, stops decoding with an error.
                if (size_t(index) >= palette.size()) {
                    return Fail(error, QStringLiteral("a pixel names a colour the palette lacks"));
                }
                rgb = palette[size_t(index)];
                break;
            }
            case 16: {
                const quint32 v = quint32(line[x * 2]) | (quint32(line[x * 2 + 1]) << 8);
                rgb = (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
                break;
            }
            case 24:
                // 24-bit pixels are stored in the order blue, green, red.
                rgb = (quint32(line[x * 3 + 2]) << 16) | (quint32(line[x * 3 + 1]) << 8) | line[x * 3];
                break;
            case 32: {
                const quint32 v = qFromLittleEndian<quint32>(line + x * 4);
                rgb = compression == 3
                    ? (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2])
                    : (v & 0xFFFFFF);
                break;
            }
            }
            out[x] = rgb;
        }
    }
    return true;
}

QImage LogoImage(const QByteArray& file)
{
    LogoBitmap bitmap;
    // Any decoding failure gives a null QImage; the reason is not passed on.
    if (!DecodeBitmap(file, bitmap)) {
        return {};
    }
    QImage image(bitmap.width, bitmap.height, QImage::Format_RGB32);
    for (int y = 0; y < bitmap.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const quint32* in = bitmap.pixels.data() + size_t(y) * size_t(bitmap.width);
        for (int x = 0; x < bitmap.width; ++x) {
            // Adds full opacity to each decoded colour.
            line[x] = 0xFF000000u | in[x];
        }
    }
    return image;
}

QImage Convert2BW(const QImage& picture)
{
    if (picture.isNull()) {
        return {};
    }
    // 32-bit pictures are used as they are. The alpha byte is masked off below, so transparency
    // plays no part.
    const QImage rgb = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
        ? picture
        : picture.convertToFormat(QImage::Format_RGB32);
    QImage mono(rgb.width(), rgb.height(), QImage::Format_Mono);
    // Index 0 is black and index 1 is white, matching the palette EncodeLogoBitmap writes, so a
    // set bit is white.
    mono.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    const int width = rgb.width();
    const int bytesPerRow = (width + 7) / 8;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = mono.scanLine(y);
        // 0 bits are black: start white and clear the printing pixels
        std::fill(out, out + bytesPerRow, uchar(0xFF));
        for (int x = 0; x < width; ++x) {
            if (LogoBitmap::IsBlack(in[x] & 0xFFFFFF)) {
                // Bits run from the high bit: pixel 10 is bit 0x20 of byte 1.
                out[x >> 3] &= uchar(~(0x80 >> (x & 7)));
            }
        }
    }
    return mono;
}

QImage LogoSourcePicture(const QByteArray& file)
{
    QImage read = QImage::fromData(file);
    if (read.isNull()) {
        return {};
    }
    // Only pictures larger than the logo limits are shrunk, keeping their proportions; smaller
    // ones keep their size.
    if (read.width() > MaxLogoWidth || read.height() > MaxLogoHeight) {
        read = read.scaled(MaxLogoWidth, MaxLogoHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const auto up8 = [](int n) { return (n + 7) / 8 * 8; };
    // The canvas is rounded up to multiples of 8, as CheckLogoBytes requires. For example, 300 ×
    // 130 becomes 304 × 136, and the added strip on the right and bottom is white.
    QImage canvas(up8(read.width()), up8(read.height()), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, read);
    painter.end();
    return canvas;
}

QImage ConvertToLogo(const QImage& picture, int threshold, bool dither)
{
    if (picture.isNull()) {
        return {};
    }
    // Threshold 250 without dithering is taken as the plain conversion done by Convert2BW.
    if (!dither && threshold == 250) {
        return Convert2BW(picture);
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    QImage mono(width, rgb.height(), QImage::Format_Mono);
    mono.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    // error rows of the diffusion: this row and the next, one spare cell each side
    std::vector<int> here(size_t(width) + 2, 0);
    std::vector<int> next(size_t(width) + 2, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = mono.scanLine(y);
        std::fill(out, out + (width + 7) / 8, uchar(0xFF));
        // The next row's errors are cleared before this row adds to them; after the swap below
        // they become the current row's errors.
        std::fill(next.begin(), next.end(), 0);
        for (int x = 0; x < width; ++x) {
            const QRgb c = in[x];
            bool black = false;
            if (dither) {
                // Errors are stored times 7, 3, 5 or 1 and divided by 16 when read, so an error of
                // 100 adds 700 to the right neighbour and raises its grey value by 43. Index x + 1
                // holds pixel x, and the spare cells take the spill past either edge.
                const int value = qGray(c) + here[size_t(x) + 1] / 16;
                black = value < threshold;
                const int error = value - (black ? 0 : 255);
                here[size_t(x) + 2] += error * 7;
                next[size_t(x)] += error * 3;
                next[size_t(x) + 1] += error * 5;
                next[size_t(x) + 2] += error;
            } else {
                // Without dithering, a pixel prints when any one channel is below the threshold,
                // so a strong colour prints black even when it is light overall.
                black = qRed(c) < threshold || qGreen(c) < threshold || qBlue(c) < threshold;
            }
            if (black) {
                out[x >> 3] &= uchar(~(0x80 >> (x & 7)));
            }
        }
        here.swap(next);
    }
    return mono;
}

QByteArray EncodeLogoBitmap(const QImage& picture)
{
    if (picture.isNull()) {
        return {};
    }
    // A two-colour image with black at index 0 and white at index 1 is copied bit for bit; any
    // other image first goes through Convert2BW.
    const bool alreadyMono = picture.format() == QImage::Format_Mono && picture.colorCount() == 2
        && picture.color(0) == qRgb(0, 0, 0) && picture.color(1) == qRgb(255, 255, 255);
    const QImage mono = alreadyMono ? picture : Convert2BW(picture);
    const int width = mono.width();
    const int height = mono.height();
    const int stride = ((width + 31) / 32) * 4;
    const int bytesPerRow = (width + 7) / 8;
    // Pixel data start after the 14-byte file header, the 40-byte information header and two
    // 4-byte palette entries, at byte 62.
    constexpr int offset = 14 + 40 + 8;
    // The buffer starts zeroed, so every byte not written, including row padding and reserved
    // fields, stays 0.
    QByteArray file(offset + stride * height, char(0));
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, quint32(file.size()));
    Put32(file, 10, offset);
    Put32(file, 14, 40);
    Put32(file, 18, quint32(width));
    // A positive height declares bottom-up rows, which is why the rows are written in reverse
    // below. Compression at offset 30 stays 0.
    Put32(file, 22, quint32(height));
    Put16(file, 26, 1);
    Put16(file, 28, 1);
    Put32(file, 34, quint32(stride * height));
    Put32(file, 38, 3780); // 96 dots per inch
    Put32(file, 42, 3780);
    // Both colour counts are 2, matching the two palette entries.
    Put32(file, 46, 2);
    Put32(file, 50, 2);
    Put32(file, 54, 0x000000); // colour 0 black
    Put32(file, 58, 0xFFFFFF); // colour 1 white
    // Mask of the bits in the last byte that belong to the picture. Width 100 leaves 4 pixels, (8
    // - 4) % 8 = 4, so the mask is 0xF0; a width divisible by 8 gives 0xFF.
    const uchar lastMask = uchar(0xFF << ((8 - width % 8) % 8));
    for (int y = 0; y < height; ++y) {
        const uchar* in = mono.constScanLine(y);
        auto* out = reinterpret_cast<uchar*>(file.data()) + offset + qint64(height - 1 - y) * stride;
        std::copy(in, in + bytesPerRow, out);
        // bits beyond the right edge stay 0, as every writer leaves them
        out[bytesPerRow - 1] &= lastMask;
    }
    return file;
}

int HighestLogo(int scaleModel)
{
    // Models 1, 2 and 4 share one value and model 3 has another; every other model gives 0.
    switch (scaleModel) {
    case 1:
    case 2:
    case 4:
        return 40;
    case 3:
        return 100;
    default:
        return 0;
    }
}

bool StoreLogo(datastore::Database& data, qint64 number, const QByteArray& file, int width, int height,
    const QString& fileName)
{
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Dynaset, { number });
    // Only an existing D20 record is updated; none is created, and false reports that the number
    // has no record.
    if (rs->eof()) {
        return false;
    }
    rs->edit();
    // A null file name leaves the stored name in place; an empty but non-null one overwrites it.
    if (!fileName.isNull()) {
        rs->setValue(QStringLiteral("f3"), fileName);
    }
    rs->setValue(QStringLiteral("f4"), file);
    rs->setValue(QStringLiteral("f5"), width);
    rs->setValue(QStringLiteral("f6"), height);
    rs->update();
    return true;
}

QByteArray ReadStoredLogo(datastore::Database& data, qint64 number)
{
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Snapshot, { number });
    // A missing record gives empty bytes, the same result as a record with a Null picture.
    if (rs->eof()) {
        return {};
    }
    return StoredLogoBytes(rs->value(QStringLiteral("f4")));
}

QStringList ImageEditorCommand()
{
    const QString configured
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("KAVREL_IMAGE_EDITOR"));
    // A non-blank environment setting wins and is split like a shell command line, so it may carry
    // arguments.
    if (!configured.trimmed().isEmpty()) {
        return QProcess::splitCommand(configured);
    }
    // Otherwise the first of these programs found on the search path is used, in this order; an
    // empty list means none was found.
    for (const char* program : { "kolourpaint", "pinta", "mtpaint", "gimp", "drawing", "krita" }) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(program));
        if (!path.isEmpty()) {
            return { path };
        }
    }
    return {};
}

} // namespace kavrel::designers
