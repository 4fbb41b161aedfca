#pragma once

#include "maintenance/Backup.h"

#include <QDialog>

class QLabel;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// The small modal window of a backup run: it starts the run 100 ms after it
/// opens, lists the file names as they are copied and closes itself at the end.
/// Mode 0 saves the databases; mode 1 (program backup) runs the same backup.
class frmBackup : public QDialog
{
    Q_OBJECT

public:
    frmBackup(shell::AppState& state, int mode, QWidget* parent = nullptr);

    int mode() const { return m_mode; }
    const BackupResult& result() const { return m_result; }
    QString listedText() const;

public slots:
    /// The run itself (the timer calls it); closes the window afterwards.
    void runBackup();

private:
    shell::AppState& m_state;
    int m_mode;
    bool m_done = false;
    BackupResult m_result;
    QLabel* m_label;
};

} // namespace kavrel::maintenance
