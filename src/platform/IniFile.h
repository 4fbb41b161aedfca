#pragma once

#include <QString>

namespace kavrel::platform {

/// A private INI file with the semantics the workstation files have always had:
/// section and key names compare case-insensitively, a missing file, section or
/// key gives the default, values are trimmed and cut to 99 characters, and lines
/// that are neither section, key nor comment are skipped.
///
/// Writes rewrite the whole file atomically and keep every other line, including
/// comments and unknown sections.
class IniFile
{
public:
    /// Reads used to go through a 100-character buffer, so at most 99 are used.
    static constexpr int DefaultValueLimit = 99;

    explicit IniFile(QString path);

    QString path() const { return m_path; }

    /// Longest value `read` returns; 0 for no limit (the registry stand-in).
    void setValueLimit(int limit) { m_valueLimit = limit; }
    int valueLimit() const { return m_valueLimit; }

    /// The value of key in section, or defaultValue when the file, the section or
    /// the key is missing. An empty value is returned as empty.
    QString read(const QString& section, const QString& key, const QString& defaultValue = {}) const;

    /// True when the section exists in the file.
    bool hasSection(const QString& section) const;

    /// Sets key in section, creating the file, the section and the key as needed.
    /// False when the file cannot be written (missing or read-only folder) or when
    /// a name or the value would break the line structure (line breaks, "=" in a
    /// key, "]" in a section name).
    bool write(const QString& section, const QString& key, const QString& value);

    /// Adds an empty section when it does not exist yet.
    bool ensureSection(const QString& section);

    /// A number the way the files store it: one blank before a non-negative
    /// number (" 1"), the minus sign before a negative one ("-1").
    static QString formatNumber(qint64 value);

private:
    bool update(const QString& section, const QString* key, const QString& value);

    QString m_path;
    int m_valueLimit = DefaultValueLimit;
};

} // namespace kavrel::platform
