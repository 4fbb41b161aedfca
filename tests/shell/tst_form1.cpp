/*
 * Drives the options dialog Form1 and the printer dialog frmSelPrt through their controls, found
 * by object name. It checks what lands in the workstation ini and in AppState.settings. init gives
 * each test new TestFolders and an AppState whose program path lies in those folders, with
 * computer name KASSE1. It also routes message boxes to a hook that records each one and answers
 * with the next queued entry of m_answers, or Ok when none is left. openForm calls ReadSettings
 * before building the form, so a test writes its ini first. Toolbar actions are clicked through
 * their buttons and text is typed by keys, so the dialogs react as they would to a user.
 */
#include "datastore/InstallationData.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/Form1.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/frmSelPrt.h"
#include "support/TestFolders.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace kavrel::shell;
using kavrel::testsupport::TestFolders;

class TestForm1 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestFolders> m_folders;
    std::unique_ptr<AppState> m_state;
    // Every message shown during the test, in order.
    QList<ShownMessage> m_shown;
    // Answers handed out front first; once the queue is empty, the hook answers Ok.
    QList<MsgAnswer> m_answers;

    // Writes the ini at the workstation path, creating its folder and replacing any earlier file.
    // A failed QVERIFY here returns from this helper only, and the test goes on.
    void writeIni(const QByteArray& content)
    {
        const QString path = WorkstationIni(*m_state);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // A missing or unreadable file reads as empty, so before-and-after comparisons also work when
    // no ini exists.
    QByteArray readIni() const
    {
        QFile file(WorkstationIni(*m_state));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // ReadSettings runs before Form1 is built, so the form starts from the ini the test wrote. A
    // window that does not become active only gives a warning.
    std::unique_ptr<Form1> openForm()
    {
        ReadSettings(*m_state);
        auto form = std::make_unique<Form1>(*m_state);
        form->show();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get())) {
            qWarning("options window not active");
        }
        return form;
    }

    // A missing control ends the whole test run through qFatal, not just the current test.
    template <typename T> static T* child(QWidget* form, const char* name)
    {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        if (!widget) {
            qFatal("no control %s", name);
        }
        return widget;
    }

    // Clicks the tool button that shows the action, as a user would. If the action is disabled,
    // the QVERIFY fails and the click is skipped.
    static void clickToolbar(QWidget* form, const char* key)
    {
        auto* toolbar = child<QToolBar>(form, "Toolbar1");
        auto* action = child<QAction>(form, key);
        QVERIFY(action->isEnabled());
        QTest::mouseClick(toolbar->widgetForAction(action), Qt::LeftButton);
    }

    // Select all, delete, then type: the text is replaced through key events, which the form's
    // change tracking sees, as exitAsksAndInsistsOnIp checks with isChanged.
    static void typeInto(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

private slots:
    void init()
    {
        m_folders = std::make_unique<TestFolders>();
        m_state = std::make_unique<AppState>();
        m_state->makeCurrent();
        m_state->programPath = m_folders->programPath();
        m_state->computerName = QStringLiteral("KASSE1");
        m_shown.clear();
        m_answers.clear();
        SetMsgHook([this](const ShownMessage& message) {
            m_shown.append(message);
            // Answers are taken in order, one per message; with m_answers empty, every message
            // gets Ok.
            return m_answers.isEmpty() ? MsgAnswer::Ok : m_answers.takeFirst();
        });
    }

    void cleanup()
    {
        // The hook is cleared before the state and folders go, so no message reaches a test state
        // that is being destroyed.
        SetMsgHook({});
        m_state.reset();
        m_folders.reset();
    }

    void firstStartLoad()
    {
        // No ini is written, so the form shows first-start defaults.
        auto form = openForm();
        QCOMPARE(form->windowTitle(), GetResText(1506));
        auto* language = child<QComboBox>(form.get(), "Combo1");
        QCOMPARE(language->count(), 2);
        // The first entry is numbered 1 and named by built-in text 11.
        QCOMPARE(language->itemText(0), QStringLiteral(" 1 - ") + BuiltInText(11));
        QCOMPARE(language->itemText(0), QStringLiteral(" 1 - Deutsch"));
        QCOMPARE(language->currentIndex(), 0);
        QCOMPARE(child<QLineEdit>(form.get(), "Text1_1")->text(), m_folders->programPath());
        // The Scalecom field defaults to programPath/Scalecom, and that value is stored in
        // settings at once, though the field itself stays hidden.
        QCOMPARE(child<QLineEdit>(form.get(), "Text1_2")->text(),
            m_folders->programPath() + QStringLiteral("/Scalecom"));
        QCOMPARE(m_state->settings.scalecomPath, m_folders->programPath() + QStringLiteral("/Scalecom"));
        auto* options = child<QListWidget>(form.get(), "List1");
        // There are 16 options in a fixed order, and row i stands for flag bit i, as optionBits
        // checks.
        QCOMPARE(options->count(), 16);
        QCOMPARE(options->item(4)->text(), GetResText(4810));
        // entries without an effect keep their place but are not offered
        QVERIFY(options->item(1)->isHidden());
        QVERIFY(!options->item(6)->isHidden());
        QCOMPARE(options->currentRow(), 0);
        auto* port = child<QComboBox>(form.get(), "Combo2");
        // There is a single port entry, resource text 1535, with stdPort 3 as the default.
        QCOMPARE(port->count(), 1);
        QCOMPARE(port->currentText(), GetResText(1535));
        QCOMPARE(m_state->settings.stdPort, 3);
        QVERIFY(!child<QLineEdit>(form.get(), "Text1_2")->isVisible());
        QVERIFY(!child<QLineEdit>(form.get(), "Text1_5")->isVisible());
        QVERIFY(child<QLineEdit>(form.get(), "Text1_6")->isVisible());
        QVERIFY(!child<QAction>(form.get(), "search")->isEnabled());
        // Loading does not count as a change, and formLoading is back to false once the form is
        // shown.
        QVERIFY(!form->isChanged());
        QVERIFY(!m_state->formLoading);
        // no caption is cut: the labels and every option fit their boxes
        for (QLabel* label : form->findChildren<QLabel*>()) {
            if (label->objectName().startsWith(QLatin1String("Label1_")) && label->isVisible()) {
                QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                    qPrintable(label->text()));
            }
        }
        for (int i = 0; i < options->count(); ++i) {
            if (!options->item(i)->isHidden()) {
                // sizeHintForColumn(0) is the widest entry in the list, so one comparison covers
                // every visible entry.
                QVERIFY2(options->viewport()->width() >= options->sizeHintForColumn(0),
                    qPrintable(options->item(i)->text()));
            }
        }
    }

    void languageChangeAndExitSavesNothing()
    {
        // Language 1 and a data path make the form open as an existing installation.
        writeIni("[General]\nLanguage= 1\n[Database]\nDatapath=/srv/kavrel/\n");
        const QByteArray before = readIni();
        auto form = openForm();
        auto* language = child<QComboBox>(form.get(), "Combo1");
        language->setFocus();
        // Key Down selects language 2, yet the form does not count that as a change.
        QTest::keyClick(language, Qt::Key_Down);
        QCOMPARE(language->currentIndex(), 1);
        QVERIFY(!form->isChanged());
        // Exit without a change closes the form without asking and leaves the ini byte for byte as
        // before.
        clickToolbar(form.get(), "exit");
        QVERIFY(m_shown.isEmpty());
        QCOMPARE(readIni(), before);
        QVERIFY(!form->isVisible());
    }

    void languageChangeAndSaveStores()
    {
        writeIni("[General]\nLanguage= 1\n[Database]\nDatapath=/srv/kavrel/\n");
        auto form = openForm();
        QSignalSpy end(form.get(), &Form1::programEndRequested);
        auto* language = child<QComboBox>(form.get(), "Combo1");
        language->setFocus();
        QTest::keyClick(language, Qt::Key_Down);
        // Save writes the language in the ini's number format, with a blank before the digit, and
        // keeps Datapath. It closes without ending the program, since this is not a first start.
        clickToolbar(form.get(), "save");
        QVERIFY(readIni().contains("Language= 2\n"));
        QCOMPARE(m_state->settings.language, 2);
        QVERIFY(readIni().contains("Datapath=/srv/kavrel/\n"));
        QVERIFY(!form->isVisible());
        QCOMPARE(end.count(), 0);
        QVERIFY(m_shown.isEmpty());
    }

    void firstSetupSaveEndsProgram_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // Stored paths end in exactly one slash: several trailing slashes collapse to one, blanks
        // around the text are dropped, and trailing backslashes become a single slash.
        QTest::newRow("plain") << "/srv/kavrel"
                               << "/srv/kavrel/";
        QTest::newRow("several trailing separators") << "/srv/kavrel///"
                                                     << "/srv/kavrel/";
        QTest::newRow("backslashes and blanks") << "  /srv/kavrel\\\\  "
                                                << "/srv/kavrel/";
    }

    void firstSetupSaveEndsProgram()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // On a first start, save ends the program: programEndRequested fires once, and the default
        // language 1 is written with the path.
        m_state->firstSetup = true;
        auto form = openForm();
        // dataPathValid starts false and becomes true only after the save.
        QVERIFY(!m_state->settings.dataPathValid);
        QSignalSpy end(form.get(), &Form1::programEndRequested);
        typeInto(child<QLineEdit>(form.get(), "Text1_1"), typed);
        clickToolbar(form.get(), "save");
        QCOMPARE(end.count(), 1);
        QVERIFY(readIni().contains("Datapath=" + stored.toUtf8() + "\n"));
        QVERIFY(readIni().contains("Language= 1\n"));
        QCOMPARE(m_state->settings.dataPath, stored);
        QVERIFY(m_state->settings.dataPathValid);
    }

    void saveWithUnusableFolderKeepsDialog()
    {
        auto form = openForm();
        QSignalSpy end(form.get(), &Form1::programEndRequested);
        auto* folder = child<QLineEdit>(form.get(), "Text1_1");
        // "?/srv" is not usable as a folder. Focus is moved to Combo1 first, so the later focus
        // check proves the form put it back on the folder field.
        typeInto(folder, QStringLiteral("?/srv"));
        child<QComboBox>(form.get(), "Combo1")->setFocus();
        clickToolbar(form.get(), "save");
        // The dialog stays open, the path stays invalid, and the program is not ended.
        QVERIFY(form->isVisible());
        QVERIFY(!m_state->settings.dataPathValid);
        QCOMPARE(QApplication::focusWidget(), folder);
        QCOMPARE(end.count(), 0);
    }

    void exitAsksAndInsistsOnIp()
    {
        writeIni("[General]\nLanguage= 1\n[Database]\nDatapath=/srv/kavrel/\n");
        const QByteArray before = readIni();
        auto form = openForm();
        typeInto(child<QLineEdit>(form.get(), "Text1_1"), QStringLiteral("/srv/other"));
        // Typing a new path marks the form as changed, so exit asks first.
        QVERIFY(form->isChanged());

        // Yes answers the warning 1004, then Ok answers a second message, 1536.
        m_answers = { MsgAnswer::Yes, MsgAnswer::Ok };
        clickToolbar(form.get(), "exit");
        QCOMPARE(m_shown.size(), 2);
        QCOMPARE(m_shown[0].text, GetResText(1004));
        QCOMPARE(m_shown[0].title, GetResText(1001));
        QCOMPARE(m_shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(m_shown[0].icon, MsgIcon::Warning);
        // The save stops at the empty IP field: focus goes to Text1_6, the dialog stays open and
        // the ini is untouched.
        QCOMPARE(m_shown[1].text, GetResText(1536));
        QCOMPARE(m_shown[1].title, GetResText(1002));
        QVERIFY(form->isVisible());
        auto* ip = child<QLineEdit>(form.get(), "Text1_6");
        QCOMPARE(QApplication::focusWidget(), ip);
        QCOMPARE(readIni(), before);

        // The blanks around the address are dropped when it is stored.
        QTest::keyClicks(ip, QStringLiteral(" 192.168.1.20 "));
        m_shown.clear();
        m_answers = { MsgAnswer::Yes };
        clickToolbar(form.get(), "exit");
        // With an IP given, the question is the only message. The save writes the IP, the new path
        // with a trailing slash and the default StdPort.
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(!form->isVisible());
        const QByteArray ini = readIni();
        QVERIFY(ini.contains("IP=192.168.1.20\n"));
        QVERIFY(ini.contains("Datapath=/srv/other/\n"));
        QVERIFY(ini.contains("StdPort= 3\n"));
    }

    void exitAnsweredNoSavesNothing()
    {
        writeIni("[General]\nIP=10.0.0.1\n[Database]\nDatapath=/srv/kavrel/\n");
        const QByteArray before = readIni();
        auto form = openForm();
        typeInto(child<QLineEdit>(form.get(), "Text1_6"), QStringLiteral("10.0.0.2"));
        // No to the question closes the form and leaves the ini as it was.
        m_answers = { MsgAnswer::No };
        clickToolbar(form.get(), "exit");
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(!form->isVisible());
        QCOMPARE(readIni(), before);
    }

    void optionBits_data()
    {
        QTest::addColumn<qint64>("flags");
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<QByteArray>("stored");
        // 132 = 4 + 128, which is bits 2 and 7. 65536 is bit 16, past the 16 rows, and is dropped
        // on save. 65536 + 16 + 32 keeps only bits 4 and 5, so 48 is stored. 32768 is bit 15, the
        // last row.
        QTest::newRow("132 keeps both bits")
            << qint64(132) << QList<int> { 2, 7 } << QByteArray("Flags= 132\n");
        QTest::newRow("65536 is cleared") << qint64(65536) << QList<int> {} << QByteArray("Flags= 0\n");
        QTest::newRow("high bit with listed bits")
            << qint64(65536 + 16 + 32) << QList<int> { 4, 5 } << QByteArray("Flags= 48\n");
        QTest::newRow("top listed bit") << qint64(32768) << QList<int> { 15 } << QByteArray("Flags= 32768\n");
    }

    void optionBits()
    {
        QFETCH(qint64, flags);
        QFETCH(QList<int>, ticked);
        QFETCH(QByteArray, stored);
        writeIni("[General]\nFlags= " + QByteArray::number(flags) + "\n[Database]\nDatapath=/srv/kavrel/\n");
        auto form = openForm();
        auto* options = child<QListWidget>(form.get(), "List1");
        for (int i = 0; i < options->count(); ++i) {
            // Row i is ticked exactly when bit i of the stored flags is set.
            QCOMPARE(options->item(i)->checkState() == Qt::Checked, ticked.contains(i));
        }
        if (HasFlag(132)) {
            // The texts show their numbers while bits 4 and 128 are set.
            QVERIFY(options->item(0)->text().startsWith(QStringLiteral("[1510] ")));
        }
        clickToolbar(form.get(), "save");
        // Saving writes back only the bits the rows show.
        QVERIFY2(readIni().contains(stored), readIni().constData());
    }

    void tickingAnOptionIsSaved()
    {
        writeIni("[Database]\nDatapath=/srv/kavrel/\n");
        auto form = openForm();
        auto* options = child<QListWidget>(form.get(), "List1");
        options->setFocus();
        options->setCurrentRow(4);
        // Space ticks row 4, and save writes bit 4 as Flags= 16. HasFlag sees it at once, so the
        // settings in memory are updated too.
        QTest::keyClick(options, Qt::Key_Space);
        QCOMPARE(options->item(4)->checkState(), Qt::Checked);
        clickToolbar(form.get(), "save");
        QVERIFY(readIni().contains("Flags= 16\n"));
        QVERIFY(HasFlag(16));
    }

    void enterMovesFocus()
    {
        auto form = openForm();
        auto* folder = child<QLineEdit>(form.get(), "Text1_1");
        folder->setFocus();
        QCOMPARE(QApplication::focusWidget(), folder);
        // Return moves focus to the next visible control and leaves the text unchanged.
        QTest::keyClick(folder, Qt::Key_Return);
        // The hidden Scalecom field is skipped.
        QCOMPARE(QApplication::focusWidget(), child<QListWidget>(form.get(), "List1"));
        QCOMPARE(folder->text(), m_folders->programPath());
    }

    void focusColourAndSearchButton()
    {
        // bgColor=0 comes from the ini, and the focused field is then drawn with the background
        // 243, 247, 138.
        writeIni("[General]\nbgColor=0\n");
        auto form = openForm();
        auto* folder = child<QLineEdit>(form.get(), "Text1_1");
        auto* search = child<QAction>(form.get(), "search");
        const QColor normal = folder->palette().color(QPalette::Base);
        child<QComboBox>(form.get(), "Combo1")->setFocus();
        // search is enabled only while the folder field has focus, and the focused field's text is
        // all selected. Losing focus restores the normal background.
        QVERIFY(!search->isEnabled());
        folder->setFocus();
        QVERIFY(search->isEnabled());
        QCOMPARE(folder->palette().color(QPalette::Base), QColor(243, 247, 138));
        QCOMPARE(folder->selectedText(), folder->text());
        child<QListWidget>(form.get(), "List1")->setFocus();
        QVERIFY(!search->isEnabled());
        QCOMPARE(folder->palette().color(QPalette::Base), normal);
    }

    void searchReplacesFolder()
    {
        auto form = openForm();
        QString askedTitle;
        QString answer = QStringLiteral("/media/share/kavrel");
        // The folder dialog is replaced by a lambda that records the title it is asked with and
        // returns answer.
        form->setFolderBrowser([&](QWidget*, const QString& title) {
            askedTitle = title;
            return answer;
        });
        auto* folder = child<QLineEdit>(form.get(), "Text1_1");
        folder->setFocus();
        clickToolbar(form.get(), "search");
        QCOMPARE(askedTitle, GetResText(1501));
        // The picked folder replaces the text and marks the form as changed.
        QCOMPARE(folder->text(), QStringLiteral("/media/share/kavrel"));
        QVERIFY(form->isChanged());

        answer.clear(); // cancelled
        clickToolbar(form.get(), "search");
        QCOMPARE(folder->text(), QStringLiteral("/media/share/kavrel"));
    }

    void scalecomFieldTakesDigitsOnly()
    {
        auto form = openForm();
        auto* scalecom = child<QLineEdit>(form.get(), "Text1_2");
        scalecom->setText(QString());
        // Only the digits of "a1/b2" are taken, giving "12", and Backspace still deletes.
        QTest::keyClicks(scalecom, QStringLiteral("a1/b2"));
        QCOMPARE(scalecom->text(), QStringLiteral("12"));
        QTest::keyClick(scalecom, Qt::Key_Backspace);
        QCOMPARE(scalecom->text(), QStringLiteral("1"));
    }

    void printerChoice_data()
    {
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<int>("pick");
        QTest::addColumn<bool>("clearField");
        QTest::addColumn<QByteArray>("stored");
        // stored is the end of the ini after OK. It holds the picked printer, or "?" for an empty
        // field, or Office from the ini when nothing is picked.
        QTest::newRow("pick second") << QStringList { QStringLiteral("Laser A"), QStringLiteral("Label B") }
                                     << 1 << false << QByteArray("Standard=Label B\n");
        QTest::newRow("no printers, empty field")
            << QStringList {} << -1 << true << QByteArray("Standard=?\n");
        QTest::newRow("keep current")
            << QStringList { QStringLiteral("Laser A") } << -1 << false << QByteArray("Standard=Office\n");
    }

    void printerChoice()
    {
        QFETCH(QStringList, printers);
        QFETCH(int, pick);
        QFETCH(bool, clearField);
        QFETCH(QByteArray, stored);
        writeIni("[Printer]\nStandard=Office\n");
        ReadSettings(*m_state);
        // The list gets the printers passed in, not the system's, and the field starts with the
        // stored standard printer.
        frmSelPrt dialog(*m_state, nullptr, printers);
        QCOMPARE(dialog.windowTitle(), GetResText(1131));
        auto* list = child<QListWidget>(&dialog, "List1");
        auto* field = child<QLineEdit>(&dialog, "Text1");
        QCOMPARE(list->count(), printers.size());
        QCOMPARE(field->text(), QStringLiteral("Office"));
        dialog.show();
        if (pick >= 0) {
            list->setCurrentRow(pick);
            // Command3 copies the selected printer into the field.
            QTest::mouseClick(child<QPushButton>(&dialog, "Command3"), Qt::LeftButton);
            QCOMPARE(field->text(), printers.at(pick));
        } else {
            // "Allgemein" without a selection leaves the field alone.
            QTest::mouseClick(child<QPushButton>(&dialog, "Command3"), Qt::LeftButton);
            QCOMPARE(field->text(), QStringLiteral("Office"));
        }
        if (clearField) {
            field->clear();
        }
        // Command1 accepts and writes the field to the ini, whose last line must be the expected
        // one.
        QTest::mouseClick(child<QPushButton>(&dialog, "Command1"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(readIni().endsWith(stored), readIni().constData());
    }

    void printerChoiceCancelWritesNothing()
    {
        // "?" stands for no printer: it shows as empty and is kept when the dialog is cancelled.
        writeIni("[Printer]\nStandard=?\n");
        ReadSettings(*m_state);
        frmSelPrt dialog(*m_state, nullptr, { QStringLiteral("Laser A") });
        auto* field = child<QLineEdit>(&dialog, "Text1");
        QCOMPARE(field->text(), QString()); // "?" shows as empty
        dialog.show();
        child<QListWidget>(&dialog, "List1")->setCurrentRow(0);
        QTest::mouseClick(child<QPushButton>(&dialog, "Command3"), Qt::LeftButton);
        // Command2 rejects even after a printer was copied into the field, so the ini and settings
        // keep "?".
        QTest::mouseClick(child<QPushButton>(&dialog, "Command2"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(readIni(), QByteArray("[Printer]\nStandard=?\n"));
        QCOMPARE(m_state->settings.standardPrinter, QStringLiteral("?"));
    }

    void installedPrintersMayBeEmpty()
    {
        // No printer on the test machine: the dialog still opens with an empty list.
        const QStringList printers = frmSelPrt::installedPrinters();
        frmSelPrt dialog(*m_state, nullptr, printers);
        QCOMPARE(child<QListWidget>(&dialog, "List1")->count(), printers.size());
    }

    // Returns "<missing>" for a file that cannot be read.
    static QByteArray fileContent(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // A first start is one click from the sample data; later the button is gone.
    void demoButtonOnlyOnFirstStart_data()
    {
        QTest::addColumn<bool>("firstSetup");
        QTest::newRow("first start") << true;
        QTest::newRow("from the menu") << false;
    }

    void demoButtonOnlyOnFirstStart()
    {
        QFETCH(bool, firstSetup);
        m_state->firstSetup = firstSetup;
        auto form = openForm();
        auto* demo = child<QAction>(form.get(), "demo");
        // The demo action is shown only on a first start, labelled with resource text 4891.
        QCOMPARE(demo->isVisible(), firstSetup);
        QCOMPARE(demo->text(), GetResText(4891));
    }

    void firstStartDemoLaysOutSampleData()
    {
        m_state->firstSetup = true;
        auto form = openForm();
        QSignalSpy end(form.get(), &Form1::programEndRequested);
        const QString folder = m_folders->root() + QStringLiteral("/fresh");
        // The folder is typed with a trailing slash and does not exist yet.
        typeInto(child<QLineEdit>(form.get(), "Text1_1"), folder + QStringLiteral("/"));
        // demo lays out the sample data and then ends the program once.
        clickToolbar(form.get(), "demo");
        QCOMPARE(end.count(), 1);
        const QDir shipped(kavrel::datastore::ShippedFolder());
        // The two demo databases are copied byte for byte, and kavrsys.db is created with content.
        // Datapath gets the folder with one trailing slash.
        QCOMPARE(fileContent(folder + QStringLiteral("/kavrdat.db")),
            fileContent(shipped.filePath(QStringLiteral("kavrdat-demo.db"))));
        QCOMPARE(fileContent(folder + QStringLiteral("/kavrums.db")),
            fileContent(shipped.filePath(QStringLiteral("kavrums-demo.db"))));
        QVERIFY(QFileInfo(folder + QStringLiteral("/kavrsys.db")).size() > 0);
        QVERIFY(readIni().contains("Datapath=" + folder.toUtf8() + "/\n"));
        QCOMPARE(m_shown.size(), 1);
        // One message is shown, text 4895 with the folder filled in, without the trailing slash.
        QCOMPARE(m_shown.first().text, GetResText(4895).arg(folder));
    }

    // Saving a first start on a folder without databases offers empty master data;
    // a folder that has them is taken as it is.
    void firstStartSaveOffersEmptyData_data()
    {
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("laidOut");
        QTest::newRow("yes") << false << int(MsgAnswer::Yes) << true;
        QTest::newRow("no") << false << int(MsgAnswer::No) << false;
        QTest::newRow("folder with data") << true << int(MsgAnswer::Yes) << false;
    }

    void firstStartSaveOffersEmptyData()
    {
        QFETCH(bool, hasData);
        QFETCH(int, answer);
        QFETCH(bool, laidOut);
        const QString folder = m_folders->root() + QStringLiteral("/shop");
        QVERIFY(QDir().mkpath(folder));
        if (hasData) {
            // A kavrsys.db with known content marks the folder as holding data.
            QFile marker(folder + QStringLiteral("/kavrsys.db"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write("existing");
        }
        m_state->firstSetup = true;
        // The queued answer goes to the first message, the offer 4893.
        m_answers << MsgAnswer(answer);
        auto form = openForm();
        QSignalSpy end(form.get(), &Form1::programEndRequested);
        typeInto(child<QLineEdit>(form.get(), "Text1_1"), folder);
        clickToolbar(form.get(), "save");
        QCOMPARE(end.count(), 1);
        QVERIFY(readIni().contains("Datapath=" + folder.toUtf8() + "/\n"));
        const QDir shipped(kavrel::datastore::ShippedFolder());
        // Yes lays out the shipped kavrdat.db and confirms with 4895. No shows only the offer and
        // writes no data. A folder that already has data gets no question at all.
        if (laidOut) {
            QCOMPARE(m_shown.size(), 2);
            QCOMPARE(m_shown.at(0).text, GetResText(4893).arg(folder));
            QVERIFY(m_shown.at(0).buttons == MsgButtons::YesNo);
            QCOMPARE(m_shown.at(1).text, GetResText(4895).arg(folder));
            QCOMPARE(fileContent(folder + QStringLiteral("/kavrdat.db")),
                fileContent(shipped.filePath(QStringLiteral("kavrdat.db"))));
        } else {
            QCOMPARE(m_shown.size(), hasData ? 0 : 1);
            QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/kavrdat.db")));
        }
        // An existing kavrsys.db is never overwritten; in the other cases the file holds something
        // other than this marker.
        QCOMPARE(fileContent(folder + QStringLiteral("/kavrsys.db")) == "existing", hasData);
    }

    // An incomplete installation: the message names the problem, the dialog stays.
    void firstStartDemoWithoutShippedData()
    {
        const QString empty = m_folders->root() + QStringLiteral("/no-install");
        QVERIFY(QDir().mkpath(empty));
        // KAVREL_INSTALL_DATA points at an empty folder, so no shipped data is found.
        qputenv("KAVREL_INSTALL_DATA", empty.toUtf8());
        m_state->firstSetup = true;
        auto form = openForm();
        QSignalSpy end(form.get(), &Form1::programEndRequested);
        const QString folder = m_folders->root() + QStringLiteral("/fresh");
        typeInto(child<QLineEdit>(form.get(), "Text1_1"), folder);
        clickToolbar(form.get(), "demo");
        // Unset right after the click, before any check could return early and leave it set for
        // later tests.
        qunsetenv("KAVREL_INSTALL_DATA");
        QCOMPARE(end.count(), 0);
        QVERIFY(form->isVisible());
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().title, GetResText(1002));
        // Only the text before the first '%' placeholder is compared, since the rest is filled in
        // at run time; the folder name must appear in it.
        QVERIFY(m_shown.first().text.startsWith(GetResText(4894).section(QLatin1Char('%'), 0, 0)));
        QVERIFY(m_shown.first().text.contains(QStringLiteral("no-install")));
        // Nothing is laid out and no data path is saved.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/kavrsys.db")));
        QVERIFY(!readIni().contains("Datapath"));
    }
};

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
