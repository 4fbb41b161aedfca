#pragma once

#include <QByteArray>

namespace kavrel::maintenance {

/// The bitmap file of an imported logo from its raster text (one hex digit per
/// four pixels, bit 3 the leftmost, rows from the top, ceil(width / 4) digits a
/// row): a 1-bit Windows bitmap, white background, black set pixels. The one
/// place the import turns raster data into a stored logo file.
QByteArray LogoFileFromRaster(const QByteArray& raster, int width, int height);

} // namespace kavrel::maintenance
