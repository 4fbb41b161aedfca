/*
 * Drives the label format designer through mouse, keyboard and toolbar input and checks its
 * canvas, its side panel and the D16 and D14 rows it stores. The fixture is the one of the
 * keyboard tests: template databases built once, here without demo data, and fresh copies, a
 * FakeBrowser and a message hook for each test. open sets the edit request for a format and waits
 * up to 30 seconds until the window is exposed and reports loaded; addField inserts rows straight
 * into D16, so tests call it before open. The free helpers BlackIn, Dots and CtrlWheel measure the
 * printed image, turn a field's box into dots and build Ctrl+wheel events.
 */
#include "DesignerFixture.h"

#include "designers/LabelLayout.h"
#include "designers/LogoData.h"
#include "designers/gui/DesignerWindows.h"
#include "designers/gui/LabelCanvas.h"
#include "designers/gui/frmLabel.h"
#include "shell/Texts.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolTip>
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
    void labelFillsItsPaneAndZooms();
    void fieldsDrawnAsPrinted();
    void newFieldsLieFreeAndLogosShow();
    void stackedFieldsCycleByClick();
    void pastTheEdgeAndTooLongANameAreNamedBeforeSaving();
    void panelBoxesTakeTheFocusColourAndEnterMovesOn();
    void closingTheProgramWithNoClosesOnce();
    void undoRedoArrowKeysAndGrid();
    void previewExportsPngAndPdf();
    void boxResizedByItsCorner();
    void sampleArticleFillsTheBoxes();

private:
    frmLabel* open(int format);
    void addField(int format, int field, int x, int y, int rotation, int param);
    QAction* action(const char* key);
    int rowOf(int field);
    /// Ctrl+1: one screen pixel per twip at the screen's resolution, as drawn to scale.
    void actualSize();
    void key(int key, Qt::KeyboardModifiers modifiers = {});

    designertest::Databases m_db;
    std::unique_ptr<designertest::FakeBrowser> m_browser;
    QList<shell::ShownMessage> m_messages;
    // Answer given to yes/no messages; reset to Yes in init.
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
    // The request names table D14 and the format number and is set before the window is built.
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
    // Each row gets F3=0 and F8=1; format, field, x, y, rotation and parameter go to F1, F2 and F4
    // to F7.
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
    // Rows begin with the field number padded to three digits and a space: field 3 matches "003 ";
    // -1 when none does.
    auto* list = m_window->findChild<QListWidget*>(QStringLiteral("LV1"));
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().startsWith(QStringLiteral("%1 ").arg(field, 3, 10, QLatin1Char('0')))) {
            return row;
        }
    }
    return -1;
}

void TestFrmLabel::actualSize()
{
    // Tests that compare pixel offsets call this first so the zoom is exactly 1.
    QTest::keyClick(m_window, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(m_window->canvas()->zoom(), 1.0);
}

void TestFrmLabel::key(int key, Qt::KeyboardModifiers modifiers)
{
    // Sent to whichever widget has the focus, as a user's key press would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
}

void TestFrmLabel::registeredUnderItsName()
{
    QVERIFY(shell::HasWindow(QString::fromLatin1(shell::windows::frmLabel)));
    QVERIFY(shell::HasWindow(QString::fromLatin1(shell::windows::frmLogo)));
    // Registering the designer windows leaves the keyboard window unregistered in this executable.
    QVERIFY(!shell::HasWindow(QString::fromLatin1(shell::windows::frmKeyboard)));
}

void TestFrmLabel::dragAFieldWithTheMouse()
{
    addField(21, 3, 10, 20, 0, 0);
    addField(21, 5, 100, 300, 0, 21);
    frmLabel* w = open(21);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), shell::GetResText(2039) + QStringLiteral(" - Format 21"));
    actualSize();
    LabelCanvas* canvas = w->canvas();
    // The canvas is the label plus one pixel each way: 432 by 608 dots, passed to toPixels as 4320
    // and 6080, ten units a dot.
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
    // The ghost at the press is the starting point for the painted-area checks.
    QRect previous = canvas->ghostRect();
    for (int step = 1; step <= 6; ++step) {
        // Moves are sent directly with the left button held, each 10 right and 5 down further than
        // the last, 60 by 30 after six steps.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(10 * step, 5 * step)),
            canvas->mapToGlobal(QPointF(start + QPoint(10 * step, 5 * step))), Qt::NoButton, Qt::LeftButton,
            {});
        QApplication::sendEvent(canvas, &move);
        QCoreApplication::processEvents();
        // Waits until the move has been painted.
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
    // The ghost followed the mouse by exactly 60,30 pixels.
    QCOMPARE(canvas->ghostRect().topLeft(), box.topLeft() + QPoint(60, 30));
    // The ghost's pixel position is turned into canvas units and divided by 10 to give dots, as
    // the panel's X and Y show them.
    const int x = canvas->toTwips(box.left() + 60) / 10;
    const int y = canvas->toTwips(box.top() + 30) / 10;
    QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("Text4"))->value(), x);
    QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("Text5"))->value(), y);
    QCOMPARE(w->format().field(3).x, 10); // not before the release
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(60, 30));
    QVERIFY(!canvas->dragging());
    QCOMPARE(w->format().field(3).x, x);
    QCOMPARE(w->format().field(3).y, y);
    // The ranges allow for rounding between pixels and dots.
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
    // The format row is marked changed by the save.
    QCOMPARE(m_db.value(QStringLiteral("select [Update] from D14 where F1=21")).toInt(), 1);
    // The browser reloads the format list and then searches with the current search text, here 21.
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
    // Rotated 180°, the box ends at X: x 200 dots, 2000 units, is its right edge.
    QCOMPARE(box.right() + 1, canvas->toPixels(2000));
    QTest::mousePress(canvas, Qt::LeftButton, {}, box.center());
    // Moved 400 left and 300 up, well past the label's top-left corner.
    QTest::mouseMove(canvas, box.center() - QPoint(400, 300));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, box.center() - QPoint(400, 300));
    const LabelField& f = w->format().field(3);
    QCOMPARE(f.x, GetX(f, 10) / 10); // the box starts at the outline
    // The top is clamped to the label edge.
    QCOMPARE(f.y, 0);
    // Daten_sichern returns true on a successful save, and the clamped position is the one stored.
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
    // Field numbers pick the class named by the row: 3 text, 1 barcode, 44 logo, 91 line, 158 box.
    QTest::newRow("text") << 3 << QStringLiteral("Combo2 Frame3") << 3 << 3;
    QTest::newRow("barcode") << 1 << QStringLiteral("Combo3 Frame3") << 1 << 1;
    // Logos and boxes offer no rotation, so F6 stays 0.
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
    // Format 22 is used here, the one newFieldsLieFreeAndLogosShow ticks fields on.
    frmLabel* w = open(22);
    QVERIFY(w);
    auto* list = w->findChild<QListWidget*>(QStringLiteral("LV1"));
    QListWidgetItem* item = list->item(rowOf(field));
    // Ticking a field's item makes it active and selects it.
    item->setCheckState(Qt::Checked);
    QCOMPARE(w->selectedField(), field);
    QVERIFY(w->format().field(field).active);
    const QStringList candidates { QStringLiteral("Combo1"), QStringLiteral("Combo2"),
        QStringLiteral("Combo3"), QStringLiteral("Frame3"), QStringLiteral("Text6"), QStringLiteral("Text7"),
        QStringLiteral("Text8") };
    QStringList visible;
    for (const QString& name : candidates) {
        // Only the candidates visible after the tick are kept, in the candidate order, to compare
        // with the row's names.
        if (w->findChild<QWidget*>(name)->isVisible()) {
            visible << name;
        }
    }
    QCOMPARE(visible.join(QLatin1Char(' ')), shown);
    if (rotation >= 0) {
        // Option1_n picks rotation n, which is stored as F6.
        QTest::mouseClick(
            w->findChild<QRadioButton*>(QStringLiteral("Option1_%1").arg(rotation)), Qt::LeftButton);
    }
    if (field == 158) {
        QLineEdit* height = w->findChild<QLineEdit*>(QStringLiteral("Text6"));
        height->setFocus();
        // The box gets height 40 in Text6 and width 120 in Text7, stored as F9 and F10.
        QTest::keyClicks(height, QStringLiteral("40"));
        QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Text7")), QStringLiteral("120"));
    }
    QSpinBox* xBox = w->findChild<QSpinBox*>(QStringLiteral("Text4"));
    // X is set to 150; the window may keep it larger, so only x >= 150 is checked.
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
        // The box spans from x 150 to 150+120 dots, 1500 to 2700 units, and is 40 dots high.
        QCOMPARE(w->canvas()->fieldRect(w->format().field(158)).size(),
            QSize(w->canvas()->toPixels(2700) - w->canvas()->toPixels(1500), w->canvas()->toPixels(400)));
    }
}

void TestFrmLabel::theSixtyFirstFieldIsRefused()
{
    // Fields 2 to 61 give sixty active fields, the limit the test name refers to.
    for (int n = 2; n <= 61; ++n) {
        addField(21, n, 0, 0, 0, 0);
    }
    frmLabel* w = open(21);
    QVERIFY(w);
    QCOMPARE(w->format().activeCount(), 60);
    auto* list = w->findChild<QListWidget*>(QStringLiteral("LV1"));
    QListWidgetItem* item = list->item(rowOf(70));
    item->setCheckState(Qt::Checked);
    // The tick is refused: the item returns to unchecked and one message is shown.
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
    // Unticking the only stored field is a change.
    list->item(rowOf(3))->setCheckState(Qt::Unchecked);
    QVERIFY(w->changed());
    m_answer = shell::MsgAnswer::No;
    QToolBar* toolbar = w->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    QTest::mouseClick(toolbar->widgetForAction(action("back")), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1004));
    QCOMPARE(m_messages.first().buttons, shell::MsgButtons::YesNo);
    QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    // No kept the stored row.
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D16 where F1=21")).toInt(), 1);
    // The browser is still refreshed, with two calls, when leaving without saving.
    QCOMPARE(m_browser->calls.size(), 2);
}

void TestFrmLabel::aFailedSaveKeepsTheWindowOpen()
{
    frmLabel* w = open(21);
    QVERIFY(w);
    w->findChild<QListWidget*>(QStringLiteral("LV1"))->item(rowOf(3))->setCheckState(Qt::Checked);
    // Planted after loading, so the failure hits the save's insert into D16.
    QVERIFY(designertest::InjectInsertFailure(m_db.data(), QStringLiteral("D16")));
    m_answer = shell::MsgAnswer::Yes;
    // Leaving asks to save, Yes starts the save and the failing insert gives a second message.
    w->GoBack();
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages.at(0).text, shell::GetResText(1004));
    // The second message carries the trigger's text.
    QVERIFY(m_messages.at(1).text.contains(QStringLiteral("injected failure")));
    QVERIFY(m_window && m_window->isVisible());
    QVERIFY(w->changed());
    // Nothing refreshed and the format not marked, so the failed save left the stored state as it
    // was.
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
    // Letters are dropped as typed: "6x00" becomes "600".
    QTest::keyClicks(width, QStringLiteral("6x00"));
    QCOMPARE(width->text(), QStringLiteral("600")); // digits only
    // 600 dots show as 75 mm, eight dots a millimetre.
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("75 mm"));
    QTest::keyClick(width, Qt::Key_Tab);
    // On leaving the box 600 is brought down to 480, and the focus stays in the box.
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

namespace {

// Counts pixels darker than grey 128 in the rectangle, edges included; the area has to lie inside
// the image.
int BlackIn(const QImage& image, const QRect& area)
{
    int black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            black += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return black;
}

// Turns the field's rectangle from FieldRectTwips into dots by dividing each value by 10; integer
// division drops remainders.
QRect Dots(const LabelField& f)
{
    const QRect t = FieldRectTwips(f, 10);
    return { t.x() / 10, t.y() / 10, t.width() / 10, t.height() / 10 };
}

QWheelEvent CtrlWheel(QWidget* widget, int delta)
{
    // Wheel at the widget's centre with Ctrl held; 120 is one notch, positive zooming in.
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    return QWheelEvent(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::ControlModifier, Qt::NoScrollPhase, false);
}

} // namespace

void TestFrmLabel::labelFillsItsPaneAndZooms()
{
    frmLabel* w = open(21);
    QVERIFY(w);
    auto* area = w->findChild<QScrollArea*>(QStringLiteral("LabelArea"));
    LabelCanvas* canvas = w->canvas();
    // the whole label fills its pane: as high (or as wide) as the pane, no scroll bar
    QTRY_VERIFY(canvas->zoom() > 1.2);
    const QSize pane = area->maximumViewportSize();
    QVERIFY(canvas->height() <= pane.height() && canvas->width() <= pane.width());
    // The label reaches within 8 pixels of the pane in at least one direction.
    QVERIFY(canvas->height() >= pane.height() - 8 || canvas->width() >= pane.width() - 8);
    QCOMPARE(canvas->size(), QSize(canvas->toPixels(4320) + 1, canvas->toPixels(6080) + 1));
    QVERIFY(w->fitsWindow());

    // Ctrl + wheel zooms in and out around the label
    const double fitted = canvas->zoom();
    QWheelEvent in = CtrlWheel(canvas, 120);
    QApplication::sendEvent(canvas, &in);
    // One notch multiplies the zoom by 1.25.
    QCOMPARE(canvas->zoom(), fitted * 1.25);
    QVERIFY(!w->fitsWindow());
    QVERIFY(canvas->height() > pane.height());
    QWheelEvent out = CtrlWheel(canvas, -120);
    QApplication::sendEvent(canvas, &out);
    // Two notches out from fitted*1.25 give fitted*1.25/1.25/1.25 = fitted/1.25.
    QApplication::sendEvent(canvas, &out);
    QCOMPARE(canvas->zoom(), fitted / 1.25);
    // Ctrl+0 fits it again, also after the window grew
    QTest::keyClick(w, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(canvas->zoom(), fitted);
    w->resize(1400, 1000);
    // A larger window fits to a larger zoom.
    QTRY_VERIFY(canvas->zoom() > fitted);
    // a field keeps its place in dots whatever the zoom
    w->findChild<QListWidget*>(QStringLiteral("LV1"))->item(rowOf(3))->setCheckState(Qt::Checked);
    const LabelField& f = w->format().field(3);
    // A field's top-left pixel is its dot position times 10, converted at the current zoom.
    QCOMPARE(canvas->fieldRect(f).topLeft(), QPoint(canvas->toPixels(f.x * 10), canvas->toPixels(f.y * 10)));
}

void TestFrmLabel::fieldsDrawnAsPrinted()
{
    addField(21, 1, 40, 20, 0, 10); // barcode, height code 10: 84 dots
    addField(21, 3, 300, 160, 1, 21); // 90°: "Artikelname 1" runs down the label
    addField(21, 5, 40, 400, 0, 0);
    frmLabel* w = open(21);
    QVERIFY(w);
    const QImage printed = w->canvas()->printedImage();
    // The printed image has one pixel a dot: 432 by 608.
    QCOMPARE(printed.size(), QSize(432, 608));

    // the barcode is bars: many changes from black to white along a row
    const QRect bars = Dots(w->format().field(1));
    QCOMPARE(bars.size(), QSize(230, 84));
    // Counts black/white changes along the middle row of the bars.
    int changes = 0;
    for (int x = bars.left() + 1; x <= bars.right(); ++x) {
        const int y = bars.center().y();
        changes += (qGray(printed.pixel(x, y)) < 128) != (qGray(printed.pixel(x - 1, y)) < 128) ? 1 : 0;
    }
    QVERIFY2(changes >= 50, qPrintable(QString::number(changes)));
    // guard bars, centre bars and the computed check digit (1) in the last right-hand code
    const QString modules = Ean13Modules(QStringLiteral("400638133393"));
    QCOMPARE(modules.size(), 95);
    QVERIFY(modules.startsWith(QLatin1String("101")) && modules.endsWith(QLatin1String("101")));
    // The centre guard bars sit at modules 45 to 49.
    QCOMPARE(modules.mid(45, 5), QStringLiteral("01010"));
    QCOMPARE(modules.mid(85, 7), QStringLiteral("1100110"));
    // Giving all 13 digits yields the same modules as having the check digit computed from 12.
    QCOMPARE(Ean13Modules(QStringLiteral("4006381333931")), modules);

    // the rotated text is drawn rotated: its ink is higher than wide
    const QRect text = Dots(w->format().field(3));
    // Rotated 90°, the box is 56 dots wide and 13 characters of 32 dots long.
    QCOMPARE(text.size(), QSize(56, 13 * 32));
    // The extremes start inverted, so the first black pixel sets all four.
    int top = text.bottom();
    int bottom = text.top();
    int left = text.right();
    int right = text.left();
    // The loop also stops at the image's bottom row.
    for (int y = text.top(); y <= text.bottom() && y < printed.height(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            if (qGray(printed.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // Ink more than four times higher than wide shows the text was turned.
    QVERIFY2(bottom - top > 4 * (right - left),
        qPrintable(QStringLiteral("%1x%2").arg(right - left).arg(bottom - top)));
    // no ink outside the fields, no box lines
    QCOMPARE(BlackIn(printed, QRect(0, 300, 30, 60)), 0);
    QVERIFY(BlackIn(printed, Dots(w->format().field(5))) > 0);

    // the tool tip names the field's kind
    LabelCanvas* canvas = w->canvas();
    const QRect barBox = canvas->fieldRect(w->format().field(1));
    QCOMPARE(canvas->toolTipAt(barBox.center()), QStringLiteral("001 ") + shell::GetResText(4527));
    // A real tool-tip event shows the same text through QToolTip.
    QHelpEvent help(QEvent::ToolTip, barBox.center(), canvas->mapToGlobal(barBox.center()));
    QApplication::sendEvent(canvas, &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("001 ") + shell::GetResText(4527));
}

void TestFrmLabel::newFieldsLieFreeAndLogosShow()
{
    // Logo 12 is a 32x16 picture whose eight left columns are black.
    QVERIFY(StoreLogo(m_db.data(), 12, designertest::Bmp1(32, 16, [](int x, int) { return x < 8; }), 32, 16));
    frmLabel* w = open(22);
    QVERIFY(w);
    auto* list = w->findChild<QListWidget*>(QStringLiteral("LV1"));
    for (const int n : { 3, 4, 5, 1 }) {
        list->item(rowOf(n))->setCheckState(Qt::Checked);
    }
    const QRect label(0, 0, w->format().width * 10, w->format().height * 10);
    QList<QRect> boxes;
    for (const int n : { 3, 4, 5, 1 }) {
        const QRect r = FieldRectTwips(w->format().field(n), 10);
        // Each new box lies inside the label and overlaps none of the boxes placed before it.
        QVERIFY(label.contains(r));
        for (const QRect& other : std::as_const(boxes)) {
            QVERIFY2(!other.intersects(r), qPrintable(QString::number(n)));
        }
        boxes << r;
    }
    // a newly ticked logo field takes a logo that has a picture, not the scale's empty logo 01
    list->item(rowOf(44))->setCheckState(Qt::Checked);
    const LabelField& logo = w->format().field(44);
    QCOMPARE(logo.param, 12);
    // The logo's size comes from the stored logo, 32 by 16.
    QCOMPARE(QSize(logo.logoWidth, logo.logoHeight), QSize(32, 16));
    QVERIFY(w->canvas()->hasLogoPicture(12));
    const QRect r = FieldRectTwips(logo, 10);
    QVERIFY(label.contains(r));
    for (const QRect& other : std::as_const(boxes)) {
        QVERIFY(!other.intersects(r));
    }
    // The logo list shows the chosen logo number first.
    QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("Combo1"))->currentText().left(2), QStringLiteral("12"));
    const QImage printed = w->canvas()->printedImage();
    // The eight black columns print fully black at the logo's place: 8 times 16 pixels.
    QCOMPARE(BlackIn(printed, QRect(logo.x, logo.y, 8, 16)), 8 * 16);
}

void TestFrmLabel::stackedFieldsCycleByClick()
{
    // A 64x40 logo, all white since no callback is given.
    QVERIFY(StoreLogo(m_db.data(), 12, designertest::Bmp1(64, 40), 64, 40));
    addField(21, 44, 0, 0, 0, 12);
    addField(21, 3, 0, 0, 0, 0);
    frmLabel* w = open(21);
    QVERIFY(w);
    actualSize();
    LabelCanvas* canvas = w->canvas();
    const QPoint at = canvas->fieldRect(w->format().field(44)).center();
    // Both fields sit at 0,0, so the logo's centre lies inside the text box too.
    QVERIFY(canvas->fieldRect(w->format().field(3)).contains(at));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    QCOMPARE(w->selectedField(), 3); // the text lies in front
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    QCOMPARE(w->selectedField(), 44); // a second click reaches the logo under it
    // Selecting alone changes nothing.
    QVERIFY(!w->changed());
    // and the logo is dragged although the text lies over it
    QTest::mousePress(canvas, Qt::LeftButton, {}, at);
    QVERIFY(canvas->dragging());
    QTest::mouseMove(canvas, at + QPoint(40, 60));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at + QPoint(40, 60));
    QVERIFY(w->format().field(44).x > 0);
    QVERIFY(w->format().field(44).y > 0);
    // Only the logo moved; the text stayed at 0.
    QCOMPARE(w->format().field(3).x, 0);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->fieldRect(w->format().field(44)).center());
    QCOMPARE(w->selectedField(), 44);
}

void TestFrmLabel::pastTheEdgeAndTooLongANameAreNamedBeforeSaving()
{
    addField(21, 3, 400, 100, 0, 0); // "Artikelname 1" at 12 dots a character: to dot 556 of 432
    frmLabel* w = open(21);
    QVERIFY(w);
    // The box's right edge lies past the canvas.
    QVERIFY(w->canvas()->fieldRect(w->format().field(3)).right() > w->canvas()->width());
    m_answer = shell::MsgAnswer::No;
    // Saving asks first; No stops it, so Daten_sichern returns false and the named field is
    // selected.
    QVERIFY(!w->Daten_sichern());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().buttons, shell::MsgButtons::YesNo);
    // The question names the field by its number and a kind text.
    QVERIFY(m_messages.first().text.contains(QStringLiteral("003 ") + shell::GetResText(4529)));
    QCOMPARE(w->selectedField(), 3);
    QCOMPARE(m_db.value(QStringLiteral("select [Update] from D14 where F1=21")).toInt(), 0);

    // a name longer than the record keeps is refused, not cut
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("Text1"));
    name->setFocus();
    name->selectAll();
    // 15 characters, more than the 12 the record keeps.
    QTest::keyClicks(name, QStringLiteral("Wurstaufschnitt"));
    m_messages.clear();
    m_answer = shell::MsgAnswer::Yes;
    QTest::mouseClick(
        w->findChild<QToolBar*>(QStringLiteral("Toolbar1"))->widgetForAction(action("save")), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4003).arg(12));
    QVERIFY(m_window && m_window->isVisible());
    // The focus returns to the name box and the stored name stays as it was.
    QVERIFY(name->hasFocus());
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D14 where F1=21")).toString(), QStringLiteral("Format 21"));

    // millimetres in the user's decimal form
    m_db.state().locale.decimalChar = QLatin1Char(',');
    auto* width = w->findChild<QLineEdit*>(QStringLiteral("Text2"));
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("412"));
    // 412 dots at eight a millimetre are 51.5 mm, shown with the comma.
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("51,5 mm"));
}

void TestFrmLabel::panelBoxesTakeTheFocusColourAndEnterMovesOn()
{
    addField(21, 3, 10, 20, 0, 0);
    frmLabel* w = open(21);
    QVERIFY(w);
    w->FindItem(3);
    const QColor focus = shell::FocusColour(m_db.state().settings.bgColor);
    auto* x = w->findChild<QSpinBox*>(QStringLiteral("Text4"));
    auto* y = w->findChild<QSpinBox*>(QStringLiteral("Text5"));
    const QColor before = x->palette().color(QPalette::Base);
    QVERIFY(before != focus);
    // A click in the left part of the box gives it the focus.
    QTest::mouseClick(x, Qt::LeftButton, {}, QPoint(5, x->height() / 2));
    QVERIFY(x->hasFocus());
    QCOMPARE(x->palette().color(QPalette::Base), focus);
    // Return moves the focus to the next box and the focus colour goes with it.
    QTest::keyClick(x, Qt::Key_Return);
    QVERIFY(y->hasFocus());
    QCOMPARE(x->palette().color(QPalette::Base), before);
    QCOMPARE(y->palette().color(QPalette::Base), focus);
    // on through the visible controls to the character set list, which shows the colour too
    QComboBox* charsets = w->findChild<QComboBox*>(QStringLiteral("Combo2"));
    // At most six more Returns to reach the character set list.
    for (int i = 0; i < 6 && !charsets->hasFocus(); ++i) {
        key(Qt::Key_Return);
    }
    QVERIFY(charsets->hasFocus());
    // The list shows the focus colour as its Button colour, not Base.
    QCOMPARE(charsets->palette().color(QPalette::Button), focus);
    key(Qt::Key_Return);
    QVERIFY(!charsets->hasFocus());
    QVERIFY(charsets->palette().color(QPalette::Button) != focus);
    // Moving the focus changes nothing stored.
    QVERIFY(!w->changed());
}

void TestFrmLabel::closingTheProgramWithNoClosesOnce()
{
    addField(21, 3, 10, 20, 0, 0);
    frmLabel* w = open(21);
    QVERIFY(w);
    w->findChild<QListWidget*>(QStringLiteral("LV1"))->item(rowOf(3))->setCheckState(Qt::Unchecked);
    m_answer = shell::MsgAnswer::No;
    // what the main window does with each child when the program ends
    QVERIFY(w->close());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1004));
    QVERIFY(m_window.isNull() || !m_window->isVisible());
    // No kept the stored row; the browser gets two calls, as when leaving by the toolbar.
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D16 where F1=21")).toInt(), 1);
    QCOMPARE(m_browser->calls.size(), 2);
}

void TestFrmLabel::undoRedoArrowKeysAndGrid()
{
    addField(21, 3, 40, 40, 0, 0);
    frmLabel* w = open(21);
    QVERIFY(w);
    actualSize();
    LabelCanvas* canvas = w->canvas();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->fieldRect(w->format().field(3)).center());
    QCOMPARE(w->selectedField(), 3);
    QVERIFY(canvas->hasFocus());
    // arrow keys move by a dot, with Shift by ten
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(QPoint(w->format().field(3).x, w->format().field(3).y), QPoint(41, 50));
    QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("Text4"))->value(), 41);
    // a rotation and a new field
    QTest::mouseClick(w->findChild<QRadioButton*>(QStringLiteral("Option1_2")), Qt::LeftButton);
    QCOMPARE(w->format().field(3).rotation, 2);
    w->findChild<QListWidget*>(QStringLiteral("LV1"))->item(rowOf(4))->setCheckState(Qt::Checked);
    QVERIFY(w->format().field(4).active);
    // Four steps: the two moves, the rotation and the tick.
    QCOMPARE(w->undoSteps(), 4);

    // Ctrl+Z back to what was opened, step by step
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!w->format().field(4).active);
    QCOMPARE(w->findChild<QListWidget*>(QStringLiteral("LV1"))->item(rowOf(4))->checkState(), Qt::Unchecked);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w->format().field(3).rotation, 0);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(QPoint(w->format().field(3).x, w->format().field(3).y), QPoint(40, 40));
    QVERIFY(!w->changed());
    // A fifth Ctrl+Z finds nothing to undo; all four steps are now redoable.
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier); // nothing left to undo
    QCOMPARE(w->redoSteps(), 4);
    // Ctrl+Y forward again
    QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(QPoint(w->format().field(3).x, w->format().field(3).y), QPoint(41, 50));
    QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("Text4"))->value(), 41);
    QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(w->format().field(3).rotation, 2);
    QCOMPARE(w->findChild<QSpinBox*>(QStringLiteral("Text4"))->value(), w->format().field(3).x);
    QVERIFY(w->changed());

    // with the grid on, a drag ends on whole millimetres
    QTest::keyClick(canvas, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(canvas->grid(), 8);
    const QPoint start = canvas->fieldRect(w->format().field(3)).center();
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    QTest::mouseMove(canvas, start + QPoint(23, 17));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(23, 17));
    // The drag ends with y on a multiple of 8.
    QCOMPARE(w->format().field(3).y % 8, 0);
    QVERIFY(w->format().field(3).y > 50);
    QVERIFY(w->Daten_sichern());
    // A save clears the undo history.
    QCOMPARE(w->undoSteps(), 0);
    QCOMPARE(m_db.value(QStringLiteral("select F6 from D16 where F1=21 and F2=3")).toInt(), 2);
}

void TestFrmLabel::previewExportsPngAndPdf()
{
    // An all-black 32x16 logo.
    QVERIFY(StoreLogo(m_db.data(), 12, designertest::Bmp1(32, 16, [](int, int) { return true; }), 32, 16));
    addField(21, 44, 200, 300, 0, 12);
    addField(21, 1, 20, 20, 0, 0);
    frmLabel* w = open(21);
    QVERIFY(w);
    QTemporaryDir dir;
    QStringList proposals;
    // The file chooser is replaced: each export gets the proposed name inside the temporary folder
    // and the proposal is recorded.
    frmLabel::SetFileChooser([&](QWidget*, const QString& proposal, const QString&) {
        proposals << proposal;
        return dir.filePath(proposal);
    });
    bool shown = false;
    // The preview dialog is modal, so its buttons are clicked from a timer 100 ms after Ctrl+P
    // opens it; without a modal dialog then, shown stays false.
    QTimer::singleShot(100, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        shown = true;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("png")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pdf")), Qt::LeftButton);
        dialog->reject();
    });
    // Ctrl+P returns once the timer has rejected the dialog.
    QTest::keyClick(w, Qt::Key_P, Qt::ControlModifier);
    frmLabel::SetFileChooser({});
    QVERIFY(shown);
    QCOMPARE(proposals, (QStringList { QStringLiteral("Format_21.png"), QStringLiteral("Format_21.pdf") }));
    QImage png(dir.filePath(QStringLiteral("Format_21.png")));
    QCOMPARE(png.size(), QSize(432, 608));
    // 8000 dots a metre is eight dots a millimetre.
    QCOMPARE(png.dotsPerMeterX(), 8000);
    QCOMPARE(BlackIn(png, QRect(200, 300, 32, 16)), 32 * 16); // the logo
    // The top ten rows are blank: no outline is exported.
    QCOMPARE(BlackIn(png, QRect(0, 0, 432, 10)), 0); // no outline
    QFile pdf(dir.filePath(QStringLiteral("Format_21.pdf")));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5).startsWith("%PDF"));
    QVERIFY(m_messages.isEmpty());
}

void TestFrmLabel::boxResizedByItsCorner()
{
    // A box field at 50,50, 120 dots wide in F10 and 40 high in F9.
    m_db.data().execute(QStringLiteral("insert into D16 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11) "
                                       "values (21, 158, 0, 50, 50, 0, 0, 1, 40, 120, 2)"));
    frmLabel* w = open(21);
    QVERIFY(w);
    actualSize();
    LabelCanvas* canvas = w->canvas();
    const QRect box = canvas->fieldRect(w->format().field(158));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, box.center());
    QCOMPARE(w->selectedField(), 158);
    // the lower right corner is the grip: dragged, the box grows and keeps its place
    const QPoint corner = box.bottomRight();
    // Pressing on the bottom-right corner resizes instead of moving.
    QTest::mousePress(canvas, Qt::LeftButton, {}, corner);
    QTest::mouseMove(canvas, corner + QPoint(30, 15));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, corner + QPoint(30, 15));
    const LabelField& f = w->format().field(158);
    QCOMPARE(QPoint(f.x, f.y), QPoint(50, 50));
    // The ranges allow for rounding between pixels and dots.
    QVERIFY2(f.f10 >= 163 && f.f10 <= 167, qPrintable(QString::number(f.f10)));
    QVERIFY2(f.f9 >= 61 && f.f9 <= 64, qPrintable(QString::number(f.f9)));
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text7"))->text(), QString::number(f.f10));
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text6"))->text(), QString::number(f.f9));
    QCOMPARE(canvas->fieldRect(f).width(), canvas->toPixels((50 + f.f10) * 10) - canvas->toPixels(500));
    // pulled past the label it ends at the edge
    const QPoint grip = canvas->fieldRect(f).bottomRight();
    QTest::mousePress(canvas, Qt::LeftButton, {}, grip);
    QTest::mouseMove(canvas, grip + QPoint(2000, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, grip + QPoint(2000, 0));
    // Clamped: the width ends at the label edge, 432 - 50 = 382.
    QCOMPARE(f.f10, 432 - 50);
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    // Two undos return to 120 by 40.
    QCOMPARE(QSize(f.f10, f.f9), QSize(120, 40));
}

void TestFrmLabel::sampleArticleFillsTheBoxes()
{
    // Article 77 with a name, a price of 12.5 and a 13-digit code.
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2, F3, F4, F14, F31) values (77, 'Bergkäse', "
                                       "'mild', 12.5, '4006381333931', 0)"));
    addField(21, 1, 20, 20, 0, 0);
    addField(21, 3, 20, 200, 0, 0);
    addField(21, 5, 20, 300, 0, 0);
    frmLabel* w = open(21);
    QVERIFY(w);
    // The samples shown before any article is chosen.
    const QString catalogue = w->format().field(3).sample;
    auto* sample = w->findChild<QLineEdit*>(QStringLiteral("Text9"));
    sample->setFocus();
    QTest::keyClicks(sample, QStringLiteral("77"));
    QTest::keyClick(sample, Qt::Key_Return);
    QCOMPARE(w->format().field(3).sample, QString::fromUtf8("Bergkäse"));
    // The price shows with two decimals.
    QCOMPARE(w->format().field(5).sample, QStringLiteral("12.50"));
    QCOMPARE(w->format().field(1).sample, QStringLiteral("4006381333931"));
    // the box is as wide as the article's name prints: 8 characters of 12 dots
    QCOMPARE(FieldRectTwips(w->format().field(3), 10).width(), 8 * 12 * 10);
    // Sample texts do not count as a change.
    QVERIFY(!w->changed());
    // without an article the catalogue's samples come back
    sample->setFocus();
    sample->selectAll();
    QTest::keyClick(sample, Qt::Key_Backspace);
    QTest::keyClick(sample, Qt::Key_Return);
    // An empty number brings back the catalogue's sample.
    QCOMPARE(w->format().field(3).sample, catalogue);
}

QTEST_MAIN(TestFrmLabel)
#include "tst_frmlabel.moc"
