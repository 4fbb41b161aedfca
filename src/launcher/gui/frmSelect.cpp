/*
 * The launcher window shows a toolbar, the data-folder path and the customer entries that
 * BuildCustomerList returns for that folder. The constructor resolves the data folder once into
 * m_dataFolder, which buildList, the import check and the start commands all read. startEditor and
 * startImport share start(), which builds a StartCommand from the current entry, hands it to
 * StartProgram and shows a warning when that fails. newCustomer opens frmNSet with the current
 * entries as copy sources and rebuilds the list after a creation; closing the window closes all of
 * the state's databases.
 */
#include "launcher/gui/frmSelect.h"

#include "launcher/CustomerList.h"
#include "launcher/ProgramStart.h"
#include "launcher/gui/frmNSet.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kavrel::launcher {

namespace {
    // 100 twips at 96 dpi
    constexpr int Margin = 7;
} // namespace

frmSelect::frmSelect(shell::AppState& state, const QString& programFolder, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_programFolder(programFolder)
    , m_toolbar(new QToolBar(this))
    , m_heading(new QLabel(QStringLiteral("1058"), this))
    , m_path(new QLabel(this))
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("frmSelect"));
    setWindowTitle(QStringLiteral("SKAVREL"));

    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The key serves as both the image-list key and the action's object name; a null tip leaves
    // the action without a tooltip.
    auto addButton = [this](const char* key, const char* caption, const char* tip) {
        QAction* action = m_toolbar->addAction(
            shell::ImageListIcon(QString::fromLatin1(key)), QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(key));
        if (tip) {
            action->setToolTip(QString::fromLatin1(tip));
        }
        return action;
    };
    QAction* exit = addButton("exit", "1053", nullptr);
    QAction* start = addButton("start", "1054", "1055");
    QAction* create = addButton("new", "1056", "1057");
    // Kept as a member because buildList shows or hides it later; the other actions are only
    // needed for the connections below.
    m_import = addButton("import", "1067", "1068");
    QAction* help = addButton("help", "1018", nullptr);

    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_heading->setObjectName(QStringLiteral("Label1"));
    m_path->setObjectName(QStringLiteral("Label2"));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_list->setObjectName(QStringLiteral("List1"));
    // start() acts on the single current item.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(Margin, Margin, Margin, Margin);
    body->addWidget(m_heading);
    body->addWidget(m_path);
    body->addWidget(m_list, 1);
    auto* layout = new QVBoxLayout(this);
    // The toolbar runs to the window's edges; only the body below it gets the Margin.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addLayout(body, 1);
    resize(480, 420);

    shell::LoadFormTexts(this);
    // Texts with accelerators ("&Hilfe") show without the marker on a tool button.
    help->setText(help->text().remove(QLatin1Char('&')));

    m_dataFolder = LauncherDataFolder(m_state);
    // "?" stands for a data folder that could not be determined.
    m_path->setText(m_dataFolder.isEmpty() ? QStringLiteral("?") : m_dataFolder);

    // Closing runs closeEvent, which closes the databases.
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(start, &QAction::triggered, this, &frmSelect::startEditor);
    connect(create, &QAction::triggered, this, &frmSelect::newCustomer);
    connect(m_import, &QAction::triggered, this, &frmSelect::startImport);
    connect(help, &QAction::triggered, this, [this] { shell::ShowHelpTopic(this, QString()); });
    // The clicked item is ignored: startEditor reads the current item, which the double click has
    // already made current.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { startEditor(); });

    // Must come after m_dataFolder is set, since buildList reads it.
    buildList();
}

void frmSelect::buildList()
{
    m_list->clear();
    m_list->addItems(BuildCustomerList(m_dataFolder));
    // On an empty list no item becomes current, so selectedEntry() returns "" and a start does
    // nothing.
    m_list->setCurrentRow(0);
    // The import program is outside this system: offered only where it is installed.
    m_import->setVisible(!ImportProgram(m_dataFolder).isEmpty());
}

QStringList frmSelect::entries() const
{
    QStringList list;
    for (int i = 0; i < m_list->count(); ++i) {
        list.append(m_list->item(i)->text());
    }
    return list;
}

QString frmSelect::selectedEntry() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->text() : QString();
}

bool frmSelect::startEditor()
{
    return start(false);
}

bool frmSelect::startImport()
{
    return start(true);
}

bool frmSelect::start(bool import)
{
    const QString entry = selectedEntry();
    // No entry selected: nothing starts and no message is shown.
    if (entry.isEmpty()) {
        return false;
    }
    // The import program is looked up in the data folder, the editor in the program folder.
    const StartCommand command
        = import ? ImportCommand(m_dataFolder, entry) : EditorCommand(m_programFolder, entry);
    QString error;
    if (!StartProgram(command, &error)) {
        // Text 4866 gets the starter's error or, when there is none, the program path as its
        // argument.
        shell::ShowMsg(shell::GetResText(4866).arg(error.isEmpty() ? command.program : error),
            shell::GetResText(1002), shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
        return false;
    }
    return true;
}

void frmSelect::newCustomer()
{
    // The list's entries, in order, become the dialog's copy sources, the first one preselected.
    frmNSet dialog(m_state, entries(), this);
    if (dialog.exec() == QDialog::Accepted) {
        // Rebuilding also makes the first entry current again.
        buildList();
    }
}

void frmSelect::closeEvent(QCloseEvent* event)
{
    // The databases are closed before the base class handles the close.
    m_state.dbs.closeAll();
    QWidget::closeEvent(event);
}

} // namespace kavrel::launcher
