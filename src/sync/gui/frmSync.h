#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::sync {

/// The settings page of the unattended transfer: on or off, how often, the daily
/// full send, which customers and scales, the outbox; applies them as systemd
/// user timers and shows the last run.
class frmSync : public QWidget
{
    Q_OBJECT

public:
    explicit frmSync(shell::AppState& state, QWidget* parent = nullptr);

    /// The program that switches the timers (tests put a stand-in there).
    void setSystemctl(const QString& program) { m_systemctl = program; }
    /// The `kavrel-cli` the timers run: the one beside the editor.
    QString cliProgram() const;

    /// Saves the settings and applies the timers; the message says what happened.
    bool apply();

private:
    void load();
    void showLastRun();

    shell::AppState& m_state;
    QString m_systemctl = QStringLiteral("systemctl");
    QCheckBox* m_enabled = nullptr;
    QSpinBox* m_interval = nullptr;
    QCheckBox* m_fullOn = nullptr;
    QTimeEdit* m_fullTime = nullptr;
    QLineEdit* m_customers = nullptr;
    QLineEdit* m_scales = nullptr;
    QCheckBox* m_outbox = nullptr;
    QLabel* m_folders = nullptr;
    QLabel* m_lastRun = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace kavrel::sync
