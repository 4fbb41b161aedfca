/*
 * Turns the fixed-width fields of a scale record into numbers and text. ParseNumber does the digit
 * work, and ParseInteger takes a fast path for plain digits before falling back to it. DecodeText
 * and TrimRight produce the text fields. The Rec methods take 1-based positions, check that a
 * numeric field lies inside the record, and pass a pointer into the record's bytes to these
 * functions.
 */
#include "maintenance/ImportFields.h"

#include "platform/CodePages.h"

namespace kavrel::maintenance::detail {

bool ParseNumber(const char* p, int n, double& value)
{
    bool negative = false;
    bool point = false;
    bool digits = false;
    qint64 whole = 0;
    qint64 fraction = 0;
    qint64 scale = 1;
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (!point) {
                // Checked before multiplying. A 15th significant digit is still accepted and a
                // 16th returns false, so whole stays far below the qint64 limit. Leading zeros
                // leave whole at 0 and do not count.
                if (whole > 99999999999999LL) {
                    return false;
                }
                whole = whole * 10 + (c - '0');
            } else if (scale < 100000000000LL) {
                fraction = fraction * 10 + (c - '0');
                scale *= 10;
            }
        } else if (c == '-' && !negative && !point && whole == 0) {
            negative = true;
            digits = false; // digits must follow the sign
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) {
        return false;
    }
    const double magnitude = double(whole) + double(fraction) / double(scale);
    value = negative ? -magnitude : magnitude;
    return true;
}

bool ParseInteger(const char* p, int n, qint64& value)
{
    // most fields are plain digits
    if (n > 0 && n <= 15) {
        qint64 v = 0;
        int i = 0;
        while (i < n && p[i] >= '0' && p[i] <= '9') {
            v = v * 10 + (p[i] - '0');
            ++i;
        }
        // Any non-digit, such as a sign or a blank, ends the fast path, and so does a field longer
        // than 15 characters. The general path below handles those.
        if (i == n) {
            value = v;
            return true;
        }
    }
    // A point means the value is not whole, so "1.0" fails here instead of being truncated.
    for (int i = 0; i < n; ++i) {
        if (p[i] == '.') {
            return false;
        }
    }
    double number = 0;
    if (!ParseNumber(p, n, number)) {
        return false;
    }
    value = qint64(number);
    return true;
}

QString DecodeText(const QByteArray& bytes, bool oem)
{
    for (const char c : bytes) {
        // Pure ASCII reads the same in every code page, so only a byte of 0x80 or above needs the
        // platform conversion.
        if (uchar(c) >= 0x80) {
            return oem ? platform::fromOem(bytes) : platform::fromAnsi(bytes);
        }
    }
    return QString::fromLatin1(bytes);
}

QString TrimRight(const QString& text)
{
    int n = int(text.size());
    while (n > 0 && text[n - 1] == QLatin1Char(' ')) {
        --n;
    }
    return text.left(n);
}

bool Rec::num(int pos, int width, double& value) const
{
    // A field reaching past the record's end fails instead of reading outside the bytes. fullText
    // has no such check: mid clips the field to the record.
    if (pos < 1 || pos - 1 + width > m_r.size()) {
        return false;
    }
    return ParseNumber(m_r.constData() + pos - 1, width, value);
}

bool Rec::integer(int pos, int width, qint64& value) const
{
    if (pos < 1 || pos - 1 + width > m_r.size()) {
        return false;
    }
    return ParseInteger(m_r.constData() + pos - 1, width, value);
}

QString Rec::text(int pos, int width) const
{
    return TrimRight(fullText(pos, width));
}

QString Rec::fullText(int pos, int width) const
{
    return DecodeText(m_r.mid(pos - 1, width), m_oem);
}

} // namespace kavrel::maintenance::detail
