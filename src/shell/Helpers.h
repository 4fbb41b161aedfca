#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace kavrel::shell {

class AppState;

// Texts and fields

/// Field `n` (counted from 1; 0 and 1 both give the first) of a text whose fields
/// are separated by `separator`. A field that does not exist is "".
QString GetField(const QString& text, const QString& separator, int n);
/// A text literal for Jet SQL: the text in single quotes, every quote inside doubled.
QString Quote(const QString& text);
/// The text without any line feed or carriage return.
QString RemoveLineBreaks(const QString& text);
/// The text safe for HTML content and attributes; line breaks become "<br>".
QString HtmlEscape(const QString& text);
/// Occurrences of `pattern`, overlapping ones included; 0 for an empty pattern.
int CountOccurrences(const QString& text, const QString& pattern);
/// Cuts the first piece of at most `width` characters off `text` and returns it:
/// the whole text when it fits; else up to the first line break within `width`
/// (the break is consumed); else up to and including the last blank, ".", ",",
/// ";", ":", "-" within `width`; with none of these, exactly `width` characters.
/// A width below 1 cuts nothing.
QString TakeLine(QString& text, int width);

// Bits and hexadecimal

/// True when every bit of `mask` is set in `value` (taken as a 32-bit integer).
bool HasBits(qint64 value, qint64 mask);
/// `n` characters "0"/"1", bit 0 first; n = 0 means 30.
QString BitString(qint64 value, int n);
/// Two upper-case hexadecimal digits (more for codes above 255).
QString HexByte(int code);
/// `HexByte` of every character of the text.
QString HexOfText(const QString& text);
/// Value of the leading hexadecimal digits (blanks before them ignored); 0 when none.
qint64 HexToNumber(const QString& hex);

// Paths and files

/// Blanks trimmed at both ends, then every trailing "\" or "/" removed.
QString StripTrailingBackslash(const QString& path);
/// Folder (up to and including the last "\" or "/") and file name. "?" gives two
/// empty texts; a text without separator is all folder.
void SplitPath(const QString& path, QString& folder, QString& file);
/// Program folder + "/WS/" + computer name + "/" of the current state.
QString WorkstationFolder();
QString WorkstationFolder(const AppState& state);
/// The file's bytes as one text, one character per byte; "" when unreadable.
QString ReadWholeFile(const QString& path);
/// Writes the text (one byte per character) followed by CR LF, replacing the file.
bool WriteWholeText(const QString& path, const QString& text);
/// A Jet date literal "#m/d/yyyy#"; "Null" for an invalid date.
QString SqlDate(const QDate& date);
/// The folder behind a shell special-folder identifier (5 = the user's documents);
/// "" when unknown.
QString GetSpecialFolder(int id);

// Waiting

/// Keeps serving events until `milliseconds` have passed.
void WaitMilliseconds(int milliseconds);
/// Starts `program` with `arguments` (no shell involved) and serves events until
/// it has ended. With `outputFile`, standard output goes into that file.
/// Returns the process id, 0 when the program could not be started.
qint64 RunAndWait(const QString& program, const QStringList& arguments = {}, const QString& outputFile = {});

} // namespace kavrel::shell
