#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <vector>

namespace kavrel::transfer {

/// A decoded Windows bitmap: its pixels as 0xRRGGBB, rows from the top.
struct LogoBitmap
{
    int width = 0;
    int height = 0;
    std::vector<quint32> pixels;

    quint32 pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    /// A pixel prints when any of its colour components is below 250.
    bool isBlack(int x, int y) const;
};

/// The bytes of a stored logo (`D20`.`f4`): a binary value as it is, a text one
/// character per byte (Latin-1, or Windows-1252 for the characters beyond it).
QByteArray LogoFileBytes(const QVariant& stored);

/// Decodes an uncompressed Windows bitmap file (1, 4, 8, 16, 24 or 32 bits per
/// pixel, bottom-up or top-down). Returns false and a reason when it cannot.
bool DecodeBitmap(const QByteArray& file, LogoBitmap& bitmap, QString* error);

/// The raster text of a logo: per pixel row from the top, one upper-case hex
/// digit per group of four pixels (bit 3 the leftmost); pixels beyond the right
/// edge are white.
QByteArray LogoRaster(const LogoBitmap& bitmap);

} // namespace kavrel::transfer
