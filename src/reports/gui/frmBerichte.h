#pragma once

#include "reports/ReportEngine.h"

#include <QDialog>

#include <QSizeF>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolBar;
class QAction;

class QPainter;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::reports {

class ReportPageView;

/// The report engine's window. Preview: the recorded pages with page
/// navigation, keys and scrolling; page 1 shows as soon as it is drawn. Print:
/// a small progress box that sends the pages to the configured printer (the
/// `[Printer] Standard` one when installed, else the default printer, else a
/// PDF file chosen in a save dialog) and closes itself at the end. The report
/// request (code;title;article) is the state's `reportRequest`.
class frmBerichte : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { Preview, Print };

    frmBerichte(shell::AppState& state, Mode mode, QWidget* parent = nullptr);
    ~frmBerichte() override;

    /// Asks for a file to write (title, filter): the save dialog, replaced in tests.
    static std::function<QString(QWidget* parent, const QString& title, const QString& filter)> chooseFile;
    /// A page drawn after the report's pages (the chart of its period), set by the caller
    /// before the window opens, as the request is; empty: none.
    static std::function<void(QPainter& painter, const QSizeF& pageTwips)> appendix;

    Mode mode() const { return m_mode; }
    int pageCount() const;
    int currentPage() const { return m_current; } // from 1; 0 before the first page
    const ReportRunResult& result() const { return m_result; }
    QString printerName() const;
    QAction* action(const QString& key) const;
    const RecordedPagesTarget* pages() const { return m_pages.get(); }

public slots:
    /// The run itself; the window starts it 200 ms after it opens.
    void runReport();
    void showPage(int page);
    void navigate(const QString& key);
    void cancelPrinting();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void runPreview();
    void runPrint();
    void goBack();
    void scrollBy(int dxTwips, int dyTwips);

    shell::AppState& m_state;
    Mode m_mode;
    QString m_request;
    bool m_started = false;
    bool m_running = false;
    bool m_cancel = false;
    int m_current = 0;
    ReportRunResult m_result;
    std::unique_ptr<RecordedPagesTarget> m_pages;
    QToolBar* m_toolbar = nullptr;
    QScrollArea* m_scroll = nullptr;
    ReportPageView* m_view = nullptr;
    QLabel* m_printer = nullptr;
    QLabel* m_progress = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QString m_printerName;
};

} // namespace kavrel::reports
