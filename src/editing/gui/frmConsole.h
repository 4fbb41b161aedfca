#pragma once

#include "editing/StatisticsChart.h"

#include <functional>

#include "editing/BrowserQueries.h"
#include "editing/RecordActions.h"
#include "shell/gui/BrowserServices.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QTabBar;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kavrel::shell {
class AppState;
class GridEX;
} // namespace kavrel::shell

namespace kavrel::editing {

class CopyFrame;

/// The overview browser: the tree of tables on the left, the records of the selected
/// table in the grid on the right, the quick search for articles and ingredients, the
/// sales statistics under tabs for articles and scales, and the record actions of the
/// grid's context menu. The other windows refresh it through its slots.
class frmConsole : public QWidget, public shell::BrowserServices
{
    Q_OBJECT

public:
    explicit frmConsole(shell::AppState& state, QWidget* parent = nullptr);
    ~frmConsole() override;

    /// The browser of the running program, or nullptr.
    static frmConsole* instance();

    /// Shows the chart of the statistics rows (modal); replaced in tests.
    static std::function<void(
        const QList<StatisticsPoint>& points, const QString& title, bool withQuantity, QWidget* parent)>
        openChart;
    /// The chart of the shown statistics (button "chart1").
    void ChartStatistics();

    /// Lays out the controls: mode 1 = the upper grid gets half of the height, 0 = two thirds.
    void SizeControls(int mode);

    // Statistics and record actions.
    void LoadGrid2(const QString& name, const QVariant& key, int selector);
    void SetColumns2(const QString& name);
    void ClearTabs();
    void DeleteRecord(const QString& table, const QVariant& key);
    void MoveArt(const QString& table);
    void CopyArt(const QVariant& article, int typeIndex);
    void CopyRezept(const QVariant& recipe);
    void CopyHinweis(const QVariant& note);
    void CopyFormat(const QVariant& format);
    /// Runs the action of a `MenuChoice` on the current row.
    void MenuAction(int choice);
    /// Opens the current row (double-click, Enter, "Ändern", "Neu") as `EditMode` says.
    void OpenRecord();
    /// The grid's context menu at a screen position (right-click).
    void ShowGridMenu(const QPoint& globalPos);
    /// Print preview of the upper grid (button "preview", F2) or the statistics grid.
    void PreviewGrid(bool statistics);

    // Controls, for the windows that work with the browser and for tests.
    QTreeWidget* tree() const { return m_tree; }
    shell::GridEX* grid() const { return m_grid; }
    shell::GridEX* statisticsGrid() const { return m_grid2; }
    QTabBar* tabs() const { return m_tabs; }
    QLineEdit* searchBox() const { return m_search; }
    QLabel* captionLine() const { return m_caption; }
    QToolBar* toolbar() const { return m_toolbar; }
    CopyFrame* formatCopyFrame() const { return m_frame1; }
    CopyFrame* recordCopyFrame() const { return m_frame2; }
    QTimer* searchTimer() const { return m_timer3; }
    /// The row `Search` found last (from 0), -1 when none.
    int foundRow() const { return m_foundRow; }
    /// What the last load could not show ("" when everything was there).
    QString problem() const { return m_problem; }
    bool isLoading() const { return m_loading; }
    /// Table and selector of the upper grid (fields 1 and 2 of its tag).
    QString gridTable() const override;
    QString searchBoxText() const override;
    int gridSelector() const;

public slots:
    /// Rebuilds the tree from `data`, keeping the table in use (else the first table).
    void LoadTree() override;
    /// Loads a table into the upper grid; `filter` goes before the order clause.
    void LoadGrid(const QString& table, const QString& filter, int selector) override;
    /// Reloads the current search table filtered by the text, keeping the grouping.
    void ShowSearch(const QString& text) override;
    /// Selects the first row after `startRow` (0 = from the top) whose grid column
    /// `column` (from 1) holds `SearchText` (condition 0 = equal).
    void Search(int startRow, int column, int condition) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void nodeClick(QTreeWidgetItem* item);
    void loadGrid(const QString& table, const SqlFilter& filter, int selector);
    void setUpColumns(const QList<FieldColumn>& columns, const QString& table);
    void setUpPresentation(const QString& table);
    void tabClick(int index);
    void reloadStatistics();
    void onSearchTimer();
    void onToolbar(const QString& key);
    void onGridKey(QKeyEvent* event, bool* accepted);
    void copyRecordConfirmed();
    void copyFormatConfirmed();
    void openRequest(const OpenRequest& request);
    bool openWindow(const QString& name);
    void ensureDatabases();
    void showProblem();
    GridRow currentRow() const;
    /// The grid's table takes new records from the browser ("Neu", Insert).
    bool newAllowed() const;
    QString title() const;
    void setSearchVisible(bool visible);
    void setTabsVisible(bool visible);
    /// The tree pane's width: as the user dragged it, else wide enough for its names.
    int treeWidth() const;

    shell::AppState& m_state;
    QToolBar* m_toolbar;
    QHash<QString, QAction*> m_buttons;
    QTreeWidget* m_tree;
    QWidget* m_treeSizer;
    int m_treeWidth = 0; // set by dragging the bar beside the tree
    QLabel* m_caption; // Label2
    QLabel* m_searchLabel; // Label3
    QLineEdit* m_search; // Text2
    shell::GridEX* m_grid; // GridEX1
    QTabBar* m_tabs; // TS1
    shell::GridEX* m_grid2; // GridEX2
    CopyFrame* m_frame1;
    CopyFrame* m_frame2;
    QTimer* m_timer1;
    QTimer* m_timer3;

    bool m_loading = false;
    bool m_treeLoading = false;
    bool m_clickChangedNode = false; // the press of the current click selected the node
    bool m_searchVisible = false;
    bool m_tabsVisible = false;
    bool m_newVisible = false; // "Neu" shown by the last context menu
    int m_layoutMode = 0;
    int m_foundRow = -1;
    QString m_problem;
    QString m_copyTable;
    int m_copyFormat = 0;
    QHash<qint64, QString> m_formatNames; // D14 names for the D16 group rows
};

} // namespace kavrel::editing
