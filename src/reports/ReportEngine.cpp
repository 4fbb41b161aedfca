/*
 * Draws a report layout's sections onto pages in twips, either to a paged device or to recorded
 * QPicture pages, through the ReportPageTarget interface. run sets the page size, fits and checks
 * the layout, and fixes the page count (reading rows ahead when their number is unknown). It then
 * prints the top sections, one row section per data row with page breaks, the report footer, the
 * bottom sections and an optional appendix page. drawItem dispatches on each item's keyword to
 * text, value, total, line and box drawing. Font, pen and metric state live in the engine and are
 * reset per page. Row values feed the running totals through accumulate. LoadPicker builds a
 * multi-line text block from one article's D05 row.
 */
#include "reports/ReportEngine.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "reports/ReportEngineValues.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

namespace kavrel::reports {

using datastore::Database;
using datastore::RecordsetType;

namespace {

    // A line width of 1 is one screen pixel (1/96 inch).
    constexpr double TwipsPerLineWidth = 15.0;

    // The layouts name the fonts of another platform; these have the same metrics.
    void substituteLayoutFonts()
    {
        // The initializer of a function-local static runs once per process, so later engines skip
        // the substitutions.
        static const bool done = [] {
            QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
            QFont::insertSubstitution(QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"));
            QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
            QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
            return true;
        }();
        Q_UNUSED(done);
    }

    bool usesEntryPosition(int section)
    {
        // In these sections an item's Y is measured from the entry position (the current print
        // height). In the others it is measured from the section's layout top.
        return section == 2 || section == 3 || section == 5 || section == 7 || section == 8;
    }

    Qt::PenStyle penStyle(int drawStyle)
    {
        // Codes 1 to 5 pick a dash pattern or no pen. Any other value, 0 included, draws solid.
        switch (drawStyle) {
        case 1:
            return Qt::DashLine;
        case 2:
            return Qt::DotLine;
        case 3:
            return Qt::DashDotLine;
        case 4:
            return Qt::DashDotDotLine;
        case 5:
            return Qt::NoPen;
        default:
            return Qt::SolidLine;
        }
    }

} // namespace

// Paged devices

PagedDeviceTarget::PagedDeviceTarget(QPagedPaintDevice& device, QString name)
    : m_device(device)
    , m_name(std::move(name))
{
}

PagedDeviceTarget::~PagedDeviceTarget() = default;

// Only page 1 sets the page layout and opens the painter. The size is in twips, so dividing by 20
// gives points; a landscape size is stored as portrait with Landscape orientation. Later pages
// need an open painter and a successful newPage.
QPainter* PagedDeviceTarget::beginPage(int page, const QSizeF& size)
{
    if (page == 1) {
        const bool landscape = size.width() > size.height();
        const QSizeF portrait = landscape ? size.transposed() : size;
        m_device.setPageLayout(QPageLayout(QPageSize(portrait / 20.0, QPageSize::Point),
            landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(&m_device)) {
            m_painter.reset();
            return nullptr;
        }
    } else if (!m_painter || !m_device.newPage()) {
        return nullptr;
    }
    m_painter->resetTransform();
    // Scales so that one painter unit is one twip (1440 per inch). At 300 dpi the factor is
    // 300/1440, about 0.208.
    m_painter->scale(m_device.logicalDpiX() / 1440.0, m_device.logicalDpiY() / 1440.0);
    return m_painter.get();
}

bool PagedDeviceTarget::endPage(int page)
{
    // Without an onPage callback, every page is accepted. A callback returning false makes the
    // engine stop as cancelled.
    return !onPage || onPage(page);
}

bool PagedDeviceTarget::finish()
{
    // Returns false when no painter was ever opened, for example when page 1 failed.
    return m_painter && m_painter->end();
}

void PagedDeviceTarget::abort()
{
    // The onAbort callback runs before the painter is ended.
    if (onAbort) {
        onAbort();
    }
    if (m_painter && m_painter->isActive()) {
        m_painter->end();
    }
}

// Recorded pages

RecordedPagesTarget::RecordedPagesTarget() = default;
RecordedPagesTarget::~RecordedPagesTarget() = default;

QPainter* RecordedPagesTarget::beginPage(int, const QSizeF& size)
{
    // Each page gets its own picture and size. The two vectors grow together and stay
    // index-aligned.
    m_pages.emplace_back();
    m_sizes.push_back(size);
    QPicture& picture = m_pages.back();
    // The bounding rect truncates the twip size to whole units.
    picture.setBoundingRect(QRect(0, 0, int(size.width()), int(size.height())));
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(&picture)) {
        // On failure, both entries are removed again so the vectors stay aligned.
        m_pages.pop_back();
        m_sizes.pop_back();
        m_painter.reset();
        return nullptr;
    }
    // Each page starts with a white background across its full size.
    m_painter->fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    return m_painter.get();
}

bool RecordedPagesTarget::endPage(int page)
{
    if (m_painter) {
        // Ending the painter completes the picture before onPage sees the page.
        m_painter->end();
        m_painter.reset();
    }
    return !onPage || onPage(page);
}

void RecordedPagesTarget::abort()
{
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
}

// Rows

RecordsetRows::RecordsetRows(std::unique_ptr<datastore::Recordset> rs, int count)
    : m_rs(std::move(rs))
    , m_count(count)
{
    // Column names are read once, at construction. `next` fills values in this order.
    for (int i = 0; i < m_rs->fieldCount(); ++i) {
        m_columns.append(m_rs->fieldName(i));
    }
}

RecordsetRows::~RecordsetRows() = default;

// The first call yields the current record without moving. Each later call moves on first, and the
// eof check before moveNext keeps the cursor from stepping past the end.
bool RecordsetRows::next(QVariantList& values)
{
    if (m_started) {
        if (m_rs->eof()) {
            return false;
        }
        m_rs->moveNext();
    }
    m_started = true;
    if (m_rs->eof()) {
        return false;
    }
    // Resizing lets the caller reuse one list across rows.
    values.resize(m_columns.size());
    for (int i = 0; i < m_columns.size(); ++i) {
        values[i] = m_rs->value(i);
    }
    return true;
}

// Engine

ReportEngine::ReportEngine(ReportLayout layout, ReportContext context)
    : m_layout(std::move(layout))
    , m_ctx(std::move(context))
{
    substituteLayoutFonts();
}

ReportEngine::~ReportEngine() = default;

ReportRunResult ReportEngine::run(ReportPageTarget& target, ReportRows* rows)
{
    ReportRunResult result;
    m_pageSize = target.pageSize();
    // Orientation 2 swaps width and height before the layout is fitted to the page height.
    if (m_layout.orientation == 2) {
        m_pageSize.transpose();
    }
    // The layout is fitted first, then checked. A failed check returns before any page is begun,
    // so the target is never aborted.
    FitLayoutToPage(m_layout, int(m_pageSize.height()));
    result.problem = CheckLayout(m_layout);
    if (!result.problem.isEmpty()) {
        return result;
    }
    m_target = &target;
    m_totals = ReportTotals();
    m_page = 0;
    m_stopped = m_failed = false;
    // A failure aborts the target and reports the pages reached. It gives a message only when a
    // page could not begin (m_failed), and counts as cancelled only when a page callback refused.
    const auto fail = [&]() {
        target.abort();
        result.pages = m_page;
        if (m_failed) {
            result.problem = shell::GetResText(4778).arg(target.name());
        }
        result.cancelled = m_stopped && !m_failed;
        return result;
    };
    // The page count goes on every page; rows of unknown number are read ahead for it.
    std::vector<QVariantList> readAhead;
    int rowCount = 0;
    const bool withRows = m_layout.printRows && rows;
    if (withRows) {
        m_columns = rows->columns();
        rowCount = rows->count();
        // A negative count means unknown. All rows are then read into memory so the page count can
        // be printed on every page.
        if (rowCount < 0) {
            for (QVariantList values; rows->next(values);) {
                readAhead.push_back(std::move(values));
            }
            rowCount = int(readAhead.size());
        }
    }
    // A report with no rows still has one page.
    m_pageCount = std::max(1, PageCount(m_layout, rowCount));
    if (!printTopSections(false)) {
        return fail();
    }
    if (withRows) {
        size_t ahead = 0;
        // Read-ahead rows are used first. Once read ahead, the rows object is exhausted, so
        // `readAhead.empty()` keeps it from being asked again.
        const auto nextRow = [&]() {
            if (ahead < readAhead.size()) {
                m_row = std::move(readAhead[ahead++]);
                return true;
            }
            return readAhead.empty() && rows->next(m_row);
        };
        while (nextRow()) {
            // A row that would pass the bottom margin ends the page with its bottom sections and
            // starts a new one with the continued top sections.
            if (m_y + m_layout.rowSpace > m_layout.bottom) {
                if (!printBottomSections() || !printTopSections(false)) {
                    return fail();
                }
            }
            // The row height is added before drawing, so section 3 enters at the row's new
            // position.
            m_y += m_layout.rowSpace;
            // Totals take in this row before its section is drawn.
            accumulate();
            printSection(3);
            ++result.rows;
        }
    }
    if (m_layout.printReportFooter) {
        // The report footer moves to a new page when its full extent does not fit below the last
        // row.
        if (m_y + SectionExtent(m_layout, 5) > m_layout.bottom) {
            if (!printBottomSections() || !printTopSections(false)) {
                return fail();
            }
        }
        printSection(5);
    }
    printBottomSections();
    // The appendix gets its own page after the last report page. It is not counted in m_pageCount,
    // so page totals printed on earlier pages leave it out.
    if (m_ctx.appendix) {
        if (!target.endPage(m_page)) {
            m_stopped = true;
            return fail();
        }
        ++m_page;
        m_painter = target.beginPage(m_page, m_pageSize);
        if (!m_painter) {
            m_failed = true;
            return fail();
        }
        m_ctx.appendix(*m_painter, m_pageSize);
    }
    if (!target.endPage(m_page)) {
        m_stopped = true;
        return fail();
    }
    result.pages = m_page;
    // A failed finish still reports the pages drawn but leaves `ok` false.
    if (!target.finish()) {
        result.problem = shell::GetResText(4778).arg(target.name());
        return result;
    }
    result.ok = true;
    return result;
}

bool ReportEngine::printTopSections(bool skipHeadings)
{
    // The previous page is ended before the next one begins. On the first call there is none.
    if (m_page > 0 && !m_target->endPage(m_page)) {
        m_stopped = true;
        return false;
    }
    ++m_page;
    m_painter = m_target->beginPage(m_page, m_pageSize);
    if (!m_painter) {
        m_failed = true;
        return false;
    }
    m_painter->setRenderHint(QPainter::TextAntialiasing);
    m_metrics.reset(); // a new page may come with a new painter
    // The line width and style set by LINE and BOX items last only until the page ends.
    m_lineWidth = 1;
    m_lineStyle = 0;
    m_x = 0;
    m_y = 0;
    // Page 1 prints top sections 0 to 2 by `print`; later pages use `printContinued`.
    if (m_page == 1) {
        for (int n = 0; n < 3; ++n) {
            if (m_layout.print[n]) {
                printSection(n);
            }
        }
        return true;
    }
    if (skipHeadings) {
        // With skipHeadings, no heading is drawn and rows start at section 2's top.
        m_y = m_layout.top[2];
        return true;
    }
    for (int n = 0; n < 3; ++n) {
        if (m_layout.printContinued[n]) {
            printSection(n);
        }
    }
    return true;
}

bool ReportEngine::printBottomSections()
{
    // The first page and later pages each have their own switch for footer section 4.
    if (m_page == 1 ? m_layout.printFooter : m_layout.printFooterContinued) {
        printSection(4);
    }
    return true;
}

void ReportEngine::printSection(int n)
{
    int entry = int(m_y);
    // Section 2 always starts at its layout top, whatever the current height is.
    if (n == 2) {
        entry = m_layout.top[2];
    }
    const int left = m_layout.left[n];
    int top = m_layout.top[n];
    // Sections 7 and 8, and every section on a POS printer, take their top from the current height
    // instead of the layout.
    if (n == 7 || n == 8 || m_layout.posPrinter) {
        top = entry;
    }
    m_y = entry;
    for (const ReportItem& item : m_layout.sections[n]) {
        // An item with a flag is drawn only when HasBits reports that the document's flags hold
        // it.
        if (item.bukFlag != 0 && !shell::HasBits(m_ctx.documentFlags, item.bukFlag)) {
            continue;
        }
        m_x = item.x + left;
        m_y = item.y + (usesEntryPosition(n) ? entry : top);
        // drawItem moves m_y (font height, wrapped lines). Restoring it keeps each item placed
        // only by its own coordinates.
        const double saved = m_y;
        drawItem(item, n, left, top, entry);
        m_y = saved;
    }
}

QVariant ReportEngine::columnValue(int column) const
{
    // Out-of-range columns give an invalid QVariant, which reads as 0 or empty text.
    return column >= 0 && column < m_row.size() ? m_row.at(column) : QVariant();
}

void ReportEngine::accumulate()
{
    // Type "P01" rows: weight, amount and sales lines in columns 3, 4 and 5.
    const double weight = columnValue(3).toDouble();
    const double amount = columnValue(4).toDouble();
    m_totals.tot[0] += amount;
    m_totals.tot[1] += columnValue(5).toDouble();
    m_totals.quantity += weight;
}

void ReportEngine::setFont(const ReportItem& item)
{
    // A font size of 0 keeps the current font and pen, and skips the move up by the line height.
    if (item.fontSize == 0) {
        return;
    }
    QFont font = m_painter->font();
    // A blank font name falls back to Courier New.
    const QString family = item.fontName.trimmed().isEmpty() ? QStringLiteral("Courier New") : item.fontName;
    if (font.family() != family) {
        font.setFamily(family);
    }
    // Size 99 keeps the current size, or uses 10 points (200 twips) when the font has no pixel
    // size yet.
    if (item.fontSize != 99) {
        // Sizes are points; the painter draws in twips (20 to the point).
        font.setPixelSize(item.fontSize * 20);
    } else if (font.pixelSize() <= 0) {
        font.setPixelSize(10 * 20);
    }
    font.setBold(item.bold);
    font.setItalic(item.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Most items repeat the font and colour of the one before: setting them again would
    // measure the font anew and write a font change into the document for every text.
    if (!m_metrics || font != m_painter->font()) {
        m_painter->setFont(font);
        m_metrics.emplace(font, m_painter->device());
        m_zeroWidths.clear();
    }
    // The pen is reset when the colour differs or when a line item left it dashed or wider than 1.
    // For example, after a LINE of width 2 (30 twips), text goes back to a thin solid pen.
    if (const QColor color = PaletteColor(item.color); m_painter->pen().color() != color
        || m_painter->pen().style() != Qt::SolidLine || m_painter->pen().widthF() > 1) {
        m_painter->setPen(color);
    }
    // An item's Y is the bottom of its text line.
    m_y -= m_metrics->height();
}

const QFontMetricsF& ReportEngine::metrics()
{
    if (!m_metrics) {
        m_metrics.emplace(m_painter->font(), m_painter->device());
        // Cached zero widths belong to the old font, so they are dropped when the metrics are
        // rebuilt.
        m_zeroWidths.clear();
    }
    return *m_metrics;
}

double ReportEngine::zeroWidth(int width)
{
    const QFontMetricsF& m = metrics();
    const auto it = m_zeroWidths.constFind(width);
    if (it != m_zeroWidths.constEnd()) {
        return *it;
    }
    // Fields are aligned to the width of `width` zeros in the current font, cached per width until
    // the font changes.
    const double w = m.horizontalAdvance(QString(width, u'0'));
    m_zeroWidths.insert(width, w);
    return w;
}

void ReportEngine::drawText(const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    // m_y is the top of the text line, so the ascent is added to reach the baseline.
    m_painter->drawText(QPointF(m_x, m_y + metrics().ascent()), text);
}

void ReportEngine::drawAligned(const QString& text, int width)
{
    if (width != 0 && !text.isEmpty()) {
        // Right-aligns within the field. If six zeros measure 600 twips and the text 400, x moves
        // 200 to the right; text wider than the field moves left.
        m_x += zeroWidth(width) - metrics().horizontalAdvance(text);
    }
    drawText(text);
}

void ReportEngine::drawPieces(
    const QStringList& pieces, const ReportItem& item, int left, int start, int pitch)
{
    for (int j = 0; j < pieces.size(); ++j) {
        m_x = item.x + left;
        drawText(pieces.at(j));
        // Every piece starts at the item's X. After piece j, the next is placed at start plus
        // (j+1) times the pitch, so a pitch of 240 from start 1000 puts them at 1240, 1480 and so
        // on.
        m_y = start + (j + 1) * pitch;
    }
}

double ReportEngine::totalFor(const QString& k, bool* known) const
{
    *known = true;
    if (k == QLatin1String("TOT")) {
        return m_totals.tot[0];
    }
    // "TOT1" to "TOT8" map to tot[1] to tot[8], and "TOT" alone to tot[0]. "TOTN" fails the digit
    // test here and is matched just below.
    if (k.size() == 4 && k.startsWith(QLatin1String("TOT")) && k.at(3) >= u'1' && k.at(3) <= u'8') {
        return m_totals.tot[k.at(3).digitValue()];
    }
    if (k == QLatin1String("TOTN")) {
        return m_totals.totN;
    }
    if (k == QLatin1String("ST")) {
        return m_totals.st;
    }
    if (k == QLatin1String("ZS1")) {
        return m_totals.zs1;
    }
    if (k == QLatin1String("ZS2")) {
        return m_totals.zs2;
    }
    if (k.size() == 5 && k.startsWith(QLatin1String("STOT")) && k.at(4) >= u'1' && k.at(4) <= u'6') {
        return m_totals.stot[k.at(4).digitValue()];
    }
    *known = false;
    return 0;
}

void ReportEngine::drawItem(const ReportItem& item, int, int left, int top, int entry)
{
    const QString& k = item.keyword;
    const int width = item.length;
    const auto textKeyword = [&](const QString& text) {
        setFont(item);
        drawText(text);
    };
    const auto alignedNumber = [&](double value, const QString& prefix, const QString& suffix) {
        setFont(item);
        if (!prefix.isEmpty()) {
            // The prefix is drawn at the item's X and X is restored, so the number is aligned on
            // its own, independent of the prefix.
            const double x = m_x;
            drawText(prefix);
            m_x = x;
        }
        drawAligned(FormatValue(value, item.format, m_ctx.decimal) + suffix, width);
    };
    const auto pen = [&](bool changeWidth) {
        // LINE and BOX items reuse `length` as the line style and `fontSize` as the line width.
        // With changeWidth false, the style and width last set are kept.
        if (changeWidth) {
            m_lineStyle = item.length;
            m_lineWidth = item.fontSize;
        }
        // Widths below 1 count as 1, so the thinnest pen is 15 twips.
        QPen p(PaletteColor(item.color), std::max(1, m_lineWidth) * TwipsPerLineWidth, penStyle(m_lineStyle));
        p.setCapStyle(Qt::FlatCap);
        m_painter->setPen(p);
    };

    if (k == QLatin1String("PDATA")) {
        const QVariant v = columnValue(item.a);
        if (item.ftyp == int(ValueKind::MultiLine)) {
            int pieceWidth = width;
            // Rows whose "Typ" column holds 3 wrap at the width in fx instead of the item's
            // length.
            if (const int typ = m_columns.indexOf(QStringLiteral("Typ"));
                typ >= 0 && columnValue(typ).toInt() == 3) {
                pieceWidth = item.fx;
            }
            const int start = int(m_y);
            setFont(item);
            drawPieces(WrapPieces(v.toString(), pieceWidth), item, left, start, item.format.toInt());
            return;
        }
        const QString text = RenderValue(item.ftyp, v, item.format, width, m_ctx.decimal);
        setFont(item);
        // Only value kinds that IsAligned accepts are right-aligned to the field width.
        if (IsAligned(item.ftyp)) {
            drawAligned(text, width);
        } else {
            drawText(text);
        }
    } else if (k == QLatin1String("TEXT")) {
        QStringList texts;
        const QStringList numbers = item.text.split(u';');
        // `text` lists resource numbers separated by semicolons, with at most 10 used. A 0 or
        // non-number ends the list, so "12;40;0;7" shows texts 12 and 40.
        for (int i = 0; i < numbers.size() && i < 10; ++i) {
            const int n = numbers.at(i).trimmed().toInt();
            if (n == 0) {
                break;
            }
            texts.append(shell::GetResText(n));
        }
        textKeyword(texts.join(u' '));
    } else if (k == QLatin1String("REPORTNAME")) {
        textKeyword(m_ctx.caption);
    } else if (k == QLatin1String("SEITE")) {
        QString text;
        if (!item.text.trimmed().isEmpty()) {
            text = shell::GetResText(item.text.trimmed().toInt()) + u' ';
        }
        text += FormatValue(m_page, item.format, m_ctx.decimal);
        if (item.b == 1) {
            // "Seite 2 von 3": the third part of the name asks for the page count
            text += u' ' + shell::GetResText(3950) + u' '
                + FormatValue(m_pageCount, item.format, m_ctx.decimal);
        }
        textKeyword(text);
    } else if (k == QLatin1String("LAYOUT")) {
        QString text;
        if (!item.text.isEmpty()) {
            text = item.text + u' ';
        }
        textKeyword(text + FormatValue(item.nr, item.format, m_ctx.decimal));
    } else if (k == QLatin1String("PDATUM")) {
        // Without an item format, the date uses the context's date format in the default locale.
        textKeyword(item.format.isEmpty() ? QLocale().toString(m_ctx.today, m_ctx.dateFormat)
                                          : FormatValue(m_ctx.today, item.format, m_ctx.decimal));
    } else if (k == QLatin1String("COPYNAME")) {
        textKeyword(m_ctx.copyName);
    } else if (k == QLatin1String("PICKERNAME")) {
        // The block is drawn only by multi-line items, and only when there is one.
        if (item.ftyp != int(ValueKind::MultiLine) || m_ctx.pickerBlock.isEmpty()) {
            return;
        }
        QStringList pieces;
        for (QString line : (m_ctx.pickerBlock + QStringLiteral("\n")).split(u'\n')) {
            // Carriage returns and leading spaces are removed from each line. Lines longer than
            // the field are wrapped, and shorter ones are kept whole.
            line.remove(u'\r');
            while (line.startsWith(u' ')) {
                line.remove(0, 1);
            }
            if (line.size() <= width) {
                pieces.append(line);
            } else {
                pieces += WrapPieces(line, width);
            }
        }
        const int start = int(m_y);
        setFont(item);
        drawPieces(pieces, item, left, start, item.format.toInt());
    } else if (k == QLatin1String("TEXT1") || k == QLatin1String("TEXTS")) {
        textKeyword(item.text);
    } else if (k == QLatin1String("BEM")) {
        QString text = columnValue(item.a).toString();
        // The prefix is added only when columns 3 and 4 hold exactly "GS" and "GSP".
        if (columnValue(3).toString() == QLatin1String("GS")
            && columnValue(4).toString() == QLatin1String("GSP")) {
            text.prepend(QStringLiteral("Police-Nr: "));
        }
        textKeyword(text);
    } else if (k == QLatin1String("TOTMENGE") || k == QLatin1String("TOTNETTO")) {
        const bool net = k == QLatin1String("TOTNETTO");
        // The euro prefix goes only on the net total, and only for ftyp 1.
        alignedNumber(net ? m_totals.net : m_totals.quantity,
            net && item.ftyp == 1 ? QStringLiteral("€ ") : QString(), QString());
    } else if (k == QLatin1String("TOTAV1") || k == QLatin1String("TOTAV3")) {
        const double* t = m_totals.tot;
        if (t[1] != 0) {
            // With tot[1] = 200 and tot[3] = 150, TOTAV1 gives (200-150)/200*100 = 25. The result
            // is stored in tot[7], so a zero tot[1] shows the value kept from before.
            m_totals.tot[7] = (t[1] - (k == QLatin1String("TOTAV1") ? t[3] : t[2])) / t[1] * 100.0;
        }
        alignedNumber(m_totals.tot[7], QString(), QString());
    } else if (k == QLatin1String("TOTAV2")) {
        if (m_totals.tot[6] != 0) {
            // The ratio is stored in tot[8] and kept unchanged when tot[6] is 0.
            m_totals.tot[8] = m_totals.tot[3] / m_totals.tot[6];
        }
        alignedNumber(m_totals.tot[8], QString(), QString());
    } else if (k == QLatin1String("STOTAV1")) {
        const double* s = m_totals.stot;
        // Unlike TOTAV1, this ratio is not stored, and a zero base shows 0.
        alignedNumber(s[1] != 0 ? (s[1] - s[3]) / s[1] * 100.0 : 0.0, QString(), QString());
    } else if (k == QLatin1String("STOTAV2")) {
        const double* s = m_totals.stot;
        alignedNumber(s[6] != 0 ? s[3] / s[6] : 0.0, QString(), QString());
    } else if (k == QLatin1String("LINE")) {
        pen(item.fontSize != 0);
        const double y = item.y + top;
        // The start is offset by the section's left edge, but the end X in fx is used as given.
        m_painter->drawLine(QPointF(item.x + left, y), QPointF(item.fx, y));
    } else if (k == QLatin1String("LINEX")) {
        pen(item.fontSize != 0);
        // LINEX draws at the item's own height within the section, which follows the entry
        // position in flowing sections.
        m_painter->drawLine(QPointF(item.x + left, m_y), QPointF(item.fx, m_y));
    } else if (k == QLatin1String("BOX")) {
        pen(true);
        m_painter->setBrush(Qt::NoBrush);
        // BOX measures Y from the section top, BOXF from the entry position. Normalising allows
        // corners given in either order.
        m_painter->drawRect(
            QRectF(QPointF(item.x + left, item.y + top), QPointF(item.fx, item.fy)).normalized());
    } else if (k == QLatin1String("BOXF")) {
        m_lineStyle = item.length;
        // The fill is given as "r,g,b" in `format`; missing parts read 0, so "200,200" fills with
        // (200,200,0).
        const QStringList rgb = item.format.split(u',');
        const QColor fill(
            rgb.value(0).trimmed().toInt(), rgb.value(1).trimmed().toInt(), rgb.value(2).trimmed().toInt());
        const QRectF box
            = QRectF(QPointF(item.x + left, item.y + entry), QPointF(item.fx, item.fy)).normalized();
        m_painter->fillRect(box, fill);
        // The fill is drawn first, and a border follows only when the item gives a line width.
        if (item.fontSize != 0) {
            m_lineWidth = item.fontSize;
            pen(false);
            m_painter->setBrush(Qt::NoBrush);
            m_painter->drawRect(box);
        }
    } else {
        bool known = false;
        const double total = totalFor(k, &known);
        if (!known) {
            return; // keywords of documents this system never prints
        }
        // ftyp 1 puts a euro sign before the number, 11 puts one after it, and 18 adds " kg".
        alignedNumber(total, item.ftyp == 1 ? QStringLiteral("€ ") : QString(),
            item.ftyp == 11       ? QStringLiteral(" €")
                : item.ftyp == 18 ? QStringLiteral(" kg")
                                  : QString());
    }
}

QString LoadPicker(Database& data, qint64 article)
{
    auto rs = data.openRecordset(
        QStringLiteral("select * from D05 where F1= ?"), RecordsetType::Snapshot, { article });
    // An article with no D05 row gives an empty block.
    if (rs->eof()) {
        return QString();
    }
    const auto f = [&rs](const char* name) {
        // A missing field reads as empty text instead of failing.
        const int i = rs->fieldIndex(QString::fromLatin1(name));
        return i < 0 ? QString() : rs->value(i).toString();
    };
    const QString crlf = QStringLiteral("\r\n");
    QString block = f("f9");
    // f10 gets its own line only when it has text. The other lines are always written, with f13
    // and f14 sharing one line separated by a space.
    if (!f("f10").isEmpty()) {
        block += crlf + f("f10");
    }
    block += crlf + f("f11") + crlf + f("f13") + u' ' + f("f14") + crlf + f("f15");
    return block;
}

} // namespace kavrel::reports
