#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace kavrel::sync {

/// Rows per flagged table (`F1` numbers) that a scale has not got yet.
using PendingRows = QHash<QString, QList<qint64>>;

/// What each scale missed of the unattended sends: once a send went to every
/// reachable scale its change flags are cleared, and the rows it carried are
/// kept here for the scales that failed, so that the next run sends them to
/// those scales alone, in their state of then. One file per scale in `folder`,
/// written whole or not at all.
class PendingScales
{
public:
    explicit PendingScales(QString folder);

    /// The rows kept for a scale (by its number in the scale table).
    PendingRows rows(int scale) const;
    /// The scales that have rows kept.
    QList<int> scales() const;
    /// Adds rows to what a scale missed. False when the file could not be written.
    bool add(int scale, const PendingRows& rows);
    /// The scale got what it missed. False when the file could not be removed.
    bool clear(int scale);
    /// Rows kept over all scales.
    int count() const;

    static int Count(const PendingRows& rows);

private:
    QString file(int scale) const;
    QString m_folder;
};

} // namespace kavrel::sync
