#pragma once

#include "transfer/ScaleConnection.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::transfer {

/// A scale a transfer goes to: a row of `WAG`, or an address given by hand.
struct ScaleTarget
{
    int number = 0; // `WAG`.`F1`, 0 when the address was given by hand
    QString name; // `WAG`, second column
    QString address; // network address
    quint16 port = 0; // the scale's port; 0 = the transfer's
    int keyboard = 1; // whose keyboard "D01" sends (`WAG`.`F6`)

    /// "3 Theke (192.168.1.23)", or the address alone.
    QString label() const;
};

/// The scales of `WAG` ("select * from WAG order by +F1"), all of them or those of
/// the numbers given, in table order. Throws DbException.
QList<ScaleTarget> ReadScaleTargets(datastore::Database& dataDb, const QList<int>& numbers = {});

/// Where one scale's part of a transfer stands.
enum class ScaleState { Waiting, Sending, Done, Failed, Cancelled };

/// One scale's part of a transfer.
struct ScaleRun
{
    ScaleTarget target;
    ScaleState state = ScaleState::Waiting;
    int handed = 0; // records handed so far
    int lines = 0; // records of its data file
    QDateTime started;
    qint64 milliseconds = 0;
    SendOutcome outcome; // after the end
    QString problem; // why it failed, empty when done
    QStringList messages; // what its connection reported
    bool complete() const { return state == ScaleState::Done; }
};

/// Sends data files to many scales at once: one connection per scale, at most
/// `maximum()` of them open together, each with its own pause after every record.
/// A scale that fails (no connection, dropped, never reads) fails alone; the others
/// go on. Runs on the calling thread; `Send` serves events until every scale ended.
class ScaleConnectionPool : public QObject
{
    Q_OBJECT

public:
    /// Connections open together unless a setting says otherwise.
    static constexpr int DefaultMaximum = 8;

    explicit ScaleConnectionPool(QObject* parent = nullptr);
    ~ScaleConnectionPool() override;

    void setMaximum(int connections) { m_maximum = qMax(1, connections); }
    int maximum() const { return m_maximum; }
    void setPorts(quint16 scalePort, quint16 backPort);
    void setConnectTimeout(int milliseconds) { m_connectTimeout = milliseconds; }
    void setRecordPause(int milliseconds) { m_pause = milliseconds; }
    void setDrainTimeout(int milliseconds) { m_drainTimeout = milliseconds; }
    void setSystemDatabase(datastore::Database* sysDb) { m_sysDb = sysDb; }
    /// Each scale is claimed in `dataDb` for `workstation` while it is sent to; a
    /// scale another workstation sends to fails alone and is not sent to. Without
    /// a database nothing is claimed.
    void setClaims(datastore::Database* dataDb, const QString& workstation)
    {
        m_claimsDb = dataDb;
        m_workstation = workstation;
    }

    /// The scales of the transfer; their rows start waiting.
    void setTargets(const QList<ScaleTarget>& targets);
    const QList<ScaleRun>& runs() const { return m_runs; }
    const ScaleRun& run(int index) const { return m_runs.at(index); }
    int count() const { return int(m_runs.size()); }

    /// Sends the records to the scales of `which` (indexes of the targets; all when
    /// empty); `records(index)` gives a scale's records when they differ by scale.
    /// Serves events until each of them is done, failed or cancelled.
    void Send(const QList<QByteArray>& records, const QList<int>& which = {});
    void Send(const std::function<QList<QByteArray>(int index)>& records, const QList<int>& which);
    /// Cancels one scale's part: waiting it never starts, sending it stops.
    void cancel(int index);
    void cancelAll();
    bool running() const { return m_running; }

    /// Every scale got everything (so far, over `Send` and its retries).
    bool allComplete() const;
    /// The indexes of the scales that did not.
    QList<int> incomplete() const;

signals:
    /// A scale's row changed (state, records handed).
    void rowChanged(int index);
    /// A line its connection reported.
    void message(int index, const QString& text);
    /// A scale's part ended.
    void finished(int index);

private:
    void startNext();
    void onFinished(int index);

    struct Slot;
    QList<ScaleRun> m_runs;
    QList<std::shared_ptr<Slot>> m_slots;
    QList<int> m_queue;
    std::function<QList<QByteArray>(int)> m_records;
    datastore::Database* m_sysDb = nullptr;
    datastore::Database* m_claimsDb = nullptr;
    QString m_workstation;
    quint16 m_scalePort = 3000;
    quint16 m_backPort = 3001;
    int m_maximum = DefaultMaximum;
    int m_connectTimeout = 1000;
    int m_pause = 100;
    int m_drainTimeout = 10000;
    int m_open = 0;
    bool m_running = false;
};

} // namespace kavrel::transfer
