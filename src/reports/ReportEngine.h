#pragma once

#include "reports/ReportEngineLayout.h"

#include <QDate>
#include <QFontMetricsF>
#include <QHash>
#include <QPicture>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace kavrel::datastore {
class Database;
class Recordset;
} // namespace kavrel::datastore

namespace kavrel::reports {

/// The default page in twips (portrait); landscape swaps the two.
inline constexpr int DefaultPageWidth = 11904;
inline constexpr int DefaultPageHeight = 16834;

/// Where the pages of a run go. The painter it hands out draws in twips.
class ReportPageTarget
{
public:
    virtual ~ReportPageTarget() = default;
    /// The portrait page size in twips (before the layout's orientation).
    virtual QSizeF pageSize() const { return QSizeF(DefaultPageWidth, DefaultPageHeight); }
    /// Starts page `page` (from 1) of `size` twips; nullptr when the device cannot
    /// be drawn on (then nothing is sent).
    virtual QPainter* beginPage(int page, const QSizeF& size) = 0;
    /// The page is complete; false stops the run (cancel).
    virtual bool endPage(int page) = 0;
    /// Ends the document after the last page.
    virtual bool finish() { return true; }
    /// Discards what was drawn (cancel, failure).
    virtual void abort() { }
    /// Describes the device for messages ("file.pdf", a printer name).
    virtual QString name() const { return QString(); }
};

/// Pages drawn on a printer or PDF writer: the device's page size and
/// orientation are set from the layout, each page after the first is a new
/// device page.
class PagedDeviceTarget : public ReportPageTarget
{
public:
    explicit PagedDeviceTarget(QPagedPaintDevice& device, QString name = {});
    ~PagedDeviceTarget() override;
    QSizeF pageSize() const override { return m_size; }
    void setPageSize(const QSizeF& twips) { m_size = twips; }
    QPainter* beginPage(int page, const QSizeF& size) override;
    bool endPage(int page) override;
    bool finish() override;
    void abort() override;
    QString name() const override { return m_name; }
    /// Called after every finished page (progress, cancel); false stops the run.
    std::function<bool(int page)> onPage;
    /// Called on a cancelled or failed run while the device is still active
    /// (a printer discards its job there).
    std::function<void()> onAbort;

private:
    QPagedPaintDevice& m_device;
    QString m_name;
    QSizeF m_size { DefaultPageWidth, DefaultPageHeight };
    std::unique_ptr<QPainter> m_painter;
};

/// Pages recorded one by one for the preview: each page is kept as its drawing
/// commands, replayed at any zoom.
class RecordedPagesTarget : public ReportPageTarget
{
public:
    RecordedPagesTarget();
    ~RecordedPagesTarget() override;
    QSizeF pageSize() const override { return m_size; }
    void setPageSize(const QSizeF& twips) { m_size = twips; }
    QPainter* beginPage(int page, const QSizeF& size) override;
    bool endPage(int page) override;
    void abort() override;

    int pageCount() const { return int(m_pages.size()); }
    const QPicture& page(int index) const { return m_pages.at(size_t(index)); }
    QSizeF pageSizeOf(int index) const { return m_sizes.at(size_t(index)); }
    /// Called after every finished page (the preview shows page 1 at once); false stops the run.
    std::function<bool(int page)> onPage;

private:
    QSizeF m_size { DefaultPageWidth, DefaultPageHeight };
    std::vector<QPicture> m_pages;
    std::vector<QSizeF> m_sizes;
    std::unique_ptr<QPainter> m_painter;
};

/// The data rows of a run, read one at a time.
class ReportRows
{
public:
    virtual ~ReportRows() = default;
    virtual QStringList columns() const = 0;
    /// The next row; false at the end.
    virtual bool next(QVariantList& values) = 0;
    /// How many rows there are, -1 when not known before they are read.
    virtual int count() const { return -1; }
};

/// The rows of "select * from P01" (or any record set), in table order.
class RecordsetRows : public ReportRows
{
public:
    /// `count`: the number of rows when the caller knows it (-1: not known).
    explicit RecordsetRows(std::unique_ptr<datastore::Recordset> rs, int count = -1);
    ~RecordsetRows() override;
    QStringList columns() const override { return m_columns; }
    bool next(QVariantList& values) override;
    int count() const override { return m_count; }

private:
    std::unique_ptr<datastore::Recordset> m_rs;
    QStringList m_columns;
    int m_count = -1;
    bool m_started = false;
};

/// What a run knows besides the layout and the rows.
struct ReportContext
{
    QString caption; // `REPORTNAME`
    QString copyName; // `COPYNAME`
    QString pickerBlock; // `PICKERNAME`, built by `LoadPicker`
    QDate today = QDate::currentDate();
    QString dateFormat = QStringLiteral("dd.MM.yyyy"); // `PDATUM` without a format of its own
    QChar decimal = QLatin1Char('.');
    qint64 documentFlags = 0; // items with a `BukFlag` need all its bits here
    /// Draws one more page after the report (a chart of its period); the painter draws in
    /// twips on a page of the given size. Not counted in "page n of m".
    std::function<void(QPainter& painter, const QSizeF& page)> appendix;
};

struct ReportRunResult
{
    bool ok = false; // the document was completed
    bool cancelled = false;
    int pages = 0;
    int rows = 0;
    QString problem; // why nothing (or not everything) was sent
};

/// The totals a run keeps; accumulated in double precision per data row.
struct ReportTotals
{
    double tot[9] {}; // TOT, TOT1 .. TOT8
    double totN = 0;
    double st = 0;
    double zs1 = 0;
    double zs2 = 0;
    double stot[7] {}; // STOT1 .. STOT6 at 1..6
    double quantity = 0; // TOTMENGE
    double net = 0; // TOTNETTO
};

/// Prints a report whose layout is data: the top sections of each page, one
/// section-3 row per data row with page breaks at `s5top`, the report footer
/// (section 5) after the last row, the page footer on every page. Text is measured with the painter
/// of the target, so the preview and the printed pages break the same way.
class ReportEngine
{
public:
    ReportEngine(ReportLayout layout, ReportContext context);
    ~ReportEngine();

    /// One complete run (`PrintBeleg`). A refused layout or a device that cannot
    /// start sends nothing and says why in the result.
    ReportRunResult run(ReportPageTarget& target, ReportRows* rows);

    const ReportTotals& totals() const { return m_totals; }

private:
    bool printTopSections(bool skipHeadings);
    bool printBottomSections();
    void printSection(int n);
    void drawItem(const ReportItem& item, int section, int left, int top, int entry);
    void setFont(const ReportItem& item);
    void drawText(const QString& text);
    /// The metrics of the painter's current font, kept until the font changes.
    const QFontMetricsF& metrics();
    /// The width of `width` digits "0" in the current font (right alignment).
    double zeroWidth(int width);
    void drawAligned(const QString& text, int width);
    void drawPieces(const QStringList& pieces, const ReportItem& item, int left, int start, int pitch);
    double totalFor(const QString& keyword, bool* known) const;
    QVariant columnValue(int column) const;
    void accumulate();

    ReportLayout m_layout;
    ReportContext m_ctx;
    ReportTotals m_totals;
    ReportPageTarget* m_target = nullptr;
    QPainter* m_painter = nullptr;
    QSizeF m_pageSize;
    int m_page = 0;
    int m_pageCount = 0; // known before the first page: `SEITE` can print "n of m"
    double m_x = 0;
    double m_y = 0;
    QStringList m_columns;
    QVariantList m_row;
    std::optional<QFontMetricsF> m_metrics;
    QHash<int, double> m_zeroWidths;
    int m_lineWidth = 1;
    int m_lineStyle = 0;
    bool m_stopped = false;
    bool m_failed = false;
};

/// The article text block of `PICKERNAME`: `f9`, `f10` (when not empty), `f11`,
/// `f13` and `f14`, `f15` of the article in `D05`, lines joined by CR LF; empty
/// when the article does not exist.
QString LoadPicker(datastore::Database& data, qint64 article);

} // namespace kavrel::reports
