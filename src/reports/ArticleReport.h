#pragma once

#include "reports/Periods.h"
#include "reports/ReportEngine.h"

#include <QString>

#include <functional>

namespace kavrel::datastore {
class Database;
}
namespace kavrel::shell {
class AppState;
}

namespace kavrel::reports {

/// Sort choice of the article report.
enum class ArticleSort : int { Number = 1, Amount = 2 };

/// What went into `P01`.
struct ArticleReportSummary
{
    int rows = 0;
    qint64 lines = 0;
    double weight = 0;
    double amount = 0;
};

/// Opens the report work database of the workstation (a copy of the program
/// folder's template when there is none yet) and makes sure it has `P01`.
/// An open handle is kept: the browser's report list stays bound to it.
/// Throws DbException; returns false with `problem` set when the template is missing.
bool PrepareReportDatabase(shell::AppState& state, QString* problem = nullptr);

/// Condenses the sales lines of `period` per article into `P01` of `temp`: one
/// aggregate query, article names and units read once from `D05` of `data`
/// (none when `data` is null), the old rows removed and the new ones inserted
/// in one transaction. Weights are rounded to grams and amounts to cents.
/// `progress` gets (rows written, rows in all). Throws DbException.
ArticleReportSummary FillP01(datastore::Database& sales, datastore::Database& temp, datastore::Database* data,
    const Period& period, ArticleSort sort, const std::function<void(int, int)>& progress = {});

/// Writes `P01` of `temp` as a CSV file for a spreadsheet of the user's locale: a heading
/// line, one line per article (weights with three, amounts with two decimals written with
/// `decimal`), a total line; fields separated by `CsvSeparator`, texts formula-safe.
/// UTF-8 with byte-order mark, through a save file. Throws nothing; false with `problem`.
bool WriteArticleCsv(
    datastore::Database& temp, const QString& path, QChar decimal, QString* problem = nullptr);

/// The folder a save dialog proposes for reports: the program folder's "Reports"
/// (where the HTML lists and workbooks go), made when missing; the home folder
/// when it cannot be made.
QString ReportOutputFolder(const shell::AppState& state);

/// The window caption of a report code: "[P01] " + text + " " + title.
QString ReportCaption(const QString& code, const QString& title);

/// Prints the report of `request` (code;title;article) from `P01` onto `target`
/// with the layout of the system database. Missing layout, work table or
/// device: nothing is sent and `problem` says why.
/// `appendix` draws a page after the report (see `ReportContext::appendix`).
ReportRunResult PrintArticleReport(shell::AppState& state, const QString& request, ReportPageTarget& target,
    const std::function<void(QPainter&, const QSizeF&)>& appendix = {});

/// Writes the report of `request` into a PDF file (a temporary file renamed at
/// the end, so a failed run leaves no half file behind).
/// `onPage` is told of every finished page and stops the run with false.
ReportRunResult WriteArticleReportPdf(shell::AppState& state, const QString& request, const QString& path,
    const std::function<bool(int)>& onPage = {},
    const std::function<void(QPainter&, const QSizeF&)>& appendix = {});

} // namespace kavrel::reports
