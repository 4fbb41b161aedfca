#pragma once

#include "transfer/TransferJobLog.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;

namespace kavrel::shell {
class AppState;
class GridEX;
} // namespace kavrel::shell

namespace kavrel::transfer {

/// The transfer log: what went to which scale, when, from where, with what
/// result; filtered by scale, days and failures, printed through the grid.
class frmTransferLog : public QWidget
{
    Q_OBJECT

public:
    explicit frmTransferLog(shell::AppState& state, QWidget* parent = nullptr);
    ~frmTransferLog() override;

    /// The rows of the filters now set.
    void LoadLog();
    /// Sets the filters (the scale -1 for all) and loads.
    void setFilter(const TransferLogFilter& filter);
    TransferLogFilter filter() const;

    shell::GridEX* grid() const { return m_grid; }
    QComboBox* scaleBox() const { return m_scale; }
    QCheckBox* failedBox() const { return m_failed; }
    /// The grid's print preview.
    void printLog();

private:
    void fillScales();

    shell::AppState& m_state;
    shell::GridEX* m_grid = nullptr;
    QComboBox* m_scale = nullptr;
    QDateEdit* m_since = nullptr;
    QDateEdit* m_until = nullptr;
    QCheckBox* m_failed = nullptr;
};

} // namespace kavrel::transfer
