/*
 * Tests LoadFormTexts and CaptionNumber. LoadFormTexts walks a widget tree and swaps each caption
 * that starts with a resource number for that number's text in the current language. CaptionNumber
 * decides whether a caption starts with such a number. Before each test, init builds a fresh
 * AppState, makes it current and loads language 1, whose German strings fill most expectations. A
 * test that needs another language calls setLanguage before it builds its window. Other tests run
 * LoadFormTexts twice to check that translated widgets follow a language change without being
 * translated twice.
 */
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace kavrel::shell;

// A Qt Test driver whose private slots run as test functions in declaration order, with init
// before and cleanup after each one; a slot ending in _data supplies the rows for the slot of the
// same name.
class TestFormTexts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captionNumber_data();
    void captionNumber();
    void captions_data();
    void captions();
    void menusAndToolbars();
    void tooltipsOnlyWhereTheyBelong();
    void richTextTakesRawBuiltIn();
    void tabs();
    void secondCallTranslatesAgain();
    void numberedTestModeIsNotDoubled();
    void nullWindow();

private:
    // Every test's language and flags go through here so the settings and the loaded texts always
    // match.
    void setLanguage(int language, qint64 flags = 0);
    // Created in init and destroyed in cleanup, so no language or flags carry over from one test
    // to the next.
    std::unique_ptr<AppState> m_state;
};

void TestFormTexts::init()
{
    // A new state per test gives each test its own texts and settings.
    m_state = std::make_unique<AppState>();
    // LoadFormTexts and CaptionNumber take no AppState, so this state is made current before any
    // of them run.
    m_state->makeCurrent();
    // The application caption is fixed here so title expectations do not depend on the
    // environment.
    m_state->texts.appCaption = QStringLiteral("KAVREL");
    // Language 1 is the default for every test; tests that need another language call setLanguage
    // again.
    setLanguage(1);
}

void TestFormTexts::cleanup()
{
    // Destroys the test's state before the next init creates a new one.
    m_state.reset();
}

// Writes language and flags into the settings, then reruns InitLanguage so the next LoadFormTexts
// reads the new texts. Flags default to 0, so a call without them also clears flags that an
// earlier call set.
void TestFormTexts::setLanguage(int language, qint64 flags)
{
    m_state->settings.language = language;
    m_state->settings.flags = flags;
    InitLanguage(*m_state);
}

// A leading number counts, with or without trailing text or leading blanks. A word, a dash, an
// already translated text, 0, a number above 16 bits, an empty string and non-Latin digits all
// give 0, meaning the caption is not a number.
void TestFormTexts::captionNumber_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("number");
    QTest::newRow("number alone") << "1210" << 1210;
    // Only the leading number is taken: "1110 Taredor" gives 1110, and the design name after it is
    // ignored.
    QTest::newRow("number and design name") << "1110 Taredor" << 1110;
    // Leading blanks are skipped before the digits are read, so "  1018" still gives 1018.
    QTest::newRow("leading blanks") << "  1018" << 1018;
    QTest::newRow("word") << "Grid" << 0;
    QTest::newRow("dash") << "-" << 0;
    QTest::newRow("translated text") << "&Abbrechen" << 0;
    QTest::newRow("zero") << "0" << 0;
    // 99999 is larger than 65535, so it is not read as a resource number and the result is 0.
    QTest::newRow("beyond 16 bits") << "99999" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("non-Latin digits") << QStringLiteral("١٢") << 0;
}

// Each row compares the parsed number directly, with 0 standing for no number.
void TestFormTexts::captionNumber()
{
    QFETCH(QString, caption);
    QFETCH(int, number);
    QCOMPARE(CaptionNumber(caption), number);
}

// Each row puts one design string on the window title, a label, a button, a group box and a line
// edit, and on three tooltips. It then expects the same result everywhere, so every widget kind
// follows one rule.
void TestFormTexts::captions_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("expected");
    // With language 1, number 1210 has a text, so the caption is replaced by it, accelerator
    // marker included.
    QTest::newRow("number becomes text") << 1 << "1210"
                                         << "&Abbrechen";
    QTest::newRow("English") << 3 << "1210"
                             << "&Cancel";
    // A number followed by text becomes the text of the number alone; the trailing design name is
    // dropped, not appended.
    QTest::newRow("design name after number")
        << 1 << "1110 Taredor" << QStringLiteral("KAVREL Editor für 500-Serie V2");
    QTest::newRow("word stays") << 1 << "Grid"
                                << "Grid";
    QTest::newRow("dash stays") << 1 << "-"
                                << "-";
    // A lower-case key name is a word, not a number, so it is kept as typed.
    QTest::newRow("key name stays") << 1 << "exit"
                                    << "exit";
    // A caption that starts with a word keeps any number inside it untouched.
    QTest::newRow("words with number later stay") << 1 << "Start ResEditor 2"
                                                  << "Start ResEditor 2";
    // 0 is not a resource number, so "0" is left as it is.
    QTest::newRow("zero stays") << 1 << "0"
                                << "0";
    // 4998 has no text in language 1, so the caption keeps the number rather than turning empty.
    QTest::newRow("unknown number shows number") << 1 << "4998"
                                                 << "4998";
    // Language 5 has no texts, so even 1210, which has a text in languages 1 and 3, stays as
    // typed.
    QTest::newRow("language without texts") << 5 << "1210"
                                            << "1210";
}

// Switches language first, then builds the window, so LoadFormTexts sees the chosen texts.
void TestFormTexts::captions()
{
    QFETCH(int, language);
    QFETCH(QString, design);
    QFETCH(QString, expected);
    setLanguage(language);

    QWidget window;
    window.setWindowTitle(design);
    // The layout is installed on window and addWidget reparents each widget to it, so
    // LoadFormTexts finds them as children and window deletes them on return.
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(design);
    auto* button = new QPushButton(design);
    auto* group = new QGroupBox(design);
    auto* edit = new QLineEdit(design);
    label->setToolTip(design);
    button->setToolTip(design);
    edit->setToolTip(design);
    layout->addWidget(label);
    layout->addWidget(button);
    layout->addWidget(group);
    layout->addWidget(edit);

    // One call must reach the title, label text and tooltip, button text and tooltip, group box
    // title, and line edit text and tooltip.
    LoadFormTexts(&window);

    QCOMPARE(window.windowTitle(), expected);
    QCOMPARE(label->text(), expected);
    QCOMPARE(label->toolTip(), expected);
    QCOMPARE(button->text(), expected);
    QCOMPARE(button->toolTip(), expected);
    QCOMPARE(group->title(), expected);
    QCOMPARE(edit->text(), expected);
    QCOMPARE(edit->toolTip(), expected);
}

// Covers a window title, top-level and nested menu titles, menu actions, toolbar actions with
// tooltips, and an action owned by an unrelated QObject. That last action can only be reached
// through the toolbar's action list, so LoadFormTexts has to look at the actions attached to
// widgets.
void TestFormTexts::menusAndToolbars()
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("1110 Taredor"));
    // "1200" is a top-level menu, while "1139" below is a submenu inside it, so both levels of
    // menu title are covered.
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("1200"));
    QAction* quit = file->addAction(QStringLiteral("1201"));
    file->addSeparator();
    QMenu* folders = file->addMenu(QStringLiteral("1139"));
    QAction* program = folders->addAction(QStringLiteral("1140"));
    // A menu whose title is a word: the title stays "Grid" while the numbered action inside it is
    // still translated.
    QMenu* popup = window.menuBar()->addMenu(QStringLiteral("Grid"));
    QAction* change = popup->addAction(QStringLiteral("1111"));
    // An action that starts with a word is left as it is even though other actions in the same
    // menu change.
    QAction* resEditor = popup->addAction(QStringLiteral("Start ResEditor"));

    QToolBar* toolbar = window.addToolBar(QStringLiteral("tools"));
    QAction* back = toolbar->addAction(QStringLiteral("1031"));
    // The tooltip has its own number, translated separately from the action text.
    back->setToolTip(QStringLiteral("1020"));
    // An action owned by something other than the window.
    QObject owner;
    auto* help = new QAction(QStringLiteral("1018"), &owner);
    // The action is only added to the toolbar; its QObject parent stays owner.
    toolbar->addAction(help);

    LoadFormTexts(&window);

    QCOMPARE(window.windowTitle(), QStringLiteral("KAVREL Editor für 500-Serie V2"));
    QCOMPARE(file->title(), QStringLiteral("&Datei"));
    QCOMPARE(quit->text(), QStringLiteral("&Beenden"));
    QCOMPARE(folders->title(), QStringLiteral("Verzeichnisse"));
    QCOMPARE(program->text(), QStringLiteral("Programm"));
    QCOMPARE(popup->title(), QStringLiteral("Grid"));
    QCOMPARE(change->text(), QStringLiteral("Ändern"));
    QCOMPARE(resEditor->text(), QStringLiteral("Start ResEditor"));
    // The blanks around the resource text are kept in the action text.
    QCOMPARE(back->text(), QStringLiteral("  Zurück  "));
    QCOMPARE(back->toolTip(), QStringLiteral("Abbrechen ohne Speichern"));
    QCOMPARE(help->text(), QStringLiteral("&Hilfe"));
    // widgetForAction returns the QToolButton the toolbar made for back; it must show the new text
    // and tooltip, not the numbers it had when it was created.
    auto* backButton = qobject_cast<QToolButton*>(toolbar->widgetForAction(back));
    QVERIFY(backButton);
    QCOMPARE(backButton->text().trimmed(), QStringLiteral("Zurück")); // tool buttons trim their text
    QCOMPARE(backButton->toolTip(), QStringLiteral("Abbrechen ohne Speichern"));
}

// Translation applies only where a caption belongs. Combo box items, an editable combo's text and
// a status bar label's text are data and stay as numbers. The combo's tooltip, the label's tooltip
// and the status bar's own tooltip are translated.
void TestFormTexts::tooltipsOnlyWhereTheyBelong()
{
    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("1210"));
    combo->setToolTip(QStringLiteral("1051"));
    auto* editableCombo = new QComboBox;
    editableCombo->setEditable(true);
    // The edit text of an editable combo is what the user typed, so "1052" must survive.
    editableCombo->setEditText(QStringLiteral("1052"));
    layout->addWidget(combo);
    layout->addWidget(editableCombo);
    window.setCentralWidget(central);
    // Unlike the labels in captions, this label's text stays "1600"; the only difference is that
    // it sits in the status bar.
    auto* panel = new QLabel(QStringLiteral("1600"));
    panel->setToolTip(QStringLiteral("1601"));
    window.statusBar()->addWidget(panel);
    // The status bar's own tooltip is translated even though the text of the label inside it is
    // not.
    window.statusBar()->setToolTip(QStringLiteral("1001"));

    LoadFormTexts(&window);

    QCOMPARE(combo->toolTip(), QStringLiteral("Suchen"));
    QCOMPARE(combo->itemText(0), QStringLiteral("1210")); // entries are data
    QCOMPARE(editableCombo->currentText(), QStringLiteral("1052"));
    QCOMPARE(panel->text(), QStringLiteral("1600"));
    QCOMPARE(panel->toolTip(), QStringLiteral("Daten werden gespeichert..."));
    QCOMPARE(window.statusBar()->toolTip(), QStringLiteral("Hinweis"));
}

// Language 3 with flags 132. A QTextEdit whose whole plain text is a number gets BuiltInText of
// that number, and the check shows that text starts with German "Darstellung". A QTextEdit with
// plain words keeps them.
void TestFormTexts::richTextTakesRawBuiltIn()
{
    setLanguage(3, 132);
    QWidget window;
    auto* rich = new QTextEdit(&window);
    rich->setPlainText(QStringLiteral("4523"));
    // The tooltip of the same QTextEdit is expected to read "  Zurück  ", which is a different
    // result from the body text.
    rich->setToolTip(QStringLiteral("1031"));
    auto* other = new QTextEdit(&window);
    other->setPlainText(QStringLiteral("Notes"));

    LoadFormTexts(&window);

    // The number itself: no language offset, no test-mode prefix, "^L" kept.
    QCOMPARE(rich->toPlainText(), BuiltInText(4523));
    QVERIFY(rich->toPlainText().startsWith(QStringLiteral("Darstellung")));
    QCOMPARE(rich->toolTip(), QStringLiteral("  Zurück  "));
    QCOMPARE(other->toPlainText(), QStringLiteral("Notes"));
}

// With language 4, tab texts and tab tooltips are translated by tab index, while a tab whose text
// is a word keeps it; "Rapporten " keeps its trailing blank from the resource text.
void TestFormTexts::tabs()
{
    setLanguage(4);
    QTabWidget window;
    window.addTab(new QWidget, QStringLiteral("1221"));
    window.addTab(new QWidget, QStringLiteral("Stats"));
    window.setTabToolTip(0, QStringLiteral("1223"));

    LoadFormTexts(&window);

    QCOMPARE(window.tabText(0), QStringLiteral("Stamgegevens"));
    QCOMPARE(window.tabText(1), QStringLiteral("Stats"));
    QCOMPARE(window.tabToolTip(0), QStringLiteral("Rapporten "));
}

// LoadFormTexts can run again after a language change. The cancel button shows "&Abbrechen" after
// the first call yet becomes "&Cancel" after the second, so the number behind each translated
// widget must still be known once its text no longer holds it. Texts the window set itself, such
// as the customer name and the title suffix, are left as they are.
void TestFormTexts::secondCallTranslatesAgain()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("1110 Taredor"));
    auto* cancel = new QPushButton(QStringLiteral("1210"), &window);
    // Label 1062 is translated first, then overwritten below as the window's own content.
    auto* customer = new QLabel(QStringLiteral("1062"), &window);
    auto* port = new QLabel(QStringLiteral("1535"), &window);

    LoadFormTexts(&window);
    QCOMPARE(cancel->text(), QStringLiteral("&Abbrechen"));
    QCOMPARE(port->text(), QStringLiteral("3  Ethernet"));
    // The second call must not put the text of 1062 back over the value the window wrote.
    customer->setText(QStringLiteral("Meier")); // set by the window itself
    // Appends a window-specific suffix to the translated title; the second call is expected to
    // keep the whole title, suffix included.
    window.setWindowTitle(window.windowTitle() + QStringLiteral(" [Meier]"));

    setLanguage(3);
    LoadFormTexts(&window);
    QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
    QCOMPARE(customer->text(), QStringLiteral("Meier"));
    QCOMPARE(window.windowTitle(), QStringLiteral("KAVREL Editor für 500-Serie V2 [Meier]"));
    // A text beginning with a digit is not taken for a number again.
    QCOMPARE(port->text(), QStringLiteral("3  Ethernet"));
}

// With flags 132, the title "1000" becomes "[1000] KAVREL". A second call must leave that title as
// it is rather than add another bracketed prefix.
void TestFormTexts::numberedTestModeIsNotDoubled()
{
    setLanguage(1, 132);
    QWidget window;
    window.setWindowTitle(QStringLiteral("1000"));
    LoadFormTexts(&window);
    QCOMPARE(window.windowTitle(), QStringLiteral("[1000] KAVREL"));
    LoadFormTexts(&window);
    QCOMPARE(window.windowTitle(), QStringLiteral("[1000] KAVREL"));
}

// A null pointer and a window without children must both be accepted, and the empty title must
// stay empty.
void TestFormTexts::nullWindow()
{
    LoadFormTexts(nullptr);
    QWidget empty;
    LoadFormTexts(&empty);
    QCOMPARE(empty.windowTitle(), QString());
}

QTEST_MAIN(TestFormTexts)
#include "tst_formtexts.moc"
