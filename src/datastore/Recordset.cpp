/*
 * Opens a table name or a Jet select statement and serves its rows through a current position,
 * with Jet-style navigation, find, seek, bookmarks and editing. A table, or a select over one
 * known table, becomes a keyset: its row ids are read in order up front, and rows are fetched 256
 * at a time through a prepared IN query. Any other statement is a stream: rows are pulled from a
 * running query in chunks and kept. Recordset's methods share Private's position, deleted flag and
 * edit buffer. Every move discards an edit in progress, and `update` and `remove` write to the
 * table by row id. With KeyReading::OnFirstUse the key read is deferred until the first call that
 * needs an open set.
 */
#include "datastore/Recordset.h"

#include "datastore/EngineBackend.h"
#include "datastore/EngineRecordset.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QtEndian>

namespace kavrel::datastore {

using namespace engine;

namespace {

    // Both the number of rows per keyset page and the number of `?` marks in the prepared page
    // query. `loadPage` binds exactly this many values, so the two must stay the same.
    constexpr int PageSize = 256;
    // Rows pulled from a stream per round of `ensureRow`.
    constexpr int StreamChunk = 256;

    // Declared noreturn, so callers need no return after calling it.
    [[noreturn]] void noCurrent()
    {
        throw DbException(JetError::NoCurrentRecord, QStringLiteral("No current record."));
    }

    // A bracketed name counts as a table name. Otherwise any space, `(` or `*` marks a statement,
    // and empty text is neither. Examples: "[Order Details]" and "Customers" give true, and
    // "select * from Customers" gives false.
    bool looksLikeTableName(const QString& s)
    {
        const QString t = s.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
            return true;
        for (const QChar c : t)
            if (c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char('*'))
                return false;
        return !t.isEmpty();
    }

    // Type for a result field that maps to no table column, taken from the driver's value type.
    // Any type not listed, dates included, falls back to Text.
    ColumnType typeOfField(const QSqlField& f)
    {
        switch (f.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return ColumnType::Long;
        case QMetaType::Double:
            return ColumnType::Double;
        case QMetaType::QByteArray:
            return ColumnType::Binary;
        case QMetaType::Bool:
            return ColumnType::Boolean;
        default:
            return ColumnType::Text;
        }
    }

    // Renumbers the criterion's `like` positions so they follow the statement's own parameters
    // when both lists are bound in one query. Example: a statement with 2 parameters and a
    // criterion `like` at 0 give position 2.
    QList<int> shifted(const QList<int>& list, int by)
    {
        QList<int> out;
        for (int i : list)
            out.append(i + by);
        return out;
    }

} // namespace

// ---------------------------------------------------------------------------
// Private

void Recordset::Private::open(Database::Private* owner, const QString& tableOrSql, RecordsetType kind,
    const QVariantList& values, KeyReading reading)
{
    db = owner;
    type = kind;
    source = tableOrSql;
    params = values;
    const TableMeta* meta = nullptr;
    // Names starting with the private prefix, in any case, are refused exactly like unknown
    // tables.
    if (looksLikeTableName(tableOrSql)) {
        QString name = tableOrSql.trimmed();
        if (name.startsWith(QLatin1Char('[')))
            name = name.mid(1, name.size() - 2);
        meta = name.startsWith(QLatin1String(PrivatePrefix), Qt::CaseInsensitive) ? nullptr : db->table(name);
        if (!meta)
            throw DbException(JetError::NoSuchTable,
                QStringLiteral("The Microsoft Jet database engine cannot find the input table or "
                               "query '%1'.")
                    .arg(name));
        translation.sql = db->backend->finish(db, QStringLiteral("SELECT * FROM ") + db->quote(meta->name));
        shape = JetSql::analyse(translation.sql);
    } else {
        // The statement path first checks the parameter count. Example: a statement expecting 3
        // values given 1 reports "Expected 2."
        if (type == RecordsetType::Table)
            type = RecordsetType::Dynaset; // a statement has no table to run on directly
        translation = db->translate(tableOrSql);
        if (params.size() < translation.paramCount)
            throw DbException(JetError::TooFewParameters,
                QStringLiteral("Too few parameters. Expected %1.")
                    .arg(translation.paramCount - params.size()));
        shape = JetSql::analyse(translation.sql);
        if (!shape.isSelect)
            throw DbException(
                JetError::SyntaxError, QStringLiteral("Not a select statement: %1").arg(tableOrSql));
        // A single-table statement with no `?` in its select list becomes a keyset over that
        // table. If the table is unknown, `meta` stays null and the statement is read as a stream.
        if (shape.singleTable && !shape.selectList.contains(QLatin1Char('?')))
            meta = db->table(shape.table);
    }

    if (meta) {
        keyset = true;
        // Every keyset except a snapshot can be edited.
        updatable = type != RecordsetType::Snapshot;
        table = meta->name;
        fromClause = shape.fromClause;
        selectList = shape.selectList;
        // The key statement keeps the statement's FROM and WHERE, so the keyset holds exactly the
        // statement's rows, and its parameters are bound to it.
        keySql = QStringLiteral("SELECT rowid FROM ") + rowsClause();
        // Without an order the rows run in table order, not in that of whichever
        // index the engine would scan for the row ids.
        keySql += QStringLiteral(" ORDER BY ")
            + (shape.orderClause.isEmpty() ? QStringLiteral("rowid") : shape.orderClause);
        // The page query is prepared once here. `loadPage` then only rebinds the keys and runs it
        // again.
        QStringList marks;
        for (int i = 0; i < PageSize; ++i)
            marks.append(QStringLiteral("?"));
        const QString pageSql = QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid IN (%3)")
                                    .arg(selectList, fromClause, marks.join(QLatin1Char(',')));
        pageQuery.emplace(db->db());
        pageQuery->setForwardOnly(db->backend->forwardOnlyResults());
        if (!pageQuery->prepare(pageSql))
            throwSqlError(pageQuery->lastError(), tableOrSql);
        // Running it once with every key null reads no row but gives the result record. Dropping
        // column 0, the row id, leaves the fields of the select list.
        for (int i = 0; i < PageSize; ++i)
            pageQuery->bindValue(i, QVariant());
        if (!pageQuery->exec())
            throwSqlError(pageQuery->lastError(), tableOrSql);
        QSqlRecord rec = pageQuery->record();
        rec.remove(0);
        pageQuery->finish();
        setupFields(rec, meta);
        // The position stays unset until the deferred read, which `requireOpen` triggers and which
        // sets the position.
        if (reading == KeyReading::OnFirstUse) {
            keysPending = true;
            return; // the position is set when the keys are read
        }
        loadKeys();
    } else {
        keyset = false;
        updatable = false;
        stream.emplace(db->run(translation.sql, params, tableOrSql, translation.likeParams));
        setupFields(stream->record(), nullptr);
    }
    // The position is 0 when a first row exists and -1 when the set is empty. For a stream,
    // `ensureRow(0)` pulls the first chunk.
    pos = count() > 0 || ensureRow(0) ? 0 : -1;
}

void Recordset::Private::loadKeys()
{
    // Every key of the set is read here, often for a walk that reads the rows again
    // through a cursor: no value object per key.
    keys.clear();
    {
        // The block ends the cursor before the cached page is dropped. Keys are read as plain
        // integers, in the order of `keySql`.
        const auto walk
            = engine::openCursor(db, keySql, params, translation.likeParams, source, CursorForm::Native);
        while (walk->next())
            keys.append(walk->integer(0));
    }
    // Setting pageStart to -1 marks the cached page stale, so the next `row` reloads it for the
    // new keys.
    pageStart = -1;
    page.clear();
}

void Recordset::Private::loadPendingKeys()
{
    keysPending = false;
    // A count taken by `countRows` while keys were pending is dropped, because from now on the
    // keys themselves give the count.
    counted = -1;
    loadKeys();
    pos = keys.isEmpty() ? -1 : 0;
}

QString Recordset::Private::rowsClause() const
{
    return shape.whereClause.isEmpty() ? fromClause
                                       : fromClause + QStringLiteral(" WHERE ") + shape.whereClause;
}

// Runs `items` over the set's rows with the set's parameters, without reading keys. `countRows`
// and `isEmpty` use it while the keys are still pending.
QSqlQuery Recordset::Private::runOnRows(const QString& items, const QString& tail) const
{
    return db->run(QStringLiteral("SELECT ") + items + QStringLiteral(" FROM ") + rowsClause() + tail, params,
        source, translation.likeParams);
}

void Recordset::Private::setupFields(const QSqlRecord& record, const TableMeta* meta)
{
    names.clear();
    types.clear();
    sizes.clear();
    tableColumn.clear();
    byName.clear();
    // which table column each select item reads, expanding '*'
    QList<std::pair<const TableMeta*, int>> mapped;
    QStringList spelled; // each mapped item's name as the statement writes it
    QList<const TableMeta*> metas;
    if (meta)
        metas.append(meta);
    else
        for (const QString& t : shape.tables)
            if (const TableMeta* m = db->table(t))
                metas.append(m);
    for (int i = 0; i < shape.itemNames.size(); ++i) {
        if (shape.itemNames[i] == QLatin1String("*")) {
            for (const TableMeta* m : metas)
                for (int c = 0; c < m->columns.size(); ++c) {
                    mapped.append({ m, c });
                    spelled.append(m->columns[c].name);
                }
            continue;
        }
        std::pair<const TableMeta*, int> hit { nullptr, -1 };
        const QString col = shape.itemColumns.value(i);
        if (!col.isEmpty())
            for (const TableMeta* m : metas)
                if (m->indexOf(col) >= 0) {
                    hit = { m, m->indexOf(col) };
                    break;
                }
        mapped.append(hit);
        spelled.append(shape.itemNames[i]);
    }
    // Items map to fields by position only when the expansion gives exactly as many items as the
    // result has fields. Example: "select *, Price*2 as P from Items", with Items holding 3
    // columns, gives 4 items for 4 fields. Otherwise fields are matched by name against the
    // tables.
    const bool byItems = mapped.size() == record.count();
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        std::pair<const TableMeta*, int> hit { nullptr, -1 };
        if (byItems) {
            hit = mapped[i];
        } else {
            for (const TableMeta* m : metas)
                if (m->indexOf(name) >= 0) {
                    hit = { m, m->indexOf(name) };
                    break;
                }
        }
        // the server folds names to lower case: show a table column as it was created,
        // and any other item (an alias) as the statement spells it
        if (db->isServer() && hit.first
            && name.compare(hit.first->columns[hit.second].name, Qt::CaseInsensitive) == 0)
            names.append(hit.first->columns[hit.second].name);
        else if (db->isServer() && byItems && name.compare(spelled[i], Qt::CaseInsensitive) == 0)
            names.append(spelled[i]);
        else
            names.append(name);
        // A field without a table column gets its type from the driver and size 0. With size 0,
        // `setValue` makes no length check.
        if (hit.first) {
            const ColumnInfo& ci = hit.first->columns[hit.second];
            types.append(ci.type);
            sizes.append(ci.size);
        } else {
            types.append(typeOfField(record.field(i)));
            sizes.append(0);
        }
        // Only columns of the opened keyset table are writable. In a stream `meta` is null, so
        // every entry is -1.
        tableColumn.append(meta && hit.first == meta ? hit.second : -1);
        // When two fields share a lower-case name, the first one wins the lookup by name.
        if (!byName.contains(names.last().toLower()))
            byName.insert(names.last().toLower(), i);
    }
}

int Recordset::Private::count()
{
    // For a stream this counts only the rows read so far, not the rows of the statement.
    return keyset ? keys.size() : rows.size();
}

bool Recordset::Private::ensureRow(int index)
{
    if (index < 0)
        return false;
    // A keyset knows all its keys, so this is a bounds check only.
    if (keyset)
        return index < keys.size();
    const int n = names.size();
    const bool server = db && db->isServer();
    // Reads chunks until `index` exists or the stream ends, then finishes the query once. Example:
    // with 256 rows held, asking for index 300 reads one more chunk of up to 256 rows.
    while (rows.size() <= index && !streamDone) {
        for (int k = 0; k < StreamChunk; ++k) {
            if (!stream || !stream->next()) {
                streamDone = true;
                if (stream)
                    stream->finish();
                break;
            }
            QVariantList r;
            r.reserve(n);
            for (int i = 0; i < n; ++i)
                r.append(fromStorage(server ? fromServerText(stream->value(i)) : stream->value(i), types[i]));
            rows.append(r);
        }
    }
    return index < rows.size();
}

void Recordset::Private::fetchAll()
{
    if (!keyset)
        ensureRow(std::numeric_limits<int>::max() - 1);
}

void Recordset::Private::loadPage(int index)
{
    // Aligns the page down to a multiple of PageSize. Example: index 600 gives pageStart 512 and
    // an end of min(768, key count).
    pageStart = index - index % PageSize;
    const int end = std::min<int>(pageStart + PageSize, keys.size());
    for (int i = 0; i < PageSize; ++i)
        pageQuery->bindValue(i, pageStart + i < end ? QVariant(keys[pageStart + i]) : QVariant());
    if (!pageQuery->exec())
        throwSqlError(pageQuery->lastError(), source);
    QHash<qint64, QVariantList> got;
    got.reserve(end - pageStart);
    const int n = names.size();
    while (pageQuery->next()) {
        QVariantList r;
        r.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QVariant v
                = db->isServer() ? fromServerText(pageQuery->value(i + 1)) : pageQuery->value(i + 1);
            // Null values become invalid variants. Only DateTime values are converted from their
            // stored form, and others are kept as read.
            if (v.isNull())
                r.append(QVariant());
            else if (types[i] == ColumnType::DateTime)
                r.append(fromStorage(v, types[i]));
            else
                r.append(v);
        }
        got.insert(pageQuery->value(0).toLongLong(), std::move(r));
    }
    pageQuery->finish();
    page.resize(end - pageStart);
    // Rows are placed by key in keyset order. `take` leaves an empty list for a key whose row no
    // longer exists, and `row` reports that as a deleted record.
    for (int i = pageStart; i < end; ++i)
        page[i - pageStart] = got.take(keys[i]);
}

const QVariantList& Recordset::Private::row(int index)
{
    if (keyset) {
        // The page is reloaded when nothing is cached or `index` lies outside the cached page.
        if (pageStart < 0 || index < pageStart || index >= pageStart + page.size())
            loadPage(index);
        const QVariantList& r = page[index - pageStart];
        if (r.isEmpty())
            throw DbException(JetError::RecordDeleted, QStringLiteral("Record is deleted."));
        return r;
    }
    if (!ensureRow(index))
        noCurrent();
    return rows[index];
}

bool Recordset::Private::hasCurrent()
{
    return !closed && !currentDeleted && ensureRow(pos);
}

void Recordset::Private::checkOpen() const
{
    if (closed || !db)
        throw DbException(JetError::ObjectClosed, QStringLiteral("Object invalid or no longer set."));
}

void Recordset::Private::requireOpen() const
{
    // Although this method is const, it completes a deferred key read, so any accessor that calls
    // it can trigger that read.
    checkOpen();
    if (keysPending)
        const_cast<Private*>(this)->loadPendingKeys();
}

void Recordset::Private::requireCurrent()
{
    requireOpen();
    if (currentDeleted)
        throw DbException(JetError::RecordDeleted, QStringLiteral("Record is deleted."));
    if (!ensureRow(pos))
        noCurrent();
}

void Recordset::Private::requireWritable() const
{
    requireOpen();
    if (!updatable)
        throw DbException(JetError::NotUpdatable, QStringLiteral("Database or object is read-only."));
}

int Recordset::Private::findPosition(qint64 key)
{
    // Linear search over the keys, giving -1 when the key is not in the set.
    return keys.indexOf(key);
}

int Recordset::Private::checkField(int position) const
{
    requireOpen();
    if (position < 0 || position >= names.size())
        throw DbException(
            JetError::NoSuchColumn, QStringLiteral("Item %1 not found in this collection.").arg(position));
    return position;
}

void Recordset::Private::detach()
{
    // Releases both queries and drops the database. After this, `checkOpen` throws ObjectClosed
    // and `close` does nothing.
    pageQuery.reset();
    stream.reset();
    closed = true;
    db = nullptr;
}

// ---------------------------------------------------------------------------
// Recordset

Recordset::Recordset(std::unique_ptr<Private> p)
    : d(std::move(p))
{
}

Recordset::~Recordset()
{
    close();
}

RecordsetType Recordset::type() const
{
    return d->type;
}

bool Recordset::bof() const
{
    d->requireOpen();
    // True before the first row or when the set is empty.
    return d->pos < 0 || !d->ensureRow(0);
}

bool Recordset::eof() const
{
    d->requireOpen();
    // An empty set is at eof. A position of -1, before the first row, is not eof. For a stream,
    // checking the current position may pull further rows.
    if (!d->ensureRow(0))
        return true;
    if (d->pos < 0)
        return false;
    return !d->ensureRow(d->pos);
}

void Recordset::moveFirst()
{
    d->requireOpen();
    // Like every move, this discards an edit in progress.
    cancelUpdate();
    if (!d->ensureRow(0))
        noCurrent();
    d->pos = 0;
    d->currentDeleted = false;
}

void Recordset::moveLast()
{
    d->requireOpen();
    cancelUpdate();
    // A stream is read to its end, so the last row is known.
    d->fetchAll();
    if (d->count() == 0)
        noCurrent();
    d->pos = d->count() - 1;
    d->currentDeleted = false;
}

void Recordset::moveNext()
{
    d->requireOpen();
    if (d->currentDeleted) {
        // the rows after a deleted one moved up by one: the next row is at the same place
        cancelUpdate();
        d->currentDeleted = false;
        // When no row followed the deleted one, the position becomes the count, which is the eof
        // position.
        if (!d->ensureRow(d->pos))
            d->pos = d->count();
        return;
    }
    // Moving past eof is an error. Moving onto the row after the last one is allowed and leaves
    // the position at eof.
    if (eof())
        noCurrent();
    cancelUpdate();
    ++d->pos;
    if (!d->ensureRow(d->pos))
        d->pos = d->count();
}

void Recordset::movePrevious()
{
    d->requireOpen();
    if (bof())
        noCurrent();
    cancelUpdate();
    d->currentDeleted = false;
    // Stepping back from the first row leaves the position at -1, which is bof.
    d->pos = std::max(-1, d->pos - 1);
}

void Recordset::move(int rows)
{
    d->requireOpen();
    if (rows == 0) {
        // A move of 0 only checks that a current record exists.
        d->requireCurrent();
        return;
    }
    if ((rows > 0 && eof()) || (rows < 0 && bof()))
        noCurrent();
    cancelUpdate();
    int base = d->pos;
    // After a deletion the next row already sits at the current position, so counting forward
    // starts one place earlier. Example: after deleting at 5, move(2) gives target 6, the second
    // row after the deleted one.
    if (d->currentDeleted && rows > 0)
        --base;
    d->currentDeleted = false;
    const int target = base + rows;
    // Targets before the start land on bof (-1), and targets past the end land on eof (the count).
    if (target < 0)
        d->pos = -1;
    else if (!d->ensureRow(target))
        d->pos = d->count();
    else
        d->pos = target;
}

int Recordset::recordCount() const
{
    d->requireOpen();
    if (d->keyset)
        return d->keys.size();
    // rows read so far, as Jet counts them until the last row was reached
    return d->rows.size();
}

int Recordset::absolutePosition() const
{
    // This method does not throw on a closed set, so it loads pending keys itself instead of
    // calling `requireOpen`, and reports -1 where no current row exists.
    if (!d->closed && d->db && d->keysPending)
        d->loadPendingKeys();
    if (d->closed || d->currentDeleted || !d->ensureRow(d->pos))
        return -1;
    return d->pos;
}

void Recordset::setAbsolutePosition(int position)
{
    d->requireOpen();
    // For a stream this can read rows up to `position`.
    if (!d->ensureRow(position))
        noCurrent();
    cancelUpdate();
    d->pos = position;
    d->currentDeleted = false;
}

namespace {

    enum class FindFrom { First, Next, Previous, Last };

} // namespace

static bool findRow(
    Recordset::Private* d, const QString& criterion, const QVariantList& params, FindFrom from)
{
    d->requireOpen();
    // The criterion goes through `JetSql::translate` with its default dialect, not through the
    // database's own translation.
    const JetSql::Translation crit = JetSql::translate(criterion);
    if (params.size() < crit.paramCount)
        throw DbException(JetError::TooFewParameters,
            QStringLiteral("Too few parameters. Expected %1.").arg(crit.paramCount - params.size()));
    int start = 0;
    int step = 1;
    switch (from) {
    case FindFrom::First:
        start = 0;
        break;
    case FindFrom::Next:
        // After a deletion the current position already names the next row, so the search starts
        // there.
        start = d->currentDeleted ? d->pos : d->pos + 1;
        break;
    case FindFrom::Previous:
        start = d->pos - 1;
        step = -1;
        break;
    case FindFrom::Last:
        // The whole stream is read so the search can start at the true last row.
        d->fetchAll();
        start = d->count() - 1;
        step = -1;
        break;
    }
    int found = -1;
    if (d->keyset) {
        // One statement collects the row ids that match the criterion over the set's FROM clause.
        // The key list limits the hits to the set and gives their order. A start of -1 ends the
        // walk at once.
        QSqlQuery q
            = d->db->run(QStringLiteral("SELECT rowid FROM %1 WHERE (%2)").arg(d->fromClause, crit.sql),
                params, criterion, crit.likeParams);
        QSet<qint64> hits;
        while (q.next())
            hits.insert(q.value(0).toLongLong());
        q.finish();
        for (int i = std::max(start, -1); i >= 0 && i < d->keys.size(); i += step)
            if (hits.contains(d->keys[i])) {
                found = i;
                break;
            }
    } else {
        // number the rows of the statement in their order and filter those numbers
        QVariantList all = d->params;
        all += params;
        QList<int> like = d->translation.likeParams;
        like += shifted(crit.likeParams, d->translation.paramCount);
        QSqlQuery q = d->db->run(
            QStringLiteral("SELECT _kavrel_n - 1 FROM (SELECT row_number() OVER () AS "
                           "_kavrel_n, * FROM (%1) AS _kavrel_q) AS _kavrel_r WHERE (%2) ORDER BY _kavrel_n")
                .arg(d->translation.sql, crit.sql),
            all, criterion, like);
        QList<int> hits;
        while (q.next())
            hits.append(q.value(0).toInt());
        q.finish();
        if (step > 0) {
            // Forward searches take the first hit at or after `start`, and backward searches take
            // the last hit at or before it.
            for (int h : hits)
                if (h >= start) {
                    found = h;
                    break;
                }
        } else {
            for (int k = hits.size() - 1; k >= 0; --k)
                if (hits[k] <= start) {
                    found = hits[k];
                    break;
                }
        }
        if (found >= 0)
            d->ensureRow(found);
    }
    // `noMatch` is set by every find. On failure the position is left where it was.
    d->noMatch = found < 0;
    if (found >= 0) {
        d->pos = found;
        d->currentDeleted = false;
        d->editMode = Recordset::Private::EditMode::None;
    }
    return found >= 0;
}

bool Recordset::findFirst(const QString& criterion, const QVariantList& params)
{
    return findRow(d.get(), criterion, params, FindFrom::First);
}

bool Recordset::findNext(const QString& criterion, const QVariantList& params)
{
    return findRow(d.get(), criterion, params, FindFrom::Next);
}

bool Recordset::findPrevious(const QString& criterion, const QVariantList& params)
{
    return findRow(d.get(), criterion, params, FindFrom::Previous);
}

bool Recordset::findLast(const QString& criterion, const QVariantList& params)
{
    return findRow(d.get(), criterion, params, FindFrom::Last);
}

bool Recordset::noMatch() const
{
    return d->noMatch;
}

void Recordset::setIndex(const QString& index)
{
    d->requireOpen();
    if (d->type != RecordsetType::Table)
        throw DbException(
            JetError::NotSupported, QStringLiteral("Operation is not supported for this type of object."));
    QStringList cols;
    if (!index.isEmpty()) {
        const QString stored = d->db->storedTableName(d->table);
        // The index is looked up first under its prefixed stored name, then under the plain name.
        // Example: a table stored as "orders" with index "Date" tries "ix_orders_Date", then
        // "Date". An empty index name leaves no columns and falls back to row id order.
        for (const QString& name : { QStringLiteral("ix_") + stored + QLatin1Char('_') + index, index }) {
            cols = d->db->backend->indexColumns(d->db, stored, name);
            if (!cols.isEmpty())
                break;
        }
        if (cols.isEmpty())
            throw DbException(
                JetError::NoSuchIndex, QStringLiteral("'%1' isn't an index in this table.").arg(index));
    }
    cancelUpdate();
    // The current row's key is remembered so the position can follow that row into the new order.
    qint64 current = d->hasCurrent() ? d->keys[d->pos] : -1;
    QStringList order;
    for (const QString& c : cols)
        order.append(d->db->quote(c));
    d->indexName = index;
    d->indexColumns = cols;
    // The new key statement covers the whole table and has no parameters, so the statement's
    // parameters and `like` positions are cleared with it.
    d->keySql = QStringLiteral("SELECT rowid FROM %1").arg(d->db->quote(d->table));
    d->keySql += QStringLiteral(" ORDER BY ")
        + (order.isEmpty() ? QStringLiteral("rowid") : order.join(QStringLiteral(", ")));
    d->params.clear();
    d->translation.likeParams.clear();
    d->loadKeys();
    const int at = current >= 0 ? d->findPosition(current) : -1;
    d->pos = at >= 0 ? at : (d->keys.isEmpty() ? -1 : 0);
    d->currentDeleted = false;
}

QString Recordset::index() const
{
    return d->indexName;
}

bool Recordset::seek(const QString& index, const QString& op, const QVariantList& keys)
{
    d->requireOpen();
    if (d->type != RecordsetType::Table)
        throw DbException(
            JetError::NotSupported, QStringLiteral("Operation is not supported for this type of object."));
    // A different index name, or no index set, goes through `setIndex`. `setIndex` also throws for
    // an unknown index.
    if (index.compare(d->indexName, Qt::CaseInsensitive) != 0 || d->indexColumns.isEmpty())
        setIndex(index);
    const QString o = op.trimmed();
    static const QStringList ops = { QStringLiteral("="), QStringLiteral(">="), QStringLiteral(">"),
        QStringLiteral("<="), QStringLiteral("<") };
    // Accepts the five comparison operators and from one key value up to as many values as the
    // index has columns.
    if (!ops.contains(o) || keys.isEmpty() || keys.size() > d->indexColumns.size())
        throw DbException(JetError::SyntaxError, QStringLiteral("Invalid seek on index '%1'.").arg(index));
    const TableMeta* meta = d->db->table(d->table);
    QStringList cols;
    QStringList marks;
    QVariantList values;
    QStringList order;
    // Searches with `<` or `<=` run downward, so the first row found is the nearest one below the
    // key. Example: index (Last, First), key {"Smith"} and op ">=" give `WHERE "Last" >= ? ORDER
    // BY "Last", "First", rowid LIMIT 1`.
    const bool down = o.startsWith(QLatin1Char('<'));
    for (int i = 0; i < keys.size(); ++i) {
        const QString& c = d->indexColumns[i];
        cols.append(d->db->quote(c));
        marks.append(QStringLiteral("?"));
        const int ci = meta ? meta->indexOf(c) : -1;
        // Key values of known columns are converted to their stored form, so they compare with the
        // stored values.
        values.append(ci >= 0 ? toStorage(keys[i], meta->columns[ci].type) : toParameter(keys[i]));
    }
    for (const QString& c : d->indexColumns)
        order.append(d->db->quote(c) + (down ? QStringLiteral(" DESC") : QString()));
    // Several key values compare as a row value, such as `("Last","First") >= (?,?)`.
    const QString lhs
        = cols.size() == 1 ? cols.first() : QLatin1Char('(') + cols.join(QLatin1Char(',')) + QLatin1Char(')');
    const QString rhs = marks.size() == 1
        ? marks.first()
        : QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QSqlQuery q
        = d->db->run(QStringLiteral("SELECT rowid FROM %1 WHERE %2 %3 %4 ORDER BY %5, rowid%6 LIMIT 1")
                         .arg(d->db->quote(d->table), lhs, o, rhs, order.join(QStringLiteral(", ")),
                             down ? QStringLiteral(" DESC") : QString()),
            values, QStringLiteral("seek"));
    const qint64 key = q.next() ? q.value(0).toLongLong() : -1;
    q.finish();
    // A row that the seek found but that is not in the key list counts as no match.
    const int at = key >= 0 ? d->findPosition(key) : -1;
    d->noMatch = at < 0;
    if (at >= 0) {
        cancelUpdate();
        d->pos = at;
        d->currentDeleted = false;
    }
    return at >= 0;
}

QByteArray Recordset::bookmark() const
{
    d->requireCurrent();
    QByteArray b(8, '\0');
    // The bookmark is 8 bytes in big-endian order: the row id for a keyset, and the position for a
    // stream.
    qToBigEndian<qint64>(d->keyset ? d->keys[d->pos] : qint64(d->pos), b.data());
    return b;
}

void Recordset::setBookmark(const QByteArray& bookmark)
{
    d->requireOpen();
    if (bookmark.size() != 8)
        throw DbException(JetError::InvalidBookmark, QStringLiteral("Not a valid bookmark."));
    const qint64 v = qFromBigEndian<qint64>(bookmark.constData());
    // A keyset bookmark must name a key still in the set. A stream bookmark must name a row that
    // can be read, which may pull rows from the stream.
    const int at = d->keyset ? d->findPosition(v) : (d->ensureRow(int(v)) ? int(v) : -1);
    if (at < 0)
        throw DbException(JetError::InvalidBookmark, QStringLiteral("Not a valid bookmark."));
    cancelUpdate();
    d->pos = at;
    d->currentDeleted = false;
}

QByteArray Recordset::lastModified() const
{
    return d->lastModified;
}

bool Recordset::isUpdatable() const
{
    return d->updatable;
}

int Recordset::fieldCount() const
{
    d->requireOpen();
    return d->names.size();
}

QString Recordset::fieldName(int position) const
{
    return d->names[d->checkField(position)];
}

int Recordset::fieldIndex(const QString& name) const
{
    // Lookup ignores case and gives -1 for an unknown name. It makes no open check.
    return d->byName.value(name.toLower(), -1);
}

ColumnType Recordset::fieldType(int position) const
{
    return d->types[d->checkField(position)];
}

int Recordset::fieldSize(int position) const
{
    return d->sizes[d->checkField(position)];
}

QVariant Recordset::value(int position) const
{
    d->checkField(position);
    // During `addNew` or `edit`, the buffer is read instead of the stored row, so new values are
    // visible before `update`.
    if (d->editMode != Private::EditMode::None)
        return d->buffer[position];
    d->requireCurrent();
    return d->row(d->pos)[position];
}

QVariant Recordset::value(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbException(
            JetError::NoSuchColumn, QStringLiteral("Item '%1' not found in this collection.").arg(name));
    return value(i);
}

void Recordset::setValue(int position, const QVariant& value)
{
    d->checkField(position);
    if (d->editMode == Private::EditMode::None)
        throw DbException(
            JetError::UpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    // Fields that read no column of the opened table, such as expressions, aliases or any field of
    // a stream, are refused.
    if (d->tableColumn[position] < 0)
        throw DbException(JetError::FieldNotUpdatable,
            QStringLiteral("Field '%1' can't be updated.").arg(d->names[position]));
    const ColumnType t = d->types[position];
    // Length is checked only for text fields with a known size, and null values pass. Example: a
    // size of 10 refuses a 12-character string.
    if ((t == ColumnType::Text || t == ColumnType::FixedText) && value.isValid() && !value.isNull()
        && d->sizes[position] > 0 && value.toString().size() > d->sizes[position])
        throw DbException(JetError::FieldTooSmall,
            QStringLiteral("The field '%1' is too small to accept the amount of data you attempted "
                           "to add.")
                .arg(d->names[position]));
    d->buffer[position] = value;
    d->dirty[position] = true;
}

void Recordset::setValue(const QString& name, const QVariant& value)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbException(
            JetError::NoSuchColumn, QStringLiteral("Item '%1' not found in this collection.").arg(name));
    setValue(i, value);
}

void Recordset::addNew()
{
    d->requireWritable();
    // The buffer starts with each table column's default value, and other fields start empty. No
    // field is marked dirty yet.
    const TableMeta* meta = d->db->table(d->table);
    d->buffer.clear();
    for (int i = 0; i < d->names.size(); ++i) {
        const int c = d->tableColumn[i];
        d->buffer.append(
            meta && c >= 0 && c < meta->columns.size() ? meta->columns[c].defaultValue : QVariant());
    }
    d->dirty = QVector<bool>(d->names.size(), false);
    d->editMode = Private::EditMode::Add;
}

void Recordset::edit()
{
    d->requireWritable();
    d->requireCurrent();
    // The buffer starts as a copy of the current row, so unchanged fields keep their values.
    d->buffer = d->row(d->pos);
    d->dirty = QVector<bool>(d->names.size(), false);
    d->editMode = Private::EditMode::Edit;
}

bool Recordset::isEditing() const
{
    return d->editMode != Private::EditMode::None;
}

void Recordset::update()
{
    d->requireOpen();
    if (d->editMode == Private::EditMode::None)
        throw DbException(
            JetError::UpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    d->requireWritable();
    const QString table = d->db->quote(d->table);
    QStringList cols;
    QVariantList values;
    const TableMeta* meta = d->db->table(d->table);
    if (!meta)
        throw DbException(JetError::NoSuchTable, QStringLiteral("Table '%1' does not exist.").arg(d->table));
    for (int i = 0; i < d->names.size(); ++i) {
        if (d->tableColumn[i] < 0 || d->tableColumn[i] >= meta->columns.size())
            continue;
        // A new row writes its changed fields and also any non-null defaults, so defaults are
        // stored explicitly. An edited row writes only the fields that changed.
        const bool write = d->editMode == Private::EditMode::Add
            ? (d->dirty[i] || (d->buffer[i].isValid() && !d->buffer[i].isNull()))
            : d->dirty[i];
        if (!write)
            continue;
        cols.append(d->db->quote(meta->columns[d->tableColumn[i]].name));
        // On a server, binary fields are sent through `textAsBytes`, and other fields are
        // converted to their stored form.
        const bool bytes = d->types[i] == ColumnType::Binary && d->db->isServer();
        values.append(bytes ? textAsBytes(d->buffer[i]) : toStorage(d->buffer[i], d->types[i]));
    }
    if (d->editMode == Private::EditMode::Add) {
        QString sql;
        // A new row with nothing to write is inserted with the table's defaults.
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks.append(QStringLiteral("?"));
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        const qint64 key = d->db->backend->insertRow(d->db, sql, values);
        // The new key is appended at the end of the set, whatever the order. If the position was
        // at eof it stays at eof, which is now the new count. `lastModified` gets the same form as
        // `bookmark`.
        const bool atEnd = d->pos >= d->keys.size();
        d->keys.append(key);
        if (atEnd)
            d->pos = d->keys.size();
        QByteArray b(8, '\0');
        qToBigEndian<qint64>(key, b.data());
        d->lastModified = b;
    } else {
        const qint64 key = d->keys[d->pos];
        // An edit that changed nothing runs no statement, but still sets `lastModified`.
        if (!cols.isEmpty()) {
            QStringList sets;
            for (const QString& c : cols)
                sets.append(c + QStringLiteral(" = ?"));
            values.append(key);
            QSqlQuery q = d->db->run(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                                         .arg(table, sets.join(QStringLiteral(", "))),
                values, QStringLiteral("update"));
            q.finish();
        }
        QByteArray b(8, '\0');
        qToBigEndian<qint64>(key, b.data());
        d->lastModified = b;
    }
    // Marking the page stale makes the next read show the written values.
    d->pageStart = -1;
    d->editMode = Private::EditMode::None;
    d->buffer.clear();
}

void Recordset::cancelUpdate()
{
    d->editMode = Private::EditMode::None;
    d->buffer.clear();
    d->dirty.clear();
}

void Recordset::remove()
{
    d->requireWritable();
    d->requireCurrent();
    cancelUpdate();
    const qint64 key = d->keys[d->pos];
    QSqlQuery q = d->db->run(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(d->db->quote(d->table)),
        { key }, QStringLiteral("delete"));
    q.finish();
    // Dropping the key moves the following rows up by one. `currentDeleted` makes reads of the
    // current record throw, and lets `moveNext` land on the following row without changing the
    // position.
    d->keys.remove(d->pos);
    d->pageStart = -1;
    d->currentDeleted = true;
}

int Recordset::countRows() const
{
    // While the keys are pending, `checkOpen` is used instead of `requireOpen`, so the count comes
    // from one cached count(*) without reading the keys.
    d->checkOpen();
    if (!d->keysPending) {
        d->fetchAll();
        return d->count();
    }
    if (d->counted < 0) {
        QSqlQuery q = d->runOnRows(QStringLiteral("count(*)"));
        d->counted = q.next() ? q.value(0).toInt() : 0;
    }
    return d->counted;
}

bool Recordset::isEmpty() const
{
    d->checkOpen();
    // Like `countRows`, this avoids reading pending keys. It reuses a cached count or probes with
    // LIMIT 1.
    if (!d->keysPending)
        return !d->ensureRow(0);
    if (d->counted >= 0)
        return d->counted == 0;
    return !d->runOnRows(QStringLiteral("1"), QStringLiteral(" LIMIT 1")).next();
}

std::unique_ptr<RowCursor> Recordset::openCursor(CursorForm form) const
{
    d->checkOpen();
    // A stream's cursor reruns the statement from its start.
    if (!d->keyset)
        return engine::openCursor(
            d->db, d->translation.sql, d->params, d->translation.likeParams, d->source, form);
    // The key statement fixes which rows and in which order, the index order included.
    static const QString keyHead = QStringLiteral("SELECT rowid FROM ");
    Q_ASSERT(d->keySql.startsWith(keyHead));
    // Replacing `rowid` with the select list keeps the FROM, WHERE and ORDER BY of the key
    // statement. Both `open` and `setIndex` build the key statement with this head.
    const QString sql = QStringLiteral("SELECT ") + d->selectList + QStringLiteral(" FROM ")
        + d->keySql.mid(keyHead.size());
    return engine::openCursor(d->db, sql, d->params, d->translation.likeParams, d->source, form);
}

void Recordset::requery()
{
    d->requireOpen();
    cancelUpdate();
    d->currentDeleted = false;
    d->noMatch = false;
    if (d->keyset) {
        // A keyset rereads its keys with the current key statement, including any index order set
        // by `setIndex`.
        d->loadKeys();
    } else {
        d->rows.clear();
        d->streamDone = false;
        // A stream drops the rows already read and restarts the statement.
        d->stream.emplace(d->db->run(d->translation.sql, d->params, d->source, d->translation.likeParams));
    }
    d->pos = d->ensureRow(0) ? 0 : -1;
}

void Recordset::close()
{
    // Does nothing when there is no private part or the set is already closed, so closing twice,
    // as the destructor may, is harmless.
    if (!d || d->closed)
        return;
    if (d->db)
        d->db->recordsets.remove(d.get());
    d->detach();
}

} // namespace kavrel::datastore
