#pragma once

#include "transfer/KeyboardSimulation.h"
#include "transfer/ScaleConnectionFlow.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::transfer {

/// The transfer window: the user ticks actions (from `AKT`) and, in send mode, a
/// scale (from `WAG`); "send" writes the records and sends them to the scale,
/// requests its sales, or (export mode) writes a chosen ".dat" file.
class frmUpdate : public QWidget
{
    Q_OBJECT

public:
    /// `ExportMode`: 0 send, 1 export.
    frmUpdate(shell::AppState& state, int exportMode, QWidget* parent = nullptr);
    ~frmUpdate() override;

    bool exportMode() const { return m_exportMode; }
    Connection connection() const { return m_connection; }

    /// `ShowMsg`: 0 new line, 1 replace, 2 show only, 3 append to the line, 4 replace its last five
    /// characters.
    void ShowMsg(const QString& msg, int mode);
    QString messageText() const;
    bool messageFrameVisible() const;

    /// `LoadActions`: the action list and, in send mode, the scale list.
    void LoadActions();
    /// `Toolbar1_ButtonClick` by key ("exit", "send", "help", "keyboard", "rs", "lbs", "ip").
    void Toolbar1_ButtonClick(const QString& key);
    QAction* toolbarAction(const QString& key) const;
    /// `ClearList`.
    void ClearList();

    QTreeWidget* actionList() const { return m_actions; }
    QTreeWidget* scaleList() const { return m_scales; }
    /// Ticks the action of this code / the scale of this number; false when not listed.
    bool tickAction(const QString& code, bool on = true);
    bool tickScale(int number, bool on = true);

    ScaleConnection& scaleConnection() { return *m_connectionSockets; }
    /// The connections of a send to several scales; tests set its pauses and timeouts.
    ScaleConnectionPool& scalePool() { return *m_pool; }
    /// The send to several scales that ran last (null before the first).
    const ScalesTransfer* scalesTransfer() const { return m_multi.get(); }
    /// One row per scale of a send to several scales: scale, address, state, records.
    QTreeWidget* scaleRows() const { return m_scaleRows; }
    /// How long a request to several scales waits for all of them to answer.
    static constexpr int ReceiveTimeout = 60000;
    /// Cancels the scale of that row alone.
    void cancelScale(int row);
    /// Sends again to the scales that did not get everything.
    void retryFailed();
    QString PendingRequest() const { return m_pendingRequest; }
    QString ReceiveCode() const { return m_receiveCode; }
    const SendReport& lastSend() const { return m_lastSend; }
    bool busy() const { return m_busy; }
    /// Cancel of the message frame.
    void cancelTransfer();

    /// The export file chooser (the save dialog); tests put their own in.
    void setExportFileChooser(std::function<QString()> chooser) { m_chooseExportFile = std::move(chooser); }

    // The keyboard simulation panel.
    void PaintKB();
    QGroupBox* keyboardPanel() const { return m_keyboardPanel; }
    KeyboardSimulation& typedKeys() { return m_typed; }
    void pressKey(int index);
    void keyboardBackspace();
    void keyboardSend();
    void keyboardCancel();

    QGroupBox* lbsFrame() const { return m_lbsFrame; }
    void lbsOk();
    void lbsCancel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildUi();
    void SizeForm();
    void setConnection(Connection connection);
    void onItemChanged(QTreeWidgetItem* item, bool actionList);
    void CheckForChanged();
    void CheckForChanged2();
    void sendClicked();
    void runJob(const QString& codes);
    QList<ScaleTarget> tickedScales() const;
    /// The transfer log of this workstation (with its claims in the master data).
    TransferLogTarget logTarget() const;
    /// The scale a single-scale reception asks: the first ticked, or the address of the settings.
    ScaleTarget receivingScale() const;
    /// Logs a send or request refused because another workstation holds the scale.
    void logRefused(const QString& address, const QString& busy);
    QString FirstReceiveCode() const;
    void runScales(const QString& codes, const QList<ScaleTarget>& targets);
    void runScalesSend(const QList<int>& which);
    void updateScaleRow(int index);
    void finishTransfer(bool keepFrame);
    void fitScaleColumns();
    void onBackChannelClosed();
    void exitWindow();
    void setIndicator(const QString& key, bool open, int count);
    void ShowWait(int Action);

    shell::AppState& m_state;
    bool m_exportMode = false;
    Connection m_connection = Connection::Ethernet;
    QToolBar* m_toolbar = nullptr;
    QTreeWidget* m_actions = nullptr;
    QTreeWidget* m_scales = nullptr;
    QProgressBar* m_progress = nullptr;
    QGroupBox* m_messageFrame = nullptr;
    QTextEdit* m_messages = nullptr;
    QPushButton* m_cancel = nullptr;
    QGroupBox* m_lbsFrame = nullptr;
    QLabel* m_lbsLabel = nullptr;
    QGroupBox* m_keyboardPanel = nullptr;
    QLineEdit* m_keyboardText = nullptr;
    std::unique_ptr<ScaleConnection> m_connectionSockets;
    std::unique_ptr<ScaleConnectionPool> m_pool;
    std::unique_ptr<ScalesTransfer> m_multi;
    QTreeWidget* m_scaleRows = nullptr;
    QPushButton* m_cancelScale = nullptr;
    QPushButton* m_retry = nullptr;
    bool m_exitRequested = false;
    bool m_receiving = false; // a request to several scales waits for their answers
    bool m_stopReceiving = false;
    std::unique_ptr<BuildContext> m_ctx;
    std::unique_ptr<TransferJob> m_job;
    class Progress;
    std::unique_ptr<Progress> m_progressListener;
    KeyboardSimulation m_typed;
    std::function<QString()> m_chooseExportFile;
    SendReport m_lastSend;
    QString m_receiveCode;
    QString m_pendingRequest;
    std::unique_ptr<datastore::Claim> m_claim; // the scale of the transfer, claimed before connecting
    QDateTime m_receiveStarted;
    bool m_busy = false;
    bool m_loading = false;
    bool m_closing = false;
};

} // namespace kavrel::transfer
