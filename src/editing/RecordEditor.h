#pragma once

#include "datastore/Database.h"
#include "editing/RecordEditorValues.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kavrel::editing {

/// One row of the `field` metadata as the record editor reads it.
struct FieldRow
{
    QString table;
    int fieldnr = 0;
    QString name; // text number, optionally a blank and a short tag
    int type = 0;
    int length = 0;
    QString flag;
    bool edit = false;
    int la = 1;
    int cl = 0;
    int ct = 0;
    int button = 0;
    QString btext;
    int bl = 0;
    int bt = 0;
    QString linkItem;
    bool locked = false;
    bool lockedNeu = false;
    QVariant defaultValue;
    bool index = false;
    bool required = false;
    QString dbfname;

    bool shown() const { return fieldnr < 99 && edit; }
    int captionNumber() const;
    /// The label text: the caption text, and "[tag] " when the name has a tag.
    QString caption() const;
};

/// "SELECT * from field where table = ... order by +fieldnr". Throws DbException.
QList<FieldRow> LoadFieldRows(datastore::Database& sys, const QString& table);

/// The table a request names: "D05A"/"D05B" edit `D05`, "D04A"/"D04B" edit `D04`.
QString EditTableName(const QString& requested);
/// The caption text number of a table (first three characters of its name);
/// tables without one of their own take the `data` row's name, else 0.
int TableCaptionNumber(const QString& table, datastore::Database* sys = nullptr);
/// The window caption for a mode (0 change, 1 new, 3 copy).
QString EditorCaption(int mode, const QString& table, datastore::Database* sys = nullptr);

/// A statement with its bound values.
struct SqlStatement
{
    QString sql;
    QVariantList params;
    bool isEmpty() const { return sql.isEmpty(); }
};

/// The statement that selects the record a key names. Tables without a select
/// statement of their own use their "I1"/"I2" columns from the metadata; empty
/// when there are none.
SqlStatement RecordSelector(
    const QString& table, const QString& key, const QString& secondKey, const QList<FieldRow>& rows);

/// What a control holds when the record is saved. `fieldnr` ties it to its row.
struct EditorValue
{
    int fieldnr = 0;
    QString text; // text box, rich text box, list entry text
    QVariant itemData; // value of a type 3 entry
    bool checked = false; // check box
    qint64 bits = 0; // check list
    QDate date; // type 26
    QTime time; // type 25
    bool hasValue = true; // pickers: false when no date or time was chosen
};

/// Why a save of a changed record was refused: another workstation saved or
/// deleted the record after this editor read it.
enum class SaveConflict { None, Changed, Deleted };

/// The result of `RecordEditor::save`: done, or failed with the message shown.
struct SaveOutcome
{
    bool done = false;
    SaveConflict conflict = SaveConflict::None;
    QString message;
    QString title;
    int focusFieldnr = 0; // the field to put the focus on after a failure
    bool warning = true;
};

/// The refusal of a save (or a delete) whose record another workstation changed
/// (`stored` is the record as it is now) or deleted (`stored` null): the outcome
/// names the conflict, with the stamp's user and time when it has one. With the
/// record as the caller read it (`read`, in the table's column order), a stamp
/// that is still the one read is not named: the change that stands in the way
/// did not stamp the record.
SaveOutcome ConcurrentChange(const datastore::Recordset* stored, const QVariantList* read = nullptr);

/// The record editor without its window: loads the metadata and the record,
/// gives each field its starting value and saves the controls' values back with
/// every check the editor makes.
class RecordEditor
{
public:
    RecordEditor(datastore::Database& data, datastore::Database& sys, const QString& editRequest,
        int editMode, int scaleModel = 1, int store = 1);

    /// Reads `data`.`link`, the `field` rows and, for change and copy, the record.
    /// False (with `error` set) when the table is unknown or the record is missing.
    bool load(QString* error = nullptr);

    QString table() const { return m_table; }
    int mode() const { return m_mode; }
    const RequestFields& request() const { return m_request; }
    const QList<FieldRow>& rows() const { return m_rows; }
    QList<FieldRow> shownRows() const;
    const FieldRow* row(int fieldnr) const;
    QStringList linkedTables() const { return m_links; }
    bool hasRecord() const { return !m_record.isEmpty(); }

    /// Change and copy: the record's column at `fieldnr` - 1 (null when empty).
    QVariant recordValue(int fieldnr) const;
    /// The column type at `fieldnr` - 1 (Text when the table has no such column).
    datastore::ColumnType columnType(int fieldnr) const;
    int columnSize(int fieldnr) const;

    /// Key check, numbering, required fields, conversions, writing and change
    /// marks. On success, a new record's assigned number is in the value of text
    /// box 1 and the editor continues on the saved record (mode 0). A changed
    /// record is written only while it still holds what the editor read (its
    /// change stamp and every other column); otherwise nothing is written and the
    /// outcome names the conflict, with the stamp's user and time when it has one.
    SaveOutcome save(QList<EditorValue>& values, const QDateTime& now = QDateTime::currentDateTime());

    /// A column no control shows (a logo's picture) that the next save writes
    /// together with the controls' values; forgotten after that save or a reload.
    void setPendingValue(const QString& column, const QVariant& value);
    /// The pending value of `column`; invalid when there is none.
    QVariant pendingValue(const QString& column) const { return m_pending.value(column); }

private:
    struct Column
    {
        QString name;
        datastore::ColumnType type = datastore::ColumnType::Text;
        int size = 0;
    };

    QString keyPart(const QList<EditorValue>& values, int part) const;
    bool writeValues(datastore::Recordset& rs, const QList<EditorValue>& values, SaveOutcome& outcome) const;
    SaveOutcome fail(const QString& message, const QString& title, int fieldnr = 0) const;
    /// Refuses what a scale cannot take (an address that is none, a number too long
    /// for its record field, article number 0); an empty message when the value is fine.
    SaveOutcome checkScaleLimits(const FieldRow& r, EditorValue& v) const;
    /// A label field whose values the scale's field record cannot carry (`D16`).
    SaveOutcome checkLabelField(const QList<EditorValue>& values) const;
    /// The refusal of a save whose record another workstation changed (`stored`
    /// is the record as it is now) or deleted (`stored` null). It names the stamp
    /// of the change that conflicts; a change that left the stamp as it was read
    /// (written without one) is named without who and when.
    SaveOutcome conflict(const datastore::Recordset* stored) const;

    datastore::Database& m_data;
    datastore::Database& m_sys;
    QString m_requestedTable;
    QString m_table;
    int m_mode = 0;
    int m_scaleModel = 1;
    int m_store = 1;
    RequestFields m_request;
    QString m_key;
    QString m_secondKey;
    QList<FieldRow> m_rows;
    QStringList m_links;
    QList<Column> m_columns;
    QVariantList m_record;
    QMap<QString, QVariant> m_pending;
};

/// Removes a deleted article (`F31` not 0) from the keyboard keys `D01`: every
/// `Parameter` and `P2` holding its number becomes 0. Returns the keys changed.
/// Throws DbException.
int CleanUpKeyboardKeys(datastore::Database& data, qint64 article, int scaleModel);

/// The name (`F2`) of an article for the reference fields of `D36`/`D42`; false
/// when there is no such article. Throws DbException.
bool LookUpArticleName(datastore::Database& data, qint64 store, qint64 article, QString& name);

/// The ingredient text of a code (`D99` `F2`); empty when there is none.
QString IngredientText(datastore::Database& data, qint64 code);

/// A piece of an article text as the ingredient view shows it.
struct IngredientSpan
{
    QString text;
    bool resolved = false; // an ingredient code replaced by its text
};
/// Scans the text: "#" followed by four characters names an ingredient, which is
/// replaced by its text and a blank; a code without ingredient shows nothing.
QList<IngredientSpan> ResolveIngredientCodes(datastore::Database& data, const QString& text);

} // namespace kavrel::editing
