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
        return { ticketNo, t.id, DateText(l.date), TimeText(l.time), l.client, QStringLiteral(""), l.group, l.seller,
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

    /// Entries in the order they first appear, found by key.
    template <typename Key, typename Entry> class OrderedEntries
    {
    public:
        void reserve(qsizetype n) { m_index.reserve(n); }
        Entry* find(const Key& key)
        {
            const auto it = m_index.constFind(key);
            return it == m_index.cend() ? nullptr : &m_entries[*it].second;
        }
        Entry& add(const Key& key, Entry entry)
        {
            m_index.insert(key, m_entries.size());
            m_entries.append({ key, std::move(entry) });
            return m_entries.last().second;
        }
        const QList<std::pair<Key, Entry>>& entries() const { return m_entries; }

    private:
        QList<std::pair<Key, Entry>> m_entries;
        QHash<Key, qsizetype> m_index;
    };

    /// "insert into T (a, b) values (?, ?)".
    QString InsertStatement(const QString& table, const QStringList& columns)
    {
        return QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(','))
            + QStringLiteral(") values (") + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))
            + QLatin1Char(')');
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
    QStringList rows;
    for (const QString& line : lines) {
        const QString code = LineCode(line);
        if ((code == QLatin1String("LY") || code == QLatin1String("LQ")) && line.size() <= 250) {
            rows.append(line);
        } else if (!line.isEmpty()) {
            ++report.ignored;
        }
    }
    datastore::Database& db = *m_state.dbs.sales.get();
    try {
        datastore::Transaction transaction(db);
        const auto insert = db.prepare(QStringLiteral("insert into TRANS (T1) values (?)"));
        for (const QString& line : std::as_const(rows)) {
            insert->execute({ line });
        }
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
    OrderedEntries<qint64, TicketEntry> tickets;
    OrderedEntries<QPair<qint64, int>, ItemEntry> items;
    tickets.reserve(rows.size());
    items.reserve(rows.size() * 2);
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
                    TicketEntry* it = tickets.find(number);
                    if (!it) {
                        TicketEntry entry;
                        entry.inDb = ticketsInDb.contains(number);
                        entry.id = rows[i].id;
                        it = &tickets.add(number, entry);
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
                    ItemEntry* it = items.find(key);
                    if (!it) {
                        ItemEntry entry;
                        entry.inDb = itemsInDb.contains(key);
                        entry.id = rows[i].id;
                        it = &items.add(key, entry);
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
                TicketEntry* it = tickets.find(current);
                if (!it) {
                    if (current == 0 || !ticketsInDb.contains(current)) {
                        ++report.orphaned;
                        continue;
                    }
                    TicketEntry entry;
                    entry.inDb = true;
                    it = &tickets.add(current, entry);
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
        const auto insertTicket = db.prepare(InsertStatement(QStringLiteral("TICKET"), kTicketColumns));
        const auto updateTicket = db.prepare(
            UpdateStatement(QStringLiteral("TICKET"), kTicketColumns, 2, QStringLiteral("TicketNo=?")));
        const auto updatePayments
            = db.prepare(QStringLiteral("update TICKET set ZA1=?, TZA1=?, ZA2=?, TZA2=? where TicketNo=?"));
        for (const auto& [number, t] : tickets.entries()) {
            if (t.header && !t.inDb) {
                insertTicket->execute(TicketValues(double(number), t));
            } else if (t.header) {
                QVariantList values = TicketValues(double(number), t).mid(2);
                values << double(number);
                updateTicket->execute(values);
            } else if (t.payments) {
                updatePayments->execute({ t.za1, t.tza1, t.za2, t.tza2, double(number) });
                continue;
            } else {
                continue;
            }
            ++report.tickets;
        }

        const auto insertItem = db.prepare(InsertStatement(QStringLiteral("ITEMS"), kItemColumns));
        const auto updateItem = db.prepare(
            UpdateStatement(QStringLiteral("ITEMS"), kItemColumns, 3, QStringLiteral("TicketNo=? and Pos=?")));
        for (const auto& [key, e] : items.entries()) {
            if (!e.inDb) {
                insertItem->execute(ItemValues(double(key.first), key.second, e));
            } else {
                QVariantList values = ItemValues(double(key.first), key.second, e).mid(3);
                values << double(key.first) << key.second;
                updateItem->execute(values);
            }
            ++report.items;
        }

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
