#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::reports {

/// The report settings dialog ("Einstellungen Berichte"): table width and page
/// height of the HTML lists, once for portrait and once for landscape pages,
/// kept in the report settings file.
class frmReportSetup : public QDialog
{
    Q_OBJECT

public:
    explicit frmReportSetup(shell::AppState& state, QWidget* parent = nullptr);

    /// 0 width portrait, 1 height portrait, 2 width landscape, 3 height landscape.
    QLineEdit* box(int i) const { return m_boxes[i]; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString settingsFile() const { return m_file; }

public slots:
    void save();

private:
    QString m_file;
    QLineEdit* m_boxes[4] {};
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace kavrel::reports
