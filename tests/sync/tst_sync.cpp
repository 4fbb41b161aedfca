#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "support/TestFolders.h"
#include "sync/SyncSettings.h"
#include "sync/SyncTimers.h"
#include "sync/gui/frmSync.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>

using namespace kavrel;

namespace {

QString BinaryDir()
{
    // Empty when the variable is unset, which leaves the kavrel-cli paths below relative.
    return QString::fromLocal8Bit(qgetenv("KAVREL_BINARY_DIR"));
}

QString ReadAll(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file reads as empty text, so checks on it fail instead of erroring.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

/// Stands in for the desktop's notification service on a private session bus.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList summaries;
    QStringList bodies;

public slots:
    // Follows the notification service's Notify signature: app name, replaced id, icon, summary,
    // body, actions, hints and timeout. Only summary and body are kept. The returned id is the
    // count so far, so it starts at 1.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
        const QStringList&, const QVariantMap&, int)
    {
        summaries << summary;
        bodies << body;
        return uint(summaries.size());
    }
};

// The unattended transfer's timers as the settings page writes and switches
// them, and the notice a failed run raises.
class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unitsAsTheWorkstationRunsThem();
    void shippedUnitsPassTheVerifier();
    void pageWritesAndEnablesTheTimers();
    void noUserSessionIsSaidClearly();
    void failedRunRaisesADesktopNotice();

private:
    QString fakeSystemctl(int exitCode, const QString& output = {});
    bool verify(const QString& folder, const QStringList& units, QString& output);

    // Recreated in init and dropped in cleanup, so no test sees another's files or settings.
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<shell::AppState> m_state;
    QString m_calls;
};

void TestSync::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    // Points the config home into the test's root, which is why the user unit folder is later
    // expected under that root.
    qputenv("XDG_CONFIG_HOME", (m_folders->root() + QStringLiteral("/config")).toUtf8());
    m_state = std::make_unique<shell::AppState>();
    m_state->programPath = m_folders->programPath();
    m_state->computerName = QStringLiteral("kasse1");
    m_state->settings.dataPath = m_folders->dataPath();
    m_state->makeCurrent();
    m_calls = m_folders->root() + QStringLiteral("/systemctl.calls");
}

void TestSync::cleanup()
{
    m_state.reset();
    m_folders.reset();
}

// A systemctl that notes its arguments and ends as told.
QString TestSync::fakeSystemctl(int exitCode, const QString& output)
{
    const QString path = m_folders->root() + QStringLiteral("/systemctl");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        return {};
    }
    // The first arg call fills %1 and %2 with the call log and the text to echo, the second fills
    // %3 with the exit code. Each call appends one line of arguments to m_calls.
    script.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\necho '%2'\nexit %3\n")
                     .arg(m_calls, output)
                     .arg(exitCode)
                     .toUtf8());
    // The script must be executable for the page and ApplyTimers to run it.
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    return path;
}

bool TestSync::verify(const QString& folder, const QStringList& units, QString& output)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) {
        output = QStringLiteral("systemd-analyze is missing (scripts/setup installs systemd)");
        return false;
    }
    QTemporaryDir runtime;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Gives the verifier its own runtime folder for user mode, so the check does not depend on a
    // user session.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // --man=no keeps the check from looking up the man pages the units name.
    QStringList args { QStringLiteral("verify"), QStringLiteral("--user"), QStringLiteral("--man=no") };
    for (const QString& unit : units) {
        args << folder + QLatin1Char('/') + unit;
    }
    process.start(analyze, args);
    process.waitForFinished(60000);
    output = QString::fromLocal8Bit(process.readAll());
    // Only a normal exit with code 0 counts as passing; a timeout shows up as an abnormal exit.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TestSync::unitsAsTheWorkstationRunsThem()
{
    sync::SyncSettings settings;
    settings.intervalMinutes = 15;
    settings.fullTime = QTime(4, 30);
    settings.customers = QStringLiteral("Laden1,Laden2");
    // The space and the percent sign test quoting and escaping: in ExecStart a literal % must
    // appear as %%, which the expected text below spells out.
    const QString program = m_folders->root() + QStringLiteral("/Programme 100%/kavrel");
    const auto units
        = sync::MakeTimerUnits(settings, BinaryDir() + QStringLiteral("/bin/kavrel-cli"), program);
    QCOMPARE(units.keys(),
        QStringList({ QStringLiteral("kavrel-sync-full.service"), QStringLiteral("kavrel-sync-full.timer"),
            QStringLiteral("kavrel-sync.service"), QStringLiteral("kavrel-sync.timer") }));
    const QString service = units.value(QStringLiteral("kavrel-sync.service"));
    QVERIFY2(service.contains(QStringLiteral("ExecStart=") + BinaryDir()
                 + QStringLiteral("/bin/kavrel-cli --program-path \"") + m_folders->root()
                 + QStringLiteral("/Programme 100%%/kavrel\" sync --customers Laden1,Laden2 --notify")),
        qPrintable(service));
    QVERIFY(units.value(QStringLiteral("kavrel-sync-full.service"))
                .contains(QStringLiteral(" sync --customers Laden1,Laden2 --full --notify")));
    QVERIFY(
        units.value(QStringLiteral("kavrel-sync.timer")).contains(QStringLiteral("OnUnitActiveSec=15min\n")));
    QVERIFY(units.value(QStringLiteral("kavrel-sync-full.timer"))
                .contains(QStringLiteral("OnCalendar=*-*-* 04:30:00\n")));

    // The written units are ones systemd takes.
    const QString folder = m_folders->root() + QStringLiteral("/units");
    QDir().mkpath(folder);
    for (auto it = units.cbegin(); it != units.cend(); ++it) {
        QFile file(folder + QLatin1Char('/') + it.key());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value().toUtf8());
    }
    QString output;
    QVERIFY2(verify(folder, units.keys(), output), qPrintable(output));
}

void TestSync::shippedUnitsPassTheVerifier()
{
    // The package's units, with the program where this build has it.
    const QDir shipped(testsupport::sourceDir() + QStringLiteral("/dist/systemd"));
    const QStringList names = shipped.entryList(QDir::Files);
    // The package ships exactly six unit files; a new or missing one fails here first.
    QCOMPARE(names.size(), 6);
    const QString folder = m_folders->root() + QStringLiteral("/shipped");
    QDir().mkpath(folder);
    QStringList units;
    for (const QString& name : names) {
        QString text = ReadAll(shipped.filePath(name));
        // Every file that is not a timer must run kavrel-cli sync from its packaged path, which
        // the next line swaps for this build's binary.
        QVERIFY(text.contains(QStringLiteral("/usr/bin/kavrel-cli sync"))
            || name.endsWith(QLatin1String(".timer")));
        text.replace(QStringLiteral("/usr/bin/kavrel-cli"), BinaryDir() + QStringLiteral("/bin/kavrel-cli"));
        // A name holding "@." gets the instance Laden1, so the verifier checks a concrete unit.
        const QString unit = QString(name).replace(QStringLiteral("@."), QStringLiteral("@Laden1."));
        QFile file(folder + QLatin1Char('/') + unit);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        units << unit;
    }
    QString output;
    QVERIFY2(verify(folder, units, output), qPrintable(output));
}

void TestSync::pageWritesAndEnablesTheTimers()
{
    sync::frmSync page(*m_state);
    page.setSystemctl(fakeSystemctl(0));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* enabled = page.findChild<QCheckBox*>(QStringLiteral("chkEnabled"));
    auto* interval = page.findChild<QSpinBox*>(QStringLiteral("spnInterval"));
    auto* full = page.findChild<QCheckBox*>(QStringLiteral("chkFull"));
    auto* scales = page.findChild<QLineEdit*>(QStringLiteral("txtScales"));
    auto* apply = page.findChild<QPushButton*>(QStringLiteral("cmdApply"));
    auto* message = page.findChild<QLabel*>(QStringLiteral("lblMessage"));
    QVERIFY(enabled && interval && full && scales && apply && message);
    QVERIFY(!enabled->isChecked()); // off until the user switches it on

    // Clicks 5 pixels from the left edge so the click lands on the check box's indicator and
    // toggles it.
    QTest::mouseClick(enabled, Qt::LeftButton, {}, QPoint(5, enabled->height() / 2));
    interval->setValue(20);
    // Switching the transfer on leaves the full transfer ticked as well.
    QVERIFY(full->isChecked());
    scales->setText(QStringLiteral("1,x"));
    QTest::mouseClick(apply, Qt::LeftButton);
    // An invalid scale list is refused before anything is written, so the fake systemctl is never
    // called and its log does not exist.
    QCOMPARE(message->text(), shell::GetResText(4246)); // refused at the field
    QVERIFY(!QFile::exists(m_calls));
    scales->setText(QStringLiteral("1, 3"));
    QTest::mouseClick(apply, Qt::LeftButton);

    const sync::SyncSettings stored = sync::ReadSyncSettings(*m_state);
    QVERIFY2(stored.enabled, qPrintable(message->text()));
    QCOMPARE(stored.intervalMinutes, 20);
    QCOMPARE(stored.scales, QStringLiteral("1, 3"));
    const QString units = sync::UserUnitFolder();
    QVERIFY(units.startsWith(m_folders->root()));
    QVERIFY(ReadAll(units + QStringLiteral("/kavrel-sync.timer"))
                .contains(QStringLiteral("OnUnitActiveSec=20min")));
    QVERIFY(ReadAll(units + QStringLiteral("/kavrel-sync.service")).contains(page.cliProgram()));
    // Applying reloads the user manager first and only then enables and starts both timers.
    QCOMPARE(ReadAll(m_calls),
        QStringLiteral(
            "--user daemon-reload\n--user enable --now kavrel-sync.timer kavrel-sync-full.timer\n"));
    // Compares only the resource text up to its first colon, the fixed part of a message whose
    // tail varies.
    QVERIFY(message->text().startsWith(shell::GetResText(4243).section(QLatin1Char(':'), 0, 0)));

    // Off again: the timers stop and their units go.
    QFile::remove(m_calls);
    QTest::mouseClick(enabled, Qt::LeftButton, {}, QPoint(5, enabled->height() / 2));
    QTest::mouseClick(apply, Qt::LeftButton);
    QVERIFY(!sync::ReadSyncSettings(*m_state).enabled);
    // Switching off disables and stops both timers first; the unit files are removed as well.
    QVERIFY(ReadAll(m_calls).startsWith(
        QStringLiteral("--user disable --now kavrel-sync.timer kavrel-sync-full.timer\n")));
    QVERIFY(!QFile::exists(units + QStringLiteral("/kavrel-sync.timer")));
    QCOMPARE(message->text(), shell::GetResText(4240));
}

void TestSync::noUserSessionIsSaidClearly()
{
    sync::SyncSettings settings;
    settings.enabled = true;
    const sync::TimerResult result = sync::ApplyTimers(settings, QStringLiteral("/usr/bin/kavrel-cli"),
        m_state->programPath, fakeSystemctl(1, QStringLiteral("Failed to connect to bus: No medium found")));
    QVERIFY(!result.ok);
    // The tool's own output must be carried into the message so the user sees the cause.
    QVERIFY2(result.message.contains(QStringLiteral("Failed to connect to bus")), qPrintable(result.message));
    QVERIFY(result.message.startsWith(shell::GetResText(4242).section(QLatin1Char(':'), 0, 0)));
    // The units are there for when a session exists.
    QVERIFY(QFile::exists(sync::UserUnitFolder() + QStringLiteral("/kavrel-sync.timer")));
}

void TestSync::failedRunRaisesADesktopNotice()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing (scripts/setup installs dbus-daemon)");
    QProcess bus;
    // A private session bus keeps the test's notifications off the real desktop; --print-address
    // writes the address as its first line.
    bus.start(daemon,
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    QVERIFY(bus.waitForReadyRead(10000));
    const QString address = QString::fromLocal8Bit(bus.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
    {
        QDBusConnection service
            = QDBusConnection::connectToBus(address, QStringLiteral("fake-notifications"));
        QVERIFY(service.isConnected());
        FakeNotifications notifications;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
            QDBusConnection::ExportAllSlots));
        // Owns the well-known name, so the notifications kavrel-cli sends on this bus reach the
        // fake object.
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

        // A run that cannot open its data fails as a whole, and says so on the desktop.
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the run's session bus at the private daemon.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        run.setProcessEnvironment(env);
        run.start(BinaryDir() + QStringLiteral("/bin/kavrel-cli"),
            { QStringLiteral("--program-path"), m_state->programPath, QStringLiteral("sync"),
                QStringLiteral("--notify"), QStringLiteral("--data"),
                m_folders->root() + QStringLiteral("/nothing-here") });
        // qWaitFor keeps the event loop running while waiting, which lets the fake service answer
        // the Notify call; a blocking wait would stall it.
        QVERIFY(QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 60000));
        // A data folder that does not exist makes the whole run fail with exit code 1.
        QCOMPARE(run.exitCode(), 1);
        // Exactly one notice, with the failure summary, and a body that says more.
        QCOMPARE(notifications.summaries, QStringList { shell::GetResText(4200) });
        QVERIFY(!notifications.bodies.value(0).isEmpty());
        service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Dropped only after the block, once nothing in this test still uses the connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    bus.terminate();
    bus.waitForFinished(5000);
}

QTEST_MAIN(TestSync)
#include "tst_sync.moc"
