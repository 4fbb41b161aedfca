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

    struct PrintLine
    {
        enum Kind { Data, Group, Footer, Totals } kind;
        int index; // row or group
    };

    /// Where everything goes on the pages of one printer.
    struct PageLayout
    {
        QRectF page; // the printable area, at 0,0
        QFont base;
        QFont bold;
        QFont title;
        double rowHeight = 0;
        double titleHeight = 0;
        double footerHeight = 0;
        double bodyTop = 0;
        int linesPerPage = 1;
        QVector<PrintLine> lines;
        int pages = 1;
    };

    // Font sizes in points and line heights as multiples of the font's height.
    constexpr double BaseFontPoints = 9;
    constexpr double TitleFontPoints = 12;
    constexpr double RowHeightFactor = 1.35;
    constexpr double TitleHeightFactor = 1.8;
    constexpr double FooterHeightFactor = 1.5; // of a row

    PageLayout layOutPages(const GridEX& grid, const GridEX::Private& d,
        const GridEX::PrintSettings& settings, QPrinter* printer)
    {
        PageLayout layout;
        const QRectF paintRect = printer->pageLayout().paintRectPixels(printer->resolution());
        layout.page = QRectF(QPointF(0, 0), paintRect.size());
        layout.base = grid.font();
        layout.base.setPointSizeF(BaseFontPoints);
        layout.bold = layout.base;
        layout.bold.setBold(true);
        layout.title = layout.base;
        layout.title.setPointSizeF(TitleFontPoints);
        layout.title.setBold(true);
        layout.rowHeight = std::ceil(QFontMetricsF(layout.base, printer).height() * RowHeightFactor);
        layout.titleHeight = settings.pageHeader.isEmpty()
            ? 0
            : std::ceil(QFontMetricsF(layout.title, printer).height() * TitleHeightFactor);
        layout.footerHeight = settings.pageNumbers ? layout.rowHeight * FooterHeightFactor : 0;
        layout.bodyTop = layout.titleHeight + layout.rowHeight; // below the column headers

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
        if (settings.printTotals && !d.totals.isEmpty() && d.bound)
            layout.lines.append({ PrintLine::Totals, 0 });

        layout.linesPerPage
            = qMax(1, int((layout.page.height() - layout.bodyTop - layout.footerHeight) / layout.rowHeight));
        layout.pages = qMax(1, int((layout.lines.size() + layout.linesPerPage - 1) / layout.linesPerPage));
        return layout;
    }

} // namespace

void GridEX::applyPageLayout(QPrinter* printer) const
{
    printer->setPageOrientation(m_print.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer->setPageMargins(m_print.marginsMm, QPageLayout::Millimeter);
}

int GridEX::pageCount(QPrinter* printer) const
{
    return printer ? layOutPages(*this, *d, m_print, printer).pages : 0;
}

int GridEX::print(QPrinter* printer)
{
    commitEditor();
    QPainter p;
    if (!printer || !p.begin(printer))
        return 0;

    const PageLayout layout = layOutPages(*this, *d, m_print, printer);
    const QRectF& page = layout.page;
    const double rowH = layout.rowHeight;
    const double titleH = layout.titleHeight;
    const double footerH = layout.footerHeight;
    const double pad = rowH * 0.2;
    p.setFont(layout.base);

    // Columns in the view's order, at their screen widths, shrunk to fit the page.
    QList<int> cols;
    QList<double> widths;
    const QHeaderView* h = d->view->header();
    const double scale = printer->resolution() / double(qMax(1, d->view->logicalDpiX()));
    double total = 0;
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        if (c < 0 || c >= d->columns.size() || !d->columns[c].visible || h->isSectionHidden(c))
            continue;
        cols.append(c);
        const double w = qMax(20, h->sectionSize(c)) * scale;
        widths.append(w);
        total += w;
    }
    if (total > page.width() && total > 0) {
        // Narrow to the page where columns have room to spare first (long names),
        // so that short full values such as an EAN stay whole.
        const QFontMetricsF fm(layout.base, printer);
        const int sample = qMin(rowCount(), 500);
        QList<double> need;
        for (int i = 0; i < cols.size(); ++i) {
            const GridColumn& col = d->columns[cols[i]];
            double n = QFontMetricsF(layout.bold, printer).horizontalAdvance(col.caption);
            for (int r = 0; r < sample; ++r)
                n = qMax(n, fm.horizontalAdvance(col.displayText(d->model->value(r, col.key))));
            need.append(std::ceil(n + 2 * pad + 2));
            // a column narrower than its values grows to them; the room comes from
            // the columns that have more than they need
            if (widths[i] < need[i]) {
                total += need[i] - widths[i];
                widths[i] = need[i];
            }
        }
        double spare = 0;
        for (int i = 0; i < widths.size(); ++i)
            spare += widths[i] - need[i];
        const double excess = total - page.width();
        if (spare >= excess && spare > 0) {
            for (int i = 0; i < widths.size(); ++i)
                widths[i] -= (widths[i] - need[i]) * excess / spare;
        } else {
            for (double& w : widths)
                w *= page.width() / total;
        }
    }

    const QColor lineColor(160, 160, 160);
    const QColor headerBack(225, 225, 225);
    const QColor groupBack(235, 235, 235);

    auto cellRect = [&](int i, double y) {
        double x = 0;
        for (int k = 0; k < i; ++k)
            x += widths[k];
        return QRectF(x, y, widths[i], rowH);
    };
    auto drawCellText = [&](const QRectF& r, const QString& text, Qt::Alignment align) {
        p.drawText(r.adjusted(pad, 0, -pad, 0), int(align | Qt::AlignVCenter) | Qt::TextSingleLine,
            p.fontMetrics().elidedText(text, Qt::ElideRight, int(r.width() - 2 * pad)));
    };
    const double tableWidth = [&] {
        double w = 0;
        for (double x : widths)
            w += x;
        return w;
    }();

    for (int pg = 0; pg < layout.pages; ++pg) {
        if (pg > 0)
            printer->newPage();
        if (titleH > 0) {
            p.setFont(layout.title);
            p.setPen(Qt::black);
            p.drawText(
                QRectF(0, 0, page.width(), titleH), Qt::AlignLeft | Qt::AlignVCenter, m_print.pageHeader);
        }
        // Column headers.
        p.setFont(layout.bold);
        for (int i = 0; i < cols.size(); ++i) {
            const QRectF r = cellRect(i, titleH);
            p.fillRect(r, headerBack);
            if (m_print.gridLines) {
                p.setPen(lineColor);
                p.drawRect(r);
            }
            p.setPen(Qt::black);
            const Qt::Alignment a = d->columns[cols[i]].alignment;
            drawCellText(r, d->columns[cols[i]].caption, a ? (a & Qt::AlignHorizontal_Mask) : Qt::AlignLeft);
        }
        const int first = pg * layout.linesPerPage;
        const int last = qMin(int(layout.lines.size()), first + layout.linesPerPage);
        double y = layout.bodyTop;
        for (int li = first; li < last; ++li, y += rowH) {
            const PrintLine& line = layout.lines[li];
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
                for (int i = 0; i < cols.size(); ++i) {
                    const QRectF r = cellRect(i, y);
                    if (m_print.gridLines) {
                        p.setPen(lineColor);
                        p.drawRect(r);
                    }
                    p.setPen(Qt::black);
                    const QString text = line.kind == PrintLine::Footer
                        ? d->tree->footerText(line.index, cols[i])
                        : d->totalText(cols[i]);
                    const Qt::Alignment a = d->columns[cols[i]].alignment;
                    drawCellText(r, text, a ? (a & Qt::AlignHorizontal_Mask) : Qt::AlignRight);
                }
                if (line.kind == PrintLine::Totals) {
                    p.setPen(QPen(Qt::black, rowH / 12));
                    p.drawLine(QPointF(0, y), QPointF(tableWidth, y));
                }
                continue;
            }
            const int row = line.index;
            const QString styleName = rowStyleName(row);
            const GridRowStyle* style = nullptr;
            if (!styleName.isEmpty()) {
                auto it = d->styles.constFind(styleName.toLower());
                if (it != d->styles.constEnd())
                    style = &it.value();
            }
            const QFont rowFont = style && style->hasFont ? QFont(style->font, printer) : layout.base;
            if (style && style->background.style() != Qt::NoBrush)
                p.fillRect(QRectF(0, y, tableWidth, rowH), style->background);
            p.setFont(rowFont);
            for (int i = 0; i < cols.size(); ++i) {
                const GridColumn& col = d->columns[cols[i]];
                const QRectF r = cellRect(i, y);
                if (m_print.gridLines) {
                    p.setPen(lineColor);
                    p.drawRect(r);
                }
                const QVariant v = d->model->value(row, col.key);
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
                const QVariant a = d->tree->data(d->tree->indexOfRow(row, cols[i]), Qt::TextAlignmentRole);
                const Qt::Alignment align = a.isValid()
                    ? (a.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask)
                    : Qt::Alignment(Qt::AlignLeft);
                drawCellText(r, col.displayText(v), align);
            }
        }
        if (m_print.pageNumbers) {
            p.setFont(layout.base);
            p.setPen(Qt::black);
            p.drawText(QRectF(0, page.height() - footerH, page.width(), footerH),
                Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("%1 / %2").arg(pg + 1).arg(layout.pages));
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
    frmPreview preview(*this, window());
    preview.exec();
}

bool GridEX::printToPdf(
    const QString& file, const QString& pageHeader, const QMarginsF& marginsMm, bool landscape)
{
    m_print.pageHeader = pageHeader;
    m_print.marginsMm = marginsMm;
    m_print.landscape = landscape;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    applyPageLayout(&printer);
    const int pages = print(&printer);
    const QFileInfo info(file);
    return pages > 0 && info.exists() && info.size() > 0;
}

} // namespace kavrel::shell
