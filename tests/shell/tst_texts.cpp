/*
 * Tests the lookup behind every user-facing text: a built-in table of numbered texts in several
 * languages, and an optional Strings table in the resource database that can replace it.
 * GetResText picks its source from the flags and the resource path, then adds the language offset
 * set by InitLanguage. It substitutes placeholders such as %AppCaption, %Err.Number and the
 * version, turns ^L into a line break, and with flags 132 or a test mode puts the number in
 * brackets in front. init gives each test a fresh current AppState with a caption and no pending
 * error, and cleanup releases the state before its folders.
 */
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "shell/gui/MessageBox.h"
#include "support/TestFolders.h"

#include <QTest>

#include <memory>

using namespace kavrel;
using namespace kavrel::shell;

namespace {

// A resource database like the shipped one: ID, L1..L9 and optionally `used`.
std::unique_ptr<datastore::Database> createResourceDb(const QString& path, bool withUsed)
{
    auto db = datastore::Database::create(path);
    auto column = [](const QString& name, datastore::ColumnType type, int size = 0) {
        datastore::ColumnDef c;
        c.name = name;
        c.type = type;
        c.size = size;
        return c;
    };
    QList<datastore::ColumnDef> columns { column(QStringLiteral("ID"), datastore::ColumnType::Long) };
    // Nine text columns L1 to L9, one per language number, so language n reads column Ln.
    for (int l = 1; l <= 9; ++l) {
        columns.append(column(QStringLiteral("L%1").arg(l), datastore::ColumnType::Text, 250));
    }
    if (withUsed) {
        columns.append(column(QStringLiteral("used"), datastore::ColumnType::Integer));
    }
    // A unique index on ID, so each text number has at most one row.
    datastore::IndexDef index;
    index.name = QStringLiteral("ID");
    index.columns = { QStringLiteral("ID") };
    index.unique = true;
    db->createTable(QStringLiteral("Strings"), columns, { index });
    return db;
}

} // namespace

class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void creatingTheTextsTableSpeaksInTexts();
    void init();
    void cleanup();

    void tableIsSound();
    void everyTextInEveryLanguage();
    void baseNumbers();
    void initLanguage_data();
    void initLanguage();
    void builtIn_data();
    void builtIn();
    void lineBreak();
    void versionPlaceholders();
    void replacePlaceholder_data();
    void replacePlaceholder();

    void fillStrings();
    void stringsSource();
    void stringsLackingId();
    void stringsPlaceholdersAndErrors();
    void stringsLanguageBeyondBuiltIn();
    void missingResourceDatabaseFallsBack();
    void resourceOptionOffNeverTouchesDatabase();
    void testModeTwoMarksUsed();
    void testModeTwoWithoutUsedColumn();

private:
    void prepareStrings(bool withUsed);

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<testsupport::TestFolders> m_folders;
};

void TestTexts::init()
{
    m_folders = std::make_unique<testsupport::TestFolders>();
    m_state = std::make_unique<AppState>();
    m_state->makeCurrent();
    m_state->texts.appCaption = QStringLiteral("KAVREL");
    ClearCurrentError();
}

void TestTexts::creatingTheTextsTableSpeaksInTexts()
{
    // the first start with the text editor on: the texts table is made, and the
    // message about it cannot come from the still empty table
    m_state->settings.flags = 16;
    m_state->settings.language = 1;
    m_state->dbs.res.path = m_folders->dataPath() + QStringLiteral("kavrrx.db");
    InitLanguage(*m_state);
    QList<ShownMessage> shown;
    // The hook records each message and answers Ok, so no dialog waits for input; it is cleared
    // right after the call.
    SetMsgHook([&shown](const ShownMessage& m) {
        shown << m;
        return MsgAnswer::Ok;
    });
    InstallMessageHandler();
    // PrepareResourceDatabase creates the texts table and shows one message. The checks prove the
    // message came from built-in text 4811, matching its part before the first %, rather than
    // being the bare number, and that it has a title.
    QVERIFY(PrepareResourceDatabase(*m_state));
    SetMsgHook({});
    QCOMPARE(shown.size(), 1);
    QVERIFY2(!shown.first().text.startsWith(QLatin1String("4811")), qPrintable(shown.first().text));
    QVERIFY2(shown.first().text.startsWith(BuiltInText(4811).section(QLatin1Char('%'), 0, 0)),
        qPrintable(shown.first().text));
    QVERIFY(!shown.first().title.isEmpty());
}

void TestTexts::cleanup()
{
    m_state.reset();
    m_folders.reset();
}

void TestTexts::prepareStrings(bool withUsed)
{
    m_state->dbs.res.path = m_folders->dataPath() + QStringLiteral("kavrrx.db");
    auto db = createResourceDb(m_state->dbs.res.path, withUsed);
    QVERIFY(FillStringsFromBuiltIn(*db) > 0);
    db->close();
}

// The built-in table must report no problems and hold more than 250 numbers, sorted and without
// duplicates; numbers 2 and 3 hold plain values rather than texts.
void TestTexts::tableIsSound()
{
    QVERIFY2(BuiltInTableProblems().isEmpty(), qPrintable(BuiltInTableProblems().join(QLatin1Char('\n'))));
    QCOMPARE(BuiltInText(2), QStringLiteral("5000"));
    QCOMPARE(BuiltInText(3), QStringLiteral("0"));
    const QList<int> numbers = BuiltInNumbers();
    QVERIFY(numbers.size() > 250);
    QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
    QVERIFY(std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end());
}

// Each text from 1000 up must exist in every built-in language. Language n is stored at the number
// plus (n-1)*5000, so text 1001 in English (language 3) sits at 11001.
void TestTexts::everyTextInEveryLanguage()
{
    for (int n : BuiltInNumbers()) {
        if (n < 1000) {
            continue;
        }
        for (int language = 1; language <= BuiltInLanguages; ++language) {
            bool found = false;
            const QString text = BuiltInText(n + (language - 1) * 5000, &found);
            QVERIFY2(found && !text.isEmpty(),
                qPrintable(QStringLiteral("text %1 language %2").arg(n).arg(language)));
            // Swiss German never uses the sharp s.
            if (language == 2) {
                QVERIFY2(!text.contains(QChar(0xDF)), qPrintable(QString::number(n)));
            }
        }
    }
}

// Numbers 11 to 19 are read only at their base number, so a lookup 5000 or 10000 higher finds
// nothing.
void TestTexts::baseNumbers()
{
    QCOMPARE(BuiltInText(11), QStringLiteral("Deutsch"));
    QCOMPARE(BuiltInText(12), QStringLiteral("Schweiz"));
    QCOMPARE(BuiltInText(13), QStringLiteral("English"));
    QCOMPARE(BuiltInText(14), QStringLiteral("Niederlande"));
    QCOMPARE(BuiltInText(15), QStringLiteral("Language  5"));
    QCOMPARE(BuiltInText(19), QStringLiteral("Language  9"));
    // Read at the base number only: no copies in the other language blocks.
    bool found = true;
    BuiltInText(11 + 5000, &found);
    QVERIFY(!found);
    BuiltInText(2 + 10000, &found);
    QVERIFY(!found);
}

// The offset is (language-1)*5000 for languages 1 to 9, for example 8 gives 35000, and
// InitLanguage also resets textTestMode to 0.
void TestTexts::initLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("offset");
    QTest::newRow("German") << 1 << 0;
    QTest::newRow("Swiss") << 2 << 5000;
    QTest::newRow("English") << 3 << 10000;
    QTest::newRow("Dutch") << 4 << 15000;
    QTest::newRow("language 8 does not wrap") << 8 << 35000;
    QTest::newRow("language 9") << 9 << 40000;
}

void TestTexts::initLanguage()
{
    QFETCH(int, language);
    QFETCH(int, offset);
    m_state->settings.language = language;
    m_state->texts.textTestMode = 7;
    InitLanguage(*m_state);
    QCOMPARE(m_state->texts.languageOffset, offset);
    QCOMPARE(m_state->texts.textTestMode, 0);
}

// Rows for the built-in lookup. Languages without built-in texts (0, 5, 9) and unknown numbers
// give the number itself. The [n] prefix appears only when both bits of 132 (4 and 128) are set or
// test mode is on, and then a missing text shows the number twice.
void TestTexts::builtIn_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<qint64>("flags");
    QTest::addColumn<int>("testMode");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");

    QTest::newRow("German") << 1 << qint64(0) << 0 << 1001 << "Hinweis";
    QTest::newRow("Swiss is built-in 6001 + n")
        << 2 << qint64(0) << 0 << 2298 << "Dies ist kein Schwarz/Weiss Bild!";
    QTest::newRow("English") << 3 << qint64(0) << 0 << 1210 << "&Cancel";
    QTest::newRow("Dutch") << 4 << qint64(0) << 0 << 1046 << "Wilt u dit record echt verwijderen?";
    QTest::newRow("language 5 shows numbers") << 5 << qint64(0) << 0 << 1001 << "1001";
    QTest::newRow("language 9 shows numbers") << 9 << qint64(0) << 0 << 1210 << "1210";
    QTest::newRow("language 0 shows numbers") << 0 << qint64(0) << 0 << 1001 << "1001";
    QTest::newRow("missing number") << 1 << qint64(0) << 0 << 4998 << "4998";
    QTest::newRow("zero") << 1 << qint64(0) << 0 << 0 << "0";
    QTest::newRow("negative") << 1 << qint64(0) << 0 << -5 << "-5";
    QTest::newRow("far out of range") << 4 << qint64(0) << 0 << 2147483000 << "2147483000";
    QTest::newRow("flags 132") << 1 << qint64(132) << 0 << 1001 << "[1001] Hinweis";
    QTest::newRow("flags 132 and more bits") << 1 << qint64(132 | 32) << 0 << 1001 << "[1001] Hinweis";
    QTest::newRow("bit 4 alone") << 1 << qint64(4) << 0 << 1001 << "Hinweis";
    QTest::newRow("bit 128 alone") << 1 << qint64(128) << 0 << 1001 << "Hinweis";
    QTest::newRow("test mode") << 3 << qint64(0) << 1 << 1001 << "[1001] Note";
    QTest::newRow("test mode, missing text shows number twice")
        << 1 << qint64(0) << 1 << 4998 << "[4998] 4998";
    QTest::newRow("base number, German") << 1 << qint64(0) << 0 << 11 << "Deutsch";
}

// textTestMode is set after InitLanguage because InitLanguage clears it; with flags lacking 16 the
// resource database must stay closed.
void TestTexts::builtIn()
{
    QFETCH(int, language);
    QFETCH(qint64, flags);
    QFETCH(int, testMode);
    QFETCH(int, number);
    QFETCH(QString, expected);
    m_state->settings.language = language;
    m_state->settings.flags = flags;
    InitLanguage(*m_state);
    m_state->texts.textTestMode = testMode;
    QCOMPARE(GetResText(number), expected);
    QVERIFY(!m_state->dbs.res.open);
}

// The ^L marker in text 4523 becomes a line break, and the part after it keeps a leading blank.
void TestTexts::lineBreak()
{
    InitLanguage(*m_state);
    const QString text = GetResText(4523);
    QVERIFY(!text.contains(QStringLiteral("^L")));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QStringLiteral("gedruckt werden!")));
    QCOMPARE(lines.at(1), QStringLiteral(" Blau - aufgelöste Zutatencodes, Rot - normaler Text"));
    // The raw built-in text keeps the marker.
    QVERIFY(BuiltInText(4523).contains(QStringLiteral("^L")));
}

// Texts 1106 and 1302 carry version placeholders that are filled from the build's version macros.
void TestTexts::versionPlaceholders()
{
    m_state->settings.language = 4;
    InitLanguage(*m_state);
    const QString expected = QStringLiteral("Versie:  %1.%2.%3")
                                 .arg(KAVREL_VERSION_MAJOR)
                                 .arg(KAVREL_VERSION_MINOR)
                                 .arg(KAVREL_VERSION_REVISION);
    QCOMPARE(GetResText(1106), expected);
    QCOMPARE(GetResText(1302), expected);
}

// ReplacePlaceholder replaces every case-sensitive occurrence in one pass, so a value that
// contains the placeholder is not replaced again. A placeholder without a leading % or an empty
// one leaves the text unchanged, and a shorter placeholder still matches inside a longer one.
void TestTexts::replacePlaceholder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("every occurrence") << "a %x b %x"
                                      << "%x"
                                      << "1"
                                      << "a 1 b 1";
    QTest::newRow("case-sensitive") << "%X and %x"
                                    << "%x"
                                    << "1"
                                    << "%X and 1";
    QTest::newRow("value holds the placeholder") << "%x"
                                                 << "%x"
                                                 << "%x%x"
                                                 << "%x%x";
    QTest::newRow("empty value") << "[%xF1]"
                                 << "%xF1"
                                 << ""
                                 << "[]";
    QTest::newRow("no percent sign: untouched") << "App.Major"
                                                << "App.Major"
                                                << "2"
                                                << "App.Major";
    QTest::newRow("empty placeholder") << "50 %"
                                       << ""
                                       << "x"
                                       << "50 %";
    QTest::newRow("prefix of a longer one") << "%App.Major.%App.Minor"
                                            << "%App.Major"
                                            << "3"
                                            << "3.%App.Minor";
}

void TestTexts::replacePlaceholder()
{
    QFETCH(QString, text);
    QFETCH(QString, placeholder);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(ReplacePlaceholder(text, placeholder, value), expected);
}

// FillStringsFromBuiltIn writes one row for each built-in number from 1000 up, with each built-in
// language in its own column and L5 left empty, and returns the row count.
void TestTexts::fillStrings()
{
    const QString path = m_folders->dataPath() + QStringLiteral("kavrrx.db");
    auto db = createResourceDb(path, false);
    const int written = FillStringsFromBuiltIn(*db);
    const int expected = int(
        std::count_if(BuiltInNumbers().cbegin(), BuiltInNumbers().cend(), [](int n) { return n >= 1000; }));
    QCOMPARE(written, expected);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from STRINGS")).toInt(), expected);

    auto rs = db->openRecordset(
        QStringLiteral("select * from STRINGS where ID=?"), datastore::RecordsetType::Snapshot, { 1210 });
    QVERIFY(!rs->eof());
    QCOMPARE(rs->value(QStringLiteral("L1")).toString(), QStringLiteral("&Abbrechen"));
    QCOMPARE(rs->value(QStringLiteral("L3")).toString(), QStringLiteral("&Cancel"));
    QCOMPARE(rs->value(QStringLiteral("L4")).toString(), QStringLiteral("&Annuleren"));
    QVERIFY(rs->value(QStringLiteral("L5")).toString().isEmpty());
    rs->close();

    // Copied raw: line-break marker and placeholders stay.
    QVERIFY(db->scalar(QStringLiteral("select L1 from STRINGS where ID=?"), { 4523 })
                .toString()
                .contains(QStringLiteral("^L")));
    QVERIFY(db->scalar(QStringLiteral("select L2 from STRINGS where ID=?"), { 1106 })
                .toString()
                .contains(QStringLiteral("%App.Major")));
    // Numbers below 1000 are not texts of STRINGS.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from STRINGS where ID<1000")).toInt(), 0);
}

// With flags 16 the text comes from Strings, and the column is chosen from settings.language at
// each call, not fixed by InitLanguage.
void TestTexts::stringsSource()
{
    prepareStrings(false);
    m_state->settings.flags = 16;
    m_state->settings.language = 3;
    InitLanguage(*m_state);
    {
        auto db = datastore::Database::open(m_state->dbs.res.path);
        db->execute(QStringLiteral("update STRINGS set L3=? where ID=?"), { QStringLiteral("Abort!"), 1210 });
    }
    QCOMPARE(GetResText(1210), QStringLiteral("Abort!"));
    QVERIFY(m_state->dbs.res.open);
    QVERIFY(m_state->texts.fromStrings);
    // The column follows the language at once.
    m_state->settings.language = 1;
    QCOMPARE(GetResText(1210), QStringLiteral("&Abbrechen"));
}

// A missing row or an empty cell falls back to the number, not to the built-in text, while other
// rows still resolve; with 132 added the prefix still applies.
void TestTexts::stringsLackingId()
{
    prepareStrings(false);
    {
        auto db = datastore::Database::open(m_state->dbs.res.path);
        db->execute(QStringLiteral("delete * from STRINGS where ID=?"), { 1046 });
        db->execute(QStringLiteral("update STRINGS set L1='' where ID=?"), { 1001 });
    }
    m_state->settings.flags = 16;
    InitLanguage(*m_state);
    QCOMPARE(GetResText(1046), QStringLiteral("1046"));
    QCOMPARE(GetResText(1001), QStringLiteral("1001"));
    QCOMPARE(GetResText(1002), QStringLiteral("Warnung"));
    m_state->settings.flags = 16 | 132;
    QCOMPARE(GetResText(1046), QStringLiteral("[1046] 1046"));
}

// Placeholders are filled in database texts too. %Err.Number and %Err.Description come from the
// current error and become 0 and empty once it is cleared, %xF1 and %xF5 become empty, and ^L
// becomes a newline followed by a blank.
void TestTexts::stringsPlaceholdersAndErrors()
{
    prepareStrings(false);
    {
        auto db = datastore::Database::open(m_state->dbs.res.path);
        db->execute(QStringLiteral("update STRINGS set L1=? where ID=?"),
            { QStringLiteral("%AppCaption|%Err.Number|%Err.Description|%xF1%xF5|a^Lb"), 1002 });
    }
    m_state->settings.flags = 16;
    InitLanguage(*m_state);
    SetCurrentError(3024, QStringLiteral("file not found"));
    QCOMPARE(GetResText(1002), QStringLiteral("KAVREL|3024|file not found||a\n b"));
    ClearCurrentError();
    QCOMPARE(GetResText(1002), QStringLiteral("KAVREL|0|||a\n b"));
}

// Languages 5 to 9 have no built-in texts but can still be read from Strings; an empty cell gives
// the number, and language 12 has no column and gives 1001.
void TestTexts::stringsLanguageBeyondBuiltIn()
{
    prepareStrings(false);
    {
        auto db = datastore::Database::open(m_state->dbs.res.path);
        db->execute(QStringLiteral("update STRINGS set L5=?, L9=? where ID=?"),
            { QStringLiteral("Huomautus"), QStringLiteral("Uwaga"), 1001 });
    }
    m_state->settings.flags = 16;
    m_state->settings.language = 5;
    InitLanguage(*m_state);
    QCOMPARE(GetResText(1001), QStringLiteral("Huomautus"));
    QCOMPARE(GetResText(1002), QStringLiteral("1002")); // empty column
    m_state->settings.language = 9;
    QCOMPARE(GetResText(1001), QStringLiteral("Uwaga"));
    m_state->settings.language = 12; // no such column: never the ID or `used`
    QCOMPARE(GetResText(1001), QStringLiteral("1001"));
}

// Without the database file, the built-in text is used and nothing is opened.
void TestTexts::missingResourceDatabaseFallsBack()
{
    m_state->dbs.res.path = m_folders->dataPath() + QStringLiteral("kavrrx.db");
    m_state->settings.flags = 16;
    m_state->settings.language = 3;
    InitLanguage(*m_state);
    QCOMPARE(GetResText(1001), QStringLiteral("Note"));
    QVERIFY(!m_state->dbs.res.open);
    QVERIFY(!m_state->texts.fromStrings);

    // Every call tries again; once the database exists it becomes the source.
    auto db = createResourceDb(m_state->dbs.res.path, false);
    db->execute(QStringLiteral("insert into STRINGS (ID, L3) values (?, ?)"),
        { 1001, QStringLiteral("From STRINGS") });
    db->close();
    QCOMPARE(GetResText(1001), QStringLiteral("From STRINGS"));
    QVERIFY(m_state->texts.fromStrings);
}

// With flags 0, GetResText uses the built-in text and leaves the existing database closed.
void TestTexts::resourceOptionOffNeverTouchesDatabase()
{
    prepareStrings(true);
    m_state->settings.flags = 0;
    InitLanguage(*m_state);
    QCOMPARE(GetResText(1001), QStringLiteral("Hinweis"));
    QVERIFY(!m_state->dbs.res.open);
}

// Test mode 2 opens the resource database even with flags 0 and sets used to 1 on the row of the
// text looked up, and on that row only.
void TestTexts::testModeTwoMarksUsed()
{
    prepareStrings(true);
    InitLanguage(*m_state);
    m_state->texts.textTestMode = 2;
    QCOMPARE(GetResText(1001), QStringLiteral("[1001] Hinweis"));
    QVERIFY(m_state->dbs.res.open);
    // The check reads through the state's own open connection, so the marks are seen without
    // reopening the file.
    auto& db = *m_state->dbs.res.db;
    QCOMPARE(db.scalar(QStringLiteral("select used from STRINGS where ID=?"), { 1001 }).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from STRINGS where used=1")).toInt(), 1);
    // A missing row marks nothing and does not fail.
    QCOMPARE(GetResText(4998), QStringLiteral("[4998] 4998"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from STRINGS where used=1")).toInt(), 1);
}

// Without a used column, test mode 2 still returns the prefixed text instead of failing.
void TestTexts::testModeTwoWithoutUsedColumn()
{
    prepareStrings(false);
    InitLanguage(*m_state);
    m_state->texts.textTestMode = 2;
    QCOMPARE(GetResText(1002), QStringLiteral("[1002] Warnung"));
    // Without a resource database path nothing is opened.
    m_state->dbs.res.close();
    m_state->dbs.res.path.clear();
    QCOMPARE(GetResText(1002), QStringLiteral("[1002] Warnung"));
    QVERIFY(!m_state->dbs.res.open);
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
