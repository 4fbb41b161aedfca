#pragma once

// Field reading of scale records for the import readers (not a public interface).

#include <QByteArray>
#include <QString>

namespace kavrel::maintenance::detail {

/// A number field as the record builders write it: digits with zeros in front,
/// a "-" in front of or after those zeros ("-0005" and "000-5"), an optional
/// decimal point. False for anything else (blanks, letters, an empty field).
bool ParseNumber(const char* p, int n, double& value);
/// The same, whole numbers only.
bool ParseInteger(const char* p, int n, qint64& value);

/// Bytes of a record in the scales' code page as text.
QString DecodeText(const QByteArray& bytes, bool oem);

/// Trailing spaces (the filling of a text field) removed.
QString TrimRight(const QString& text);

/// One record of 130 characters; positions count from 1, as in the record layouts.
class Rec
{
public:
    Rec(const QByteArray& record, bool oem)
        : m_r(record)
        , m_oem(oem)
    {
    }
    const QByteArray& bytes() const { return m_r; }
    char at(int pos) const { return pos >= 1 && pos <= m_r.size() ? m_r[pos - 1] : '\0'; }
    QByteArray raw(int pos, int width) const { return m_r.mid(pos - 1, width); }
    bool num(int pos, int width, double& value) const;
    bool integer(int pos, int width, qint64& value) const;
    /// The text field, trailing spaces removed.
    QString text(int pos, int width) const;
    /// The text field as it is.
    QString fullText(int pos, int width) const;
    bool oem() const { return m_oem; }

private:
    const QByteArray& m_r;
    bool m_oem;
};

} // namespace kavrel::maintenance::detail
