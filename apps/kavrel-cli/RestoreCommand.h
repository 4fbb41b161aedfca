#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `kavrel-cli restore-receipts`: brings back receipts an earlier structure update
/// deleted, from the sales database of a backup taken before it.
int RunRestoreReceipts(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
