/*
 * Implements the logo editor window. The constructor builds the toolbar, the number, name, file
 * and size boxes, a threshold and dither strip and a scrolling picture. It then reads the logo
 * number from the edit request, picks a free number when that is 0, and loads the logo. A picture
 * comes in from the stored record (Load_DBImage), from a file (Load_BMP) or from the external
 * editor (EditLogo). m_picture is what is shown and m_logo.file holds the bytes saveLogo writes;
 * takePicture changes the two together. m_source is non-null only while a picture from outside is
 * being converted, and leaving passes through askToSave and handBack, which sets m_leaving so
 * closeEvent does not ask a second time.
 */
#include "designers/gui/frmLogo.h"

#include "datastore/DbError.h"
#include "designers/LogoData.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSaveFile>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>

namespace kavrel::designers {

using shell::GetResText;

namespace {

    // Side in pixels of the white picture that a logo with no stored bytes starts with.
    constexpr int NewCanvasSize = 80;
    // Text numbers handed to GetResText for the messages and captions below.
    constexpr int TextNoImageEditor = 4991;
    constexpr int TextNoFreeLogo = 4756;
    constexpr int TextThreshold = 4000;
    constexpr int TextDither = 4001;

    // A function-local static, so a chooser set by SetFileChooser lasts for the whole program;
    // while it is empty, ChooseFile falls back to the Qt dialogs.
    frmLogo::FileChooser& fileChooser()
    {
        static frmLogo::FileChooser chooser;
        return chooser;
    }

    /// "Logo (*.bmp *.png ...)" with every format the installed image plugins read.
    QString PictureFilter()
    {
        // Builds one pattern per readable format: the formats "bmp" and "png" give "*.bmp *.png",
        // which then stands in place of "*.bmp" in the resource text. If that text holds no
        // "*.bmp", the filter stays as the text is.
        QStringList patterns;
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        }
        QString filter = GetResText(4763);
        filter.replace(QStringLiteral("*.bmp"), patterns.join(QLatin1Char(' ')));
        return filter;
    }

    QString ChooseFile(QWidget* parent, bool save, const QString& proposal)
    {
        // A chooser set by tests takes precedence. Otherwise saving offers the plain resource
        // filter, and opening offers PictureFilter so that any readable format can be picked.
        if (fileChooser()) {
            return fileChooser()(parent, save, proposal);
        }
        return save ? QFileDialog::getSaveFileName(parent, GetResText(4760), proposal, GetResText(4763))
                    : QFileDialog::getOpenFileName(parent, GetResText(4761), QString(), PictureFilter());
    }

    /// The picture of a bitmap file: our own decoder first, so that what is
    /// shown is what the scale gets; compressed files through Qt's reader.
    QImage ReadPicture(const QByteArray& bytes)
    {
        // LogoImage gives a null image for bytes it does not decode; Qt's reader is then forced to
        // BMP, so bytes of other formats still give null here.
        QImage picture = LogoImage(bytes);
        if (picture.isNull()) {
            picture.loadFromData(bytes, "BMP");
        }
        return picture;
    }

    QImage WhiteCanvas()
    {
        // Colour index 0 is black and index 1 is white, so fill(1) makes every pixel white.
        QImage canvas(NewCanvasSize, NewCanvasSize, QImage::Format_Mono);
        canvas.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
        canvas.fill(1);
        return canvas;
    }

} // namespace

void frmLogo::SetFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

frmLogo::frmLogo(shell::AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QString::fromLatin1(shell::windows::frmLogo));
    setWindowTitle(GetResText(4604));

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Each action's object name is its icon key, so an action can be found by that key.
    const auto add = [this](const char* key, const QString& text) {
        QAction* action = m_toolbar->addAction(shell::ImageListIcon(QLatin1String(key)), text);
        action->setObjectName(QLatin1String(key));
        return action;
    };
    m_back = add("back", GetResText(1031).trimmed());
    m_save = add("save", GetResText(4759));
    // Drops the '&' mnemonic marker from the resource text so it does not show on the button.
    m_delete = add("delete", GetResText(1209).remove(QLatin1Char('&')));
    m_edit = add("edit", GetResText(1206));
    m_search = add("search", GetResText(4761));
    m_export = add("export", GetResText(4760));
    connect(m_back, &QAction::triggered, this, &frmLogo::GoBack);
    connect(m_save, &QAction::triggered, this, &frmLogo::saveAndLeave);
    connect(m_delete, &QAction::triggered, this, &frmLogo::deleteLogo);
    connect(m_edit, &QAction::triggered, this, &frmLogo::EditLogo);
    connect(m_search, &QAction::triggered, this, &frmLogo::chooseFile);
    connect(m_export, &QAction::triggered, this, &frmLogo::ExportLogo);
    // Escape acts like "back" while focus is anywhere inside this window.
    auto* escape
        = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &frmLogo::GoBack);

    auto* fields = new QWidget(this);
    auto* grid = new QGridLayout(fields);
    // Puts a caption in column 0 and the edit in column 1 of the given row, capped at maxLength
    // characters; locked boxes are read-only.
    const auto box = [&](const char* name, int text, int row, int maxLength, bool locked) {
        auto* edit = new QLineEdit(fields);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(maxLength);
        edit->setReadOnly(locked);
        grid->addWidget(new QLabel(GetResText(text), fields), row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    // The number box stays read-only unless the request names no logo (see below).
    m_number = box("Text1", 4605, 0, 3, true);
    m_name = box("Text2", 1561, 1, 20, false);
    m_fileName = box("Text3", 4720, 2, 50, true);
    m_heightBox = box("Text4", 2053, 3, 4, true);
    m_widthBox = box("Text5", 2052, 4, 4, true);
    m_number->setProperty("tag", QStringLiteral("0"));
    for (QLineEdit* edit : { m_number, m_name, m_fileName }) {
        shell::InstallInputFilter(edit);
    }
    grid->setColumnStretch(2, 1);
    // Only typing in the name marks a change: textEdited is not emitted by setText, so the loading
    // code can fill the box without setting m_changed.
    connect(m_name, &QLineEdit::textEdited, this, [this] { m_changed = true; });

    // how a picture from outside becomes black and white, tried out before saving
    m_conversion = new QWidget(this);
    m_conversion->setObjectName(QStringLiteral("Frame2"));
    auto* conversion = new QHBoxLayout(m_conversion);
    m_threshold = new QSlider(Qt::Horizontal, m_conversion);
    m_threshold->setObjectName(QStringLiteral("Slider1"));
    // The threshold runs over the full 8-bit grey range; Page Up and Page Down move it by 16.
    m_threshold->setRange(0, 255);
    m_threshold->setValue(DefaultLogoThreshold);
    m_threshold->setPageStep(16);
    m_thresholdValue = new QLabel(QString::number(DefaultLogoThreshold), m_conversion);
    m_dither = new QCheckBox(GetResText(TextDither), m_conversion);
    m_dither->setObjectName(QStringLiteral("Check1"));
    conversion->addWidget(new QLabel(GetResText(TextThreshold), m_conversion));
    conversion->addWidget(m_threshold, 1);
    conversion->addWidget(m_thresholdValue);
    conversion->addWidget(m_dither);
    // Stays disabled until Load_BMP takes a picture that needs converting.
    m_conversion->setEnabled(false);
    // Every move of the slider converts the picture again at once, so the user sees the result
    // before saving.
    connect(m_threshold, &QSlider::valueChanged, this, [this](int value) {
        m_thresholdValue->setText(QString::number(value));
        convertSource();
    });
    connect(m_dither, &QCheckBox::toggled, this, [this] { convertSource(); });

    m_frame = new QScrollArea(this);
    m_frame->setObjectName(QStringLiteral("Picture1"));
    m_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_image = new QLabel(m_frame);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_frame->setWidget(m_image);
    m_frame->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    layout->addWidget(fields);
    layout->addWidget(m_conversion);
    layout->addWidget(m_frame, 1);

    m_highest = HighestLogo(m_state.scaleModel);
    // A missing or non-numeric field reads as 0, which means a new logo.
    int number = shell::GetField(m_state.editRequest, QStringLiteral(";"), 2).trimmed().toInt();
    if (number == 0) {
        // a new logo: the first free user logo, or another free one the user types
        m_number->setReadOnly(false);
        try {
            // FirstFreeLogo returns 0 when every number is taken; m_noneFree then makes saveLogo
            // report "no free logo" for the empty number box. After a database error the box also
            // stays empty, but m_noneFree stays false.
            number = FirstFreeLogo(*m_state.dbs.data, m_highest);
            m_noneFree = number == 0;
        } catch (const datastore::DbException&) {
            number = 0;
        }
    }
    // A number of 0 leaves the box empty, and Load_DBImage then shows the white canvas.
    m_number->setText(number > 0 ? QString::number(number) : QString());
    Load_DBImage();
    m_name->setFocus();
}

int frmLogo::logoNumber() const
{
    // An empty or non-numeric box gives 0.
    return m_number->text().trimmed().toInt();
}

int frmLogo::threshold() const
{
    return m_threshold->value();
}

bool frmLogo::dithering() const
{
    return m_dither->isChecked();
}

void frmLogo::message(const QString& text)
{
    shell::ShowMsg(text, GetResText(1001), shell::MsgIcon::Warning, shell::MsgButtons::Ok, this);
}

void frmLogo::Load_DBImage()
{
    const int number = logoNumber();
    LogoRecord stored;
    try {
        // With no number nothing is read. After a database error the message is shown and `stored`
        // stays empty, so the window carries on with a white canvas as if the logo were new.
        stored = number > 0 ? ReadLogoRecord(*m_state.dbs.data, number) : LogoRecord {};
    } catch (const datastore::DbException& e) {
        message(e.description());
    }
    // Starts from an empty record, so bytes of an earlier picture can never be saved under this
    // number.
    m_logo = LogoRecord {};
    m_logo.number = number;
    m_source = QImage();
    m_conversion->setEnabled(false);
    m_logo.name = stored.name;
    m_name->setText(stored.name);
    if (!stored.file.isEmpty()) {
        m_logo.fileName = stored.fileName;
        m_logo.file = stored.file;
        m_picture = ReadPicture(stored.file);
        // m_opened is the stored number only when the record held picture bytes; saveLogo passes
        // it to CheckLogoNumber for the number check.
        m_opened = number;
    } else {
        m_picture = WhiteCanvas();
        m_opened = 0;
    }
    m_fileName->setText(m_logo.fileName);
    // What is shown now matches the database, so there is nothing to save yet.
    m_changed = false;
    showPicture();
}

void frmLogo::showPicture()
{
    m_image->setPixmap(QPixmap::fromImage(m_picture));
    // The label takes the picture's own size, so the scroll area shows it at 1:1 and scrolls a
    // large logo. The size boxes show pixels.
    m_image->resize(m_picture.size());
    m_heightBox->setText(QString::number(m_picture.height()));
    m_widthBox->setText(QString::number(m_picture.width()));
}

void frmLogo::takePicture(const QImage& picture, const QByteArray& file)
{
    // The one place where a new picture becomes pending: the shown image and the bytes to save are
    // replaced together and marked as changed.
    m_picture = picture;
    m_logo.file = file;
    m_changed = true;
    showPicture();
}

bool frmLogo::Load_BMP(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, which fail the check and fall through to the
    // last branch.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const LogoCheck check = CheckLogoBytes(bytes);
    const QImage picture = ReadPicture(bytes);
    // Offset 28 of a BMP file holds its bits per pixel, so the second test picks out 1-bit
    // bitmaps. They need no threshold and are only re-encoded. Any other picture becomes m_source
    // and is converted with the current slider and check box.
    if (check.status == LogoStatus::Acceptable && !picture.isNull()) {
        // a logo file the scale takes is kept byte for byte
        m_source = QImage();
        m_conversion->setEnabled(false);
        takePicture(picture, bytes);
    } else if (bytes.startsWith("BM") && bytes.size() > 28 && bytes.at(28) == 1 && !picture.isNull()) {
        // a black and white bitmap of a size the scale refuses: saving names the fault
        m_source = QImage();
        m_conversion->setEnabled(false);
        const QImage mono = Convert2BW(picture);
        takePicture(mono, EncodeLogoBitmap(mono));
    } else {
        m_source = LogoSourcePicture(bytes);
        if (m_source.isNull()) {
            // The picture and the file name shown before are left as they were.
            message(GetResText(4987));
            return false;
        }
        m_conversion->setEnabled(true);
        convertSource();
    }
    // The box shows the name without its last suffix: "/x/logo.v2.bmp" gives "logo.v2".
    m_logo.fileName = QFileInfo(path).completeBaseName();
    m_fileName->setText(m_logo.fileName);
    return true;
}

void frmLogo::convertSource()
{
    // A null source means the current picture was not converted, so slider and check box moves
    // leave it alone.
    if (m_source.isNull()) {
        return;
    }
    const QImage mono = ConvertToLogo(m_source, m_threshold->value(), m_dither->isChecked());
    takePicture(mono, EncodeLogoBitmap(mono));
}

void frmLogo::chooseFile()
{
    const QString path = ChooseFile(this, false, QString());
    if (!path.isEmpty()) {
        Load_BMP(path);
    }
}

void frmLogo::EditLogo()
{
    // The first entry is the program and the rest are its arguments; the bitmap path is added as
    // the last argument.
    const QStringList command = ImageEditorCommand();
    if (command.isEmpty()) {
        message(GetResText(TextNoImageEditor));
        return;
    }
    // the drawing goes through the workstation folder, never the current directory
    const QString folder = shell::WorkstationFolder(m_state);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("ELogo.bmp"));
    {
        QSaveFile out(path);
        // A new logo has no bytes yet, so its shown picture (for example the white canvas) is
        // encoded for the editor.
        const QByteArray bytes = m_logo.file.isEmpty() ? EncodeLogoBitmap(m_picture) : m_logo.file;
        // QSaveFile writes the whole file or none of it, so the editor never opens a half-written
        // bitmap.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            message(GetResText(4757).arg(out.errorString()));
            return;
        }
    }
    // A result of 0 counts as the editor not having run, and the temporary file is removed.
    if (shell::RunAndWait(command.first(), command.mid(1) << path) == 0) {
        QFile::remove(path);
        message(GetResText(TextNoImageEditor));
        return;
    }
    QFile file(path);
    // The temporary file is read and then deleted in every case, so no copy is left in the
    // workstation folder.
    const QByteArray edited = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    QFile::remove(path);
    const QImage picture = ReadPicture(edited);
    if (picture.isNull()) {
        message(GetResText(4758));
        return;
    }
    // A drawing made for an unnamed logo gets the name "Logo <number>".
    if (m_name->text().trimmed().isEmpty()) {
        m_name->setText(QStringLiteral("Logo ") + QString::number(logoNumber()));
    }
    m_source = QImage();
    m_conversion->setEnabled(false);
    // Whatever the editor saved is reduced to black and white and re-encoded, so the pending bytes
    // come from the encoder, not from the editor's file.
    const QImage mono = Convert2BW(picture);
    takePicture(mono, EncodeLogoBitmap(mono));
}

void frmLogo::ExportLogo()
{
    // With no bytes there is nothing to write: a new logo that was never loaded or drawn.
    if (m_logo.file.isEmpty()) {
        message(GetResText(4766));
        return;
    }
    QString proposal = m_name->text().trimmed();
    // "My Logo" is proposed as "My_Logo.bmp".
    proposal.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = ChooseFile(this, true, proposal + QStringLiteral(".bmp"));
    if (path.isEmpty()) {
        return;
    }
    // the stored bytes, not the shown (32-bit) picture: the file imports again as it is
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(m_logo.file) != m_logo.file.size() || !out.commit()) {
        message(GetResText(4757).arg(out.errorString()));
    }
}

void frmLogo::deleteLogo()
{
    // the logo shown, never a number typed into the box since
    const int number = m_logo.number;
    // Numbers 1 to 10 cannot be deleted; the message says so.
    if (number < 11) {
        message(GetResText(4618));
        return;
    }
    if (shell::ShowMsg(
            GetResText(1046), GetResText(1001), shell::MsgIcon::Question, shell::MsgButtons::YesNo, this)
        != shell::MsgAnswer::Yes) {
        return;
    }
    try {
        EmptyLogo(*m_state.dbs.data, number);
    } catch (const datastore::DbException& e) {
        message(GetResText(4988).arg(e.description()));
        return;
    }
    // Shows the emptied record, which is the white canvas when it holds no bytes.
    Load_DBImage();
}

void frmLogo::EnaCmd(bool enabled)
{
    // Every toolbar action is off while the record is written, so no second command can start
    // during the save.
    for (QAction* action : m_toolbar->actions()) {
        action->setEnabled(enabled);
    }
}

bool frmLogo::saveLogo()
{
    // Checks run in order: an empty number box, then CheckLogoNumber, then CheckLogoPicture on the
    // pending bytes. The first problem found is shown, and nothing is written.
    if (m_number->text().trimmed().isEmpty()) {
        message(GetResText(m_noneFree ? TextNoFreeLogo : 1604));
        m_number->setFocus();
        return false;
    }
    const int number = logoNumber();
    QString problem;
    try {
        problem = CheckLogoNumber(*m_state.dbs.data, number, m_highest, m_opened);
    } catch (const datastore::DbException& e) {
        problem = GetResText(4988).arg(e.description());
    }
    if (problem.isEmpty()) {
        problem = CheckLogoPicture(m_logo.file);
    }
    if (!problem.isEmpty()) {
        message(problem);
        return false;
    }
    EnaCmd(false);
    shell::ShowStatus(GetResText(4762));
    // The record takes the typed number only now, so a later delete acts on the number that was
    // saved.
    m_logo.number = number;
    m_logo.name = m_name->text();
    bool saved = true;
    try {
        SaveLogoRecord(*m_state.dbs.data, m_logo);
    } catch (const datastore::DbException& e) {
        saved = false;
        problem = GetResText(4988).arg(e.description());
    }
    shell::ShowStatus(QString());
    EnaCmd(true);
    if (!saved) {
        message(problem);
        return false;
    }
    // An empty name is filled in the box only after the record was written; the record keeps the
    // name as it was saved.
    if (m_name->text().trimmed().isEmpty()) {
        m_name->setText(QStringLiteral("Logo ") + QString::number(number));
    }
    // The saved number becomes the opened one, so saving again under it passes the number check.
    m_opened = m_logo.file.isEmpty() ? 0 : number;
    m_changed = false;
    return true;
}

void frmLogo::saveAndLeave()
{
    // Once leaving has begun, a second "save" does nothing.
    if (!m_leaving && saveLogo()) {
        leave();
    }
}

bool frmLogo::askToSave()
{
    // "No" keeps the changes unsaved and lets the window go; only "Yes" depends on the save
    // working.
    if (!m_changed) {
        return true;
    }
    const shell::MsgAnswer answer = shell::ShowMsg(
        GetResText(1606), GetResText(1001), shell::MsgIcon::Question, shell::MsgButtons::YesNo, this);
    return answer != shell::MsgAnswer::Yes || saveLogo();
}

void frmLogo::GoBack()
{
    if (m_leaving) {
        return;
    }
    if (askToSave()) {
        leave();
    }
}

void frmLogo::handBack()
{
    // Set first so that the close that follows skips the save question.
    m_leaving = true;
    shell::SetTopForm(0);
    if (shell::BrowserServices* browser = shell::Browser()) {
        // The browser shows the logo table again and searches for this number, so the logo comes
        // back selected.
        browser->LoadGrid(QStringLiteral("D20"), QString(), 0);
        m_state.searchText = m_number->text().trimmed();
        browser->Search(0, 1, 0);
    }
}

void frmLogo::leave()
{
    // handBack runs before close so that closeEvent already sees m_leaving.
    handBack();
    close();
}

void frmLogo::closeEvent(QCloseEvent* event)
{
    // When leaving was already handed back, the event goes straight to QWidget.
    if (!m_leaving) {
        // closing the window (or the program) asks first and then goes on closing
        if (!askToSave()) {
            event->ignore();
            return;
        }
        handBack();
    }
    QWidget::closeEvent(event);
}

} // namespace kavrel::designers
