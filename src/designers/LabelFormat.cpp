/*
 * Holds the geometry and storage of label formats. Each field number is classed as barcode, logo,
 * line, box or text. From its class, character set, sample text and rotation it gets a size and a
 * rectangle in label units times the scale from LabelScale. ClampPosition and DragPosition map
 * between stored anchors and drawn rectangles with that same scale. LoadLabelFormat builds one
 * field per number, marks the catalogue fields from `LabelDef` and fills them from `D16`. It then
 * repairs out-of-range values. CheckLabelFormat reports the first reason a format cannot be saved,
 * and SaveLabelFormat rewrites only the `D16` rows of catalogue fields.
 */
#include "designers/LabelFormat.h"

#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "designers/LogoData.h"
#include "shell/Texts.h"

#include <QSet>

#include <algorithm>

namespace kavrel::designers {

using datastore::RecordsetType;

namespace {

    // Resource text numbers of the check messages and their captions.
    constexpr int TextValueTooWide = 3850;
    constexpr int TextBoxOutside = 3851;
    constexpr int TextThickness = 4765;
    constexpr int TextWidth = 2052;
    constexpr int TextHeight = 2053;

    // Rounds toward minus infinity for negative `a`: FloorDiv(-7, 10) is -1, while plain division
    // gives 0. Both helpers expect `b` > 0.
    int FloorDiv(int a, int b)
    {
        return a >= 0 ? a / b : -((-a + b - 1) / b);
    }
    // Rounds up: CeilDiv(25, 10) is 3, and CeilDiv(-25, 10) is -2.
    int CeilDiv(int a, int b)
    {
        return a >= 0 ? (a + b - 1) / b : -((-a) / b);
    }

    int IntOf(const QVariant& v)
    {
        return v.isNull() ? 0 : int(v.toDouble());
    }

    /// Puts the values a field cannot have back into their ranges; true when
    /// something changed.
    bool RepairField(LabelField& f, int labelWidth, int labelHeight, int s)
    {
        // The copy taken before any change is compared member by member at the end, so the result
        // says whether any repair happened.
        const LabelField before = f;
        if (f.rotation < 0 || f.rotation > 3) {
            f.rotation = 0;
        }
        // Out-of-range barcode heights are clamped and negative logo numbers raised to 0. A
        // character set outside 0 to MaxCharacterSet is reset to 0 rather than clamped.
        switch (f.fieldClass()) {
        case FieldClass::Barcode:
            f.param = std::clamp(f.param, 0, MaxBarcodeHeight);
            break;
        case FieldClass::Logo:
            f.param = std::max(f.param, 0);
            break;
        default:
            if (f.param < 0 || f.param > MaxCharacterSet) {
                f.param = 0;
            }
            break;
        }
        f.f9 = std::max(f.f9, 0);
        f.f10 = std::max(f.f10, 0);
        f.f11 = std::max(f.f11, 0);
        // Runs last, so the field's size and rotation are already repaired when the position is
        // fitted to the label.
        const QPoint p = ClampPosition(f, QPoint(f.x, f.y), labelWidth, labelHeight, s);
        f.x = p.x();
        f.y = p.y();
        return f.rotation != before.rotation || f.param != before.param || f.x != before.x || f.y != before.y
            || f.f9 != before.f9 || f.f10 != before.f10 || f.f11 != before.f11;
    }

} // namespace

// Every number not listed here is text, numbers outside the field range included.
FieldClass FieldClassOf(int n)
{
    if (n == 1 || n == 54) {
        return FieldClass::Barcode;
    }
    if (n == 44 || (n >= FirstExtraLogoField && n <= LastExtraLogoField)) {
        return FieldClass::Logo;
    }
    if (n == 91 || (n >= 145 && n <= 149)) {
        return FieldClass::Line;
    }
    if (n == 158) {
        return FieldClass::Box;
    }
    return FieldClass::Text;
}

std::array<CharCell, MaxCharacterSet + 1> LoadCS()
{
    // clang-format off
    static constexpr CharCell kBase[5] = { { 12, 17 }, { 16, 28 }, { 9, 14 }, { 16, 32 }, { 6, 9 } };
    static constexpr int kMagnify[20][2] = {
        { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 1, 2 }, { 2, 1 }, { 2, 3 }, { 3, 2 }, { 4, 3 },
        { 3, 4 }, { 5, 4 }, { 4, 5 }, { 2, 4 }, { 2, 5 }, { 1, 1 }, { 1, 1 }, { 1, 1 }, { 1, 1 }, { 1, 1 },
    };
    // clang-format on
    std::array<CharCell, MaxCharacterSet + 1> cells {};
    // Each block of 20 codes shares a base cell, and the code's place in the block picks the
    // magnification. Code 23 is in block 1 with base 16x28 at place 3, which is 4x4, giving
    // 64x112.
    for (int code = 0; code <= MaxCharacterSet; ++code) {
        const CharCell base = kBase[code / 20];
        const int o = code % 20;
        cells[size_t(code)] = { base.width * kMagnify[o][0], base.height * kMagnify[o][1] };
    }
    // the small block magnifies 3x4 and 3x5 where the others take 4x4 and 5x5
    cells[43] = { 27, 56 };
    cells[44] = { 27, 70 };
    return cells;
}

CharCell CharCellOf(int code)
{
    // The table is built on the first call and shared by all later calls.
    static const auto cells = LoadCS();
    if (code < 0 || code > MaxCharacterSet) {
        // An unknown set gives a 0x0 cell, so a text field falls back to zero width and the 230
        // minimum height.
        return {};
    }
    return cells[size_t(code)];
}

int LabelScale(int labelHeight)
{
    // A height of 700 keeps scale 10, and 701 switches to 7.
    return labelHeight > 700 ? 7 : 10;
}

QSize FieldSizeTwips(const LabelField& field, int s)
{
    switch (field.fieldClass()) {
    case FieldClass::Logo:
        return { field.logoWidth * s, field.logoHeight * s };
    case FieldClass::Barcode:
        // A barcode is always 230 wide. Its height grows by 3 per step of `param`, so param 10 at
        // scale 10 gives 840.
        return { 230 * s, (field.hasParam ? 54 + 3 * field.param : 54) * s };
    case FieldClass::Box:
        // the box prints with its own size once it has one
        if (field.f10 > 0 && field.f9 > 0) {
            return { field.f10 * s, field.f9 * s };
        }
        break;
    default:
        break;
    }
    // For a text field with set 0, sample "5" and scale 10, the cell is 12x17. That gives width 1
    // * 12 * 10 = 120 and height max(170, 230) = 230. A field without a set has width 0.
    const CharCell cell = field.hasParam ? CharCellOf(field.param) : CharCell {};
    int width = 0;
    if (field.hasParam) {
        width = field.sample.isEmpty() ? 10 * s : int(field.sample.size()) * cell.width * s;
    }
    return { width, std::max(cell.height * s, 230) };
}

int GetX(const LabelField& field, int s)
{
    const QSize size = FieldSizeTwips(field, s);
    // Rotations 1 and 3 turn the field a quarter, so its drawn width is its height.
    return field.rotation == 1 || field.rotation == 3 ? size.height() : size.width();
}

int GetY(const LabelField& field, int s)
{
    const QSize size = FieldSizeTwips(field, s);
    return field.rotation == 1 || field.rotation == 3 ? size.width() : size.height();
}

QRect FieldRectTwips(const LabelField& field, int s)
{
    const int w = GetX(field, s);
    const int h = GetY(field, s);
    const int left = field.x * s;
    const int top = field.y * s;
    // Logos ignore rotation. At 180° the field extends left of its anchor, and at 270° it extends
    // above it; other rotations extend right and down.
    switch (field.fieldClass() == FieldClass::Logo ? 0 : field.rotation) {
    case 2:
        return { left - w, top, w, h };
    case 3:
        return { left, top - h, w, h };
    default:
        return { left, top, w, h };
    }
}

// The inverse of FieldRectTwips: from where the dragged outline's top-left is, back to the stored
// anchor. At rotation 2 with scale 10, a ghost at x 400 and width 1200 gives anchor 40 + 120 =
// 160.
QPoint DragPosition(const LabelField& field, QPoint ghostTopLeft, int s)
{
    const int rotation = field.fieldClass() == FieldClass::Logo ? 0 : field.rotation;
    int x = FloorDiv(ghostTopLeft.x(), s);
    if (rotation == 2) {
        x += GetX(field, s) / s;
    }
    const int top = rotation == 3 ? ghostTopLeft.y() + GetY(field, s) : ghostTopLeft.y();
    return { x, FloorDiv(top, s) };
}

QPoint ClampPosition(const LabelField& field, QPoint dots, int labelWidth, int labelHeight, int s)
{
    int x = dots.x();
    int y = dots.y();
    const FieldClass cls = field.fieldClass();
    const int rotation = cls == FieldClass::Logo ? 0 : field.rotation;
    // Only a negative x at rotation 3 is moved, and lines are left out. x becomes the drawn width
    // in label units, not 0.
    if (x < 0 && rotation == 3 && cls != FieldClass::Line) {
        // as the designer always did: the field's character (or bar) height
        x = GetX(field, s) / s;
    }
    // a box drawn to the left of (180°) or above (270°) its anchor starts inside the outline
    const int minX = rotation == 2 ? CeilDiv(GetX(field, s), s) : 0;
    const int minY = rotation == 3 ? CeilDiv(GetY(field, s), s) : 0;
    // Lower bounds are applied before upper ones, so the label's width and height always win, even
    // for a field larger than the label.
    x = std::min(std::max(x, minX), labelWidth);
    y = std::min(std::max(y, minY), labelHeight);
    return { x, y };
}

QList<CatalogueEntry> ReadLabelDef(datastore::Database& sys)
{
    QList<CatalogueEntry> entries;
    auto rs = sys.openRecordset(
        QStringLiteral("select * from LabelDef  order by +Feld"), RecordsetType::Snapshot);
    const int kindColumn = rs->fieldIndex(QStringLiteral("f3"));
    for (; !rs->eof(); rs->moveNext()) {
        CatalogueEntry e;
        e.number = IntOf(rs->value(0));
        // A `LabelDef` without a second column gives every entry the sample "5".
        const QVariant sample = rs->fieldCount() > 1 ? rs->value(1) : QVariant();
        if (sample.isNull()) {
            e.sample = QStringLiteral("5");
        } else {
            e.sample = sample.toString();
            if (e.sample.startsWith(QLatin1Char('#'))) {
                // A sample starting with "#" names a resource text: up to four characters after it
                // are read as its number.
                e.sample = shell::GetResText(e.sample.mid(1, 4).trimmed().toInt());
            }
        }
        e.kindText = kindColumn >= 0 ? IntOf(rs->value(kindColumn)) : 0;
        entries.append(e);
    }
    return entries;
}

QString FieldListText(const CatalogueEntry& entry)
{
    // The number is padded to three digits and a missing kind shows "?": entry 7 without a kind
    // gives "007 ?".
    return QStringLiteral("%1 %2")
        .arg(entry.number, 3, 10, QLatin1Char('0'))
        .arg(entry.kindText ? shell::GetResText(entry.kindText) : QStringLiteral("?"));
}

QStringList ReadCharacterSets(datastore::Database& sys)
{
    QStringList list;
    auto rs = sys.openRecordset(QStringLiteral("select * from D16x order by +F0"), RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        // Each line is the two-digit set number and its `F1` name, for example "02 - [ name ]".
        list.append(QStringLiteral("%1 - [ %2 ]")
                        .arg(IntOf(rs->value(QStringLiteral("F0"))), 2, 10, QLatin1Char('0'))
                        .arg(rs->value(QStringLiteral("F1")).toString()));
    }
    return list;
}

QStringList ReadLogoList(datastore::Database& data)
{
    QStringList list;
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1>0 order by +F1"), RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        // The list starts with the two-digit logo number, which LeadingNumber reads back when an
        // entry is chosen.
        list.append(QStringLiteral("%1-%2 | %3")
                        .arg(IntOf(rs->value(QStringLiteral("F1"))), 2, 10, QLatin1Char('0'))
                        .arg(rs->value(QStringLiteral("F2")).toString())
                        .arg(IntOf(rs->value(QStringLiteral("f6")))));
    }
    return list;
}

// Reads the digits at the start: "01-name | 40" gives 1. An entry not starting with a digit gives
// -1.
int LeadingNumber(const QString& entry)
{
    int i = 0;
    while (i < entry.size() && entry.at(i).isDigit()) {
        ++i;
    }
    return i == 0 ? -1 : entry.left(i).toInt();
}

StoredLogo ReadLogo(datastore::Database& data, int number)
{
    StoredLogo logo;
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Snapshot, { number });
    // A missing logo keeps the default width, height and bytes of StoredLogo.
    if (!rs->eof()) {
        logo.width = IntOf(rs->value(QStringLiteral("f5")));
        logo.height = IntOf(rs->value(QStringLiteral("f6")));
        logo.file = StoredLogoBytes(rs->value(QStringLiteral("f4")));
    }
    return logo;
}

int LabelFormat::activeCount() const
{
    // Starts from active `D16` rows of fields outside the catalogue. These are not loaded but
    // still count toward MaxLabelFields.
    int n = keptActive;
    for (const int number : listOrder) {
        n += field(number).active ? 1 : 0;
    }
    return n;
}

// Ticking an already active field changes nothing and succeeds. A new field starts at the origin,
// unrotated, with the given parameter, but only when canTick allows another one.
bool LabelFormat::tick(int number, int param)
{
    LabelField& f = field(number);
    if (f.active) {
        return true;
    }
    if (!canTick()) {
        return false;
    }
    f.active = true;
    f.x = 0;
    f.y = 0;
    f.rotation = 0;
    f.param = param;
    f.hasParam = true;
    return true;
}

void LabelFormat::untick(int number)
{
    // Clears position, rotation and parameter as well, so ticking again starts fresh.
    LabelField& f = field(number);
    f.active = false;
    f.x = f.y = f.rotation = f.param = 0;
    f.hasParam = false;
}

LabelFormat LoadLabelFormat(datastore::Database& data, datastore::Database& sys, int number)
{
    LabelFormat format;
    format.number = number;
    // One field for every number from 0 to LastLabelField, each carrying its own number, including
    // those that are never in the catalogue.
    format.fields.resize(LastLabelField + 1);
    for (int n = 0; n <= LastLabelField; ++n) {
        format.fields[size_t(n)].number = n;
    }

    {
        auto rs = data.openRecordset(
            QStringLiteral("select * from D14 where  F1 = ?"), RecordsetType::Snapshot, { number });
        if (!rs->eof()) {
            format.hasRecord = true;
            format.name = rs->value(QStringLiteral("F2")).toString();
            format.width = IntOf(rs->value(QStringLiteral("f3")));
            format.height = IntOf(rs->value(QStringLiteral("f4")));
        } else {
            format.width = format.height = 0;
        }
    }
    // A size of 0 takes the standard silently. A negative size takes the standard and one above
    // the maximum takes the maximum, and both set `sizeRepaired`.
    const auto fitSize = [&format](int& value, int standard, int max) {
        if (value == 0) {
            value = standard;
        } else if (value < 0 || value > max) {
            value = value < 0 ? standard : max;
            format.sizeRepaired = true;
        }
    };
    fitSize(format.width, DefaultLabelWidth, MaxLabelWidth);
    fitSize(format.height, DefaultLabelHeight, MaxLabelHeight);

    QSet<int> known;
    // Catalogue order, sorted by `Feld`, becomes `listOrder`. Out-of-range numbers and repeats are
    // skipped, so the first entry of a number wins.
    for (const CatalogueEntry& e : ReadLabelDef(sys)) {
        if (e.number < 1 || e.number > LastLabelField || known.contains(e.number)) {
            continue;
        }
        known.insert(e.number);
        LabelField& f = format.field(e.number);
        f.sample = e.sample;
        f.kindText = e.kindText;
        f.inCatalogue = true;
        format.listOrder.append(e.number);
    }

    // The scale comes from the repaired height, the same one CheckLabelFormat later uses.
    const int s = LabelScale(format.height);
    std::map<int, StoredLogo>& logos = format.logos;
    auto rs = data.openRecordset(
        QStringLiteral("select * from D16 where F1=? order by +F2"), RecordsetType::Snapshot, { number });
    for (; !rs->eof(); rs->moveNext()) {
        const int n = IntOf(rs->value(QStringLiteral("F2")));
        const bool active = IntOf(rs->value(QStringLiteral("F8"))) == 1;
        // Rows of fields outside the catalogue are not loaded; only their active flag is counted.
        if (!known.contains(n)) {
            format.keptActive += active ? 1 : 0;
            continue;
        }
        LabelField& f = format.field(n);
        f.active = active;
        f.x = IntOf(rs->value(QStringLiteral("F4")));
        f.y = IntOf(rs->value(QStringLiteral("F5")));
        f.rotation = IntOf(rs->value(QStringLiteral("F6")));
        // A null `F7` is remembered apart from 0, because field sizes use the character set or
        // barcode height only when `hasParam` is set.
        f.hasParam = !rs->value(QStringLiteral("F7")).isNull();
        f.param = IntOf(rs->value(QStringLiteral("F7")));
        f.f9 = IntOf(rs->value(QStringLiteral("f9")));
        f.f10 = IntOf(rs->value(QStringLiteral("f10")));
        f.f11 = IntOf(rs->value(QStringLiteral("f11")));
        if (!f.active) {
            continue;
        }
        // Each logo record is read once per format, however many fields use it, and the cache
        // stays in `format.logos`.
        if (f.fieldClass() == FieldClass::Logo) {
            auto it = logos.find(f.param);
            if (it == logos.end()) {
                it = logos.emplace(f.param, ReadLogo(data, f.param)).first;
            }
            f.logoWidth = it->second.width;
            f.logoHeight = it->second.height;
        }
        // Only active fields are repaired, and their numbers are collected in `repaired` for the
        // caller.
        if (RepairField(f, format.width, format.height, s)) {
            format.repaired.append(n);
        }
    }
    return format;
}

// Returns the message of the first problem found, or an empty string when the format can be saved.
QString CheckLabelFormat(const LabelFormat& format)
{
    if (format.width < 1 || format.width > MaxLabelWidth || format.height < 1
        || format.height > MaxLabelHeight) {
        return shell::GetResText(4753).arg(format.width).arg(format.height);
    }
    if (format.activeCount() > MaxLabelFields) {
        return shell::GetResText(4751);
    }
    QStringList wrong;
    for (const int n : format.listOrder) {
        LabelField f = format.field(n);
        // The repair runs on a copy, so this only detects out-of-range values and leaves the
        // format unchanged.
        if (f.active && RepairField(f, format.width, format.height, LabelScale(format.height))) {
            wrong.append(QString::number(n));
        }
    }
    if (!wrong.isEmpty()) {
        return shell::GetResText(4752).arg(wrong.join(QStringLiteral(", ")));
    }
    // the scale's field record has fixed widths: a wider value would leave the
    // whole format out of every transfer
    for (const int n : format.listOrder) {
        const LabelField& f = format.field(n);
        if (!f.active) {
            continue;
        }
        const QString name = f.kindText ? QStringLiteral("%1 %2").arg(n).arg(shell::GetResText(f.kindText))
                                        : QString::number(n);
        auto tooWide = [&](int value, int caption, int most) {
            return shell::GetResText(TextValueTooWide)
                .arg(name, shell::GetResText(caption))
                .arg(value)
                .arg(most);
        };
        if (f.fieldClass() == FieldClass::Line && f.f9 > MaxLineThickness) {
            return tooWide(f.f9, TextThickness, MaxLineThickness);
        }
        if (f.fieldClass() != FieldClass::Box) {
            continue;
        }
        if (f.f10 > MaxBoxWidth) {
            return tooWide(f.f10, TextWidth, MaxBoxWidth);
        }
        if (f.f9 > MaxBoxHeight) {
            return tooWide(f.f9, TextHeight, MaxBoxHeight);
        }
        if (f.f11 > MaxBoxThickness) {
            return tooWide(f.f11, TextThickness, MaxBoxThickness);
        }
        // A box must fit from its anchor: at x 100 with `f10` 50 on a label 120 wide, 150 exceeds
        // 120.
        if (f.x + f.f10 > format.width || f.y + f.f9 > format.height) {
            return shell::GetResText(TextBoxOutside)
                .arg(name)
                .arg(f.f10)
                .arg(f.f9)
                .arg(format.width)
                .arg(format.height);
        }
    }
    return {};
}

void SaveLabelFormat(datastore::Database& data, const LabelFormat& format)
{
    datastore::Transaction transaction(data);
    {
        auto rs = data.openRecordset(
            QStringLiteral("select * from D14 where F1 = ?"), RecordsetType::Dynaset, { format.number });
        // The `D14` record is only updated, never created. The name is cut to 12 characters.
        if (!rs->eof()) {
            rs->edit();
            rs->setValue(QStringLiteral("F2"), format.name.left(12));
            rs->setValue(QStringLiteral("f3"), format.width);
            rs->setValue(QStringLiteral("f4"), format.height);
            rs->setValue(QStringLiteral("Update"), 1);
            datastore::SetChangeStamp(*rs);
            rs->update();
        }
    }
    QSet<int> listed(format.listOrder.cbegin(), format.listOrder.cend());
    QList<int> stored;
    {
        auto rs = data.openRecordset(
            QStringLiteral("select F2 from D16 where F1=?"), RecordsetType::Snapshot, { format.number });
        for (; !rs->eof(); rs->moveNext()) {
            stored.append(IntOf(rs->value(0)));
        }
    }
    // rows of fields the catalogue does not list (imported ones) stay as they are
    auto remove = data.prepare(QStringLiteral("delete * from D16 where F1=? and F2=?"));
    // Only stored rows of catalogue fields are deleted, so inactive catalogue fields lose their
    // rows and other rows stay.
    for (const int n : std::as_const(stored)) {
        if (listed.contains(n)) {
            remove->execute({ format.number, n });
        }
    }
    auto append = data.prepare(QStringLiteral("insert into D16 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, "
                                              "F11) values (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)"));
    // Every active catalogue field is written anew with `F8` = 1, in `listOrder`.
    for (const int n : format.listOrder) {
        const LabelField& f = format.field(n);
        if (!f.active) {
            continue;
        }
        append->execute({ format.number, n, f.kindText, f.x, f.y, f.rotation, f.param, f.f9, f.f10, f.f11 });
    }
    datastore::MarkTableChanged(data, QStringLiteral("D14"));
    // Nothing of the `D14`, `D16` or change-mark writes is committed before this point.
    transaction.commit();
}

} // namespace kavrel::designers
