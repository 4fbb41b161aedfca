#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace kavrel::datastore {
class Database;
class Recordset;
class RowCursor;
} // namespace kavrel::datastore

namespace kavrel::transfer {

class RecordBuffer;

/// Receives the records the builders produce, one complete record (with its line
/// end, where it has one) per call. The file export, the LBS file and the network
/// send each put their own sink behind the same builders. The record may be a view
/// of the builder's buffer: a sink that keeps it keeps a copy.
class RecordSink
{
public:
    virtual ~RecordSink() = default;
    virtual void addRecord(const QByteArray& record) = 0;
};

/// The record code of a record: characters 3-4, "XB" for the ingredient text record.
/// Codes are shared, so that counting records by code allocates nothing.
QByteArray RecordCode(const QByteArray& record);

/// Collects the records into one block and counts them by record code.
class BlockSink : public RecordSink
{
public:
    void addRecord(const QByteArray& record) override;
    const QByteArray& block() const { return m_block; }
    QList<QByteArray> records() const { return m_records; }
    int count() const { return int(m_records.size()); }
    /// Records per record code, in order of the codes' first appearance.
    QList<QPair<QByteArray, int>> countsByCode() const;

private:
    QByteArray m_block;
    QList<QByteArray> m_records;
    QList<QPair<QByteArray, int>> m_counts;
};

/// What a builder has to say about a row or a table.
struct RecordMessage
{
    enum class Kind {
        Refused, // the row is not written; its change flag stays set
        Substituted, // characters outside the code page were written as "?"
        Skipped, // nothing to write (empty table, action not available here)
        Error // the action could not be built (missing layout column, database error)
    };
    Kind kind = Kind::Error;
    QString table;
    QString key; // the row's key (article number, format number, …); empty for the table
    QString field; // the column or field concerned
    QString detail;

    /// One line for a message box or the console.
    QString toString() const;
};

/// Shows the builders' progress: the bar's maximum is the number of rows.
class ProgressListener
{
public:
    virtual ~ProgressListener() = default;
    virtual void progressStarted(int maximum) = 0;
    virtual void progressChanged(int value) = 0;
    /// The bar is hidden and the status text emptied.
    virtual void progressFinished() = 0;
};

/// Everything a builder needs besides its rows: the connection's code page, the
/// scale model, the databases for layouts and linked rows, the clock, and where
/// messages, progress and the row bookkeeping go.
class BuildContext
{
public:
    bool oemText = false; // LBS connection: convert the marked text fields to CP850
    int scaleModel = 1;
    datastore::Database* sysDb = nullptr; // layouts in `output`
    datastore::Database* dataDb = nullptr; // `D16` fields, `D20` logos
    QChar decimalChar = QLatin1Char('.'); // the system's number format ("2L" record)
    std::function<QDateTime()> clock; // defaults to the current local time
    std::function<void(const RecordMessage&)> onMessage;
    ProgressListener* progress = nullptr;
    /// Whether the keys of the rows written are kept: only the clearing of change
    /// flags needs them, and an export that keeps the flags can do without.
    bool keepWrittenKeys = true;

    QDateTime now() const;

    void report(const RecordMessage& message);
    void refuse(const QString& table, const QString& key, const QString& field, const QString& detail);
    void error(const QString& table, const QString& detail);
    void skipped(const QString& table, const QString& detail);

    /// Keys of rows written and refused, per table (upper-case name), for the
    /// clearing of change flags after a successful transfer.
    void noteWritten(const QString& table, const QVariant& key);
    /// The same with the table's name already in upper case (many rows, one name).
    void noteWrittenUpper(const QString& upperTable, const QVariant& key);
    void noteRefused(const QString& table, const QVariant& key);
    QList<QVariant> writtenKeys(const QString& table) const;
    QList<QVariant> refusedKeys(const QString& table) const;
    void forgetRows();

    const QList<RecordMessage>& messages() const { return m_messages; }
    int refusedCount() const;
    int errorCount() const;

    void startProgress(int maximum);
    void stepProgress(int value);
    void finishProgress();

private:
    QList<RecordMessage> m_messages;
    QHash<QString, QList<QVariant>> m_written;
    QHash<QString, QList<QVariant>> m_refused;
};

/// Builds the fields of one row and remembers the first reason to refuse it.
/// Every value wider than its field refuses the row: a record that grows would
/// shift every later field on the scale.
class RowFields
{
public:
    RowFields(BuildContext& ctx, QString table);

    /// Starts a row; `key` names it in messages.
    void begin(const QVariant& key);
    const QVariant& key() const { return m_key; }

    /// N(n): at least `width` digits; a null gives zeros.
    void num(QByteArray& out, const QVariant& value, int width, const QString& field);
    void num(QByteArray& out, qint64 value, int width, const QString& field);
    void num(RecordBuffer& out, qint64 value, int width, const QString& field);
    /// P(n): hundredths, halves to even.
    void amount(QByteArray& out, const QVariant& value, int width, const QString& field);
    void amount(RecordBuffer& out, double value, int width, const QString& field);
    /// T(n): text made exactly `width` characters; `convert` = OEM on the LBS connection.
    void text(
        QByteArray& out, const QVariant& value, int width, bool trim, bool convert, const QString& field);
    void text(
        QByteArray& out, const QString& value, int width, bool trim, bool convert, const QString& field);
    /// T(n) of a cell's UTF-8 text.
    void text(
        RecordBuffer& out, QByteArrayView value, int width, bool trim, bool convert, const QString& field);
    void text(RecordBuffer& out, QStringView value, int width, bool trim, bool convert, const QString& field);
    /// Text as it is (no width), into the connection's page when `convert` is set.
    void raw(QByteArray& out, const QString& value, bool convert, const QString& field);
    void raw(RecordBuffer& out, const char16_t* units, int length, bool convert, const QString& field);

    /// Refuses the row unless `record` fits the record width.
    bool checkWidth(const QByteArray& record, const QString& field, int width = 130);
    bool checkWidth(const RecordBuffer& record, const QString& field, int width = 130);
    bool checkLength(int length, const QString& field, int width = 130);
    void refuse(const QString& field, const QString& detail);
    bool refused() const { return m_refused; }

    /// Ends the row: reports a refusal or the substituted characters, notes the
    /// row as written or refused. Returns true when the row may be written.
    bool finish();

    BuildContext& context() { return m_ctx; }
    const QString& table() const { return m_table; }

private:
    void noteUnmappable(const QString& field, const QString& chars);

    BuildContext& m_ctx;
    QString m_table;
    QString m_upperTable;
    QVariant m_key;
    std::vector<char16_t> m_units;
    bool m_refused = false;
    QString m_refusedField;
    QString m_refusedDetail;
    QList<QPair<QString, QString>> m_unmappable;
};

/// Column positions of a record set or cursor, resolved once by name (not
/// case-sensitive). True when every name was found.
class ColumnMap
{
public:
    ColumnMap() = default;
    ColumnMap(const datastore::Recordset& rs, const QStringList& names);
    ColumnMap(const datastore::RowCursor& cursor, const QStringList& names);
    /// The names that the record set does not have.
    QStringList missing() const { return m_missing; }
    int operator[](int i) const { return m_positions[i]; }
    explicit operator bool() const { return m_missing.isEmpty(); }

private:
    QList<int> m_positions;
    QStringList m_missing;
};

/// A key value as message text.
QString KeyText(const QVariant& key);

} // namespace kavrel::transfer
