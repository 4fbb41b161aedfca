#pragma once

#include <QDate>
#include <QVariant>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QToolBar;

namespace kavrel::shell {
class AppState;
class GridEX;
class GridValueList;
} // namespace kavrel::shell

namespace kavrel::reports {

/// The receipt data window ("Bondaten"): the receipts of a day or a date range
/// in the upper grid, newest first, with a totals row; the sales lines of the
/// current receipt in the lower grid. Preview shows the receipt grid's pages in
/// `frmPreview`; print sends those pages to a printer (or a PDF file without one).
class frmReport1 : public QWidget
{
    Q_OBJECT

public:
    explicit frmReport1(shell::AppState& state, QWidget* parent = nullptr);
    ~frmReport1() override;

    /// Opens the grid preview (modal); replaced in tests.
    static std::function<void(shell::GridEX& grid, const QString& header)> openPreview;
    /// Asks for the CSV file of the shown receipts (empty: cancelled); replaced in tests.
    static std::function<QString(QWidget* parent, const QString& proposal)> chooseCsvFile;
    /// Writes the shown receipts as a CSV file: the column captions, then one line per
    /// receipt as shown (value-list texts, the locale's decimal character and separator).
    bool exportCsv(const QString& path, QString* problem = nullptr) const;
    /// Prints the grid after the user chose the printer (modal); replaced in tests.
    static std::function<void(shell::GridEX& grid, QWidget* parent)> printGrid;

    /// Shows the receipts of the picked dates (`table` is the first word of the combo entry).
    void LoadGrid(const QString& table);
    /// Shows the sales lines of one receipt; a Null number clears the lower grid.
    /// The lines of receipt `ticketNo` of scale `scaleNo` (of every scale when not given).
    void LoadGrid2(const QVariant& ticketNo, const QVariant& scaleNo = {});

    void setDates(const QDate& from, const QDate& to);
    shell::GridEX* grid1() const { return m_grid1; }
    shell::GridEX* grid2() const { return m_grid2; }
    QDateEdit* picker(int i) const { return m_pickers[i]; }
    QComboBox* combo() const { return m_combo; }
    QAction* action(const QString& key) const;
    QString shownTable() const { return m_table; }

public slots:
    void preview();
    void print();
    void exportShown();
    void back();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onToolbar(const QString& key);
    /// The receipt grid's print settings, starting at its first row; restores the rows after `run`.
    void withPrintSettings(const std::function<void()>& run);
    void onComboChanged();
    void onCurrentRowChanged(int row);
    void layoutControls();
    bool openSales();
    void layoutLinesGrid();
    void clearLines();
    shell::GridValueList valueList(const QString& valueTable) const;

    shell::AppState& m_state;
    QToolBar* m_toolbar = nullptr;
    QComboBox* m_combo = nullptr;
    QLabel* m_labels[2] {};
    QDateEdit* m_pickers[2] {};
    shell::GridEX* m_grid1 = nullptr;
    shell::GridEX* m_grid2 = nullptr;
    QString m_table;
    QVariant m_linesOf; // the receipt whose lines the lower grid shows
    QVariant m_linesScale; // and its scale (invalid: every scale of the number)
    QString m_linesColumns; // select list of the lines, from their metadata
    bool m_linesLaidOut = false;
    bool m_hasRows = false;
    bool m_loading = false;
};

} // namespace kavrel::reports
