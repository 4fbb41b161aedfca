#pragma once

#include <QDialog>

#include <memory>

class QPrinter;
class QPrintPreviewWidget;

namespace kavrel::shell {

class GridEX;

/// The print preview of a grid ("Druckvorschau"): the pages of the grid filling
/// the window, with page set-up, printing and closing. Printing works without
/// any installed printer: the pages then go into a PDF file.
class frmPreview : public QDialog
{
    Q_OBJECT

public:
    explicit frmPreview(GridEX& grid, QWidget* parent = nullptr);
    ~frmPreview() override;

    QPrinter* printer() const { return m_printer.get(); }
    QPrintPreviewWidget* previewWidget() const { return m_preview; }
    /// Pages of the preview (after it was laid out).
    int pageCount() const;
    /// Prints the grid to `printer` with this window's page layout; returns the pages.
    int printTo(QPrinter* printer);

public slots:
    void pageSetup();
    void printDocument();

private:
    GridEX& m_grid;
    std::unique_ptr<QPrinter> m_printer;
    QPrintPreviewWidget* m_preview = nullptr;
};

} // namespace kavrel::shell
