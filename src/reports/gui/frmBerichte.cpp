/*
 * Runs an article report in a dialog, either as an on-screen preview or as a print job with a
 * small progress box. The constructor builds the controls of the chosen mode and schedules
 * runReport 200 ms later, which hands over to runPreview or runPrint. Both pass the report
 * functions a page callback that pumps events and returns false once m_cancel is set, which stops
 * the run. In preview the pages are recorded into a RecordedPagesTarget, and ReportPageView
 * replays the chosen one scaled from twips to screen pixels, while toolbar actions, keys and
 * scroll bars move through them. While m_running is true, closing or exit only set m_cancel, and
 * goBack accepts the dialog on a later event-loop pass.
 */
#include "reports/gui/frmBerichte.h"

#include "platform/Twips.h"
#include "reports/ArticleReport.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kavrel::reports {

using shell::GetResText;

// The default asks for a save path in the report output folder of the current application state;
// tests replace it.
std::function<QString(QWidget*, const QString&, const QString&)> frmBerichte::chooseFile
    = [](QWidget* parent, const QString& title, const QString& filter) {
          return QFileDialog::getSaveFileName(
              parent, title, ReportOutputFolder(shell::AppState::current()), filter);
      };

// Empty by default; it is handed unchanged to both the print and the PDF functions.
std::function<void(QPainter&, const QSizeF&)> frmBerichte::appendix;

/// One recorded page, replayed at screen resolution.
class ReportPageView : public QWidget
{
public:
    explicit ReportPageView(QWidget* parent)
        : QWidget(parent)
    {
        // paintEvent fills its whole rectangle white itself, so no background fill is needed.
        setAutoFillBackground(false);
    }

    void setPage(const QPicture* picture, const QSizeF& twips)
    {
        m_picture = picture;
        // A twip is 1/1440 inch, so pixels are twips × dpi / 1440: an A4 width of 11906 twips at
        // 96 dpi gives 793.7, and adding 0.5 before truncating rounds it to 794.
        const double scale = logicalDpiX() / 1440.0;
        resize(int(twips.width() * scale + 0.5), int(twips.height() * logicalDpiY() / 1440.0 + 0.5));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!m_picture) {
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The picture was recorded in twip units, so the painter uses the same scale that setPage
        // used for the widget size, and the page fills the widget exactly.
        p.scale(logicalDpiX() / 1440.0, logicalDpiY() / 1440.0);
        p.drawPicture(0, 0, *m_picture);
    }

private:
    const QPicture* m_picture = nullptr;
};

// m_request holds its own copy of the request string, so later changes to state.reportRequest do
// not reach this run.
frmBerichte::frmBerichte(shell::AppState& state, Mode mode, QWidget* parent)
    : QDialog(parent ? parent : shell::MainWindow())
    , m_state(state)
    , m_mode(mode)
    , m_request(state.reportRequest)
{
    setObjectName(QStringLiteral("frmBerichte"));
    // The request has the form code;title;article, so field 1 is the report code and field 2 its
    // title.
    const QString code = shell::GetField(m_request, QStringLiteral(";"), 1);
    setWindowTitle(ReportCaption(code, shell::GetField(m_request, QStringLiteral(";"), 2)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_mode == Mode::Preview) {
        m_toolbar = new QToolBar(this);
        // Each pair is an action key and the text id for GetResText; the key is also stored as the
        // action's data, which is what action() and navigate() look up.
        const QList<QPair<const char*, int>> buttons { { "exit", 4797 }, { "firstpage", 4793 },
            { "previous", 4794 }, { "next", 4795 }, { "lastpage", 4796 } };
        // Only these three keys use a different icon name; value(k, k) makes every other key its
        // own image name.
        const QHash<QString, QString> images { { QStringLiteral("exit"), QStringLiteral("back") },
            { QStringLiteral("firstpage"), QStringLiteral("pagefirst") },
            { QStringLiteral("lastpage"), QStringLiteral("pagelast") } };
        for (const auto& [key, text] : buttons) {
            const QString k = QString::fromLatin1(key);
            QAction* a = m_toolbar->addAction(shell::ImageListIcon(images.value(k, k)), GetResText(text));
            a->setObjectName(k);
            a->setData(k);
            connect(a, &QAction::triggered, this, [this, k] { navigate(k); });
        }
        // Page buttons start disabled; onPage and showPage enable them once pages exist.
        action(QStringLiteral("previous"))->setEnabled(false);
        action(QStringLiteral("next"))->setEnabled(false);
        layout->addWidget(m_toolbar);
        m_scroll = new QScrollArea(this);
        m_scroll->setBackgroundRole(QPalette::Dark);
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_view = new ReportPageView(m_scroll);
        m_scroll->setWidget(m_view);
        // One scroll-bar step is 200 twips across and 350 twips down, converted to pixels at this
        // screen's resolution.
        m_scroll->horizontalScrollBar()->setSingleStep(platform::TwipsToPixels(200, logicalDpiX()));
        m_scroll->verticalScrollBar()->setSingleStep(platform::TwipsToPixels(350, logicalDpiY()));
        layout->addWidget(m_scroll);
        if (QWidget* main = shell::MainWindow()) {
            resize(main->size());
        } else {
            resize(900, 700);
        }
    } else {
        // Print mode shows just two centred labels, the target printer or PDF path and the current
        // page, above a cancel button.
        m_printer = new QLabel(this);
        m_progress = new QLabel(this);
        m_printer->setAlignment(Qt::AlignCenter);
        m_progress->setAlignment(Qt::AlignCenter);
        m_cancelButton = new QPushButton(GetResText(1210), this);
        connect(m_cancelButton, &QPushButton::clicked, this, &frmBerichte::cancelPrinting);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(m_printer);
        layout->addWidget(m_progress);
        layout->addWidget(m_cancelButton, 0, Qt::AlignCenter);
        resize(360, 140);
    }
    // The delay lets the window appear before the report blocks in its run; m_started turns any
    // second call to runReport into a no-op.
    QTimer::singleShot(200, this, &frmBerichte::runReport);
}

frmBerichte::~frmBerichte() = default;

int frmBerichte::pageCount() const
{
    return m_pages ? m_pages->pageCount() : m_result.pages;
}

QString frmBerichte::printerName() const
{
    return m_printerName;
}

QAction* frmBerichte::action(const QString& key) const
{
    if (!m_toolbar) {
        return nullptr;
    }
    for (QAction* a : m_toolbar->actions()) {
        if (a->data().toString() == key) {
            return a;
        }
    }
    return nullptr;
}

void frmBerichte::runReport()
{
    if (m_started) {
        return;
    }
    m_started = true;
    m_running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_mode == Mode::Preview) {
        runPreview();
    } else {
        runPrint();
    }
    m_running = false;
    QApplication::restoreOverrideCursor();
    shell::ShowStatus(QString());
    // The problem text is shown whenever it is non-empty, even if the run also reports success.
    if (!m_result.problem.isEmpty()) {
        shell::ShowMsg(
            m_result.problem, GetResText(1001), shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
    }
    // Print mode always closes at the end; a preview stays open only when the run succeeded and
    // was not cancelled.
    if (m_mode == Mode::Print || !m_result.ok || m_cancel) {
        goBack();
    }
}

void frmBerichte::runPreview()
{
    shell::ShowStatus(GetResText(1357));
    m_pages = std::make_unique<RecordedPagesTarget>();
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull() && !printer.printerName().isEmpty()) {
        // Points are converted to twips at 20 twips per point; without a usable default printer,
        // the target keeps its own page size.
        m_pages->setPageSize(printer.defaultPageSize().sizePoints() * 20.0);
    }
    // Showing page 1 as soon as it exists lets the user read it while later pages are still drawn;
    // returning false stops the run.
    m_pages->onPage = [this](int page) {
        if (page == 1) {
            showPage(1);
        } else if (QAction* next = action(QStringLiteral("next"))) {
            next->setEnabled(true);
        }
        // Keep the window live while the remaining pages are drawn.
        QCoreApplication::processEvents();
        return !m_cancel;
    };
    m_result = PrintArticleReport(m_state, m_request, *m_pages, appendix);
    // If the callback has not shown a page but pages were recorded, page 1 is shown now.
    if (m_current == 0 && m_pages->pageCount() > 0) {
        showPage(1);
    }
}

void frmBerichte::runPrint()
{
    QString name = m_state.settings.standardPrinter.trimmed();
    QPrinterInfo info;
    // A "?" in the setting counts as no printer configured.
    if (!name.isEmpty() && name != QLatin1String("?")) {
        info = QPrinterInfo::printerInfo(name);
    }
    // Used when no printer is configured or the named one is not installed.
    if (info.isNull()) {
        info = QPrinterInfo::defaultPrinter();
    }
    std::unique_ptr<QPrinter> printer;
    QString pdfPath;
    if (!info.isNull() && !info.printerName().isEmpty()) {
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        m_printerName = info.printerName();
    } else {
        pdfPath = chooseFile(this, GetResText(4786), GetResText(4785));
        if (pdfPath.isEmpty()) {
            // An empty path means the save dialog was cancelled, so nothing is printed.
            return;
        }
        // The extension is added when missing: "list" becomes "list.pdf", while "list.PDF" is kept
        // as it is.
        if (!pdfPath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            pdfPath += QStringLiteral(".pdf");
        }
        m_printerName = QDir::toNativeSeparators(pdfPath);
    }
    m_printer->setText(m_printerName);
    // The label shows the callback's page number plus one; before the first callback it already
    // reads page 1.
    const auto progress = [this](int page) {
        m_progress->setText(GetResText(4775) + u' ' + QString::number(page + 1));
        QCoreApplication::processEvents();
        return !m_cancel;
    };
    if (printer) {
        printer->setFullPage(true);
        printer->setDocName(windowTitle());
        PagedDeviceTarget target(*printer, m_printerName);
        target.onPage = progress;
        // Captures the local printer by reference; this is valid because target is used only
        // inside this block, while printer is still alive.
        target.onAbort = [&printer] { printer->abort(); };
        m_progress->setText(GetResText(4775) + QStringLiteral(" 1"));
        m_result = PrintArticleReport(m_state, m_request, target, appendix);
    } else {
        m_progress->setText(GetResText(4775) + QStringLiteral(" 1"));
        // The PDF goes into a temporary file, renamed when complete.
        m_result = WriteArticleReportPdf(m_state, m_request, pdfPath, progress, appendix);
    }
    if (m_cancel) {
        shell::ShowStatus(GetResText(4776));
    }
}

void frmBerichte::showPage(int page)
{
    // Out-of-range requests are ignored, including page 0 from lastpage when nothing was recorded.
    if (!m_pages || page < 1 || page > m_pages->pageCount()) {
        return;
    }
    m_current = page;
    // The target counts pages from 0, while page numbers here start at 1.
    m_view->setPage(&m_pages->page(page - 1), m_pages->pageSizeOf(page - 1));
    m_scroll->horizontalScrollBar()->setValue(0);
    m_scroll->verticalScrollBar()->setValue(0);
    if (QAction* previous = action(QStringLiteral("previous"))) {
        previous->setEnabled(page > 1);
    }
    // next stays enabled on the last page; navigate's bounds check then makes it do nothing.
    if (QAction* next = action(QStringLiteral("next")); next && m_pages->pageCount() > 1) {
        next->setEnabled(true);
    }
}

void frmBerichte::navigate(const QString& key)
{
    if (key == QLatin1String("exit")) {
        // During a run, exit only asks for a cancel; runReport calls goBack once the run ends with
        // m_cancel set.
        if (m_running) {
            m_cancel = true;
            return;
        }
        goBack();
        return;
    }
    const int pages = m_pages ? m_pages->pageCount() : 0;
    if (key == QLatin1String("next")) {
        // With 5 pages and page 5 shown, nothing happens; with page 3 shown, page 4 follows.
        if (pages > 1 && m_current < pages) {
            showPage(m_current + 1);
        }
    } else if (key == QLatin1String("previous")) {
        if (m_current > 1) {
            showPage(m_current - 1);
        }
    } else if (key == QLatin1String("firstpage")) {
        showPage(1);
    } else if (key == QLatin1String("lastpage")) {
        showPage(pages);
    }
}

void frmBerichte::cancelPrinting()
{
    m_cancel = true;
    shell::ShowStatus(GetResText(4776));
}

void frmBerichte::scrollBy(int dxTwips, int dyTwips)
{
    if (!m_scroll) {
        return;
    }
    QScrollBar* h = m_scroll->horizontalScrollBar();
    QScrollBar* v = m_scroll->verticalScrollBar();
    // Each axis is clamped to its scroll range; 200 twips at 96 dpi is about 13 pixels.
    h->setValue(
        std::clamp(h->value() + platform::TwipsToPixels(dxTwips, logicalDpiX()), h->minimum(), h->maximum()));
    v->setValue(
        std::clamp(v->value() + platform::TwipsToPixels(dyTwips, logicalDpiY()), v->minimum(), v->maximum()));
}

void frmBerichte::keyPressEvent(QKeyEvent* event)
{
    // Keys pressed with Shift, Ctrl or Alt get the dialog's default handling.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape cancels a print job; in preview it acts like the exit button.
        if (m_mode == Mode::Print) {
            cancelPrinting();
        } else {
            navigate(QStringLiteral("exit"));
        }
        break;
    case Qt::Key_PageUp:
        navigate(QStringLiteral("previous"));
        break;
    case Qt::Key_PageDown:
        navigate(QStringLiteral("next"));
        break;
    case Qt::Key_Left:
        scrollBy(-200, 0);
        break;
    case Qt::Key_Right:
        scrollBy(200, 0);
        break;
    case Qt::Key_Up:
        scrollBy(0, -200);
        break;
    case Qt::Key_Down:
        scrollBy(0, 200);
        break;
    // Other keys return early, so only the keys handled above are accepted here.
    default:
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}

void frmBerichte::closeEvent(QCloseEvent* event)
{
    // The close is refused during a run; the run sees m_cancel, stops, and runReport then closes
    // the window.
    if (m_running) {
        m_cancel = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmBerichte::goBack()
{
    // The cancellation text stays in the status bar only for a cancelled print job.
    shell::ShowStatus(m_cancel && m_mode == Mode::Print ? GetResText(4776) : QString());
    // Accepting on a later event-loop pass lets the current slot or callback return before the
    // dialog closes.
    QTimer::singleShot(0, this, &QDialog::accept);
}

} // namespace kavrel::reports
