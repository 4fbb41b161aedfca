#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

namespace kavrel::editing {

/// The kind of input control a field type code is edited with.
enum class ControlKind { None, Text, List, Check, Rich, Picker, CheckList, Picture };

ControlKind ControlKindFor(int type);
/// The short code the editor remembers a focused control by ("TXT", "CMB", ...).
QString ControlKindCode(ControlKind kind);
/// Number boxes: 0, 11, 18, 23, 32, 36, 37, 38, 45, 111.
bool IsNumberBox(int type);
/// Text boxes whose text is written as a number (number boxes, 9 and 5).
bool IsNumericTextBox(int type);

/// The leading number of a text: blanks skipped, an optional sign, digits and
/// one decimal character ("." or the user's); 0 when there is none.
double NumericValue(const QString& text);
/// The whole text read as a number ("." or the user's decimal character); an
/// empty text is 0. False when the text holds anything else.
bool ParseNumber(const QString& text, double& value);
/// A number with a fixed count of decimals and the user's decimal character.
QString FormatNumber(double value, int decimals);

/// The text a stored value shows in a text box of a type. `format` is set for
/// change and copy: number boxes are then formatted (an empty value as 0).
QString ShownText(int type, const QVariant& stored, bool format);
/// Blanks trimmed, then half of the free length (rounded down) as leading blanks.
QString CentreText(const QString& text, int length);
/// A scale address with every "."-separated part replaced by its numeric value,
/// or "?" when that is 256 or more. `invalid` tells whether a "?" was put in.
QString NormaliseAddress(const QString& text, bool* invalid = nullptr);
/// A scale's network address as typed: four numbers 0-255 joined by "." come back
/// without leading zeros, a host name as it is; "" stays "". Anything else is
/// returned unchanged with `valid` false, so that no "?" ever reaches the record.
QString CheckScaleAddress(const QString& text, bool* valid);
/// Whether a number typed into a box of `type` fits the `length` places its record
/// field has (whole numbers and amounts with two decimals; other types pass).
bool FitsFieldLength(int type, int length, double value);

/// Converts the text of a text box into the stored value. Returns false (and
/// leaves `value` alone) when a numeric type holds something that is no number.
/// Type 28 and pictures are never written: `write` is then false.
bool TextBoxValue(
    int type, const QString& text, int length, const QString& flag, QVariant& value, bool* write = nullptr);

/// A stored date or time (as the engine returns it, or as "dd.mm.yyyy"/"hh:mm" text).
QDate StoredDate(const QVariant& stored);
QTime StoredTime(const QVariant& stored);

/// The request fields a default token refers to.
struct RequestFields
{
    QString key; // field 2 of `EditRequest` ("$A", "$G")
    QString context; // field 3 ("$P")
    QString number; // field 5 ("$X")
    static RequestFields fromEditRequest(const QString& editRequest);
};

/// The value of a new record's field from its `default`. Tokens are replaced by
/// type; anything else is taken as it stands. For pickers the value is a QDate
/// (26) or QTime (25), null when there is no preset (`noPreset` for "x"); for
/// check lists it is the bit sum.
struct DefaultValue
{
    QVariant value;
    bool noPreset = false;
};
DefaultValue ResolveDefault(int type, const QVariant& defaultText, const RequestFields& request,
    const QDateTime& now = QDateTime::currentDateTime(), int store = 1, int entries = 0);

} // namespace kavrel::editing
