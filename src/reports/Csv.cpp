/*
 * Formats CSV fields and lines for a spreadsheet of a given locale. The separator is derived from
 * the decimal character, text is quoted and guarded against formula starts, and numbers and dates
 * are formatted per value type.
 */
#include "reports/Csv.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace kavrel::reports {

// For example, a decimal comma gives ';' so that "3,50" stays one field. Every other decimal
// character gives ','.
QChar CsvSeparator(QChar decimal)
{
    return decimal == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
}

// The apostrophe is added before quoting, so "=A1;x" with ';' becomes "\"'=A1;x\"". Quotes inside
// the text are doubled.
QString CsvText(const QString& text, QChar separator)
{
    QString t = text;
    if (!t.isEmpty()
        && (t.at(0) == u'=' || t.at(0) == u'+' || t.at(0) == u'-' || t.at(0) == u'@' || t.at(0) == u'\t'
            || t.at(0) == u'\r')) {
        t.prepend(u'\'');
    }
    if (t.contains(separator) || t.contains(u'"') || t.contains(u'\n') || t.contains(u'\r')) {
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        t = u'"' + t + u'"';
    }
    return t;
}

// Numbers never pass through `CsvText`. With 2 decimals, -0.001 first gives "-0.00", which reads
// as zero and loses its sign to become "0.00", and then has its '.' replaced by `decimal`. Integer
// types ignore `decimals`, and a date-time keeps only its date.
QString CsvValue(
    const QVariant& value, QChar decimal, QChar separator, int decimals, const QString& dateFormat)
{
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        QString n = decimals >= 0 ? QString::number(value.toDouble(), 'f', decimals)
                                  : QString::number(value.toDouble(), 'g', 15);
        if (n == QLatin1String("-0") || (n.startsWith(u'-') && n.toDouble() == 0)) {
            n.remove(0, 1);
        }
        return n.replace(u'.', decimal);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::QDate:
        return QLocale().toString(value.toDate(), dateFormat);
    case QMetaType::QDateTime:
        return QLocale().toString(value.toDateTime().date(), dateFormat);
    default:
        return CsvText(value.toString(), separator);
    }
}

// Every line ends in CR LF, and no trailing separator is added.
QString CsvLine(const QStringList& fields, QChar separator)
{
    return fields.join(separator) + QStringLiteral("\r\n");
}

} // namespace kavrel::reports
