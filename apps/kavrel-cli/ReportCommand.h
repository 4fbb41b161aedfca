#pragma once

#include <QStringList>
#include <QTextStream>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::cli {

/// `report --code P01..P04 (--from DATE --to DATE | --period NAME) [--sort number|amount]
/// (--pdf FILE | --xlsx FILE) [--data DIR]`: condenses the sales of the period per
/// article and writes the article report as a PDF (drawn by the report engine) or
/// as a workbook, then prints one summary line. Exit status: 0 written (also for a
/// period without sales), 1 not written, 2 usage.
int RunReport(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace kavrel::cli
