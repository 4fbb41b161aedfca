#pragma once

#include "reports/HtmlReport.h"

#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QToolBar;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::reports {

/// The HTML lists of master data ("Berichte "): the report request of the
/// browser (`reportRequest`, "code;;version;caption") decides the list, its
/// range boxes and sort choice. The page is written into the program folder's
/// "Reports", then shown in the desktop's browser, or laid out by Qt's rich text
/// document onto a printer (a PDF file when there is none). The article list
/// can also be written as a tab-separated text file for a spreadsheet.
class frmHTMLReport : public QWidget
{
    Q_OBJECT

public:
    explicit frmHTMLReport(shell::AppState& state, QWidget* parent = nullptr);
    ~frmHTMLReport() override;

    /// Shows a written page in the desktop's browser; replaced in tests.
    static std::function<bool(const QString& path)> showPage;
    /// Opens a written text list with the desktop's program; replaced in tests.
    static std::function<bool(const QString& path)> openDocument;
    /// The PDF file to print into when there is no printer ("" = cancelled); replaced in tests.
    static std::function<QString(QWidget* parent)> choosePdfFile;

    /// Writes the page of the current settings; on failure a message and an empty path.
    QString writePage();
    /// Renders a written page onto a printer: pages printed, 0 when nothing was.
    static int PrintPage(const QString& htmlPath, QPrinter* printer);

    QString code() const { return m_code.code; }
    HtmlReportJob job() const;
    QLineEdit* rangeBox(int i) const { return m_range[i]; }
    QComboBox* sortBox() const { return m_sort; }
    QAction* action(const QString& key) const;
    HtmlReportResult lastResult() const { return m_last; }

public slots:
    void execute();
    void print();
    void exportText();
    void setup();
    void back();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    HtmlReportSources sources() const;

    shell::AppState& m_state;
    HtmlReportCode m_code;
    QString m_caption;
    QString m_iniPath;
    HtmlReportResult m_last;
    QToolBar* m_toolbar = nullptr;
    QComboBox* m_sort = nullptr;
    QLabel* m_labels[2] {};
    QLineEdit* m_range[2] {};
    QProgressBar* m_progress = nullptr;
};

} // namespace kavrel::reports
