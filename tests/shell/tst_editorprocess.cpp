// Starts the real editor program, the way a user does.
#include "platform/SystemInfo.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

class TestEditorProcess : public QObject
{
    Q_OBJECT

private slots:
    void secondInstanceOnlyWarnsAndEnds();
    void endsCleanlyHoweverItIsClosed_data();
    void endsCleanlyHoweverItIsClosed();

private:
    QProcessEnvironment environment(const kavrel::testsupport::TestFolders& folders) const;
    QString editor() const;
};

// The binary is found under KAVREL_BINARY_DIR. If that variable is unset, the path becomes
// "/bin/kavrel", and the existence check in secondInstanceOnlyWarnsAndEnds fails with the path
// shown.
QString TestEditorProcess::editor() const
{
    return qEnvironmentVariable("KAVREL_BINARY_DIR") + QStringLiteral("/bin/kavrel");
}

// Builds each child's environment from the current one. It uses the offscreen platform so no
// display is needed, places the program path, config and runtime folders inside the test folders,
// and sets KAVREL_NONINTERACTIVE.
QProcessEnvironment TestEditorProcess::environment(const kavrel::testsupport::TestFolders& folders) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KAVREL_PROGRAM_PATH"), folders.programPath());
    env.insert(QStringLiteral("KAVREL_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.root() + QStringLiteral("/config"));
    const QString runtime = folders.root() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    // Qt expects the runtime directory to be usable by its owner only, and warns otherwise.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

void TestEditorProcess::secondInstanceOnlyWarnsAndEnds()
{
    QVERIFY2(QFile::exists(editor()), qPrintable(editor()));
    kavrel::testsupport::TestFolders folders;
    QProcess first;
    // All three starts use the same folders, so they share the program path, config and runtime
    // directories.
    first.setProcessEnvironment(environment(folders));
    first.start(editor(), {});
    QVERIFY(first.waitForStarted());
    // The first start without a data folder ends up in the options dialog and stays.
    QTest::qWait(2500);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(environment(folders));
    second.start(editor(), {});
    // The second start must end on its own within ten seconds, with exit code 0.
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(QString::fromUtf8(second.readAllStandardError())
                 .contains(QStringLiteral("Diese Anwendung ist bereits gestartet!")),
        "the second start names the running instance");
    QCOMPARE(first.state(), QProcess::Running); // the first one is unaffected

    // terminate sends SIGTERM; the first instance must be gone before the third start.
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    // Once the first has ended, the program starts again.
    QProcess third;
    third.setProcessEnvironment(environment(folders));
    third.start(editor(), {});
    QVERIFY(third.waitForStarted());
    QTest::qWait(2000);
    QCOMPARE(third.state(), QProcess::Running);
    third.terminate();
    QVERIFY(third.waitForFinished(10000));
}

void TestEditorProcess::endsCleanlyHoweverItIsClosed_data()
{
    QTest::addColumn<bool>("closeButton"); // else a termination signal (log-out, kill)
    QTest::newRow("close button") << true;
    QTest::newRow("SIGTERM") << false;
}

void TestEditorProcess::endsCleanlyHoweverItIsClosed()
{
    QFETCH(bool, closeButton);
    kavrel::testsupport::TestFolders folders;
    // the workstation's settings folder, as any earlier start leaves it
    QVERIFY(QDir().mkpath(folders.programPath() + QStringLiteral("/WS/") + kavrel::platform::ComputerName()));
    QProcess editor;
    QProcessEnvironment env = environment(folders);
    // With KAVREL_TRACE_STARTUP set to close, the program is left to end by itself, and the test
    // only waits for it.
    if (closeButton) {
        env.insert(QStringLiteral("KAVREL_TRACE_STARTUP"), QStringLiteral("close"));
    }
    editor.setProcessEnvironment(env);
    editor.start(this->editor(), {});
    QVERIFY(editor.waitForStarted());
    // The signal case first waits until the program is running, then sends SIGTERM.
    if (!closeButton) {
        QTest::qWait(2500);
        QCOMPARE(editor.state(), QProcess::Running);
        editor.terminate();
    }
    QVERIFY(editor.waitForFinished(15000));
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit); // no crash on the way out
    QCOMPARE(editor.exitCode(), 0);
    // the orderly shut-down ran: the window's place is saved
    QString position;
    // Every .ini file under the program path is searched, and the last one containing Position= is
    // kept. If none contains it, the editor's standard error is shown.
    QDirIterator it(
        folders.programPath(), { QStringLiteral("*.ini") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile ini(it.next());
        if (ini.open(QIODevice::ReadOnly) && ini.readAll().contains("Position=")) {
            position = ini.fileName();
        }
    }
    QVERIFY2(!position.isEmpty(), qPrintable(QString::fromUtf8(editor.readAllStandardError())));
}

QTEST_GUILESS_MAIN(TestEditorProcess)
#include "tst_editorprocess.moc"
