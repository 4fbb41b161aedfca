#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>
#include <vector>

namespace kavrel::shell {
class AppState;
}

namespace kavrel::transfer {

/// One article of an "LY" line.
struct LyArticle
{
    qint64 number = 0; // 0 = no article
    qint64 weight = 0; // weight in grams or quantity, as sent
    bool negative = false;
    qint64 amount = 0; // hundredths
    qint64 unitPrice = 0; // hundredths
    int type = 0;
    qint64 vat = 0; // hundredths
    int discount = 0;

    /// Weight or quantity as stored: kilograms for type 0, negated for type 7.
    double storedWeight() const;
    double signedAmount() const { return (negative ? -amount : amount) / 100.0; }
};

/// A receipt line as the scale sends it.
struct LyLine
{
    QChar key;
    qint64 receipt = 0; // the scale's receipt number
    qint64 client = 0;
    int group = 0;
    int sequence = 0; // 0 = the line carries the receipt header
    bool negative = false;
    qint64 total = 0; // hundredths
    qint64 seller = 0;
    int discount = 0;
    LyArticle articles[2];
    QDate date;
    QTime time;

    /// `TicketNo`: yymmdd × 1 000 000 + the scale's receipt number.
    double ticketNo() const;
    double signedTotal() const { return (negative ? -total : total) / 100.0; }
};

/// The payments of an "LQ" line.
struct LqLine
{
    int kind1 = 0;
    bool negative1 = false;
    qint64 payment1 = 0;
    int kind2 = 0;
    bool negative2 = false;
    qint64 payment2 = 0;
};

/// The fields of an "LY" line, or nothing when it is too short, a number field
/// holds anything but leading blanks and digits, a sign that counts is neither
/// "0" (or blank) nor "1" or "-", or its date or time is no date.
std::optional<LyLine> ParseLY(const QString& line);
/// Likewise for an "LQ" line.
std::optional<LqLine> ParseLQ(const QString& line);
/// The record code of a received line: characters 3-4.
QString LineCode(const QString& line);

/// How the storing of a reception went.
struct ReadReport
{
    bool ok = false; // the lines are in `TRANS`
    int stored = 0; // "LY" and "LQ" lines stored
    int ignored = 0; // other lines
    QString error; // why nothing was stored
    QString backupFolder; // where the received data were kept when they could not be stored
};

/// `TRANS`.`Done`: a line that can never be booked is kept for inspection with
/// this mark, so that it is neither booked nor counted again.
inline constexpr int TransRejected = 2;
/// `TRANS`.`Done`: a line of a receipt that differs from the one booked under its
/// scale, date and number: it cannot be placed and is kept, not booked.
inline constexpr int TransKept = 3;

/// How the processing of the stored lines went.
struct ProcessReport
{
    bool ok = false; // the changes were written (or there was nothing to do)
    int processed = 0; // lines marked done
    int tickets = 0; // `TICKET` rows written
    int items = 0; // `ITEMS` rows written
    int repeated = 0; // "LY" lines of a receipt line booked before: done, not booked again
    int malformed = 0; // "LY"/"LQ" lines that do not parse: rejected
    int orphaned = 0; // "LQ" lines without a receipt: rejected
    int other = 0; // lines of other codes: rejected
    int kept = 0; // lines of receipts that differ from the booked ones: kept, not booked
    QStringList keptReceipts; // those receipts: "`TicketNo` (scale n)"
    QString error;
    /// `TRANS`.`ID`s of the lines that became receipt lines, in order (not the
    /// repeats); only when the intake was asked to keep them.
    QList<qint64> booked;
};

/// One unprocessed line of `TRANS`.
struct SalesLine
{
    qint64 id = 0;
    QString text;
    int scale = 0; // `ScaleNo`: the scale it came from, 0 = not known
};

/// A receipt: the scale it came from and its `TicketNo`.
using ReceiptKey = QPair<int, qint64>;

/// A receipt line: its receipt and its place in it, the line sequence counted on
/// past 99 (the scale's two digits wrap within a long receipt).
struct LineKey
{
    ReceiptKey receipt;
    int sequence = 0;
    friend bool operator==(const LineKey&, const LineKey&) = default;
};
inline size_t qHash(const LineKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.receipt.first, key.receipt.second, key.sequence);
}

/// What the sales database holds already of the receipts a batch of lines touches.
struct BookedReceipts
{
    QSet<ReceiptKey> tickets; // `TICKET` rows
    QHash<ReceiptKey, int> lastPosition; // highest `ITEMS`.`Pos` per receipt
    /// The lines booked at each place: their first record. A null text stands for
    /// a line booked whose text is no longer at hand: any line there counts as it.
    QHash<LineKey, QSet<QString>> lines;

    void book(const ReceiptKey& receipt, int sequence, const QString& text = QString())
    {
        lines[LineKey { receipt, sequence }].insert(text);
    }
};

/// Where the line sequence of the last "LY" line stood, carried from one batch to
/// the next so that a receipt that wraps past 99 across them is followed.
struct LineFollow
{
    ReceiptKey receipt { 0, -1 };
    int sequence = -1;
    int lap = 0;
};

/// A `TICKET` row to write.
struct TicketWrite
{
    int scale = 0;
    qint64 ticketNo = 0;
    bool exists = false; // the row is in the database: update it
    bool header = false; // every column (a header line), else the payments only
    qint64 id = 0; // `TRANS`.`ID` of the header line
    qsizetype line = -1; // the header line in `SalesMerge::lines`
    QString sellerName;
    int za1 = 1;
    double tza1 = 0;
    int za2 = 0;
    double tza2 = 0;
};

/// An `ITEMS` row to add.
struct ItemWrite
{
    int scale = 0;
    qint64 ticketNo = 0;
    int sequence = 0; // the line's sequence counted on past 99 (`LineSeq`)
    int pos = 0;
    qint64 id = 0;
    qsizetype line = -1; // in `SalesMerge::lines`
    int article = 0; // 0 or 1: which article of the line
    QString name1;
    QString name2;
};

/// The rows a batch of lines gives, and what becomes of every line.
struct SalesMerge
{
    // The rows refer to their parsed line by index: a batch holds tens of thousands of
    // rows, and a copy of the line in each was most of the merge's memory traffic.
    std::vector<LyLine> lines; // the parsed "LY" lines the rows come from
    QList<TicketWrite> tickets; // in the order the receipts first appear
    QList<ItemWrite> items;
    QList<qint64> done; // `TRANS`.`ID`s booked (or found booked already)
    QList<qint64> rejected; // `TRANS`.`ID`s that can never be booked
    QList<qint64> kept; // `TRANS`.`ID`s of receipts that differ from the booked ones
    QList<ReceiptKey> keptReceipts;
    int repeated = 0;
    int malformed = 0;
    int orphaned = 0;
    int other = 0;

    const LyLine& lineOf(const TicketWrite& t) const { return lines[size_t(t.line)]; }
    const LyLine& lineOf(const ItemWrite& item) const { return lines[size_t(item.line)]; }
};

/// A reception whose lines could not be stored: its "-Backup" folder waits to be booked.
struct KeptReception
{
    QString folder;
    int scaleNo = 0; // the scale the lines came from
    int lines = 0; // "LY" and "LQ" lines in it
};

/// How the booking of kept receptions went.
struct KeptReport
{
    int receptions = 0; // booked now
    int lines = 0; // their lines, now in `TRANS`
    int waiting = 0; // receptions that still wait (their store failed again)
    QString error;
};

class SalesIntake;
/// Books the kept receptions and their lines (`BookKept`, then `ProcessTrans`) and
/// says how it went, for a message box or the console.
QString BookKeptMessage(SalesIntake& intake);

/// The names a receipt carries: the operator's and the article's.
struct SalesNames
{
    std::function<QString(qint64 seller)> seller;
    std::function<QPair<QString, QString>(qint64 article)> article;
};

/// Turns a batch of lines (in stored order) into receipts and receipt lines, each
/// receipt under the scale its lines came from. A line is a repeat only when the
/// same line was booked at its place (scale, receipt, line sequence) before, in
/// `booked` or earlier in the batch: it is not booked again. A different line at a
/// booked place is booked at the receipt's next positions; a different header line
/// of a booked receipt is another receipt under the same number: it and the lines
/// and payments that follow it are kept, not booked. A line sequence that starts
/// again after 99 within one receipt counts on (100, 101, ...). New receipt lines
/// take the positions after the receipt's last one, so no line ever overwrites
/// another. An "LQ" line pays the receipt of the last "LY" line before it in the
/// batch. `follow` carries the line sequence from the batch before.
SalesMerge MergeSales(const QList<SalesLine>& lines, const BookedReceipts& booked, const SalesNames& names,
    LineFollow* follow = nullptr);

/// The first record of a received line: what two lines are compared by.
QString FirstRecord(const QString& line);

/// The received sales data: the received-data file "rx.txt", the raw lines in
/// `TRANS`, and the receipts (`TICKET`) and receipt lines (`ITEMS`) made of them.
class SalesIntake
{
public:
    explicit SalesIntake(shell::AppState& state);

    /// "rx.txt" in the program folder.
    QString rxPath() const;
    /// `ClearRX`: empties the received-data file (creates it empty).
    bool ClearRX();

    /// `ReadData`("Z01"): stores the "LY" and "LQ" lines of "rx.txt" in `TRANS`.
    /// All lines go in one transaction; when the sales database is unavailable
    /// (missing, locked by another workstation) nothing is stored and the received
    /// data are kept in a "-Backup" folder. Other codes store nothing.
    ReadReport ReadData(const QString& What, int scaleNo = 0);
    /// The same with lines already in memory (what the back channel received).
    /// `scaleNo` is the scale they came from (`WAG`.`F1`, 0 = not known).
    ReadReport ReadData(const QString& What, const QList<QByteArray>& lines, int scaleNo = 0);
    /// `WAG`.`F1` of the scale at `address`, 0 when no scale has it.
    int ScaleAt(const QString& address);

    /// The receptions kept in "-Backup" folders because their lines could not be
    /// stored, oldest first: those marked as waiting, and kept folders of earlier
    /// versions that hold sales lines and were never booked.
    QList<KeptReception> KeptReceptions() const;
    /// Stores the lines of every kept reception in `TRANS`, each under its scale,
    /// and marks its folder booked. A folder is claimed before it is stored, so
    /// two workstations never store it both; a line stored twice all the same is
    /// a repeat to `ProcessTrans`, never booked twice.
    KeptReport BookKept();

    /// Attempts at storing a reception before it is kept in a folder, and the
    /// wait between them (a lock held by another workstation passes).
    void setStoreAttempts(int attempts, int waitMs)
    {
        m_storeAttempts = qMax(1, attempts);
        m_storeWaitMs = qMax(0, waitMs);
    }
    /// Called inside each store's transaction before it commits; what it throws
    /// fails that store (the database layer's faults, on purpose).
    void setStoreFault(std::function<void()> fault) { m_storeFault = std::move(fault); }

    /// `ProcessTrans`: first books the kept receptions (`BookKept`), then turns
    /// every unprocessed `TRANS` line into `TICKET` and `ITEMS` rows, batch by batch; each batch is read,
    /// merged and written in one immediate transaction, so workstations processing at the same time never
    /// book a line twice. Lines that can never be booked are marked rejected and counted; they never stop the
    /// others. A failure leaves the lines of its batch (and every later one) unprocessed.
    ProcessReport ProcessTrans();
    /// Lines per batch of `ProcessTrans` (a batch ends before an "LY" line, so a
    /// receipt's payments stay with it).
    void setBatchSize(int lines) { m_batchSize = qMax(1, lines); }
    /// `ProcessTrans` reports which stored lines it booked (`ProcessReport::booked`).
    void setKeepBooked(bool keep) { m_keepBooked = keep; }

    /// `SaveBackUp`: copies "rx.txt" into a new "-Scale" backup folder and empties
    /// it. Returns the folder, empty when the copy failed (then "rx.txt" stays).
    QString SaveBackUp();
    /// `BackupRX`: copies "rx.txt" into a new "-Backup" folder; "rx.txt" stays.
    QString BackupRX();
    /// The same with the lines of one reception in hand (what its back channel
    /// received): another reception writing "rx.txt" meanwhile never mixes in.
    QString SaveBackUp(const QList<QByteArray>& lines);
    QString BackupRX(const QList<QByteArray>& lines);

    /// `GetOPName`: `F2` of the operator in `D17`, empty when none.
    QString GetOPName(qint64 Code);
    /// `F2` and `F3` of the article (`D55` on scale model 3), empty when none.
    QPair<QString, QString> ArticleNames(qint64 number);

private:
    QString backup(const QString& suffix);
    /// A new backup folder with `lines` as "rx.dat"; empty when it could not be written.
    QString keep(const QString& suffix, const QList<QByteArray>& lines);
    ReadReport storeLines(const QList<QByteArray>& lines, int scaleNo);

    shell::AppState& m_state;
    int m_batchSize = 20000;
    bool m_keepBooked = false;
    int m_storeAttempts = 3;
    int m_storeWaitMs = 2000;
    std::function<void()> m_storeFault;
};

} // namespace kavrel::transfer
