#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class QIODevice;

namespace kavrel::datastore {
class Database;
class RowCursor;
} // namespace kavrel::datastore

namespace kavrel::reports {

/// A report request "code;;version;caption" as the browser sets it.
struct HtmlReportRequest
{
    QString code; // "WAG", "S001" .. "S006", or a code beginning with "U"
    QString version; // layout version of the "U" codes
    QString caption;
};
HtmlReportRequest ParseHtmlReportRequest(const QString& request);

/// What a report code offers: its range boxes and their labels, the scope text,
/// the sort choice and the layout name of its `report` rows.
struct HtmlReportCode
{
    QString code;
    QString layout; // `report.table`: the code, "W500" for "WAG"
    bool range = false;
    int rangeLabel = 0; // first range label; the second is text 2655 "bis"
    int from = 0;
    int to = 0;
    int leadText = 0; // scope text before the range (0 = none)
    int scopeText = 0; // scope text of a report without range
    bool sortChoice = false; // "S002": by code or by text
    bool salesDb = false; // "U" codes read the sales database
};
/// The set-up of a code; `code` is empty for an unknown one.
HtmlReportCode HtmlReportCodeFor(const QString& code);

/// The settings of section "ReportDefaults" the HTML report reads and writes back.
struct HtmlReportSettings
{
    QString webDirectory;
    QString webFilename = QStringLiteral("WebReport.htm");
    QString reportTitle = QStringLiteral("Web Report");
    QString reportSubtitle = QStringLiteral("Created by KAVREL");
    QString pageTitle = QStringLiteral("Web Report");
    QString pageBackground = QStringLiteral("#FFFFFF");
    QString pageLogo;
    QString pageFont = QStringLiteral("Verdana");
    QString pageHeight = QStringLiteral("60");
    QString pageHeightL = QStringLiteral("45");
    QString tableColor = QStringLiteral("#C0C0C0");
    QString tableShadowColor = QStringLiteral("#D5F5D5");
    QString tableTextColor = QStringLiteral("#FFFFFF");
    QString tableWidth = QStringLiteral("670");
    QString tableWidthL = QStringLiteral("980");
    QString tableCellPadding = QStringLiteral("3");
    QString tableCellSpacing = QStringLiteral("0");
    QString tableBorder = QStringLiteral("0");
    QString footerString = QStringLiteral("KAVREL");
    QString indexTitle = QStringLiteral("Reports Index");

    /// Cell padding as used: 0 .. 4.
    int cellPadding() const;
    /// Rows per page before the padding allowance; a value of 0 or less, or no
    /// number, gives the default (60 portrait, 45 landscape).
    int rowsPerPage(bool landscape) const;
};

/// Every key with its default (`webDirectory`: the program folder's "Reports").
HtmlReportSettings ReadHtmlReportSettings(const QString& iniPath, const QString& programPath);
/// Writes every key back, with `ReportsSetup` = "1"; false when the file cannot be written.
bool WriteHtmlReportSettings(const QString& iniPath, const HtmlReportSettings& settings);

/// One `report` row: a column of an HTML list.
struct ReportColumn
{
    int fieldNr = 0;
    bool display = true;
    int width = 0;
    int start = 0; // 0: the column has a heading
    int align = 0; // 0 left, 1 center, 2 right
    QString name; // heading text number; for kinds 80/81 "number code"
    int fieldType = 0;
    int flag = 0; // position of the value in the data row, from 0
};
/// The `report` rows of a layout and version, in `fieldnr` order.
QList<ReportColumn> ReadReportColumns(datastore::Database& sysDb, const QString& layout, int version = 1);

/// The rows query of a code in the Jet dialect; range values are bound integers.
struct HtmlReportQuery
{
    QString sql;
    QVariantList params;
};
HtmlReportQuery HtmlReportQueryFor(const HtmlReportCode& code, qint64 from, qint64 to, bool sortByText);

/// The scope text of the header: the lead text, "<br>", the range, "<br>" (escaped).
QString HtmlReportScope(const HtmlReportCode& code, qint64 from, qint64 to);

/// Reads a range box: empty or no number gives `fallback`.
qint64 RangeValue(const QString& text, qint64 fallback);

/// What a report is written from.
struct HtmlReportJob
{
    HtmlReportCode code;
    QString caption; // window caption (request field 4)
    qint64 from = 0;
    qint64 to = 0;
    bool sortByText = false;
    int version = 1;
    HtmlReportSettings settings;
    QString styleSheet; // `reportdefs` F3
    QString generator; // program name and version
    QDateTime now;
    QChar decimal = QLatin1Char('.');
    /// Called with (rows done, rows in all) at least every 1 %.
    std::function<void(qint64 done, qint64 total)> progress;
};

struct HtmlReportResult
{
    bool ok = false;
    QString problem; // shown to the user when not ok
    qint64 rows = 0;
    int pages = 0;
    QString path;
};

/// The databases a report reads: rows from `data` (or `sales` for "U" codes),
/// layout, style sheet, text kinds and scale parameters from `sys`.
struct HtmlReportSources
{
    datastore::Database* data = nullptr;
    datastore::Database* sys = nullptr;
    datastore::Database* sales = nullptr;
};

/// The job of a code with the settings and style sheet read (`code` empty when unknown).
HtmlReportJob MakeHtmlReportJob(const HtmlReportSources& sources, const QString& iniPath,
    const QString& programPath, const QString& code, const QString& caption);

/// The output file of a code: `<programPath>/Reports/<code in lower case>.<extension>`.
QString HtmlReportPath(const QString& programPath, const QString& code, const QString& extension);

/// Writes the HTML page (`CreateReport`) through a save file at `path`: the old
/// file stays as it was when anything fails. UTF-8, declared as such.
HtmlReportResult CreateReport(
    const HtmlReportSources& sources, const HtmlReportJob& job, const QString& path);

/// Writes the tab-separated article list (`CreateReport1`, "S001" only) through
/// a save file at `path`: UTF-8 with byte-order mark, one heading line.
HtmlReportResult CreateReport1(
    const HtmlReportSources& sources, const HtmlReportJob& job, const QString& path);

/// The text of one value of the tab-separated list: TAB, CR, LF become a blank;
/// a text that a spreadsheet would run as a formula gets a leading "'".
QString TextListValue(const QString& value, bool isNumber);

/// The HTML of one cell's content for the current row of `row` (the kinds that
/// give one cell; 44, 80 and 81 make rows of their own and are not handled here).
QString ReportCellHtml(const ReportColumn& column, const datastore::RowCursor& row,
    const HtmlReportSources& sources, QChar decimal = QLatin1Char('.'));

/// `TextListValue` of a stored text, on its UTF-8 bytes, appended to a line.
void AppendTextListValue(QByteArray& line, QByteArrayView utf8);

/// Text escaped for HTML content and double-quoted attributes (line breaks kept as such).
QString EscapeHtml(const QString& text);

} // namespace kavrel::reports
