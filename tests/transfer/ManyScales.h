/*
 * Starts one scale-sim process that stands for several scales on consecutive 127.0.0.x addresses
 * sharing one port and one store folder, then lets a test switch single scales off and on and read
 * what each stored. start() must run first: it records the first address, count, port and folder
 * that address(), switchScale() and stored() depend on. Everything the process prints goes through
 * one merged channel into m_output by way of output(), so start(), switchScale() and waitFor() all
 * count lines in the whole log so far. stop(), or the destructor, ends the process.
 */
#pragma once

// Runs tools/scale-sim standing for several scales on 127.0.0.x (Linux routes all
// of 127/8 to the loopback device, no root needed), each with its own store file.

#include "SimulatorProcess.h"

#include <QHostAddress>

namespace kavrel::testfixtures {

/// A port free on 127.0.0.1 now, which the other loopback addresses have free too.
inline quint16 FreeScalePort()
{
    return FreePort();
}

class ManyScales
{
public:
    /// `count` scales from `first` on (127.0.0.`first`, ...), all on `port`.
    bool start(
        int first, int count, quint16 port, const QString& storeFolder, const QStringList& options = {})
    {
        if (!QFile::exists(SimulatorProcess::program())) {
            m_error = SimulatorProcess::program() + QStringLiteral(" is missing");
            return false;
        }
        m_first = first;
        m_count = count;
        m_port = port;
        m_store = storeFolder;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Only the first address and the count are passed, and address(index) assumes the scales
        // take consecutive last octets from `first`. stored() reads <address>.txt in storeFolder,
        // which matches the pattern given to --store.
        m_process.start(SimulatorProcess::program(),
            QStringList { QStringLiteral("--bind"), address(0), QStringLiteral("--count"),
                QString::number(count), QStringLiteral("--port"), QString::number(port),
                QStringLiteral("--idle"), QStringLiteral("60"), QStringLiteral("--store"),
                storeFolder + QStringLiteral("/%a.txt") }
                + options);
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            shell::WaitMilliseconds(20);
            // Start succeeds once the log holds one "listening on" line per scale, so count 3
            // needs three. The loop also ends early if the process exits.
            if (output().count(QStringLiteral("listening on")) == count) {
                return true;
            }
        }
        m_error = QStringLiteral("simulator did not start: ") + output();
        return false;
    }

    ~ManyScales() { stop(); }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    /// Switches one scale off or on (its index from 0), as pulling its cable.
    bool switchScale(int index, bool on)
    {
        const QString command = (on ? QStringLiteral("start ") : QStringLiteral("stop ")) + address(index);
        m_process.write((command + QLatin1Char('\n')).toLatin1());
        const QString expect = QLatin1Char('[') + address(index)
            + (on ? QStringLiteral("] listening on") : QStringLiteral("] stopped listening"));
        // Counting the matching lines first means lines from earlier switches of the same scale do
        // not end the wait; only a new one does.
        const int before = m_output.count(expect);
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (output().count(expect) > before) {
                return true;
            }
            shell::WaitMilliseconds(10);
        }
        return false;
    }

    /// Serves events until the log holds `text` `count` times.
    bool waitFor(const QString& text, int count, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (output().count(text) >= count) {
                return true;
            }
            shell::WaitMilliseconds(20);
        }
        return false;
    }

    QString address(int index) const { return QStringLiteral("127.0.0.%1").arg(m_first + index); }
    quint16 port() const { return m_port; }
    /// The records one scale stored.
    QList<QByteArray> stored(int index) const
    {
        QFile file(m_store + QLatin1Char('/') + address(index) + QStringLiteral(".txt"));
        // Gives no records when the file cannot be opened, e.g. before the scale stored anything.
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QList<QByteArray> lines = file.readAll().split('\n');
        QList<QByteArray> records;
        for (QByteArray& line : lines) {
            // Trimming and skipping empty lines drops the blank tail after the last newline and
            // any CR before it.
            line = line.trimmed();
            if (!line.isEmpty()) {
                records.append(line);
            }
        }
        return records;
    }
    QString error() const { return m_error; }
    QString output()
    {
        // Each call drains what the process printed since the last read. The log therefore only
        // grows, and counts taken from it are cumulative.
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
    QString m_error;
    QString m_store;
    int m_first = 2;
    int m_count = 0;
    quint16 m_port = 0;
};

} // namespace kavrel::testfixtures
