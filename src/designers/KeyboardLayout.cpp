/*
 * Opens, checks and saves one keyboard of the designer. ReadKeyboard goes in a fixed order: the
 * `D91` record gives the type code, ReadType loads that type from the system database,
 * BuildKeyGrid turns its row texts into key places, the `D01` records fill the keys, and
 * AppendMissingKeys writes a record for every key still missing. Any failure before the key
 * records stops the load with a user message and no keyboard. SaveKeyboard writes layers 1 and 2
 * and drops out-of-range keys. It updates the description and then runs DeriveDirectKeys, all
 * inside one transaction.
 */
#include "designers/KeyboardLayout.h"

#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "shell/Texts.h"

#include <QSet>

#include <algorithm>

namespace kavrel::designers {

using datastore::RecordsetType;
using shell::GetResText;

namespace {

    // Resource text numbers of the user messages. Each message is filled by `.arg` in the order
    // its call site passes the keyboard or type number, row, entry and limits.
    constexpr int TextNoKeyboard = 4918;
    constexpr int TextNoType = 4919;
    constexpr int TextRowsCols = 4920;
    constexpr int TextKeyCount = 4921;
    constexpr int TextNotANumber = 4922;
    constexpr int TextAboveKeys = 4923;
    constexpr int TextRepeated = 4924;
    constexpr int TextTooManyEntries = 4925;

    // Null reads as 0, and other values go through double, so a fraction is cut toward zero: 2.7
    // gives 2.
    int IntOf(const QVariant& v)
    {
        return v.isNull() ? 0 : int(v.toDouble());
    }

    // A null column gives an empty string, not the text of a null variant.
    QString TextOf(const QVariant& v)
    {
        return v.isNull() ? QString() : v.toString();
    }

    /// Whole numbers only: "3" and " 3 " are keys, "3a", "-1" and "2.5" are not.
    std::optional<int> KeyNumber(const QString& entry)
    {
        // Surrounding spaces are ignored, so " 12 " is key 12.
        const QString t = entry.trimmed();
        // At most six characters keeps `toInt` well inside the int range; larger numbers are
        // rejected later against `keys` anyway.
        if (t.isEmpty() || t.size() > 6) {
            return std::nullopt;
        }
        for (QChar c : t) {
            // `isDigit` also accepts digits of other scripts, which `toInt` would not read as the
            // shown number; only ASCII digits pass.
            if (!c.isDigit() || c.unicode() > 127) {
                return std::nullopt;
            }
        }
        return t.toInt();
    }

    // Returns a default type with `*found` false when the code has no record, and the caller must
    // check `found` before using the type.
    KeyboardType ReadType(datastore::Database& sys, int code, bool* found)
    {
        KeyboardType type;
        auto rs = sys.openRecordset(
            QStringLiteral("select * from keyboard where F0 = ?"), RecordsetType::Snapshot, { code });
        *found = !rs->eof();
        if (!*found) {
            return type;
        }
        type.code = code;
        type.name = TextOf(rs->value(1));
        type.rows = IntOf(rs->value(2));
        type.cols = IntOf(rs->value(3));
        // Row texts are looked up by column name `R1`, `R2`, and so on, up to the smaller of
        // `rows` and MaxKeyRows. A missing column gives an empty row, which later yields no keys.
        for (int j = 1; j <= std::min(type.rows, MaxKeyRows); ++j) {
            const int at = rs->fieldIndex(QStringLiteral("R") + QString::number(j));
            type.rowTexts.append(at < 0 ? QString() : TextOf(rs->value(at)));
        }
        type.keys = IntOf(rs->value(QStringLiteral("Keys")));
        type.layers = IntOf(rs->value(QStringLiteral("Layer")));
        // Any `PLU` other than 1, null included, means no article list.
        type.articleList = IntOf(rs->value(QStringLiteral("PLU"))) == 1;
        return type;
    }

    // Every key number from 0 to `keys` - 1 without a record gets one with ArticleKeyValue and
    // both layers empty. For a type with 40 keys and records 0 to 34, five records are inserted
    // and `createdKeys` is 5. With nothing missing, no transaction is opened and `createdKeys`
    // keeps 0.
    void AppendMissingKeys(datastore::Database& data, Keyboard& keyboard)
    {
        QList<int> missing;
        for (int k = 0; k < keyboard.type.keys; ++k) {
            if (!keyboard.keys.count(k)) {
                missing.append(k);
            }
        }
        if (missing.isEmpty()) {
            return;
        }
        datastore::Transaction transaction(data);
        auto insert = data.prepare(QStringLiteral(
            "insert into D01 (F1, Key, Value, Parameter, ttext, P2, tt2, P3, TT3, P4, TT4, P5, "
            "TT5, Update) values (?, ?, ?, 0, '', 0, '', 0, '', 0, '', 0, '', 0)"));
        for (int k : missing) {
            insert->execute({ keyboard.number, k, ArticleKeyValue });
            // The in-memory keyboard gets the same default record, so it matches the table without
            // a second read.
            keyboard.keys[k] = KeyRecord { k, ArticleKeyValue, {} };
        }
        transaction.commit();
        keyboard.createdKeys = int(missing.size());
    }

    KeyGrid BuildKeyPlaces(const KeyboardType& type);

} // namespace

// Public entry of the grid check: a type with a problem comes back with its message and no places,
// so callers never draw part of a grid.
KeyGrid BuildKeyGrid(const KeyboardType& type)
{
    KeyGrid grid = BuildKeyPlaces(type);
    if (!grid.problem.isEmpty()) {
        grid.places.clear(); // a type that cannot be drawn draws nothing
    }
    return grid;
}

namespace {

    // Checks run in order and stop at the first problem: rows and columns, key count, then each
    // row entry from left to right. Each entry's column is its position in the row text, so an
    // empty entry leaves a gap. For "3, ,5," with three columns, the trailing empty entry is
    // dropped, key 3 lands in column 1 and key 5 in column 3. Keys that no row names are simply
    // not placed.
    KeyGrid BuildKeyPlaces(const KeyboardType& type)
    {
        KeyGrid grid;
        const QString name = QString::number(type.code);
        if (type.rows < 1 || type.rows > MaxKeyRows || type.cols < 1) {
            grid.problem = GetResText(TextRowsCols).arg(name).arg(type.rows).arg(type.cols);
            return grid;
        }
        if (type.keys < 0 || type.keys > MaxKeys) {
            grid.problem = GetResText(TextKeyCount).arg(name).arg(type.keys);
            return grid;
        }
        QSet<int> seen;
        for (int j = 1; j <= type.rows; ++j) {
            // A row without a text gives one empty entry, which the trailing-empty trim removes,
            // so the row has no keys.
            const QString text = j <= type.rowTexts.size() ? type.rowTexts.at(j - 1) : QString();
            const QStringList entries = text.split(QLatin1Char(','));
            // a row text ending in "," has nothing after it: no key, not a further entry
            int count = int(entries.size());
            while (count > 0 && entries.at(count - 1).trimmed().isEmpty()) {
                --count;
            }
            // Only the entries up to the last non-empty one count against `cols`.
            if (count > type.cols) {
                grid.problem = GetResText(TextTooManyEntries).arg(name).arg(j).arg(type.cols);
                return grid;
            }
            for (int i = 1; i <= count; ++i) {
                const QString entry = entries.at(i - 1);
                if (entry.trimmed().isEmpty()) {
                    continue;
                }
                const std::optional<int> key = KeyNumber(entry);
                if (!key) {
                    grid.problem = GetResText(TextNotANumber).arg(name).arg(j).arg(entry.trimmed());
                    return grid;
                }
                if (*key >= type.keys) {
                    grid.problem = GetResText(TextAboveKeys).arg(name).arg(j).arg(*key).arg(type.keys);
                    return grid;
                }
                if (seen.contains(*key)) {
                    grid.problem = GetResText(TextRepeated).arg(name).arg(j).arg(*key);
                    return grid;
                }
                seen.insert(*key);
                grid.places.append({ *key, j, i });
            }
        }
        return grid;
    }

} // namespace

// Scale model 3 reads articles from `D55`; every other model, 0 and unknown ones included, uses
// `D05`.
ArticleTable ArticleTableFor(int scaleModel)
{
    if (scaleModel == 3) {
        return { QStringLiteral("D55"), QStringLiteral("F42"), QStringLiteral("F8"), QStringLiteral("F5") };
    }
    return { QStringLiteral("D05"), QStringLiteral("F31"), QStringLiteral("F7"), QStringLiteral("F4") };
}

int Keyboard::layerCount() const
{
    // A `Layer` of 0 or below still offers one layer, and anything above 2 offers only the two
    // stored layers.
    return std::clamp(type.layers, 1, EditedLayers);
}

KeyRecord* Keyboard::key(int number)
{
    const auto it = keys.find(number);
    return it == keys.end() ? nullptr : &it->second;
}

const KeyRecord* Keyboard::key(int number) const
{
    const auto it = keys.find(number);
    return it == keys.end() ? nullptr : &it->second;
}

KeyboardLoad ReadKeyboard(datastore::Database& data, datastore::Database& sys, int number)
{
    KeyboardLoad load;
    Keyboard keyboard;
    keyboard.number = number;
    int typeCode = 0;
    {
        // Columns 1 and 2 of `D91` are read by position: the type code and the description.
        auto rs = data.openRecordset(
            QStringLiteral("select * from D91 where F1 = ?"), RecordsetType::Snapshot, { number });
        if (rs->eof()) {
            load.problem = GetResText(TextNoKeyboard).arg(number);
            return load;
        }
        typeCode = IntOf(rs->value(1));
        keyboard.description = TextOf(rs->value(2));
    }
    bool found = false;
    keyboard.type = ReadType(sys, typeCode, &found);
    if (!found) {
        load.problem = GetResText(TextNoType).arg(number).arg(typeCode);
        return load;
    }
    KeyGrid grid = BuildKeyGrid(keyboard.type);
    if (!grid.problem.isEmpty()) {
        load.problem = grid.problem;
        return load;
    }
    keyboard.places = std::move(grid.places);
    {
        // Records come in key order, so when a key has several records the first one read is the
        // one kept.
        auto rs = data.openRecordset(QStringLiteral("select * from D01 where  F1 = ? order by +Key"),
            RecordsetType::Snapshot, { number });
        const int cKey = rs->fieldIndex(QStringLiteral("Key"));
        const int cValue = rs->fieldIndex(QStringLiteral("Value"));
        const int cP1 = rs->fieldIndex(QStringLiteral("Parameter"));
        const int cT1 = rs->fieldIndex(QStringLiteral("ttext"));
        const int cP2 = rs->fieldIndex(QStringLiteral("P2"));
        const int cT2 = rs->fieldIndex(QStringLiteral("tt2"));
        for (; !rs->eof(); rs->moveNext()) {
            const int k = IntOf(rs->value(cKey));
            if (keyboard.keys.count(k)) {
                continue; // a repeated key record: the first one is the key
            }
            if (k < 0 || k >= keyboard.type.keys) {
                continue; // left from a larger type; saving removes it
            }
            KeyRecord record;
            record.key = k;
            // A null `Value` counts as an article key; any stored value, FixedKeyValue included,
            // is kept.
            record.value = rs->value(cValue).isNull() ? ArticleKeyValue : IntOf(rs->value(cValue));
            record.layer[0] = { IntOf(rs->value(cP1)), TextOf(rs->value(cT1)) };
            record.layer[1] = { IntOf(rs->value(cP2)), TextOf(rs->value(cT2)) };
            keyboard.keys[k] = record;
        }
    }
    // Runs only after the type check passed, so keyboards that cannot be drawn never get records
    // appended.
    AppendMissingKeys(data, keyboard);
    load.keyboard = std::move(keyboard);
    return load;
}

QString SixDigits(int article)
{
    // The width is a minimum: 42 gives "000042", and 1234567 stays seven digits.
    return QStringLiteral("%1").arg(article, 6, 10, QLatin1Char('0'));
}

void DeriveDirectKeys(datastore::Database& data, const ArticleTable& articles)
{
    const QString& t = articles.table;
    const QString& f = articles.directKeyColumn;
    datastore::Transaction transaction(data);
    // Every article that has a direct key is cleared first, so articles taken off keyboard 1 lose
    // theirs.
    data.execute(QStringLiteral("update %1 set %2=0, [Update]=1 where %2<>0").arg(t, f));
    // layer 1 first, layer 2 after it: what a key shows on its second level wins
    data.execute(QStringLiteral("update %1 set %2=(select max(D01.Key) from D01 where D01.F1=1 and "
                                "D01.Parameter=%1.F1), [Update]=1 where F1 in (select Parameter from D01 "
                                "where F1=1 and Parameter<>0)")
                     .arg(t, f));
    // Runs after the layer-1 statement and overwrites it. An article on key 5 of layer 1 and key
    // 12 of layer 2 ends with 12 + 80 = 92. With several keys on one layer, `max` picks the
    // highest key.
    data.execute(QStringLiteral("update %1 set %2=(select max(D01.Key)+%3 from D01 where D01.F1=1 and "
                                "D01.P2=%1.F1), [Update]=1 where F1 in (select P2 from D01 where F1=1 and "
                                "P2<>0)")
                     .arg(t, f)
                     .arg(SecondLayerOffset));
    transaction.commit();
}

void SaveKeyboard(datastore::Database& data, const Keyboard& keyboard, const ArticleTable& articles)
{
    datastore::Transaction transaction(data);
    auto keys = data.prepare(QStringLiteral(
        "update D01 set Parameter=?, ttext=?, P2=?, tt2=?, [Update]=1 where F1=? and [Key]=?"));
    // Only the two edited layers are written. `Value` and the other layer columns of each record
    // stay as stored.
    for (const auto& [k, record] : keyboard.keys) {
        const KeyAssignment& one = record.layer[0];
        const KeyAssignment& two = record.layer[1];
        keys->execute({ one.article, one.name, two.article, two.name, keyboard.number, k });
    }
    // With zero keys no delete runs, so a type whose `Keys` reads as 0 never wipes the keyboard's
    // records.
    if (keyboard.type.keys > 0) {
        // the keys a smaller type no longer has would still be sent to the scale
        data.execute(QStringLiteral("delete * from D01 where F1=? and ([Key]<0 or [Key]>=?)"),
            { keyboard.number, keyboard.type.keys });
    }
    auto rs = data.openRecordset(
        QStringLiteral("select * from D91 where F1 = ?"), RecordsetType::Dynaset, { keyboard.number });
    // A keyboard whose `D91` record has gone is still saved key by key, but without a description.
    if (!rs->eof()) {
        rs->edit();
        rs->setValue(2, keyboard.description);
        datastore::MarkRecordChanged(*rs, QStringLiteral("D91"));
        rs->setValue(QStringLiteral("Update"), 1);
        rs->update();
    }
    rs->close();
    // Runs after the key records are updated in the same transaction, so the direct keys follow
    // the layers just written to keyboard 1.
    DeriveDirectKeys(data, articles);
    datastore::MarkTableChanged(data, QStringLiteral("D91"));
    transaction.commit();
}

} // namespace kavrel::designers
