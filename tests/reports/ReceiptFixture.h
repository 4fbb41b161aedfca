#pragma once

// Receipts and their lines written straight into the sales database.

#include "datastore/Database.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace kavrel::testsupport {

struct Receipt
{
    double number;
    QDate date;
    QTime time;
    double total;
    int lines = 1; // sales lines 1..n, article 100 + line, amount = total / lines
};

/// Replaces the receipts and sales lines of the sales database by `receipts`.
inline void WriteReceipts(datastore::Database& sales, const QList<Receipt>& receipts)
{
    sales.execute(QStringLiteral("delete * from TICKET"));
    sales.execute(QStringLiteral("delete * from ITEMS"));
    datastore::Transaction tx(sales);
    auto ticket = sales.prepare(QStringLiteral(
        "insert into TICKET (TicketNo, Date, Time, Total, ClientName) values (?, ?, ?, ?, ?)"));
    auto item = sales.prepare(QStringLiteral("insert into ITEMS (TicketNo, Date, Time, Pos, ArtNo, ArtName1, "
                                             "Amount) values (?, ?, ?, ?, ?, ?, ?)"));
    for (const Receipt& r : receipts) {
        ticket->execute(
            { r.number, r.date, r.time, r.total, QStringLiteral("Kunde %1").arg(qint64(r.number)) });
        for (int pos = 1; pos <= r.lines; ++pos) {
            item->execute({ r.number, r.date, r.time, pos, 100 + pos, QStringLiteral("Artikel %1").arg(pos),
                r.total / r.lines });
        }
    }
    tx.commit();
}

} // namespace kavrel::testsupport
