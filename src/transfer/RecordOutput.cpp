/*
 * Carries the rows of a build from field formatting to reporting. For each row, `RowFields::begin`
 * resets its state, and the field methods append formatted text while remembering the first
 * refusal and, per field, the characters the page lacks. `checkWidth` then measures the record,
 * and `finish` turns the row's state into `BuildContext` messages and a written or refused key.
 * `BlockSink` gathers accepted records and counts them by record code. `ColumnMap` resolves column
 * names to positions once per table and collects the names that are missing.
 */
#include "transfer/RecordOutput.h"

#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "transfer/RecordFrame.h"

#include <array>

namespace kavrel::transfer {

QByteArray RecordCode(const QByteArray& record)
{
    // The code is the two bytes after the first two, except that a record starting "XB" always
    // counts as "XB".
    if (record.startsWith("XB")) {
        return QByteArrayLiteral("XB");
    }
    // In a short record, `mid` gives what is there: one byte for a 3-byte record, nothing for a
    // shorter one.
    if (record.size() < 4) {
        return record.mid(2, 2);
    }
    // Record codes are two printable characters: one shared copy of each.
    const auto a = static_cast<unsigned char>(record[2]);
    const auto b = static_cast<unsigned char>(record[3]);
    if (a < 0x20 || a >= 0x7f || b < 0x20 || b >= 0x7f) {
        return record.mid(2, 2);
    }
    // Each thread has its own table of 95 × 95 printable pairs, so each distinct code is allocated
    // once per thread and later calls return a shared copy without locking. "00AB" uses slot (0x41
    // − 0x20) × 95 + (0x42 − 0x20).
    thread_local std::array<QByteArray, 95 * 95> codes;
    QByteArray& code = codes[(a - 0x20) * 95 + (b - 0x20)];
    if (code.isEmpty()) {
        code = record.mid(2, 2);
    }
    return code;
}

void BlockSink::addRecord(const QByteArray& record)
{
    m_block.append(record);
    // The explicit copy keeps the stored record independent of the caller's bytes, as needed when
    // `record` is a `RecordBuffer::rawBytes` view over a buffer that will be reused.
    m_records.append(QByteArray(record.constData(), record.size()));
    const QByteArray code = RecordCode(record);
    // A linear search keeps the codes in the order they first appeared.
    for (auto& entry : m_counts) {
        if (entry.first == code) {
            ++entry.second;
            return;
        }
    }
    m_counts.append({ code, 1 });
}

QList<QPair<QByteArray, int>> BlockSink::countsByCode() const
{
    return m_counts;
}

QString RecordMessage::toString() const
{
    // Gives, for example, "PLU record 12 field price: not written, …"; an empty key or field is
    // left out.
    QString where = table;
    if (!key.isEmpty()) {
        where += QStringLiteral(" record ") + key;
    }
    if (!field.isEmpty()) {
        where += QStringLiteral(" field ") + field;
    }
    switch (kind) {
    case Kind::Refused:
        return where + QStringLiteral(": not written, ") + detail;
    case Kind::Substituted:
        return where + QStringLiteral(": written with \"?\" for ") + detail;
    case Kind::Skipped:
        return where + QStringLiteral(": ") + detail;
    case Kind::Error:
        break;
    }
    return where + QStringLiteral(": error, ") + detail;
}

QDateTime BuildContext::now() const
{
    // An injected clock replaces the system time, so runs can be repeated.
    return clock ? clock() : QDateTime::currentDateTime();
}

void BuildContext::report(const RecordMessage& message)
{
    // Each message is kept for the counts and then passed to the callback, if one is set.
    m_messages.append(message);
    if (onMessage) {
        onMessage(message);
    }
}

void BuildContext::refuse(
    const QString& table, const QString& key, const QString& field, const QString& detail)
{
    report({ RecordMessage::Kind::Refused, table, key, field, detail });
}

void BuildContext::error(const QString& table, const QString& detail)
{
    report({ RecordMessage::Kind::Error, table, {}, {}, detail });
}

void BuildContext::skipped(const QString& table, const QString& detail)
{
    report({ RecordMessage::Kind::Skipped, table, {}, {}, detail });
}

// Written keys are kept only when `keepWrittenKeys` is set; refused keys always are. Both are
// stored under the upper-cased table name, so lookups ignore case.
void BuildContext::noteWritten(const QString& table, const QVariant& key)
{
    if (keepWrittenKeys) {
        m_written[table.toUpper()].append(key);
    }
}

void BuildContext::noteRefused(const QString& table, const QVariant& key)
{
    m_refused[table.toUpper()].append(key);
}

// Expects a table name that is already upper-case; `RowFields` caches it so no row has to convert
// it.
void BuildContext::noteWrittenUpper(const QString& upperTable, const QVariant& key)
{
    if (keepWrittenKeys) {
        m_written[upperTable].append(key);
    }
}

QList<QVariant> BuildContext::writtenKeys(const QString& table) const
{
    return m_written.value(table.toUpper());
}

QList<QVariant> BuildContext::refusedKeys(const QString& table) const
{
    return m_refused.value(table.toUpper());
}

// Only the keys are cleared; the messages, and with them the counts below, stay.
void BuildContext::forgetRows()
{
    m_written.clear();
    m_refused.clear();
}

// Each call scans every message.
int BuildContext::refusedCount() const
{
    int n = 0;
    for (const auto& m : m_messages) {
        n += m.kind == RecordMessage::Kind::Refused ? 1 : 0;
    }
    return n;
}

int BuildContext::errorCount() const
{
    int n = 0;
    for (const auto& m : m_messages) {
        n += m.kind == RecordMessage::Kind::Error ? 1 : 0;
    }
    return n;
}

void BuildContext::startProgress(int maximum)
{
    // Reports the maximum and then 0; without a progress receiver, nothing is reported.
    if (progress) {
        progress->progressStarted(maximum);
        progress->progressChanged(0);
    }
}

void BuildContext::stepProgress(int value)
{
    if (progress) {
        progress->progressChanged(value);
    }
}

void BuildContext::finishProgress()
{
    if (progress) {
        progress->progressFinished();
    }
}

QString KeyText(const QVariant& key)
{
    if (key.isNull()) {
        return QStringLiteral("(null)");
    }
    if (key.typeId() == QMetaType::Double) {
        const double d = key.toDouble();
        if (d == qint64(d)) {
            return QString::number(qint64(d));
        }
    }
    return key.toString();
}

RowFields::RowFields(BuildContext& ctx, QString table)
    : m_ctx(ctx)
    , m_table(std::move(table))
    , m_upperTable(m_table.toUpper())
{
}

// Must be called before the fields of each row, since refusal and unmappable characters carry over
// until it is.
void RowFields::begin(const QVariant& key)
{
    m_key = key;
    m_refused = false;
    m_refusedField.clear();
    m_refusedDetail.clear();
    m_unmappable.clear();
}

void RowFields::num(QByteArray& out, const QVariant& value, int width, const QString& field)
{
    num(out, IntegerOf(value), width, field);
}

// The digits are appended even when too long, so the record stays complete for measuring; 1234 in
// width 3 gives "1234" and refuses the row, which `finish` then reports.
void RowFields::num(QByteArray& out, qint64 value, int width, const QString& field)
{
    const QByteArray digits = FormatInt(value, width);
    if (digits.size() > width) {
        refuse(field, QStringLiteral("the value %1 does not fit its %2 characters").arg(value).arg(width));
    }
    out.append(digits);
}

void RowFields::num(RecordBuffer& out, qint64 value, int width, const QString& field)
{
    // The length is measured as the growth of `size()`, which keeps counting past the buffer's
    // capacity.
    const int start = out.size();
    out.appendFormatInt(value, width);
    if (out.size() - start > width) {
        refuse(field, QStringLiteral("the value %1 does not fit its %2 characters").arg(value).arg(width));
    }
}

void RowFields::amount(RecordBuffer& out, double value, int width, const QString& field)
{
    const int start = out.size();
    // The value becomes hundredths before padding: 12.345 gives 1234, which in width 6 is
    // "001234"; -1.5 gives -150, which is "00-150".
    out.appendPadNum(double(Hundredths(value)), width);
    if (out.size() - start > width) {
        refuse(field, QStringLiteral("the amount %1 does not fit its %2 characters").arg(value).arg(width));
    }
}

void RowFields::text(
    RecordBuffer& out, QByteArrayView value, int width, bool trim, bool convert, const QString& field)
{
    // Pure ASCII bytes are written directly; anything else is decoded into the reused `m_units`
    // and fitted unit by unit.
    if (FitAscii(out, value, width, trim)) {
        return;
    }
    Utf16Of(value, m_units);
    QString unmappable;
    // With `convert` false the ANSI page is used whatever `oemText` says.
    FitText(out, m_units.data(), int(m_units.size()), width, trim, convert && m_ctx.oemText, &unmappable);
    if (!unmappable.isEmpty()) {
        noteUnmappable(field, unmappable);
    }
}

void RowFields::text(
    RecordBuffer& out, QStringView value, int width, bool trim, bool convert, const QString& field)
{
    QString unmappable;
    FitText(out, value.utf16(), int(value.size()), width, trim, convert && m_ctx.oemText, &unmappable);
    if (!unmappable.isEmpty()) {
        noteUnmappable(field, unmappable);
    }
}

// Writes the text unpadded and uncut, so the caller checks the width.
void RowFields::raw(RecordBuffer& out, const char16_t* units, int length, bool convert, const QString& field)
{
    QString unmappable;
    EncodeText(out, units, length, convert && m_ctx.oemText, &unmappable);
    if (!unmappable.isEmpty()) {
        noteUnmappable(field, unmappable);
    }
}

bool RowFields::checkWidth(const RecordBuffer& record, const QString& field, int width)
{
    return checkLength(record.size(), field, width);
}

void RowFields::amount(QByteArray& out, const QVariant& value, int width, const QString& field)
{
    const qint64 hundredths = Hundredths(NumberOf(value));
    const QByteArray digits = PadNum(double(hundredths), width);
    if (digits.size() > width) {
        refuse(field,
            QStringLiteral("the amount %1 does not fit its %2 characters").arg(NumberOf(value)).arg(width));
    }
    out.append(digits);
}

void RowFields::text(
    QByteArray& out, const QVariant& value, int width, bool trim, bool convert, const QString& field)
{
    // A null value becomes "", which fills the field with spaces.
    text(out, TextOf(value), width, trim, convert, field);
}

void RowFields::text(
    QByteArray& out, const QString& value, int width, bool trim, bool convert, const QString& field)
{
    QString unmappable;
    out.append(FitText(value, width, trim, convert && m_ctx.oemText, &unmappable));
    if (!unmappable.isEmpty()) {
        noteUnmappable(field, unmappable);
    }
}

void RowFields::raw(QByteArray& out, const QString& value, bool convert, const QString& field)
{
    QString unmappable;
    out.append(EncodeText(value, convert && m_ctx.oemText, &unmappable));
    if (!unmappable.isEmpty()) {
        noteUnmappable(field, unmappable);
    }
}

bool RowFields::checkWidth(const QByteArray& record, const QString& field, int width)
{
    return checkLength(int(record.size()), field, width);
}

bool RowFields::checkLength(int length, const QString& field, int width)
{
    // The record is compared as a whole: a 131-byte record against 130 refuses the row and returns
    // false, so the caller can stop building it.
    if (length > width) {
        refuse(field,
            QStringLiteral("the record would be %1 characters long, the scale takes %2")
                .arg(length)
                .arg(width));
        return false;
    }
    return true;
}

void RowFields::refuse(const QString& field, const QString& detail)
{
    // Only the first refusal is kept, so the message names the first field that failed.
    if (m_refused) {
        return;
    }
    m_refused = true;
    m_refusedField = field;
    m_refusedDetail = detail;
}

void RowFields::noteUnmappable(const QString& field, const QString& chars)
{
    // Characters are merged per field without duplicates, and the fields keep their first-seen
    // order.
    for (auto& entry : m_unmappable) {
        if (entry.first == field) {
            for (const QChar c : chars) {
                if (!entry.second.contains(c)) {
                    entry.second.append(c);
                }
            }
            return;
        }
    }
    m_unmappable.append({ field, chars });
}

bool RowFields::finish()
{
    // A refused row gives one Refused message and a refused key, with no Substituted messages; the
    // return value tells the caller whether to write the record.
    if (m_refused) {
        m_ctx.refuse(m_table, KeyText(m_key), m_refusedField, m_refusedDetail);
        m_ctx.noteRefused(m_table, m_key);
        return false;
    }
    for (const auto& entry : std::as_const(m_unmappable)) {
        // One Substituted message per field that lost characters, then the key is noted as
        // written.
        m_ctx.report({ RecordMessage::Kind::Substituted, m_table, KeyText(m_key), entry.first,
            QStringLiteral("characters the scale's code page lacks: ") + entry.second });
    }
    m_ctx.noteWrittenUpper(m_upperTable, m_key);
    return true;
}

// The cursor resolves all names at once and fills `m_missing` itself.
ColumnMap::ColumnMap(const datastore::RowCursor& cursor, const QStringList& names)
    : m_positions(cursor.columns(names, &m_missing))
{
}

ColumnMap::ColumnMap(const datastore::Recordset& rs, const QStringList& names)
{
    m_positions.reserve(names.size());
    for (const QString& name : names) {
        const int pos = rs.fieldIndex(name);
        // A missing name still takes its place as -1, so each position stays at the index of its
        // name.
        if (pos < 0) {
            m_missing.append(name);
        }
        m_positions.append(pos);
    }
}

} // namespace kavrel::transfer
