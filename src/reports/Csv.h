#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kavrel::reports {

/// The field separator of a CSV file for a locale: ";" where the decimal character is a
/// comma (so numbers keep their comma), "," elsewhere.
QChar CsvSeparator(QChar decimal);

/// One text field: quoted when it holds the separator, a quote or a line break; a text a
/// spreadsheet would run as a formula (leading "=", "+", "-", "@", TAB or CR) gets a leading "'".
QString CsvText(const QString& text, QChar separator);

/// One value: numbers with `decimals` places (-1: as they are) and the decimal character,
/// dates as `dateFormat`, everything else as text (`CsvText`). Null is an empty field.
QString CsvValue(const QVariant& value, QChar decimal, QChar separator, int decimals = -1,
    const QString& dateFormat = QStringLiteral("dd.MM.yyyy"));

/// Fields joined by the separator, ended by CR LF.
QString CsvLine(const QStringList& fields, QChar separator);

} // namespace kavrel::reports
