/*
 * Tests the input helpers that filter typed keys, colour and format edit fields on focus, and move
 * data between list widgets and bit masks or null-separated text. Each test function gets a fresh
 * AppState made current in init, and the helpers read their locale and colour settings from it, so
 * tests set m_state fields before calling them. Key filters are checked both as plain functions
 * taking a key code and through real key events after InstallInputFilter. closeNextModal lets
 * tests call helpers that open blocking dialogs.
 */
#include "shell/AppState.h"
#include "shell/gui/InputHelpers.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace kavrel::shell;

namespace {

// Closes the next modal dialog as soon as it shows up.
void closeNextModal()
{
    // The timer has no parent and is started before the blocking call; that call's event loop then
    // fires it every 10 ms until a modal widget exists.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            // The timer deletes itself only after it has closed a dialog, so one call closes one
            // modal.
            timer->deleteLater();
        }
    });
    timer->start(10);
}

} // namespace

class TestInputHelpers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyFilters_data();
    void keyFilters();
    void filterByTag_data();
    void filterByTag();
    void enterMovesFocus();
    void typedKeysAreFiltered_data();
    void typedKeysAreFiltered();
    void focusColour();
    void datePickerKeepsColour();
    void focusOutFormats_data();
    void focusOutFormats();
    void listBits_data();
    void listBits();
    void nullSeparatedList();
    void shellHelpersOnMissingFiles();
    void browseFolderCancelled();

private:
    // Rebuilt in init and dropped in cleanup, so settings changed by one test never reach the
    // next.
    std::unique_ptr<AppState> m_state;
};

void TestInputHelpers::init()
{
    m_state = std::make_unique<AppState>();
    // The helpers read the locale and settings of the current state, which is why tests change
    // m_state rather than passing values in.
    m_state->makeCurrent();
}

void TestInputHelpers::cleanup()
{
    m_state.reset();
}

void TestInputHelpers::keyFilters_data()
{
    // Each row names a filter, the decimal and money characters to put in the locale, the key code
    // fed in and the code expected back, where 0 means the key is dropped.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QChar>("decimal");
    QTest::addColumn<QChar>("money");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    const QChar comma(QLatin1Char(','));
    const QChar point(QLatin1Char('.'));
    QTest::newRow("German decimal: comma passes") << "decimal" << comma << comma << int(',') << int(',');
    QTest::newRow("German decimal: point dropped") << "decimal" << comma << comma << int('.') << 0;
    QTest::newRow("point locale: point passes") << "decimal" << point << point << int('.') << int('.');
    QTest::newRow("point locale: comma dropped") << "decimal" << point << point << int(',') << 0;
    QTest::newRow("decimal: digit") << "decimal" << comma << comma << int('7') << int('7');
    // Code 8 is backspace and must pass the numeric filters so the user can still delete; 13 is
    // Enter, which the decimal filter drops.
    QTest::newRow("decimal: backspace") << "decimal" << comma << comma << 8 << 8;
    QTest::newRow("decimal: letter") << "decimal" << comma << comma << int('a') << 0;
    QTest::newRow("decimal: Enter dropped") << "decimal" << comma << comma << 13 << 0;
    // With a point as decimal and a comma as money character, only the comma passes
    // DigitsAndMoneyDecimal, which shows it reads moneyDecimalChar alone.
    QTest::newRow("money uses its own character") << "money" << point << comma << int(',') << int(',');
    QTest::newRow("money ignores the decimal char") << "money" << point << comma << int('.') << 0;
    QTest::newRow("digits: digit") << "digits" << comma << comma << int('0') << int('0');
    QTest::newRow("digits: minus") << "digits" << comma << comma << int('-') << 0;
    QTest::newRow("digits: comma") << "digits" << comma << comma << int(',') << 0;
    // Only ASCII digits count: U+0663 is a digit to Unicode but is still dropped.
    QTest::newRow("digits: Arabic-Indic digit") << "digits" << comma << comma << 0x0663 << 0;
    QTest::newRow("enter: other keys pass") << "enter" << comma << comma << int('x') << int('x');
    QTest::newRow("enter: Enter dropped") << "enter" << comma << comma << 13 << 0;
    QTest::newRow("upper: letter") << "upper" << comma << comma << int('a') << int('A');
    // U+00E4 maps to U+00C4, while U+00DF has no single-character upper case and comes back
    // unchanged.
    QTest::newRow("upper: umlaut") << "upper" << comma << comma << 0xE4 << 0xC4;
    QTest::newRow("upper: sharp s stays") << "upper" << comma << comma << 0xDF << 0xDF;
    QTest::newRow("upper: digit") << "upper" << comma << comma << int('1') << int('1');
}

void TestInputHelpers::keyFilters()
{
    QFETCH(QString, filter);
    QFETCH(QChar, decimal);
    QFETCH(QChar, money);
    QFETCH(int, key);
    QFETCH(int, expected);
    m_state->locale.decimalChar = decimal;
    m_state->locale.moneyDecimalChar = money;
    // Starts at -1 so a misspelt filter name in a row fails the comparison instead of looking like
    // a dropped key.
    int result = -1;
    if (filter == QLatin1String("decimal")) {
        result = DigitsAndDecimal(key);
    } else if (filter == QLatin1String("money")) {
        result = DigitsAndMoneyDecimal(key);
    } else if (filter == QLatin1String("digits")) {
        result = DigitsOnly(key);
    } else if (filter == QLatin1String("enter")) {
        result = EnterAsTab(key);
    } else if (filter == QLatin1String("upper")) {
        result = UpperKey(key);
    }
    QCOMPARE(result, expected);
}

void TestInputHelpers::filterByTag_data()
{
    // The tag is the widget's tag property as a string; FilterKeyByTag picks the filter from it,
    // and a tag it does not handle, such as "10", empty or a word, lets every key through except
    // Enter.
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("0 digits") << "0" << int('x') << 0;
    QTest::newRow("23 digits") << "23" << int('5') << int('5');
    QTest::newRow("37 digits") << "37" << int(',') << 0;
    QTest::newRow("11 money") << "11" << int(',') << int(',');
    QTest::newRow("18 decimal") << "18" << int(',') << int(',');
    QTest::newRow("36 decimal, point dropped") << "36" << int('.') << 0;
    // Tag 45 caps digits at 5: '7' comes back as '5', '3' stays and letters are dropped.
    QTest::newRow("45 above 5 becomes 5") << "45" << int('7') << int('5');
    QTest::newRow("45 keeps 3") << "45" << int('3') << int('3');
    QTest::newRow("45 letter dropped") << "45" << int('q') << 0;
    QTest::newRow("12 upper") << "12" << int('k') << int('K');
    QTest::newRow("10 text takes all") << "10" << int('k') << int('k');
    QTest::newRow("no tag takes all") << "" << int('k') << int('k');
    QTest::newRow("word tag takes all") << "name" << int('k') << int('k');
    QTest::newRow("Enter always dropped") << "10" << 13 << 0;
}

void TestInputHelpers::filterByTag()
{
    QFETCH(QString, tag);
    QFETCH(int, key);
    QFETCH(int, expected);
    // A comma for both, so the decimal and money rows use the same character.
    m_state->locale.decimalChar = QLatin1Char(',');
    m_state->locale.moneyDecimalChar = QLatin1Char(',');
    QCOMPARE(FilterKeyByTag(tag, key), expected);
}

void TestInputHelpers::enterMovesFocus()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit;
    // The hidden edit sits between the two visible ones to show that the focus move skips widgets
    // that cannot take focus.
    auto* hidden = new QLineEdit;
    auto* second = new QLineEdit;
    layout->addWidget(first);
    layout->addWidget(hidden);
    layout->addWidget(second);
    hidden->hide();
    window.show();
    // Focus only changes inside an active window, so the test waits for activation before setting
    // it.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QVERIFY(first->hasFocus());

    // Called directly with the Enter code and the current widget, EnterAsTab swallows the key and
    // moves focus to the next visible edit.
    QCOMPARE(EnterAsTab(13, first), 0);
    QVERIFY(second->hasFocus());

    // Through the installed filter as well.
    InstallInputFilter(second);
    // A real Return key event through the filter installed on the last edit must move focus away
    // from it as well.
    QTest::keyClick(second, Qt::Key_Return);
    QVERIFY(!second->hasFocus());
}

void TestInputHelpers::typedKeysAreFiltered_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("digits") << "0"
                            << "12a.3-"
                            << "123";
    // The point is dropped while the comma, the decimal character set below, passes: "1,5.2"
    // becomes "1,52".
    QTest::newRow("German decimal") << "18"
                                    << "1,5.2"
                                    << "1,52";
    QTest::newRow("money") << "11"
                           << "9,99x"
                           << "9,99";
    // Each digit above 5 is capped: "1979" becomes "1555".
    QTest::newRow("at most 5") << "45"
                               << "1979"
                               << "1555";
    QTest::newRow("upper case") << "12"
                                << "abc-1"
                                << "ABC-1";
    QTest::newRow("text") << "10"
                          << "Wurst 1,5"
                          << "Wurst 1,5";
}

void TestInputHelpers::typedKeysAreFiltered()
{
    QFETCH(QString, tag);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    m_state->locale.decimalChar = QLatin1Char(',');
    m_state->locale.moneyDecimalChar = QLatin1Char(',');
    QLineEdit edit;
    // The filter is chosen from this property, so it is set before the filter is installed.
    edit.setProperty("tag", tag);
    InstallInputFilter(&edit);
    InstallInputFilter(&edit); // once is enough; a second install changes nothing
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), expected);
    // Backspace must still reach the edit after filtering and remove the last accepted character.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), expected.left(expected.size() - 1));
}

void TestInputHelpers::focusColour()
{
    // Zero and negative settings fall back to the same default colour as the stored value in the
    // first line.
    QCOMPARE(FocusColour(9107443), QColor(243, 247, 138));
    QCOMPARE(FocusColour(0), QColor(243, 247, 138));
    QCOMPARE(FocusColour(-5), QColor(243, 247, 138));
    // The setting is read with red in the lowest byte, so 0x0000FF gives pure red and 0xFF0000
    // below gives blue.
    QCOMPARE(FocusColour(0x0000FF), QColor(255, 0, 0));

    m_state->settings.bgColor = 0xFF0000; // blue
    QLineEdit edit(QStringLiteral("abc"));
    const QColor before = edit.palette().color(QPalette::Base);
    // FocusIn returns the base colour it replaces so the caller can hand it back to FocusOut, and
    // it also selects the whole text.
    const QColor previous = FocusIn(&edit);
    QCOMPARE(previous, before);
    QCOMPARE(edit.palette().color(QPalette::Base), QColor(0, 0, 255));
    QCOMPARE(edit.selectedText(), QStringLiteral("abc"));
    FocusOut(&edit, previous);
    QCOMPARE(edit.palette().color(QPalette::Base), before);
}

void TestInputHelpers::datePickerKeepsColour()
{
    m_state->settings.bgColor = 0xFF0000;
    QDateEdit picker;
    // With tag 25 the date picker keeps its base colour, yet FocusIn still returns that colour, so
    // FocusOut can be called the same way as for other fields.
    picker.setProperty("tag", QStringLiteral("25"));
    const QColor before = picker.palette().color(QPalette::Base);
    QCOMPARE(FocusIn(&picker), before);
    QCOMPARE(picker.palette().color(QPalette::Base), before);
}

void TestInputHelpers::focusOutFormats_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QChar>("decimal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QChar comma(QLatin1Char(','));
    const QChar point(QLatin1Char('.'));
    // Each row gives the tag, the locale decimal character, the text on focus in and the text
    // FocusOut leaves: tag 0 fills an empty field with 0, 11 and 111 give two places, 18 and 38
    // three, 16 and 36 six, and of these only 111 leaves an empty field empty.
    QTest::newRow("0 empty") << "0" << point << ""
                             << "0";
    QTest::newRow("0 kept") << "0" << point << "12"
                            << "12";
    QTest::newRow("11 empty") << "11" << point << ""
                              << "0.00";
    QTest::newRow("11 German") << "11" << comma << "3,5"
                               << "3,50";
    QTest::newRow("11 rounds") << "11" << point << "2.345"
                               << "2.35";
    QTest::newRow("111 empty stays") << "111" << point << ""
                                     << "";
    QTest::newRow("111 whole number") << "111" << comma << "2"
                                      << "2,00";
    QTest::newRow("18 empty") << "18" << point << ""
                              << "0.000";
    QTest::newRow("38 German") << "38" << comma << "1,5"
                               << "1,500";
    QTest::newRow("16 six places") << "16" << point << "1.5"
                                   << "1.500000";
    QTest::newRow("36 empty") << "36" << comma << ""
                              << "0,000000";
    // Text that does not parse as a number is left as typed.
    QTest::newRow("not a number stays") << "11" << point << "abc"
                                        << "abc";
    QTest::newRow("other tag stays") << "10" << point << ""
                                     << "";
    QTest::newRow("no tag stays") << "" << point << "1.5"
                                  << "1.5";
}

void TestInputHelpers::focusOutFormats()
{
    QFETCH(QString, tag);
    QFETCH(QChar, decimal);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    m_state->locale.decimalChar = decimal;
    QLineEdit edit(text);
    edit.setProperty("tag", tag);
    // FocusOut formats the text on leaving; FocusIn is called first so the colour it returns can
    // be restored.
    const QColor previous = FocusIn(&edit);
    FocusOut(&edit, previous);
    QCOMPARE(edit.text(), expected);
}

void TestInputHelpers::listBits_data()
{
    // Rows give the number of checkable entries, the bit mask written, the count n passed to
    // SetListBits, the rows expected ticked and the mask GetListBits reads back.
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<qint64>("readBack");
    // 132 is 128 + 4, so rows 7 and 2 are ticked.
    QTest::newRow("flags 132") << 16 << qint64(132) << 16 << QList<int> { 2, 7 } << qint64(132);
    QTest::newRow("n = 0 means 29") << 16 << qint64(0x8001) << 0 << QList<int> { 0, 15 } << qint64(0x8001);
    // Bit 16 has no row in a 16-entry list, so it is dropped and only 2 is read back.
    QTest::newRow("bit above the list dropped")
        << 16 << qint64(65536 | 2) << 16 << QList<int> { 1 } << qint64(2);
    // n = 3 limits the write to the first three bits: 0xFF ticks rows 0 to 2 and reads back 7.
    QTest::newRow("only the first n") << 8 << qint64(0xFF) << 3 << QList<int> { 0, 1, 2 } << qint64(7);
    QTest::newRow("empty list") << 0 << qint64(0xFF) << 16 << QList<int> {} << qint64(0);
}

void TestInputHelpers::listBits()
{
    QFETCH(int, entries);
    QFETCH(qint64, value);
    QFETCH(int, n);
    QFETCH(QList<int>, ticked);
    QFETCH(qint64, readBack);
    QListWidget list;
    for (int i = 0; i < entries; ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("option %1").arg(i), &list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (entries > 0) {
        // The last row is made current so the check below can see SetListBits move the current row
        // back to the first, or leave -1 on an empty list.
        list.setCurrentRow(entries - 1);
    }
    SetListBits(&list, value, n);
    for (int i = 0; i < entries; ++i) {
        QCOMPARE(list.item(i)->checkState() == Qt::Checked, ticked.contains(i));
    }
    QCOMPARE(list.currentRow(), entries > 0 ? 0 : -1);
    QCOMPARE(GetListBits(&list), readBack);
}

void TestInputHelpers::nullSeparatedList()
{
    // Two entries followed by a double null; the trailing empty piece must not become an item.
    const QString text = QStringLiteral("PDF") + QChar(0) + QStringLiteral("Drucker 2") + QChar(0) + QChar(0);
    QListWidget list;
    FillListFromNullSeparated(&list, text);
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(1)->text(), QStringLiteral("Drucker 2"));
    QComboBox combo;
    FillListFromNullSeparated(&combo, text);
    QCOMPARE(combo.count(), 2);
    // A null list only has to be handled without a crash.
    FillListFromNullSeparated(static_cast<QListWidget*>(nullptr), text);
}

void TestInputHelpers::shellHelpersOnMissingFiles()
{
    kavrel::testsupport::TestFolders folders;
    // The path holds a space and points into a fresh test folder where nothing exists.
    const QString missing = folders.root() + QStringLiteral("/missing report.html");
    QVERIFY(!ShellOpen(missing));
    QVERIFY(!ShellPrint(missing));
    // Armed just before OpenDocument, which may show a modal message that would otherwise block
    // the test.
    closeNextModal();
    QVERIFY(!OpenDocument(missing));
}

void TestInputHelpers::browseFolderCancelled()
{
    closeNextModal();
    // Closing the dialog counts as cancelling, and the helper answers with an empty string.
    QCOMPARE(BrowseFolder(nullptr, QStringLiteral("Pfad für Datenbank")), QString());
}

QTEST_MAIN(TestInputHelpers)
#include "tst_inputhelpers.moc"
