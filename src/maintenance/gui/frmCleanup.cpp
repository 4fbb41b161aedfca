/*
 * Shows the cleanup page: a toolbar and a tab that holds a checkable list of cleanup entries
 * beside a read-only red warning. The list is filled from CleanupList on the first show. The
 * delete action passes the ticked table names to CleanUpTables, together with a callback that
 * opens a backup window and one that writes texts to the status line. Closing the page, after a
 * run or through the exit action, resets the top form and reloads the browser tree.
 */
#include "maintenance/gui/frmCleanup.h"

#include "maintenance/gui/frmBackup.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kavrel::maintenance {

namespace {
    constexpr int TextCleanedUp = 4806;
}

frmCleanup::frmCleanup(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_toolbar(new QToolBar(this))
    , m_tabs(new QTabWidget(this))
    , m_page(new QWidget)
    , m_list(new QTreeWidget(m_page))
    , m_warning(new QTextEdit(m_page))
{
    setObjectName(QStringLiteral("frmCleanup"));
    setWindowTitle(QStringLiteral("2800"));
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    QAction* exit = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("back")), QString());
    exit->setObjectName(QStringLiteral("exit"));
    m_delete = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("delete")), QStringLiteral("1014"));
    m_delete->setObjectName(QStringLiteral("delete"));
    m_delete->setToolTip(QStringLiteral("1014"));
    // The delete action and the tabs stay hidden until the timer below fires, 100 ms after
    // construction; it shows them and lays out the tab.
    m_delete->setVisible(false);
    QAction* help = m_toolbar->addAction(shell::ImageListIcon(QStringLiteral("help")), QString());
    help->setObjectName(QStringLiteral("help"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    m_tabs->setObjectName(QStringLiteral("TabStrip1"));
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({ shell::GetResText(2814), shell::GetResText(2817) });
    m_list->setRootIsDecorated(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_warning->setObjectName(QStringLiteral("Text1"));
    m_warning->setReadOnly(true);
    QPalette palette = m_warning->palette();
    palette.setColor(QPalette::Text, Qt::red);
    m_warning->setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_tabs, 1);

    shell::LoadFormTexts(this);
    m_tabs->addTab(m_page, QStringLiteral("  ") + shell::GetResText(2802) + QStringLiteral("  "));
    m_warning->setPlainText(shell::GetResText(2811) + QLatin1Char('\n') + shell::GetResText(2809)
        + QLatin1Char('\n') + shell::GetResText(2810));
    m_tabs->setVisible(false);

    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(m_delete, &QAction::triggered, this, &frmCleanup::deleteTicked);
    connect(help, &QAction::triggered, this, [this] { shell::ShowHelpTopic(this, QString()); });

    shell::FitToMainWindow(this);
    QTimer::singleShot(100, this, [this] {
        m_tabs->setVisible(true);
        m_delete->setVisible(true);
        layoutTab();
    });
}

void frmCleanup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_filled) {
        fillList();
    }
}

void frmCleanup::fillList()
{
    // The flag is set first, so an empty list, a missing system database or a failed query is not
    // retried on later shows.
    m_filled = true;
    m_list->clear();
    datastore::Database* sys = m_state.dbs.sys.get();
    if (!sys) {
        return;
    }
    try {
        // Each entry becomes an unticked row holding the table name and its description text; the
        // current scale model is passed to CleanupList.
        for (const CleanupEntry& entry : CleanupList(*sys, m_state.scaleModel)) {
            auto* item = new QTreeWidgetItem(m_list, { entry.table, shell::GetResText(entry.description) });
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    } catch (const datastore::DbException& e) {
        shell::ShowMsg(shell::GetResText(4932).arg(e.description()), shell::GetResText(1002),
            shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
    }
}

void frmCleanup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTab();
}

// The list takes the left half of the tab, the warning the right half.
void frmCleanup::layoutTab()
{
    // The page has no layout, so the list and the warning are placed by hand here and again on
    // each resize.
    const QRect client = m_page->rect();
    const int half = client.width() / 2;
    const int margin = 4;
    // On a page of 400 x 300, half is 200: the list sits at 4,4 with size 196 x 292, and the
    // warning starts at x 208 with a width of 184.
    m_list->setGeometry(margin, margin, qMax(0, half - margin), qMax(0, client.height() - 2 * margin));
    m_warning->setGeometry(
        half + 2 * margin, margin, qMax(0, half - 4 * margin), qMax(0, client.height() - 2 * margin));
    // columns in the ratio 3 : 7
    const int part = qRound((m_list->viewport()->width() - 4) / 10.0);
    m_list->setColumnWidth(0, qMax(0, 3 * part));
    m_list->setColumnWidth(1, qMax(0, 7 * part));
}

QStringList frmCleanup::tickedTables() const
{
    QStringList tables;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) {
            // Names are trimmed, so spaces around a table name in the list never reach
            // CleanUpTables.
            tables.append(item->text(0).trimmed());
        }
    }
    return tables;
}

void frmCleanup::deleteTicked()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_result = CleanUpTables(
        m_state, tickedTables(),
        [this] {
            frmBackup backup(m_state, 0, this);
            backup.exec();
            // The backup window's result tells CleanUpTables whether the backup succeeded.
            return backup.result().ok();
        },
        [](const QString& text) {
            shell::ShowStatus(text);
            QCoreApplication::processEvents();
        });
    QApplication::restoreOverrideCursor();
    shell::ShowStatus(QString());
    // No backup and no error gives warning 4931; any other failure gives 4932 with the error.
    if (!m_result.backedUp && m_result.error.isEmpty()) {
        shell::ShowMsg(shell::GetResText(4931), shell::GetResText(1002), shell::MsgIcon::Warning,
            shell::MsgButtons::Ok, this);
    } else if (!m_result.ok()) {
        shell::ShowMsg(shell::GetResText(4932).arg(m_result.error), shell::GetResText(1002),
            shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
    }
    // Text 4806 receives the number of tables reset. It is read before close(), which runs
    // closeEvent.
    const QString done
        = m_result.ok() ? shell::GetResText(TextCleanedUp).arg(m_result.reset.size()) : QString();
    close();
    // after the browser's refresh, which clears the status line
    if (!done.isEmpty()) {
        shell::ShowStatus(done);
    }
}

void frmCleanup::closeEvent(QCloseEvent* event)
{
    shell::SetTopForm(0);
    // the browser shows the emptied tables
    if (shell::BrowserServices* browser = shell::Browser()) {
        browser->LoadTree();
    }
    event->accept();
}

} // namespace kavrel::maintenance
