#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <vector>

namespace kavrel::datastore {
class RowCursor;
}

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
/// cut. The zeros go in front of the whole text, a "-" included: -5 in five
/// characters is "000-5", as the scales read it.
QByteArray PadNum(double number, int width);
/// The same for a 16-bit integer.
QByteArray PadInt(int number, int width);
/// Trimmed when `trim` is set, converted to the OEM page (CP850) when `oem` is set,
/// else to the ANSI page (Windows-1252); right-filled with spaces and cut to
/// `width`. Characters the page lacks become "?" and are added to `unmappable`.
QByteArray FitText(const QString& text, int width, bool trim, bool oem, QString* unmappable = nullptr);

/// One record being built: a fixed buffer the fields are written into without
/// allocating. A record that grows past the buffer keeps counting its length, so
/// that `size()` still tells how long it would be and the row can be refused.
class RecordBuffer
{
public:
    static constexpr int Capacity = 512;

    void clear() { m_size = 0; }
    int size() const { return m_size; }
    /// The bytes written (at most `Capacity`).
    QByteArrayView view() const { return QByteArrayView(m_data, qMin(m_size, Capacity)); }
    /// A view as a QByteArray without copying; valid while the buffer is unchanged.
    QByteArray rawBytes() const { return QByteArray::fromRawData(m_data, qMin(m_size, Capacity)); }

    void append(char c)
    {
        if (m_size < Capacity) {
            m_data[m_size] = c;
        }
        ++m_size;
    }
    void append(const char* data, int length);
    void append(QByteArrayView bytes) { append(bytes.data(), int(bytes.size())); }
    void fill(char c, int count);
    /// `FormatInt` into the buffer.
    void appendFormatInt(qint64 value, int width);
    /// `PadNum` into the buffer.
    void appendPadNum(double number, int width);
    /// Filled with `filler` to the record width and ended with CR LF (as `PadRecord`).
    void finishRecord(char filler);

private:
    char m_data[Capacity];
    int m_size = 0;
};

/// Text of a cell as UTF-16 units (what QString holds) in a reused buffer.
void Utf16Of(QByteArrayView utf8, std::vector<char16_t>& units);
/// `FitText` of UTF-16 units into a record; the units are those of a QString.
void FitText(RecordBuffer& out, const char16_t* units, int length, int width, bool trim, bool oem,
    QString* unmappable = nullptr);
/// `FitText` of a text that is plain ASCII, the same bytes in every code page;
/// false, with nothing written, for any other text.
bool FitAscii(RecordBuffer& out, QByteArrayView text, int width, bool trim);
/// `EncodeText` of UTF-16 units into a record.
void EncodeText(
    RecordBuffer& out, const char16_t* units, int length, bool oem, QString* unmappable = nullptr);
/// Whether a UTF-16 unit is white space to `QString::trimmed`.
bool IsSpaceUnit(char16_t unit);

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
/// `Val` of UTF-8 text.
double ValOfBytes(QByteArrayView text);
/// A column value as a number: null gives 0, a text gives its `Val`.
double NumberOf(const QVariant& value);
double NumberOf(const datastore::RowCursor& cursor, int column);
/// A column value rounded to an integer (halves away from zero, as a format mask does).
qint64 IntegerOf(const QVariant& value);
qint64 IntegerOf(const datastore::RowCursor& cursor, int column);
/// An amount in hundredths: the value times 100, halves to the even neighbour.
/// The value is first taken to the four decimals an amount column keeps, so that
/// 2.675 counts as 267.5 and not as 267.4999….
qint64 Hundredths(double value);
/// A column value as text: null gives "".
QString TextOf(const QVariant& value);
/// Text into the target page without padding.
QByteArray EncodeText(const QString& text, bool oem, QString* unmappable = nullptr);

} // namespace kavrel::transfer
