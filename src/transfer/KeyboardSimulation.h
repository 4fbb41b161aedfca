#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace kavrel::transfer {

/// One key label of the keyboard simulation panel.
struct SimulatedKey
{
    int index = 0; // the key code sent for it
    QString caption;
    bool grey = false; // function keys: background RGB(224, 224, 224)

    /// The "KB" record carries two digits per key: the keys from 100 on cannot be sent.
    bool typeable() const { return index <= 99; }
    int row() const { return (index - 1) / 15; }
    int column() const { return (index - 1) % 15; }
    /// Position and size within the panel, in twips.
    QRect twips() const { return QRect(240 + 610 * column(), 1020 + 320 * row(), 500, 300); }
};

/// The keys of the simulated scale keyboard: seven rows of 15 positions, the code
/// of a key being 15 × row + column + 1. Positions without a key are left out.
const QList<SimulatedKey>& SimulatedKeys();

/// What was typed on the panel: the text shown ("[" caption "] " per key) and the
/// key codes, two digits per key, that the "KB" record carries.
class KeyboardSimulation
{
public:
    /// Keys that fit one "KB" record.
    static constexpr int MaximumKeys = (130 - 8) / 2;

    /// `PaintKB`: starts empty.
    void clear();
    /// A click on a key label. False for an index that is no key or cannot be sent,
    /// and when the record holds no more keys.
    bool press(int index);
    /// Removes the last typed key; false when nothing was typed.
    bool backspace();

    const QString& typedText() const { return m_text; }
    const QString& typedCodes() const { return m_codes; }
    int count() const { return int(m_keys.size()); }

private:
    QString m_text;
    QString m_codes;
    QList<int> m_keys;
};

} // namespace kavrel::transfer
