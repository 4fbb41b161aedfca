/*
 * Builds the systemd user units for the unattended transfer from unit files compiled in as Qt
 * resources. It writes them into the user's unit folder and turns the timers on or off through
 * "systemctl --user". MakeTimerUnits patches each shipped unit's command line, interval and
 * full-send calendar. ApplyTimers writes those units, reloads the daemon, then enables the timers
 * that TimerNames picks. Switching off stops both timers, deletes all four units and reloads.
 * Every outcome is returned as a TimerResult whose message comes from the resource texts.
 */
#include "sync/SyncTimers.h"

#include "shell/Texts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

// Q_INIT_RESOURCE must be called from outside any namespace, so this wrapper sits at global scope
// for ReadShipped to call.
static void InitUnitResources()
{
    Q_INIT_RESOURCE(SyncUnits);
}

namespace kavrel::sync {

using shell::GetResText;

namespace {

    // These are read from ":/systemd/", and are written into and removed from the user's unit
    // folder.
    const QStringList kUnits { QStringLiteral("kavrel-sync.service"), QStringLiteral("kavrel-sync.timer"),
        QStringLiteral("kavrel-sync-full.service"), QStringLiteral("kavrel-sync-full.timer") };

    // A word of an ExecStart line: quoted when it has blanks or quotes; "%" is a
    // specifier to systemd and "$" a variable, so both are escaped.
    QString UnitWord(QString word)
    {
        // Escaping comes before quoting, so "/opt/my app%" becomes "/opt/my app%%" and then
        // "\"/opt/my app%%\"".
        word.replace(QLatin1Char('%'), QStringLiteral("%%")).replace(QLatin1Char('$'), QStringLiteral("$$"));
        if (word.contains(QRegularExpression(QStringLiteral("[\\s\"'\\\\]")))) {
            word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                .replace(QLatin1Char('"'), QStringLiteral("\\\""));
            return QLatin1Char('"') + word + QLatin1Char('"');
        }
        return word;
    }

    QString ReadShipped(const QString& name)
    {
        InitUnitResources();
        QFile file(QStringLiteral(":/systemd/") + name);
        // A missing resource gives an empty text, and that empty unit is written unchanged.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    struct Run
    {
        bool ok = false;
        QString output;
    };

    Run Systemctl(const QString& program, const QStringList& args)
    {
        QProcess process;
        // Merged channels put systemctl's error text into output, which the callers show in their
        // messages.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, QStringList { QStringLiteral("--user") } + args);
        Run run;
        // If the program does not start within 5 s, ok stays false and output holds Qt's error
        // string.
        if (!process.waitForStarted(5000)) {
            run.output = process.errorString();
            return run;
        }
        process.waitForFinished(30000);
        run.output = QString::fromLocal8Bit(process.readAll()).trimmed();
        // Success needs both a normal exit and exit code 0.
        run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        return run;
    }

} // namespace

QMap<QString, QString> MakeTimerUnits(
    const SyncSettings& settings, const QString& cliProgram, const QString& programPath)
{
    QMap<QString, QString> units;
    QString program = UnitWord(cliProgram) + QStringLiteral(" --program-path ") + UnitWord(programPath);
    QString customers;
    if (!settings.customers.trimmed().isEmpty()) {
        customers = QStringLiteral(" --customers ") + UnitWord(settings.customers.trimmed());
    }
    for (const QString& name : kUnits) {
        QString text = ReadShipped(name);
        // The template's fixed command becomes this program and path, plus "--customers" only when
        // customers are set; the trimmed list is passed as one quoted word, e.g. "A, B" becomes
        // "\"A, B\"".
        text.replace(
            QStringLiteral("/usr/bin/kavrel-cli sync"), program + QStringLiteral(" sync") + customers);
        if (name == QLatin1String("kavrel-sync.timer")) {
            // An interval of 30 turns any OnUnitActiveSec value into "OnUnitActiveSec=30min", and
            // "every hour" in the text into "every 30 minutes".
            text.replace(QRegularExpression(QStringLiteral("OnUnitActiveSec=\\S+")),
                QStringLiteral("OnUnitActiveSec=%1min").arg(settings.intervalMinutes));
            text.replace(QRegularExpression(QStringLiteral("every hour")),
                QStringLiteral("every %1 minutes").arg(settings.intervalMinutes));
        } else if (name == QLatin1String("kavrel-sync-full.timer") && settings.fullTime.isValid()) {
            // 05:00 gives "OnCalendar=*-*-* 05:00:00"; with no valid full time the template's
            // calendar line is kept.
            text.replace(QRegularExpression(QStringLiteral("OnCalendar=.*")),
                QStringLiteral("OnCalendar=*-*-* ") + settings.fullTime.toString(QStringLiteral("HH:mm:00")));
        }
        units.insert(name, text);
    }
    return units;
}

QString UserUnitFolder()
{
    // This is typically "~/.config/systemd/user" on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/systemd/user");
}

QStringList TimerNames(const SyncSettings& settings)
{
    QStringList timers { QStringLiteral("kavrel-sync.timer") };
    if (settings.fullTime.isValid()) {
        timers << QStringLiteral("kavrel-sync-full.timer");
    }
    return timers;
}

TimerResult ApplyTimers(const SyncSettings& settings, const QString& cliProgram, const QString& programPath,
    const QString& systemctl)
{
    TimerResult result;
    const QString folder = UserUnitFolder();
    const QStringList allTimers { QStringLiteral("kavrel-sync.timer"),
        QStringLiteral("kavrel-sync-full.timer") };
    if (!settings.enabled) {
        // Both timers are disabled whichever of them were on; if this fails the result is still
        // ok, and the output is appended to the message.
        const Run off = Systemctl(
            systemctl, QStringList { QStringLiteral("disable"), QStringLiteral("--now") } + allTimers);
        for (const QString& name : kUnits) {
            QFile::remove(folder + QLatin1Char('/') + name);
        }
        // The reload makes systemd drop the deleted units; its result is not checked.
        Systemctl(systemctl, { QStringLiteral("daemon-reload") });
        result.ok = true;
        result.message
            = GetResText(4240) + (off.ok ? QString() : QStringLiteral(" (") + off.output + QLatin1Char(')'));
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.message = GetResText(4241).arg(folder);
        return result;
    }
    const QMap<QString, QString> units = MakeTimerUnits(settings, cliProgram, programPath);
    for (auto it = units.cbegin(); it != units.cend(); ++it) {
        QSaveFile file(folder + QLatin1Char('/') + it.key());
        // QSaveFile replaces a unit only on commit, so a failed write leaves the old file. The
        // loop stops at the first failure, with no reload or enable.
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value().toUtf8()) < 0 || !file.commit()) {
            result.message = GetResText(4241).arg(file.fileName());
            return result;
        }
    }
    // The reload must come before enable so that systemd sees the new or changed unit files.
    const Run reload = Systemctl(systemctl, { QStringLiteral("daemon-reload") });
    if (!reload.ok) {
        result.message = GetResText(4242).arg(reload.output);
        return result;
    }
    const QStringList timers = TimerNames(settings);
    const Run on
        = Systemctl(systemctl, QStringList { QStringLiteral("enable"), QStringLiteral("--now") } + timers);
    if (!on.ok) {
        result.message = GetResText(4242).arg(on.output);
        return result;
    }
    // The full-send units are written even without a full time, so a full timer enabled earlier is
    // switched off here.
    if (!settings.fullTime.isValid()) {
        Systemctl(systemctl,
            { QStringLiteral("disable"), QStringLiteral("--now"), QStringLiteral("kavrel-sync-full.timer") });
    }
    result.ok = true;
    result.message = GetResText(4243).arg(timers.join(QStringLiteral(", ")));
    return result;
}

} // namespace kavrel::sync
