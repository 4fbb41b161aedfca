#pragma once

#include "launcher/CustomerCreation.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::launcher {

/// The modal dialog that creates a new customer as a copy of one of the
/// launcher's entries.
class frmNSet : public QDialog
{
    Q_OBJECT

public:
    frmNSet(shell::AppState& state, const QStringList& sources, QWidget* parent = nullptr);

    /// "Anlegen": creates the customer from the dialog's fields; the dialog is
    /// accepted when the customer was created.
    void create();
    CreationResult lastResult() const { return m_result; }

private:
    shell::AppState& m_state;
    QLineEdit* m_name;
    QComboBox* m_source;
    QCheckBox* m_empty;
    QLabel* m_status;
    QPushButton* m_create;
    QPushButton* m_cancel;
    CreationResult m_result;
};

} // namespace kavrel::launcher
