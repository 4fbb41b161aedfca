/*
 * Edits a CommandFile in a dialog with fields for the application name and execute count, plus a
 * one-column table of the first EditRows commands. The constructor localizes the captions,
 * connects Close to reject and Save to saveData, then loads the data. Save rejects the whole edit
 * if any row is too long. Otherwise it hands the name and every row to saveEdit and accepts only
 * when that succeeds.
 */
#include "updater/gui/frmEdit.h"

#include "ui_frmEdit.h"

#include "updater/CommandFile.h"

#include <QHeaderView>
#include <QMessageBox>

namespace kavrel::updater {

frmEdit::frmEdit(CommandFile& commands, Language language, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmEdit>())
    , m_commands(commands)
    , m_language(language)
{
    m_ui->setupUi(this);
    setWindowTitle(text(Text::EditCaption, language));
    m_ui->Label1->setText(text(Text::EditApplication, language));
    m_ui->Label2->setText(text(Text::EditCommandCount, language));
    m_ui->cmdClose->setText(text(Text::EditClose, language));
    m_ui->cmdSave->setText(text(Text::EditSave, language));
    m_ui->List1->setColumnCount(1);
    m_ui->List1->setRowCount(CommandFile::EditRows);
    m_ui->List1->setHorizontalHeaderLabels({ text(Text::EditCommandColumn, language) });

    connect(m_ui->cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->cmdSave, &QPushButton::clicked, this, &frmEdit::saveData);
    loadData();
}

frmEdit::~frmEdit() = default;

void frmEdit::loadData()
{
    const QString appName = m_commands.appName();
    // The Missing marker is shown as an empty field instead of its own text.
    m_ui->Text1->setText(appName == CommandFile::Missing ? QString() : appName);
    // Text2 only displays the count; saveData does not read it back.
    m_ui->Text2->setText(QString::number(m_commands.executeCount()));
    for (int i = 0; i < CommandFile::EditRows; ++i) {
        // Commands are numbered from 1, so table row 0 shows command 1.
        const QString command = m_commands.command(i + 1);
        m_ui->List1->setItem(
            i, 0, new QTableWidgetItem(command == CommandFile::Missing ? QString() : command));
    }
}

QStringList frmEdit::rows() const
{
    QStringList result;
    for (int i = 0; i < CommandFile::EditRows; ++i) {
        const QTableWidgetItem* item = m_ui->List1->item(i, 0);
        // A cell without an item counts as empty, so the list always has exactly EditRows entries.
        result << (item ? item->text() : QString());
    }
    return result;
}

void frmEdit::saveData()
{
    const QStringList list = rows();
    for (int i = 0; i < list.size(); ++i) {
        // Checks every row before anything is written. The first too-long row gets a warning with
        // its 1-based number and the limit, e.g. index 4 reports "Command 5", and that cell is
        // selected.
        if (CommandFile::isTooLong(list.at(i))) {
            QMessageBox::warning(this, text(Text::NoticeTitle, m_language),
                text(Text::EditTooLong, m_language).arg(i + 1).arg(CommandFile::MaxValueLength));
            m_ui->List1->setCurrentCell(i, 0);
            return;
        }
    }
    // On failure the dialog stays open, so the user can retry or close without saving.
    if (!m_commands.saveEdit(m_ui->Text1->text(), list)) {
        QMessageBox::warning(this, text(Text::NoticeTitle, m_language),
            text(Text::EditSaveFailed, m_language) + m_commands.path());
        return;
    }
    accept();
}

} // namespace kavrel::updater
