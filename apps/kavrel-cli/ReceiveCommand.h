#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `receive --address HOST[:PORT] --request Z01|X00 [--back-port N] [--timeout S] [--data DIR]`:
/// sends the request, takes what the scale sends back on the back channel and, for
/// "Z01", stores the lines and processes them into receipts; for "X00" keeps them in
/// a backup folder. The scale is claimed for the workstation before it is connected
/// to, and the reception is logged in the transfer log.
/// `receive --scales all|N,N,... --request Z01 [--max N]`: the same from the scales of
/// the scale table, at most `--max` (the setting `ScaleConnections`) at once, each
/// scale's failure its own. `receive --kept`: books the receptions kept in backup
/// folders because they could not be stored. Exit status: 0 done, 1 failed (nothing
/// lost: see the message), 2 usage.
int RunReceive(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
