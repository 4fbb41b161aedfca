#include "transfer/BackChannel.h"

#include "transfer/SalesIntake.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace kavrel::transfer {

QList<QByteArray> ReceivedLines::add(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    // Each line gets a buffer of its own size: the piece's buffer grows while it is
    // filled and would keep its spare room in every line of a large reception.
    auto take = [this, &lines] {
        lines.append(QByteArray(m_pending.constData(), m_pending.size()));
        m_pending.resize(0);
    };
    for (const char c : bytes) {
        if (c == '\r' || c == '\n') {
            if (!m_pending.isEmpty()) {
                take();
            }
            continue;
        }
        m_pending.append(c);
        if (m_pending.size() == RecordWidth) {
            take();
        }
    }
    return lines;
}

QList<QByteArray> ReceivedLines::finish()
{
    QList<QByteArray> lines;
    if (!m_pending.isEmpty()) {
        lines.append(m_pending);
        m_pending.clear();
    }
    return lines;
}

bool ReceivedLines::IsCompleteShortLine(const QByteArray& line)
{
    const QString text = QString::fromLatin1(line);
    return LineCode(text) == QLatin1String("LQ") && ParseLQ(text).has_value();
}

bool SameHost(const QHostAddress& a, const QHostAddress& b)
{
    if (a.isNull() || b.isNull()) {
        return false;
    }
    bool okA = false;
    bool okB = false;
    const quint32 v4a = a.toIPv4Address(&okA);
    const quint32 v4b = b.toIPv4Address(&okB);
    if (okA && okB) {
        return v4a == v4b;
    }
    // Loopback over IPv4 and over IPv6 are different peers here: the channel listens
    // on the one address family the transfer's connection uses.
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4 | QHostAddress::ConvertV4CompatToIPv4);
}

BackChannel::BackChannel(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &BackChannel::onNewConnection);
}

BackChannel::~BackChannel()
{
    if (m_hub) {
        m_hub->give(m_bytes);
    }
    stop();
}

bool BackChannel::StartListen(quint16 port, const QHostAddress& address)
{
    if (m_hub) {
        m_hub->attach(this);
        // Scales may be reached through different interfaces: the hub listens on all
        // and takes only the peers its channels expect.
        Q_UNUSED(address);
        if (!m_hub->isListening() && !m_hub->listen(port, QHostAddress::Any)) {
            m_error = m_hub->errorString();
            return false;
        }
        return true;
    }
    if (m_server->isListening()) {
        return true;
    }
    if (!m_server->listen(address, port)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    return true;
}

bool BackChannel::isListening() const
{
    return m_hub ? m_hub->isListening() && m_hub->serves(this) : m_server->isListening();
}

quint16 BackChannel::port() const
{
    return m_hub ? m_hub->port() : m_server->serverPort();
}

void BackChannel::stop()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket.clear();
    }
    if (m_server) {
        m_server->close();
    }
    if (m_hub) {
        m_hub->detach(this);
    }
}

bool BackChannel::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void BackChannel::clearReceived()
{
    if (m_hub) {
        m_hub->give(m_bytes);
    }
    m_lines.clear();
    m_framer.clear();
    m_writeFailed = false;
    m_overflowed = false;
    m_brokenOff = false;
    m_bytes = 0;
    m_dropped = 0;
}

void BackChannel::dropPending()
{
    const qsizetype size = m_framer.pending().size();
    m_framer.clear();
    if (size > 0) {
        m_dropped += size;
        emit pieceDropped(int(size));
    }
}

namespace {

    /// A connection reset before it was taken has no peer any more: nobody to
    /// refuse or to name, it is dropped quietly.
    bool GoneBeforeAccepted(QTcpSocket* incoming)
    {
        if (!incoming->peerAddress().isNull() && incoming->state() == QAbstractSocket::ConnectedState) {
            return false;
        }
        incoming->abort();
        incoming->deleteLater();
        return true;
    }

} // namespace

void BackChannel::onNewConnection()
{
    while (QTcpSocket* incoming = m_server->nextPendingConnection()) {
        if (GoneBeforeAccepted(incoming)) {
            continue;
        }
        const QString peer = incoming->peerAddress().toString();
        if (!SameHost(incoming->peerAddress(), m_expectedPeer)) {
            // Only the scale of this transfer may deliver its sales here.
            incoming->abort();
            incoming->deleteLater();
            emit refused(peer);
            continue;
        }
        adopt(incoming);
    }
}

void BackChannel::adopt(QTcpSocket* incoming)
{
    const QString peer = incoming->peerAddress().toString();
    // The latest connection of the scale replaces the previous one.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    // Each connection starts clean: a record the previous one left unfinished
    // belongs to nothing here, and spliced to the next it would book garbage.
    dropPending();
    m_brokenOff = false;
    m_socket = incoming;
    m_socket->setParent(this);
    m_socket->setReadBufferSize(ReadBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &BackChannel::readWaiting);
    connect(m_socket, &QTcpSocket::disconnected, this, &BackChannel::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError && m_socket) {
            emit socketError(int(error), m_socket->errorString());
        }
    });
    emit opened(peer);
    if (m_socket->bytesAvailable() > 0) {
        readWaiting();
    }
}

void BackChannel::readWaiting()
{
    if (!m_socket) {
        return;
    }
    // Less than one record waiting: leave it for the next arrival.
    if (m_socket->bytesAvailable() < ReceivedLines::RecordWidth) {
        return;
    }
    const QByteArray bytes = m_socket->readAll();
    m_bytes += bytes.size();
    ++m_reads;
    // The channels of one hub share one allowance: many scales that flood at once
    // cost no more than one.
    const bool withinHub = !m_hub || m_hub->take(bytes.size());
    const QList<QByteArray> lines = m_framer.add(bytes);
    store(lines);
    emit dataRead(m_reads, int(lines.size()));
    if (m_bytes > m_maximum || !withinHub) {
        const QString peer = m_socket->peerAddress().toString();
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket.clear();
        m_framer.clear();
        m_overflowed = true;
        emit overflow(peer);
        emit closed();
    }
}

void BackChannel::onDisconnected()
{
    QTcpSocket* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != m_socket) {
        return;
    }
    while (m_socket && m_socket->bytesAvailable() >= ReceivedLines::RecordWidth) {
        readWaiting();
    }
    // The last bytes: whole lines are kept; a payment line may be shorter than a
    // record. What is left is an unfinished record, dropped and named.
    if (m_socket) {
        QList<QByteArray> lines = m_framer.add(m_socket->readAll());
        const QByteArray tail = m_framer.pending();
        if (ReceivedLines::IsCompleteShortLine(tail)) {
            lines += m_framer.finish();
        }
        store(lines);
    }
    m_brokenOff = !m_framer.pending().isEmpty();
    dropPending();
    if (m_socket) {
        m_socket->deleteLater();
        m_socket.clear();
    }
    emit closed();
}

void BackChannel::store(const QList<QByteArray>& lines)
{
    if (lines.isEmpty()) {
        return;
    }
    m_lines += lines;
    if (m_rxFile.isEmpty()) {
        return;
    }
    QByteArray block;
    for (const QByteArray& line : lines) {
        block += line;
        block += "\r\n";
    }
    QFile file(m_rxFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(block) != block.size()
        || !file.flush()) {
        const bool first = !m_writeFailed;
        m_writeFailed = true;
        if (first) {
            emit writeError(m_rxFile + QStringLiteral(": ") + file.errorString());
        }
    }
}

BackChannelHub::BackChannelHub(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &BackChannelHub::onNewConnection);
}

BackChannelHub::~BackChannelHub()
{
    close();
}

bool BackChannelHub::listen(quint16 port, const QHostAddress& address)
{
    if (m_server->isListening()) {
        return true;
    }
    if (!m_server->listen(address, port)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    return true;
}

bool BackChannelHub::isListening() const
{
    return m_server->isListening();
}

quint16 BackChannelHub::port() const
{
    return m_server->serverPort();
}

void BackChannelHub::close()
{
    m_server->close();
}

void BackChannelHub::attach(BackChannel* channel)
{
    if (!m_channels.contains(channel)) {
        m_channels.append(channel);
    }
}

bool BackChannelHub::serves(const BackChannel* channel) const
{
    return std::any_of(m_channels.cbegin(), m_channels.cend(),
        [channel](const QPointer<BackChannel>& c) { return c.data() == channel; });
}

bool BackChannelHub::take(qint64 bytes)
{
    m_held += bytes;
    return m_held <= m_allowance;
}

void BackChannelHub::give(qint64 bytes)
{
    m_held = qMax<qint64>(0, m_held - bytes);
}

void BackChannelHub::detach(BackChannel* channel)
{
    m_channels.removeAll(channel);
}

void BackChannelHub::onNewConnection()
{
    while (QTcpSocket* incoming = m_server->nextPendingConnection()) {
        if (GoneBeforeAccepted(incoming)) {
            continue;
        }
        BackChannel* owner = nullptr;
        for (const QPointer<BackChannel>& channel : std::as_const(m_channels)) {
            if (channel && SameHost(incoming->peerAddress(), channel->expectedPeer())) {
                owner = channel;
                break;
            }
        }
        if (!owner) {
            const QString peer = incoming->peerAddress().toString();
            incoming->abort();
            incoming->deleteLater();
            emit refused(peer);
            continue;
        }
        owner->adopt(incoming);
    }
}

} // namespace kavrel::transfer
