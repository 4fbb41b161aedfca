#pragma once

#include "reports/ArticleReport.h"
#include "reports/SalesChartData.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolBar;
class QAction;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::reports {

/// The article sales report of a period: the period entry of its report code
/// (dates, weeks, months or years), the sort order, and preview, print and
/// spreadsheet of the sales condensed per article. The window request
/// (code;caption) is the state's `editRequest`, set by the browser's report list.
class frmBerichtA : public QWidget
{
    Q_OBJECT

public:
    explicit frmBerichtA(shell::AppState& state, QWidget* parent = nullptr);
    ~frmBerichtA() override;

    /// Opens a written workbook with the desktop's program; replaced in tests.
    static std::function<bool(const QString& path)> openDocument;
    /// Opens the engine window for a request (modal); replaced in tests.
    static std::function<void(shell::AppState& state, bool preview)> openEngine;
    /// Shows the charts of the period (modal); replaced in tests.
    static std::function<void(const SalesChartData& data, const QString& title, QWidget* parent)> openChart;

    QString code() const { return m_code; }
    /// The period the controls describe.
    Period period() const;
    PeriodInput periodInput() const;
    ArticleSort sort() const;
    QString lastWorkbook() const { return m_lastWorkbook; }
    const ArticleReportSummary& lastSummary() const { return m_summary; }

    QDateEdit* picker(int i) const { return m_pickers[i]; }
    QLineEdit* weekBox(int i) const { return m_weeks[i]; }
    QComboBox* sortBox() const { return m_sort; }
    /// Preview and print add a page with the chart of the period.
    QCheckBox* chartBox() const { return m_withChart; }
    QAction* action(const QString& key) const;

public slots:
    void preview();
    void print();
    void spreadsheet();
    void chart();
    void back();

private:
    /// Fills `P01` for the period; false (with a message shown) when it could not.
    bool prepareData();
    /// Opens the engine window, with the chart page when it is asked for.
    void runEngine(bool preview);
    /// Reads the chart of the period; false (with a message shown) when it could not.
    bool readChart(SalesChartData& data);
    QString request() const;
    void layoutControls();

    shell::AppState& m_state;
    QString m_code;
    QString m_lastWorkbook;
    ArticleReportSummary m_summary;
    QToolBar* m_toolbar = nullptr;
    QLabel* m_labels[2] {};
    QDateEdit* m_pickers[2] {};
    QLineEdit* m_weeks[2] {};
    QComboBox* m_sort = nullptr;
    QCheckBox* m_withChart = nullptr;
    QProgressBar* m_progress = nullptr;
};

} // namespace kavrel::reports
