/*
 * Keeps, for each scale, the rows a send did not deliver, in one text file per scale named
 * "scale-<number>.pending" in the folder. Each line holds a table code, a tab and a row key. rows
 * reads a file back and skips lines that do not fit that shape. add merges new rows into what is
 * kept and rewrites the file whole, and clear deletes it once the scale has got them. scales takes
 * the scale numbers from the file names, and count sums the kept rows over all of them.
 */
#include "sync/PendingScales.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace kavrel::sync {

PendingScales::PendingScales(QString folder)
    : m_folder(std::move(folder))
{
}

QString PendingScales::file(int scale) const
{
    return m_folder + QStringLiteral("/scale-%1.pending").arg(scale);
}

PendingRows PendingScales::rows(int scale) const
{
    PendingRows rows;
    QFile in(file(scale));
    if (!in.open(QIODevice::ReadOnly)) {
        return rows;
    }
    while (!in.atEnd()) {
        // Reads at most 256 bytes per line. A line needs exactly two tab-separated fields, a
        // non-empty table code and a whole-number key, or it is skipped.
        const QList<QByteArray> parts = in.readLine(256).trimmed().split('\t');
        bool ok = false;
        const qint64 key = parts.value(1).toLongLong(&ok);
        if (parts.size() == 2 && ok && !parts[0].isEmpty()) {
            rows[QString::fromLatin1(parts[0])].append(key);
        }
    }
    return rows;
}

QList<int> PendingScales::scales() const
{
    // The wildcard also matches names such as "scale-x.pending"; this pattern keeps only names
    // whose number is all digits.
    static const QRegularExpression name(QStringLiteral("^scale-(\\d+)\\.pending$"));
    QList<int> numbers;
    for (const QString& entry :
        QDir(m_folder).entryList({ QStringLiteral("scale-*.pending") }, QDir::Files)) {
        const auto match = name.match(entry);
        if (match.hasMatch()) {
            numbers << match.captured(1).toInt();
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool PendingScales::add(int scale, const PendingRows& more)
{
    // Existing keys come first, then new keys not yet kept for that table, in their order;
    // duplicates within the new rows are dropped too. Example: kept D05 [4, 7] plus new D05 [7, 9,
    // 9] gives [4, 7, 9].
    PendingRows all = rows(scale);
    for (auto it = more.cbegin(); it != more.cend(); ++it) {
        QList<qint64>& keys = all[it.key()];
        QSet<qint64> seen(keys.cbegin(), keys.cend());
        for (qint64 key : it.value()) {
            if (!seen.contains(key)) {
                seen.insert(key);
                keys.append(key);
            }
        }
    }
    // With nothing kept and nothing new, no file is created.
    if (Count(all) == 0) {
        return true;
    }
    if (!QDir().mkpath(m_folder)) {
        return false;
    }
    // QSaveFile replaces the old file only on commit, so a failed write leaves the earlier rows
    // intact.
    QSaveFile out(file(scale));
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        for (qint64 key : it.value()) {
            out.write(it.key().toLatin1() + '\t' + QByteArray::number(key) + '\n');
        }
    }
    return out.commit();
}

bool PendingScales::clear(int scale)
{
    // A missing file counts as cleared.
    return !QFile::exists(file(scale)) || QFile::remove(file(scale));
}

int PendingScales::count() const
{
    int n = 0;
    // Rereads every file. A file that exists but holds no valid line counts 0.
    for (int scale : scales()) {
        n += Count(rows(scale));
    }
    return n;
}

int PendingScales::Count(const PendingRows& rows)
{
    int n = 0;
    for (const auto& keys : rows) {
        n += int(keys.size());
    }
    return n;
}

} // namespace kavrel::sync
