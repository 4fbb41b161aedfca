/*
 * Converts between the values a record stores and the texts the record editor shows and accepts,
 * keyed by FieldType codes. ControlKindFor and the number-box predicates pick the control and the
 * conversion path. ShownText turns a stored value into box text and TextBoxValue turns box text
 * back; both use scaleOf, so scaled integer types round-trip, e.g. 1234 shown as 12.34 and stored
 * back as 1234. NumericValue reads a leading number leniently with '.' or the user's decimal
 * character, whereas ParseNumber accepts only a whole number text and treats ',' like '.'.
 * ResolveDefault fills a new record's field from its default text and the edit request.
 */
#include "editing/RecordEditorValues.h"

#include "editing/FieldTypes.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace kavrel::editing {

namespace {

    // Read from the current AppState on each call, so a locale change applies to the next
    // conversion.
    QChar userDecimal()
    {
        return shell::AppState::current().locale.decimalChar;
    }

    bool isDecimalChar(QChar c)
    {
        return c == QLatin1Char('.') || c == userDecimal();
    }

    // Unlike trimmed(), this keeps leading blanks, which preserves the padding CentreText puts in
    // front.
    QString trimRight(const QString& text)
    {
        int end = text.size();
        while (end > 0 && text.at(end - 1).isSpace()) {
            --end;
        }
        return text.left(end);
    }

    // A whole number where the value has no fraction, so integer columns get integers.
    QVariant numberVariant(double value)
    {
        // In doubles, 0.29 * 100 is 28.999999999999996; the tolerance turns it into the integer
        // 29. The 9e15 bound keeps the value within the range doubles hold exactly.
        const double rounded = std::round(value);
        if (std::fabs(value - rounded) < 1e-7 && std::fabs(rounded) < 9.0e15) {
            return QVariant(qlonglong(rounded));
        }
        return QVariant(value);
    }

    // Stored values of these types are the shown value times this factor: a Hundredths field
    // storing 1234 shows 12.34.
    double scaleOf(int type)
    {
        switch (type) {
        case FieldType::Thousandths:
            return 1000.0;
        case FieldType::Hundredths:
            return 100.0;
        case FieldType::TenThousandths:
            return 10000.0;
        case FieldType::Millionths:
            return 1000000.0;
        default:
            return 1.0;
        }
    }

    // -1 means the type is shown as stored, without formatting.
    int decimalsOf(int type)
    {
        switch (type) {
        case FieldType::Decimal:
        case FieldType::Decimal111:
        case FieldType::Hundredths:
            return 2;
        case FieldType::Thousandths:
        case FieldType::TenThousandths:
            return 3;
        case FieldType::Millionths:
            return 6;
        default:
            return -1;
        }
    }

    // Doubles become whole-number text when they have no fraction, else up to 15 significant
    // digits; true becomes "-1".
    QString plainText(const QVariant& stored)
    {
        if (stored.isNull() || !stored.isValid()) {
            return QString();
        }
        if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float) {
            const double v = stored.toDouble();
            if (std::fabs(v - std::round(v)) < 1e-9 && std::fabs(v) < 9.0e15) {
                return QString::number(qlonglong(std::round(v)));
            }
            return QString::number(v, 'g', 15);
        }
        if (stored.typeId() == QMetaType::Bool) {
            return stored.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
        }
        return stored.toString();
    }

} // namespace

ControlKind ControlKindFor(int type)
{
    switch (type) {
    case FieldType::TableListText:
    case FieldType::FixedList:
    case FieldType::TableListNumber:
        return ControlKind::List;
    case FieldType::CheckBox:
        return ControlKind::Check;
    case FieldType::RichText:
        return ControlKind::Rich;
    case FieldType::FlagCheckList:
    case FieldType::QueryCheckList:
    case FieldType::VatCheckList:
        return ControlKind::CheckList;
    case FieldType::Time:
    case FieldType::Date:
        return ControlKind::Picker;
    case FieldType::Picture:
        return ControlKind::Picture;
    case FieldType::Number:
    case FieldType::Text:
    case FieldType::FlagNumber:
    case FieldType::NumericText:
    case FieldType::Decimal:
    case FieldType::UpperText:
    case FieldType::Thousandths:
    case FieldType::Number23:
    case FieldType::TextOfNumber:
    case FieldType::CentredText:
    case FieldType::Hundredths:
    case FieldType::Millionths:
    case FieldType::Digits14:
    case FieldType::TenThousandths:
    case FieldType::Number45:
    case FieldType::Decimal111:
        return ControlKind::Text;
    default:
        // an unknown code is edited as plain text rather than hidden
        return ControlKind::Text;
    }
}

// None and Picture have no code and give an empty text.
QString ControlKindCode(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Text:
        return QStringLiteral("TXT");
    case ControlKind::List:
        return QStringLiteral("CMB");
    case ControlKind::Check:
        return QStringLiteral("CHK");
    case ControlKind::Rich:
        return QStringLiteral("RTF");
    case ControlKind::Picker:
        return QStringLiteral("DTP");
    case ControlKind::CheckList:
        return QStringLiteral("LST");
    default:
        return QString();
    }
}

bool IsNumberBox(int type)
{
    switch (type) {
    case FieldType::Number:
    case FieldType::Decimal:
    case FieldType::Thousandths:
    case FieldType::Number23:
    case FieldType::Hundredths:
    case FieldType::Millionths:
    case FieldType::Digits14:
    case FieldType::TenThousandths:
    case FieldType::Number45:
    case FieldType::Decimal111:
        return true;
    default:
        return false;
    }
}

bool IsNumericTextBox(int type)
{
    return IsNumberBox(type) || type == FieldType::NumericText;
}

// Stops at the first character that cannot continue the number. With ',' as the user's decimal, "
// -12,5kg" gives -12.5 and "1.2.3" gives 1.2, while "abc", "-" or "." give 0.
double NumericValue(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace()) {
        ++i;
    }
    QString number;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        number += text.at(i);
        ++i;
    }
    bool decimalSeen = false;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        // Only ASCII digits are taken, since QChar::isDigit also accepts digits of other scripts.
        if (c.isDigit() && c.unicode() < 128) {
            number += c;
        } else if (!decimalSeen && isDecimalChar(c)) {
            decimalSeen = true;
            number += QLatin1Char('.');
        } else {
            break;
        }
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0.0;
}

bool ParseNumber(const QString& text, double& value)
{
    // An empty box reads as 0 and succeeds, so clearing a number box stores 0.
    QString plain = text.trimmed();
    if (plain.isEmpty()) {
        value = 0;
        return true;
    }
    // Either separator reads as the decimal one ("2,19" and "2.19" alike); a text
    // with both is ambiguous and refused below.
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    // only signs, digits and one decimal point: no exponents, no "inf"
    int points = 0;
    for (int i = 0; i < plain.size(); ++i) {
        const QChar c = plain.at(i);
        if (c == QLatin1Char('.')) {
            ++points;
        } else if ((c == QLatin1Char('-') || c == QLatin1Char('+')) && i == 0) {
        } else if (!(c.isDigit() && c.unicode() < 128)) {
            return false;
        }
    }
    // After the replace, "1,234" reads as 1.234; value is only set when the whole check succeeds.
    if (points > 1) {
        return false;
    }
    bool ok = false;
    const double parsed = plain.toDouble(&ok);
    if (!ok) {
        return false;
    }
    value = parsed;
    return true;
}

QString FormatNumber(double value, int decimals)
{
    // With 2 decimals, anything under 0.005 in size, such as -0.004, is set to 0 first and prints
    // as "0.00".
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) {
        value = 0; // no "-0.00"
    }
    QString text = QString::number(value, 'f', decimals);
    const QChar dec = userDecimal();
    if (dec != QLatin1Char('.')) {
        text.replace(QLatin1Char('.'), dec);
    }
    return text;
}

QString ShownText(int type, const QVariant& stored, bool format)
{
    const QString text = plainText(stored);
    // The stored number names a resource text; 0, negatives or a non-number show nothing.
    if (type == FieldType::TextOfNumber) {
        const int number = int(NumericValue(text));
        return number > 0 ? shell::GetResText(number) : QString();
    }
    if (type == FieldType::Text || type == FieldType::UpperText || type == FieldType::CentredText
        || type == FieldType::RichText) {
        return trimRight(text);
    }
    // Non-number boxes, and number boxes when not formatting, show the plain stored text.
    if (!format || !IsNumberBox(type)) {
        return text;
    }
    // An empty value formats as 0, e.g. "0.00" for a Decimal box.
    const QString source = text.trimmed().isEmpty() ? QStringLiteral("0") : text;
    const int decimals = decimalsOf(type);
    if (decimals < 0) {
        return source; // whole numbers and type 37 show as stored
    }
    double value = 0;
    // Non-text stored values are taken numerically. Text is parsed strictly first, then by its
    // leading number.
    if (stored.isValid() && !stored.isNull() && stored.typeId() != QMetaType::QString) {
        value = stored.toDouble();
    } else if (!ParseNumber(source, value)) {
        value = NumericValue(source);
    }
    // Thousandths storing 12345 shows "12.345" and Millionths storing 1500000 shows "1.500000",
    // both with the user's decimal character.
    return FormatNumber(value / scaleOf(type), decimals);
}

QString CentreText(const QString& text, int length)
{
    const QString trimmed = text.trimmed();
    // "ab" at length 10 leaves 8 places free, so 4 blanks go in front. With one free place or
    // fewer, or a text longer than the field, the trimmed text is returned uncut.
    const int free = length - int(trimmed.size());
    if (free <= 1) {
        return trimmed;
    }
    return QString(free / 2, QLatin1Char(' ')) + trimmed;
}

QString NormaliseAddress(const QString& text, bool* invalid)
{
    // Each part becomes its truncated leading number, with negatives as 0: "10.001.300" gives
    // "10.1.?" and sets invalid to true.
    QStringList parts = text.split(QLatin1Char('.'));
    bool bad = false;
    for (QString& part : parts) {
        const double value = NumericValue(part);
        if (value >= 256) {
            part = QStringLiteral("?");
            bad = true;
        } else {
            part = QString::number(qlonglong(value < 0 ? 0 : value));
        }
    }
    if (invalid) {
        *invalid = bad;
    }
    return parts.join(QLatin1Char('.'));
}

QString CheckScaleAddress(const QString& text, bool* valid)
{
    const QString typed = text.trimmed();
    *valid = true;
    if (typed.isEmpty()) {
        return typed;
    }
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    if (numeric.match(typed).hasMatch()) {
        const QStringList parts = typed.split(QLatin1Char('.'));
        QStringList octets;
        for (const QString& part : parts) {
            bool ok = false;
            const int value = part.toInt(&ok);
            if (!ok || part.size() > 3 || value > 255) {
                // Stopping at the first bad part leaves fewer than four octets, which marks the
                // text invalid.
                break;
            }
            octets << QString::number(value);
        }
        if (parts.size() == 4 && octets.size() == 4) {
            return octets.join(QLatin1Char('.'));
        }
        *valid = false;
        return typed;
    }
    // a host name: labels of letters, digits and inner hyphens
    static const QRegularExpression host(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-"
                       "9-]{0,61}[A-Za-z0-9])?)*$"));
    *valid = host.match(typed).hasMatch();
    return typed;
}

bool FitsFieldLength(int type, int length, double value)
{
    // A length of 0 or less means no limit. Type 0 counts the rounded whole number with its sign.
    // Types 11 and 111 count two-decimal text, so 123.456 becomes "123.46" and needs 6 places.
    if (length <= 0) {
        return true;
    }
    switch (type) {
    case 0:
        return QString::number(qlonglong(std::llround(value))).size() <= length;
    case 11:
    case 111:
        return QString::number(value, 'f', 2).size() <= length;
    default:
        return true;
    }
}

bool TextBoxValue(
    int type, const QString& text, int length, const QString& flag, QVariant& value, bool* write)
{
    // write starts true; only TextOfNumber and Picture clear it, returning true with value
    // untouched.
    if (write) {
        *write = true;
    }
    switch (type) {
    case FieldType::TextOfNumber:
    case FieldType::Picture:
        if (write) {
            *write = false;
        }
        return true;
    case FieldType::FlagNumber:
        // the flag text is fixed by the metadata; a flag that is no number counts
        // by its leading digits
        value = numberVariant(NumericValue(flag));
        return true;
    case FieldType::Text:
    case FieldType::UpperText:
        // Text and UpperText are stored exactly as typed, with no trimming or case change here.
        value = text;
        return true;
    case FieldType::CentredText:
        value = CentreText(text, length);
        return true;
    case FieldType::RichText:
        // Trailing blanks collapse to a single blank: "abc  " is stored as "abc ".
        value = trimRight(text) + QLatin1Char(' ');
        return true;
    default:
        break;
    }
    // Lists, check boxes, pickers and other non-numeric types are stored as the text given.
    if (!IsNumericTextBox(type)) {
        value = text;
        return true;
    }
    double number = 0;
    // A refused text returns false before value is touched, so the old value stays in place.
    if (!ParseNumber(text, number)) {
        return false;
    }
    switch (type) {
    case FieldType::Digits14: {
        // Digits14 accepts values from 0 up to but not including 1e14 and stores a 14-digit
        // zero-padded string: 42 becomes "00000000000042".
        if (number < 0 || number >= 1e14) {
            return false;
        }
        value = QStringLiteral("%1").arg(qlonglong(std::llround(number)), 14, 10, QLatin1Char('0'));
        return true;
    }
    case FieldType::Decimal:
    case FieldType::Decimal111:
        // Decimal types store the typed number as it is, unscaled.
        value = number;
        return true;
    default:
        // Scaled types store an integer where possible: a Hundredths "12.5" becomes 1250, while
        // "12.345" stays a double near 1234.5.
        value = numberVariant(number * scaleOf(type));
        return true;
    }
}

QDate StoredDate(const QVariant& stored)
{
    if (stored.isNull() || !stored.isValid()) {
        return {};
    }
    if (stored.typeId() == QMetaType::QDate) {
        return stored.toDate();
    }
    if (stored.typeId() == QMetaType::QDateTime) {
        return stored.toDateTime().date();
    }
    const QString text = stored.toString().trimmed();
    // Formats are tried in order on the first 10 characters, so a date followed by a time still
    // reads. Two-digit years follow Qt's rule for "yy".
    for (const char* format : { "dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "dd.MM.yy" }) {
        const QDate date = QDate::fromString(text.left(10), QLatin1String(format));
        if (date.isValid()) {
            return date;
        }
    }
    // A text that no format matches gives an invalid QDate.
    return QDate::fromString(text.left(10), Qt::ISODate);
}

QTime StoredTime(const QVariant& stored)
{
    if (stored.isNull() || !stored.isValid()) {
        return {};
    }
    if (stored.typeId() == QMetaType::QTime) {
        return stored.toTime();
    }
    if (stored.typeId() == QMetaType::QDateTime) {
        return stored.toDateTime().time();
    }
    const QString text = stored.toString().trimmed();
    // The whole text must match: "9:30" fits only "H:mm", and no match gives a null QTime.
    for (const char* format : { "HH:mm:ss", "HH:mm", "H:mm" }) {
        const QTime time = QTime::fromString(text, QLatin1String(format));
        if (time.isValid()) {
            return time;
        }
    }
    return {};
}

RequestFields RequestFields::fromEditRequest(const QString& editRequest)
{
    RequestFields fields;
    // Only fields 2, 3 and 5 of the ';'-separated request are kept.
    fields.key = shell::GetField(editRequest, QStringLiteral(";"), 2);
    fields.context = shell::GetField(editRequest, QStringLiteral(";"), 3);
    fields.number = shell::GetField(editRequest, QStringLiteral(";"), 5);
    return fields;
}

DefaultValue ResolveDefault(int type, const QVariant& defaultText, const RequestFields& request,
    const QDateTime& now, int store, int entries)
{
    DefaultValue result;
    // A null default acts as empty text. Tokens are compared trimmed, but other defaults keep
    // their blanks.
    const QString text
        = (defaultText.isNull() || !defaultText.isValid()) ? QString() : defaultText.toString();
    const QString token = text.trimmed();
    if (IsNumberBox(type)) {
        if (token == QLatin1String("$A")) {
            result.value = request.key;
        } else if (token == QLatin1String("$S")) {
            // the editor works on store 1
            result.value = QString::number(store);
        } else {
            result.value = text;
        }
        return result;
    }
    switch (type) {
    case FieldType::NumericText:
        result.value = token == QLatin1String("$G") ? request.key
            : token == QLatin1String("$P")          ? request.context
                                                    : text;
        return result;
    case FieldType::FixedList:
        result.value = token == QLatin1String("$P") ? request.context : text;
        return result;
    case FieldType::CheckBox:
        if (token == QLatin1String("$X")) {
            // $X takes the whole part of request field 5, so "12.7" gives "12".
            result.value = QString::number(qlonglong(NumericValue(request.number)));
        } else {
            result.value = token == QLatin1String("$P") ? request.context : text;
        }
        return result;
    case FieldType::Date:
        if (token == QLatin1String("x")) {
            // "x" leaves value null with noPreset set; an unreadable date leaves it null without
            // noPreset.
            result.noPreset = true;
        } else if (token == QLatin1String("D1") || token == QLatin1String("D2")) {
            // a range starts as the single day today; the user widens it
            result.value = now.date();
        } else if (!token.isEmpty()) {
            const QDate date = StoredDate(token);
            if (date.isValid()) {
                result.value = date;
            }
        }
        return result;
    case FieldType::Time:
        if (token == QLatin1String("x")) {
            result.noPreset = true;
        } else if (token == QLatin1String("T1")) {
            result.value = QTime(0, 0); // a time window starts as the whole day
        } else if (token == QLatin1String("T2")) {
            result.value = QTime(23, 59);
        } else if (!token.isEmpty()) {
            const QTime time = StoredTime(token);
            if (time.isValid()) {
                result.value = time;
            }
        }
        return result;
    case FieldType::FlagCheckList:
    case FieldType::QueryCheckList:
    case FieldType::VatCheckList:
        if (token == QLatin1String("T3")) {
            // every entry ticked: valid on every day the list offers
            const int n = qBound(0, entries, 62);
            // T3 sets one bit per entry, so 7 entries give 127; clamping to 62 keeps the shift
            // inside qint64. Other tokens store their leading number.
            result.value = (qint64(1) << n) - 1;
        } else {
            result.value = qint64(NumericValue(token));
        }
        return result;
    default:
        result.value = text;
        return result;
    }
}

} // namespace kavrel::editing
