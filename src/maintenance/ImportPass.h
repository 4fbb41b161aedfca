#pragma once

// The machinery one table import runs on (not a public interface): a reader
// receives the records of its table, and the pass opens the table's transaction
// and its preparation only when the first row is about to be written.

#include "datastore/Database.h"
#include "maintenance/ImportData.h"
#include "maintenance/ImportFields.h"

#include <QHash>

#include <functional>
#include <memory>
#include <unordered_map>

namespace kavrel::maintenance::detail {

/// Prepared update and insert statements of one table, made once per column list.
/// Rows of plain values (numbers, texts, Null) go through the engine's bulk
/// writer; a row with other values (pictures, dates) through a statement.
class RowWriter
{
public:
    RowWriter(datastore::Database& db, QString table);
    ~RowWriter();
    /// "update <table> set <columns> where <keys>": values of the columns, then of the keys.
    int update(const QStringList& columns, const QStringList& keys, const QVariantList& values);
    void insert(const QStringList& columns, const QVariantList& values);
    /// Edits the row of `keys` or adds it; true when it was added.
    bool put(const QStringList& columns, const QVariantList& values, const QStringList& keys,
        const QVariantList& keyValues);

private:
    struct Prepared;
    /// The statement of an SQL text, found again without building the text when
    /// the same column lists come back (readers pass the same lists row by row).
    Prepared& prepared(const QStringList& columns, const QStringList& keys, bool insert);
    int run(Prepared& p, const QVariantList& values);

    datastore::Database& m_db;
    QString m_table;
    std::unordered_map<QString, std::unique_ptr<Prepared>> m_statements;
    struct Recent
    {
        QStringList columns;
        QStringList keys;
        bool insert = false;
        Prepared* prepared = nullptr;
    };
    Recent m_recent[4];
    int m_nextRecent = 0;
    QByteArray m_ascii; // a text's bytes on their way to the engine
};

class ImportPass
{
public:
    ImportPass(datastore::Database& db, const ImportOptions& options, TableImport& result)
        : db(db)
        , options(options)
        , result(result)
    {
    }

    datastore::Database& db;
    const ImportOptions& options;
    TableImport& result;
    /// Whether this table's texts are in the OEM page: in a file of the LBS
    /// connection only the tables whose records the transfer converts are.
    bool oemText = false;
    /// The table's preparation, run inside the transaction before the first row.
    std::function<void(datastore::Database&)> prepare;

    /// Starts the transaction and prepares the table (once).
    void open();
    bool isOpen() const { return bool(m_transaction); }
    /// Commits; false when nothing was opened.
    bool commit();
    void rollback() { m_transaction.reset(); }
    /// One row written.
    void wrote() { ++result.written; }

private:
    std::unique_ptr<datastore::Transaction> m_transaction;
};

/// A reader of the records of one table code.
class RecordReader
{
public:
    virtual ~RecordReader() = default;
    /// Whether the record code (characters 3-4) belongs to this table.
    virtual bool wants(const char* code) const = 0;
    virtual void record(ImportPass& pass, const Rec& r, qint64 line) = 0;
    /// The end of the file: write what was collected.
    virtual void finish(ImportPass& pass) = 0;
};

/// The reader of a record table code, or null for a code without one.
std::unique_ptr<RecordReader> MakeRecordReader(const QString& code);

/// Whether two characters are the code of a record that scales or the export use.
bool IsKnownRecordCode(const char* code);

/// Walks the lines of a list file, calling `perLine(line, number, tooLong)` for
/// each (lines without their ends); false when the file could not be read.
using ListLines
    = std::function<bool(const std::function<void(const QByteArray& line, qint64 number, bool tooLong)>&)>;

/// The article lists "KAS" and "Dxx": walks the lines twice, once for their
/// character set and once to import them.
void ImportArticleList(ImportPass& pass, const QString& code, const ListLines& lines);

} // namespace kavrel::maintenance::detail
