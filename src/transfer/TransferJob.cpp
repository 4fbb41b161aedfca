#include "transfer/TransferJob.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "transfer/ArticleRecords.h"
#include "transfer/ConfigRecords.h"
#include "transfer/LabelLogoRecords.h"
#include "transfer/RecordFrame.h"
#include "transfer/TableRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace kavrel::transfer {

namespace {

    using Builder = std::function<void(datastore::Recordset&, BuildContext&, RecordSink&)>;

    /// One query of an action and the builder of its rows.
    struct Step
    {
        QString query;
        Builder builder;
    };

    /// Streams records into the data file and counts them by record code.
    class FileSink : public RecordSink
    {
    public:
        explicit FileSink(QSaveFile& file)
            : m_file(file)
        {
        }
        void addRecord(const QByteArray& record) override
        {
            if (m_file.write(record) != record.size()) {
                m_failed = true;
            }
            ++m_records;
            const QByteArray code = RecordCode(record);
            for (auto& entry : m_counts) {
                if (entry.first == code) {
                    ++entry.second;
                    return;
                }
            }
            m_counts.append({ code, 1 });
        }
        /// Takes back everything after `position` (an action that failed half-way).
        void rollBack(qint64 position, int records, const QList<QPair<QByteArray, int>>& counts)
        {
            m_file.resize(position);
            m_file.seek(position);
            m_records = records;
            m_counts = counts;
        }
        int records() const { return m_records; }
        QList<QPair<QByteArray, int>> counts() const { return m_counts; }
        bool failed() const { return m_failed; }

    private:
        QSaveFile& m_file;
        int m_records = 0;
        QList<QPair<QByteArray, int>> m_counts;
        bool m_failed = false;
    };

    template <typename F> Builder Make(F f)
    {
        return Builder(f);
    }

    QString Standard(const QString& table)
    {
        return QStringLiteral("select * from ") + table + QStringLiteral(" order by  +F1");
    }

} // namespace

TransferJob::TransferJob(datastore::Database& dataDb, BuildContext& ctx)
    : m_data(dataDb)
    , m_ctx(ctx)
{
}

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

QString TransferJob::ExportFileName(const QString& chosen)
{
    const QFileInfo info(chosen);
    const QString base = info.fileName().section(QLatin1Char('.'), 0, 0);
    if (base.isEmpty()) {
        return {};
    }
    return QDir(info.path()).filePath(base + QStringLiteral(".dat"));
}

bool TransferJob::IsLbsCode(const QString& code)
{
    static const QStringList kCodes { "D01", "D02", "D05", "D05u", "D12", "D13", "D14", "D15", "D20", "D21",
        "D45", "D99" };
    return kCodes.contains(code);
}

bool TransferJob::IsArticleCode(const QString& code)
{
    static const QStringList kCodes { "D05", "D05u", "D05d", "D55", "D55u", "D55d" };
    return kCodes.contains(code);
}

bool TransferJob::IsFormatCode(const QString& code)
{
    return code == QLatin1String("D14") || code == QLatin1String("D14u");
}

int TransferJob::GetKeyboard(int Waage)
{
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
    return run(Was, options, false);
}

TransferResult TransferJob::ExportDataLBS(const QString& Was, const TransferOptions& options)
{
    return run(Was, options, true);
}

TransferResult TransferJob::run(const QString& Was, const TransferOptions& options, bool lbs)
{
    TransferResult result;
    m_sentArticles = false;
    m_sentFormats = false;
    m_completed = false;
    m_ctx.forgetRows();
    m_ctx.oemText = lbs;
    if (!m_ctx.dataDb) {
        m_ctx.dataDb = &m_data;
    }

    result.codes = WithKeyboard(ActionCodes(Was));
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
        path = QDir(options.programPath)
                   .filePath(lbs ? QStringLiteral("Output.txt") : QStringLiteral("tx.txt"));
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_ctx.error(QStringLiteral("export"),
            QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
        return result;
    }
    FileSink sink(file);

    const QString activeD05 = QStringLiteral("F31=0");
    const QString deletedD05 = QStringLiteral("select * from D05 where F31=1 order by  +F1");
    auto d05 = [](datastore::Recordset& rs, BuildContext& c, RecordSink& s) { OutputD05(rs, c, s); };
    auto d05l = [](datastore::Recordset& rs, BuildContext& c, RecordSink& s) { OutputD05L(rs, c, s); };
    auto d05x = [](datastore::Recordset& rs, BuildContext& c, RecordSink& s) { OutputD05X(rs, c, s); };
    auto d05y = [](datastore::Recordset& rs, BuildContext& c, RecordSink& s) { OutputD05Y(rs, c, s); };

    for (const QString& code : std::as_const(result.codes)) {
        if (lbs && !IsLbsCode(code)) {
            m_ctx.skipped(code, QStringLiteral("is not sent on the LBS connection"));
            continue;
        }
        if (IsArticleCode(code)) {
            m_sentArticles = true;
        }
        if (IsFormatCode(code)) {
            m_sentFormats = true;
        }

        // Records without rows.
        if (code == QLatin1String("S01")) {
            sink.addRecord(OutputS01(m_ctx));
            continue;
        }
        if (code == QLatin1String("X00") || code == QLatin1String("Z01") || code == QLatin1String("KBS")) {
            const QByteArray record = code == QLatin1String("X00") ? OutputX00()
                : code == QLatin1String("Z01")                     ? OutputZ01()
                                                                   : OutputKBS(options.typedKeyCodes);
            if (record.isEmpty()) {
                m_ctx.skipped(code, QStringLiteral("no keys were typed"));
            } else if (!options.sendDirect || options.exportMode) {
                m_ctx.skipped(code, QStringLiteral("goes straight to a scale and is not written to a file"));
            } else {
                options.sendDirect(code, record);
                result.sentDirect = true;
            }
            continue;
        }
        if (code == QLatin1String("Z00") || code == QLatin1String("Z02")) {
            m_ctx.skipped(code, QStringLiteral("is a receive action"));
            continue;
        }

        QList<Step> steps;
        bool logos = false;
        if (code == QLatin1String("D01")) {
            steps.append({ QStringLiteral("select * from D01 where F1=")
                    + QString::number(GetKeyboard(options.scaleNumber))
                    + QStringLiteral(" order by   +F1, Key"),
                Make([](auto& rs, auto& c, auto& s) { OutputD01(rs, c, s); }) });
        } else if (code == QLatin1String("D05") || code == QLatin1String("D05u")) {
            const QString changed
                = code == QLatin1String("D05u") ? QStringLiteral("  and update=1") : QString();
            const QString active = QStringLiteral("select * from D05 where ") + activeD05 + changed
                + QStringLiteral(" order by  +F1");
            steps.append({ active, d05 });
            steps.append({ deletedD05, d05l });
            if (lbs) {
                steps.append({ active, d05x });
                steps.append({ active, d05y });
            }
        } else if (code == QLatin1String("D05d")) {
            // Changed deleted articles: their deletion records, so that clearing
            // their flags never claims a deletion the scale did not get.
            steps.append(
                { QStringLiteral("select * from D05 where F31=1  and update=1 order by  +F1"), d05l });
        } else if (code == QLatin1String("D55") || code == QLatin1String("D55u")) {
            const QString changed
                = code == QLatin1String("D55u") ? QStringLiteral("  and update=1") : QString();
            steps.append({ QStringLiteral("select * from D55 where F42=0") + changed
                    + QStringLiteral(" order by  +F1"),
                Make([](auto& rs, auto& c, auto& s) { OutputD55(rs, c, s); }) });
        } else if (code == QLatin1String("D55d")) {
            m_ctx.skipped(code, QStringLiteral("the scales have no deletion record for these articles"));
            continue;
        } else if (code == QLatin1String("D14") || code == QLatin1String("D14u")) {
            steps.append({ code == QLatin1String("D14u")
                    ? QStringLiteral("select * from D14 where update=1 order by  +F1")
                    : Standard(QStringLiteral("D14")),
                Make([](auto& rs, auto& c, auto& s) { OutputD14(rs, c, s); }) });
        } else if (code == QLatin1String("D20")) {
            logos = true;
        } else if (code == QLatin1String("D45")) {
            if (!lbs) {
                sink.addRecord(OutputS01(m_ctx));
            }
            steps.append({ Standard(code), Make([](auto& rs, auto& c, auto& s) { OutputD45(rs, c, s); }) });
        } else if (code == QLatin1String("WAG")) {
            steps.append({ QStringLiteral("select * from W500 where F1=1"),
                Make([](auto& rs, auto& c, auto& s) { OutputWAG(rs, c, s); }) });
        } else if (code == QLatin1String("D25")) {
            steps.append({ QStringLiteral("select * from D25 order by  +F1, +F2"),
                Make([](auto& rs, auto& c, auto& s) { OutputD25(rs, c, s); }) });
        } else {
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
            const auto it = kTables.constFind(code);
            if (it == kTables.constEnd()) {
                m_ctx.skipped(code, QStringLiteral("is no action code this job knows"));
                continue;
            }
            steps.append({ Standard(code), *it });
        }

        const qint64 position = file.pos();
        const int recordsBefore = sink.records();
        const auto countsBefore = sink.counts();
        try {
            if (logos) {
                OutputD20(m_ctx, sink);
            }
            for (const Step& step : std::as_const(steps)) {
                auto rs = m_data.openRecordset(step.query, datastore::RecordsetType::Snapshot);
                if (rs->eof()) {
                    continue; // the builder runs only on rows
                }
                step.builder(*rs, m_ctx, sink);
            }
            if (sink.records() == recordsBefore) {
                m_ctx.skipped(code, QStringLiteral("nothing to write"));
            }
        } catch (const datastore::DbException& e) {
            sink.rollBack(position, recordsBefore, countsBefore);
            m_ctx.error(code, e.description());
        }
    }

    result.records = sink.records();
    result.countsByCode = sink.counts();
    if (sink.failed() || !file.commit()) {
        m_ctx.error(QStringLiteral("export"),
            QStringLiteral("%1 could not be written: %2").arg(path, file.errorString()));
        return result;
    }
    result.file = path;
    result.completed = true;
    m_completed = true;
    return result;
}

bool TransferJob::ClearChangeFlags()
{
    if (!m_completed) {
        return false;
    }
    bool ok = true;
    if (m_sentArticles) {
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
    // builder wrote records of it.
    const QList<QVariant> refusedKeys = m_ctx.refusedKeys(Tabelle);
    const bool refused = !refusedKeys.isEmpty();
    QList<QVariant> written;
    for (const QVariant& key : m_ctx.writtenKeys(Tabelle)) {
        if (!key.isNull() && !refusedKeys.contains(key)) {
            written.append(key);
        }
    }
    try {
        datastore::Transaction transaction(m_data);
        if (!refused) {
            auto upd = m_data.openRecordset(QStringLiteral("select * from UPD where  F1=?"),
                datastore::RecordsetType::Dynaset, { Tabelle });
            if (!upd->eof()) {
                upd->edit();
                upd->setValue(QStringLiteral("F2"), 0);
                upd->update();
            }
        }
        constexpr int kBatch = 500;
        for (int i = 0; i < written.size(); i += kBatch) {
            const QList<QVariant> batch = written.mid(i, kBatch);
            QStringList marks;
            marks.reserve(batch.size());
            for (int k = 0; k < batch.size(); ++k) {
                marks << QStringLiteral("?");
            }
            m_data.execute(QStringLiteral("update ") + Tabelle
                    + QStringLiteral(" set [Update]=0 where [Update]=1 and F1 in (")
                    + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                batch);
        }
        transaction.commit();
    } catch (const datastore::DbException& e) {
        m_ctx.error(Tabelle, QStringLiteral("change flags not cleared: ") + e.description());
        return false;
    }
    return true;
}

} // namespace kavrel::transfer
