/*
 * Turns field values into the text that report items print. FormatValue formats dates and times
 * with a letter pattern through formatDateTime, and numbers through parsePattern and formatNumber,
 * using the caller's decimal character. RenderValue chooses by field type: plain text, the first
 * line only, text wrapped by WrapPieces, or a number with an optional unit or sign added.
 * IsAligned and PaletteColor are small lookups by type and by color number.
 */
#include "reports/ReportEngineValues.h"

#include "shell/Helpers.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace kavrel::reports {

namespace {

    // Any of d, y, m, h, n or s in either case counts: "dd.mm" is a date pattern, "#,##0.00" is
    // not.
    bool isDateFormat(const QString& format)
    {
        for (const QChar c : format) {
            const QChar l = c.toLower();
            if (l == u'd' || l == u'y' || l == u'm' || l == u'h' || l == u'n' || l == u's') {
                return true;
            }
        }
        return false;
    }

    // Reads the pattern in runs of one letter, ignoring case; each run is replaced by a date or
    // time part, and anything else is copied as it stands.
    QString formatDateTime(const QDateTime& dt, const QString& format)
    {
        QString out;
        bool afterHour = false;
        for (int i = 0; i < format.size();) {
            const QChar c = format.at(i).toLower();
            int run = 1;
            while (i + run < format.size() && format.at(i + run).toLower() == c) {
                ++run;
            }
            const auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
            // Names of days and months in the language of the texts (the default locale).
            const QLocale names;
            // Three d give the short day name, four or more the long one.
            if (c == u'd' && run >= 3) {
                out += names.dayName(
                    dt.date().dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            } else if (c == u'm' && !afterHour && run >= 3) {
                out += names.monthName(
                    dt.date().month(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            } else if (c == u'd') {
                out += run >= 2 ? two(dt.date().day()) : QString::number(dt.date().day());
            } else if (c == u'y') {
                // One or two y give the last two digits of the year, three or more the full year.
                out += run >= 3 ? QString::number(dt.date().year()) : two(dt.date().year() % 100);
            } else if (c == u'm' && !afterHour) {
                out += run >= 2 ? two(dt.date().month()) : QString::number(dt.date().month());
            } else if (c == u'h') {
                out += run >= 2 ? two(dt.time().hour()) : QString::number(dt.time().hour());
                afterHour = true;
            } else if (c == u'n' || c == u'm') {
                out += run >= 2 ? two(dt.time().minute()) : QString::number(dt.time().minute());
            } else if (c == u's') {
                out += run >= 2 ? two(dt.time().second()) : QString::number(dt.time().second());
            } else {
                out += format.mid(i, run);
            }
            // A day or year run ends the time part, so in "hh:mm dd.mm" the second m run is the
            // month again.
            if (c == u'd' || c == u'y') {
                afterHour = false;
            }
            i += run;
        }
        return out;
    }

    // The text around the digits and the digit counts of one section of a number pattern.
    struct NumberPattern
    {
        QString prefix;
        QString suffix;
        int minInt = 0;
        int minFrac = 0;
        int maxFrac = 0;
        bool grouping = false;
        bool percent = false;
    };

    // The span from the first to the last "0" or "#" is the number; what comes before and after is
    // literal prefix and suffix text.
    NumberPattern parsePattern(const QString& section)
    {
        NumberPattern p;
        int first = -1;
        int last = -1;
        for (int i = 0; i < section.size(); ++i) {
            const QChar c = section.at(i);
            if (c == u'0' || c == u'#') {
                if (first < 0) {
                    first = i;
                }
                last = i;
            }
        }
        // A section without placeholders is printed as text only.
        if (first < 0) {
            p.prefix = section;
            return p;
        }
        // A decimal point right after the last placeholder belongs to the number.
        int dot = section.indexOf(u'.', first);
        // A pattern such as "0." keeps its point in the number rather than in the suffix.
        if (dot == last + 1) {
            last = dot;
        }
        p.prefix = section.left(first);
        p.suffix = section.mid(last + 1);
        bool inFraction = false;
        // A "," before the point turns on grouping, a "0" is a required digit, and a "#" only adds
        // an optional decimal: "#,##0.0#" gives 1 integer digit, 1 to 2 decimals and grouping.
        for (int i = first; i <= last; ++i) {
            const QChar c = section.at(i);
            if (c == u'.') {
                inFraction = true;
            } else if (c == u',' && !inFraction) {
                p.grouping = true;
            } else if (c == u'0') {
                inFraction ? (++p.minFrac, ++p.maxFrac) : ++p.minInt;
            } else if (c == u'#' && inFraction) {
                ++p.maxFrac;
            }
        }
        // A "%" in the literal text multiplies the value by 100.
        p.percent = p.prefix.contains(u'%') || p.suffix.contains(u'%');
        // Double quotes are dropped and a backslash makes the next character literal: "\"kg\""
        // becomes kg.
        const auto unquote = [](QString s) {
            s.remove(u'"');
            QString out;
            for (int i = 0; i < s.size(); ++i) {
                if (s.at(i) == u'\\' && i + 1 < s.size()) {
                    ++i;
                }
                out += s.at(i);
            }
            return out;
        };
        p.prefix = unquote(p.prefix);
        p.suffix = unquote(p.suffix);
        return p;
    }

    QString formatNumber(double v, const QString& format, QChar decimal)
    {
        const QStringList sections = format.split(u';');
        QString section = sections.value(0);
        bool negativeSection = false;
        // A negative value uses the second section when there is one that is not empty; its own
        // text then stands in for the minus sign.
        if (v < 0 && sections.size() > 1 && !sections.at(1).isEmpty()) {
            section = sections.at(1);
            negativeSection = true;
        }
        const NumberPattern p = parsePattern(section);
        if (p.percent) {
            v *= 100.0;
        }
        double magnitude = std::fabs(v);
        const double scale = std::pow(10.0, p.maxFrac);
        // Half away from zero, on the decimal value the user sees (0.125 -> 0.13).
        magnitude = std::round(magnitude * scale + 1e-9 * std::max(1.0, magnitude * scale)) / scale;
        QString digits = QString::number(magnitude, 'f', p.maxFrac);
        QString intPart = digits;
        QString fracPart;
        if (const int dot = digits.indexOf(u'.'); dot >= 0) {
            intPart = digits.left(dot);
            fracPart = digits.mid(dot + 1);
        }
        // Trailing zeros are cut back to the required decimals: 2.5 with "0.0#" gives "2.5", not
        // "2.50".
        while (fracPart.size() > p.minFrac && fracPart.endsWith(u'0')) {
            fracPart.chop(1);
        }
        // Without required integer digits a value below 1 loses its leading zero: 0.5 with "#.00"
        // gives ".50".
        if (intPart == QLatin1String("0") && p.minInt == 0) {
            intPart.clear();
        }
        intPart = intPart.rightJustified(p.minInt, u'0');
        if (p.grouping) {
            // The group separator is the other one of "." and ",": 1234567.5 with "#,##0.00" and
            // decimal "," gives "1.234.567,50".
            const QChar sep = decimal == u',' ? QLatin1Char('.') : QLatin1Char(',');
            for (int i = intPart.size() - 3; i > 0; i -= 3) {
                intPart.insert(i, sep);
            }
        }
        QString number = intPart;
        if (!fracPart.isEmpty()) {
            number += decimal + fracPart;
        }
        // A value that rounds to zero gets no minus: -0.004 with "0.00" gives "0.00".
        const bool zero = magnitude == 0.0;
        const bool minus = v < 0 && !zero && !negativeSection;
        return (minus ? QStringLiteral("-") : QString()) + p.prefix + number + p.suffix;
    }

    QString shortestNumber(double v, QChar decimal)
    {
        if (v == 0.0) {
            return QStringLiteral("0");
        }
        // Up to 15 significant digits with trailing zeros dropped; very large or small values come
        // out in exponent form.
        QString s = QString::number(v, 'g', 15);
        if (decimal != u'.') {
            s.replace(u'.', decimal);
        }
        return s;
    }

} // namespace

QString FormatValue(const QVariant& value, const QString& format, QChar decimal)
{
    // A null or invalid value prints nothing.
    if (value.isNull() || !value.isValid()) {
        return QString();
    }
    const int type = value.typeId();
    if (type == QMetaType::QDate || type == QMetaType::QDateTime || type == QMetaType::QTime) {
        // A date is taken at midnight, and a time is given a fixed date part so the time parts can
        // be formatted.
        QDateTime dt = type == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0))
            : type == QMetaType::QTime          ? QDateTime(QDate(1899, 12, 30), value.toTime())
                                                : value.toDateTime();
        // Without a format only the date is printed, as dd.MM.yyyy, and the time is dropped.
        return format.isEmpty() ? dt.date().toString(QStringLiteral("dd.MM.yyyy"))
                                : formatDateTime(dt, format);
    }
    bool ok = false;
    const double v = value.toDouble(&ok);
    // Text that is not a number is printed as it stands, unless it reads as yyyy-MM-dd and the
    // format has date letters.
    if (!ok) {
        const QDate d = QDate::fromString(value.toString(), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid() && isDateFormat(format)) {
            return formatDateTime(QDateTime(d, QTime(0, 0)), format);
        }
        return value.toString();
    }
    return format.isEmpty() ? shortestNumber(v, decimal) : formatNumber(v, format, decimal);
}

QString RenderValue(int ftyp, const QVariant& value, const QString& format, int width, QChar decimal)
{
    switch (ftyp) {
    case int(ValueKind::Plain):
        return value.isNull() ? QString() : value.toString();
    case int(ValueKind::FirstLine): {
        QString text = value.toString();
        // Only the text before the first CR is kept, cut to `width` characters when `width` is
        // positive.
        if (const int cr = text.indexOf(u'\r'); cr >= 0) {
            text.truncate(cr);
        }
        return width > 0 ? text.left(width) : text;
    }
    case int(ValueKind::MultiLine):
        return WrapPieces(value.toString(), width).join(u'\n');
    case int(ValueKind::Number):
    case int(ValueKind::Euro):
    case int(ValueKind::Kilogram):
    case int(ValueKind::NegativePercent): {
        // Null and zero print nothing, so a zero never shows as "0".
        if (value.isNull() || value.toDouble() == 0.0) {
            return QString();
        }
        const QString text = FormatValue(value, format, decimal);
        if (ftyp == int(ValueKind::NegativePercent)) {
            // 5 with format "0.0" prints "-5.0%".
            return QStringLiteral("-") + text + QStringLiteral("%");
        }
        if (ftyp == int(ValueKind::Euro)) {
            return text + QStringLiteral(" €");
        }
        if (ftyp == int(ValueKind::Kilogram)) {
            return text + QStringLiteral(" kg");
        }
        return text;
    }
    // Any other field type prints nothing.
    default:
        return QString();
    }
}

bool IsAligned(int ftyp)
{
    // True for exactly these four field types.
    return ftyp == 0 || ftyp == 11 || ftyp == 18 || ftyp == 70;
}

QStringList WrapPieces(QString text, int width)
{
    QStringList pieces;
    text = shell::RemoveLineBreaks(text);
    while (!text.isEmpty()) {
        // An empty piece ends the loop even when text remains.
        const QString piece = shell::TakeLine(text, width);
        if (piece.isEmpty()) {
            break;
        }
        pieces.append(piece);
    }
    return pieces;
}

QColor PaletteColor(int n)
{
    static const QRgb palette[16] = { 0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
        0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF };
    // Numbers outside the 16-entry table print black.
    if (n < 0 || n > 15) {
        return Qt::black;
    }
    return QColor::fromRgb(palette[n]);
}

} // namespace kavrel::reports
