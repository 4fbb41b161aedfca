#include "ScaleSimulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kavrel::tools {

namespace {

    constexpr int kRecordWidth = 130;
    const QByteArray kX00 = QByteArray("00KB000202") + '\0';
    const QByteArray kZ01Head = "00P000ASK";

    bool Framed(const QByteArray& record)
    {
        return record.size() == kRecordWidth && record.startsWith("00") && record.mid(4, 2) == "00";
    }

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
    connect(m_idle, &QTimer::timeout, this, [this] {
        if (m_connections.isEmpty() && m_busy == 0) {
            m_log << "idle for " << m_options.idleSeconds << " s, stopping\n" << Qt::flush;
            emit finished();
        } else {
            touch();
        }
    });
    connect(m_server, &QTcpServer::newConnection, this, &ScaleSimulator::onNewConnection);
}

bool ScaleSimulator::start()
{
    if (!m_server->listen(m_options.bind, m_options.port)) {
        m_log << "cannot listen on " << m_options.bind.toString() << ":" << m_options.port << ": "
              << m_server->errorString() << "\n"
              << Qt::flush;
        return false;
    }
    if (!m_options.storeFile.isEmpty()) {
        QFile(m_options.storeFile).open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    m_log << "listening on " << m_options.bind.toString() << ":" << port() << "\n" << Qt::flush;
    touch();
    return true;
}

quint16 ScaleSimulator::port() const
{
    return m_server->serverPort();
}

QString ScaleSimulator::summary() const
{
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
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, { socket, {}, 0 });
        m_log << "connection from " << socket->peerAddress().toString() << "\n" << Qt::flush;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const Connection c = m_connections.take(socket);
            if (!c.buffer.isEmpty()) {
                ++m_framingErrors;
                m_log << "incomplete record at close: " << c.buffer.size() << " bytes\n";
            }
            m_log << "connection closed after " << c.records << " records; " << summary() << "\n"
                  << Qt::flush;
            socket->deleteLater();
            touch();
        });
        touch();
    }
}

void ScaleSimulator::onReadyRead(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        return;
    }
    it->buffer += socket->readAll();
    touch();
    for (;;) {
        QByteArray& buffer = it->buffer;
        while (buffer.startsWith('\r') || buffer.startsWith('\n')) {
            buffer.remove(0, 1);
        }
        QByteArray record;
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
            m_log << "dropping the connection after " << it->records << " records\n" << Qt::flush;
            socket->abort();
            return;
        }
        it = m_connections.find(socket);
        if (it == m_connections.end()) {
            return;
        }
    }
}

void ScaleSimulator::takeRecord(QTcpSocket* socket, const QByteArray& record)
{
    ++m_records;
    if (record == kX00 || record.startsWith(kZ01Head)) {
        m_log << "request " << (record == kX00 ? "X00" : "Z01") << "\n" << Qt::flush;
        const QHostAddress pc = socket->peerAddress();
        QTimer::singleShot(0, this, [this, pc, record] { answer(pc, record); });
        return;
    }
    const QByteArray code = record.mid(2, 2);
    if (!Framed(record)) {
        ++m_framingErrors;
        m_log << "framing error in record " << m_records << ": " << record.left(20).toHex() << "\n"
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

void ScaleSimulator::answer(const QHostAddress& pc, const QByteArray& request)
{
    QByteArray data;
    if (!m_options.salesFile.isEmpty()) {
        QFile file(m_options.salesFile);
        if (file.open(QIODevice::ReadOnly)) {
            data = file.readAll();
        } else {
            m_log << "cannot read " << m_options.salesFile << "\n";
        }
    }
    ++m_busy;
    QTcpSocket back;
    back.connectToHost(pc, m_options.backPort);
    if (!back.waitForConnected(3000)) {
        m_log << "back channel to " << pc.toString() << ":" << m_options.backPort
              << " failed: " << back.errorString() << "\n"
              << Qt::flush;
        --m_busy;
        touch();
        return;
    }
    const int chunk = m_options.chunk > 0 ? m_options.chunk : int(data.size());
    for (qsizetype i = 0; i < data.size(); i += chunk) {
        back.write(data.mid(i, chunk));
        back.waitForBytesWritten(3000);
        if (m_options.backDelayMs > 0 && i + chunk < data.size()) {
            Pause(m_options.backDelayMs);
        }
    }
    back.waitForBytesWritten(3000);
    Pause(m_options.backDelayMs);
    back.disconnectFromHost();
    if (back.state() != QAbstractSocket::UnconnectedState) {
        back.waitForDisconnected(3000);
    }
    m_log << "answered " << (request == kX00 ? "X00" : "Z01") << " with " << data.size() << " bytes\n"
          << Qt::flush;
    --m_busy;
    touch();
}

} // namespace kavrel::tools
