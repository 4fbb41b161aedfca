#pragma once

#include "designers/LabelFormat.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QToolBar;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::designers {

class LabelCanvas;

/// The label format designer: one format of `D14` with its fields in `D16`,
/// the label drawn to scale, fields ticked in the list and placed by dragging
/// or by the editing panel. Opened by the browser with `EditRequest` = "D14;"
/// + format number + ...
class frmLabel : public QWidget
{
    Q_OBJECT

public:
    /// The save dialog of the preview export: the proposed file name in, the
    /// chosen path out ("" when cancelled). Tests replace it.
    using FileChooser
        = std::function<QString(QWidget* parent, const QString& proposal, const QString& filter)>;
    static void SetFileChooser(FileChooser chooser);

    explicit frmLabel(shell::AppState& state, QWidget* parent = nullptr);
    ~frmLabel() override;

    int formatNumber() const { return m_format.number; }
    const LabelFormat& format() const { return m_format; }
    bool loaded() const { return m_loaded; }
    bool changed() const { return m_changed; }
    int selectedField() const { return m_selected; }
    LabelCanvas* canvas() const { return m_canvas; }
    /// Whether the zoom follows the pane so that the whole label is seen.
    bool fitsWindow() const { return m_fit; }
    int undoSteps() const { return int(m_undo.size()); }
    int redoSteps() const { return int(m_redo.size()); }

public slots:
    /// The opening steps (the 50 ms timer runs them once).
    void open();
    /// Toolbar "back": asks to save a changed format, then leaves.
    void GoBack();
    /// Toolbar "save": saves and leaves; a failed save keeps the window open.
    void saveAndLeave();
    /// `Daten_sichern`; false (with the message shown) when nothing was saved.
    bool Daten_sichern();
    /// `FindItem`: selects the list entry of a field number.
    void FindItem(int fieldNumber);
    /// Ctrl+Z / Ctrl+Y: every change since opening or saving, one at a time.
    void undo();
    void redo();
    /// The zoom that shows the whole label in its pane, kept while the pane changes.
    void fitToWindow();
    void zoomBy(double factor);
    /// The label as printed, in a window that exports it.
    void showPreview();
    /// Writes the label as printed: PNG at 8 dots per millimetre, or a PDF page
    /// of the label's size. False (message shown) when it cannot be written.
    bool exportPreview(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    bool Load_label();
    void Make_Label();
    void LoadData();
    void Disp_Parameter();
    void UpdateLabel();
    void UpdateField();
    void ReloadLabel();
    void Redraw();
    void Disp_pos(QPoint dots);
    void leave();
    /// Asks to save a changed format; false when the user's "Yes" found a save
    /// that failed (the window stays).
    bool askToSave();
    /// The browser refreshed and brought back; the window may then close.
    void handBack();

    /// The state an undo step returns to.
    struct Snapshot
    {
        std::vector<LabelField> fields;
        QString name;
        int width = 0;
        int height = 0;
    };
    /// Keeps the state before a change for undo; the redo steps are dropped.
    void remember();
    Snapshot snapshot() const;
    void restore(const Snapshot& state);
    void applyZoom(double zoom);
    /// A newly ticked field's place and, for logos, a logo that can be seen.
    void placeNewField(int number);
    /// Shows the values of the article in the sample box in its fields (name,
    /// number, price, EAN), sized as they print; the catalogue's samples without one.
    void showSampleArticle();
    void applySamples();
    int firstVisibleLogo() const;

    void fieldTicked(QListWidgetItem* item);
    void selectRow(int row);
    void sizeEdited();
    void sizeFinished(QLineEdit* box, int max);
    void takeLogo(LabelField& field);
    void selectByNumber(QComboBox* list, int number);
    int listNumber(const QComboBox* list) const;

    shell::AppState& m_state;
    LabelFormat m_format;
    int m_scale = 10;
    int m_selected = 0;
    bool m_loading = true;
    bool m_loaded = false;
    bool m_changed = false;
    bool m_leaving = false;
    bool m_changedAtOpen = false;
    bool m_fit = true;
    std::map<int, int> m_previousCode;
    std::vector<Snapshot> m_undo;
    std::vector<Snapshot> m_redo;
    std::map<int, QString> m_catalogueSamples; // what the catalogue shows in a field
    std::map<int, QString> m_articleSamples; // the sample article's values by field

    QToolBar* m_toolbar;
    QAction* m_back;
    QAction* m_save;
    QAction* m_undoAction;
    QAction* m_redoAction;
    QAction* m_gridAction;
    QListWidget* m_list;
    QLineEdit* m_name;
    QLineEdit* m_width;
    QLineEdit* m_height;
    QLabel* m_widthMm;
    QLabel* m_heightMm;
    QLineEdit* m_sampleArticle;
    QGroupBox* m_panel;
    QSpinBox* m_x;
    QSpinBox* m_y;
    QLabel* m_logoLabel;
    QComboBox* m_logos;
    QLabel* m_charsetLabel;
    QComboBox* m_charsets;
    QLabel* m_barcodeLabel;
    QComboBox* m_barcodes;
    QGroupBox* m_rotation;
    QRadioButton* m_rotations[4];
    QLabel* m_extraLabels[3];
    QLineEdit* m_extras[3];
    LabelCanvas* m_canvas;
    QScrollArea* m_scroll;
};

} // namespace kavrel::designers
