/*
 * Reads the workstation's INI file, in the computer's folder under the program's WS folder, into
 * AppState::settings, and writes a part of those settings back. Numbers in the file are read
 * leniently and then clamped or replaced by defaults, so odd entries never fail a read. From the
 * program language it also sets the number and date formats and Qt's default locale, and it saves
 * single values as they change. WriteFirst creates the computer's folder when the first write of a
 * save fails.
 */
#include "shell/Settings.h"

#include "platform/IniFile.h"
#include "platform/SystemInfo.h"

#include <QDir>

#include <limits>

namespace kavrel::shell {

namespace {

    const QString General = QStringLiteral("General");
    const QString Database = QStringLiteral("Database");
    const QString Printer = QStringLiteral("Printer");

    constexpr int DefaultBgColor = 9107443;

    int readInt(
        const platform::IniFile& ini, const QString& section, const QString& key, const char* defaultValue)
    {
        // The default passes through the same parsing as the stored text. A value too large for
        // int, such as "99999999999", is clamped to the largest int.
        const qint64 value = LeadingNumber(ini.read(section, key, QString::fromLatin1(defaultValue)));
        return static_cast<int>(
            qBound(qint64(std::numeric_limits<int>::min()), value, qint64(std::numeric_limits<int>::max())));
    }

    int readPort(const platform::IniFile& ini, const QString& key, int defaultPort)
    {
        const int port = readInt(ini, General, key, "0");
        // A missing, non-numeric, zero or out-of-range entry such as "70000" reads as 0 or as too
        // large, and the default port is used.
        return port > 0 && port <= 65535 ? port : defaultPort;
    }

} // namespace

qint64 LeadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    // Digits are added only while the value is at most limit, so value * 10 + 9 still fits in
    // qint64.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 10 - 1;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        if (value > limit) {
            break; // absurdly long digit runs stop growing instead of overflowing
        }
        value = value * 10 + (text.at(i).unicode() - '0');
    }
    // " -12abc" gives -12; text with no leading digits, such as "abc", gives 0.
    return negative ? -value : value;
}

QString WorkstationIni(const AppState& state, const QString& name)
{
    const QString program = name.isEmpty() ? state.programName : name;
    return state.programPath + QStringLiteral("/WS/") + state.computerName + QLatin1Char('/') + program
        + QStringLiteral(".ini");
}

void ReadSettings(AppState& state, const QString& name)
{
    if (state.programPath.isEmpty()) {
        state.programPath = platform::ProgramFolder();
    } else {
        state.programPath = platform::WithoutTrailingSeparators(state.programPath);
    }
    if (state.computerName.isEmpty()) {
        state.computerName = platform::ComputerName();
    }

    Settings& s = state.settings;
    const platform::IniFile ini(WorkstationIni(state, name));

    s.dataPath = ini.read(Database, QStringLiteral("Datapath"), QStringLiteral("?"));
    // Empty text or text starting with "?", which is the default when the key is missing, counts
    // as no data path.
    s.dataPathValid = !s.dataPath.isEmpty() && !s.dataPath.startsWith(QLatin1Char('?'));
    // The server entry is trimmed, so a value of only blanks counts as empty, which means the
    // databases are files.
    s.server = ini.read(Database, QStringLiteral("Server"), QString()).trimmed();

    s.scalecomPath = ini.read(General, QStringLiteral("ScalecomPath"), QStringLiteral("?"));
    s.flags = LeadingNumber(ini.read(General, QStringLiteral("Flags"), QStringLiteral("0")));
    s.language = readInt(ini, General, QStringLiteral("Language"), "1");
    if (s.language < 1 || s.language > 9) {
        s.language = 1; // there is no text column outside 1-9
    }
    s.position = ini.read(General, QStringLiteral("Position"), QStringLiteral("?"));
    s.version = ini.read(General, QStringLiteral("Version"), QStringLiteral("?"));
    s.comPort = readInt(ini, General, QStringLiteral("COM-Port"), "1");
    s.testMode = readInt(ini, General, QStringLiteral("Testmode"), "0");
    s.keyboard = readInt(ini, General, QStringLiteral("Keyboard"), "0");
    s.stdPort = readInt(ini, General, QStringLiteral("StdPort"), "1");
    s.ip = ini.read(General, QStringLiteral("IP"), QString());
    // A negative tree width reads as 0, which means the tree fits its names.
    s.treeWidth = qMax(0, readInt(ini, General, QStringLiteral("TreeWidth"), "0"));
    s.bgColor = readInt(ini, General, QStringLiteral("bgColor"), "9107443");
    if (s.bgColor == 0) {
        s.bgColor = DefaultBgColor; // also what a non-number reads as
    }
    s.scalePort = readPort(ini, QStringLiteral("ScalePort"), 3000);
    s.backPort = readPort(ini, QStringLiteral("BackPort"), 3001);
    s.standardPrinter = ini.read(Printer, QStringLiteral("Standard"), QStringLiteral("?"));
}

namespace {

    /// Writes a value, creating the computer's folder on its first save.
    bool WriteFirst(const AppState& state, platform::IniFile& ini, const QString& section, const QString& key,
        const QString& value)
    {
        // A write that fails may be due to a missing computer folder, so the folder is created and
        // the write is tried once more.
        if (ini.write(section, key, value)) {
            return true;
        }
        QDir().mkpath(state.programPath + QStringLiteral("/WS/") + state.computerName);
        return ini.write(section, key, value);
    }

} // namespace

bool WriteSettings(AppState& state, const QString& name)
{
    Settings& s = state.settings;
    // The data path is marked valid before writing, whatever it holds and whether or not the
    // writes succeed.
    s.dataPathValid = true;

    platform::IniFile ini(WorkstationIni(state, name));
    // Only this first write can create the computer's folder; the later writes rely on it
    // existing.
    bool ok = WriteFirst(
        state, ini, General, QStringLiteral("Language"), platform::IniFile::formatNumber(s.language));
    // "&=" keeps writing the remaining keys after one fails, while the result still shows that a
    // failure happened.
    ok &= ini.write(General, QStringLiteral("Flags"), platform::IniFile::formatNumber(s.flags));
    ok &= ini.write(General, QStringLiteral("COM-Port"), platform::IniFile::formatNumber(s.comPort));
    ok &= ini.write(General, QStringLiteral("StdPort"), platform::IniFile::formatNumber(s.stdPort));
    ok &= ini.write(General, QStringLiteral("IP"), s.ip);
    ok &= ini.write(General, QStringLiteral("ScalecomPath"), s.scalecomPath);
    ok &= ini.write(Database, QStringLiteral("Datapath"), s.dataPath);
    return ok;
}

bool HasFlag(const Settings& settings, qint64 mask)
{
    // Like HasBits, only the low 32 bits count and a mask of 0 matches: flags 6 pass mask 2 but
    // not mask 3.
    const auto flags = static_cast<qint32>(settings.flags);
    const auto bits = static_cast<qint32>(mask);
    return (flags & bits) == bits;
}

bool HasFlag(qint64 mask)
{
    return HasFlag(AppState::current().settings, mask);
}

void ReadLocaleFormats(AppState& state)
{
    ReadLocaleFormats(state, QLocale::system());
    // The default locale comes from the same choice that gave the formats, so Qt's later
    // formatting agrees with them.
    QLocale::setDefault(LocaleFor(QLocale::system(), state.settings.language));
}

QLocale LocaleFor(const QLocale& system, int language)
{
    // A system locale with regional settings always wins; the program language matters only under
    // the C locale.
    if (system.language() != QLocale::C) {
        return system;
    }
    // No regional settings (C/POSIX): the conventions of the program language,
    // German and Dutch with a comma, Swiss German and English with a point.
    switch (language) {
    case 1:
        return QLocale(QLocale::German, QLocale::Germany);
    case 2:
        return QLocale(QLocale::German, QLocale::Switzerland);
    case 4:
        return QLocale(QLocale::Dutch, QLocale::Netherlands);
    default:
        return QLocale(QLocale::English, QLocale::UnitedKingdom);
    }
}

void ReadLocaleFormats(AppState& state, const QLocale& system)
{
    LocaleFormats& f = state.locale;
    const QLocale locale = LocaleFor(system, state.settings.language);
    // Only the first character of the trimmed decimal point is kept; an empty one falls back to
    // ".".
    const QString decimal = locale.decimalPoint().trimmed();
    f.decimalChar = decimal.isEmpty() ? QLatin1Char('.') : decimal.at(0);
    // Qt has no separate monetary decimal separator; money uses the number one.
    f.moneyDecimalChar = f.decimalChar;

    f.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    // The separator is the first run of non-letters after the first field
    // ("dd.MM.yy" -> ".", "d. M. yyyy" -> ". ").
    f.dateSeparator.clear();
    const QString& fmt = f.shortDateFormat;
    qsizetype i = 0;
    while (i < fmt.size() && fmt.at(i).isLetter()) {
        ++i;
    }
    // Quote characters inside the run are left out. "yyyy-MM-dd" gives "-" and "M/d/yy" gives "/".
    while (i < fmt.size() && !fmt.at(i).isLetter()) {
        if (fmt.at(i) != QLatin1Char('\'')) {
            f.dateSeparator += fmt.at(i);
        }
        ++i;
    }
}

bool SavePositionText(AppState& state, const QString& text)
{
    platform::IniFile ini(WorkstationIni(state));
    if (!WriteFirst(state, ini, General, QStringLiteral("Position"), text)) {
        return false;
    }
    // The state changes only after a successful write, so it never shows a position that is not in
    // the file.
    state.settings.position = text;
    return true;
}

bool SaveTreeWidth(AppState& state, int pixels)
{
    // Unlike the position, the clamped width goes into the state even when the write then fails.
    state.settings.treeWidth = qMax(0, pixels);
    platform::IniFile ini(WorkstationIni(state));
    return WriteFirst(
        state, ini, General, QStringLiteral("TreeWidth"), QString::number(state.settings.treeWidth));
}

bool SaveStandardPrinter(AppState& state, const QString& name)
{
    // A blank name is stored as "?", the same value a missing key reads as.
    const QString value = name.trimmed().isEmpty() ? QStringLiteral("?") : name.trimmed();
    state.settings.standardPrinter = value;
    platform::IniFile ini(WorkstationIni(state));
    // This write does not go through WriteFirst, so it fails when the computer's folder does not
    // exist yet.
    return ini.write(Printer, QStringLiteral("Standard"), value);
}

} // namespace kavrel::shell
