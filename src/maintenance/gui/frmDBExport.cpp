/*
 * Runs the modal support archive dialog: the run button calls WriteSupportArchive with the program
 * path, the sources taken from the app state and one timestamp. It shows the target path in the
 * label and the percent in the progress bar. While a run is in progress, m_running blocks a second
 * run and reject, and all three buttons are disabled. The run is synchronous, so processEvents
 * calls keep the window painted. The label ends up holding the archive path, and openFolder later
 * splits that path to find the folder it opens.
 */
#include "maintenance/gui/frmDBExport.h"

#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kavrel::maintenance {

// Without a parent the main window becomes the parent; with CustomizeWindowHint, only the title
// hint is given, so the title bar gets no close button.
frmDBExport::frmDBExport(shell::AppState& state, QWidget* parent)
    : QDialog(
        parent ? parent : shell::MainWindow(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_state(state)
    , m_label(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_cancel(new QPushButton(QStringLiteral("1010"), this))
    , m_run(new QPushButton(QStringLiteral("1041"), this))
    , m_open(new QPushButton(QStringLiteral("1128"), this))
{
    setObjectName(QStringLiteral("frmDBExport"));
    setWindowTitle(QStringLiteral("1229"));
    setModal(true);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(420);
    m_label->setWordWrap(true);
    m_label->setMinimumHeight(m_label->fontMetrics().lineSpacing() * 3); // a long path takes two lines
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_cancel->setObjectName(QStringLiteral("Command1_0"));
    m_run->setObjectName(QStringLiteral("Command1_1"));
    m_open->setObjectName(QStringLiteral("Command1_2"));
    // Stays hidden until a run produces an archive.
    m_open->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_open);
    buttons->addStretch(1);
    buttons->addWidget(m_run);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);

    shell::LoadFormTexts(this);
    // Cancel and Escape both end in the overridden reject, which does nothing while a run is in
    // progress.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_run, &QPushButton::clicked, this, &frmDBExport::runArchive);
    connect(m_open, &QPushButton::clicked, this, &frmDBExport::openFolder);
    adjustSize();
    if (QWidget* main = shell::MainWindow()) {
        // Runs after adjustSize so that rect() has its final size; this centres the dialog over
        // the main window.
        move(main->geometry().center() - rect().center());
    }
}

QString frmDBExport::labelText() const
{
    return m_label->text();
}

int frmDBExport::progressValue() const
{
    return m_progress->value();
}

void frmDBExport::runArchive()
{
    // The processEvents calls inside a run can deliver another click, so a nested run is refused
    // here.
    if (m_running) {
        return;
    }
    m_running = true;
    for (QPushButton* b : { m_cancel, m_run, m_open }) {
        b->setEnabled(false);
    }
    m_progress->setValue(0);
    // The same timestamp names the folder in the label preview and in the archive run, so both
    // normally agree.
    const QDateTime now = QDateTime::currentDateTime();
    m_label->setText(QDir::toNativeSeparators(m_state.programPath + QStringLiteral("/Backup/")
        + SupportFolderName(now) + QStringLiteral("/Support.zip")));
    // Paints the path before the blocking archive run starts.
    QCoreApplication::processEvents();
    m_result = WriteSupportArchive(m_state.programPath, SupportSources(m_state), now, [this](int percent) {
        m_progress->setValue(percent);
        QCoreApplication::processEvents();
    });
    if (!m_result.folder.isEmpty()) {
        // the run may have taken a suffixed folder
        m_label->setText(QDir::toNativeSeparators(m_result.folder + QStringLiteral("/Support.zip")));
    }
    m_running = false;
    for (QPushButton* b : { m_cancel, m_run, m_open }) {
        b->setEnabled(true);
    }
    // An empty archive path means nothing was written, so the bar drops back to 0.
    if (m_result.archive.isEmpty()) {
        m_progress->setValue(0);
    } else {
        m_progress->setValue(100);
        m_open->setVisible(true);
    }
    // The error text is filled into the resource message.
    if (!m_result.ok()) {
        shell::ShowMsg(shell::GetResText(4958).arg(m_result.error), shell::GetResText(1002),
            shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
    }
}

void frmDBExport::openFolder()
{
    QString folder;
    QString file;
    // The folder comes from the label, so it matches the path the user sees; the native separators
    // are turned back before splitting. An empty label gives an empty folder, and nothing opens.
    shell::SplitPath(QDir::fromNativeSeparators(m_label->text()), folder, file);
    if (folder.isEmpty()) {
        return;
    }
    // Tests set m_opener to take the place of the desktop file manager.
    if (m_opener) {
        m_opener(folder);
    } else {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
}

void frmDBExport::reject()
{
    // While a run is in progress, close requests are ignored.
    if (!m_running) {
        QDialog::reject();
    }
}

} // namespace kavrel::maintenance
