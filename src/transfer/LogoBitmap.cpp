#include "transfer/LogoBitmap.h"

#include "platform/CodePages.h"

#include <QtEndian>

namespace kavrel::transfer {

bool LogoBitmap::isBlack(int x, int y) const
{
    const quint32 p = pixel(x, y);
    return ((p >> 16) & 0xFF) < 250 || ((p >> 8) & 0xFF) < 250 || (p & 0xFF) < 250;
}

QByteArray LogoFileBytes(const QVariant& stored)
{
    if (stored.isNull()) {
        return {};
    }
    if (stored.typeId() == QMetaType::QByteArray) {
        return stored.toByteArray();
    }
    const QString text = stored.toString();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() <= 0xFF) {
            bytes.append(char(c.unicode()));
        } else {
            bytes.append(platform::toAnsi(QString(c)).bytes);
        }
    }
    return bytes;
}

namespace {

    quint32 U32(const QByteArray& b, int at)
    {
        return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
    }
    qint32 I32(const QByteArray& b, int at)
    {
        return qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
    }
    quint16 U16(const QByteArray& b, int at)
    {
        return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
    }

    /// Value of a bit field scaled to 0-255.
    quint32 Channel(quint32 value, quint32 mask)
    {
        if (mask == 0) {
            return 0;
        }
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        const quint32 max = mask >> shift;
        return ((value & mask) >> shift) * 255 / max;
    }

    bool Fail(QString* error, const QString& reason)
    {
        if (error) {
            *error = reason;
        }
        return false;
    }

} // namespace

bool DecodeBitmap(const QByteArray& file, LogoBitmap& bitmap, QString* error)
{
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
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (width <= 0 || height <= 0 || width > 10000 || height > 10000) {
        return Fail(error, QStringLiteral("the bitmap has the size %1 x %2").arg(width).arg(height));
    }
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
    if (qint64(dataOffset) + stride * height > file.size()) {
        return Fail(error, QStringLiteral("the bitmap's pixel data are incomplete"));
    }
    bitmap.width = int(width);
    bitmap.height = int(height);
    bitmap.pixels.assign(size_t(width * height), 0xFFFFFF);
    const auto* data = reinterpret_cast<const uchar*>(file.constData()) + dataOffset;
    for (int y = 0; y < height; ++y) {
        const uchar* line = data + stride * (topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            quint32 rgb = 0;
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                const int bit = x * bpp;
                const int index = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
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
            bitmap.pixels[size_t(y) * size_t(width) + size_t(x)] = rgb;
        }
    }
    return true;
}

QByteArray LogoRaster(const LogoBitmap& bitmap)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray raster;
    raster.reserve(((bitmap.width + 3) / 4) * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; x += 4) {
            int nibble = 0;
            for (int i = 0; i < 4; ++i) {
                if (x + i < bitmap.width && bitmap.isBlack(x + i, y)) {
                    nibble |= 8 >> i;
                }
            }
            raster.append(kHex[nibble]);
        }
    }
    return raster;
}

} // namespace kavrel::transfer
