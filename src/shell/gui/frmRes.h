#pragma once

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolBar;

namespace kavrel::shell {

class AppState;
class GridEX;

/// The resource text editor: the table `STRINGS` of the resource database in a
/// grid whose language cells are edited in place, with copying from another
/// language, export of one language and the rebuild from the built-in texts.
/// Its captions are fixed English texts: it is the translators' tool.
class frmRes : public QWidget
{
    Q_OBJECT

public:
    explicit frmRes(AppState& state, QWidget* parent = nullptr);
    ~frmRes() override;

    /// Tops up the edition's language column, then loads the table into the grid.
    /// False (after a message naming the problem) when the grid could not be loaded;
    /// the grid then stays hidden and the window open.
    bool LoadGrid(const QString& table, int selector);
    /// Writes the export file of a language (1 .. 9).
    bool ExportData(int language);
    /// Asks, then rebuilds `STRINGS` from the built-in texts and ends the program.
    void reloadData();
    /// Applies a choice of the popup menu "mnuresgrid" to the open edit box:
    /// 101 copies the current row's text of grid column 2, 102 of grid column 3.
    void copyFromLanguage(int choice);
    /// Opens the export panel with its nine language entries.
    void showExportPanel();
    /// "Export" of the panel: the language from the leading number of the combo box.
    void exportFromPanel();

    GridEX* grid() const { return m_grid; }

signals:
    /// A confirmed reload ends the program at once.
    void programEndRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SizeForm();
    void showEditorMenu(const QPoint& globalPos);
    bool storeCell(int row, const QString& key, const QVariant& value);
    void warn(const QString& text);

    AppState& m_state;
    QToolBar* m_toolbar;
    GridEX* m_grid;
    QGroupBox* m_frame;
    QComboBox* m_combo;
    QPushButton* m_export;
    QPushButton* m_cancel;
    QProgressBar* m_progress;
    QLabel* m_label;
};

/// Makes "frmRes" known to the main window's menu "Start ResEditor".
void RegisterResEditorWindow();

} // namespace kavrel::shell
