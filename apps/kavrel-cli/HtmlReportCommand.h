#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `html-report --code WAG|S001..S006 [--from N --to N] [--sort code|text]
/// (--out FILE.htm | --text FILE.txt) [--data DIR]`: writes a master-data list as
/// the HTML page the report window shows, or the article list (S001) as a
/// tab-separated text file, then prints one summary line. Exit status: 0
/// written (also for an empty list), 1 not written, 2 usage.
int RunHtmlReport(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
