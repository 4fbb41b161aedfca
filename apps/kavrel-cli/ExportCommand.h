#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `export --actions CODES --out FILE [--lbs] [--data DIR] [--clear-flags]`: writes the
/// records of the action codes (separated by "," or ";") into FILE's ".dat" name,
/// exactly as the export mode does, and prints the records written per record code.
/// Exit status: 0 written, 1 not written, 2 usage, 3 written with rows or actions left out.
int RunExport(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
