#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTextStream>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace kavrel::tools {

struct SimulatorOptions
{
    QHostAddress bind = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 3000; // 0 = any free port
    quint16 backPort = 3001; // the PC's back channel
    QString storeFile; // records received, one per line
    QString salesFile; // lines sent back on a "Z01" or "X00" request
    int idleSeconds = 30; // stops after this long without a connection
    int dropAfter = 0; // closes a connection after this many records (0 = never)
    int chunk = 0; // bytes per write on the back channel (0 = the whole file at once)
    int backDelayMs = 50; // pause between two writes on the back channel
    /// A fault to play (see `FaultModes`), empty for a sound scale.
    QString fault;
    int floodMegabytes = 256; // "flood", "flood-back": how much garbage
    int lateMs = 5000; // "late": how long a request waits for its answer
    QString logPrefix; // in front of every log line (one process standing for many scales)
};

/// The faults the simulator can play, for replaying transport faults by hand:
/// - "never-read": accepts connections and never reads them (with a small
///   receive window, as a scale's network stack has);
/// - "reset-mid-record": the answer to a request stops inside a record and the
///   connection is reset;
/// - "reconnect-half-way": as "reset-mid-record", then the scale connects again
///   and sends from the start of the broken record on;
/// - "flood": sends garbage on every connection to its port while it takes records;
/// - "flood-back": answers a request with garbage lines;
/// - "late": answers a request only after `lateMs`.
QStringList FaultModes();

/// A scale as the transfer sees it: it takes 130-character records on its port
/// (CR LF between records is skipped), checks that each record is framed
/// "00" + code + "00", stores them, and answers the requests "Z01" and "X00" by
/// connecting back to the sender's back port and sending its sales lines.
class ScaleSimulator : public QObject
{
    Q_OBJECT

public:
    ScaleSimulator(const SimulatorOptions& options, QTextStream& log, QObject* parent = nullptr);

    bool start();
    /// Stops listening and drops the connections, as a scale that was switched off.
    void stop();
    bool listening() const;
    quint16 port() const;

    int records() const { return m_records; }
    int framingErrors() const { return m_framingErrors; }
    /// Records per record code.
    const QMap<QByteArray, int>& counts() const { return m_counts; }
    QString summary() const;

signals:
    void finished();

private:
    struct Connection
    {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        int records = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void takeRecord(QTcpSocket* socket, const QByteArray& record);
    void answer(const QHostAddress& pc, const QByteArray& request);
    /// Sends bytes on a new back-channel connection; `reset` ends it with a reset
    /// instead of a close. False when the connection failed.
    bool sendBack(const QHostAddress& pc, const QByteArray& data, bool reset);
    void flood(QTcpSocket* socket);
    void touch();
    QTextStream& log();

    SimulatorOptions m_options;
    QTextStream& m_log;
    QTcpServer* m_server = nullptr;
    QTimer* m_idle = nullptr;
    QMap<QTcpSocket*, Connection> m_connections;
    QMap<QByteArray, int> m_counts;
    int m_records = 0;
    int m_framingErrors = 0;
    int m_busy = 0; // back-channel answers under way
    QMap<QTcpSocket*, qint64> m_flooded; // bytes of garbage sent per connection
};

} // namespace kavrel::tools
