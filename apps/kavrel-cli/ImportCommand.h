#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `import --file FILE --tables CODES [--data DIR] [--oem]`: reads the tables of
/// CODES (comma- or semicolon-separated) from a scale data file or article list
/// and prints the summary. 0 when everything was read, 3 when something was
/// skipped or a table stayed unchanged, 1 when nothing could be imported.
int RunImport(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
