/*
 * Drives the Form2 record editor end to end against fixture databases and checks both its widgets
 * and the rows it writes. Each test puts an edit request and mode into the shared state, builds
 * the form from it with open(), changes controls through real key clicks or setters, and then
 * reads the tables back with plain SQL. Every message box goes through a hook that records the
 * message and answers with whatever m_answer holds, so a test picks Yes, No or Ok before the
 * action that asks. init() builds fresh databases and installs the hook for each row, and
 * cleanup() removes the hook and the file chooser stub before dropping the databases. FakeBrowser
 * takes the place of the registered browser so that the refresh calls made after a save can be
 * compared as strings.
 */
#include "datastore/ChangeTracking.h"
#include "editing/gui/EditorWindows.h"
#include "editing/gui/Form2.h"
#include "editing/gui/frmSart.h"
#include "platform/Twips.h"
#include "shell/Texts.h"
#include "shell/gui/BrowserServices.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MessageBox.h"
#include "tst_recordeditor_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::editing;
using datastore::ColumnDef;
using datastore::ColumnType;

/// Stands in for the overview browser: records the refresh calls it gets.
class FakeBrowser : public shell::BrowserServices
{
public:
    // Registers itself as the browser on construction and unregisters on destruction, so a stack
    // instance is in effect only within the test that creates it.
    FakeBrowser() { shell::RegisterBrowser(this); }
    ~FakeBrowser() override { shell::RegisterBrowser(nullptr); }
    // Each call is kept as a string with its arguments, in call order, so a whole sequence can be
    // compared with one QStringList.
    QStringList calls;
    // Returned by searchBoxText(), so a test can set the search text that the form will read back.
    QString searchText;
    void LoadTree() override { calls << QStringLiteral("LoadTree"); }
    void LoadGrid(const QString& table, const QString& filter, int selector) override
    {
        calls << QStringLiteral("LoadGrid(%1,%2,%3)").arg(table, filter).arg(selector);
    }
    void ShowSearch(const QString& text) override { calls << QStringLiteral("ShowSearch(%1)").arg(text); }
    // The text after the colon is the search text held in AppState at call time, not an argument,
    // so the comparison also shows what the form stored there before it asked for the search.
    void Search(int startRow, int column, int condition) override
    {
        calls << QStringLiteral("Search(%1,%2,%3:%4)")
                     .arg(startRow)
                     .arg(column)
                     .arg(condition)
                     .arg(shell::AppState::current().searchText);
    }
    QString searchBoxText() const override { return searchText; }
    QString gridTable() const override { return QString(); }
};

// Each slot is one scenario. A slot with a _data partner runs once per row, and init() and
// cleanup() bracket every row.
class TestForm2 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyTreeTableChangesCreatesAndCopies_data();
    void everyTreeTableChangesCreatesAndCopies();
    void controlTypes_data();
    void controlTypes();
    void controlSizesAndLabels();
    void keyFiltersByType_data();
    void keyFiltersByType();
    void leavingWithAndWithoutTheQuestion();
    void everyKindOfInputAsksBeforeItIsDropped_data();
    void everyKindOfInputAsksBeforeItIsDropped();
    void f3SavesAndCloses();
    void articleRoundTripRefreshesTheBrowser();
    void pickerResultReachesTheOpenEditor();
    void duplicateKeyKeepsTheInput();
    void lettersPastedIntoANumberKeepTheInput();
    void changedElsewhereKeepsTheInputOrReloads();
    void reloadedRecordStaysInFront();
    void scaleAddressIsNormalised();
    void logoImport_data();
    void logoImport();
    void scrollingFollowsTheFocus();

private:
    // Opens a Form2 for a request of the form "table;key[;...]", with mode 1 used for a new
    // record, 0 for a change and 3 for a copy in the tests below.
    std::unique_ptr<Form2> open(const QString& request, int mode);
    void saveElsewhere(int article, const QString& name);
    // Finds the text box whose LinkItem property equals link, such as "I1" for the key, or returns
    // nullptr.
    QLineEdit* textWithLink(Form2& form, const QString& link);

    // Holds the data and system databases, the shared state the forms read, and helpers for SQL
    // values and field rows.
    editortest::Databases m_db;
    // Every message shown since init(), in order, including its text, title and buttons.
    QList<shell::ShownMessage> m_messages;
    // The answer the hook returns for every message. init() resets it to Ok, so a test must set it
    // before the action that asks.
    shell::MsgAnswer m_answer = shell::MsgAnswer::Ok;
};

// Runs once before all tests: the templates are built here so that each init() only has to copy
// them, and the editor windows are registered before any form is created.
void TestForm2::initTestCase()
{
    m_db.buildTemplates();
    RegisterEditorWindows();
}

// Each data row starts with fresh databases and an empty message log, so a save in one row never
// shows up in another.
void TestForm2::init()
{
    m_db.setUp();
    m_messages.clear();
    m_answer = shell::MsgAnswer::Ok;
    // Captures this test object, so cleanup() must clear the hook before the object's state goes
    // away.
    shell::SetMsgHook([this](const shell::ShownMessage& m) {
        m_messages.append(m);
        return m_answer;
    });
}

// The file chooser stub set by logoImport would otherwise stay installed for later tests, so it is
// cleared here as well as the message hook.
void TestForm2::cleanup()
{
    shell::SetMsgHook({});
    Form2::SetFileChooser({});
    m_db.tearDown();
}

// The form is built from the shared state, so the request and mode have to be written there before
// construction.
std::unique_ptr<Form2> TestForm2::open(const QString& request, int mode)
{
    m_db.state().editRequest = request;
    m_db.state().editMode = mode;
    auto form = std::make_unique<Form2>(m_db.state());
    // The size is fixed so that the layout and scroll tests see the same viewport on every
    // platform.
    form->resize(900, 600);
    form->show();
    form->activateWindow();
    // The form is made the active window so that setFocus() and the simulated key clicks reach its
    // controls.
    QApplication::setActiveWindow(form.get());
    return form;
}

// Walks textBox(1), textBox(2) and so on until the first null, so it relies on text boxes being
// numbered without gaps from 1.
QLineEdit* TestForm2::textWithLink(Form2& form, const QString& link)
{
    // For example, with boxes 1 to 3 whose links are "I1", "" and "I2", a request for "I2" returns
    // box 3, and a request for any other link returns nullptr after textBox(4) is null.
    for (int i = 1; form.textBox(i); ++i) {
        if (form.textBox(i)->property("LinkItem").toString() == link) {
            return form.textBox(i);
        }
    }
    return nullptr;
}

// Adds one row per table shown in the tree under parent 1, in its display order, using the table
// name as the row name.
void TestForm2::everyTreeTableChangesCreatesAndCopies_data()
{
    QTest::addColumn<QString>("table");
    // QtTest calls a data function outside init() and cleanup(), so it opens and drops the
    // databases itself in order to read the tree.
    m_db.setUp();
    auto rs = m_db.sys().openRecordset(
        QStringLiteral("select * from data where Show<>0 and parentindex=1 order by +folge"),
        datastore::RecordsetType::Snapshot);
    while (!rs->eof()) {
        const QString table = rs->value(QStringLiteral("Table")).toString();
        QTest::newRow(qPrintable(table)) << table;
        rs->moveNext();
    }
    m_db.tearDown();
}

// For each tree table, creates a record (mode 1), changes it (mode 0) and copies it under a new
// key (mode 3), checking the window title and the row count after each step.
void TestForm2::everyTreeTableChangesCreatesAndCopies()
{
    QFETCH(QString, table);
    // The field rows tell which column is linked as the key I1 and which, if any, as the second
    // key I2.
    const QList<FieldRow> rows = LoadFieldRows(m_db.sys(), table);
    QString keyColumn;
    QString secondColumn;
    for (const FieldRow& r : rows) {
        if (r.linkItem == QLatin1String("I1")) {
            keyColumn = r.dbfname;
        } else if (r.linkItem == QLatin1String("I2")) {
            secondColumn = r.dbfname;
        }
    }
    QVERIFY(!keyColumn.isEmpty());
    const QString count = QStringLiteral("select count(*) from %1").arg(table);
    // Starts one past the largest existing key. For example, with a largest key of 41 the new
    // record gets 42 and the copy gets 43, so neither collides.
    const qlonglong next
        = m_db.value(QStringLiteral("select max([%1]) from %2").arg(keyColumn, table)).toLongLong() + 1;
    // For a table that numbers its own records, the key box is left alone and the key that was
    // given out is read back afterwards.
    const bool numbered = datastore::NumbersNewRecords(table);

    // Fills only what a save needs: the key when the table does not number records, "1" for a
    // second key, and "1" for every required text box that is still blank.
    auto fill = [&](Form2& form, qlonglong key) {
        if (QLineEdit* k = textWithLink(form, QStringLiteral("I1")); k && !numbered) {
            k->setText(QString::number(key));
        }
        if (QLineEdit* k2 = textWithLink(form, QStringLiteral("I2"))) {
            k2->setText(QStringLiteral("1"));
        }
        for (const FieldRow& r : rows) {
            auto* edit = qobject_cast<QLineEdit*>(form.control(r.fieldnr));
            if (edit && r.required && edit->text().trimmed().isEmpty()) {
                edit->setText(QStringLiteral("1"));
            }
        }
    };

    // new
    const int before = m_db.value(count).toInt();
    {
        // The form must load, show the new-record title, and create a control for every field row
        // marked as shown.
        auto form = open(table + QStringLiteral(";0"), 1);
        QVERIFY2(form->loaded(), qPrintable(m_messages.isEmpty() ? QString() : m_messages.first().text));
        QVERIFY(form->windowTitle().startsWith(shell::GetResText(1045)));
        int shown = 0;
        for (const FieldRow& r : rows) {
            shown += r.shown() ? 1 : 0;
            QVERIFY(!r.shown() || form->control(r.fieldnr));
        }
        QVERIFY(shown > 0);
        // For a numbering table, next is passed but not used, because fill() skips the key box.
        fill(*form, next);
        QVERIFY2(form->SaveData(), qPrintable(m_messages.isEmpty() ? QString() : m_messages.last().text));
    }
    QCOMPARE(m_db.value(count).toInt(), before + 1);
    // In a numbering table the new record is taken to be the one with the largest F1.
    const qlonglong key
        = numbered ? m_db.value(QStringLiteral("select max(F1) from %1").arg(table)).toLongLong() : next;
    // The third part is 1 when the table has a second key column, and 0 otherwise.
    const QString request
        = QStringLiteral("%1;%2;%3").arg(table).arg(key).arg(secondColumn.isEmpty() ? 0 : 1);

    // change: a text of the record is written back
    {
        // Opening the stored record in change mode must show the change title and put its key in
        // the I1 box.
        auto form = open(request, 0);
        QVERIFY(form->loaded());
        QVERIFY(form->windowTitle().startsWith(shell::GetResText(1044)));
        QCOMPARE(textWithLink(*form, QStringLiteral("I1"))->text().toLongLong(), key);
        QLineEdit* name = nullptr;
        // Only the first writable text box of field type 1 is changed. A table without one is
        // saved unchanged and the write-back check below is skipped.
        for (const FieldRow& r : rows) {
            auto* edit = qobject_cast<QLineEdit*>(form->control(r.fieldnr));
            if (edit && r.type == 1 && !edit->isReadOnly() && !name) {
                name = edit;
                edit->setText(QStringLiteral("Geändert"));
            }
        }
        QVERIFY(form->SaveData());
        // The changed text may land in any column, so every field of the row is searched for it.
        if (name) {
            auto rs = m_db.data().openRecordset(
                QStringLiteral("select * from %1 where [%2]=?").arg(table, keyColumn),
                datastore::RecordsetType::Snapshot, { key });
            QVERIFY(!rs->eof());
            bool found = false;
            for (int i = 0; i < rs->fieldCount(); ++i) {
                found = found || rs->value(i).toString() == QStringLiteral("Geändert");
            }
            QVERIFY2(found, qPrintable(name->objectName()));
        }
    }
    // A change must not add a row: the count stays one above the starting count.
    QCOMPARE(m_db.value(count).toInt(), before + 1);

    // copy into a new key
    {
        // Copy mode takes the stored record's values, and fill() puts in a fresh key so that the
        // save adds a second row.
        auto form = open(request, 3);
        QVERIFY(form->loaded());
        QVERIFY(form->windowTitle().startsWith(shell::GetResText(1050)));
        fill(*form, next + 1);
        QVERIFY2(form->SaveData(), qPrintable(m_messages.isEmpty() ? QString() : m_messages.last().text));
    }
    QCOMPARE(m_db.value(count).toInt(), before + 2);
}

// Each row names a field type, the column type behind it, the field's flag text, the stored value,
// the text the control shows, one user action in the form "kind:argument", and the value expected
// in the table afterwards.
void TestForm2::controlTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("column"); // column type of the table file format
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("written");

    // A small bitmap used as the stored value of the binary row. Its width and height show up as
    // the picture's size "16x8".
    const QByteArray logo = editortest::MakeBitmap(16, 8, 1);
    QTest::newRow("0") << 0 << "long"
                       << "" << QVariant(42) << "42"
                       << "text:43"
                       << "43";
    QTest::newRow("1") << 1 << "text"
                       << "" << QVariant("Apfel  ") << "Apfel"
                       << "text:Birne"
                       << "Birne";
    QTest::newRow("2") << 2 << "text"
                       << "D13;1;0;1" << QVariant("01 : x") << "01 : %D13_1"
                       << "index:0"
                       << "%1605";
    QTest::newRow("3") << 3 << "long"
                       << "0;3683;1;3623;2;3624" << QVariant(1) << "1 : %3623"
                       << "index:2"
                       << "2";
    QTest::newRow("4") << 4 << "long"
                       << "" << QVariant(1) << "1"
                       << "check:0"
                       << "0";
    // No user action here: the flag value 2.5 is both shown and written, although 0 is stored.
    QTest::newRow("5") << 5 << "double"
                       << "2.5" << QVariant(0) << "2.5"
                       << "none"
                       << "2.5";
    QTest::newRow("6") << 6 << "memo"
                       << "4;40" << QVariant("Zeile  ") << "Zeile"
                       << "text:Neu  "
                       << "Neu ";
    QTest::newRow("9") << 9 << "long"
                       << "" << QVariant(12) << "12"
                       << "text:13"
                       << "13";
    QTest::newRow("11") << 11 << "currency"
                        << "" << QVariant(2.5) << "2.50"
                        << "text:3.75"
                        << "3.75";
    QTest::newRow("12") << 12 << "text"
                        << "" << QVariant("AB") << "AB"
                        << "text:CD"
                        << "CD";
    QTest::newRow("15") << 15 << "long"
                        << "D13;1;0;1" << QVariant(1) << "01 : %D13_1"
                        << "index:0"
                        << "0";
    // The rows show a scale between stored and shown values: 1250 is shown as "1.250", and typing
    // 2.5 writes 2500, a factor of 1000.
    QTest::newRow("18") << 18 << "long"
                        << "" << QVariant(1250) << "1.250"
                        << "text:2.5"
                        << "2500";
    QTest::newRow("21") << 21 << "long"
                        << "1563;.;3625" << QVariant(5) << "5/3"
                        << "bits:4"
                        << "4";
    QTest::newRow("23") << 23 << "long"
                        << "" << QVariant(7) << "7"
                        << "text:8"
                        << "8";
    QTest::newRow("24") << 24 << "long"
                        << "D12; where F0=1; order by +F1;1;;0" << QVariant(1) << "1/%D12"
                        << "bits:0"
                        << "0";
    QTest::newRow("25") << 25 << "date"
                        << "" << QVariant(QTime(8, 15)) << "08:15"
                        << "time:09:30"
                        << "09:30:00";
    QTest::newRow("26") << 26 << "date"
                        << "" << QVariant(QDate(2024, 2, 29)) << "2024-02-29"
                        << "date:2024-03-01"
                        << "2024-03-01";
    // The same field type on a text column: the picker shows the date in ISO form, while the
    // chosen date is written as day.month.year text.
    QTest::newRow("26 as text") << 26 << "text"
                                << "" << QVariant("29.02.2024") << "2024-02-29"
                                << "date:2024-03-01"
                                << "01.03.2024";
    QTest::newRow("27") << 27 << "long"
                        << "D12" << QVariant(2) << "2/8"
                        << "bits:3"
                        << "3";
    QTest::newRow("28") << 28 << "long"
                        << "" << QVariant(1563) << "%1563"
                        << "none"
                        << "1563";
    // Leading spaces are shown as stored. The typed "cd" is expected to be written with three
    // leading spaces.
    QTest::newRow("29") << 29 << "text"
                        << "" << QVariant("  ab") << "  ab"
                        << "text:cd"
                        << "   cd";
    // A factor of 100 here: 1999 is shown as "19.99", and 1.5 is written as 150.
    QTest::newRow("32") << 32 << "long"
                        << "" << QVariant(1999) << "19.99"
                        << "text:1.5"
                        << "150";
    // A factor of one million: 1500000 is shown as "1.500000", and typing 2 writes 2000000.
    QTest::newRow("36") << 36 << "long"
                        << "" << QVariant(1500000) << "1.500000"
                        << "text:2"
                        << "2000000";
    // The text is kept at 14 digits with leading zeros, so typing 77 writes twelve zeros followed
    // by 77.
    QTest::newRow("37") << 37 << "text"
                        << "" << QVariant("00000000000123") << "00000000000123"
                        << "text:77"
                        << "00000000000077";
    // A factor of 10000 with three decimals shown: 12346 is rounded to "1.235", and 0.5 is written
    // as 5000.
    QTest::newRow("38") << 38 << "long"
                        << "" << QVariant(12346) << "1.235"
                        << "text:0.5"
                        << "5000";
    QTest::newRow("45") << 45 << "long"
                        << "" << QVariant(3) << "3"
                        << "text:4"
                        << "4";
    QTest::newRow("101") << 101 << "binary"
                         << "" << QVariant(logo) << "16x8"
                         << "none"
                         << "%logo";
    // The stored 12.345 is shown rounded to two decimals as "12.35", while typing 1.1 writes 1.1
    // unchanged.
    QTest::newRow("111") << 111 << "currency"
                         << "" << QVariant(12.345) << "12.35"
                         << "text:1.1"
                         << "1.1";
}

void TestForm2::controlTypes()
{
    QFETCH(int, type);
    QFETCH(QString, column);
    QFETCH(QString, flag);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(QString, action);
    QFETCH(QString, written);

    // Maps the column name of the row onto a column type. Only a text column gets a size (50), and
    // an unknown name stays Long.
    ColumnType columnType = ColumnType::Long;
    int size = 0;
    if (column == QLatin1String("text")) {
        columnType = ColumnType::Text;
        size = 50;
    } else if (column == QLatin1String("memo")) {
        columnType = ColumnType::Memo;
    } else if (column == QLatin1String("double")) {
        columnType = ColumnType::Double;
    } else if (column == QLatin1String("currency")) {
        columnType = ColumnType::Currency;
    } else if (column == QLatin1String("date")) {
        columnType = ColumnType::DateTime;
    } else if (column == QLatin1String("binary")) {
        columnType = ColumnType::Binary;
    }
    ColumnDef key;
    key.name = QStringLiteral("F1");
    ColumnDef value;
    value.name = QStringLiteral("F2");
    value.type = columnType;
    value.size = size;
    ColumnDef update;
    update.name = QStringLiteral("Update");
    // Each row gets a new table T99 with a key F1, the value F2 and an Update column, holding one
    // record with key 1.
    m_db.data().createTable(QStringLiteral("T99"), { key, value, update });
    m_db.data().execute(QStringLiteral("insert into T99 (F1, F2) values (1, ?)"), { stored });
    // Field 1 is the key, linked as "I1". Field 2 carries the type under test.
    m_db.addField(QStringLiteral("T99"), 1, 0, 4, {}, QStringLiteral("I1"), {}, false, true);
    // The list types 21, 24 and 27 get length 0, and all other types get length 8.
    const int length = (type == 21 || type == 24 || type == 27) ? 0 : 8;
    m_db.addField(QStringLiteral("T99"), 2, type, length, flag, {}, {}, false, false, 5, 2000);

    // expected texts that depend on the shipped data
    auto expand = [this](QString text) {
        // Placeholders stand for values that depend on the shipped tables, such as D13's text for
        // key 1 or the number of D12 rows with F0=1.
        if (text.contains(QLatin1String("%D13_1"))) {
            text.replace(QLatin1String("%D13_1"),
                m_db.value(QStringLiteral("select F2 from D13 where F1=1")).toString());
        }
        if (text.contains(QLatin1String("%D12"))) {
            text.replace(QLatin1String("%D12"),
                m_db.value(QStringLiteral("select count(*) from D12 where F0=1")).toString());
        }
        // A text that is just "%" followed by a positive number becomes that resource text. For
        // example, "%1605" becomes resource 1605.
        if (text.startsWith(QLatin1Char('%')) && text.mid(1).toInt() > 0) {
            return shell::GetResText(text.mid(1).toInt());
        }
        // Inside a longer text only %3623 is replaced, so "1 : %3623" becomes "1 : " followed by
        // resource text 3623.
        text.replace(QLatin1String("%3623"), shell::GetResText(3623));
        return text;
    };

    // The control for field 2 must carry the field type as its "tag" property, which shows that
    // the type chose the widget.
    auto form = open(QStringLiteral("T99;1"), 0);
    QVERIFY(form->loaded());
    QWidget* control = form->control(2);
    QVERIFY(control);
    QCOMPARE(control->property("tag").toString(), QString::number(type));

    // the shown form
    QString actual;
    // The shown value is read according to the widget class, and each branch gives one plain
    // string to compare with the expected text.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        actual = edit->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        actual = combo->currentText();
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        actual = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    } else if (auto* rich = qobject_cast<QPlainTextEdit*>(control)) {
        actual = rich->toPlainText();
    } else if (auto* picker = qobject_cast<QDateTimeEdit*>(control)) {
        actual = type == 25 ? picker->time().toString(QStringLiteral("HH:mm"))
                            : picker->date().toString(Qt::ISODate);
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        // A check list is read as "checked bits/item count". For example, "5/3" means bits 5 are
        // set out of 3 items.
        actual = QStringLiteral("%1/%2").arg(shell::GetListBits(list)).arg(list->count());
    } else if (auto* picture = qobject_cast<QLabel*>(control)) {
        actual = QStringLiteral("%1x%2").arg(picture->width()).arg(picture->height());
    }
    // The expected text is expanded first, so the placeholders in it are compared as their current
    // database values.
    QCOMPARE(actual, expand(shown));

    // the user's change
    const QString what = action.section(QLatin1Char(':'), 0, 0);
    // section(':', 1) keeps every later colon, so "time:09:30" gives the argument "09:30".
    const QString argument = action.section(QLatin1Char(':'), 1);
    // A text action goes into a line edit if the control is one, and otherwise into a plain text
    // edit.
    if (what == QLatin1String("text")) {
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(argument);
        } else {
            qobject_cast<QPlainTextEdit*>(control)->setPlainText(argument);
        }
    } else if (what == QLatin1String("index")) {
        qobject_cast<QComboBox*>(control)->setCurrentIndex(argument.toInt());
    } else if (what == QLatin1String("check")) {
        qobject_cast<QCheckBox*>(control)->setChecked(argument == QLatin1String("1"));
    } else if (what == QLatin1String("bits")) {
        shell::SetListBits(qobject_cast<QListWidget*>(control), argument.toLongLong(), 0);
    } else if (what == QLatin1String("date")) {
        qobject_cast<QDateTimeEdit*>(control)->setDate(QDate::fromString(argument, Qt::ISODate));
    } else if (what == QLatin1String("time")) {
        qobject_cast<QDateTimeEdit*>(control)->setTime(QTime::fromString(argument, QStringLiteral("HH:mm")));
    }
    // On failure the last message text is shown, which is usually the reason the save was refused.
    QVERIFY2(form->SaveData(), qPrintable(m_messages.isEmpty() ? QString() : m_messages.last().text));

    // the written form
    const QVariant result = m_db.value(QStringLiteral("select F2 from T99 where F1=1"));
    // A binary value must come back byte for byte as stored, since the row has no user action.
    if (written == QLatin1String("%logo")) {
        QCOMPARE(result.toByteArray(), stored.toByteArray());
    } else if (result.typeId() == QMetaType::QTime) {
        QCOMPARE(result.toTime().toString(QStringLiteral("HH:mm:ss")), written);
    } else if (result.typeId() == QMetaType::QDate) {
        QCOMPARE(result.toDate().toString(Qt::ISODate), written);
    } else if (result.typeId() == QMetaType::Double) {
        // A double is compared fuzzily, so rounding in the column type does not fail the row.
        QVERIFY2(qFuzzyCompare(result.toDouble(), expand(written).toDouble()), qPrintable(result.toString()));
    } else {
        QCOMPARE(result.toString(), expand(written));
    }
}

void TestForm2::controlSizesAndLabels()
{
    // D05 in new mode, checked against fixed layout numbers given in twips and converted to pixels
    // in the same way the form converts them.
    auto form = open(QStringLiteral("D05;0"), 1);
    QVERIFY(form->loaded());
    const int tw15 = platform::TwipsToPixels(1500);
    Q_UNUSED(tw15);
    // F1: type 0, length 6 -> (6+1) x 100 twips; F2: type 1, length 24 -> 25 x 120 twips
    QCOMPARE(form->textBox(1)->width(), platform::TwipsToPixels(700));
    QCOMPARE(form->textBox(2)->width(), platform::TwipsToPixels(3000));
    QCOMPARE(form->textBox(2)->maxLength(), 24);
    // The first control starts at 2800 twips.
    QCOMPARE(form->textBox(1)->x(), platform::TwipsToPixels(2800));
    // a label placed left of its control ends 50 twips before it
    QLabel* label = form->label(2);
    QVERIFY(label);
    // For example, 2800 - 50 = 2750 twips is where the label of field 2 must end.
    QCOMPARE(label->x() + label->width(), platform::TwipsToPixels(2800) - platform::TwipsToPixels(50));
    QVERIFY(label->text().contains(shell::GetResText(3601)));
    QVERIFY(form->label(1)->text().contains(QLatin1String("[PLU]")));
    // rich text: rows x 300 high, columns x 122 + 122 wide
    QCOMPARE(form->richBox(1)->height(), platform::TwipsToPixels(8 * 300));
    // 60 columns x 122 + 122 gives 7442 twips wide.
    QCOMPARE(form->richBox(1)->width(), platform::TwipsToPixels(60 * 122 + 122));
    // buttons beside the text lines, captioned and sized from btext
    QPushButton* button = form->button(1);
    QVERIFY(button);
    QCOMPARE(button->text(), shell::GetResText(4525));
    QCOMPARE(button->width(), platform::TwipsToPixels(800));
    // The first button's position is expected at (5920, 5760) twips.
    QCOMPARE(button->pos(), QPoint(platform::TwipsToPixels(5920), platform::TwipsToPixels(5760)));
    // the default "$A" takes the request's key
    auto withKey = open(QStringLiteral("D05;321"), 1);
    // The key 321 from the request "D05;321" is put into text box 1 of a new record.
    QCOMPARE(withKey->textBox(1)->text(), QStringLiteral("321"));
    // locked when changing: the section key F7 (Locked) is read-only
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Fünf')"));
    // A stored record opened in change mode.
    auto change = open(QStringLiteral("D05;5"), 0);
    QVERIFY(change->control(7));
    QVERIFY(qobject_cast<QLineEdit*>(change->control(7))->isReadOnly());
    // The locked field also takes no focus, so Tab moves past it.
    QCOMPARE(change->control(7)->focusPolicy(), Qt::NoFocus);
    QVERIFY(!qobject_cast<QLineEdit*>(change->control(2))->isReadOnly());
}

void TestForm2::keyFiltersByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // In type 45 each digit is capped at 5, so typing "18" shows "15".
    QTest::newRow("45 caps digits at 5") << 45 << "18"
                                         << "15";
    QTest::newRow("0 digits only") << 0 << "4a2"
                                   << "42";
    QTest::newRow("12 upper case") << 12 << "abc"
                                   << "ABC";
    QTest::newRow("18 decimals") << 18 << "1.5x"
                                 << "1.5";
    QTest::newRow("1 anything") << 1 << "a1."
                                << "a1.";
}

// A fresh T98 table gets one text field of the given type. The typed keys go through the form's
// key filter, and the shown text is compared.
void TestForm2::keyFiltersByType()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    ColumnDef key;
    key.name = QStringLiteral("F1");
    ColumnDef value;
    value.name = QStringLiteral("F2");
    value.type = ColumnType::Text;
    value.size = 20;
    m_db.data().createTable(QStringLiteral("T98"), { key, value });
    m_db.addField(QStringLiteral("T98"), 1, 0, 4, {}, QStringLiteral("I1"), {}, false, true);
    // The remaining addField arguments are left at their defaults, unlike in the T99 tests.
    m_db.addField(QStringLiteral("T98"), 2, type, 8);
    auto form = open(QStringLiteral("T98;0"), 1);
    QLineEdit* edit = form->textBox(2);
    edit->setFocus();
    edit->clear();
    // Real key events are used here, since setText() would bypass the filter.
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    // Typing through the filter marks the form as changed.
    QVERIFY(form->isChanged());
    // Enter moves on to the next control
    form->textBox(1)->setFocus();
    // Enter pressed in box 1 moves the focus to box 2.
    QTest::keyClick(form->textBox(1), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
}

// Three ways of leaving a changed D05 record: "exit" answered with No, a list choice followed by
// exit with Yes, and typed text followed by exit with Yes.
void TestForm2::leavingWithAndWithoutTheQuestion()
{
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Fünf')"));
    // "exit" asks; No leaves without saving
    {
        auto form = open(QStringLiteral("D05;5"), 0);
        form->textBox(2)->setFocus();
        QTest::keyClicks(form->textBox(2), QStringLiteral("yy"));
        // No to the question must close the form without writing, so F2 still holds the inserted
        // name afterwards.
        m_answer = shell::MsgAnswer::No;
        form->toolbarAction(QStringLiteral("exit"))->trigger();
        // Exactly one question is asked before leaving.
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.first().text, shell::GetResText(1606));
        QVERIFY(!form->isVisible());
    }
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D05 where F1=5")).toString(), QStringLiteral("Fünf"));
    // the article type chosen in its list, then "exit" with Yes: the choice is stored
    m_messages.clear();
    {
        auto form = open(QStringLiteral("D05;5"), 0);
        // Field 6 is a drop-down list. Choosing its second entry alone must count as a change.
        QComboBox* sections = qobject_cast<QComboBox*>(form->control(6));
        QVERIFY(sections && sections->count() > 1);
        sections->setCurrentIndex(1);
        QVERIFY(form->isChanged());
        m_answer = shell::MsgAnswer::Yes;
        form->toolbarAction(QStringLiteral("exit"))->trigger();
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.first().text, shell::GetResText(1606));
        QVERIFY(!form->isVisible());
        // The stored value is the number at the front of the chosen item's text, read with
        // NumericValue.
        QCOMPARE(m_db.value(QStringLiteral("select F6 from D05 where F1=5")).toInt(),
            int(NumericValue(sections->itemText(1))));
    }
    // "exit" with Yes saves
    {
        // selectAll() makes the typed text replace the stored name instead of being added to it.
        auto form = open(QStringLiteral("D05;5"), 0);
        form->textBox(2)->setFocus();
        form->textBox(2)->selectAll();
        QTest::keyClicks(form->textBox(2), QStringLiteral("Sechs"));
        m_answer = shell::MsgAnswer::Yes;
        form->toolbarAction(QStringLiteral("exit"))->trigger();
        QVERIFY(!form->isVisible());
    }
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D05 where F1=5")).toString(), QStringLiteral("Sechs"));
}

// Crosses eight control kinds with four ways of leaving. Every row expects the same question, and
// a No that leaves the record untouched.
void TestForm2::everyKindOfInputAsksBeforeItIsDropped_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("way"); // how the user leaves

    struct Kind
    {
        const char* name;
        int type;
        const char* column;
        const char* flag;
        QVariant stored;
    };
    // The types, flags and stored values match the rows of controlTypes_data, so each kind gets
    // the same widget as there.
    const QList<Kind> kinds {
        { "text box", 0, "long", "", QVariant(42) },
        { "rich text box", 6, "memo", "4;40", QVariant("Zeile") },
        { "drop-down list", 3, "long", "0;3683;1;3623;2;3624", QVariant(1) },
        { "table list", 2, "text", "D13;1;0;1", QVariant("01 : x") },
        { "check box", 4, "long", "", QVariant(0) },
        { "check list", 21, "long", "1563;.;3625", QVariant(1) },
        { "date picker", 26, "date", "", QVariant(QDate(2024, 2, 29)) },
        { "time picker", 25, "date", "", QVariant(QTime(8, 15)) },
    };
    // 4 ways x 8 kinds give 32 rows, named "kind, way", such as "check box, Escape".
    for (const char* way : { "exit", "Escape", "Zurück", "failed save" }) {
        for (const Kind& k : kinds) {
            QTest::addRow("%s, %s", k.name, way) << k.type << k.column << k.flag << k.stored << way;
        }
    }
}

// Each row changes its control once, leaves by its way, answers No, and then checks that the form
// is closed and that T99 still has one row with Update at 0.
void TestForm2::everyKindOfInputAsksBeforeItIsDropped()
{
    QFETCH(int, type);
    QFETCH(QString, column);
    QFETCH(QString, flag);
    QFETCH(QVariant, stored);
    QFETCH(QString, way);

    ColumnDef key;
    key.name = QStringLiteral("F1");
    ColumnDef value;
    value.name = QStringLiteral("F2");
    // Text, memo and date column names map to their types, and every other name maps to Long.
    value.type = column == QLatin1String("text") ? ColumnType::Text
        : column == QLatin1String("memo")        ? ColumnType::Memo
        : column == QLatin1String("date")        ? ColumnType::DateTime
                                                 : ColumnType::Long;
    value.size = column == QLatin1String("text") ? 50 : 0;
    ColumnDef update;
    update.name = QStringLiteral("Update");
    m_db.data().createTable(QStringLiteral("T99"), { key, value, update });
    m_db.data().execute(QStringLiteral("insert into T99 (F1, F2) values (1, ?)"), { stored });
    m_db.addField(QStringLiteral("T99"), 1, 0, 4, {}, QStringLiteral("I1"), {}, false, true);
    // Only type 21 gets length 0 here.
    m_db.addField(QStringLiteral("T99"), 2, type, type == 21 ? 0 : 8, flag, {}, {}, false, false, 5, 2000);

    // a failed save: a new record under a number that exists
    const bool failedSave = way == QLatin1String("failed save");
    // The failed-save row opens key 1 in new mode, so its save meets the existing record with key
    // 1.
    auto form = open(QStringLiteral("T99;1"), failedSave ? 1 : 0);
    QVERIFY(form->loaded());
    // the toolbar says what its pictures do
    for (const char* key : { "save", "search", "help" }) {
        QVERIFY2(!form->toolbarAction(QLatin1String(key))->text().isEmpty(), key);
    }
    if (failedSave) {
        // Puts the existing key into the new record, so the save below is refused as a duplicate.
        form->textBox(1)->setText(QStringLiteral("1"));
    }
    QWidget* control = form->control(2);
    QVERIFY(control);
    // The focus is put on the control so that key clicks reach it. No change is reported yet,
    // since the form has only been loaded.
    control->setFocus();
    QVERIFY(!form->isChanged());

    // the user's change, the way each kind takes it
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // A line edit gets a typed "7", and a plain text edit gets a typed "x".
        QTest::keyClicks(edit, QStringLiteral("7"));
    } else if (auto* rich = qobject_cast<QPlainTextEdit*>(control)) {
        QTest::keyClicks(rich, QStringLiteral("x"));
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QVERIFY(combo->count() > 1);
        // The next entry, wrapping around. For example, with 3 entries and index 2 selected, index
        // 0 is chosen.
        combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        QTest::keyClick(check, Qt::Key_Space);
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        QListWidgetItem* item = list->item(0);
        // Toggles the first item's check state.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    } else if (auto* picker = qobject_cast<QDateTimeEdit*>(control)) {
        if (type == 25) {
            // Time pickers are moved forward one hour, and date pickers one day.
            picker->setTime(picker->time().addSecs(3600));
        } else {
            picker->setDate(picker->date().addDays(1));
        }
    }
    // Every kind of change must mark the form as changed, or the question below would not be
    // asked.
    QVERIFY(form->isChanged());

    m_answer = shell::MsgAnswer::No;
    // The refused save must keep the form open and still changed, show the duplicate message, and
    // then leave through "exit".
    if (failedSave) {
        form->toolbarAction(QStringLiteral("save"))->trigger();
        QVERIFY(form->isVisible());
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.first().text, shell::GetResText(1602));
        QVERIFY(form->isChanged());
        form->toolbarAction(QStringLiteral("exit"))->trigger();
    } else if (way == QLatin1String("Escape")) {
        QTest::keyClick(control, Qt::Key_Escape);
    } else if (way == QLatin1String("Zurück")) {
        form->toolbarAction(QStringLiteral("back"))->trigger();
    } else {
        form->toolbarAction(QStringLiteral("exit"))->trigger();
    }
    // The question is the last message, since a failed save shows its own message first.
    QVERIFY(!m_messages.isEmpty());
    QCOMPARE(m_messages.last().text, shell::GetResText(1606));
    QCOMPARE(m_messages.last().buttons, shell::MsgButtons::YesNo);
    // No: the editor closes and the record is as it was
    QVERIFY(!form->isVisible());
    // One row and Update at 0 show that neither the No nor the failed save wrote anything.
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from T99")).toInt(), 1);
    QCOMPARE(m_db.value(QStringLiteral("select Update from T99 where F1=1")).toInt(), 0);
}

// F3 saves a changed record and closes the form without asking.
void TestForm2::f3SavesAndCloses()
{
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Fünf')"));
    auto form = open(QStringLiteral("D05;5"), 0);
    QComboBox* sections = qobject_cast<QComboBox*>(form->control(6));
    sections->setCurrentIndex(1);
    form->textBox(2)->setFocus();
    // F3 is sent to the text box, not to the form, so it must work from within a control.
    QTest::keyClick(form->textBox(2), Qt::Key_F3);
    QVERIFY(!form->isVisible());
    // No message at all: saving with F3 needs no question.
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(m_db.value(QStringLiteral("select F6 from D05 where F1=5")).toInt(),
        int(NumericValue(sections->itemText(1))));
}

// After an article is saved, the browser is refreshed by a search for the saved key. A table shown
// in a grid is refreshed by reloading the grid first.
void TestForm2::articleRoundTripRefreshesTheBrowser()
{
    // UPD is emptied first, so the flags checked below can only come from this save.
    m_db.data().execute(QStringLiteral("delete * from UPD"));
    // Must be created before the save, so that the save finds it registered.
    FakeBrowser browser;
    browser.searchText = QStringLiteral("Käse");
    auto form = open(QStringLiteral("D05;4711"), 1);
    QCOMPARE(form->textBox(1)->text(), QStringLiteral("4711"));
    form->textBox(2)->setText(QStringLiteral("Bergkäse"));
    form->textBox(4)->setText(QStringLiteral("12.90"));
    form->toolbarAction(QStringLiteral("save"))->trigger();
    QVERIFY(!form->isVisible());
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D05 where F1=4711")).toString(),
        QStringLiteral("Bergkäse"));
    QCOMPARE(m_db.value(QStringLiteral("select F4 from D05 where F1=4711")).toDouble(), 12.9);
    // The save sets the record's Update column to 1.
    QCOMPARE(m_db.value(QStringLiteral("select Update from D05 where F1=4711")).toInt(), 1);
    // Saving a D05 record raises the update flag of D01 as well as that of D05.
    QVERIFY(m_db.updFlag(QStringLiteral("D05")));
    QVERIFY(m_db.updFlag(QStringLiteral("D01")));
    // The search box text is shown again, and the search runs with the new key in the app state,
    // so the saved article is found.
    QCOMPARE(browser.calls,
        (QStringList { QStringLiteral("ShowSearch(Käse)"), QStringLiteral("Search(0,1,0:4711)") }));

    // a table refreshed by its grid
    browser.calls.clear();
    // A new D15 record is saved with SaveData() directly instead of through the toolbar.
    auto tare = open(QStringLiteral("D15;0"), 1);
    tare->textBox(1)->setText(QStringLiteral("7"));
    QVERIFY(tare->SaveData());
    // Here the grid of D15 is reloaded with an empty filter, where the D05 save re-showed the
    // search text.
    QCOMPARE(browser.calls,
        (QStringList { QStringLiteral("LoadGrid(D15,,0)"), QStringLiteral("Search(0,1,0:7)") }));
}

// A pick made in frmSart is sent to the editor named in the pick request and changes its focused
// text box.
void TestForm2::pickerResultReachesTheOpenEditor()
{
    m_db.data().execute(QStringLiteral("delete * from D99"));
    m_db.data().execute(QStringLiteral("insert into D99 (F1, F2) values (12, 'Weizenmehl')"));
    auto form = open(QStringLiteral("D05;4711"), 1);
    form->textBox(2)->setText(QStringLiteral("Brot"));
    form->textBox(2)->setFocus();
    // The pick goes to the box that has the focus, so the test waits until the focus has really
    // arrived.
    QTRY_VERIFY(form->textBox(2)->hasFocus());

    // The request names Form2 and key 4711, so the pick goes to this open editor.
    m_db.state().pickRequest = QStringLiteral("D05;0;x;Form2;4711;1;1");
    frmSart picker(m_db.state());
    picker.fillList();
    // D99 was emptied and given one ingredient, so the list shows exactly that one.
    QCOMPARE(picker.list()->topLevelItemCount(), 1);
    picker.list()->setCurrentItem(picker.list()->topLevelItem(0));
    // The ingredient's number 12 is added to "Brot" as "#0012", padded to four digits.
    picker.pickSelected();
    // an article's text box gets the ingredient's number appended
    QCOMPARE(form->textBox(2)->text(), QStringLiteral("Brot#0012"));

    // a closed editor receives nothing, and nothing breaks
    form.reset();
    // With the form destroyed, the same pick is made again. The only check is that this runs
    // through without a crash.
    frmSart again(m_db.state());
    again.fillList();
    again.list()->setCurrentItem(again.list()->topLevelItem(0));
    again.pickSelected();
}

// A save that is refused must keep everything typed. A duplicate key and an empty required field
// are tested.
void TestForm2::duplicateKeyKeepsTheInput()
{
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Fünf')"));
    // Key 5 exists, so a new record with key 5 is refused.
    auto form = open(QStringLiteral("D05;5"), 1);
    form->textBox(2)->setText(QStringLiteral("Doppelt"));
    form->toolbarAction(QStringLiteral("save"))->trigger();
    // The form stays open after the refused save, and the stored record keeps its old name.
    QVERIFY(form->isVisible());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(1602));
    QCOMPARE(m_messages.first().title, shell::GetResText(1603));
    QCOMPARE(form->textBox(2)->text(), QStringLiteral("Doppelt"));
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D05 where F1=5")).toString(), QStringLiteral("Fünf"));

    // a required field left empty: the message carries the field's caption, the focus goes there
    m_messages.clear();
    form->textBox(1)->setText(QStringLiteral("6"));
    form->textBox(2)->clear();
    // With key 6 free, the only reason left to refuse is the empty F2.
    QVERIFY(!form->SaveData());
    QCOMPARE(m_messages.first().text, shell::GetResText(1604));
    // The title is resource text 3601, which controlSizesAndLabels shows to be part of F2's label.
    QCOMPARE(m_messages.first().title, shell::GetResText(3601));
    // QTRY_COMPARE is used because the focus may arrive only after further events have been
    // processed.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->textBox(2)));
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D05 where F1=6")).toInt(), 0);
}

// setText() bypasses the key filter, so letters in the number field reach the save, which refuses
// them and keeps the text as typed.
void TestForm2::lettersPastedIntoANumberKeepTheInput()
{
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Fünf')"));
    auto form = open(QStringLiteral("D05;5"), 0);
    form->textBox(4)->setText(QStringLiteral("12,9x")); // pasted past the key filter
    QVERIFY(!form->SaveData());
    // The save is refused with resource message 4985, and nothing is written.
    QCOMPARE(m_messages.first().text, shell::GetResText(4985));
    QCOMPARE(form->textBox(4)->text(), QStringLiteral("12,9x"));
    QVERIFY(form->isVisible());
    // F4 was never set in the inserted row, so it reads as 0.0.
    QCOMPARE(m_db.value(QStringLiteral("select F4 from D05 where F1=5")).toDouble(), 0.0);
}

// Writes the article through a second connection to the same data file, so the open form's copy of
// the record is out of date.
void TestForm2::saveElsewhere(int article, const QString& name)
{
    // another workstation saves the article meanwhile
    auto other = datastore::Database::open(m_db.state().dbs.data.path);
    // Opens the article in change mode (0) and loads it before saving, as an editor would.
    RecordEditor theirs(*other, m_db.sys(), QStringLiteral("D05;%1").arg(article), 0);
    QVERIFY(theirs.load());
    // Only key field 1 and name field 2 are given values.
    QList<EditorValue> values(2);
    values[0].fieldnr = 1;
    values[0].text = QString::number(article);
    values[1].fieldnr = 2;
    values[1].text = name;
    // The fixed time stamp is what the conflict message in changedElsewhereKeepsTheInputOrReloads
    // shows as its date and time.
    QVERIFY(theirs.save(values, QDateTime(QDate(2026, 12, 13), QTime(9, 41, 7))).done);
}

// When a record is reloaded after a conflict, its window in an MDI area must stay the active
// subwindow, with the focus inside the form.
void TestForm2::reloadedRecordStaysInFront()
{
    // In the main window the record's window lies over the list it came from.
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Fünf')"));
    // The area owns both subwindows, and through them the form, so the raw new is cleaned up when
    // the area goes out of scope.
    QMdiArea area;
    area.resize(900, 700);
    QMdiSubWindow* list = area.addSubWindow(new QLineEdit);
    list->show();
    m_db.state().editRequest = QStringLiteral("D05;5");
    m_db.state().editMode = 0;
    auto* form = new Form2(m_db.state());
    // The record is added after the list, so its window lies on top.
    QMdiSubWindow* record = area.addSubWindow(form);
    record->show();
    area.show();
    QApplication::setActiveWindow(&area);
    QVERIFY(QTest::qWaitForWindowActive(&area));
    form->textBox(2)->setFocus();
    // QTRY_COMPARE waits until setting the focus has made the record's window active.
    QTRY_COMPARE(area.activeSubWindow(), record);

    form->textBox(2)->setText(QStringLiteral("Fünf frisch"));
    saveElsewhere(5, QStringLiteral("Fünf vom Markt"));
    m_answer = shell::MsgAnswer::Yes;
    // Yes to the conflict question reloads the stored record instead of saving, so SaveData()
    // returns false.
    QVERIFY(!form->SaveData());
    // The box now shows the name saved elsewhere.
    QCOMPARE(form->textBox(2)->text(), QStringLiteral("Fünf vom Markt"));
    QCoreApplication::processEvents();
    // Events are processed first, so any later activation change would be visible here.
    QCOMPARE(area.activeSubWindow(), record);
    QVERIFY(form->isAncestorOf(QApplication::focusWidget()));
}

// Saving over a record that was changed elsewhere asks first. No keeps the input, and Yes reloads
// the stored record. A record deleted elsewhere gives a plain Ok message.
void TestForm2::changedElsewhereKeepsTheInputOrReloads()
{
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Fünf')"));
    auto form = open(QStringLiteral("D05;5"), 0);
    form->textBox(2)->setText(QStringLiteral("Fünf frisch"));
    // Writes the article through a second connection while the form holds unsaved text.
    saveElsewhere(5, QStringLiteral("Fünf vom Markt"));

    // F3: nothing written, the window stays with the input, the user keeps it
    m_answer = shell::MsgAnswer::No;
    form->textBox(2)->setFocus();
    // F3 detects the conflict, so nothing is written and the form stays open.
    QTest::keyClick(form->textBox(2), Qt::Key_F3);
    QVERIFY(form->isVisible());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().title, shell::GetResText(4734));
    QCOMPARE(m_messages.first().buttons, shell::MsgButtons::YesNo);
    // The message starts with resource 4730, filled in with a name and with the date and time
    // passed in saveElsewhere(), and ends with resource 4733.
    QVERIFY2(m_messages.first().text.startsWith(shell::GetResText(4730).arg(
                 QStringLiteral("KAVREL"), QStringLiteral("13.12.2026"), QStringLiteral("09:41:07"))),
        qPrintable(m_messages.first().text));
    QVERIFY(m_messages.first().text.endsWith(shell::GetResText(4733)));
    // After No, the user's text is still in the box and the stored record still has the name
    // written elsewhere.
    QCOMPARE(form->textBox(2)->text(), QStringLiteral("Fünf frisch"));
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D05 where F1=5")).toString(),
        QStringLiteral("Fünf vom Markt"));

    // asked again, the user takes the stored record and saves on top of it
    m_messages.clear();
    m_answer = shell::MsgAnswer::Yes;
    // Yes reloads the stored record, so this save returns false and shows one message.
    QVERIFY(!form->SaveData());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(form->textBox(2)->text(), QStringLiteral("Fünf vom Markt"));
    QVERIFY(form->textBox(2)->isVisible());
    QVERIFY(form->label(2)->isVisible());
    form->textBox(2)->setText(QStringLiteral("Fünf vom Markt, frisch"));
    // After the reload the form's copy matches the stored record, so the next save goes through
    // without another question.
    QVERIFY(form->SaveData());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D05 where F1=5")).toString(),
        QStringLiteral("Fünf vom Markt, frisch"));

    // deleted meanwhile: its own message, nothing to reload
    m_messages.clear();
    // The record is deleted behind the form's back.
    m_db.data().execute(QStringLiteral("delete from D05 where F1 = 5"));
    form->textBox(2)->setText(QStringLiteral("Weg"));
    QVERIFY(!form->SaveData());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4732));
    // A deleted record offers only Ok, since there is nothing to reload.
    QCOMPARE(m_messages.first().buttons, shell::MsgButtons::Ok);
    // The input stays, and no row is created again.
    QCOMPARE(form->textBox(2)->text(), QStringLiteral("Weg"));
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D05 where F1=5")).toInt(), 0);
}

// A scale's address field checks what is typed when it loses focus and refuses to save an address
// that is not valid.
void TestForm2::scaleAddressIsNormalised()
{
    m_db.data().execute(QStringLiteral("delete * from WAG"));
    m_db.data().execute(
        QStringLiteral("insert into WAG (F1, F2, F3, F4) values (1, 'Waage', 2, '10.0.0.1')"));
    auto form = open(QStringLiteral("WAG;1"), 0);
    QLineEdit* address = form->textBox(3);
    QCOMPARE(address->text(), QStringLiteral("10.0.0.1"));
    address->setFocus();
    // The new address has a part that is out of range.
    address->setText(QStringLiteral("192.168.300.01"));
    form->textBox(2)->setFocus();
    // what was typed stays, red, and is refused with the field named; "?" is never stored
    QCOMPARE(address->text(), QStringLiteral("192.168.300.01"));
    // A refused address stays as typed and turns red.
    QCOMPARE(address->palette().color(QPalette::Text), QColor(Qt::red));
    QVERIFY(!form->SaveData());
    QCOMPARE(m_messages.size(), 1);
    // The message is resource 4802 with the refused address filled in, and F4 keeps the old
    // address.
    QCOMPARE(m_messages.first().text, shell::GetResText(4802).arg(QStringLiteral("192.168.300.01")));
    QVERIFY(!m_messages.first().title.isEmpty());
    QCOMPARE(
        m_db.value(QStringLiteral("select F4 from WAG where F1=1")).toString(), QStringLiteral("10.0.0.1"));
    m_messages.clear();
    address->setFocus();
    // The new address has a part with leading zeros.
    address->setText(QStringLiteral("192.168.003.1"));
    form->textBox(2)->setFocus();
    // On leaving the box the leading zeros are removed, and the text turns black again.
    QCOMPARE(address->text(), QStringLiteral("192.168.3.1"));
    QCOMPARE(address->palette().color(QPalette::Text), QColor(Qt::black));
    // the installation check is not part of this build: the user is told, the address stays
    form->button(1)->click();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, shell::GetResText(4950));
    QCOMPARE(address->text(), QStringLiteral("192.168.3.1"));
    // The pick request built by the button is "key;name;number;address", with the number taken
    // from the front of the first list's current text.
    QCOMPARE(m_db.state().pickRequest,
        QStringLiteral("1;Waage;") + QString::number(qlonglong(NumericValue(form->list(1)->currentText())))
            + QStringLiteral(";192.168.3.1"));
}

// Each row gives a file's bytes and the resource message expected when it is chosen, or 0 when the
// logo is taken over.
void TestForm2::logoImport_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("message"); // 0 = taken over
    QTest::newRow("96 x 40") << editortest::MakeBitmap(96, 40, 1) << 0;
    QTest::newRow("24 bit") << editortest::MakeBitmap(96, 40, 24) << 2298;
    QTest::newRow("100 x 40") << editortest::MakeBitmap(100, 40, 1) << 1127;
    // The same 96 x 40 bitmap, built with the extra argument 7, must be refused with the same
    // message as a file that is not a bitmap.
    QTest::newRow("cut short") << editortest::MakeBitmap(96, 40, 1, 7) << 4987;
    QTest::newRow("no bitmap") << QByteArray("just some text, not a picture at all") << 4987;
}

// Writes the bytes to a temporary "Wappen.bmp", has the file chooser return it, and then clicks
// the import button of a D20 record.
void TestForm2::logoImport()
{
    QFETCH(QByteArray, file);
    QFETCH(int, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Wappen.bmp"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    // The stub returns the path only when the chooser's filter asks for *.bmp, and otherwise
    // returns an empty string.
    Form2::SetFileChooser([path](QWidget*, const QString&, const QString& filter) {
        return filter.contains(QLatin1String("*.bmp")) ? path : QString();
    });
    auto form = open(QStringLiteral("D20;12"), 0);
    // D20's toolbar keeps the search action visible.
    QVERIFY(form->toolbarAction(QStringLiteral("search"))->isVisible());
    // Button 1 starts the import through the stubbed chooser.
    form->button(1)->click();
    if (message == 0) {
        QVERIFY(m_messages.isEmpty());
        // An accepted file fills in its base name without the extension, its width and its height,
        // and sizes the picture to 96 x 40.
        QCOMPARE(form->textBox(3)->text(), QStringLiteral("Wappen"));
        QCOMPARE(form->textBox(4)->text(), QStringLiteral("96"));
        QCOMPARE(form->textBox(5)->text(), QStringLiteral("40"));
        QCOMPARE(form->picture(1)->size(), QSize(96, 40));
        QVERIFY(form->isChanged());
        // The file is copied under the program path into logo/ as soon as it is imported.
        QVERIFY(QFile::exists(m_db.programPath() + QStringLiteral("/logo/Wappen.bmp")));
        // the picture waits for the form's own save, together with the name typed after it
        QVERIFY(m_db.value(QStringLiteral("select f4 from D20 where F1=12")).isNull());
        // Adds " Wappen" at the end of the existing name, which afterwards reads "Logo 12 Wappen".
        QTest::keyClick(form->textBox(2), Qt::Key_End);
        QTest::keyClicks(form->textBox(2), QStringLiteral(" Wappen"));
        form->toolbarAction(QStringLiteral("save"))->trigger();
        QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages.first().text));
        // The save writes the bitmap's bytes, its width and its name together with the typed text.
        QCOMPARE(m_db.value(QStringLiteral("select f4 from D20 where F1=12")).toByteArray(), file);
        QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=12")).toInt(), 96);
        QCOMPARE(m_db.value(QStringLiteral("select f3 from D20 where F1=12")).toString(),
            QStringLiteral("Wappen"));
        QCOMPARE(m_db.value(QStringLiteral("select F2 from D20 where F1=12")).toString(),
            QStringLiteral("Logo 12 Wappen"));
    } else {
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.first().text, shell::GetResText(message));
        // A refused file gets one message titled with resource 1001, and the form stays open.
        QCOMPARE(m_messages.first().title, shell::GetResText(1001));
        QVERIFY(form->isVisible());
        QVERIFY(m_db.value(QStringLiteral("select f4 from D20 where F1=12")).isNull());
        // Nothing of the refused file is stored: f4 stays null and f5 reads 0.
        QCOMPARE(m_db.value(QStringLiteral("select f5 from D20 where F1=12")).toInt(), 0);
    }
}

// On a form too short for its fields, focusing a control scrolls it into view, and the scroll bar
// disappears once everything fits.
void TestForm2::scrollingFollowsTheFocus()
{
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Fünf')"));
    auto form = open(QStringLiteral("D05;5"), 0);
    // At 300 pixels high, the D05 fields no longer fit.
    form->resize(900, 300);
    QApplication::processEvents();
    QVERIFY(form->scrollBar()->isVisible());
    // The outer area is narrower than the form by 225 twips.
    QCOMPARE(form->outerArea()->width(), 900 - platform::TwipsToPixels(225));
    // Control 31 lies near the bottom, below the first screen.
    QWidget* last = form->control(31);
    last->setFocus();
    QApplication::processEvents();
    // The visible part runs from the scroll value down to that value plus the height of the outer
    // area. The control's bottom must lie within it.
    const int visibleBottom = form->scrollBar()->value() + form->outerArea()->height();
    QVERIFY(last->y() + last->height() <= visibleBottom);
    QVERIFY(form->scrollBar()->value() > 0);
    form->textBox(1)->setFocus();
    QApplication::processEvents();
    // Focusing the first box scrolls back to the top.
    QCOMPARE(form->scrollBar()->value(), 0);
    form->resize(900, 3000);
    // At 3000 pixels high every field fits, so no scroll bar is shown.
    QVERIFY(!form->scrollBar()->isVisible());
}

// Creates the application that the widget tests need and runs every slot of TestForm2.
QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
