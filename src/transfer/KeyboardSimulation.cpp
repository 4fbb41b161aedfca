/*
 * Builds the fixed key table of the simulated scale keyboard once, and lets KeyboardSimulation
 * turn clicks on it into the panel text and the two-digit key codes of a "KB" record.
 * SimulatedKeys keeps the table in a function-local static. Captions indexes that table by key
 * code on first use. press and backspace both look captions up there, so the typed text, the codes
 * and m_keys grow and shrink one key at a time, in step.
 */
#include "transfer/KeyboardSimulation.h"

#include <QHash>

namespace kavrel::transfer {

namespace {

    // Each key's code is 15 × row + column + 1, so row 0 starts at 1, row 1 at 16 and row 6 at 91.
    // Gaps such as 2, 4 and 5 in row 0 are positions without a key. Codes 100 to 105 at the end of
    // row 6 are built for display, but press refuses them.
    QList<SimulatedKey> BuildKeys()
    {
        QList<SimulatedKey> keys;
        auto add = [&keys](int index, const QString& caption, bool grey = false) {
            keys.append({ index, caption, grey });
        };
        // Row 0
        add(1, QStringLiteral("Esc"), true);
        for (const int i : { 3, 6, 8, 11, 13 }) {
            add(i, QStringLiteral("^"), true);
        }
        add(14, QStringLiteral("CU"));
        add(15, QStringLiteral("Menu"), true);
        // Row 1: preset keys 1-10
        for (int i = 0; i < 10; ++i) {
            // Row 1 takes codes 16 to 25 with captions "1" to "10", so code 16 shows "1".
            add(16 + i, QString::number(i + 1));
        }
        add(26, QStringLiteral("F1"), true);
        add(27, QStringLiteral("F5"), true);
        add(28, QStringLiteral("CL"));
        add(29, QStringLiteral("OK"), true);
        add(30, QStringLiteral("CR"));
        // Row 2: preset keys 11-20
        for (int i = 0; i < 10; ++i) {
            add(31 + i, QString::number(i + 11));
        }
        add(41, QStringLiteral("F2"), true);
        add(42, QStringLiteral("F6"), true);
        add(43, QStringLiteral(">>>"), true);
        add(44, QStringLiteral("CD"));
        add(45, QStringLiteral("T"), true);
        // Row 3: preset keys 21-30
        for (int i = 0; i < 10; ++i) {
            add(46 + i, QString::number(i + 21));
        }
        add(56, QStringLiteral("F3"), true);
        add(57, QStringLiteral("F7"), true);
        add(58, QStringLiteral("7"));
        add(59, QStringLiteral("8"));
        add(60, QStringLiteral("9"));
        // Row 4
        const QString row4 = QStringLiteral("QWERTYUIOP");
        for (int i = 0; i < row4.size(); ++i) {
            add(61 + i, row4.mid(i, 1));
        }
        add(71, QStringLiteral("F4"), true);
        add(72, QStringLiteral("F8"), true);
        add(73, QStringLiteral("4"));
        add(74, QStringLiteral("5"));
        add(75, QStringLiteral("6"));
        // Row 5
        add(76, QStringLiteral("SHIFT"), true);
        const QString row5 = QStringLiteral("ASDFGHJKL\u00D1");
        for (int i = 0; i < row5.size(); ++i) {
            add(77 + i, row5.mid(i, 1));
        }
        add(87, QStringLiteral("SP"), true);
        add(88, QStringLiteral("1"));
        add(89, QStringLiteral("2"));
        add(90, QStringLiteral("3"));
        // Row 6
        add(91, QStringLiteral("CTRL"), true);
        const QString row6 = QStringLiteral("ZXCVBNM");
        for (int i = 0; i < row6.size(); ++i) {
            add(92 + i, row6.mid(i, 1));
        }
        add(99, QStringLiteral(","));
        add(100, QStringLiteral("."));
        add(101, QStringLiteral("-"));
        add(102, QStringLiteral("Enter"), true);
        add(103, QStringLiteral("0"));
        add(104, QStringLiteral("00"));
        add(105, QStringLiteral("C"), true);
        return keys;
    }

    // The map is keyed by code, not by caption. Captions such as "1" occur twice (codes 16 and
    // 88), so a lookup by caption would be ambiguous.
    const QHash<int, QString>& Captions()
    {
        static const QHash<int, QString> captions = [] {
            QHash<int, QString> h;
            for (const SimulatedKey& key : SimulatedKeys()) {
                h.insert(key.index, key.caption);
            }
            return h;
        }();
        return captions;
    }

} // namespace

const QList<SimulatedKey>& SimulatedKeys()
{
    static const QList<SimulatedKey> keys = BuildKeys();
    return keys;
}

void KeyboardSimulation::clear()
{
    m_text.clear();
    m_codes.clear();
    m_keys.clear();
}

bool KeyboardSimulation::press(int index)
{
    const auto it = Captions().constFind(index);
    // Three refusals leave the state unchanged. The first is a code with no key, such as 2. The
    // second is a key from 100 on, whose code would need three digits. The third is a 62nd key,
    // since MaximumKeys is (130 - 8) / 2 = 61.
    if (it == Captions().constEnd() || index > 99 || m_keys.size() >= MaximumKeys) {
        return false;
    }
    m_text += QLatin1Char('[') + *it + QStringLiteral("] ");
    // The code is zero-padded to two digits: code 1 (Esc) gives "01" and code 16 gives "16".
    m_codes += QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0'));
    m_keys.append(index);
    return true;
}

bool KeyboardSimulation::backspace()
{
    if (m_keys.isEmpty()) {
        return false;
    }
    // The caption is looked up again to learn how much text that key added. Code 76 added "[SHIFT]
    // ", so eight characters are chopped, while its code always took exactly two.
    const int index = m_keys.takeLast();
    const QString piece = QLatin1Char('[') + Captions().value(index) + QStringLiteral("] ");
    m_text.chop(piece.size());
    m_codes.chop(2);
    return true;
}

} // namespace kavrel::transfer
