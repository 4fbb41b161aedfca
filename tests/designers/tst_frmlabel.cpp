#include "DesignerFixture.h"

#include "designers/gui/DesignerWindows.h"
#include "designers/gui/LabelCanvas.h"
#include "designers/gui/frmLabel.h"
#include "shell/Texts.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace kavrel;
using namespace kavrel::designers;

class TestFrmLabel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registeredUnderItsName();
    void dragAFieldWithTheMouse();
    void draggingPastTheOutlineKeepsTheBoxOnTheLabel();
    void panelAndRotationPerClass_data();
    void panelAndRotationPerClass();
    void theSixtyFirstFieldIsRefused();
    void leavingAsksAndNoKeepsTheStoredRows();
    void aFailedSaveKeepsTheWindowOpen();
    void sizeAboveTheMaximum();

private:
    frmLabel* open(int format);
    void addField(int format, int field, int x, int y, int rotation, int param);
    QAction* action(const char* key);
    int rowOf(int field);

    designertest::Databases m_db;
    std::unique_ptr<designertest::FakeBrowser> m_browser;
    QList<shell::ShownMessage> m_messages;
    shell::MsgAnswer m_answer = shell::MsgAnswer::Yes;
    QPointer<frmLabel> m_window;
};

void TestFrmLabel::initTestCase()
{
    m_db.buildTemplates();
    RegisterDesignerWindows();
}

void TestFrmLabel::init()
{
    m_db.setUp();
    m_db.state().scaleModel = 1;
    m_browser = std::make_unique<designertest::FakeBrowser>();
    m_messages.clear();
    m_answer = shell::MsgAnswer::Yes;
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages << m;
        return m.buttons == shell::MsgButtons::Ok ? shell::MsgAnswer::Ok : m_answer;
    });
}

void TestFrmLabel::cleanup()
{
    shell::SetMsgHook({});
    delete m_window;
    m_browser.reset();
    m_db.tearDown();
}

frmLabel* TestFrmLabel::open(int format)
{
    m_db.state().editRequest = QStringLiteral("D14;%1;;;;Etikettenformate").arg(format);
    m_window = new frmLabel(m_db.state());
    m_window->resize(1200, 800);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window, 30000)
        || !QTest::qWaitFor([this] { return m_window->loaded(); }, 30000)) {
        return nullptr;
    }
    return m_window;
}

void TestFrmLabel::addField(int format, int field, int x, int y, int rotation, int param)
{
    m_db.data().execute(
        QStringLiteral("insert into D16 (F1, F2, F3, F4, F5, F6, F7, F8) values (?, ?, 0, ?, ?, ?, ?, 1)"),
        { format, field, x, y, rotation, param });
}

QAction* TestFrmLabel::action(const char* key)
{
    return m_window->findChild<QAction*>(QLatin1String(key));
}

int TestFrmLabel::rowOf(int field)
{
    auto* list = m_window->findChild<QListWidget*>(QStringLiteral("LV1"));
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().startsWith(QStringLiteral("%1 ").arg(field, 3, 10, QLatin1Char('0')))) {
            return row;
        }
    }
    return -1;
}

void TestFrmLabel::registeredUnderItsName()
{
    QVERIFY(shell::HasWindow(QString::fromLatin1(shell::windows::frmLabel)));
    QVERIFY(shell::HasWindow(QString::fromLatin1(shell::windows::frmLogo)));
    QVERIFY(!shell::HasWindow(QString::fromLatin1(shell::windows::frmKeyboard)));
}

void TestFrmLabel::dragAFieldWithTheMouse()
{
    addField(21, 3, 10, 20, 0, 0);
    addField(21, 5, 100, 300, 0, 21);
    frmLabel* w = open(21);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), shell::GetResText(2039) + QStringLiteral(" - Format 21"));
    LabelCanvas* canvas = w->canvas();
    QCOMPARE(canvas->size(), QSize(canvas->toPixels(4320) + 1, canvas->toPixels(6080) + 1));

    // a click on the box selects the field, a drag moves it
    const QRect box = canvas->fieldRect(w->format().field(3));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, box.center());
    QCOMPARE(w->selectedField(), 3);
    auto* list = w->findChild<QListWidget*>(QStringLiteral("LV1"));
    QCOMPARE(list->currentRow(), rowOf(3));

    // whatever was waiting to be painted is painted before the drag
    canvas->repaint();
    QCoreApplication::processEvents();
    const QPoint start = box.center();
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    QVERIFY(canvas->dragging());
    QRect previous = canvas->ghostRect();
    for (int step = 1; step <= 6; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(10 * step, 5 * step)),
            canvas->mapToGlobal(QPointF(start + QPoint(10 * step, 5 * step))), Qt::NoButton, Qt::LeftButton,
            {});
        QApplication::sendEvent(canvas, &move);
        QCoreApplication::processEvents();
        QTRY_VERIFY(!canvas->lastPaintedRect().isEmpty());
        // only the ghost's old and new places are painted
        const QRect allowed = previous.united(canvas->ghostRect()).adjusted(-2, -2, 2, 2);
        QVERIFY2(allowed.contains(canvas->lastPaintedRect()),
            qPrintable(QStringLiteral("painted %1,%2 %3x%4 beyond the ghost")
                           .arg(canvas->lastPaintedRect().x())
                           .arg(canvas->lastPaintedRect().y())
                           .arg(canvas->lastPaintedRect().width())
                           .arg(canvas->lastPaintedRect().height())));
        previous = canvas->ghostRect();
    }
    QCOMPARE(canvas->ghostRect().topLeft(), box.topLeft() + QPoint(60, 30));
    const int x = canvas->toTwips(box.left() + 60) / 10;
    const int y = canvas->toTwips(box.top() + 30) / 10;
    QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("Text4"))->value(), x);
    QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("Text5"))->value(), y);
    QCOMPARE(w->format().field(3).x, 10); // not before the release
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(60, 30));
    QVERIFY(!canvas->dragging());
    QCOMPARE(w->format().field(3).x, x);
    QCOMPARE(w->format().field(3).y, y);
    QVERIFY(x >= 99 && x <= 101);
    QVERIFY(y >= 64 && y <= 66);
    QVERIFY(w->changed());

    // save from the toolbar: stored, the browser refreshed, the window gone
    QToolBar* toolbar = w->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    QTest::mouseClick(toolbar->widgetForAction(action("save")), Qt::LeftButton);
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    QCOMPARE(m_db.value(QStringLiteral("select F4 from D16 where F1=21 and F2=3")).toInt(), x);
    QCOMPARE(m_db.value(QStringLiteral("select F5 from D16 where F1=21 and F2=3")).toInt(), y);
    QCOMPARE(m_db.value(QStringLiteral("select F4 from D16 where F1=21 and F2=5")).toInt(), 100);
    QCOMPARE(m_db.value(QStringLiteral("select F7 from D16 where F1=21 and F2=5")).toInt(), 21);
    QCOMPARE(m_db.value(QStringLiteral("select [Update] from D14 where F1=21")).toInt(), 1);
    QCOMPARE(m_browser->calls,
        QStringList({ QStringLiteral("LoadGrid(D14,,0)"), QStringLiteral("Search(0,1,0:21)") }));
    QVERIFY(m_messages.isEmpty());
}

void TestFrmLabel::draggingPastTheOutlineKeepsTheBoxOnTheLabel()
{
    addField(21, 3, 200, 100, 2, 0); // 180°: the box lies left of X
    frmLabel* w = open(21);
    QVERIFY(w);
    w->FindItem(3);
    LabelCanvas* canvas = w->canvas();
    const QRect box = canvas->fieldRect(w->format().field(3));
    QCOMPARE(box.right() + 1, canvas->toPixels(2000));
    QTest::mousePress(canvas, Qt::LeftButton, {}, box.center());
    QTest::mouseMove(canvas, box.center() - QPoint(400, 300));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, box.center() - QPoint(400, 300));
    const LabelField& f = w->format().field(3);
    QCOMPARE(f.x, GetX(f, 10) / 10); // the box starts at the outline
    QCOMPARE(f.y, 0);
    QVERIFY(w->Daten_sichern());
    QCOMPARE(m_db.value(QStringLiteral("select F4 from D16 where F1=21 and F2=3")).toInt(), f.x);
    QCOMPARE(m_db.value(QStringLiteral("select F5 from D16 where F1=21 and F2=3")).toInt(), 0);
}

void TestFrmLabel::panelAndRotationPerClass_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("shown"); // the panel controls shown besides X and Y
    QTest::addColumn<int>("rotation"); // the option clicked; -1 none
    QTest::addColumn<int>("stored"); // F6 saved
    QTest::newRow("text") << 3 << QStringLiteral("Combo2 Frame3") << 3 << 3;
    QTest::newRow("barcode") << 1 << QStringLiteral("Combo3 Frame3") << 1 << 1;
    QTest::newRow("logo") << 44 << QStringLiteral("Combo1") << -1 << 0;
    QTest::newRow("line") << 91 << QStringLiteral("Frame3 Text6") << 2 << 2;
    QTest::newRow("box") << 158 << QStringLiteral("Text6 Text7 Text8") << -1 << 0;
}

void TestFrmLabel::panelAndRotationPerClass()
{
    QFETCH(int, field);
    QFETCH(QString, shown);
    QFETCH(int, rotation);
    QFETCH(int, stored);
    frmLabel* w = open(22);
    QVERIFY(w);
    auto* list = w->findChild<QListWidget*>(QStringLiteral("LV1"));
    QListWidgetItem* item = list->item(rowOf(field));
    item->setCheckState(Qt::Checked);
    QCOMPARE(w->selectedField(), field);
    QVERIFY(w->format().field(field).active);
    const QStringList candidates { QStringLiteral("Combo1"), QStringLiteral("Combo2"),
        QStringLiteral("Combo3"), QStringLiteral("Frame3"), QStringLiteral("Text6"), QStringLiteral("Text7"),
        QStringLiteral("Text8") };
    QStringList visible;
    for (const QString& name : candidates) {
        if (w->findChild<QWidget*>(name)->isVisible()) {
            visible << name;
        }
    }
    QCOMPARE(visible.join(QLatin1Char(' ')), shown);
    if (rotation >= 0) {
        QTest::mouseClick(
            w->findChild<QRadioButton*>(QStringLiteral("Option1_%1").arg(rotation)), Qt::LeftButton);
    }
    if (field == 158) {
        QLineEdit* height = w->findChild<QLineEdit*>(QStringLiteral("Text6"));
        height->setFocus();
        QTest::keyClicks(height, QStringLiteral("40"));
        QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Text7")), QStringLiteral("120"));
    }
    QSpinBox* xBox = w->findChild<QSpinBox*>(QStringLiteral("Text4"));
    xBox->setValue(150);
    QVERIFY(w->Daten_sichern());
    const QString where = QStringLiteral(" from D16 where F1=22 and F2=%1").arg(field);
    QCOMPARE(m_db.value(QStringLiteral("select F6") + where).toInt(), stored);
    QCOMPARE(m_db.value(QStringLiteral("select F4") + where).toInt(), w->format().field(field).x);
    QVERIFY(w->format().field(field).x >= 150);
    if (field == 44) {
        QCOMPARE(m_db.value(QStringLiteral("select F7") + where).toInt(), 1); // the first logo of the list
    }
    if (field == 158) {
        QCOMPARE(m_db.value(QStringLiteral("select F9") + where).toInt(), 40);
        QCOMPARE(m_db.value(QStringLiteral("select F10") + where).toInt(), 120);
        QCOMPARE(w->canvas()->fieldRect(w->format().field(158)).size(),
            QSize(w->canvas()->toPixels(2700) - w->canvas()->toPixels(1500), w->canvas()->toPixels(400)));
    }
}

void TestFrmLabel::theSixtyFirstFieldIsRefused()
{
    for (int n = 2; n <= 61; ++n) {
        addField(21, n, 0, 0, 0, 0);
    }
    frmLabel* w = open(21);
    QVERIFY(w);
    QCOMPARE(w->format().activeCount(), 60);
    auto* list = w->findChild<QListWidget*>(QStringLiteral("LV1"));
    QListWidgetItem* item = list->item(rowOf(70));
    item->setCheckState(Qt::Checked);
    QCOMPARE(item->checkState(), Qt::Unchecked);
    QVERIFY(!w->format().field(70).active);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4751));
}

void TestFrmLabel::leavingAsksAndNoKeepsTheStoredRows()
{
    addField(21, 3, 10, 20, 0, 0);
    frmLabel* w = open(21);
    QVERIFY(w);
    auto* list = w->findChild<QListWidget*>(QStringLiteral("LV1"));
    list->item(rowOf(3))->setCheckState(Qt::Unchecked);
    QVERIFY(w->changed());
    m_answer = shell::MsgAnswer::No;
    QToolBar* toolbar = w->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    QTest::mouseClick(toolbar->widgetForAction(action("back")), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1004));
    QCOMPARE(m_messages.first().buttons, shell::MsgButtons::YesNo);
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D16 where F1=21")).toInt(), 1);
    QCOMPARE(m_browser->calls.size(), 2);
}

void TestFrmLabel::aFailedSaveKeepsTheWindowOpen()
{
    frmLabel* w = open(21);
    QVERIFY(w);
    w->findChild<QListWidget*>(QStringLiteral("LV1"))->item(rowOf(3))->setCheckState(Qt::Checked);
    QVERIFY(designertest::InjectInsertFailure(m_db.data(), QStringLiteral("D16")));
    m_answer = shell::MsgAnswer::Yes;
    w->GoBack();
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages.at(0).text, shell::GetResText(1004));
    QVERIFY(m_messages.at(1).text.contains(QStringLiteral("injected failure")));
    QVERIFY(m_window && m_window->isVisible());
    QVERIFY(w->changed());
    QVERIFY(m_browser->calls.isEmpty());
    QCOMPARE(m_db.value(QStringLiteral("select [Update] from D14 where F1=21")).toInt(), 0);
}

void TestFrmLabel::sizeAboveTheMaximum()
{
    frmLabel* w = open(21);
    QVERIFY(w);
    QLineEdit* width = w->findChild<QLineEdit*>(QStringLiteral("Text2"));
    QLineEdit* height = w->findChild<QLineEdit*>(QStringLiteral("Text3"));
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("6x00"));
    QCOMPARE(width->text(), QStringLiteral("600")); // digits only
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("75 mm"));
    QTest::keyClick(width, Qt::Key_Tab);
    QCOMPARE(width->text(), QStringLiteral("480"));
    QCOMPARE(w->format().width, 480);
    QVERIFY(width->hasFocus());
    height->setFocus();
    height->selectAll();
    QTest::keyClicks(height, QStringLiteral("800"));
    QTest::keyClick(height, Qt::Key_Tab);
    QCOMPARE(w->format().height, 800);
    QCOMPARE(
        w->canvas()->size(), QSize(w->canvas()->toPixels(480 * 7) + 1, w->canvas()->toPixels(800 * 7) + 1));
    QVERIFY(w->changed());
}

QTEST_MAIN(TestFrmLabel)
#include "tst_frmlabel.moc"
