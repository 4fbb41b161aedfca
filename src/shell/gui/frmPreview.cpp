/*
 * Print preview dialog for a GridEX. The dialog owns one screen-resolution QPrinter that holds the
 * page layout. The preview widget draws its pages by calling grid.print whenever it asks for a
 * repaint. Page setup edits that printer and refreshes the preview. printDocument copies the
 * printer's layout into a new high-resolution printer, or into a PDF printer when no printer is
 * installed.
 */
#include "shell/gui/frmPreview.h"

#include "shell/Texts.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MainServices.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrel::shell {

// The grid is held by reference, so it must outlive the dialog.
frmPreview::frmPreview(GridEX& grid, QWidget* parent)
    : QDialog(parent)
    , m_grid(grid)
    , m_printer(std::make_unique<QPrinter>(QPrinter::ScreenResolution))
{
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(GetResText(4836));
    setModal(true);

    // Without an installed printer the pages are laid out for a PDF file.
    if (QPrinterInfo::availablePrinters().isEmpty())
        m_printer->setOutputFormat(QPrinter::PdfFormat);
    // A4 is set first and the grid's applyPageLayout runs after it, so the grid may change the
    // size or margins.
    m_printer->setPageSize(QPageSize(QPageSize::A4));
    m_grid.applyPageLayout(m_printer.get());

    m_preview = new QPrintPreviewWidget(m_printer.get(), this);
    // Each updatePreview emits paintRequested, and the grid prints itself into the preview's
    // printer.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { m_grid.print(p); });

    auto* setup = new QPushButton(GetResText(4837), this);
    setup->setObjectName(QStringLiteral("cmdSetup"));
    auto* print = new QPushButton(GetResText(4838), this);
    print->setObjectName(QStringLiteral("cmdPrint"));
    auto* close = new QPushButton(GetResText(4839), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    auto* zoomIn = new QPushButton(QStringLiteral("+"), this);
    auto* zoomOut = new QPushButton(QStringLiteral("-"), this);
    auto* fit = new QPushButton(QStringLiteral("\u2194"), this);
    connect(setup, &QPushButton::clicked, this, &frmPreview::pageSetup);
    connect(print, &QPushButton::clicked, this, &frmPreview::printDocument);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(zoomIn, &QPushButton::clicked, m_preview, [this] { m_preview->zoomIn(); });
    connect(zoomOut, &QPushButton::clicked, m_preview, [this] { m_preview->zoomOut(); });
    connect(fit, &QPushButton::clicked, m_preview, &QPrintPreviewWidget::fitToWidth);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(setup);
    buttons->addWidget(print);
    buttons->addSpacing(12);
    buttons->addWidget(zoomOut);
    buttons->addWidget(zoomIn);
    buttons->addWidget(fit);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    layout->addWidget(m_preview, 1);

    // Covers the main window's client area when there is one.
    if (QWidget* main = MainWindow())
        setGeometry(main->geometry());
    else
        resize(900, 700);
    // Lays out the pages once during construction, so pageCount has a value as soon as the dialog
    // exists.
    m_preview->updatePreview();
}

frmPreview::~frmPreview() = default;

int frmPreview::pageCount() const
{
    return m_preview->pageCount();
}

int frmPreview::printTo(QPrinter* printer)
{
    return m_grid.print(printer);
}

void frmPreview::pageSetup()
{
    // The dialog edits m_printer in place. Only when it is accepted is the preview redrawn with
    // the new layout.
    QPageSetupDialog dialog(m_printer.get(), this);
    if (dialog.exec() == QDialog::Accepted)
        m_preview->updatePreview();
}

void frmPreview::printDocument()
{
    // With no printer installed, the user picks a file, proposed as grid.pdf in the home folder.
    // An empty name from a cancelled dialog prints nothing.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        const QString file = QFileDialog::getSaveFileName(this, windowTitle(),
            QDir::home().filePath(QStringLiteral("grid.pdf")), QStringLiteral("PDF (*.pdf)"));
        if (file.isEmpty())
            return;
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(file);
        pdf.setPageLayout(m_printer->pageLayout());
        printTo(&pdf);
        return;
    }
    // Printing uses a fresh high-resolution printer that takes over the preview's page layout, so
    // the printed pages match the preview.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_printer->pageLayout());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printTo(&printer);
}

} // namespace kavrel::shell
