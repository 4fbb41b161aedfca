/*
 * Editor of the numbered texts table STRINGS in the resource database. It shows the table in a
 * GridEX whose columns come from field metadata in the system database, and each finished cell
 * edit is written back through storeCell. A context menu copies a text from another language
 * column into the open cell. An export panel writes one language to a file, and a reload rebuilds
 * the table and then ends the program. The window calls SetTopForm(1) when it is built and
 * SetTopForm(0) when it closes. It shares AppState with the rest of the program, using
 * formLoading, menuChoice and the database handles.
 */
#include "shell/gui/frmRes.h"

#include "datastore/Database.h"
#include "shell/AppState.h"
#include "shell/ResEditor.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/GridEX.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MenuChoices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace kavrel::shell {

using datastore::DbException;

namespace {
    const QString kTitle = QStringLiteral("Resource Editor");
}

// The export frame and its controls are children of the window but are in no layout. They are
// placed by hand over the grid, and resizeEvent keeps the frame centred.
frmRes::frmRes(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_toolbar(new QToolBar(this))
    , m_grid(new GridEX(this))
    , m_frame(new QGroupBox(QStringLiteral("Select Export-Language"), this))
    , m_combo(new QComboBox(m_frame))
    , m_export(new QPushButton(QStringLiteral("Export"), m_frame))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), m_frame))
    , m_progress(new QProgressBar(m_frame))
    , m_label(new QLabel(m_frame))
{
    setObjectName(QStringLiteral("frmRes"));
    setWindowTitle(kTitle);
    SetTopForm(1);

    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* exit = m_toolbar->addAction(
        ImageListIcon(QStringLiteral("back")), QStringLiteral("  ") + GetResText(1031));
    exit->setObjectName(QStringLiteral("exit"));
    QAction* exportData
        = m_toolbar->addAction(ImageListIcon(QStringLiteral("setup")), GetResText(4815) + QLatin1Char(' '));
    exportData->setObjectName(QStringLiteral("export"));
    QAction* load = m_toolbar->addAction(ImageListIcon(QStringLiteral("make")), GetResText(4816));
    load->setObjectName(QStringLiteral("load"));
    load->setToolTip(GetResText(4817));

    m_grid->setObjectName(QStringLiteral("GridEX1"));
    m_grid->setRowHeadersVisible(true);
    m_grid->setAlternatingRowColors(true);
    m_grid->setGroupBoxVisible(false);
    m_grid->setHeaderSortEnabled(false);
    // Every finished cell edit is passed to storeCell along with the row, the column key and the
    // new value.
    m_grid->setCellEdited(
        [this](int row, const QString& key, const QVariant& value) { return storeCell(row, key, value); });

    m_frame->setObjectName(QStringLiteral("Frame1"));
    // it lies over the grid: the texts below must not show through it
    m_frame->setAutoFillBackground(true);
    m_frame->setBackgroundRole(QPalette::Window);
    m_combo->setObjectName(QStringLiteral("Combo1"));
    m_combo->setEditable(true);
    m_export->setObjectName(QStringLiteral("Command1_1"));
    m_cancel->setObjectName(QStringLiteral("Command1_0"));
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setVisible(false);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* frameLayout = new QVBoxLayout(m_frame);
    frameLayout->addWidget(m_combo);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_export);
    buttons->addWidget(m_cancel);
    frameLayout->addLayout(buttons);
    frameLayout->addWidget(m_progress);
    frameLayout->addWidget(m_label);
    m_frame->setFixedWidth(420);
    m_frame->adjustSize();
    m_frame->setVisible(false);

    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(exportData, &QAction::triggered, this, &frmRes::showExportPanel);
    connect(load, &QAction::triggered, this, &frmRes::reloadData);
    connect(m_export, &QPushButton::clicked, this, &frmRes::exportFromPanel);
    connect(m_cancel, &QPushButton::clicked, m_frame, &QWidget::hide);
    connect(m_grid, &GridEX::editorContextMenuRequested, this, &frmRes::showEditorMenu);
    connect(m_grid, &GridEX::mouseMovedOverGrid, this,
        [] { ShowStatus(QStringLiteral("use right Mousekey for Contextmenu...")); });

    // The window is fitted to the main window before the grid is filled.
    SizeForm();
    LoadGrid(QStringLiteral("STRINGS"), 0);
}

frmRes::~frmRes() = default;

void frmRes::warn(const QString& text)
{
    ShowMsg(text, QStringLiteral("Warning"), MsgIcon::Warning, MsgButtons::Ok, this);
}

// Sets the busy status, formLoading and a wait cursor. Every exit goes through finish, which
// undoes all three. finish runs before warn, so the cursor is already back when the message
// appears. The grid's tag records the table and selector, for example "STRINGS;0".
bool frmRes::LoadGrid(const QString& table, int selector)
{
    ShowStatus(GetResText(1460));
    m_state.formLoading = true;
    auto finish = [this](bool ok) {
        m_state.formLoading = false;
        ShowStatus(QString());
        QApplication::restoreOverrideCursor();
        return ok;
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);

    m_grid->setVisible(false);
    m_grid->clear();
    m_grid->setTag(table + QLatin1Char(';') + QString::number(selector));

    datastore::DbHandle& res = m_state.dbs.res;
    // The resource database is opened on first use. A failure to open it ends the load with a
    // warning.
    if (!res.open) {
        try {
            res.openWith();
        } catch (const DbException& e) {
            finish(false);
            warn(QStringLiteral("The resource database could not be opened:\n") + e.description());
            return false;
        }
    }
    datastore::Database* sys = m_state.dbs.sys.get();
    if (!sys) {
        finish(false);
        warn(QStringLiteral("The system database is not open; the grid cannot be set up."));
        return false;
    }

    // Everything is checked before anything is written: a table the grid cannot
    // show is left exactly as it is.
    QStringList shown;
    try {
        // Collects the field names of the metadata rows that are marked to be shown and have a
        // non-empty name.
        for (const GridFieldRow& row : GridColumns::readFieldRows(*sys, table)) {
            if (row.colShow && !row.dbfName.isEmpty()) {
                shown.append(row.dbfName);
            }
        }
    } catch (const DbException& e) {
        finish(false);
        warn(QStringLiteral("The grid columns of %1 could not be read:\n").arg(table) + e.description());
        return false;
    }
    // An empty result from CheckStringsTable means the table can be shown; any other text
    // describes what prevents it.
    const QString problem = CheckStringsTable(*res.get(), shown);
    if (!problem.isEmpty()) {
        finish(false);
        warn(problem + QStringLiteral("\nNothing was changed."));
        return false;
    }
    try {
        TopUpEditionColumn(*res.get(), m_state.programName);
    } catch (const DbException& e) {
        // The top-up is all or nothing; the grid is still worth showing.
        warn(QStringLiteral("The language column of this edition could not be completed:\n")
            + e.description());
    }
    // A table without shown columns returns false without a warning.
    if (shown.isEmpty()) {
        // no metadata for the table: the grid stays hidden and empty
        return finish(false);
    }
    QString columns;
    try {
        GridFieldOptions options;
        options.translateCaptions = false;
        // The column captions are taken as stored, without translation. The returned column list
        // goes between "select" and "from" in the query.
        columns = m_grid->setColumnsFromField(*sys, table, options);
    } catch (const DbException& e) {
        finish(false);
        warn(QStringLiteral("The grid columns of %1 could not be read:\n").arg(table) + e.description());
        return false;
    }
    try {
        m_grid->bind(*res.get(), QStringLiteral("select ") + columns + QStringLiteral(" from ") + table);
    } catch (const DbException& e) {
        // A failed bind leaves the grid cleared and hidden.
        m_grid->clear();
        finish(false);
        warn(QStringLiteral("%1 could not be read:\n").arg(table) + e.description());
        return false;
    }
    m_grid->setVisible(true);
    return finish(true);
}

// The record is found through the row's ID column. A closed database or a null ID refuses the
// edit. StoreStringsText returning false and a database exception both produce a warning and a
// false result.
bool frmRes::storeCell(int row, const QString& key, const QVariant& value)
{
    datastore::Database* res = m_state.dbs.res.get();
    const QVariant id = m_grid->value(row, QStringLiteral("ID"));
    if (!res || id.isNull()) {
        warn(QStringLiteral("The text cannot be stored: the grid shows no ID column."));
        return false;
    }
    try {
        if (StoreStringsText(*res, id.toInt(), key, value.toString())) {
            return true;
        }
        warn(QStringLiteral("The text of %1 in column %2 could not be stored.").arg(id.toString(), key));
    } catch (const DbException& e) {
        warn(QStringLiteral("The text of %1 could not be stored:\n").arg(id.toString()) + e.description());
    }
    return false;
}

// menuChoice is preset to Cancel before the menu is shown. The menu's own cancel entry is
// Unchanged, so closing the menu or choosing cancel both end in Cancel. The choice is reset again
// afterwards so that nothing else later reads this choice.
void frmRes::showEditorMenu(const QPoint& globalPos)
{
    const int row = m_grid->currentRow();
    const int column = m_grid->view()->currentIndex().column();
    m_state.menuChoice = MenuChoice::Cancel;
    const int choice = ShowPopupMenu(QStringLiteral("mnuresgrid"), globalPos);
    // When showing the menu has ended the cell edit, the same cell is opened again, provided the
    // column index lies within the grid's columns. copyFromLanguage needs an open editor.
    if ((choice == MenuChoice::CopyFromL1 || choice == MenuChoice::CopyFromL2) && !m_grid->isEditing()
        && row >= 0 && column >= 0 && column < m_grid->columns().size()) {
        // Where the menu takes the focus away the edit has ended (and stored a
        // changed text); the copy goes into the same cell opened again.
        m_grid->editCell(row, m_grid->columns().at(column).key);
    }
    copyFromLanguage(choice);
    m_state.menuChoice = MenuChoice::Cancel;
}

// CopyFromL1 reads grid column 1 and CopyFromL2 reads grid column 2. Any other choice, or having
// no open editor, does nothing. A null source value leaves the editor text unchanged.
void frmRes::copyFromLanguage(int choice)
{
    int gridColumn = -1;
    if (choice == MenuChoice::CopyFromL1) {
        gridColumn = 1; // grid column 2: L1
    } else if (choice == MenuChoice::CopyFromL2) {
        gridColumn = 2; // grid column 3: L2
    }
    if (gridColumn < 0 || !m_grid->isEditing()) {
        return;
    }
    const QVariant value = m_grid->currentValue(gridColumn);
    if (!value.isNull()) {
        m_grid->setEditorText(value.toString());
    }
}

// Fills the combo with nine entries, "0 Language 1" to "8 Language 9", and raises the frame above
// the grid.
void frmRes::showExportPanel()
{
    m_label->clear();
    m_combo->clear();
    for (int i = 0; i <= 8; ++i) {
        m_combo->addItem(QStringLiteral("%1 Language %2").arg(i).arg(i + 1));
    }
    m_combo->setCurrentIndex(0);
    m_frame->setVisible(true);
    m_frame->raise();
    SizeForm();
}

// The combo is editable, so typed text is checked as well. "3 Language 4" gives 3 + 1 = 4 and
// exports language 4. "12" gives 13, which is rejected with a beep and a warning.
void frmRes::exportFromPanel()
{
    const QString text = m_combo->currentText().trimmed();
    if (text.isEmpty() || !text.at(0).isDigit()) {
        QApplication::beep();
        warn(QStringLiteral("Choose a language from 0 Language 1 to 8 Language 9."));
        return;
    }
    const qint64 language = LeadingNumber(text) + 1;
    if (language < 1 || language > 9) {
        QApplication::beep();
        warn(QStringLiteral("There is no language %1; choose one from 0 Language 1 to 8 Language 9.")
                 .arg(language));
        return;
    }
    ExportData(int(language));
}

// The progress callback at position 0 sets the range to count + 10 and shows the target path;
// every call then moves the bar. Database exceptions become result.error. The bar is hidden and
// the cursor restored before any warning. A path is shown even after a failure. Unmappable
// characters only add a warning, and the result still reports whether the file was written.
bool frmRes::ExportData(int language)
{
    datastore::Database* res = m_state.dbs.res.get();
    if (!res) {
        warn(QStringLiteral("The resource database is not open."));
        return false;
    }
    ExportResult result;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        result = shell::ExportData(
            *res, language, m_state.programPath, [this, language](int position, int count) {
                if (position == 0) {
                    m_progress->setRange(0, count + 10);
                    m_progress->setValue(0);
                    m_progress->setVisible(true);
                    m_label->setText(ExportFilePath(m_state.programPath, language));
                    m_label->repaint();
                }
                m_progress->setValue(position);
            });
    } catch (const DbException& e) {
        result.error = e.description();
    }
    m_progress->setVisible(false);
    QApplication::restoreOverrideCursor();
    if (!result.path.isEmpty()) {
        m_label->setText(result.path);
    }
    if (!result.error.isEmpty()) {
        warn(QStringLiteral("The export of language %1 failed:\n").arg(language) + result.error);
        return false;
    }
    if (!result.unmappable.isEmpty()) {
        warn(QStringLiteral("%1 was written, but the ANSI code page has no %2; each was written as \"?\".")
                 .arg(result.path, result.unmappable));
    }
    return result.written;
}

// Only a Yes answer continues. The grid is unbound before the table is rebuilt. If the rebuild
// fails, the grid is loaded again. If it succeeds, programEndRequested is emitted, and the
// registered factory connects that signal to QCoreApplication::exit(0).
void frmRes::reloadData()
{
    const MsgAnswer answer
        = ShowMsg(QStringLiteral("Data not exported will be lost\nDo you want to reload the data?"),
            QStringLiteral("Warning"), MsgIcon::Warning, MsgButtons::YesNo, this);
    if (answer != MsgAnswer::Yes) {
        return;
    }
    datastore::Database* res = m_state.dbs.res.get();
    if (!res) {
        warn(QStringLiteral("The resource database is not open."));
        return;
    }
    m_grid->unbind();
    try {
        ReloadStrings(*res);
    } catch (const DbException& e) {
        warn(QStringLiteral("STRINGS could not be rebuilt; it keeps its texts:\n") + e.description());
        LoadGrid(QStringLiteral("STRINGS"), 0);
        return;
    }
    emit programEndRequested();
}

// Fits the window to the main window, then centres the frame. For example, a width of 1000 and a
// frame width of 420 give x = 290.
void frmRes::SizeForm()
{
    FitToMainWindow(this);
    m_frame->adjustSize();
    m_frame->move((width() - m_frame->width()) / 2, (height() - m_frame->height()) / 2);
}

// The toolbar takes its hinted height at the top and the grid fills the rest. qMax keeps the
// grid's height from going negative when the window is shorter than the toolbar.
void frmRes::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = m_toolbar->sizeHint().height();
    m_toolbar->setGeometry(0, 0, width(), top);
    m_grid->setGeometry(0, top, width(), qMax(0, height() - top));
    m_frame->move((width() - m_frame->width()) / 2, (height() - m_frame->height()) / 2);
}

// An open cell edit is committed before the window closes, and the menu entries blocked by
// SetTopForm(1) are enabled again.
void frmRes::closeEvent(QCloseEvent* event)
{
    if (m_grid->isEditing()) {
        m_grid->commitEditor();
    }
    SetTopForm(0);
    QWidget::closeEvent(event);
}

// Registered under windows::frmRes. The factory ignores its argument and uses AppState::current().
void RegisterResEditorWindow()
{
    RegisterWindow(windows::frmRes, [](const QVariant&) -> QWidget* {
        auto* window = new frmRes(AppState::current());
        // The reload ends the program without the main window's shut-down.
        QObject::connect(window, &frmRes::programEndRequested, qApp, [] { QCoreApplication::exit(0); });
        return window;
    });
}

} // namespace kavrel::shell
