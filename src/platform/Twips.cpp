/*
 * Converts between twips and pixels, using 96 dpi for a zero or negative resolution; e.g. 1440
 * twips at 96 dpi is 96 pixels.
 */
#include "platform/Twips.h"

#include <cmath>

namespace kavrel::platform {

namespace {
    double usable(double dpi)
    {
        return dpi > 0 ? dpi : DefaultDpi;
    }
} // namespace

int TwipsToPixels(double twips, double dpi)
{
    return static_cast<int>(std::lround(twips * usable(dpi) / TwipsPerInch));
}

double PixelsToTwips(double pixels, double dpi)
{
    return pixels * TwipsPerInch / usable(dpi);
}

} // namespace kavrel::platform
