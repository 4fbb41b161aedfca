#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <map>
#include <vector>

namespace kavrel::datastore {
class Database;
}

/// The label format designer's logic without widgets: the label fields of one
/// format (`D14`, `D16`), their on-screen geometry in twips and the save.
namespace kavrel::designers {

inline constexpr int DefaultLabelWidth = 432; // 54 mm
inline constexpr int DefaultLabelHeight = 608; // 76 mm
inline constexpr int MaxLabelWidth = 480;
inline constexpr int MaxLabelHeight = 800;
inline constexpr int LastLabelField = 320;
/// The record writer refuses a format with more printed fields.
inline constexpr int MaxLabelFields = 60;
inline constexpr int MaxCharacterSet = 99;
inline constexpr int MaxBarcodeHeight = 30;
inline constexpr int DotsPerMillimetre = 8;
/// The widths of the extra values in the scale's field record.
inline constexpr int MaxLineThickness = 999;
inline constexpr int MaxBoxWidth = 999;
inline constexpr int MaxBoxHeight = 9999;
inline constexpr int MaxBoxThickness = 99;

enum class FieldClass { Text, Barcode, Logo, Line, Box };

/// The logo fields after the first (44); the fields from 310 on print text.
inline constexpr int FirstExtraLogoField = 302;
inline constexpr int LastExtraLogoField = 309;

/// The class of a field number: barcode 1, 54; logo 44, 302-309; line 91,
/// 145-149; box 158; every other field prints text. The designer and the
/// record builder both go by it.
FieldClass FieldClassOf(int fieldNumber);

/// Width and height in dots of one character of a character set.
struct CharCell
{
    int width = 0;
    int height = 0;
    bool operator==(const CharCell&) const = default;
};

/// `LoadCS`: the cell of every character set code 0-99.
std::array<CharCell, MaxCharacterSet + 1> LoadCS();
/// The cell of one code; an empty cell outside 0-99.
CharCell CharCellOf(int code);

/// One field of the format (a `D16` row, or a catalogue entry not printed).
struct LabelField
{
    int number = 0;
    bool active = false;
    int x = 0;
    int y = 0;
    int rotation = 0; // 0 = 0°, 1 = 90°, 2 = 180°, 3 = 270°
    int param = 0; // character set, barcode height code or logo number
    bool hasParam = false;
    int f9 = 0;
    int f10 = 0;
    int f11 = 0;
    // from the catalogue
    QString sample;
    int kindText = 0;
    bool inCatalogue = false;
    // logo fields: the stored size of their logo
    int logoWidth = 0;
    int logoHeight = 0;

    FieldClass fieldClass() const { return FieldClassOf(number); }
};

/// Twips per dot: 7 for labels higher than 700 dots, else 10.
int LabelScale(int labelHeight);

/// The field's box before rotation, in twips (`Zeichne_Item`).
QSize FieldSizeTwips(const LabelField& field, int s);
/// `GetX`/`GetY`: the on-screen width and height after rotation, in twips.
int GetX(const LabelField& field, int s);
int GetY(const LabelField& field, int s);
/// The field's box relative to the label outline's top-left corner, in twips.
QRect FieldRectTwips(const LabelField& field, int s);

/// The position in dots a field gets when its box is dragged so that its
/// top-left corner lies at `ghostTopLeft` (twips from the outline's corner).
QPoint DragPosition(const LabelField& field, QPoint ghostTopLeft, int s);
/// A position kept on the label: the box starts inside the outline and the
/// anchor lies within the label's width and height.
QPoint ClampPosition(const LabelField& field, QPoint dots, int labelWidth, int labelHeight, int s);

/// A field of the catalogue `LabelDef`.
struct CatalogueEntry
{
    int number = 0;
    QString sample; // "#" texts resolved
    int kindText = 0; // 0 when Null
};

/// "select * from LabelDef order by +Feld". Throws DbException.
QList<CatalogueEntry> ReadLabelDef(datastore::Database& sys);
/// The list text of a catalogue entry: three-digit number, blank, kind text ("?" without).
QString FieldListText(const CatalogueEntry& entry);

/// Entries "code - [ description ]" of `D16x`, and the logo entries of `D20`.
QStringList ReadCharacterSets(datastore::Database& sys);
QStringList ReadLogoList(datastore::Database& data);
/// The number before the first blank or "-" of a list entry; -1 when none.
int LeadingNumber(const QString& entry);

/// The stored size and picture file of a logo.
struct StoredLogo
{
    int width = 0;
    int height = 0;
    QByteArray file;
};
/// The `D20` record of a logo (empty when there is none). Throws DbException.
StoredLogo ReadLogo(datastore::Database& data, int number);

/// The working state of one format.
struct LabelFormat
{
    int number = 0;
    QString name;
    int width = DefaultLabelWidth;
    int height = DefaultLabelHeight;
    bool hasRecord = false; // a `D14` record exists
    std::vector<LabelField> fields; // index = field number, 0 unused
    QList<int> listOrder; // catalogue field numbers in list order
    int keptActive = 0; // printed rows of fields the catalogue does not know
    std::map<int, StoredLogo> logos; // the logos of the printed logo fields, read once
    QList<int> repaired; // fields whose stored values were outside their ranges
    bool sizeRepaired = false;

    LabelField& field(int number) { return fields[size_t(number)]; }
    const LabelField& field(int number) const { return fields[size_t(number)]; }
    int activeCount() const;
    /// Whether one more field can be ticked.
    bool canTick() const { return activeCount() < MaxLabelFields; }
    /// Ticks a field as the designer does: position 0,0, rotation 0, parameter
    /// `param`. False when the format already prints `MaxLabelFields` fields.
    bool tick(int number, int param);
    void untick(int number);
};

/// `Load_label` and `LoadData` without the widgets: reads the format, its fields
/// and the catalogue; values outside their ranges are put back into them and
/// noted in `repaired`/`sizeRepaired`. Throws DbException.
LabelFormat LoadLabelFormat(datastore::Database& data, datastore::Database& sys, int number);

/// The message of what stops a save ("" when the format can be stored): a size
/// outside 1-480 x 1-800 dots, more than 60 printed fields, field values
/// outside their ranges, extra values wider than the scale's record takes and a
/// box reaching past the label's edge; the field is named.
QString CheckLabelFormat(const LabelFormat& format);

/// `Daten_sichern` in one transaction: the `D14` record (name cut to 12
/// characters, size, `Update` = 1) and the `D16` rows of the catalogue fields
/// replaced by the printed ones in list order; rows of fields the catalogue does
/// not know are kept. Throws DbException; nothing is written then.
void SaveLabelFormat(datastore::Database& data, const LabelFormat& format);

} // namespace kavrel::designers
