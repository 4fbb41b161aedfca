#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace kavrel::transfer {

/// Width of a scale record without its line end.
inline constexpr int RecordWidth = 130;
/// Line end of every record.
inline constexpr char LineEnd[] = "\r\n";
/// ESC ends a short text chunk, SOH ends an ingredient code text.
inline constexpr char Esc = 27;
inline constexpr char Soh = 1;

/// The number's shortest decimal text (at most 15 significant digits, "." as
/// separator, ".5" for a pure fraction), left-filled with "0" to `width`; never
/// cut. A negative number keeps its "-" in front of the zeros ("-05").
QByteArray PadNum(double number, int width);
/// The same for a 16-bit integer.
QByteArray PadInt(int number, int width);
/// Trimmed when `trim` is set, converted to the OEM page (CP850) when `oem` is set,
/// else to the ANSI page (Windows-1252); right-filled with spaces and cut to
/// `width`. Characters the page lacks become "?" and are added to `unmappable`.
QByteArray FitText(const QString& text, int width, bool trim, bool oem, QString* unmappable = nullptr);
/// Upper-case hexadecimal, at least two digits.
QByteArray HexByte(int value);
/// Upper-case hexadecimal, at least four digits.
QByteArray HexWord(long value);
/// Each character replaced by the two-digit code of the scale key that types it.
QByteArray KeyCodes(const QString& text);
/// With `flag` set, each pair "|0" … "|8" becomes the control character 16 … 24.
QString CtrlCodes(const QString& text, bool flag);
/// The record, filled with `filler` to 130 characters, then CR LF. A longer record
/// is not cut; callers refuse such records before they get here.
QByteArray PadRecord(const QByteArray& record, char filler);

/// The integer text of a format mask of `width` zeros: at least `width` digits,
/// a "-" in front for negatives, never cut.
QByteArray FormatInt(qint64 value, int width);
/// The numeric value of the leading number of a text (" 12abc" gives 12, "" gives 0).
double Val(const QString& text);
/// A column value as a number: null gives 0, a text gives its `Val`.
double NumberOf(const QVariant& value);
/// A column value rounded to an integer (halves away from zero, as a format mask does).
qint64 IntegerOf(const QVariant& value);
/// An amount in hundredths: the value times 100, halves to the even neighbour.
/// The value is first taken to the four decimals an amount column keeps, so that
/// 2.675 counts as 267.5 and not as 267.4999….
qint64 Hundredths(double value);
/// A column value as text: null gives "".
QString TextOf(const QVariant& value);
/// Text into the target page without padding.
QByteArray EncodeText(const QString& text, bool oem, QString* unmappable = nullptr);

} // namespace kavrel::transfer
