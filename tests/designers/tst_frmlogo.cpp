#include "DesignerFixture.h"

#include "designers/LogoData.h"
#include "designers/gui/frmLogo.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"
#include "shell/gui/MessageBox.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace kavrel;
using namespace kavrel::designers;
using designertest::Bmp1;
using designertest::Bmp24;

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

private:
    frmLogo* open(int number);
    void click(const char* key);
    QString file(const QString& name, const QByteArray& bytes);

    designertest::Databases m_db;
    std::unique_ptr<designertest::FakeBrowser> m_browser;
    QList<shell::ShownMessage> m_messages;
    shell::MsgAnswer m_answer = shell::MsgAnswer::Yes;
    QString m_chosen;
    QString m_proposal;
    QPointer<frmLogo> m_window;
    QTemporaryDir m_files;
};

void TestFrmLogo::initTestCase()
{
    m_db.buildTemplates();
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
    qunsetenv("KAVREL_IMAGE_EDITOR");
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages << m;
        return m.buttons == shell::MsgButtons::Ok ? shell::MsgAnswer::Ok : m_answer;
    });
}

void TestFrmLogo::cleanup()
{
    shell::SetMsgHook({});
    qunsetenv("KAVREL_IMAGE_EDITOR");
    delete m_window;
    m_browser.reset();
    m_db.tearDown();
}

frmLogo* TestFrmLogo::open(int number)
{
    m_db.state().editRequest
        = QStringLiteral("D20;%1;;;;Logos").arg(number > 0 ? QString::number(number) : QString());
    m_window = new frmLogo(m_db.state());
    m_window->show();
    return m_window;
}

void TestFrmLogo::click(const char* key)
{
    QToolBar* toolbar = m_window->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    QTest::mouseClick(
        toolbar->widgetForAction(m_window->findChild<QAction*>(QLatin1String(key))), Qt::LeftButton);
}

QString TestFrmLogo::file(const QString& name, const QByteArray& bytes)
{
    const QString path = m_files.filePath(name);
    return designertest::WriteFile(path, bytes) ? path : QString();
}

void TestFrmLogo::colourBitmapBecomesLogo11AndExportsByteIdentical()
{
    const QByteArray colour = Bmp24(96, 40, [](int x, int y) { return x < y ? 0x336699u : 0xFAFAFAu; });
    frmLogo* w = open(0);
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("11"));
    m_chosen = file(QStringLiteral("shop sign.bmp"), colour);
    click("search");
    QVERIFY(w->changed());
    QCOMPARE(w->picture().size(), QSize(96, 40));
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text5"))->text(), QStringLiteral("96"));
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text4"))->text(), QStringLiteral("40"));
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), QStringLiteral("shop sign"));
    const QByteArray converted = w->pictureFile();
    QCOMPARE(CheckLogoBytes(converted).status, LogoStatus::Acceptable);
    // nothing is stored before saving
    QVERIFY(ReadStoredLogo(m_db.data(), 11).isEmpty());

    click("save");
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(ReadStoredLogo(m_db.data(), 11), converted);
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D20 where F1=11")).toString(), QStringLiteral("Logo 11"));
    QCOMPARE(
        m_db.value(QStringLiteral("select f3 from D20 where F1=11")).toString(), QStringLiteral("shop sign"));
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=11")).toInt(), 96);
    QCOMPARE(m_db.value(QStringLiteral("select f6 from D20 where F1=11")).toInt(), 40);
    QCOMPARE(m_browser->calls,
        QStringList({ QStringLiteral("LoadGrid(D20,,0)"), QStringLiteral("Search(0,1,0:11)") }));
    LogoBitmap source;
    LogoBitmap stored;
    QVERIFY(DecodeBitmap(colour, source));
    QVERIFY(DecodeBitmap(converted, stored));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 96; ++x) {
            QCOMPARE(stored.isBlack(x, y), source.isBlack(x, y));
        }
    }

    // exported, the file holds the stored bytes
    delete m_window;
    w = open(11);
    m_chosen = m_files.filePath(QStringLiteral("export.bmp"));
    click("export");
    QCOMPARE(m_proposal, QStringLiteral("Logo_11.bmp"));
    QFile exported(m_chosen);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), converted);
    w->GoBack();
    QVERIFY(m_messages.isEmpty()); // nothing changed, no question

    // imported again as the next free logo, byte for byte
    w = open(0);
    QCOMPARE(w->logoNumber(), 12);
    QVERIFY(w->Load_BMP(m_chosen));
    QVERIFY(w->saveLogo());
    QCOMPARE(ReadStoredLogo(m_db.data(), 12), converted);
}

void TestFrmLogo::drawingIsKeptUntilSaved()
{
    const QByteArray original = Bmp1(16, 8, [](int x, int) { return x == 0; });
    QVERIFY(StoreLogo(m_db.data(), 14, original, 16, 8, QStringLiteral("orig")));
    // the "image editor" replaces the drawing by a colour picture
    const QString drawing = file(
        QStringLiteral("drawing.bmp"), Bmp24(24, 16, [](int x, int) { return x > 10 ? 0u : 0xFFFFFFu; }));
    qputenv("KAVREL_IMAGE_EDITOR", QStringLiteral("cp %1").arg(drawing).toLocal8Bit());
    frmLogo* w = open(14);
    QCOMPARE(w->picture().size(), QSize(16, 8));
    click("edit");
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(w->picture().size(), QSize(24, 16));
    QCOMPARE(CheckLogoBytes(w->pictureFile()).status, LogoStatus::Acceptable);
    QVERIFY(w->changed());
    QCOMPARE(ReadStoredLogo(m_db.data(), 14), original);
    // the drawing went through the workstation folder and is gone
    QVERIFY(
        !QFile::exists(QDir(shell::WorkstationFolder(m_db.state())).filePath(QStringLiteral("ELogo.bmp"))));
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("ELogo.bmp"))));
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("image.bmp"))));

    m_answer = shell::MsgAnswer::No;
    click("back");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1606));
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    QCOMPARE(ReadStoredLogo(m_db.data(), 14), original);
    QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=14")).toInt(), 16);
}

void TestFrmLogo::absentImageEditor()
{
    qputenv("KAVREL_IMAGE_EDITOR", "/nonexistent/paint-program");
    frmLogo* w = open(0);
    click("edit");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4991));
    QVERIFY(!w->changed());
    QCOMPARE(w->picture().size(), QSize(80, 80));
}

void TestFrmLogo::refusedNumbersAndPictures_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("message");
    QTest::newRow("no number") << QString() << Bmp1(16, 8) << shell::GetResText(1604);
    QTest::newRow("the scale's own logo") << QStringLiteral("5") << Bmp1(16, 8) << shell::GetResText(4618);
    QTest::newRow("above the model's highest")
        << QStringLiteral("41") << Bmp1(16, 8) << shell::GetResText(4754).arg(40);
    QTest::newRow("taken") << QStringLiteral("15") << Bmp1(16, 8) << shell::GetResText(4755).arg(15);
    QTest::newRow("width not a multiple of 8")
        << QStringLiteral("12") << Bmp1(100, 40) << shell::GetResText(1127);
    QTest::newRow("height not a multiple of 8")
        << QStringLiteral("12") << Bmp1(96, 42) << shell::GetResText(1125);
    QTest::newRow("wider than 832") << QStringLiteral("12") << Bmp1(840, 40) << shell::GetResText(1126);
    QTest::newRow("no bitmap") << QStringLiteral("12") << QByteArray("GIF89a not a bitmap at all")
                               << shell::GetResText(4987);
}

void TestFrmLogo::refusedNumbersAndPictures()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, picture);
    QFETCH(QString, message);
    QVERIFY(StoreLogo(m_db.data(), 15, Bmp1(8, 8), 8, 8));
    frmLogo* w = open(0);
    auto* numberBox = w->findChild<QLineEdit*>(QStringLiteral("Text1"));
    QVERIFY(!numberBox->isReadOnly());
    numberBox->clear();
    QTest::keyClicks(numberBox, number);
    const bool loaded = w->Load_BMP(file(QStringLiteral("picture.bmp"), picture));
    if (loaded) {
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!w->saveLogo());
    }
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, message);
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D20 where f5<>0")).toInt(), 1);
    QCOMPARE(m_db.value(QStringLiteral("select max(D20!F1) from D20")).toInt(), 100);
}

void TestFrmLogo::deleteEmptiesTheLogo()
{
    QVERIFY(StoreLogo(m_db.data(), 16, Bmp1(8, 8), 8, 8));
    frmLogo* w = open(16);
    m_answer = shell::MsgAnswer::Yes;
    click("delete");
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1046));
    QVERIFY(ReadStoredLogo(m_db.data(), 16).isEmpty());
    QCOMPARE(m_db.value(QStringLiteral("select f6 from D20 where F1=16")).toInt(), 0);
    QCOMPARE(w->picture().size(), QSize(80, 80));
}

QTEST_MAIN(TestFrmLogo)
#include "tst_frmlogo.moc"
