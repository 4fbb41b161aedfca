#pragma once

#include "designers/LogoData.h"

#include <QByteArray>

namespace kavrel::transfer {

/// The raster text of a logo: per pixel row from the top, one upper-case hex
/// digit per group of four pixels (bit 3 the leftmost); pixels beyond the right
/// edge are white.
QByteArray LogoRaster(const designers::LogoBitmap& bitmap);

} // namespace kavrel::transfer
