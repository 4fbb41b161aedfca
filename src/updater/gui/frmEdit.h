#pragma once

#include "updater/UpdateTexts.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmEdit;
}

namespace kavrel::updater {

class CommandFile;

/// The command file editor: the application's program file and the first
/// twenty commands. Saving renumbers the filled rows from 1 without gaps.
class frmEdit : public QDialog
{
    Q_OBJECT

public:
    frmEdit(CommandFile& commands, Language language, QWidget* parent = nullptr);
    ~frmEdit() override;

    /// The rows as they stand in the list.
    QStringList rows() const;

private:
    void loadData();
    void saveData();

    std::unique_ptr<Ui::frmEdit> m_ui;
    CommandFile& m_commands;
    Language m_language;
};

} // namespace kavrel::updater
