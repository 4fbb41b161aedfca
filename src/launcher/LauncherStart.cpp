#include "launcher/LauncherStart.h"

#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Texts.h"

namespace kavrel::launcher {

void PrepareLauncherState(shell::AppState& state)
{
    // The launcher shares the editor's settings file, whatever it is called itself.
    state.programName = QStringLiteral("KAVREL");
    shell::ReadSettings(state);
    // The option bits are read but do nothing here: in particular the launcher has
    // no text database, so the resource-text option must not redirect its texts.
    state.settings.flags = 0;
    state.texts.fromStrings = false;
    shell::InitLanguage(state);
    state.texts.textTestMode = state.settings.testMode != 0 ? 1 : 0;
    state.texts.appCaption = QStringLiteral("SKAVREL");
}

} // namespace kavrel::launcher
