/*
 * Builds and drives the receipt data window: a toolbar, a combo of list codes, two date pickers,
 * and two grids that share the window's lower part. The "t01" button calls LoadGrid. It opens the
 * sales and system databases on demand, takes the upper grid's columns from the system database's
 * field metadata, and binds that grid to a query on the sales database; for TICKET and Z01 to Z03
 * the query is limited by the picker dates. Moving to or clicking a TICKET row calls LoadGrid2,
 * which reads that receipt's lines into the lower grid. m_loading stops those line loads while the
 * upper grid is being filled or printed. Preview, print and CSV export work on the upper grid only
 * while it is visible, through static hooks.
 */
#include "reports/gui/frmReport1.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "platform/Twips.h"
#include "reports/ArticleReport.h"
#include "reports/Csv.h"
#include "reports/ReceiptQuery.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/GridColumns.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QToolBar>

namespace kavrel::reports {

using shell::GetResText;
using shell::GridEX;
using shell::GridValueList;

std::function<void(GridEX&, const QString&)> frmReport1::openPreview
    = [](GridEX& grid, const QString& header) {
          // The margins are given in millimetres: 720 twips at 1440 per inch is half an inch, 0.5
          // × 25.4 = 12.7 mm on each side.
          const double margin = 720.0 / 1440.0 * 25.4; // 720 twips
          grid.printPreview(header, QMarginsF(margin, margin, margin, margin));
      };

std::function<void(GridEX&, QWidget*)> frmReport1::printGrid = [](GridEX& grid, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // The grid's page layout goes onto the printer before the dialog or the file choice, so
    // settings made in the print dialog come on top of it.
    grid.applyPageLayout(&printer);
    // No installed printer at all means the pages go into a PDF file chosen by the user.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // Without a printer the pages go into a PDF file.
        const QString file = QFileDialog::getSaveFileName(parent, GetResText(1240),
            QDir(ReportOutputFolder(shell::AppState::current())).filePath(QStringLiteral("receipts.pdf")),
            QStringLiteral("PDF (*.pdf)"));
        // An empty name means the file dialog was cancelled, so nothing is printed.
        if (file.isEmpty()) {
            return;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    } else {
        QPrintDialog dialog(&printer, parent);
        // A rejected print dialog prints nothing.
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
    }
    grid.print(&printer);
};

std::function<QString(QWidget*, const QString&)> frmReport1::chooseCsvFile = [](QWidget* parent,
                                                                                 const QString& proposal) {
    return QFileDialog::getSaveFileName(parent, GetResText(3952), proposal, QStringLiteral("CSV (*.csv)"));
};

namespace {

    int twips(int t)
    {
        return platform::TwipsToPixels(t);
    }

    // Case-insensitive match of a value-table code against a Latin-1 literal, so "d16" and "D16"
    // select the same branch.
    bool is(const QString& a, const char* b)
    {
        return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
    }

    // Adds one key/text pair per record, in the order the SQL sorts them; an empty result adds
    // nothing.
    void addPairs(GridValueList& list, datastore::Database& db, const QString& sql, const QString& key,
        const QString& text)
    {
        auto rs = db.openRecordset(sql, datastore::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            list.add(rs->value(key), rs->value(text).toString());
        }
    }

} // namespace

frmReport1::frmReport1(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QString::fromLatin1(shell::windows::frmReport1));
    setWindowTitle(GetResText(1135));

    // Each action keeps its key both in its data and its objectName; action() looks keys up by the
    // data.
    m_toolbar = new QToolBar(this);
    // The buttons carry their captions: "Vorschau" and "Drucken" must be told apart.
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QList<QPair<const char*, int>> buttons { { "exit", 1031 }, { "t01", 1118 }, { "preview", 1115 },
        { "print", 1240 }, { "csv", 3952 } };
    for (const auto& [key, text] : buttons) {
        const QString k = QString::fromLatin1(key);
        // Icon names: exit uses "back", t01 uses "uebersicht", csv uses "export", and preview and
        // print use their own key.
        const QString image = k == QLatin1String("exit") ? QStringLiteral("back")
            : k == QLatin1String("t01")                  ? QStringLiteral("uebersicht")
            : k == QLatin1String("csv")                  ? QStringLiteral("export")
                                                         : k;
        QAction* a
            = m_toolbar->addAction(shell::ImageListIcon(image), GetResText(text) + QStringLiteral("  "));
        a->setData(k);
        a->setObjectName(k);
        // The key is captured by value so every action passes its own key to onToolbar.
        connect(a, &QAction::triggered, this, [this, k] { onToolbar(k); });
    }

    m_combo = new QComboBox(this);
    // Only the first word of an entry counts as the table code, so this entry loads and dates the
    // TICKET table.
    m_combo->addItem(QStringLiteral("TICKET ") + GetResText(2328));
    connect(m_combo, &QComboBox::currentIndexChanged, this, &frmReport1::onComboChanged);

    const QDate today = QDate::currentDate();
    for (int i = 0; i < 2; ++i) {
        m_labels[i] = new QLabel(GetResText(i == 0 ? 1119 : 1120), this);
        m_pickers[i] = new QDateEdit(today, this);
        m_pickers[i]->setCalendarPopup(true);
        // An empty locale format keeps Qt's default date display.
        if (!state.locale.shortDateFormat.isEmpty()) {
            m_pickers[i]->setDisplayFormat(state.locale.shortDateFormat);
        }
    }

    m_grid1 = new GridEX(this);
    m_grid1->setObjectName(QStringLiteral("GridEX1"));
    m_grid1->setGroupBoxText(QStringLiteral("Spalten nach denen sortiert werden soll hier ablegen"));
    m_grid1->setGroupBoxVisible(true);
    // Both grids stay hidden until loaded: LoadGrid shows the upper one, LoadGrid2 the lower one.
    m_grid1->hide();
    m_grid2 = new GridEX(this);
    m_grid2->setObjectName(QStringLiteral("GridEX2"));
    m_grid2->hide();
    connect(m_grid1, &GridEX::currentRowChanged, this, &frmReport1::onCurrentRowChanged);
    // A left click reloads lines only when the lower grid is hidden or shows another receipt or
    // scale. When the click also made the row current, onCurrentRowChanged has already loaded its
    // lines, and this comparison skips a second read.
    connect(m_grid1, &GridEX::rowClicked, this, [this](int row, Qt::MouseButton button) {
        if (button == Qt::LeftButton && !m_loading && row >= 0) {
            const QVariant number = m_grid1->value(row, 0);
            // a click that made the row current has loaded its lines already
            const QVariant scale = m_grid1->value(row, QStringLiteral("ScaleNo"));
            if (!number.isNull()
                && (!m_grid2->isVisible() || ReceiptNumber(number) != m_linesOf
                    || ReceiptNumber(scale) != m_linesScale)) {
                LoadGrid2(number, scale);
            }
        }
    });
    // Places the controls once now; resizeEvent repeats this on every size change.
    layoutControls();
}

frmReport1::~frmReport1() = default;

// Linear search by key; an unknown key gives nullptr.
QAction* frmReport1::action(const QString& key) const
{
    for (QAction* a : m_toolbar->actions()) {
        if (a->data().toString() == key) {
            return a;
        }
    }
    return nullptr;
}

// Only sets the pickers; nothing is reloaded until LoadGrid runs.
void frmReport1::setDates(const QDate& from, const QDate& to)
{
    m_pickers[0]->setDate(from);
    m_pickers[1]->setDate(to);
}

void frmReport1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void frmReport1::layoutControls()
{
    const int w = width();
    m_toolbar->setGeometry(0, 0, w, m_toolbar->sizeHint().height());
    // The control row sits 60 twips below the toolbar, but never above 620 twips.
    const int row = std::max(m_toolbar->sizeHint().height() + twips(60), twips(620));
    m_combo->setGeometry(twips(100), row, twips(3500), twips(330));
    for (int i = 0; i < 2; ++i) {
        const int left = twips(3800 + 3000 * i);
        m_labels[i]->setGeometry(left, row, twips(1000), twips(330));
        m_pickers[i]->setGeometry(left + twips(1000), row, twips(1800), twips(330));
    }
    // The grids split the height below the controls. Example: height 600 px with top 73 px gives
    // half = 527 / 2 = 263, so the upper grid gets 263 px and the lower 264. The clamps to 0 keep
    // heights non-negative in a window shorter than top.
    const int top = std::max(twips(1100), row + twips(400));
    const int half = std::max(0, (height() - top) / 2);
    m_grid1->setGeometry(0, top, w, half);
    m_grid2->setGeometry(0, top + half, w, std::max(0, height() - top - half));
}

void frmReport1::onToolbar(const QString& key)
{
    if (key == QLatin1String("exit")) {
        back();
    } else if (key == QLatin1String("t01")) {
        // "TICKET ..." becomes "TICKET"; the status text is cleared after the load, whether it
        // succeeded or not.
        LoadGrid(m_combo->currentText().section(QLatin1Char(' '), 0, 0));
        shell::ShowStatus(QString());
    } else if (key == QLatin1String("preview")) {
        preview();
    } else if (key == QLatin1String("print")) {
        print();
    } else if (key == QLatin1String("csv")) {
        exportShown();
    }
}

void frmReport1::onComboChanged()
{
    // T01 and T02 hide the date controls, Z01 to Z03 show them, and any other word returns before
    // touching them.
    const QString word = m_combo->currentText().section(QLatin1Char(' '), 0, 0).toUpper();
    bool visible = true;
    if (word == QLatin1String("T01") || word == QLatin1String("T02")) {
        visible = false;
    } else if (word != QLatin1String("Z01") && word != QLatin1String("Z02") && word != QLatin1String("Z03")) {
        return; // "TICKET" leaves the dates as they are
    }
    for (int i = 0; i < 2; ++i) {
        m_labels[i]->setVisible(visible);
        m_pickers[i]->setVisible(visible);
    }
}

// Returns at once when both databases are open. Otherwise it opens the sales database, and the
// system database only if it is closed, using the connect string from SystemDatabaseConnect. A
// DbException is shown as a warning and gives false, so callers stop.
bool frmReport1::openSales()
{
    if (m_state.dbs.sales.open && m_state.dbs.sys.open) {
        return true;
    }
    try {
        m_state.dbs.sales.openWith();
        if (!m_state.dbs.sys.open) {
            datastore::OpenOptions options;
            options.connect = shell::SystemDatabaseConnect(m_state);
            m_state.dbs.sys.openWith(options);
        }
    } catch (const datastore::DbException& e) {
        shell::ShowMsg(GetResText(4973).arg(e.description()), GetResText(1002), shell::MsgIcon::Warning);
        return false;
    }
    return true;
}

// Supplies value lists for the upper grid's columns through setColumnsFromField. D16, D17, T02 and
// Z02 come from resource texts; other codes come from the data database, and the list stays empty
// when that database or table is absent.
GridValueList frmReport1::valueList(const QString& valueTable) const
{
    GridValueList list;
    // Codes are trimmed first, so " D16 " still matches.
    const QString vt = valueTable.trimmed();
    if (is(vt, "D16")) {
        // Resource numbers 4527 to 4620 give 94 entries, each keyed by its own number.
        for (int i = 4527; i <= 4620; ++i) {
            list.add(i, GetResText(i));
        }
        return list;
    }
    if (is(vt, "D17")) {
        list.add(0, GetResText(1420));
        list.add(1, GetResText(1419));
        return list;
    }
    if (is(vt, "T02") || is(vt, "Z02")) {
        list.add(0, QStringLiteral("?"));
        list.add(1, GetResText(2015));
        list.add(2, GetResText(2016));
        return list;
    }
    datastore::Database* data = m_state.dbs.data.get();
    if (!data || !data->hasTable(vt)) {
        return list;
    }
    // These four tables are keyed by F1 with text F2 and get a leading entry for 0: a blank for
    // D26, "?" for the others.
    if (is(vt, "D13") || is(vt, "D15") || is(vt, "D12") || is(vt, "D26")) {
        list.add(0, is(vt, "D26") ? QStringLiteral(" ") : QStringLiteral("?"));
        addPairs(list, *data, QStringLiteral("select * from ") + vt + QStringLiteral(" order by +F1"),
            QStringLiteral("F1"), QStringLiteral("F2"));
        return list;
    }
    // Any other table is read as Nr and Text, sorted by nr.
    addPairs(list, *data, QStringLiteral("select * from ") + vt + QStringLiteral(" order by +nr"),
        QStringLiteral("Nr"), QStringLiteral("Text"));
    return list;
}

void frmReport1::LoadGrid(const QString& table)
{
    shell::ShowStatus(GetResText(1460));
    if (!openSales()) {
        return;
    }
    // m_loading is set while clearing and binding, so current-row signals from the refill load no
    // lines.
    m_loading = true;
    m_grid1->clear();
    m_grid1->hide();
    clearLines();
    m_table = table.trimmed().toUpper();
    m_grid1->setTag(QStringLiteral("3;") + m_table);
    m_hasRows = false;
    try {
        shell::GridFieldOptions options;
        options.valueList = [this](const QString& vt) { return valueList(vt); };
        // The returned select list comes from the field metadata; an empty list selects every
        // column with "*".
        const QString list = m_grid1->setColumnsFromField(*m_state.dbs.sys, m_table, options);
        // Dated tables take their rows through TicketQuery, limited by both picker dates; the
        // others are read without a condition.
        const bool dated = m_table == QLatin1String("TICKET") || m_table == QLatin1String("Z01")
            || m_table == QLatin1String("Z02") || m_table == QLatin1String("Z03");
        ReceiptQuery q;
        if (dated) {
            q = TicketQuery(list, m_pickers[0]->date(), m_pickers[1]->date(), m_table);
        } else {
            q.sql = QStringLiteral("select ") + (list.isEmpty() ? QStringLiteral("*") : list)
                + QStringLiteral(" from ") + m_table;
        }
        m_grid1->bind(*m_state.dbs.sales, q.sql, q.params);
        // Lays out the lower grid's columns ahead of the first receipt; it does this only once per
        // window.
        layoutLinesGrid();
    } catch (const datastore::DbException& e) {
        // On a database error the upper grid stays cleared and hidden, and the flag is reset so
        // later row moves work again.
        m_loading = false;
        shell::ShowStatus(QString());
        shell::ShowMsg(GetResText(4973).arg(e.description()), GetResText(1002), shell::MsgIcon::Warning);
        return;
    }
    m_hasRows = m_grid1->rowCount() > 0;
    // Totals appear only for TICKET with at least 10 columns: a count on the first column and a
    // sum on the tenth, index 9.
    if (m_table == QLatin1String("TICKET") && m_grid1->columns().size() >= 10) {
        m_grid1->setTotals(m_grid1->columns().at(0).key, shell::GridAggregate::Count);
        m_grid1->setTotals(m_grid1->columns().at(9).key, shell::GridAggregate::Sum);
    }
    m_grid1->show();
    // The first row is made current while m_loading is still true, so this alone loads no lines.
    m_grid1->setCurrentRow(0);
    m_loading = false;
}

void frmReport1::onCurrentRowChanged(int row)
{
    // Lines exist only for TICKET rows, and none load while the upper grid is being filled or
    // printed.
    if (m_loading || m_table != QLatin1String("TICKET")) {
        return;
    }
    // Row -1 or a row with a Null number empties the lower grid.
    const QVariant number = row >= 0 ? m_grid1->value(row, 0) : QVariant();
    if (number.isNull()) {
        clearLines();
        return;
    }
    LoadGrid2(number, m_grid1->value(row, QStringLiteral("ScaleNo")));
}

// Sets up the lower grid's columns from the ITEMS metadata, guarded by m_linesLaidOut so it runs
// once per window.
void frmReport1::layoutLinesGrid()
{
    if (m_linesLaidOut) {
        return;
    }
    m_grid2->clear();
    shell::GridFieldOptions options;
    options.valueDb = m_state.dbs.data.get();
    options.leadingQuestionMark = true;
    // These three tables never get a leading "?" entry.
    options.noQuestionMarkTables = { QStringLiteral("MWST"), QStringLiteral("WGR"), QStringLiteral("D052") };
    // "?" stands for 0 only where the value table has no text of its own for 0
    // (article type 0 is "kg": a weighed line must not read "?").
    if (datastore::Database* values = m_state.dbs.data.get()) {
        // Captures the data database pointer and a copy of the excluded tables. A table that fails
        // to read gives an empty list, so its stored codes show.
        options.valueList = [values, none = options.noQuestionMarkTables](const QString& table) {
            GridValueList read;
            try {
                read = shell::GridColumns::readValueTable(*values, table, false);
            } catch (const datastore::DbException&) {
                return read; // a broken value table shows the stored codes
            }
            bool hasZero = false;
            // Checks whether 0 already has a text of its own.
            read.text(0, &hasZero);
            if (hasZero || none.contains(table, Qt::CaseInsensitive)) {
                return read;
            }
            // Puts 0 "?" ahead of the table's entries. Example: a table with 1 "A" and 2 "B"
            // becomes 0 "?", 1 "A", 2 "B", while a table holding 0 "kg" stays as read.
            GridValueList list;
            list.add(0, QStringLiteral("?"));
            for (const auto& [value, text] : read.entries()) {
                list.add(value, text);
            }
            return list;
        };
    }
    try {
        m_linesColumns = m_grid2->setColumnsFromField(*m_state.dbs.sys, QStringLiteral("ITEMS"), options);
        for (const shell::GridColumn& c : m_grid2->columns()) {
            // Columns of type 4 are centred.
            if (c.type == 4) {
                m_grid2->column(c.key)->alignment = Qt::AlignHCenter | Qt::AlignVCenter;
            }
        }
    } catch (const datastore::DbException&) {
        // After a failed layout the select list is empty, and ItemsQuery gets no columns.
        m_grid2->clear(); // the grid's own columns then
        m_linesColumns.clear();
    }
    m_grid2->setTag(QStringLiteral("ITEMS"));
    // Set even after a failure, so this window does not try the layout again.
    m_linesLaidOut = true;
}

void frmReport1::clearLines()
{
    m_grid2->unbind();
    m_grid2->hide();
}

void frmReport1::LoadGrid2(const QVariant& ticketNo, const QVariant& scaleNo)
{
    shell::ShowStatus(GetResText(1285));
    clearLines();
    // The requested receipt and scale are stored before any check, so the click handler compares
    // against the last request even if it failed. An invalid number loads nothing.
    const QVariant number = ReceiptNumber(ticketNo);
    m_linesOf = number;
    m_linesScale = ReceiptNumber(scaleNo);
    if (!number.isValid() || !openSales()) {
        shell::ShowStatus(QString());
        return;
    }
    // The wait cursor is restored on both the error path and the success path.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The columns are laid out once per window: moving between receipts only reads lines.
        layoutLinesGrid();
        const ReceiptQuery q = ItemsQuery(m_linesColumns, number, m_linesScale);
        m_grid2->bind(*m_state.dbs.sales, q.sql, q.params);
    } catch (const datastore::DbException& e) {
        QApplication::restoreOverrideCursor();
        shell::ShowStatus(QString());
        shell::ShowMsg(GetResText(4973).arg(e.description()), GetResText(1002), shell::MsgIcon::Warning);
        return;
    }
    m_grid2->show();
    m_grid2->raise();
    m_grid2->setCurrentRow(0);
    shell::ShowStatus(QString());
    QApplication::restoreOverrideCursor();
}

void frmReport1::withPrintSettings(const std::function<void()>& run)
{
    // Saves the scroll position and current row, and moves to row 0 with m_loading set so no lines
    // load. It then turns on repeated headers, page numbers, grid lines, group rows and totals,
    // with the combo text as page header. After run it restores both rows, again with m_loading
    // set. The changed print settings stay on the grid afterwards.
    const int first = m_grid1->firstVisibleRow();
    const int current = m_grid1->currentRow();
    m_loading = true; // the printout's row moves load no sales lines
    m_grid1->setFirstVisibleRow(0);
    m_grid1->setCurrentRow(0);
    m_loading = false;
    GridEX::PrintSettings settings = m_grid1->printSettings();
    settings.pageHeader = m_combo->currentText();
    settings.repeatColumnHeaders = settings.pageNumbers = settings.gridLines = true;
    settings.printGroupRows = settings.printTotals = true;
    m_grid1->setPrintSettings(settings);
    run();
    m_loading = true;
    m_grid1->setCurrentRow(current);
    m_grid1->setFirstVisibleRow(first);
    m_loading = false;
}

void frmReport1::preview()
{
    if (!m_grid1->isVisible()) {
        return;
    }
    shell::ShowStatus(GetResText(1114));
    // Does nothing while the upper grid is hidden, that is before a successful load.
    withPrintSettings([this] { openPreview(*m_grid1, m_combo->currentText()); });
    shell::ShowStatus(QString());
}

void frmReport1::print()
{
    // The receipts shown are what is printed; the master-data lists have their own window.
    if (!m_grid1->isVisible()) {
        return;
    }
    withPrintSettings([this] { printGrid(*m_grid1, this); });
}

void frmReport1::exportShown()
{
    if (!m_grid1->isVisible()) {
        return;
    }
    // Proposes receipts.csv in the report output folder; an empty answer means cancelled.
    const QString path
        = chooseCsvFile(this, QDir(ReportOutputFolder(m_state)).filePath(QStringLiteral("receipts.csv")));
    if (path.isEmpty()) {
        return;
    }
    QString problem;
    if (!exportCsv(path, &problem)) {
        shell::ShowMsg(problem, GetResText(1002), shell::MsgIcon::Warning);
    }
}

// Writes the upper grid row by row in column order, with a header line of trimmed captions, then
// saves everything in one piece.
bool frmReport1::exportCsv(const QString& path, QString* problem) const
{
    const QChar decimal = m_state.locale.decimalChar;
    // The separator is derived from the locale's decimal character by CsvSeparator.
    const QChar sep = CsvSeparator(decimal);
    // Without a locale short date format, dates are written as dd.MM.yyyy.
    const QString dateFormat = m_state.locale.shortDateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy")
                                                                        : m_state.locale.shortDateFormat;
    const shell::GridColumnSet& columns = m_grid1->columns();
    QStringList fields;
    for (const shell::GridColumn& c : columns) {
        fields.append(CsvText(c.caption.trimmed(), sep));
    }
    QString text = CsvLine(fields, sep);
    for (int row = 0; row < m_grid1->rowCount(); ++row) {
        fields.clear();
        for (int col = 0; col < columns.size(); ++col) {
            const shell::GridColumn& c = columns.at(col);
            const QVariant v = m_grid1->value(row, col);
            bool listed = false;
            // A value found in the column's value list is written as its text, not as the stored
            // code.
            const QString listedText = c.valueList.isEmpty() ? QString() : c.valueList.text(v, &listed);
            if (listed) {
                fields.append(CsvText(listedText, sep));
            } else if (c.format.startsWith(QLatin1String("0."))) {
                fields.append(CsvValue(v.isNull() ? v : QVariant(v.toDouble()), decimal, sep,
                    int(c.format.size() - 2), dateFormat));
            } else {
                fields.append(CsvValue(v, decimal, sep, -1, dateFormat));
            }
        }
        text += CsvLine(fields, sep);
    }
    // QSaveFile replaces the target only on commit, so a failed export leaves an existing file as
    // it was.
    QSaveFile file(path);
    // A three-byte UTF-8 byte order mark goes first. Any failed step returns false with message
    // 4778 naming the path in native form.
    if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBF") != 3 || file.write(text.toUtf8()) < 0
        || !file.commit()) {
        if (problem) {
            *problem = GetResText(4778).arg(QDir::toNativeSeparators(path));
        }
        return false;
    }
    return true;
}

void frmReport1::back()
{
    // Clears the top form before closing the window.
    shell::SetTopForm(0);
    close();
}

} // namespace kavrel::reports
