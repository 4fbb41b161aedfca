/*
 * Takes the sales lines a scale sends, stores them as raw text in the sales database's `TRANS`
 * table, and later books them into `TICKET` and `ITEMS`. `ReadData` accepts only "Z01" and passes
 * the "LY" and "LQ" lines to `storeLines`, which writes them in one transaction and is retried;
 * lines that still cannot be stored go into a "-Backup" folder marked as waiting. `ProcessTrans`
 * first runs `BookKept` to store those folders, then works in batches, each inside its own
 * transaction: `ReadBatch` reads lines not yet done, `ReadBooked` loads what is already booked for
 * their receipts, `MergeSales` decides for each line, and `WriteMerge` writes the rows and marks
 * the lines. Mark files in the backup folders let several workstations share the folders: a folder
 * is claimed by renaming "waiting" to "booking", and is then marked "booked" or "waiting" again.
 */
#include "transfer/SalesIntake.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "datastore/RowWriter.h"
#include "datastore/StructureUpdate.h"
#include "datastore/WeekNumber.h"
#include "platform/CodePages.h"
#include "platform/FileFaults.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Startup.h"
#include "shell/Texts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace kavrel::transfer {

namespace {

    // The marks of a kept reception's folder: it waits to be booked (holding the
    // scale number), is being booked by a workstation, was booked, or holds the
    // answer to "X00" (no sales lines to book).
    const QString KeptWaiting = QStringLiteral("waiting");
    // `KeptReceptions` lists only folders with the waiting mark or with none of the four marks, so
    // a folder that holds "booking" while another workstation stores it is not offered again.
    const QString KeptBooking = QStringLiteral("booking");
    const QString KeptBooked = QStringLiteral("booked");
    const QString KeptNotSales = QStringLiteral("X00");

    // Writes the scale number and a newline into a file named after the mark, replacing any
    // earlier content. If the file cannot be opened, nothing is written and nothing is reported.
    // `KeptReceptions` reads the number back from the "waiting" file with `trimmed().toInt()`.
    void MarkKept(const QString& folder, const QString& mark, int scaleNo)
    {
        QFile file(QDir(folder).filePath(mark));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(QByteArray::number(scaleNo) + '\n');
        }
    }

    /// A number field (1-based position): leading blanks, then digits; blanks alone are 0.
    bool Number(const QString& line, int position, int length, qint64& value)
    {
        // The value is cleared first, so a field that fails still leaves 0 behind.
        value = 0;
        // The position is 1-based: position 8 with length 6 reads indexes 7 to 12, so the line
        // needs at least 13 characters.
        if (position < 1 || position - 1 + length > line.size()) {
            return false;
        }
        const QStringView field = QStringView(line).mid(position - 1, length);
        if (field.size() != length) {
            return false;
        }
        int i = 0;
        // Leading blanks are skipped, so "   42" gives 42 and a field of blanks only gives 0 with
        // success. A blank after the first digit fails, so "4 2" is rejected.
        while (i < field.size() && field[i] == QLatin1Char(' ')) {
            ++i;
        }
        for (; i < field.size(); ++i) {
            const QChar c = field[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
            // The digits accumulate left to right: "042" gives 0, then 4, then 42.
            value = value * 10 + (c.unicode() - '0');
        }
        return true;
    }

    /// A sign character: "0" (or blank) plus, "1" or "-" minus; anything else is
    /// garbage and makes the line unusable.
    bool Sign(const QString& line, int position, bool& negative)
    {
        // There is no bounds check here. Each caller passes a position inside a line whose length
        // was already checked: at least 130 characters for "LY" and at least 58 for "LQ".
        const QChar c = line.at(position - 1);
        negative = c == QLatin1Char('1') || c == QLatin1Char('-');
        // `negative` is set before the check. A garbage character therefore leaves it false and
        // returns false.
        return negative || c == QLatin1Char('0') || c == QLatin1Char(' ');
    }

    // Reads one 36-character article slot. Relative to `start`, the fields are: number at 0 (6
    // characters), weight at 6 (6), sign at 12, amount at 13 (9), unit price at 22 (7), type at 29
    // (1), VAT at 30 (4) and discount at 34 (2). The slots at 45 and 83 therefore end at 80 and
    // 118, before the time at 121.
    bool ParseArticle(const QString& line, int start, LyArticle& a)
    {
        qint64 type = 0;
        qint64 discount = 0;
        // All seven numbers must parse. `&&` stops at the first failure, which leaves the fields
        // after it at their earlier values.
        const bool ok = Number(line, start, 6, a.number) && Number(line, start + 6, 6, a.weight)
            && Number(line, start + 13, 9, a.amount) && Number(line, start + 22, 7, a.unitPrice)
            && Number(line, start + 29, 1, type) && Number(line, start + 30, 4, a.vat)
            && Number(line, start + 34, 2, discount);
        // The sign of an absent article is never read.
        const bool sign = Sign(line, start + 12, a.negative) || a.number == 0;
        // `type` and `discount` are copied even when parsing failed; the caller throws the article
        // away in that case anyway.
        a.type = int(type);
        a.discount = int(discount);
        // A line fails on a bad number, or on a garbage sign in a slot whose article number is not
        // 0.
        return ok && sign;
    }

    /// `digits` decimal digits of `value` into `out`, zero-filled.
    char* Digits(char* out, int value, int digits)
    {
        // Fills from the right and keeps only the lowest `digits` digits: value 7 with 2 digits
        // gives "07", and 2024 with 2 digits gives "24". Returns the position just after the
        // written digits, so calls can be chained.
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = char('0' + value % 10);
            value /= 10;
        }
        return out + digits;
    }

    /// A date's parts, taken apart once per row rather than once per column.
    struct DateParts
    {
        int year = 0;
        int month = 0;
        int day = 0;
        // `getDate` fills all three parts in one call. Year, month and day are used both for the
        // date text and for the `Jahr`, `Monat` and `Tag` columns.
        explicit DateParts(const QDate& date) { date.getDate(&year, &month, &day); }
    };

    /// "yyyy-MM-dd", as the engine stores a date.
    QByteArrayView DateText(const DateParts& date, char (&buffer)[10])
    {
        // Exactly 10 bytes and no terminating null. The returned view points into the caller's
        // buffer, so the buffer must live until the writer has taken the value; both setters hand
        // it over at once.
        char* p = Digits(buffer, date.year, 4);
        *p++ = '-';
        p = Digits(p, date.month, 2);
        *p++ = '-';
        Digits(p, date.day, 2);
        return QByteArrayView(buffer, 10);
    }

    /// "HH:mm:ss".
    QByteArrayView TimeText(const QTime& time, char (&buffer)[8])
    {
        // Times from `ParseLY` carry no seconds, so the text always ends in ":00" for them.
        char* p = Digits(buffer, time.hour(), 2);
        *p++ = ':';
        p = Digits(p, time.minute(), 2);
        *p++ = ':';
        Digits(p, time.second(), 2);
        return QByteArrayView(buffer, 8);
    }

    // There are 22 columns, and the parameter order of `SetTicketValues` must follow this list
    // from the fourth name on. `UpdateStatement` sets the 19 columns after the first three as
    // parameters 0 to 18, then binds `ScaleNo` at 19 and `TicketNo` at 20 in its where clause,
    // which is `size() - 3` and `size() - 2`.
    const QStringList kTicketColumns { "ScaleNo", "TicketNo", "ID", "[Date]", "[Time]", "ClientNo",
        "ClientName", "[Group]", "Seller", "[Key]", "SellerName", "Total", "Discount", "ZA1", "TZA1", "ZA2",
        "TZA2", "Jahr", "Monat", "Tag", "Woche", "Stunde" };
    // There are 22 columns, bound by `SetItemValues` as parameters 0 to 21 in this exact order;
    // moving a name here without moving its setter shifts every value after it.
    const QStringList kItemColumns { "TicketNo", "Pos", "ID", "[Date]", "[Time]", "Seller", "[Key]", "ArtNo",
        "ArtName1", "ArtName2", "ArtType", "Weight", "Amount", "UnitPrice", "VAT", "Discount", "Jahr",
        "Monat", "Tag", "Woche", "LineSeq", "ScaleNo" };

    /// The `TICKET` columns after `ScaleNo`, `TicketNo` and `ID`, from parameter `first` on.
    void SetTicketValues(datastore::RowWriter& w, int first, const TicketWrite& t, const LyLine& l)
    {
        // `first` is 3 for the insert, after `ScaleNo`, `TicketNo` and `ID`, and 0 for the update,
        // which does not touch those three.
        const DateParts day(l.date);
        char date[10];
        char time[8];
        int p = first;
        w.setUtf8(p++, DateText(day, date));
        w.setUtf8(p++, TimeText(l.time, time));
        w.setInteger(p++, l.client);
        // `ClientName` is always written as empty text.
        w.setUtf8(p++, QByteArrayView(""));
        w.setInteger(p++, l.group);
        w.setInteger(p++, l.seller);
        // The key column takes the single character the line carries at its seventh position.
        w.setText(p++, QStringView(&l.key, 1));
        w.setText(p++, t.sellerName);
        // A header writes the receipt total with its sign. `l.discount` goes in unscaled.
        w.setReal(p++, l.signedTotal());
        w.setReal(p++, l.discount);
        // The payment columns come from the `TicketWrite`. A header sets one payment of kind 1 for
        // the full total, and a later "LQ" line overwrites it.
        w.setInteger(p++, t.za1);
        w.setReal(p++, t.tza1);
        w.setInteger(p++, t.za2);
        w.setReal(p++, t.tza2);
        w.setInteger(p++, day.year);
        w.setInteger(p++, day.month);
        w.setInteger(p++, day.day);
        w.setInteger(p++, datastore::WeekNumber(l.date));
        // The hour is the last parameter, so `p` is not advanced after it.
        w.setInteger(p, l.time.hour());
    }

    // Binds every column of `kItemColumns` in order, starting from parameter 0.
    void SetItemValues(datastore::RowWriter& w, const ItemWrite& e, const LyLine& l)
    {
        const DateParts day(l.date);
        // `e.article` is 0 or 1, the slot of the "LY" line this item came from.
        const LyArticle& a = l.articles[e.article];
        char date[10];
        char time[8];
        int p = 0;
        // Ticket numbers such as yyMMdd followed by six receipt digits are too large for 32 bits,
        // so they are bound as reals, like the `ID`.
        w.setReal(p++, double(e.ticketNo));
        w.setInteger(p++, e.pos);
        w.setReal(p++, double(e.id));
        w.setUtf8(p++, DateText(day, date));
        w.setUtf8(p++, TimeText(l.time, time));
        w.setInteger(p++, l.seller);
        w.setText(p++, QStringView(&l.key, 1));
        w.setInteger(p++, a.number);
        w.setText(p++, e.name1);
        w.setText(p++, e.name2);
        w.setInteger(p++, a.type);
        // The stored weight depends on the article type (see `storedWeight`). The amount gets the
        // article's sign.
        w.setReal(p++, a.storedWeight());
        w.setReal(p++, a.signedAmount());
        // The unit price is in hundredths, so 1299 is stored as 12.99. VAT is also divided by 100,
        // so 700 becomes 7.
        w.setReal(p++, a.unitPrice / 100.0);
        w.setReal(p++, a.vat / 100.0);
        w.setReal(p++, a.discount);
        w.setInteger(p++, day.year);
        w.setInteger(p++, day.month);
        w.setInteger(p++, day.day);
        w.setInteger(p++, datastore::WeekNumber(l.date));
        w.setInteger(p++, e.sequence);
        w.setInteger(p, e.scale);
    }

    /// "insert into T (a, b) values (?, ?)".
    QString InsertStatement(const QString& table, const QStringList& columns)
    {
        // With `kTicketColumns`, this gives "insert into TICKET (ScaleNo,TicketNo,…) values
        // (?,?,…)" with 22 placeholders. The names are joined without spaces.
        return QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(','))
            + QStringLiteral(") values (")
            + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    }

    /// "update T set a=?, b=? where <key>": the assignments of all but the key columns.
    QString UpdateStatement(
        const QString& table, const QStringList& columns, int keyColumns, const QString& where)
    {
        // The first `keyColumns` names are left out. With 3, an update never changes `ScaleNo`,
        // `TicketNo` or the `ID` of a booked ticket.
        QStringList sets;
        for (int i = keyColumns; i < columns.size(); ++i) {
            sets << columns[i] + QStringLiteral("=?");
        }
        return QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(QLatin1Char(','))
            + QStringLiteral(" where ") + where;
    }

} // namespace

// Type 0 divides by 1000, so 1250 is stored as 1.25. Type 7 is stored negated, so 3 becomes -3.
// Every other type is stored as it is.
double LyArticle::storedWeight() const
{
    if (type == 0) {
        return weight / 1000.0;
    }
    if (type == 7) {
        return double(-weight);
    }
    return double(weight);
}

double LyLine::ticketNo() const
{
    // Builds yyMMdd from the date and puts the receipt number behind it in six digits: receipt 123
    // gives yyMMdd000123. The receipt field is six characters wide, so it never runs into the date
    // part.
    const qint64 day = (date.year() % 100) * 10000 + date.month() * 100 + date.day();
    // The value stays below 2^53, so the double holds it exactly and the `qint64` casts elsewhere
    // get it back unchanged.
    return double(day * 1000000 + receipt);
}

QString LineCode(const QString& line)
{
    // The record code is characters 3 and 4 (index 2, length 2). A line with fewer characters
    // gives a shorter string.
    return line.mid(2, 2);
}

namespace {

    bool HasCode(const QString& line, QLatin1StringView code)
    {
        // Compares a view without allocating. A line too short for the code gives a shorter view,
        // which never matches.
        return QStringView(line).mid(2, 2) == code;
    }

} // namespace

std::optional<LyLine> ParseLY(const QString& line)
{
    // `Number` and `Sign` read up to character 130, so shorter lines are rejected before any field
    // is read.
    if (line.size() < 130 || !HasCode(line, QLatin1StringView("LY"))) {
        return std::nullopt;
    }
    LyLine l;
    qint64 group = 0;
    qint64 sequence = 0;
    qint64 discount = 0;
    qint64 hh = 0;
    qint64 mi = 0;
    qint64 dd = 0;
    qint64 mm = 0;
    qint64 yy = 0;
    // The layout is: receipt at 8 (6 characters), client at 14 (5), group at 19 (2), sequence at
    // 21 (2), sign at 23, total at 24 (9), seller at 33 (5), discount at 38 (2), articles at 45
    // and 83, then hour, minute, day, month and year, two characters each, from 121 to 130.
    if (!Number(line, 8, 6, l.receipt) || !Number(line, 14, 5, l.client) || !Number(line, 19, 2, group)
        || !Number(line, 21, 2, sequence) || !Number(line, 24, 9, l.total) || !Number(line, 33, 5, l.seller)
        || !Number(line, 38, 2, discount) || !ParseArticle(line, 45, l.articles[0])
        || !ParseArticle(line, 83, l.articles[1]) || !Number(line, 121, 2, hh) || !Number(line, 123, 2, mi)
        || !Number(line, 125, 2, dd) || !Number(line, 127, 2, mm) || !Number(line, 129, 2, yy)) {
        return std::nullopt;
    }
    // The receipt key is the seventh character; a control character makes the whole line unusable.
    l.key = line.at(6);
    if (!l.key.isPrint()) {
        return std::nullopt;
    }
    l.group = int(group);
    l.sequence = int(sequence);
    if (!Sign(line, 23, l.negative)) {
        return std::nullopt;
    }
    l.discount = int(discount);
    // The two-digit year is read as 2000 + yy. An impossible date, such as day 31 in month 2,
    // gives an invalid `QDate` and the line is rejected below.
    l.date = QDate(int(2000 + yy), int(mm), int(dd));
    l.time = QTime(int(hh), int(mi));
    if (!l.date.isValid() || !l.time.isValid()) {
        return std::nullopt;
    }
    return l;
}

std::optional<LqLine> ParseLQ(const QString& line)
{
    // A payment line needs 58 characters. Payment 1 has its kind at 37, sign at 38 and amount at
    // 39 to 47; payment 2 has its kind at 48, sign at 49 and amount at 50 to 58.
    if (line.size() < 58 || !HasCode(line, QLatin1StringView("LQ"))) {
        return std::nullopt;
    }
    LqLine q;
    qint64 kind1 = 0;
    qint64 kind2 = 0;
    if (!Number(line, 37, 1, kind1) || !Number(line, 39, 9, q.payment1) || !Number(line, 48, 1, kind2)
        || !Number(line, 50, 9, q.payment2)) {
        return std::nullopt;
    }
    q.kind1 = int(kind1);
    q.kind2 = int(kind2);
    // A bad sign matters only for a payment whose kind is not 0, so an unused slot may hold
    // anything in its sign position.
    if ((!Sign(line, 38, q.negative1) && q.kind1 != 0) || (!Sign(line, 49, q.negative2) && q.kind2 != 0)) {
        return std::nullopt;
    }
    return q;
}

// Keeps a reference to the application state, which must outlive this object; every path and
// database is taken from it on each call.
SalesIntake::SalesIntake(shell::AppState& state)
    : m_state(state)
{
}

QString SalesIntake::rxPath() const
{
    return QDir(m_state.programPath).filePath(QStringLiteral("rx.txt"));
}

// Opening with `Truncate` empties "rx.txt", and the file is closed when `file` leaves scope. The
// result says only whether the open succeeded.
bool SalesIntake::ClearRX()
{
    QFile file(rxPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

ReadReport SalesIntake::ReadData(const QString& What, int scaleNo)
{
    // Only the "Z01" request carries sales lines; any other request returns at once without
    // reading "rx.txt".
    if (What != QLatin1String("Z01")) {
        return { true, 0, 0, {}, {} };
    }
    QFile file(rxPath());
    // If the file cannot be opened, the report carries the error, nothing is stored and no backup
    // folder is made.
    if (!file.open(QIODevice::ReadOnly)) {
        ReadReport report;
        report.error = file.errorString();
        return report;
    }
    QList<QByteArray> lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // Takes every trailing CR and LF off, so "…LY…\r\n" becomes the bare line. Empty lines are
        // kept here and dropped by `storeLines`.
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        lines.append(line);
    }
    return ReadData(What, lines, scaleNo);
}

// Returns the smallest `F1` in `WAG` whose `F4` equals the address. Without a data database, with
// an empty address, or on a database error, the result is 0.
int SalesIntake::ScaleAt(const QString& address)
{
    datastore::Database* data = m_state.dbs.data.get();
    if (!data || address.isEmpty()) {
        return 0;
    }
    try {
        return data->scalar(QStringLiteral("select min(F1) from WAG where F4=?"), { address }).toInt();
    } catch (const datastore::DbException&) {
        return 0;
    }
}

ReadReport SalesIntake::ReadData(const QString& What, const QList<QByteArray>& lines, int scaleNo)
{
    if (What != QLatin1String("Z01")) {
        return { true, 0, 0, {}, {} };
    }
    ReadReport report = storeLines(lines, scaleNo);
    // `storeLines` runs at most `m_storeAttempts` times, with a pause of `m_storeWaitMs` before
    // each new attempt. With 3 attempts that means at most two waits, and with 1 or less there is
    // no retry.
    for (int attempt = 1; !report.ok && attempt < m_storeAttempts; ++attempt) {
        shell::WaitMilliseconds(m_storeWaitMs);
        report = storeLines(lines, scaleNo);
    }
    if (!report.ok) {
        // Keep what arrived: the next request empties "rx.txt", the scale has
        // deleted its lines. The folder waits for the next processing to book it.
        report.backupFolder = keep(QStringLiteral("-Backup"), lines);
        // A folder is marked "waiting" with the scale number only when the lines were written; an
        // empty path means the lines were not kept.
        if (!report.backupFolder.isEmpty()) {
            MarkKept(report.backupFolder, KeptWaiting, scaleNo);
        }
    }
    return report;
}

ReadReport SalesIntake::storeLines(const QList<QByteArray>& lines, int scaleNo)
{
    ReadReport report;
    // If the sales database cannot be opened, the report's error holds that database's path and
    // nothing is stored.
    if (!shell::OpenDB3(m_state) || !m_state.dbs.sales.get()) {
        report.error = m_state.dbs.sales.path;
        return report;
    }
    // One byte is one character of the scale's code page: the lines are picked by
    // their bytes and turned into text one at a time, never all at once.
    QList<qsizetype> rows;
    // A line is stored when bytes 3 and 4 are "LY" or "LQ" and it has at most 250 bytes. Any other
    // non-empty line counts as ignored, and empty lines count nowhere.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // Lines shorter than four bytes get an empty code, so they never match.
        const QByteArrayView code = line.size() >= 4 ? QByteArrayView(line).sliced(2, 2) : QByteArrayView();
        if ((code == "LY" || code == "LQ") && line.size() <= 250) {
            rows.append(i);
        } else if (!line.isEmpty()) {
            ++report.ignored;
        }
    }
    datastore::Database& db = *m_state.dbs.sales.get();
    try {
        // The commit comes only after every row is queued and flushed, so an exception at any step
        // skips it and the report stays not ok.
        datastore::Transaction transaction(db);
        const auto insert = db.prepareWriter(QStringLiteral("insert into TRANS (T1, ScaleNo) values (?, ?)"));
        for (const qsizetype row : std::as_const(rows)) {
            // Each line is converted from the code page separately. The stored text is what
            // `MergeSales` later parses by character position.
            insert->setText(0, platform::fromAnsi(lines[row]));
            insert->setInteger(1, scaleNo);
            insert->queue();
        }
        // Flushing before the commit makes a failed insert throw inside the `try`, with the
        // transaction still open.
        insert->flush();
        // An optional hook that runs between the flush and the commit; a `DbException` thrown from
        // it fails the whole store.
        if (m_storeFault) {
            m_storeFault();
        }
        transaction.commit();
    } catch (const datastore::DbException& e) {
        report.error = e.description();
        return report;
    }
    // `stored` counts the lines written, which is every "LY" and "LQ" line selected above.
    report.ok = true;
    report.stored = int(rows.size());
    return report;
}

QString FirstRecord(const QString& line)
{
    // Keeps the first 130 characters, the full "LY" record. Booked lines and incoming lines are
    // compared by this text, so anything after character 130 plays no part in finding repeats.
    return line.left(130);
}

SalesMerge MergeSales(
    const QList<SalesLine>& lines, const BookedReceipts& booked, const SalesNames& names, LineFollow* follow)
{
    // Works on copies of the booked positions and lines, so lines of this batch count as booked
    // for the lines after them.
    SalesMerge merge;
    QHash<ReceiptKey, qsizetype> ticketIndex; // receipt -> merge.tickets
    QHash<ReceiptKey, int> lastPosition = booked.lastPosition;
    QHash<LineKey, QSet<QString>> bookedLines = booked.lines;
    QSet<ReceiptKey> keptReceipts;
    QHash<qint64, QString> sellerNames;
    QHash<qint64, QPair<QString, QString>> articleNames;
    LineFollow local;
    // `ProcessTrans` passes one `LineFollow` for the whole run, so a receipt whose lines are split
    // between two batches keeps its lap count.
    LineFollow& at = follow ? *follow : local;
    // `current` is the receipt of the last "LY" line seen in this call. Payment lines are attached
    // to it.
    ReceiptKey current { 0, 0 };
    bool currentKept = false;
    merge.lines.reserve(size_t(lines.size()));
    merge.items.reserve(lines.size() * 2);
    merge.done.reserve(lines.size());

    // Finds or adds the receipt's `TicketWrite`. The reference stays good only until the next
    // ticket is added, and each caller finishes with it before asking again.
    auto ticket = [&](const ReceiptKey& key, bool exists) -> TicketWrite& {
        const auto it = ticketIndex.constFind(key);
        if (it != ticketIndex.cend()) {
            return merge.tickets[*it];
        }
        ticketIndex.insert(key, merge.tickets.size());
        TicketWrite t;
        t.scale = key.first;
        t.ticketNo = key.second;
        t.exists = exists;
        merge.tickets.append(t);
        return merge.tickets.last();
    };
    // Collects the row for later and lists each kept receipt once, in order of first appearance.
    auto keep = [&](const SalesLine& row, const ReceiptKey& key) {
        merge.kept.append(row.id);
        if (!keptReceipts.contains(key)) {
            keptReceipts.insert(key);
            merge.keptReceipts.append(key);
        }
    };

    for (const SalesLine& row : lines) {
        if (row.text.isEmpty()) {
            merge.rejected.append(row.id);
        } else if (HasCode(row.text, QLatin1StringView("LY"))) {
            const std::optional<LyLine> parsed = ParseLY(row.text);
            if (!parsed) {
                ++merge.malformed;
                merge.rejected.append(row.id);
                continue;
            }
            const LyLine& l = *parsed;
            // A receipt is identified by its scale and its `ticketNo`, so two scales may use the
            // same receipt number.
            const ReceiptKey key { row.scale, qint64(l.ticketNo()) };
            // A long receipt's two sequence digits start again after 99: count on.
            if (key != at.receipt) {
                at.lap = 0;
                currentKept = false;
            } else if (at.sequence == 99 && l.sequence <= 1) {
                ++at.lap;
            }
            at.receipt = key;
            at.sequence = l.sequence;
            // The place number counts on past 99: lap 1 with sequence 5 gives 105, and lap 2 with
            // sequence 5 gives 205.
            const LineKey place { key, at.lap * 100 + l.sequence };
            current = key;
            qsizetype lineIndex = -1; // stored once a row needs it
            // Once a receipt is kept, each of its later lines is kept as well, without being
            // parsed further.
            if (currentKept) {
                keep(row, key);
                continue;
            }
            const QString text = FirstRecord(row.text);
            // `operator[]` creates an empty set for a new place, and the insert below fills it.
            QSet<QString>& atPlace = bookedLines[place];
            // A line counts as repeated when the same first record is already at its place. An
            // empty entry, which can come from `ReadBooked`, matches any text. Repeated lines are
            // marked done without writing anything.
            if (atPlace.contains(text) || atPlace.contains(QString())) {
                merge.done.append(row.id);
                ++merge.repeated;
                continue;
            }
            const bool header = place.sequence == 0;
            // A header whose place already holds a different text means a second receipt under a
            // booked number; it has no place of its own, so the whole receipt is kept.
            if (header && !atPlace.isEmpty()) {
                // Another receipt under a booked number: it has no place of its own.
                currentKept = true;
                keep(row, key);
                continue;
            }
            // The text is recorded at its place, so a copy later in the same batch counts as
            // repeated.
            atPlace.insert(text);
            merge.done.append(row.id);
            // The parsed line goes into `merge.lines` only once, when the ticket or an item first
            // needs it; the ticket and both items share that index.
            const auto stored = [&] {
                if (lineIndex < 0) {
                    lineIndex = qsizetype(merge.lines.size());
                    merge.lines.push_back(l);
                }
                return lineIndex;
            };
            if (header) {
                TicketWrite& t = ticket(key, booked.tickets.contains(key));
                // The `ID` comes from the first header line of the receipt; a later header with
                // other text at the same place never reaches here.
                if (!t.header) {
                    t.id = row.id;
                }
                if (!sellerNames.contains(l.seller)) {
                    sellerNames.insert(l.seller, names.seller ? names.seller(l.seller) : QString());
                }
                t.header = true;
                t.line = stored();
                t.sellerName = sellerNames.value(l.seller);
                // A header sets one payment of kind 1 for the signed total and clears the second
                // one. A following "LQ" line replaces these values.
                t.za1 = 1;
                t.tza1 = l.signedTotal();
                t.za2 = 0;
                t.tza2 = 0;
            }
            for (int a = 0; a < 2; ++a) {
                const LyArticle& article = l.articles[a];
                // An article number of 0 marks an empty slot, which gives no item.
                if (article.number == 0) {
                    continue;
                }
                if (!articleNames.contains(article.number)) {
                    articleNames.insert(article.number,
                        names.article ? names.article(article.number) : QPair<QString, QString>());
                }
                ItemWrite item;
                item.scale = key.first;
                item.ticketNo = key.second;
                item.sequence = place.sequence;
                // Positions continue after the highest booked `Pos` of the receipt: if the highest
                // is 4, the two articles of a line get 5 and 6.
                item.pos = ++lastPosition[key];
                item.id = row.id;
                item.line = stored();
                item.article = a;
                item.name1 = articleNames.value(article.number).first;
                item.name2 = articleNames.value(article.number).second;
                merge.items.append(item);
            }
        } else if (HasCode(row.text, QLatin1StringView("LQ"))) {
            const std::optional<LqLine> parsed = ParseLQ(row.text);
            if (!parsed) {
                ++merge.malformed;
                merge.rejected.append(row.id);
                continue;
            }
            // A payment line of a kept receipt is kept with it.
            if (currentKept) {
                keep(row, current);
                continue;
            }
            const bool known = ticketIndex.contains(current) || booked.tickets.contains(current);
            // A payment needs a receipt: one from this merge or one already booked. A payment
            // before any "LY" line in this call has `current` at {0, 0} and is orphaned, which is
            // why `ReadBatch` never splits a receipt from its payments.
            if (current.second == 0 || !known) {
                ++merge.orphaned;
                merge.rejected.append(row.id);
                continue;
            }
            // For a receipt booked earlier and not in this merge, this adds a ticket without a
            // header, and `WriteMerge` then updates only its payment columns.
            TicketWrite& t = ticket(current, true);
            const LqLine& q = *parsed;
            if (q.kind1 != 0) {
                t.za1 = q.kind1;
                // Payments are in hundredths: 1550 with a minus sign is stored as -15.50.
                t.tza1 = (q.negative1 ? -q.payment1 : q.payment1) / 100.0;
            }
            if (q.kind2 != 0) {
                t.za2 = q.kind2;
                t.tza2 = (q.negative2 ? -q.payment2 : q.payment2) / 100.0;
            }
            merge.done.append(row.id);
        } else {
            // Any other record code is rejected and marked so.
            ++merge.other;
            merge.rejected.append(row.id);
        }
    }
    return merge;
}

namespace {

    /// The next batch of unprocessed lines after `afterId`: about `size` lines,
    /// extended up to the next "LY" line so that payments stay with their receipt.
    QList<SalesLine> ReadBatch(datastore::Database& db, qint64 afterId, int size)
    {
        QList<SalesLine> lines;
        lines.reserve(size);
        // Ordered by the key itself, so that the engine walks it rather than sorting
        // every remaining line for each batch.
        auto open = [&](int count) {
            // `afterId` is a copy, updated here as rows are read, so each cursor starts after the
            // last row read.
            return db.openCursor(
                QStringLiteral("select top %1 ID, T1, ScaleNo from TRANS where Done=0 and ID>? order by ID")
                    .arg(count),
                { afterId });
        };
        {
            auto cursor = open(size);
            while (cursor->next()) {
                lines.append(
                    { cursor->integer(0), QString::fromUtf8(cursor->text(1)), int(cursor->integer(2)) });
                afterId = lines.last().id;
            }
        }
        // A short batch means the table has no more unprocessed lines, so there is nothing to
        // extend.
        if (lines.size() < size) {
            return lines;
        }
        // Lines after the batch up to the next "LY" line belong to its last receipt.
        for (;;) {
            // Reads on in steps of 64 rows until an "LY" line or the end of the table. The "LY"
            // line itself is not taken, so the next batch begins with it.
            auto cursor = open(64);
            bool any = false;
            while (cursor->next()) {
                any = true;
                SalesLine line { cursor->integer(0), QString::fromUtf8(cursor->text(1)),
                    int(cursor->integer(2)) };
                if (HasCode(line.text, QLatin1StringView("LY"))) {
                    return lines;
                }
                afterId = line.id;
                lines.append(std::move(line));
            }
            if (!any) {
                return lines;
            }
        }
    }

    /// What the database holds of the receipts the lines name. The text of a booked
    /// line is read (from `TRANS`, by the row's `ID`) only for the receipts the lines
    /// come back to: new receipts need none.
    BookedReceipts ReadBooked(datastore::Database& db, const QList<SalesLine>& lines)
    {
        // Limits the lookups to the range between the lowest and highest incoming ticket number.
        // The lookups read `TICKET` and `ITEMS` rows for every scale in that range.
        BookedReceipts booked;
        QSet<ReceiptKey> incoming;
        double low = 0;
        // `high < low` marks an empty range; the first ticket number sets both ends.
        double high = -1;
        for (const SalesLine& line : lines) {
            // The receipt number alone bounds the query; the full parse comes later.
            if (!HasCode(line.text, QLatin1StringView("LY")) || line.text.size() < 130) {
                continue;
            }
            const std::optional<LyLine> l = ParseLY(line.text);
            if (l) {
                const double t = l->ticketNo();
                low = high < low ? t : qMin(low, t);
                high = qMax(high, t);
                incoming.insert({ line.scale, qint64(t) });
            }
        }
        // Without any readable "LY" line, nothing booked is needed: any payment lines are judged
        // against an empty set.
        if (high < low) {
            return booked;
        }
        struct Place
        {
            ReceiptKey receipt;
            int sequence;
            qint64 id;
        };
        QList<Place> places; // booked lines of receipts the batch comes back to
        auto t = db.openCursor(
            QStringLiteral("select ScaleNo, TicketNo, ID from TICKET where TicketNo>=? and TicketNo<=?"),
            { low, high });
        while (t->next()) {
            const ReceiptKey key { int(t->integer(0)), t->integer(1) };
            // Every ticket in the range counts as booked, but only the receipts this batch names
            // collect places whose text is read.
            booked.tickets.insert(key);
            if (incoming.contains(key) && !t->isNull(2)) {
                places.append({ key, 0, t->integer(2) });
            }
        }
        auto it = db.openCursor(QStringLiteral("select ScaleNo, TicketNo, Pos, LineSeq, ID from ITEMS where "
                                               "TicketNo>=? and TicketNo<=?"),
            { low, high });
        while (it->next()) {
            const ReceiptKey key { int(it->integer(0)), it->integer(1) };
            // `operator[]` starts at 0, so the result is the highest `Pos` booked for each
            // receipt.
            int& last = booked.lastPosition[key];
            last = qMax(last, int(it->integer(2)));
            if (!it->isNull(3) && incoming.contains(key)) {
                // A booked item keeps its `LineSeq` as its place. A missing `ID` gives 0, which
                // finds no text below.
                places.append({ key, int(it->integer(3)), it->isNull(4) ? 0 : it->integer(4) });
            }
        }
        if (places.isEmpty()) {
            return booked;
        }
        QHash<qint64, QString> texts;
        QList<qint64> ids;
        for (const Place& p : std::as_const(places)) {
            ids.append(p.id);
        }
        constexpr qsizetype kChunk = 500;
        // Reads the texts in groups of 500 IDs. Each group's list is built from integers, so each
        // query holds only numbers.
        for (qsizetype i = 0; i < ids.size(); i += kChunk) {
            QStringList numbers;
            for (const qint64 id : ids.mid(i, kChunk)) {
                numbers << QString::number(id);
            }
            auto rows = db.openCursor(QStringLiteral("select ID, T1 from TRANS where ID in (")
                + numbers.join(QLatin1Char(',')) + QLatin1Char(')'));
            while (rows->next()) {
                // Cut to the first record, like the incoming lines in `MergeSales`, so the two
                // compare equal.
                texts.insert(rows->integer(0), FirstRecord(QString::fromUtf8(rows->text(1))));
            }
        }
        for (const Place& p : std::as_const(places)) {
            // A header whose line is gone leaves the receipt open to a new header, as
            // it always was; a receipt line whose line is gone is taken as booked.
            const auto text = texts.constFind(p.id);
            if (text != texts.cend()) {
                booked.book(p.receipt, p.sequence, *text);
            } else if (p.sequence != 0) {
                booked.book(p.receipt, p.sequence);
            }
        }
        return booked;
    }

    /// Marks the given `TRANS` lines.
    void MarkLines(datastore::Database& db, const QList<qint64>& ids, int done)
    {
        // Works in groups of 500 IDs. An empty list executes nothing.
        constexpr qsizetype kBatch = 500;
        for (qsizetype i = 0; i < ids.size(); i += kBatch) {
            QStringList numbers;
            for (const qint64 id : ids.mid(i, kBatch)) {
                numbers << QString::number(id);
            }
            db.execute(QStringLiteral("update TRANS set Done=%1 where ID in (").arg(done)
                + numbers.join(QLatin1Char(',')) + QLatin1Char(')'));
        }
    }

    /// Writes the rows of a merge and marks its lines; inside the caller's transaction.
    void WriteMerge(datastore::Database& db, const QList<SalesLine>& lines, const SalesMerge& merge,
        ProcessReport& report)
    {
        const auto insertTicket = db.prepareWriter(InsertStatement(QStringLiteral("TICKET"), kTicketColumns));
        const auto updateTicket = db.prepareWriter(UpdateStatement(
            QStringLiteral("TICKET"), kTicketColumns, 3, QStringLiteral("ScaleNo=? and TicketNo=?")));
        const auto updatePayments = db.prepareWriter(
            QStringLiteral("update TICKET set ZA1=?, TZA1=?, ZA2=?, TZA2=? where ScaleNo=? and TicketNo=?"));
        // A header for a new receipt inserts the ticket, and a header for a booked one rewrites
        // all columns except the keys. A ticket without a header updates only its payments and is
        // not counted.
        for (const TicketWrite& t : merge.tickets) {
            if (t.header && !t.exists) {
                insertTicket->setInteger(0, t.scale);
                insertTicket->setReal(1, double(t.ticketNo));
                insertTicket->setReal(2, double(t.id));
                SetTicketValues(*insertTicket, 3, t, merge.lineOf(t));
                insertTicket->queue();
            } else if (t.header) {
                SetTicketValues(*updateTicket, 0, t, merge.lineOf(t));
                // Binds the where clause after the 19 set parameters: `ScaleNo` at 19 and
                // `TicketNo` at 20.
                updateTicket->setInteger(kTicketColumns.size() - 3, t.scale);
                updateTicket->setReal(kTicketColumns.size() - 2, double(t.ticketNo));
                updateTicket->queue();
            } else {
                updatePayments->setInteger(0, t.za1);
                updatePayments->setReal(1, t.tza1);
                updatePayments->setInteger(2, t.za2);
                updatePayments->setReal(3, t.tza2);
                updatePayments->setInteger(4, t.scale);
                updatePayments->setReal(5, double(t.ticketNo));
                updatePayments->queue();
                continue;
            }
            ++report.tickets;
        }
        // A server holds queued rows until a run is full; an error must surface here,
        // inside the batch's transaction, not at the commit.
        insertTicket->flush();
        updateTicket->flush();
        updatePayments->flush();
        // Items are written after tickets, so each item's receipt is already in `TICKET` within
        // the same transaction.
        const auto insertItem = db.prepareWriter(InsertStatement(QStringLiteral("ITEMS"), kItemColumns));
        for (const ItemWrite& item : merge.items) {
            SetItemValues(*insertItem, item, merge.lineOf(item));
            insertItem->queue();
            ++report.items;
        }
        insertItem->flush();
        // Every line of the batch is unprocessed and in the range: one pass marks them
        // done, then the rejected ones get their mark.
        if (!lines.isEmpty()) {
            // `ReadBatch` returns every unprocessed line in order, with no gaps, so the range from
            // the first to the last `ID` covers exactly this batch.
            db.execute(QStringLiteral("update TRANS set Done=1 where Done=0 and ID>=? and ID<=?"),
                { lines.first().id, lines.last().id });
        }
        // The rejected and kept lines are then marked again with their own values; since these are
        // not 0, `ReadBatch` will not pick them up again.
        MarkLines(db, merge.rejected, TransRejected);
        MarkLines(db, merge.kept, TransKept);
    }

} // namespace

ProcessReport SalesIntake::ProcessTrans()
{
    ProcessReport report;
    if (!shell::OpenDB3(m_state) || !m_state.dbs.sales.get()) {
        report.error = m_state.dbs.sales.path;
        return report;
    }
    // Kept folders are stored into `TRANS` first, so their lines are processed in this same run.
    BookKept();
    datastore::Database& db = *m_state.dbs.sales.get();

    // Names are looked up once per run; the master data do not change meanwhile.
    QHash<qint64, QString> sellers;
    QHash<qint64, QPair<QString, QString>> articles;
    SalesNames names;
    names.seller = [&](qint64 code) {
        auto it = sellers.constFind(code);
        // On a miss the name is looked up and stored; `insert` returns an iterator to the new
        // entry, which is read at once.
        return it != sellers.cend() ? *it : *sellers.insert(code, GetOPName(code));
    };
    names.article = [&](qint64 number) {
        auto it = articles.constFind(number);
        return it != articles.cend() ? *it : *articles.insert(number, ArticleNames(number));
    };

    // A batch's receipt lines touch three indexes; with room for their pages the
    // engine writes each page once at the commit instead of spilling it midway.
    struct BulkCache
    {
        datastore::Database& db;
        explicit BulkCache(datastore::Database& d)
            : db(d)
        {
            db.setBulkCache(64);
        }
        ~BulkCache()
        {
            try {
                // A destructor must not throw, so a failure to reset is swallowed.
                db.setBulkCache(0);
            } catch (const datastore::DbException&) {
                // the connection is gone; so is its cache
            }
        }
    };
    // If setting the cache fails, `cache` stays empty and no reset is attempted; the run goes on
    // without it.
    std::optional<BulkCache> cache;
    try {
        cache.emplace(db);
    } catch (const datastore::DbException&) {
        // a hint only
    }

    qint64 afterId = 0;
    LineFollow follow;
    for (;;) {
        try {
            // Reading inside the immediate transaction: another workstation's run
            // waits here and then sees these lines done and these receipts booked.
            datastore::Transaction transaction(db);
            const QList<SalesLine> lines = ReadBatch(db, afterId, m_batchSize);
            if (lines.isEmpty()) {
                break;
            }
            // `ReadBooked` runs inside the same transaction, so it sees the receipts that earlier
            // batches committed.
            const SalesMerge merge = MergeSales(lines, ReadBooked(db, lines), names, &follow);
            ProcessReport batch;
            WriteMerge(db, lines, merge, batch);
            transaction.commit();
            // `afterId` advances only after the commit; a failing batch leaves it unchanged and
            // ends the run.
            afterId = lines.last().id;
            report.tickets += batch.tickets;
            report.items += batch.items;
            // `processed` counts the done lines, repeated ones included, and `repeated` reports
            // them separately.
            report.processed += int(merge.done.size());
            report.repeated += merge.repeated;
            report.malformed += merge.malformed;
            report.orphaned += merge.orphaned;
            report.other += merge.other;
            if (m_keepBooked) {
                for (const ItemWrite& item : merge.items) {
                    // A line with two articles gives two items with the same `ID`; they follow
                    // each other, so comparing with the last entry lists the `ID` once.
                    if (report.booked.isEmpty() || report.booked.last() != item.id) {
                        report.booked.append(item.id);
                    }
                }
            }
            report.kept += int(merge.kept.size());
            for (const ReceiptKey& key : merge.keptReceipts) {
                report.keptReceipts
                    << QStringLiteral("%1 (%2)").arg(key.second).arg(shell::GetResText(3800).arg(key.first));
            }
        } catch (const datastore::DbException& e) {
            // Batches committed before the error stay booked, and the report's counts cover them,
            // but `ok` stays false.
            report.error = e.description();
            return report;
        }
    }
    report.ok = true;
    return report;
}

QString SalesIntake::backup(const QString& suffix)
{
    // Backup folders live in "Backup" under the program folder, which is created when missing.
    QDir root(QDir(m_state.programPath).filePath(QStringLiteral("Backup")));
    if (!root.exists() && !QDir().mkpath(root.path())) {
        return {};
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = stamp + suffix;
    // A name that is already taken gets a number: the second folder in the same second becomes
    // "…-Backup-2", then "-3".
    for (int n = 2; root.exists(name); ++n) {
        name = stamp + suffix + QLatin1Char('-') + QString::number(n);
    }
    if (!root.mkdir(name)) {
        return {};
    }
    return root.filePath(name);
}

QString SalesIntake::SaveBackUp()
{
    // The folder's name contains "-Scale", not "-Backup", so `KeptReceptions` never offers it for
    // booking.
    const QString folder = backup(QStringLiteral("-Scale"));
    if (folder.isEmpty() || !QFile::copy(rxPath(), QDir(folder).filePath(QStringLiteral("rx.dat")))) {
        return {};
    }
    // "rx.txt" is emptied only after the copy succeeded.
    ClearRX();
    return folder;
}

QString SalesIntake::BackupRX()
{
    const QString folder = backup(QStringLiteral("-Backup"));
    if (folder.isEmpty() || !QFile::copy(rxPath(), QDir(folder).filePath(QStringLiteral("rx.dat")))) {
        return {};
    }
    // The "X00" mark, written with scale number 0, keeps this folder out of `KeptReceptions`.
    MarkKept(folder, KeptNotSales, 0);
    return folder;
}

QList<KeptReception> SalesIntake::KeptReceptions() const
{
    QList<KeptReception> kept;
    const QDir root(QDir(m_state.programPath).filePath(QStringLiteral("Backup")));
    // Sorting by name is sorting by time stamp, so older receptions are booked first.
    const QStringList folders
        = root.entryList({ QStringLiteral("*-Backup*") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders) {
        const QDir folder(root.filePath(name));
        const bool waiting = folder.exists(KeptWaiting);
        // A folder without any mark is offered as well, and its scale number is worked out below.
        const bool legacy = !waiting && !folder.exists(KeptBooked) && !folder.exists(KeptBooking)
            && !folder.exists(KeptNotSales);
        if (!waiting && !legacy) {
            continue;
        }
        QFile data(folder.filePath(QStringLiteral("rx.dat")));
        if (!data.open(QIODevice::ReadOnly)) {
            continue;
        }
        KeptReception r;
        r.folder = folder.path();
        while (!data.atEnd()) {
            const QByteArray line = data.readLine();
            // Lines are counted by bytes 3 and 4, the same test `storeLines` uses to pick lines.
            const QByteArray code = line.mid(2, 2);
            if (code == "LY" || code == "LQ") {
                ++r.lines;
            }
        }
        if (waiting) {
            QFile marker(folder.filePath(KeptWaiting));
            if (marker.open(QIODevice::ReadOnly)) {
                // The waiting mark holds the scale number that `MarkKept` wrote.
                r.scaleNo = marker.readAll().trimmed().toInt();
            }
        } else if (r.lines == 0) {
            continue; // an answer to "X00" kept when it was cancelled: no sales lines
        } else if (datastore::Database* data = m_state.dbs.data.get()) {
            // For a folder without a mark, `SoleScale` on the data database supplies the scale
            // number.
            r.scaleNo = datastore::SoleScale(*data);
        }
        kept.append(r);
    }
    return kept;
}

KeptReport SalesIntake::BookKept()
{
    KeptReport report;
    for (const KeptReception& r : KeptReceptions()) {
        const QDir folder(r.folder);
        // The claim: one rename (or, for a folder without a mark, one exclusive create).
        const bool claimed = folder.exists(KeptWaiting)
            ? platform::ReplaceFile(folder.filePath(KeptWaiting), folder.filePath(KeptBooking))
            : platform::CreateNewFile(folder.filePath(KeptBooking));
        if (!claimed) {
            continue;
        }
        QFile data(folder.filePath(QStringLiteral("rx.dat")));
        QList<QByteArray> lines;
        if (data.open(QIODevice::ReadOnly)) {
            while (!data.atEnd()) {
                QByteArray line = data.readLine();
                while (line.endsWith('\n') || line.endsWith('\r')) {
                    line.chop(1);
                }
                lines << line;
            }
        }
        // Storing is tried only once here; a failed folder waits for the next call.
        const ReadReport stored = storeLines(lines, r.scaleNo);
        if (!stored.ok) {
            // "waiting" is written again before "booking" is removed, so the folder carries a mark
            // at every moment.
            MarkKept(r.folder, KeptWaiting, r.scaleNo);
            QFile::remove(folder.filePath(KeptBooking));
            ++report.waiting;
            report.error = stored.error;
            continue;
        }
        MarkKept(r.folder, KeptBooked, r.scaleNo);
        QFile::remove(folder.filePath(KeptBooking));
        ++report.receptions;
        report.lines += stored.stored;
    }
    return report;
}

QString BookKeptMessage(SalesIntake& intake)
{
    // Counts the waiting folders and their lines before booking them, for the first line of the
    // message.
    int lines = 0;
    const QList<KeptReception> waiting = intake.KeptReceptions();
    for (const KeptReception& r : waiting) {
        lines += r.lines;
    }
    QStringList message { shell::GetResText(3804).arg(waiting.size()).arg(lines) };
    // `ProcessTrans` runs `BookKept` itself as well; by then the folders stored here are marked
    // "booked" and are not offered again.
    const KeptReport kept = intake.BookKept();
    if (!kept.error.isEmpty()) {
        message << shell::GetResText(3807).arg(kept.waiting).arg(kept.error);
    }
    message << shell::GetResText(3805).arg(kept.receptions).arg(kept.lines);
    const ProcessReport processed = intake.ProcessTrans();
    if (!processed.ok) {
        message << shell::GetResText(4908).arg(processed.error);
    } else {
        // Malformed lines and lines with other record codes are reported as one number.
        message << shell::GetResText(4873)
                       .arg(processed.processed)
                       .arg(processed.repeated)
                       .arg(processed.malformed + processed.other)
                       .arg(processed.orphaned);
        if (processed.kept > 0) {
            message << shell::GetResText(3801)
                           .arg(processed.kept)
                           .arg(processed.keptReceipts.join(QStringLiteral(", ")));
        }
    }
    return message.join(QLatin1Char('\n'));
}

QString SalesIntake::keep(const QString& suffix, const QList<QByteArray>& lines)
{
    const QString folder = backup(suffix);
    if (folder.isEmpty()) {
        return {};
    }
    QFile copy(QDir(folder).filePath(QStringLiteral("rx.dat")));
    if (!copy.open(QIODevice::WriteOnly)) {
        return {};
    }
    for (const QByteArray& line : lines) {
        // Every line is written with CR LF, which `BookKept` strips again when it reads the file.
        copy.write(line + "\r\n");
    }
    // The folder is returned only when the flush succeeded and the file reports no error;
    // otherwise the result is empty.
    return copy.flush() && copy.error() == QFileDevice::NoError ? folder : QString();
}

QString SalesIntake::SaveBackUp(const QList<QByteArray>& lines)
{
    // "rx.txt" is emptied only when the lines were written to the folder.
    const QString folder = keep(QStringLiteral("-Scale"), lines);
    if (!folder.isEmpty()) {
        ClearRX();
    }
    return folder;
}

QString SalesIntake::BackupRX(const QList<QByteArray>& lines)
{
    const QString folder = keep(QStringLiteral("-Backup"), lines);
    if (!folder.isEmpty()) {
        // Like the other `BackupRX`, the "X00" mark keeps this folder out of booking.
        MarkKept(folder, KeptNotSales, 0);
    }
    return folder;
}

QString SalesIntake::GetOPName(qint64 Code)
{
    datastore::Database* data = m_state.dbs.data.get();
    if (!data) {
        return {};
    }
    try {
        // Returns the `F2` of `D17` whose `F1` is the code. Without a data database, or on a
        // database error, the name is empty.
        return data->scalar(QStringLiteral("select F2 from D17 where F1=?"), { Code }).toString();
    } catch (const datastore::DbException&) {
        return {};
    }
}

QPair<QString, QString> SalesIntake::ArticleNames(qint64 number)
{
    datastore::Database* data = m_state.dbs.data.get();
    if (!data) {
        return {};
    }
    // Scale model 3 reads its article names from `D55`; every other model reads from `D05`.
    const QString table = m_state.scaleModel == 3 ? QStringLiteral("D55") : QStringLiteral("D05");
    try {
        auto rs = data->openRecordset(
            QStringLiteral("select F2, F3 from ") + table + QStringLiteral(" where F1=?"),
            datastore::RecordsetType::Snapshot, { number });
        // An article that is not found gives an empty pair, just like a database error.
        if (rs->eof()) {
            return {};
        }
        return { rs->value(0).toString(), rs->value(1).toString() };
    } catch (const datastore::DbException&) {
        return {};
    }
}

} // namespace kavrel::transfer
