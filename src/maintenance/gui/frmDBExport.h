#pragma once

#include "maintenance/SupportArchive.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// The support archive window: each run packs the master data and sales
/// databases into "Support.zip" in a new time-stamped folder below the backup
/// folder and offers to open that folder.
class frmDBExport : public QDialog
{
    Q_OBJECT

public:
    explicit frmDBExport(shell::AppState& state, QWidget* parent = nullptr);

    const SupportArchiveResult& result() const { return m_result; }
    QString labelText() const;
    int progressValue() const;
    /// Replaces the opening of the archive folder (tests).
    void setFolderOpener(std::function<void(const QString&)> opener) { m_opener = std::move(opener); }

public slots:
    /// `Command1(1)`: one archive run.
    void runArchive();
    /// `Command1(2)`: opens the folder of the last archive.
    void openFolder();

protected:
    void reject() override;

private:
    shell::AppState& m_state;
    QLabel* m_label;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_run;
    QPushButton* m_open;
    SupportArchiveResult m_result;
    std::function<void(const QString&)> m_opener;
    bool m_running = false;
};

} // namespace kavrel::maintenance
