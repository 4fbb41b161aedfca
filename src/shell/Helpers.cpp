/*
 * Free helpers for the shell, with no shared state: text fields, quoting and escaping, line
 * wrapping, 32-bit flag tests, hexadecimal, path splitting, whole-file reads and writes, Jet
 * literals, standard folders, and waits that keep serving events. Only WorkstationFolder() reads
 * the current AppState. The paired file helpers round-trip bytes, one character per byte.
 */
#include "shell/Helpers.h"

#include "shell/AppState.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace kavrel::shell {

namespace {

    bool isSeparator(QChar c)
    {
        return c == QLatin1Char('\\') || c == QLatin1Char('/');
    }

} // namespace

QString GetField(const QString& text, const QString& separator, int n)
{
    if (separator.isEmpty()) {
        return n <= 1 ? text : QString();
    }
    // The appended separator lets the last field end like every other. GetField("a;b;c", ";", 2)
    // searches "a;b;c;": the start moves past the first ";" to 2, and the next ";" is at 3, giving
    // "b"; n of 0 or 1 skips the loop and gives "a".
    const QString all = text + separator;
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype at = all.indexOf(separator, start);
        if (at < 0) {
            return {};
        }
        start = at + separator.size();
    }
    const qsizetype end = all.indexOf(separator, start);
    if (end < 0) {
        return {};
    }
    return all.mid(start, end - start);
}

QString Quote(const QString& text)
{
    QString inner = text;
    // Doubling makes O'Brien into 'O''Brien', which SQL reads back as one quote.
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString RemoveLineBreaks(const QString& text)
{
    QString result = text;
    result.remove(QLatin1Char('\n'));
    result.remove(QLatin1Char('\r'));
    return result;
}

QString HtmlEscape(const QString& text)
{
    QString result = text;
    // The ampersand goes first so that the entities added by the later replacements are not
    // escaped a second time.
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    result.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    // CR LF is replaced before a lone LF so that the pair gives one "<br>" and not two; a lone CR
    // stays as it is.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    result.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return result;
}

int CountOccurrences(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty()) {
        return 0;
    }
    int count = 0;
    qsizetype at = text.indexOf(pattern);
    while (at >= 0) {
        ++count;
        // Searching again from at + 1 and not from the end of the match counts overlaps: "aa"
        // occurs twice in "aaa".
        at = text.indexOf(pattern, at + 1);
    }
    return count;
}

QString TakeLine(QString& text, int width)
{
    if (width < 1) {
        return {};
    }
    if (text.size() <= width) {
        QString all = text;
        text.clear();
        return all;
    }
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    // A line feed exactly at index width still qualifies, because the piece before it is then
    // exactly width characters long.
    if (lineFeed >= 0 && lineFeed <= width) {
        qsizetype pieceEnd = lineFeed;
        // The CR of a CR LF pair is dropped from the piece, while the remove below takes the whole
        // pair off the text.
        if (pieceEnd > 0 && text.at(pieceEnd - 1) == QLatin1Char('\r')) {
            --pieceEnd;
        }
        const QString piece = text.left(pieceEnd);
        text.remove(0, lineFeed + 1);
        return piece;
    }
    static const QString breakChars = QStringLiteral(" .,;:-\n");
    // The break character stays at the end of the piece: with width 10, "Hello world again" finds
    // the blank at index 5, returns "Hello " and leaves "world again".
    for (qsizetype i = width - 1; i >= 0; --i) {
        if (breakChars.contains(text.at(i))) {
            const QString piece = text.left(i + 1);
            text.remove(0, i + 1);
            return piece;
        }
    }
    // No place to break within the width: cut hard at the width so that long
    // words are still printed in full over several lines.
    const QString piece = text.left(width);
    text.remove(0, width);
    return piece;
}

bool HasBits(qint64 value, qint64 mask)
{
    // Only the low 32 bits of both values count, and a mask of 0 always matches. With value 6,
    // mask 2 gives true and mask 3 gives false.
    const auto v = static_cast<qint32>(value);
    const auto m = static_cast<qint32>(mask);
    return (v & m) == m;
}

QString BitString(qint64 value, int n)
{
    if (n == 0) {
        n = 30;
    }
    if (n < 0) {
        return {};
    }
    const auto bits = static_cast<quint32>(static_cast<qint32>(value));
    QString result;
    result.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Positions from 32 on are always "0", since the value has only 32 bits. BitString(5, 4)
        // gives "1010".
        result += (i < 32 && (bits >> i) & 1U) ? QLatin1Char('1') : QLatin1Char('0');
    }
    return result;
}

QString HexByte(int code)
{
    const QString hex = QString::number(static_cast<quint32>(code), 16).toUpper();
    // Only a one-digit result is padded: 10 gives "0A" and 300 gives "12C"; a negative code, taken
    // as unsigned, gives eight digits.
    return hex.size() == 1 ? QLatin1Char('0') + hex : hex;
}

QString HexOfText(const QString& text)
{
    QString result;
    result.reserve(text.size() * 2);
    for (const QChar c : text) {
        result += HexByte(c.unicode());
    }
    return result;
}

qint64 HexToNumber(const QString& hex)
{
    qint64 value = 0;
    qsizetype i = 0;
    while (i < hex.size() && hex.at(i) == QLatin1Char(' ')) {
        ++i;
    }
    // At most 15 digits are read, since 16^15 = 2^60 keeps the value inside qint64. The first
    // non-digit ends the number, so " 1Fz" gives 31.
    for (int digits = 0; i < hex.size() && digits < 15; ++i, ++digits) {
        const char16_t c = hex.at(i).unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9') {
            d = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            d = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            d = c - u'A' + 10;
        }
        if (d < 0) {
            break;
        }
        value = value * 16 + d;
    }
    return value;
}

QString StripTrailingBackslash(const QString& path)
{
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && path.at(begin) == QLatin1Char(' ')) {
        ++begin;
    }
    while (end > begin && path.at(end - 1) == QLatin1Char(' ')) {
        --end;
    }
    // Separators are removed only after the blanks, so a blank between two trailing separators
    // stops the stripping.
    while (end > begin && isSeparator(path.at(end - 1))) {
        --end;
    }
    return path.mid(begin, end - begin);
}

void SplitPath(const QString& path, QString& folder, QString& file)
{
    folder.clear();
    file.clear();
    if (path == QLatin1String("?")) {
        return;
    }
    qsizetype last = -1;
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path.at(i))) {
            last = i;
            break;
        }
    }
    if (last < 0) {
        folder = path;
        return;
    }
    // "C:\a\b.txt" gives the folder "C:\a\" and the file "b.txt".
    folder = path.left(last + 1);
    file = path.mid(last + 1);
}

QString WorkstationFolder(const AppState& state)
{
    return state.programPath + QStringLiteral("/WS/") + state.computerName + QLatin1Char('/');
}

QString WorkstationFolder()
{
    return WorkstationFolder(AppState::current());
}

QString ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Latin-1 maps each byte to the character with the same code, so WriteWholeText's toLatin1
    // gives the same bytes back.
    return QString::fromLatin1(file.readAll());
}

bool WriteWholeText(const QString& path, const QString& text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(text.toLatin1());
    file.write("\r\n");
    return file.commit();
}

QString SqlDate(const QDate& date)
{
    if (!date.isValid()) {
        return QStringLiteral("Null");
    }
    // Month first and no zero padding: the fifth of March gives "#3/5/" followed by the year and
    // "#".
    return QStringLiteral("#%1/%2/%3#").arg(date.month()).arg(date.day()).arg(date.year());
}

QString GetSpecialFolder(int id)
{
    QStandardPaths::StandardLocation location;
    switch (id) {
    case 0x00: // desktop
    case 0x10:
        location = QStandardPaths::DesktopLocation;
        break;
    case 0x05: // personal documents
        location = QStandardPaths::DocumentsLocation;
        break;
    case 0x0D:
        location = QStandardPaths::MusicLocation;
        break;
    case 0x0E:
        location = QStandardPaths::MoviesLocation;
        break;
    case 0x1A: // application data
        location = QStandardPaths::GenericConfigLocation;
        break;
    case 0x1C: // local application data
        location = QStandardPaths::GenericDataLocation;
        break;
    case 0x27:
        location = QStandardPaths::PicturesLocation;
        break;
    case 0x28: // profile
        location = QStandardPaths::HomeLocation;
        break;
    default:
        return {};
    }
    return QStandardPaths::writableLocation(location);
}

void WaitMilliseconds(int milliseconds)
{
    // Without an application object no event loop can run, so the thread simply sleeps.
    if (!QCoreApplication::instance()) {
        if (milliseconds > 0) {
            QThread::msleep(static_cast<unsigned long>(milliseconds));
        }
        return;
    }
    if (milliseconds <= 0) {
        // A wait of zero or less serves the pending events once and returns at once.
        QCoreApplication::processEvents();
        return;
    }
    // The nested loop keeps the interface serving events, so other slots may run before the wait
    // ends.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 RunAndWait(const QString& program, const QStringList& arguments, const QString& outputFile)
{
    if (program.isEmpty()) {
        return 0;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!outputFile.isEmpty()) {
        process.setStandardOutputFile(outputFile, QIODevice::Truncate);
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    // Standard input comes from the null device, so a child that reads its input gets end of file
    // rather than waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        return 0;
    }
    // The id is taken while the process runs, since QProcess reports 0 once it has ended.
    const qint64 pid = process.processId();
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Quitting on an error too keeps a process that crashes or fails from leaving the loop
        // waiting forever.
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        // The state is checked before each exec, so a process that ended before the loop started
        // never enters it.
        while (process.state() != QProcess::NotRunning) {
            loop.exec();
        }
    }
    // Without an application this is the only wait; with one it just completes the ended process.
    process.waitForFinished(-1);
    return pid;
}

} // namespace kavrel::shell
