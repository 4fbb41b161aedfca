/*
 * Turns a ";"-separated list of action codes into one file of scale records, and later clears the
 * change flags of the rows that file carried. run looks each code up in the action table. Its
 * planner either writes or sends a record itself, or lists queries with their row builders, and
 * those steps stream records through FileSink into a QSaveFile that is committed only at the end.
 * Before any row is read, run hashes every flagged row of the tables the job may clear. An action
 * that fails is cut back out of the file, and its written keys are set aside. ClearChangeFlags,
 * called after the job, uses those hashes and set-aside keys so that only rows sent unchanged lose
 * their flags.
 */
#include "transfer/TransferJob.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "platform/WriteBack.h"
#include "transfer/ArticleRecords.h"
#include "transfer/ConfigRecords.h"
#include "transfer/LabelLogoRecords.h"
#include "transfer/RecordFrame.h"
#include "transfer/TableRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

#include <algorithm>

namespace kavrel::transfer {

namespace {

    using Builder = std::function<void(datastore::Recordset&, BuildContext&, RecordSink&)>;

    /// One query of an action and the builder of its rows.
    struct Step
    {
        // The full statement run against the data database; several steps may share one text, as
        // the LBS article steps do.
        QString query;
        // Called only when the query returned at least one row, with the recordset, the shared
        // context and the sink.
        Builder builder;
    };

    /// Streams records into the data file and counts them by record code.
    /// The file is unbuffered: the sink gathers records and writes them in
    /// large pieces, a few hundred system calls for a file of many megabytes.
    class FileSink : public RecordSink
    {
    public:
        // Holds a reference only: the QSaveFile must outlive the sink.
        explicit FileSink(QSaveFile& file)
            : m_file(file)
        {
            // Room for one full step plus the record that crosses it, so the buffer rarely regrows
            // before a flush.
            m_pending.reserve(WriteStep + 4096);
        }
        // Every record is counted, whether written or still pending; the per-code tally keeps the
        // order in which codes first appear.
        void addRecord(const QByteArray& record) override
        {
            m_pending.append(record);
            // Example: with 100-byte records the 2622nd record brings the buffer to 262200 bytes,
            // past the 262144-byte step, and all of them go out in one write.
            if (m_pending.size() >= WriteStep) {
                writePending();
            }
            ++m_records;
            // The code returned by RecordCode keys the tally: a code seen before bumps its entry,
            // and a new one is appended with a count of 1.
            const QByteArray code = RecordCode(record);
            for (auto& entry : m_counts) {
                if (entry.first == code) {
                    ++entry.second;
                    return;
                }
            }
            m_counts.append({ code, 1 });
        }
        /// Where the next record goes.
        qint64 position() const { return m_file.pos() + m_pending.size(); }
        /// Writes the records gathered; false once a write failed.
        bool writePending()
        {
            // m_all grows by the same bytes handed to the file, so one position cuts both, which
            // rollBack relies on.
            if (!m_pending.isEmpty()) {
                m_all.append(m_pending);
                // A short write sets a flag that nothing clears: every later call returns false,
                // and run then does not commit.
                if (m_file.write(m_pending) != m_pending.size()) {
                    m_failed = true;
                }
                m_pending.resize(0);
                // Example: four flushes of 262200 bytes put the file at 1048800, at least 1048576
                // past a last write-back at 0, so the range 0 to 1048800 is started.
                if (m_file.pos() - m_writtenBack >= WriteBackStep) {
                    startWriteBack();
                }
            }
            return !m_failed;
        }
        /// Takes back everything after `position` (an action that failed half-way).
        void rollBack(qint64 position, int records, const QList<QPair<QByteArray, int>>& counts)
        {
            // Flushes first so that file and m_all hold everything before both are cut at the same
            // position.
            writePending();
            m_all.truncate(position);
            m_file.resize(position);
            m_file.seek(position);
            // A later write-back range must not start past the new end of the file.
            m_writtenBack = qMin(m_writtenBack, position);
            // Counts come from the caller's snapshot, taken together with position, because the
            // tally cannot be rebuilt from the bytes.
            m_records = records;
            m_counts = counts;
        }
        int records() const { return m_records; }
        QList<QPair<QByteArray, int>> counts() const { return m_counts; }
        // Leaves m_all empty; run calls it once, after the commit.
        QByteArray takeAll() { return std::exchange(m_all, {}); }

    private:
        /// What is written starts for the disk while the next records are made:
        /// the commit's sync of a large file waits for its tail only.
        void startWriteBack()
        {
            // Covers the bytes written since the previous write-back, from m_writtenBack up to the
            // current file position.
            const qint64 end = m_file.pos();
            platform::StartWriteBack(m_file.handle(), m_writtenBack, end - m_writtenBack);
            m_writtenBack = end;
        }

        static constexpr qsizetype WriteStep = 256 * 1024;
        static constexpr qint64 WriteBackStep = 1024 * 1024;
        QSaveFile& m_file;
        QByteArray m_pending;
        QByteArray m_all; // the file's content as written, for the send of this job
        qint64 m_writtenBack = 0; // where the last write-back ended
        int m_records = 0;
        QList<QPair<QByteArray, int>> m_counts;
        bool m_failed = false;
    };

    // The whole table ordered by F1; used by table codes whose table has the action code's name,
    // and by D14.
    QString Standard(const QString& table)
    {
        return QStringLiteral("select * from ") + table + QStringLiteral(" order by  +F1");
    }

} // namespace

// Both are kept as references, so the database and context must outlive the job.
TransferJob::TransferJob(datastore::Database& dataDb, BuildContext& ctx)
    : m_data(dataDb)
    , m_ctx(ctx)
{
}

// Example: "D05; D14;;D02" gives D05 and D14, since the third field is empty after trimming; an
// empty string gives an empty list.
QStringList TransferJob::ActionCodes(const QString& Was)
{
    QStringList codes;
    for (const QString& field : Was.split(QLatin1Char(';'))) {
        const QString code = field.trimmed();
        if (code.isEmpty()) {
            break;
        }
        codes.append(code);
    }
    return codes;
}

// The first D01 found returns the list unchanged. Otherwise any code starting with D05 in any
// letter case, such as d05u, puts D01 in front. Example: {D05u, D14} gives {D01, D05u, D14}.
QStringList TransferJob::WithKeyboard(const QStringList& codes)
{
    bool articles = false;
    for (const QString& code : codes) {
        if (code.startsWith(QLatin1String("D05"), Qt::CaseInsensitive)) {
            articles = true;
        }
        if (code.compare(QLatin1String("D01"), Qt::CaseInsensitive) == 0) {
            return codes;
        }
    }
    return articles ? QStringList { QStringLiteral("D01") } + codes : codes;
}

// section cuts the file name at its first dot, not the folder. Example: /data/Scale.v2.txt gives
// /data/Scale.dat; a name such as .hidden has an empty base and gives an empty string.
QString TransferJob::ExportFileName(const QString& chosen)
{
    const QFileInfo info(chosen);
    const QString base = info.fileName().section(QLatin1Char('.'), 0, 0);
    if (base.isEmpty()) {
        return {};
    }
    return QDir(info.path()).filePath(base + QStringLiteral(".dat"));
}

// Compared exactly and case-sensitively; D05d and the D55 codes are not on the list, so run skips
// them on LBS.
bool TransferJob::IsLbsCode(const QString& code)
{
    static const QStringList kCodes { "D01", "D02", "D05", "D05u", "D12", "D13", "D14", "D15", "D20", "D21",
        "D45", "D99" };
    return kCodes.contains(code);
}

// Codes whose rows carry change flags; FlaggedTables maps them to D05 or D55 by scale model.
bool TransferJob::IsArticleCode(const QString& code)
{
    static const QStringList kCodes { "D05", "D05u", "D05d", "D55", "D55u", "D55d" };
    return kCodes.contains(code);
}

bool TransferJob::IsFormatCode(const QString& code)
{
    return code == QLatin1String("D14") || code == QLatin1String("D14u");
}

// Each failure path ends in keyboard 1: a missing scale row, a null F6 or a database error.
int TransferJob::GetKeyboard(int Waage)
{
    // Scale number 0 is read as scale 1.
    const int scale = Waage == 0 ? 1 : Waage;
    try {
        auto rs = m_data.openRecordset(QStringLiteral("select * from WAG where F1=") + QString::number(scale),
            datastore::RecordsetType::Snapshot);
        if (!rs->eof()) {
            const QVariant keyboard = rs->value(QStringLiteral("F6"));
            if (!keyboard.isNull()) {
                return int(IntegerOf(keyboard));
            }
        }
    } catch (const datastore::DbException&) {
        // no scale table: the first keyboard
    }
    return 1;
}

TransferResult TransferJob::ExportData(const QString& Was, const TransferOptions& options)
{
    // Both entry points share run; only the LBS switch differs.
    return run(Was, options, false);
}

TransferResult TransferJob::ExportDataLBS(const QString& Was, const TransferOptions& options)
{
    return run(Was, options, true);
}

namespace {

    /// What an action needs to plan its part of the data file.
    struct ActionPlan
    {
        // PlanKeyboard needs the job for GetKeyboard; ctx, sink and result let planners write,
        // skip or send without going back through run.
        TransferJob& job;
        BuildContext& ctx;
        const TransferOptions& options;
        bool lbs;
        RecordSink& sink;
        TransferResult& result;
        QList<Step> steps; // queries and builders, run in order
        bool logos = false; // the user logos go first
    };

    /// Plans an action: fills `steps` or writes or sends its records itself.
    /// False when the action is done with (nothing to query).
    using Planner = bool (*)(const QString& code, ActionPlan& plan);

    // An unknown code gives an empty Builder; every code Actions maps to PlanTable has an entry
    // here. D30 and D31 share OutputD30, each with its own code and last argument.
    Builder TableBuilder(const QString& code)
    {
        static const QHash<QString, Builder> kTables {
            { "D02", [](auto& rs, auto& c, auto& s) { OutputD02(rs, c, s); } },
            { "D03", [](auto& rs, auto& c, auto& s) { OutputD03(rs, c, s, QStringLiteral("D03"), 1); } },
            { "D12", [](auto& rs, auto& c, auto& s) { OutputD12(rs, c, s); } },
            { "D13", [](auto& rs, auto& c, auto& s) { OutputD13(rs, c, s); } },
            { "D15", [](auto& rs, auto& c, auto& s) { OutputD15(rs, c, s, QStringLiteral("D15"), 1); } },
            { "D17", [](auto& rs, auto& c, auto& s) { OutputD17(rs, c, s); } },
            { "D21", [](auto& rs, auto& c, auto& s) { OutputD21(rs, c, s, QStringLiteral("D21"), 1); } },
            { "D22", [](auto& rs, auto& c, auto& s) { OutputD22(rs, c, s); } },
            { "D24", [](auto& rs, auto& c, auto& s) { OutputD24(rs, c, s); } },
            { "D26", [](auto& rs, auto& c, auto& s) { OutputD26(rs, c, s); } },
            { "D30", [](auto& rs, auto& c, auto& s) { OutputD30(rs, c, s, QStringLiteral("D30"), 0); } },
            { "D31", [](auto& rs, auto& c, auto& s) { OutputD30(rs, c, s, QStringLiteral("D31"), 1); } },
            { "D99", [](auto& rs, auto& c, auto& s) { OutputD99(rs, c, s); } },
        };
        return kTables.value(code);
    }

    bool PlanTable(const QString& code, ActionPlan& plan)
    {
        // Standard uses the action code as the table name, so each table code reads its own table
        // in full.
        plan.steps.append({ Standard(code), TableBuilder(code) });
        return true;
    }

    bool PlanKeyboard(const QString&, ActionPlan& plan)
    {
        // The keyboard number is read from WAG at planning time. Example: scale 2 whose F6 is 4
        // gives select * from D01 where F1=4.
        plan.steps.append({ QStringLiteral("select * from D01 where F1=")
                + QString::number(plan.job.GetKeyboard(plan.options.scaleNumber))
                + QStringLiteral(" order by   +F1, Key"),
            [](auto& rs, auto& c, auto& s) { OutputD01(rs, c, s); } });
        return true;
    }

    // The selection of a changed-records code: the flagged rows, or the rows the
    // caller names (numbers only, so nothing but digits reaches the statement).
    QString ChangedRows(const QString& table, const ActionPlan& plan)
    {
        // No entry for the table means the flag decides; an entry that is empty matches no row at
        // all, rather than every flagged one.
        const auto keys = plan.options.onlyKeys.constFind(table);
        if (keys == plan.options.onlyKeys.cend()) {
            return QStringLiteral("  and update=1");
        }
        QStringList numbers;
        numbers.reserve(keys->size());
        for (qint64 key : *keys) {
            numbers << QString::number(key);
        }
        // Example: {"D05": [7, 12]} gives "  and F1 in (7,12)"; the fragment starts with "and", so
        // it is appended after an existing where condition.
        return numbers.isEmpty()
            ? QStringLiteral("  and 1=0")
            : QStringLiteral("  and F1 in (") + numbers.join(QLatin1Char(',')) + QLatin1Char(')');
    }

    bool PlanArticles(const QString& code, ActionPlan& plan)
    {
        // Only D05u narrows the rows; D05 sends every row with F31=0.
        const QString changed
            = code == QLatin1String("D05u") ? ChangedRows(QStringLiteral("D05"), plan) : QString();
        const QString active
            = QStringLiteral("select * from D05 where F31=0") + changed + QStringLiteral(" order by  +F1");
        plan.steps.append({ active, [](auto& rs, auto& c, auto& s) { OutputD05(rs, c, s); } });
        // The F31=1 rows are sent in full for both D05 and D05u, whatever onlyKeys holds.
        plan.steps.append({ QStringLiteral("select * from D05 where F31=1 order by  +F1"),
            [](auto& rs, auto& c, auto& s) { OutputD05L(rs, c, s); } });
        // LBS reads the same F31=0 rows twice more, for its X and Y records, after all D05 and
        // D05L records.
        if (plan.lbs) {
            plan.steps.append({ active, [](auto& rs, auto& c, auto& s) { OutputD05X(rs, c, s); } });
            plan.steps.append({ active, [](auto& rs, auto& c, auto& s) { OutputD05Y(rs, c, s); } });
        }
        return true;
    }

    // Changed deleted articles: their deletion records, so that clearing their
    // flags never claims a deletion the scale did not get.
    bool PlanDeletedArticles(const QString&, ActionPlan& plan)
    {
        // onlyKeys is not consulted: only rows with F31=1 whose update flag is set.
        plan.steps.append({ QStringLiteral("select * from D05 where F31=1  and update=1 order by  +F1"),
            [](auto& rs, auto& c, auto& s) { OutputD05L(rs, c, s); } });
        return true;
    }

    bool PlanArticles55(const QString& code, ActionPlan& plan)
    {
        const QString changed
            = code == QLatin1String("D55u") ? ChangedRows(QStringLiteral("D55"), plan) : QString();
        // Only rows with F42=0 are read; D55 has no second step for the other rows.
        plan.steps.append(
            { QStringLiteral("select * from D55 where F42=0") + changed + QStringLiteral(" order by  +F1"),
                [](auto& rs, auto& c, auto& s) { OutputD55(rs, c, s); } });
        return true;
    }

    bool PlanFormats(const QString& code, ActionPlan& plan)
    {
        // Three cases. D14u with a D14 entry in onlyKeys reads the named rows, and 1=1 gives
        // ChangedRows a where clause to extend. D14u without one reads the flagged rows. D14 reads
        // the whole table.
        plan.steps.append(
            { code == QLatin1String("D14u") ? (plan.options.onlyKeys.contains(QStringLiteral("D14"))
                      ? QStringLiteral("select * from D14 where 1=1")
                          + ChangedRows(QStringLiteral("D14"), plan) + QStringLiteral(" order by  +F1")
                      : QStringLiteral("select * from D14 where update=1 order by  +F1"))
                                            : Standard(QStringLiteral("D14")),
                [](auto& rs, auto& c, auto& s) { OutputD14(rs, c, s); } });
        return true;
    }

    bool PlanLogos(const QString&, ActionPlan& plan)
    {
        // No step is added: run writes the logos through OutputD20 before any step, inside the
        // same rollback guard.
        plan.logos = true;
        return true;
    }

    bool PlanSettings(const QString& code, ActionPlan& plan)
    {
        // The S01 record goes straight to the sink during planning, before run takes its rollback
        // position, so a failing D45 query does not take it back.
        if (!plan.lbs) {
            plan.sink.addRecord(OutputS01(plan.ctx));
        }
        plan.steps.append({ Standard(code), [](auto& rs, auto& c, auto& s) { OutputD45(rs, c, s); } });
        return true;
    }

    bool PlanScaleConfig(const QString&, ActionPlan& plan)
    {
        plan.steps.append({ QStringLiteral("select * from W500 where F1=1"),
            [](auto& rs, auto& c, auto& s) { OutputWAG(rs, c, s); } });
        return true;
    }

    bool PlanTares(const QString&, ActionPlan& plan)
    {
        plan.steps.append({ QStringLiteral("select * from D25 order by  +F1, +F2"),
            [](auto& rs, auto& c, auto& s) { OutputD25(rs, c, s); } });
        return true;
    }

    bool WriteDateTime(const QString&, ActionPlan& plan)
    {
        plan.sink.addRecord(OutputS01(plan.ctx));
        // Returning false skips the rollback guard and the nothing-to-write check; the S01 record
        // is already in the sink.
        return false;
    }

    bool SendDirect(const QString& code, ActionPlan& plan)
    {
        // Codes other than X00 and Z01, which in the action table means KBS, build their record
        // from typedKeyCodes.
        const QByteArray record = code == QLatin1String("X00") ? OutputX00()
            : code == QLatin1String("Z01")                     ? OutputZ01()
                                                               : OutputKBS(plan.options.typedKeyCodes);
        // Checked first: an empty record is skipped even when a callback exists.
        if (record.isEmpty()) {
            plan.ctx.skipped(code, QStringLiteral("no keys were typed"));
        } else if (!plan.options.sendDirect || plan.options.exportMode) {
            plan.ctx.skipped(code, QStringLiteral("goes straight to a scale and is not written to a file"));
        } else {
            plan.options.sendDirect(code, record);
            plan.result.sentDirect = true;
        }
        // False in every branch: nothing is left for run to query.
        return false;
    }

    bool ReceiveOnly(const QString& code, ActionPlan& plan)
    {
        plan.ctx.skipped(code, QStringLiteral("is a receive action"));
        return false;
    }

    bool NoDeletionRecord(const QString& code, ActionPlan& plan)
    {
        plan.ctx.skipped(code, QStringLiteral("the scales have no deletion record for these articles"));
        return false;
    }

    /// Every action code the job knows and how it is planned.
    const QHash<QString, Planner>& Actions()
    {
        // run reports codes missing here as unknown; KnownActionCodes lists these keys.
        static const QHash<QString, Planner> kActions {
            { "D01", PlanKeyboard },
            { "D02", PlanTable },
            { "D03", PlanTable },
            { "D05", PlanArticles },
            { "D05u", PlanArticles },
            { "D05d", PlanDeletedArticles },
            { "D12", PlanTable },
            { "D13", PlanTable },
            { "D14", PlanFormats },
            { "D14u", PlanFormats },
            { "D15", PlanTable },
            { "D17", PlanTable },
            { "D20", PlanLogos },
            { "D21", PlanTable },
            { "D22", PlanTable },
            { "D24", PlanTable },
            { "D25", PlanTares },
            { "D26", PlanTable },
            { "D30", PlanTable },
            { "D31", PlanTable },
            { "D45", PlanSettings },
            { "D55", PlanArticles55 },
            { "D55u", PlanArticles55 },
            { "D55d", NoDeletionRecord },
            { "D99", PlanTable },
            { "WAG", PlanScaleConfig },
            { "S01", WriteDateTime },
            { "X00", SendDirect },
            { "Z01", SendDirect },
            { "KBS", SendDirect },
            { "Z00", ReceiveOnly },
            { "Z02", ReceiveOnly },
        };
        return kActions;
    }

    /// A row's version: its values, change stamp included, hashed as the engine
    /// holds them (every flagged row is read once per transfer: no copies).
    size_t RowVersion(const datastore::RowCursor& row)
    {
        // A fixed starting seed, so the same row hashes the same in takeVersions and in
        // ClearUPDFlag.
        size_t hash = 0x6b61;
        // Column order counts, because each cell's hash seeds the next; a null cell gets its own
        // marker rather than being hashed as text.
        for (int i = 0; i < row.columnCount(); ++i) {
            // chained per cell, so that the cells' borders count; numbers by value,
            // which spares the engine writing them out as text
            switch (row.kind(i)) {
            case datastore::CellKind::Null:
                hash = qHash(QByteArrayView("\x01"), hash);
                break;
            case datastore::CellKind::Integer:
                hash = qHash(row.integer(i), hash);
                break;
            case datastore::CellKind::Real:
                hash = qHash(row.real(i), hash);
                break;
            case datastore::CellKind::Text:
            case datastore::CellKind::Blob:
                // Blobs are hashed through text(i), like text cells.
                hash = qHash(row.text(i), hash);
                break;
            }
        }
        return hash;
    }

    QString FlagKey(const QVariant& key)
    {
        // Keys compare by text, so an F1 of 5 held as an int or as a 64-bit integer gives the same
        // key "5".
        return key.toString();
    }

} // namespace

QStringList TransferJob::KnownActionCodes()
{
    // Sorted, because the order of hash keys is unspecified.
    QStringList codes = Actions().keys();
    codes.sort();
    return codes;
}

void TransferJob::takeVersions(const QString& table)
{
    // The rows that wait to be sent, as they are now: what the scale will get of
    // them. A row changed after this moment keeps its flag.
    QHash<QString, size_t>& versions = m_versions[table];
    // Starts from an empty map for this table, so the snapshot holds only the rows flagged now.
    versions.clear();
    auto rows
        = m_data.openCursor(QStringLiteral("select * from ") + table + QStringLiteral(" where update=1"));
    // The column index is looked up once; the loop reads F1 by index.
    const int key = rows->column(QStringLiteral("F1"));
    while (rows->next()) {
        versions.insert(FlagKey(rows->value(key)), RowVersion(*rows));
    }
}

TransferResult TransferJob::run(const QString& Was, const TransferOptions& options, bool lbs)
{
    TransferResult result;
    // Every per-job member is reset first, so ClearChangeFlags reads only what this job left.
    m_sentArticles = false;
    m_sentFormats = false;
    m_completed = false;
    m_versions.clear();
    m_withdrawn.clear();
    m_ctx.forgetRows();
    // With keepFlags the context collects no written keys, and ClearChangeFlags then returns false
    // at once.
    m_ctx.keepWrittenKeys = !options.keepFlags;
    m_ctx.oemText = lbs;
    // The context is pointed at this job's database only when it has none.
    if (!m_ctx.dataDb) {
        m_ctx.dataDb = &m_data;
    }

    result.codes = WithKeyboard(ActionCodes(Was));
    // An empty list returns before any file is opened, with completed false.
    if (result.codes.isEmpty()) {
        return result;
    }
    QString path;
    if (options.exportMode) {
        path = ExportFileName(options.exportName);
        if (path.isEmpty()) {
            m_ctx.error(QStringLiteral("export"), QStringLiteral("no file name was given"));
            return result;
        }
    } else {
        // LBS writes Output.txt and the other connections write tx.txt, both in programPath; an
        // existing file is replaced only on commit.
        path = QDir(options.programPath)
                   .filePath(lbs ? QStringLiteral("Output.txt") : QStringLiteral("tx.txt"));
    }

    // Versions before a single row is read, so that no edit slips in between; not
    // taken when the caller keeps the flags anyway (a full read of the tables).
    const QStringList flagged
        = options.keepFlags ? QStringList() : FlaggedTables(result.codes, m_ctx.scaleModel);
    // A table whose snapshot fails is dropped from m_versions. ClearUPDFlag then finds no version
    // for its rows and keeps all their flags, while the job goes on.
    for (const QString& table : flagged) {
        try {
            takeVersions(table);
        } catch (const datastore::DbException& e) {
            m_ctx.error(table, QStringLiteral("change flags cannot be tracked: ") + e.description());
            m_versions.remove(table);
        }
    }

    QSaveFile file(path);
    // Unbuffered, because FileSink gathers records itself.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_ctx.error(QStringLiteral("export"),
            QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
        return result;
    }
    // Declared after file, so it is destroyed first and never outlives the reference it holds.
    FileSink sink(file);

    for (const QString& code : std::as_const(result.codes)) {
        // The LBS check comes before the unknown-code check, so a code off the LBS list is
        // reported as such even if the job does not know it.
        if (lbs && !IsLbsCode(code)) {
            m_ctx.skipped(code, QStringLiteral("is not sent on the LBS connection"));
            continue;
        }
        // Set as soon as the code is met, before planning, so this table is cleared later even if
        // the action fails; rows this action withdrew still keep their flags.
        if (IsArticleCode(code)) {
            m_sentArticles = true;
        }
        if (IsFormatCode(code)) {
            m_sentFormats = true;
        }
        const Planner planner = Actions().value(code);
        if (!planner) {
            m_ctx.skipped(code, QStringLiteral("is no action code this job knows"));
            continue;
        }
        // A fresh plan for each code: steps and the logos flag never carry over.
        ActionPlan plan { *this, m_ctx, options, lbs, sink, result, {}, false };
        if (!planner(code, plan)) {
            continue;
        }

        // File position, record counts and written-key counts per flagged table are taken after
        // planning, so records a planner wrote itself lie outside the rollback.
        const qint64 position = sink.position();
        const int recordsBefore = sink.records();
        const auto countsBefore = sink.counts();
        QHash<QString, qsizetype> keysBefore;
        for (const QString& table : flagged) {
            keysBefore.insert(table, m_ctx.writtenKeys(table).size());
        }
        try {
            if (plan.logos) {
                OutputD20(m_ctx, sink);
            }
            for (const Step& step : std::as_const(plan.steps)) {
                // The article builders walk their rows through a cursor: the keys
                // are read only by builders that move through the set itself.
                auto rs = m_data.openRecordset(
                    step.query, datastore::RecordsetType::Snapshot, {}, datastore::KeyReading::OnFirstUse);
                // An empty result never calls the builder.
                if (rs->isEmpty()) {
                    continue; // the builder runs only on rows
                }
                step.builder(*rs, m_ctx, sink);
            }
            // Compared with the count taken before the logos and steps, so a record the planner
            // wrote itself does not count.
            if (sink.records() == recordsBefore) {
                m_ctx.skipped(code, QStringLiteral("nothing to write"));
            }
        } catch (const datastore::DbException& e) {
            // Only DbException is caught: the file is cut back to the action's start and the loop
            // goes on with the next code. Any other exception leaves run with the file
            // uncommitted.
            sink.rollBack(position, recordsBefore, countsBefore);
            // The rows this action wrote are out of the file again: their flags stay.
            for (const QString& table : flagged) {
                // The keys past the count taken before the action are taken as the ones it added;
                // they go into m_withdrawn as text keys.
                const QList<QVariant> keys = m_ctx.writtenKeys(table).mid(keysBefore.value(table));
                for (const QVariant& key : keys) {
                    m_withdrawn[table].insert(FlagKey(key));
                }
            }
            m_ctx.error(code, e.description());
        }
    }

    // Counts are filled in before the commit, so a failed commit still reports them, with
    // completed false.
    result.records = sink.records();
    result.countsByCode = sink.counts();
    // A failed write at any point in the job makes writePending false, and the temporary file is
    // then never committed.
    if (!sink.writePending() || !file.commit()) {
        m_ctx.error(QStringLiteral("export"),
            QStringLiteral("%1 could not be written: %2").arg(path, file.errorString()));
        return result;
    }
    result.file = path;
    result.data = sink.takeAll();
    result.completed = true;
    // m_completed gates ClearChangeFlags and is set only here.
    m_completed = true;
    return result;
}

QStringList TransferJob::FlaggedTables(const QStringList& codes, int scaleModel)
{
    QStringList tables;
    // Example: {D01, D05u, D14} gives {D05, D14} with model 1 and {D55, D14} with model 3.
    const bool articles = std::any_of(codes.cbegin(), codes.cend(), IsArticleCode);
    const bool formats = std::any_of(codes.cbegin(), codes.cend(), IsFormatCode);
    if (articles) {
        tables << (scaleModel == 3 ? QStringLiteral("D55") : QStringLiteral("D05"));
    }
    if (formats) {
        tables << QStringLiteral("D14");
    }
    return tables;
}

bool TransferJob::ClearChangeFlags()
{
    // A job that kept the flags took neither the rows' versions nor their keys.
    if (!m_completed || !m_ctx.keepWrittenKeys) {
        return false;
    }
    bool ok = true;
    if (m_sentArticles) {
        // ClearUPDFlag is called before "&& ok" is evaluated, so a failure on the article table
        // does not stop the D14 clearing.
        ok = ClearUPDFlag(m_ctx.scaleModel == 3 ? QStringLiteral("D55") : QStringLiteral("D05")) && ok;
    }
    if (m_sentFormats) {
        ok = ClearUPDFlag(QStringLiteral("D14")) && ok;
    }
    return ok;
}

bool TransferJob::ClearUPDFlag(const QString& Tabelle)
{
    // A row refused by any of its builders keeps its flag, even when another
    // builder wrote records of it; so does a row of an action that failed, and a
    // row changed since the job began: the scale has not got its present state.
    const QList<QVariant> refusedKeys = m_ctx.refusedKeys(Tabelle);
    // Withdrawn keys are already text; refused keys are compared as variants.
    const QSet<QString> withdrawn = m_withdrawn.value(Tabelle);
    const auto versions = m_versions.constFind(Tabelle);
    // Any refused or withdrawn row means a flag stays, so the UPD flag is kept from the start.
    bool keptAny = !refusedKeys.isEmpty() || !withdrawn.isEmpty();
    QList<QVariant> written;
    QSet<QString> seen;
    // Null, refused, withdrawn and repeated keys are dropped; a row written by several builders is
    // handled once.
    for (const QVariant& key : m_ctx.writtenKeys(Tabelle)) {
        if (key.isNull() || refusedKeys.contains(key) || withdrawn.contains(FlagKey(key))
            || seen.contains(FlagKey(key))) {
            continue;
        }
        seen.insert(FlagKey(key));
        written.append(key);
    }
    try {
        datastore::Transaction transaction(m_data);
        // Example: 1203 written keys give batches of 500, 500 and 203 placeholders.
        constexpr int kBatch = 500;
        for (int i = 0; i < written.size(); i += kBatch) {
            const QList<QVariant> batch = written.mid(i, kBatch);
            const QString marks = QStringList(batch.size(), QStringLiteral("?")).join(QLatin1Char(','));
            QList<QVariant> unchanged;
            // Only rows still flagged come back; a written row whose flag is already 0 is absent
            // and does not count as kept.
            auto rows = m_data.openCursor(QStringLiteral("select * from ") + Tabelle
                    + QStringLiteral(" where [Update]=1 and F1 in (") + marks + QLatin1Char(')'),
                batch);
            const int keyField = rows->column(QStringLiteral("F1"));
            while (rows->next()) {
                const QVariant key = rows->value(keyField);
                // The flag stays when the table has no version map, the key has no version, or the
                // hash differs: the row was changed or was not flagged at the start.
                const bool same = versions != m_versions.cend() && versions->contains(FlagKey(key))
                    && versions->value(FlagKey(key)) == RowVersion(*rows);
                if (same) {
                    unchanged.append(key);
                } else {
                    keptAny = true;
                }
            }
            // The cursor is closed before the update runs on the same table.
            rows.reset();
            if (unchanged.isEmpty()) {
                continue;
            }
            // The update repeats [Update]=1 and touches only the rows whose version matched.
            m_data.execute(QStringLiteral("update ") + Tabelle
                    + QStringLiteral(" set [Update]=0 where [Update]=1 and F1 in (")
                    + QStringList(unchanged.size(), QStringLiteral("?")).join(QLatin1Char(','))
                    + QLatin1Char(')'),
                unchanged);
        }
        // The table's UPD row gets F2 set to 0 only when no row kept its flag; a missing UPD row
        // is left alone.
        if (!keptAny) {
            auto upd = m_data.openRecordset(QStringLiteral("select * from UPD where  F1=?"),
                datastore::RecordsetType::Dynaset, { Tabelle });
            if (!upd->eof()) {
                upd->edit();
                upd->setValue(QStringLiteral("F2"), 0);
                upd->update();
            }
        }
        // Reached only when every batch and the UPD edit went through; on a database error it is
        // skipped and false is returned.
        transaction.commit();
    } catch (const datastore::DbException& e) {
        m_ctx.error(Tabelle, QStringLiteral("change flags not cleared: ") + e.description());
        return false;
    }
    return true;
}

} // namespace kavrel::transfer
