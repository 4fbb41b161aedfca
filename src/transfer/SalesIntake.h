#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QTime>

#include <optional>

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
/// holds anything but leading blanks and digits, or its date or time is no date.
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

/// How the processing of the stored lines went.
struct ProcessReport
{
    bool ok = false; // the changes were written (or there was nothing to do)
    int processed = 0; // lines marked done
    int tickets = 0; // `TICKET` rows written
    int items = 0; // `ITEMS` rows written
    int malformed = 0; // "LY"/"LQ" lines that do not parse: left unprocessed
    int orphaned = 0; // "LQ" lines without a receipt: left unprocessed
    int other = 0; // lines of other codes: left unprocessed
    QString error;
};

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
    ReadReport ReadData(const QString& What);
    /// The same with lines already in memory (what the back channel received).
    ReadReport ReadData(const QString& What, const QList<QByteArray>& lines);

    /// `ProcessTrans`: turns every unprocessed `TRANS` line into `TICKET` and `ITEMS`
    /// rows in one transaction. Lines that do not parse stay unprocessed and are
    /// counted; they never stop the others. A failure leaves every line unprocessed.
    ProcessReport ProcessTrans();

    /// `SaveBackUp`: copies "rx.txt" into a new "-Scale" backup folder and empties
    /// it. Returns the folder, empty when the copy failed (then "rx.txt" stays).
    QString SaveBackUp();
    /// `BackupRX`: copies "rx.txt" into a new "-Backup" folder; "rx.txt" stays.
    QString BackupRX();

    /// `GetOPName`: `F2` of the operator in `D17`, empty when none.
    QString GetOPName(qint64 Code);
    /// `F2` and `F3` of the article (`D55` on scale model 3), empty when none.
    QPair<QString, QString> ArticleNames(qint64 number);

private:
    QString backup(const QString& suffix);
    ReadReport storeLines(const QStringList& lines);

    shell::AppState& m_state;
};

} // namespace kavrel::transfer
