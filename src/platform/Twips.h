#pragma once

namespace kavrel::platform {

/// Window and report geometry is kept in twips, 1/1440 inch.
inline constexpr int TwipsPerInch = 1440;
/// The logical resolution to assume when there is no screen.
inline constexpr double DefaultDpi = 96.0;

/// Twips to whole pixels at the given logical resolution (rounded to nearest).
int TwipsToPixels(double twips, double dpi = DefaultDpi);
/// Pixels to twips at the given logical resolution.
double PixelsToTwips(double pixels, double dpi = DefaultDpi);

} // namespace kavrel::platform
