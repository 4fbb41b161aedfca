/*
 * Shows when the last unattended run of the open data ended and how it went, as a status bar
 * label. A timer owned by the label rereads the result file every 30 seconds, and the constructor
 * reads it once. The label hides itself while no data is open or the result has a negative exit
 * code.
 */
#include "sync/gui/SyncStatus.h"

#include "shell/AppState.h"
#include "shell/Texts.h"
#include "sync/SyncRun.h"

#include <QDateTime>
#include <QTimer>

namespace kavrel::sync {

namespace {
    constexpr int kRefreshMs = 30000;
}

SyncStatusLabel::SyncStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("lblSyncStatus"));
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SyncStatusLabel::refresh);
    timer->start(kRefreshMs);
    refresh();
}

void SyncStatusLabel::refresh()
{
    if (!shell::AppState::hasCurrent()) {
        hide();
        return;
    }
    const LastRun last = ReadLastRun(LastRunFile(shell::AppState::current()));
    // A negative exit code leaves nothing to show, so the label hides instead of showing an empty
    // time.
    if (last.exitCode < 0) {
        hide();
        return;
    }
    const QString when
        = QDateTime::fromString(last.finished, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    // The first words say how it went; the tool tip names every failure.
    setText(shell::GetResText(4245).arg(
        when + QStringLiteral(" - ") + last.summary.section(QLatin1Char(':'), 0, 0)));
    setToolTip(last.summary);
    // A success clears the style sheet, so the red of an earlier failure does not stay after a
    // later good run.
    setStyleSheet(last.exitCode == 0 ? QString() : QStringLiteral("color: #b00000; font-weight: bold"));
    show();
}

} // namespace kavrel::sync
