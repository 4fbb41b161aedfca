#pragma once

#include <QList>
#include <QString>

#include <array>
#include <map>
#include <optional>

namespace kavrel::datastore {
class Database;
}

/// The keyboard designer's logic without widgets: a keyboard type (`keyboard`
/// of the system database) turned into a grid of keys, the key records `D01` of
/// one keyboard (`D91`) and the save with the articles' direct keys.
namespace kavrel::designers {

/// `D01.value` of a key that carries an article.
inline constexpr int ArticleKeyValue = 96;
/// `D01.value` of a fixed key: it takes no article and keeps what it has.
inline constexpr int FixedKeyValue = 255;
/// Layer 2 is the second level of the same keys, shown and sent as key + 80.
inline constexpr int SecondLayerOffset = 80;
/// Only layers 1 and 2 are stored (`Parameter`/`ttext`, `P2`/`tt2`); the
/// designer offers no more, so nothing edited can be lost on saving.
inline constexpr int EditedLayers = 2;
/// The row texts `R1` ... `R8` of a keyboard type.
inline constexpr int MaxKeyRows = 8;
/// The keyboard record carries key numbers with three digits.
inline constexpr int MaxKeys = 999;

/// One record of `keyboard`.
struct KeyboardType
{
    int code = 0;
    QString name;
    int rows = 0;
    int cols = 0;
    QList<QString> rowTexts; // R1 ... R<rows>
    int keys = 0;
    int layers = 1;
    bool articleList = true; // `PLU` = 1
};

/// Where a key is drawn: row and column from 1.
struct KeyPlace
{
    int key = 0;
    int row = 0;
    int column = 0;
    bool operator==(const KeyPlace&) const = default;
};

/// The keys of a keyboard type in row order, or the reason the type cannot be
/// drawn: rows or columns outside 1-8 resp. 1 and more, a number of keys
/// outside 0-999, a row entry that is no number, not below `keys`, repeated, or
/// beyond the row's `cols` entries. `problem` is the message for the user.
struct KeyGrid
{
    QList<KeyPlace> places;
    QString problem;
};
KeyGrid BuildKeyGrid(const KeyboardType& type);

/// The article on one layer of a key; article 0 is a free key.
struct KeyAssignment
{
    int article = 0;
    QString name;
    bool operator==(const KeyAssignment&) const = default;
};

/// One key record of `D01` as the designer edits it.
struct KeyRecord
{
    int key = 0;
    int value = ArticleKeyValue;
    std::array<KeyAssignment, EditedLayers> layer;

    bool fixed() const { return value == FixedKeyValue; }
};

/// Where the articles of this scale model live: `D05`, or `D55` on model 3.
struct ArticleTable
{
    QString table; // D05 / D55
    QString deletedColumn; // F31 / F42
    QString directKeyColumn; // F7 / F8: the three digits after the number in "L2"
    QString priceColumn; // F4 / F5
};
ArticleTable ArticleTableFor(int scaleModel);

/// The working state of one keyboard.
struct Keyboard
{
    int number = 0;
    QString description;
    KeyboardType type;
    QList<KeyPlace> places;
    std::map<int, KeyRecord> keys; // by key number
    int createdKeys = 0; // key records added on opening

    /// The layer buttons offered: min(`Layer`, 2), at least 1.
    int layerCount() const;
    /// The key record of a key number, or nullptr.
    KeyRecord* key(int number);
    const KeyRecord* key(int number) const;
    /// The caption number of a key on a layer (1 or 2): the key, plus 80 on layer 2.
    static int shownKey(int key, int layer) { return layer == 2 ? key + SecondLayerOffset : key; }
};

/// What opening a keyboard gives: the keyboard, or the message why it cannot be
/// opened (no such keyboard, no such type, a type that cannot be drawn).
struct KeyboardLoad
{
    std::optional<Keyboard> keyboard;
    QString problem;
};

/// Reads keyboard `number`, its type and its key records, and appends in one
/// transaction a default key record for every key 0 ... `Keys` - 1 that has
/// none (a new keyboard, or one whose type grew). Throws DbException.
KeyboardLoad ReadKeyboard(datastore::Database& data, datastore::Database& sys, int number);

/// Six digits, as the article list and the key captions show article numbers.
QString SixDigits(int article);

/// `SaveData` in one transaction: layers 1 and 2 of every key record (`Update`
/// = 1; value and layers 3-5 untouched), the description and change stamp of the
/// keyboard, the articles' direct keys derived from keyboard 1 and the `UPD`
/// mark of "D91". Throws DbException; nothing is written then.
void SaveKeyboard(datastore::Database& data, const Keyboard& keyboard, const ArticleTable& articles);

/// The direct-key derivation with set-based statements: every article with a
/// direct key loses it (`Update` = 1), then every article on keyboard 1 gets
/// its key, on layer 2 key + 80 (`Update` = 1); an article on both layers keeps
/// the layer-2 number. Runs inside the caller's transaction when there is one.
void DeriveDirectKeys(datastore::Database& data, const ArticleTable& articles);

} // namespace kavrel::designers
