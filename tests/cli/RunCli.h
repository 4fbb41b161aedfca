#pragma once

#include "Cli.h"

#include <QStringList>
#include <QTextStream>

namespace kavrel::testsupport {

/// Runs the command-line tool in-process on the program folder `programPath`;
/// what it prints lands in `out` and `err`. Returns its exit status.
inline int RunCli(const QString& programPath, const QStringList& args, QString& out, QString& err)
{
    out.clear();
    err.clear();
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const int rc = cli::Run(
        QStringList { QStringLiteral("--program-path"), programPath } + args, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return rc;
}

} // namespace kavrel::testsupport
