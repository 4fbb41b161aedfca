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
/// a backup folder. Exit status: 0 done, 1 failed (nothing lost: see the message),
/// 2 usage.
int RunReceive(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
