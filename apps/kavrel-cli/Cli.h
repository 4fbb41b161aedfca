#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace kavrel::cli {

/// Runs one kavrel-cli command line (without the program name) and returns the
/// exit status. Output and errors go to the given streams so that tests can run
/// commands in-process.
int Run(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
