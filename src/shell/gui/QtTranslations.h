#pragma once

class QCoreApplication;

namespace kavrel::shell {

class AppState;

/// The Qt language code of a program language ("de" for German and Swiss German,
/// "nl" for Dutch); "" where Qt's own English texts fit.
const char* QtLanguageCode(int language);

/// Loads Qt's own translations (button texts, file dialogs) for the program language
/// so that no English "Yes"/"No" or "Open" appears beside German texts. Returns
/// false when the language has none installed.
bool InstallQtTranslations(QCoreApplication& app, const AppState& state);

} // namespace kavrel::shell
