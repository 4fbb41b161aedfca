/*
 * Tests the report engine's value formatting, line wrapping, page arithmetic and full runs against
 * a recording target, with no database. ListRows produces a set number of rows whose only changing
 * field is a rising article number. CountingTarget counts the pages it is asked to begin, or
 * refuses every one when told to. layout builds a P01 layout whose rows start at 2000 and whose
 * row spacing and bottom come from the test, so rows per page and page counts follow from plain
 * division. initTestCase makes an AppState current once, before any engine call.
 */
#include "reports/ReportEngine.h"
#include "reports/ReportEngineLayout.h"
#include "reports/ReportEngineValues.h"
#include "shell/AppState.h"

#include <QPainter>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::reports;

namespace {

class ListRows : public ReportRows
{
public:
    explicit ListRows(int count)
        : m_count(count)
    {
    }
    QStringList columns() const override
    {
        return { QStringLiteral("ArtNo"), QStringLiteral("ArtName"), QStringLiteral("Unit"),
            QStringLiteral("Weight"), QStringLiteral("Amount"), QStringLiteral("Anzahl") };
    }
    bool next(QVariantList& values) override
    {
        if (m_done >= m_count) {
            return false;
        }
        ++m_done;
        // Values follow the order of columns(), and the first row has ArtNo 1. Every row carries
        // Weight 0.05, Amount 0.1 and Anzahl 2, so totals over n rows are 0.05n, 0.1n and 2n.
        values = { m_done, QStringLiteral("Article %1").arg(m_done), QStringLiteral("kg"), 0.05, 0.1, 2 };
        return true;
    }

private:
    int m_count;
    int m_done = 0;
};

/// Counts what reaches the device: pages and the texts drawn on each.
class CountingTarget : public RecordedPagesTarget
{
public:
    // When set, beginPage returns null before counting, so begun stays 0 and no page is recorded.
    bool refuseStart = false;
    int begun = 0;
    QPainter* beginPage(int page, const QSizeF& size) override
    {
        if (refuseStart) {
            return nullptr;
        }
        ++begun;
        // The base class records the page, which is what pageCount() reports.
        return RecordedPagesTarget::beginPage(page, size);
    }
};

// Every item uses Arial at size 9; a defaults to 0.
ReportItem item(const char* keyword, int x, int y, int a = 0)
{
    ReportItem i;
    i.keyword = QString::fromLatin1(keyword);
    i.x = x;
    i.y = y;
    i.a = a;
    i.fontName = QStringLiteral("Arial");
    i.fontSize = 9;
    return i;
}

/// The shipped layout's shape: header at 700, headings at 2000, rows 280 apart down to 15500.
ReportLayout layout(int space, int bottom, bool footer = true)
{
    ReportLayout l;
    l.type = QStringLiteral("P01");
    l.top = { 700, 1500, 2000, 2300, 15900, bottom, 0, 0, 0 };
    l.print = { true, false, true };
    l.printContinued = { true, false, true };
    l.printRows = true;
    l.printFooter = footer;
    l.printFooterContinued = footer;
    l.rowSpace = space;
    l.bottom = bottom;
    l.sections[0] = { item("REPORTNAME", 0, 300), item("LINE", 0, 450) };
    l.sections[2] = { item("TEXT", 0, 0) };
    l.sections[3] = { item("PDATA", 0, 0, 0), item("PDATA", 1300, 0, 1) };
    l.sections[4] = { item("SEITE", 9700, 250) };
    return l;
}

} // namespace

class TestReportEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void renderValue_data();
    void renderValue();
    void dateFormats_data();
    void dateFormats();
    void wrapPieces_data();
    void wrapPieces();
    void pageBreaks_data();
    void pageBreaks();
    void refusedLayouts_data();
    void refusedLayouts();
    void deviceThatCannotStart();
    void totalsAccumulateInDouble();

private:
    shell::AppState m_state;
};

void TestReportEngine::initTestCase()
{
    m_state.makeCurrent();
}

void TestReportEngine::renderValue_data()
{
    QTest::addColumn<int>("ftyp");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("expected");

    const QString dot = QStringLiteral(".");
    // A zero number draws nothing at all, not "0.00"; the same holds for the euro kind below.
    QTest::newRow("number zero draws nothing") << 0 << QVariant(0.0) << "0.00" << 10 << dot << "";
    QTest::newRow("number") << 0 << QVariant(12.5) << "0.00" << 10 << dot << "12.50";
    QTest::newRow("leading zeros") << 0 << QVariant(42) << "000000" << 6 << dot << "000042";
    QTest::newRow("grams half away from zero") << 0 << QVariant(1.2345) << "0.000" << 10 << dot << "1.235";
    QTest::newRow("grouping") << 0 << QVariant(1234567.891) << "#,##0.00" << 12 << dot << "1,234,567.89";
    QTest::newRow("grouping decimal comma") << 0 << QVariant(1234.5) << "#,##0.00" << 12 << ","
                                            << "1.234,50";
    // -0.001 rounds to zero and prints without a minus sign.
    QTest::newRow("tiny negative is no -0.00") << 0 << QVariant(-0.001) << "0.00" << 10 << dot << "0.00";
    QTest::newRow("negative") << 0 << QVariant(-3.456) << "0.00" << 10 << dot << "-3.46";
    QTest::newRow("no format") << 0 << QVariant(2.5) << "" << 10 << dot << "2.5";
    QTest::newRow("optional digits") << 0 << QVariant(2.5) << "0.##" << 10 << dot << "2.5";
    // Kind 70 negates the value and adds a percent sign, so 5 prints as -5.0%.
    QTest::newRow("percent 70") << 70 << QVariant(5) << "0.0" << 6 << dot << "-5.0%";
    QTest::newRow("euro 11") << 11 << QVariant(3.5) << "0.00" << 8 << dot << "3.50 €";
    QTest::newRow("euro 11 zero") << 11 << QVariant(0) << "0.00" << 8 << dot << "";
    QTest::newRow("kilogram 18") << 18 << QVariant(0.75) << "0.000" << 8 << dot << "0.750 kg";
    QTest::newRow("plain 1") << 1 << QVariant(QStringLiteral("Salami")) << "" << 0 << dot << "Salami";
    QTest::newRow("plain 1 null") << 1 << QVariant() << "" << 0 << dot << "";
    // Kind 2 takes the text up to the first line break and cuts it to the width: "Salami" at width
    // 4 becomes "Sala". Width 0 means no cut.
    QTest::newRow("first line 2") << 2 << QVariant(QStringLiteral("Salami\r\nluftgetrocknet")) << "" << 4
                                  << dot << "Sala";
    QTest::newRow("first line 2 width 0")
        << 2 << QVariant(QStringLiteral("Salami\rx")) << "" << 0 << dot << "Salami";
    // A kind the renderer does not handle draws nothing.
    QTest::newRow("unknown kind") << 5 << QVariant(7) << "0" << 0 << dot << "";
}

void TestReportEngine::renderValue()
{
    QFETCH(int, ftyp);
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(QString, decimal);
    QFETCH(QString, expected);
    QCOMPARE(RenderValue(ftyp, value, format, width, decimal.at(0)), expected);
}

void TestReportEngine::dateFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("weekday and month names") << "dddd, d. mmmm yyyy"
                                             << "Montag, 14. Dezember 2026";
    QTest::newRow("short names") << "ddd dd. mmm yy"
                                 << "Mo. 14. Dez. 26";
    QTest::newRow("numbers") << "dd.mm.yyyy"
                             << "14.12.2026";
    // "mm" right after "hh" is read as minutes, and a date carries no time, so the result is
    // 00:00.
    QTest::newRow("minutes after hours") << "hh:mm"
                                         << "00:00";
}

void TestReportEngine::dateFormats()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    // The German default gives the month and weekday names. It is restored before QCOMPARE,
    // because a failing compare returns at once and would otherwise leave the default set for
    // later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = FormatValue(QDate(2026, 12, 14), format, QLatin1Char(','));
    QLocale::setDefault(before);
    QCOMPARE(text, expected);
}

void TestReportEngine::wrapPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("fits") << "Salami" << 10 << QStringList { "Salami" };
    // Each piece keeps the blank it was cut at.
    QTest::newRow("at blanks") << "abc def ghi" << 4 << QStringList { "abc ", "def ", "ghi" };
    QTest::newRow("line breaks removed") << "ab\r\ncd" << 10 << QStringList { "abcd" };
    // TakeLine cuts nothing at width 0: the loop must end instead of spinning.
    QTest::newRow("width 0 ends") << "Salami" << 0 << QStringList {};
    QTest::newRow("negative width ends") << "Salami" << -3 << QStringList {};
}

void TestReportEngine::wrapPieces()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, pieces);
    QCOMPARE(WrapPieces(text, width), pieces);
}

void TestReportEngine::pageBreaks_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("space");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("perPage");
    QTest::addColumn<int>("pages");
    // The rows start at s2top 2000 (the headings' last item); (15500 - 2000) / 280 = 48.
    QTest::newRow("no rows") << 0 << 280 << 15500 << 48 << 1;
    QTest::newRow("one row") << 1 << 280 << 15500 << 48 << 1;
    QTest::newRow("exactly one page") << 48 << 280 << 15500 << 48 << 1;
    QTest::newRow("one more") << 49 << 280 << 15500 << 48 << 2;
    QTest::newRow("three pages") << 130 << 280 << 15500 << 48 << 3;
    // (12000 - 2000) / 1000 = 10 exactly, so a row ending right on the bottom still counts on the
    // page and 10 rows fit on one.
    QTest::newRow("row ends on the bottom") << 10 << 1000 << 12000 << 10 << 1;
    QTest::newRow("row would pass the bottom") << 11 << 1000 << 12000 << 10 << 2;
    // 100000 / 48 = 2083.3, which rounds up to 2084 pages.
    QTest::newRow("2000 pages") << 100000 << 280 << 15500 << 48 << 2084;
}

void TestReportEngine::pageBreaks()
{
    QFETCH(int, rows);
    QFETCH(int, space);
    QFETCH(int, bottom);
    QFETCH(int, perPage);
    QFETCH(int, pages);
    const ReportLayout l = layout(space, bottom);
    QCOMPARE(TopSectionsEndY(l, true), 2000);
    // (15500 - 2000) / 280 = 48.2, truncated to 48 rows per page.
    QCOMPARE(RowsOnPage(TopSectionsEndY(l, true), space, bottom), perPage);
    // Even zero rows give one page.
    QCOMPARE(PageCount(l, rows), pages);
    if (rows > 5000) {
        return; // the arithmetic alone; the engine's run of this size is measured in bench/
    }
    CountingTarget target;
    ListRows data(rows);
    ReportEngine engine(l, ReportContext {});
    const ReportRunResult result = engine.run(target, &data);
    QVERIFY2(result.ok, qPrintable(result.problem));
    QCOMPARE(result.pages, pages);
    QCOMPARE(result.rows, rows);
    QCOMPARE(target.pageCount(), pages);
}

void TestReportEngine::refusedLayouts_data()
{
    QTest::addColumn<int>("space");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("spacing 0") << 0 << 15500 << "0";
    QTest::newRow("negative spacing") << -280 << 15500 << "-280";
    // The first row would end at 2000 + 280 = 2280, past the bottom of 2100, and the problem text
    // names that 2280.
    QTest::newRow("first row below the footer") << 280 << 2100 << "2280";
}

void TestReportEngine::refusedLayouts()
{
    QFETCH(int, space);
    QFETCH(int, bottom);
    QFETCH(QString, mentions);
    const ReportLayout l = layout(space, bottom);
    QVERIFY(!CheckLayout(l).isEmpty());
    CountingTarget target;
    ListRows data(10);
    const ReportRunResult result = ReportEngine(l, ReportContext {}).run(target, &data);
    QVERIFY(!result.ok);
    QVERIFY2(result.problem.contains(mentions), qPrintable(result.problem));
    QCOMPARE(target.begun, 0); // nothing was sent
    // A layout that prints no rows has nothing to refuse.
    ReportLayout headersOnly = l;
    // The same bad spacing passes the check once rows are not printed.
    headersOnly.printRows = false;
    QVERIFY(CheckLayout(headersOnly).isEmpty());
}

void TestReportEngine::deviceThatCannotStart()
{
    CountingTarget target;
    target.refuseStart = true;
    ListRows data(3);
    const ReportRunResult result = ReportEngine(layout(280, 15500), ReportContext {}).run(target, &data);
    QVERIFY(!result.ok);
    QVERIFY(!result.problem.isEmpty());
    // The run reports the one page it tried to begin, while the target recorded none.
    QCOMPARE(result.pages, 1);
    QCOMPARE(target.pageCount(), 0);
}

void TestReportEngine::totalsAccumulateInDouble()
{
    // 10,000 amounts of 0.10: a single-precision sum ends near 999.90, a double one at 1000.00.
    CountingTarget target;
    ListRows data(10000);
    ReportLayout l = layout(280, 15500);
    ReportEngine engine(l, ReportContext {});
    QVERIFY(engine.run(target, &data).ok);
    // 10000 × 0.1 = 1000, 10000 × 2 = 20000 and 10000 × 0.05 = 500, so each total has an exact
    // expected value.
    QCOMPARE(engine.totals().tot[0], 1000.0);
    QCOMPARE(engine.totals().tot[1], 20000.0);
    QCOMPARE(engine.totals().quantity, 500.0);
}

// QTEST_MAIN supplies the application object the painter-based targets draw with.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
