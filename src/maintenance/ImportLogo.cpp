#include "maintenance/ImportLogo.h"

#include <QtEndian>

namespace kavrel::maintenance {

namespace {

    void put16(QByteArray& out, int at, quint16 value)
    {
        qToLittleEndian(value, out.data() + at);
    }

    void put32(QByteArray& out, int at, quint32 value)
    {
        qToLittleEndian(value, out.data() + at);
    }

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
        return 0;
    }

} // namespace

QByteArray LogoFileFromRaster(const QByteArray& raster, int width, int height)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    const int digitsPerRow = (width + 3) / 4;
    const int stride = ((width + 31) / 32) * 4;
    const int headerSize = 14 + 40 + 8;
    const int imageSize = stride * height;
    QByteArray file(headerSize + imageSize, '\0');
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, quint32(file.size()));
    put32(file, 10, quint32(headerSize));
    put32(file, 14, 40);
    put32(file, 18, quint32(width));
    put32(file, 22, quint32(height)); // bottom-up rows
    put16(file, 26, 1);
    put16(file, 28, 1);
    put32(file, 34, quint32(imageSize));
    put32(file, 38, 7874); // 200 dots per inch
    put32(file, 42, 7874);
    put32(file, 46, 2);
    // palette: index 0 black, index 1 white
    file[54 + 4] = char(0xFF);
    file[54 + 5] = char(0xFF);
    file[54 + 6] = char(0xFF);
    for (int y = 0; y < height; ++y) {
        char* row = file.data() + headerSize + (height - 1 - y) * stride;
        std::fill(row, row + stride, char(0xFF));
        for (int x = 0; x < width; ++x) {
            const int index = y * digitsPerRow + x / 4;
            const int digit = index < raster.size() ? hexValue(raster[index]) : 0;
            if (digit & (8 >> (x % 4))) {
                row[x / 8] = char(uchar(row[x / 8]) & ~(0x80 >> (x % 8)));
            }
        }
    }
    return file;
}

} // namespace kavrel::maintenance
