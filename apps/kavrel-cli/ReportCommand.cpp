/*
 * Runs the report command once from the command line. It checks the options first, then sets up
 * settings, locale formats and database paths. It opens the sales database as an existing file
 * that must hold an ITEMS table, then opens the other databases. FillP01 condenses the period's
 * sales into the temp database and returns the totals, and that temp table is written as exactly
 * one of PDF, CSV or workbook, optionally followed by a chart. Usage errors return 2 before any
 * database is touched, and later failures return 1 with the message on err.
 */
#include "ReportCommand.h"

#include "datastore/DbError.h"
#include "reports/ArticleReport.h"
#include "reports/ArticleReportWorkbook.h"
#include "reports/Periods.h"
#include "reports/SalesChartData.h"
#include "reports/gui/SalesCharts.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace kavrel::cli {

namespace {

    // Resolves a relative path against the current working directory and removes "." and ".."
    // parts, so "out/../r.pdf" run in /work gives "/work/r.pdf".
    QString absolute(const QString& path)
    {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }

} // namespace

int RunReport(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("code"), QStringLiteral("Report code P01..P04."), QStringLiteral("CODE") });
    parser.addOption(
        { QStringLiteral("from"), QStringLiteral("First sales date."), QStringLiteral("YYYY-MM-DD") });
    parser.addOption(
        { QStringLiteral("to"), QStringLiteral("Last sales date."), QStringLiteral("YYYY-MM-DD") });
    parser.addOption({ QStringLiteral("period"),
        QStringLiteral("yesterday, last-week, last-month or last-year."), QStringLiteral("NAME") });
    parser.addOption(
        { QStringLiteral("sort"), QStringLiteral("number or amount."), QStringLiteral("ORDER") });
    parser.addOption({ QStringLiteral("pdf"), QStringLiteral("PDF file to write."), QStringLiteral("FILE") });
    parser.addOption(
        { QStringLiteral("xlsx"), QStringLiteral("Workbook to write."), QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("csv"), QStringLiteral("CSV file to write (the locale's separators)."),
        QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("chart"),
        QStringLiteral("Also write the chart of the period beside the year before (.png or .pdf)."),
        QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    // QCommandLineParser takes the first element as the program name, so the command name is put
    // in front of the arguments.
    if (!parser.parse(QStringList { QStringLiteral("report") } + args)) {
        err << "report: " << parser.errorText() << "\n";
        return 2;
    }
    // Accepts the code in any case and with spaces around it, so " p02" becomes "P02"; an empty
    // type from ReportTypeFor marks any other code.
    const QString code = parser.value(QStringLiteral("code")).trimmed().toUpper();
    if (reports::ReportTypeFor(code).isEmpty()) {
        err << "report: --code must be P01, P02, P03 or P04\n";
        return 2;
    }
    reports::Period period;
    const bool range = parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("to"));
    // A range and a named period exclude each other, so giving both or neither makes the two sides
    // equal and is rejected. Giving only --to still counts as a range, and the missing --from then
    // fails the date check below.
    if (range == parser.isSet(QStringLiteral("period"))) {
        err << "report: give either --from and --to or --period\n";
        return 2;
    }
    if (range) {
        period.from = QDate::fromString(parser.value(QStringLiteral("from")), Qt::ISODate);
        period.to = QDate::fromString(parser.value(QStringLiteral("to")), Qt::ISODate);
        if (!period.from.isValid() || !period.to.isValid()) {
            err << "report: --from and --to take dates as YYYY-MM-DD\n";
            return 2;
        }
    } else {
        // Named periods are counted back from today; an invalid first date is how an unknown name
        // shows.
        period = reports::NamedPeriod(parser.value(QStringLiteral("period")), QDate::currentDate());
        if (!period.from.isValid()) {
            err << "report: --period must be yesterday, last-week, last-month or last-year\n";
            return 2;
        }
    }
    // A check on the period as a whole, reached from both branches, after each date was already
    // found valid on its own.
    if (!period.isValid()) {
        err << "report: " << shell::GetResText(4792) << "\n";
        return 2;
    }
    const QString sortName = parser.value(QStringLiteral("sort")).trimmed();
    // An empty --sort is allowed and later means ordering by number.
    if (!sortName.isEmpty() && sortName != QLatin1String("number") && sortName != QLatin1String("amount")) {
        err << "report: --sort must be number or amount\n";
        return 2;
    }
    const bool pdf = parser.isSet(QStringLiteral("pdf"));
    const bool csv = parser.isSet(QStringLiteral("csv"));
    // Exactly one output option must be set; the flags count as 0 or 1, so two formats, or none,
    // are usage errors.
    if (int(pdf) + int(csv) + int(parser.isSet(QStringLiteral("xlsx"))) != 1) {
        err << "report: give one of --pdf FILE, --xlsx FILE or --csv FILE\n";
        return 2;
    }
    // The file comes from whichever option is set; xlsx is the case left when neither pdf nor csv
    // is.
    const QString file = absolute(parser.value(pdf ? QStringLiteral("pdf")
            : csv                                  ? QStringLiteral("csv")
                                                   : QStringLiteral("xlsx")));

    // Settings are read before the --data override so the command line wins, and the database
    // paths are derived only after both.
    shell::ReadSettings(state);
    // Numbers and dates as the user's locale writes them (the language's without one).
    shell::ReadLocaleFormats(state);
    if (parser.isSet(QStringLiteral("data"))) {
        state.settings.dataPath = absolute(parser.value(QStringLiteral("data"))) + QLatin1Char('/');
    }
    shell::DeriveDatabasePaths(state);
    // The sales database is read only here: a missing one is an error, not a new file.
    try {
        state.dbs.sales.openWith();
        if (!state.dbs.sales->hasTable(QStringLiteral("ITEMS"))) {
            // A sales database without the ITEMS table ends in the same catch and message as one
            // that cannot be opened.
            throw datastore::DbException(3078, QStringLiteral("ITEMS"));
        }
    } catch (const datastore::DbException& e) {
        err << "report: "
            << shell::GetResText(4781).arg(state.dbs.sales.path + QStringLiteral(": ") + e.description())
            << "\n";
        return 1;
    }
    // The remaining databases are opened only after the sales check passed; without the system
    // database the command returns 1.
    shell::OpenDatabases(state);
    if (!state.dbs.sys.open) {
        err << "report: " << shell::GetResText(4777).arg(code) << " (" << state.dbs.sys.path << ")\n";
        return 1;
    }

    // The period as the window names it: dates for P01/P02, months for P03, years for P04.
    reports::PeriodInput input;
    input.first = period.from;
    input.second = period.to;
    // Without a short date format or date separator in the locale, "dd.MM.yyyy" and "." are used.
    const QString title = reports::PeriodTitle(code, input, period,
        state.locale.shortDateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : state.locale.shortDateFormat,
        state.locale.dateSeparator.isEmpty() ? QStringLiteral(".") : state.locale.dateSeparator);
    const QString request = reports::ReportRequestFor(code, title);

    reports::ArticleReportSummary summary;
    try {
        QString missing;
        if (!reports::PrepareReportDatabase(state, &missing)) {
            err << "report: " << shell::GetResText(4782).arg(missing) << "\n";
            return 1;
        }
        // Fills the article rows into the temp database from the sales and data databases, in the
        // chosen order; summary keeps the counts and totals printed at the end. A database error
        // here or in the preparation returns 1.
        summary = reports::FillP01(*state.dbs.sales, *state.dbs.temp, state.dbs.data.get(), period,
            sortName == QLatin1String("amount") ? reports::ArticleSort::Amount
                                                : reports::ArticleSort::Number);
    } catch (const datastore::DbException& e) {
        err << "report: " << shell::GetResText(4782).arg(e.description()) << "\n";
        return 1;
    }

    int pages = 0;
    if (pdf) {
        const reports::ReportRunResult result = reports::WriteArticleReportPdf(state, request, file);
        if (!result.ok) {
            err << "report: " << result.problem << "\n";
            return 1;
        }
        pages = result.pages;
    } else if (csv) {
        QString problem;
        // The CSV rows come from the temp database and use the locale's decimal character.
        if (!reports::WriteArticleCsv(*state.dbs.temp, file, state.locale.decimalChar, &problem)) {
            err << "report: " << problem << "\n";
            return 1;
        }
    } else {
        QString problem;
        if (!reports::WriteArticleWorkbook(
                *state.dbs.sys, *state.dbs.temp, code, reports::ReportCaption(code, title), file, &problem)) {
            err << "report: " << problem << "\n";
            return 1;
        }
    }
    // The chart is written after the report file, so a chart failure returns 1 even though the
    // report is already on disk.
    if (parser.isSet(QStringLiteral("chart"))) {
        const QString chartFile = absolute(parser.value(QStringLiteral("chart")));
        bool written = false;
        try {
            const reports::SalesChartData data
                = reports::ReadSalesChart(*state.dbs.sales, state.dbs.data.get(), period);
            const QString caption = reports::ReportCaption(code, title);
            // A ".pdf" ending in any case selects a PDF chart; every other name gets a PNG.
            written = chartFile.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                ? reports::WriteSalesChartPdf(data, caption, chartFile)
                : reports::WriteSalesChartPng(data, caption, chartFile);
        } catch (const datastore::DbException&) {
            written = false;
        }
        if (!written) {
            err << "report: " << shell::GetResText(4778).arg(QDir::toNativeSeparators(chartFile)) << "\n";
            return 1;
        }
    }
    // Amount is printed with two decimals and weight with three, such as "amount 12.50, weight
    // 1.250"; the page count is added only for a PDF.
    out << code << " " << period.from.toString(Qt::ISODate) << ".." << period.to.toString(Qt::ISODate) << ": "
        << summary.rows << " articles, " << summary.lines << " sales lines, amount "
        << QString::number(summary.amount, 'f', 2) << ", weight " << QString::number(summary.weight, 'f', 3);
    if (pdf) {
        out << ", " << pages << (pages == 1 ? " page" : " pages");
    }
    out << " written to " << QDir::toNativeSeparators(file) << "\n";
    return 0;
}

} // namespace kavrel::cli
