/*
 * Imports a scale data file or a tab-separated article list into the database, one table code at a
 * time, each in its own transaction. ImportFile opens the file once and, for each code, reads it
 * again from the start. List codes go line by line through ForEachListLine into ImportArticleList.
 * Other codes go through ForEachRecordLine, where each line's width and record code are checked
 * before that code's RecordReader gets it. Rows are written through detail::RowWriter, which
 * builds each insert or update text once per column list and binds plain values directly. A read
 * error or a cut file rolls back the current pass, clears the tables gathered so far and returns
 * with only fileError set.
 */
#include "maintenance/ImportData.h"

#include "datastore/Database.h"
#include "datastore/RowWriter.h"
#include "maintenance/ImportPass.h"
#include "shell/Texts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kavrel::maintenance {

namespace {

    // Cap on the reason texts kept per table and for badReasons; skips past the cap are still
    // counted in skipped and badLines.
    constexpr int kMaxReasons = 40;
    // Each block read makes one progress call with the cumulative byte count; LooksLikeOemFile
    // samples this many bytes.
    constexpr qint64 kBlock = 1024 * 1024; // one progress step per block

    // These two codes are read as tab-separated lists, not as fixed-width records, and get the
    // extra note at the top of their reasons on commit.
    bool IsListCode(const QString& code)
    {
        return code == QLatin1String("KAS") || code == QLatin1String("Dxx");
    }

    /// The tables whose texts the transfer converts to the OEM page on the LBS
    /// connection; the articles, sections, operators and barcodes keep the ANSI page.
    bool ConvertedOnLbs(const QString& code)
    {
        static const QStringList kCodes { "D02", "D14", "D15", "D25", "D26", "D30", "D31", "D99" };
        return kCodes.contains(code);
    }

    // A record line is this many bytes without its line end; the LF detection and LF splitting
    // rely on it, and ImportFile rejects any other length.
    constexpr int kRecordWidth = 130;

    /// Calls `perLine(line, number, tooLong)` for every line of a scale data file.
    /// Lines end in CR LF; in a file without any CR LF they end in LF alone, and as
    /// an LF also stands inside texts, a record is there taken by its width first.
    /// A line longer than `MaxImportLine` is skipped unread and comes empty with
    /// `tooLong`. Returns false with `error` when the file cannot be read; `cut` is
    /// set when the last line has no line end.
    template <typename PerLine>
    bool ForEachRecordLine(
        QFile& file, bool& cut, QString& error, const std::function<void(qint64)>& bytes, PerLine perLine)
    {
        // Every call reads from offset 0, so each pass of ImportFile reads the whole file again.
        cut = false;
        if (!file.seek(0)) {
            error = file.errorString();
            return false;
        }
        // Decided once, from the first bytes; while it is Unknown no line is emitted and the
        // buffer keeps growing.
        enum class Ends { Unknown, CrLf, Lf } ends = Ends::Unknown;
        QByteArray buffer;
        qint64 done = 0;
        qint64 line = 0;
        bool dropping = false; // inside a line longer than the cap
        bool eof = false;
        while (!eof) {
            const QByteArray block = file.read(kBlock);
            // An empty read is either the end or an error; atEnd tells a real error apart from a
            // normal end of file.
            if (block.isEmpty()) {
                if (file.error() != QFileDevice::NoError && !file.atEnd()) {
                    error = file.errorString();
                    return false;
                }
                eof = true;
            } else {
                done += block.size();
                buffer.append(block);
            }
            if (ends == Ends::Unknown) {
                // an LF inside a text comes before the first line end: a file has CR LF
                // when any line ends so, and LF alone when two records' worth show none
                if (buffer.contains("\r\n")) {
                    ends = Ends::CrLf;
                } else if (buffer.contains('\n') && (eof || buffer.size() >= 2 * (kRecordWidth + 2))) {
                    ends = Ends::Lf;
                }
            }
            const char* data = buffer.constData();
            const qsizetype size = buffer.size();
            qsizetype start = 0;
            // Emits every complete line in the buffer; stops when no line end is found and leaves
            // the rest for the next block.
            while (ends != Ends::Unknown) {
                qsizetype end = -1;
                qsizetype next = -1;
                if (ends == Ends::CrLf) {
                    const void* cr = std::memchr(data + start, '\r', size_t(size - start));
                    qsizetype at = cr ? static_cast<const char*>(cr) - data : -1;
                    // A CR not followed by LF belongs to the text, so the search moves on to the
                    // next CR. A CR as the buffer's last byte ends the search unresolved, so the
                    // line waits for the next block to show whether an LF follows.
                    while (at >= 0 && at + 1 < size && data[at + 1] != '\n') {
                        const void* again = std::memchr(data + at + 1, '\r', size_t(size - at - 1));
                        at = again ? static_cast<const char*>(again) - data : -1;
                    }
                    if (at >= 0 && at + 1 < size) {
                        end = at;
                        next = at + 2;
                    }
                } else {
                    const qsizetype rest = size - start;
                    // An LF exactly at the record width ends the record, even if LFs stand earlier
                    // inside its texts. Otherwise the first LF is taken, but only once more than a
                    // record's width is buffered or at eof, so an LF at the width is never missed
                    // at a block boundary. While dropping, the remnant is not aligned, so the
                    // width rule is skipped.
                    if (!dropping && rest > kRecordWidth && data[start + kRecordWidth] == '\n') {
                        end = start + kRecordWidth;
                        next = end + 1;
                    } else if (rest > kRecordWidth || eof) {
                        const void* lf = std::memchr(data + start, '\n', size_t(rest));
                        if (lf) {
                            end = static_cast<const char*>(lf) - data;
                            next = end + 1;
                        }
                    }
                }
                if (end < 0) {
                    break;
                }
                ++line;
                // Line numbers still advance for over-long lines, so later numbers match the file.
                // When dropping, the start of this line was discarded earlier.
                if (dropping || end - start > MaxImportLine) {
                    dropping = false;
                    perLine(QByteArray(), line, true);
                } else {
                    // fromRawData does not copy: the bytes stay valid only during the call,
                    // because the buffer is changed after this loop.
                    perLine(QByteArray::fromRawData(data + start, end - start), line, false);
                }
                start = next;
            }
            // Removes the emitted lines; what remains is the start of an incomplete line.
            buffer.remove(0, start);
            // Over the cap with no line end: the bytes are discarded and the line's next end
            // closes it as tooLong.
            if (buffer.size() > MaxImportLine) {
                dropping = true;
                // a CR at the end may begin the line's CR LF
                const bool cr = buffer.endsWith('\r');
                buffer.clear();
                if (cr) {
                    buffer.append('\r');
                }
            }
            if (bytes) {
                bytes(done);
            }
        }
        // Leftover bytes at eof mean the last line has no end. This includes a file with no LF at
        // all, where the line endings never became known. An empty file yields no line and is not
        // cut.
        if (!buffer.isEmpty() || dropping) {
            cut = true;
        }
        return true;
    }

    /// Calls `perLine(line, number, tooLong)` for every line of a text file (LF or
    /// CR LF; the last line may lack its end). Lines longer than `MaxImportLine`
    /// come empty with `tooLong`.
    bool ForEachListLine(QFile& file, QString& error, const std::function<void(qint64)>& bytes,
        const std::function<void(const QByteArray&, qint64, bool)>& perLine)
    {
        if (!file.seek(0)) {
            error = file.errorString();
            return false;
        }
        QByteArray buffer;
        qint64 done = 0;
        qint64 line = 0;
        bool dropping = false;
        // Counts the line and emits over-long lines empty. It strips one trailing CR, so CR LF and
        // LF files give the same text.
        auto take = [&](const char* data, qsizetype length) {
            ++line;
            if (dropping || length > MaxImportLine) {
                dropping = false;
                perLine(QByteArray(), line, true);
                return;
            }
            if (length > 0 && data[length - 1] == '\r') {
                --length;
            }
            perLine(QByteArray::fromRawData(data, length), line, false);
        };
        for (;;) {
            const QByteArray block = file.read(kBlock);
            if (block.isEmpty()) {
                if (file.error() != QFileDevice::NoError && !file.atEnd()) {
                    error = file.errorString();
                    return false;
                }
                break;
            }
            done += block.size();
            buffer.append(block);
            const char* data = buffer.constData();
            const qsizetype size = buffer.size();
            qsizetype start = 0;
            // Every LF ends a line here; there is no width rule.
            while (const void* lf = std::memchr(data + start, '\n', size_t(size - start))) {
                const qsizetype end = static_cast<const char*>(lf) - data;
                take(data + start, end - start);
                start = end + 1;
            }
            buffer.remove(0, start);
            // No CR is kept, unlike in the record reader, because take strips it and an over-long
            // line is emitted empty anyway.
            if (buffer.size() > MaxImportLine) {
                dropping = true;
                buffer.clear();
            }
            if (bytes) {
                bytes(done);
            }
        }
        // A last line without an LF is still delivered, where the record reader reports a cut. An
        // over-long last line comes as tooLong even when the buffer was just cleared.
        if (!buffer.isEmpty() || dropping) {
            take(buffer.constData(), buffer.size());
        }
        return true;
    }

    /// A table's pages stay in memory until its transaction commits, up to a bound
    /// that keeps the whole import small.
    struct BulkCache
    {
        datastore::Database& db;
        explicit BulkCache(datastore::Database& d)
            : db(d)
        {
            db.setBulkCache(32);
        }
        ~BulkCache()
        {
            // A destructor must not throw, so a DbException from switching the cache off is
            // swallowed.
            try {
                db.setBulkCache(0);
            } catch (const datastore::DbException&) {
                // the connection is gone; so is its cache
            }
        }
        // Not copyable, so the setting is reset exactly once.
        BulkCache(const BulkCache&) = delete;
        BulkCache& operator=(const BulkCache&) = delete;
    };

    QString Reason(qint64 line, const QString& why)
    {
        return line > 0 ? shell::GetResText(4963).arg(line).arg(why) : why;
    }

} // namespace

// Always counts the skip; the text is kept only below the cap.
void TableImport::skip(qint64 line, const QString& why)
{
    ++skipped;
    if (reasons.size() < kMaxReasons) {
        reasons.append(Reason(line, why));
    }
}

// Leaves skipped unchanged, unlike skip.
void TableImport::note(qint64 line, const QString& what)
{
    if (reasons.size() < kMaxReasons) {
        reasons.append(Reason(line, what));
    }
}

// A name of Output.txt, in any case and in any folder, decides without reading. An unreadable file
// counts as not OEM. Otherwise the first block is sampled: e.g. 3 OEM bytes against 1 ANSI byte
// gives true, and a tie, including none of either, gives false.
bool LooksLikeOemFile(const QString& fileName)
{
    if (QFileInfo(fileName).fileName().compare(QLatin1String("Output.txt"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // the German letters: ä ö ü Ä Ö Ü ß in CP850 and in Windows-1252
    static constexpr uchar kOem[] = { 0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1 };
    static constexpr uchar kAnsi[] = { 0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF };
    qint64 oem = 0;
    qint64 ansi = 0;
    const QByteArray sample = file.read(kBlock);
    for (const char c : sample) {
        const uchar u = uchar(c);
        oem += std::find(std::begin(kOem), std::end(kOem), u) != std::end(kOem) ? 1 : 0;
        ansi += std::find(std::begin(kAnsi), std::end(kAnsi), u) != std::end(kAnsi) ? 1 : 0;
    }
    return oem > ansi;
}

// A file error gives 1, and so does no changed table, including an empty table list. 0 needs no
// bad lines and every table changed with nothing skipped. Otherwise 3: e.g. one table written
// cleanly and one left unchanged.
int ImportSummary::exitCode() const
{
    if (!fileError.isEmpty()) {
        return 1;
    }
    bool any = false;
    bool complete = badLines == 0;
    for (const TableImport& t : tables) {
        any = any || t.changed;
        complete = complete && t.changed && t.skipped == 0;
    }
    if (!any) {
        return 1;
    }
    return complete ? 0 : 3;
}

// A file error stands alone. Otherwise the bad-line header comes first, then one count line per
// table, followed by its error and reasons, each indented by two spaces.
QString ImportSummary::toText() const
{
    QStringList lines;
    if (!fileError.isEmpty()) {
        lines << shell::GetResText(4955).arg(fileError);
        return lines.join(QLatin1Char('\n'));
    }
    if (badLines > 0) {
        lines << shell::GetResText(4954).arg(QFileInfo(file).fileName()).arg(badLines);
        for (const QString& r : badReasons) {
            lines << QStringLiteral("  ") + r;
        }
    }
    for (const TableImport& t : tables) {
        lines << shell::GetResText(4953).arg(t.code).arg(t.read).arg(t.written).arg(t.skipped);
        if (!t.error.isEmpty()) {
            lines << QStringLiteral("  ") + shell::GetResText(4956).arg(t.error);
        }
        for (const QString& r : t.reasons) {
            lines << QStringLiteral("  ") + r;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList ImportCodes()
{
    return { QStringLiteral("D02"), QStringLiteral("D05"), QStringLiteral("D12"), QStringLiteral("D13"),
        QStringLiteral("D14"), QStringLiteral("D15"), QStringLiteral("D16"), QStringLiteral("D17"),
        QStringLiteral("D20"), QStringLiteral("D24"), QStringLiteral("D25"), QStringLiteral("D26"),
        QStringLiteral("D30"), QStringLiteral("D31"), QStringLiteral("D91"), QStringLiteral("D99"),
        QStringLiteral("Dxx"), QStringLiteral("KAS"), QStringLiteral("WAG") };
}

namespace detail {

    // One per distinct SQL text; the fast writer and the generic statement are each prepared only
    // when first needed.
    struct RowWriter::Prepared
    {
        QString sql;
        std::unique_ptr<datastore::RowWriter> writer;
        std::unique_ptr<datastore::Statement> statement;
    };

    RowWriter::RowWriter(datastore::Database& db, QString table)
        : m_db(db)
        , m_table(std::move(table))
    {
    }

    RowWriter::~RowWriter() = default;

    // Checks the recent lists by data pointer, not by content: passing the same list objects again
    // hits at once, while equal lists with other data fall through to building the text. E.g.
    // insert into T of [a, b] gives "insert into T (a, b) values (?, ?)"; an update of [a, b] by
    // key [k] gives "update T set a=?, b=? where k=?".
    RowWriter::Prepared& RowWriter::prepared(const QStringList& columns, const QStringList& keys, bool insert)
    {
        for (const Recent& r : m_recent) {
            // the same list objects again: no text to build or look up
            if (r.prepared && r.insert == insert && r.columns.constData() == columns.constData()
                && r.columns.size() == columns.size() && r.keys.constData() == keys.constData()
                && r.keys.size() == keys.size()) {
                return *r.prepared;
            }
        }
        QString sql;
        if (insert) {
            sql = QStringLiteral("insert into ") + m_table + QStringLiteral(" (")
                + columns.join(QStringLiteral(", ")) + QStringLiteral(") values (");
            for (int i = 0; i < columns.size(); ++i) {
                sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
            }
            sql += QLatin1Char(')');
        } else {
            sql = QStringLiteral("update ") + m_table + QStringLiteral(" set ");
            for (int i = 0; i < columns.size(); ++i) {
                sql += (i ? QStringLiteral(", ") : QString()) + columns[i] + QStringLiteral("=?");
            }
            for (int i = 0; i < keys.size(); ++i) {
                sql += (i ? QStringLiteral(" and ") : QStringLiteral(" where ")) + keys[i]
                    + QStringLiteral("=?");
            }
        }
        // Keyed by SQL text, so equal text built from different lists shares one Prepared.
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            auto p = std::make_unique<Prepared>();
            p->sql = sql;
            it = m_statements.emplace(sql, std::move(p)).first;
        }
        // Round-robin over the recent slots, overwriting the oldest. Storing the lists shares
        // their data, which keeps the pointer comparison above meaningful.
        Recent& r = m_recent[m_nextRecent];
        m_nextRecent = (m_nextRecent + 1) % int(std::size(m_recent));
        r = { columns, keys, insert, it->second.get() };
        return *it->second;
    }

    // A row made only of the plain types is bound field by field through the fast writer. Any
    // other type sends the whole row through the generic statement. Returns the execution result,
    // which put reads as rows matched.
    int RowWriter::run(Prepared& p, const QVariantList& values)
    {
        // Unknown and null variants count as plain and are bound as null by the default branch.
        const bool plain = std::all_of(values.cbegin(), values.cend(), [](const QVariant& v) {
            switch (v.typeId()) {
            case QMetaType::UnknownType:
            case QMetaType::Nullptr:
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Double:
            case QMetaType::QString:
                return true;
            default:
                return false;
            }
        });
        if (!plain) {
            if (!p.statement) {
                p.statement = m_db.prepare(p.sql);
            }
            return p.statement->execute(values);
        }
        if (!p.writer) {
            p.writer = m_db.prepareWriter(p.sql);
        }
        datastore::RowWriter& w = *p.writer;
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            switch (v.typeId()) {
            case QMetaType::Bool:
                w.setInteger(i, v.toBool() ? -1 : 0); // as the engine stores a flag
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
                w.setInteger(i, v.toLongLong());
                break;
            case QMetaType::Double:
                w.setReal(i, v.toDouble());
                break;
            case QMetaType::QString: {
                const QString* text = static_cast<const QString*>(v.constData());
                if (text->isNull()) {
                    w.setNull(i); // as a null text binds
                    break;
                }
                // plain ASCII is its own UTF-8: the engine need not translate it
                m_ascii.resize(text->size());
                char* out = m_ascii.data();
                bool ascii = true;
                for (const QChar c : *text) {
                    if (c.unicode() >= 0x80) {
                        ascii = false;
                        break;
                    }
                    *out++ = char(c.unicode());
                }
                if (ascii) {
                    w.setUtf8(i, m_ascii);
                } else {
                    w.setText(i, *text);
                }
                break;
            }
            default:
                w.setNull(i);
                break;
            }
        }
        return w.execute();
    }

    // Values must hold the set columns first, then the keys, matching the order of the
    // placeholders.
    int RowWriter::update(const QStringList& columns, const QStringList& keys, const QVariantList& values)
    {
        return run(prepared(columns, keys, false), values);
    }

    void RowWriter::insert(const QStringList& columns, const QVariantList& values)
    {
        run(prepared(columns, {}, true), values);
    }

    // Tries an update first and returns false when it matched a row; otherwise inserts and returns
    // true. E.g. columns [name] with keys [id]: update with [name, id], then insert (id, name)
    // with [id, name].
    bool RowWriter::put(const QStringList& columns, const QVariantList& values, const QStringList& keys,
        const QVariantList& keyValues)
    {
        if (update(columns, keys, values + keyValues) > 0) {
            return false;
        }
        insert(keys + columns, keyValues + values);
        return true;
    }

    // Idempotent: prepare runs once per transaction, inside it, so whatever it does is undone by a
    // rollback together with the rows.
    void ImportPass::open()
    {
        if (m_transaction) {
            return;
        }
        m_transaction = std::make_unique<datastore::Transaction>(db);
        if (prepare) {
            prepare(db);
        }
    }

    // False when no transaction is open. The reset lets a later open start a new one.
    bool ImportPass::commit()
    {
        if (!m_transaction) {
            return false;
        }
        m_transaction->commit();
        m_transaction.reset();
        return true;
    }

} // namespace detail

ImportSummary ImportFile(datastore::Database& data, const QString& fileName, const QStringList& codes,
    const ImportOptions& options)
{
    ImportSummary summary;
    summary.file = fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        summary.fileError = file.errorString();
        return summary;
    }
    // At least 1 avoids a division by zero for an empty file or an empty code list.
    const qint64 size = qMax<qint64>(1, file.size());
    const int passes = qMax(1, int(codes.size()));
    int lastPercent = -1;
    auto report = [&](int pass, qint64 bytes) {
        if (!options.progress) {
            return;
        }
        // E.g. with 4 passes, pass 1 and half the file read: (100 + 50) / 4 = 37. The byte share
        // is capped at 100.
        const int percent = int((qint64(pass) * 100 + qMin<qint64>(100, bytes * 100 / size)) / passes);
        if (percent != lastPercent) {
            lastPercent = percent;
            options.progress(percent);
        }
    };

    // Only the first record pass counts lines and bad lines, so each file line is reported once
    // although every pass reads it.
    bool lineChecked = false;
    const BulkCache cache(data);
    for (int p = 0; p < codes.size(); ++p) {
        // Codes are trimmed, so surrounding spaces in the caller's list do not miss a reader.
        const QString code = codes[p].trimmed();
        TableImport table;
        table.code = code;
        if (options.tableStarted) {
            options.tableStarted(code);
        }
        detail::ImportPass pass(data, options, table);
        pass.oemText = options.oemText && ConvertedOnLbs(code);
        try {
            if (IsListCode(code)) {
                QString error;
                bool readable = true;
                detail::ImportArticleList(
                    pass, code, [&](const std::function<void(const QByteArray&, qint64, bool)>& perLine) {
                        // Short-circuits: after one failed read, further calls by
                        // ImportArticleList return false without reading.
                        readable = readable
                            && ForEachListLine(
                                file, error, [&](qint64 bytes) { report(p, bytes); }, perLine);
                        return readable;
                    });
                if (!readable) {
                    pass.rollback();
                    summary.fileError = error;
                    summary.tables.clear();
                    return summary;
                }
            } else {
                std::unique_ptr<detail::RecordReader> reader = detail::MakeRecordReader(code);
                if (!reader) {
                    // A code without a reader gets an error and is appended unchanged; continue
                    // skips the commit logic below.
                    table.error = shell::GetResText(3890).arg(code);
                    summary.tables.append(table);
                    continue;
                }
                bool cut = false;
                QString error;
                const bool countLines = !lineChecked;
                lineChecked = true;
                const bool ok = ForEachRecordLine(
                    file, cut, error, [&](qint64 bytes) { report(p, bytes); },
                    [&](const QByteArray& line, qint64 number, bool tooLong) {
                        if (countLines) {
                            // Overwritten on every line, so after the pass it holds the number of
                            // the last line, that is, the line count.
                            summary.lines = int(number);
                        }
                        if (tooLong) {
                            if (countLines) {
                                ++summary.badLines;
                                if (summary.badReasons.size() < kMaxReasons) {
                                    summary.badReasons
                                        << Reason(number, shell::GetResText(3856).arg(MaxImportLine));
                                }
                            }
                            return;
                        }
                        const char* d = line.constData();
                        // Checked before the width test, so these lines are never reported as bad.
                        if (line.startsWith("XB00")) {
                            return; // ingredient text of the LBS connection: no table reads it
                        }
                        if (line.size() != 130) {
                            if (countLines) {
                                ++summary.badLines;
                                if (summary.badReasons.size() < kMaxReasons) {
                                    summary.badReasons
                                        << Reason(number, shell::GetResText(4960).arg(line.size()));
                                }
                            }
                            return;
                        }
                        // Bytes 0, 1, 4 and 5 must be '0', and the record code starting at byte 2
                        // must be known.
                        if (d[0] != '0' || d[1] != '0' || d[4] != '0' || d[5] != '0'
                            || !detail::IsKnownRecordCode(d + 2)) {
                            if (countLines) {
                                ++summary.badLines;
                                if (summary.badReasons.size() < kMaxReasons) {
                                    summary.badReasons << Reason(number,
                                        shell::GetResText(4961).arg(QString::fromLatin1(line.left(6))));
                                }
                            }
                            return;
                        }
                        // Each table reader sees only the record codes it asks for; the Rec is
                        // built per record with the pass's code page.
                        if (reader->wants(d + 2)) {
                            const detail::Rec r(line, pass.oemText);
                            reader->record(pass, r, number);
                        }
                    });
                // A read error replaces the whole summary with the file error.
                if (!ok) {
                    pass.rollback();
                    summary.fileError = error;
                    summary.tables.clear();
                    return summary;
                }
                if (cut) {
                    // A file that ends inside a record was cut short: nothing of it counts.
                    pass.rollback();
                    summary.fileError = shell::GetResText(4965);
                    summary.tables.clear();
                    return summary;
                }
                // Runs only after every line was read, still inside the try, so its database
                // errors are caught below.
                reader->finish(pass);
            }
            // A table whose rows were all left out keeps its old content, preparation included.
            if (pass.isOpen() && table.error.isEmpty() && table.written > 0) {
                pass.commit();
                table.changed = true;
                if (code == QLatin1String("D05") || IsListCode(code)) {
                    // first, so that the cap of the notes never drops it
                    table.reasons.prepend(shell::GetResText(3853));
                }
            } else {
                // written is reset so the summary does not count rows that were undone. The error
                // tells whether the file held no record of the table or held some that were all
                // left out.
                pass.rollback();
                table.written = 0;
                if (table.error.isEmpty()) {
                    table.error = table.read == 0 ? shell::GetResText(4964) : shell::GetResText(3891);
                }
            }
        } catch (const datastore::DbException& e) {
            // A database error fails only this table; the loop goes on with the next code.
            pass.rollback();
            table.written = 0;
            table.changed = false;
            table.error = e.description();
        }
        summary.tables.append(table);
    }
    // Ensures the caller always sees 100 once at the end.
    if (options.progress && lastPercent != 100) {
        options.progress(100);
    }
    return summary;
}

} // namespace kavrel::maintenance
