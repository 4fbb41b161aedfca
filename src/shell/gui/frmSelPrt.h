#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class frmSelPrt;
}

namespace kavrel::shell {

class AppState;

/// The printer choice: picks the standard printer for printed reports and stores
/// it in the workstation file ([Printer] Standard).
class frmSelPrt : public QDialog
{
    Q_OBJECT

public:
    /// printers: the names offered; by default the printers installed for the user.
    explicit frmSelPrt(
        AppState& state, QWidget* parent = nullptr, const QStringList& printers = installedPrinters());
    ~frmSelPrt() override;

    /// The names of all printers of this user; empty on a machine without any.
    static QStringList installedPrinters();

private:
    void onGeneral();
    void onSave();

    std::unique_ptr<Ui::frmSelPrt> m_ui;
    AppState& m_state;
};

} // namespace kavrel::shell
