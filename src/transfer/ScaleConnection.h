#pragma once

#include "transfer/BackChannel.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

namespace kavrel::datastore {
class Database;
}

namespace kavrel::transfer {

/// The Winsock number of a socket error, the number `WSOCK` keys its texts by.
int WinsockErrorNumber(QAbstractSocket::SocketError error);
/// The text of a socket error number from `WSOCK` ("" when there is none or no database).
QString WinsockErrorText(datastore::Database* sysDb, int number);

/// How a send loop went.
struct SendOutcome
{
    int lines = 0; // records in the data file
    int handed = 0; // records handed to the connection
    qint64 bytes = 0; // bytes of the records handed
    bool aborted = false; // `AbortSend` stopped the loop
    bool connected = false; // the connection came up during this transfer
    bool dropped = false; // the scale closed the connection or it failed before the end
    bool fileError = false; // the data file could not be read
    bool notTaken = false; // the scale did not take everything before the deadline
    /// Connected, every record handed to the connection and taken by the scale
    /// (the send queue drained), nothing dropped or aborted: the only case in
    /// which change flags may be cleared.
    bool complete = false;
    QString problem; // why it is not complete, for the message box and the console
};

/// The records of a data file: its lines without CR LF. False when it cannot be read.
bool ReadDataLines(const QString& txFile, QList<QByteArray>& lines);
/// The records of a data file's content: its lines without CR LF.
QList<QByteArray> DataLines(const QByteArray& content);

/// The connection of a transfer to one scale: the client socket to the scale's
/// port with the one-second connect check, the send loop with its pauses after
/// every record, and the back channel that the scale connects to after a request.
/// Everything runs on the calling thread; waits serve events.
class ScaleConnection : public QObject
{
    Q_OBJECT

public:
    explicit ScaleConnection(QObject* parent = nullptr);
    ~ScaleConnection() override;

    void setPorts(quint16 scalePort, quint16 backPort);
    quint16 scalePort() const { return m_scalePort; }
    quint16 backPort() const { return m_backPort; }
    /// The time `LoadSockets` waits for the connection before reporting text 3117.
    void setConnectTimeout(int milliseconds) { m_connectTimeout = milliseconds; }
    /// The pause after each record of the send loop (100 ms).
    void setRecordPause(int milliseconds) { m_pause = milliseconds; }
    /// How long the send queue may stand still before the scale counts as not
    /// taking the data (10 s).
    void setDrainTimeout(int milliseconds) { m_drainTimeout = milliseconds; }
    /// How long a back channel that broke off inside a record waits for the scale
    /// to connect again before the reception ends (3 s).
    void setReconnectGrace(int milliseconds) { m_reconnectGrace = milliseconds; }
    /// The scale has nothing to say on the data connection: what it sends there is
    /// read in pieces of at most this size and dropped.
    static constexpr qint64 ScaleReadBufferBytes = 64 * 1024;
    /// Whether the back channel opens when the connection comes up (it does unless a
    /// send to many scales, which asks no scale for data, turns it off).
    void setListenOnConnect(bool listen) { m_listenOnConnect = listen; }
    /// `WSOCK` texts for the "WSError: " lines.
    void setSystemDatabase(datastore::Database* sysDb) { m_sysDb = sysDb; }
    void setRxFile(const QString& path) { m_back->setRxFile(path); }

    /// `LoadSockets`: closes the client socket, connects to the scale and starts the
    /// connect check. Clears `Connected`.
    void LoadSockets(const QString& address);
    /// Serves events until the connection is up, has failed or the connect check ran out.
    bool waitConnected();
    /// `Connected`: the connection came up during the current transfer.
    bool Connected() const { return m_connected; }
    bool isConnected() const;
    QString address() const { return m_address; }

    /// `Send2Scale`: one send on the client socket. False when there is no
    /// connection or the socket refused the data.
    bool Send2Scale(const QByteArray& data);
    /// Serves events until everything handed to the socket was written out.
    bool waitWritten(int milliseconds = 3000);
    /// Serves events until the scale took everything handed to the connection: the
    /// socket's buffer and the system's send queue are empty (every byte
    /// acknowledged by the scale). False when the connection drops or the queue
    /// stands still for the drain timeout.
    bool waitTaken();
    /// Bytes handed to the connection that the scale has not acknowledged yet.
    qint64 unacknowledgedBytes() const;
    /// Bytes the scale sent on the data connection (read and dropped).
    qint64 droppedFromScale() const { return m_droppedFromScale; }

    /// `SendData`: sends the data file line by line (without CR LF), pausing after
    /// each, until the end or `AbortSend`. Does not close the connection.
    SendOutcome SendData(const QString& txFile);
    /// The same with the records of the data file in hand: what this transfer's job
    /// wrote, whatever another transfer from the program folder wrote meanwhile.
    SendOutcome SendData(const QList<QByteArray>& lines);
    /// The send loop without blocking: connects first (see `LoadSockets`), then hands
    /// one record after another with the pause after each, driven by a timer, so
    /// that many connections send side by side on one thread. Ends with
    /// `sendFinished()`; the outcome is then in `sendOutcome()`.
    void StartSend(const QList<QByteArray>& lines);
    bool sending() const { return m_phase != SendPhase::Idle; }
    const SendOutcome& sendOutcome() const { return m_sendOutcome; }
    /// `AbortSend`.
    void abortSend();
    /// A new transfer starts: `AbortSend` false.
    void clearAbort() { m_abort = false; }
    bool abortRequested() const { return m_abort; }

    /// Closes the client socket (the end of the send loop).
    void closeClient();
    /// Closes both sockets (the window closes).
    void closeAll();
    /// Resets the record counter shared by both indicators.
    void resetCounter();

    BackChannel* backChannel() const { return m_back; }
    /// Starts the back channel on the back port, bound to the address the client
    /// connection uses, and accepting only the scale's address. Done automatically
    /// when the client connects.
    bool StartListen();

    /// The Winsock number of the last error on the client socket (0 = none).
    int lastError() const { return m_lastError; }

signals:
    /// A line for the message box (`ShowMsg` with mode 0, or the given mode).
    void message(const QString& text, int mode);
    /// "TX": open = "start", else "stop"; count -1 = caption "TX" without a count.
    void txIndicator(bool open, int count);
    /// "RX": likewise.
    void rxIndicator(bool open, int count);
    void connected();
    /// `StartSend`: a record was handed to the connection.
    void sendProgress(int handed, int lines);
    /// `StartSend` ended (see `sendOutcome()`).
    void sendFinished();
    /// The connect check ran out without a connection.
    void connectTimedOut();
    /// The scale closed the back channel.
    void backChannelClosed();

private:
    void onConnected();
    void onClientClosed();
    void onClientError(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void onBackClosed();
    void reportSocketError(int index, int number, const QString& fallback);
    void sendStep();
    void endSend(bool taken);
    void completeOutcome(SendOutcome& outcome, bool taken);

    enum class SendPhase { Idle, Connecting, Sending, Draining };

    QTcpSocket* m_client = nullptr;
    BackChannel* m_back = nullptr;
    QTimer* m_connectTimer = nullptr;
    QTimer* m_reconnectTimer = nullptr;
    datastore::Database* m_sysDb = nullptr;
    QString m_address;
    quint16 m_scalePort = 3000;
    quint16 m_backPort = 3001;
    int m_connectTimeout = 1000;
    int m_pause = 100;
    int m_drainTimeout = 10000;
    int m_reconnectGrace = 3000;
    qint64 m_droppedFromScale = 0;
    int m_counter = 0;
    int m_lastError = 0;
    bool m_connected = false;
    bool m_failed = false; // the connection dropped or failed after it came up
    bool m_timedOut = false;
    bool m_abort = false;
    bool m_ownClose = false; // a close we asked for is no drop
    bool m_listenOnConnect = true;
    // `StartSend`
    QTimer* m_sendTimer = nullptr;
    SendPhase m_phase = SendPhase::Idle;
    QList<QByteArray> m_sendLines;
    SendOutcome m_sendOutcome;
    QElapsedTimer m_schedule;
    QElapsedTimer m_still;
    qint64 m_due = 0;
    qint64 m_left = 0;
};

} // namespace kavrel::transfer
