#pragma once

#include "datastore/StructureUpdate.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// The structure check at start: a small centred box with a text line. 100 ms
/// after it opens it brings the master and the sales database up to date,
/// offering the backup window before any update, and closes itself.
class frmAUpdate : public QDialog
{
    Q_OBJECT

public:
    explicit frmAUpdate(shell::AppState& state, QWidget* parent = nullptr);

    const datastore::StructureUpdate& update() const { return m_update; }
    QString statusText() const;

public slots:
    /// The update itself (the timer calls it); closes the window afterwards.
    void runUpdate();

private:
    shell::AppState& m_state;
    datastore::StructureUpdate m_update;
    bool m_done = false;
    QLabel* m_label;
    QProgressBar* m_progress;
};

} // namespace kavrel::maintenance
