#pragma once

#include "updater/UpdateRun.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kavrel::updater {

/// The update manager's window: a label with the system family, the current
/// command and the last process number above the log. In edit mode it opens
/// the command file editor after the opening lines and ends with it.
///
/// Clicking into the log ends the program; while an update runs, it (and
/// closing the window) stops the update before its next command and ends the
/// program once the log file is written.
class frmInstall : public QWidget
{
    Q_OBJECT

public:
    explicit frmInstall(UpdateRun::Options options, bool editMode = false, QWidget* parent = nullptr);

    /// Starts the run (or the editor) 100 ms from now.
    void startLater();
    /// The run or edit mode, now.
    void start();

    UpdateRun& updateRun() { return m_run; }
    /// Milliseconds after a run until the window closes by itself; -1 keeps it open.
    int closeDelay() const { return m_closeDelay; }
    /// Shown when a run ends with something to read, so that the window can be closed
    /// where the desktop offers no title bar.
    QPushButton* closeButton() const { return m_close; }

signals:
    void finished(kavrel::updater::UpdateRun::Outcome outcome);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void appendLog(const QString& line);

    UpdateRun m_run;
    bool m_editMode;
    int m_closeDelay = -1;
    QLabel* m_label;
    QPlainTextEdit* m_log;
    QPushButton* m_close;
};

} // namespace kavrel::updater
