/*
 * Loads, checks and writes one record of a data table for the record editor, and holds field rules
 * shared with other editors. The constructor splits the edit request into table and keys. `load`
 * then reads the column types, the linked tables and the field metadata, and for Change or Copy
 * also the stored values into `m_record`. `save` relies on all of these, so `load` must run first.
 * `save` checks the form values without the database, then checks keys and required fields, then
 * in one transaction compares the stored record with `m_record`, writes the values, marks the
 * changes and re-reads the record. Helpers supply captions, record selectors, keyboard key cleanup
 * and ingredient code resolution.
 */
#include "editing/RecordEditor.h"

#include "datastore/ChangeTracking.h"
#include "datastore/Recordset.h"
#include "designers/LabelFormat.h"
#include "editing/FieldTypes.h"
#include "shell/EditMode.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kavrel::editing {

using shell::EditMode;

using datastore::ColumnType;
using datastore::Database;
using datastore::DbException;
using datastore::Recordset;
using datastore::RecordsetType;

namespace {

    // Message numbers of this file, always passed to shell::GetResText; the texts themselves live
    // in the resources.
    constexpr int TextNotANumber = 4985;
    constexpr int TextTooLong = 4986;
    constexpr int TextNotSaved = 4988;
    constexpr int TextNoRecord = 4989;
    constexpr int TextBadAddress = 4802;
    constexpr int TextDoesNotFit = 4803;
    constexpr int TextNumberZero = 4804;
    constexpr int TextChangedBy = 4730;
    constexpr int TextChangedElsewhere = 4731;
    constexpr int TextDeletedElsewhere = 4732;
    constexpr int TextConcurrentChange = 4734;
    constexpr int TextControlCharacter = 3852;
    constexpr int TextValueTooWide = 3850;

    /// Scale records end at CR LF and use NUL, SOH and ESC as terminators: a text
    /// keeps no control character but the line breaks of a multi-line text, and
    /// the ingredient codes, which the scale reads as one stream, not even those.
    bool HoldsControlCharacter(const FieldRow& r, const QString& text)
    {
        // Only free-text boxes are checked: other control kinds and numeric text boxes either
        // convert their input or never carry free text.
        const ControlKind kind = ControlKindFor(r.type);
        if ((kind != ControlKind::Text && kind != ControlKind::Rich) || IsNumericTextBox(r.type)) {
            return false;
        }
        // Line breaks are allowed only in multi-line boxes outside D99. Example: "a\r\nb" in a
        // rich box of D05 passes, the same text in D99 is refused, and a tab (0x09) is refused
        // everywhere.
        const bool lines
            = kind == ControlKind::Rich && r.table.compare(QLatin1String("D99"), Qt::CaseInsensitive) != 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // The C0 control range plus DEL.
            if (u < 0x20 || u == 0x7F) {
                if (lines && (u == '\r' || u == '\n')) {
                    continue;
                }
                return true;
            }
        }
        return false;
    }

    // Null reads as false and any nonzero whole number as true, so both -1 from a Boolean column
    // and 1 count as set.
    bool truthy(const QVariant& v)
    {
        return !v.isNull() && v.toLongLong() != 0;
    }

    // A column missing from the field table yields 0 instead of an error, so the metadata still
    // loads without it.
    int intOf(const Recordset& rs, const char* name)
    {
        const int i = rs.fieldIndex(QLatin1String(name));
        return i < 0 ? 0 : rs.value(i).toInt();
    }

    // As intOf, a missing column yields an empty text.
    QString textOf(const Recordset& rs, const char* name)
    {
        const int i = rs.fieldIndex(QLatin1String(name));
        return i < 0 ? QString() : rs.value(i).toString();
    }

    // A key as a bound value: a number where the text is one, else the text.
    QVariant keyValue(const QString& key)
    {
        // Example: "42" binds as qlonglong 42, "42.0" also as 42 within the 1e-9 tolerance, "42.5"
        // as the double 42.5, and "ABC" stays text.
        double number = 0;
        if (ParseNumber(key, number)) {
            const double rounded = std::round(number);
            if (std::fabs(number - rounded) < 1e-9) {
                return qlonglong(rounded);
            }
            return number;
        }
        return key;
    }

    bool isChangeColumn(const QString& name)
    {
        // The four change-stamp columns; a copy skips them so that MarkRecordChanged sets them
        // fresh for the new record.
        return name.compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("ChangeDate"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("ChangeTime"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("ChangeUser"), Qt::CaseInsensitive) == 0;
    }

    // Values read twice through the same engine compare equal unless the record changed.
    bool sameValue(const QVariant& a, const QVariant& b)
    {
        // Null equals only Null, whatever its type.
        if (a.isNull() || b.isNull()) {
            return a.isNull() == b.isNull();
        }
        if (a.typeId() == b.typeId()) {
            return a == b;
        }
        // Values of different types compare by their text, so int 5 and qlonglong 5 both become
        // "5" and match.
        return a.toString() == b.toString();
    }

    // The selector's statement turned into one that touches the record without
    // changing it: "update T set [first] = [first] where ...". Its row count says
    // whether the record is still there, and on the server it holds the row until
    // the commit, so no other workstation writes it between the check and the save.
    QString touchStatement(const QString& select, const QString& table, const QString& firstColumn)
    {
        // Example: "select * from D05 where F1 = ?" with first column F0 becomes "update D05 set
        // [F0] = [F0] where F1 = ?", bound with the same parameters. Without " where " or a first
        // column the result is empty and save skips the touch.
        const int where = select.indexOf(QLatin1String(" where "), 0, Qt::CaseInsensitive);
        if (where < 0 || firstColumn.isEmpty()) {
            return {};
        }
        return QStringLiteral("update %1 set [%2] = [%2]").arg(table, firstColumn) + select.mid(where);
    }

    bool isTextColumn(ColumnType type)
    {
        return type == ColumnType::Text || type == ColumnType::FixedText;
    }

    bool isDateColumn(ColumnType type)
    {
        return type == ColumnType::DateTime;
    }

    const QHash<QString, int>& captionNumbers()
    {
        // Caption text numbers by the first three letters of a table, upper case; several tables
        // share one number.
        static const QHash<QString, int> table = {
            { QStringLiteral("D02"), 2171 },
            { QStringLiteral("D03"), 4527 },
            { QStringLiteral("D05"), 1407 },
            { QStringLiteral("D08"), 2612 },
            { QStringLiteral("D12"), 1414 },
            { QStringLiteral("D13"), 1448 },
            { QStringLiteral("D14"), 2039 },
            { QStringLiteral("D15"), 2061 },
            { QStringLiteral("D16"), 1459 },
            { QStringLiteral("D17"), 4641 },
            { QStringLiteral("D20"), 4597 },
            { QStringLiteral("D21"), 4612 },
            { QStringLiteral("D22"), 4647 },
            { QStringLiteral("D24"), 4527 },
            { QStringLiteral("D25"), 2666 },
            { QStringLiteral("D26"), 2638 },
            { QStringLiteral("D28"), 1449 },
            { QStringLiteral("D30"), 2227 },
            { QStringLiteral("D31"), 2228 },
            { QStringLiteral("D45"), 2005 },
            { QStringLiteral("D55"), 1412 },
            { QStringLiteral("D91"), 1413 },
            { QStringLiteral("D99"), 4521 },
            { QStringLiteral("WAG"), 2005 },
            { QStringLiteral("W50"), 2005 },
        };
        return table;
    }

} // namespace

// --- metadata -------------------------------------------------------------------

int FieldRow::captionNumber() const
{
    // The caption number is the first space-separated word of the trimmed metadata name, read as a
    // number.
    return int(NumericValue(name.trimmed().section(QLatin1Char(' '), 0, 0)));
}

QString FieldRow::caption() const
{
    const QString trimmed = name.trimmed();
    const QString first = trimmed.section(QLatin1Char(' '), 0, 0);
    const QString tag = trimmed.section(QLatin1Char(' '), 1).trimmed();
    const int number = captionNumber();
    // A positive number is replaced by its resource text, otherwise the first word shows as
    // written. The rest of the name becomes a tag in brackets with a trailing space; without a tag
    // the text gets a leading space instead.
    const QString text = number > 0 ? shell::GetResText(number) : first;
    if (!tag.isEmpty()) {
        return text + QLatin1Char('[') + tag + QStringLiteral("] ");
    }
    return QLatin1Char(' ') + text;
}

QList<FieldRow> LoadFieldRows(Database& sys, const QString& table)
{
    QList<FieldRow> rows;
    // Ordered by fieldnr so that `m_rows` follows the form's field order; the table is a bound
    // parameter.
    auto rs = sys.openRecordset(QStringLiteral("SELECT * from field where  table = ? order by +fieldnr"),
        RecordsetType::Snapshot, { table });
    while (!rs->eof()) {
        FieldRow row;
        row.table = textOf(*rs, "table");
        row.fieldnr = intOf(*rs, "fieldnr");
        row.name = textOf(*rs, "name");
        row.type = intOf(*rs, "type");
        row.length = intOf(*rs, "length");
        row.flag = textOf(*rs, "flag");
        row.edit = truthy(rs->value(QStringLiteral("edit")));
        row.la = intOf(*rs, "la");
        row.cl = intOf(*rs, "cl");
        row.ct = intOf(*rs, "ct");
        row.button = intOf(*rs, "Button");
        row.btext = textOf(*rs, "btext");
        row.bl = intOf(*rs, "bl");
        row.bt = intOf(*rs, "bt");
        // Trimmed so that comparisons with "I1", "I2" and the like in RecordSelector and keyPart
        // match despite padding.
        row.linkItem = textOf(*rs, "LinkItem").trimmed();
        row.locked = truthy(rs->value(QStringLiteral("Locked")));
        row.lockedNeu = truthy(rs->value(QStringLiteral("LockedNeu")));
        row.defaultValue = rs->value(QStringLiteral("default"));
        row.index = truthy(rs->value(QStringLiteral("Index")));
        row.required = truthy(rs->value(QStringLiteral("required")));
        row.dbfname = textOf(*rs, "dbfname");
        rows.append(row);
        rs->moveNext();
    }
    return rows;
}

QString EditTableName(const QString& requested)
{
    // The A and B variants of D05 and D04 edit the base table; the comparison ignores case, and
    // any other name is returned trimmed in its own case.
    const QString upper = requested.trimmed().toUpper();
    if (upper == QLatin1String("D05A") || upper == QLatin1String("D05B")) {
        return QStringLiteral("D05");
    }
    if (upper == QLatin1String("D04A") || upper == QLatin1String("D04B")) {
        return QStringLiteral("D04");
    }
    return requested.trimmed();
}

int TableCaptionNumber(const QString& table, Database* sys)
{
    // The built-in table is tried first by the first three letters, so "D05A" takes the entry of
    // D05.
    const QString key = table.left(3).toUpper();
    const auto it = captionNumbers().constFind(key);
    if (it != captionNumbers().constEnd()) {
        return *it;
    }
    if (sys) {
        try {
            // Falls back to the `Name` column of the system table `data`; a database error is
            // swallowed here and ends in 0.
            const QVariant name
                = sys->scalar(QStringLiteral("select Name from data where table=?"), { table });
            if (!name.isNull()) {
                return name.toInt();
            }
        } catch (const DbException&) {
            // the caption falls back to the table name
        }
    }
    // 0 means no caption number; EditorCaption then shows the table name itself.
    return 0;
}

QString EditorCaption(int mode, const QString& table, Database* sys)
{
    const int number = TableCaptionNumber(table, sys);
    const QString caption = number > 0 ? shell::GetResText(number) : table;
    // The mode chooses the prefix text; New has no trailing " - ", while Copy and every other
    // mode, browsing included, end with it.
    switch (mode) {
    case EditMode::New:
        return shell::GetResText(1045) + QStringLiteral("  ") + caption;
    case EditMode::Copy:
        return shell::GetResText(1050) + QStringLiteral("  ") + caption + QStringLiteral(" - ");
    default:
        return shell::GetResText(1044) + QStringLiteral("  ") + caption + QStringLiteral(" - ");
    }
}

SqlStatement RecordSelector(
    const QString& table, const QString& key, const QString& secondKey, const QList<FieldRow>& rows)
{
    // Tables whose record is found by F1 alone; `t` is upper case, so the set is matched without
    // regard to the case of `table`.
    static const QSet<QString> byF1 = { QStringLiteral("D02"), QStringLiteral("D03"), QStringLiteral("D05"),
        QStringLiteral("D55"), QStringLiteral("D12"), QStringLiteral("D13"), QStringLiteral("D14"),
        QStringLiteral("D15"), QStringLiteral("D17"), QStringLiteral("D20"), QStringLiteral("D21"),
        QStringLiteral("D24"), QStringLiteral("D45"), QStringLiteral("D91"), QStringLiteral("D99"),
        QStringLiteral("WAG"), QStringLiteral("D08"), QStringLiteral("D30"), QStringLiteral("D31"),
        QStringLiteral("W500"), QStringLiteral("W50") };
    const QString t = table.toUpper();
    if (byF1.contains(t)) {
        // The key goes through keyValue so that numeric keys bind as numbers and text keys as
        // text.
        return { QStringLiteral("select * from %1 where F1 = ?").arg(table), { keyValue(key) } };
    }
    if (t == QLatin1String("D16")) {
        // D16 takes two keys: F1 from `key` and F2 from `secondKey`.
        return { QStringLiteral("select * from D16 where F1 = ? and F2=?"),
            { keyValue(key), keyValue(secondKey) } };
    }
    if (t == QLatin1String("D22") || t == QLatin1String("D26")) {
        // D22 and D26 always bind the key as a whole number, the qlonglong of NumericValue.
        return { QStringLiteral("select * from %1 where F1 = ?").arg(table),
            { qlonglong(NumericValue(key)) } };
    }
    if (t == QLatin1String("D25") || t == QLatin1String("D28")) {
        // D25 and D28 are found by their ID column, again as a whole number.
        return { QStringLiteral("select * from %1 where ID = ?").arg(table),
            { qlonglong(NumericValue(key)) } };
    }
    if (t == QLatin1String("FIL")) {
        return { QStringLiteral("select * from FIL where StoreNo = ?"), { keyValue(key) } };
    }
    // Any other table is selected by the columns its metadata marks as key parts.
    QString first;
    QString second;
    // Only the first row marked I1 and the first marked I2 count; later rows with the same mark
    // are ignored.
    for (const FieldRow& row : rows) {
        if (row.linkItem.compare(QLatin1String("I1"), Qt::CaseInsensitive) == 0 && first.isEmpty()) {
            first = row.dbfname.trimmed();
        } else if (row.linkItem.compare(QLatin1String("I2"), Qt::CaseInsensitive) == 0 && second.isEmpty()) {
            second = row.dbfname.trimmed();
        }
    }
    // Column names go into the SQL text inside brackets, so only letters, digits and underscores
    // are accepted; otherwise no selector is returned, and load reports TextNoRecord.
    auto plainName = [](const QString& name) {
        return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
            return c.isLetterOrNumber() || c == '_';
        });
    };
    if (!plainName(first)) {
        return {};
    }
    SqlStatement s { QStringLiteral("select * from %1 where [%2] = ?").arg(table, first), { keyValue(key) } };
    // The second condition is added only when an I2 column exists; otherwise `secondKey` is
    // ignored.
    if (plainName(second)) {
        s.sql += QStringLiteral(" and [%1] = ?").arg(second);
        s.params.append(keyValue(secondKey));
    }
    return s;
}

// --- the editor -------------------------------------------------------------------

RecordEditor::RecordEditor(
    Database& data, Database& sys, const QString& editRequest, int editMode, int scaleModel, int store)
    : m_data(data)
    , m_sys(sys)
    , m_mode(editMode)
    , m_scaleModel(scaleModel)
    , m_store(store)
{
    // The first ';' field is the table as requested; `m_table` is the name actually edited, e.g.
    // D05 for D05A.
    m_requestedTable = shell::GetField(editRequest, QStringLiteral(";"), 1);
    m_table = EditTableName(m_requestedTable);
    // The request's key and context become the record's first and second key.
    m_request = RequestFields::fromEditRequest(editRequest);
    m_key = m_request.key;
    m_secondKey = m_request.context;
}

void RecordEditor::setPendingValue(const QString& column, const QVariant& value)
{
    // A later value for the same column replaces an earlier one. Pending values are written by
    // column name after the form values, only when the column exists, and are dropped by load and
    // by a successful save.
    m_pending.insert(column, value);
}

bool RecordEditor::load(QString* error)
{
    // A new load discards pending values of the previous record.
    m_pending.clear();
    // Stores the message when `error` is given and returns false, so each failure is a single
    // return.
    auto failWith = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    try {
        // A missing table is reported as "no record" rather than as a database error.
        if (m_table.isEmpty() || !m_data.hasTable(m_table)) {
            return failWith(shell::GetResText(TextNoRecord));
        }
        m_columns.clear();
        // Column order is kept, so position fieldnr - 1 of `m_columns` and `m_record` belongs to
        // field fieldnr.
        for (const datastore::ColumnInfo& c : m_data.columns(m_table)) {
            m_columns.append({ c.name, c.type, c.size });
        }
        m_links = datastore::LinkedTables(m_sys, m_table);
        m_rows = LoadFieldRows(m_sys, m_table);
        m_record.clear();
        // Only Change and Copy read a record; New and browsing leave `m_record` empty.
        if (m_mode == EditMode::Change || m_mode == EditMode::Copy) {
            const SqlStatement select = RecordSelector(m_table, m_key, m_secondKey, m_rows);
            if (select.isEmpty()) {
                return failWith(shell::GetResText(TextNoRecord));
            }
            auto rs = m_data.openRecordset(select.sql, RecordsetType::Snapshot, select.params);
            if (rs->eof()) {
                return failWith(shell::GetResText(TextNoRecord));
            }
            // `m_record` is the baseline the save later compares with the stored row to detect
            // changes by other workstations.
            for (int i = 0; i < rs->fieldCount(); ++i) {
                m_record.append(rs->value(i));
            }
        }
    } catch (const DbException& e) {
        // Database faults become the error text instead of propagating.
        return failWith(e.description());
    }
    return true;
}

QList<FieldRow> RecordEditor::shownRows() const
{
    QList<FieldRow> shown;
    for (const FieldRow& row : m_rows) {
        if (row.shown()) {
            shown.append(row);
        }
    }
    return shown;
}

const FieldRow* RecordEditor::row(int fieldnr) const
{
    // Linear search returning the first match; the pointer points into `m_rows` and stays valid
    // only until the next load.
    for (const FieldRow& r : m_rows) {
        if (r.fieldnr == fieldnr) {
            return &r;
        }
    }
    return nullptr;
}

QVariant RecordEditor::recordValue(int fieldnr) const
{
    // fieldnr counts from 1; out of range gives an invalid QVariant, e.g. for every field of a New
    // record.
    const int position = fieldnr - 1;
    if (position < 0 || position >= m_record.size()) {
        return {};
    }
    return m_record.at(position);
}

ColumnType RecordEditor::columnType(int fieldnr) const
{
    const int position = fieldnr - 1;
    // Unknown positions count as a Text column, and columnSize gives them size 0.
    return (position >= 0 && position < m_columns.size()) ? m_columns.at(position).type : ColumnType::Text;
}

int RecordEditor::columnSize(int fieldnr) const
{
    const int position = fieldnr - 1;
    return (position >= 0 && position < m_columns.size()) ? m_columns.at(position).size : 0;
}

SaveOutcome RecordEditor::fail(const QString& message, const QString& title, int fieldnr) const
{
    // A non-empty message marks the refusal; callers test `message.isEmpty()`, and `done` stays
    // false.
    SaveOutcome outcome;
    outcome.message = message;
    outcome.title = title;
    outcome.focusFieldnr = fieldnr;
    return outcome;
}

SaveOutcome RecordEditor::conflict(const Recordset* stored) const
{
    // Compares against the values this editor read, so the message can tell a stale stamp from a
    // fresh one.
    return ConcurrentChange(stored, &m_record);
}

SaveOutcome ConcurrentChange(const Recordset* stored, const QVariantList* read)
{
    SaveOutcome outcome;
    outcome.title = shell::GetResText(TextConcurrentChange);
    // No stored row means the record was deleted meanwhile.
    if (!stored) {
        outcome.conflict = SaveConflict::Deleted;
        outcome.message = shell::GetResText(TextDeletedElsewhere);
        return outcome;
    }
    outcome.conflict = SaveConflict::Changed;
    const int user = stored->fieldIndex(QStringLiteral("ChangeUser"));
    const int date = stored->fieldIndex(QStringLiteral("ChangeDate"));
    const int time = stored->fieldIndex(QStringLiteral("ChangeTime"));
    // Without all three stamp columns or with no change date, only the general "changed elsewhere"
    // text can be given.
    if (user < 0 || date < 0 || time < 0 || stored->value(date).isNull()) {
        outcome.message = shell::GetResText(TextChangedElsewhere);
        return outcome;
    }
    // the stamp the editor read belongs to the record's last save, not to the change
    // that stands in the way
    const bool stampAsRead = read && user < read->size() && date < read->size() && time < read->size()
        && sameValue(stored->value(user), read->at(user)) && sameValue(stored->value(date), read->at(date))
        && sameValue(stored->value(time), read->at(time));
    // An unchanged stamp belongs to an earlier save, not to the change found now, so it is not
    // quoted.
    if (stampAsRead) {
        outcome.message = shell::GetResText(TextChangedElsewhere);
        return outcome;
    }
    const QVariant when = stored->value(date);
    // Date and time may come back as QDateTime or as QDate and QTime; both forms are handled.
    const QDate day = when.typeId() == QMetaType::QDateTime ? when.toDateTime().date() : when.toDate();
    const QVariant at = stored->value(time);
    const QTime clock = at.typeId() == QMetaType::QDateTime ? at.toDateTime().time() : at.toTime();
    outcome.message
        = shell::GetResText(TextChangedBy)
              .arg(stored->value(user).toString().trimmed(),
                  // as the editor and the grid show dates
                  day.toString(QStringLiteral("dd.MM.yyyy")), clock.toString(QStringLiteral("HH:mm:ss")));
    return outcome;
}

SaveOutcome RecordEditor::checkScaleLimits(const FieldRow& r, EditorValue& v) const
{
    const QString upper = m_table.toUpper();
    const QString caption = r.caption().trimmed();
    // For the address column F4 of WAG, CheckScaleAddress validates and normalises; the normalised
    // form replaces the typed text so that it is what gets written.
    if (upper == QLatin1String("WAG") && r.dbfname.compare(QLatin1String("F4"), Qt::CaseInsensitive) == 0) {
        bool valid = false;
        const QString address = CheckScaleAddress(v.text, &valid);
        if (!valid) {
            return fail(shell::GetResText(TextBadAddress).arg(v.text.trimmed()), caption, r.fieldnr);
        }
        v.text = address;
        return {};
    }
    // The remaining checks apply only to numeric text boxes whose text parses; text that does not
    // parse is left to TextBoxValue in save.
    if (!IsNumericTextBox(r.type)) {
        return {};
    }
    double number = 0;
    if (!ParseNumber(v.text, number)) {
        return {};
    }
    const bool article = upper == QLatin1String("D05") || upper == QLatin1String("D55");
    // Article key fields below 99 must be at least 1; e.g. 0 or 0.5 is refused with
    // TextNumberZero.
    if (article && r.index && r.fieldnr < 99 && number < 1) {
        return fail(shell::GetResText(TextNumberZero).arg(caption), caption, r.fieldnr);
    }
    // Field types 11 and 111 refuse negative numbers with the same "does not fit" text as a value
    // that is too long.
    if (number < 0 && (r.type == 11 || r.type == 111)) {
        return fail(
            shell::GetResText(TextDoesNotFit).arg(caption, v.text.trimmed(), QString::number(r.length)),
            caption, r.fieldnr);
    }
    // FitsFieldLength decides whether the number fits the metadata length; e.g. the message shows
    // the caption, the typed text and the length.
    if (!FitsFieldLength(r.type, r.length, number)) {
        return fail(
            shell::GetResText(TextDoesNotFit).arg(caption, v.text.trimmed(), QString::number(r.length)),
            caption, r.fieldnr);
    }
    return {};
}

SaveOutcome RecordEditor::checkLabelField(const QList<EditorValue>& values) const
{
    // Only label fields (D16) have this check.
    if (m_table.compare(QLatin1String("D16"), Qt::CaseInsensitive) != 0) {
        return {};
    }
    // the field record gives a line's thickness three digits, and a logo its code
    // (the number, plus 90 from logo 11 on) three digits, where the column takes more
    auto valueOf = [&values](int fieldnr) -> const EditorValue* {
        for (const EditorValue& v : values) {
            if (v.fieldnr == fieldnr) {
                return &v;
            }
        }
        return nullptr;
    };
    // Field 2 holds the label field number; without it nothing is checked.
    const EditorValue* number = valueOf(2);
    if (!number) {
        return {};
    }
    const int field = int(NumericValue(number->text));
    const designers::FieldClass cls = designers::FieldClassOf(field);
    // Lines check field 9, logos field 7; other classes give 0 and skip the check.
    const int checked = cls == designers::FieldClass::Line ? 9 : cls == designers::FieldClass::Logo ? 7 : 0;
    const EditorValue* v = checked ? valueOf(checked) : nullptr;
    const FieldRow* r = row(checked);
    if (!v || !r) {
        return {};
    }
    const int value = int(NumericValue(v->text));
    // Logos may reach 909 so that the code, 909 + 90 = 999, stays three digits; 910 is refused.
    const int most = cls == designers::FieldClass::Line ? designers::MaxLineThickness : 999 - 90;
    if (value <= most) {
        return {};
    }
    const QString caption = r->caption().trimmed();
    // The message takes the field number, the caption, the entered value and the limit, in that
    // order.
    return fail(shell::GetResText(TextValueTooWide).arg(QString::number(field), caption).arg(value).arg(most),
        caption, checked);
}

// The value of the editor field marked I<part>, converted as the key is stored, so it can feed
// RecordSelector; "" when no field carries that mark.
QString RecordEditor::keyPart(const QList<EditorValue>& values, int part) const
{
    const QString link = QStringLiteral("I%1").arg(part);
    for (const EditorValue& v : values) {
        const FieldRow* r = row(v.fieldnr);
        if (!r || r->linkItem.compare(link, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const ControlKind kind = ControlKindFor(r->type);
        if (kind == ControlKind::Text) {
            switch (r->type) {
            case FieldType::Number:
            case FieldType::NumericText:
            case FieldType::Number23:
                // Numbers are cut to a whole number, so decimals are dropped.
                return QString::number(qlonglong(NumericValue(v.text)));
            case FieldType::Digits14:
                // Key parts 1 and 2 of this type are zero-padded to 14 digits, e.g. 123 becomes
                // "00000000000123".
                if (part <= 2) {
                    return QStringLiteral("%1").arg(
                        qlonglong(NumericValue(v.text)), 14, 10, QLatin1Char('0'));
                }
                return v.text;
            case FieldType::Text:
            case FieldType::UpperText:
            case FieldType::KeyText13:
            case FieldType::KeyText16:
                // Text keys stay as typed, except part 4, which is always numeric.
                return part == 4 ? QString::number(qlonglong(NumericValue(v.text))) : v.text;
            default:
                return v.text;
            }
        }
        if (kind == ControlKind::List) {
            // A table list keeps its text except for part 4; every other list yields the number of
            // its text.
            if (r->type == FieldType::TableListText && part != 4) {
                return v.text;
            }
            return QString::number(qlonglong(NumericValue(v.text)));
        }
    }
    return QString();
}

bool RecordEditor::writeValues(Recordset& rs, const QList<EditorValue>& values, SaveOutcome& outcome) const
{
    for (const EditorValue& v : values) {
        const FieldRow* r = row(v.fieldnr);
        const int position = v.fieldnr - 1;
        // Fields without metadata or beyond the recordset's columns are skipped without error.
        if (!r || position < 0 || position >= rs.fieldCount()) {
            continue;
        }
        const ColumnType column = rs.fieldType(position);
        QVariant value;
        switch (ControlKindFor(r->type)) {
        case ControlKind::Text:
        case ControlKind::Rich: {
            bool write = true;
            // `write` false means the column is to be left as it is.
            if (!TextBoxValue(r->type, v.text, r->length, r->flag, value, &write)) {
                outcome = fail(shell::GetResText(TextNotANumber), r->caption().trimmed(), r->fieldnr);
                return false;
            }
            if (!write) {
                continue;
            }
            break;
        }
        case ControlKind::List:
            // A table list writes its text, a fixed list its item data as a number when set, any
            // other list the number of its text.
            if (r->type == FieldType::TableListText) {
                value = v.text;
            } else if (r->type == FieldType::FixedList && v.itemData.isValid()) {
                value = qlonglong(NumericValue(v.itemData.toString()));
            } else {
                value = qlonglong(NumericValue(v.text));
            }
            break;
        case ControlKind::Check:
            // Checked writes -1 into a Boolean column and 1 elsewhere; unchecked always writes 0.
            value = v.checked ? (column == ColumnType::Boolean ? -1 : 1) : 0;
            break;
        case ControlKind::CheckList:
            value = v.bits;
            break;
        case ControlKind::Picker:
            // An empty picker writes Null.
            if (!v.hasValue) {
                value = QVariant();
            } else if (r->type == FieldType::Time) {
                // Seconds are dropped; the time goes in as a time or as "HH:mm" text, and a date
                // as a date or "dd.MM.yyyy" text, depending on the column.
                const QTime t(v.time.hour(), v.time.minute());
                value = isDateColumn(column) ? QVariant(t) : QVariant(t.toString(QStringLiteral("HH:mm")));
            } else {
                value = isDateColumn(column) ? QVariant(v.date)
                                             : QVariant(v.date.toString(QStringLiteral("dd.MM.yyyy")));
            }
            break;
        case ControlKind::Picture:
        // Pictures and fields without a control are never written from the form.
        case ControlKind::None:
            continue;
        }
        // Text going into a text column is checked against the column size; e.g. 25 characters
        // into a 20-character column is refused with TextTooLong.
        if (isTextColumn(column) && value.typeId() == QMetaType::QString) {
            const int size = rs.fieldSize(position);
            if (size > 0 && value.toString().size() > size) {
                outcome = fail(shell::GetResText(TextTooLong).arg(size), r->caption().trimmed(), r->fieldnr);
                return false;
            }
        }
        rs.setValue(position, value);
    }
    return true;
}

SaveOutcome RecordEditor::save(QList<EditorValue>& values, const QDateTime& now)
{
    // Sorted by fieldnr so that refusals come in form order and `textBox1` is the lowest-numbered
    // text box.
    std::sort(values.begin(), values.end(),
        [](const EditorValue& a, const EditorValue& b) { return a.fieldnr < b.fieldnr; });
    const QString inputError = shell::GetResText(1603);

    // every numeric text must be a number before anything is checked or written
    EditorValue* textBox1 = nullptr;
    // First pass, without the database: length of multi-line texts, control characters,
    // convertibility of text boxes and scale limits, stopping at the first refusal.
    for (EditorValue& v : values) {
        const FieldRow* r = row(v.fieldnr);
        // Multi-line boxes are limited by the metadata length here; other texts are checked
        // against the column size in writeValues.
        if (r && ControlKindFor(r->type) == ControlKind::Rich && r->length > 0 && v.text.size() > r->length) {
            return fail(shell::GetResText(TextTooLong).arg(r->length), r->caption().trimmed(), r->fieldnr);
        }
        if (r && HoldsControlCharacter(*r, v.text)) {
            return fail(shell::GetResText(TextControlCharacter).arg(r->caption().trimmed()),
                r->caption().trimmed(), r->fieldnr);
        }
        if (!r || ControlKindFor(r->type) != ControlKind::Text) {
            continue;
        }
        // The first text box serves as the record number of self-numbering tables and as the
        // article number for the keyboard cleanup.
        if (!textBox1) {
            textBox1 = &v;
        }
        QVariant converted;
        // Only whether the text converts matters here; the value itself is converted again in
        // writeValues.
        if (!TextBoxValue(r->type, v.text, r->length, r->flag, converted)) {
            return fail(shell::GetResText(TextNotANumber), r->caption().trimmed(), r->fieldnr);
        }
        // checkScaleLimits may rewrite `v.text` (scale address), which is why `values` is taken by
        // non-const reference.
        const SaveOutcome refused = checkScaleLimits(*r, v);
        if (!refused.message.isEmpty()) {
            return refused;
        }
    }

    if (const SaveOutcome refused = checkLabelField(values); !refused.message.isEmpty()) {
        return refused;
    }

    // A copy is saved as a new record.
    const bool newRecord = m_mode == EditMode::New || m_mode == EditMode::Copy;
    const QString upper = m_table.toUpper();
    // self-numbering tables take their number from the numbering, so a copy does
    // not collide with its source
    const bool numbered = newRecord && datastore::NumbersNewRecords(m_table);
    try {
        // The table has a key when any field below 99 is marked as index.
        const bool hasKey = std::any_of(
            m_rows.begin(), m_rows.end(), [](const FieldRow& r) { return r.fieldnr < 99 && r.index; });
        // For new records of tables without self-numbering, except D03, a record already holding
        // the entered key refuses the save.
        if (hasKey && newRecord && !numbered && upper != QLatin1String("D03")) {
            const QString part1 = keyPart(values, 1);
            const QString part2 = keyPart(values, 2);
            // D27 refuses a second key part of 0.
            if (upper == QLatin1String("D27") && NumericValue(part2) == 0) {
                return fail(shell::GetResText(1607), inputError);
            }
            const SqlStatement select = RecordSelector(m_table, part1, part2, m_rows);
            if (!select.isEmpty()) {
                auto rs = m_data.openRecordset(select.sql, RecordsetType::Snapshot, select.params);
                if (!rs->eof()) {
                    return fail(shell::GetResText(1602), inputError);
                }
            }
        }
        // Drawn before the required-field check so that an empty number box does not count as
        // missing; drawn again inside the transaction.
        if (numbered && textBox1) {
            textBox1->text = QString::number(datastore::NextRecordNumber(m_data, m_table));
        }

        // required fields: text boxes first, then date pickers
        for (const ControlKind wanted : { ControlKind::Text, ControlKind::Picker }) {
            for (const EditorValue& v : values) {
                const FieldRow* r = row(v.fieldnr);
                if (!r || !r->required || ControlKindFor(r->type) != wanted) {
                    continue;
                }
                const bool empty = wanted == ControlKind::Text ? v.text.trimmed().isEmpty() : !v.hasValue;
                if (empty) {
                    SaveOutcome outcome = fail(shell::GetResText(1604), r->caption().trimmed(), r->fieldnr);
                    return outcome;
                }
            }
        }

        // Everything from the second number draw to the keyboard cleanup runs in this transaction
        // and is committed only at its end.
        datastore::Transaction transaction(m_data);
        if (numbered && textBox1) {
            // drawn again inside the transaction: writers take turns, so two
            // workstations saving new records at once never get the same number
            textBox1->text = QString::number(datastore::NextRecordNumber(m_data, m_table));
        }
        std::unique_ptr<Recordset> rs;
        if (newRecord) {
            // A new record is added through a Dynaset over the whole table.
            rs = m_data.openRecordset(
                QStringLiteral("select * from %1").arg(m_table), RecordsetType::Dynaset);
            rs->addNew();
            // The source values go in first and the form values then overwrite them; change
            // columns and auto-increment columns are left to the database and MarkRecordChanged.
            if (m_mode == EditMode::Copy) {
                // a copy keeps what the form does not show (pictures, hidden columns)
                for (int i = 0; i < rs->fieldCount() && i < m_record.size(); ++i) {
                    if (!isChangeColumn(rs->fieldName(i)) && rs->fieldType(i) != ColumnType::AutoIncrement) {
                        rs->setValue(i, m_record.at(i));
                    }
                }
            }
        } else {
            const SqlStatement select = RecordSelector(m_table, m_key, m_secondKey, m_rows);
            if (select.isEmpty()) {
                return fail(shell::GetResText(TextNoRecord), inputError);
            }
            // Another workstation may have saved or deleted the record since this
            // editor read it. Writers take turns per database from the transaction's
            // start, and the touch holds the row on the server, so what is compared
            // here is what the save replaces.
            const QString touch = touchStatement(
                select.sql, m_table, m_columns.isEmpty() ? QString() : m_columns.first().name);
            // No row touched means the record is gone, reported as deleted.
            if (!touch.isEmpty() && m_data.execute(touch, select.params) == 0) {
                return conflict(nullptr);
            }
            rs = m_data.openRecordset(select.sql, RecordsetType::Dynaset, select.params);
            if (rs->eof()) {
                return conflict(nullptr);
            }
            // The change columns alone do not conflict: a send clears `Update` of
            // what it sent, and this save marks the record changed again anyway.
            for (int i = 0; i < rs->fieldCount(); ++i) {
                if (rs->fieldName(i).compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0) {
                    continue;
                }
                if (i >= m_record.size() || !sameValue(rs->value(i), m_record.at(i))) {
                    return conflict(rs.get());
                }
            }
            rs->edit();
        }
        SaveOutcome outcome;
        // A value that does not fit cancels the pending update, and the refusal is returned as is.
        if (!writeValues(*rs, values, outcome)) {
            rs->cancelUpdate();
            return outcome;
        }
        // Pending values are written after the form values and so take precedence over them.
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            if (rs->fieldIndex(it.key()) >= 0) {
                rs->setValue(it.key(), it.value());
            }
        }
        datastore::MarkRecordChanged(*rs, m_table, QString(), now);
        rs->update();
        rs.reset();

        // The table and the tables linked to it are marked after the record, inside the same
        // transaction.
        datastore::MarkTableChanged(m_data, m_table, now);
        datastore::MarkLinkedTables(m_sys, m_data, m_table, now);

        // Article saves clear the keyboard keys of the article numbered by the first text box, or
        // of 0 when there is none.
        if (upper == QLatin1String("D05") || upper == QLatin1String("D55")) {
            CleanUpKeyboardKeys(
                m_data, qint64(NumericValue(textBox1 ? textBox1->text : QString())), m_scaleModel);
        }
        transaction.commit();
    } catch (const DbException& e) {
        // Any database fault ends the save with TextNotSaved and the fault's description, before
        // the commit is reached.
        return fail(shell::GetResText(TextNotSaved).arg(e.description()), inputError);
    }

    m_pending.clear();
    // After a new record the editor switches to Change on the saved key: D91 takes the drawn
    // number, other tables key part 1, so a second save edits rather than adds.
    if (newRecord) {
        // the editor goes on with the record just written
        const QString key = upper == QLatin1String("D91") && textBox1 ? textBox1->text : keyPart(values, 1);
        m_secondKey = keyPart(values, 2);
        m_key = key;
        m_mode = EditMode::Change;
    }
    try {
        // The re-read makes `m_record` what was just written, so the next save compares against
        // this save and not against the first read.
        const SqlStatement select = RecordSelector(m_table, m_key, m_secondKey, m_rows);
        if (!select.isEmpty()) {
            auto rs = m_data.openRecordset(select.sql, RecordsetType::Snapshot, select.params);
            if (!rs->eof()) {
                m_record.clear();
                for (int i = 0; i < rs->fieldCount(); ++i) {
                    m_record.append(rs->value(i));
                }
            }
        }
    } catch (const DbException&) {
        // the record is written; only the re-read for a further save failed
    }
    SaveOutcome done;
    done.done = true;
    return done;
}

// --- shared rules of the editor's fields -----------------------------------------

int CleanUpKeyboardKeys(Database& data, qint64 article, int scaleModel)
{
    // Scale model 3 keeps its articles in D55, every other model in D05.
    const QString table = scaleModel == 3 ? QStringLiteral("D55") : QStringLiteral("D05");
    auto art = data.openRecordset(
        QStringLiteral("select * from %1 where F1=?").arg(table), RecordsetType::Dynaset, { article });
    // Without the article or its F31 column nothing changes; the same holds when F31 is 0.
    if (art->eof() || art->fieldIndex(QStringLiteral("F31")) < 0) {
        return 0;
    }
    if (art->value(QStringLiteral("F31")).toLongLong() == 0) {
        return 0;
    }
    // The article recordset is released before D01 is opened for editing.
    art.reset();
    int changed = 0;
    // Every D01 row whose Parameter or P2 holds the article gets that column set to 0; P2 only
    // when the column exists. A row matching in both is counted once.
    auto keys = data.openRecordset(QStringLiteral("select * from D01"), RecordsetType::Dynaset);
    const bool hasP2 = keys->fieldIndex(QStringLiteral("P2")) >= 0;
    while (!keys->eof()) {
        const bool layer1 = keys->value(QStringLiteral("Parameter")).toLongLong() == article;
        const bool layer2 = hasP2 && keys->value(QStringLiteral("P2")).toLongLong() == article;
        if (layer1 || layer2) {
            keys->edit();
            if (layer1) {
                keys->setValue(QStringLiteral("Parameter"), 0);
            }
            if (layer2) {
                keys->setValue(QStringLiteral("P2"), 0);
            }
            keys->update();
            ++changed;
        }
        keys->moveNext();
    }
    return changed;
}

bool LookUpArticleName(Database& data, qint64 store, qint64 article, QString& name)
{
    // the article table of the models 1, 2, 4 has no store column; the store
    // condition applies where there is one
    std::unique_ptr<Recordset> rs;
    // The store condition applies only where D05 has the F0 column.
    if (data.hasColumn(QStringLiteral("D05"), QStringLiteral("F0"))) {
        rs = data.openRecordset(QStringLiteral("select * from D05  where F0=? and F1=?"),
            RecordsetType::Snapshot, { store, article });
    } else {
        rs = data.openRecordset(
            QStringLiteral("select * from D05  where F1=?"), RecordsetType::Snapshot, { article });
    }
    if (rs->eof()) {
        return false;
    }
    // The article name is column F2 of the found row.
    name = rs->value(QStringLiteral("F2")).toString();
    return true;
}

QString IngredientText(Database& data, qint64 code)
{
    // A database fault and a missing record both give "".
    try {
        auto rs = data.openRecordset(
            QStringLiteral("select * from D99 where F1=?"), RecordsetType::Snapshot, { code });
        if (rs->eof() || rs->fieldCount() < 2) {
            return QString();
        }
        // The ingredient text is the second column of its D99 row.
        return rs->value(1).toString();
    } catch (const DbException&) {
        return QString();
    }
}

// Splits the text into plain spans and ingredient spans. Example: "ab#0012cd" gives "ab" plain,
// then, when D99 holds code 12, its text plus a space as resolved, then "cd" plain.
QList<IngredientSpan> ResolveIngredientCodes(Database& data, const QString& text)
{
    QList<IngredientSpan> spans;
    // Consecutive plain characters share one span; a new plain span starts after a resolved one.
    auto appendPlain = [&spans](QChar c) {
        if (spans.isEmpty() || spans.last().resolved) {
            spans.append({ QString(), false });
        }
        spans.last().text += c;
    };
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('#')) {
            appendPlain(c);
            ++i;
            continue;
        }
        // The code is the four characters after '#'.
        const QString code = text.mid(i + 1, 4);
        double number = 0;
        if (code.size() == 4 && ParseNumber(code, number)) {
            auto rs = data.openRecordset(QStringLiteral("select * from D99 where F1=?"),
                RecordsetType::Snapshot, { qlonglong(number) });
            if (!rs->eof() && rs->fieldCount() > 1) {
                spans.append({ rs->value(1).toString() + QLatin1Char(' '), true });
            }
        }
        // The '#' and the next four characters are always consumed, so a code that does not parse
        // or is not in D99 adds no span at all.
        i += 5;
    }
    return spans;
}

} // namespace kavrel::editing
