#pragma once

#include "transfer/InstallCheck.h"

#include <QDialog>

class QLineEdit;
class QTextEdit;
class QTreeWidget;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::transfer {

/// "Installation prüfen": tests the network path to a scale (ping, hardware
/// address), shows the PC's network configuration and the scale's transfer
/// settings. `PickRequest` holds scale number, name, model and address; on
/// "Beenden" it holds the (normalised) address for the record editor.
class frmComm : public QDialog
{
    Q_OBJECT

public:
    frmComm(shell::AppState& state, QWidget* parent = nullptr);

    /// "Prüfen".
    void check();
    /// ">> Zwischenablage".
    void copyToClipboard();
    /// "Beenden".
    void finish();
    /// Leaving the address box: normalises the address.
    void normaliseAddress();

    QLineEdit* addressBox() const { return m_address; }
    QString resultText() const;
    QString configurationText() const;
    QTreeWidget* settingsList() const { return m_settings; }
    QString clipboardText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillSettings();

    shell::AppState& m_state;
    int m_model = 0;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_name = nullptr;
    QTextEdit* m_result = nullptr;
    QTextEdit* m_configuration = nullptr;
    QTreeWidget* m_settings = nullptr;
    QList<SettingRow> m_rows;
};

} // namespace kavrel::transfer
