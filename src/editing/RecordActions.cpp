/*
 * Decides what the browser does with a grid row (which editor request and window to open, which
 * context menu entries to offer, which report to ask for) and carries out the record operations
 * behind those menus: copying records and label formats, moving articles between `D05` and `D55`,
 * deleting or resetting rows, and a delete that first checks for changes by others. Grid rows are
 * read through ColumnText and ColumnIsNull with 1-based column numbers, and numberOf turns any
 * cell into a number. The writing functions open a Transaction, stamp rows and tables through the
 * change-tracking functions and call commit() only at their end, so an early return skips the
 * commit.
 */
#include "editing/RecordActions.h"

#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "editing/BrowserQueries.h"
#include "shell/EditMode.h"
#include "shell/Texts.h"
#include "shell/gui/WindowNames.h"

#include <QSet>

#include <cmath>

namespace kavrel::editing {

using shell::EditMode;

using datastore::Database;
using datastore::Recordset;
using datastore::RecordsetType;
using datastore::Transaction;

namespace {

    bool is(const QString& table, const char* name)
    {
        // Table names match without regard to case, so "d05" counts as `D05`.
        return table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    }

    bool isArticleTable(const QString& table)
    {
        return is(table, "D05") || is(table, "D55");
    }

    // Numeric value of a grid cell as Val() reads it.
    double numberOf(const QVariant& value)
    {
        if (value.isNull()) {
            return 0;
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (ok) {
            return d;
        }
        // A text that is no plain number falls back to its leading number: "12 Brot" gives 12,
        // "abc" gives 0.
        return double(LeadingNumber(value.toString()));
    }

    QString keyCondition(qint64 key)
    {
        return QStringLiteral(" where F1=") + QString::number(key);
    }

    // The position of `Update` in a record, or the field count when there is none.
    int updatePosition(const Recordset& rs)
    {
        const int index = rs.fieldIndex(QStringLiteral("Update"));
        // Callers copy columns before this position, so without an `Update` column every column
        // counts.
        return index < 0 ? rs.fieldCount() : index;
    }

} // namespace

QString ColumnText(const GridRow& row, int n)
{
    // Columns are numbered from 1; a number outside the row gives "" just as a null cell does.
    if (n < 1 || n > row.size()) {
        return {};
    }
    const QVariant& value = row.at(n - 1);
    if (value.isNull()) {
        return {};
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // Whole doubles lose their ".0": 12.0 gives "12", while 12.5 and values of 1e15 or more
        // keep the form toString gives them.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
            return QString::number(qint64(d));
        }
    }
    return value.toString();
}

bool ColumnIsNull(const GridRow& row, int n)
{
    return n < 1 || n > row.size() || row.at(n - 1).isNull();
}

OpenRequest BuildOpenRequest(
    const QString& table, const GridRow& row, int selector, const QString& title, int editMode)
{
    OpenRequest r;
    r.editMode = editMode;
    const QString t = table.toUpper();
    // The request for most tables is table;key;selector;;;title: `D05`, key 17, selector 2 and
    // title "Artikel" give "D05;17;2;;;Artikel".
    const QString general = table + QLatin1Char(';') + ColumnText(row, 1) + QLatin1Char(';')
        + QString::number(selector) + QStringLiteral(";;;") + title;
    // Sets the message fields, drops any request and returns a copy of the result, so each branch
    // can return it at once.
    auto message = [&r](int number, bool warning) {
        r.action = OpenRequest::Action::Message;
        r.textNumber = number;
        r.warningIcon = warning;
        r.editRequest.clear();
        return r;
    };

    if (t == QLatin1String("D01")) {
        // A `D01` request is built from columns 3 and 2 and carries neither selector nor title.
        r.editRequest = ColumnText(row, 3) + QLatin1Char(';') + ColumnText(row, 2) + QLatin1Char(';');
    } else if (t == QLatin1String("D26")) {
        // `D26` rows numbered 5 or below are refused with warning text 3113; a null key counts as
        // 0 and is refused too.
        if (numberOf(ColumnIsNull(row, 1) ? QVariant() : row.at(0)) <= 5) {
            return message(3113, true);
        }
        r.editRequest = general;
    } else if (t == QLatin1String("D25")) {
        if (ColumnIsNull(row, 5)) {
            // Without column 5 the result is returned as constructed, with no request and no
            // action set here.
            return r;
        }
        r.editRequest = QStringLiteral("D25;") + ColumnText(row, 5) + QStringLiteral(";;;;") + title;
    } else if (t == QLatin1String("D28")) {
        if (ColumnIsNull(row, 4)) {
            return r;
        }
        r.editRequest = QStringLiteral("D28;") + ColumnText(row, 4) + QStringLiteral(";;;;") + title;
    } else if (t == QLatin1String("D14")) {
        // `D14` rows numbered 20 or below are refused with warning text 4694.
        if (numberOf(ColumnIsNull(row, 1) ? QVariant() : row.at(0)) <= 20) {
            return message(4694, true);
        }
        r.editRequest = general;
    } else if (t == QLatin1String("D16")) {
        if (!ColumnIsNull(row, 1)) {
            r.editRequest = QStringLiteral("D16;") + ColumnText(row, 1) + QLatin1Char(';')
                + ColumnText(row, 2) + QStringLiteral(";;;") + title;
        }
    } else if (t == QLatin1String("D20")) {
        if (!ColumnIsNull(row, 1)) {
            // `D20` records below 11 give text 4618 without the warning icon; a row without a key
            // builds no request.
            if (numberOf(row.at(0)) < 11) {
                return message(4618, false);
            }
            r.editRequest = general;
        }
    } else if (!ColumnText(row, 1).isEmpty()) {
        r.editRequest = general;
    }

    // In New mode a request built from the row is dropped and replaced below; the refusals above
    // for `D26`, `D14` and `D20` still come first.
    if (editMode == EditMode::New) {
        r.editRequest.clear();
    }
    if (!r.editRequest.isEmpty()) {
        r.action = OpenRequest::Action::Open;
        // Opening an existing row from the browser edits it, so Browsing becomes Change.
        if (r.editMode == EditMode::Browsing) {
            r.editMode = EditMode::Change;
        }
        if (t == QLatin1String("D01")) {
            r.window = shell::windows::frmBerichtA;
        } else if (t == QLatin1String("D14")) {
            r.window = shell::windows::frmLabel;
        } else if (t == QLatin1String("D91")) {
            r.window = shell::windows::frmKeyboard;
        } else if (t == QLatin1String("D20")) {
            r.window = shell::windows::frmLogo;
        } else {
            r.window = shell::windows::Form2;
        }
    } else if (editMode == EditMode::New) {
        r.action = OpenRequest::Action::Open;
        // A new record gets no key or selector: table;;;;title.
        r.editRequest = table + QStringLiteral(";;;;") + title;
        r.window = t == QLatin1String("D20") ? shell::windows::frmLogo : shell::windows::Form2;
    }
    return r;
}

GridMenu GridMenuFor(const QString& table, const QVariant& column1, bool tableEmpty)
{
    GridMenu m;
    const QString t = table.toUpper();
    // A null first column means no row is selected.
    if (column1.isNull()) {
        // Without a row only the take-over into an empty article table makes sense.
        if (isArticleTable(t) && tableEmpty) {
            m.show = true;
            m.newEntry = true;
            m.move = true;
        }
        return m;
    }
    // The key is used only for the lower limits of `D20` and `D14`.
    const double key = numberOf(column1);
    m.show = true;
    if (t == QLatin1String("WAG")) {
        // scales are added, copied and removed like articles
        m.newEntry = m.copy = m.del = true;
        m.config = m.print = true;
    } else if (isArticleTable(t)) {
        m.newEntry = m.copy = m.del = m.print = true;
        // Moving articles in is offered only while the table is still empty.
        m.move = tableEmpty;
    } else if (t == QLatin1String("D20")) {
        if (key < 11) {
            // Low `D20` and `D14` numbers get no menu at all, not even `show`.
            return GridMenu {};
        }
        m.newEntry = m.del = true;
    } else if (t == QLatin1String("D30") || t == QLatin1String("D31")) {
        m.newEntry = m.copy = m.print = true;
    } else if (t == QLatin1String("D08")) {
        m.newEntry = m.copy = true;
    } else if (t == QLatin1String("D91")) {
        m.newEntry = true;
    } else if (t == QLatin1String("D99") || t == QLatin1String("D02")) {
        m.print = true;
    } else if (t == QLatin1String("D14")) {
        if (key < 21) {
            return GridMenu {};
        }
        m.print = m.copy = true;
    }
    return m;
}

QString ReportRequestFor(const QString& table)
{
    struct Report
    {
        const char* table;
        int title;
        const char* code;
    };
    static const Report reports[] = {
        { "WAG", 2688, "WAG;;;" },
        { "D05", 2650, "S001;;;" },
        { "D14", 2644, "S003;;;" },
        { "D99", 2645, "S002;;;" },
        { "D30", 2661, "S004;;;" },
        { "D31", 2662, "S005;;;" },
        { "D02", 2171, "S006;;;" },
    };
    // The request is the report code followed by the title text: `D05` gives "S001;;;" and the
    // text of number 2650.
    for (const Report& r : reports) {
        if (is(table, r.table)) {
            return QLatin1String(r.code) + shell::GetResText(r.title);
        }
    }
    return {};
}

QString ScaleConfigTable(Database& sys, const QVariant& scaleType)
{
    if (scaleType.isNull()) {
        return {};
    }
    // Looks up the scale type in `WAAGen` and returns its trimmed `f3`; a null type, no matching
    // row, no `f3` column or a null `f3` give "".
    auto rs = sys.openRecordset(QStringLiteral("select * from WAAGen where F1=?"), RecordsetType::Snapshot,
        { qint64(numberOf(scaleType)) });
    if (rs->eof()) {
        return {};
    }
    const int index = rs->fieldIndex(QStringLiteral("f3"));
    return index < 0 || rs->value(index).isNull() ? QString() : rs->value(index).toString().trimmed();
}

QString ScaleConfigRequest(const QString& configTable, const QString& scale, const QString& title)
{
    // Configuration table "X", scale "3" and title T give "X;3;2;;;T".
    return configTable + QLatin1Char(';') + scale + QStringLiteral(";2;;;") + title;
}

CopyDialogTexts CopyTextsFor(const QString& table)
{
    if (isArticleTable(table)) {
        // Three text numbers for the copy dialog and a flag that is true only for the article
        // tables; other tables get the default texts.
        return { 2287, 2288, 2289, true };
    }
    if (is(table, "D30")) {
        return { 2293, 2294, 2295, false };
    }
    if (is(table, "D31") || is(table, "D08")) {
        return { 2290, 2291, 2292, false };
    }
    if (is(table, "WAG")) {
        return { 4050, 4051, 4052, false };
    }
    return {};
}

QStringList LoadFlagTable(Database& data)
{
    QStringList entries;
    // Entries read "nr : text" in `nr` order; a null text leaves "nr : ".
    auto rs = data.openRecordset(QStringLiteral("select * from D051 order by +nr"), RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        const QVariant text = rs->value(1);
        entries.append(
            rs->value(0).toString() + QStringLiteral(" : ") + (text.isNull() ? QString() : text.toString()));
    }
    return entries;
}

int FlagIndexOf(const QStringList& entries, qint64 type)
{
    for (int i = 0; i < entries.size(); ++i) {
        // Only the part before the first colon is compared; when no entry matches, 0 is returned,
        // the same index as the first entry.
        const QString head = entries.at(i).section(QLatin1Char(':'), 0, 0).trimmed();
        bool ok = false;
        if (head.toLongLong(&ok) == type && ok) {
            return i;
        }
    }
    return 0;
}

qint64 ArticleTypeOf(Database& data, const QString& table, qint64 article)
{
    if (!isArticleTable(table)) {
        return 0;
    }
    // `D55` keeps the article type in `F6`, `D05` in `F5`; other tables and a null result give 0.
    const QString column = is(table, "D55") ? QStringLiteral("F6") : QStringLiteral("F5");
    const QVariant value = data.scalar(QStringLiteral("select ") + column + QStringLiteral(" from ")
        + table.toUpper() + keyCondition(article));
    return value.isNull() ? 0 : qint64(numberOf(value));
}

CopyResult CopyRecord(Database& data, const QString& table, qint64 source, qint64 target, qint64 articleType,
    const QDateTime& now, Database* sys)
{
    // A zero number is refused before the transaction opens.
    if (source == 0 || target == 0) {
        return CopyResult::NoNumbers;
    }
    const QString t = table.toUpper();
    Transaction tx(data);
    auto from = data.openRecordset(
        QStringLiteral("select * from ") + t + keyCondition(source), RecordsetType::Snapshot);
    if (from->eof()) {
        // A missing source or an existing target returns before the commit, so nothing is written.
        return CopyResult::SourceMissing;
    }
    auto to = data.openRecordset(
        QStringLiteral("select * from ") + t + keyCondition(target), RecordsetType::Dynaset);
    if (!to->eof()) {
        return CopyResult::TargetExists;
    }
    to->addNew();
    to->setValue(0, target);
    if (t == QLatin1String("D30") || t == QLatin1String("D31")) {
        // `D30` and `D31` copies take only the two columns after the key.
        for (int p = 1; p <= 2 && p < from->fieldCount(); ++p) {
            to->setValue(p, from->value(p));
        }
    } else {
        // Everything up to the change columns; for D05 that is positions 1 to 30.
        const int last = updatePosition(*from);
        // Columns from `Update` on are not copied; the change stamp below writes them.
        for (int p = 1; p < last && p < to->fieldCount(); ++p) {
            to->setValue(p, from->value(p));
        }
        // The copy keeps its section and every other field; only the number and the
        // type chosen in the dialog differ.
        if (t == QLatin1String("D05")) {
            to->setValue(QStringLiteral("F5"), articleType);
        } else if (t == QLatin1String("D55")) {
            // D55 keeps the type one column further on (F5 is its price).
            to->setValue(QStringLiteral("F6"), articleType);
        }
    }
    // The new row is stamped, its table is marked changed, and with a system database the linked
    // tables are marked as well.
    datastore::MarkRecordChanged(*to, t, {}, now);
    to->update();
    datastore::MarkTableChanged(data, t, now);
    if (sys) {
        datastore::MarkLinkedTables(*sys, data, t, now);
    }
    tx.commit();
    return CopyResult::Copied;
}

QList<int> FormatTargets(int format)
{
    QList<int> list;
    // Label formats are numbered 21 to 50; format 25 gets the other 29 numbers.
    for (int n = 21; n <= 50; ++n) {
        if (n != format) {
            list.append(n);
        }
    }
    return list;
}

void CopyFormat(Database& data, int from, int to, const QDateTime& now)
{
    Transaction tx(data);
    // The target format's `D16` rows are removed first, so the copy replaces them instead of
    // adding to them.
    data.execute(QStringLiteral("delete * from D16 where F1=") + QString::number(to));
    {
        auto source = data.openRecordset(
            QStringLiteral("select * from D16 where F1=") + QString::number(from), RecordsetType::Snapshot);
        auto target = data.openRecordset(
            QStringLiteral("select * from D16 where F1=") + QString::number(to), RecordsetType::Dynaset);
        for (; !source->eof(); source->moveNext()) {
            target->addNew();
            target->setValue(0, to);
            // Columns 1 to 7 are copied and column 8, where present, is set to 0 in each new row.
            for (int p = 1; p <= 7 && p < source->fieldCount(); ++p) {
                target->setValue(p, source->value(p));
            }
            if (target->fieldCount() > 8) {
                target->setValue(8, 0);
            }
            datastore::SetChangeStamp(*target, {}, now);
            target->update();
        }
    }
    auto format = data.openRecordset(
        QStringLiteral("select * from D14 where F1=") + QString::number(from), RecordsetType::Snapshot);
    if (!format->eof()) {
        auto target = data.openRecordset(
            QStringLiteral("select * from D14 where F1=") + QString::number(to), RecordsetType::Dynaset);
        if (!target->eof()) {
            target->edit();
            // Of the `D14` header only columns 2 and 3 are copied, and only onto an existing
            // target row.
            for (int p = 2; p <= 3 && p < format->fieldCount(); ++p) {
                target->setValue(p, format->value(p));
            }
            datastore::SetChangeStamp(*target, {}, now);
            target->update();
        }
    }
    datastore::MarkTableChanged(data, QStringLiteral("D14"), now);
    datastore::MarkTableChanged(data, QStringLiteral("D16"), now);
    tx.commit();
}

bool CheckArt(Database& data, const QString& table)
{
    // True when the table has no rows, the case in which GridMenuFor offers the move.
    auto rs = data.openRecordset(table.toUpper(), RecordsetType::Table);
    return rs->eof();
}

QList<int> MoveArtMapping(const QString& into)
{
    // Each index is a target column and each value the source column it takes; -1 writes an empty
    // text. Into `D05`: columns 0–2 from 0–2, 3–23 from 4–24, 24–34 from 35–45; into `D55` the
    // reverse, with columns 3 and 25–34 left empty.
    QList<int> map;
    if (is(into, "D05")) {
        for (int p = 0; p <= 2; ++p) {
            map.append(p);
        }
        for (int p = 3; p <= 23; ++p) {
            map.append(p + 1);
        }
        for (int p = 24; p <= 34; ++p) {
            map.append(p + 11);
        }
    } else if (is(into, "D55")) {
        for (int p = 0; p <= 2; ++p) {
            map.append(p);
        }
        map.append(-1);
        for (int p = 4; p <= 24; ++p) {
            map.append(p - 1);
        }
        for (int p = 25; p <= 34; ++p) {
            map.append(-1);
        }
        for (int p = 35; p <= 45; ++p) {
            map.append(p - 11);
        }
    }
    return map;
}

int MoveArt(Database& data, const QString& into)
{
    const QList<int> map = MoveArtMapping(into);
    if (map.isEmpty()) {
        return 0;
    }
    const QString target = into.toUpper();
    // The source is always the other article table.
    const QString source = target == QLatin1String("D05") ? QStringLiteral("D55") : QStringLiteral("D05");
    Transaction tx(data);
    // Keys already in the target are skipped; each moved key is added, so a key repeated in the
    // source is moved only once.
    QSet<qint64> present;
    {
        auto rs = data.openRecordset(QStringLiteral("select F1 from ") + target, RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            present.insert(qint64(numberOf(rs->value(0))));
        }
    }
    auto from = data.openRecordset(QStringLiteral("select * from ") + source, RecordsetType::Snapshot);
    // The condition selects no rows; this record set only adds new ones.
    auto to
        = data.openRecordset(QStringLiteral("select * from ") + target + QStringLiteral(" where F1 is null"),
            RecordsetType::Dynaset);
    int moved = 0;
    for (; !from->eof(); from->moveNext()) {
        const qint64 key = qint64(numberOf(from->value(0)));
        if (present.contains(key)) {
            continue;
        }
        to->addNew();
        for (int p = 0; p < map.size() && p < to->fieldCount(); ++p) {
            const int s = map.at(p);
            if (s < 0) {
                to->setValue(p, QStringLiteral(""));
            } else if (s < from->fieldCount()) {
                to->setValue(p, from->value(s));
            }
        }
        to->update();
        present.insert(key);
        ++moved;
    }
    tx.commit();
    // The count of articles added; this path sets no change stamps.
    return moved;
}

bool DeleteRecord(Database& data, const QString& table, qint64 key, const QDateTime& now)
{
    const QString t = table.toUpper();
    if (isArticleTable(t) || t == QLatin1String("WAG")) {
        // Article and scale rows are really deleted; true when at least one row went.
        return data.execute(QStringLiteral("delete * from ") + t + keyCondition(key)) > 0;
    }
    if (t == QLatin1String("D20")) {
        auto rs = data.openRecordset(
            QStringLiteral("select * from D20") + keyCondition(key), RecordsetType::Dynaset);
        if (rs->eof()) {
            return false;
        }
        rs->edit();
        // A logo record is not deleted but reset: default name "Logo n", empty file name, an empty
        // picture of the column's own type, size 0 and `Update` 0.
        rs->setValue(QStringLiteral("F2"), QStringLiteral("Logo ") + QString::number(key));
        rs->setValue(QStringLiteral("f3"), QStringLiteral(""));
        const int picture = rs->fieldIndex(QStringLiteral("f4"));
        if (picture >= 0) {
            rs->setValue(picture,
                rs->fieldType(picture) == datastore::ColumnType::Binary ? QVariant(QByteArray(""))
                                                                        : QVariant(QString()));
        }
        rs->setValue(QStringLiteral("f5"), 0);
        rs->setValue(QStringLiteral("f6"), 0);
        rs->setValue(QStringLiteral("Update"), 0);
        datastore::SetChangeStamp(*rs, {}, now);
        rs->update();
        return true;
    }
    // Other tables delete nothing.
    return false;
}

namespace {

    // A value as the browser read it and as it is stored now: the grid and a
    // record set may hand out the same stored value in different types.
    QString comparable(const QVariant& v)
    {
        // Dates and times become fixed texts, so a value read as a date compares equal to the same
        // value held as text.
        switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        case QMetaType::QTime:
            return v.toTime().toString(QStringLiteral("HH:mm:ss"));
        case QMetaType::QDateTime:
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        default:
            return v.toString();
        }
    }

    bool sameAsShown(const QVariant& shown, const QVariant& stored)
    {
        // A null value only matches another null value.
        if (shown.isNull() || stored.isNull()) {
            return shown.isNull() == stored.isNull();
        }
        if (shown.typeId() == stored.typeId()) {
            return shown == stored;
        }
        bool a = false;
        bool b = false;
        const double x = shown.toDouble(&a);
        const double y = stored.toDouble(&b);
        if (a && b) {
            // Numbers match within a relative tolerance of 1e-9: 1.0 and 1.0000000001 count as
            // equal.
            return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::max(std::fabs(x), std::fabs(y)));
        }
        return comparable(shown) == comparable(stored);
    }

} // namespace

SaveOutcome DeleteShownRecord(
    Database& data, const QString& table, qint64 key, const QVariantMap& shown, const QDateTime& now)
{
    const QString t = table.toUpper();
    datastore::Transaction transaction(data);
    // The touch holds the row on the server until the commit: nobody writes it
    // between the check and the delete.
    if (data.execute(QStringLiteral("update %1 set [F1] = [F1]").arg(t) + keyCondition(key)) == 0) {
        return ConcurrentChange(nullptr);
    }
    auto stored = data.openRecordset(
        QStringLiteral("select * from ") + t + keyCondition(key), RecordsetType::Snapshot);
    if (stored->eof()) {
        return ConcurrentChange(nullptr);
    }
    // Only the shown columns that the stored row has are compared; any other names are ignored.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        const int column = stored->fieldIndex(it.key());
        if (column >= 0 && !sameAsShown(it.value(), stored->value(column))) {
            // The first differing column stops the check and hands the stored record to
            // ConcurrentChange.
            return ConcurrentChange(stored.get());
        }
    }
    // The snapshot is closed before DeleteRecord opens its own record set on the same row.
    stored->close();
    SaveOutcome outcome;
    // `done` is what DeleteRecord reports, and the transaction is committed whatever that is.
    outcome.done = DeleteRecord(data, table, key, now);
    transaction.commit();
    return outcome;
}

} // namespace kavrel::editing
