/*
 * Tests the frmSart picker window against a fixture database, driving its list, search box and
 * header with simulated mouse and key input. Each test opens the picker with a semicolon-separated
 * request built from the fixture's state. For most tests the request names table D99, which init
 * reseeds. A static pick receiver installed in init records every picked number and name. Cleanup
 * deletes the picker, clears the receiver and only then resets the fixture the picker was
 * constructed from.
 */
#include "BrowserFixture.h"

#include "editing/gui/frmSart.h"
#include "shell/Texts.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::editing;

class TestFrmSart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsIngredients();
    void searchesNumberAndName();
    void sortsByColumn();
    void picks_data();
    void picks();
    void escapeCloses();

private:
    void open(const QString& request);
    QStringList numbers() const;

    std::unique_ptr<testsupport::BrowserFixture> m_f;
    // QPointer becomes null if the window deletes itself, so the delete in cleanup then does
    // nothing.
    QPointer<frmSart> m_picker;
    // Number and name pairs in the order the receiver was called; picks checks that there is
    // exactly one.
    QList<QPair<QString, QString>> m_picks;
};

void TestFrmSart::init()
{
    m_f = std::make_unique<testsupport::BrowserFixture>();
    auto& db = m_f->data();
    // Empties D99 so that only the seven rows below exist, which every expected list and count
    // relies on.
    db.execute(QStringLiteral("delete * from D99"));
    // Includes a "?" name, an empty name and a null name to check which rows the list drops;
    // numbers come back zero-padded to four digits, e.g. 3 as "0003".
    const QList<QVariantList> rows = { { 12, QStringLiteral("Weizenmehl") }, { 3, QStringLiteral("Salz") },
        { 40, QStringLiteral("E 120 Karmin") }, { 7, QStringLiteral("?") }, { 8, QString("") },
        { 9, QVariant() }, { 112, QStringLiteral("Milch") } };
    for (const QVariantList& r : rows) {
        db.execute(QStringLiteral("insert into D99 (F1, F2) values (?, ?)"), r);
    }
    m_picks.clear();
    // The receiver is static on frmSart and this lambda captures the test object, so cleanup
    // replaces it with an empty function.
    frmSart::SetPickReceiver([this](const QString& n, const QString& t) { m_picks.append({ n, t }); });
}

void TestFrmSart::cleanup()
{
    delete m_picker;
    frmSart::SetPickReceiver({});
    m_f.reset();
}

void TestFrmSart::open(const QString& request)
{
    m_f->state->pickRequest = request;
    m_picker = new frmSart(*m_f->state);
    m_picker->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_picker));
    // QTRY_VERIFY retries until the list has rows, so tests do not read a list that is still
    // empty.
    QTRY_VERIFY(m_picker->list()->topLevelItemCount() > 0);
}

QStringList TestFrmSart::numbers() const
{
    QStringList list;
    for (int i = 0; i < m_picker->list()->topLevelItemCount(); ++i) {
        list.append(m_picker->list()->topLevelItem(i)->text(0));
    }
    return list;
}

void TestFrmSart::listsIngredients()
{
    // The third request field becomes the window title, as the next line checks.
    open(QStringLiteral("D99;0;") + shell::GetResText(4526) + QStringLiteral(";Form2;1;0;2"));
    QCOMPARE(m_picker->windowTitle(), shell::GetResText(4526));
    // "?" and "" are not listed, Null is listed with an empty name
    QCOMPARE(numbers(), (QStringList { "0003", "0009", "0012", "0040", "0112" }));
    // Row 1 is "0009", the row seeded with a null name, so its name column is empty.
    QCOMPARE(m_picker->list()->topLevelItem(1)->text(1), QString());
    QCOMPARE(m_picker->list()->headerItem()->text(0), shell::GetResText(4525));
    QCOMPARE(m_picker->list()->headerItem()->text(1), shell::GetResText(1563));
    QCOMPARE(m_picker->searchButton()->text(), shell::GetResText(1051));
    // A second fill must not add duplicates: the count stays 5, the seven seeded rows minus "?"
    // and "".
    m_picker->fillList(); // only once
    QCOMPARE(m_picker->list()->topLevelItemCount(), 5);
}

void TestFrmSart::searchesNumberAndName()
{
    open(QStringLiteral("D99;0;Code;Form2"));
    QTest::keyClicks(m_picker->searchBox(), QStringLiteral("12"));
    QTest::mouseClick(m_picker->searchButton(), Qt::LeftButton);
    QCOMPARE(m_picker->list()->currentItem()->text(0), QStringLiteral("0012"));
    // After a hit the button switches from text 1051 to 1052.
    QCOMPARE(m_picker->searchButton()->text(), shell::GetResText(1052));
    QTest::keyClick(m_picker->searchBox(), Qt::Key_Return);
    // Return continues from 0012 to the next match, 0040, whose name contains "120".
    QCOMPARE(m_picker->list()->currentItem()->text(1), QStringLiteral("E 120 Karmin"));
    QTest::keyClick(m_picker->searchBox(), Qt::Key_F3);
    // 0112 matches "12" through its number.
    QCOMPARE(m_picker->list()->currentItem()->text(0), QStringLiteral("0112"));
    // from the last entry the search starts again at the top
    QTest::keyClick(m_picker->searchBox(), Qt::Key_F3);
    QCOMPARE(m_picker->list()->currentItem()->text(0), QStringLiteral("0012"));
    // upper case on both sides
    m_picker->searchBox()->clear();
    QTest::keyClicks(m_picker->searchBox(), QStringLiteral("milch"));
    QTest::keyClick(m_picker->searchBox(), Qt::Key_Return);
    QCOMPARE(m_picker->list()->currentItem()->text(1), QStringLiteral("Milch"));
    // nothing found: the first entry
    m_picker->searchBox()->clear();
    QTest::keyClicks(m_picker->searchBox(), QStringLiteral("zzz"));
    QTest::keyClick(m_picker->searchBox(), Qt::Key_Return);
    QCOMPARE(m_picker->list()->currentItem()->text(0), QStringLiteral("0003"));
}

void TestFrmSart::sortsByColumn()
{
    open(QStringLiteral("D99;0;Code;Form2"));
    QHeaderView* header = m_picker->list()->header();
    const QPoint nameHeader(header->sectionViewportPosition(1) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
    // Ascending by name puts the empty name of 0009 first, so "E 120 Karmin" is second.
    QCOMPARE(m_picker->list()->topLevelItem(1)->text(1), QStringLiteral("E 120 Karmin"));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameHeader);
    // A second click on the same section reverses the order.
    QCOMPARE(m_picker->list()->topLevelItem(0)->text(1), QStringLiteral("Weizenmehl"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    const QPoint numberHeader(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader);
    QCOMPARE(numbers(), (QStringList { "0003", "0009", "0012", "0040", "0112" })); // by value, not text
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader);
    QCOMPARE(numbers().first(), QStringLiteral("0112"));
}

void TestFrmSart::picks_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<bool>("staysOpen");
    // Pick requests differ in table and form fields; the last two columns say whether the receiver
    // is called and whether the window is still visible after the double click.
    QTest::newRow("ingredient text") << "D99;0;Code;Form2;1;0;2" << true << true;
    QTest::newRow("article") << "D05;0;Code;form2;1;0;2" << true << false;
    QTest::newRow("recipe") << "D30;0;Code;Form2;1;0;2" << true << false;
    QTest::newRow("not for the editor") << "D31;0;Code;Other" << false << false;
    QTest::newRow("other table") << "D12;0;Code;Form2" << false << false;
}

void TestFrmSart::picks()
{
    QFETCH(QString, request);
    QFETCH(bool, picked);
    QFETCH(bool, staysOpen);
    open(request);
    QTreeWidget* list = m_picker->list();
    // With no sort applied, row 0 is expected to be 0003 "Salz" whenever a pick happens.
    QTreeWidgetItem* salt = list->topLevelItem(0);
    list->scrollToItem(salt);
    // Selects the row with a single click before double-clicking it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(salt).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(salt).center());
    if (picked) {
        QCOMPARE(m_picks.size(), 1);
        QCOMPARE(m_picks.first().first, QStringLiteral("0003"));
        QCOMPARE(m_picks.first().second, QStringLiteral("Salz"));
    } else {
        QVERIFY(m_picks.isEmpty());
    }
    QCOMPARE(m_picker->isVisible(), staysOpen);
}

void TestFrmSart::escapeCloses()
{
    open(QStringLiteral("D99;0;Code;Form2"));
    QTest::keyClick(m_picker->list(), Qt::Key_Escape);
    QVERIFY(!m_picker->isVisible());
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TestFrmSart)
#include "tst_frmsart.moc"
