/*
 * Drives the logo designer window through its toolbar buttons, number and text boxes, threshold
 * slider and dithering box, against fixture databases that each test sets up afresh. initTestCase
 * installs one file chooser for the whole run; it records the proposed name and returns whatever
 * path a test put in m_chosen. init installs a message hook that records every message and answers
 * it, so the expected resource texts can be compared. The tests check that pictures of several
 * formats become acceptable logo bitmaps, that D20 only changes when the user saves, and which
 * numbers and pictures are refused with which message.
 */
#include "DesignerFixture.h"

#include "designers/LogoData.h"
#include "designers/gui/frmLogo.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace kavrel;
using namespace kavrel::designers;
using designertest::Bmp1;
using designertest::Bmp24;

// Test class: private slots run as test functions, each wrapped by init and cleanup, with _data
// slots feeding their rows to the slot of the same name.
class TestFrmLogo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void colourBitmapBecomesLogo11AndExportsByteIdentical();
    void drawingIsKeptUntilSaved();
    void absentImageEditor();
    void refusedNumbersAndPictures_data();
    void refusedNumbersAndPictures();
    void deleteEmptiesTheLogo();
    void picturesOfEveryFormat_data();
    void picturesOfEveryFormat();
    void thresholdAndDitheringTriedBeforeSaving();
    void deleteActsOnTheLogoShown();
    void everyNumberTaken();
    void closingTheProgramWithNoClosesOnce();

private:
    frmLogo* open(int number);
    void click(const char* key);
    QString file(const QString& name, const QByteArray& bytes);

    designertest::Databases m_db;
    std::unique_ptr<designertest::FakeBrowser> m_browser;
    QList<shell::ShownMessage> m_messages;
    // Answer the message hook gives to any box that is more than a plain Ok; tests set it to No to
    // decline a question.
    shell::MsgAnswer m_answer = shell::MsgAnswer::Yes;
    // Path the file chooser returns on its next call; empty stands for no choice.
    QString m_chosen;
    QString m_proposal;
    // QPointer becomes null if the window deletes itself on closing, which is why the close checks
    // accept either null or hidden.
    QPointer<frmLogo> m_window;
    // Holds the picture files the tests write; removed with the test object.
    QTemporaryDir m_files;
};

void TestFrmLogo::initTestCase()
{
    m_db.buildTemplates();
    // Installed once, not per test, because the lambda only reads and writes members that init
    // resets.
    frmLogo::SetFileChooser([this](QWidget*, bool, const QString& proposal) {
        m_proposal = proposal;
        return m_chosen;
    });
}

void TestFrmLogo::init()
{
    m_db.setUp();
    m_db.state().scaleModel = 1;
    m_browser = std::make_unique<designertest::FakeBrowser>();
    m_messages.clear();
    m_answer = shell::MsgAnswer::Yes;
    m_chosen.clear();
    // An editor command left from a test that set it would otherwise reach the next test's edit
    // button.
    qunsetenv("KAVREL_IMAGE_EDITOR");
    // Ok-only boxes get Ok, question boxes get m_answer, so by default every question is answered
    // Yes.
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages << m;
        return m.buttons == shell::MsgButtons::Ok ? shell::MsgAnswer::Ok : m_answer;
    });
}

void TestFrmLogo::cleanup()
{
    shell::SetMsgHook({});
    qunsetenv("KAVREL_IMAGE_EDITOR");
    // Deleting through the QPointer is a no-op when the window already deleted itself.
    delete m_window;
    m_browser.reset();
    m_db.tearDown();
}

frmLogo* TestFrmLogo::open(int number)
{
    // A number of 0 or less leaves the number field empty, and the window then proposes a number
    // itself: 11 on fresh data, 12 once 11 is stored, 14 with 11 to 13 stored, nothing when 11 to
    // 40 are all taken.
    m_db.state().editRequest
        = QStringLiteral("D20;%1;;;;Logos").arg(number > 0 ? QString::number(number) : QString());
    m_window = new frmLogo(m_db.state());
    m_window->show();
    return m_window;
}

void TestFrmLogo::click(const char* key)
{
    // Clicks the toolbar button that shows the named action, so the test takes the same path as a
    // user pressing it.
    QToolBar* toolbar = m_window->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    QTest::mouseClick(
        toolbar->widgetForAction(m_window->findChild<QAction*>(QLatin1String(key))), Qt::LeftButton);
}

QString TestFrmLogo::file(const QString& name, const QByteArray& bytes)
{
    const QString path = m_files.filePath(name);
    // An empty path comes back when writing fails, and the chooser then hands that empty path to
    // the window.
    return designertest::WriteFile(path, bytes) ? path : QString();
}

void TestFrmLogo::colourBitmapBecomesLogo11AndExportsByteIdentical()
{
    // Pixels with x below y take the dark colour, giving a dark triangle under the diagonal on a
    // near-white sheet.
    const QByteArray colour = Bmp24(96, 40, [](int x, int y) { return x < y ? 0x336699u : 0xFAFAFAu; });
    frmLogo* w = open(0);
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("11"));
    m_chosen = file(QStringLiteral("shop sign.bmp"), colour);
    click("search");
    QVERIFY(w->changed());
    QCOMPARE(w->picture().size(), QSize(96, 40));
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text5"))->text(), QStringLiteral("96"));
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text4"))->text(), QStringLiteral("40"));
    // The description is the chosen file's name without its suffix.
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), QStringLiteral("shop sign"));
    const QByteArray converted = w->pictureFile();
    QCOMPARE(CheckLogoBytes(converted).status, LogoStatus::Acceptable);
    // nothing is stored before saving
    QVERIFY(ReadStoredLogo(m_db.data(), 11).isEmpty());

    click("save");
    // The window may close after the click returns, so the check retries until it is gone or
    // hidden.
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadStoredLogo(m_db.data(), 11), converted);
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D20 where F1=11")).toString(), QStringLiteral("Logo 11"));
    QCOMPARE(
        m_db.value(QStringLiteral("select f3 from D20 where F1=11")).toString(), QStringLiteral("shop sign"));
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=11")).toInt(), 96);
    QCOMPARE(m_db.value(QStringLiteral("select f6 from D20 where F1=11")).toInt(), 40);
    // Saving reloads the browser grid and then positions it on logo 11.
    QCOMPARE(m_browser->calls,
        QStringList({ QStringLiteral("LoadGrid(D20,,0)"), QStringLiteral("Search(0,1,0:11)") }));
    LogoBitmap source;
    LogoBitmap stored;
    QVERIFY(DecodeBitmap(colour, source));
    QVERIFY(DecodeBitmap(converted, stored));
    // Every pixel of the stored one-bit bitmap must print black exactly where the colour source
    // counts as black.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 96; ++x) {
            QCOMPARE(stored.isBlack(x, y), source.isBlack(x, y));
        }
    }

    // exported, the file holds the stored bytes
    delete m_window;
    // The first window is deleted before reopening so only one designer is open; logo 11 is now
    // loaded from the store.
    w = open(11);
    m_chosen = m_files.filePath(QStringLiteral("export.bmp"));
    click("export");
    // The proposed export name is built from the logo number.
    QCOMPARE(m_proposal, QStringLiteral("Logo_11.bmp"));
    QFile exported(m_chosen);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), converted);
    // Nothing was edited, so going back asks no question.
    w->GoBack();
    QVERIFY(m_messages.isEmpty()); // nothing changed, no question

    // imported again as the next free logo, byte for byte
    w = open(0);
    // With 11 stored, the next free number is 12.
    QCOMPARE(w->logoNumber(), 12);
    // Load_BMP and saveLogo are called directly, skipping the chooser and leaving the window open.
    QVERIFY(w->Load_BMP(m_chosen));
    QVERIFY(w->saveLogo());
    QCOMPARE(ReadStoredLogo(m_db.data(), 12), converted);
}

void TestFrmLogo::drawingIsKeptUntilSaved()
{
    // One-bit 16 by 8 bitmap whose left column is black.
    const QByteArray original = Bmp1(16, 8, [](int x, int) { return x == 0; });
    QVERIFY(StoreLogo(m_db.data(), 14, original, 16, 8, QStringLiteral("orig")));
    // the "image editor" replaces the drawing by a colour picture
    const QString drawing = file(
        QStringLiteral("drawing.bmp"), Bmp24(24, 16, [](int x, int) { return x > 10 ? 0u : 0xFFFFFFu; }));
    // The editor command comes from KAVREL_IMAGE_EDITOR; a copy from the colour drawing makes the
    // edited file hold a 24 by 16 colour picture.
    qputenv("KAVREL_IMAGE_EDITOR", QStringLiteral("cp %1").arg(drawing).toLocal8Bit());
    frmLogo* w = open(14);
    QCOMPARE(w->picture().size(), QSize(16, 8));
    click("edit");
    QVERIFY(m_messages.isEmpty());
    // The edited picture replaces the shown one and is converted like any loaded picture.
    QCOMPARE(w->picture().size(), QSize(24, 16));
    QCOMPARE(CheckLogoBytes(w->pictureFile()).status, LogoStatus::Acceptable);
    QVERIFY(w->changed());
    QCOMPARE(ReadStoredLogo(m_db.data(), 14), original);
    // the drawing went through the workstation folder and is gone
    QVERIFY(
        !QFile::exists(QDir(shell::WorkstationFolder(m_db.state())).filePath(QStringLiteral("ELogo.bmp"))));
    // The temporary picture files must not be left in the working directory either.
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("ELogo.bmp"))));
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("image.bmp"))));

    // Declining the save question discards the edit.
    m_answer = shell::MsgAnswer::No;
    click("back");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1606));
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    QCOMPARE(ReadStoredLogo(m_db.data(), 14), original);
    // The stored width stays 16, so nothing of the edit reached D20.
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=14")).toInt(), 16);
}

void TestFrmLogo::absentImageEditor()
{
    // A path to no program makes starting the editor fail.
    qputenv("KAVREL_IMAGE_EDITOR", "/nonexistent/paint-program");
    frmLogo* w = open(0);
    click("edit");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4991));
    QVERIFY(!w->changed());
    // 80 by 80 is the empty picture of a new logo; the failed edit leaves it as it was.
    QCOMPARE(w->picture().size(), QSize(80, 80));
}

void TestFrmLogo::refusedNumbersAndPictures_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("message");
    // Each row gives the number typed, the picture file and the one message the attempt must
    // produce; numbers are refused by saveLogo, pictures already by Load_BMP.
    QTest::newRow("no number") << QString() << Bmp1(16, 8) << shell::GetResText(1604);
    QTest::newRow("the scale's own logo") << QStringLiteral("5") << Bmp1(16, 8) << shell::GetResText(4618);
    // With scaleModel 1 the highest logo number is 40, and the message names it.
    QTest::newRow("above the model's highest")
        << QStringLiteral("41") << Bmp1(16, 8) << shell::GetResText(4754).arg(40);
    // Logo 15 is stored before every row, so typing 15 hits a taken number.
    QTest::newRow("taken") << QStringLiteral("15") << Bmp1(16, 8) << shell::GetResText(4755).arg(15);
    QTest::newRow("width not a multiple of 8")
        << QStringLiteral("12") << Bmp1(100, 40) << shell::GetResText(1127);
    QTest::newRow("height not a multiple of 8")
        << QStringLiteral("12") << Bmp1(96, 42) << shell::GetResText(1125);
    // 840 is a multiple of 8 but wider than the 832 limit.
    QTest::newRow("wider than 832") << QStringLiteral("12") << Bmp1(840, 40) << shell::GetResText(1126);
    QTest::newRow("no bitmap") << QStringLiteral("12") << QByteArray("GIF89a not a bitmap at all")
                               << shell::GetResText(4987);
}

void TestFrmLogo::refusedNumbersAndPictures()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, picture);
    QFETCH(QString, message);
    // Stored so the "taken" row has its conflict and the width count below has exactly one row.
    QVERIFY(StoreLogo(m_db.data(), 15, Bmp1(8, 8), 8, 8));
    frmLogo* w = open(0);
    auto* numberBox = w->findChild<QLineEdit*>(QStringLiteral("Text1"));
    QVERIFY(!numberBox->isReadOnly());
    numberBox->clear();
    QTest::keyClicks(numberBox, number);
    // If the picture is refused, the message came from loading; otherwise saving must be refused
    // and be the one message.
    const bool loaded = w->Load_BMP(file(QStringLiteral("picture.bmp"), picture));
    if (loaded) {
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!w->saveLogo());
    }
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, message);
    // Only logo 15 has a width, so no refused attempt stored anything.
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D20 where f5<>0")).toInt(), 1);
    // D20 still ends at number 100, so no row was added.
    QCOMPARE(m_db.value(QStringLiteral("select max(D20!F1) from D20")).toInt(), 100);
}

void TestFrmLogo::deleteEmptiesTheLogo()
{
    QVERIFY(StoreLogo(m_db.data(), 16, Bmp1(8, 8), 8, 8));
    frmLogo* w = open(16);
    m_answer = shell::MsgAnswer::Yes;
    // Deleting asks question 1046 first; the default Yes answer lets it go ahead.
    click("delete");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1046));
    QVERIFY(ReadStoredLogo(m_db.data(), 16).isEmpty());
    // Deleting clears the stored picture and its height as well.
    QCOMPARE(m_db.value(QStringLiteral("select f6 from D20 where F1=16")).toInt(), 0);
    QCOMPARE(w->picture().size(), QSize(80, 80));
}

namespace {

/// A light grey sheet (200) with a dark square (40) and a mid grey band (128).
QImage Sheet(int width, int height)
{
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(200, 200, 200));
    QPainter p(&sheet);
    p.fillRect(QRect(4, 4, 16, 16), QColor(40, 40, 40));
    // The band covers the bottom 16 rows across the full width.
    p.fillRect(QRect(0, height - 16, width, 16), QColor(128, 128, 128));
    return sheet;
}

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty result marks a format Qt could not write; the test refuses empty bytes.
    return image.save(&buffer, format) ? bytes : QByteArray();
}

// Counts pixels darker than mid grey in the area, borders included; 128 itself counts as white.
int BlackIn(const QImage& mono, const QRect& area)
{
    int black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            black += qGray(mono.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return black;
}

} // namespace

void TestFrmLogo::picturesOfEveryFormat_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    // 60 by 44 is widened to 64 by 48, the next multiples of 8.
    const QImage sheet = Sheet(60, 44); // neither side a multiple of 8: widened with white
    QTest::newRow("PNG") << "png" << Encoded(sheet, "PNG") << QSize(64, 48);
    QTest::newRow("JPEG") << "jpg" << Encoded(sheet, "JPG") << QSize(64, 48);
    QTest::newRow("24-bit BMP") << "bmp" << Encoded(sheet, "BMP") << QSize(64, 48);
    // GIF is tried only where the Qt build can write it.
    if (QImageWriter::supportedImageFormats().contains("gif")) {
        QTest::newRow("GIF") << "gif" << Encoded(sheet, "GIF") << QSize(64, 48);
    }
    // 1000 by 100 is scaled to the 832 limit: 100 times 0.832 gives 83.2, and the height is then
    // raised to 88, the next multiple of 8.
    QTest::newRow("too wide PNG") << "png" << Encoded(Sheet(1000, 100), "PNG") << QSize(832, 88);
    // The same sheet drawn as SVG: grey 200 sheet, grey 40 square and grey 128 band at y 28, which
    // is 44 minus 16.
    QTest::newRow("SVG") << "svg"
                         << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='60' height='44'>"
                                       "<rect width='60' height='44' fill='#c8c8c8'/>"
                                       "<rect x='4' y='4' width='16' height='16' fill='#282828'/>"
                                       "<rect x='0' y='28' width='60' height='16' fill='#808080'/></svg>")
                         << QSize(64, 48);
}

void TestFrmLogo::picturesOfEveryFormat()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    // scripts/setup installs the SVG image plugin: without it the program reads no SVG logo
    QVERIFY2(suffix != QLatin1String("svg") || QImageReader::supportedImageFormats().contains("svg"),
        "the SVG image plugin is missing (scripts/setup installs libqt6svg6)");
    // Guards the Encoded helper, which returns empty bytes when the format could not be written.
    QVERIFY(!bytes.isEmpty());
    frmLogo* w = open(0);
    m_chosen = file(QStringLiteral("sign.") + suffix, bytes);
    click("search");
    // On failure the first message's text is printed to show why the picture was refused.
    QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages.first().text));
    QCOMPARE(w->picture().size(), size);
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), QStringLiteral("sign"));
    const LogoCheck check = CheckLogoBytes(w->pictureFile());
    QCOMPARE(check.status, LogoStatus::Acceptable);
    QCOMPARE(QSize(check.width, check.height), size);
    // the dark square prints, the light sheet does not
    const QImage shown = w->picture();
    // The scaled picture shrinks every position by 0.832: (10,10) lands on (8,8) inside the dark
    // square and (40,10) on (33,8) on the light sheet.
    const double sx = size.width() == 832 ? 0.832 : 1.0;
    QVERIFY(qGray(shown.pixel(int(10 * sx), int(10 * sx))) < 128);
    QVERIFY(qGray(shown.pixel(int(40 * sx), int(10 * sx))) > 128);
    click("save");
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    // Whatever the format, the saved width in D20 is the converted width.
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=11")).toInt(), size.width());
}

void TestFrmLogo::thresholdAndDitheringTriedBeforeSaving()
{
    frmLogo* w = open(0);
    // 64 by 48 already fits, so pixel positions map one to one.
    m_chosen = file(QStringLiteral("sheet.png"), Encoded(Sheet(64, 48), "PNG"));
    click("search");
    // The sheet area lies right of the square and above the band, which spans rows 32 to 47.
    const QRect sheet(24, 4, 40, 20);
    const QRect square(4, 4, 16, 16);
    const QRect band(0, 32, 64, 16);
    // At the default threshold the square (40) is black while the sheet (200) and the band (128)
    // stay white.
    QCOMPARE(w->threshold(), DefaultLogoThreshold);
    QCOMPARE(BlackIn(w->picture(), sheet), 0);
    QCOMPARE(BlackIn(w->picture(), square), 16 * 16);
    QCOMPARE(BlackIn(w->picture(), band), 0); // 128 is not below the threshold

    // the user moves the threshold with the keys and sees the sheet turn black
    auto* slider = w->findChild<QSlider*>(QStringLiteral("Slider1"));
    QVERIFY(slider->isEnabled());
    slider->setFocus();
    // End moves the slider to its maximum, 255, so the 200 grey sheet falls below it and turns
    // black.
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(w->threshold(), 255);
    QCOMPARE(BlackIn(w->picture(), sheet), sheet.width() * sheet.height());
    QTest::keyClick(slider, Qt::Key_Home);
    // Home moves to the minimum, where even the 40 grey square no longer prints.
    QCOMPARE(BlackIn(w->picture(), square), 0);
    // Trying thresholds redraws the shown picture only; nothing is stored.
    QVERIFY(ReadStoredLogo(m_db.data(), 11).isEmpty());

    // dithering spreads the mid grey band into a pattern of about half black
    for (int i = 0; i < 8; ++i) {
        // The test expects eight page steps up from Home to reach a threshold of 128.
        QTest::keyClick(slider, Qt::Key_PageUp);
    }
    QCOMPARE(w->threshold(), 128);
    auto* dither = w->findChild<QCheckBox*>(QStringLiteral("Check1"));
    // Clicking near the left edge hits the check indicator rather than the label.
    QTest::mouseClick(dither, Qt::LeftButton, {}, QPoint(5, dither->height() / 2));
    QVERIFY(w->dithering());
    const int bandBlack = BlackIn(w->picture(), band);
    // Between two fifths and three fifths of the 1024 band pixels, that is between 409 and 614
    // black.
    QVERIFY2(
        bandBlack > band.width() * band.height() * 2 / 5 && bandBlack < band.width() * band.height() * 3 / 5,
        qPrintable(QString::number(bandBlack)));
    // More than 192 of the square's 256 pixels must be black.
    QVERIFY(BlackIn(w->picture(), square) > 16 * 16 * 3 / 4); // dark grey: mostly black

    // what is shown is what is saved
    const QByteArray shown = w->pictureFile();
    click("save");
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    // The saved bytes equal the dithered picture shown before saving.
    QCOMPARE(ReadStoredLogo(m_db.data(), 11), shown);
}

void TestFrmLogo::deleteActsOnTheLogoShown()
{
    for (int n = 11; n <= 13; ++n) {
        QVERIFY(StoreLogo(m_db.data(), n, Bmp1(8, 8), 8, 8));
    }
    frmLogo* w = open(0);
    auto* numberBox = w->findChild<QLineEdit*>(QStringLiteral("Text1"));
    // With 11 to 13 stored, the window proposes 14.
    QCOMPARE(numberBox->text(), QStringLiteral("14"));
    numberBox->selectAll();
    QTest::keyClicks(numberBox, QStringLiteral("12"));
    // Typing 12 does not load logo 12; the delete question and the delete apply to the logo shown,
    // not to the number in the box.
    click("delete");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1046));
    // logo 12 was never shown: it keeps its picture
    QCOMPARE(ReadStoredLogo(m_db.data(), 12), Bmp1(8, 8));
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=12")).toInt(), 8);
}

void TestFrmLogo::everyNumberTaken()
{
    for (int n = 11; n <= 40; ++n) {
        QVERIFY(StoreLogo(m_db.data(), n, Bmp1(8, 8), 8, 8));
    }
    frmLogo* w = open(0);
    // Logos 11 to 40 fill every number up to the model's highest, so no number is proposed.
    QVERIFY(w->findChild<QLineEdit*>(QStringLiteral("Text1"))->text().isEmpty());
    click("save");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4756));
    // The refused save leaves the window open.
    QVERIFY(m_window && m_window->isVisible());
}

void TestFrmLogo::closingTheProgramWithNoClosesOnce()
{
    frmLogo* w = open(0);
    // Typing a name marks the logo as changed, so closing must ask.
    QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Text2")), QStringLiteral("Hausmarke"));
    QVERIFY(w->changed());
    m_answer = shell::MsgAnswer::No;
    // what the main window does with each child when the program ends
    QVERIFY(w->close());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1606));
    QVERIFY(m_window.isNull() || !m_window->isVisible());
    // The typed name was not saved: F2 keeps "Logo 11".
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D20 where F1=11")).toString(), QStringLiteral("Logo 11"));
    // Exactly two browser calls show the closing steps ran once.
    QCOMPARE(m_browser->calls.size(), 2);
}

QTEST_MAIN(TestFrmLogo)
#include "tst_frmlogo.moc"
