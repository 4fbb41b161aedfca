/*
 * Writes a master-data list, either as an HTML page or, for S001 only, as a tab-separated text
 * file. It checks every option before it touches the settings or the databases, and every usage
 * error exits with 2. It then reads the settings and the locale formats, lets --data override the
 * data path, and opens the databases. A report job is built from the settings file in the program
 * folder, the chosen range, the sort order and the locale's decimal character. CreateReport writes
 * HTML and CreateReport1 writes text, and the result's row and page counts give the summary line.
 */
#include "HtmlReportCommand.h"

#include "reports/HtmlReport.h"
#include "reports/ReceiptQuery.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace kavrel::cli {

int RunHtmlReport(shell::AppState& state, const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("code"), QStringLiteral("WAG or S001..S006."), QStringLiteral("CODE") });
    parser.addOption(
        { QStringLiteral("from"), QStringLiteral("First number of the range."), QStringLiteral("N") });
    parser.addOption(
        { QStringLiteral("to"), QStringLiteral("Last number of the range."), QStringLiteral("N") });
    parser.addOption(
        { QStringLiteral("sort"), QStringLiteral("code or text (S002)."), QStringLiteral("ORDER") });
    parser.addOption(
        { QStringLiteral("out"), QStringLiteral("HTML page to write."), QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("text"), QStringLiteral("Tab-separated list to write (S001)."),
        QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR") });
    if (!parser.parse(QStringList { QStringLiteral("html-report") } + args)) {
        err << "html-report: " << parser.errorText() << "\n";
        return 2;
    }
    // An unknown code comes back with an empty code string, which is the only check made here.
    const reports::HtmlReportCode code = reports::HtmlReportCodeFor(parser.value(QStringLiteral("code")));
    if (code.code.isEmpty()) {
        err << "html-report: --code must be WAG, S001, S002, S003, S004, S005 or S006\n";
        return 2;
    }
    const bool html = parser.isSet(QStringLiteral("out"));
    // The two flags being equal means that both or neither were given; exactly one of --out and
    // --text must be set.
    if (html == parser.isSet(QStringLiteral("text"))) {
        err << "html-report: give either --out FILE.htm or --text FILE.txt\n";
        return 2;
    }
    if (!html && code.code != QLatin1String("S001")) {
        err << "html-report: --text is for S001 only\n";
        return 2;
    }
    // The range starts at the code's own bounds; each option that is set replaces one bound, so
    // giving only --from keeps the default upper bound.
    qint64 range[2] = { code.from, code.to };
    const char* names[2] = { "from", "to" };
    for (int i = 0; i < 2; ++i) {
        const QString name = QString::fromLatin1(names[i]);
        if (!parser.isSet(name)) {
            continue;
        }
        // Giving --from or --to to a code without a range is a usage error, not something quietly
        // ignored.
        if (!code.range) {
            err << "html-report: " << code.code << " has no range\n";
            return 2;
        }
        bool ok = false;
        // Whitespace is trimmed, so " 100 " gives 100, while "1e3" or "12a" fail.
        range[i] = parser.value(name).trimmed().toLongLong(&ok);
        if (!ok) {
            err << "html-report: --" << name << " takes a whole number\n";
            return 2;
        }
    }
    const QString sort = parser.value(QStringLiteral("sort")).trimmed();
    // An empty --sort is allowed and means sorting by code, because sortByText below is true only
    // for "text".
    if (!sort.isEmpty() && sort != QLatin1String("code") && sort != QLatin1String("text")) {
        err << "html-report: --sort must be code or text\n";
        return 2;
    }
    const QString file = QDir::cleanPath(
        QFileInfo(parser.value(html ? QStringLiteral("out") : QStringLiteral("text"))).absoluteFilePath());

    shell::ReadSettings(state);
    // Numbers and dates as the user's locale writes them (the language's without one).
    shell::ReadLocaleFormats(state);
    if (parser.isSet(QStringLiteral("data"))) {
        state.settings.dataPath
            = QDir::cleanPath(QFileInfo(parser.value(QStringLiteral("data"))).absoluteFilePath())
            + QLatin1Char('/');
    }
    shell::DeriveDatabasePaths(state);
    const QString problem = shell::OpenDatabases(state);
    // Only the data and system databases are required. A problem text with both of them open does
    // not stop the report.
    if (!state.dbs.data.open || !state.dbs.sys.open) {
        err << "html-report: " << (problem.isEmpty() ? state.dbs.data.path : problem) << "\n";
        return 1;
    }

    const reports::HtmlReportSources sources { state.dbs.data.get(), state.dbs.sys.get(),
        state.dbs.sales.get() };
    const QString iniPath = reports::ReportSettingsFile(state.programPath, state.programName);
    // The title is a resource text followed by a space and the code.
    reports::HtmlReportJob job = reports::MakeHtmlReportJob(sources, iniPath, state.programPath, code.code,
        shell::GetResText(1223).trimmed() + QLatin1Char(' ') + code.code);
    job.from = range[0];
    job.to = range[1];
    job.sortByText = sort == QLatin1String("text");
    job.decimal = state.locale.decimalChar;
    const reports::HtmlReportResult result
        = html ? reports::CreateReport(sources, job, file) : reports::CreateReport1(sources, job, file);
    if (!result.ok) {
        err << "html-report: " << result.problem << "\n";
        return 1;
    }
    // The count is singular or plural as needed; the page count is printed only for HTML, since
    // the text file has no pages.
    out << code.code << ": " << result.rows << (result.rows == 1 ? " row" : " rows");
    if (html) {
        out << ", " << result.pages << (result.pages == 1 ? " page" : " pages");
    }
    out << " written to " << QDir::toNativeSeparators(file) << "\n";
    return 0;
}

} // namespace kavrel::cli
