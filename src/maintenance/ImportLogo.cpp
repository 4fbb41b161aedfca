/*
 * Builds a stored logo file from the hex raster text of an imported logo. Each hex digit covers
 * four pixels, and each set bit becomes a black pixel on a white 1-bit image. The image then goes
 * through the same encoder a drawn logo uses.
 */
#include "maintenance/ImportLogo.h"

#include "designers/LogoData.h"

#include <QImage>

namespace kavrel::maintenance {

namespace {

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        // A character that is not a hex digit counts as 0, so its four pixels stay white.
        return 0;
    }

} // namespace

QByteArray LogoFileFromRaster(const QByteArray& raster, int width, int height)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    const int digitsPerRow = (width + 3) / 4;
    QImage picture(width, height, QImage::Format_Mono);
    picture.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    picture.fill(1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = y * digitsPerRow + x / 4;
            // If the raster is shorter than the size needs, the missing pixels stay white.
            const int digit = index < raster.size() ? hexValue(raster[index]) : 0;
            if (digit & (8 >> (x % 4))) {
                picture.setPixel(x, y, 0);
            }
        }
    }
    // The system's one logo encoder: an imported logo is stored as a drawn one is.
    return designers::EncodeLogoBitmap(picture);
}

} // namespace kavrel::maintenance
