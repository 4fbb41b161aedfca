#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrel::updater {

/// A private INI file held in memory: read once, changed, written back in one
/// atomic step so that a failed save leaves the old file untouched.
///
/// Section and key names compare case-insensitively; values are trimmed and
/// lose one pair of surrounding quotes. Lines that are neither a section, a key
/// nor a comment are kept but otherwise ignored. Files that are not valid UTF-8
/// are read as Latin-1 (older command files were written in the ANSI page).
class IniDocument
{
public:
    IniDocument() = default;

    /// Reads the file; a missing or unreadable file gives an empty document and false.
    bool load(const QString& path);
    /// Parses text as the content of a file.
    void setText(const QString& text);

    /// The full value of key in section; nothing when the section or key is missing.
    /// The first section of a name counts, and within it the first key.
    std::optional<QString> value(const QString& section, const QString& key) const;

    /// Sets key in section, adding the section and key when missing. False (and
    /// nothing changed) when a name or the value would break the line structure.
    bool setValue(const QString& section, const QString& key, const QString& value);

    /// Writes the document atomically; false when it could not be written.
    bool save(const QString& path) const;

    QString toText() const;

private:
    QStringList m_lines;
    QString m_eol = QStringLiteral("\n");
};

} // namespace kavrel::updater
