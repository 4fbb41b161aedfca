/*
 * Reads and edits INI files line by line, reading the file again on every call, so nothing is
 * cached. parse sorts each line into section, key or other. read and hasSection scan the lines;
 * write and ensureSection go through update. update finds the first section of the name, changes
 * or inserts the key, and writes the whole file back with QSaveFile and WriteToDevice, keeping the
 * file's own line ending. Section and key names compare without regard to case.
 */
#include "platform/IniFile.h"

#include "platform/FileFaults.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace kavrel::platform {

namespace {

    struct Line
    {
        enum Kind { Other, Section, Key };
        Kind kind = Other;
        QString name; // section or key name, trimmed
        QString value; // key value, trimmed
    };

    // A file that is missing or cannot be read gives no lines and leaves eol unset. The BOM is
    // dropped, and any CRLF in the file makes CRLF the line ending.
    QStringList readLines(const QString& path, QString* eol = nullptr)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QByteArray bytes = file.readAll();
        QString text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF))) {
            text.remove(0, 1);
        }
        if (eol) {
            *eol = bytes.contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
        }
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& line : lines) {
            if (line.endsWith(QLatin1Char('\r'))) {
                line.chop(1);
            }
        }
        // The trailing line break would leave an empty last line; update adds the break back when
        // it writes.
        if (!lines.isEmpty() && lines.constLast().isEmpty()) {
            lines.removeLast(); // the final line break
        }
        return lines;
    }

    Line parse(const QString& raw)
    {
        Line line;
        const QString text = raw.trimmed();
        // Blank lines and lines starting with ";" are of kind Other.
        if (text.isEmpty() || text.startsWith(QLatin1Char(';'))) {
            return line;
        }
        if (text.startsWith(QLatin1Char('['))) {
            const qsizetype close = text.indexOf(QLatin1Char(']'));
            line.kind = Line::Section;
            // Without "]" the rest of the line is the name: "[Main" gives "Main", and "[ Main ] x"
            // also gives "Main".
            line.name = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
            return line;
        }
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        // No "=" at all, or "=" as the first character, leaves the line as Other.
        if (eq <= 0) {
            return line; // garbage, or "=value" without a key
        }
        line.kind = Line::Key;
        line.name = text.left(eq).trimmed();
        // Both sides are trimmed, so " Port = 8080 " gives the name "Port" and the value "8080".
        line.value = text.mid(eq + 1).trimmed();
        return line;
    }

    bool sameName(const QString& a, const QString& b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

    bool hasLineBreak(const QString& text)
    {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    }

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

QString IniFile::read(const QString& section, const QString& key, const QString& defaultValue) const
{
    QString result = defaultValue;
    bool inSection = false;
    // A missing file leaves the default in place.
    for (const QString& raw : readLines(m_path)) {
        const Line line = parse(raw);
        if (line.kind == Line::Section) {
            if (inSection) {
                // Only the first section of the name is searched: the scan stops at the next
                // header after it, so a later duplicate section is never read.
                break; // the first section of that name is the one that counts
            }
            inSection = sameName(line.name, section);
        } else if (inSection && line.kind == Line::Key && sameName(line.name, key)) {
            result = line.value;
            // A value wrapped in matching quotes loses them.
            if (result.size() >= 2
                && ((result.startsWith(QLatin1Char('"')) && result.endsWith(QLatin1Char('"')))
                    || (result.startsWith(QLatin1Char('\'')) && result.endsWith(QLatin1Char('\''))))) {
                // "\"abc\"" gives abc, while a value of one quote character stays as it is.
                result = result.mid(1, result.size() - 2);
            }
            break;
        }
    }
    // The limit also cuts the default value; 0 or less means no limit.
    if (m_valueLimit > 0 && result.size() > m_valueLimit) {
        result.truncate(m_valueLimit);
    }
    return result;
}

bool IniFile::hasSection(const QString& section) const
{
    for (const QString& raw : readLines(m_path)) {
        const Line line = parse(raw);
        if (line.kind == Line::Section && sameName(line.name, section)) {
            return true;
        }
    }
    return false;
}

bool IniFile::write(const QString& section, const QString& key, const QString& value)
{
    // Rejects keys that would read back differently: empty ones, or ones that contain "=", start
    // with "[" or ";", or hold a line break. Values with a line break are rejected too.
    if (key.trimmed().isEmpty() || key.contains(QLatin1Char('='))
        || key.trimmed().startsWith(QLatin1Char('[')) || key.trimmed().startsWith(QLatin1Char(';'))
        || hasLineBreak(key) || hasLineBreak(value)) {
        return false;
    }
    return update(section, &key, value);
}

bool IniFile::ensureSection(const QString& section)
{
    if (hasSection(section)) {
        return true;
    }
    return update(section, nullptr, {});
}

bool IniFile::update(const QString& section, const QString* key, const QString& value)
{
    // Section names that could not be parsed back are refused before the file is touched.
    if (section.trimmed().isEmpty() || section.contains(QLatin1Char(']')) || hasLineBreak(section)) {
        return false;
    }
    QString eol;
    QStringList lines = readLines(m_path, &eol);
    // A missing file leaves eol empty, and the new file then uses LF.
    if (eol.isEmpty()) {
        eol = QStringLiteral("\n");
    }

    qsizetype sectionAt = -1;
    // Tracking the last non-blank line puts a new key before any blank lines that separate the
    // section from the next one.
    qsizetype insertAt = -1; // after the last non-blank line of the section
    qsizetype keyAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line line = parse(lines.at(i));
        if (line.kind == Line::Section) {
            // The next section header ends the search once the first matching section is found.
            if (sectionAt >= 0) {
                break;
            }
            if (sameName(line.name, section)) {
                sectionAt = i;
                insertAt = i + 1;
            }
        } else if (sectionAt >= 0) {
            if (!lines.at(i).trimmed().isEmpty()) {
                insertAt = i + 1;
            }
            if (key && line.kind == Line::Key && sameName(line.name, *key)) {
                keyAt = i;
                break;
            }
        }
    }

    if (key) {
        const QString entry = key->trimmed() + QLatin1Char('=') + value;
        if (keyAt >= 0) {
            // The key keeps the spelling it has in the file.
            const Line existing = parse(lines.at(keyAt));
            lines[keyAt] = existing.name + QLatin1Char('=') + value;
        } else if (sectionAt >= 0) {
            lines.insert(insertAt, entry);
        } else {
            // Adds a blank line before the new section unless the file is empty or already ends
            // with a blank line.
            if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty()) {
                lines.append(QString());
            }
            lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
            lines.append(entry);
        }
    } else if (sectionAt < 0) {
        if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty()) {
            lines.append(QString());
        }
        lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
    }

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file untouched.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QString text = lines.join(eol);
    // The file ends with a line break, which readLines drops again on the next read.
    text += eol;
    if (WriteToDevice(file, text.toUtf8()) < 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString IniFile::formatNumber(qint64 value)
{
    // Non-negative numbers get a leading space and negative ones do not: 5 gives " 5", and -5
    // gives "-5".
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

} // namespace kavrel::platform
