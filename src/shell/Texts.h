#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::shell {

class AppState;

/// Number of languages the built-in table carries (German, Swiss German, English, Dutch).
inline constexpr int BuiltInLanguages = 4;

/// The text of a number in the current language, from the built-in table or,
/// with option bit 16, from `STRINGS` of the resource database. "^L" becomes a
/// line break, placeholders are filled, test mode puts the number in front.
/// Never fails: a number without a text comes back as its decimal digits.
QString GetResText(int number);

/// The raw built-in text of a number (language offset already included in the
/// number; numbers below 1000 are read at their base number). Empty when missing.
QString BuiltInText(int number, bool* found = nullptr);

/// Language offset and text test mode of `state`, from built-in texts 2 and 3.
void InitLanguage(AppState& state);

/// Replaces every occurrence of `placeholder` (case-sensitive) by `value`, only
/// when the text contains "%".
QString ReplacePlaceholder(const QString& text, const QString& placeholder, const QString& value);

/// Copies the built-in texts 1000 .. step-1 into `STRINGS` (one row per number,
/// language L into column L, texts raw). Errors on single rows are skipped.
/// Returns the number of rows written.
int FillStringsFromBuiltIn(datastore::Database& res);

/// The current error behind "%Err.Number" and "%Err.Description".
void SetCurrentError(int number, const QString& description);
void ClearCurrentError();

/// Malformed lines and duplicate numbers found while loading the text tables;
/// empty for a sound build.
QStringList BuiltInTableProblems();
/// Base numbers (language 1) of every row of the built-in tables, ascending.
QList<int> BuiltInNumbers();

} // namespace kavrel::shell
