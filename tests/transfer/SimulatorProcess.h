#pragma once

// Runs tools/scale-sim on the loopback address for the transport tests.

#include "shell/Helpers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>

namespace kavrel::testfixtures {

/// A port nobody listens on at the moment.
inline quint16 FreePort()
{
    QTcpServer probe;
    // Port 0 asks the system for a free port, and the probe closes when it goes out of scope. If
    // listen fails, serverPort() gives 0.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class SimulatorProcess
{
public:
    static QString program()
    {
        return QString::fromLocal8Bit(qgetenv("KAVREL_BINARY_DIR"))
            + QStringLiteral("/tools/kavrel-scale-sim");
    }

    /// Starts the simulator with the given options on a free port; false when it did not come up.
    bool start(const QStringList& options)
    {
        if (!QFile::exists(program())) {
            m_error = program() + QStringLiteral(" is missing: build the target kavrel-scale-sim");
            return false;
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(),
            QStringList { QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                QStringLiteral("0"), QStringLiteral("--idle"), QStringLiteral("20") }
                + options);
        QDeadlineTimer deadline(10000);
        // The port is read from the log because the simulator is started with --port 0. The
        // regular expression is built once for all calls.
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            shell::WaitMilliseconds(20);
            // The log is accumulated before matching, so a line split across two reads still
            // matches.
            m_output += QString::fromLocal8Bit(m_process.readAll());
            const auto match = listening.match(m_output);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        m_error = QStringLiteral("simulator did not start: ") + m_output;
        return false;
    }

    ~SimulatorProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Gives the process up to three seconds to end on terminate before it is killed.
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    /// What it logged so far.
    QString output()
    {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }
    /// Serves events until the log contains `text`.
    bool waitFor(const QString& text, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (output().contains(text)) {
                return true;
            }
            shell::WaitMilliseconds(20);
        }
        return false;
    }

private:
    QProcess m_process;
    QString m_output;
    QString m_error;
    quint16 m_port = 0;
};

} // namespace kavrel::testfixtures
