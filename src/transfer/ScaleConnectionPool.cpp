/*
 * Reads scale targets from `WAG` and sends to many scales at once. `Send` resets the chosen runs,
 * queues their indices and waits in 10 ms steps while `startNext` opens up to `m_maximum`
 * connections, each with its own claim and with records from the `m_records` callback. Each
 * connection's `sendFinished` reaches `onFinished`, which stores the outcome, drops the claim,
 * frees the slot and starts the next queued scale, so the wait ends only when the queue is empty
 * and `m_open` is zero. `m_runs` and `m_slots` are parallel lists indexed by target.
 */
#include "transfer/ScaleConnectionPool.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "transfer/ScaleConnectionFlow.h"

namespace kavrel::transfer {

QString ScaleTarget::label() const
{
    // A target with neither number nor name is shown by its address alone.
    if (number == 0 && name.isEmpty()) {
        return address;
    }
    return QStringLiteral("%1 %2 (%3)").arg(number).arg(name, address).simplified();
}

QList<ScaleTarget> ReadScaleTargets(datastore::Database& dataDb, const QList<int>& numbers)
{
    QList<ScaleTarget> targets;
    auto rs = dataDb.openRecordset(
        QStringLiteral("select * from WAG order by +F1"), datastore::RecordsetType::Snapshot);
    // -1 when `WAG` has no `F6` column; such scales, like those with a null `F6`, get keyboard 1.
    const int keyboard = rs->fieldIndex(QStringLiteral("F6"));
    for (; !rs->eof(); rs->moveNext()) {
        ScaleTarget target;
        target.number = rs->value(QStringLiteral("F1")).toInt();
        // An empty `numbers` list takes every scale; otherwise unlisted rows are skipped, and the
        // result keeps `F1` order.
        if (!numbers.isEmpty() && !numbers.contains(target.number)) {
            continue;
        }
        // The name is read from the second column by position, not by field name.
        target.name = rs->fieldCount() > 1 ? rs->value(1).toString().trimmed() : QString();
        target.address = rs->value(QStringLiteral("F4")).toString().trimmed();
        target.keyboard = keyboard >= 0 && !rs->value(keyboard).isNull() ? rs->value(keyboard).toInt() : 1;
        targets.append(target);
    }
    return targets;
}

struct ScaleConnectionPool::Slot
{
    std::unique_ptr<ScaleConnection> connection;
    std::unique_ptr<datastore::Claim> claim; // held while the scale is sent to
};

ScaleConnectionPool::ScaleConnectionPool(QObject* parent)
    : QObject(parent)
{
}

ScaleConnectionPool::~ScaleConnectionPool()
{
    // Signals are cut first so that closing raises no calls into a pool being destroyed.
    for (const auto& slot : std::as_const(m_slots)) {
        if (slot && slot->connection) {
            slot->connection->disconnect(this);
            slot->connection->closeAll();
        }
    }
}

void ScaleConnectionPool::setPorts(quint16 scalePort, quint16 backPort)
{
    m_scalePort = scalePort;
    m_backPort = backPort;
}

void ScaleConnectionPool::setTargets(const QList<ScaleTarget>& targets)
{
    // Both lists are rebuilt together so that an index names the same scale in each.
    m_runs.clear();
    m_slots.clear();
    for (const ScaleTarget& target : targets) {
        ScaleRun run;
        run.target = target;
        m_runs.append(run);
        m_slots.append(std::make_shared<Slot>());
    }
}

void ScaleConnectionPool::Send(const QList<QByteArray>& records, const QList<int>& which)
{
    // Every scale gets the same records, copied into the lambda.
    Send([records](int) { return records; }, which);
}

void ScaleConnectionPool::Send(const std::function<QList<QByteArray>(int)>& records, const QList<int>& which)
{
    m_records = records;
    m_queue.clear();
    // Only runs in `which` are reset and queued; the others keep their state, which lets
    // `RetryFailed` resend just the incomplete scales.
    for (int i = 0; i < m_runs.size(); ++i) {
        if (!which.isEmpty() && !which.contains(i)) {
            continue;
        }
        ScaleRun& run = m_runs[i];
        run.state = ScaleState::Waiting;
        run.handed = 0;
        run.problem.clear();
        run.messages.clear();
        run.outcome = {};
        // The line count is set before connecting so that a waiting row already shows its total.
        run.lines = m_records ? int(m_records(i).size()) : 0;
        m_queue.append(i);
        emit rowChanged(i);
    }
    m_running = true;
    startNext();
    // Every connection is driven by its own timer; this wait only serves them.
    while (m_open > 0 || !m_queue.isEmpty()) {
        shell::WaitMilliseconds(10);
    }
    m_running = false;
    // Cleared so that no records callback outlives the send.
    m_records = nullptr;
}

void ScaleConnectionPool::startNext()
{
    // A refused claim does not raise `m_open`, so the loop goes on to the next queued scale in the
    // same pass.
    while (m_open < m_maximum && !m_queue.isEmpty()) {
        const int index = m_queue.takeFirst();
        ScaleRun& run = m_runs[index];
        // With a claims database, a scale held by another workstation fails here without being
        // connected to; `ClaimScale` writes why into `run.problem`.
        if (m_claimsDb) {
            m_slots[index]->claim = ClaimScale(*m_claimsDb, run.target.address, m_workstation, run.problem);
            if (!m_slots[index]->claim) {
                run.state = ScaleState::Failed;
                run.started = QDateTime::currentDateTime();
                run.outcome = {};
                run.outcome.problem = run.problem;
                run.messages.append(run.problem);
                emit message(index, run.problem);
                emit rowChanged(index);
                emit finished(index);
                continue;
            }
        }
        auto connection = std::make_unique<ScaleConnection>();
        // A target's own port overrides the pool's scale port.
        const quint16 port = run.target.port != 0 ? run.target.port : m_scalePort;
        connection->setPorts(port, m_backPort);
        connection->setConnectTimeout(m_connectTimeout);
        connection->setRecordPause(m_pause);
        connection->setDrainTimeout(m_drainTimeout);
        connection->setSystemDatabase(m_sysDb);
        // Scales reached through one interface would all want the one back port.
        connection->setListenOnConnect(false);
        connect(connection.get(), &ScaleConnection::message, this, [this, index](const QString& text, int) {
            m_runs[index].messages.append(text);
            emit message(index, text);
        });
        connect(connection.get(), &ScaleConnection::sendProgress, this, [this, index](int handed, int lines) {
            m_runs[index].handed = handed;
            m_runs[index].lines = lines;
            emit rowChanged(index);
        });
        connect(connection.get(), &ScaleConnection::sendFinished, this, [this, index] { onFinished(index); });
        const QList<QByteArray> records = m_records ? m_records(index) : QList<QByteArray>();
        run.lines = int(records.size());
        run.state = ScaleState::Sending;
        run.started = QDateTime::currentDateTime();
        ++m_open;
        m_slots[index]->connection = std::move(connection);
        ScaleConnection& c = *m_slots[index]->connection;
        c.LoadSockets(run.target.address);
        c.StartSend(records);
        emit rowChanged(index);
    }
}

void ScaleConnectionPool::onFinished(int index)
{
    ScaleRun& run = m_runs[index];
    ScaleConnection* connection = m_slots[index]->connection.get();
    run.outcome = connection->sendOutcome();
    run.handed = run.outcome.handed;
    run.milliseconds = run.started.msecsTo(QDateTime::currentDateTime());
    if (run.outcome.complete) {
        run.state = ScaleState::Done;
    } else {
        // An incomplete send counts as cancelled when it was aborted, or when an abort was asked
        // before the connection came up; otherwise it failed.
        run.state = run.outcome.aborted || (connection->abortRequested() && !run.outcome.connected)
            ? ScaleState::Cancelled
            : ScaleState::Failed;
        run.problem = run.outcome.problem;
    }
    connection->closeClient();
    // The claim goes as soon as the send ends, so other workstations can reach the scale.
    m_slots[index]->claim.reset();
    // The connection goes once its events are over: this call comes from one of them.
    QObject* old = m_slots[index]->connection.release();
    old->disconnect(this);
    old->deleteLater();
    // Decremented before `startNext` so that the freed place can take the next queued scale.
    --m_open;
    emit rowChanged(index);
    emit finished(index);
    startNext();
}

void ScaleConnectionPool::cancel(int index)
{
    if (index < 0 || index >= m_runs.size()) {
        return;
    }
    // A scale still queued is cancelled without being connected; its problem text gets 0 and its
    // line count.
    if (m_queue.removeOne(index)) {
        ScaleRun& run = m_runs[index];
        run.state = ScaleState::Cancelled;
        run.problem = shell::GetResText(4902).arg(0).arg(run.lines);
        emit rowChanged(index);
        emit finished(index);
        return;
    }
    if (ScaleConnection* connection = m_slots[index]->connection.get()) {
        connection->abortSend();
    }
}

void ScaleConnectionPool::cancelAll()
{
    // A copy, because `cancel` removes entries from `m_queue`.
    const QList<int> waiting = m_queue;
    for (int index : waiting) {
        cancel(index);
    }
    // With the queue emptied above, only scales already connected remain; each is asked to abort.
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i]->connection) {
            m_slots[i]->connection->abortSend();
        }
    }
}

bool ScaleConnectionPool::allComplete() const
{
    // A pool with no targets never counts as complete.
    return !m_runs.isEmpty() && incomplete().isEmpty();
}

QList<int> ScaleConnectionPool::incomplete() const
{
    QList<int> list;
    for (int i = 0; i < m_runs.size(); ++i) {
        if (!m_runs[i].complete()) {
            list.append(i);
        }
    }
    return list;
}

} // namespace kavrel::transfer
