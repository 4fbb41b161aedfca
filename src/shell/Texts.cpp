/*
 * Provides the program's texts. Tab-separated tables compiled in as resources are parsed once into
 * a number-to-text hash, where each language's text sits at its base number plus
 * (language−1)×5000. GetResText turns a number into display text by adding the languageOffset that
 * InitLanguage stores. When option bit 16 is set and the resource database opens, it reads STRINGS
 * instead. Placeholders draw on one process-wide current error set by SetCurrentError.
 * FillStringsFromBuiltIn copies the table into STRINGS.
 */
#include "shell/Texts.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/Settings.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <limits>

namespace kavrel::shell {

namespace {

    // Distance between two languages' copies of a text in the hash. Base numbers in the tables
    // must lie below it.
    constexpr int LanguageStep = 5000;
    // Numbers below this hold language-independent values and are stored once, at their base
    // number.
    constexpr int FirstLanguageText = 1000;

    // Built once by builtInTable and shared read-only afterwards.
    struct TextTable
    {
        QHash<int, QString> texts; // exposed number -> text
        QList<int> numbers; // base numbers, ascending
        QStringList problems;
    };

    // origin maps each base number to the "file:line" of its first definition across all files, so
    // a duplicate in a later file is reported with the place it clashes with.
    void parseTable(
        const QString& name, const QByteArray& bytes, TextTable& table, QHash<int, QString>& origin)
    {
        // Splitting on '\n' and chopping '\r' accepts both LF and CRLF files.
        const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines.at(i);
            if (line.endsWith(QLatin1Char('\r'))) {
                line.chop(1);
            }
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
                continue;
            }
            const QString where = name + QLatin1Char(':') + QString::number(i + 1);
            const QStringList cells = line.split(QLatin1Char('\t'));
            bool ok = false;
            const int number = cells.first().toInt(&ok);
            // A valid line has exactly 1 + 4 = 5 tab-separated cells, the number plus one text per
            // built-in language. A non-integer or out-of-range number (outside 0 to 4999), or a
            // different cell count, is reported and skipped.
            if (!ok || number < 0 || number >= LanguageStep || cells.size() != 1 + BuiltInLanguages) {
                table.problems << where + QStringLiteral(": malformed line");
                continue;
            }
            // The first definition wins. Later ones are only reported.
            if (origin.contains(number)) {
                table.problems << where
                        + QStringLiteral(": text %1 already defined in %2")
                              .arg(number)
                              .arg(origin.value(number));
                continue;
            }
            origin.insert(number, where);
            table.numbers << number;
            // Example: a line "2\t5000\t…" stores only "5000", at number 2.
            if (number < FirstLanguageText) {
                // Language step, test mode and language names are read at their base number only.
                table.texts.insert(number, cells.at(1));
                continue;
            }
            // Example: English in cell 3 of number 1102 is stored at 1102 + 2×5000 = 11102. An
            // empty cell stores nothing, so that language has no text for the number.
            for (int language = 1; language <= BuiltInLanguages; ++language) {
                const QString& text = cells.at(language);
                if (!text.isEmpty()) {
                    table.texts.insert(number + (language - 1) * LanguageStep, text);
                }
            }
        }
    }

    const TextTable& builtInTable()
    {
        // A function-local static is initialised once, on the first call, even when first calls
        // happen concurrently.
        static const TextTable table = [] {
            TextTable t;
            QHash<int, QString> origin;
            const QDir dir(QStringLiteral(":/texts"));
            // Files are parsed in name order, so the file names fix which definition of a
            // duplicate number wins.
            const QStringList files = dir.entryList({ QStringLiteral("*.tsv") }, QDir::Files, QDir::Name);
            if (files.isEmpty()) {
                t.problems << QStringLiteral("no built-in text table compiled in");
            }
            for (const QString& file : files) {
                QFile f(dir.filePath(file));
                if (!f.open(QIODevice::ReadOnly)) {
                    t.problems << file + QStringLiteral(": cannot be read");
                    continue;
                }
                parseTable(file, f.readAll(), t, origin);
            }
            // Each file appends its numbers in its own order, so the combined list is sorted once
            // at the end.
            std::sort(t.numbers.begin(), t.numbers.end());
            return t;
        }();
        return table;
    }

    struct CurrentError
    {
        int number = 0;
        QString description;
    };

    // One process-wide error, read by fillPlaceholders for every text that contains "%".
    CurrentError& currentError()
    {
        static CurrentError error;
        return error;
    }

    QString fillPlaceholders(QString text, const AppState& state)
    {
        const CurrentError& error = currentError();
        text = ReplacePlaceholder(text, QStringLiteral("%AppCaption"), state.texts.appCaption);
        text = ReplacePlaceholder(text, QStringLiteral("%App.Major"), QString::number(KAVREL_VERSION_MAJOR));
        text = ReplacePlaceholder(text, QStringLiteral("%App.Minor"), QString::number(KAVREL_VERSION_MINOR));
        text = ReplacePlaceholder(
            text, QStringLiteral("%App.Revision"), QString::number(KAVREL_VERSION_REVISION));
        text = ReplacePlaceholder(text, QStringLiteral("%Err.Number"), QString::number(error.number));
        text = ReplacePlaceholder(text, QStringLiteral("%Err.Description"), error.description);
        // %xF1 to %xF5 are removed by replacing them with nothing.
        for (int i = 1; i <= 5; ++i) {
            text = ReplacePlaceholder(text, QStringLiteral("%xF") + QString::number(i), QString());
        }
        return text;
    }

    // Text of `number` from STRINGS; opens the resource database on first use and
    // fixes the text source by the outcome.
    void readFromStrings(AppState& state, int number, QString& text, bool& found)
    {
        // While the handle is closed, each call tries to open it. Success sets fromStrings so
        // GetResText skips the built-in table. Failure closes the handle and clears fromStrings so
        // the built-in table is used.
        auto& res = state.dbs.res;
        if (!res.open) {
            try {
                res.openWith();
                res.open = true;
                state.texts.fromStrings = true;
            } catch (...) {
                res.close();
                state.texts.fromStrings = false;
            }
        }
        if (!res.open || !res.db) {
            return;
        }
        try {
            auto rs = res.db->openRecordset(QStringLiteral("select * from STRINGS where ID=?"),
                datastore::RecordsetType::Snapshot, { number });
            // A missing row gives the number as text with found false. Placeholders are then left
            // alone, but the test-mode prefix still applies.
            if (rs->eof()) {
                text = QString::number(number);
                found = false;
                return;
            }
            // The column index is the language number, so language 3 reads column 3. A language
            // outside 1 to 9 or beyond the row's columns gives the number. A query error leaves
            // text empty, which GetResText turns into the number.
            const int column = state.settings.language;
            if (column >= 1 && column <= 9 && column < rs->fieldCount()) {
                text = rs->value(column).toString();
                found = true;
            } else {
                text = QString::number(number);
                found = false;
            }
        } catch (...) {
            // the caller keeps its fallback text
        }
    }

    // Opens the resource database if needed and sets used=1 only when STRINGS has that column.
    // Every error is swallowed.
    void markUsed(AppState& state, int number)
    {
        auto& res = state.dbs.res;
        if (res.path.isEmpty()) {
            return;
        }
        try {
            if (!res.open) {
                res.openWith();
                res.open = true;
            }
            if (res.db && res.db->hasColumn(QStringLiteral("STRINGS"), QStringLiteral("used"))) {
                res.db->execute(QStringLiteral("update STRINGS set used=1 where ID=?"), { number });
            }
        } catch (...) {
            // marking a text as used is bookkeeping only
        }
    }

} // namespace

// found is set even when the text is missing. Texts below 1000 can be stored empty, so only found
// tells an absent number from an empty text.
QString BuiltInText(int number, bool* found)
{
    const TextTable& table = builtInTable();
    const auto it = table.texts.constFind(number);
    if (found) {
        *found = it != table.texts.constEnd();
    }
    return it != table.texts.constEnd() ? *it : QString();
}

QStringList BuiltInTableProblems()
{
    return builtInTable().problems;
}

QList<int> BuiltInNumbers()
{
    return builtInTable().numbers;
}

void InitLanguage(AppState& state)
{
    bool ok = false;
    // Example: text 2 holding "5000" and language 3 give an offset of 10000. A non-numeric text 2
    // gives 0, which is the first language.
    const int step = BuiltInText(2).trimmed().toInt(&ok);
    // Computed in 32 bits: languages 8 and 9 would not fit 16 bits and must not
    // fall back to the German texts.
    state.texts.languageOffset = ok ? (state.settings.language - 1) * step : 0;
    // A non-numeric text 3 turns test mode off.
    const int testMode = BuiltInText(3).trimmed().toInt(&ok);
    state.texts.textTestMode = ok ? testMode : 0;
}

QString ReplacePlaceholder(const QString& text, const QString& placeholder, const QString& value)
{
    // A text without '%' is returned unchanged without searching for the placeholder.
    if (placeholder.isEmpty() || !text.contains(QLatin1Char('%'))) {
        return text;
    }
    QString result = text;
    result.replace(placeholder, value, Qt::CaseSensitive);
    return result;
}

void SetCurrentError(int number, const QString& description)
{
    currentError() = { number, description };
}

void ClearCurrentError()
{
    currentError() = {};
}

QString GetResText(int number)
{
    AppState& state = AppState::current();
    QString text;
    bool found = false;

    // With option 16, STRINGS is tried first. When fromStrings is not set (the option is off or
    // the open failed), the built-in lookup overwrites text and found.
    if (HasFlag(state.settings, FlagResourceEditor)) {
        readFromStrings(state, number, text, found);
    }
    if (!state.texts.fromStrings) {
        // The sum is formed in 64 bits and range-checked so a negative or overflowing number plus
        // offset never reaches the lookup; such a number shows its digits. Example: 1102 with
        // offset 10000 looks up 11102.
        const qint64 builtIn = qint64(number) + state.texts.languageOffset;
        bool exists = false;
        if (builtIn >= 0 && builtIn <= std::numeric_limits<int>::max()) {
            text = BuiltInText(int(builtIn), &exists);
        }
        found = exists;
        if (!exists) {
            text = QString::number(number);
        }
    }
    // Covers an empty STRINGS cell as well as a failed query.
    if (text.isEmpty()) {
        text = QString::number(number);
    }
    // Line breaks and placeholders are applied only to found texts, never to the digits fallback.
    if (found) {
        text.replace(QStringLiteral("^L"), QStringLiteral("\n "));
        if (text.contains(QLatin1Char('%'))) {
            text = fillPlaceholders(text, state);
        }
    }
    // Example: number 1001 with text "X" becomes "[1001] X" in any test mode or with option bits 4
    // and 128.
    if (state.texts.textTestMode != 0 || HasFlag(state.settings, FlagShowTextNumbers)) {
        text = QLatin1Char('[') + QString::number(number) + QStringLiteral("] ") + text;
    }
    // Mode 2 additionally records each shown number as used in STRINGS.
    if (state.texts.textTestMode == 2) {
        markUsed(state, number);
    }
    return text;
}

int FillStringsFromBuiltIn(datastore::Database& res)
{
    bool ok = false;
    const int step = BuiltInText(2).trimmed().toInt(&ok);
    // The step comes from text 2. Unless it is a number above 1000 there is no language range to
    // copy, and 0 is returned.
    if (!ok || step <= FirstLanguageText) {
        return 0;
    }
    int written = 0;
    // All rows go into one transaction. An error outside a single row, such as opening STRINGS or
    // committing, returns 0 even if rows were already added.
    try {
        datastore::Transaction transaction(res);
        auto rs = res.openRecordset(QStringLiteral("STRINGS"), datastore::RecordsetType::Table);
        // Only base numbers whose first-language text is non-empty get a row. Languages 2 to 9 are
        // looked up at n + (L−1)×step, and a column is set only when that text exists.
        for (int n = FirstLanguageText; n < step; ++n) {
            const QString first = BuiltInText(n);
            if (first.isEmpty()) {
                continue;
            }
            try {
                rs->addNew();
                rs->setValue(QStringLiteral("ID"), n);
                rs->setValue(QStringLiteral("l1"), first);
                for (int language = 2; language <= 9; ++language) {
                    bool exists = false;
                    const QString text = BuiltInText(n + (language - 1) * step, &exists);
                    if (exists) {
                        rs->setValue(QStringLiteral("L") + QString::number(language), text);
                    }
                }
                rs->update();
                ++written;
            } catch (...) {
                // A failed row is cancelled and skipped, and the remaining rows still go into the
                // same transaction.
                try {
                    rs->cancelUpdate();
                } catch (...) {
                    // the edit failed already; the row is skipped either way
                }
            }
        }
        rs->close();
        transaction.commit();
    } catch (...) {
        return 0;
    }
    return written;
}

} // namespace kavrel::shell
