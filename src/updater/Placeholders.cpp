/*
 * Expands the three folder placeholders in a single left-to-right scan.
 */
#include "updater/Placeholders.h"

#include <array>
#include <utility>

namespace kavrel::updater {

QString Placeholders::apply(const QString& text) const
{
    const std::array<std::pair<QLatin1String, const QString*>, 3> names { {
        { QLatin1String("%APPDIR%"), &appDir },
        { QLatin1String("%WINDIR%"), &winDir },
        { QLatin1String("%INSTDIR%"), &instDir },
    } };
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text.at(i) == QLatin1Char('%')) {
            for (const auto& [name, value] : names) {
                // A match is tried only at a '%', without regard to case. Without a match that '%'
                // is copied and the scan moves on one character, so "%%APPDIR%" keeps its first
                // '%' and expands the rest.
                if (QStringView(text).mid(i).startsWith(name, Qt::CaseInsensitive)) {
                    result += *value;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            result += text.at(i);
            ++i;
        }
    }
    return result;
}

} // namespace kavrel::updater
