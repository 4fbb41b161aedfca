#pragma once

namespace kavrel::shell {
class AppState;
}

namespace kavrel::launcher {

/// Prepares the launcher's state: reads the editor's workstation settings (the
/// same INI file the editor uses), fixes the language offset and lets the
/// launcher's texts come from the built-in table only; `Testmode` other than 0
/// puts every text's number in front. The program folder is taken from the
/// state when set, else from the platform.
void PrepareLauncherState(shell::AppState& state);

} // namespace kavrel::launcher
