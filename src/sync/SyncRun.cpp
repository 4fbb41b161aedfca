/*
 * Runs one unattended synchronisation of a customer's data and reports each step as a line.
 * RunSync checks the data database, creates the customer's Sync folder and takes its lock unless
 * the run is a dry run. It then calls the Run steps in a fixed order: import the inbox files, send
 * changed rows to the scales, receive sales from the scales, and write the booked sales to the
 * outbox. Run reads the scale table once for both send and receive, and passes the IDs that
 * receive booked on to writeOutbox. Every line goes to the report and to the print callback; the
 * report's exit code and summary end up in the last-run file.
 */
#include "sync/SyncRun.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "maintenance/ImportData.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "sync/Inbox.h"
#include "sync/PendingScales.h"
#include "sync/SyncSettings.h"
#include "transfer/SalesIntake.h"
#include "transfer/ScaleConnectionFlow.h"
#include "transfer/ScaleConnectionPool.h"
#include "transfer/TransferJobLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <optional>

namespace kavrel::sync {

using shell::GetResText;

namespace {

    // A run never lasts this long; a lock this old was left by a machine that died.
    constexpr int kStaleLockMs = 12 * 60 * 60 * 1000;

    // The name of a step; empty for a value outside the four steps.
    QString StepName(SyncLine::Step step)
    {
        switch (step) {
        case SyncLine::Step::Import:
            return GetResText(4202);
        case SyncLine::Step::Send:
            return GetResText(4203);
        case SyncLine::Step::Receive:
            return GetResText(4204);
        case SyncLine::Step::Outbox:
            return GetResText(4205);
        }
        return {};
    }

    // The transfer's own words for a scale it could not reach speak of change
    // flags that stay set; here the rows wait for the scale instead.
    QString ScaleProblem(const QString& problem)
    {
        // Only an exact match of that text is replaced; any other problem passes through
        // unchanged.
        return problem == GetResText(4903) ? GetResText(4247) : problem;
    }

    // Model 3 uses D55 as its article table, every other model D05. Examples: model 3 with a full
    // send gives "D55;D14"; another model without one gives "D05u;D14u".
    QString ChangedActions(int scaleModel, bool full)
    {
        const QString articles = scaleModel == 3 ? QStringLiteral("D55") : QStringLiteral("D05");
        return full ? articles + QStringLiteral(";D14") : articles + QStringLiteral("u;D14u");
    }

    /// The run of one customer's data: the steps share the state, the log and the report.
    class Run
    {
    public:
        // The pending rows live in the same Sync folder that RunSync locks, so two real runs never
        // touch them at once. A single transfer ID per run lets all of the run's log entries share
        // it.
        Run(shell::AppState& state, const SyncOptions& options, const SyncPrint& print, SyncReport& report)
            : m_state(state)
            , m_options(options)
            , m_print(print)
            , m_report(report)
            , m_pending(CustomerFolder(state) + QStringLiteral("/Sync"))
        {
            m_log.sysDb = state.dbs.sys.get();
            m_log.dataDb = state.dbs.data.get();
            m_log.workstation = SyncWorkstation(state);
            m_log.keepDays = transfer::ReadTransferSettings(state).logDays;
            m_transferId = transfer::TransferJobLog::NewTransferId(m_log.workstation);
        }

        void importInbox();
        void send();
        void receive();
        void writeOutbox();

    private:
        // Each line is printed at once, so progress shows while the run goes on.
        void add(SyncLine::Step step, const QString& subject, bool ok, bool worked, const QString& text)
        {
            SyncLine line { step, subject, ok, worked, text };
            m_report.lines.append(line);
            if (m_print) {
                m_print(line.toText());
            }
        }
        // A dry run, or a run without a system database, writes no log entries.
        void log(const transfer::TransferLogEntry& entry)
        {
            if (m_log.sysDb && !m_options.dryRun) {
                transfer::TransferJobLog(*m_log.sysDb).add({ entry });
            }
        }
        // The duration runs from started to the moment the entry is made, so an entry must be
        // built after its work.
        transfer::TransferLogEntry entry(const QString& actions, const QString& subject, bool ok,
            const QString& error, const QDateTime& started) const
        {
            transfer::TransferLogEntry e;
            e.transferId = m_transferId;
            e.started = started;
            e.workstation = m_log.workstation;
            e.scaleName = subject;
            e.actions = actions;
            e.milliseconds = started.msecsTo(QDateTime::currentDateTime());
            e.result = ok ? transfer::TransferLogResult::Ok : transfer::TransferLogResult::Failed;
            e.error = error;
            return e;
        }
        bool targets(QList<transfer::ScaleTarget>& list);
        int flaggedRows();
        void setUp(transfer::ScaleConnectionPool& pool) const;
        transfer::BuildContext context() const;
        void sendMissed(const QList<transfer::ScaleTarget>& list, const QString& actions);

        shell::AppState& m_state;
        const SyncOptions& m_options;
        const SyncPrint& m_print;
        SyncReport& m_report;
        PendingScales m_pending;
        transfer::TransferLogTarget m_log;
        QString m_transferId;
        // Filled by receive and read by writeOutbox, so receive has to run first.
        QList<qint64> m_booked; // `TRANS`.`ID`s this run booked
        bool m_targetsRead = false;
        // Set only when m_targetsRead is true and reading the table succeeded.
        std::optional<QList<transfer::ScaleTarget>> m_targets; // none: the table could not be read
    };

    // Handles the inbox files oldest first. Each file is imported in its own transaction, then
    // moved to done or failed, and logged. A dry run only classifies each file and reports what
    // would be imported; it moves nothing.
    void Run::importInbox()
    {
        const QString inbox = m_options.inbox;
        for (const QString& path : WaitingFiles(inbox)) {
            const QDateTime started = QDateTime::currentDateTime();
            const QString name = QFileInfo(path).fileName();
            const InboxFile file = ClassifyInboxFile(path);
            if (m_options.dryRun) {
                add(SyncLine::Step::Import, name, !file.codes.isEmpty(), false,
                    file.codes.isEmpty() ? GetResText(4207)
                                         : GetResText(4222).arg(file.codes.join(QLatin1Char(' '))));
                continue;
            }
            QString reason = file.problem;
            maintenance::ImportSummary summary;
            // A file with no table codes is refused with a fixed text, just like one in which the
            // classifier found a problem.
            if (reason.isEmpty() && file.codes.isEmpty()) {
                reason = GetResText(4207);
            }
            if (reason.isEmpty()) {
                datastore::Database& data = *m_state.dbs.data.get();
                maintenance::ImportOptions options;
                options.scaleModel = m_state.scaleModel;
                options.sysDb = m_state.dbs.sys.get();
                // One transaction over the file: its tables go in together or not at all.
                try {
                    data.beginTransaction();
                    summary = maintenance::ImportFile(data, path, file.codes, options);
                    // A non-zero import exit code undoes the whole file, and the import summary
                    // becomes the reason for refusing it.
                    if (summary.exitCode() == 0) {
                        data.commit();
                    } else {
                        data.rollback();
                        reason = summary.toText();
                    }
                } catch (const datastore::DbException& e) {
                    // The exception can come before the transaction opened, so a rollback happens
                    // only while one is open.
                    if (data.transactionDepth() > 0) {
                        data.rollback();
                    }
                    reason = e.description();
                }
            }
            // Record files report their lines directly. Article lists report 0 there, so their
            // table reads are summed instead.
            int lines = summary.lines;
            int read = 0;
            int written = 0;
            for (const maintenance::TableImport& table : std::as_const(summary.tables)) {
                read += table.read;
                written += table.written;
            }
            if (lines == 0) {
                lines = read; // an article list counts its lines per table
            }
            const QString actions = GetResText(4202) + QLatin1Char(' ') + file.codes.join(QLatin1Char(';'));
            if (reason.isEmpty()) {
                // If the file was imported but could not be moved, the line is marked failed even
                // though the data stays committed; the file stays in the inbox.
                const QString moved = MoveToDone(inbox, path, started.date());
                const QString text
                    = moved.isEmpty() ? GetResText(4219).arg(name) : GetResText(4206).arg(lines).arg(written);
                add(SyncLine::Step::Import, name, !moved.isEmpty(), true, text);
                transfer::TransferLogEntry e
                    = entry(actions, name, !moved.isEmpty(), moved.isEmpty() ? text : QString(), started);
                e.records = lines;
                e.sent = written;
                log(e);
            } else {
                const QString moved = MoveToFailed(inbox, path, reason);
                // Only the reason's first line goes into the report; the whole reason is in the
                // ".reason" note.
                const QString first = reason.section(QLatin1Char('\n'), 0, 0);
                const QString text = GetResText(4208).arg(first)
                    + (moved.isEmpty() ? QStringLiteral(" ") + GetResText(4219).arg(name) : QString());
                add(SyncLine::Step::Import, name, false, false, text);
                transfer::TransferLogEntry e = entry(actions, name, false, text, started);
                e.records = lines;
                log(e);
            }
        }
    }

    // The scale table is read once for the run's steps; a failure is said once.
    bool Run::targets(QList<transfer::ScaleTarget>& list)
    {
        // The first call reads the table. If that read fails, one line says so; later calls find
        // m_targets empty and return false without another line.
        if (!m_targetsRead) {
            m_targetsRead = true;
            try {
                m_targets = transfer::ReadScaleTargets(*m_state.dbs.data.get(), m_options.scales);
            } catch (const datastore::DbException& e) {
                add(SyncLine::Step::Send, QString(), false, false, GetResText(4221).arg(e.description()));
                return false;
            }
            // A scale the settings name that the table lost is said, not skipped quietly.
            for (int number : m_options.scales) {
                if (std::none_of(m_targets->cbegin(), m_targets->cend(),
                        [number](const transfer::ScaleTarget& t) { return t.number == number; })) {
                    add(SyncLine::Step::Send, QString::number(number), false, false, GetResText(4248));
                }
            }
        }
        if (!m_targets) {
            return false;
        }
        list = *m_targets;
        return true;
    }

    // Counts rows with [Update]=1 in the model's article table and in D14. A table missing from
    // the database counts 0.
    int Run::flaggedRows()
    {
        datastore::Database& data = *m_state.dbs.data.get();
        const QString articles = m_state.scaleModel == 3 ? QStringLiteral("D55") : QStringLiteral("D05");
        int rows = 0;
        for (const QString& table : { articles, QStringLiteral("D14") }) {
            if (data.hasTable(table)) {
                rows += data.scalar(QStringLiteral("select count(*) from ") + table
                                + QStringLiteral(" where [Update]=1"))
                            .toInt();
            }
        }
        return rows;
    }

    void Run::setUp(transfer::ScaleConnectionPool& pool) const
    {
        pool.setPorts(quint16(m_state.settings.scalePort), quint16(m_state.settings.backPort));
        pool.setSystemDatabase(m_state.dbs.sys.get());
        pool.setMaximum(m_options.maximum);
        pool.setConnectTimeout(m_options.connectTimeoutMs);
        pool.setRecordPause(m_options.recordPauseMs);
    }

    transfer::BuildContext Run::context() const
    {
        transfer::BuildContext ctx;
        ctx.scaleModel = m_state.scaleModel;
        ctx.sysDb = m_state.dbs.sys.get();
        ctx.dataDb = m_state.dbs.data.get();
        ctx.decimalChar = m_state.locale.decimalChar;
        return ctx;
    }

    // Rows a scale missed in an earlier run go to it alone, as they are now.
    void Run::sendMissed(const QList<transfer::ScaleTarget>& list, const QString& actions)
    {
        // Covers each scale that has a pending file and is among this run's targets. A pending
        // scale outside the targets keeps its file untouched.
        for (int scale : m_pending.scales()) {
            const auto target = std::find_if(list.cbegin(), list.cend(),
                [scale](const transfer::ScaleTarget& t) { return t.number == scale; });
            if (target == list.cend()) {
                continue;
            }
            const PendingRows rows = m_pending.rows(scale);
            if (m_options.dryRun) {
                add(SyncLine::Step::Send, target->label(), true, false,
                    GetResText(4223).arg(PendingScales::Count(rows)));
                continue;
            }
            // Each scale gets its own pool and transfer, so one scale's failure does not touch the
            // others.
            transfer::ScaleConnectionPool pool;
            setUp(pool);
            transfer::TransferOptions options;
            options.programPath = m_state.programPath;
            options.workstation = m_log.workstation;
            // Built from the changed-row actions, never a full send, with onlyKeys set to the kept
            // rows. The rows are read from the tables as they are now.
            options.keepFlags = true;
            options.onlyKeys = rows;
            transfer::ScalesTransfer transfer(pool, *m_state.dbs.data.get(), context(), m_log);
            if (!transfer.Build(ChangedActions(m_state.scaleModel, false), { *target }, options,
                    [](const QString&, int) {})) {
                add(SyncLine::Step::Send, target->label(), false, false, GetResText(4914).arg(actions));
                continue;
            }
            transfer.Send();
            // The transfer had a single target, so its run is the pool's first.
            const transfer::ScaleRun& run = pool.run(0);
            if (run.complete()) {
                // Only a complete send removes the file; otherwise the rows wait for the next run.
                // A failed removal is not reported, so the rows would be sent once more.
                m_pending.clear(scale);
                add(SyncLine::Step::Send, target->label(), true, true, GetResText(4210).arg(run.handed));
            } else {
                add(SyncLine::Step::Send, target->label(), false, false,
                    GetResText(4211).arg(ScaleProblem(run.problem)));
            }
        }
    }

    // Missed rows go to their scales first; then the flagged rows go to every target. A full send
    // goes ahead even when no row is flagged.
    void Run::send()
    {
        QList<transfer::ScaleTarget> list;
        if (!targets(list)) {
            return;
        }
        const QString actions = ChangedActions(m_state.scaleModel, m_options.full);
        sendMissed(list, actions);
        const int flagged = flaggedRows();
        // Not a full send and nothing flagged: one ok line, and nothing is sent.
        if (!m_options.full && flagged == 0) {
            add(SyncLine::Step::Send, QString(), true, false, GetResText(4212));
            return;
        }
        if (m_options.dryRun) {
            add(SyncLine::Step::Send, QString(), true, false, GetResText(4224).arg(flagged).arg(list.size()));
            return;
        }
        // With no targets nothing is sent and nothing more is said; targets() has already reported
        // any scale the table lost.
        if (list.isEmpty()) {
            return;
        }
        transfer::ScaleConnectionPool pool;
        setUp(pool);
        transfer::TransferOptions options;
        options.programPath = m_state.programPath;
        options.workstation = m_log.workstation;
        transfer::ScalesTransfer transfer(pool, *m_state.dbs.data.get(), context(), m_log);
        QStringList messages;
        // When the build fails, its last progress message becomes the line's text, or an empty
        // text if there was none.
        if (!transfer.Build(actions, list, options, [&messages](const QString& m, int) { messages << m; })) {
            add(SyncLine::Step::Send, QString(), false, false, messages.value(messages.size() - 1));
            return;
        }
        transfer.Send();
        bool kept = true;
        const QList<int> failed = pool.incomplete();
        // The written rows are fetched only when some scale failed, and the same set is kept for
        // each failed scale.
        const PendingRows rows = failed.isEmpty() ? PendingRows() : transfer.writtenRows();
        for (int i = 0; i < pool.count(); ++i) {
            const transfer::ScaleRun& run = pool.run(i);
            if (run.complete()) {
                add(SyncLine::Step::Send, run.target.label(), true, true, GetResText(4209).arg(run.handed));
                continue;
            }
            // The scale's rows wait for it; the others need not get them again.
            const bool saved = run.target.number > 0 && m_pending.add(run.target.number, rows);
            kept = kept && saved;
            add(SyncLine::Step::Send, run.target.label(), false, false,
                saved ? GetResText(4211).arg(ScaleProblem(run.problem))
                      : GetResText(4225).arg(ScaleProblem(run.problem)));
        }
        // The change flags are cleared only when every failed scale's rows were kept and the
        // transfer has not already cleared them. If any scale's rows could not be kept, the flags
        // stay set, so the next run sends those rows to every scale again.
        if (!transfer.flagsCleared() && kept && !transfer.clearChangeFlags()) {
            add(SyncLine::Step::Send, QString(), false, false, GetResText(4910));
        }
    }

    // Receives from every target scale, then books the received lines. When the outbox is on, the
    // intake keeps the booked IDs, which writeOutbox uses afterwards.
    void Run::receive()
    {
        QList<transfer::ScaleTarget> list;
        if (!targets(list) || list.isEmpty()) {
            return;
        }
        if (m_options.dryRun) {
            add(SyncLine::Step::Receive, QString(), true, false, GetResText(4226).arg(list.size()));
            return;
        }
        transfer::SalesIntake intake(m_state);
        intake.setKeepBooked(m_options.outbox);
        // Claimed, at most as many scales at once as for a send, and each reception logged.
        const QList<transfer::ScaleReception> received = transfer::ReceiveFromScales(
            list, intake, quint16(m_state.settings.scalePort), quint16(m_state.settings.backPort),
            m_state.dbs.sys.get(), m_options.receiveTimeoutMs, [](const QString&, int) {}, {},
            m_options.maximum, &m_log);
        for (const transfer::ScaleReception& r : received) {
            const bool ok = r.complete;
            // A reception counts as work when it brought lines, but only a complete reception
            // counts as ok.
            const QString text = ok ? GetResText(4213).arg(r.lines) : ScaleProblem(r.problem);
            add(SyncLine::Step::Receive, r.target.label(), ok, r.lines > 0, text);
        }
        const transfer::ProcessReport processed = intake.ProcessTrans();
        m_booked = processed.booked;
        if (!processed.ok) {
            add(SyncLine::Step::Receive, QString(), false, false, GetResText(4908).arg(processed.error));
        } else if (processed.processed > 0) {
            add(SyncLine::Step::Receive, QString(), true, true,
                GetResText(4214).arg(processed.tickets).arg(processed.items).arg(processed.repeated));
        }
    }

    // Quotes a field only when it holds ';', '"' or a line end, and doubles any quote inside:
    // a"b;c becomes "a""b;c".
    QString CsvField(const QString& text)
    {
        if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"'))
            && !text.contains(QLatin1Char('\n'))) {
            return text;
        }
        return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\""))
            + QLatin1Char('"');
    }

    void Run::writeOutbox()
    {
        datastore::Database* sales = m_state.dbs.sales.get();
        // Writes only when the outbox is on, the run is not a dry run, the sales database is open
        // and this run booked something.
        if (!m_options.outbox || m_options.dryRun || !sales || m_booked.isEmpty()) {
            return;
        }
        // The lines this run booked, as stored: a line the scale sent again was
        // not booked again, so the host never gets it twice.
        const QDateTime started = QDateTime::currentDateTime();
        const QSet<qint64> booked(m_booked.cbegin(), m_booked.cend());
        QStringList rows;
        transfer::SalesIntake intake(m_state);
        // Scales number their receipts alike: the scale tells two receipts of one number apart.
        const bool withScale = sales->hasColumn(QStringLiteral("TRANS"), QStringLiteral("ScaleNo"));
        // Reads TRANS from the first booked ID onwards and keeps only IDs in the booked set, so
        // lines booked by others in between are skipped.
        auto rs = sales->openRecordset(withScale
                ? QStringLiteral("select ID, T1, ScaleNo from TRANS where ID >= ? order by ID")
                : QStringLiteral("select ID, T1, 0 from TRANS where ID >= ? order by ID"),
            datastore::RecordsetType::Snapshot, { m_booked.first() });
        for (; !rs->eof(); rs->moveNext()) {
            if (!booked.contains(rs->value(0).toLongLong())) {
                continue;
            }
            // Lines that do not parse, and articles numbered 0, are left out.
            const auto line = transfer::ParseLY(rs->value(1).toString());
            if (!line) {
                continue;
            }
            for (const transfer::LyArticle& a : line->articles) {
                if (a.number == 0) {
                    continue;
                }
                // Fields follow the header's order. The unit price is stored in hundredths, so
                // 1234 is written as "12.34"; the weight gets three decimals. Only the name goes
                // through CsvField.
                rows << QStringList { rs->value(2).toString(), line->date.toString(Qt::ISODate),
                    line->time.toString(QStringLiteral("HH:mm:ss")),
                    QString::number(qint64(line->ticketNo())), QString::number(line->sequence),
                    QString::number(a.number), CsvField(intake.ArticleNames(a.number).first),
                    QString::number(a.type), QString::number(a.storedWeight(), 'f', 3),
                    QString::number(a.unitPrice / 100.0, 'f', 2), QString::number(a.signedAmount(), 'f', 2),
                    QString::number(line->seller) }
                            .join(QLatin1Char(';'));
            }
        }
        // The recordset is released before the file is written.
        rs.reset();
        if (rows.isEmpty()) {
            return;
        }
        const QString folder = m_options.outboxFolder;
        // Milliseconds in the name keep two runs in the same second apart.
        const QString name
            = QStringLiteral("sales-%1.csv").arg(started.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
        QSaveFile out(folder + QLatin1Char('/') + name);
        // The file appears only on commit, and then complete.
        bool ok = QDir().mkpath(folder) && out.open(QIODevice::WriteOnly);
        if (ok) {
            out.write("Scale;Date;Time;TicketNo;Line;Article;Name;Type;Weight;UnitPrice;Amount;Seller\n");
            out.write(rows.join(QLatin1Char('\n')).toUtf8() + '\n');
            ok = out.commit();
        }
        // Success and failure both get a report line and a log entry carrying the row count.
        const QString message = ok ? GetResText(4215).arg(rows.size()).arg(name) : out.errorString();
        add(SyncLine::Step::Outbox, name, ok, ok, message);
        transfer::TransferLogEntry e = entry(GetResText(4205), name, ok, ok ? QString() : message, started);
        e.records = int(rows.size());
        log(e);
    }

    // A small file of its own: the summary names every failed scale and file,
    // longer than a settings value may be.
    void WriteLastRun(const QString& file, const SyncReport& report)
    {
        // ReadLastRun splits on '\n', so line ends in the summary become spaces to keep it on its
        // Summary line. A failed write is silent.
        QDir().mkpath(QFileInfo(file).path());
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            return;
        }
        QString summary = report.summary();
        summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out.write(QStringLiteral("Finished=%1\nExit=%2\nSummary=%3\n")
                      .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                      .arg(report.exitCode())
                      .arg(summary)
                      .toUtf8());
        out.commit();
    }

} // namespace

// A failed line reads step name, subject, ": ", the failure word, " - " and the text. An ok line
// has no failure part, and a line without a subject has no extra space.
QString SyncLine::toText() const
{
    QString line = StepName(step);
    if (!subject.isEmpty()) {
        line += QLatin1Char(' ') + subject;
    }
    return line + QStringLiteral(": ") + (ok ? QString() : GetResText(4936) + QStringLiteral(" - ")) + text;
}

int SyncReport::failures() const
{
    return int(std::count_if(lines.cbegin(), lines.cend(), [](const SyncLine& l) { return !l.ok; }));
}

// Returns 1 when the run never started, 0 when no line failed, and 3 when lines failed in a dry
// run or when some line both succeeded and did work; otherwise 1. Example: one scale sent and
// another failed gives 3.
int SyncReport::exitCode() const
{
    if (!ran) {
        return 1;
    }
    if (failures() == 0) {
        return 0;
    }
    if (dryRun) {
        return 3;
    }
    const bool worked
        = std::any_of(lines.cbegin(), lines.cend(), [](const SyncLine& l) { return l.ok && l.worked; });
    return worked ? 3 : 1;
}

// Either the problem that stopped the run, the all-ok text, or the failure count and line count
// with every failed line joined by "; ".
QString SyncReport::summary() const
{
    if (!ran) {
        return problem;
    }
    if (failures() == 0) {
        return GetResText(4217);
    }
    QStringList failed;
    for (const SyncLine& line : lines) {
        if (!line.ok) {
            failed << line.toText();
        }
    }
    return GetResText(4218).arg(failures()).arg(lines.size()).arg(failed.join(QStringLiteral("; ")));
}

QString SyncWorkstation(const shell::AppState& state)
{
    return GetResText(4201).arg(state.computerName);
}

QString LastRunFile(const shell::AppState& state)
{
    return CustomerFolder(state) + QStringLiteral("/Sync/last-run");
}

LastRun ReadLastRun(const QString& file)
{
    LastRun last;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return last;
    }
    for (const QByteArray& raw : in.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString key = line.section(QLatin1Char('='), 0, 0);
        // The value keeps any later '=': "Summary=a=b" gives "a=b".
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("Finished")) {
            last.finished = value;
        } else if (key == QLatin1String("Exit")) {
            bool ok = false;
            last.exitCode = value.toInt(&ok);
            // An Exit value that is not a number gives -1; a missing Exit line leaves the default.
            last.exitCode = ok ? last.exitCode : -1;
        } else if (key == QLatin1String("Summary")) {
            last.summary = value;
        }
    }
    return last;
}

SyncReport RunSync(shell::AppState& state, const SyncOptions& options, const SyncPrint& print)
{
    SyncReport report;
    report.customer = state.customerName;
    report.dryRun = options.dryRun;
    // Without a data database the run does not start: ran stays false, so the exit code is 1.
    if (!state.dbs.data.get()) {
        report.problem = GetResText(4914).arg(state.dbs.data.path);
        return report;
    }
    const QString folder = CustomerFolder(state) + QStringLiteral("/Sync");
    if (!QDir().mkpath(folder)) {
        report.problem = GetResText(4914).arg(folder);
        return report;
    }
    QLockFile lock(folder + QStringLiteral("/sync.lock"));
    // A lock older than twelve hours counts as stale and may be taken over.
    lock.setStaleLockTime(kStaleLockMs);
    // A dry run neither takes the lock nor writes the last-run file, so it can run alongside a
    // real run.
    if (!options.dryRun && !lock.tryLock(options.lockWaitMs)) {
        qint64 pid = 0;
        QString host;
        QString app;
        lock.getLockInfo(&pid, &host, &app);
        // The message names the lock holder's process id, host and application.
        report.problem = GetResText(4216).arg(pid).arg(host, app);
        return report;
    }
    report.ran = true;
    Run run(state, options, print, report);
    // The order matters: receive fills the IDs that writeOutbox writes, and send reads the scale
    // table that receive reuses.
    run.importInbox();
    run.send();
    run.receive();
    run.writeOutbox();
    if (!options.dryRun) {
        WriteLastRun(LastRunFile(state), report);
    }
    return report;
}

} // namespace kavrel::sync
