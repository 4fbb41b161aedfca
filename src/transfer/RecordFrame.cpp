#include "transfer/RecordFrame.h"

#include "platform/CodePages.h"

#include <cmath>
#include <limits>

namespace kavrel::transfer {

namespace {

    /// Left-fills the digits of `text` (which may start with "-") to `width`.
    QByteArray ZeroFill(QByteArray text, int width)
    {
        const bool negative = text.startsWith('-');
        const int missing = width - int(text.size());
        if (missing <= 0) {
            return text;
        }
        text.insert(negative ? 1 : 0, QByteArray(missing, '0'));
        return text;
    }

    /// Shortest decimal text with at most 15 significant digits and no zero in
    /// front of the point of a pure fraction.
    QByteArray NumberText(double value)
    {
        if (!std::isfinite(value)) {
            return QByteArrayLiteral("0");
        }
        if (value == std::trunc(value) && std::fabs(value) < 9.0e18) {
            return QByteArray::number(static_cast<qint64>(value));
        }
        QByteArray text = QByteArray::number(value, 'g', 15);
        if (text.contains('e')) {
            text = QByteArray::number(value, 'f', std::fabs(value) < 1 ? 15 : 0);
        }
        if (text.contains('.')) {
            while (text.endsWith('0')) {
                text.chop(1);
            }
            if (text.endsWith('.')) {
                text.chop(1);
            }
        }
        if (text.startsWith("0.")) {
            text.remove(0, 1);
        } else if (text.startsWith("-0.")) {
            text.remove(1, 1);
        }
        return text.isEmpty() || text == "-" ? QByteArrayLiteral("0") : text;
    }

    bool IsAscii(const QString& text)
    {
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                return false;
            }
        }
        return true;
    }

} // namespace

QByteArray PadNum(double number, int width)
{
    return ZeroFill(NumberText(number), width);
}

QByteArray PadInt(int number, int width)
{
    return ZeroFill(QByteArray::number(number), width);
}

QByteArray EncodeText(const QString& text, bool oem, QString* unmappable)
{
    if (IsAscii(text)) {
        return text.toLatin1();
    }
    platform::CodePageText converted = oem ? platform::toOem(text) : platform::toAnsi(text);
    if (unmappable) {
        for (const QChar c : std::as_const(converted.unmappable)) {
            if (!unmappable->contains(c)) {
                unmappable->append(c);
            }
        }
    }
    return converted.bytes;
}

QByteArray FitText(const QString& text, int width, bool trim, bool oem, QString* unmappable)
{
    const QString source = trim ? text.trimmed() : text;
    // Every character of either page is one byte, so cutting the bytes cuts the characters.
    QByteArray bytes = EncodeText(source.size() > width ? source.left(width) : source, oem, unmappable);
    if (bytes.size() < width) {
        bytes.append(QByteArray(width - int(bytes.size()), ' '));
    }
    return bytes;
}

QByteArray HexByte(int value)
{
    QByteArray hex = QByteArray::number(value, 16).toUpper();
    return hex.size() < 2 ? QByteArray(2 - hex.size(), '0') + hex : hex;
}

QByteArray HexWord(long value)
{
    QByteArray hex = QByteArray::number(static_cast<qlonglong>(value), 16).toUpper();
    return hex.size() < 4 ? QByteArray(4 - hex.size(), '0') + hex : hex;
}

QByteArray KeyCodes(const QString& text)
{
    QByteArray codes;
    codes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        int code = 50;
        switch (u) {
        case '1':
            code = 42;
            break;
        case '2':
            code = 43;
            break;
        case '3':
            code = 44;
            break;
        case '4':
            code = 27;
            break;
        case '5':
            code = 28;
            break;
        case '6':
            code = 29;
            break;
        case '7':
            code = 12;
            break;
        case '8':
            code = 13;
            break;
        case '9':
            code = 14;
            break;
        case '0':
            code = 57;
            break;
        case 'Y':
            code = 46;
            break;
        case 'Z':
            code = 47;
            break;
        default:
            if (u >= 'A' && u <= 'H') {
                code = u - 'A' + 1;
            } else if (u >= 'I' && u <= 'P') {
                code = u - 'I' + 16;
            } else if (u >= 'Q' && u <= 'X') {
                code = u - 'Q' + 31;
            }
        }
        codes.append(char('0' + code / 10));
        codes.append(char('0' + code % 10));
    }
    return codes;
}

QString CtrlCodes(const QString& text, bool flag)
{
    if (!flag || !text.contains(QLatin1Char('|'))) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('|') && i + 1 < text.size() && text[i + 1] >= QLatin1Char('0')
            && text[i + 1] <= QLatin1Char('8')) {
            result.append(QChar(16 + (text[i + 1].unicode() - '0')));
            ++i;
        } else {
            result.append(text[i]);
        }
    }
    return result;
}

QByteArray PadRecord(const QByteArray& record, char filler)
{
    QByteArray line;
    line.reserve(RecordWidth + 2);
    line.append(record);
    if (line.size() < RecordWidth) {
        line.append(QByteArray(RecordWidth - int(line.size()), filler));
    }
    line.append(LineEnd, 2);
    return line;
}

QByteArray FormatInt(qint64 value, int width)
{
    return ZeroFill(QByteArray::number(value), value < 0 ? width + 1 : width);
}

double Val(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) {
        ++i;
    }
    QByteArray number;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        number.append(char(text[i].unicode()));
        ++i;
    }
    bool point = false;
    bool digits = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            number.append(char(c.unicode()));
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            number.append('.');
            point = true;
        } else {
            break;
        }
    }
    return digits ? number.toDouble() : 0.0;
}

double NumberOf(const QVariant& value)
{
    if (value.isNull()) {
        return 0.0;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Bool:
        return value.toBool() ? -1.0 : 0.0;
    default:
        return Val(value.toString());
    }
}

qint64 IntegerOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    default:
        break;
    }
    const double number = NumberOf(value);
    if (std::fabs(number) >= 9.0e18) {
        return number < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return static_cast<qint64>(std::llround(number));
}

qint64 Hundredths(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e14) {
        return value < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    const qint64 tenThousandths = std::llround(value * 10000.0);
    const qint64 magnitude = tenThousandths < 0 ? -tenThousandths : tenThousandths;
    qint64 quotient = magnitude / 100;
    const qint64 rest = magnitude % 100;
    if (rest > 50 || (rest == 50 && (quotient % 2) == 1)) {
        ++quotient;
    }
    return tenThousandths < 0 ? -quotient : quotient;
}

QString TextOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

} // namespace kavrel::transfer
