#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::maintenance {

/// What the import did with one table code.
struct TableImport
{
    QString code; // "D05", "D14", "KAS", ...
    int read = 0; // records (or list lines) of this table found in the file
    int written = 0; // rows written
    int skipped = 0; // records or entries left out, each with a reason
    QStringList reasons; // "line 12: ...", at most a few dozen
    bool changed = false; // the table was prepared and written
    QString error; // why the table was left as it was (empty when it was written)

    void skip(qint64 line, const QString& why);
    /// A remark that is no skip (a value the file could not tell, a cut name);
    /// at most a few dozen are kept.
    void note(qint64 line, const QString& what);
};

/// The outcome of one import run.
struct ImportSummary
{
    QString file;
    QString fileError; // the file could not be read at all (nothing changed)
    int lines = 0; // lines of the file
    int badLines = 0; // lines that are no record of any table
    QStringList badReasons;
    QList<TableImport> tables;

    /// 0: every table was read completely; 3: something was skipped or a table
    /// stayed unchanged; 1: nothing could be imported.
    int exitCode() const;
    /// One line per table and its reasons, in the program language.
    QString toText() const;
};

struct ImportOptions
{
    bool oemText = false; // files of the LBS connection: the tables the transfer converts hold CP850
    int scaleModel = 1;
    datastore::Database* sysDb = nullptr; // layouts of `output`, `LabelDef`
    QDateTime now = QDateTime::currentDateTime();
    /// Percent of the whole run; called when the value changes.
    std::function<void(int percent)> progress;
    /// Called before the rows of a table code are written.
    std::function<void(const QString& code)> tableStarted;
};

/// The longest line an import reads; the rest of a longer line is skipped
/// unread, so a file without line ends takes no more memory than this.
inline constexpr qint64 MaxImportLine = 64 * 1024;

/// Whether a scale data file holds its texts in the OEM page (CP850), as the
/// LBS connection's "Output.txt" does: by its name, else by which page's
/// umlauts its bytes hold.
bool LooksLikeOemFile(const QString& file);

/// The table codes this import reads, in the order they are read.
QStringList ImportCodes();

/// Reads `file` once and imports every table of `codes` from it. Scale data files
/// are read by record; "KAS" and "Dxx" read a tab-separated article list. Each
/// table is prepared and written in its own transaction, and only when the file
/// held records of it: an unreadable, cut or foreign file changes nothing.
ImportSummary ImportFile(
    datastore::Database& data, const QString& file, const QStringList& codes, const ImportOptions& options);

/// The name of an article list split at the last space before position 25:
/// the first part (trailing spaces removed) and the rest (trimmed).
void SplitArticleName(const QString& name, QString& first, QString& rest);

/// A decimal amount with "," or "." as separator (the last one of either kind
/// is the decimal point). False when the text is no number.
bool ParseAmount(const QString& text, double& value);

} // namespace kavrel::maintenance
