// Printing of the grid: one page layout serves printing and page counting, so the
// preview's page count and the printed pages cannot disagree.

#include "shell/gui/GridEX.h"
#include "shell/gui/GridEXPrivate.h"
#include "shell/gui/frmPreview.h"

#include <QFileInfo>
#include <QPainter>
#include <QPrinter>

#include <cmath>

namespace kavrel::shell {

namespace {

    // One printed line in page order: `index` is a source row for Data, a group for Group and
    // Footer, and 0 for Totals.
    struct PrintLine
    {
        enum Kind { Data, Group, Footer, Totals } kind;
        int index; // row or group
    };

    // Font sizes in points and line heights as multiples of the font's height.
    constexpr double BaseFontPoints = 9;
    // below this a list is no longer read comfortably on paper: columns go to a
    // second page across instead
    constexpr double FloorFontPoints = 7;
    // Each step down from the base size: 8.5, 8, 7.5 and then the 7-point floor.
    constexpr double FontStepPoints = 0.5;
    constexpr double TitleFontPoints = 12;
    // Row height is the font height times 1.35, rounded up; cell padding is 0.2 of that row height
    // on each side.
    constexpr double RowHeightFactor = 1.35;
    constexpr double TitleHeightFactor = 1.8;
    constexpr double FooterHeightFactor = 1.5; // of a row
    constexpr double PadFactor = 0.2; // of a row, left and right in a cell
    // a text (never a number) wider than this share of the page is shortened
    constexpr double LongTextShare = 0.4;
    // widths measured at the base size and scaled to a smaller one run a little
    // short where the font's hinting rounds up
    constexpr double ScaleSlack = 1.04;

    /// A printed value that must never be cut: digits with their separators, signs and units.
    bool isNumberText(const QString& text)
    {
        // A text with at least one digit, and otherwise only spaces and the listed separators,
        // signs and units, counts as a number. "12.5%" does; "12 kg" and an empty text do not.
        bool digit = false;
        for (const QChar c : text) {
            if (c.isDigit()) {
                digit = true;
            } else if (!c.isSpace() && !QStringLiteral(".,-+%:/\u20AC").contains(c)) {
                return false;
            }
        }
        return digit;
    }

    /// What the columns need, measured once at the base font; other sizes scale from it.
    struct ColumnNeeds
    {
        QList<int> cols; // logical columns in the view's order
        QList<double> screen; // the screen widths in printer pixels
        QList<double> numbers; // widest number of each column
        QList<double> texts; // widest other text
        QList<double> heading; // the whole heading on one line (bold)
        QList<double> headingWord; // its longest word (bold)
        QFont font; // the grid's
    };

    // Walks the header in visual order and keeps only columns visible both in the grid set-up and
    // in the view. At 9 points it measures every text the column may print: all data rows, group
    // footers, and the totals line. Numbers and other texts are kept apart because texts may later
    // be shortened and numbers are not.
    ColumnNeeds measureColumns(const GridEX& grid, const GridEX::Private& d, QPrinter* printer)
    {
        ColumnNeeds n;
        n.font = grid.font();
        QFont base = grid.font();
        base.setPointSizeF(BaseFontPoints);
        QFont bold = base;
        bold.setBold(true);
        const QFontMetricsF fm(base, printer);
        const QFontMetricsF bm(bold, printer);
        const QHeaderView* h = d.view->header();
        // Converts screen pixels to printer pixels by the ratio of resolutions. Example: 600 dpi
        // over 96 dpi gives 6.25, so a 100-pixel column needs 625 printer pixels. The qMax guards
        // against a zero screen dpi.
        const double scale = printer->resolution() / double(qMax(1, d.view->logicalDpiX()));
        const int rows = grid.rowCount();
        for (int v = 0; v < h->count(); ++v) {
            const int c = h->logicalIndex(v);
            if (c < 0 || c >= d.columns.size() || !d.columns[c].visible || h->isSectionHidden(c))
                continue;
            const GridColumn& col = d.columns[c];
            n.cols.append(c);
            n.screen.append(qMax(20, h->sectionSize(c)) * scale);
            double numbers = 0;
            double texts = 0;
            auto measure = [&](const QString& text) {
                const double w = fm.horizontalAdvance(text);
                if (isNumberText(text))
                    numbers = qMax(numbers, w);
                else
                    texts = qMax(texts, w);
            };
            // every row: a figure on paper is checked against the screen, so none may be cut
            for (int r = 0; r < rows; ++r)
                measure(col.displayText(d.model->value(r, col.key)));
            // Footer texts exist only for a grouped list with footers, matching the lines
            // `layOutPages` prints.
            if (d.tree->isGrouped() && d.tree->hasFooters()) {
                for (int g = 0; g < d.tree->groups().size(); ++g)
                    measure(d.tree->footerText(g, c));
            }
            if (!d.totals.isEmpty() && d.bound)
                measure(d.totalText(c));
            n.numbers.append(numbers);
            n.texts.append(texts);
            // Keeps both the whole bold heading and its longest word, because wrapped headings
            // only need the longest word to fit.
            n.heading.append(bm.horizontalAdvance(col.caption));
            double word = 0;
            for (const QString& w : col.caption.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                word = qMax(word, bm.horizontalAdvance(w));
            n.headingWord.append(word);
        }
        return n;
    }

    /// How a grid goes on paper: orientation, font size, headings, widths and the
    /// pages across that the columns take.
    struct PrintPlan
    {
        bool landscape = false;
        double points = BaseFontPoints;
        bool wrapHeadings = false;
        QList<double> widths; // per entry of ColumnNeeds::cols
        QList<QList<int>> across; // indices into cols, one list per page across
    };

    /// The widths at `points` on a page `pageWidth` wide; false when they do not fit.
    bool fitWidths(
        const ColumnNeeds& n, double pageWidth, double points, bool wrap, double pad, QList<double>& widths)
    {
        // Widths measured at 9 points scale linearly. Below that size they get 4% slack; for
        // example, at 8 points f = 8/9 × 1.04 ≈ 0.924.
        const double f = points / BaseFontPoints * (points < BaseFontPoints ? ScaleSlack : 1.0);
        QList<double> need;
        double totalNeed = 0;
        double totalNatural = 0;
        for (int i = 0; i < n.cols.size(); ++i) {
            // A long text is capped at 40% of the page; the rest is cut with an ellipsis when
            // drawn.
            const double text = qMin(n.texts[i] * f, pageWidth * LongTextShare);
            const double heading = (wrap ? n.headingWord[i] : n.heading[i]) * f;
            // A column needs its widest number, capped text or heading, plus padding on both sides
            // and 2 pixels for the lines, rounded up.
            const double w = std::ceil(qMax(qMax(n.numbers[i] * f, text), heading) + 2 * pad + 2);
            need.append(w);
            totalNeed += w;
            totalNatural += qMax(w, n.screen[i]);
        }
        widths = need;
        // Fails only when the bare needs exceed the page; `widths` still holds those needs.
        if (totalNeed > pageWidth)
            return false;
        // When every column can have the wider of its need and its screen width, the printout
        // keeps the screen's proportions.
        if (totalNatural <= pageWidth) {
            // the screen's widths where they are wider than needed
            for (int i = 0; i < widths.size(); ++i)
                widths[i] = qMax(need[i], n.screen[i]);
        } else {
            // Otherwise the spare room is shared in proportion to how much each column wanted
            // beyond its need. Example: page 1000, needs 800, wishes 1200: spare 200, wish 400, so
            // a column wanting 100 extra gets 50. Here wish is above zero because the natural
            // total exceeds the page.
            const double spare = pageWidth - totalNeed;
            const double wish = totalNatural - totalNeed;
            for (int i = 0; i < widths.size(); ++i)
                widths[i] += (qMax(need[i], n.screen[i]) - need[i]) * spare / wish;
        }
        return true;
    }

    double padAt(const QFont& gridFont, double points, QPrinter* printer)
    {
        QFont f = gridFont;
        f.setPointSizeF(points);
        // Same derivation as print() uses (rowHeight × PadFactor), so planned and drawn padding
        // agree.
        return std::ceil(QFontMetricsF(f, printer).height() * RowHeightFactor) * PadFactor;
    }

    /// The page width of `printer` in the given orientation, in its pixels.
    double pageWidthFor(QPrinter* printer, bool landscape)
    {
        // Works on a copy, so trying an orientation does not change the printer.
        QPageLayout layout = printer->pageLayout();
        layout.setOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        return layout.paintRectPixels(printer->resolution()).width();
    }

    /// Chooses, in this order, until every figure fits: the page as asked, landscape,
    /// a narrower font down to the floor, wrapped headings, then pages across.
    PrintPlan planPrint(const ColumnNeeds& n, QPrinter* printer, bool landscape, bool mayTurn)
    {
        PrintPlan plan;
        // At full size it tries the asked orientation, then landscape when turning is allowed and
        // portrait was asked. Smaller fonts and wrapped headings are tried only in the last of
        // these.
        QList<bool> orientations { landscape };
        if (mayTurn && !landscape)
            orientations.append(true);
        // On success the plan holds the fitted widths and a single page across with every column.
        auto tryPlan = [&](bool wide, double points, bool wrap) {
            QList<double> widths;
            if (!fitWidths(
                    n, pageWidthFor(printer, wide), points, wrap, padAt(n.font, points, printer), widths))
                return false;
            plan.landscape = wide;
            plan.points = points;
            plan.wrapHeadings = wrap;
            plan.widths = widths;
            QList<int> all;
            for (int i = 0; i < n.cols.size(); ++i)
                all.append(i);
            plan.across = { all };
            return true;
        };
        for (bool wide : orientations) {
            if (tryPlan(wide, BaseFontPoints, false))
                return plan;
        }
        // This is landscape whenever turning was allowed or asked; otherwise it stays portrait.
        const bool wide = orientations.last();
        // Tries 8.5 down to 7; the 1e-9 keeps 7 in the loop despite floating-point rounding.
        for (double points = BaseFontPoints - FontStepPoints; points >= FloorFontPoints - 1e-9;
             points -= FontStepPoints) {
            if (tryPlan(wide, points, false))
                return plan;
        }
        // Wrapping restarts at 9 points, since narrower headings alone may be enough at full size.
        for (double points = BaseFontPoints; points >= FloorFontPoints - 1e-9; points -= FontStepPoints) {
            if (tryPlan(wide, points, true))
                return plan;
        }

        // Pages across: as many columns as fit on each; the first column (the
        // number or name that says which row it is) comes again on every page.
        plan.landscape = wide;
        // Nothing fits on one page, so this prints at the floor size with wrapped headings, each
        // column at its needed width but never wider than the page.
        plan.points = FloorFontPoints;
        plan.wrapHeadings = true;
        const double pageWidth = pageWidthFor(printer, wide);
        const double pad = padAt(n.font, FloorFontPoints, printer);
        const double f = FloorFontPoints / BaseFontPoints * ScaleSlack;
        plan.widths.clear();
        for (int i = 0; i < n.cols.size(); ++i) {
            const double text = qMin(n.texts[i] * f, pageWidth * LongTextShare);
            plan.widths.append(qMin(pageWidth,
                std::ceil(qMax(qMax(n.numbers[i] * f, text), n.headingWord[i] * f) + 2 * pad + 2)));
        }
        // The first column repeats only when it takes at most 30% of the page, so it cannot crowd
        // out the columns it accompanies.
        const bool repeatFirst = !plan.widths.isEmpty() && plan.widths[0] <= pageWidth * 0.3;
        plan.across.clear();
        QList<int> current;
        double used = 0;
        for (int i = 0; i < n.cols.size(); ++i) {
            // A column that does not fit starts a new page, and a page is never left empty, so
            // even a column as wide as the page is placed. Example: page 1000, widths 250, 400,
            // 400, 300 with repeat. Page one is [0,1] at 650; column 2 would make 1050, so page
            // two starts with [0,2] at 650; column 3 brings it to 950 and fits.
            if (!current.isEmpty() && used + plan.widths[i] > pageWidth) {
                plan.across.append(current);
                current.clear();
                used = 0;
                if (repeatFirst && i > 0) {
                    current.append(0);
                    used = plan.widths[0];
                }
            }
            current.append(i);
            used += plan.widths[i];
        }
        if (!current.isEmpty())
            plan.across.append(current);
        return plan;
    }

    /// Where everything goes on the pages of one printer.
    struct PageLayout
    {
        QRectF page; // the printable area, at 0,0
        QFont base;
        QFont bold;
        QFont title;
        double rowHeight = 0;
        double headerHeight = 0; // the column headings, one or more lines
        double titleHeight = 0;
        double footerHeight = 0;
        double bodyTop = 0;
        // `lines` holds every line of the list in printed order; pages equals row pages times
        // pages across.
        int linesPerPage = 1;
        QVector<PrintLine> lines;
        int rowPages = 1;
        int pages = 1;
        ColumnNeeds needs;
        PrintPlan plan;
    };

    // Computes, for one printer, everything print() and pageCount() share: plan, fonts, heights
    // and the ordered list of lines. Given the same grid and settings, both therefore count the
    // same pages. It never turns the page (mayTurn is false) and keeps the orientation the printer
    // already has.
    PageLayout layOutPages(const GridEX& grid, const GridEX::Private& d,
        const GridEX::PrintSettings& settings, QPrinter* printer)
    {
        PageLayout layout;
        layout.needs = measureColumns(grid, d, printer);
        // the printer's orientation was chosen when the page layout was applied
        layout.plan = planPrint(
            layout.needs, printer, printer->pageLayout().orientation() == QPageLayout::Landscape, false);
        const QRectF paintRect = printer->pageLayout().paintRectPixels(printer->resolution());
        // Painting on a printer is relative to the printable area, so the page rectangle starts at
        // 0,0.
        layout.page = QRectF(QPointF(0, 0), paintRect.size());
        layout.base = grid.font();
        layout.base.setPointSizeF(layout.plan.points);
        layout.bold = layout.base;
        layout.bold.setBold(true);
        layout.title = layout.base;
        layout.title.setPointSizeF(TitleFontPoints);
        layout.title.setBold(true);
        layout.rowHeight = std::ceil(QFontMetricsF(layout.base, printer).height() * RowHeightFactor);
        int headingLines = 1;
        // With wrapped headings, the tallest caption sets the heading band. Each caption is laid
        // out word-wrapped in its column width less padding, and its height over the line spacing
        // gives its line count; the 0.01 stops an exact two lines from counting as three.
        if (layout.plan.wrapHeadings) {
            const QFontMetricsF bm(layout.bold, printer);
            const double pad = layout.rowHeight * PadFactor;
            for (int i = 0; i < layout.needs.cols.size(); ++i) {
                const QString caption = d.columns[layout.needs.cols[i]].caption;
                const QRectF r = bm.boundingRect(
                    QRectF(0, 0, qMax(1.0, layout.plan.widths[i] - 2 * pad), 1e6), Qt::TextWordWrap, caption);
                headingLines = qMax(headingLines, int(std::ceil(r.height() / bm.lineSpacing() - 0.01)));
            }
        }
        // One line keeps the row height. More lines use the bold line spacing times the count,
        // plus top and bottom padding.
        layout.headerHeight = headingLines == 1
            ? layout.rowHeight
            : std::ceil(QFontMetricsF(layout.bold, printer).lineSpacing() * headingLines
                + layout.rowHeight * 2 * PadFactor);
        layout.titleHeight = settings.pageHeader.isEmpty()
            ? 0
            : std::ceil(QFontMetricsF(layout.title, printer).height() * TitleHeightFactor);
        layout.footerHeight = settings.pageNumbers ? layout.rowHeight * FooterHeightFactor : 0;
        layout.bodyTop = layout.titleHeight + layout.headerHeight;

        // Rows print in group order. Group headings and footers are added only when printGroupRows
        // is set, and footers only when the tree has footer aggregates.
        if (d.tree->isGrouped()) {
            const auto& groups = d.tree->groups();
            for (int g = 0; g < groups.size(); ++g) {
                if (settings.printGroupRows)
                    layout.lines.append({ PrintLine::Group, g });
                for (int r = 0; r < groups[g].count; ++r)
                    layout.lines.append({ PrintLine::Data, groups[g].start + r });
                if (settings.printGroupRows && d.tree->hasFooters())
                    layout.lines.append({ PrintLine::Footer, g });
            }
        } else {
            const int n = grid.rowCount();
            layout.lines.reserve(n + 1);
            for (int r = 0; r < n; ++r)
                layout.lines.append({ PrintLine::Data, r });
        }
        // The totals line comes last, only when totals exist and the grid is bound to a query.
        if (settings.printTotals && !d.totals.isEmpty() && d.bound)
            layout.lines.append({ PrintLine::Totals, 0 });

        // Example: a 3000-pixel page with bodyTop 200, footer 90 and row 60 gives (3000 − 290) /
        // 60 = 45 lines. The minimum of 1 keeps the next division valid on a tiny page.
        layout.linesPerPage
            = qMax(1, int((layout.page.height() - layout.bodyTop - layout.footerHeight) / layout.rowHeight));
        // Rounds up: 100 lines at 45 per page make 3 row pages; with 2 pages across that is 6
        // pages.
        layout.rowPages = qMax(1, int((layout.lines.size() + layout.linesPerPage - 1) / layout.linesPerPage));
        layout.pages = layout.rowPages * int(qMax<qsizetype>(1, layout.plan.across.size()));
        return layout;
    }

} // namespace

void GridEX::applyPageLayout(QPrinter* printer) const
{
    // Margins are set before measuring because the paint rectangle's width depends on them.
    printer->setPageMargins(m_print.marginsMm, QPageLayout::Millimeter);
    // turned to landscape when the figures do not fit across the page as asked
    const ColumnNeeds needs = measureColumns(*this, *d, printer);
    // Only this plan may turn the page (mayTurn is true). The orientation set here is what
    // `layOutPages` later treats as fixed, so this must run before pageCount() or print().
    const PrintPlan plan = planPrint(needs, printer, m_print.landscape, true);
    printer->setPageOrientation(plan.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

int GridEX::pageCount(QPrinter* printer) const
{
    // A null printer counts as zero pages.
    return printer ? layOutPages(*this, *d, m_print, printer).pages : 0;
}

int GridEX::print(QPrinter* printer)
{
    // Pending edits are committed before laying out, so the printed values include them.
    commitEditor();
    if (!printer)
        return 0;
    const PageLayout layout = layOutPages(*this, *d, m_print, printer);
    QPainter p;
    if (!p.begin(printer))
        return 0;

    const QRectF& page = layout.page;
    const double rowH = layout.rowHeight;
    const double titleH = layout.titleHeight;
    const double footerH = layout.footerHeight;
    const double pad = rowH * PadFactor;
    p.setFont(layout.base);

    const QColor lineColor(160, 160, 160);
    const QColor headerBack(225, 225, 225);
    const QColor groupBack(235, 235, 235);

    // Draws single-line text inside the cell padding, shortened with a trailing ellipsis when it
    // is wider than the cell.
    auto drawCellText = [&](const QRectF& r, const QString& text, Qt::Alignment align) {
        p.drawText(r.adjusted(pad, 0, -pad, 0), int(align | Qt::AlignVCenter) | Qt::TextSingleLine,
            p.fontMetrics().elidedText(text, Qt::ElideRight, int(r.width() - 2 * pad)));
    };

    int pageNumber = 0;
    // Pages go band by band of rows; within a band every page across follows before the next rows,
    // and page numbers count in that order.
    for (int rp = 0; rp < layout.rowPages; ++rp) {
        for (const QList<int>& across : layout.plan.across) {
            // A new page is started before every page except the first.
            if (pageNumber > 0)
                printer->newPage();
            ++pageNumber;
            QList<int> cols;
            QList<double> xs;
            QList<double> widths;
            double tableWidth = 0;
            // Cell x positions restart at 0 on each page across and use only that page's columns.
            for (int i : across) {
                cols.append(layout.needs.cols[i]);
                xs.append(tableWidth);
                widths.append(layout.plan.widths[i]);
                tableWidth += layout.plan.widths[i];
            }
            auto cellRect = [&](int k, double y, double h) { return QRectF(xs[k], y, widths[k], h); };

            // The title repeats on every page, including pages across.
            if (titleH > 0) {
                p.setFont(layout.title);
                p.setPen(Qt::black);
                p.drawText(
                    QRectF(0, 0, page.width(), titleH), Qt::AlignLeft | Qt::AlignVCenter, m_print.pageHeader);
            }
            // Column headings.
            p.setFont(layout.bold);
            for (int k = 0; k < cols.size(); ++k) {
                const QRectF r = cellRect(k, titleH, layout.headerHeight);
                p.fillRect(r, headerBack);
                if (m_print.gridLines) {
                    p.setPen(lineColor);
                    p.drawRect(r);
                }
                p.setPen(Qt::black);
                const Qt::Alignment a = d->columns[cols[k]].alignment;
                // Only the horizontal part of a column's alignment is used; the vertical part is
                // set per case below.
                const Qt::Alignment h = a ? (a & Qt::AlignHorizontal_Mask) : Qt::Alignment(Qt::AlignLeft);
                if (layout.plan.wrapHeadings) {
                    // Wrapped captions are drawn bottom-aligned inside the padded heading band,
                    // within the column widths the plan allowed.
                    p.drawText(r.adjusted(pad, pad, -pad, -pad), int(h | Qt::AlignBottom) | Qt::TextWordWrap,
                        d->columns[cols[k]].caption);
                } else {
                    drawCellText(r, d->columns[cols[k]].caption, h);
                }
            }
            // Each page across in a band prints the same slice of lines.
            const int first = rp * layout.linesPerPage;
            const int last = qMin(int(layout.lines.size()), first + layout.linesPerPage);
            double y = layout.bodyTop;
            for (int li = first; li < last; ++li, y += rowH) {
                const PrintLine& line = layout.lines[li];
                // A group line spans the whole table width as one cell, with no grid lines.
                if (line.kind == PrintLine::Group) {
                    const QRectF r(0, y, tableWidth, rowH);
                    p.fillRect(r, groupBack);
                    p.setFont(layout.bold);
                    p.setPen(Qt::black);
                    drawCellText(r, d->tree->groupCaption(line.index), Qt::AlignLeft);
                    continue;
                }
                if (line.kind == PrintLine::Footer || line.kind == PrintLine::Totals) {
                    p.setFont(layout.bold);
                    for (int k = 0; k < cols.size(); ++k) {
                        const QRectF r = cellRect(k, y, rowH);
                        if (m_print.gridLines) {
                            p.setPen(lineColor);
                            p.drawRect(r);
                        }
                        p.setPen(Qt::black);
                        const QString text = line.kind == PrintLine::Footer
                            ? d->tree->footerText(line.index, cols[k])
                            : d->totalText(cols[k]);
                        const Qt::Alignment a = d->columns[cols[k]].alignment;
                        // Footer and totals cells default to right alignment unless the column
                        // sets one.
                        drawCellText(r, text, a ? (a & Qt::AlignHorizontal_Mask) : Qt::AlignRight);
                    }
                    if (line.kind == PrintLine::Totals) {
                        // A heavier rule, one twelfth of a row high, marks the top of the totals
                        // line.
                        p.setPen(QPen(Qt::black, rowH / 12));
                        p.drawLine(QPointF(0, y), QPointF(tableWidth, y));
                    }
                    continue;
                }
                const int row = line.index;
                // Styles are looked up by lower-case name in the grid's style table; a name that
                // is not found prints the row unstyled.
                const QString styleName = rowStyleName(row);
                const GridRowStyle* style = nullptr;
                if (!styleName.isEmpty()) {
                    auto it = d->styles.constFind(styleName.toLower());
                    if (it != d->styles.constEnd())
                        style = &it.value();
                }
                QFont rowFont = layout.base;
                if (style && style->hasFont) {
                    // The style's font is resolved for the printer and then forced to the plan's
                    // size, so rows keep the planned height.
                    rowFont = QFont(style->font, printer);
                    rowFont.setPointSizeF(layout.plan.points);
                }
                if (style && style->background.style() != Qt::NoBrush)
                    p.fillRect(QRectF(0, y, tableWidth, rowH), style->background);
                p.setFont(rowFont);
                for (int k = 0; k < cols.size(); ++k) {
                    const GridColumn& col = d->columns[cols[k]];
                    const QRectF r = cellRect(k, y, rowH);
                    if (m_print.gridLines) {
                        p.setPen(lineColor);
                        p.drawRect(r);
                    }
                    const QVariant v = d->model->value(row, col.key);
                    // Check boxes are drawn as a square 55% of the row height, crossed when the
                    // value is non-zero, instead of as text.
                    if (col.checkBox && col.valueList.isEmpty()) {
                        const double s = rowH * 0.55;
                        const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
                        p.setPen(QPen(Qt::black, s / 12));
                        p.drawRect(box);
                        if (!v.isNull() && v.toDouble() != 0) {
                            p.drawLine(box.topLeft(), box.bottomRight());
                            p.drawLine(box.topRight(), box.bottomLeft());
                        }
                        continue;
                    }
                    p.setPen(style && style->foreground.style() != Qt::NoBrush ? style->foreground.color()
                                                                               : QColor(Qt::black));
                    // Alignment comes from the tree model, so paper matches the screen. A row with
                    // no tree index gives an invalid value and prints left-aligned.
                    const QVariant a
                        = d->tree->data(d->tree->indexOfRow(row, cols[k]), Qt::TextAlignmentRole);
                    const Qt::Alignment align = a.isValid()
                        ? (a.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask)
                        : Qt::Alignment(Qt::AlignLeft);
                    drawCellText(r, col.displayText(v), align);
                }
            }
            if (m_print.pageNumbers) {
                p.setFont(layout.base);
                p.setPen(Qt::black);
                // The page number prints as "n / total" at the bottom centre of the footer band.
                p.drawText(QRectF(0, page.height() - footerH, page.width(), footerH),
                    Qt::AlignHCenter | Qt::AlignBottom,
                    QStringLiteral("%1 / %2").arg(pageNumber).arg(layout.pages));
            }
        }
    }
    p.end();
    return layout.pages;
}

void GridEX::printPreview(const QString& pageHeader, const QMarginsF& marginsMm, bool landscape)
{
    m_print.pageHeader = pageHeader;
    m_print.marginsMm = marginsMm;
    m_print.landscape = landscape;
    // The preview works from the settings just stored and runs modally.
    frmPreview preview(*this, window());
    preview.exec();
}

bool GridEX::printToPdf(
    const QString& file, const QString& pageHeader, const QMarginsF& marginsMm, bool landscape)
{
    m_print.pageHeader = pageHeader;
    m_print.marginsMm = marginsMm;
    m_print.landscape = landscape;
    // PDF output always uses high resolution and A4 paper; orientation is chosen by
    // applyPageLayout before printing.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    applyPageLayout(&printer);
    const int pages = print(&printer);
    const QFileInfo info(file);
    // Succeeds only when pages were printed and a non-empty file exists.
    return pages > 0 && info.exists() && info.size() > 0;
}

} // namespace kavrel::shell
