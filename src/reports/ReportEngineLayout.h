#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::reports {

/// One drawing item of a report section (a `reportfelder` row).
struct ReportItem
{
    QString keyword; // part 1 of `FName`
    int a = 0; // part 2 of `FName` (the column for `PDATA`)
    int b = 0; // part 3 of `FName`
    int ftyp = 0;
    int length = 0; // `FLength`
    QString format; // `fformat`
    int x = 0;
    int y = 0;
    int fx = 0;
    int fy = 0;
    QString text;
    int nr = 0;
    qint64 bukFlag = 0;
    QString fontName;
    int fontSize = 0;
    bool bold = false;
    bool italic = false;
    int color = 0;
};

/// Page layout of a report: the `reports` row and the items of its sections 0-8.
struct ReportLayout
{
    QString type;
    int number = 1;
    int orientation = 1; // 2 = landscape
    bool posPrinter = false;
    std::array<int, 9> left {};
    std::array<int, 9> top {};
    std::array<bool, 3> print {}; // sections 0-2 on the first page
    std::array<bool, 3> printContinued {}; // sections 0-2 on following pages
    bool printRows = false; // s3print
    bool printFooter = false; // s4print
    bool printFooterContinued = false; // s4printc
    bool printReportFooter = false; // s5print: section 5 after the last row (the grand totals)
    int rowSpace = 0; // s3space
    int bottom = 0; // s5top
    std::array<QList<ReportItem>, 9> sections;
};

/// Reads the layout `number` of report `type` from the system database.
/// Returns nothing when there is no `reports` row. Throws DbException when the
/// tables cannot be read.
std::optional<ReportLayout> ReadReportLayout(datastore::Database& sys, const QString& type, int number = 1);

/// The report type the engine prints for a report code: "P01" for P01-P04, else "".
QString ReportTypeFor(const QString& code);

/// Where the vertical position stands after section `n` was drawn with the
/// position `entry` on entry: the position of its last drawn item (every item
/// restores its own position when it is done), `entry` when it draws nothing.
int SectionEndY(const ReportLayout& layout, int n, int entry);
/// The vertical position after the top sections of the first page or of a
/// following page, starting from 0.
int TopSectionsEndY(const ReportLayout& layout, bool firstPage);

/// Data rows that fit below `startY` when each row first advances by `space`
/// and a row may end at `bottom` at the lowest. 0 when `space` is not positive.
int RowsOnPage(int startY, int space, int bottom);
/// How far the items of section `n` reach below its position: the lowest item `Y`.
int SectionExtent(const ReportLayout& layout, int n);
/// Pages a report of `rows` data rows takes (at least 1), its report footer included:
/// the footer follows the last row and moves to a page of its own when it would pass the bottom.
int PageCount(const ReportLayout& layout, int rows);

/// Moves the page footer, the report footer and the lowest row position up by as much
/// as the footer would reach past `pageHeight` less a margin: a layout made for a
/// portrait sheet keeps all its rows and its footer on a landscape one.
void FitLayoutToPage(ReportLayout& layout, int pageHeight);

/// A layout the engine refuses to print: returns the message (empty when the
/// layout is sound). A row spacing of 0 or less would print every row on one
/// line; a first row below the footer would give one page per row.
QString CheckLayout(const ReportLayout& layout);

} // namespace kavrel::reports
