/*
 * Builds the article sales report. PrepareReportDatabase opens the workstation's temporary
 * database, seeding it from the program folder when needed, and creates table P01. FillP01 then
 * sums sales items per article over a period into P01, and both the CSV writer and the PDF path
 * read P01 back, so P01 must be filled before either output is made. Article names and units come
 * from table D05 of the data database when present. Both outputs write through QSaveFile, so a
 * failed run leaves an earlier file at the path untouched.
 */
#include "reports/ArticleReport.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "reports/Csv.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrel::reports {

using datastore::Database;
using datastore::DbException;
using datastore::RecordsetType;

namespace {

    // Rounds to `decimals` places; a sum of returns that cancels its sales gives 0, never -0.
    double roundTo(double value, int decimals)
    {
        // E.g. roundTo(2.3456, 3): 2345.6 rounds to 2346, giving 2.346; adding 0.0 turns a -0.0
        // result into +0.0.
        const double scale = std::pow(10.0, decimals);
        return std::round(value * scale) / scale + 0.0;
    }

    struct ArticleInfo
    {
        QString name;
        QString unit;
    };

    QHash<qint64, ArticleInfo> readArticles(Database& data)
    {
        QHash<qint64, ArticleInfo> articles;
        // Without D05 the map stays empty, and every article then gets an empty name and unit.
        if (!data.hasTable(QStringLiteral("D05"))) {
            return articles;
        }
        auto rs
            = data.openRecordset(QStringLiteral("select F1, F2, F3, F5 from D05"), RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            ArticleInfo info;
            // The name joins F2 and F3 with one blank, so an empty F3 leaves a trailing blank.
            info.name = rs->value(1).toString() + u' ' + rs->value(2).toString();
            const QVariant type = rs->value(3);
            if (!type.isNull()) {
                const int t = type.toInt();
                // F5 of 0 gives kg, 1 or 3 give Stck, any other number an empty unit; a null F5
                // also leaves the unit empty.
                info.unit = t == 0       ? QStringLiteral("kg")
                    : (t == 1 || t == 3) ? QStringLiteral("Stck")
                                         : QString();
            }
            // A repeated F1 keeps the row read last, since insert replaces an existing entry.
            articles.insert(rs->value(0).toLongLong(), info);
        }
        return articles;
    }

    const QList<QPair<const char*, int>>& codeTexts()
    {
        // Report codes with the text number ReportCaption puts before the title; an unlisted code
        // gets the bare title.
        static const QList<QPair<const char*, int>> table { { "P01", 3161 }, { "P02", 3163 }, { "P03", 3164 },
            { "P04", 3165 } };
        return table;
    }

} // namespace

bool PrepareReportDatabase(shell::AppState& state, QString* problem)
{
    auto& temp = state.dbs.temp;
    // Only an unopened temp database is located and seeded; an open one is used as it is.
    if (!temp.open) {
        if (temp.path.isEmpty()) {
            temp.path = shell::WorkstationFolder(state) + QStringLiteral("kavrtemp.db");
        }
        if (!QFileInfo::exists(temp.path)) {
            const QString source = QDir(state.programPath).filePath(QStringLiteral("kavrtemp.db"));
            QDir().mkpath(QFileInfo(temp.path).path());
            // Without the template, or when the copy fails, the template's path is handed back as
            // the problem.
            if (!QFileInfo::exists(source) || !QFile::copy(source, temp.path)) {
                if (problem) {
                    *problem = source;
                }
                return false;
            }
            // QFile::copy carries over the template's permissions, which may be read-only in an
            // installed program, so the owner gets write permission before opening.
            QFile::setPermissions(temp.path, QFile::permissions(temp.path) | QFileDevice::WriteOwner);
        }
        temp.openWith();
    }
    // Created only when missing; the six columns are in the order FillP01 inserts and the readers
    // index by position.
    if (!temp->hasTable(QStringLiteral("P01"))) {
        using datastore::ColumnType;
        const auto column = [](const char* name, ColumnType type, int size = 0) {
            datastore::ColumnDef def;
            def.name = QString::fromLatin1(name);
            def.type = type;
            def.size = size;
            return def;
        };
        temp->createTable(QStringLiteral("P01"),
            { column("ArtNo", ColumnType::Long), column("ArtName", ColumnType::Text, 101),
                column("Unit", ColumnType::Text, 10), column("Weight", ColumnType::Double),
                column("Amount", ColumnType::Currency), column("Anzahl", ColumnType::Long) });
    }
    return true;
}

ArticleReportSummary FillP01(Database& sales, Database& temp, Database* data, const Period& period,
    ArticleSort sort, const std::function<void(int, int)>& progress)
{
    ArticleReportSummary summary;
    // Without a data database every row gets an empty name and unit.
    const QHash<qint64, ArticleInfo> articles = data ? readArticles(*data) : QHash<qint64, ArticleInfo>();
    // Sales are selected by their dates; the stored year and week columns follow a
    // week rule of their own.
    const QString sql
        = QStringLiteral("select ArtNo, sum(Weight) as wtotal, sum(Amount) as atotal, "
                         "count(Pos) as anz from ITEMS where Date >= ? and Date <= ? group by ArtNo")
        + QStringLiteral(" order by +ArtNo");
    // Both ends of the period are inclusive.
    auto rs = sales.openRecordset(sql, RecordsetType::Snapshot, { period.from, period.to });
    struct Sum
    {
        qint64 article;
        double weight;
        double amount;
        qint64 lines;
    };
    std::vector<Sum> sums;
    for (; !rs->eof(); rs->moveNext()) {
        // Each article's sums are rounded before sorting and totalling, so totals add the values
        // as they are stored.
        sums.push_back({ rs->value(0).toLongLong(), roundTo(rs->value(1).toDouble(), 3),
            roundTo(rs->value(2).toDouble(), 2), rs->value(3).toLongLong() });
    }
    rs->close();
    // Otherwise rows keep the ArtNo order of the query.
    if (sort == ArticleSort::Amount) {
        // By the amounts as printed: sums of the same cents are a tie, kept in article order
        // (a float sum of 51.70 may lie a hair below another one).
        std::stable_sort(sums.begin(), sums.end(), [](const Sum& a, const Sum& b) {
            // Comparing whole cents makes 51.6999999 and 51.70 both 5170, a tie that stable_sort
            // leaves in article order; larger amounts come first.
            return std::llround(a.amount * 100) > std::llround(b.amount * 100);
        });
    }

    // Clearing and refilling P01 share one transaction, committed only after the last insert.
    datastore::Transaction tx(temp);
    temp.execute(QStringLiteral("delete * from P01"));
    auto insert = temp.prepare(QStringLiteral("insert into P01 values (?, ?, ?, ?, ?, ?)"));
    const int total = int(sums.size());
    for (const Sum& sum : sums) {
        const qint64 article = sum.article;
        const double weight = sum.weight;
        const double amount = sum.amount;
        const qint64 lines = sum.lines;
        // value() gives an empty ArticleInfo for an article missing from D05.
        const ArticleInfo info = articles.value(article);
        insert->execute({ article, info.name, info.unit, weight, amount, lines });
        ++summary.rows;
        summary.lines += lines;
        summary.weight += weight;
        summary.amount += amount;
        // Progress every 256 rows: e.g. 600 rows report at 256 and 512, and the final call reports
        // 600 of 600.
        if (progress && (summary.rows % 256 == 0)) {
            progress(summary.rows, total);
        }
    }
    tx.commit();
    if (progress) {
        // With no rows this still reports once, as 0 of 0.
        progress(summary.rows, summary.rows);
    }
    // Rounded again because adding already rounded doubles can leave float noise in the last
    // places.
    summary.weight = roundTo(summary.weight, 3);
    summary.amount = roundTo(summary.amount, 2);
    return summary;
}

bool WriteArticleCsv(Database& temp, const QString& path, QChar decimal, QString* problem)
{
    const auto fail = [&](const QString& why) {
        if (problem) {
            *problem
                = shell::GetResText(4778).arg(QDir::toNativeSeparators(path)) + QStringLiteral(": ") + why;
        }
        return false;
    };
    const QChar sep = CsvSeparator(decimal);
    QString text;
    QStringList headings;
    // One heading per P01 column, in column order.
    for (const int n : { 3715, 1563, 3729, 3716, 3718, 3725 }) {
        headings.append(CsvText(shell::GetResText(n).trimmed(), sep));
    }
    text += CsvLine(headings, sep);
    double weight = 0;
    double amount = 0;
    qint64 count = 0;
    try {
        auto rs = temp.openRecordset(QStringLiteral("select * from P01"), RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            // Totals are taken from the rows as read, by position: 3 weight, 4 amount, 5 line
            // count.
            weight += rs->value(3).toDouble();
            amount += rs->value(4).toDouble();
            count += rs->value(5).toLongLong();
            text += CsvLine(
                { CsvValue(rs->value(0).toLongLong(), decimal, sep), CsvText(rs->value(1).toString(), sep),
                    CsvText(rs->value(2).toString(), sep), CsvValue(rs->value(3).toDouble(), decimal, sep, 3),
                    CsvValue(rs->value(4).toDouble(), decimal, sep, 2),
                    CsvValue(rs->value(5).toLongLong(), decimal, sep) },
                sep);
        }
    } catch (const DbException& e) {
        // A database error returns before anything is written, so the target file stays as it was.
        return fail(e.description());
    }
    // The total line leaves the article number and unit empty and writes the count as a plain
    // number.
    text += CsvLine({ QString(), CsvText(shell::GetResText(3951), sep), QString(),
                        CsvValue(roundTo(weight, 3), decimal, sep, 3),
                        CsvValue(roundTo(amount, 2), decimal, sep, 2), QString::number(count) },
        sep);
    // QSaveFile writes into a temporary file and replaces path only on commit, so a failure keeps
    // any earlier file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(file.errorString());
    }
    file.write("\xEF\xBB\xBF");
    file.write(text.toUtf8());
    if (!file.commit()) {
        return fail(file.errorString());
    }
    return true;
}

QString ReportOutputFolder(const shell::AppState& state)
{
    const QString folder = QDir(state.programPath).filePath(QStringLiteral("Reports"));
    // Falls back to the home folder when there is no program path or Reports cannot be created or
    // written.
    if (!state.programPath.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isWritable()) {
        return folder;
    }
    return QDir::homePath();
}

QString ReportCaption(const QString& code, const QString& title)
{
    for (const auto& [c, text] : codeTexts()) {
        if (code == QLatin1String(c)) {
            // E.g. code P02 with title "Week 5" gives "[P02] ", then text 3163, a blank and "Week
            // 5".
            return QStringLiteral("[") + code + QStringLiteral("] ") + shell::GetResText(text) + u' ' + title;
        }
    }
    return title;
}

ReportRunResult PrintArticleReport(shell::AppState& state, const QString& request, ReportPageTarget& target,
    const std::function<void(QPainter&, const QSizeF&)>& appendix)
{
    ReportRunResult result;
    // The request is split at ";": field 1 is the report code, 2 the title, 3 the article for the
    // picker block; a non-numeric article reads as 0.
    const QString code = shell::GetField(request, QStringLiteral(";"), 1);
    const QString title = shell::GetField(request, QStringLiteral(";"), 2);
    const qint64 article = shell::GetField(request, QStringLiteral(";"), 3).toLongLong();
    const QString type = ReportTypeFor(code);
    try {
        Database* sys = state.dbs.sys.get();
        std::optional<ReportLayout> layout;
        // A missing sys database, a code with no report type and a layout ReadReportLayout cannot
        // give all end in the same problem text.
        if (sys && !type.isEmpty()) {
            layout = ReadReportLayout(*sys, type, 1);
        }
        if (!layout) {
            result.problem = shell::GetResText(4777).arg(code);
            return result;
        }
        Database* temp = state.dbs.temp.get();
        // The temp database must have been opened, by PrepareReportDatabase for instance, before
        // printing.
        if (!temp) {
            result.problem = shell::GetResText(4782).arg(state.dbs.temp.path);
            return result;
        }
        ReportContext ctx;
        ctx.caption = ReportCaption(code, title);
        ctx.copyName = shell::GetResText(1356);
        ctx.appendix = appendix;
        ctx.decimal = state.locale.decimalChar;
        // An empty short date format keeps the context's own default.
        if (!state.locale.shortDateFormat.isEmpty()) {
            ctx.dateFormat = state.locale.shortDateFormat;
        }
        if (Database* data = state.dbs.data.get(); data && data->hasTable(QStringLiteral("D05"))) {
            // The picker block is loaded only when D05 exists in the data database.
            ctx.pickerBlock = LoadPicker(*data, article);
        }
        // The count lets the engine number the pages ("of m") without reading the rows twice.
        const int count = temp->scalar(QStringLiteral("select count(*) from P01")).toInt();
        RecordsetRows rows(
            temp->openRecordset(QStringLiteral("select * from P01"), RecordsetType::Snapshot), count);
        ReportEngine engine(std::move(*layout), ctx);
        return engine.run(target, &rows);
    } catch (const DbException& e) {
        target.abort();
        result.problem = shell::GetResText(4782).arg(e.description());
        return result;
    }
}

ReportRunResult WriteArticleReportPdf(shell::AppState& state, const QString& request, const QString& path,
    const std::function<bool(int)>& onPage, const std::function<void(QPainter&, const QSizeF&)>& appendix)
{
    // The PDF stays in a temporary file until commit.
    QSaveFile file(path);
    ReportRunResult result;
    if (!file.open(QIODevice::WriteOnly)) {
        result.problem = shell::GetResText(4778).arg(QDir::toNativeSeparators(path));
        return result;
    }
    {
        // The writer and the target live in this block, so both are gone before the file is
        // committed or cancelled.
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("KAVREL"));
        writer.setTitle(ReportCaption(shell::GetField(request, QStringLiteral(";"), 1),
            shell::GetField(request, QStringLiteral(";"), 2)));
        PagedDeviceTarget target(writer, QDir::toNativeSeparators(path));
        target.onPage = onPage;
        result = PrintArticleReport(state, request, target, appendix);
    }
    // A failed run discards the temporary file, leaving whatever was at path before.
    if (!result.ok) {
        file.cancelWriting();
        return result;
    }
    // The report itself succeeded, but a failed commit still turns the result into a failure with
    // the same problem text as a failed open.
    if (!file.commit()) {
        result.ok = false;
        result.problem = shell::GetResText(4778).arg(QDir::toNativeSeparators(path));
    }
    return result;
}

} // namespace kavrel::reports
