/*
 * Shows a modal printer choice: the list offers the given printer names, the text box holds the
 * name to be stored, and saving stores that name as the standard printer. "General" or a double
 * click copies the selected list entry into the text box. Saving stores whatever the box holds,
 * including a name typed by hand.
 */
#include "shell/gui/frmSelPrt.h"

#include "ui_frmSelPrt.h"

#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MessageBox.h"

#include <QPrinterInfo>

namespace kavrel::shell {

frmSelPrt::frmSelPrt(AppState& state, QWidget* parent, const QStringList& printers)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::frmSelPrt>())
    , m_state(state)
{
    m_ui->setupUi(this);
    setModal(true);
    LoadFormTexts(this);
    m_ui->List1->addItems(printers);
    const QString standard = m_state.settings.standardPrinter;
    m_ui->Text1->setText(standard == QLatin1String("?") ? QString() : standard);
    // Preselects the stored printer only when a list entry matches its name exactly.
    if (const QList<QListWidgetItem*> found = m_ui->List1->findItems(standard, Qt::MatchExactly);
        !found.isEmpty()) {
        m_ui->List1->setCurrentItem(found.first());
    }

    connect(m_ui->Command3, &QPushButton::clicked, this, &frmSelPrt::onGeneral);
    connect(m_ui->List1, &QListWidget::itemDoubleClicked, this, &frmSelPrt::onGeneral);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmSelPrt::onSave);
    connect(m_ui->Command2, &QPushButton::clicked, this, &QDialog::reject);

    // The size is fixed at what the layout needs once the form texts are loaded.
    adjustSize();
    setFixedSize(size());
    if (parent) {
        move(parent->geometry().center() - rect().center());
    }
}

frmSelPrt::~frmSelPrt() = default;

QStringList frmSelPrt::installedPrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

void frmSelPrt::onGeneral()
{
    if (QListWidgetItem* item = m_ui->List1->currentItem()) {
        m_ui->Text1->setText(item->text());
    }
}

void frmSelPrt::onSave()
{
    // A failed store is only reported, with the workstation file's name. The dialog closes as
    // accepted either way.
    if (!SaveStandardPrinter(m_state, m_ui->Text1->text())) {
        ShowMsg(GetResText(4970).arg(WorkstationIni(m_state)), GetResText(1002), MsgIcon::Warning,
            MsgButtons::Ok, this);
    }
    accept();
}

} // namespace kavrel::shell
