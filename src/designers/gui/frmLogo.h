#pragma once

#include "designers/LogoRecord.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QSlider;
class QLineEdit;
class QScrollArea;
class QToolBar;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::designers {

/// The logo editor: makes a user logo of `D20` from a bitmap file or a drawing
/// in the desktop's image editor. The picture is kept in memory as a 1-bit
/// bitmap until it is saved; "No" on leaving discards it.
class frmLogo : public QWidget
{
    Q_OBJECT

public:
    /// The file dialogs: `save` false chooses a file to open, true a file to write
    /// (`proposal` is the proposed name); "" when cancelled. Tests replace it.
    using FileChooser = std::function<QString(QWidget* parent, bool save, const QString& proposal)>;
    static void SetFileChooser(FileChooser chooser);

    explicit frmLogo(shell::AppState& state, QWidget* parent = nullptr);

    int logoNumber() const;
    const QByteArray& pictureFile() const { return m_logo.file; }
    QImage picture() const { return m_picture; }
    /// The conversion the user set for a picture that is not black and white.
    int threshold() const;
    bool dithering() const;
    bool changed() const { return m_changed; }

public slots:
    /// `Load_DBImage`: shows the stored logo of the number in the number box.
    void Load_DBImage();
    /// `Load_BMP`: takes a picture file of any format Qt reads; a picture that is
    /// not a black and white bitmap is converted with the threshold or dithering
    /// the user can still move. False (message shown) when it cannot be read.
    bool Load_BMP(const QString& path);
    /// "search": chooses a bitmap file and loads it.
    void chooseFile();
    /// `EditLogo`: draws the picture in the image editor and takes it back.
    void EditLogo();
    /// `ExportLogo`: writes the picture's bitmap file unchanged.
    void ExportLogo();
    /// "delete": empties the logo record after the question.
    void deleteLogo();
    /// Saves; false (message shown) when nothing was saved.
    bool saveLogo();
    /// "save": saves and, when that worked, leaves.
    void saveAndLeave();
    /// "back": asks to save a changed logo, then leaves.
    void GoBack();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPicture();
    void takePicture(const QImage& picture, const QByteArray& file);
    /// Converts the picture taken from outside again with the threshold and
    /// dithering now set; the result is shown and becomes the pending picture.
    void convertSource();
    void EnaCmd(bool enabled);
    void leave();
    /// Asks to save a changed logo; false when a "Yes" found the save failing.
    bool askToSave();
    /// Leaving without closing yet: the browser comes back with the logo selected.
    void handBack();
    void message(const QString& text);

    shell::AppState& m_state;
    LogoRecord m_logo;
    int m_opened = 0; // the number the stored logo was read from (0: new)
    int m_highest = 0;
    QImage m_picture;
    QImage m_source; // a picture from outside that is converted, null otherwise
    bool m_noneFree = false; // a new logo found every number taken
    bool m_changed = false;
    bool m_leaving = false;

    QToolBar* m_toolbar;
    QAction* m_back;
    QAction* m_save;
    QAction* m_delete;
    QAction* m_edit;
    QAction* m_search;
    QAction* m_export;
    QLineEdit* m_number;
    QLineEdit* m_name;
    QLineEdit* m_fileName;
    QLineEdit* m_heightBox;
    QLineEdit* m_widthBox;
    QWidget* m_conversion;
    QSlider* m_threshold;
    QLabel* m_thresholdValue;
    QCheckBox* m_dither;
    QScrollArea* m_frame;
    QLabel* m_image;
};

} // namespace kavrel::designers
