#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `log [--scale N] [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--failed] [--data DIR]`:
/// prints the transfer log, newest first, one tab-separated line per scale and
/// transfer. Exit status: 0 printed, 1 the log could not be read, 2 usage.
int RunLog(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
