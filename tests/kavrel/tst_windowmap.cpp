/*
 * Checks that four accounts of the program's windows agree: the constants parsed from
 * WindowNames.h, the windows RegisterProgramWindows registers, the names used near window-opening
 * calls in the src and apps sources, and the map table in src/README.md. initTestCase must run
 * first, because it registers the windows, fills the two exception sets and parses m_names, which
 * every test reads. The scan and README tests collect faults in a list and fail once with all of
 * them joined, so one run reports every mismatch.
 */
#include "ProgramWindows.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace kavrel;
namespace windows = shell::windows;

/// The window names, the windows the editor registers, the names its code opens
/// and the map in src/README.md must tell one story.
class TestWindowMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyNameIsRegisteredOrListed();
    void openedNamesAreRegisteredOrNotYetBuilt();
    void readmeMapMatchesTheNames();

private:
    static QString sourceDir();
    static QString readFile(const QString& path);
    static QSet<QString> listed(const char* const* begin, const char* const* end);

    // Filled only by initTestCase; its size is the count the other tests check against.
    QStringList m_names; // the constants of WindowNames.h, in order
    QSet<QString> m_notYetBuilt;
    QSet<QString> m_madeDirectly;
};

QString TestWindowMap::sourceDir()
{
    // An unset or empty variable falls back to the path fixed at build time.
    const QString dir = qEnvironmentVariable("KAVREL_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(KAVREL_SOURCE_DIR_DEFAULT) : dir;
}

QString TestWindowMap::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file yields an empty string, which callers test with isEmpty to report a
        // missing file.
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// Turns a range of C strings into a set, so a name listed twice collapses to one entry.
QSet<QString> TestWindowMap::listed(const char* const* begin, const char* const* end)
{
    QSet<QString> names;
    for (auto it = begin; it != end; ++it) {
        names.insert(QString::fromLatin1(*it));
    }
    return names;
}

void TestWindowMap::initTestCase()
{
    // Registration has to happen before any test asks shell::RegisteredWindows for the list.
    RegisterProgramWindows();
    m_notYetBuilt = listed(std::begin(windows::notYetBuilt), std::end(windows::notYetBuilt));
    m_madeDirectly = listed(std::begin(windows::madeDirectly), std::end(windows::madeDirectly));

    const QString header = readFile(sourceDir() + QStringLiteral("/src/shell/gui/WindowNames.h"));
    QVERIFY2(!header.isEmpty(), "WindowNames.h not found; KAVREL_SOURCE_DIR?");
    // Only a constant with a trailing ///< comment matches; one written without that comment is
    // silently not counted.
    static const QRegularExpression constant(
        QStringLiteral("inline constexpr char (\\w+)\\[\\]\\s*= \"([^\"]*)\";\\s*///<\\s*(\\S.*)"));
    for (auto it = constant.globalMatch(header); it.hasNext();) {
        const auto m = it.next();
        QCOMPARE(m.captured(2), m.captured(1)); // the constant is named as its value
        m_names << m.captured(1);
    }
    // A lower bound, so a header whose format no longer matches the pattern fails here instead of
    // letting the other tests pass with nothing to check.
    QVERIFY(m_names.size() >= 20);
    // Equal sizes mean no constant name appears twice in the header.
    QCOMPARE(QSet<QString>(m_names.begin(), m_names.end()).size(), m_names.size());
}

void TestWindowMap::everyNameIsRegisteredOrListed()
{
    const QStringList registered = shell::RegisteredWindows();
    for (const QString& name : registered) {
        QVERIFY2(m_names.contains(name),
            qPrintable(name + QStringLiteral(" is registered but not in WindowNames.h")));
        QVERIFY2(!m_notYetBuilt.contains(name),
            qPrintable(name + QStringLiteral(" is registered now: take it off windows::notYetBuilt")));
        // A name made directly must not also be registered; the message is just the name.
        QVERIFY2(!m_madeDirectly.contains(name), qPrintable(name));
    }
    for (const QString& name : std::as_const(m_names)) {
        // Counts membership in the three places; for example a name both registered and in
        // notYetBuilt gives 2 and fails, and a name in none gives 0.
        const int places = int(registered.contains(name)) + int(m_notYetBuilt.contains(name))
            + int(m_madeDirectly.contains(name));
        QVERIFY2(places == 1,
            qPrintable(name
                + QStringLiteral(
                    " must be exactly one of: registered, windows::notYetBuilt, windows::madeDirectly")));
    }
}

void TestWindowMap::openedNamesAreRegisteredOrNotYetBuilt()
{
    // A call that opens, asks for or registers a window, or a request that names one.
    static const QRegularExpression call(
        QStringLiteral("(OpenWindow|openWindow|HasWindow|RegisterWindow)\\s*\\(|\\bwindow\\s*=[^=]"));
    // a window name written out in quotes
    static const QRegularExpression literal(QStringLiteral("\"(Form\\d|frm\\w+)\""));
    // Pattern for window-name constants; the word `window` rule needs a character other than `=`
    // after the `=`, so comparisons with == are not counted as calls.
    static const QRegularExpression constant(QStringLiteral("windows::(\\w+)"));
    const QStringList registered = shell::RegisteredWindows();
    QStringList faults;
    int opened = 0;
    for (const char* folder : { "src", "apps" }) {
        QDirIterator files(sourceDir() + QLatin1Char('/') + QLatin1String(folder),
            { QStringLiteral("*.cpp") }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QStringList lines = readFile(path).split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                // a call's arguments may start on the next line
                const QString line = lines.at(i) + (i + 1 < lines.size() ? lines.at(i + 1) : QString());
                if (!lines.at(i).contains(call)) {
                    continue;
                }
                const QString where
                    = QDir(sourceDir()).relativeFilePath(path) + QLatin1Char(':') + QString::number(i + 1);
                if (lines.at(i).contains(literal)) {
                    faults << where + QStringLiteral(": a window name as a string literal");
                }
                for (auto it = constant.globalMatch(line); it.hasNext();) {
                    const QString name = it.next().captured(1);
                    // Skips anything not a known window name, and the two list names, since code
                    // naming windows::notYetBuilt is not opening a window.
                    if (!m_names.contains(name) || name == QLatin1String("notYetBuilt")
                        || name == QLatin1String("madeDirectly")) {
                        continue;
                    }
                    ++opened;
                    // A madeDirectly name found here is a fault, since only registered or
                    // not-yet-built names may be opened.
                    if (!registered.contains(name) && !m_notYetBuilt.contains(name)) {
                        faults << where + QStringLiteral(": ") + name
                                + QStringLiteral(
                                    " is opened but neither registered nor listed as not yet built");
                    }
                }
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // Guards against a wrong source directory, where no files are found and faults stays empty.
    QVERIFY(opened > 20); // the scan saw the calls
}

void TestWindowMap::readmeMapMatchesTheNames()
{
    const QString readme = readFile(sourceDir() + QStringLiteral("/src/README.md"));
    QVERIFY(!readme.isEmpty());
    // Matches a five-cell row whose first cell is a backticked word; cells three to five hold the
    // GUI file, the logic file and the tests.
    static const QRegularExpression row(
        QStringLiteral("^\\| `(\\w+)` \\| ([^|]+) \\| ([^|]+) \\| ([^|]+) \\|([^|]*)\\|$"),
        QRegularExpression::MultilineOption);
    QStringList rows;
    QStringList faults;
    const QDir src(sourceDir() + QStringLiteral("/src"));
    const QDir root(sourceDir());
    // Gives the text inside backticks, or empty for any other cell, so a plain-text or blank cell
    // is reported as not found.
    auto code = [](const QString& cell) {
        QString s = cell.trimmed();
        return s.startsWith(QLatin1Char('`')) && s.endsWith(QLatin1Char('`')) ? s.mid(1, s.size() - 2)
                                                                              : QString();
    };
    for (auto it = row.globalMatch(readme); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(1);
        if (!m_names.contains(name)) {
            // A row of another table is skipped unless its name looks like a window name.
            if (name.startsWith(QLatin1String("frm")) || name.startsWith(QLatin1String("Form"))) {
                faults << name + QStringLiteral(": in the map but not in WindowNames.h");
            }
            continue; // a row of another table
        }
        rows << name;
        const QString gui = m.captured(3).trimmed();
        // A not-yet-built window needs the text "not yet built" in its GUI cell and has no files
        // to check.
        if (m_notYetBuilt.contains(name)) {
            if (gui != QLatin1String("not yet built")) {
                faults << name + QStringLiteral(": listed as not yet built, the map says ") + gui;
            }
            continue;
        }
        const QString guiFile = code(gui);
        // GUI and logic paths are relative to src, while tests are relative to the source root.
        if (guiFile.isEmpty() || !src.exists(guiFile)) {
            faults << name + QStringLiteral(": GUI file ") + gui + QStringLiteral(" not found");
        }
        const QString logic = code(m.captured(4));
        if (logic.isEmpty() || !src.exists(logic)) {
            faults << name + QStringLiteral(": logic ") + m.captured(4).trimmed()
                    + QStringLiteral(" not found");
        }
        const QString tests = code(m.captured(5));
        if (tests.isEmpty() || !root.exists(tests)) {
            faults << name + QStringLiteral(": tests ") + m.captured(5).trimmed()
                    + QStringLiteral(" not found");
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    QStringList names = m_names;
    names.sort();
    rows.sort();
    // Sorted equality means each name has exactly one row: a missing row or a second row for a
    // name makes the lists differ.
    QCOMPARE(rows, names);
}

QTEST_MAIN(TestWindowMap)
#include "tst_windowmap.moc"
