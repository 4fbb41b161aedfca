#pragma once

#include <QString>
#include <QStringList>

namespace kavrel::maintenance {

/// The target of the support mail link: the address text, "?Subject=", the
/// program name without leading blanks, "V ", and the version as plain numbers
/// ("mailto:a@b?Subject=KAVRELV 2.1.7").
QString MailLinkTarget(
    const QString& address, const QString& programName, int major, int minor, int revision);

/// Whether a link target may be handed to the desktop: mailto, http and https only.
bool IsOpenableLink(const QString& target);

/// The desktop's system information program: `KAVREL_SYSINFO_PROGRAM` when set,
/// else the first installed of the usual ones. Empty when there is none.
QStringList SystemInfoCommand();

} // namespace kavrel::maintenance
