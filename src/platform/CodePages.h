#pragma once

#include <QByteArray>
#include <QString>

namespace kavrel::platform {

/// Text converted to a single-byte code page.
struct CodePageText
{
    QByteArray bytes;
    /// Characters the page does not have, each once, in order of first
    /// appearance; each was written as "?".
    QString unmappable;

    bool isComplete() const { return unmappable.isEmpty(); }
};

/// The byte of one character in the ANSI (Windows-1252) or OEM (CP850) page,
/// -1 when the page lacks it. For code that converts text by the character.
int ansiByte(char32_t codePoint);
int oemByte(char32_t codePoint);

/// The ANSI page of the scales' files: Windows-1252.
CodePageText toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);

/// The bytes of binary data kept as text (logos): a character up to U+00FF is its
/// own byte, any other the ANSI byte it was read from ("€" was 0x80), "?" when the
/// page lacks it.
QByteArray bytesOfText(const QString& text);

/// The OEM page of the LBS connection: CP850.
CodePageText toOem(const QString& text);
QString fromOem(const QByteArray& bytes);

} // namespace kavrel::platform
