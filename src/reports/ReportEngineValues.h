#pragma once

#include <QChar>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kavrel::reports {

/// How a report item renders a value (`reportfelder.FTyp`).
enum class ValueKind : int {
    Plain = 1, // the value unchanged; nothing for Null
    FirstLine = 2, // up to the first carriage return, cut to the width
    MultiLine = 6, // wrapped into pieces of at most the width
    Number = 0, // formatted; 0 gives nothing
    Euro = 11, // formatted + " €"
    Kilogram = 18, // formatted + " kg"
    NegativePercent = 70, // "-" + formatted + "%"
};

/// A value formatted the way the layouts' `fformat` strings are written: digit
/// placeholders "0" and "#", "." for the decimal separator, "," for grouping,
/// "%" (times 100), literal text around them, an optional second section after
/// ";" for negative values; dates and times with d, m, y, h, n, s. An empty
/// format gives the shortest form. A result that rounds to zero never carries a
/// minus sign. `decimal` is the user's decimal separator.
QString FormatValue(const QVariant& value, const QString& format, QChar decimal = QLatin1Char('.'));

/// The text a `PDATA` item draws for one value (all kinds but `MultiLine`); the
/// result is what goes on paper before alignment.
QString RenderValue(
    int ftyp, const QVariant& value, const QString& format, int width, QChar decimal = QLatin1Char('.'));

/// True for the kinds that are right-aligned on a field of `width` digits.
bool IsAligned(int ftyp);

/// The pieces a multi-line item draws: `TakeLine` pieces of at most `width`
/// characters. Stops when a piece comes back empty (a width below 1, or text
/// that cannot be cut), so that no layout can make the loop run for ever.
QStringList WrapPieces(QString text, int width);

/// Colour `n` (0-15) of the standard 16-colour palette; black for other numbers.
QColor PaletteColor(int n);

} // namespace kavrel::reports
