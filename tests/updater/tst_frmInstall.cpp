/*
 * Qt Test cases for the install window frmInstall and the command-list editor frmEdit, run against
 * a temporary installation that UpdateFixture writes to disk. Each test writes a command list
 * through prepare, builds the window from fx.options() and calls start(). It then checks the log
 * widget Text1, the label Label1, closeDelay() and the files in the app directory. The finished
 * signal is expected to have fired by the time start() returns. Modal dialogs that block the test
 * inside start() or inside a click are driven by whenModal, which polls for them from the nested
 * event loop.
 */
#include "UpdateFixture.h"

#include "updater/CommandFile.h"
#include "updater/SystemInfo.h"
#include "updater/gui/frmEdit.h"
#include "updater/gui/frmInstall.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kavrel::updater;
using kavrel::updater::test::UpdateFixture;

// Lets QSignalSpy store the Outcome argument of finished and lets value<Outcome>() read it back;
// initTestCase registers the type at run time.
Q_DECLARE_METATYPE(kavrel::updater::UpdateRun::Outcome)

namespace {

// Returns false at the first fixture step that fails, because && stops there. The list has a
// [COMMON] section and an [EXEC] section; with count 2 the line reads Execute=2, even if exec
// holds a different number of entries.
bool prepare(const UpdateFixture& fx, const QByteArray& exec, int count)
{
    return fx.isValid() && fx.writeInstallation() && fx.writeRegistry(fx.path(QStringLiteral("Kavrel App")))
        && fx.writeList("[COMMON]\nAppName=kavrel\nAppPath=/opt/kavrel\nExecute=" + QByteArray::number(count)
            + "\n[EXEC]\n" + exec);
}

QString logOf(frmInstall& window)
{
    return window.findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText();
}

void clickLog(frmInstall& window)
{
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    // A plain left click at (10, 10) inside the log's viewport, which is what closes the window in
    // several tests.
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
}

/// Runs `act` on the modal window of type T as soon as it is open.
template <typename T> void whenModal(QObject* context, std::function<void(T*)> act)
{
    // Parented to context, so the timer is deleted with it even if the modal never opens.
    auto* timer = new QTimer(context);
    timer->setInterval(10);
    // Polling every 10 ms, rather than one single shot, also catches a modal that opens later. The
    // timeouts are delivered by the modal's own nested event loop.
    QObject::connect(timer, &QTimer::timeout, context, [timer, act] {
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped and scheduled for deletion before act, so act runs once even though act
            // usually closes the modal.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

} // namespace

class TestFrmInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<UpdateRun::Outcome>(); }
    void cleanRunShowsLogAndCloses();
    void failedRunStaysOpen();
    void missingListIsNamedAndTheWindowCloses();
    void clickDuringRunStopsBeforeNextCommand();
    void editModeSavesRenumbered();
    void editorRefusesOverlongCommand();
};

// A successful run: a file copy, then /bin/true. The window has no minimise or maximise buttons,
// reports Finished, and mirrors the run's log. It schedules its own close after 3000 ms.
void TestFrmInstall::cleanRunShowsLogAndCloses()
{
    UpdateFixture fx;
    QVERIFY(prepare(fx, "1=$FILECOPY|%INSTDIR%kavrel|%APPDIR%kavrel\n2=/bin/true\n", 2));
    frmInstall window(fx.options());
    QCOMPARE(window.windowTitle(), QStringLiteral("Update ausführen"));
    QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy finished(&window, &frmInstall::finished);
    window.start();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<UpdateRun::Outcome>(), UpdateRun::Outcome::Finished);

    // The widget text lacks the final newline that logText() ends with, so one is appended before
    // comparing.
    QCOMPARE(logOf(window) + QLatin1Char('\n'), window.updateRun().logText());
    QVERIFY(logOf(window).contains(QStringLiteral("Befehle: 2")));
    const QString label = window.findChild<QLabel*>(QStringLiteral("Label1"))->text();
    // The label holds the OS family, then the last command run, then its process number.
    QVERIFY2(label.startsWith(SystemInfo::osFamily() + QStringLiteral("\n/bin/true\nProzessnummer: ")),
        qPrintable(label));
    // The copy overwrote the app's file; the clickDuringRun test shows the untouched content, "old
    // program".
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("new program"));
    QCOMPARE(window.closeDelay(), 3000);

    // A click into the log ends the program at once.
    clickLog(window);
    QVERIFY(!window.isVisible());
}

// A $RUN whose program does not exist. closeDelay() is -1 and the window stays visible, so it does
// not close itself. The error names the full path, and the process number shown is 0.
void TestFrmInstall::failedRunStaysOpen()
{
    UpdateFixture fx;
    QVERIFY(prepare(fx, "1=$RUN|%INSTDIR%missing-setup /s\n", 1));
    frmInstall window(fx.options());
    window.show();
    window.start();
    QCOMPARE(window.closeDelay(), -1);
    QVERIFY(window.isVisible());
    QVERIFY(logOf(window).contains(QStringLiteral("Fehler: Programm nicht gefunden: ") + fx.instDir()
        + QStringLiteral("missing-setup")));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("Label1"))
                ->text()
                .endsWith(QStringLiteral("Prozessnummer: 0")));
    clickLog(window);
    QVERIFY(!window.isVisible());
}

// With no command file, the outcome is CommandFileMissing and the log names the file in native
// separators. The window stays open until its close button is clicked.
void TestFrmInstall::missingListIsNamedAndTheWindowCloses()
{
    UpdateFixture fx;
    QVERIFY(fx.isValid());
    QVERIFY(!QFile::exists(fx.options().commandFile));
    frmInstall window(fx.options());
    window.show();
    QSignalSpy finished(&window, &frmInstall::finished);
    window.start();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<UpdateRun::Outcome>(), UpdateRun::Outcome::CommandFileMissing);
    const QString log = logOf(window);
    QVERIFY2(log.contains(QDir::toNativeSeparators(fx.options().commandFile)), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1Char('?')), qPrintable(log)); // no header of unknown values
    QVERIFY(window.isVisible());
    QVERIFY(window.closeButton()->isVisible());
    QTest::mouseClick(window.closeButton(), Qt::LeftButton);
    QVERIFY(!window.isVisible());
}

// The zero-delay timer fires once start() spins the event loop during the first command. That
// click must not close the window at once. After start() returns, the window is hidden with
// closeDelay 0, the file copy never ran, and the log was also written to wexlanlog.txt in the app
// directory.
void TestFrmInstall::clickDuringRunStopsBeforeNextCommand()
{
    UpdateFixture fx;
    QVERIFY(prepare(
        fx, "1=$RUN|%INSTDIR%setup.sh %APPDIR%ran.txt\n2=$FILECOPY|%INSTDIR%kavrel|%APPDIR%kavrel\n", 2));
    frmInstall window(fx.options());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The click arrives while the run is under way.
    QTimer::singleShot(0, &window, [&window] {
        // A failing QVERIFY here only returns from the lambda, but the failure is still recorded
        // for the test.
        QVERIFY(window.updateRun().isRunning());
        clickLog(window);
        QVERIFY(window.isVisible());
    });
    window.start();

    QVERIFY(!window.isVisible());
    QCOMPARE(window.closeDelay(), 0);
    QVERIFY(logOf(window).endsWith(
        QStringLiteral("Abgebrochen durch den Benutzer, weitere Befehle werden nicht ausgeführt.")));
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("old program"));
    QCOMPARE(QString::fromUtf8(UpdateFixture::read(fx.appDir() + QStringLiteral("wexlanlog.txt"))),
        window.updateRun().logText());
}

// The second constructor argument opens frmEdit modally inside start(), before any command runs.
// The editor shows AppName in Text1, Execute in Text2 and 20 rows in List1. Rows 1, 4 and 7 are
// filled and row 2 is cleared. Saving closes up the gaps: three commands numbered 1 to 3,
// Execute=3, and rows 4 and 7 empty.
void TestFrmInstall::editModeSavesRenumbered()
{
    UpdateFixture fx;
    QVERIFY(prepare(fx, "1=first\n2=second\n", 2));
    frmInstall window(fx.options(), true);
    window.show();

    QString shownApp;
    QString shownCount;
    QString shownRow2;
    whenModal<frmEdit>(&window, [&](frmEdit* editor) {
        QCOMPARE(editor->windowTitle(), QStringLiteral("Befehlsdatei editieren"));
        shownApp = editor->findChild<QLineEdit*>(QStringLiteral("Text1"))->text();
        shownCount = editor->findChild<QLineEdit*>(QStringLiteral("Text2"))->text();
        auto* list = editor->findChild<QTableWidget*>(QStringLiteral("List1"));
        QCOMPARE(list->rowCount(), 20);
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Befehl"));
        shownRow2 = list->item(1, 0)->text();
        editor->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("kavrel.bin"));
        list->item(0, 0)->setText(QStringLiteral("$RUN|%INSTDIR%setup.sh"));
        list->item(1, 0)->setText(QString());
        list->item(3, 0)->setText(QStringLiteral("$FILECOPY|%INSTDIR%a|%APPDIR%a"));
        list->item(6, 0)->setText(QStringLiteral("/bin/true"));
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    });
    window.start();

    QCOMPARE(shownApp, QStringLiteral("kavrel"));
    QCOMPARE(shownCount, QStringLiteral("2"));
    QCOMPARE(shownRow2, QStringLiteral("second"));
    QVERIFY(!window.isVisible());
    // Only the opening lines are logged; nothing ran.
    QCOMPARE(logOf(window).split(QLatin1Char('\n')).size(), 4);
    QCOMPARE(UpdateFixture::read(fx.appDir() + QStringLiteral("kavrel")), QByteArray("old program"));

    const CommandFile saved(fx.commandFile());
    QCOMPARE(saved.appName(), QStringLiteral("kavrel.bin"));
    QCOMPARE(saved.executeCount(), 3);
    QCOMPARE(saved.command(1), QStringLiteral("$RUN|%INSTDIR%setup.sh"));
    QCOMPARE(saved.command(2), QStringLiteral("$FILECOPY|%INSTDIR%a|%APPDIR%a"));
    QCOMPARE(saved.command(3), QStringLiteral("/bin/true"));
    QCOMPARE(saved.command(4), QString());
    QCOMPARE(saved.command(7), QString());
}

// The editor on its own, in German. A 100-character command in row 3 is refused by the
// 99-character limit. The box is answered, row 3 (index 2) becomes current, and the editor stays
// open.
void TestFrmInstall::editorRefusesOverlongCommand()
{
    UpdateFixture fx;
    QVERIFY(prepare(fx, "1=keep me\n", 1));
    CommandFile commands(fx.commandFile());
    frmEdit editor(commands, Language::German);
    editor.show();
    auto* list = editor.findChild<QTableWidget*>(QStringLiteral("List1"));
    list->item(2, 0)->setText(QString(100, QLatin1Char('x')));

    QString message;
    // Armed before the click, because mouseClick does not return until the message box's modal
    // loop ends.
    whenModal<QMessageBox>(&editor, [&message](QMessageBox* box) {
        message = box->text();
        box->accept();
    });
    QTest::mouseClick(editor.findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);

    QCOMPARE(
        message, QStringLiteral("Befehl 3 ist länger als 99 Zeichen und kann nicht gespeichert werden."));
    QVERIFY(editor.isVisible());
    QCOMPARE(list->currentRow(), 2);
    const CommandFile unchanged(fx.commandFile());
    QCOMPARE(unchanged.command(1), QStringLiteral("keep me"));
    // Still "?", the value an entry absent from the file reads as. A saved file gives empty
    // strings for unused rows instead, so this shows the file was not rewritten.
    QCOMPARE(unchanged.command(3), QStringLiteral("?"));

    // "Schließen" leaves without saving.
    QTest::mouseClick(editor.findChild<QPushButton*>(QStringLiteral("cmdClose")), Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Rejected));
    QCOMPARE(CommandFile(fx.commandFile()).command(3), QStringLiteral("?"));
}

QTEST_MAIN(TestFrmInstall)
#include "tst_frmInstall.moc"
