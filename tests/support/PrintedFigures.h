#pragma once

// Checks a grid's printout on the text of its PDF: every figure the grid shows
// (a number, an amount, a date) must appear whole among the printed words.

#include "shell/gui/GridEX.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace kavrel::testsupport {

/// The words of a PDF's text (pdftotext); empty when the tool fails.
inline QSet<QString> PdfWords(const QString& file)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { file, QStringLiteral("-") });
    if (!text.waitForFinished(60000) || text.exitCode() != 0) {
        return {};
    }
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    const QStringList words = printed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

/// The figures of the grid's visible columns that the PDF does not hold whole, as
/// "column: text" (at most `limit` of them).
inline QStringList CutFigures(const shell::GridEX& grid, const QString& pdf, int limit = 10)
{
    const QSet<QString> words = PdfWords(pdf);
    QStringList cut;
    if (words.isEmpty()) {
        return { QStringLiteral("no text in ") + pdf };
    }
    for (const shell::GridColumn& col : grid.columns()) {
        if (!col.visible || col.checkBox) {
            continue;
        }
        for (int r = 0; r < grid.rowCount() && cut.size() < limit; ++r) {
            const QString shown = col.displayText(grid.value(r, col.key));
            for (const QString& part : shown.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                bool digit = false;
                bool figure = true;
                for (const QChar c : part) {
                    digit = digit || c.isDigit();
                    figure = figure && (c.isDigit() || QStringLiteral(".,-+%:/").contains(c));
                }
                if (digit && figure && !words.contains(part)) {
                    cut << col.caption + QStringLiteral(": ") + part;
                }
            }
        }
    }
    return cut;
}

} // namespace kavrel::testsupport
