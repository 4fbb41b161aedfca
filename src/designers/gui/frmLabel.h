#pragma once

#include "designers/LabelFormat.h"

#include <QWidget>

#include <map>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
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
    explicit frmLabel(shell::AppState& state, QWidget* parent = nullptr);

    int formatNumber() const { return m_format.number; }
    const LabelFormat& format() const { return m_format; }
    bool loaded() const { return m_loaded; }
    bool changed() const { return m_changed; }
    int selectedField() const { return m_selected; }
    LabelCanvas* canvas() const { return m_canvas; }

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

protected:
    void closeEvent(QCloseEvent* event) override;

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
    std::map<int, int> m_previousCode;

    QToolBar* m_toolbar;
    QAction* m_back;
    QAction* m_save;
    QListWidget* m_list;
    QLineEdit* m_name;
    QLineEdit* m_width;
    QLineEdit* m_height;
    QLabel* m_widthMm;
    QLabel* m_heightMm;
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
};

} // namespace kavrel::designers
