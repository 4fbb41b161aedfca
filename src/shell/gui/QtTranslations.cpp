/*
 * Maps the program language to a Qt language code and installs Qt's own translation catalogue for
 * that code.
 */
#include "shell/gui/QtTranslations.h"

#include "shell/AppState.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kavrel::shell {

// Languages 1 and 2 give "de" and language 4 gives "nl". Every other language gives an empty code.
const char* QtLanguageCode(int language)
{
    switch (language) {
    case 1:
    case 2:
        return "de";
    case 4:
        return "nl";
    default:
        return "";
    }
}

// The translator is parented to the application so that it lives as long as the application. For
// language 1 it loads "qtbase_de" from Qt's translations folder. On a failed load it is deleted
// again and the function returns false.
bool InstallQtTranslations(QCoreApplication& app, const AppState& state)
{
    const QString code = QString::fromLatin1(QtLanguageCode(state.settings.language));
    if (code.isEmpty()) {
        return false;
    }
    auto* translator = new QTranslator(&app);
    if (!translator->load(
            QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace kavrel::shell
