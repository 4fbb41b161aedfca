#pragma once

#include "maintenance/Cleanup.h"

#include <QWidget>

class QAction;
class QTabWidget;
class QTextEdit;
class QToolBar;
class QTreeWidget;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// The system menu window: a list of master-data tables with check boxes and a
/// warning; "delete" backs up the databases, resets the ticked tables and
/// compacts the master database.
class frmCleanup : public QWidget
{
    Q_OBJECT

public:
    explicit frmCleanup(shell::AppState& state, QWidget* parent = nullptr);

    QTreeWidget* tableList() const { return m_list; }
    /// The trimmed table names of the ticked rows, in list order.
    QStringList tickedTables() const;
    const CleanupResult& result() const { return m_result; }

public slots:
    void fillList();
    /// The "delete" button: `CleanUpTables`, then close.
    void deleteTicked();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutTab();

    shell::AppState& m_state;
    QToolBar* m_toolbar;
    QAction* m_delete;
    QTabWidget* m_tabs;
    QWidget* m_page;
    QTreeWidget* m_list;
    QTextEdit* m_warning;
    bool m_filled = false;
    CleanupResult m_result;
};

} // namespace kavrel::maintenance
