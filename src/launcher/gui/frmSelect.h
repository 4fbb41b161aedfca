#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QListWidget;
class QToolBar;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::launcher {

/// The launcher window: the list of customer databases of the data folder, and
/// the buttons that start the editor or the import program on the chosen one
/// and create new customers.
class frmSelect : public QWidget
{
    Q_OBJECT

public:
    /// `programFolder` holds the editor program.
    frmSelect(shell::AppState& state, const QString& programFolder, QWidget* parent = nullptr);

    /// Rebuilds the list; the first entry becomes current.
    void buildList();
    /// The entries of the list, in order.
    QStringList entries() const;
    QString selectedEntry() const;
    /// Starts the editor (or the import program) on the selected entry.
    bool startEditor();
    bool startImport();
    /// Opens the new-customer dialog modally; rebuilds the list when it created one.
    void newCustomer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool start(bool import);

    shell::AppState& m_state;
    QString m_programFolder;
    QString m_dataFolder;
    QToolBar* m_toolbar;
    QAction* m_import = nullptr;
    QLabel* m_heading;
    QLabel* m_path;
    QListWidget* m_list;
};

} // namespace kavrel::launcher
