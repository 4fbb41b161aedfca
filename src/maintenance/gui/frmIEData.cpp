/*
 * Shows the import window: a checkable list of tables read from the sys database's import table, a
 * caption, a status label, a progress bar and a read-only summary. Command1_Click collects the
 * ticked codes, gets a file from the dialog or the test chooser, and hands it to ReadData.
 * ReadData runs ImportFile on the data database with callbacks that mark the current table in bold
 * red and move the progress bar. m_running disables both buttons, blocks re-entry through
 * processEvents and makes closeEvent ignore close requests. The constructor calls SetTopForm(1),
 * and closeEvent sets it back to 0.
 */
#include "maintenance/gui/frmIEData.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel::maintenance {

namespace {

    // The item data role that holds a row's table code, apart from its display text; codes, itemOf
    // and both ticked lists read it.
    constexpr int kCodeRole = Qt::UserRole + 1;

    /// "KAVR-Dateien  (*.dat) | *.dat" as a file dialog filter.
    QString DialogFilter(const QString& text)
    {
        // Keeps what stands before the first "|", trimmed; the example in the comment gives
        // "KAVR-Dateien  (*.dat)".
        return text.section(QLatin1Char('|'), 0, 0).trimmed();
    }

} // namespace

frmIEData::frmIEData(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_list(new QTreeWidget(this))
    , m_caption(new QLabel(this))
    , m_status(new QLabel(QStringLiteral("1221"), this))
    , m_progress(new QProgressBar(this))
    , m_summaryBox(new QPlainTextEdit(this))
    , m_import(new QPushButton(QStringLiteral("4701"), this))
    , m_close(new QPushButton(QStringLiteral("1010"), this))
{
    setObjectName(QStringLiteral("frmIEData"));
    setWindowTitle(QStringLiteral("1068"));
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setHeaderLabels({ QStringLiteral("4704") });
    m_list->setRootIsDecorated(false);
    m_caption->setObjectName(QStringLiteral("Label2"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_status->setObjectName(QStringLiteral("Label1"));
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_summaryBox->setObjectName(QStringLiteral("Text1"));
    m_summaryBox->setReadOnly(true);
    m_import->setObjectName(QStringLiteral("Command1"));
    m_close->setObjectName(QStringLiteral("Command2"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_import);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 2);
    layout->addWidget(m_progress);
    layout->addWidget(m_summaryBox, 1);
    layout->addLayout(buttons);

    shell::LoadFormTexts(this);
    // The caption mirrors the window title, and the connection keeps it in step when
    // Command1_Click later sets "Import: " plus the file name.
    m_caption->setText(windowTitle());
    connect(this, &QWidget::windowTitleChanged, m_caption, &QLabel::setText);
    // The header is set again from the resource text after LoadFormTexts has run.
    m_list->setHeaderLabels({ shell::GetResText(4704) });
    fillList();

    connect(m_import, &QPushButton::clicked, this, &frmIEData::Command1_Click);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    // Paired with SetTopForm(0) in closeEvent.
    shell::SetTopForm(1);
    shell::FitToMainWindow(this);
}

void frmIEData::fillList()
{
    m_list->clear();
    // Without a sys database the list stays empty.
    datastore::Database* sys = m_state.dbs.sys.get();
    if (!sys) {
        return;
    }
    try {
        auto rs = sys->openRecordset(
            QStringLiteral("SELECT * from import order by +table"), datastore::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            const int type = rs->value(QStringLiteral("wType")).toInt();
            const bool model3 = m_state.scaleModel == 3;
            // Rows of wType 1 are hidden when the scale model is 3, and rows of wType 2 are hidden
            // for any other model; other types are always listed. For example, type 1 with model 5
            // is shown.
            if ((type == 1 && model3) || (type == 2 && !model3)) {
                continue;
            }
            // The display text is the resource text named by column 2, then " - ", then column 1;
            // for "ABC" and "Items" it is "ABC - Items".
            const QString text
                = shell::GetResText(rs->value(2).toInt()) + QStringLiteral(" - ") + rs->value(1).toString();
            auto* item = new QTreeWidgetItem(m_list, { text });
            // The code is the text before the first "-", trimmed, so "ABC - Items" gives "ABC".
            item->setData(0, kCodeRole, text.section(QLatin1Char('-'), 0, 0).trimmed());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    } catch (const datastore::DbException& e) {
        // A database error ends the fill; rows added up to that point stay, and the error text
        // goes to the summary box.
        m_summaryBox->setPlainText(e.description());
    }
}

QStringList frmIEData::codes() const
{
    QStringList list;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        list << m_list->topLevelItem(i)->data(0, kCodeRole).toString();
    }
    return list;
}

QTreeWidgetItem* frmIEData::itemOf(const QString& code) const
{
    // A linear search that returns the first row with the code, or nullptr; setTicked then changes
    // nothing.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->data(0, kCodeRole).toString() == code) {
            return m_list->topLevelItem(i);
        }
    }
    return nullptr;
}

void frmIEData::setTicked(const QString& code, bool ticked)
{
    if (QTreeWidgetItem* item = itemOf(code)) {
        item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    }
}

QString frmIEData::summaryText() const
{
    return m_summaryBox->toPlainText();
}

QString frmIEData::captionText() const
{
    return m_caption->text();
}

QString frmIEData::FileFilter()
{
    // QFileDialog separates filters with ";;"; of the three resource texts, only the middle one
    // has its "|" part cut off.
    return QStringList { shell::GetResText(3854), DialogFilter(shell::GetResText(4716)),
        shell::GetResText(3855) }
        .join(QStringLiteral(";;"));
}

void frmIEData::Command1_Click()
{
    // The dialog and the processEvents calls can deliver a click during an import, so that click
    // is ignored.
    if (m_running) {
        return;
    }
    QStringList ticked;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->checkState(0) == Qt::Checked) {
            ticked << m_list->topLevelItem(i)->data(0, kCodeRole).toString();
        }
    }
    // With nothing ticked, an information message is shown and no file is asked for.
    if (ticked.isEmpty()) {
        shell::ShowMsg(shell::GetResText(4957), shell::GetResText(1001), shell::MsgIcon::Information,
            shell::MsgButtons::Ok, this);
        return;
    }
    // Tests set m_chooser to take the place of the dialog; the dialog opens in the program folder.
    const QString file = m_chooser
        ? m_chooser()
        : QFileDialog::getOpenFileName(this, shell::GetResText(4717), m_state.programPath, FileFilter());
    // A cancelled dialog gives an empty name, and nothing is imported.
    if (file.isEmpty()) {
        return;
    }
    // The title change reaches the caption through the connection made in the constructor.
    setWindowTitle(QStringLiteral("Import: ") + QFileInfo(file).fileName());
    ReadData(file);
}

void frmIEData::ReadData(const QString& file)
{
    datastore::Database* data = m_state.dbs.data.get();
    // ReadData is a public slot and can be called without Command1_Click, so it checks the data
    // database and the running flag itself.
    if (!data || m_running) {
        return;
    }
    // Collected again here because a direct call skips the collection in Command1_Click.
    QStringList ticked;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->checkState(0) == Qt::Checked) {
            ticked << m_list->topLevelItem(i)->data(0, kCodeRole).toString();
        }
    }
    m_running = true;
    m_import->setEnabled(false);
    m_close->setEnabled(false);
    m_summaryBox->clear();

    ImportOptions options;
    // the LBS connection's file holds its texts in the OEM page
    options.oemText = LooksLikeOemFile(file);
    options.scaleModel = m_state.scaleModel;
    options.sysDb = m_state.dbs.sys.get();
    // The row currently marked as being read; plain restores its normal weight and the palette's
    // text colour.
    QTreeWidgetItem* shown = nullptr;
    auto plain = [this](QTreeWidgetItem* item) {
        if (item) {
            QFont font = item->font(0);
            font.setBold(false);
            item->setFont(0, font);
            item->setForeground(0, m_list->palette().text());
        }
    };
    // Captures the local shown by reference; the callbacks are used during the ImportFile call
    // below, within this function.
    options.tableStarted = [&](const QString& code) {
        plain(shown);
        // A code that is missing from the list gives nullptr, and then no row is marked.
        shown = itemOf(code);
        if (shown) {
            QFont font = shown->font(0);
            font.setBold(true);
            shown->setFont(0, font);
            shown->setForeground(0, Qt::red);
            m_list->scrollToItem(shown);
        }
        QCoreApplication::processEvents();
    };
    options.progress = [this](int percent) {
        m_progress->setValue(percent);
        QCoreApplication::processEvents();
    };
    m_summary = ImportFile(*data, file, ticked, options);
    // Clears the mark from the last table read.
    plain(shown);
    // The browser tree is reloaded only when at least one table reports a change.
    const bool changed = std::any_of(
        m_summary.tables.cbegin(), m_summary.tables.cend(), [](const TableImport& t) { return t.changed; });
    if (changed) {
        // the browser's grids show the imported rows, not the ones the import replaced
        if (shell::BrowserServices* browser = shell::Browser()) {
            browser->LoadTree();
        }
    }
    // The summary replaces any earlier text, and the bar is set to 100 whatever the outcome.
    m_summaryBox->setPlainText(m_summary.toText());
    m_progress->setValue(100);
    m_running = false;
    m_import->setEnabled(true);
    m_close->setEnabled(true);
    shell::ShowStatus(shell::GetResText(4959));
}

void frmIEData::closeEvent(QCloseEvent* event)
{
    // A close request during an import is ignored, so the window stays open until ReadData
    // finishes.
    if (m_running) {
        event->ignore();
        return;
    }
    shell::SetTopForm(0);
    QWidget::closeEvent(event);
}

} // namespace kavrel::maintenance
