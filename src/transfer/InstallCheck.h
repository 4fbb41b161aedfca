#pragma once

#include <QList>
#include <QString>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::transfer {

/// A network address as the installation check keeps it: four parts, a missing
/// part 0, a part of 256 or more "?" (then `valid` is false).
struct NormalisedAddress
{
    QString text;
    bool valid = true;
};
NormalisedAddress NormaliseAddress(const QString& address);

/// The answer to one echo request.
struct PingResult
{
    bool initialised = true; // false: no ICMP facility at all, no report is written
    int code = -1; // 0 = answered; -1 = not sent; else an echo status (11010 timed out, ...)
    int milliseconds = 0;
};

/// One ICMP echo request with the payload "hello", through an unprivileged ICMP
/// socket or, where the system does not allow one, the system's ping program.
/// An address that does not parse, or is 0.0.0.0 or 255.255.255.255, gives -1
/// without sending. Waits serve events.
PingResult Ping(const QString& address, int timeoutMs = 1000);
/// The text of an echo status ("OK, gefunden!", "Request Timed Out", ...).
QString PingResponseText(int code);
/// The four report lines of a ping, CR LF separated, without a final line end.
QString PingReport(const QString& address, const PingResult& result);

/// The hardware address of a neighbour from the ARP table ("00-08-EF-12-34-56"),
/// empty when it is not there.
QString HardwareAddress(const QString& address, const QString& arpTable = QStringLiteral("/proc/net/arp"));
/// "MAC-Adresse: " + the hardware address, with " ( ScaleSA_" + its characters
/// 10-17 + " )" for the scales' own range; when it is unknown, "IP-Adresse: " +
/// `addressText` + " (keine MAC-Adresse gefunden)".
QString HardwareLine(const QString& mac, const QString& addressText);

/// The PC's network configuration: every interface with its hardware address,
/// flags and addresses (stands for the system's configuration listing).
QString InterfaceListing();

/// One row of the settings list.
struct SettingRow
{
    QString text;
    bool ok = false;
    QString status() const { return ok ? QStringLiteral("OK") : QStringLiteral("***"); }
};
/// The transfer settings of a model-1 scale from the first row of `W500`; empty
/// for other models or without that row.
QList<SettingRow> SettingsRows(datastore::Database* dataDb, int model);

/// The text ">> Zwischenablage" puts on the clipboard.
QString ClipboardText(const QString& address, const QString& name, const QString& result,
    const QString& configuration, const QList<SettingRow>& settings);

} // namespace kavrel::transfer
