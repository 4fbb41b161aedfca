/*
 * Drives one TCP transfer to a scale. LoadSockets opens the client socket under a single-shot
 * connect check, and Send2Scale writes records and counts them for the TX indicator. The send
 * loop, either blocking SendData or timer-driven StartSend/sendStep, paces records by a fixed
 * pause and then waits until the send queue drains. Socket and timer slots set the flags
 * m_connected, m_failed, m_timedOut and m_abort, which completeOutcome reads to classify the
 * result. When the client connects, a BackChannel listener starts for the scale's replies; its
 * events become RX indicator updates and message lines.
 */
#include "transfer/ScaleConnection.h"

#include "datastore/Database.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace kavrel::transfer {

// Gives the number that WSOCK keys its texts by; any socket error not listed here gives 0.
int WinsockErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
        return 10054;
    case QAbstractSocket::HostNotFoundError:
        return 11001;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::DatagramTooLargeError:
        return 10040;
    case QAbstractSocket::NetworkError:
        return 10050;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    case QAbstractSocket::UnfinishedSocketOperationError:
        return 10036;
    default:
        return 0;
    }
}

// An empty result, whether from no database or a failed query, makes reportSocketError use the
// socket's own error text instead.
QString WinsockErrorText(datastore::Database* sysDb, int number)
{
    if (!sysDb) {
        return {};
    }
    try {
        const QVariant text = sysDb->scalar(QStringLiteral("select F2 from WSOCK where F1=?"), { number });
        return text.toString();
    } catch (const datastore::DbException&) {
        return {};
    }
}

// Every socket and timer is created with this object as parent, so they live exactly as long as
// the connection.
ScaleConnection::ScaleConnection(QObject* parent)
    : QObject(parent)
    , m_client(new QTcpSocket(this))
    , m_back(new BackChannel(this))
    , m_connectTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
    , m_sendTimer(new QTimer(this))
{
    // Each sendStep arms this timer itself with the time left to the next due point; the precise
    // type keeps each shot close to that millisecond value.
    m_sendTimer->setSingleShot(true);
    m_sendTimer->setTimerType(Qt::PreciseTimer);
    connect(m_sendTimer, &QTimer::timeout, this, &ScaleConnection::sendStep);
    m_connectTimer->setSingleShot(true);
    m_reconnectTimer->setSingleShot(true);
    // A scale that broke off inside a record and did not come back: the reception ends.
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] {
        emit message(shell::GetResText(4878), 0);
        emit backChannelClosed();
    });
    // Whatever the scale sends on the data connection is read in small pieces and
    // dropped, so that a flood costs no memory.
    m_client->setReadBufferSize(ScaleReadBufferBytes);
    connect(m_client, &QTcpSocket::readyRead, this,
        [this] { m_droppedFromScale += m_client->skip(m_client->bytesAvailable()); });
    connect(m_connectTimer, &QTimer::timeout, this, &ScaleConnection::onConnectTimeout);
    connect(m_client, &QTcpSocket::connected, this, &ScaleConnection::onConnected);
    connect(m_client, &QTcpSocket::disconnected, this, &ScaleConnection::onClientClosed);
    connect(m_client, &QTcpSocket::errorOccurred, this, &ScaleConnection::onClientError);

    // A scale that reconnects within the grace stops the reconnect timer, so the reception goes
    // on; count -1 shows the caption without a number.
    connect(m_back, &BackChannel::opened, this, [this](const QString&) {
        m_reconnectTimer->stop();
        emit rxIndicator(true, -1);
    });
    // The same counter feeds the TX indicator, so both indicators show one running count until
    // resetCounter.
    connect(m_back, &BackChannel::dataRead, this, [this](int, int) {
        ++m_counter;
        emit rxIndicator(true, m_counter);
    });
    connect(m_back, &BackChannel::closed, this, &ScaleConnection::onBackClosed);
    connect(m_back, &BackChannel::pieceDropped, this,
        [this](int bytes) { emit message(shell::GetResText(4872).arg(bytes), 0); });
    connect(m_back, &BackChannel::refused, this,
        [this](const QString& peer) { emit message(shell::GetResText(4900).arg(peer, m_address), 0); });
    connect(m_back, &BackChannel::writeError, this,
        [this](const QString& problem) { emit message(shell::GetResText(4904).arg(problem), 0); });
    connect(m_back, &BackChannel::overflow, this,
        [this](const QString&) { emit message(shell::GetResText(4909).arg(BackChannel::MaximumBytes), 0); });
    // Index 2 marks the back channel in the WSError line; the client socket uses index 1 in
    // onClientError.
    connect(m_back, &BackChannel::socketError, this, [this](int qtError, const QString& text) {
        reportSocketError(2, WinsockErrorNumber(QAbstractSocket::SocketError(qtError)), text);
    });
}

// Signals are cut first so that closing the sockets below runs none of this object's slots while
// it is being destroyed.
ScaleConnection::~ScaleConnection()
{
    m_client->disconnect(this);
    m_back->disconnect(this);
    closeAll();
}

void ScaleConnection::setPorts(quint16 scalePort, quint16 backPort)
{
    m_scalePort = scalePort;
    m_backPort = backPort;
}

// m_ownClose is set around abort so that any disconnected signal it raises for the previous
// connection is not counted as a drop.
void ScaleConnection::LoadSockets(const QString& address)
{
    m_connectTimer->stop();
    m_ownClose = true;
    m_client->abort();
    m_ownClose = false;
    m_address = address.trimmed();
    m_connected = false;
    m_failed = false;
    m_timedOut = false;
    m_lastError = 0;
    m_client->connectToHost(m_address, m_scalePort);
    // The connect check starts only after the request, so m_connectTimeout (1000 ms by default) is
    // measured from connectToHost.
    m_connectTimer->start(m_connectTimeout);
}

// Polls every 10 ms and stops once connected, timed out, the check is no longer running, or the
// socket fell back to unconnected (for example, refused). The result is the socket's actual state,
// so a connection that came up and dropped again returns false.
bool ScaleConnection::waitConnected()
{
    while (!m_connected && !m_timedOut && m_connectTimer->isActive()
        && m_client->state() != QAbstractSocket::UnconnectedState) {
        shell::WaitMilliseconds(10);
    }
    return isConnected();
}

bool ScaleConnection::isConnected() const
{
    return m_client->state() == QAbstractSocket::ConnectedState;
}

// A short write, or -1 from write, sets m_failed, which completeOutcome turns into dropped;
// nothing is counted for that record.
bool ScaleConnection::Send2Scale(const QByteArray& data)
{
    if (!isConnected()) {
        return false;
    }
    if (m_client->write(data) != data.size()) {
        m_failed = true;
        return false;
    }
    ++m_counter;
    emit txIndicator(true, m_counter);
    return true;
}

// Adds Qt's write buffer to the kernel's send queue read with SIOCOUTQ, e.g. 200 bytes still in Qt
// plus 1000 in the kernel gives 1200. Without a descriptor, or when ioctl fails, only Qt's buffer
// counts.
qint64 ScaleConnection::unacknowledgedBytes() const
{
    int queued = 0;
    const qintptr fd = m_client->socketDescriptor();
    if (fd < 0 || ::ioctl(int(fd), SIOCOUTQ, &queued) != 0) {
        return m_client->bytesToWrite();
    }
    return m_client->bytesToWrite() + queued;
}

bool ScaleConnection::waitTaken()
{
    // Deadline from the last progress: a slow scale that keeps taking data is fine,
    // one that stopped taking them is not.
    qint64 left = unacknowledgedBytes();
    QElapsedTimer still;
    still.start();
    // With a 10 s drain timeout, a queue that falls from 5000 to 4000 bytes after 9 s restarts the
    // clock and gets another 10 s; one that stays at 5000 ends the wait.
    while (isConnected() && left > 0 && still.elapsed() < m_drainTimeout) {
        m_client->flush();
        shell::WaitMilliseconds(5);
        const qint64 now = unacknowledgedBytes();
        if (now < left) {
            still.restart();
        }
        left = now;
    }
    return isConnected() && left == 0;
}

// Counts only Qt's own buffer, not the kernel queue, and uses a fixed deadline instead of one that
// restarts on progress.
bool ScaleConnection::waitWritten(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (isConnected() && m_client->bytesToWrite() > 0 && !deadline.hasExpired()) {
        m_client->flush();
        shell::WaitMilliseconds(10);
    }
    return isConnected() && m_client->bytesToWrite() == 0;
}

// lines is cleared first, so it is empty whenever false is returned.
bool ReadDataLines(const QString& txFile, QList<QByteArray>& lines)
{
    lines.clear();
    QFile file(txFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    lines = DataLines(file.readAll());
    return true;
}

// Splits on CR LF only, and a bare LF stays inside a record. "A\r\nB\r\n" gives "A" and "B" with
// no trailing empty record; "A\r\n\r\nB" gives "A", "" and "B"; empty content gives no records.
QList<QByteArray> DataLines(const QByteArray& all)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf("\r\n", start);
        if (end < 0) {
            end = all.size();
        }
        lines.append(all.mid(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Sets problem only when it is still empty, so a file error's text survives. Otherwise the first
// matching case wins: never connected, not taken, aborted, else cut short. For example, 10 of 10
// handed with the queue stalled and a drain timeout of 10000 gives notTaken and a text with the
// remaining bytes and "10.0".
void ScaleConnection::completeOutcome(SendOutcome& outcome, bool taken)
{
    // An abort that comes after the last record was handed does not make the outcome aborted.
    if (m_abort && outcome.handed < outcome.lines) {
        outcome.aborted = true;
    }
    outcome.notTaken = outcome.handed == outcome.lines && !outcome.aborted && !taken && isConnected();
    outcome.connected = m_connected;
    // dropped is only possible once the connection had come up; a send that never connected is
    // reported through 4903 instead.
    outcome.dropped = m_connected && (m_failed || !isConnected());
    outcome.complete = m_connected && !outcome.fileError && !outcome.aborted && !outcome.dropped && taken;
    if (!outcome.complete && outcome.problem.isEmpty()) {
        if (!m_connected) {
            outcome.problem = shell::GetResText(4903);
        } else if (outcome.notTaken) {
            outcome.problem
                = shell::GetResText(4871).arg(unacknowledgedBytes()).arg(m_drainTimeout / 1000.0, 0, 'f', 1);
        } else if (outcome.aborted) {
            outcome.problem = shell::GetResText(4902).arg(outcome.handed).arg(outcome.lines);
        } else {
            outcome.problem = shell::GetResText(4901).arg(outcome.handed).arg(outcome.lines);
        }
    }
}

SendOutcome ScaleConnection::SendData(const QString& txFile)
{
    QList<QByteArray> lines;
    if (!ReadDataLines(txFile, lines)) {
        SendOutcome outcome;
        outcome.fileError = true;
        outcome.problem = shell::GetResText(4914).arg(txFile);
        // Runs completeOutcome so that connected and dropped still reflect the socket, even though
        // nothing was sent.
        completeOutcome(outcome, false);
        return outcome;
    }
    return SendData(lines);
}

SendOutcome ScaleConnection::SendData(const QList<QByteArray>& lines)
{
    SendOutcome outcome;
    outcome.lines = int(lines.size());
    emit message(shell::GetResText(4814).arg(outcome.lines), 0);

    // Record k leaves k pauses after the first one: handing a record over and waking up
    // from a pause cost time, but that time never adds up over the file.
    QElapsedTimer schedule;
    schedule.start();
    qint64 due = 0;
    // Pause 100 ms: if the first record is handed at 3 ms, the wait is 97 ms; if the second is
    // handed at 104 ms, due is 200 and the wait is 96 ms. Time spent handing over is taken from
    // the next pause, clamped at 0.
    for (const QByteArray& line : std::as_const(lines)) {
        if (m_abort) {
            outcome.aborted = true;
            break;
        }
        // Without a connection every further record would be lost: the loop ends
        // now instead of pausing for each of them.
        if (!Send2Scale(line)) {
            // With no connection at all nothing is said here; completeOutcome then reports text
            // 4903.
            if (outcome.handed > 0 || m_connected) {
                emit message(shell::GetResText(4874).arg(outcome.lines - outcome.handed), 0);
            }
            break;
        }
        ++outcome.handed;
        outcome.bytes += line.size();
        due += m_pause;
        shell::WaitMilliseconds(int(qMax<qint64>(0, due - schedule.elapsed())));
    }
    if (m_abort && outcome.handed < outcome.lines) {
        outcome.aborted = true;
    }
    bool taken = false;
    // The drain wait runs only when every record went out unaborted on a live connection; in every
    // other case taken stays false.
    if (outcome.handed == outcome.lines && !outcome.aborted && isConnected()) {
        taken = waitTaken();
    }
    completeOutcome(outcome, taken);
    return outcome;
}

// Only waits for a connection: LoadSockets must already have been called. m_abort is left as it
// is, so clearAbort must run before a new transfer. The zero timer runs the first step from the
// event loop after this returns.
void ScaleConnection::StartSend(const QList<QByteArray>& lines)
{
    m_sendLines = lines;
    m_sendOutcome = {};
    m_sendOutcome.lines = int(lines.size());
    m_phase = SendPhase::Connecting;
    m_sendTimer->start(0);
}

// Firing the timer at once ends the send on the next step instead of after the current pause or
// poll.
void ScaleConnection::abortSend()
{
    m_abort = true;
    if (m_phase != SendPhase::Idle) {
        m_sendTimer->start(0);
    }
}

// Each call advances at most one record. Phases fall through within one call: a connection found
// up hands the first record right away, and a step after the last record's pause starts draining
// and polls in the same call.
void ScaleConnection::sendStep()
{
    SendOutcome& outcome = m_sendOutcome;
    if (m_phase == SendPhase::Connecting) {
        if (m_abort) {
            endSend(false);
            return;
        }
        if (!isConnected()) {
            // Still connecting within the connect check: look again shortly.
            if (!m_timedOut && m_connectTimer->isActive()
                && m_client->state() != QAbstractSocket::UnconnectedState) {
                // Polls every 10 ms; once the connect check has ended or the socket is
                // unconnected, the send ends without a record.
                m_sendTimer->start(10);
            } else {
                endSend(false);
            }
            return;
        }
        emit message(shell::GetResText(4814).arg(outcome.lines), 0);
        m_phase = SendPhase::Sending;
        m_schedule.start();
        m_due = 0;
    }
    if (m_phase == SendPhase::Sending) {
        if (m_abort) {
            endSend(false);
            return;
        }
        // The last record's pause still elapses before the next step moves to Draining.
        if (outcome.handed < outcome.lines) {
            const QByteArray& line = m_sendLines.at(outcome.handed);
            if (!Send2Scale(line)) {
                // Unlike SendData, this message is emitted even when no record had gone out yet.
                emit message(shell::GetResText(4874).arg(outcome.lines - outcome.handed), 0);
                endSend(false);
                return;
            }
            ++outcome.handed;
            outcome.bytes += line.size();
            emit sendProgress(outcome.handed, outcome.lines);
            // The pause after every record, the last one included, as in `SendData`.
            m_due += m_pause;
            m_sendTimer->start(int(qMax<qint64>(0, m_due - m_schedule.elapsed())));
            return;
        }
        m_phase = SendPhase::Draining;
        // Drain tracking starts from the bytes still unacknowledged, and m_still restarts whenever
        // that count falls, as in waitTaken.
        m_left = unacknowledgedBytes();
        m_still.start();
    }
    if (m_phase == SendPhase::Draining) {
        if (m_abort || !isConnected()) {
            endSend(false);
            return;
        }
        m_client->flush();
        const qint64 now = unacknowledgedBytes();
        if (now < m_left) {
            m_still.restart();
        }
        m_left = now;
        if (m_left == 0) {
            endSend(true);
        } else if (m_still.elapsed() >= m_drainTimeout) {
            endSend(false);
        } else {
            m_sendTimer->start(5);
        }
    }
}

// The timer is stopped so that no pending shot runs against the finished outcome. The signal comes
// last, so listeners see the final outcome and sending() false.
void ScaleConnection::endSend(bool taken)
{
    m_sendTimer->stop();
    m_phase = SendPhase::Idle;
    m_sendLines.clear();
    completeOutcome(m_sendOutcome, taken);
    emit sendFinished();
}

// A graceful disconnect can leave the socket closing while data is still queued; the following
// abort discards whatever is left. m_ownClose covers both paths, so neither is counted as a drop.
void ScaleConnection::closeClient()
{
    m_connectTimer->stop();
    m_ownClose = true;
    if (m_client->state() == QAbstractSocket::ConnectedState) {
        m_client->disconnectFromHost();
        if (m_client->state() != QAbstractSocket::UnconnectedState) {
            m_client->abort();
        }
    } else {
        m_client->abort();
    }
    m_ownClose = false;
    emit txIndicator(false, -1);
}

void ScaleConnection::closeAll()
{
    m_reconnectTimer->stop();
    closeClient();
    m_back->stop();
    emit rxIndicator(false, -1);
}

void ScaleConnection::resetCounter()
{
    m_counter = 0;
}

// The expected peer is refreshed even when the listener is already running. Before a connection
// the local address is null, so the listener binds to every interface.
bool ScaleConnection::StartListen()
{
    const QHostAddress local = m_client->localAddress();
    m_back->setExpectedPeer(m_client->peerAddress());
    if (m_back->isListening()) {
        return true;
    }
    // Listening on the interface the scale is reached through is enough: the scale
    // connects back to the address it was contacted from.
    if (!m_back->StartListen(m_backPort, local.isNull() ? QHostAddress(QHostAddress::Any) : local)) {
        emit message(shell::GetResText(4912).arg(m_backPort).arg(m_back->errorString()), 0);
        return false;
    }
    return true;
}

// Stopping the connect check here keeps onConnectTimeout from reporting a connection that did come
// up.
void ScaleConnection::onConnected()
{
    m_connectTimer->stop();
    m_connected = true;
    emit txIndicator(true, -1);
    if (m_listenOnConnect) {
        StartListen();
    }
    emit connected();
}

// Only a close after the connection came up, and not one started by this object, counts as a
// failure.
void ScaleConnection::onClientClosed()
{
    if (m_connected && !m_ownClose) {
        m_failed = true;
    }
    emit txIndicator(false, -1);
}

// A remote close leaves m_lastError unchanged and writes no WSError line.
void ScaleConnection::onClientError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // The scale closed the connection: a close, not an error line.
        if (m_connected) {
            m_failed = true;
        }
        return;
    }
    if (m_connected) {
        m_failed = true;
    }
    m_lastError = WinsockErrorNumber(error);
    reportSocketError(1, m_lastError, m_client->errorString());
}

void ScaleConnection::onConnectTimeout()
{
    // The timer may already be queued when the connection comes up; then the timeout is ignored.
    if (m_connected) {
        return;
    }
    m_timedOut = true;
    emit message(shell::GetResText(3117), 0);
    emit connectTimedOut();
}

// A break inside a record starts the grace timer; if the scale does not connect again in time, its
// timeout ends the reception. With a grace of 0 the reception ends at once.
void ScaleConnection::onBackClosed()
{
    emit rxIndicator(false, -1);
    if (m_back->brokenOff() && m_reconnectGrace > 0) {
        // A scale that went off inside a record connects again and sends anew.
        emit message(shell::GetResText(4875), 0);
        m_reconnectTimer->start(m_reconnectGrace);
        return;
    }
    emit backChannelClosed();
}

// With index 1 and number 10061 the line reads "WSError: 1-10061: " followed by the WSOCK text or
// the fallback.
void ScaleConnection::reportSocketError(int index, int number, const QString& fallback)
{
    QString text = WinsockErrorText(m_sysDb, number);
    if (text.isEmpty()) {
        text = fallback;
    }
    emit message(QStringLiteral("WSError: %1-%2: %3").arg(index).arg(number).arg(text), 0);
}

} // namespace kavrel::transfer
