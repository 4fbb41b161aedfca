#pragma once

#include "designers/KeyboardLayout.h"

#include <QHash>
#include <QPoint>
#include <QWidget>

#include <map>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabWidget;
class QTableView;
class QToolBar;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::designers {

class KeyboardArticleModel;

/// The keyboard layout designer: puts articles on the direct keys of one
/// keyboard (`D91`, number in field 2 of `EditRequest`). An article is dragged
/// from the list onto a key with the left button; the right button frees a key.
///
/// The drag stays inside this window and carries the article number itself,
/// never a text to be split: no other program can drop anything on a key.
class frmKeyboard : public QWidget
{
    Q_OBJECT

public:
    explicit frmKeyboard(shell::AppState& state, QWidget* parent = nullptr);
    ~frmKeyboard() override;

    /// False when the keyboard could not be opened (the user was told why).
    bool loaded() const { return m_loaded; }
    bool changed() const { return m_changed; }
    int layer() const { return m_layer; }
    const Keyboard& keyboard() const { return m_keyboard; }
    /// The box of a key, or nullptr when the type draws no such key.
    QLabel* keyBox(int key) const;
    QTableView* articleList() const { return m_list; }
    KeyboardArticleModel* articleModel() const { return m_model; }

public slots:
    /// Shows a layer (1 or 2) as the toolbar's "Tastatur" buttons do.
    void showLayer(int layer);
    /// Puts an article on a key of the current layer; false when the key is
    /// fixed, unknown, or the article is not in the list.
    bool dropArticle(int key, int article);
    /// `Clearlabel3` with the right button: frees a key on the current layer.
    bool removeAssignment(int key);
    /// `SaveData`; false (message shown) when nothing was saved.
    bool SaveData();
    /// "save": saves and leaves.
    void saveAndLeave();
    /// "exit": asks to save a changed keyboard, then leaves.
    void GoBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool LoadKeyboard();
    /// How often each article is placed on layer 1 or 2.
    QHash<int, int> LoadKeys();
    void PaintKeyboard();
    void paintKey(int key);
    /// Fills the main window's client area.
    void SizeForm();
    void ResizeControls();
    /// The key under a global position inside the visible keyboard, -1 when none.
    int keyAt(const QPoint& globalPos) const;
    void showKeyNumber(int key);
    bool listEvent(QEvent* event);
    void endDrag();
    void leave();
    /// Asks to save a changed layout; false when a "Yes" found the save failing.
    bool askToSave();
    /// Leaving without closing yet: the browser comes back.
    void handBack();
    void message(const QString& text, int title);

    shell::AppState& m_state;
    Keyboard m_keyboard;
    ArticleTable m_articles;
    bool m_loaded = false;
    bool m_changed = false;
    bool m_leaving = false;
    int m_layer = 1;

    // the drag from the article list
    int m_pressRow = -1;
    QPoint m_pressPos;
    int m_dragArticle = 0;

    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_layerGroup = nullptr;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_type = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_keyDisplay = nullptr;
    QScrollArea* m_frame = nullptr;
    QWidget* m_panel = nullptr;
    std::map<int, QLabel*> m_boxes;
    QTabWidget* m_tabs = nullptr;
    QTableView* m_list = nullptr;
    KeyboardArticleModel* m_model = nullptr;
};

} // namespace kavrel::designers
