/*
 * Sorts out the files waiting in an inbox folder and moves each one away once it has been handled.
 * WaitingFiles lists the candidates oldest first. ClassifyInboxFile reads each file once to find
 * whether it holds framed records or a tab-separated list, and which import table codes follow.
 * MoveToDone or MoveToFailed then moves it into a dated or a failed subfolder; WaitingFiles never
 * lists those, because it reads only the folder's own files. A name already taken in a target
 * folder gets a number, so nothing is overwritten.
 */
#include "sync/Inbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace kavrel::sync {

namespace {

    // A line longer than any record or list line is no line of ours; reading on
    // would only fill memory with a file that has no line ends.
    constexpr qint64 kMaxLine = 64 * 1024;

    // Record codes (characters 3-4) to the import's table codes.
    const QHash<QByteArray, QString>& RecordTables()
    {
        // Several record codes may map to one table. A code not listed here adds no table.
        static const QHash<QByteArray, QString> tables {
            { "L2", QStringLiteral("D05") },
            { "H3", QStringLiteral("D05") },
            { "H4", QStringLiteral("D05") },
            { "X4", QStringLiteral("D05") },
            { "TL", QStringLiteral("D02") },
            { "Z6", QStringLiteral("D12") },
            { "ZS", QStringLiteral("D13") },
            { "4R", QStringLiteral("D14") },
            { "H6", QStringLiteral("D14") },
            { "LR", QStringLiteral("D16") },
            { "Z5", QStringLiteral("D15") },
            { "X5", QStringLiteral("D17") },
            { "GL", QStringLiteral("D20") },
            { "Z3", QStringLiteral("D24") },
            { "L7", QStringLiteral("D25") },
            { "LT", QStringLiteral("D26") },
            { "X9", QStringLiteral("D99") },
        };
        return tables;
    }

    bool IsRecordLine(const QByteArray& line)
    {
        // A record line needs at least six bytes, starts with "00" and holds no tab, so a
        // tab-separated list whose first field begins with "00" is not taken for records.
        return line.size() >= 6 && line.startsWith("00") && !line.contains('\t');
    }

    QString FreeName(const QString& folder, const QString& name)
    {
        QString candidate = folder + QLatin1Char('/') + name;
        // Tries the plain name, then numbered names until one is free: "a.b.dat" becomes
        // "a-1.b.dat", then "a-2.b.dat". The number goes before the first dot because baseName and
        // completeSuffix split there. A dangling link counts as taken, since exists() follows
        // links and would report it free.
        for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
            const QFileInfo info(name);
            const QString suffix = info.completeSuffix();
            candidate = folder + QLatin1Char('/') + info.baseName() + QLatin1Char('-') + QString::number(n)
                + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        }
        return candidate;
    }

    QString MoveInto(const QString& folder, const QString& file)
    {
        // An empty result means the folder could not be made or the rename failed; the file then
        // stays where it was.
        if (!QDir().mkpath(folder)) {
            return {};
        }
        const QString target = FreeName(folder, QFileInfo(file).fileName());
        return QFile::rename(file, target) ? target : QString();
    }

} // namespace

QStringList WaitingFiles(const QString& folder)
{
    QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    // Drops links, anything that is not a regular file, hidden names, files still being written by
    // their sender, and ".reason" notes.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                      [](const QFileInfo& info) {
                          const QString name = info.fileName();
                          return info.isSymLink() || !info.isFile() || name.startsWith(QLatin1Char('.'))
                              || name.endsWith(QLatin1String(".part"), Qt::CaseInsensitive)
                              || name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive)
                              || name.endsWith(QLatin1Char('~'))
                              || name.endsWith(QLatin1String(".reason"), Qt::CaseInsensitive);
                      }),
        entries.end());
    // A stable sort by modification time keeps the name order among files with the same time.
    std::stable_sort(entries.begin(), entries.end(),
        [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    QStringList files;
    for (const QFileInfo& info : std::as_const(entries)) {
        files << info.absoluteFilePath();
    }
    return files;
}

InboxFile ClassifyInboxFile(const QString& path)
{
    InboxFile result;
    result.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = file.errorString();
        return result;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    QSet<QString> tables;
    bool records = false;
    bool tabbed = false;
    bool first = true;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kMaxLine);
        // A chunk without a line end that is not the file's last means the line reached kMaxLine.
        // The whole file is then refused, with kind Unknown and no codes. A final line without a
        // line end is read normally.
        if (!line.endsWith('\n') && !file.atEnd()) {
            result.problem = QStringLiteral("line longer than %1 bytes").arg(kMaxLine);
            return result;
        }
        // Chops both CR and LF, so Unix and Windows line ends both work.
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            continue;
        }
        // The first non-empty line decides the format for the whole file, unless the ".dat" suffix
        // has already made it a record file.
        if (first) {
            records = suffix == QLatin1String("dat") || IsRecordLine(line);
            first = false;
        }
        if (records) {
            // Shorter lines carry no record code and are skipped.
            if (line.size() < 4) {
                continue;
            }
            const QByteArray code = line.mid(2, 2);
            // An R1 line picks its table by its seventh byte: 'C' gives D31, anything else gives
            // D30. An R1 line shorter than seven bytes finds nothing in RecordTables and adds no
            // table.
            if (code == "R1" && line.size() >= 7) {
                tables.insert(line.at(6) == 'C' ? QStringLiteral("D31") : QStringLiteral("D30"));
            } else if (const auto it = RecordTables().constFind(code); it != RecordTables().cend()) {
                tables.insert(*it);
            }
        } else {
            // In list mode, a single line with a tab is enough to make the file an article list.
            tabbed = tabbed || line.contains('\t');
        }
    }
    // A record file gets kind ScaleData even when no code matched, so its codes can be empty; the
    // sync run refuses such a file.
    if (records) {
        result.kind = InboxFile::Kind::ScaleData;
        // The label formats' reader reads the older field records as well.
        if (tables.contains(QStringLiteral("D14"))) {
            tables.remove(QStringLiteral("D16"));
        }
        // Sorting gives a fixed order: tables {D14, D05} come out as "D05", "D14".
        QStringList codes(tables.cbegin(), tables.cend());
        std::sort(codes.begin(), codes.end());
        result.codes = codes;
    } else if (tabbed) {
        result.kind = InboxFile::Kind::ArticleList;
        result.codes << (suffix == QLatin1String("dxx") ? QStringLiteral("Dxx") : QStringLiteral("KAS"));
    }
    return result;
}

QString MoveToDone(const QString& inbox, const QString& file, const QDate& date)
{
    // The yyyy-MM-dd folder names sort in date order.
    return MoveInto(inbox + QStringLiteral("/done/") + date.toString(QStringLiteral("yyyy-MM-dd")), file);
}

QString MoveToFailed(const QString& inbox, const QString& file, const QString& reason)
{
    const QString moved = MoveInto(inbox + QStringLiteral("/failed"), file);
    if (moved.isEmpty()) {
        return {};
    }
    // The note takes the moved file's name, including any added number, and is written whole or
    // not at all. Failing to write it does not change the returned path.
    QSaveFile text(moved + QStringLiteral(".reason"));
    if (text.open(QIODevice::WriteOnly)) {
        text.write(reason.toUtf8());
        if (!reason.endsWith(QLatin1Char('\n'))) {
            text.write("\n");
        }
        text.commit();
    }
    return moved;
}

} // namespace kavrel::sync
