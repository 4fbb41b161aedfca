#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `kavrel-cli sync`: one unattended run (inbox, send, receive, outbox) for the
/// workstation's data or its customers.
int RunSync(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
