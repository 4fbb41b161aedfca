/*
 * Builds the update window around one UpdateRun. The run's log and label callbacks feed the text
 * box and the label, and while the run is busy every close path becomes a cancel request. start()
 * either writes the header and shows the editor, or runs the update. It then uses the outcome and
 * whether a log file was written to decide how the window closes: at once after a cancel, on a
 * timer after a clean run, or not at all when something is left to read. Each branch emits
 * finished.
 */
#include "updater/gui/frmInstall.h"

#include "updater/SystemInfo.h"
#include "updater/gui/frmEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrel::updater {

frmInstall::frmInstall(UpdateRun::Options options, bool editMode, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
            | Qt::CustomizeWindowHint)
    , m_run(std::move(options))
    , m_editMode(editMode)
    , m_label(new QLabel(this))
    , m_log(new QPlainTextEdit(this))
    , m_close(new QPushButton(text(Text::EditClose, m_run.options().language), this))
{
    setObjectName(QStringLiteral("frmInstall"));
    setWindowTitle(text(Text::InstallCaption, m_run.options().language));
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setText(SystemInfo::osFamily());
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_log->setObjectName(QStringLiteral("Text1"));
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Mouse presses on a scroll area arrive at its viewport, not at the text box itself, so the
    // filter must sit there.
    m_log->viewport()->installEventFilter(this);

    m_close->setObjectName(QStringLiteral("Command1"));
    m_close->hide();
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_log, 1);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    resize(640, 420);
    // After resize the window is 640×420, so its rect centre is (319,209). A primary screen
    // centred at (960,540) puts the window at (641,331).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    m_run.setLogSink([this](const QString& line) { appendLog(line); });
    m_run.setLabelSink([this](const QString& label) {
        m_label->setText(label);
        // Paints at once, because the run blocks this thread and a queued update would otherwise
        // show late.
        m_label->repaint();
    });
}

void frmInstall::startLater()
{
    // Tied to this window, so the call is dropped if the window is destroyed first.
    QTimer::singleShot(100, this, &frmInstall::start);
}

void frmInstall::start()
{
    m_log->clear();
    if (m_editMode) {
        m_run.writeHeader();
        // A separate CommandFile read from the same path, independent of the run's own copy.
        CommandFile commands(m_run.options().commandFile);
        frmEdit editor(commands, m_run.options().language, this);
        editor.exec();
        // Edit mode always reports Finished, whether the editor saved or was closed.
        m_closeDelay = 0;
        close();
        emit finished(UpdateRun::Outcome::Finished);
        return;
    }

    const UpdateRun::Outcome outcome = m_run.run();
    // A clean run closes by itself; any problem stays on screen until the user has read it.
    const bool clean = outcome == UpdateRun::Outcome::Finished && !m_run.logFile().isEmpty();
    if (m_run.cancelRequested()) {
        // The user asked to end while the update ran; now that the log is written, do so.
        m_closeDelay = 0;
        close();
    } else if (clean) {
        // Visible windows stay 3 s so the last lines can be read, e.g. 3000 ms; a hidden run
        // closes after 100 ms.
        m_closeDelay = isVisible() ? 3000 : 100;
        QTimer::singleShot(m_closeDelay, this, &QWidget::close);
    } else {
        m_closeDelay = -1;
        if (outcome == UpdateRun::Outcome::CommandFileMissing) {
            m_label->setText(text(Text::InstallCaption, m_run.options().language));
        }
        m_close->show();
        show();
        raise();
    }
    emit finished(outcome);
}

void frmInstall::appendLog(const QString& line)
{
    // The run executes on this thread; processing events here repaints the log between steps. User
    // input is held back and stays queued.
    m_log->appendPlainText(line);
    // Let the window repaint between steps of the run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool frmInstall::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_log->viewport() && event->type() == QEvent::MouseButtonPress) {
        close();
        // The press is consumed, so clicking closes the window rather than placing a cursor or
        // selecting text.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmInstall::closeEvent(QCloseEvent* event)
{
    if (m_run.isRunning()) {
        // Ending in the middle would leave no log file; stop before the next command instead.
        m_run.requestCancel();
        // The window stays open; start() closes it once run() has returned and cancelRequested()
        // is true.
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace kavrel::updater
