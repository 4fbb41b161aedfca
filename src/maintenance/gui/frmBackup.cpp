/*
 * Runs a backup from a small modal window. The constructor lays out one label, centres the window
 * on the main window and starts runBackup 100 ms later. runBackup calls BackupDB once and appends
 * each file name it reports to the label. It then shows a failure in a message box or a success in
 * the status line, and closes the window either way.
 */
#include "maintenance/gui/frmBackup.h"

#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrel::maintenance {

namespace {
    constexpr int TextBackedUp = 4805;
}

frmBackup::frmBackup(shell::AppState& state, int mode, QWidget* parent)
    : QDialog(parent ? parent : shell::MainWindow(),
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint)
    , m_state(state)
    , m_mode(mode)
    , m_label(new QLabel(QStringLiteral("1218"), this))
{
    setObjectName(QStringLiteral("frmBackup"));
    setWindowTitle(QStringLiteral("1218"));
    setModal(true);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setMinimumSize(320, 90);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    shell::LoadFormTexts(this);
    adjustSize();
    if (QWidget* main = shell::MainWindow()) {
        move(main->geometry().center() - rect().center());
    }
    QTimer::singleShot(100, this, &frmBackup::runBackup);
}

QString frmBackup::listedText() const
{
    return m_label->text();
}

void frmBackup::runBackup()
{
    if (m_done) {
        return;
    }
    m_done = true;
    m_result = BackupDB(m_state, [this](const QString& name) {
        // Names go below the label's initial text, one per line. Repainting and processing events
        // show each name while BackupDB still blocks.
        m_label->setText(m_label->text() + QLatin1Char('\n') + name);
        m_label->repaint();
        QCoreApplication::processEvents();
    });
    if (!m_result.ok()) {
        shell::ShowMsg(shell::GetResText(4930).arg(m_result.error), shell::GetResText(1002),
            shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
    } else {
        // Text 4805 receives the backup folder written with the platform's separators.
        shell::ShowStatus(shell::GetResText(TextBackedUp).arg(QDir::toNativeSeparators(m_result.folder)));
    }
    accept();
}

} // namespace kavrel::maintenance
