#pragma once

namespace kavrel::shell {

/// Runs the editor: splash, settings, single-instance guard, main window, and the
/// event loop. Windows of other subsystems are registered before this is called.
int RunEditor(int argc, char** argv);

} // namespace kavrel::shell
