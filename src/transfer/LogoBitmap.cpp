/*
 * Packs a logo's pixels four to a hex digit, row by row, so each row takes (width + 3) / 4 digits.
 * A 10-dot row whose last two pixels are black ends in "C". The reserve matches the result's size
 * exactly.
 */
#include "transfer/LogoBitmap.h"

namespace kavrel::transfer {

QByteArray LogoRaster(const designers::LogoBitmap& bitmap)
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
