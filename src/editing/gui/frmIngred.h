#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::editing {

/// Shows an article text as the scale prints it: ingredient codes ("#" and four
/// digits) replaced by their texts in blue, everything else in red.
class frmIngred : public QDialog
{
    Q_OBJECT

public:
    explicit frmIngred(shell::AppState& state, const QString& text = {}, QWidget* parent = nullptr);

    QTextEdit* textBox() const { return m_text; }
    /// Resolves the codes of `text` and shows the result; an empty text shows nothing.
    void ShowText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    shell::AppState& m_state;
    QLabel* m_note;
    QTextEdit* m_text;
    QPushButton* m_back;
};

} // namespace kavrel::editing
