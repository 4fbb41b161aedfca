/*
 * Keeps an INI file as its raw lines and parses a line only when it is looked at, so comments,
 * blank lines and unknown lines come back out of toText exactly as they went in. load decodes the
 * bytes and remembers the file's line ending, and setText splits the text into m_lines. value and
 * setValue scan m_lines from the top on every call, and only the first section with a matching
 * name counts. toText joins the lines with the remembered ending, and save writes that text
 * through QSaveFile.
 */
#include "updater/IniDocument.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace kavrel::updater {

namespace {

    // One classified line. Other covers blank lines, comments, broken headers and lines without a
    // usable '='.
    struct Line
    {
        enum Kind { Other, Section, Key };
        Kind kind = Other;
        QString name;
        QString value;
    };

    // The text is trimmed first, so indentation never matters. Only the text up to the first ']'
    // counts, so "  [ Main ] x" is the section "Main".
    Line parse(const QString& raw)
    {
        Line line;
        const QString text = raw.trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'))) {
            return line;
        }
        if (text.startsWith(QLatin1Char('['))) {
            const qsizetype close = text.indexOf(QLatin1Char(']'));
            if (close < 0) {
                return line; // a broken header opens no section
            }
            line.kind = Line::Section;
            line.name = text.mid(1, close - 1).trimmed();
            return line;
        }
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        // No '=' at all, or '=' as the first character (an empty key), leaves the line as Other.
        // For example, "=x" is ignored, and "a = b" gives key "a" with value "b".
        if (eq <= 0) {
            return line;
        }
        line.kind = Line::Key;
        line.name = text.left(eq).trimmed();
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

    // A value wrapped in one pair of quotes is the text inside them, as the files
    // were always read; so is a quoted command ("$RUN|..."). But a value that only
    // begins and ends with quoted words, such as a program and its argument each in
    // quotes, keeps its quotes: stripping them would split both words apart.
    QString unquoted(const QString& value)
    {
        if (value.size() < 2) {
            return value;
        }
        const QChar quote = value.front();
        if ((quote != QLatin1Char('"') && quote != QLatin1Char('\'')) || value.back() != quote) {
            return value;
        }
        // A value is whole when the only other quote is its last character: "\"a b\"" gives a b.
        // In "\"p\" \"q\"" the next quote is at index 2, and without a '$' after the first quote
        // the value keeps its quotes.
        const bool wholeValue = value.indexOf(quote, 1) == value.size() - 1;
        const bool quotedCommand = value.size() > 2 && value.at(1) == QLatin1Char('$');
        return wholeValue || quotedCommand ? value.mid(1, value.size() - 2) : value;
    }

} // namespace

bool IniDocument::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setText({});
        return false;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // A single invalid UTF-8 sequence sends the whole file through Latin-1. Latin-1 maps every
    // byte to a character, so nothing is dropped.
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes);
    }
    // One "\r\n" anywhere in the file makes toText end every line with "\r\n".
    m_eol = bytes.contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    setText(text);
    return true;
}

void IniDocument::setText(const QString& text)
{
    QString body = text;
    // The byte-order mark goes first, so that a header on the first line still starts with '['.
    if (body.startsWith(QChar(0xFEFF))) {
        body.remove(0, 1);
    }
    // Splitting on '\n' and then chopping '\r' handles both line endings. The empty piece left by
    // a final newline is dropped, so the document does not gain a blank line: "a\n" splits to
    // ["a", ""] and ends as ["a"].
    m_lines = body.split(QLatin1Char('\n'));
    for (QString& line : m_lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    if (!m_lines.isEmpty() && m_lines.constLast().isEmpty()) {
        m_lines.removeLast();
    }
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const
{
    bool inSection = false;
    bool seenSection = false;
    for (const QString& raw : m_lines) {
        const Line line = parse(raw);
        if (line.kind == Line::Section) {
            // Reaching the next header after the matched section means the key is not there. A
            // later section with the same name is never entered, because seenSection stays true.
            if (inSection) {
                return std::nullopt;
            }
            inSection = !seenSection && sameName(line.name, section);
            seenSection = seenSection || inSection;
        } else if (inSection && line.kind == Line::Key && sameName(line.name, key)) {
            return unquoted(line.value);
        }
    }
    return std::nullopt;
}

bool IniDocument::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString name = key.trimmed();
    // These names and values are refused because, once written, parse would read them as a
    // different line, or as two lines.
    if (name.isEmpty() || name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('['))
        || name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('#')) || hasLineBreak(name)
        || hasLineBreak(value) || section.trimmed().isEmpty() || section.contains(QLatin1Char(']'))
        || hasLineBreak(section)) {
        return false;
    }

    // Because insertAt moves only past non-blank lines, a new key lands before the blank lines
    // that separate sections. With [A], a=1, "", [B] it is inserted at index 2.
    qsizetype sectionAt = -1;
    qsizetype insertAt = -1; // after the section's last non-blank line
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line line = parse(m_lines.at(i));
        if (line.kind == Line::Section) {
            // Only the first section with the name is searched, as in value.
            if (sectionAt >= 0) {
                break;
            }
            if (sameName(line.name, section)) {
                sectionAt = i;
                insertAt = i + 1;
            }
        } else if (sectionAt >= 0) {
            if (line.kind == Line::Key && sameName(line.name, name)) {
                m_lines[i] = line.name + QLatin1Char('=') + value; // keeps the key's spelling
                return true;
            }
            if (!m_lines.at(i).trimmed().isEmpty()) {
                insertAt = i + 1;
            }
        }
    }

    const QString entry = name + QLatin1Char('=') + value;
    if (sectionAt >= 0) {
        m_lines.insert(insertAt, entry);
        return true;
    }
    // A blank line is added to separate the new section from text above it, unless the last line
    // is already blank.
    if (!m_lines.isEmpty() && !m_lines.constLast().trimmed().isEmpty()) {
        m_lines.append(QString());
    }
    m_lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
    m_lines.append(entry);
    return true;
}

bool IniDocument::save(const QString& path) const
{
    // QSaveFile writes to a temporary file, and commit replaces the target only if every write
    // succeeded. The output is always UTF-8, even for a file that was read as Latin-1.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(toText().toUtf8());
    return file.commit();
}

QString IniDocument::toText() const
{
    QString text;
    for (const QString& line : m_lines) {
        // Every line, the last included, gets the ending, so the text always ends with a line
        // break.
        text += line + m_eol;
    }
    return text;
}

} // namespace kavrel::updater
