/*
 * Turns the `P01` work table into a spreadsheet workbook using libxlsxwriter. `ReadWorkbookSheet`
 * loads the page layout of a report code from `wsheets`. `WriteArticleWorkbook` reads that layout,
 * the headings from `wcells` and the `P01` rows, and turns every database error into false with
 * `problem` set. It then fills a single worksheet in constant-memory mode, so rows go out strictly
 * in order: the heading row, one row per article, then the totals row. The workbook is written to
 * a hidden temporary file beside the target and renamed over it only after it has closed without
 * error.
 */
#include "reports/ArticleReportWorkbook.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "reports/ArticleReport.h"
#include "shell/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <sys/stat.h>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kavrel::reports {

using datastore::Database;
using datastore::RecordsetType;

namespace {

    // One heading cell from `wcells`: `column` is one-based (1 is column A), `halign` uses the
    // coding of `alignOf`, and `width` is applied only when it is above zero.
    struct Heading
    {
        int column = 1;
        QString text;
        int halign = 1;
        double width = 0;
    };

    // Reads spreadsheet column letters as a one-based number, for example "AB" gives 1 * 26 + 2 =
    // 28. Reading stops at the first character that is not a letter, so an empty or non-letter
    // text gives 0.
    int columnNumber(const QString& letters)
    {
        int n = 0;
        for (const QChar c : letters.trimmed().toUpper()) {
            if (c < u'A' || c > u'Z') {
                break;
            }
            n = n * 26 + (c.unicode() - u'A' + 1);
        }
        return n;
    }

    // 2 is centred, 3 is right-aligned, and every other value, 1 included, is left-aligned.
    uint8_t alignOf(int halign)
    {
        return halign == 2 ? LXW_ALIGN_CENTER : halign == 3 ? LXW_ALIGN_RIGHT : LXW_ALIGN_LEFT;
    }

    QByteArray utf8(const QString& s)
    {
        return s.toUtf8();
    }

    // Closes the workbook on every early return after it was created, which also flushes it into
    // the temporary file. That file is then removed when `tmp` goes out of scope, because `closer`
    // is declared after `tmp` and is destroyed first.
    struct WorkbookCloser
    {
        lxw_workbook* wb = nullptr;
        ~WorkbookCloser()
        {
            if (wb) {
                workbook_close(wb);
            }
        }
    };

} // namespace

// Only the first matching row is used. A field the row lacks gives an invalid QVariant, which
// reads as 0, false or an empty text.
bool ReadWorkbookSheet(Database& sys, const QString& code, WorkbookSheet& sheet)
{
    auto rs = sys.openRecordset(
        QStringLiteral("select * from wsheets where name= ?"), RecordsetType::Snapshot, { code });
    if (rs->eof()) {
        return false;
    }
    const auto v = [&rs](const char* name) {
        const int i = rs->fieldIndex(QString::fromLatin1(name));
        return i < 0 ? QVariant() : rs->value(i);
    };
    sheet.maxColumn = v("MaxCol").toString().trimmed();
    sheet.orientation = v("Orientation").toInt();
    sheet.leftMargin = v("LeftMargin").toDouble();
    sheet.rightMargin = v("RightMargin").toDouble();
    sheet.topMargin = v("TopMargin").toDouble();
    sheet.bottomMargin = v("BottomMargin").toDouble();
    sheet.fontSize = v("Fontsize").toInt();
    sheet.fontBold = v("FontBold").toInt() != 0;
    sheet.autoSave = v("autosave").toInt() != 0;
    sheet.autoName = v("autoname").toString().trimmed();
    return true;
}

bool WriteArticleWorkbook(Database& sys, Database& temp, const QString& code, const QString& caption,
    const QString& path, QString* problem)
{
    // Builds the message from resource text 4783 with the native target path and the reason, then
    // returns false. The target file has not been touched at any point where this is called.
    const auto fail = [&](const QString& why) {
        if (problem) {
            *problem = shell::GetResText(4783).arg(QDir::toNativeSeparators(path), why);
        }
        return false;
    };
    WorkbookSheet sheet;
    QList<Heading> headings;
    // Opened inside the first try block but read further down, where its own try block catches
    // errors raised while stepping through the rows.
    std::unique_ptr<datastore::Recordset> rows;
    try {
        if (!ReadWorkbookSheet(sys, code, sheet)) {
            if (problem) {
                *problem = shell::GetResText(4784).arg(code);
            }
            return false;
        }
        // The headings arrive ordered by column, so the last one holds the highest column number
        // that `lastColumn` needs.
        auto cells = sys.openRecordset(QStringLiteral("select * from wcells where name= ? order by +column"),
            RecordsetType::Snapshot, { code });
        for (; !cells->eof(); cells->moveNext()) {
            Heading h;
            h.column = cells->value(QStringLiteral("column")).toInt();
            // A '|' in the resource text becomes a line break, which the wrap setting of the
            // heading format then shows as a second line.
            h.text = shell::GetResText(cells->value(QStringLiteral("value")).toInt()).replace(u'|', u'\n');
            h.halign = cells->value(QStringLiteral("halign")).toInt();
            h.width = cells->value(QStringLiteral("colWidth")).toDouble();
            // Rows with a column below 1 are dropped, so a negative cell column can never be given
            // to the library.
            if (h.column >= 1) {
                headings.append(h);
            }
        }
        rows = temp.openRecordset(QStringLiteral("select * from P01"), RecordsetType::Snapshot);
    } catch (const datastore::DbException& e) {
        return fail(e.description());
    }

    // Written beside the target so that the rename cannot cross file systems.
    const QFileInfo target(path);
    // The "XXXXXX" is replaced by QTemporaryFile with a unique part. For example, "/x/report.xlsx"
    // becomes "/x/.report-<unique>.xlsx", a hidden name in the same folder as the target.
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.") + target.completeBaseName()
        + QStringLiteral("-XXXXXX.xlsx"));
    // Opening the temporary file creates it and reserves its name. It is closed again at once so
    // that libxlsxwriter can create the file under that name, while `tmp` stays alive to remove
    // the file on failure.
    if (!tmp.open()) {
        return fail(tmp.errorString());
    }
    tmp.close();
    const QByteArray tmpName = QFile::encodeName(tmp.fileName());

    lxw_workbook_options options {};
    // In constant-memory mode each row is flushed as soon as the next one starts, so a row can
    // never be revisited. The library's scratch files go into the target folder.
    options.constant_memory = LXW_TRUE;
    const QByteArray tmpDir = QFile::encodeName(target.absolutePath());
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    WorkbookCloser closer;
    closer.wb = workbook_new_opt(tmpName.constData(), &options);
    lxw_workbook* wb = closer.wb;
    if (!wb) {
        return fail(QStringLiteral("workbook"));
    }
    // The sheet is named after the report ("P01 Artikel per Zeitraum"), within the 31
    // characters and without the characters a sheet name must not hold.
    QString sheetName = ReportCaption(code, QString());
    sheetName.remove(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\]")));
    sheetName = sheetName.simplified().left(31).trimmed();
    const QByteArray sheetNameUtf8 = utf8(sheetName);
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName.isEmpty() ? nullptr : sheetNameUtf8.constData());

    // Page set-up.
    worksheet_repeat_rows(ws, 0, 0);
    if (sheet.orientation == 2) {
        worksheet_set_landscape(ws);
    } else {
        worksheet_set_portrait(ws);
    }
    // The stored margins are in millimetres and the library takes inches, so 25.4 mm becomes 1.0.
    const auto inches = [](double mm) { return mm / 25.4; };
    worksheet_set_margins(ws, inches(sheet.leftMargin), inches(sheet.rightMargin), inches(sheet.topMargin),
        inches(sheet.bottomMargin));
    QString header = caption;
    // In a page header '&' starts a control code, so a literal ampersand in the caption has to be
    // doubled. The "&L" prefix places the text in the left section.
    header.replace(u'&', QStringLiteral("&&"));
    const QByteArray headerText = utf8(QStringLiteral("&L") + header);
    worksheet_set_header(ws, headerText.constData());

    // A stored font size of 0 or less falls back to 10 points.
    const int fontSize = sheet.fontSize > 0 ? sheet.fontSize : 10;
    // Creates a new format on every call, so each heading alignment gets its own format with the
    // same grey fill, font and bottom rule.
    const auto headingFormat = [&](int halign) {
        lxw_format* f = workbook_add_format(wb);
        format_set_bg_color(f, 0xC0C0C0);
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_font_size(f, fontSize);
        if (sheet.fontBold) {
            format_set_bold(f);
        }
        format_set_bottom(f, LXW_BORDER_THIN);
        format_set_bottom_color(f, LXW_COLOR_BLACK);
        format_set_align(f, alignOf(halign));
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        format_set_text_wrap(f);
        return f;
    };
    // For example, a `MaxCol` of "F" gives 6 while the headings reach only column 4, so six grey
    // cells are written. A heading to the right of `MaxCol` widens the grey band up to that
    // heading instead.
    const int lastColumn
        = std::max(columnNumber(sheet.maxColumn), headings.isEmpty() ? 1 : headings.last().column);
    lxw_format* plainHeading = headingFormat(1);
    for (int c = 1; c <= lastColumn; ++c) {
        worksheet_write_blank(ws, 0, lxw_col_t(c - 1), plainHeading);
    }
    for (const Heading& h : headings) {
        lxw_format* f = headingFormat(h.halign);
        if (h.width > 0) {
            worksheet_set_column(ws, lxw_col_t(h.column - 1), lxw_col_t(h.column - 1), h.width, nullptr);
        }
        // Constant-memory rows are written once, in order: row 1 is rewritten whole here.
        worksheet_write_string(ws, 0, lxw_col_t(h.column - 1), utf8(h.text).constData(), f);
    }

    // The rows of P01: number, name, unit, weight, amount, sales lines.
    lxw_format* weightFormat = workbook_add_format(wb);
    format_set_num_format(weightFormat, "0.000");
    lxw_format* amountFormat = workbook_add_format(wb);
    format_set_num_format(amountFormat, "0.00");
    lxw_format* totalText = workbook_add_format(wb);
    format_set_bold(totalText);
    lxw_format* totalWeight = workbook_add_format(wb);
    format_set_num_format(totalWeight, "0.000");
    format_set_bold(totalWeight);
    format_set_top(totalWeight, LXW_BORDER_THIN);
    lxw_format* totalAmount = workbook_add_format(wb);
    format_set_num_format(totalAmount, "0.00");
    format_set_bold(totalAmount);
    format_set_top(totalAmount, LXW_BORDER_THIN);
    lxw_format* totalCount = workbook_add_format(wb);
    format_set_bold(totalCount);
    format_set_top(totalCount, LXW_BORDER_THIN);

    // The data starts in sheet row 2. After the loop, `row` points at the first free row, which
    // then takes the totals.
    lxw_row_t row = 1;
    double weight = 0;
    double amount = 0;
    double count = 0;
    try {
        for (; !rows->eof(); rows->moveNext(), ++row) {
            // The fields are read by position in `P01` order. Number and weight are written as
            // numbers, and name and unit as text.
            worksheet_write_number(ws, row, 0, rows->value(0).toDouble(), nullptr);
            worksheet_write_string(ws, row, 1, utf8(rows->value(1).toString()).constData(), nullptr);
            worksheet_write_string(ws, row, 2, utf8(rows->value(2).toString()).constData(), nullptr);
            const double w = rows->value(3).toDouble();
            const double a = rows->value(4).toDouble();
            const double n = rows->value(5).toDouble();
            worksheet_write_number(ws, row, 3, w, weightFormat);
            worksheet_write_number(ws, row, 4, a, amountFormat);
            worksheet_write_number(ws, row, 5, n, nullptr);
            // The sums are kept alongside the rows so that each total formula can carry a cached
            // value.
            weight += w;
            amount += a;
            count += n;
        }
    } catch (const datastore::DbException& e) {
        return fail(e.description());
    }
    // Totals as formulas over the rows above, with their values for readers that do not calculate.
    const auto total = [&](lxw_col_t column, double value, lxw_format* format) {
        if (row < 2) {
            worksheet_write_number(ws, row, column, value, format);
            return;
        }
        // Produces a single letter only (column 3 gives 'D'), which is enough for the columns 3 to
        // 5 used here.
        const QChar letter(u'A' + column);
        // For example, with three articles `row` is 4, so the weight total at sheet row 5 holds
        // "=SUM(D2:D4)".
        const QByteArray formula = QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(2).arg(row).toUtf8();
        worksheet_write_formula_num(ws, row, column, formula.constData(), format, value);
    };
    worksheet_write_string(ws, row, 1, utf8(shell::GetResText(4791)).constData(), totalText);
    // The sums are rounded to grams and cents like the rows. Adding 0.0 turns a rounded -0.0 into
    // 0.0.
    total(3, std::round(weight * 1000) / 1000 + 0.0, totalWeight);
    total(4, std::round(amount * 100) / 100 + 0.0, totalAmount);
    total(5, count, totalCount);
    worksheet_activate(ws);

    // The guard is cleared first so that a failed close is not repeated when `closer` is
    // destroyed.
    closer.wb = nullptr;
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        QFile::remove(tmp.fileName());
        return fail(QString::fromUtf8(lxw_strerror(rc)));
    }
    // From here on the file must survive `tmp`. Every failure below therefore removes it
    // explicitly.
    tmp.setAutoRemove(false);
    // A temporary file is private to its owner; the workbook gets the mode of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(tmpName.constData(), 0666 & ~mask);
    // The rename replaces any existing file of that name. Because both names are in one folder,
    // the target either stays as it was or becomes the complete workbook.
    if (std::rename(tmpName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        QFile::remove(tmp.fileName());
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return true;
}

} // namespace kavrel::reports
