#pragma once

#include "datastore/EnginePrivate.h"

#include <QVector>

#include <optional>

namespace kavrel::datastore {

/// A record set has two strategies:
/// - keyset (one table, no grouping): the row ids are read at open, the rows
///   themselves page by page when the position reaches them; such a set can be
///   written (table and dynaset) and is read-only as a snapshot;
/// - stream (joins, aggregates, ...): rows are read forward in chunks into a
///   cache as the position advances; always read-only.
struct Recordset::Private
{
    Database::Private* db = nullptr;
    RecordsetType type = RecordsetType::Dynaset;
    QString source; // the caller's table name or statement
    QVariantList params;
    JetSql::Translation translation;
    JetSql::SelectShape shape;

    bool keyset = false;
    bool updatable = false;
    QString table; // keyset: the stored table name
    QString fromClause; // keyset: table [alias]
    QString selectList; // keyset: translated select list
    QString keySql; // keyset: statement that yields the row ids in order
    QStringList indexColumns; // table record sets: current index order
    QString indexName;

    // fields
    QStringList names;
    QList<ColumnType> types;
    QList<int> sizes;
    QList<int> tableColumn; // index into the table's columns, -1 for expressions
    QHash<QString, int> byName;

    // keyset state
    QVector<qint64> keys;
    bool keysPending = false; // not read yet (KeyReading::OnFirstUse)
    int counted = -1; // countRows() while the keys are pending
    int pageStart = -1;
    QVector<QVariantList> page; // rows of keys[pageStart ...]; empty list = row deleted
    std::optional<QSqlQuery> pageQuery;
    int pageQueryRows = 0;

    // stream state
    QVector<QVariantList> rows;
    std::optional<QSqlQuery> stream;
    bool streamDone = false;

    // position: -1 before the first row, count() after the last
    int pos = -1;
    bool currentDeleted = false;
    bool noMatch = false;
    QByteArray lastModified;

    enum class EditMode { None, Add, Edit };
    EditMode editMode = EditMode::None;
    QVariantList buffer;
    QVector<bool> dirty;

    bool closed = false;

    // --- implementation (Recordset.cpp) ---
    void open(Database::Private* owner, const QString& tableOrSql, RecordsetType kind,
        const QVariantList& values, KeyReading reading);
    void loadKeys();
    void loadPendingKeys(); // of a set opened with KeyReading::OnFirstUse
    QString rowsClause() const; // keyset: its table and the condition on its rows
    // keyset: a select of `items` over its rows, without reading their keys
    QSqlQuery runOnRows(const QString& items, const QString& tail = {}) const;
    void setupFields(const QSqlRecord& record, const engine::TableMeta* meta);
    int count(); // rows known so far (all of them for keysets)
    bool ensureRow(int index); // true when row `index` exists (fetches as needed)
    void fetchAll();
    const QVariantList& row(int index);
    void loadPage(int index);
    bool hasCurrent();
    void requireCurrent();
    void checkOpen() const; // open, whatever was read
    void requireOpen() const; // open, and the keys read
    void requireWritable() const;
    int findPosition(qint64 key);
    int checkField(int position) const;
    void detach(); // releases statements; called on close and when the database closes
};

} // namespace kavrel::datastore
