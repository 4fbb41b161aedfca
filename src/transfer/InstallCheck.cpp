/*
 * Checks whether a scale can be reached on the network and words the results for display and the
 * clipboard. Ping sends one ICMP echo through an unprivileged datagram socket and falls back to
 * the system's ping program when that socket cannot be opened. Both paths give a code that
 * PingResponseText turns into text and PingReport lays out. HardwareAddress finds the address in
 * an ARP table file, HardwareLine words what it found, and InterfaceListing describes the local
 * interfaces. SettingsRows reads switches from the first W500 row, and ClipboardText joins all of
 * these into CR LF lines.
 */
#include "transfer/InstallCheck.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace kavrel::transfer {

namespace {

    // These are the codes that PingResponseText words as Request Timed Out, Destination Host
    // Unreachable and General Failure.
    constexpr int kTimedOut = 11010;
    constexpr int kHostUnreachable = 11003;
    constexpr int kGeneralFailure = 11050;

    /// The echo through an unprivileged ICMP socket; nullopt-like `initialised`
    /// false when the system does not allow one.
    PingResult SocketPing(quint32 address, int timeoutMs)
    {
        PingResult result;
        // A datagram ICMP socket needs no raw-socket privilege; where the system refuses one,
        // initialised false makes Ping try the ping program instead.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            result.initialised = false;
            return result;
        }
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(address);
        unsigned char packet[sizeof(icmphdr) + 5] {};
        auto* header = reinterpret_cast<icmphdr*>(packet);
        header->type = ICMP_ECHO;
        header->un.echo.sequence = htons(1);
        std::memcpy(packet + sizeof(icmphdr), "hello", 5);
        QElapsedTimer clock;
        clock.start();
        if (::sendto(fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
            ::close(fd);
            // A send error ends the attempt at once and measures no time: an unreachable net or
            // host gives 11003, any other error 11050.
            result.code = errno == ENETUNREACH || errno == EHOSTUNREACH ? kHostUnreachable : kGeneralFailure;
            return result;
        }
        result.code = kTimedOut;
        unsigned char reply[280];
        // Polling in 10 ms slices and processing events keeps the application responsive; replies
        // of any other ICMP type are skipped and the wait goes on until timeoutMs.
        while (clock.elapsed() < timeoutMs) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t n = ::recv(fd, reply, sizeof(reply), 0);
                if (n >= ssize_t(sizeof(icmphdr))
                    && reinterpret_cast<const icmphdr*>(reply)->type == ICMP_ECHOREPLY) {
                    result.code = 0;
                    break;
                }
            }
            QCoreApplication::processEvents();
        }
        // The time includes the whole wait, so after a timeout it is about timeoutMs.
        result.milliseconds = int(clock.elapsed());
        ::close(fd);
        return result;
    }

    /// The echo through the system's ping program.
    PingResult ProgramPing(const QString& address, int timeoutMs)
    {
        PingResult result;
        const QString program = QStandardPaths::findExecutable(QStringLiteral("ping"));
        if (program.isEmpty()) {
            result.initialised = false;
            return result;
        }
        QProcess process;
        // The program waits in whole seconds, rounded up with a minimum of one: 1500 ms gives 2,
        // 200 ms gives 1.
        const int seconds = qMax(1, (timeoutMs + 999) / 1000);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // the output is parsed
        process.setProcessEnvironment(environment);
        process.start(program,
            { QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                QString::number(seconds), QStringLiteral("-p"), QStringLiteral("68656c6c6f"),
                QStringLiteral("-s"), QStringLiteral("5"), address });
        if (!process.waitForStarted(2000)) {
            result.initialised = false;
            return result;
        }
        QElapsedTimer clock;
        clock.start();
        // The run gets three seconds beyond the timeout before it is killed.
        while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs + 3000) {
            shell::WaitMilliseconds(10);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        const qint64 elapsed = clock.elapsed();
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        // A five-byte payload leaves no room for ping's own timestamp, so it prints no
        // time; the run of the program is then the (slightly longer) round trip.
        static const QRegularExpression time(QStringLiteral("time[=<]([0-9.]+) ?ms"));
        const auto match = time.match(output);
        // Success needs a clean exit as well as a reply line; otherwise output that mentions
        // Unreachable gives 11003 and anything else counts as a timeout.
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
            && output.contains(QLatin1String(" bytes from "))) {
            result.code = 0;
            result.milliseconds = match.hasMatch() ? qRound(match.captured(1).toDouble()) : int(elapsed);
        } else if (output.contains(QLatin1String("Unreachable"), Qt::CaseInsensitive)) {
            result.code = kHostUnreachable;
        } else {
            result.code = kTimedOut;
        }
        return result;
    }

} // namespace

NormalisedAddress NormaliseAddress(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    NormalisedAddress result;
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        const QString part = i < parts.size() ? parts[i].trimmed() : QString();
        bool ok = false;
        qint64 value = part.isEmpty() ? 0 : part.toLongLong(&ok);
        if (!part.isEmpty() && !ok) {
            value = 256;
        }
        if (value >= 256 || value < 0) {
            out << QStringLiteral("?");
            result.valid = false;
        } else {
            out << QString::number(value);
        }
    }
    result.text = out.join(QLatin1Char('.'));
    return result;
}

PingResult Ping(const QString& address, int timeoutMs)
{
    PingResult result;
    QHostAddress host;
    if (!host.setAddress(address.trimmed()) || host.protocol() != QAbstractSocket::IPv4Protocol) {
        return result;
    }
    const quint32 v4 = host.toIPv4Address();
    if (v4 == 0 || v4 == 0xFFFFFFFFu) {
        return result;
    }
    result = SocketPing(v4, timeoutMs);
    // The program is tried only when the socket could not be opened; a timeout on the socket
    // stands as it is.
    if (!result.initialised) {
        result = ProgramPing(host.toString(), timeoutMs);
    }
    return result;
}

QString PingResponseText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("OK, gefunden!");
    case 11001:
        return QStringLiteral("Buffer Too Small");
    case 11002:
        return QStringLiteral("Destination Net Unreachable");
    case 11003:
        return QStringLiteral("Destination Host Unreachable");
    case 11004:
        return QStringLiteral("Destination Protocol Unreachable");
    case 11005:
        return QStringLiteral("Destination Port Unreachable");
    case 11006:
        return QStringLiteral("No Resources");
    case 11007:
        return QStringLiteral("Bad Option");
    case 11008:
        return QStringLiteral("Hardware Error");
    case 11009:
        return QStringLiteral("Packet Too Big");
    case 11010:
        return QStringLiteral("Request Timed Out");
    case 11011:
        return QStringLiteral("Bad Request");
    case 11012:
        return QStringLiteral("Bad Route");
    case 11013:
        return QStringLiteral("TimeToLive Expired Transit");
    case 11014:
        return QStringLiteral("TimeToLive Expired Reassembly");
    case 11015:
        return QStringLiteral("Parameter Problem");
    case 11016:
        return QStringLiteral("Source Quench");
    case 11017:
        return QStringLiteral("Option Too Big");
    case 11018:
        return QStringLiteral("Bad Destination");
    case 11032:
        return QStringLiteral("Negotiating IPSEC");
    case 11050:
        return QStringLiteral("General Failure");
    default:
        return QStringLiteral("Unknown Response");
    }
}

QString PingReport(const QString& address, const PingResult& result)
{
    // Each part takes its own CR LF line, with the raw code shown next to its text.
    return QStringLiteral("Address to Ping: ") + address + QStringLiteral("\r\nRaw ICMP code: ")
        + QString::number(result.code) + QStringLiteral("\r\nPing Response Message : ")
        + PingResponseText(result.code) + QStringLiteral("\r\nTime : ") + QString::number(result.milliseconds)
        + QStringLiteral(" ms");
}

QString HardwareAddress(const QString& address, const QString& arpTable)
{
    QHostAddress wanted;
    // An unparsable address, or one whose IPv4 value is 0 (as with IPv6 addresses), finds nothing.
    if (!wanted.setAddress(address.trimmed()) || wanted.toIPv4Address() == 0) {
        return {};
    }
    QFile file(arpTable);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    // After the heading, each row holds space-separated fields, with the IP address in the first
    // and the hardware address in the fourth.
    file.readLine(); // heading
    while (!file.atEnd()) {
        const QStringList fields
            = QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 4 || QHostAddress(fields[0]) != wanted) {
            continue;
        }
        const QStringList bytes = fields[3].split(QLatin1Char(':'));
        // The first row for the address decides: a malformed or all-zero hardware address gives an
        // empty result and the search stops there.
        if (bytes.size() != 6 || fields[3] == QLatin1String("00:00:00:00:00:00")) {
            return {};
        }
        QStringList out;
        for (const QString& b : bytes) {
            // Each byte becomes two upper-case hex digits, so "0:8:ef:12:34:56" gives
            // "00-08-EF-12-34-56".
            out << QStringLiteral("%1").arg(b.toInt(nullptr, 16), 2, 16, QLatin1Char('0')).toUpper();
        }
        return out.join(QLatin1Char('-'));
    }
    return {};
}

QString HardwareLine(const QString& mac, const QString& addressText)
{
    if (mac.isEmpty()) {
        // what is known is the address that was asked for, and that it is no MAC address
        return QStringLiteral("IP-Adresse: ") + addressText + QStringLiteral(" (keine MAC-Adresse gefunden)");
    }
    QString line = QStringLiteral("MAC-Adresse: ") + mac;
    if (mac.startsWith(QLatin1String("00-08-EF"))) {
        // mid(9, 8) takes the last three bytes after "00-08-EF-", so "00-08-EF-12-34-56" adds " (
        // ScaleSA_12-34-56 )".
        line += QStringLiteral(" ( ScaleSA_") + mac.mid(9, 8) + QStringLiteral(" )");
    }
    return line;
}

QString InterfaceListing()
{
    QString text;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        text += nic.humanReadableName() + QStringLiteral(":\r\n");
        if (!nic.hardwareAddress().isEmpty()) {
            text += QStringLiteral("   Physical Address . . : ")
                + nic.hardwareAddress().replace(QLatin1Char(':'), QLatin1Char('-')) + QStringLiteral("\r\n");
        }
        const auto flags = nic.flags();
        text += QStringLiteral("   State  . . . . . . . : ")
            + (flags.testFlag(QNetworkInterface::IsUp) ? QStringLiteral("up") : QStringLiteral("down"))
            + (flags.testFlag(QNetworkInterface::IsLoopBack) ? QStringLiteral(", loopback") : QString())
            + QStringLiteral("\r\n");
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            text += QStringLiteral("   Address  . . . . . . : ") + entry.ip().toString() + QLatin1Char('/')
                + QString::number(entry.prefixLength()) + QStringLiteral("\r\n");
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

QList<SettingRow> SettingsRows(datastore::Database* dataDb, int model)
{
    QList<SettingRow> rows;
    // Only model 1 gets these rows; any other model, or no database, gives an empty list.
    if (model != 1 || !dataDb) {
        return rows;
    }
    try {
        auto rs
            = dataDb->openRecordset(QStringLiteral("select * from W500"), datastore::RecordsetType::Snapshot);
        // Positions 1 to 5 of the first row are read, so six columns are needed; an empty table
        // gives no rows.
        if (rs->eof() || rs->fieldCount() < 6) {
            return rows;
        }
        auto on = [&rs](int position) { return rs->value(position).toLongLong() != 0; };
        rows.append({ QStringLiteral("[311] ") + shell::GetResText(3001), on(1) });
        rows.append({ QStringLiteral("[312] ") + shell::GetResText(3003), on(2) });
        rows.append({ QStringLiteral("[313] ") + shell::GetResText(3004), on(3) });
        rows.append({ QStringLiteral("[314] ") + shell::GetResText(3005), on(4) });
        // Unlike the four rows above, [315] counts as on when its column is zero.
        rows.append({ QStringLiteral("[315] ") + shell::GetResText(3008), !on(5) });
    } catch (const datastore::DbException&) {
        // A database error drops any rows already added, so the list is either complete or empty.
        rows.clear();
    }
    return rows;
}

QString ClipboardText(const QString& address, const QString& name, const QString& result,
    const QString& configuration, const QList<SettingRow>& settings)
{
    QString text = QStringLiteral("Waage: ") + address + QStringLiteral(" - ") + name + QStringLiteral("\r\n")
        + result + QStringLiteral("\r\n") + configuration + QStringLiteral("\r\n");
    for (const SettingRow& row : settings) {
        // Each setting gets one CR LF line after the heading, result and configuration lines.
        text += row.text + QStringLiteral(" : ") + row.status() + QStringLiteral("\r\n");
    }
    return text;
}

} // namespace kavrel::transfer
