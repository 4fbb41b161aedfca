/*
 * Computes what the label designer draws or checks but never stores: the EAN-13 module string of a
 * barcode sample, a free place for a newly ticked field, the printed fields that stick out of the
 * label, and a millimetre caption. Both placement functions measure field boxes through
 * FieldRectTwips and compare them with the label outline scaled by the same twips-per-dot factor
 * s, so callers must pass one s for both. Only fields listed in the format's listOrder are looked
 * at.
 */
#include "designers/LabelLayout.h"

#include <QRect>

namespace kavrel::designers {

namespace {

    // Seven-module patterns indexed by a digit: the left digits take LeftOdd or LeftEven as Parity
    // chooses, and the right digits take Right.
    const char* const LeftOdd[10] = { "0001101", "0011001", "0010011", "0111101", "0100011", "0110001",
        "0101111", "0111011", "0110111", "0001011" };
    const char* const LeftEven[10] = { "0100111", "0110011", "0011011", "0100001", "0011101", "0111001",
        "0000101", "0010001", "0001001", "0010111" };
    const char* const Right[10] = { "1110010", "1100110", "1101100", "1000010", "1011100", "1001110",
        "1010000", "1000100", "1001000", "1110100" };
    // which of the left digits are coded with even parity, by the first digit
    const char* const Parity[10] = { "OOOOOO", "OOEOEE", "OOEEOE", "OOEEEO", "OEOOEE", "OEEOOE", "OEEEOO",
        "OEOEOE", "OEOEEO", "OEEOEO" };

} // namespace

QString Ean13Modules(const QString& text)
{
    QList<int> digits;
    for (const QChar c : text) {
        // Non-digits are skipped and digits after the twelfth are ignored, so "12-34" yields
        // 1,2,3,4 followed by eight padded zeros.
        if (c.isDigit() && digits.size() < 12) {
            digits << c.digitValue();
        }
    }
    while (digits.size() < 12) {
        digits << 0;
    }
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        sum += digits.at(i) * (i % 2 == 0 ? 1 : 3);
    }
    // Check digit from weights 1,3,1,3… over the twelve digits. For 123456789012 the sum is 92, so
    // the digit is (10 - 2) % 10 = 8. A sum ending in 0 gives 0, not 10.
    digits << (10 - sum % 10) % 10;
    QString modules = QStringLiteral("101");
    // The first digit is drawn as no bars of its own; it only picks which of the six left digits
    // use LeftEven. Length: 3 + 42 + 5 + 42 + 3 = 95.
    const char* parity = Parity[digits.at(0)];
    for (int i = 1; i <= 6; ++i) {
        modules += QLatin1String(parity[i - 1] == 'O' ? LeftOdd[digits.at(i)] : LeftEven[digits.at(i)]);
    }
    modules += QStringLiteral("01010");
    for (int i = 7; i <= 12; ++i) {
        modules += QLatin1String(Right[digits.at(i)]);
    }
    modules += QStringLiteral("101");
    return modules;
}

QPoint FreePosition(const LabelFormat& format, int number, int s, int step)
{
    // A copy, so trying positions never changes the format.
    LabelField candidate = format.field(number);
    const QRect outline(0, 0, format.width * s, format.height * s);
    std::vector<QRect> taken;
    for (const int n : format.listOrder) {
        const LabelField& f = format.field(n);
        if (n != number && f.active) {
            taken.push_back(FieldRectTwips(f, s));
        }
    }
    // Candidates run in dots across and then down, and the first fit wins, so a field lands as
    // high and then as far left as it fits.
    for (int y = 0; y < format.height; y += step) {
        for (int x = 0; x < format.width; x += step) {
            candidate.x = x;
            candidate.y = y;
            const QRect r = FieldRectTwips(candidate, s);
            if (!outline.contains(r)) {
                continue;
            }
            bool free = true;
            for (const QRect& other : taken) {
                if (other.intersects(r)) {
                    free = false;
                    break;
                }
            }
            if (free) {
                return { x, y };
            }
        }
    }
    // When nothing fits, the field keeps its current place, which may overlap other fields.
    return { format.field(number).x, format.field(number).y };
}

QList<int> FieldsPastEdge(const LabelFormat& format, int s)
{
    const QRect outline(0, 0, format.width * s, format.height * s);
    QList<int> past;
    for (const int n : format.listOrder) {
        const LabelField& f = format.field(n);
        if (f.active && !outline.contains(FieldRectTwips(f, s))) {
            past << n;
        }
    }
    return past;
}

// QString::number drops a zero fraction, so 496 dots gives "62 mm" and 500 dots gives "62,5 mm"
// with ','.
QString MillimetresText(int dots, QChar decimal)
{
    QString text = QString::number(double(dots) / DotsPerMillimetre);
    text.replace(QLatin1Char('.'), decimal);
    return text + QStringLiteral(" mm");
}

} // namespace kavrel::designers
