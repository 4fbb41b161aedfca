/*
 * Collects a new customer's name, the entry to copy from and an empty-data choice, and hands them
 * to CreateCustomer as one NewCustomer request. The constructor builds and lays out the widgets
 * and connects the two buttons; create() runs the whole creation synchronously while the dialog is
 * disabled under a wait cursor, writing each progress text into the status label. The outcome is
 * kept in m_result, so the caller can still read it through lastResult() after exec() returns, and
 * only a Created outcome accepts the dialog.
 */
#include "launcher/gui/frmNSet.h"

#include "launcher/CustomerList.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kavrel::launcher {

// Every widget gets the dialog as its parent, so Qt deletes them with it; the layouts below only
// arrange them.
frmNSet::frmNSet(shell::AppState& state, const QStringList& sources, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
    , m_name(new QLineEdit(this))
    , m_source(new QComboBox(this))
    , m_empty(new QCheckBox(QStringLiteral("1060"), this))
    , m_status(new QLabel(this))
    , m_create(new QPushButton(QStringLiteral("1064"), this))
    , m_cancel(new QPushButton(QStringLiteral("1010"), this))
{
    setObjectName(QStringLiteral("frmNSet"));
    setWindowTitle(QStringLiteral("1061"));
    setModal(true);

    auto* nameLabel = new QLabel(QStringLiteral("1062"), this);
    nameLabel->setObjectName(QStringLiteral("Label1"));
    auto* sourceLabel = new QLabel(QStringLiteral("1066"), this);
    sourceLabel->setObjectName(QStringLiteral("Label2"));
    m_name->setObjectName(QStringLiteral("Text1"));
    // Letters, digits, "-" and "_" only, typed or pasted: the name becomes a folder.
    m_name->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_-]*")), m_name));
    // The pattern ends in `*`, so an empty name also passes the validator; only the length is
    // capped here, at 64 characters.
    m_name->setMaxLength(64);
    m_source->setObjectName(QStringLiteral("Combo1"));
    m_source->setEditable(false);
    m_source->addItems(sources);
    // With no sources the combo has no current item, and currentText() in create() then yields an
    // empty source.
    m_source->setCurrentIndex(sources.isEmpty() ? -1 : 0);
    m_empty->setObjectName(QStringLiteral("Check1"));
    m_status->setObjectName(QStringLiteral("Label3"));
    m_create->setObjectName(QStringLiteral("Command1"));
    m_create->setToolTip(QStringLiteral("1057"));
    // As the default button, Return in the name field also runs create().
    m_create->setDefault(true);
    m_cancel->setObjectName(QStringLiteral("Command2"));

    auto* grid = new QGridLayout;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(sourceLabel, 1, 0);
    grid->addWidget(m_source, 1, 1);
    grid->addWidget(m_empty, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_create);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // Runs only after every child exists and carries its object name.
    shell::LoadFormTexts(this);

    connect(m_create, &QPushButton::clicked, this, &frmNSet::create);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmNSet::create()
{
    NewCustomer request;
    request.name = m_name->text();
    request.source = m_source->currentText();
    request.emptyData = m_empty->isChecked();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Disabling the dialog, together with ExcludeUserInputEvents below, keeps a second click from
    // starting another creation while the callback pumps events.
    setEnabled(false);
    m_result = CreateCustomer(m_state, request, [this](const QString& text) {
        m_status->setText(text);
        m_status->repaint();
        // The repaint and event pass let each status text show while CreateCustomer is still
        // working.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    setEnabled(true);
    QApplication::restoreOverrideCursor();

    switch (m_result.outcome) {
    case CreationResult::Nothing:
        // Nothing leaves the dialog open with no message.
        return;
    case CreationResult::Refused:
    case CreationResult::Failed:
        if (m_result.beep) {
            QApplication::beep();
        }
        m_status->clear();
        shell::ShowMsg(m_result.message, shell::GetResText(m_result.titleText), shell::MsgIcon::Warning,
            shell::MsgButtons::Ok, this);
        // Focus goes back to the name, so the user can correct it and try again.
        m_name->setFocus();
        return;
    case CreationResult::Created:
        // Ends exec() with Accepted, which makes frmSelect rebuild its list.
        accept();
        return;
    }
}

} // namespace kavrel::launcher
