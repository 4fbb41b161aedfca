/*
 * Runs the article report. The report code from the edit request sets how the period is entered:
 * two free dates for P01, week numbers with years for P02, months for P03 and years for P04. The
 * user also picks a sort order and whether to add charts, then previews, prints, exports a
 * workbook or shows the charts. Preview, print and spreadsheet first fill the report database
 * through prepareData. Preview and print then leave a request string in the shared state for the
 * report engine window, and spreadsheet writes a workbook. The chart actions read sales directly
 * through ReadSalesChart. The static openDocument, openEngine and openChart functions open the
 * other windows and can be replaced.
 */
#include "reports/gui/frmBerichtA.h"

#include "platform/Twips.h"
#include "reports/ArticleReportWorkbook.h"
#include "reports/gui/SalesCharts.h"
#include "reports/gui/frmBerichte.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include "datastore/DbError.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolBar>

namespace kavrel::reports {

using shell::GetResText;

// By default the finished workbook is opened through the shell's document opener.
std::function<bool(const QString&)> frmBerichtA::openDocument
    = [](const QString& path) { return shell::OpenDocument(path); };

// The engine window runs modally on the stack, so exec returns only after it closes, and runEngine
// depends on that to clear the appendix afterwards.
std::function<void(shell::AppState&, bool)> frmBerichtA::openEngine
    = [](shell::AppState& state, bool preview) {
          frmBerichte window(state, preview ? frmBerichte::Mode::Preview : frmBerichte::Mode::Print);
          window.exec();
      };

namespace {

    // Positions in this window are written in twips and converted to pixels here.
    int twips(int t)
    {
        return platform::TwipsToPixels(t);
    }

} // namespace

// By default the chart dialog opens modally over the given parent.
std::function<void(const SalesChartData&, const QString&, QWidget*)> frmBerichtA::openChart
    = [](const SalesChartData& data, const QString& title, QWidget* parent) {
          frmChart window(data, title, parent);
          window.exec();
      };

frmBerichtA::frmBerichtA(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("frmBerichtA"));
    // Field 1 of the semicolon-separated edit request is the report code, which sets the period
    // entry, and field 2 becomes the window title.
    m_code = shell::GetField(state.editRequest, QStringLiteral(";"), 1).trimmed();
    setWindowTitle(shell::GetField(state.editRequest, QStringLiteral(";"), 2));

    m_toolbar = new QToolBar(this);
    // Each action carries its key both as data and as object name. action() searches by data, so
    // the keys must stay unique.
    const QList<QPair<const char*, int>> buttons { { "back", 4797 }, { "preview", 1115 }, { "print", 1240 },
        { "excel", 4798 }, { "chart", 3954 } };
    for (const auto& [key, text] : buttons) {
        const QString k = QString::fromLatin1(key);
        QAction* a = m_toolbar->addAction(shell::ImageListIcon(k), GetResText(text));
        a->setData(k);
        a->setObjectName(k);
    }
    connect(action(QStringLiteral("back")), &QAction::triggered, this, &frmBerichtA::back);
    connect(action(QStringLiteral("preview")), &QAction::triggered, this, &frmBerichtA::preview);
    connect(action(QStringLiteral("print")), &QAction::triggered, this, &frmBerichtA::print);
    connect(action(QStringLiteral("excel")), &QAction::triggered, this, &frmBerichtA::spreadsheet);
    connect(action(QStringLiteral("chart")), &QAction::triggered, this, &frmBerichtA::chart);

    const QDate today = QDate::currentDate();
    // Index 0 is the start of the period and index 1 the end. The week fields accept 0 to 99 and
    // stay hidden unless the code is P02.
    for (int i = 0; i < 2; ++i) {
        m_labels[i] = new QLabel(this);
        m_pickers[i] = new QDateEdit(today, this);
        m_pickers[i]->setCalendarPopup(true);
        m_weeks[i] = new QLineEdit(this);
        m_weeks[i]->setValidator(new QIntValidator(0, 99, m_weeks[i]));
        m_weeks[i]->hide();
    }
    m_sort = new QComboBox(this);
    m_sort->addItem(QStringLiteral(" 1 ") + GetResText(2697));
    m_sort->addItem(QStringLiteral(" 2 ") + GetResText(2698));
    m_withChart = new QCheckBox(GetResText(3959), this);
    m_withChart->setObjectName(QStringLiteral("chkChart"));
    m_progress = new QProgressBar(this);
    m_progress->hide();
    layoutControls();

    // A new year in the first picker carries over to the second (not for a free date range).
    connect(m_pickers[0], &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (m_code != QLatin1String("P01") && d.isValid()) {
            const QDate other = m_pickers[1]->date();
            // The second picker keeps its month and day but takes the new year. The day is clamped
            // to the length of that month, so the 29th of February becomes the 28th in a year
            // without a leap day.
            m_pickers[1]->setDate(QDate(d.year(), other.month(),
                std::min(other.day(), QDate(d.year(), other.month(), 1).daysInMonth())));
        }
    });
}

frmBerichtA::~frmBerichtA() = default;

// Positions and captions depend on m_code. An unknown code leaves the labels blank and hides both
// pickers.
void frmBerichtA::layoutControls()
{
    m_toolbar->setGeometry(0, 0, std::max(width(), 600), m_toolbar->sizeHint().height());
    const QList<QPair<int, int>> captions { { 1119, 1120 }, { 2691, 2692 }, { 2693, 2694 }, { 2695, 2696 } };
    // -1 for codes outside P01 to P04, which selects neither captions nor visible pickers below.
    const int index = QStringList { "P01", "P02", "P03", "P04" }.indexOf(m_code);
    for (int i = 0; i < 2; ++i) {
        const int top = 1000 + 500 * i;
        m_labels[i]->setGeometry(twips(100), twips(top + 100), twips(1900), twips(300));
        if (index >= 0) {
            m_labels[i]->setText(GetResText(i == 0 ? captions.at(index).first : captions.at(index).second));
        }
        QDateEdit* p = m_pickers[i];
        p->setGeometry(twips(2100), twips(top), twips(2400), twips(330));
        // For weeks, the week field takes the picker's place and the picker, narrowed and moved
        // right, shows only the year. The weeks start at 1 and 52.
        if (m_code == QLatin1String("P02")) {
            m_weeks[i]->setGeometry(twips(2100), twips(top), twips(900), twips(330));
            m_weeks[i]->setText(i == 0 ? QStringLiteral("1") : QStringLiteral("52"));
            m_weeks[i]->show();
            p->setDisplayFormat(QStringLiteral("yyyy"));
            p->setGeometry(twips(3600), twips(top), twips(1400), twips(330));
        } else if (m_code == QLatin1String("P03")) {
            p->setDisplayFormat(QStringLiteral("MMMM yyyy"));
        } else if (m_code == QLatin1String("P04")) {
            p->setDisplayFormat(QStringLiteral("yyyy"));
        } else if (!m_state.locale.shortDateFormat.isEmpty()) {
            p->setDisplayFormat(m_state.locale.shortDateFormat);
        }
        p->setVisible(index >= 0);
    }
    m_sort->setGeometry(twips(100), twips(2000), twips(4400), twips(330));
    m_withChart->setGeometry(twips(4700), twips(2000), twips(3000), twips(330));
    m_progress->setGeometry(twips(100), twips(2600), twips(4400), twips(250));
}

// A linear search over the toolbar actions by key. It returns null for an unknown key, which
// connect would not accept.
QAction* frmBerichtA::action(const QString& key) const
{
    for (QAction* a : m_toolbar->actions()) {
        if (a->data().toString() == key) {
            return a;
        }
    }
    return nullptr;
}

PeriodInput frmBerichtA::periodInput() const
{
    PeriodInput in;
    in.first = m_pickers[0]->date();
    in.second = m_pickers[1]->date();
    // Empty or non-numeric week text becomes 0 through toInt.
    in.fromWeek = m_weeks[0]->text().trimmed().toInt();
    in.toWeek = m_weeks[1]->text().trimmed().toInt();
    return in;
}

Period frmBerichtA::period() const
{
    return PeriodFor(m_code, periodInput());
}

ArticleSort frmBerichtA::sort() const
{
    // Only the second entry sorts by amount; every other index sorts by article number.
    return m_sort->currentIndex() == 1 ? ArticleSort::Amount : ArticleSort::Number;
}

QString frmBerichtA::request() const
{
    // Falls back to dd.MM.yyyy and "." when the locale has no short date format or separator.
    const QString format = m_state.locale.shortDateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy")
                                                                    : m_state.locale.shortDateFormat;
    const QString separator
        = m_state.locale.dateSeparator.isEmpty() ? QStringLiteral(".") : m_state.locale.dateSeparator;
    return ReportRequestFor(m_code, PeriodTitle(m_code, periodInput(), period(), format, separator));
}

// Returns false without a message when the code gives no period start, and with a warning when the
// period is invalid. The sales database is opened on first use. Every path after the wait cursor
// is set restores it before returning.
bool frmBerichtA::prepareData()
{
    const Period p = period();
    if (!p.from.isValid()) {
        return false; // a code without a period entry
    }
    if (!p.isValid()) {
        shell::ShowMsg(GetResText(4792), GetResText(1603), shell::MsgIcon::Warning);
        return false;
    }
    if (!m_state.dbs.sales.open) {
        try {
            m_state.dbs.sales.openWith();
        } catch (const datastore::DbException& e) {
            shell::ShowMsg(GetResText(4781).arg(e.description()), GetResText(1002), shell::MsgIcon::Warning);
            return false;
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    try {
        QString missing;
        if (!PrepareReportDatabase(m_state, &missing)) {
            QApplication::restoreOverrideCursor();
            shell::ShowMsg(GetResText(4782).arg(missing), GetResText(1002), shell::MsgIcon::Warning);
            return false;
        }
        // A 0..0 range shows a busy bar until the first progress callback sets real bounds.
        m_progress->setRange(0, 0);
        m_progress->show();
        m_summary = FillP01(*m_state.dbs.sales, *m_state.dbs.temp, m_state.dbs.data.get(), p, sort(),
            [this](int done, int total) {
                m_progress->setRange(0, total + 3);
                m_progress->setValue(done);
                // Lets the bar repaint during the fill while holding back clicks and key presses.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        // Database errors from PrepareReportDatabase and FillP01 end in the catch below, which
        // also hides the bar.
        ok = true;
    } catch (const datastore::DbException& e) {
        QApplication::restoreOverrideCursor();
        m_progress->hide();
        shell::ShowMsg(GetResText(4781).arg(e.description()), GetResText(1002), shell::MsgIcon::Warning);
        return false;
    }
    m_progress->hide();
    QApplication::restoreOverrideCursor();
    return ok;
}

void frmBerichtA::preview()
{
    if (!prepareData()) {
        return;
    }
    const QString r = request();
    // An empty request leaves the state unchanged and opens nothing.
    if (r.isEmpty()) {
        return;
    }
    // The engine window reads the request from the shared state rather than from an argument.
    m_state.reportRequest = r;
    runEngine(true);
}

void frmBerichtA::print()
{
    if (!prepareData()) {
        return;
    }
    const QString r = request();
    if (r.isEmpty()) {
        return;
    }
    m_state.reportRequest = r;
    runEngine(false);
}

// Needs the system database and a workbook definition for the code; if either is missing or a
// database error occurs, only a status text is shown. With autoSave and an automatic name, the
// file goes into the Reports folder beside the program, using only the file-name part of autoName.
// Otherwise the user is asked, and .xlsx is added when missing.
void frmBerichtA::spreadsheet()
{
    if (!prepareData()) {
        return;
    }
    datastore::Database* sys = m_state.dbs.sys.get();
    WorkbookSheet sheet;
    try {
        if (!sys || !ReadWorkbookSheet(*sys, m_code, sheet)) {
            shell::ShowStatus(GetResText(4784).arg(m_code));
            return;
        }
    } catch (const datastore::DbException&) {
        shell::ShowStatus(GetResText(4784).arg(m_code));
        return;
    }
    QString path;
    if (sheet.autoSave && !sheet.autoName.isEmpty()) {
        const QString folder = QDir(m_state.programPath).filePath(QStringLiteral("Reports"));
        QDir().mkpath(folder);
        path = QDir(folder).filePath(QFileInfo(sheet.autoName).fileName() + QStringLiteral(".xlsx"));
    } else {
        path = frmBerichte::chooseFile(this, GetResText(4788), GetResText(4787));
        if (path.isEmpty()) {
            return;
        }
        if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
            path += QStringLiteral(".xlsx");
        }
    }
    shell::ShowStatus(GetResText(4790));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString problem;
    const QString title = shell::GetField(request(), QStringLiteral(";"), 2);
    const bool ok
        = WriteArticleWorkbook(*sys, *m_state.dbs.temp, m_code, ReportCaption(m_code, title), path, &problem);
    QApplication::restoreOverrideCursor();
    shell::ShowStatus(QString());
    if (!ok) {
        shell::ShowMsg(problem, GetResText(1002), shell::MsgIcon::Warning);
        return;
    }
    // The path is remembered only after a successful write, and the workbook is then opened.
    m_lastWorkbook = path;
    openDocument(path);
}

// Applies the same period checks as prepareData, but reads the chart data directly from the sales
// database with the default of ten top articles. Returns false after showing a message when
// something fails.
bool frmBerichtA::readChart(SalesChartData& data)
{
    const Period p = period();
    if (!p.from.isValid()) {
        return false;
    }
    if (!p.isValid()) {
        shell::ShowMsg(GetResText(4792), GetResText(1603), shell::MsgIcon::Warning);
        return false;
    }
    try {
        if (!m_state.dbs.sales.open) {
            m_state.dbs.sales.openWith();
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        data = ReadSalesChart(*m_state.dbs.sales, m_state.dbs.data.get(), p);
        QApplication::restoreOverrideCursor();
    } catch (const datastore::DbException& e) {
        QApplication::restoreOverrideCursor();
        shell::ShowMsg(GetResText(4781).arg(e.description()), GetResText(1002), shell::MsgIcon::Warning);
        return false;
    }
    return true;
}

void frmBerichtA::chart()
{
    SalesChartData data;
    if (readChart(data)) {
        // The dialog title is the report caption built from the request's title field.
        openChart(data, ReportCaption(m_code, shell::GetField(request(), QStringLiteral(";"), 2)), this);
    }
}

// When the chart box is checked and the charts can be read, the static appendix is set only for
// the modal engine run, with copies of the data and title. It is cleared afterwards so that a
// later run without charts does not draw old ones. If reading fails, the report still runs without
// charts.
void frmBerichtA::runEngine(bool preview)
{
    SalesChartData data;
    if (m_withChart->isChecked() && readChart(data)) {
        const QString title
            = ReportCaption(m_code, shell::GetField(m_state.reportRequest, QStringLiteral(";"), 2));
        frmBerichte::appendix = [data, title](QPainter& painter, const QSizeF& page) {
            // Within the margins of the report's own layout (700 twips).
            PaintSalesCharts(
                painter, QRectF(700, 700, page.width() - 1400, page.height() - 1400), data, title);
        };
    }
    openEngine(m_state, preview);
    frmBerichte::appendix = nullptr;
}

// Switches back to the browser, reloads its D01 grid when a browser exists, and then closes this
// window.
void frmBerichtA::back()
{
    shell::SetTopForm(0);
    if (shell::BrowserServices* browser = shell::Browser()) {
        browser->LoadGrid(QStringLiteral("D01"), QString(), 1);
    }
    close();
}

} // namespace kavrel::reports
