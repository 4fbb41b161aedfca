/*
 * A TCP server that stands in for a scale. It cuts incoming bytes into 130-byte records or the
 * short X00 request, counts records per two-byte code, and counts framing errors. Records can be
 * appended to a store file. X00 and Z01 requests are answered by opening a new connection to the
 * peer's address on backPort. That connection sends the sales file, or flood data, in timed
 * chunks. The fault option, one of the names from FaultModes, changes how reading, sending or
 * closing behaves. A single-shot idle timer, rearmed by touch() on every activity, emits finished
 * once no connection is open and no answer is in progress.
 */
#include "ScaleSimulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace kavrel::tools {

// The names matched against m_options.fault in start, onNewConnection and answer; any other
// non-empty value is only logged.
QStringList FaultModes()
{
    return { QStringLiteral("never-read"), QStringLiteral("reset-mid-record"),
        QStringLiteral("reconnect-half-way"), QStringLiteral("flood"), QStringLiteral("flood-back"),
        QStringLiteral("late") };
}

namespace {

    constexpr int kRecordWidth = 130;
    // The X00 request is 11 bytes including the trailing NUL. It is much shorter than a record, so
    // it is matched as a prefix of the buffer.
    const QByteArray kX00 = QByteArray("00KB000202") + '\0';
    const QByteArray kZ01Head = "00P000ASK";

    // A record counts as framed when it is 130 bytes, starts with "00" and has "00" at bytes 4 and
    // 5. Bytes 2 and 3 hold the code counted in takeRecord.
    bool Framed(const QByteArray& record)
    {
        return record.size() == kRecordWidth && record.startsWith("00") && record.mid(4, 2) == "00";
    }

    // Waits in a nested event loop instead of sleeping, so sockets and timers keep being served
    // during the pause. Handlers such as onReadyRead can run in the middle of answer.
    void Pause(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

} // namespace

ScaleSimulator::ScaleSimulator(const SimulatorOptions& options, QTextStream& log, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_log(log)
    , m_server(new QTcpServer(this))
    , m_idle(new QTimer(this))
{
    m_idle->setSingleShot(true);
    // At timeout, the simulator stops only if it is idle. Otherwise touch() rearms the timer for
    // another full period.
    connect(m_idle, &QTimer::timeout, this, [this] {
        if (m_connections.isEmpty() && m_busy == 0) {
            this->log() << "idle for " << m_options.idleSeconds << " s, stopping\n" << Qt::flush;
            emit finished();
        } else {
            touch();
        }
    });
    connect(m_server, &QTcpServer::newConnection, this, &ScaleSimulator::onNewConnection);
}

// Writes the prefix on every call, so each statement that starts with log() starts with the
// prefix.
QTextStream& ScaleSimulator::log()
{
    if (!m_options.logPrefix.isEmpty()) {
        m_log << m_options.logPrefix;
    }
    return m_log;
}

void ScaleSimulator::stop()
{
    m_server->close();
    // Iterates a copy of the keys, because abort() can emit disconnected, whose handler removes
    // the socket from m_connections.
    const QList<QTcpSocket*> sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets) {
        socket->abort();
    }
    log() << "stopped listening\n" << Qt::flush;
}

bool ScaleSimulator::listening() const
{
    return m_server->isListening();
}

bool ScaleSimulator::start()
{
    if (!m_server->listen(m_options.bind, m_options.port)) {
        log() << "cannot listen on " << m_options.bind.toString() << ":" << m_options.port << ": "
              << m_server->errorString() << "\n"
              << Qt::flush;
        return false;
    }
    if (m_options.fault == QLatin1String("never-read")) {
        // A small window, inherited by every accepted connection: what a scale's
        // stack would hold before it stops acknowledging.
        const int size = 4096;
        ::setsockopt(int(m_server->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (!m_options.storeFile.isEmpty()) {
        // Truncates the store file once per run; takeRecord then appends to it.
        QFile(m_options.storeFile).open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!m_options.fault.isEmpty()) {
        log() << "fault: " << m_options.fault << "\n";
    }
    log() << "listening on " << m_options.bind.toString() << ":" << port() << "\n" << Qt::flush;
    touch();
    return true;
}

quint16 ScaleSimulator::port() const
{
    return m_server->serverPort();
}

QString ScaleSimulator::summary() const
{
    // For example, three records with code "AB" and one framing error give "records 3, framing
    // errors 1, AB 3".
    QString text = QStringLiteral("records %1, framing errors %2").arg(m_records).arg(m_framingErrors);
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
        text += QStringLiteral(", %1 %2").arg(QString::fromLatin1(it.key())).arg(it.value());
    }
    return text;
}

void ScaleSimulator::touch()
{
    m_idle->start(m_options.idleSeconds * 1000);
}

void ScaleSimulator::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, { socket, {}, 0 });
        log() << "connection from " << socket->peerAddress().toString() << "\n" << Qt::flush;
        // With no readyRead handler, the data stays unread in the kernel buffer, which start()
        // made small.
        if (m_options.fault == QLatin1String("never-read")) {
            // Qt would otherwise read into its own buffer behind our back.
            socket->setReadBufferSize(1);
        } else {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        }
        if (m_options.fault == QLatin1String("flood")) {
            // bytesWritten calls flood again each time queued data drains. The zero-delay shot
            // starts flooding once the connection is set up.
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { flood(socket); });
            QTimer::singleShot(0, socket, [this, socket] { flood(socket); });
        }
        // A non-empty leftover buffer at close counts as a framing error. The socket is freed with
        // deleteLater because this runs inside its own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const Connection c = m_connections.take(socket);
            if (const qint64 flooded = m_flooded.take(socket); flooded > 0) {
                log() << "flooded " << flooded << " bytes\n";
            }
            if (!c.buffer.isEmpty()) {
                ++m_framingErrors;
                log() << "incomplete record at close: " << c.buffer.size() << " bytes\n";
            }
            log() << "connection closed after " << c.records << " records; " << summary() << "\n"
                  << Qt::flush;
            socket->deleteLater();
            touch();
        });
        touch();
    }
}

void ScaleSimulator::onReadyRead(QTcpSocket* socket)
{
    // Bytes may still arrive for a socket that the disconnected handler has already removed.
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        return;
    }
    it->buffer += socket->readAll();
    touch();
    for (;;) {
        QByteArray& buffer = it->buffer;
        // CR and LF between records are dropped, so "\r\n" separators do not shift the 130-byte
        // window.
        while (buffer.startsWith('\r') || buffer.startsWith('\n')) {
            buffer.remove(0, 1);
        }
        QByteArray record;
        // X00 is tried first. Otherwise the loop waits for a full 130 bytes: with 200 bytes
        // buffered, one record is taken and the loop stops with 70 bytes left.
        if (buffer.startsWith(kX00)) {
            record = buffer.left(kX00.size());
        } else if (buffer.size() >= kRecordWidth) {
            record = buffer.left(kRecordWidth);
        } else {
            break;
        }
        buffer.remove(0, record.size());
        ++it->records;
        takeRecord(socket, record);
        if (m_options.dropAfter > 0 && it->records >= m_options.dropAfter) {
            log() << "dropping the connection after " << it->records << " records\n" << Qt::flush;
            socket->abort();
            return;
        }
        // The entry is looked up again before the next pass, and the loop ends if the connection
        // is no longer in the map.
        it = m_connections.find(socket);
        if (it == m_connections.end()) {
            return;
        }
    }
}

void ScaleSimulator::takeRecord(QTcpSocket* socket, const QByteArray& record)
{
    ++m_records;
    // Requests count in m_records but are neither checked for framing, counted per code, nor
    // stored. The answer is deferred to the event loop, so its blocking send does not run inside
    // the read handler.
    if (record == kX00 || record.startsWith(kZ01Head)) {
        log() << "request " << (record == kX00 ? "X00" : "Z01") << "\n" << Qt::flush;
        const QHostAddress pc = socket->peerAddress();
        QTimer::singleShot(0, this, [this, pc, record] { answer(pc, record); });
        return;
    }
    // The code is counted even when the record fails the framing check.
    const QByteArray code = record.mid(2, 2);
    if (!Framed(record)) {
        ++m_framingErrors;
        log() << "framing error in record " << m_records << ": " << record.left(20).toHex() << "\n"
              << Qt::flush;
    }
    ++m_counts[code];
    if (!m_options.storeFile.isEmpty()) {
        QFile file(m_options.storeFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(record + "\r\n");
        }
    }
}

void ScaleSimulator::flood(QTcpSocket* socket)
{
    if (!m_connections.contains(socket) || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    static const QByteArray garbage(64 * 1024, 'x');
    qint64& sent = m_flooded[socket];
    // floodMegabytes MiB; with 2 that is 2097152 bytes, 32 writes of the 64 KiB block.
    const qint64 total = qint64(m_options.floodMegabytes) * 1024 * 1024;
    // Keep a little queued: as fast as the other side takes it, without buffering it all here.
    while (sent < total && socket->bytesToWrite() < 4 * garbage.size()) {
        sent += socket->write(garbage);
    }
}

// Sends over a fresh outbound connection with blocking waits. Returns false only if the connection
// is not made within 3 s.
bool ScaleSimulator::sendBack(const QHostAddress& pc, const QByteArray& data, bool reset)
{
    QTcpSocket back;
    // From the scale's own address, as a scale does: the PC tells scales apart by it.
    if (m_options.bind != QHostAddress::Any && m_options.bind != QHostAddress::AnyIPv4
        && m_options.bind != QHostAddress::AnyIPv6) {
        back.bind(m_options.bind);
    }
    back.connectToHost(pc, m_options.backPort);
    if (!back.waitForConnected(3000)) {
        log() << "back channel to " << pc.toString() << ":" << m_options.backPort
              << " failed: " << back.errorString() << "\n"
              << Qt::flush;
        return false;
    }
    // A chunk option of 0 or less sends everything in one write, and qMax keeps the step at 1 or
    // more. For example, 300 bytes in chunks of 128 go out as 128, 128 and 44, with a pause after
    // each of the first two.
    const int chunk = m_options.chunk > 0 ? m_options.chunk : int(qMax<qsizetype>(1, data.size()));
    for (qsizetype i = 0; i < data.size(); i += chunk) {
        back.write(data.mid(i, chunk));
        // Waits until each chunk has left before pausing, so the chunks reach the peer apart.
        while (back.bytesToWrite() > 0 && back.waitForBytesWritten(3000)) { }
        if (m_options.backDelayMs > 0 && i + chunk < data.size()) {
            Pause(m_options.backDelayMs);
        }
    }
    // One more pause after the last chunk, before the connection is closed.
    Pause(m_options.backDelayMs);
    if (reset) {
        // Linger 0: the close is a reset, as when a scale is switched off.
        const struct linger hard
        {
            1, 0
        };
        ::setsockopt(int(back.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        back.abort();
        return true;
    }
    back.disconnectFromHost();
    // Waits only if the disconnect did not finish at once.
    if (back.state() != QAbstractSocket::UnconnectedState) {
        back.waitForDisconnected(3000);
    }
    return true;
}

void ScaleSimulator::answer(const QHostAddress& pc, const QByteArray& request)
{
    QByteArray data;
    if (m_options.fault == QLatin1String("flood-back")) {
        // Each line is 6 + 124 + 2 = 132 bytes, appended until total is reached. For 1 MiB that is
        // 7944 lines, or 1048608 bytes.
        const QByteArray line = QByteArray("00XX00") + QByteArray(124, 'x') + "\r\n";
        const qint64 total = qint64(m_options.floodMegabytes) * 1024 * 1024;
        data.reserve(total + line.size());
        while (data.size() < total) {
            data += line;
        }
    } else if (!m_options.salesFile.isEmpty()) {
        QFile file(m_options.salesFile);
        if (file.open(QIODevice::ReadOnly)) {
            data = file.readAll();
        } else {
            log() << "cannot read " << m_options.salesFile << "\n";
        }
    }
    // Keeps the idle timer from stopping the simulator during the blocking send and any late
    // pause.
    ++m_busy;
    if (m_options.fault == QLatin1String("late")) {
        log() << "answering late, in " << m_options.lateMs << " ms\n" << Qt::flush;
        Pause(m_options.lateMs);
    }
    bool sent = false;
    if (m_options.fault == QLatin1String("reset-mid-record")
        || m_options.fault == QLatin1String("reconnect-half-way")) {
        // Cut in the middle of the middle line.
        const QList<QByteArray> lines = data.split('\n');
        // start is the offset of the middle line, and cut adds half that line's length (at least
        // 1), capped at the data size. For "aaaaaaaaaa\nbbbbbbbbbb\ncccccccccc", start is 11 and
        // cut is 16.
        qsizetype start = 0;
        for (qsizetype i = 0; i < lines.size() / 2; ++i) {
            start += lines[i].size() + 1;
        }
        const qsizetype cut = qMin<qsizetype>(
            data.size(), start + qMax<qsizetype>(1, lines.value(lines.size() / 2).size() / 2));
        sent = sendBack(pc, data.left(cut), true);
        log() << "reset the back channel after " << cut << " bytes\n" << Qt::flush;
        // The second connection resends from the start of the middle line, so its first half
        // arrives twice.
        if (sent && m_options.fault == QLatin1String("reconnect-half-way")) {
            Pause(200);
            sent = sendBack(pc, data.mid(start), false);
            log() << "connected again and sent " << data.size() - start << " bytes\n" << Qt::flush;
        }
    } else {
        sent = sendBack(pc, data, false);
    }
    if (sent) {
        log() << "answered " << (request == kX00 ? "X00" : "Z01") << " with " << data.size() << " bytes\n"
              << Qt::flush;
    }
    // Rearms the idle timer only after the answer has ended.
    --m_busy;
    touch();
}

} // namespace kavrel::tools
