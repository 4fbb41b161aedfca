#pragma once

#include <QString>

namespace kavrel::datastore {
class Database;
}

namespace kavrel::reports {

/// The spreadsheet definition of a report code (`wsheets`).
struct WorkbookSheet
{
    QString maxColumn = QStringLiteral("A");
    int orientation = 1; // 2 = landscape
    double leftMargin = 0; // millimetres
    double rightMargin = 0;
    double topMargin = 0;
    double bottomMargin = 0;
    int fontSize = 10;
    bool fontBold = false;
    bool autoSave = false;
    QString autoName;
};

/// Reads the `wsheets` row of a report code; false when there is none.
bool ReadWorkbookSheet(datastore::Database& sys, const QString& code, WorkbookSheet& sheet);

/// Writes the article report workbook: page set-up and margins from `wsheets`,
/// the headings of `wcells` in row 1 (repeated on every printed page), the rows
/// of `P01` below them and a totals row. The file is written under a temporary
/// name and renamed when complete. Returns false with `problem` set otherwise
/// (the target is then left as it was). Throws nothing.
bool WriteArticleWorkbook(datastore::Database& sys, datastore::Database& temp, const QString& code,
    const QString& caption, const QString& path, QString* problem = nullptr);

} // namespace kavrel::reports
