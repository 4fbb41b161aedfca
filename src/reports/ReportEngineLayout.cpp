/*
 * Reads a report's page layout from the `reports` and `reportfelder` tables and works out in twips
 * where its sections and rows fall. ReadReportLayout fills a ReportLayout with one row of page
 * settings and the items of sections 0-8. SectionEndY, TopSectionsEndY, RowsOnPage and
 * SectionExtent measure vertical positions from it, and PageCount combines them to predict the
 * page count before anything is drawn. FitLayoutToPage moves the footer positions up for a shorter
 * page, and CheckLayout refuses layouts whose row spacing or first row position would not let the
 * rows fit.
 */
#include "reports/ReportEngineLayout.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <algorithm>

namespace kavrel::reports {

using datastore::Database;
using datastore::Recordset;
using datastore::RecordsetType;

namespace {

    // A negative column index reads as 0, so a table without that column still loads.
    int intOf(const Recordset& rs, int column)
    {
        return column < 0 ? 0 : rs.value(column).toInt();
    }

    bool boolOf(const Recordset& rs, int column)
    {
        return column >= 0 && rs.value(column).toInt() != 0;
    }

    QString textOf(const Recordset& rs, int column)
    {
        return column < 0 ? QString() : rs.value(column).toString();
    }

    // In these sections the item `Y` is added to the position on entry; in the others it is added
    // to the section's own top.
    bool usesEntryPosition(int section)
    {
        return section == 2 || section == 3 || section == 5 || section == 7 || section == 8;
    }

} // namespace

QString ReportTypeFor(const QString& code)
{
    static const QStringList known { QStringLiteral("P01"), QStringLiteral("P02"), QStringLiteral("P03"),
        QStringLiteral("P04") };
    // All four codes print with the "P01" layouts; any other code gets an empty type.
    return known.contains(code) ? QStringLiteral("P01") : QString();
}

std::optional<ReportLayout> ReadReportLayout(Database& sys, const QString& type, int number)
{
    auto rs = sys.openRecordset(QStringLiteral("select * from reports where Typ= ? and nr= ?"),
        RecordsetType::Snapshot, { type, number });
    // Without a `reports` row nothing is read from `reportfelder`.
    if (rs->eof()) {
        return std::nullopt;
    }
    const auto col = [&rs](const char* name) { return rs->fieldIndex(QString::fromLatin1(name)); };
    ReportLayout layout;
    layout.type = type;
    layout.number = number;
    layout.orientation = intOf(*rs, col("Orientation"));
    layout.posPrinter = boolOf(*rs, col("posprinter"));
    // Each of the nine sections has `s<n>left` and `s<n>top` columns, but only sections 0-2 have
    // print flags: n = 1 reads s1left, s1top, s1print and s1printc.
    for (int n = 0; n < 9; ++n) {
        const QString s = QStringLiteral("s") + QString::number(n);
        layout.left[n] = intOf(*rs, rs->fieldIndex(s + QStringLiteral("left")));
        layout.top[n] = intOf(*rs, rs->fieldIndex(s + QStringLiteral("top")));
        if (n < 3) {
            layout.print[n] = boolOf(*rs, rs->fieldIndex(s + QStringLiteral("print")));
            layout.printContinued[n] = boolOf(*rs, rs->fieldIndex(s + QStringLiteral("printc")));
        }
    }
    layout.printRows = boolOf(*rs, col("s3print"));
    layout.printFooter = boolOf(*rs, col("s4print"));
    layout.printFooterContinued = boolOf(*rs, col("s4printc"));
    layout.printReportFooter = boolOf(*rs, col("s5print"));
    layout.rowSpace = intOf(*rs, col("s3space"));
    // The lowest row position starts as the top of section 5, and FitLayoutToPage moves both
    // together.
    layout.bottom = layout.top[5];
    rs->close();

    // Ordering by section and then by sort appends the items of each section in the order they are
    // drawn.
    auto items = sys.openRecordset(
        QStringLiteral("select * from reportfelder where type = ? and nr = ? order by +sektion, +sort"),
        RecordsetType::Snapshot, { type, number });
    const auto icol = [&items](const char* name) { return items->fieldIndex(QString::fromLatin1(name)); };
    const int cSection = icol("sektion"), cName = icol("FName"), cTyp = icol("FTyp"),
              cLength = icol("FLength"), cFormat = icol("fformat"), cX = icol("X"), cY = icol("Y"),
              cFx = icol("fx"), cFy = icol("Fy"), cText = icol("Text"), cNr = icol("Nr"),
              cBuk = icol("BukFlag"), cFont = icol("FontName"), cSize = icol("Fontsize"),
              cBold = icol("Bold"), cItalic = icol("Italic"), cColor = icol("Color");
    for (; !items->eof(); items->moveNext()) {
        const int section = intOf(*items, cSection);
        // `sections` has nine slots, so items of any other section are dropped.
        if (section < 0 || section > 8) {
            continue;
        }
        ReportItem item;
        const QString name = textOf(*items, cName);
        // `FName` is split at ";": "PDATA;4;0" gives keyword PDATA, a 4 and b 0, and a part that
        // is not a number gives 0.
        item.keyword = shell::GetField(name, QStringLiteral(";"), 1).trimmed();
        item.a = shell::GetField(name, QStringLiteral(";"), 2).trimmed().toInt();
        item.b = shell::GetField(name, QStringLiteral(";"), 3).trimmed().toInt();
        item.ftyp = intOf(*items, cTyp);
        item.length = intOf(*items, cLength);
        item.format = textOf(*items, cFormat);
        item.x = intOf(*items, cX);
        item.y = intOf(*items, cY);
        item.fx = intOf(*items, cFx);
        item.fy = intOf(*items, cFy);
        item.text = textOf(*items, cText);
        item.nr = intOf(*items, cNr);
        item.bukFlag = cBuk < 0 ? 0 : items->value(cBuk).toLongLong();
        item.fontName = textOf(*items, cFont);
        item.fontSize = intOf(*items, cSize);
        item.bold = boolOf(*items, cBold);
        item.italic = boolOf(*items, cItalic);
        item.color = intOf(*items, cColor);
        layout.sections[section].append(item);
    }
    return layout;
}

int SectionEndY(const ReportLayout& layout, int n, int entry)
{
    // Section 2 always starts at its own top, whatever position it is entered with.
    if (n == 2) {
        entry = layout.top[2];
    }
    const int top = layout.posPrinter ? entry : layout.top[n];
    int y = entry;
    for (const ReportItem& item : layout.sections[n]) {
        // Items with a `BukFlag` are left out of the measure.
        if (item.bukFlag != 0) {
            continue;
        }
        // The result is the last item's position in query order, not the lowest: with entry 1000
        // and section 3 items at `Y` 100 and then 50, the section ends at 1050.
        y = item.y + (usesEntryPosition(n) ? entry : top);
    }
    return y;
}

int TopSectionsEndY(const ReportLayout& layout, bool firstPage)
{
    int y = 0;
    for (int n = 0; n < 3; ++n) {
        if (firstPage ? layout.print[n] : layout.printContinued[n]) {
            // Each printed top section starts where the one before ended, and a section that is
            // not printed leaves the position unchanged.
            y = SectionEndY(layout, n, y);
        }
    }
    return y;
}

int RowsOnPage(int startY, int space, int bottom)
{
    // With startY 2000, space 300 and bottom 3000, rows end at 2300, 2600 and 2900, so 3 fit.
    if (space <= 0 || startY + space > bottom) {
        return 0;
    }
    return (bottom - startY) / space;
}

int SectionExtent(const ReportLayout& layout, int n)
{
    int extent = 0;
    for (const ReportItem& item : layout.sections[n]) {
        if (item.bukFlag == 0) {
            extent = std::max(extent, item.y);
        }
    }
    return extent;
}

int PageCount(const ReportLayout& layout, int rows)
{
    if (!layout.printRows) {
        rows = 0;
    }
    const int first = TopSectionsEndY(layout, true);
    const int next = TopSectionsEndY(layout, false);
    const int onFirst = RowsOnPage(first, layout.rowSpace, layout.bottom);
    const int onNext = RowsOnPage(next, layout.rowSpace, layout.bottom);
    // More rows than the first page holds, with none fitting on the following pages, cannot be
    // paged.
    if (rows > onFirst && onNext <= 0) {
        return -1; // refused by CheckLayout
    }
    int pages = 1;
    int y = first;
    if (rows > onFirst) {
        const int rest = rows - onFirst;
        // Rounds up: with 10 rows on the first page, 12 on the next ones and 30 rows, the rest of
        // 20 needs 2 more pages, giving 3.
        pages += (rest + onNext - 1) / onNext;
        // Rows on the last page times the spacing: in that example 20 - 12 = 8 rows after the top
        // sections of page 3.
        y = next + (rest - (pages - 2) * onNext) * layout.rowSpace;
    } else {
        y = first + rows * layout.rowSpace;
    }
    if (rows > 0) {
        y = SectionEndY(layout, 3, y);
    }
    // A report footer that would pass the bottom goes to one more page.
    if (layout.printReportFooter && y + SectionExtent(layout, 5) > layout.bottom) {
        ++pages;
    }
    return pages;
}

void FitLayoutToPage(ReportLayout& layout, int pageHeight)
{
    // What the shipped portrait layout leaves below its footer, about 1 cm.
    constexpr int BottomMargin = 567;
    // The lowest point reached below `bottom`, including the report footer when it prints.
    int lowest = layout.bottom + (layout.printReportFooter ? SectionExtent(layout, 5) : 0);
    if (layout.printFooter || layout.printFooterContinued) {
        // On a POS printer the page footer sits at `bottom`, otherwise at its own top.
        lowest = std::max(
            lowest, (layout.posPrinter ? layout.bottom : layout.top[4]) + SectionExtent(layout, 4));
    }
    // On a page 11904 high the limit is 11904 - 567 = 11337, so a footer reaching 15000 moves up
    // 3663; the top sections stay put, and fewer rows fit on each page.
    const int overflow = lowest - (pageHeight - BottomMargin);
    if (overflow <= 0) {
        return;
    }
    layout.top[4] -= overflow;
    layout.top[5] -= overflow;
    layout.bottom -= overflow;
}

QString CheckLayout(const ReportLayout& layout)
{
    // A report without row section has no spacing to check.
    if (!layout.printRows) {
        return QString();
    }
    if (layout.rowSpace <= 0) {
        return shell::GetResText(4779).arg(layout.type).arg(layout.rowSpace);
    }
    // Both the first page and the following pages must leave room for at least one row below their
    // top sections.
    for (const bool first : { true, false }) {
        const int start = TopSectionsEndY(layout, first) + layout.rowSpace;
        if (start > layout.bottom) {
            return shell::GetResText(4780).arg(layout.type).arg(start).arg(layout.bottom);
        }
    }
    return QString();
}

} // namespace kavrel::reports
