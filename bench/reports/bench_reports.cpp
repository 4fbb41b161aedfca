// The article report at size: 1,000,000 receipt lines of 10,000 articles.
//  - filling P01 against the plain "group by ArtNo" query over the same lines
//    (limit: 1.5 x the query + 0.1 s);
//  - the first preview page of a 100,000-row report against that of a one-page
//    report (limit: 300 ms at any length);
//  - a PDF of 100,000 rows against drawing the same texts straight onto a PDF
//    writer (limits: 30 s, 150 MB memory growth);
//  - the workbook of 100,000 rows against reading P01 alone (limit: 2 s).
// The indexes the sales queries need (Date, ArtNo, TicketNo) are created here.
// Run with QT_QPA_PLATFORM=offscreen, built as Release.

#include "datastore/Database.h"
#include "datastore/DatabaseCreation.h"
#include "datastore/Recordset.h"
#include "reports/ArticleReport.h"
#include "reports/ArticleReportWorkbook.h"
#include "reports/ReportEngine.h"
#include "shell/AppState.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

using namespace kavrel;
using datastore::Database;
using datastore::RecordsetType;

namespace {

// Each receipt takes five consecutive lines (TicketNo is i / 5 + 1), so 1,000,000 lines make
// 200,000 receipts.
constexpr int Lines = 1000000;
constexpr int Articles = 10000;
// P01 is refilled with this many rows for the preview, PDF and workbook figures, which replaces
// the per-article rows FillP01 wrote.
constexpr int ReportRows = 100000;

// Returns the kB figure of a /proc/self/status entry, or 0 if the file cannot be opened or no line
// starts with key. For "VmRSS:    123456 kB" the text after the key trims to "123456 kB", and its
// first blank-separated token gives 123456.
long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// Prints one table row with the measured figure, its reference and their ratio. The ratio is
// printed as 0 when the reference took no time, so a zero reference never divides.
void print(const char* what, double value, const char* reference, double refValue, const char* limit)
{
    std::printf("%-34s %9.3f s | %-34s %9.3f s | ratio %6.2f | %s\n", what, value, reference, refValue,
        refValue > 0 ? value / refValue : 0.0, limit);
}

// Takes nanoseconds so that sub-millisecond reference runs still give a usable ratio.
double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

// Every insert runs in one transaction through one prepared statement. The indexes are built only
// after the commit, so the million inserts do not also maintain three indexes.
void fillSales(Database& sales)
{
    datastore::Transaction tx(sales);
    auto insert = sales.prepare(QStringLiteral(
        "insert into ITEMS (TicketNo, Date, Pos, ArtNo, Weight, Amount) values (?, ?, ?, ?, ?, ?)"));
    const QDate first(2024, 1, 1);
    // For i = 7: TicketNo 2, Pos 3, Date 2024-01-08. Dates run over i % 366 days from 1 January,
    // and 2024 has 366 days, so every line falls inside the year that is queried later.
    for (int i = 0; i < Lines; ++i) {
        insert->execute({ i / 5 + 1, first.addDays(i % 366), i % 5 + 1, (i * 7919) % Articles + 1,
            0.001 * (i % 997), 0.01 * (i % 4999) });
    }
    tx.commit();
    sales.execute(QStringLiteral("create index ITEMS_Date on ITEMS (Date)"));
    sales.execute(QStringLiteral("create index ITEMS_ArtNo on ITEMS (ArtNo)"));
    sales.execute(QStringLiteral("create index ITEMS_TicketNo on ITEMS (TicketNo)"));
}

// Creates D05 itself, with only the four columns written here, and gives article a the name
// "Artikel a" and F5 = a % 2.
void fillArticles(Database& data)
{
    datastore::Transaction tx(data);
    data.execute(QStringLiteral("create table D05 (F1 integer, F2 text, F3 text, F5 integer)"));
    auto insert = data.prepare(QStringLiteral("insert into D05 values (?, ?, ?, ?)"));
    for (int a = 1; a <= Articles; ++a) {
        insert->execute({ a, QStringLiteral("Artikel %1").arg(a), QStringLiteral("Sorte"), a % 2 });
    }
    tx.commit();
}

// The delete empties P01 first, so each call leaves exactly rows rows. This is what lets the
// one-page and the 100,000-row reports be measured one after the other on the same table.
void fillReportRows(Database& temp, int rows)
{
    datastore::Transaction tx(temp);
    temp.execute(QStringLiteral("delete * from P01"));
    auto insert = temp.prepare(QStringLiteral("insert into P01 values (?, ?, ?, ?, ?, ?)"));
    for (int r = 1; r <= rows; ++r) {
        insert->execute({ r, QStringLiteral("Artikel %1 Sorte").arg(r), QStringLiteral("kg"), 0.125 * (r % 50),
            1.25 * (r % 400), r % 30 + 1 });
    }
    tx.commit();
}

// Returns the seconds from the report's start until the target reports page 1, or 0 if page 1 is
// never reported.
double firstPage(shell::AppState& state)
{
    reports::RecordedPagesTarget target;
    QElapsedTimer t;
    double first = 0;
    // The lambda captures t and first by reference, so it reads the timer that is started just
    // below, while PrintArticleReport is running.
    target.onPage = [&](int page) {
        if (page == 1) {
            first = seconds(t);
        }
        return false; // the preview has what it shows first; the rest is not timed here
    };
    t.start();
    // The period in this text is the year filled by fillSales.
    reports::PrintArticleReport(state, QStringLiteral("P01; 01.01.2024 - 31.12.2024;"), target);
    return first;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is set before QGuiApplication is constructed, because that is when Qt chooses
    // its platform plugin. An explicit setting from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // Every database file lives in this directory, which QTemporaryDir removes when main returns.
    QTemporaryDir dir;
    shell::AppState state;
    state.makeCurrent();
    state.programPath = dir.path();
    const QString salesPath = dir.filePath(QStringLiteral("kavrums.db"));
    datastore::CreateSalesDatabase(salesPath);
    state.dbs.sales.path = salesPath;
    state.dbs.sales.openWith();
    // The data database is assigned as an open handle. The sales and temp databases are instead
    // opened through their path with openWith.
    state.dbs.data.db = Database::create(dir.filePath(QStringLiteral("kavrdat.db")));
    state.dbs.data.open = true;
    state.dbs.temp.path = dir.filePath(QStringLiteral("kavrtemp.db"));
    // The handle returned by create is dropped at once, so only the new file remains, and that
    // file is then opened through the state.
    Database::create(state.dbs.temp.path).reset();
    state.dbs.temp.openWith();
    // Runs once the temp database is open and before anything is written to P01.
    reports::PrepareReportDatabase(state);

    // The shipped layout of P01 (portrait, rows 280 twips apart from 2000 to 15500).
    state.dbs.sys.db = Database::create(dir.filePath(QStringLiteral("kavrsys.db")));
    // The reports table row gives the P01 layout: left edges of 700 for every section and s3space
    // 280 as the row pitch.
    state.dbs.sys.open = true;
    Database& sys = *state.dbs.sys;
    sys.execute(QStringLiteral("create table reports (Typ text, nr integer, Orientation integer, posprinter integer, "
                               "s0left integer, s2left integer, s3left integer, s4left integer, s0top integer, "
                               "s2top integer, s3top integer, s4top integer, s5top integer, s0print integer, "
                               "s2print integer, s0printc integer, s2printc integer, s3print integer, s4print integer, "
                               "s4printc integer, s3space integer)"));
    sys.execute(QStringLiteral("insert into reports values ('P01', 1, 1, 0, 700, 700, 700, 700, 700, 2000, 2300, 15900, "
                               "15500, -1, -1, -1, -1, -1, -1, -1, 280)"));
    sys.execute(QStringLiteral("create table reportfelder (type text, nr integer, sektion integer, sort integer, "
                               "FName text, FTyp integer, FLength integer, fformat text, X integer, Y integer, "
                               "fx integer, Fy integer, Text text, BukFlag integer, FontName text, Fontsize integer, "
                               "Bold integer, Italic integer, Color integer)"));
    const QStringList items {
        "0,1,'REPORTNAME',0,0,'',0,300,0,0,'',0,'Arial',14,-1", "0,2,'PDATUM',0,0,'',8600,300,0,0,'',0,'Arial',9,0",
        "0,3,'LINE',0,0,'',0,450,11200,0,'',0,'Arial',1,0", "2,1,'TEXT',0,0,'',0,0,0,0,'3715',0,'Arial',9,-1",
        "2,2,'TEXT',0,0,'',1300,0,0,0,'1563',0,'Arial',9,-1", "2,7,'LINEX',0,0,'',0,0,11200,0,'',0,'Arial',1,0",
        "3,1,'PDATA;0',0,6,'000000',0,0,0,0,'',0,'Arial',9,0", "3,2,'PDATA;1',2,40,'',1300,0,0,0,'',0,'Arial',9,0",
        "3,3,'PDATA;2',1,0,'',5300,0,0,0,'',0,'Arial',9,0", "3,4,'PDATA;3',0,10,'0.000',6300,0,0,0,'',0,'Arial',9,0",
        "3,5,'PDATA;4',0,10,'0.00',8100,0,0,0,'',0,'Arial',9,0", "3,6,'PDATA;5',0,6,'0',9700,0,0,0,'',0,'Arial',9,0",
        "4,1,'LINE',0,0,'',0,0,11200,0,'',0,'Arial',1,0", "4,2,'SEITE',0,0,'0',9700,250,0,0,'3730',0,'Arial',9,0",
    };
    for (const QString& i : items) {
        sys.execute(QStringLiteral("insert into reportfelder values ('P01', 1, ") + i + QStringLiteral(", 0, 0)"));
    }
    sys.execute(QStringLiteral("create table wsheets (name text, MaxCol text, Orientation integer, LeftMargin integer, "
                               "RightMargin integer, TopMargin integer, BottomMargin integer, Fontsize integer, "
                               "FontBold integer, autosave integer, autoname text)"));
    sys.execute(QStringLiteral("insert into wsheets values ('P01', 'F', 1, 15, 15, 20, 15, 10, -1, 0, 'P01')"));
    sys.execute(QStringLiteral("create table wcells (name text, \"column\" integer, value integer, halign integer, "
                               "colWidth integer)"));
    // One wcells row for each of the six columns, matching MaxCol 'F', the sixth column letter.
    for (int c = 1; c <= 6; ++c) {
        sys.execute(QStringLiteral("insert into wcells values ('P01', ?, 3715, 1, 12)"), { c });
    }

    std::printf("preparing %d receipt lines of %d articles ...\n", Lines, Articles);
    fillSales(*state.dbs.sales);
    fillArticles(*state.dbs.data);

    // 1. P01 against the plain aggregate over the same lines (median of 3).
    const reports::Period year { QDate(2024, 1, 1), QDate(2024, 12, 31) };
    QList<double> queryTimes;
    QList<double> fillTimes;
    // Three runs; after sorting, element 1 is the median.
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        auto rs = state.dbs.sales->openRecordset(QStringLiteral("select ArtNo, sum(Weight), sum(Amount), count(Pos) "
                                                                "from ITEMS where Date >= ? and Date <= ? group by ArtNo"),
            RecordsetType::Snapshot, { year.from, year.to });
        // The column is summed so that every row is actually fetched, and the reference does not
        // stop at an unread cursor.
        double check = 0;
        for (; !rs->eof(); rs->moveNext()) {
            check += rs->value(2).toDouble();
        }
        queryTimes.append(seconds(t));
        t.restart();
        const reports::ArticleReportSummary s = reports::FillP01(*state.dbs.sales, *state.dbs.temp,
            state.dbs.data.get(), year, reports::ArticleSort::Number);
        fillTimes.append(seconds(t));
        // A row count other than one per article means the fill is wrong, so the run ends with
        // exit code 1 before any timing is printed.
        if (s.rows != Articles) {
            std::printf("unexpected P01 rows: %d\n", s.rows);
            return 1;
        }
    }
    std::sort(queryTimes.begin(), queryTimes.end());
    std::sort(fillTimes.begin(), fillTimes.end());
    const double query = queryTimes.at(1);
    const double fill = fillTimes.at(1);
    print("fill P01 (1,000,000 lines)", fill, "plain group by ArtNo", query, "limit 1.5 x reference + 0.1 s");
    // With a 0.400 s query the limit is 1.5 × 0.400 + 0.1 = 0.700 s. The limit only decides
    // between "ok" and "OVER" and does not change the exit code.
    std::printf("%-34s %9.3f s (limit %.3f s) %s\n", "  fill limit", fill, 1.5 * query + 0.1,
        fill <= 1.5 * query + 0.1 ? "ok" : "OVER");

    // 2. First preview page at any length.
    fillReportRows(*state.dbs.temp, 40);
    const double shortFirst = firstPage(state);
    fillReportRows(*state.dbs.temp, ReportRows);
    const double longFirst = firstPage(state);
    print("first preview page, 100,000 rows", longFirst, "first page, one-page report", shortFirst,
        "limit 0.300 s");

    // 3. PDF of 100,000 rows: time and memory growth.
    const long rssBefore = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    const reports::ReportRunResult pdf = reports::WriteArticleReportPdf(state,
        QStringLiteral("P01; 01.01.2024 - 31.12.2024;"), dir.filePath(QStringLiteral("report.pdf")));
    const double pdfTime = seconds(t);
    // VmHWM is the peak resident size, so subtracting the resident size from before the PDF gives
    // the highest growth reached while it was written.
    const long peakGrowth = statusKb("VmHWM:") - rssBefore;
    t.restart();
    {
        QPdfWriter writer(dir.filePath(QStringLiteral("plain.pdf")));
        QPainter p(&writer);
        // After scaling, one unit is one twip (1/1440 inch), the same unit as the report layout.
        // The 180-unit font is therefore 0.125 inch, which is 9 pt like the report's fields.
        p.scale(writer.logicalDpiX() / 1440.0, writer.logicalDpiY() / 1440.0);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(180);
        p.setFont(font);
        for (int r = 0; r < ReportRows; ++r) {
            // 48 rows per page, with a new page before rows 48, 96 and so on. Row 47 lands at y =
            // 2280 + 47 × 280 = 15440, and the six columns sit at x = 700 to 8700, 1600 apart.
            if (r > 0 && r % 48 == 0) {
                writer.newPage();
            }
            const double y = 2280 + (r % 48) * 280;
            for (int c = 0; c < 6; ++c) {
                p.drawText(QPointF(700 + c * 1600, y), QString::number(r * 6 + c));
            }
        }
    }
    const double plainPdf = seconds(t);
    print("PDF of 100,000 rows", pdfTime, "same texts straight to a PDF", plainPdf, "limit 30 s");
    std::printf("%-34s %d pages, memory growth %.1f MB (limit 150 MB)\n", "  PDF", pdf.pages, peakGrowth / 1024.0);

    // 4. Workbook of 100,000 rows.
    t.restart();
    // Reading every value of P01 as text is the reference for the workbook, which has to read the
    // same 100,000 × 6 values.
    auto rs = state.dbs.temp->openRecordset(QStringLiteral("select * from P01"), RecordsetType::Snapshot);
    double sum = 0;
    for (; !rs->eof(); rs->moveNext()) {
        for (int c = 0; c < 6; ++c) {
            sum += rs->value(c).toString().size();
        }
    }
    // The recordset is released before the timer is read and before the workbook opens P01 again.
    rs.reset();
    const double readOnly = seconds(t);
    t.restart();
    QString problem;
    const bool ok = reports::WriteArticleWorkbook(sys, *state.dbs.temp, QStringLiteral("P01"),
        QStringLiteral("P01"), dir.filePath(QStringLiteral("report.xlsx")), &problem);
    const double book = seconds(t);
    print("workbook of 100,000 rows", book, "reading P01 alone", readOnly, "limit 2 s");
    // Only a failed PDF or workbook gives exit code 1 here. The time and memory limits above are
    // only printed.
    if (!ok || !pdf.ok) {
        std::printf("failed: %s %s\n", qPrintable(problem), qPrintable(pdf.problem));
        return 1;
    }
    state.dbs.closeAll();
    return 0;
}
