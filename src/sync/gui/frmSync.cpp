/*
 * Builds the settings page of the unattended transfer and fills it from the stored sync settings.
 * Apply first checks the scale list, then writes the settings, then switches the systemd user
 * timers through ApplyTimers. Each outcome of apply goes to the one message label under the form.
 * The last run's result is read once, when the page loads.
 */
#include "sync/gui/frmSync.h"

#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "sync/SyncRun.h"
#include "sync/SyncSettings.h"
#include "sync/SyncTimers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace kavrel::sync {

using shell::GetResText;

frmSync::frmSync(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("frmSync"));
    // Closing destroys the page, so edits that were never applied are lost and the next open reads
    // the stored settings again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(GetResText(4200));

    // A page of settings reads best at the width of a dialog, not the whole window.
    auto* outer = new QHBoxLayout(this);
    auto* page = new QWidget(this);
    page->setMinimumWidth(600);
    page->setMaximumWidth(760);
    outer->addWidget(page, 1, Qt::AlignLeft);
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    m_enabled = new QCheckBox(GetResText(4230), this);
    m_enabled->setObjectName(QStringLiteral("chkEnabled"));
    form->addRow(m_enabled);
    m_interval = new QSpinBox(this);
    m_interval->setObjectName(QStringLiteral("spnInterval"));
    // The interval is in minutes, from 5 to 1440. The spin box clamps a stored value outside that
    // range when load sets it.
    m_interval->setRange(5, 1440);
    form->addRow(GetResText(4231), m_interval);
    auto* full = new QHBoxLayout;
    m_fullOn = new QCheckBox(this);
    m_fullOn->setObjectName(QStringLiteral("chkFull"));
    m_fullTime = new QTimeEdit(this);
    m_fullTime->setObjectName(QStringLiteral("tmFull"));
    m_fullTime->setDisplayFormat(QStringLiteral("HH:mm"));
    full->addWidget(m_fullOn);
    full->addWidget(m_fullTime, 1);
    form->addRow(GetResText(4232), full);
    m_customers = new QLineEdit(this);
    m_customers->setObjectName(QStringLiteral("txtCustomers"));
    form->addRow(GetResText(4233), m_customers);
    m_scales = new QLineEdit(this);
    m_scales->setObjectName(QStringLiteral("txtScales"));
    // The tool tip uses the same text as the error apply shows for an invalid scale list, so the
    // accepted form is visible before a refusal.
    m_scales->setToolTip(GetResText(4246));
    form->addRow(GetResText(4234), m_scales);
    m_outbox = new QCheckBox(GetResText(4235), this);
    m_outbox->setObjectName(QStringLiteral("chkOutbox"));
    form->addRow(m_outbox);
    layout->addLayout(form);

    m_folders = new QLabel(this);
    // The folder paths can be selected, so they can be copied.
    m_folders->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_folders->setWordWrap(true);
    layout->addWidget(m_folders);
    m_lastRun = new QLabel(this);
    m_lastRun->setObjectName(QStringLiteral("lblLastRun"));
    m_lastRun->setWordWrap(true);
    layout->addWidget(m_lastRun);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* applyButton = new QPushButton(GetResText(4239), this);
    applyButton->setObjectName(QStringLiteral("cmdApply"));
    // The bool that apply returns is dropped here; the page reports through its message label.
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    auto* close = new QPushButton(GetResText(4244), this);
    close->setObjectName(QStringLiteral("cmdExit"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(applyButton);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_fullOn, &QCheckBox::toggled, m_fullTime, &QWidget::setEnabled);
    load();
}

QString frmSync::cliProgram() const
{
    // The kavrel-cli in the folder of the running executable; nothing checks that it exists.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kavrel-cli");
}

void frmSync::load()
{
    const SyncSettings s = ReadSyncSettings(m_state);
    m_enabled->setChecked(s.enabled);
    m_interval->setValue(s.intervalMinutes);
    // A stored time that is not valid means the daily full send is off. The editor then offers
    // 05:00 as a starting value.
    m_fullOn->setChecked(s.fullTime.isValid());
    m_fullTime->setTime(s.fullTime.isValid() ? s.fullTime : QTime(5, 0));
    // Set here directly because setChecked(false) on a box that is already unchecked emits no
    // toggled, so the connected slot would leave the time editor enabled.
    m_fullTime->setEnabled(s.fullTime.isValid());
    m_customers->setText(s.customers);
    m_scales->setText(s.scales);
    m_outbox->setChecked(s.outbox);
    // The inbox and outbox paths fill the two placeholders, and every newline followed by a space
    // becomes a plain newline.
    m_folders->setText(GetResText(4238)
                           .arg(QDir::toNativeSeparators(InboxFolder(m_state, s)),
                               QDir::toNativeSeparators(OutboxFolder(m_state, s)))
                           .replace(QStringLiteral("\n "), QStringLiteral("\n")));
    showLastRun();
}

void frmSync::showLastRun()
{
    const LastRun last = ReadLastRun(LastRunFile(m_state));
    // A negative exit code picks the text without a run result. Otherwise the finish time is shown
    // as day.month.year hours:minutes, together with the whole summary.
    m_lastRun->setText(last.exitCode < 0
            ? GetResText(4237)
            : GetResText(4236).arg(QDateTime::fromString(last.finished, Qt::ISODate)
                                       .toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                last.summary));
}

bool frmSync::apply()
{
    // Accepts all in any case, or numbers separated by commas with optional spaces, e.g. " 3,
    // 12,40 " or "ALL". An empty field or "3,,4" fails.
    static const QRegularExpression scales(
        QStringLiteral("^\\s*(all|\\d+(\\s*,\\s*\\d+)*)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    // The scale list is checked before anything is written, so a refusal leaves the stored
    // settings and the timers untouched.
    if (!scales.match(m_scales->text()).hasMatch()) {
        m_message->setText(GetResText(4246));
        m_scales->setFocus();
        return false;
    }
    // Starts from the stored settings, so values this page does not edit keep what they had.
    SyncSettings s = ReadSyncSettings(m_state);
    s.enabled = m_enabled->isChecked();
    s.intervalMinutes = m_interval->value();
    // An unchecked box stores an invalid time, which load reads back as the full send being off.
    s.fullTime = m_fullOn->isChecked() ? m_fullTime->time() : QTime();
    s.customers = m_customers->text().trimmed();
    s.scales = m_scales->text().trimmed();
    s.outbox = m_outbox->isChecked();
    // A failed write returns before the timers change, and the message names the workstation
    // settings file.
    if (!WriteSyncSettings(m_state, s)) {
        m_message->setText(GetResText(4241).arg(shell::WorkstationIni(m_state)));
        return false;
    }
    // The timers get the values just written. Their message replaces any earlier one, and their
    // success becomes the result of apply.
    const TimerResult result = ApplyTimers(s, cliProgram(), m_state.programPath, m_systemctl);
    m_message->setText(result.message);
    return result.ok;
}

} // namespace kavrel::sync
