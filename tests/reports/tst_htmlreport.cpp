/*
 * Checks the HTML report writer CreateReport, its tab-separated text list CreateReport1,
 * single-cell formatting by ReportCellHtml, the report settings kept in an ini file, and the
 * frmHTMLReport and frmReportSetup windows. Written pages are read back in two ways. ShapeOf
 * splits at the page-break marker and counts data rows and cells. TokenizeHtml and LayOutTables
 * read tags, attributes and cell alignment the way a browser's tokenizer and the style cascade
 * would. initTestCase replaces the window's page, document and PDF-file hooks with lambdas that
 * record into the test's members; init builds a new fixture and message hook for each test, and
 * job() fixes the clock so dates written into pages are known.
 */
#include "ReportFixture.h"

#include "datastore/RowCursor.h"
#include "platform/FileFaults.h"
#include "platform/IniFile.h"
#include "reports/HtmlReport.h"
#include "reports/ReceiptQuery.h"
#include "reports/gui/ReceiptWindows.h"
#include "reports/gui/frmHTMLReport.h"
#include "reports/gui/frmReportSetup.h"
#include "shell/Texts.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::reports;

namespace {

// The exact text written between two pages. ShapeOf splits on it, and articlePagesAndEscaping
// counts it.
const QString kBreak = QStringLiteral("<P STYLE=\"page-break-after: always\">-</P>");

/// The shape of a written page: per page its data rows, per row its cells.
struct PageShape
{
    // One entry per page, even when a page has no data table.
    QList<QList<int>> pages; // cells per data row, per page
    // Data rows summed over all pages.
    int rows() const
    {
        int n = 0;
        for (const auto& p : pages) {
            n += int(p.size());
        }
        return n;
    }
};

// On each page, the second TABLE is taken as the one holding the column heads and data. Its rows
// after TBODY are counted with their TD cells, so TH heads count as no cells. A page with fewer
// than two tables adds an empty list.
PageShape ShapeOf(const QString& html)
{
    PageShape shape;
    // Non-greedy, so each match stops at the first closing tag after its start.
    static const QRegularExpression table(
        QStringLiteral("<TABLE[^>]*>(.*?)</TABLE>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression row(
        QStringLiteral("<TR[^>]*>(.*?)</TR>"), QRegularExpression::DotMatchesEverythingOption);
    for (const QString& page : html.split(kBreak)) {
        // header table, then the table of the column head and the data rows
        QList<QString> tables;
        for (auto m = table.globalMatch(page); m.hasNext();) {
            tables.append(m.next().captured(1));
        }
        QList<int> rows;
        if (tables.size() >= 2) {
            // Takes the part after the first TBODY. It is empty when there is no TBODY, which
            // gives no rows.
            const QString body = tables.at(1).section(QStringLiteral("<TBODY>"), 1);
            for (auto m = row.globalMatch(body); m.hasNext();) {
                rows.append(int(m.next().captured(1).count(QStringLiteral("<TD"))));
            }
        }
        shape.pages.append(rows);
    }
    return shape;
}

/// An element start or end as an HTML tokenizer reads it: attribute names end only at
/// blanks, "/", ">" or "=", so a tag left open swallows whatever tags follow it.
struct HtmlTag
{
    QString name; // lower case
    bool end = false;
    QHash<QString, QString> attrs; // names in lower case
    QString text; // the text that follows, up to the next tag (raw text of TITLE and STYLE)
};

// Scans from each '<': a '/' marks an end tag, and the name runs to a blank, '/' or '>'.
// Attributes then follow until '>'. A quoted value runs to its matching quote even across '>', so
// an unclosed quote swallows the rest of the input; an unquoted value stops at a blank or '>'.
QList<HtmlTag> TokenizeHtml(const QString& html)
{
    QList<HtmlTag> tags;
    qsizetype i = 0;
    const qsizetype n = html.size();
    // Bounds-checked, so the loops below may test positions past the end.
    const auto blank = [&](qsizetype k) { return k < n && html.at(k).isSpace(); };
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0) {
            break;
        }
        i = lt + 1;
        HtmlTag tag;
        if (i < n && html.at(i) == u'/') {
            tag.end = true;
            ++i;
        }
        // Sequences such as '<!' or a lone '<' are not tags; scanning resumes just after them.
        if (i >= n || !html.at(i).isLetter()) {
            continue;
        }
        while (i < n && !html.at(i).isSpace() && html.at(i) != u'/' && html.at(i) != u'>') {
            tag.name += html.at(i++).toLower();
        }
        while (i < n && html.at(i) != u'>') {
            // Skips blanks and stray slashes between attributes, as in '<BR/>'.
            while (blank(i) || (i < n && html.at(i) == u'/')) {
                ++i;
            }
            QString name;
            // An '=' ends a name only once the name has a character, so '<A =b>' yields an
            // attribute named '=b'.
            while (i < n && !html.at(i).isSpace() && html.at(i) != u'/' && html.at(i) != u'>'
                && (html.at(i) != u'=' || name.isEmpty())) {
                name += html.at(i++).toLower();
            }
            while (blank(i)) {
                ++i;
            }
            QString value;
            if (i < n && html.at(i) == u'=') {
                ++i;
                while (blank(i)) {
                    ++i;
                }
                if (i < n && (html.at(i) == u'"' || html.at(i) == u'\'')) {
                    const QChar q = html.at(i++);
                    // With no closing quote, the value and the scan run to the end of the input.
                    const qsizetype close = html.indexOf(q, i);
                    value = html.mid(i, (close < 0 ? n : close) - i);
                    i = close < 0 ? n : close + 1;
                } else {
                    while (i < n && !html.at(i).isSpace() && html.at(i) != u'>') {
                        value += html.at(i++);
                    }
                }
            }
            // A repeated attribute keeps its first value.
            if (!name.isEmpty() && !tag.attrs.contains(name)) {
                tag.attrs.insert(name, value);
            }
        }
        ++i;
        qsizetype next = html.indexOf(u'<', i);
        // TITLE and STYLE hold raw text, so their text runs to the matching close tag, found
        // case-insensitively.
        if (!tag.end && (tag.name == QLatin1String("title") || tag.name == QLatin1String("style"))) {
            next = html.indexOf(QStringLiteral("</") + tag.name, i, Qt::CaseInsensitive);
        }
        tag.text = html.mid(i, (next < 0 ? n : next) - i);
        tags.append(tag);
    }
    return tags;
}

/// One cell of a table as laid out: its text, its span and how a browser aligns it.
struct LaidCell
{
    QString text;
    int span = 1;
    // Lower case. It comes from the cell's STYLE, a style sheet rule for its element, or its ALIGN
    // attribute, and is empty when none of these applies.
    QString align;
};

/// The tables of a page as a browser lays them out: the heading row and the body rows of
/// each table that has a head. Alignment follows the cascade: the cell's STYLE, then a rule
/// of the page's style sheet for its element, then its ALIGN attribute.
struct LaidTable
{
    QList<LaidCell> head;
    QList<QList<LaidCell>> rows;
};

// First collects, from every STYLE element, the text-align of each rule for each comma-separated
// selector; a later rule replaces an earlier one for the same selector. Only plain element names
// are looked up afterwards, so class or compound selectors never apply. The tags are then walked
// while tracking TABLE, THEAD and TBODY.
QList<LaidTable> LayOutTables(const QList<HtmlTag>& tags)
{
    QHash<QString, QString> sheetAlign; // element -> text-align of the style sheet
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    static const QRegularExpression textAlign(QStringLiteral("text-align\\s*:\\s*([a-z]+)"));
    for (const HtmlTag& t : tags) {
        if (t.name == QLatin1String("style") && !t.end) {
            for (auto m = rule.globalMatch(t.text); m.hasNext();) {
                const auto r = m.next();
                const auto a = textAlign.match(r.captured(2));
                if (a.hasMatch()) {
                    for (const QString& sel : r.captured(1).split(u',')) {
                        sheetAlign.insert(sel.trimmed().toLower(), a.captured(1));
                    }
                }
            }
        }
    }
    QList<LaidTable> tables;
    bool inTable = false;
    bool inHead = false;
    bool inBody = false;
    // Points into tables.last(). It is reset on every TABLE tag, because appending a table may
    // move the earlier ones.
    QList<LaidCell>* row = nullptr;
    for (const HtmlTag& t : tags) {
        if (t.name == QLatin1String("table")) {
            inTable = !t.end;
            if (inTable) {
                tables.append(LaidTable {});
            }
            inHead = inBody = false;
            row = nullptr;
        } else if (!inTable) {
            continue;
        } else if (t.name == QLatin1String("thead")) {
            inHead = !t.end;
        } else if (t.name == QLatin1String("tbody")) {
            inBody = !t.end;
        } else if (t.name == QLatin1String("tr") && !t.end) {
            // A TR inside THEAD appends its cells to the single head list, and a TR inside TBODY
            // starts a new body row; cells anywhere else are dropped.
            row = inHead ? &tables.last().head : inBody ? &tables.last().rows.emplace_back() : nullptr;
        } else if ((t.name == QLatin1String("th") || t.name == QLatin1String("td")) && !t.end && row) {
            LaidCell cell;
            cell.text = t.text.trimmed();
            // COLSPAN defaults to 1; a non-numeric value gives 0.
            cell.span = t.attrs.value(QStringLiteral("colspan"), QStringLiteral("1")).toInt();
            const auto inline_ = textAlign.match(t.attrs.value(QStringLiteral("style")).toLower());
            cell.align = inline_.hasMatch()
                ? inline_.captured(1)
                : sheetAlign.value(t.name, t.attrs.value(QStringLiteral("align")).toLower());
            row->append(cell);
        }
    }
    // Tables without a head, such as a page's header table, are left out.
    tables.removeIf([](const LaidTable& t) { return t.head.isEmpty(); });
    return tables;
}

// Returns an empty string when the file cannot be read, so any contains() check then fails.
QString ReadUtf8(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

} // namespace

class TestHtmlReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void valueKinds_data();
    void valueKinds();
    void articlePagesAndEscaping();
    void pagesReadAsABrowserDoes_data();
    void pagesReadAsABrowserDoes();
    void pageLimits_data();
    void pageLimits();
    void settingsAttributes();
    void rangesAndSorting();
    void scaleParameters();
    void unwritableOutputKeepsTheOldFile();
    void textList();
    void windowShowsPrintsAndExports();
    void windowFailureOpensNothing();
    void setupDialogShowsWrittenDefaults();

private:
    // The fixture's data, sys and sales databases, in the order HtmlReportSources takes them.
    HtmlReportSources sources() const { return { &m_f->data(), &m_f->sys(), &m_f->sales() }; }
    // Builds a job for report `code` with the title "Liste". now is fixed at 2026-12-13 09:05,
    // which articlePagesAndEscaping finds as "13.12.2026<br>09:05".
    HtmlReportJob job(const QString& code) const
    {
        HtmlReportJob j
            = MakeHtmlReportJob(sources(), iniPath(), m_f->state->programPath, code, QStringLiteral("Liste"));
        j.now = QDateTime(QDate(2026, 12, 13), QTime(9, 5));
        return j;
    }
    // The ini file holding the ReportDefaults keys that pageLimits and settingsAttributes write.
    QString iniPath() const { return ReportSettingsFile(m_f->state->programPath, m_f->state->programName); }
    // A path in the program folder, below which the tests also expect the Reports folder.
    QString out(const QString& name) const { return QDir(m_f->state->programPath).filePath(name); }
    void writeArticles(int count);

    std::unique_ptr<testsupport::BrowserFixture> m_f;
    // Filled by the hooks set in initTestCase and init, and emptied by init.
    QList<shell::ShownMessage> m_messages;
    QStringList m_shown;
    QStringList m_opened;
    // The file that the PDF chooser hook returns; init points it into the fixture root.
    QString m_pdf;
};

// The hooks are static members of frmHTMLReport, set once for the whole run. They capture this,
// which outlives every test.
void TestHtmlReport::initTestCase()
{
    RegisterReceiptWindows();
    // Records the page instead of opening a browser, and reports success.
    frmHTMLReport::showPage = [this](const QString& p) {
        m_shown.append(p);
        return true;
    };
    frmHTMLReport::openDocument = [this](const QString& p) {
        m_opened.append(p);
        return true;
    };
    // Returns m_pdf, as if the user had chosen that file.
    frmHTMLReport::choosePdfFile = [this](QWidget*) { return m_pdf; };
}

void TestHtmlReport::init()
{
    m_f = std::make_unique<testsupport::BrowserFixture>(false);
    m_messages.clear();
    m_shown.clear();
    m_opened.clear();
    m_pdf = QDir(m_f->folders.root()).filePath(QStringLiteral("printed.pdf"));
    // Records each message and answers Ok, so no message box waits for input.
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages.append(m);
        return shell::MsgAnswer::Ok;
    });
    m_f->data().execute(QStringLiteral("delete * from D99"));
    // Ingredient 1. writeArticles refers to it as #0001, and articlePagesAndEscaping finds it
    // escaped in the page.
    m_f->data().execute(
        QStringLiteral("insert into D99 (F1, F2) values (1, ?)"), { QStringLiteral("Milch & <Ei>") });
}

void TestHtmlReport::cleanup()
{
    // Cleared first, so a fault left behind by a failed check cannot reach the next test.
    platform::FileFaults::clear();
    shell::SetMsgHook({});
    m_f.reset();
}

// For article i: F2 holds a script-tag text, F3 a text with a TAB, and F4 -2.5 for article 2 or
// 1.25·i otherwise. F5 is i % 2, F6 is 0 for article 1 and 7 otherwise, F14 is a digit string
// ending in i % 10, and F25 is a text with #0001, #12, a formula-like part and a CR LF.
void TestHtmlReport::writeArticles(int count)
{
    datastore::Database& data = m_f->data();
    data.execute(QStringLiteral("delete * from D05"));
    for (int i = 1; i <= count; ++i) {
        data.execute(QStringLiteral("insert into D05 (F1, F2, F3, F4, F5, F6, F14, F25, F31) "
                                    "values (?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            { i, QStringLiteral("<script>alert(%1)</script>").arg(i),
                QStringLiteral("Käse & Brot €\t%1").arg(i), i == 2 ? -2.5 : 1.25 * i, i % 2, i == 1 ? 0 : 7,
                QStringLiteral("400000000000%1").arg(i % 10),
                QStringLiteral("Zutaten: #0001, #12 und =SUM(A1)\r\nZeile 2") });
    }
}

void TestHtmlReport::valueKinds_data()
{
    // kind goes into fieldType and flag into ReportColumn::flag; only the first character of
    // decimal is used.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("expected");
    // row: 0 "a<&b<TAB>c  ", 1 "x>y", 2 3, 3 1234.5, 4 0, 5 "13:45:10", 6 Null, 7 1010, 8 "2"
    QTest::newRow("0 as stored, escaped") << 0 << 0 << "."
                                          << "a&lt;&amp;b\tc  ";
    // In most rows the flag picks the VK column by index. Flag 3 gives C3's 1234.5, flag 5 gives
    // C5's time, and flag 40 lies past the last column.
    QTest::newRow("3 as stored") << 3 << 2 << "."
                                 << "3";
    QTest::newRow("1 trailing blanks cut") << 1 << 0 << "."
                                           << "a&lt;&amp;b\tc";
    QTest::newRow("1 Null") << 1 << 6 << "."
                            << "";
    QTest::newRow("2 unit 3") << 2 << 2 << "."
                              << "Minus";
    QTest::newRow("2 unit 0") << 2 << 4 << "."
                              << "kg";
    QTest::newRow("2 unit from text 2") << 2 << 8 << "."
                                        << "";
    QTest::newRow("4 time") << 4 << 5 << "."
                            << "13:45";
    // C2's 3 is binary 11; written lowest bit first over seven digits, it becomes 1100000.
    QTest::newRow("5 bits") << 5 << 2 << "."
                            << "1100000";
    QTest::newRow("6 three decimals") << 6 << 3 << "."
                                      << "1234.500";
    QTest::newRow("7 two decimals") << 7 << 3 << "."
                                    << "1234.50";
    QTest::newRow("7 decimal comma") << 7 << 3 << ","
                                     << "1234,50";
    // 3 written as hundredths is 0.03; kind 22 below pads the same 3 to four digits.
    QTest::newRow("11 hundredths") << 11 << 2 << "."
                                   << "0.03";
    QTest::newRow("20 value") << 20 << 2 << "."
                              << "3";
    // A zero in C4 is written as &nbsp; instead of a digit.
    QTest::newRow("20 zero") << 20 << 4 << "."
                             << "&nbsp;";
    QTest::newRow("23 text") << 23 << 1 << "."
                             << "x&gt;y";
    QTest::newRow("21 hundredths") << 21 << 2 << "."
                                   << "0.03";
    QTest::newRow("21 zero") << 21 << 4 << "."
                             << "&nbsp;";
    QTest::newRow("22 four digits") << 22 << 2 << "."
                                    << "0003";
    QTest::newRow("24 text number") << 24 << 7 << "."
                                    << "A&amp;bbrechen";
    QTest::newRow("24 zero") << 24 << 4 << "."
                             << "&nbsp;";
    QTest::newRow("25 label field kind") << 25 << 4 << "."
                                         << "17-x12-x17 1x1 (12x17)";
    QTest::newRow("25 none") << 25 << 7 << "."
                             << "";
    QTest::newRow("26 three decimals") << 26 << 3 << "."
                                       << "1234.500";
    QTest::newRow("26 zero") << 26 << 4 << "."
                             << "&nbsp;";
    QTest::newRow("27 two decimals") << 27 << 3 << "."
                                     << "1234.50";
    QTest::newRow("50 two lines") << 50 << 0 << "."
                                  << "a&lt;&amp;b\tc<br>x&gt;y";
    QTest::newRow("51 two lines") << 51 << 0 << "."
                                  << "a&lt;&amp;b\tc<br>x&gt;y";
    QTest::newRow("51 Null") << 51 << 6 << "."
                             << "";
    // Ten lines starting at C5: 13:45:10, C6's Null as an empty line, 1010, 2, then six empty
    // lines past C8, all joined by <br>.
    QTest::newRow("52 ten lines past the end") << 52 << 5 << "."
                                               << "13:45:10<br><br>1010<br>2<br><br><br><br><br><br>";
    QTest::newRow("99 line") << 99 << 0 << "."
                             << "____________";
    // A column index past the end gives an empty cell for text and number kinds alike.
    QTest::newRow("missing column, text") << 1 << 40 << "."
                                          << "";
    QTest::newRow("missing column, number") << 7 << 40 << "."
                                            << "";
    // Kind 50 joins a column and the next one. Flag 8 is the last column, so only "2" and an empty
    // second line remain.
    QTest::newRow("missing column, next of 50") << 50 << 8 << "."
                                                << "2<br>";
}

void TestHtmlReport::valueKinds()
{
    QFETCH(int, kind);
    QFETCH(int, flag);
    QFETCH(QString, decimal);
    QFETCH(QString, expected);
    datastore::Database& temp = m_f->data();
    // VK is created and filled only when absent, with the single row described in valueKinds_data;
    // the variable named temp is the data database.
    if (!temp.hasTable(QStringLiteral("VK"))) {
        temp.execute(
            QStringLiteral("create table VK (C0 text, C1 text, C2 long, C3 double, C4 long, C5 text, C6 "
                           "text, C7 long, C8 text)"));
        temp.execute(QStringLiteral("insert into VK values (?, ?, 3, 1234.5, 0, ?, Null, 1010, ?)"),
            { QStringLiteral("a<&b\tc  "), QStringLiteral("x>y"), QStringLiteral("13:45:10"),
                QStringLiteral("2") });
    }
    // A cursor that next() positions on VK's only row.
    auto row = temp.openCursor(QStringLiteral("select * from VK"));
    QVERIFY(row->next());
    ReportColumn column;
    column.fieldType = kind;
    column.flag = flag;
    // ReportCellHtml receives only the column's kind and flag; every other ReportColumn member
    // keeps its default.
    QCOMPARE(ReportCellHtml(column, *row, sources(), decimal.at(0)), expected);
}

void TestHtmlReport::articlePagesAndEscaping()
{
    writeArticles(6);
    const QString path = out(QStringLiteral("s001.htm"));
    // Six articles at four per page give 2 pages and one break marker.
    const HtmlReportResult r = CreateReport(sources(), job(QStringLiteral("S001")), path);
    QVERIFY2(r.ok, qPrintable(r.problem));
    QCOMPARE(r.rows, qint64(6));
    QCOMPARE(r.pages, 2);
    const QString html = ReadUtf8(path);
    QCOMPARE(html.count(kBreak), 1);
    const PageShape shape = ShapeOf(html);
    QCOMPARE(shape.pages.size(), 2);
    // each article: its row of six cells and its ingredient row of one
    QCOMPARE(shape.pages.at(0), (QList<int> { 6, 1, 6, 1, 6, 1, 6, 1 }));
    QCOMPARE(shape.pages.at(1), (QList<int> { 6, 1, 6, 1 }));
    // the headings repeat on the second page
    QCOMPARE(html.count(QStringLiteral("<TH ")), 12);
    QVERIFY(html.contains(QStringLiteral("charset=utf-8")));
    // The article name is written escaped, so no live script tag appears.
    QVERIFY(!html.contains(QStringLiteral("<script>")));
    QVERIFY(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;<br>Käse &amp; Brot €")));
    QVERIFY(html.contains(QStringLiteral("COLSPAN=\"7\"")));
    // #0001 is replaced by ingredient 1 of D99, escaped. #12 has no D99 row and stays as written,
    // as does the formula-like text.
    QVERIFY(html.contains(QStringLiteral("Zutaten:  Milch &amp; &lt;Ei&gt;, #12 und =SUM(A1)")));
    // Article 2's price of -2.5, written with two decimals.
    QVERIFY(html.contains(QStringLiteral("-2.50")));
    QVERIFY(html.contains(QStringLiteral("[S001] <br>")));
    // Date and time taken from the fixed job.now.
    QVERIFY(html.contains(QStringLiteral("13.12.2026<br>09:05 ")));
    QVERIFY(html.contains(QStringLiteral("<TITLE>KAVREL - Liste</TITLE>")));
    QVERIFY(html.contains(QStringLiteral("WIDTH=\"980\""))); // landscape table
    QVERIFY(html.contains(QStringLiteral("<A HREF=\"#Top\">") + shell::GetResText(4971)));
    QVERIFY(html.contains(QStringLiteral("font-family: Verdana"))); // the style sheet row
}

void TestHtmlReport::pagesReadAsABrowserDoes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QList<int>>("headingTexts"); // text numbers, 0 for a column without heading
    QTest::addColumn<QStringList>("firstRow");
    // Text numbers of S006's four heads.
    const QList<int> s006 { 3600, 3625, 3627, 3626 };
    QTest::newRow("S006, shipped style sheet")
        << "S006" << QString() << s006 << QStringList { "1", "T1", "0", "0" };
    QTest::newRow("S006, a style sheet that aligns every heading left")
        << "S006"
        << "th { text-align: left; }" << s006 << QStringList { "1", "T1", "0", "0" };
    // 0 marks S001's last column, which has no heading. The rows of S001 include ingredient rows
    // that span the table.
    QTest::newRow("S001, ingredient rows")
        << "S001" << QString() << QList<int> { 3600, 3601, 3604, 3729, 2012, 3613, 0 } << QStringList { "1" };
}

void TestHtmlReport::pagesReadAsABrowserDoes()
{
    QFETCH(QString, code);
    QFETCH(QString, sheet);
    QFETCH(QList<int>, headingTexts);
    QFETCH(QStringList, firstRow);
    QStringList headings;
    for (int n : headingTexts) {
        // The expected heads as the page should carry them: trimmed, then escaped with EscapeHtml.
        headings.append(n == 0 ? QString() : EscapeHtml(shell::GetResText(n).trimmed()));
    }
    writeArticles(6);
    m_f->data().execute(QStringLiteral("delete * from D02"));
    for (int i = 1; i <= 3; ++i) {
        // Three D02 rows for S006; S001 uses the six articles written above.
        m_f->data().execute(QStringLiteral("insert into D02 (F1, F2, F3, F4) values (?, ?, 0, 0)"),
            { i, QStringLiteral("T%1").arg(i) });
    }
    HtmlReportJob j = job(code);
    // A known generator string, whose meta element is checked below.
    j.generator = QStringLiteral("kavrel V1.2.3");
    if (!sheet.isEmpty()) {
        // Replaces the page's style sheet only in the data row that supplies one.
        j.styleSheet = sheet;
    }
    const QString path = out(code.toLower() + QStringLiteral(".htm"));
    QVERIFY(CreateReport(sources(), j, path).ok);
    const QList<HtmlTag> tags = TokenizeHtml(ReadUtf8(path));

    // The head: the GENERATOR meta element ends where it should, the title is the title.
    QStringList titles;
    for (const HtmlTag& t : tags) {
        if (t.name == QLatin1String("title") && !t.end) {
            titles.append(t.text);
        }
        // Exactly two attributes are allowed: a value that broke out of its quotes would show up
        // as extra attributes or as a different content.
        if (t.name == QLatin1String("meta")
            && t.attrs.value(QStringLiteral("name")) == QLatin1String("GENERATOR")) {
            QCOMPARE(t.attrs.value(QStringLiteral("content")), QStringLiteral("kavrel V1.2.3"));
            QCOMPARE(t.attrs.size(), 2);
        }
    }
    // Exactly one TITLE with exactly this text; a tag left open before it would swallow it.
    QCOMPARE(titles, QStringList { QStringLiteral("KAVREL - Liste") });

    // Headings and rows in one table: each heading over its values, aligned as they are.
    const QList<LaidTable> tables = LayOutTables(tags);
    QVERIFY(!tables.isEmpty());
    // Every table with a head must show the expected heading texts and at least one body row.
    for (const LaidTable& t : tables) {
        QStringList texts;
        for (const LaidCell& c : t.head) {
            texts.append(c.text);
        }
        QCOMPARE(texts, headings);
        QVERIFY(!t.rows.isEmpty());
        for (const QList<LaidCell>& r : t.rows) {
            if (r.size() == 1 && r.at(0).span > 1) {
                continue; // an ingredient text across the row
            }
            QVERIFY(r.size() <= t.head.size());
            for (qsizetype i = 0; i < r.size(); ++i) {
                // Columns without a heading are not compared, so the blank last head of S001 does
                // not constrain its cells' alignment.
                if (!t.head.at(i).text.isEmpty()) {
                    QCOMPARE(t.head.at(i).align, r.at(i).align);
                }
            }
        }
    }
    // The first body row of the first table holds the first record, in the order the page writes
    // it.
    const QList<LaidCell>& first = tables.first().rows.first();
    for (qsizetype i = 0; i < firstRow.size(); ++i) {
        QCOMPARE(first.at(i).text, firstRow.at(i));
    }
}

void TestHtmlReport::pageLimits_data()
{
    // padding and height are written as ReportDefaults strings; texts is the number of D02 rows,
    // and rows lists the expected data rows per page.
    QTest::addColumn<QString>("padding");
    QTest::addColumn<QString>("height");
    QTest::addColumn<int>("texts");
    QTest::addColumn<QList<int>>("rows");
    // Rows per page follow height minus 6·padding, with padding above 4 used as 4 and at least one
    // row per page. For example, 30 - 6·4 = 6 rows, so 13 texts give 6, 6, 1. A height of 0 or
    // below uses 60, and padding 3 then gives 60 - 18 = 42.
    QTest::newRow("padding 9 is used as 4: 30 - 24") << "9"
                                                     << "30" << 13 << QList<int> { 6, 6, 1 };
    QTest::newRow("padding 1: 10 - 6") << "1"
                                       << "10" << 8 << QList<int> { 4, 4 };
    QTest::newRow("height 0 is the default 60") << "3"
                                                << "0" << 43 << QList<int> { 42, 1 };
    QTest::newRow("height -5 is the default 60") << "0"
                                                 << "-5" << 60 << QList<int> { 60 };
    QTest::newRow("fewer lines than the padding: one row a page") << "4"
                                                                  << "10" << 3 << QList<int> { 1, 1, 1 };
}

void TestHtmlReport::pageLimits()
{
    QFETCH(QString, padding);
    QFETCH(QString, height);
    QFETCH(int, texts);
    QFETCH(QList<int>, rows);
    // Written before job() below, which is given this ini path.
    platform::IniFile ini(iniPath());
    ini.write(QStringLiteral("ReportDefaults"), QStringLiteral("TableCellPadding"), padding);
    ini.write(QStringLiteral("ReportDefaults"), QStringLiteral("PageHeight"), height);
    m_f->data().execute(QStringLiteral("delete * from D02"));
    for (int i = 1; i <= texts; ++i) {
        m_f->data().execute(
            QStringLiteral("insert into D02 (F1, F2) values (?, ?)"), { i, QStringLiteral("T%1").arg(i) });
    }
    const QString path = out(QStringLiteral("s006.htm"));
    const HtmlReportResult r = CreateReport(sources(), job(QStringLiteral("S006")), path);
    QVERIFY2(r.ok, qPrintable(r.problem));
    const PageShape shape = ShapeOf(ReadUtf8(path));
    QList<int> perPage;
    for (const auto& p : shape.pages) {
        perPage.append(int(p.size()));
        for (int cells : p) {
            QCOMPARE(cells, 4); // every shown column has its cell
        }
    }
    QCOMPARE(perPage, rows);
    // The page count that CreateReport reports equals the pages found in the file.
    QCOMPARE(r.pages, int(rows.size()));
}

void TestHtmlReport::settingsAttributes()
{
    platform::IniFile ini(iniPath());
    ini.write(
        QStringLiteral("ReportDefaults"), QStringLiteral("PageBackground"), QStringLiteral("paper.png"));
    // A colour value containing a quote and an event attribute; all of it must stay inside the
    // BGCOLOR value.
    ini.write(QStringLiteral("ReportDefaults"), QStringLiteral("TableShadowColor"),
        QStringLiteral("#D5F5D5\" onmouseover=\"alert(1)"));
    m_f->data().execute(QStringLiteral("delete * from D02"));
    for (int i = 1; i <= 3; ++i) {
        m_f->data().execute(
            QStringLiteral("insert into D02 (F1, F2) values (?, ?)"), { i, QStringLiteral("T") });
    }
    const QString path = out(QStringLiteral("s006.htm"));
    QVERIFY(CreateReport(sources(), job(QStringLiteral("S006")), path).ok);
    const QString html = ReadUtf8(path);
    QVERIFY(html.contains(QStringLiteral("<BODY BACKGROUND=\"paper.png\">")));
    // The background picture goes into BODY BACKGROUND, not into a colour attribute.
    QVERIFY(!html.contains(QStringLiteral("BGCOLOR=\"paper.png\"")));
    // The quotes inside the value come out as &quot;, so the attribute ends where it should.
    QVERIFY(html.contains(QStringLiteral("<TR BGCOLOR=\"#D5F5D5&quot; onmouseover=&quot;alert(1)\">")));
    QVERIFY(!html.contains(QStringLiteral("onmouseover=\"")));
    QVERIFY(html.contains(QStringLiteral("WIDTH=\"670\""))); // portrait table

    // every key has been written back beside the one changed by hand
    WriteHtmlReportSettings(iniPath(), ReadHtmlReportSettings(iniPath(), m_f->state->programPath));
    // Reading and then writing the settings must keep the key set by hand and store defaults for
    // keys absent before, such as TableWidthL 980 and ReportsSetup 1.
    QCOMPARE(ini.read(QStringLiteral("ReportDefaults"), QStringLiteral("PageBackground")),
        QStringLiteral("paper.png"));
    QCOMPARE(
        ini.read(QStringLiteral("ReportDefaults"), QStringLiteral("TableWidthL")), QStringLiteral("980"));
    QCOMPARE(ini.read(QStringLiteral("ReportDefaults"), QStringLiteral("ReportsSetup")), QStringLiteral("1"));
}

void TestHtmlReport::rangesAndSorting()
{
    writeArticles(6);
    HtmlReportJob j = job(QStringLiteral("S001"));
    // "3" is the lower bound; the second argument is the value an empty box takes, as the upper
    // bound shows.
    j.from = RangeValue(QStringLiteral("3"), 1);
    j.to = RangeValue(QString(), 999999); // an empty box is the whole range
    QCOMPARE(j.to, qint64(999999));
    const QString path = out(QStringLiteral("s001.htm"));
    HtmlReportResult r = CreateReport(sources(), j, path);
    QVERIFY(r.ok);
    // Articles 3 to 6 of six: four rows.
    QCOMPARE(r.rows, qint64(4));
    // The heading names the range after text 2651, starting with the lower bound 3.
    QVERIFY(
        ReadUtf8(path).contains(QStringLiteral("<br>") + shell::GetResText(2651) + QStringLiteral(" 3 ")));

    m_f->data().execute(QStringLiteral("delete * from D99"));
    m_f->data().execute(
        QStringLiteral("insert into D99 (F1, F2) values (1, 'Zucker'), (2, 'Apfel'), (3, '?')"));
    HtmlReportJob s2 = job(QStringLiteral("S002"));
    // Sorted by text, Apfel comes before Zucker; unsorted, code 1's Zucker comes first.
    s2.sortByText = true;
    QVERIFY(CreateReport(sources(), s2, path).ok);
    QString html = ReadUtf8(path);
    QVERIFY(html.indexOf(QStringLiteral("Apfel")) < html.indexOf(QStringLiteral("Zucker")));
    QCOMPARE(ShapeOf(html).rows(), 2); // "?" is no ingredient
    s2.sortByText = false;
    QVERIFY(CreateReport(sources(), s2, path).ok);
    html = ReadUtf8(path);
    QVERIFY(html.indexOf(QStringLiteral("Zucker")) < html.indexOf(QStringLiteral("Apfel")));
    QVERIFY(html.contains(QStringLiteral("0002"))); // four-digit code
}

void TestHtmlReport::scaleParameters()
{
    const QString path = out(QStringLiteral("wag.htm"));
    // No rows are written for WAG in this test.
    const HtmlReportResult r = CreateReport(sources(), job(QStringLiteral("WAG")), path);
    QVERIFY2(r.ok, qPrintable(r.problem));
    const QString html = ReadUtf8(path);
    const PageShape shape = ShapeOf(html);
    QCOMPARE(shape.pages.size(), 2); // 57 parameters, 38 a page
    // 38 rows on the first page leave 19 for the second.
    QCOMPARE(shape.pages.at(0).size(), 38);
    QCOMPARE(shape.rows(), 57);
    QVERIFY(html.contains(QStringLiteral("<COL WIDTH=\"50%\"><COL WIDTH=\"50%\">")));
    // P01 is of flag type: value 1 pairs with text 3680
    QVERIFY(html.contains(
        EscapeHtml(shell::GetResText(3677).trimmed()) + QStringLiteral(" [P01]          &gt;</TD>")));
    QVERIFY(html.contains(
        QStringLiteral(">1 : ") + EscapeHtml(shell::GetResText(3680)) + QStringLiteral("</TD>")));
}

void TestHtmlReport::unwritableOutputKeepsTheOldFile()
{
    writeArticles(2);
    const QString folder = QDir(m_f->state->programPath).filePath(QStringLiteral("Reports"));
    // The path lies in the Reports folder below the program path, and the file name is the code in
    // lower case with the given extension.
    const QString path
        = HtmlReportPath(m_f->state->programPath, QStringLiteral("S001"), QStringLiteral("htm"));
    QCOMPARE(path, folder + QStringLiteral("/s001.htm"));

    // no folder yet, and it cannot be made
    platform::FileFaults::refuseFolder(m_f->state->programPath);
    // With the program folder refused, Reports cannot be made, so the run must fail, name the file
    // and leave nothing.
    HtmlReportResult r = CreateReport(sources(), job(QStringLiteral("S001")), path);
    QVERIFY(!r.ok);
    QVERIFY(r.problem.contains(QStringLiteral("s001.htm")));
    QVERIFY(!QFileInfo::exists(path));
    // Cleared before the run that must succeed.
    platform::FileFaults::clear();

    QVERIFY(CreateReport(sources(), job(QStringLiteral("S001")), path).ok);
    // The good page. The five articles written next would change any page written after it.
    const QString before = ReadUtf8(path);
    writeArticles(5);
    // a read-only folder, then a disk that fills up while writing
    platform::FileFaults::refuseFolder(folder);
    // The HTML page and the text list both fail while the Reports folder is refused.
    QVERIFY(!CreateReport(sources(), job(QStringLiteral("S001")), path).ok);
    QVERIFY(!CreateReport1(sources(), job(QStringLiteral("S001")), folder + QStringLiteral("/s001.txt")).ok);
    platform::FileFaults::clear();
    platform::FileFaults::failWrite(1);
    QVERIFY(!CreateReport(sources(), job(QStringLiteral("S001")), path).ok);
    platform::FileFaults::clear();
    // After all three failures, the earlier page is untouched.
    QCOMPARE(ReadUtf8(path), before);
    // Only the page remains in the folder: no leftover file, hidden or not, and no s001.txt from
    // the refused text list.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("s001.htm") });
}

void TestHtmlReport::textList()
{
    writeArticles(3);
    const QString path = out(QStringLiteral("s001.txt"));
    // Three articles give one heading line and three data lines.
    const HtmlReportResult r = CreateReport1(sources(), job(QStringLiteral("S001")), path);
    QVERIFY2(r.ok, qPrintable(r.problem));
    QCOMPARE(r.rows, qint64(3));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file starts with the UTF-8 byte order mark; the lines are read from after it.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines
        = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    const int columns = int(lines.at(0).split(QLatin1Char('\t')).size());
    QCOMPARE(columns, 35); // every D05 field
    QCOMPARE(lines.at(0).split(QLatin1Char('\t')).at(0), shell::GetResText(3600).trimmed());
    for (const QString& line : lines) {
        // Every line has the heading's column count, so the TAB and CR LF inside values have split
        // no field.
        QCOMPARE(int(line.split(QLatin1Char('\t')).size()), columns);
    }
    const QStringList second = lines.at(2).split(QLatin1Char('\t'));
    QCOMPARE(second.at(0), QStringLiteral("2"));
    QCOMPARE(second.at(2), QStringLiteral("Käse & Brot € 2")); // the TAB became a blank
    QCOMPARE(second.at(3), QStringLiteral("-2.50")); // a negative price stays a number
    QCOMPARE(
        second.at(24), QStringLiteral("Zutaten: #0001, #12 und =SUM(A1)  Zeile 2")); // CR LF became blanks
    // Text values starting with =, @ or + get a leading apostrophe. A true second argument marks a
    // number, which keeps its leading minus.
    QCOMPARE(TextListValue(QStringLiteral("=SUM(A1)"), false), QStringLiteral("'=SUM(A1)"));
    QCOMPARE(TextListValue(QStringLiteral("@cmd"), false), QStringLiteral("'@cmd"));
    QCOMPARE(TextListValue(QStringLiteral("+1"), false), QStringLiteral("'+1"));
    QCOMPARE(TextListValue(QStringLiteral("-5"), true), QStringLiteral("-5"));
    // A TAB becomes one blank, and CR LF becomes two.
    QCOMPARE(TextListValue(QStringLiteral("a\tb\r\nc"), false), QStringLiteral("a b  c"));
    QByteArray bytes8;
    // The byte form works the same way on UTF-8 bytes: "-x" is text and gets an apostrophe, TAB
    // and LF become blanks, and values are appended with no separator between them.
    AppendTextListValue(bytes8, "-x\tK\xc3\xa4se\n");
    AppendTextListValue(bytes8, "@");
    QCOMPARE(bytes8, QByteArray("'-x K\xc3\xa4se '@"));

    // A formula in the name field must come out with an apostrophe between its tabs in a full
    // export.
    m_f->data().execute(
        QStringLiteral("update D05 set F2 = ? where F1 = 1"), { QStringLiteral("=HYPERLINK(\"x\")") });
    QVERIFY(CreateReport1(sources(), job(QStringLiteral("S001")), path).ok);
    QVERIFY(ReadUtf8(path).contains(QStringLiteral("\t'=HYPERLINK(\"x\")\t")));
    QVERIFY(!CreateReport1(sources(), job(QStringLiteral("S002")), path).ok); // the articles only
}

void TestHtmlReport::windowShowsPrintsAndExports()
{
    writeArticles(6);
    // The window reads the request when it is built: code S001, with "Artikelliste" as its title.
    m_f->state->reportRequest = QStringLiteral("S001;;;Artikelliste");
    frmHTMLReport window(*m_f->state);
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Artikelliste"));
    // S001 offers the text list export and no sort choice; windowFailureOpensNothing shows the
    // opposite for S002.
    QVERIFY(window.action(QStringLiteral("excel"))->isVisible());
    QVERIFY(!window.sortBox()->isVisible());
    QCOMPARE(window.rangeBox(0)->text(), QStringLiteral("1"));
    QCOMPARE(window.rangeBox(1)->text(), QStringLiteral("999999"));
    window.rangeBox(1)->clear();
    // The range box keeps only digits, so "5x" becomes 5.
    QTest::keyClicks(window.rangeBox(1), QStringLiteral("5x"));
    QCOMPARE(window.rangeBox(1)->text(), QStringLiteral("5")); // digits only

    // Running the report shows the page through the showPage hook, for articles 1 to 5.
    window.action(QStringLiteral("execute"))->trigger();
    const QString page
        = HtmlReportPath(m_f->state->programPath, QStringLiteral("S001"), QStringLiteral("htm"));
    QCOMPARE(m_shown, QStringList { page });
    QCOMPARE(window.lastResult().rows, qint64(5));

    // An empty upper box means the whole range, so printing covers all six articles.
    window.rangeBox(1)->setText(QString());
    window.action(QStringLiteral("print"))->trigger();
    // No message: the PDF went to m_pdf through the chooser hook.
    QVERIFY(m_messages.isEmpty());
    const QString text = testsupport::PdfText(m_pdf);
    QCOMPARE(testsupport::PdfPages(text), 2); // four articles, the break, two articles
    // The script text from F2 appears as plain text in the printed page.
    QVERIFY2(text.contains(QStringLiteral("<script>alert(6)</")), qPrintable(text)); // shown, not run
    QCOMPARE(m_shown.size(), 1); // printing shows no browser

    // Export writes the text list and hands its path to the openDocument hook.
    window.action(QStringLiteral("excel"))->trigger();
    QCOMPARE(m_opened,
        QStringList {
            HtmlReportPath(m_f->state->programPath, QStringLiteral("S001"), QStringLiteral("txt")) });
    QVERIFY(QFileInfo::exists(m_opened.at(0)));
}

void TestHtmlReport::windowFailureOpensNothing()
{
    // S002 has a sort box with two entries and no export.
    m_f->state->reportRequest = QStringLiteral("S002;;;Zutaten");
    frmHTMLReport window(*m_f->state);
    window.show();
    QVERIFY(!window.action(QStringLiteral("excel"))->isVisible());
    QVERIFY(window.sortBox()->isVisible());
    QCOMPARE(window.sortBox()->count(), 2);
    const QString folder = QDir(m_f->state->programPath).filePath(QStringLiteral("Reports"));
    // The folder exists, but writing into it is refused.
    QDir().mkpath(folder);
    platform::FileFaults::refuseFolder(folder);
    window.action(QStringLiteral("execute"))->trigger();
    window.action(QStringLiteral("print"))->trigger();
    // Running and printing give two messages between them, and the first names the page's file. No
    // page is shown and no PDF is written.
    QCOMPARE(m_messages.size(), 2);
    QVERIFY(m_messages.at(0).text.contains(QStringLiteral("s002.htm")));
    QVERIFY(m_shown.isEmpty());
    QVERIFY(!QFileInfo::exists(m_pdf));
}

void TestHtmlReport::setupDialogShowsWrittenDefaults()
{
    m_f->state->reportRequest = QStringLiteral("S006;;;Texte");
    {
        frmHTMLReport window(*m_f->state); // writes every key with its default
    }
    // The window was destroyed with its scope. The dialog now reads the defaults it wrote: 670,
    // 60, 980 and 45.
    frmReportSetup dialog(*m_f->state);
    QCOMPARE(dialog.box(0)->text(), QStringLiteral("670"));
    QCOMPARE(dialog.box(1)->text(), QStringLiteral("60"));
    QCOMPARE(dialog.box(2)->text(), QStringLiteral("980"));
    QCOMPARE(dialog.box(3)->text(), QStringLiteral("45"));
    dialog.show();
    // every label has the lines its text needs, above its box, inside its frame
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 4);
    for (QLabel* label : labels) {
        // heightForWidth is the height the label needs at its width; a smaller height would cut
        // lines off.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        QVERIFY(label->geometry().bottom() <= label->parentWidget()->height());
    }
    for (int b = 0; b < 4; ++b) {
        // Each box must end inside its parent.
        QVERIFY(dialog.box(b)->geometry().bottom() < dialog.box(b)->parentWidget()->height());
    }
    // Every label shows its whole text inside its frame, above its box.
    for (QLabel* label : labels) {
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
        QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
        for (int b = 0; b < 4; ++b) {
            if (dialog.box(b)->parentWidget() == label->parentWidget()) {
                // No label may overlap a box that shares its parent.
                QVERIFY(!label->geometry().intersects(dialog.box(b)->geometry()));
            }
        }
    }
    dialog.box(1)->setFocus();
    dialog.box(1)->selectAll();
    // Typed over the selected 60: the letter is rejected, leaving 40.
    QTest::keyClicks(dialog.box(1), QStringLiteral("4a0"));
    QCOMPARE(dialog.box(1)->text(), QStringLiteral("40"));
    // Saving writes PageHeight to the ini file, and rowsPerPage(false) then reads it back as 40.
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QCOMPARE(ReadReportPageSetup(iniPath()).pageHeight, QStringLiteral("40"));
    QCOMPARE(ReadHtmlReportSettings(iniPath(), m_f->state->programPath).rowsPerPage(false), 40);

    frmReportSetup again(*m_f->state);
    again.box(0)->setText(QStringLiteral("1"));
    // Cancel discards the width typed into box 0, so the file keeps 670.
    QTest::mouseClick(again.cancelButton(), Qt::LeftButton);
    QCOMPARE(ReadReportPageSetup(iniPath()).tableWidth, QStringLiteral("670"));
}

// Builds a main that runs every test slot of TestHtmlReport.
QTEST_MAIN(TestHtmlReport)
#include "tst_htmlreport.moc"
