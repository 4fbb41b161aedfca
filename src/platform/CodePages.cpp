#include "platform/CodePages.h"

#include <QHash>
#include <QtDebug>

#include <array>
#include <cerrno>
#include <iconv.h>

namespace kavrel::platform {

namespace {

    /// The 256 characters of one page and the way back, built once with iconv.
    class CodePage
    {
    public:
        explicit CodePage(const char* iconvName)
        {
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
                    iconv(cd, nullptr, nullptr, nullptr, nullptr);
                    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)
                        && out.size() - outLeft == 4) {
                        cp = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
                    }
                }
                m_decode[b] = cp;
                if (!m_encode.contains(cp)) {
                    m_encode.insert(cp, static_cast<char>(b));
                }
            }
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(cd);
            }
        }

        CodePageText encode(const QString& text) const
        {
            CodePageText result;
            result.bytes.reserve(text.size());
            for (const char32_t cp : text.toUcs4()) {
                const auto it = m_encode.constFind(cp);
                if (it != m_encode.constEnd()) {
                    result.bytes.append(*it);
                    continue;
                }
                result.bytes.append('?');
                const QString ch = QString::fromUcs4(&cp, 1);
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
                cps.append(m_decode[static_cast<unsigned char>(b)]);
            }
            return QString::fromUcs4(cps.constData(), cps.size());
        }

    private:
        std::array<char32_t, 256> m_decode {};
        QHash<char32_t, char> m_encode;
    };

    const CodePage& ansi()
    {
        static const CodePage page("CP1252");
        return page;
    }

    const CodePage& oem()
    {
        static const CodePage page("CP850");
        return page;
    }

} // namespace

CodePageText toAnsi(const QString& text)
{
    return ansi().encode(text);
}

QString fromAnsi(const QByteArray& bytes)
{
    return ansi().decode(bytes);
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
