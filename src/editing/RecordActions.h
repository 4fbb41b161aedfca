#pragma once

#include "editing/RecordEditor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::editing {

/// The values of the current grid row: grid column n at index n - 1.
using GridRow = QVariantList;

/// Grid column n (from 1) of a row as text; "" for Null or a missing column.
/// Whole numbers stored as floating point show without decimals.
QString ColumnText(const GridRow& row, int n);
/// Whether grid column n is Null (or missing).
bool ColumnIsNull(const GridRow& row, int n);

/// What opening a grid row (double-click, Enter, "Ändern", "Neu", F2) leads to.
struct OpenRequest
{
    enum class Action { None, Message, Open };
    Action action = Action::None;
    QString editRequest;
    int editMode = -1; // `EditMode` after the decision
    int textNumber = 0; // the message of Action::Message
    bool warningIcon = false;
    QString window; // the window to open, one of shell::windows
};

/// Decides how a row of `table` opens: the `EditRequest` of the record editor or the
/// designer, or the message that the record is kept by the scales. `editMode` is the
/// current `EditMode` (-1 browsing, 0 change, 1 new), `title` the caption line.
OpenRequest BuildOpenRequest(
    const QString& table, const GridRow& row, int selector, const QString& title, int editMode);

/// Entries of the grid context menu besides "Ändern" and "Abbrechen".
struct GridMenu
{
    bool show = false; // false: no menu at all
    bool newEntry = false;
    bool del = false;
    bool print = false;
    bool copy = false;
    bool move = false;
    bool config = false;
};

/// The context menu of a row of `table` whose grid column 1 holds `column1`.
/// `tableEmpty` is `CheckArt` of the article tables: only then "Artikel übernehmen".
/// An empty article table shows the menu without a row so that the articles of the
/// other model can be taken over.
GridMenu GridMenuFor(const QString& table, const QVariant& column1, bool tableEmpty);

/// `ReportRequest` of the print entry: the report code ending ";;;" and the title
/// text. "" for a table without a report.
QString ReportRequestFor(const QString& table);

/// The configuration table of a scale type (`WAAGen`.`f3` of the row whose F1 is
/// the type); "" when there is none.
QString ScaleConfigTable(datastore::Database& sys, const QVariant& scaleType);
/// `EditRequest` of the scale configuration: table ; scale ; "2" ; ; ; title.
QString ScaleConfigRequest(const QString& configTable, const QString& scale, const QString& title);

/// Texts of a copy dialog: caption, "from" and "to" labels; whether it has the type line.
struct CopyDialogTexts
{
    int caption = 0;
    int fromLabel = 0;
    int toLabel = 0;
    bool withType = false;
};
/// The copy dialog of a table (`D05`/`D55` articles, `D30` recipes, `D31` and `D08`
/// notes-style, `WAG` scales); caption 0 when the table has no copy.
CopyDialogTexts CopyTextsFor(const QString& table);

/// The article type list of the copy dialog: nr + " : " + text of every `D051` row.
QStringList LoadFlagTable(datastore::Database& data);
/// The entry of `LoadFlagTable` whose leading number is `type`; 0 when there is none.
int FlagIndexOf(const QStringList& entries, qint64 type);
/// The stored article type of an article (`F5` in `D05`, `F6` in `D55`); 0 when missing.
qint64 ArticleTypeOf(datastore::Database& data, const QString& table, qint64 article);

enum class CopyResult { Copied, NoNumbers, SourceMissing, TargetExists };

/// Copies record `source` of `table` to the new number `target`, never overwriting:
/// articles take `articleType` as their type and section 0; every copy is marked
/// changed (`Update`, change stamp, `UPD`) so that it reaches the scales; with the
/// system database `sys` the tables linked to `table` are flagged too, as a save does.
/// Throws DbException (nothing written) on a database fault.
CopyResult CopyRecord(datastore::Database& data, const QString& table, qint64 source, qint64 target,
    qint64 articleType = 0, const QDateTime& now = QDateTime::currentDateTime(),
    datastore::Database* sys = nullptr);

/// The target formats of the label format copy: 21 to 50 without `format`.
QList<int> FormatTargets(int format);
/// Copies label format `from` onto `to`: the label fields (`D16`) of `to` are replaced
/// by those of `from`, the size (`D14` positions 2-3) is copied, the name is kept.
/// One transaction; throws DbException.
void CopyFormat(
    datastore::Database& data, int from, int to, const QDateTime& now = QDateTime::currentDateTime());

/// `CheckArt`: true when the table holds no record.
bool CheckArt(datastore::Database& data, const QString& table);

/// For each position of the target article table, the position of the other article
/// table it is taken from; -1 = an empty text. Empty for other tables.
QList<int> MoveArtMapping(const QString& into);
/// `MoveArt`: appends every article of the other article table to `into`; numbers that
/// already exist there are left alone. One transaction; returns the number appended.
int MoveArt(datastore::Database& data, const QString& into);

/// `DeleteRecord` after the confirmation: deletes an article or a scale, empties a logo (its
/// name back to "Logo " + number). Returns false when the table has no delete or
/// the record does not exist. Throws DbException.
bool DeleteRecord(datastore::Database& data, const QString& table, qint64 key,
    const QDateTime& now = QDateTime::currentDateTime());

/// `DeleteRecord` of the record as the browser showed it (`shown`: its grid
/// columns by name, as read): checked and deleted in one transaction, and refused,
/// as a save is, when another workstation changed or deleted it since (the
/// outcome carries the save's conflict and message). Columns the table lacks are
/// not compared. Throws DbException.
SaveOutcome DeleteShownRecord(datastore::Database& data, const QString& table, qint64 key,
    const QVariantMap& shown, const QDateTime& now = QDateTime::currentDateTime());

} // namespace kavrel::editing
