/*
 * Modal dialog for testing the connection to one scale, filled from the ';'-separated pick request
 * in the application state. Field 2 of the request is the name, field 3 the model number and field
 * 4 the address. The model selects which settings rows are listed, and the right-hand box shows an
 * interface listing. check runs a ping and a hardware-address lookup on whatever address is in the
 * box, and finish closes the dialog and empties the pick request.
 */
#include "transfer/gui/frmComm.h"

#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

namespace kavrel::transfer {

frmComm::frmComm(shell::AppState& state, QWidget* parent)
    : QDialog(parent ? parent : shell::MainWindow())
    , m_state(state)
{
    setObjectName(QStringLiteral("frmComm"));
    setWindowTitle(shell::GetResText(4845));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto* layout = new QGridLayout(this);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("Text1"));
    // The event filter limits what can be typed into the box and normalises the address when the
    // box loses focus.
    m_address->installEventFilter(this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Text2"));
    m_name->setReadOnly(true);
    m_result = new QTextEdit(this);
    m_result->setObjectName(QStringLiteral("Text3"));
    m_result->setReadOnly(true);
    m_configuration = new QTextEdit(this);
    m_configuration->setObjectName(QStringLiteral("Text4"));
    m_configuration->setReadOnly(true);
    m_configuration->setTextColor(Qt::blue);
    m_configuration->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_settings = new QTreeWidget(this);
    m_settings->setObjectName(QStringLiteral("ListView1"));
    m_settings->setRootIsDecorated(false);
    m_settings->setColumnCount(2);
    m_settings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* close = new QPushButton(shell::GetResText(1053), this);
    close->setObjectName(QStringLiteral("Command1"));
    auto* check = new QPushButton(shell::GetResText(4841), this);
    check->setObjectName(QStringLiteral("Command2"));
    auto* clip = new QPushButton(shell::GetResText(4842), this);
    clip->setObjectName(QStringLiteral("Command3"));
    connect(close, &QPushButton::clicked, this, &frmComm::finish);
    connect(check, &QPushButton::clicked, this, &frmComm::check);
    connect(clip, &QPushButton::clicked, this, &frmComm::copyToClipboard);

    layout->addWidget(new QLabel(shell::GetResText(4840), this), 0, 0);
    layout->addWidget(m_address, 0, 1);
    layout->addWidget(new QLabel(shell::GetResText(4844), this), 1, 0);
    layout->addWidget(m_name, 1, 1);
    layout->addWidget(m_result, 2, 0, 1, 2);
    layout->addWidget(m_settings, 3, 0, 1, 2);
    layout->addWidget(m_configuration, 0, 2, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(check);
    buttons->addWidget(clip);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons, 4, 0, 1, 3);
    setFixedSize(820, 520);

    const QString request = m_state.pickRequest;
    m_model = shell::GetField(request, QStringLiteral(";"), 3).toInt();
    m_address->setText(shell::GetField(request, QStringLiteral(";"), 4));
    m_name->setText(shell::GetField(request, QStringLiteral(";"), 2));
    m_configuration->setPlainText(QStringLiteral("\r\n") + InterfaceListing());
    fillSettings();
    // Centred over the main window, unless this dialog is itself the main window.
    if (QWidget* main = shell::MainWindow(); main && main != this) {
        move(main->geometry().center() - rect().center());
    }
}

void frmComm::showEvent(QShowEvent* event)
{
    // The list has its final width only once the window is laid out.
    const int width = m_settings->viewport()->width();
    // Column 0 gets four fifths of the viewport less 22 pixels, and column 1 one fifth; a
    // 500-pixel viewport gives 378 and 100.
    m_settings->setColumnWidth(0, width * 4 / 5 - 22);
    m_settings->setColumnWidth(1, width / 5);
    QDialog::showEvent(event);
}

bool frmComm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_address && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return and Enter are consumed and move focus to the next field, so leaving the box this
        // way also normalises it.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
        const QString text = key->text();
        // A key with text is swallowed unless the text is a single digit or "." or the key is
        // Backspace; keys without text pass through.
        if (!text.isEmpty() && key->key() != Qt::Key_Backspace
            && !(text.size() == 1 && (text[0].isDigit() || text[0] == QLatin1Char('.')))) {
            return true; // only digits, "." and backspace
        }
    }
    if (watched == m_address && event->type() == QEvent::FocusOut) {
        normaliseAddress();
    }
    return QDialog::eventFilter(watched, event);
}

void frmComm::normaliseAddress()
{
    const NormalisedAddress a = NormaliseAddress(m_address->text());
    m_address->setText(a.text);
    QPalette palette = m_address->palette();
    // Red text marks an address NormaliseAddress did not accept; the box shows the normalised text
    // either way.
    palette.setColor(QPalette::Text, a.valid ? Qt::black : Qt::red);
    m_address->setPalette(palette);
}

void frmComm::fillSettings()
{
    m_settings->clear();
    m_settings->setHeaderLabels({ shell::GetResText(1506), shell::GetResText(2152) });
    // Kept in m_rows because the clipboard text is built from the same rows.
    m_rows = SettingsRows(m_state.dbs.data.get(), m_model);
    for (const SettingRow& row : std::as_const(m_rows)) {
        auto* item = new QTreeWidgetItem(m_settings, { row.text, row.status() });
        item->setTextAlignment(1, Qt::AlignCenter);
        // Rows that are not ok stand out in red bold in both columns.
        if (!row.ok) {
            for (int c = 0; c < 2; ++c) {
                item->setForeground(c, Qt::red);
                QFont font = item->font(c);
                font.setBold(true);
                item->setFont(c, font);
            }
        }
    }
}

void frmComm::check()
{
    m_result->clear();
    const QString address = m_address->text().trimmed();
    const PingResult ping = Ping(address);
    QString text;
    // Without an initialised ping only the hardware line is shown. The text colour follows the
    // ping code: black for 0, red otherwise.
    if (ping.initialised) {
        text = PingReport(address, ping) + QStringLiteral("\r\n");
        m_result->setTextColor(ping.code == 0 ? Qt::black : Qt::red);
    }
    // The lookup gets the trimmed address, while the line also gets the box text exactly as typed.
    text += HardwareLine(HardwareAddress(address), m_address->text()) + QStringLiteral("\r\n");
    m_result->setPlainText(text);
}

QString frmComm::resultText() const
{
    return m_result->toPlainText();
}

QString frmComm::configurationText() const
{
    return m_configuration->toPlainText();
}

QString frmComm::clipboardText() const
{
    return ClipboardText(m_address->text(), m_name->text(), resultText(), configurationText(), m_rows);
}

void frmComm::copyToClipboard()
{
    // The check runs first so that the copied result belongs to the address now in the box.
    check();
    QApplication::clipboard()->setText(clipboardText());
}

void frmComm::finish()
{
    normaliseAddress();
    shell::SetTopForm(0);
    // The address box is a test field: what was tried here never goes into the
    // scale record that opened the check.
    m_state.pickRequest.clear();
    accept();
}

} // namespace kavrel::transfer
