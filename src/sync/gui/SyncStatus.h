#pragma once

#include <QLabel>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::sync {

/// A status bar panel with the last unattended run of the open data: when it
/// ended and how, red when a scale or file failed. Reads the result again now
/// and then, since another workstation's run may write it.
class SyncStatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit SyncStatusLabel(QWidget* parent = nullptr);
    /// Reads the last run's result of the current data again.
    void refresh();
};

} // namespace kavrel::sync
