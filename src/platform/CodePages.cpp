/*
 * Converts between QString and the single-byte pages CP1252 and CP850 through tables that iconv
 * builds once per page, on first use. Each CodePage decodes a byte by indexing m_decode. It
 * encodes a character through m_low for U+0000 to U+00FF, and by a binary search of the sorted
 * m_high for the rest. The public functions only pick the page. bytesOfText writes characters up
 * to U+00FF as their own byte and uses the CP1252 table only above that.
 */
#include "platform/CodePages.h"

#include <QHash>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <vector>

namespace kavrel::platform {

namespace {

    /// The 256 characters of one page and the way back, built once with iconv.
    class CodePage
    {
    public:
        explicit CodePage(const char* iconvName)
        {
            // Each byte is converted to UTF-32LE, so one decoded character comes out as four
            // little-endian bytes. If the page cannot be opened, every byte keeps its own value.
            iconv_t cd = iconv_open("UTF-32LE", iconvName);
            if (cd == reinterpret_cast<iconv_t>(-1)) {
                qWarning("Code page %s is not available (iconv); bytes are taken as Latin-1", iconvName);
            }
            for (int b = 0; b < 256; ++b) {
                // Bytes the page leaves undefined decode to the same code point, as
                // the Windows conversion does (0x81 -> U+0081).
                char32_t cp = static_cast<char32_t>(b);
                if (cd != reinterpret_cast<iconv_t>(-1)) {
                    char in = static_cast<char>(b);
                    std::array<unsigned char, 8> out {};
                    char* inPtr = &in;
                    size_t inLeft = 1;
                    char* outPtr = reinterpret_cast<char*>(out.data());
                    size_t outLeft = out.size();
                    // A call with null input resets the conversion state, so nothing carries over
                    // from the previous byte.
                    iconv(cd, nullptr, nullptr, nullptr, nullptr);
                    // The result is taken only when the byte produced exactly one code point (four
                    // bytes); otherwise the byte keeps its own value.
                    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)
                        && out.size() - outLeft == 4) {
                        cp = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
                    }
                }
                m_decode[b] = cp;
            }
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(cd);
            }
            // The lowest byte wins where two bytes decode to one character.
            m_low.fill(-1);
            // Walking down from 255 lets lower bytes overwrite higher ones. If bytes 0x41 and 0xC1
            // decoded to one character, 0xC1 is written first and 0x41 then replaces it.
            for (int b = 255; b >= 0; --b) {
                const char32_t cp = m_decode[b];
                if (cp < m_low.size()) {
                    m_low[cp] = static_cast<short>(b);
                }
            }
            for (int b = 0; b < 256; ++b) {
                const char32_t cp = m_decode[b];
                // The byteOf check makes the lowest byte win here too, because a character already
                // inserted is not inserted again. pair(cp, 0) sorts before any (cp, b), so
                // lower_bound keeps m_high sorted.
                if (cp >= m_low.size() && byteOf(cp) < 0) {
                    const auto at = std::lower_bound(m_high.begin(), m_high.end(), std::pair(cp, 0));
                    m_high.insert(at, std::pair(cp, b));
                }
            }
        }

        int byteOf(char32_t cp) const
        {
            if (cp < m_low.size()) {
                return m_low[cp];
            }
            const auto at = std::lower_bound(m_high.begin(), m_high.end(), std::pair(cp, 0));
            return at != m_high.end() && at->first == cp ? at->second : -1;
        }

        CodePageText encode(const QString& text) const
        {
            CodePageText result;
            result.bytes.reserve(text.size());
            // toUcs4 turns a surrogate pair into one code point, so a character outside the page
            // gives one "?", not two. The reserve uses the UTF-16 length.
            for (const char32_t cp : text.toUcs4()) {
                const int b = byteOf(cp);
                if (b >= 0) {
                    result.bytes.append(static_cast<char>(b));
                    continue;
                }
                result.bytes.append('?');
                const QString ch = QString::fromUcs4(&cp, 1);
                // Each missing character is recorded once, in order of first appearance.
                if (!result.unmappable.contains(ch)) {
                    result.unmappable += ch;
                }
            }
            return result;
        }

        QString decode(const QByteArray& bytes) const
        {
            QList<char32_t> cps;
            cps.reserve(bytes.size());
            for (const char b : bytes) {
                // Decoding cannot fail, because every byte value has an entry.
                cps.append(m_decode[static_cast<unsigned char>(b)]);
            }
            return QString::fromUcs4(cps.constData(), cps.size());
        }

    private:
        std::array<char32_t, 256> m_decode {};
        std::array<short, 256> m_low {}; // the byte of U+0000 ... U+00FF, -1 when none
        std::vector<std::pair<char32_t, int>> m_high; // the rest, sorted by character
    };

    const CodePage& ansi()
    {
        // A function-local static, built on the first call; C++ runs its initialisation once, even
        // with several threads.
        static const CodePage page("CP1252");
        return page;
    }

    const CodePage& oem()
    {
        static const CodePage page("CP850");
        return page;
    }

} // namespace

int ansiByte(char32_t codePoint)
{
    return ansi().byteOf(codePoint);
}

int oemByte(char32_t codePoint)
{
    return oem().byteOf(codePoint);
}

CodePageText toAnsi(const QString& text)
{
    return ansi().encode(text);
}

QString fromAnsi(const QByteArray& bytes)
{
    return ansi().decode(bytes);
}

QByteArray bytesOfText(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        // U+00E9 becomes 0xE9 whatever the page says, and U+20AC becomes the CP1252 byte 0x80. A
        // character with no byte becomes "?" and is not reported as unmappable.
        const int b = c.unicode() <= 0xFF ? int(c.unicode()) : ansiByte(c.unicode());
        bytes.append(b < 0 ? '?' : char(b));
    }
    return bytes;
}

CodePageText toOem(const QString& text)
{
    return oem().encode(text);
}

QString fromOem(const QByteArray& bytes)
{
    return oem().decode(bytes);
}

} // namespace kavrel::platform
