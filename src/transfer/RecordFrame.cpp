/*
 * Turns cell values into the fixed-width text of 130-character scale records. There are two
 * parallel sets of helpers that give the same bytes. The QByteArray ones (`PadNum`, `FitText`,
 * `FormatInt`, `PadRecord`) build and return new arrays. The `RecordBuffer` ones write into a
 * 512-byte buffer without allocating, and the buffer keeps counting past its capacity so an
 * overlong record can be measured and refused. Numbers reach the formatters through `NumberOf`,
 * `IntegerOf` and `Hundredths`. Text is trimmed, cut to width and encoded to the OEM or ANSI page,
 * and characters the page lacks are collected into the caller's string.
 */
#include "transfer/RecordFrame.h"

#include "datastore/RowCursor.h"
#include "platform/CodePages.h"

#include <QStringDecoder>

#include <cmath>
#include <cstring>
#include <limits>

namespace kavrel::transfer {

namespace {

    /// Left-fills `text` with "0" to `width`, in front of a "-" too.
    QByteArray ZeroFill(QByteArray text, int width)
    {
        // Width 5 and "-5" give "000-5": the zeros go in front of the sign, and a text already at
        // or past `width` is returned uncut.
        const int missing = width - int(text.size());
        if (missing <= 0) {
            return text;
        }
        text.prepend(QByteArray(missing, '0'));
        return text;
    }

    /// The decimal digits of `magnitude` at the end of `end`; returns where they start.
    char* Digits(quint64 magnitude, char* end)
    {
        // A do-while, so zero still yields the single digit "0"; the callers' 24-byte buffers hold
        // the 20 digits of the largest 64-bit magnitude.
        do {
            *--end = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        return end;
    }

    quint64 Magnitude(qint64 value)
    {
        // Negating in unsigned arithmetic also gives the magnitude of the smallest qint64, whose
        // positive value does not fit a qint64.
        return value < 0 ? quint64(0) - quint64(value) : quint64(value);
    }

    /// Shortest decimal text with at most 15 significant digits and no zero in
    /// front of the point of a pure fraction.
    QByteArray NumberText(double value)
    {
        // NaN and infinities are written as "0".
        if (!std::isfinite(value)) {
            return QByteArrayLiteral("0");
        }
        // Whole values below 9e18 fit a qint64 and are written with neither point nor exponent:
        // 42.0 gives "42".
        if (value == std::trunc(value) && std::fabs(value) < 9.0e18) {
            return QByteArray::number(static_cast<qint64>(value));
        }
        QByteArray text = QByteArray::number(value, 'g', 15);
        // Where 'g' chose an exponent, fixed notation replaces it: 15 decimals for a pure
        // fraction, none for a large value, so 1e20 gives "100000000000000000000".
        if (text.contains('e')) {
            text = QByteArray::number(value, 'f', std::fabs(value) < 1 ? 15 : 0);
        }
        // Trailing zeros after the point go, then a bare point, so "0.000000000000000" from the
        // fixed notation ends as "0".
        if (text.contains('.')) {
            while (text.endsWith('0')) {
                text.chop(1);
            }
            if (text.endsWith('.')) {
                text.chop(1);
            }
        }
        // The zero in front of a pure fraction is dropped and the sign kept: 0.5 gives ".5", -0.25
        // gives "-.25".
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

void RecordBuffer::append(const char* data, int length)
{
    // `room` is the part of `length` that still fits the 512 bytes. The rest is dropped but still
    // added to `m_size`, so `size()` reports the full length and the caller can refuse the record.
    const int room = qBound(0, Capacity - m_size, length);
    std::memcpy(m_data + m_size, data, size_t(room));
    m_size += length;
}

void RecordBuffer::fill(char c, int count)
{
    // A zero or negative count, as from text already at its width, writes nothing.
    if (count <= 0) {
        return;
    }
    const int room = qBound(0, Capacity - m_size, count);
    std::memset(m_data + m_size, c, size_t(room));
    m_size += count;
}

void RecordBuffer::appendFormatInt(qint64 value, int width)
{
    char text[24];
    char* end = text + sizeof text;
    char* start = Digits(Magnitude(value), end);
    // The sign goes before the zeros and outside `width`: -5 in width 3 gives "-005", as
    // `FormatInt` does.
    if (value < 0) {
        append('-');
    }
    fill('0', width - int(end - start));
    append(start, int(end - start));
}

void RecordBuffer::appendPadNum(double number, int width)
{
    // Whole finite values below 9e18 are formatted from their digits without building a
    // QByteArray; any other value goes through `PadNum`.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e18) {
        const qint64 value = static_cast<qint64>(number);
        char text[24];
        char* end = text + sizeof text;
        char* start = Digits(Magnitude(value), end);
        // Here the sign is part of the text the zeros fill, unlike `appendFormatInt`: -5 in width
        // 5 gives "000-5".
        if (value < 0) {
            *--start = '-';
        }
        fill('0', width - int(end - start));
        append(start, int(end - start));
        return;
    }
    append(PadNum(number, width));
}

void RecordBuffer::finishRecord(char filler)
{
    // A 100-byte record gets 30 fillers before CR LF; a record already longer than 130 gets none.
    fill(filler, RecordWidth - m_size);
    append(LineEnd, 2);
}

bool IsSpaceUnit(char16_t unit)
{
    // Uses QChar's space test, the one `QString::trimmed` applies, so trimming units matches
    // trimming a QString.
    return QChar(unit).isSpace();
}

void Utf16Of(QByteArrayView utf8, std::vector<char16_t>& units)
{
    // The vector is sized for one unit per byte. The ASCII prefix is copied unit by unit, and the
    // decoder only runs from the first byte of 0x80 or above.
    const qsizetype n = utf8.size();
    units.resize(size_t(n));
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    qsizetype i = 0;
    for (; i < n && bytes[i] < 0x80; ++i) {
        units[size_t(i)] = bytes[i];
    }
    if (i == n) {
        return;
    }
    // UTF-8 never takes fewer units than bytes, so `n` units are room enough.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QChar* begin = reinterpret_cast<QChar*>(units.data());
    const QChar* end = decoder.appendToBuffer(begin + i, utf8.sliced(i));
    // Shrinks to the units actually written; the two UTF-8 bytes of "é" give one unit.
    units.resize(size_t(end - begin));
}

void EncodeText(RecordBuffer& out, const char16_t* units, int length, bool oem, QString* unmappable)
{
    for (int i = 0; i < length; ++i) {
        const char16_t u = units[i];
        // ASCII passes through unchanged in both pages.
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        char32_t cp = u;
        // A valid surrogate pair is one code point and uses up both units.
        if (QChar::isHighSurrogate(u) && i + 1 < length && QChar::isLowSurrogate(units[i + 1])) {
            cp = QChar::surrogateToUcs4(u, units[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD; // as QString::toUcs4 reads a lone half
        }
        // A negative result from the page lookup means the page has no byte for this code point.
        const int b = oem ? platform::oemByte(cp) : platform::ansiByte(cp);
        if (b >= 0) {
            out.append(char(b));
            continue;
        }
        // Each missing code point becomes one "?" and is listed once in `unmappable`.
        out.append('?');
        if (unmappable) {
            const QString ch = QString::fromUcs4(&cp, 1);
            if (!unmappable->contains(ch)) {
                unmappable->append(ch);
            }
        }
    }
}

bool FitAscii(RecordBuffer& out, QByteArrayView text, int width, bool trim)
{
    const char* first = text.data();
    const char* last = first + text.size();
    for (const char* p = first; p < last; ++p) {
        // Any byte of 0x80 or above makes it return before anything is written, so a false return
        // leaves `out` as it was.
        if (static_cast<unsigned char>(*p) >= 0x80) {
            return false;
        }
    }
    if (trim) {
        while (first < last && IsSpaceUnit(char16_t(*first))) {
            ++first;
        }
        while (last > first && IsSpaceUnit(char16_t(last[-1]))) {
            --last;
        }
    }
    // The text is cut to `width` bytes and spaces make up the rest: "ab" in width 4 gives "ab  ".
    const int length = int(qMin<qsizetype>(last - first, width));
    out.append(first, length);
    out.fill(' ', width - length);
    return true;
}

void FitText(
    RecordBuffer& out, const char16_t* units, int length, int width, bool trim, bool oem, QString* unmappable)
{
    int first = 0;
    int last = length;
    if (trim) {
        while (first < last && IsSpaceUnit(units[first])) {
            ++first;
        }
        while (last > first && IsSpaceUnit(units[last - 1])) {
            --last;
        }
    }
    const int start = out.size();
    // The cut counts UTF-16 units before encoding. Each unit yields at most one byte (a pair
    // yields one), so the bytes never pass `width`, and the spaces measured from `start` fill the
    // rest.
    EncodeText(out, units + first, qMin(last - first, width), oem, unmappable);
    out.fill(' ', width - (out.size() - start));
}

QByteArray PadInt(int number, int width)
{
    // As in `PadNum`, the zeros also go in front of a "-".
    return ZeroFill(QByteArray::number(number), width);
}

QByteArray EncodeText(const QString& text, bool oem, QString* unmappable)
{
    // ASCII is the same bytes in both pages, so toLatin1 skips the page conversion.
    if (IsAscii(text)) {
        return text.toLatin1();
    }
    // The conversion returns the bytes and the characters it could not map; each of those is added
    // to `unmappable` once.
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
    // Spaces fill up to `width`; the bytes are never longer, since at most `width` characters were
    // encoded.
    if (bytes.size() < width) {
        bytes.append(QByteArray(width - int(bytes.size()), ' '));
    }
    return bytes;
}

QByteArray HexByte(int value)
{
    // 10 gives "0A"; a value that needs more digits, such as 300 ("12C"), is not cut.
    QByteArray hex = QByteArray::number(value, 16).toUpper();
    return hex.size() < 2 ? QByteArray(2 - hex.size(), '0') + hex : hex;
}

QByteArray HexWord(long value)
{
    QByteArray hex = QByteArray::number(static_cast<qlonglong>(value), 16).toUpper();
    // 255 gives "00FF".
    return hex.size() < 4 ? QByteArray(4 - hex.size(), '0') + hex : hex;
}

QByteArray KeyCodes(const QString& text)
{
    QByteArray codes;
    codes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Any character not listed, lower-case letters included, gets 50.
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
            // Letters come in blocks of eight: A–H give 1–8, I–P give 16–23, Q–X give 31–38.
            if (u >= 'A' && u <= 'H') {
                code = u - 'A' + 1;
            } else if (u >= 'I' && u <= 'P') {
                code = u - 'I' + 16;
            } else if (u >= 'Q' && u <= 'X') {
                code = u - 'Q' + 31;
            }
        }
        // Two decimal digits per character: "A1" gives "0142".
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
        // "|3" becomes the character 16 + 3 = 19; a "|" followed by anything else, or standing
        // last, is kept.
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
    char text[24];
    char* end = text + sizeof text;
    // The digits are zero-filled first and the "-" is put in front, so -5 in width 3 gives "-005",
    // one character longer than `width`.
    char* start = Digits(Magnitude(value), end);
    const QByteArray digits = ZeroFill(QByteArray(start, end - start), width);
    return value < 0 ? '-' + digits : digits;
}

double Val(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    // Only spaces and tabs are skipped, then one sign is read, then digits with at most one point;
    // the first other character ends the number: " -12.5kg" gives -12.5, "1.2.3" gives 1.2, "1e5"
    // gives 1.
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
    // A sign or point with no digit, as in "-" or ".", gives 0.
    return digits ? number.toDouble() : 0.0;
}

double ValOfBytes(QByteArrayView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    // A stack buffer of 63 characters keeps the common case free of allocation.
    char number[64];
    int length = 0;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        number[length++] = text[i++];
    }
    bool point = false;
    bool digits = false;
    for (; i < n && length < int(sizeof number) - 1; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number[length++] = c;
            digits = true;
        } else if (c == '.' && !point) {
            number[length++] = '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits) {
        return 0.0;
    }
    // When the buffer filled up and text remains, the number may go on, so the whole text is read
    // again by `Val`.
    if (length == int(sizeof number) - 1 && i < n) {
        return Val(QString::fromUtf8(text)); // longer than the buffer: the exact way
    }
    return QByteArrayView(number, length).toDouble();
}

double NumberOf(const datastore::RowCursor& cursor, int column)
{
    // Integer and real cells are read as a double; text and blob cells are parsed from their
    // bytes.
    switch (cursor.kind(column)) {
    case datastore::CellKind::Null:
        return 0.0;
    case datastore::CellKind::Integer:
    case datastore::CellKind::Real:
        return cursor.real(column);
    case datastore::CellKind::Text:
    case datastore::CellKind::Blob:
        break;
    }
    return ValOfBytes(cursor.text(column));
}

qint64 IntegerOf(const datastore::RowCursor& cursor, int column)
{
    // Integer cells are returned exactly, without passing through a double.
    if (cursor.kind(column) == datastore::CellKind::Integer) {
        return cursor.integer(column);
    }
    const double number = NumberOf(cursor, column);
    // Magnitudes of 9e18 or more clamp to the qint64 limits; other values round half away from
    // zero, so 2.5 gives 3 and -2.5 gives -3.
    if (std::fabs(number) >= 9.0e18) {
        return number < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return static_cast<qint64>(std::llround(number));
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
        // True counts as -1 and false as 0.
        return value.toBool() ? -1.0 : 0.0;
    default:
        // Any other type, text among them, is read by `Val` from its string form.
        return Val(value.toString());
    }
}

qint64 IntegerOf(const QVariant& value)
{
    switch (value.typeId()) {
    // Only these types are taken exactly; an unsigned 64-bit value goes through the double path
    // and its clamp.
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
    // Non-finite values and magnitudes of 9e14 or more clamp to the qint64 limits; NaN, not being
    // below zero, gives the maximum.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e14) {
        return value < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    // The value is rounded to ten-thousandths first, then the last two digits decide. For 2.675
    // this gives 26750, quotient 267, rest 50 and an odd quotient, so 268; 2.665 gives 26650 and
    // stays at 266.
    const qint64 tenThousandths = std::llround(value * 10000.0);
    const qint64 magnitude = tenThousandths < 0 ? -tenThousandths : tenThousandths;
    qint64 quotient = magnitude / 100;
    const qint64 rest = magnitude % 100;
    if (rest > 50 || (rest == 50 && (quotient % 2) == 1)) {
        ++quotient;
    }
    // Rounding the magnitude makes negative amounts mirror positive ones: -2.675 gives -268.
    return tenThousandths < 0 ? -quotient : quotient;
}

QString TextOf(const QVariant& value)
{
    // A null value gives an empty string instead of whatever toString would make of it.
    return value.isNull() ? QString() : value.toString();
}

} // namespace kavrel::transfer
