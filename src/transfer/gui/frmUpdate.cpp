/*
 * Window for sending ticked actions to one or several scales, requesting a scale's data, or in
 * export mode writing the actions to a file. Actions come from AKT in the system database and
 * scales from WAG in the data database; each list item carries a ';'-separated tag read back
 * through Tag. sendClicked picks the path: a pooled send to several scales, a receive from several
 * scales, a request finished by onBackChannelClosed, or a single send or export through runJob.
 * Finished transfers mostly go through finishTransfer, which clears m_busy, the scale claim and
 * the ticks. m_loading marks tick changes made by code, and m_exitRequested lets closing wait for
 * a running receive or pool.
 */
#include "transfer/gui/frmUpdate.h"

#include "datastore/Recordset.h"
#include "platform/Twips.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel::transfer {

namespace {

    // Positions and sizes in this window are written in twips and turned into pixels here.
    int Px(double twips)
    {
        return platform::TwipsToPixels(twips);
    }

    /// The classic 16-colour palette of the `AKT` colour index.
    QColor PaletteColour(int index)
    {
        static const QColor colours[16]
            = { QColor(0, 0, 0), QColor(0, 0, 128), QColor(0, 128, 0), QColor(0, 128, 128), QColor(128, 0, 0),
                  QColor(128, 0, 128), QColor(128, 128, 0), QColor(192, 192, 192), QColor(128, 128, 128),
                  QColor(0, 0, 255), QColor(0, 255, 0), QColor(0, 255, 255), QColor(255, 0, 0),
                  QColor(255, 0, 255), QColor(255, 255, 0), QColor(255, 255, 255) };
        // The AKT Color value is clamped to 0..15, so 20 gives white and -1 black.
        return colours[qBound(0, index, 15)];
    }

    QString Tag(const QTreeWidgetItem* item)
    {
        // Actions carry "code;status" and scales "number;address" in column 0's user data; items
        // with an empty tag are skipped when sending.
        return item->data(0, Qt::UserRole).toString();
    }

    void SetBold(QTreeWidgetItem* item, bool bold)
    {
        QFont font = item->font(0);
        font.setBold(bold);
        item->setFont(0, font);
    }

} // namespace

// Passes a job's progress on to the window's progress bar.
class frmUpdate::Progress : public ProgressListener
{
public:
    explicit Progress(QProgressBar* bar)
        : m_bar(bar)
    {
    }
    void progressStarted(int maximum) override
    {
        // At least 1, because a 0..0 range makes QProgressBar show a busy indicator instead of a
        // value.
        m_bar->setRange(0, qMax(1, maximum));
        m_bar->setValue(0);
        m_bar->setVisible(true);
    }
    void progressChanged(int value) override
    {
        // Values past the maximum are held at it.
        m_bar->setValue(qMin(value, m_bar->maximum()));
        shell::WaitMilliseconds(0);
    }
    void progressFinished() override
    {
        // Resets the bar and clears the status line; the bar itself stays visible.
        m_bar->setValue(0);
        shell::ShowStatus(QString());
    }

private:
    QProgressBar* m_bar;
};

frmUpdate::frmUpdate(shell::AppState& state, int exportMode, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_exportMode(exportMode != 0)
    , m_connectionSockets(std::make_unique<ScaleConnection>())
    , m_pool(std::make_unique<ScaleConnectionPool>())
    , m_ctx(std::make_unique<BuildContext>())
{
    setObjectName(QStringLiteral("frmUpdate"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Stays set until the end of the constructor, so the item changes caused by filling the lists
    // are not taken for user ticks.
    m_loading = true;
    shell::SetTopForm(1);
    buildUi();
    shell::LoadFormTexts(this);
    shell::ShowStatus(QString());

    m_connectionSockets->setPorts(quint16(state.settings.scalePort), quint16(state.settings.backPort));
    m_connectionSockets->setSystemDatabase(state.dbs.sys.get());
    // Received lines go to the sales intake's RX file.
    m_connectionSockets->setRxFile(SalesIntake(state).rxPath());
    connect(m_connectionSockets.get(), &ScaleConnection::message, this, &frmUpdate::ShowMsg);
    // The TX and RX buttons follow the connection's open state and count through setIndicator.
    connect(m_connectionSockets.get(), &ScaleConnection::txIndicator, this,
        [this](bool open, int count) { setIndicator(QStringLiteral("TX"), open, count); });
    connect(m_connectionSockets.get(), &ScaleConnection::rxIndicator, this,
        [this](bool open, int count) { setIndicator(QStringLiteral("RX"), open, count); });
    connect(m_connectionSockets.get(), &ScaleConnection::backChannelClosed, this,
        &frmUpdate::onBackChannelClosed);
    m_pool->setPorts(quint16(state.settings.scalePort), quint16(state.settings.backPort));
    m_pool->setSystemDatabase(state.dbs.sys.get());
    // Caps how many scales the pool serves at once: 8 unless the INI holds a number from 1 to 256.
    m_pool->setMaximum(ReadTransferSettings(state).scaleConnections);
    connect(m_pool.get(), &ScaleConnectionPool::rowChanged, this, &frmUpdate::updateScaleRow);

    // Created after buildUi because only then does m_progress exist.
    m_progressListener = std::make_unique<Progress>(m_progress);
    m_ctx->progress = m_progressListener.get();
    m_ctx->onMessage = [this](const RecordMessage& m) {
        // Only refused records and errors reach the message box; other record messages are dropped
        // here.
        if (m.kind == RecordMessage::Kind::Refused || m.kind == RecordMessage::Kind::Error) {
            ShowMsg(m.toString(), 0);
        }
    };
    // Without a data database there is no job, and runJob and runScales then report the data path
    // and fail.
    if (m_state.dbs.data.get()) {
        m_job = std::make_unique<TransferJob>(*m_state.dbs.data.get(), *m_ctx);
    }
    m_chooseExportFile = [this] {
        const QString folder = QDir(m_state.programPath).filePath(QStringLiteral("Export"));
        QDir().mkpath(folder);
        QString filter = shell::GetResText(4716);
        // The resource filter "Name | pattern" becomes Qt's "Name (pattern)" form; for example,
        // "Text | *.txt" becomes "Text (*.txt)".
        filter.replace(QStringLiteral(" | "), QStringLiteral(" (")).append(QLatin1Char(')'));
        return QFileDialog::getSaveFileName(
            this, shell::GetResText(4718), m_connection == Connection::Lbs ? QString() : folder, filter);
    };

    const int stdPort = m_state.settings.stdPort;
    // stdPort 2 selects LBS, 3 Ethernet and any other value serial; setConnection then loads the
    // lists.
    m_connection = stdPort == 2 ? Connection::Lbs : stdPort == 3 ? Connection::Ethernet : Connection::Serial;
    setConnection(m_connection);
    SizeForm();
    m_loading = false;
}

frmUpdate::~frmUpdate()
{
    // Disconnected first, so that signals raised while closeAll shuts the sockets no longer reach
    // this window during its destruction.
    m_connectionSockets->disconnect(this);
    m_connectionSockets->closeAll();
}

void frmUpdate::buildUi()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto add = [this](const QString& key, const QString& caption, const QString& picture) {
        // The key becomes the action's object name, which is how toolbarAction finds the button
        // later; each trigger passes the key to Toolbar1_ButtonClick.
        QAction* action = m_toolbar->addAction(shell::ImageListIcon(picture), caption);
        action->setObjectName(key);
        connect(action, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        return action;
    };
    // every button says what it does: the pictures alone leave the dealer guessing
    add(QStringLiteral("exit"), shell::GetResText(4797), QStringLiteral("back"));
    add(QStringLiteral("send"), shell::GetResText(m_exportMode ? 4055 : 1232),
        m_exportMode ? QStringLiteral("export1") : QStringLiteral("send"))
        ->setEnabled(false);
    add(QStringLiteral("help"), shell::GetResText(1116), QStringLiteral("help"));
    m_toolbar->addSeparator();
    add(QStringLiteral("keyboard"), shell::GetResText(4054), QStringLiteral("kb"));
    for (const auto& [key, caption] :
        { std::pair { "rs", "RS-232" }, std::pair { "lbs", "LBS" }, std::pair { "ip", "IP" } }) {
        QAction* action = add(QString::fromLatin1(key), QString::fromLatin1(caption), QStringLiteral("leer"));
        // Checkable, and setConnection keeps exactly one of the three checked.
        action->setCheckable(true);
    }
    add(QStringLiteral("TX"), QStringLiteral("TX"), QStringLiteral("stop"));
    add(QStringLiteral("RX"), QStringLiteral("RX"), QStringLiteral("stop"));
    if (m_exportMode) {
        // Export mode needs no connection choice, keyboard or TX/RX, so those buttons are hidden.
        for (const char* key : { "keyboard", "rs", "lbs", "ip", "TX", "RX" }) {
            toolbarAction(QString::fromLatin1(key))->setVisible(false);
        }
        setWindowTitle(QStringLiteral("2429"));
    }

    auto makeList = [this](const QString& name, const QString& heading) {
        auto* list = new QTreeWidget(this);
        list->setObjectName(name);
        list->setColumnCount(1);
        list->setHeaderLabels({ heading });
        list->setRootIsDecorated(false);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return list;
    };
    m_actions = makeList(QStringLiteral("ListView1"), QStringLiteral("1541"));
    m_scales = makeList(QStringLiteral("ListView2"), QStringLiteral("3109"));
    // Both lists route item changes to onItemChanged, with a flag saying which list it was.
    connect(m_actions, &QTreeWidget::itemChanged, this,
        [this](QTreeWidgetItem* item) { onItemChanged(item, true); });
    connect(m_scales, &QTreeWidget::itemChanged, this,
        [this](QTreeWidgetItem* item) { onItemChanged(item, false); });
    // The scale list is hidden in export mode, where nothing goes to a scale.
    m_scales->setVisible(!m_exportMode);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setTextVisible(false);

    m_messageFrame = new QGroupBox(QStringLiteral("1222"), this);
    m_messageFrame->setObjectName(QStringLiteral("Frame1"));
    m_messageFrame->setAlignment(Qt::AlignHCenter);
    auto* frameLayout = new QVBoxLayout(m_messageFrame);
    m_messages = new QTextEdit(m_messageFrame);
    m_messages->setObjectName(QStringLiteral("Text1"));
    m_messages->setReadOnly(true);
    m_messages->setAcceptRichText(false);
    m_cancel = new QPushButton(QStringLiteral("1010"), m_messageFrame);
    m_cancel->setObjectName(QStringLiteral("Command1"));
    connect(m_cancel, &QPushButton::clicked, this, &frmUpdate::cancelTransfer);
    // A send to several scales: a row per scale, which can be cancelled alone and,
    // when it failed, sent again alone.
    m_scaleRows = new QTreeWidget(m_messageFrame);
    m_scaleRows->setObjectName(QStringLiteral("ListScaleRows"));
    m_scaleRows->setColumnCount(4);
    // Header labels are not reached by the form's caption translation.
    m_scaleRows->setHeaderLabels({ shell::GetResText(4543), shell::GetResText(4595), shell::GetResText(2152),
        shell::GetResText(4995) });
    m_scaleRows->setRootIsDecorated(false);
    m_scaleRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_scaleRows->hide();
    m_cancelScale = new QPushButton(QStringLiteral("4941"), m_messageFrame);
    m_cancelScale->setObjectName(QStringLiteral("CommandCancelScale"));
    m_cancelScale->hide();
    connect(m_cancelScale, &QPushButton::clicked, this, [this] {
        // Cancels the highlighted row only; without a current row the button does nothing.
        QTreeWidgetItem* item = m_scaleRows->currentItem();
        if (item) {
            cancelScale(m_scaleRows->indexOfTopLevelItem(item));
        }
    });
    m_retry = new QPushButton(QStringLiteral("4940"), m_messageFrame);
    m_retry->setObjectName(QStringLiteral("CommandRetry"));
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this, &frmUpdate::retryFailed);
    frameLayout->addWidget(m_scaleRows, 2);
    frameLayout->addWidget(m_messages, 1);
    // The scale buttons get a row of their own: beside "Abbrechen" the frame, a
    // third of the window, would cut their captions.
    auto* scaleButtons = new QHBoxLayout;
    scaleButtons->addStretch();
    scaleButtons->addWidget(m_cancelScale);
    scaleButtons->addWidget(m_retry);
    scaleButtons->addStretch();
    frameLayout->addLayout(scaleButtons);
    auto* frameButtons = new QHBoxLayout;
    frameButtons->addStretch();
    frameButtons->addWidget(m_cancel);
    frameButtons->addStretch();
    frameLayout->addLayout(frameButtons);
    m_messageFrame->hide();

    m_lbsFrame = new QGroupBox(QStringLiteral("DServer "), this);
    m_lbsFrame->setObjectName(QStringLiteral("Frame2"));
    m_lbsFrame->setAlignment(Qt::AlignHCenter);
    auto* lbsLayout = new QVBoxLayout(m_lbsFrame);
    m_lbsLabel = new QLabel(m_lbsFrame);
    m_lbsLabel->setObjectName(QStringLiteral("Label1"));
    m_lbsLabel->setText(shell::GetResText(4705));
    m_lbsLabel->setAlignment(Qt::AlignCenter);
    auto* lbsCancel = new QPushButton(QStringLiteral("1010"), m_lbsFrame);
    lbsCancel->setObjectName(QStringLiteral("Command2"));
    auto* lbsOkButton = new QPushButton(QStringLiteral("OK"), m_lbsFrame);
    lbsOkButton->setObjectName(QStringLiteral("Command3"));
    connect(lbsCancel, &QPushButton::clicked, this, &frmUpdate::lbsCancel);
    connect(lbsOkButton, &QPushButton::clicked, this, &frmUpdate::lbsOk);
    lbsLayout->addWidget(m_lbsLabel);
    auto* lbsButtons = new QHBoxLayout;
    lbsButtons->addWidget(lbsCancel);
    lbsButtons->addWidget(lbsOkButton);
    lbsLayout->addLayout(lbsButtons);
    m_lbsFrame->hide();

    // The keyboard simulation panel: labels at fixed twip positions.
    m_keyboardPanel = new QGroupBox(QStringLiteral("500 Keyboard"), this);
    m_keyboardPanel->setObjectName(QStringLiteral("FrameKB"));
    m_keyboardPanel->resize(Px(9500), Px(4500));
    m_keyboardText = new QLineEdit(m_keyboardPanel);
    m_keyboardText->setObjectName(QStringLiteral("TextKB"));
    m_keyboardText->setReadOnly(true);
    // The text field starts at x 240 and spans 11 key widths of 610 twips, less 110. Send follows
    // at 11 widths and Cancel at 13, each 1100 twips wide, so Cancel ends at 9270, inside the
    // 9500-twip panel.
    m_keyboardText->setGeometry(Px(240), Px(300), Px(610 * 11 - 110), Px(400));
    auto* kbSend = new QPushButton(QStringLiteral("Send"), m_keyboardPanel);
    kbSend->setObjectName(QStringLiteral("KBSend"));
    kbSend->setToolTip(QStringLiteral("Send data to scale"));
    kbSend->setGeometry(Px(240 + 610 * 11), Px(300), Px(1100), Px(400));
    auto* kbCancel = new QPushButton(QStringLiteral("Cancel"), m_keyboardPanel);
    kbCancel->setObjectName(QStringLiteral("KBCancel"));
    kbCancel->setGeometry(Px(240 + 610 * 13), Px(300), Px(1100), Px(400));
    auto* kbBack = new QPushButton(QStringLiteral("<-"), m_keyboardPanel);
    kbBack->setObjectName(QStringLiteral("KBBack"));
    kbBack->setToolTip(QStringLiteral("Backspace"));
    // The backspace button is 500 twips wide and ends 100 twips before the Send button.
    kbBack->setGeometry(Px(240 + 610 * 11 - 100 - 500), Px(300), Px(500), Px(400));
    connect(kbSend, &QPushButton::clicked, this, &frmUpdate::keyboardSend);
    connect(kbCancel, &QPushButton::clicked, this, &frmUpdate::keyboardCancel);
    connect(kbBack, &QPushButton::clicked, this, &frmUpdate::keyboardBackspace);
    m_keyboardPanel->hide();
}

QAction* frmUpdate::toolbarAction(const QString& key) const
{
    // Null when no action has that key; the keys used are the ones added in buildUi.
    return m_toolbar->findChild<QAction*>(key);
}

void frmUpdate::SizeForm()
{
    const int margin = Px(100);
    const int top = m_toolbar->sizeHint().height();
    m_toolbar->setGeometry(0, 0, width(), top);
    // Three equal columns with four margins between and around them; with a 7 px margin and a 1000
    // px width, each column is (1000 - 28) / 3 = 324 px.
    const int third = (width() - 4 * margin) / 3;
    // The bottom 300 twips belong to the progress bar.
    const int bottom = height() - Px(300) - margin;
    m_actions->setGeometry(margin, top + margin, third, qMax(50, bottom - top - 2 * margin));
    m_actions->setColumnWidth(0, qMax(20, third - Px(320)));
    m_scales->setGeometry(2 * margin + third, top + margin, third, qMax(50, bottom - top - 2 * margin));
    m_progress->setGeometry(0, height() - Px(300), width(), Px(300));
    // A row per scale needs room for its columns and buttons: the frame then lies over
    // the scale list, whose ticks the rows repeat.
    const bool rows = !m_scaleRows->isHidden();
    // Without scale rows, the message frame takes the third column and the upper half. With them,
    // it starts at the second column and runs the full height.
    const int frameX = rows ? 2 * margin + third : 3 * margin + 2 * third;
    const int frameHeight = rows ? bottom - top - 2 * margin : (bottom - top) / 2;
    m_messageFrame->setGeometry(
        frameX, top + margin, qMax(100, width() - frameX - margin), qMax(100, frameHeight));
    if (rows) {
        m_messageFrame->setAutoFillBackground(true); // the list below must not show through
        m_messageFrame->raise();
    }
    // The LBS frame sits below the message frame and is 2400 twips high.
    m_lbsFrame->setGeometry(frameX, top + margin + m_messageFrame->height() + margin,
        qMax(100, width() - frameX - margin), Px(2400));
    // The keyboard panel is centred, but is never placed above the toolbar or past the left edge.
    m_keyboardPanel->move(qMax(0, (width() - m_keyboardPanel->width()) / 2),
        qMax(top, (height() - m_keyboardPanel->height()) / 2));
}

void frmUpdate::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    SizeForm();
}

void frmUpdate::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A mouse release on the window itself also re-runs the layout.
    SizeForm();
}

void frmUpdate::setConnection(Connection connection)
{
    m_connection = connection;
    const bool lbs = connection == Connection::Lbs;
    // Only LBS gets OEM text in the build context.
    m_ctx->oemText = lbs;
    const QString pressedPicture
        = connection == Connection::Ethernet ? QStringLiteral("ip") : QStringLiteral("rs232");
    const QList<std::pair<QString, Connection>> buttons { { QStringLiteral("rs"), Connection::Serial },
        { QStringLiteral("lbs"), Connection::Lbs }, { QStringLiteral("ip"), Connection::Ethernet } };
    for (const auto& [key, c] : buttons) {
        QAction* action = toolbarAction(key);
        action->setChecked(c == connection);
        action->setIcon(shell::ImageListIcon(c == connection ? pressedPicture : QStringLiteral("leer")));
    }
    toolbarAction(QStringLiteral("keyboard"))
        ->setEnabled(!lbs && shell::HasFlag(m_state.settings, shell::FlagKeyboardSimulation));
    // The action query depends on the connection, so both lists are rebuilt and every tick is
    // lost.
    LoadActions();
}

void frmUpdate::LoadActions()
{
    // Restored at the end instead of reset, so a call from the constructor leaves m_loading set
    // for the rest of it.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_actions->clear();
    m_actions->setHeaderLabels({ shell::GetResText(1541) });
    QString sql;
    if (m_exportMode) {
        // Export offers jobtype 3, LBS jobtype 1, and the other connections jobtypes 1, 2 and 7.
        sql = QStringLiteral("select * from AKT where jobtype= 3 order by +sort");
    } else if (m_connection == Connection::Lbs) {
        sql = QStringLiteral("select * from AKT where jobtype= 1 order by +sort");
    } else {
        sql = QStringLiteral(
            "select * from AKT where jobtype= 1 or jobtype = 2 or jobtype = 7 order by +sort");
    }
    if (datastore::Database* sys = m_state.dbs.sys.get()) {
        try {
            auto rs = sys->openRecordset(sql, datastore::RecordsetType::Snapshot);
            for (; !rs->eof(); rs->moveNext()) {
                const int wType = rs->value(QStringLiteral("wType")).toInt();
                // wType 1 actions are left out for scale model 3, and wType 2 actions for every
                // other model; other wType values are always kept.
                if ((wType == 1 && m_state.scaleModel == 3) || (wType == 2 && m_state.scaleModel != 3)) {
                    continue;
                }
                const QString code = rs->value(QStringLiteral("Aktion")).toString().trimmed();
                // The receptions through the scale maker's own program are not offered here.
                if (code == QLatin1String("Z00") || code == QLatin1String("Z02")) {
                    continue;
                }
                auto* item = new QTreeWidgetItem(m_actions);
                item->setText(0, shell::GetResText(rs->value(QStringLiteral("Job")).toInt()));
                item->setForeground(0, PaletteColour(rs->value(QStringLiteral("Color")).toInt()));
                // Tag "code;status", both trimmed. Status "2" marks a receive action for
                // sendClicked, FirstReceiveCode and logRefused.
                item->setData(0, Qt::UserRole,
                    code + QLatin1Char(';') + rs->value(QStringLiteral("Status")).toString().trimmed());
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(0, Qt::Unchecked);
            }
        } catch (const datastore::DbException& e) {
            ShowMsg(e.description(), 0);
        }
    }
    m_scales->clear();
    m_scales->setHeaderLabels({ shell::GetResText(3109) });
    if (!m_exportMode) {
        if (datastore::Database* data = m_state.dbs.data.get()) {
            try {
                auto rs = data->openRecordset(
                    QStringLiteral("select * from WAG order by +F1"), datastore::RecordsetType::Snapshot);
                for (; !rs->eof(); rs->moveNext()) {
                    auto* item = new QTreeWidgetItem(m_scales);
                    // The caption is the WAG row's second column. The tag is "F1;F4" with F4
                    // trimmed, which tickedScales reads back as number and address.
                    item->setText(0, rs->value(1).toString());
                    item->setData(0, Qt::UserRole,
                        rs->value(QStringLiteral("F1")).toString() + QLatin1Char(';')
                            + rs->value(QStringLiteral("F4")).toString().trimmed());
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(0, Qt::Unchecked);
                }
            } catch (const datastore::DbException& e) {
                ShowMsg(e.description(), 0);
            }
        }
    }
    m_loading = wasLoading;
    // The old items and their ticks are gone, so there is nothing to send.
    toolbarAction(QStringLiteral("send"))->setEnabled(false);
}

bool frmUpdate::tickAction(const QString& code, bool on)
{
    for (int i = 0; i < m_actions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_actions->topLevelItem(i);
        // Only the first action with a matching code is set; false when none matches.
        if (shell::GetField(Tag(item), QStringLiteral(";"), 1) == code) {
            item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

bool frmUpdate::tickScale(int number, bool on)
{
    for (int i = 0; i < m_scales->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_scales->topLevelItem(i);
        // Compared as numbers, so a tag starting "07;" matches 7.
        if (shell::GetField(Tag(item), QStringLiteral(";"), 1).toInt() == number) {
            item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

void frmUpdate::onItemChanged(QTreeWidgetItem* item, bool actionList)
{
    // Check-state and font changes made by this code fire itemChanged as well; the flag keeps them
    // from being handled again.
    if (m_loading) {
        return;
    }
    const bool on = item->checkState(0) == Qt::Checked;
    // An action without a tag cannot be ticked: the tick is taken back at once.
    if (on && actionList && Tag(item).isEmpty()) {
        m_loading = true;
        item->setCheckState(0, Qt::Unchecked);
        m_loading = false;
        return;
    }
    m_loading = true;
    // Setting the bold font fires itemChanged again, hence the flag around it.
    SetBold(item, on);
    m_loading = false;
    if (actionList) {
        CheckForChanged();
    } else {
        CheckForChanged2();
    }
}

void frmUpdate::CheckForChanged()
{
    QAction* send = toolbarAction(QStringLiteral("send"));
    send->setEnabled(false);
    // Only in export mode, where no scale list is shown, does a ticked action enable send; nothing
    // is enabled while a transfer runs.
    if (!m_exportMode || m_busy) {
        return;
    }
    for (int i = 0; i < m_actions->topLevelItemCount(); ++i) {
        if (m_actions->topLevelItem(i)->checkState(0) == Qt::Checked) {
            send->setEnabled(true);
            return;
        }
    }
}

void frmUpdate::CheckForChanged2()
{
    QAction* send = toolbarAction(QStringLiteral("send"));
    // Each check starts from disabled, so the list changed last decides the button.
    send->setEnabled(false);
    if (m_busy) {
        return;
    }
    for (int i = 0; i < m_scales->topLevelItemCount(); ++i) {
        if (m_scales->topLevelItem(i)->checkState(0) == Qt::Checked) {
            send->setEnabled(true);
            return;
        }
    }
}

void frmUpdate::ClearList()
{
    // Set while unticking, so that each item's change does not re-run the send checks; afterwards
    // the first action becomes current and gets focus.
    m_loading = true;
    for (QTreeWidget* list : { m_actions, m_scales }) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            item->setCheckState(0, Qt::Unchecked);
            SetBold(item, false);
        }
    }
    m_loading = false;
    if (m_actions->topLevelItemCount() > 0) {
        m_actions->setCurrentItem(m_actions->topLevelItem(0));
    }
    m_actions->setFocus();
}

void frmUpdate::ShowMsg(const QString& msg, int mode)
{
    QString text = m_messages->toPlainText();
    switch (mode) {
    // Mode 0 appends on a new line, 1 replaces, 3 appends to the last line, and 4 drops the last
    // five characters before appending. 2 and unknown modes keep the text and only show the frame.
    case 0:
        text = text.isEmpty() ? msg : text + QLatin1Char('\n') + msg;
        break;
    case 1:
        text = msg;
        break;
    case 3:
        text += msg;
        break;
    case 4:
        text.chop(5);
        text += msg;
        break;
    default:
        break;
    }
    if (mode != 2) {
        m_messages->setPlainText(text);
    }
    m_messageFrame->show();
    m_messageFrame->raise();
    // Always scrolled to the end so the newest line is visible.
    m_messages->verticalScrollBar()->setValue(m_messages->verticalScrollBar()->maximum());
}

QString frmUpdate::messageText() const
{
    return m_messages->toPlainText();
}

bool frmUpdate::messageFrameVisible() const
{
    return m_messageFrame->isVisible();
}

void frmUpdate::setIndicator(const QString& key, bool open, int count)
{
    QAction* action = toolbarAction(key);
    action->setIcon(shell::ImageListIcon(open ? QStringLiteral("start") : QStringLiteral("stop")));
    // A negative count shows the bare key, otherwise e.g. "TX-3"; the icon shows open or closed.
    action->setText(count < 0 ? key : key + QLatin1Char('-') + QString::number(count));
}

void frmUpdate::Toolbar1_ButtonClick(const QString& key)
{
    // TX and RX have no action of their own here.
    if (key == QLatin1String("exit")) {
        exitWindow();
    } else if (key == QLatin1String("help")) {
        shell::ShowHelpTopic(this, QStringLiteral("frmUpdate"));
    } else if (key == QLatin1String("keyboard")) {
        PaintKB();
    } else if (key == QLatin1String("rs")) {
        setConnection(Connection::Serial);
    } else if (key == QLatin1String("lbs")) {
        setConnection(Connection::Lbs);
    } else if (key == QLatin1String("ip")) {
        setConnection(Connection::Ethernet);
    } else if (key == QLatin1String("send")) {
        sendClicked();
    }
}

void frmUpdate::sendClicked()
{
    // A second click while a transfer runs is ignored.
    if (m_busy) {
        return;
    }
    m_busy = true;
    m_connectionSockets->clearAbort();
    // Exit stays usable during the transfer; exitWindow defers while a receive or the pool is
    // running.
    toolbarAction(QStringLiteral("exit"))->setEnabled(true);
    toolbarAction(QStringLiteral("send"))->setEnabled(false);
    m_receiveCode.clear();
    m_pendingRequest.clear();
    QString codes;

    m_scaleRows->hide();
    m_cancelScale->hide();
    m_retry->hide();
    SizeForm();
    const QList<ScaleTarget> targets = tickedScales();
    // With several scales ticked on a non-LBS send, all of them are served at once through the
    // pool.
    if (!m_exportMode && m_connection != Connection::Lbs && targets.size() > 1) {
        // Several scales: sent at once. A receive action asks the first scale only.
        bool receive = false;
        for (int i = 0; i < m_actions->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_actions->topLevelItem(i);
            if (item->checkState(0) != Qt::Checked || Tag(item).isEmpty()) {
                continue;
            }
            // Status "2" marks a receive action. codes collects every ticked action code with a
            // trailing ';', e.g. "A01;B02;".
            receive = receive || shell::GetField(Tag(item), QStringLiteral(";"), 2) == QLatin1String("2");
            codes += shell::GetField(Tag(item), QStringLiteral(";"), 1) + QLatin1Char(';');
        }
        if (!receive) {
            // Nothing tagged is ticked, so the transfer ends without keeping the frame.
            if (codes.isEmpty()) {
                finishTransfer(false);
                return;
            }
            runScales(codes, targets);
            return;
        }
        if (FirstReceiveCode() == QLatin1String("Z01")) {
            // Their transaction lines, from all of them at once, each scale's apart.
            m_messageFrame->show();
            ShowMsg(shell::GetResText(3118), 1);
            SalesIntake intake(m_state);
            m_receiving = true;
            m_stopReceiving = false;
            const TransferLogTarget log = logTarget();
            // Each scale's reply is appended, because a mode 1 message would replace the whole
            // text. The stop callback returns m_stopReceiving, which cancelTransfer and exitWindow
            // set.
            const QList<ScaleReception> received = ReceiveFromScales(
                targets, intake, quint16(m_state.settings.scalePort), quint16(m_state.settings.backPort),
                m_state.dbs.sys.get(), ReceiveTimeout,
                [this](const QString& m, int mode) { ShowMsg(m, mode == 1 ? 0 : mode); },
                [this] { return m_stopReceiving; }, ReadTransferSettings(m_state).scaleConnections, &log);
            m_receiving = false;
            // The frame stays open when any scale's reception is incomplete.
            const bool whole = std::all_of(
                received.cbegin(), received.cend(), [](const ScaleReception& r) { return r.complete; });
            // An exit requested during the receive closes the window now instead of finishing the
            // transfer.
            if (m_exitRequested) {
                m_busy = false;
                exitWindow();
                return;
            }
            finishTransfer(!whole);
            return;
        }
        // Any other receive action falls through to the single-scale path below, which talks to
        // the first ticked scale only.
        codes.clear();
    }

    if (!m_exportMode) {
        m_messageFrame->show();
        ShowMsg(shell::GetResText(3118), 1);
        // The settings address is used when no tagged scale is ticked.
        QString address = m_state.settings.ip;
        for (int i = 0; i < m_scales->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_scales->topLevelItem(i);
            if (item->checkState(0) == Qt::Checked && !Tag(item).isEmpty()) {
                address = shell::GetField(Tag(item), QStringLiteral(";"), 2);
                break;
            }
        }
        // Claimed before the connection, for a send and for a request alike: a
        // scale another workstation talks to is not even connected to.
        if (m_state.dbs.data.get() && m_connection != Connection::Lbs) {
            QString busy;
            // The claim is held in m_claim until finishTransfer or cancelTransfer resets it. An
            // LBS connection or a missing data database skips it.
            m_claim = ClaimScale(*m_state.dbs.data.get(), address, m_state.computerName, busy);
            if (!m_claim) {
                ShowMsg(busy, 0);
                // A refused claim is still logged, as a reception or as a send.
                logRefused(address, busy);
                finishTransfer(true);
                return;
            }
        }
        m_connectionSockets->LoadSockets(address);
        shell::WaitMilliseconds(100);
    }

    for (int i = 0; i < m_actions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_actions->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked || Tag(item).isEmpty()) {
            continue;
        }
        codes += shell::GetField(Tag(item), QStringLiteral(";"), 1) + QLatin1Char(';');
        if (m_receiveCode.isEmpty()
            && shell::GetField(Tag(item), QStringLiteral(";"), 2) == QLatin1String("2")) {
            m_receiveCode = shell::GetField(Tag(item), QStringLiteral(";"), 1);
            codes.clear();
        }
    }

    if (!m_receiveCode.isEmpty()) {
        // Export mode has no scale to ask, so a receive action ends the transfer there.
        if (m_exportMode) {
            finishTransfer(false);
            return;
        }
        SalesIntake intake(m_state);
        if (m_receiveCode == QLatin1String("X00") || m_receiveCode == QLatin1String("Z01")) {
            m_receiveStarted = QDateTime::currentDateTime();
            // On success the request stays pending and this method returns with m_busy still set.
            if (SendRequest(*m_connectionSockets, intake, m_receiveCode,
                    [this](const QString& m, int mode) { ShowMsg(m, mode); })) {
                m_pendingRequest = m_receiveCode;
                return; // the back channel finishes the transfer
            }
            m_connectionSockets->closeClient();
            finishTransfer(true);
            return;
        }
        // Receive codes other than X00 and Z01 are not sent, and the transfer ends without an
        // error.
        finishTransfer(false);
        return;
    }
    if (codes.isEmpty()) {
        finishTransfer(false);
        return;
    }
    runJob(codes);
}

void frmUpdate::runJob(const QString& codes)
{
    if (!m_job) {
        // The message shows the data database's path.
        ShowMsg(m_state.dbs.data.path, 0);
        finishTransfer(true);
        return;
    }
    m_ctx->scaleModel = m_state.scaleModel;
    m_ctx->sysDb = m_state.dbs.sys.get();
    m_ctx->dataDb = m_state.dbs.data.get();
    m_ctx->decimalChar = m_state.locale.decimalChar;
    // The context is refilled from the state on each run, and the rows of the last run are
    // forgotten.
    m_ctx->forgetRows();

    TransferOptions options;
    options.exportMode = m_exportMode;
    options.connection = m_connection;
    options.programPath = m_state.programPath;
    options.typedKeyCodes = m_typed.typedCodes();
    options.workstation = m_state.computerName;
    // Scale 1 is used when no scale is ticked, as in export mode.
    int scaleNumber = 1;
    for (int i = 0; i < m_scales->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_scales->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) {
            scaleNumber = shell::GetField(Tag(item), QStringLiteral(";"), 1).toInt();
            break;
        }
    }
    options.scaleNumber = scaleNumber;
    auto show = [this](const QString& m, int mode) { ShowMsg(m, mode); };

    if (m_exportMode) {
        const QString chosen = m_chooseExportFile ? m_chooseExportFile() : QString();
        // Cancelling the file dialog ends the transfer without an error.
        if (chosen.isEmpty()) {
            finishTransfer(false);
            return;
        }
        options.exportName = chosen;
        const TransferResult result = m_connection == Connection::Lbs ? m_job->ExportDataLBS(codes, options)
                                                                      : m_job->ExportData(codes, options);
        m_lastSend = {};
        m_lastSend.job = result;
        if (result.completed) {
            shell::ShowStatus(QDir::toNativeSeparators(result.file));
        }
        // A completed export still keeps the frame when any record was refused.
        finishTransfer(!result.completed || m_ctx->refusedCount() > 0);
        return;
    }

    if (m_connection == Connection::Lbs) {
        ShowMsg(shell::GetResText(2192), 0);
        m_lastSend = {};
        m_lastSend.job = m_job->ExportDataLBS(codes, options);
        // Only a completed LBS export with records waits for the LBS frame; otherwise the
        // connection is closed and the transfer ends here.
        if (m_lastSend.job.completed && m_lastSend.job.records > 0) {
            ShowWait(1);
            return; // "OK" or cancel of the LBS frame finishes
        }
        m_connectionSockets->closeClient();
        finishTransfer(!m_lastSend.job.completed);
        return;
    }

    const QDateTime started = QDateTime::currentDateTime();
    m_lastSend = SendActions(*m_connectionSockets, *m_job, *m_ctx, codes, options, show, m_claim != nullptr);
    // Logged when the job completed and data went out, or when the scale was refused as busy. The
    // target's address is the connection's actual address.
    if ((m_lastSend.job.completed && m_lastSend.sent) || !m_lastSend.busy.isEmpty()) {
        ScaleTarget target;
        const QList<ScaleTarget> ticked = tickedScales();
        if (!ticked.isEmpty()) {
            target = ticked.first();
        }
        target.address = m_connectionSockets->address();
        QString problem;
        if (!LogSend({ m_state.dbs.sys.get(), m_state.computerName, ReadTransferSettings(m_state).logDays },
                target, codes, m_lastSend, started, &problem)) {
            ShowMsg(problem, 0);
        }
    }
    // Failed when the job did not complete, a sent transfer's outcome is incomplete, any row was
    // refused, or data meant to go directly found no connection.
    const bool failed = !m_lastSend.job.completed || (m_lastSend.sent && !m_lastSend.outcome.complete)
        || m_lastSend.refusedRows > 0 || (m_lastSend.job.sentDirect && !m_connectionSockets->Connected());
    finishTransfer(failed);
}

TransferLogTarget frmUpdate::logTarget() const
{
    TransferLogTarget log;
    log.sysDb = m_state.dbs.sys.get();
    log.dataDb = m_state.dbs.data.get();
    log.workstation = m_state.computerName;
    // Read from the INI on each call, so a changed TransferLogDays applies to the next log write.
    log.keepDays = ReadTransferSettings(m_state).logDays;
    return log;
}

ScaleTarget frmUpdate::receivingScale() const
{
    const QList<ScaleTarget> ticked = tickedScales();
    ScaleTarget target = ticked.isEmpty() ? ScaleTarget() : ticked.first();
    target.address = m_connectionSockets->address();
    if (target.number == 0) {
        // A hand-given address has number 0; the sales intake looks up which scale has that
        // address.
        target.number = SalesIntake(m_state).ScaleAt(target.address);
    }
    return target;
}

void frmUpdate::logRefused(const QString& address, const QString& busy)
{
    const QList<ScaleTarget> ticked = tickedScales();
    ScaleTarget target = ticked.isEmpty() ? ScaleTarget() : ticked.first();
    target.address = address;
    // A ticked receive action means the refusal is logged as a reception; otherwise it is logged
    // as a send of every ticked code.
    const QString request = FirstReceiveCode();
    if (!request.isEmpty()) {
        ReceptionLog logged;
        logged.started = QDateTime::currentDateTime();
        logged.problem = busy;
        LogReception(logTarget(), target, request, logged);
        return;
    }
    QString codes;
    for (int i = 0; i < m_actions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_actions->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked && !Tag(item).isEmpty()) {
            codes += shell::GetField(Tag(item), QStringLiteral(";"), 1) + QLatin1Char(';');
        }
    }
    SendReport report;
    report.busy = busy;
    LogSend(logTarget(), target, codes, report, QDateTime::currentDateTime());
}

QString frmUpdate::FirstReceiveCode() const
{
    for (int i = 0; i < m_actions->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_actions->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked
            && shell::GetField(Tag(item), QStringLiteral(";"), 2) == QLatin1String("2")) {
            return shell::GetField(Tag(item), QStringLiteral(";"), 1);
        }
    }
    return {};
}

QList<ScaleTarget> frmUpdate::tickedScales() const
{
    QList<ScaleTarget> targets;
    for (int i = 0; i < m_scales->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_scales->topLevelItem(i);
        // Untagged items are skipped, and addresses are trimmed.
        if (item->checkState(0) != Qt::Checked || Tag(item).isEmpty()) {
            continue;
        }
        ScaleTarget target;
        target.number = shell::GetField(Tag(item), QStringLiteral(";"), 1).toInt();
        target.address = shell::GetField(Tag(item), QStringLiteral(";"), 2).trimmed();
        target.name = item->text(0);
        targets.append(target);
    }
    return targets;
}

void frmUpdate::runScales(const QString& codes, const QList<ScaleTarget>& targets)
{
    if (!m_job) {
        ShowMsg(m_state.dbs.data.path, 0);
        finishTransfer(true);
        return;
    }
    m_ctx->scaleModel = m_state.scaleModel;
    m_ctx->sysDb = m_state.dbs.sys.get();
    m_ctx->dataDb = m_state.dbs.data.get();
    m_ctx->decimalChar = m_state.locale.decimalChar;
    m_ctx->forgetRows();
    m_lastSend = {};

    m_messageFrame->show();
    ShowMsg(shell::GetResText(3118), 1);
    // ScalesTransfer works through m_pool; after Build, the pool holds the runs that become one
    // row each below.
    m_multi = std::make_unique<ScalesTransfer>(*m_pool, *m_state.dbs.data.get(), *m_ctx,
        TransferLogTarget {
            m_state.dbs.sys.get(), m_state.computerName, ReadTransferSettings(m_state).logDays });
    TransferOptions options;
    options.programPath = m_state.programPath;
    auto show = [this](const QString& m, int mode) { ShowMsg(m, mode); };
    // A failed build keeps the frame with its messages.
    if (!m_multi->Build(codes, targets, options, show)) {
        finishTransfer(true);
        return;
    }
    m_scaleRows->clear();
    for (int i = 0; i < m_pool->count(); ++i) {
        auto* row = new QTreeWidgetItem(m_scaleRows);
        row->setText(0,
            m_pool->run(i).target.number > 0
                ? QStringLiteral("%1 %2").arg(m_pool->run(i).target.number).arg(m_pool->run(i).target.name)
                : m_pool->run(i).target.name);
        row->setText(1, m_pool->run(i).target.address);
        updateScaleRow(i);
    }
    fitScaleColumns();
    m_scaleRows->show();
    m_cancelScale->show();
    m_retry->hide();
    SizeForm();
    // When records(0) is 0 nothing is sent, and the transfer ends without an error.
    if (m_multi->records(0) == 0) {
        finishTransfer(false);
        return;
    }
    // The first round passes an empty list; retryFailed passes the pool's incomplete runs.
    runScalesSend({});
}

void frmUpdate::runScalesSend(const QList<int>& which)
{
    m_busy = true;
    m_retry->hide();
    m_cancelScale->setEnabled(true);
    // The per-scale cancel button is enabled only while Send runs; meanwhile the pool's rowChanged
    // signal updates the rows.
    m_multi->Send(which);
    m_cancelScale->setEnabled(false);
    if (!m_multi->logError().isEmpty()) {
        ShowMsg(m_multi->logError(), 0);
    }
    // Also failed when change flags could not be cleared or rows were refused; retry is offered
    // only while some scale is incomplete.
    const bool failed = !m_multi->allComplete() || !m_multi->flagsCleared() || m_multi->refusedRows() > 0;
    m_retry->setVisible(!m_multi->allComplete());
    // An exit deferred during the send is carried out now.
    if (m_exitRequested) {
        m_busy = false;
        exitWindow();
        return;
    }
    finishTransfer(failed);
}

void frmUpdate::fitScaleColumns()
{
    // every heading and every value whole, the scale's number and name first of all;
    // a column grows with its states and never shrinks while the rows are shown
    for (int c = 0; c < m_scaleRows->columnCount(); ++c) {
        const int before = m_scaleRows->columnWidth(c);
        m_scaleRows->resizeColumnToContents(c);
        const int heading
            = m_scaleRows->header()->fontMetrics().horizontalAdvance(m_scaleRows->headerItem()->text(c))
            + 2 * m_scaleRows->header()->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
        // The width is the largest of the previous width, the content width, and the heading width
        // plus two header margins and 8 px. For example, previous 80, contents 50 and heading 60
        // with 3 px margins (74) give 80.
        m_scaleRows->setColumnWidth(c, std::max({ before, m_scaleRows->columnWidth(c), heading }));
    }
}

void frmUpdate::updateScaleRow(int index)
{
    QTreeWidgetItem* row = m_scaleRows->topLevelItem(index);
    // The pool may report a row before runScales has created it; such reports are skipped.
    if (!row) {
        return;
    }
    const ScaleRun& run = m_pool->run(index);
    int text = 4938;
    QColor colour = palette().color(QPalette::Text);
    switch (run.state) {
    case ScaleState::Waiting:
        text = 4938;
        break;
    case ScaleState::Sending:
        text = 4939;
        break;
    case ScaleState::Done:
        text = 4935;
        colour = QColor(0, 128, 0);
        break;
    case ScaleState::Failed:
        text = 4936;
        colour = QColor(255, 0, 0);
        break;
    case ScaleState::Cancelled:
        text = 4937;
        colour = QColor(128, 0, 0);
        break;
    }
    row->setText(2, shell::GetResText(text));
    row->setForeground(2, colour);
    // Progress shows handed over total lines, e.g. "12 / 40". The tooltip carries the problem
    // text, and column 0's data holds the state number.
    row->setText(3, QStringLiteral("%1 / %2").arg(run.handed).arg(run.lines));
    row->setToolTip(2, run.problem);
    row->setData(0, Qt::UserRole, int(run.state));
    fitScaleColumns();
}

void frmUpdate::cancelScale(int row)
{
    // Ignored unless the pool is running and the row exists.
    if (m_pool->running() && row >= 0 && row < m_pool->count()) {
        m_pool->cancel(row);
    }
}

void frmUpdate::retryFailed()
{
    // Nothing to retry without a multi-scale transfer, while busy, or once every scale has
    // completed.
    if (!m_multi || m_busy || m_multi->allComplete()) {
        return;
    }
    toolbarAction(QStringLiteral("send"))->setEnabled(false);
    // the report of the first round is answered by the retry: what the window (and
    // the status line after it) says is what the retry did
    ShowMsg(shell::GetResText(4940), 1);
    m_messageFrame->show();
    runScalesSend(m_pool->incomplete());
}

void frmUpdate::finishTransfer(bool keepFrame)
{
    // A failure stays readable; a transfer that went through closes its frame and
    // says so in the status line ("Übertragung vollständig: ...").
    if (!keepFrame) {
        // The report lines are joined with two spaces for the status line, with empty lines
        // dropped; "a\n\nb" becomes "a  b".
        const QString report = m_messages->toPlainText().trimmed();
        if (!report.isEmpty()) {
            shell::ShowStatus(report.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral("  ")));
        }
        m_messageFrame->hide();
    }
    m_busy = false;
    m_claim.reset();
    // Send and exit are enabled, then ClearList unticks everything and CheckForChanged disables
    // send again, so the window waits for new ticks.
    toolbarAction(QStringLiteral("send"))->setEnabled(true);
    toolbarAction(QStringLiteral("exit"))->setEnabled(true);
    ClearList();
    CheckForChanged();
    setIndicator(QStringLiteral("TX"), false, -1);
    // TX shows closed with no count, and the connection counter starts again.
    m_connectionSockets->resetCounter();
}

void frmUpdate::onBackChannelClosed()
{
    const QString request = m_pendingRequest;
    // A back channel closing without a pending request only resets the counter and the ticks.
    if (request.isEmpty()) {
        m_connectionSockets->resetCounter();
        ClearList();
        return;
    }
    SalesIntake intake(m_state);
    ScaleTarget target = receivingScale();
    const bool ok = FinishReception(
        *m_connectionSockets, intake, request, [this](const QString& m, int mode) { ShowMsg(m, mode); },
        target.number != 0 ? target.number : -1);
    ReceptionLog logged = DescribeReception(*m_connectionSockets);
    logged.started = m_receiveStarted;
    logged.complete = ok;
    if (!ok) {
        // A failed reception is logged with a problem text.
        logged.problem = shell::GetResText(3808);
    }
    LogReception(logTarget(), target, request, logged);
    m_pendingRequest.clear();
    m_connectionSockets->closeClient();
    finishTransfer(!ok);
}

void frmUpdate::cancelTransfer()
{
    if (m_receiving) {
        // What arrived so far is stored; the reception ends.
        m_stopReceiving = true;
        return;
    }
    if (m_pool->running()) {
        // Every scale stops; the send in progress ends and finishes the transfer.
        m_pool->cancelAll();
        return;
    }
    m_connectionSockets->abortSend();
    if (m_pendingRequest == QLatin1String("X00")) {
        // For an X00 request, the lines received so far are backed up before the log entry is
        // written.
        SalesIntake(m_state).BackupRX(m_connectionSockets->backChannel()->receivedLines());
    }
    if (!m_pendingRequest.isEmpty()) {
        ReceptionLog logged = DescribeReception(*m_connectionSockets);
        logged.started = m_receiveStarted;
        logged.cancelled = true;
        LogReception(logTarget(), receivingScale(), m_pendingRequest, logged);
    }
    m_pendingRequest.clear();
    // The claim on the scale is given up at once.
    m_claim.reset();
    // Hides the frame, re-enables the buttons, unticks and rechecks; it runs now and once more
    // after two seconds.
    auto close = [this] {
        m_messageFrame->hide();
        if (!m_busy || m_pendingRequest.isEmpty()) {
            toolbarAction(QStringLiteral("send"))->setEnabled(true);
            toolbarAction(QStringLiteral("exit"))->setEnabled(true);
        }
        ClearList();
        CheckForChanged();
    };
    close();
    m_busy = false;
    QTimer::singleShot(2000, this, close);
}

void frmUpdate::ShowWait(int Action)
{
    // Any nonzero value shows the LBS frame with its waiting text; 0 hides it.
    if (Action != 0) {
        m_lbsLabel->setText(shell::GetResText(4705));
        m_lbsFrame->show();
        m_lbsFrame->raise();
    } else {
        m_lbsFrame->hide();
    }
}

void frmUpdate::lbsOk()
{
    m_lbsLabel->setText(shell::GetResText(2440));
    // As on every connection: the flags go only when the scale connection came up.
    if (m_job && m_connectionSockets->Connected()) {
        if (!m_job->ClearChangeFlags()) {
            // The error ends up in the status line, because finishTransfer(false) below folds the
            // messages into it.
            ShowMsg(shell::GetResText(4910), 0);
        }
    }
    m_connectionSockets->closeClient();
    ShowWait(0);
    finishTransfer(false);
}

void frmUpdate::lbsCancel()
{
    m_connectionSockets->closeClient();
    ShowWait(0);
    // Cancelling also ends the transfer without keeping the frame; no flags are cleared.
    finishTransfer(false);
}

void frmUpdate::exitWindow()
{
    if (m_receiving) {
        // The receive loop stops on m_stopReceiving, and sendClicked then closes the window.
        m_exitRequested = true;
        m_stopReceiving = true;
        return;
    }
    if (m_pool->running()) {
        // The window goes once the scales stopped: their send runs inside this window.
        m_exitRequested = true;
        m_pool->cancelAll();
        return;
    }
    // Keeps the closing steps from running twice.
    if (m_closing) {
        return;
    }
    m_closing = true;
    // Received transactions are processed before closing. A failure, or any malformed, orphaned or
    // other lines, is reported, and so are kept receipts.
    const ProcessReport report = SalesIntake(m_state).ProcessTrans();
    if (!report.ok) {
        shell::ShowMsg(
            shell::GetResText(4908).arg(report.error), shell::GetResText(1002), shell::MsgIcon::Warning);
    } else if (report.malformed + report.orphaned + report.other > 0) {
        shell::ShowMsg(shell::GetResText(4873)
                           .arg(report.processed)
                           .arg(report.repeated)
                           .arg(report.malformed + report.other)
                           .arg(report.orphaned),
            shell::GetResText(1001), shell::MsgIcon::Information);
    }
    if (report.ok && report.kept > 0) {
        shell::ShowMsg(
            shell::GetResText(3801).arg(report.kept).arg(report.keptReceipts.join(QStringLiteral(", "))),
            shell::GetResText(1002), shell::MsgIcon::Warning);
    }
    m_connectionSockets->abortSend();
    m_connectionSockets->closeAll();
    shell::SetTopForm(0);
    // change ticks cleared and sales received: the browser shows them at once
    if (shell::BrowserServices* browser = shell::Browser()) {
        browser->LoadTree();
    }
    // WA_DeleteOnClose, set in the constructor, deletes the window after this.
    close();
}

void frmUpdate::PaintKB()
{
    m_typed.clear();
    m_keyboardText->clear();
    // Each key button is created once per index and reused on later openings; only its geometry is
    // set again.
    for (const SimulatedKey& key : SimulatedKeys()) {
        const QString name = QStringLiteral("Key%1").arg(key.index);
        auto* label = m_keyboardPanel->findChild<QPushButton*>(name);
        if (!label) {
            label = new QPushButton(key.caption, m_keyboardPanel);
            label->setObjectName(name);
            // Grey keys get a light grey background and the others are flat; keys that cannot be
            // typed are disabled.
            label->setFlat(!key.grey);
            if (key.grey) {
                label->setStyleSheet(QStringLiteral("background-color: rgb(224, 224, 224);"));
            }
            label->setEnabled(key.typeable());
            connect(label, &QPushButton::clicked, this, [this, index = key.index] { pressKey(index); });
        }
        const QRect r = key.twips();
        label->setGeometry(Px(r.x()), Px(r.y()), Px(r.width()), Px(r.height()));
    }
    SizeForm();
    m_keyboardPanel->show();
    m_keyboardPanel->raise();
}

void frmUpdate::pressKey(int index)
{
    // The field is updated only when the press was accepted.
    if (m_typed.press(index)) {
        m_keyboardText->setText(m_typed.typedText());
    }
}

void frmUpdate::keyboardBackspace()
{
    if (m_typed.backspace()) {
        m_keyboardText->setText(m_typed.typedText());
    }
}

void frmUpdate::keyboardCancel()
{
    m_keyboardPanel->hide();
}

void frmUpdate::keyboardSend()
{
    // With nothing typed the panel stays open and nothing is sent.
    if (m_typed.count() == 0) {
        return;
    }
    m_keyboardPanel->hide();
    m_busy = true;
    m_messageFrame->show();
    ShowMsg(shell::GetResText(3118), 1);
    QString address = m_state.settings.ip;
    for (int i = 0; i < m_scales->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_scales->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) {
            // The first ticked scale's address, or the settings address when no scale is ticked.
            address = shell::GetField(Tag(item), QStringLiteral(";"), 2);
            break;
        }
    }
    m_connectionSockets->clearAbort();
    m_connectionSockets->LoadSockets(address);
    // runJob passes the typed codes on through options.typedKeyCodes.
    runJob(QStringLiteral("KBS;"));
}

} // namespace kavrel::transfer
