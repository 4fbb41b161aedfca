/*
 * Shows a fixed-size modal box that runs a StructureUpdate over the application's databases and
 * then closes itself. The constructor builds a label and a hidden progress bar and wires the
 * update's status, progress and backup callbacks to them. It then schedules runUpdate 100 ms
 * later, so the box is on screen before the work starts. runUpdate runs once, gathers the errors
 * of failed steps from the master, sales and system outcomes into one warning, and accepts the
 * dialog.
 */
#include "maintenance/gui/frmAUpdate.h"

#include "maintenance/gui/frmBackup.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrel::maintenance {

frmAUpdate::frmAUpdate(shell::AppState& state, QWidget* parent)
    : QDialog(parent ? parent : shell::MainWindow(),
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint)
    , m_state(state)
    , m_label(new QLabel(this))
    , m_progress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("frmAUpdate"));
    setWindowTitle(QStringLiteral("1238"));
    setModal(true);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setMinimumWidth(300);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    shell::LoadFormTexts(this);
    adjustSize();
    // With an empty client area the box keeps the position Qt gives it.
    if (const QRect area = shell::ClientAreaRect(); !area.isEmpty()) {
        move(area.center() - rect().center());
    }

    m_update.setStatusCallback([this](const QString& text) {
        m_label->setText(text);
        // Processing events lets the new text repaint while run() still blocks the event loop.
        QCoreApplication::processEvents();
    });
    m_update.setProgressCallback([this](int done, int total) {
        // The bar stays hidden until the first progress report. Its range is set again on each
        // report, so done 3 of total 10 shows 30 %.
        m_progress->setVisible(true);
        m_progress->setRange(0, total);
        m_progress->setValue(done);
        QCoreApplication::processEvents();
    });
    // Each backup the update asks for opens a modal backup window in mode 0 and waits until it
    // closes.
    m_update.setBackupCallback([this] {
        frmBackup backup(m_state, 0, this);
        backup.exec();
    });
    QTimer::singleShot(100, this, &frmAUpdate::runUpdate);
}

QString frmAUpdate::statusText() const
{
    return m_label->text();
}

void frmAUpdate::runUpdate()
{
    // Any second call returns at once, including one that arrives while the callbacks process
    // events.
    if (m_done) {
        return;
    }
    m_done = true;
    setFocus();
    m_update.run(m_state.dbs);
    // A database that could not be opened is left to the windows that need it;
    // a step that failed is worth knowing: the program may lack a table it uses.
    QStringList problems;
    for (const datastore::StructureUpdate::Outcome* o :
        { &m_update.masterOutcome(), &m_update.salesOutcome(), &m_update.systemOutcome() }) {
        if (o->failedStep != 0) {
            problems.append(o->error);
        }
    }
    if (!problems.isEmpty()) {
        shell::ShowMsg(shell::GetResText(4933).arg(problems.join(QLatin1Char('\n'))), shell::GetResText(1002),
            shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
    }
    accept();
}

} // namespace kavrel::maintenance
