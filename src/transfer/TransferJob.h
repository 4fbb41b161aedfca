#pragma once

#include "transfer/RecordOutput.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::transfer {

/// The transfer window's connections (INI value `StdPort`).
enum class Connection { Serial = 1, Lbs = 2, Ethernet = 3 };

struct TransferOptions
{
    bool exportMode = false; // `ExportMode`: write the chosen ".dat" file only
    Connection connection = Connection::Ethernet;
    QString programPath; // folder of "tx.txt" and "Output.txt"
    QString exportName; // the name chosen in export mode; written as <base>.dat
    /// The caller will not call `ClearChangeFlags`: the rows' versions, which tell
    /// it what was sent unchanged, are not taken (and it would clear nothing).
    bool keepFlags = false;
    int scaleNumber = 1; // whose keyboard "D01" sends
    QString typedKeyCodes; // "KBS": two digits per typed key
    /// The workstation's name: a send to a scale claims it in the data database
    /// under this name, so another workstation sending to it meanwhile is told who.
    QString workstation;
    /// Changed-records codes ("D05u", "D55u", "D14u") send these rows (table ->
    /// `F1` numbers) instead of the flagged ones: a scale that missed a send gets
    /// the present state of what it missed. Empty: the flags decide.
    QHash<QString, QList<qint64>> onlyKeys;
    /// Sends a record straight to the connected scale ("X00", "Z01", "KBS").
    /// Without it these codes are reported and skipped.
    std::function<void(const QString& code, const QByteArray& record)> sendDirect;
};

struct TransferResult
{
    QString file; // the data file, empty when none was written
    QByteArray data; // what this job wrote into it (the file may be another job's by now)
    bool completed = false; // the file was written completely and is in place
    int records = 0;
    QList<QPair<QByteArray, int>> countsByCode; // records per record code, in order of appearance
    QStringList codes; // the action codes the job walked, "D01" completion included
    bool sentDirect = false;
};

/// The transfer job: turns a list of action codes into one data file of scale
/// records. The file is written under a temporary name and put in place only
/// when it is complete, so a failed job never leaves a partial file behind.
class TransferJob
{
public:
    TransferJob(datastore::Database& dataDb, BuildContext& ctx);

    /// The action codes of a ";"-separated list; the list ends at the first empty field.
    static QStringList ActionCodes(const QString& Was);
    /// Puts "D01" in front of a list that has an article code of `D05` but no "D01".
    static QStringList WithKeyboard(const QStringList& codes);
    /// The export file for a chosen name: its base name up to the first "." plus ".dat",
    /// in the chosen folder. Empty when the name has no base.
    static QString ExportFileName(const QString& chosen);
    /// The codes the LBS connection writes.
    static bool IsLbsCode(const QString& code);
    static bool IsArticleCode(const QString& code);
    static bool IsFormatCode(const QString& code);
    /// Every action code the job knows (one table drives the job).
    static QStringList KnownActionCodes();
    /// The tables whose change flags a job of these codes clears: `D05` (`D55` on
    /// scale model 3) for article codes, `D14` for label format codes.
    static QStringList FlaggedTables(const QStringList& codes, int scaleModel);

    /// The keyboard number of a scale (`WAG`.`F6`; scale 1 for 0); 1 without one.
    int GetKeyboard(int Waage);

    /// The job of the Ethernet and RS-232 connections and of the export mode.
    TransferResult ExportData(const QString& Was, const TransferOptions& options);
    /// The job of the LBS connection: its codes only, the ingredient records, "Output.txt".
    TransferResult ExportDataLBS(const QString& Was, const TransferOptions& options);

    /// The last job contained article or label format actions.
    bool SentArticles() const { return m_sentArticles; }
    bool SentFormats() const { return m_sentFormats; }

    /// After a successful transfer: clears the change flags of the rows the last job
    /// wrote, of `D05` (`D55` on scale model 3) when it sent articles and of `D14`
    /// when it sent label formats. Only rows whose version (values and change stamp)
    /// is the one taken when the job began lose their flag: a row edited while the
    /// job ran or the data went out keeps it. Refused rows and the rows of an action
    /// that failed keep theirs too, and the table's `UPD` flag stays while any row
    /// kept its flag. Does nothing unless the last job's file was completed.
    /// Returns false on a database error.
    bool ClearChangeFlags();
    /// Clears the flags of the written rows of one table (see above).
    bool ClearUPDFlag(const QString& Tabelle);

private:
    TransferResult run(const QString& Was, const TransferOptions& options, bool lbs);
    void takeVersions(const QString& table);

    datastore::Database& m_data;
    BuildContext& m_ctx;
    bool m_sentArticles = false;
    bool m_sentFormats = false;
    bool m_completed = false;
    QHash<QString, QHash<QString, size_t>> m_versions; // table -> F1 -> row version at the start
    QHash<QString, QSet<QString>> m_withdrawn; // table -> F1 of rows of failed actions
};

} // namespace kavrel::transfer
