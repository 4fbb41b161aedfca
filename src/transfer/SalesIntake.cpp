#include "transfer/SalesIntake.h"

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/WeekNumber.h"
#include "platform/CodePages.h"
#include "shell/AppState.h"
#include "shell/Helpers.h"
#include "shell/Startup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace kavrel::transfer {

namespace {

    /// A number field (1-based position): leading blanks, then digits; blanks alone are 0.
    bool Number(const QString& line, int position, int length, qint64& value)
    {
        value = 0;
        const QString field = line.mid(position - 1, length);
        if (field.size() != length) {
            return false;
        }
        int i = 0;
        while (i < field.size() && field[i] == QLatin1Char(' ')) {
            ++i;
        }
        for (; i < field.size(); ++i) {
            const QChar c = field[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        return true;
    }

    bool Sign(const QString& line, int position)
    {
        return line.at(position - 1) != QLatin1Char('0');
    }

    bool ParseArticle(const QString& line, int start, LyArticle& a)
    {
        qint64 type = 0;
        qint64 discount = 0;
        const bool ok = Number(line, start, 6, a.number) && Number(line, start + 6, 6, a.weight)
            && Number(line, start + 13, 9, a.amount) && Number(line, start + 22, 7, a.unitPrice)
            && Number(line, start + 29, 1, type) && Number(line, start + 30, 4, a.vat)
            && Number(line, start + 34, 2, discount);
        a.negative = Sign(line, start + 12);
        a.type = int(type);
        a.discount = int(discount);
        return ok;
    }

    /// A value as a Jet literal: numbers as they are, texts through `Quote`.
    QString Literal(const QVariant& value)
    {
        if (value.isNull()) {
            return QStringLiteral("Null");
        }
        switch (value.typeId()) {
        case QMetaType::Double:
            return QString::number(value.toDouble(), 'g', 15);
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return QString::number(value.toLongLong());
        default:
            return shell::Quote(value.toString());
        }
    }

    /// Inserts the rows in batches of one statement each. The database driver looks
    /// bound parameters up one by one, which grows with the square of their number;
    /// rows of our own values (numbers, quoted texts) therefore go in as literals.
    void InsertRows(datastore::Database& db, const QString& table, const QStringList& columns,
        const QList<QVariantList>& rows, bool literals)
    {
        const QString head = QStringLiteral("insert into ") + table + QStringLiteral(" (")
            + columns.join(QLatin1Char(',')) + QStringLiteral(") values ");
        const qsizetype batch = literals ? 100 : 50;
        for (qsizetype i = 0; i < rows.size(); i += batch) {
            const qsizetype n = qMin<qsizetype>(batch, rows.size() - i);
            QVariantList params;
            QStringList values;
            values.reserve(n);
            for (qsizetype r = i; r < i + n; ++r) {
                QStringList row;
                for (const QVariant& v : rows[r]) {
                    row << (literals ? Literal(v) : QStringLiteral("?"));
                }
                values << QLatin1Char('(') + row.join(QLatin1Char(',')) + QLatin1Char(')');
                if (!literals) {
                    params += rows[r];
                }
            }
            db.execute(head + values.join(QLatin1Char(',')), params);
        }
    }

    QString DateText(const QDate& date)
    {
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    }

    QString TimeText(const QTime& time)
    {
        return time.toString(QStringLiteral("HH:mm:ss"));
    }

    struct TicketEntry
    {
        bool header = false; // a header line set every column
        bool inDb = false; // the row exists already
        bool payments = false; // only the payment columns changed
        double id = 0;
        LyLine line;
        QString sellerName;
        int za1 = 1;
        double tza1 = 0;
        int za2 = 0;
        double tza2 = 0;
    };

    struct ItemEntry
    {
        bool inDb = false;
        double id = 0;
        LyLine line;
        int article = 0;
        QString name1;
        QString name2;
    };

    const QStringList kTicketColumns { "TicketNo", "ID", "[Date]", "[Time]", "ClientNo", "ClientName",
        "[Group]", "Seller", "[Key]", "SellerName", "Total", "Discount", "ZA1", "TZA1", "ZA2", "TZA2", "Jahr",
        "Monat", "Tag", "Woche", "Stunde" };
    const QStringList kItemColumns { "TicketNo", "Pos", "ID", "[Date]", "[Time]", "Seller", "[Key]", "ArtNo",
        "ArtName1", "ArtName2", "ArtType", "Weight", "Amount", "UnitPrice", "VAT", "Discount", "Jahr",
        "Monat", "Tag", "Woche" };

    QVariantList TicketValues(double ticketNo, const TicketEntry& t)
    {
        const LyLine& l = t.line;
        return { ticketNo, t.id, DateText(l.date), TimeText(l.time), l.client, QString(), l.group, l.seller,
            QString(l.key), t.sellerName, l.signedTotal(), l.discount, t.za1, t.tza1, t.za2, t.tza2,
            l.date.year(), l.date.month(), l.date.day(), datastore::WeekNumber(l.date), l.time.hour() };
    }

    QVariantList ItemValues(double ticketNo, int pos, const ItemEntry& e)
    {
        const LyLine& l = e.line;
        const LyArticle& a = l.articles[e.article];
        return { ticketNo, pos, e.id, DateText(l.date), TimeText(l.time), l.seller, QString(l.key), a.number,
            e.name1, e.name2, a.type, a.storedWeight(), a.signedAmount(), a.unitPrice / 100.0, a.vat / 100.0,
            a.discount, l.date.year(), l.date.month(), l.date.day(), datastore::WeekNumber(l.date) };
    }

    /// Hundredths as a decimal literal ("-19.99").
    void AppendHundredths(QString& out, qint64 value, int decimals = 2)
    {
        if (value < 0) {
            out += QLatin1Char('-');
            value = -value;
        }
        qint64 scale = 1;
        for (int i = 0; i < decimals; ++i) {
            scale *= 10;
        }
        out += QString::number(value / scale);
        out += QLatin1Char('.');
        const QString fraction = QString::number(value % scale);
        out += QString(decimals - fraction.size(), QLatin1Char('0'));
        out += fraction;
    }

    /// The date and time literals of a line, formatted once per distinct value.
    class LiteralCache
    {
    public:
        const QString& date(const QDate& d)
        {
            auto it = m_dates.find(d.toJulianDay());
            if (it == m_dates.end()) {
                it = m_dates.insert(d.toJulianDay(), shell::Quote(DateText(d)));
            }
            return *it;
        }
        const QString& time(const QTime& t)
        {
            auto it = m_times.find(t.msecsSinceStartOfDay());
            if (it == m_times.end()) {
                it = m_times.insert(t.msecsSinceStartOfDay(), shell::Quote(TimeText(t)));
            }
            return *it;
        }

    private:
        QHash<qint64, QString> m_dates;
        QHash<int, QString> m_times;
    };

    /// A new `TICKET` row as literals, in the order of `kTicketColumns`.
    QString TicketRow(qint64 ticketNo, const TicketEntry& t, LiteralCache& cache)
    {
        const LyLine& l = t.line;
        QString r;
        r.reserve(200);
        const QChar c = QLatin1Char(',');
        r += QLatin1Char('(') + QString::number(ticketNo) + c + QString::number(qint64(t.id)) + c
            + cache.date(l.date) + c + cache.time(l.time) + c + QString::number(l.client) + c
            + QStringLiteral("''") + c + QString::number(l.group) + c + QString::number(l.seller) + c
            + shell::Quote(QString(l.key)) + c + shell::Quote(t.sellerName) + c;
        AppendHundredths(r, l.negative ? -l.total : l.total);
        r += c + QString::number(l.discount) + c + QString::number(t.za1) + c;
        AppendHundredths(r, qRound64(t.tza1 * 100));
        r += c + QString::number(t.za2) + c;
        AppendHundredths(r, qRound64(t.tza2 * 100));
        r += c + QString::number(l.date.year()) + c + QString::number(l.date.month()) + c
            + QString::number(l.date.day()) + c + QString::number(datastore::WeekNumber(l.date)) + c
            + QString::number(l.time.hour()) + QLatin1Char(')');
        return r;
    }

    /// A new `ITEMS` row as literals, in the order of `kItemColumns`.
    QString ItemRow(qint64 ticketNo, int pos, const ItemEntry& e, const QString& names, LiteralCache& cache)
    {
        const LyLine& l = e.line;
        const LyArticle& a = l.articles[e.article];
        QString r;
        r.reserve(200);
        const QChar c = QLatin1Char(',');
        r += QLatin1Char('(') + QString::number(ticketNo) + c + QString::number(pos) + c
            + QString::number(qint64(e.id)) + c + cache.date(l.date) + c + cache.time(l.time) + c
            + QString::number(l.seller) + c + shell::Quote(QString(l.key)) + c + QString::number(a.number) + c
            + names + c + QString::number(a.type) + c;
        if (a.type == 0) {
            AppendHundredths(r, a.weight, 3);
        } else {
            r += QString::number(a.type == 7 ? -a.weight : a.weight);
        }
        r += c;
        AppendHundredths(r, a.negative ? -a.amount : a.amount);
        r += c;
        AppendHundredths(r, a.unitPrice);
        r += c;
        AppendHundredths(r, a.vat);
        r += c + QString::number(a.discount) + c + QString::number(l.date.year()) + c
            + QString::number(l.date.month()) + c + QString::number(l.date.day()) + c
            + QString::number(datastore::WeekNumber(l.date)) + QLatin1Char(')');
        return r;
    }

    /// Inserts rows already written as literals, 100 to a statement.
    void InsertLiteralRows(
        datastore::Database& db, const QString& table, const QStringList& columns, const QStringList& rows)
    {
        const QString head = QStringLiteral("insert into ") + table + QStringLiteral(" (")
            + columns.join(QLatin1Char(',')) + QStringLiteral(") values ");
        for (qsizetype i = 0; i < rows.size(); i += 100) {
            db.execute(head + rows.mid(i, 100).join(QLatin1Char(',')));
        }
    }

    /// "update T set a=?, b=? where <key>": the assignments of all but the key columns.
    QString UpdateStatement(
        const QString& table, const QStringList& columns, int keyColumns, const QString& where)
    {
        QStringList sets;
        for (int i = keyColumns; i < columns.size(); ++i) {
            sets << columns[i] + QStringLiteral("=?");
        }
        return QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(QLatin1Char(','))
            + QStringLiteral(" where ") + where;
    }

} // namespace

double LyArticle::storedWeight() const
{
    if (type == 0) {
        return weight / 1000.0;
    }
    if (type == 7) {
        return double(-weight);
    }
    return double(weight);
}

double LyLine::ticketNo() const
{
    const qint64 day = (date.year() % 100) * 10000 + date.month() * 100 + date.day();
    return double(day * 1000000 + receipt);
}

QString LineCode(const QString& line)
{
    return line.mid(2, 2);
}

std::optional<LyLine> ParseLY(const QString& line)
{
    if (line.size() < 130 || LineCode(line) != QLatin1String("LY")) {
        return std::nullopt;
    }
    LyLine l;
    qint64 group = 0;
    qint64 sequence = 0;
    qint64 discount = 0;
    qint64 hh = 0;
    qint64 mi = 0;
    qint64 dd = 0;
    qint64 mm = 0;
    qint64 yy = 0;
    if (!Number(line, 8, 6, l.receipt) || !Number(line, 14, 5, l.client) || !Number(line, 19, 2, group)
        || !Number(line, 21, 2, sequence) || !Number(line, 24, 9, l.total) || !Number(line, 33, 5, l.seller)
        || !Number(line, 38, 2, discount) || !ParseArticle(line, 45, l.articles[0])
        || !ParseArticle(line, 83, l.articles[1]) || !Number(line, 121, 2, hh) || !Number(line, 123, 2, mi)
        || !Number(line, 125, 2, dd) || !Number(line, 127, 2, mm) || !Number(line, 129, 2, yy)) {
        return std::nullopt;
    }
    l.key = line.at(6);
    if (!l.key.isPrint()) {
        return std::nullopt;
    }
    l.group = int(group);
    l.sequence = int(sequence);
    l.negative = Sign(line, 23);
    l.discount = int(discount);
    l.date = QDate(int(2000 + yy), int(mm), int(dd));
    l.time = QTime(int(hh), int(mi));
    if (!l.date.isValid() || !l.time.isValid()) {
        return std::nullopt;
    }
    return l;
}

std::optional<LqLine> ParseLQ(const QString& line)
{
    if (line.size() < 58 || LineCode(line) != QLatin1String("LQ")) {
        return std::nullopt;
    }
    LqLine q;
    qint64 kind1 = 0;
    qint64 kind2 = 0;
    if (!Number(line, 37, 1, kind1) || !Number(line, 39, 9, q.payment1) || !Number(line, 48, 1, kind2)
        || !Number(line, 50, 9, q.payment2)) {
        return std::nullopt;
    }
    q.kind1 = int(kind1);
    q.kind2 = int(kind2);
    q.negative1 = Sign(line, 38);
    q.negative2 = Sign(line, 49);
    return q;
}

SalesIntake::SalesIntake(shell::AppState& state)
    : m_state(state)
{
}

QString SalesIntake::rxPath() const
{
    return QDir(m_state.programPath).filePath(QStringLiteral("rx.txt"));
}

bool SalesIntake::ClearRX()
{
    QFile file(rxPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

ReadReport SalesIntake::ReadData(const QString& What)
{
    if (What != QLatin1String("Z01")) {
        return { true, 0, 0, {}, {} };
    }
    QFile file(rxPath());
    if (!file.open(QIODevice::ReadOnly)) {
        ReadReport report;
        report.error = file.errorString();
        return report;
    }
    QList<QByteArray> lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        lines.append(line);
    }
    return ReadData(What, lines);
}

ReadReport SalesIntake::ReadData(const QString& What, const QList<QByteArray>& lines)
{
    if (What != QLatin1String("Z01")) {
        return { true, 0, 0, {}, {} };
    }
    QStringList texts;
    texts.reserve(lines.size());
    for (const QByteArray& line : lines) {
        texts << platform::fromAnsi(line);
    }
    ReadReport report = storeLines(texts);
    if (!report.ok) {
        // Keep what arrived: the next request empties "rx.txt".
        const QString folder = backup(QStringLiteral("-Backup"));
        if (!folder.isEmpty()) {
            QFile copy(QDir(folder).filePath(QStringLiteral("rx.dat")));
            if (copy.open(QIODevice::WriteOnly)) {
                for (const QByteArray& line : lines) {
                    copy.write(line + "\r\n");
                }
                if (copy.flush()) {
                    report.backupFolder = folder;
                }
            }
        }
    }
    return report;
}

ReadReport SalesIntake::storeLines(const QStringList& lines)
{
    ReadReport report;
    if (!shell::OpenDB3(m_state) || !m_state.dbs.sales.get()) {
        report.error = m_state.dbs.sales.path;
        return report;
    }
    QList<QVariantList> rows;
    for (const QString& line : lines) {
        const QString code = LineCode(line);
        if ((code == QLatin1String("LY") || code == QLatin1String("LQ")) && line.size() <= 250) {
            rows.append({ line });
        } else if (!line.isEmpty()) {
            ++report.ignored;
        }
    }
    datastore::Database& db = *m_state.dbs.sales.get();
    try {
        datastore::Transaction transaction(db);
        InsertRows(db, QStringLiteral("TRANS"), { QStringLiteral("T1") }, rows, false);
        transaction.commit();
    } catch (const datastore::DbException& e) {
        report.error = e.description();
        return report;
    }
    report.ok = true;
    report.stored = int(rows.size());
    return report;
}

ProcessReport SalesIntake::ProcessTrans()
{
    ProcessReport report;
    if (!shell::OpenDB3(m_state) || !m_state.dbs.sales.get()) {
        report.error = m_state.dbs.sales.path;
        return report;
    }
    datastore::Database& db = *m_state.dbs.sales.get();

    struct Row
    {
        double id;
        QString text;
    };
    QList<Row> rows;
    try {
        auto rs = db.openRecordset(QStringLiteral("select * from TRANS where done=0 order by +ID"),
            datastore::RecordsetType::Snapshot);
        const int idColumn = rs->fieldIndex(QStringLiteral("ID"));
        const int textColumn = rs->fieldIndex(QStringLiteral("T1"));
        for (; !rs->eof(); rs->moveNext()) {
            rows.append({ rs->value(idColumn).toDouble(), rs->value(textColumn).toString() });
        }
    } catch (const datastore::DbException& e) {
        report.error = e.description();
        return report;
    }

    // Parse everything first: the ticket range tells which rows exist already.
    QList<std::optional<LyLine>> parsedLy(rows.size());
    QList<std::optional<LqLine>> parsedLq(rows.size());
    double low = 0;
    double high = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString code = LineCode(rows[i].text);
        if (code == QLatin1String("LY")) {
            parsedLy[i] = ParseLY(rows[i].text);
            if (parsedLy[i]) {
                const double t = parsedLy[i]->ticketNo();
                low = high < low ? t : qMin(low, t);
                high = qMax(high, t);
            }
        } else if (code == QLatin1String("LQ")) {
            parsedLq[i] = ParseLQ(rows[i].text);
        }
    }

    QSet<qint64> ticketsInDb;
    QSet<QPair<qint64, int>> itemsInDb;
    QHash<qint64, QString> sellerNames;
    QHash<qint64, QPair<QString, QString>> articleNames;
    QHash<qint64, TicketEntry> tickets;
    QList<qint64> ticketOrder;
    QHash<QPair<qint64, int>, ItemEntry> items;
    QList<QPair<qint64, int>> itemOrder;
    QList<double> done;

    try {
        if (high >= low) {
            auto t = db.openRecordset(
                QStringLiteral("select TicketNo from TICKET where TicketNo>=? and TicketNo<=?"),
                datastore::RecordsetType::Snapshot, { low, high });
            for (; !t->eof(); t->moveNext()) {
                ticketsInDb.insert(qint64(t->value(0).toDouble()));
            }
            auto it = db.openRecordset(
                QStringLiteral("select TicketNo, Pos from ITEMS where TicketNo>=? and TicketNo<=?"),
                datastore::RecordsetType::Snapshot, { low, high });
            for (; !it->eof(); it->moveNext()) {
                itemsInDb.insert({ qint64(it->value(0).toDouble()), it->value(1).toInt() });
            }
        }

        qint64 current = 0;
        qint64 previousReceipt = 0;
        int position = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QString& text = rows[i].text;
            if (text.isEmpty()) {
                continue;
            }
            const QString code = LineCode(text);
            if (code == QLatin1String("LY")) {
                if (!parsedLy[i]) {
                    ++report.malformed;
                    continue;
                }
                const LyLine& l = *parsedLy[i];
                const qint64 number = qint64(l.ticketNo());
                current = number;
                if (l.sequence == 0) {
                    auto it = tickets.find(number);
                    if (it == tickets.end()) {
                        TicketEntry entry;
                        entry.inDb = ticketsInDb.contains(number);
                        entry.id = rows[i].id;
                        it = tickets.insert(number, entry);
                        ticketOrder.append(number);
                    }
                    if (!sellerNames.contains(l.seller)) {
                        sellerNames.insert(l.seller, GetOPName(l.seller));
                    }
                    it->header = true;
                    it->line = l;
                    it->sellerName = sellerNames.value(l.seller);
                    it->za1 = 1;
                    it->tza1 = l.signedTotal();
                    it->za2 = 0;
                    it->tza2 = 0;
                }
                if (l.receipt != previousReceipt) {
                    position = 0;
                }
                for (int a = 0; a < 2; ++a) {
                    const LyArticle& article = l.articles[a];
                    if (article.number == 0) {
                        continue;
                    }
                    ++position;
                    const QPair<qint64, int> key { number, position };
                    auto it = items.find(key);
                    if (it == items.end()) {
                        ItemEntry entry;
                        entry.inDb = itemsInDb.contains(key);
                        entry.id = rows[i].id;
                        it = items.insert(key, entry);
                        itemOrder.append(key);
                    }
                    if (!articleNames.contains(article.number)) {
                        articleNames.insert(article.number, ArticleNames(article.number));
                    }
                    it->line = l;
                    it->article = a;
                    it->name1 = articleNames.value(article.number).first;
                    it->name2 = articleNames.value(article.number).second;
                }
                previousReceipt = l.receipt;
                done.append(rows[i].id);
            } else if (code == QLatin1String("LQ")) {
                if (!parsedLq[i]) {
                    ++report.malformed;
                    continue;
                }
                auto it = tickets.find(current);
                if (it == tickets.end()) {
                    if (current == 0 || !ticketsInDb.contains(current)) {
                        ++report.orphaned;
                        continue;
                    }
                    TicketEntry entry;
                    entry.inDb = true;
                    it = tickets.insert(current, entry);
                    ticketOrder.append(current);
                }
                const LqLine& q = *parsedLq[i];
                if (q.kind1 != 0) {
                    it->za1 = q.kind1;
                    it->tza1 = (q.negative1 ? -q.payment1 : q.payment1) / 100.0;
                }
                if (q.kind2 != 0) {
                    it->za2 = q.kind2;
                    it->tza2 = (q.negative2 ? -q.payment2 : q.payment2) / 100.0;
                }
                it->payments = true;
                done.append(rows[i].id);
            } else {
                ++report.other;
            }
        }
    } catch (const datastore::DbException& e) {
        report.error = e.description();
        return report;
    }

    try {
        datastore::Transaction transaction(db);
        LiteralCache cache;
        QStringList newTickets;
        const QString ticketUpdate
            = UpdateStatement(QStringLiteral("TICKET"), kTicketColumns, 2, QStringLiteral("TicketNo=?"));
        for (const qint64 number : std::as_const(ticketOrder)) {
            const TicketEntry& t = tickets[number];
            if (t.header && !t.inDb) {
                newTickets.append(TicketRow(number, t, cache));
            } else if (t.header) {
                QVariantList values = TicketValues(double(number), t).mid(2);
                values << double(number);
                db.execute(ticketUpdate, values);
            } else if (t.payments) {
                db.execute(QStringLiteral("update TICKET set ZA1=?, TZA1=?, ZA2=?, TZA2=? where TicketNo=?"),
                    { t.za1, t.tza1, t.za2, t.tza2, double(number) });
                continue;
            } else {
                continue;
            }
            ++report.tickets;
        }
        InsertLiteralRows(db, QStringLiteral("TICKET"), kTicketColumns, newTickets);

        QStringList newItems;
        QHash<qint64, QString> quotedNames;
        const QString itemUpdate = UpdateStatement(
            QStringLiteral("ITEMS"), kItemColumns, 3, QStringLiteral("TicketNo=? and Pos=?"));
        for (const auto& key : std::as_const(itemOrder)) {
            const ItemEntry& e = items[key];
            if (!e.inDb) {
                const qint64 article = e.line.articles[e.article].number;
                auto named = quotedNames.find(article);
                if (named == quotedNames.end()) {
                    named = quotedNames.insert(
                        article, shell::Quote(e.name1) + QLatin1Char(',') + shell::Quote(e.name2));
                }
                newItems.append(ItemRow(key.first, key.second, e, *named, cache));
            } else {
                QVariantList values = ItemValues(double(key.first), key.second, e).mid(3);
                values << double(key.first) << key.second;
                db.execute(itemUpdate, values);
            }
            ++report.items;
        }
        InsertLiteralRows(db, QStringLiteral("ITEMS"), kItemColumns, newItems);

        // Every line read is marked done in one pass; the ones left unprocessed are set back.
        if (!done.isEmpty()) {
            db.execute(QStringLiteral("update TRANS set Done=1 where Done=0 and ID>=? and ID<=?"),
                { rows.first().id, rows.last().id });
            QSet<qint64> processed;
            for (const double id : std::as_const(done)) {
                processed.insert(qint64(id));
            }
            QStringList left;
            for (const Row& row : std::as_const(rows)) {
                if (!processed.contains(qint64(row.id))) {
                    left << QString::number(qint64(row.id));
                }
            }
            for (qsizetype i = 0; i < left.size(); i += 500) {
                db.execute(QStringLiteral("update TRANS set Done=0 where ID in (")
                    + left.mid(i, 500).join(QLatin1Char(',')) + QLatin1Char(')'));
            }
        }
        transaction.commit();
    } catch (const datastore::DbException& e) {
        report.error = e.description();
        report.tickets = 0;
        report.items = 0;
        return report;
    }
    report.processed = int(done.size());
    report.ok = true;
    return report;
}

QString SalesIntake::backup(const QString& suffix)
{
    QDir root(QDir(m_state.programPath).filePath(QStringLiteral("Backup")));
    if (!root.exists() && !QDir().mkpath(root.path())) {
        return {};
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = stamp + suffix;
    for (int n = 2; root.exists(name); ++n) {
        name = stamp + suffix + QLatin1Char('-') + QString::number(n);
    }
    if (!root.mkdir(name)) {
        return {};
    }
    return root.filePath(name);
}

QString SalesIntake::SaveBackUp()
{
    const QString folder = backup(QStringLiteral("-Scale"));
    if (folder.isEmpty() || !QFile::copy(rxPath(), QDir(folder).filePath(QStringLiteral("rx.dat")))) {
        return {};
    }
    ClearRX();
    return folder;
}

QString SalesIntake::BackupRX()
{
    const QString folder = backup(QStringLiteral("-Backup"));
    if (folder.isEmpty() || !QFile::copy(rxPath(), QDir(folder).filePath(QStringLiteral("rx.dat")))) {
        return {};
    }
    return folder;
}

QString SalesIntake::GetOPName(qint64 Code)
{
    datastore::Database* data = m_state.dbs.data.get();
    if (!data) {
        return {};
    }
    try {
        return data->scalar(QStringLiteral("select F2 from D17 where F1=?"), { Code }).toString();
    } catch (const datastore::DbException&) {
        return {};
    }
}

QPair<QString, QString> SalesIntake::ArticleNames(qint64 number)
{
    datastore::Database* data = m_state.dbs.data.get();
    if (!data) {
        return {};
    }
    const QString table = m_state.scaleModel == 3 ? QStringLiteral("D55") : QStringLiteral("D05");
    try {
        auto rs = data->openRecordset(
            QStringLiteral("select F2, F3 from ") + table + QStringLiteral(" where F1=?"),
            datastore::RecordsetType::Snapshot, { number });
        if (rs->eof()) {
            return {};
        }
        return { rs->value(0).toString(), rs->value(1).toString() };
    } catch (const datastore::DbException&) {
        return {};
    }
}

} // namespace kavrel::transfer
