#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace kavrel::transfer {

/// Cuts the byte stream of the back channel into the scale's lines. A line ends
/// at CR or LF, or after 130 characters when the scale sends fixed-width records
/// without line ends; empty lines are dropped. A read that ends inside a record
/// keeps the piece until the next read completes it.
class ReceivedLines
{
public:
    static constexpr int RecordWidth = 130;

    /// Adds the bytes of one read and returns the lines completed by them.
    QList<QByteArray> add(const QByteArray& bytes);
    /// The piece of a record begun in an earlier read, not yet completed.
    const QByteArray& pending() const { return m_pending; }
    /// Ends the stream: the pending piece as a (short) line of its own.
    QList<QByteArray> finish();
    void clear() { m_pending.clear(); }

    /// A line that stands as a whole record although shorter than a record: a
    /// payment line ("LQ") whose fields are all there.
    static bool IsCompleteShortLine(const QByteArray& line);

private:
    QByteArray m_pending;
};

class BackChannelHub;

/// The back channel on which a scale sends data after a request: a listener on the
/// PC's back port that serves the latest connection of the scale this transfer
/// talks to. Waiting data are read from 130 bytes on; every line goes into the
/// received-data file ("rx.txt") with CR LF and is also kept in memory, so a file
/// that cannot be written loses nothing.
class BackChannel : public QObject
{
    Q_OBJECT

public:
    /// A scale never sends more than this on one request; anything beyond is garbage.
    static constexpr qint64 MaximumBytes = 64 * 1024 * 1024;
    /// What one read takes off the connection at most: the socket buffers no more.
    static constexpr qint64 ReadBufferBytes = 256 * 1024;

    explicit BackChannel(QObject* parent = nullptr);
    ~BackChannel() override;

    /// The received-data file the lines are appended to.
    void setRxFile(const QString& path) { m_rxFile = path; }
    QString rxFile() const { return m_rxFile; }
    /// Only connections from this address are served; a null address refuses all.
    void setExpectedPeer(const QHostAddress& peer) { m_expectedPeer = peer; }
    QHostAddress expectedPeer() const { return m_expectedPeer; }

    /// Several scales at once: the hub holds the one back port and hands each
    /// channel the connections of its scale. Set before `StartListen`.
    void setHub(BackChannelHub* hub) { m_hub = hub; }
    BackChannelHub* hub() const { return m_hub; }
    /// `StartListen`: binds the back port on `address` and listens (with a hub: the
    /// hub listens and this channel takes its scale's connections). A channel that
    /// listens already keeps listening. False (with `errorString()`) when the port
    /// cannot be bound.
    bool StartListen(quint16 port, const QHostAddress& address = QHostAddress::Any);
    bool isListening() const;
    quint16 port() const;
    QString errorString() const { return m_error; }
    /// Closes the listener and the connection.
    void stop();

    /// A connection of the scale is open.
    bool isOpen() const;
    /// Lines received since the last `clearReceived()`.
    const QList<QByteArray>& receivedLines() const { return m_lines; }
    void clearReceived();
    /// Appending to the received-data file failed at least once since `clearReceived()`.
    bool writeFailed() const { return m_writeFailed; }
    /// The scale sent more than the limit since `clearReceived()`: the data are incomplete.
    bool overflowed() const { return m_overflowed; }
    /// The limit of `MaximumBytes` (smaller in tests).
    void setMaximumBytes(qint64 bytes) { m_maximum = bytes; }
    qint64 maximumBytes() const { return m_maximum; }
    /// The last connection ended inside a record (a reset, a scale that went off):
    /// its unfinished record was dropped and the reception is not complete.
    bool brokenOff() const { return m_brokenOff; }
    /// Bytes of unfinished records dropped since `clearReceived()`.
    qint64 droppedBytes() const { return m_dropped; }
    int readCount() const { return m_reads; }
    void resetReadCount() { m_reads = 0; }

    /// Serves waiting data now (as the data-arrival event does).
    void readWaiting();
    /// Takes a connection of the expected scale (from the own listener or the hub).
    void adopt(QTcpSocket* incoming);

signals:
    /// The scale connected; the previous connection, if any, was dropped.
    void opened(const QString& peer);
    /// A connection from another peer was refused.
    void refused(const QString& peer);
    /// One read was served (`readCount()` grew by one).
    void dataRead(int readCount, int lines);
    /// The scale closed the back channel (see `brokenOff()`).
    void closed();
    /// The unfinished record a connection left behind was dropped (its size in bytes).
    void pieceDropped(int bytes);
    /// The received-data file could not be written; the lines are still kept.
    void writeError(const QString& message);
    /// The scale sent more than `MaximumBytes`: the connection was dropped.
    void overflow(const QString& peer);
    /// A socket error (Qt's error code).
    void socketError(int qtError, const QString& text);

private:
    void onNewConnection();
    void onDisconnected();
    void store(const QList<QByteArray>& lines);
    void dropPending();

    QTcpServer* m_server = nullptr;
    QPointer<BackChannelHub> m_hub;
    QPointer<QTcpSocket> m_socket;
    QHostAddress m_expectedPeer;
    QString m_rxFile;
    QString m_error;
    ReceivedLines m_framer;
    QList<QByteArray> m_lines;
    qint64 m_bytes = 0;
    qint64 m_maximum = MaximumBytes;
    qint64 m_dropped = 0;
    int m_reads = 0;
    bool m_writeFailed = false;
    bool m_overflowed = false;
    bool m_brokenOff = false;
};

/// The back port shared by the channels of several scales asked at once: one
/// listener; each connection goes to the channel that expects its peer, so that
/// every scale's lines stay apart; a connection nobody expects is refused.
class BackChannelHub : public QObject
{
    Q_OBJECT

public:
    explicit BackChannelHub(QObject* parent = nullptr);
    ~BackChannelHub() override;

    bool listen(quint16 port, const QHostAddress& address = QHostAddress::Any);
    bool isListening() const;
    quint16 port() const;
    QString errorString() const { return m_error; }
    void close();

    void attach(BackChannel* channel);
    void detach(BackChannel* channel);
    bool serves(const BackChannel* channel) const;

    /// What the channels of the hub may hold together (`BackChannel::MaximumBytes`
    /// unless set): a channel whose read goes beyond it overflows as beyond its own limit.
    void setAllowance(qint64 bytes) { m_allowance = bytes; }
    qint64 allowance() const { return m_allowance; }
    /// A channel received `bytes`: false when the channels now hold more than allowed.
    bool take(qint64 bytes);
    /// A channel let go of what it held.
    void give(qint64 bytes);
    qint64 held() const { return m_held; }

signals:
    /// A connection from a peer no channel expects was refused.
    void refused(const QString& peer);

private:
    void onNewConnection();

    QTcpServer* m_server = nullptr;
    QList<QPointer<BackChannel>> m_channels;
    QString m_error;
    qint64 m_allowance = BackChannel::MaximumBytes;
    qint64 m_held = 0;
};

/// The same host, with IPv4 addresses that arrive IPv6-mapped taken as IPv4.
bool SameHost(const QHostAddress& a, const QHostAddress& b);

} // namespace kavrel::transfer
