/*
 * Maintains the STRINGS table of the resource database, which holds ID and the language columns L1
 * to L9. It checks that table's layout, fills an edition's column from the built-in texts, stores
 * a single cell, rebuilds the table from the built-in table and exports one language to a text
 * file. The built-in text for a row is found by number: the row's ID plus the edition's block
 * times the language step that built-in text 2 holds.
 */
#include "shell/ResEditor.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "platform/CodePages.h"
#include "shell/Texts.h"

#include <QDir>
#include <QSaveFile>

#include <limits>

namespace kavrel::shell {

using datastore::Database;
using datastore::RecordsetType;

namespace {

    // The one table these functions work on; its name is also written directly into the SQL
    // statements below.
    const QString kTable = QStringLiteral("STRINGS");

    struct Edition
    {
        const char* program;
        const char* column;
        int block;
    };

    // The program as delivered is the only edition; further editions add a row.
    constexpr Edition kEditions[] = {
        { "KAVREL", "L3", 2 },
    };

    QString columnName(int language)
    {
        return QStringLiteral("L%1").arg(language);
    }

    bool isLanguageColumn(const QString& column)
    {
        // Comparison ignores case, so "l3" passes as well; StoreStringsText upper-cases the name
        // before putting it into the SQL.
        for (int l = 1; l <= 9; ++l) {
            if (column.compare(columnName(l), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }

} // namespace

EditionColumn EditionColumnFor(const QString& programName)
{
    // Only the part before the first dot counts, in upper case: "kavrel.exe" matches the KAVREL
    // row.
    const QString name = programName.section(QLatin1Char('.'), 0, 0).toUpper();
    for (const Edition& e : kEditions) {
        if (name == QLatin1String(e.program)) {
            return { QString::fromLatin1(e.column), e.block };
        }
    }
    return {};
}

int LanguageStep()
{
    bool ok = false;
    const int step = BuiltInText(2).trimmed().toInt(&ok);
    // A text that is not a number, or a step of zero or less, gives 0, which TopUpEditionColumn
    // takes as nothing to do.
    return ok && step > 0 ? step : 0;
}

QString CheckStringsTable(Database& res, const QStringList& shownColumns)
{
    if (!res.hasTable(kTable)) {
        return QStringLiteral("The resource database has no table STRINGS.");
    }
    const QList<datastore::ColumnInfo> columns = res.columns(kTable);
    QStringList wrong;
    // Each of positions 0 to 9 must hold its expected name. If L2 is missing, L3 stands at
    // position 2, so every name from L2 on is reported, because all the later ones are shifted
    // too.
    for (int position = 0; position <= 9; ++position) {
        const QString expected = position == 0 ? QStringLiteral("ID") : columnName(position);
        if (position >= columns.size()
            || columns.at(position).name.compare(expected, Qt::CaseInsensitive) != 0) {
            wrong.append(expected);
        }
    }
    if (!wrong.isEmpty()) {
        return QStringLiteral("The table STRINGS lacks the columns %1 in the order ID, L1 .. L9.")
            .arg(wrong.join(QStringLiteral(", ")));
    }
    QStringList missing;
    for (const QString& column : shownColumns) {
        // Shown columns are trimmed first, so " L4" from a grid setup is checked as "L4".
        if (!res.hasColumn(kTable, column.trimmed())) {
            missing.append(column.trimmed());
        }
    }
    if (!missing.isEmpty()) {
        return QStringLiteral("The table STRINGS has no column %1, which the grid is set up to show.")
            .arg(missing.join(QStringLiteral(", ")));
    }
    return {};
}

int TopUpEditionColumn(Database& res, const QString& programName)
{
    const EditionColumn edition = EditionColumnFor(programName);
    const int step = LanguageStep();
    if (!edition.isValid() || step == 0) {
        return 0;
    }
    int changed = 0;
    datastore::Transaction transaction(res);
    auto rs = res.openRecordset(kTable, RecordsetType::Table);
    for (; !rs->eof(); rs->moveNext()) {
        const QVariant current = rs->value(edition.column);
        // A cell is filled only when it is null or empty; any text already there is kept.
        if (!current.isNull() && !current.toString().isEmpty()) {
            continue;
        }
        // With a step of 500, row 17 of KAVREL reads built-in text 17 + 2 × 500 = 1017. The sum is
        // computed in 64 bits so that it cannot overflow before the range check.
        const qint64 number = rs->value(QStringLiteral("ID")).toLongLong() + qint64(edition.block) * step;
        if (number < 0 || number > std::numeric_limits<int>::max()) {
            continue;
        }
        const QString text = BuiltInText(int(number));
        // An empty built-in text leaves the cell empty and the row is not counted.
        if (text.isEmpty()) {
            continue;
        }
        rs->edit();
        rs->setValue(edition.column, text);
        rs->update();
        ++changed;
    }
    rs->close();
    // Commit comes only after every row is done, so the filled cells become final together.
    transaction.commit();
    return changed;
}

bool StoreStringsText(Database& res, int id, const QString& column, const QString& text)
{
    if (!isLanguageColumn(column)) {
        return false;
    }
    // the column name is one of L1 .. L9, checked above; the values are bound
    return res.execute(
               QStringLiteral("update STRINGS set %1=? where ID=?").arg(column.toUpper()), { text, id })
        == 1;
}

int ReloadStrings(Database& res)
{
    datastore::Transaction transaction(res);
    res.execute(QStringLiteral("delete * from STRINGS"));
    const int rows = FillStringsFromBuiltIn(res);
    // Throwing before the commit means the delete above is never committed, so the old rows stay.
    if (rows == 0) {
        // An empty built-in table would leave the translators with nothing.
        throw datastore::DbException(
            datastore::JetError::Other, QStringLiteral("The built-in text table yielded no text."));
    }
    transaction.commit();
    return rows;
}

QString ExportFilePath(const QString& programPath, int language)
{
    return QDir(programPath).filePath(QStringLiteral("LanData%1.txt").arg(language));
}

ExportResult ExportData(
    Database& res, int language, const QString& programPath, const ExportProgress& progress)
{
    ExportResult result;
    if (language < 1 || language > 9) {
        result.error = QStringLiteral("There is no language %1; languages are 1 to 9.").arg(language);
        return result;
    }
    auto rs
        = res.openRecordset(QStringLiteral("select * from STRINGS order by +ID"), RecordsetType::Snapshot);
    if (rs->eof()) {
        // An empty table ends here, with written false, no path and no error.
        return result;
    }
    // The language is used as a column index, on the layout that CheckStringsTable expects: ID at
    // 0, then L1 at 1 up to L9 at 9.
    if (language >= rs->fieldCount()) {
        result.error = QStringLiteral("The table STRINGS has no column for language %1.").arg(language);
        return result;
    }
    // The count is read with the cursor on the last row, and the cursor then returns to the first
    // row for the writing pass.
    rs->moveLast();
    const int count = rs->recordCount();
    rs->moveFirst();
    result.path = ExportFilePath(programPath, language);

    QByteArray bytes;
    QString unmappable;
    for (int position = 0; !rs->eof(); rs->moveNext(), ++position) {
        if (progress) {
            // The callback runs before each row is written, with positions 0 to count - 1.
            progress(position, count);
        }
        const QString line
            = rs->value(0).toString() + QLatin1Char(';') + rs->value(language).toString() + QLatin1Char(';');
        const platform::CodePageText ansi = platform::toAnsi(line);
        // Each character that the code page lacks is recorded once, however often it occurs.
        for (const QChar c : ansi.unmappable) {
            if (!unmappable.contains(c)) {
                unmappable.append(c);
            }
        }
        bytes += ansi.bytes;
        bytes += "\r\n";
        ++result.rows;
    }
    rs->close();

    QSaveFile file(result.path);
    // All lines are collected in memory and written in one go, so the old file is replaced only by
    // a complete new one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        result.error = file.errorString();
        // On failure the row count is reset, so rows is never positive when written is false.
        result.rows = 0;
        return result;
    }
    result.written = true;
    result.unmappable = unmappable;
    return result;
}

} // namespace kavrel::shell
