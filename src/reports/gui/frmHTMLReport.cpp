/*
 * Shows one list report chosen by the request in state.reportRequest: its code decides whether the
 * window offers a sort choice, a from/to range and the text export. Controls are placed in twips
 * converted to pixels. Each action builds an HtmlReportJob from the current boxes through job()
 * and writes a file with a callback that drives the progress bar. execute opens the written page,
 * print lays it out with QTextDocument on a chosen printer or a PDF file, and exportText writes
 * and opens the text variant for S001 only. The static open and choose functions can be replaced.
 */
#include "reports/gui/frmHTMLReport.h"

#include "datastore/DbError.h"
#include "platform/Twips.h"
#include "reports/ArticleReport.h"
#include "reports/ReceiptQuery.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QTextDocument>
#include <QToolBar>

namespace kavrel::reports {

using shell::GetResText;

// Opens the written page through the shell's open function; tests replace it.
std::function<bool(const QString&)> frmHTMLReport::showPage
    = [](const QString& path) { return shell::ShellOpen(path); };
std::function<bool(const QString&)> frmHTMLReport::openDocument
    = [](const QString& path) { return shell::OpenDocument(path); };
std::function<QString(QWidget*)> frmHTMLReport::choosePdfFile = [](QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, GetResText(4978),
        QDir(ReportOutputFolder(shell::AppState::current())).filePath(QStringLiteral("report.pdf")),
        GetResText(4785));
};

namespace {

    // Converts a twip measure to pixels; every position in this window is given in twips.
    int twips(int t)
    {
        return platform::TwipsToPixels(t);
    }

} // namespace

frmHTMLReport::frmHTMLReport(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_iniPath(ReportSettingsFile(state.programPath, state.programName))
{
    setObjectName(QString::fromLatin1(shell::windows::frmHTMLReport));
    // A failed open is ignored here, so the window still opens.
    if (!state.dbs.data.open) {
        try {
            state.dbs.data.openWith();
        } catch (const datastore::DbException&) {
            // writing a list then reports the missing database
        }
    }
    // Every key with its value or default goes back into the file, for the settings dialog.
    WriteHtmlReportSettings(m_iniPath, ReadHtmlReportSettings(m_iniPath, state.programPath));

    const HtmlReportRequest request = ParseHtmlReportRequest(state.reportRequest);
    m_code = HtmlReportCodeFor(request.code);
    // A missing or blank caption falls back to text 1223.
    m_caption = request.caption.trimmed().isEmpty() ? GetResText(1223) : request.caption;
    setWindowTitle(m_caption);

    m_toolbar = new QToolBar(this);
    struct Button
    {
        const char* key;
        const char* image;
        int text;
    };
    // Each entry is an action key, its icon name and its text id.
    const Button buttons[] = { { "exit", "back", 1031 }, { "execute", "preview", 1115 },
        { "print", "print", 1240 }, { "excel", "export", 4975 }, { "setup", "setup", 4976 } };
    for (const Button& b : buttons) {
        const QString k = QString::fromLatin1(b.key);
        QAction* a
            = m_toolbar->addAction(shell::ImageListIcon(QString::fromLatin1(b.image)), GetResText(b.text));
        a->setData(k);
        a->setObjectName(k);
    }
    connect(action(QStringLiteral("exit")), &QAction::triggered, this, &frmHTMLReport::back);
    connect(action(QStringLiteral("execute")), &QAction::triggered, this, &frmHTMLReport::execute);
    connect(action(QStringLiteral("print")), &QAction::triggered, this, &frmHTMLReport::print);
    connect(action(QStringLiteral("excel")), &QAction::triggered, this, &frmHTMLReport::exportText);
    connect(action(QStringLiteral("setup")), &QAction::triggered, this, &frmHTMLReport::setup);
    // The spreadsheet button only shows for S001, the one code exportText works for.
    action(QStringLiteral("excel"))->setVisible(m_code.code == QLatin1String("S001"));
    const int bar = m_toolbar->sizeHint().height();
    // The toolbar is 9000 twips wide, and the progress bar sits right under it at the toolbar's
    // height.
    m_toolbar->setGeometry(0, 0, twips(9000), bar);

    m_progress = new QProgressBar(this);
    m_progress->setGeometry(0, bar, twips(9000), twips(150));
    m_progress->setTextVisible(false);
    m_progress->setValue(0);

    // With a sort box the range rows move 500 twips down: they start at bar + 900 twips instead of
    // bar + 400.
    int top = bar + twips(400);
    m_sort = new QComboBox(this);
    m_sort->addItem(GetResText(2664));
    m_sort->addItem(GetResText(2665));
    m_sort->setCurrentIndex(0);
    m_sort->setGeometry(twips(200), top, twips(4000), twips(330));
    m_sort->setVisible(m_code.sortChoice);
    if (m_code.sortChoice) {
        top += twips(500);
    }
    for (int i = 0; i < 2; ++i) {
        // Row 0's label comes from the code's range label and row 1 uses text 2655; the boxes
        // start at the code's from and to values, one row 500 twips below the other.
        m_labels[i] = new QLabel(GetResText(i == 0 ? m_code.rangeLabel : 2655), this);
        m_labels[i]->setGeometry(twips(200), top + twips(500 * i), twips(1800), twips(330));
        m_range[i] = new QLineEdit(QString::number(i == 0 ? m_code.from : m_code.to), this);
        m_range[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        m_range[i]->setGeometry(twips(2100), top + twips(500 * i), twips(1500), twips(330));
        m_range[i]->setProperty("tag", QStringLiteral("0"));
        shell::InstallInputFilter(m_range[i]);
        m_labels[i]->setVisible(m_code.range);
        m_range[i]->setVisible(m_code.range);
    }
    setMouseTracking(true);
    resize(twips(9000), twips(4000));
}

frmHTMLReport::~frmHTMLReport() = default;

QAction* frmHTMLReport::action(const QString& key) const
{
    // Looks actions up by their data key; returns nullptr when the key is missing, and the
    // constructor's connects use only the five keys it created.
    for (QAction* a : m_toolbar->actions()) {
        if (a->data().toString() == key) {
            return a;
        }
    }
    return nullptr;
}

HtmlReportSources frmHTMLReport::sources() const
{
    // The databases are passed in the order data, sys, sales.
    return { m_state.dbs.data.get(), m_state.dbs.sys.get(), m_state.dbs.sales.get() };
}

HtmlReportJob frmHTMLReport::job() const
{
    HtmlReportJob job = MakeHtmlReportJob(sources(), m_iniPath, m_state.programPath, m_code.code, m_caption);
    // Empty boxes mean the whole range.
    job.from = RangeValue(m_range[0]->text(), m_code.from);
    job.to = RangeValue(m_range[1]->text(), m_code.to);
    // Sorting by text applies only when the sort box is offered and its second entry is chosen.
    job.sortByText = m_code.sortChoice && m_sort->currentIndex() == 1;
    job.decimal = m_state.locale.decimalChar;
    return job;
}

QString frmHTMLReport::writePage()
{
    HtmlReportJob j = job();
    j.progress = [this](qint64 done, qint64 total) {
        // A total of 0 still gives the range 0..1, so the bar never gets an empty range; user
        // input is left out while the events are processed.
        m_progress->setRange(0, int(std::max<qint64>(total, 1)));
        m_progress->setValue(int(done));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_last
        = CreateReport(sources(), j, HtmlReportPath(m_state.programPath, m_code.code, QStringLiteral("htm")));
    QApplication::restoreOverrideCursor();
    m_progress->setValue(0);
    // On failure the message is shown and an empty path is returned, which makes execute and print
    // stop.
    if (!m_last.ok) {
        shell::ShowMsg(m_last.problem, GetResText(1002), shell::MsgIcon::Warning);
        return {};
    }
    return m_last.path;
}

void frmHTMLReport::execute()
{
    const QString path = writePage();
    if (!path.isEmpty()) {
        showPage(path);
    }
}

// Returns the page count; 0 when the HTML file cannot be read.
int frmHTMLReport::PrintPage(const QString& htmlPath, QPrinter* printer)
{
    QFile file(htmlPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    document.print(printer);
    // The document lays itself out on the printer's page while printing.
    document.setPageSize(printer->pageLayout().paintRectPixels(printer->resolution()).size());
    return document.pageCount();
}

void frmHTMLReport::print()
{
    const QString path = writePage();
    if (path.isEmpty()) {
        return;
    }
    // S001 prints in landscape, every other code in portrait.
    const bool landscape = m_code.code == QLatin1String("S001");
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // With no printers installed the output goes to a PDF file; otherwise the print dialog chooses
    // the printer, and cancelling either one ends here.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        QString pdf = choosePdfFile(this);
        if (pdf.isEmpty()) {
            return;
        }
        if (!pdf.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            pdf += QStringLiteral(".pdf");
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
    }
    shell::ShowStatus(GetResText(1114));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int pages = PrintPage(path, &printer);
    QApplication::restoreOverrideCursor();
    shell::ShowStatus(QString());
    // The warning fills in the report code and the printer name.
    if (pages <= 0 || printer.printerState() == QPrinter::Error) {
        shell::ShowMsg(GetResText(4977).arg(m_code.code, printer.printerName()), GetResText(1002),
            shell::MsgIcon::Warning);
    }
}

void frmHTMLReport::exportText()
{
    // Only S001 has a text export; other codes do nothing here.
    if (m_code.code != QLatin1String("S001")) {
        return;
    }
    HtmlReportJob j = job();
    j.progress = [this](qint64 done, qint64 total) {
        m_progress->setRange(0, int(std::max<qint64>(total, 1)));
        m_progress->setValue(int(done));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Writes the text variant next to the HTML path, under the same code, and on success opens it
    // with the desktop's program.
    m_last = CreateReport1(
        sources(), j, HtmlReportPath(m_state.programPath, m_code.code, QStringLiteral("txt")));
    QApplication::restoreOverrideCursor();
    m_progress->setValue(0);
    if (!m_last.ok) {
        shell::ShowMsg(m_last.problem, GetResText(1002), shell::MsgIcon::Warning);
        return;
    }
    openDocument(m_last.path);
}

void frmHTMLReport::setup()
{
    shell::OpenWindow(QString::fromLatin1(shell::windows::frmReportSetup), {}, true);
}

void frmHTMLReport::back()
{
    close();
}

void frmHTMLReport::closeEvent(QCloseEvent* event)
{
    shell::SetTopForm(0);
    QWidget::closeEvent(event);
}

} // namespace kavrel::reports
