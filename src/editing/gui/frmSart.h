#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::editing {

/// The record picker: lists the ingredients `D99`, searches them by number and name,
/// sorts by column and hands a picked entry back to the record editor.
class frmSart : public QDialog
{
    Q_OBJECT

public:
    explicit frmSart(shell::AppState& state, QWidget* parent = nullptr);

    /// Where a pick goes when field 4 of `PickRequest` is "Form2": the record
    /// editor registers its `SetNewArt` here when it opens.
    using PickReceiver = std::function<void(const QString& number, const QString& name)>;
    static void SetPickReceiver(PickReceiver receiver);

    QTreeWidget* list() const { return m_list; }
    QLineEdit* searchBox() const { return m_search; }
    QPushButton* searchButton() const { return m_searchButton; }

    /// Fills the list once (only when it is still empty).
    void fillList();
    /// Selects the next entry after the selected one whose number or name contains
    /// the search text (upper case), wrapping to the top; the first entry when none.
    void searchNext();
    /// Takes the selected entry as the request's table says.
    void pickSelected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void sortBy(int column);
    void placeWindow();

    shell::AppState& m_state;
    QLineEdit* m_search;
    QPushButton* m_searchButton;
    QTreeWidget* m_list;
    QTimer* m_start;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace kavrel::editing
