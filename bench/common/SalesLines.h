#pragma once

// Received sales lines in the shape the scales send them, for the intake benchmarks.

#include <QString>

namespace kavrel::bench {

inline QString Digits(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

/// One article part of a receipt line.
inline QString Article(int number, int amount)
{
    return Digits(number, 6) + Digits(1250, 6) + QLatin1Char('0') + Digits(amount, 9) + Digits(amount, 7)
        + Digits(0, 1) + Digits(700, 4) + Digits(0, 2);
}

/// A receipt line: line `sequence` of receipt `receipt`, sold on a day of March 2024.
inline QString LY(int receipt, int sequence, int day)
{
    return QStringLiteral("00LY00A") + Digits(receipt % 1000000, 6) + Digits(42, 5) + Digits(3, 2)
        + Digits(sequence, 2) + QLatin1Char('0') + Digits(1000, 9) + Digits(1 + receipt % 8, 5) + Digits(0, 2)
        + QStringLiteral("00000") + Article(1 + receipt % 20, 500) + QStringLiteral("00")
        + Article(2 + receipt % 11, 500) + QStringLiteral("00") + QStringLiteral("0907")
        + Digits(1 + day % 28, 2) + QStringLiteral("0324");
}

} // namespace kavrel::bench
