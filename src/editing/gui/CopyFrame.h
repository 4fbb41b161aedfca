#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kavrel::editing {

/// The copy dialogs of the browser, shown as frames centred in it while the rest of
/// the window stays usable: `Frame1` copies a label format onto one of a list of
/// formats, `Frame2` copies an article, recipe or note to a typed number.
class CopyFrame : public QFrame
{
    Q_OBJECT

public:
    enum class Kind { Format, Record };

    CopyFrame(Kind kind, QWidget* parent);

    /// Shows the frame: caption and labels are text numbers, `source` is shown locked.
    /// A format copy offers `targets`; a record copy with `withType` offers `types`
    /// with entry `typeIndex` preselected.
    void open(int caption, int fromLabel, int toLabel, const QString& source, const QList<int>& targets = {},
        bool withType = false, const QStringList& types = {}, int typeIndex = 0);
    /// Centres the frame in its parent.
    void centre();

    Kind kind() const { return m_kind; }
    QLineEdit* sourceBox() const { return m_source; }
    QLineEdit* targetBox() const { return m_target; } // record copy
    QComboBox* targetList() const { return m_targets; } // format copy
    QComboBox* typeList() const { return m_types; } // record copy
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* copyButton() const { return m_copy; }

signals:
    void copyRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind m_kind;
    QLabel* m_caption;
    QLabel* m_fromLabel;
    QLabel* m_toLabel;
    QLabel* m_typeLabel = nullptr;
    QLineEdit* m_source;
    QLineEdit* m_target = nullptr;
    QComboBox* m_targets = nullptr;
    QComboBox* m_types = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_copy;
};

} // namespace kavrel::editing
