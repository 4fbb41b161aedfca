#pragma once

#include "maintenance/ImportData.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// The import window: the user ticks the tables to read, chooses a scale data
/// file or article list, and reads the ticked tables from it in list order. The
/// summary of every table stays in the window.
class frmIEData : public QWidget
{
    Q_OBJECT

public:
    explicit frmIEData(shell::AppState& state, QWidget* parent = nullptr);

    /// Replaces the file dialog (tests); returns the chosen file or "".
    void setFileChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }

    /// The table codes of the list, in list order, and whether each is ticked.
    QStringList codes() const;
    void setTicked(const QString& code, bool ticked);
    QString summaryText() const;
    /// The caption as the window shows it above the list ("Import: " + file name
    /// once a file is chosen); the frameless child has no title bar of its own.
    QString captionText() const;
    /// The file dialog's filters: every file the import reads, the scale data
    /// files, all files.
    static QString FileFilter();
    const ImportSummary& lastSummary() const { return m_summary; }

public slots:
    /// `Command1_Click`: asks for the file, then imports the ticked tables.
    void Command1_Click();
    /// `ReadData`: imports the ticked tables from `file`.
    void ReadData(const QString& file);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillList();
    QTreeWidgetItem* itemOf(const QString& code) const;

    shell::AppState& m_state;
    QTreeWidget* m_list;
    QLabel* m_caption;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPlainTextEdit* m_summaryBox;
    QPushButton* m_import;
    QPushButton* m_close;
    std::function<QString()> m_chooser;
    ImportSummary m_summary;
    bool m_running = false;
};

} // namespace kavrel::maintenance
