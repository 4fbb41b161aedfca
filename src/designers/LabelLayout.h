#pragma once

#include "designers/LabelFormat.h"

#include <QChar>
#include <QList>
#include <QPoint>
#include <QString>

/// How the label designer places and shows fields beyond what is stored: free
/// places for new fields, fields that reach past the label, the bars of a
/// barcode and millimetres as the user reads them.
namespace kavrel::designers {

/// The 95 modules of an EAN-13 barcode ('1' bar, '0' space) of the digits in
/// `text`: other characters dropped, the first 12 digits taken (filled up with
/// 0), the check digit computed.
QString Ean13Modules(const QString& text);

/// Where a newly ticked field goes: the first place, row by row in steps of
/// `step` dots, where its box lies inside the label and overlaps no other
/// printed field; its current place when there is none.
QPoint FreePosition(const LabelFormat& format, int number, int s, int step = 8);

/// The printed fields whose box reaches past the label's edge, in list order.
QList<int> FieldsPastEdge(const LabelFormat& format, int s);

/// Dots as millimetres, "62,5 mm" with `decimal` as the decimal character.
QString MillimetresText(int dots, QChar decimal);

} // namespace kavrel::designers
