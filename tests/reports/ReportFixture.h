#pragma once

// A data folder from the installation data with sales lines of our own, and
// readers for what the reports write (PDF text, workbook sheet XML).

#include "datastore/Database.h"
#include "editing/BrowserFixture.h"

#include <QDate>
#include <QProcess>
#include <QString>

#include <zip.h>

namespace kavrel::testsupport {

struct SaleLine
{
    qint64 article;
    QDate date;
    double weight;
    double amount;
    int week = 0; // the stored week column, independent of the date on purpose
};

/// Replaces the receipt lines of the sales database by `lines`.
inline void WriteSales(datastore::Database& sales, const QList<SaleLine>& lines)
{
    sales.execute(QStringLiteral("delete * from ITEMS"));
    datastore::Transaction tx(sales);
    auto insert = sales.prepare(QStringLiteral("insert into ITEMS (TicketNo, Date, Pos, ArtNo, Weight, "
                                               "Amount, Jahr, Woche) values (?, ?, ?, ?, ?, ?, ?, ?)"));
    int pos = 0;
    for (const SaleLine& l : lines) {
        ++pos;
        insert->execute({ pos, l.date, pos, l.article, l.weight, l.amount, l.date.year(), l.week });
    }
    tx.commit();
}

/// The text of a PDF file as pdftotext reads it (layout kept).
inline QString PdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), path, QStringLiteral("-") });
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// Pages of a PDF file (form feeds in pdftotext's output).
inline int PdfPages(const QString& text)
{
    return int(text.count(QLatin1Char('\f')));
}

/// One member of a zip file (an XLSX part), empty when missing.
inline QByteArray ZipMember(const QString& path, const char* member)
{
    int error = 0;
    zip_t* z = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, &error);
    if (!z) {
        return {};
    }
    QByteArray data;
    zip_stat_t st;
    if (zip_stat(z, member, 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(z, member, 0)) {
            data.resize(qsizetype(st.size));
            const zip_int64_t n = zip_fread(f, data.data(), st.size);
            data.resize(n < 0 ? 0 : qsizetype(n));
            zip_fclose(f);
        }
    }
    zip_close(z);
    return data;
}

} // namespace kavrel::testsupport
