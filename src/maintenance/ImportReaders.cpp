// The readers of the scale record tables. Each is the inverse of the record
// builder of its table: positions, widths and fillers are those the builders write.

#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "datastore/RowWriter.h"
#include "designers/LabelFormat.h"
#include "maintenance/ImportLogo.h"
#include "maintenance/ImportPass.h"
#include "maintenance/TableReset.h"
#include "shell/Texts.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <array>
#include <bitset>
#include <cmath>
#include <optional>

namespace kavrel::maintenance::detail {

namespace {

    using datastore::Database;

    // Shorthand for a resource text by its number.
    QString T(int number)
    {
        return shell::GetResText(number);
    }

    // The message each reader here gives when a numeric field does not parse.
    QString Digits()
    {
        return shell::GetResText(4962);
    }

    // Compares only the first two characters, so code may point into a record with no terminating
    // null.
    bool Is(const char* code, const char* name)
    {
        return code[0] == name[0] && code[1] == name[1];
    }

    /// True when the record holds only `filler` from position `pos` on.
    bool RestIsFiller(const Rec& r, int pos, char filler = '0')
    {
        // A pos past the record's end leaves nothing to check and returns true. The readers use
        // this to stop at the padding after a record's last entry.
        const QByteArray& b = r.bytes();
        for (qsizetype i = pos - 1; i < b.size(); ++i) {
            if (b[i] != filler) {
                return false;
            }
        }
        return true;
    }

    /// Every line break as CR LF (an LF alone, or one with its CR already).
    QString LineBreaks(const QString& text)
    {
        // Text without any LF is returned unchanged. For example, "a\nb\r\nc" becomes
        // "a\r\nb\r\nc", and a CR not followed by LF stays.
        if (!text.contains(QLatin1Char('\n'))) {
            return text;
        }
        QString out;
        out.reserve(text.size() + text.size() / 8);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\n')) {
                if (out.endsWith(QLatin1Char('\r'))) {
                    out.chop(1);
                }
                out += QLatin1String("\r\n");
            } else {
                out += c;
            }
        }
        return out;
    }

    QVariant Amount(double hundredths)
    {
        // For example, 1995 hundredths give 19.95; llround first makes the hundredths a whole
        // number.
        return double(std::llround(hundredths)) / 100.0;
    }

    QStringList Names(std::initializer_list<const char*> names)
    {
        QStringList list;
        for (const char* n : names) {
            list << QLatin1String(n);
        }
        return list;
    }

    // ---------------------------------------------------------------- articles

    class ArticleReader : public RecordReader
    {
    public:
        // m_written has one flag for each article number 0..999999, the range of a 6-digit field.
        // m_columns lists F1..F31 and Update, the 32 names that kColumns counts.
        ArticleReader()
            : m_written(size_t(kMaxArticle) + 1, false)
        {
            for (int i = 1; i <= 31; ++i) {
                m_columns << QStringLiteral("F%1").arg(i);
            }
            m_columns << QStringLiteral("Update");
        }

        bool wants(const char* code) const override
        {
            // An L2 record always starts a new article, while H3, H4 and X4 records add to the
            // open one.
            return Is(code, "L2") || Is(code, "H3") || Is(code, "H4") || Is(code, "X4");
        }

        // Each record kind is read on its own: a scale that sends only some of them
        // still gives its articles, and what a file does not hold keeps the
        // values a new article starts with.
        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            // The record code is characters 3-4, so it starts at index 2.
            const char* code = r.bytes().constData() + 2;
            const bool l2 = Is(code, "L2");
            if (l2 && r.at(7) == 'B') {
                return; // a deletion record names an article the scale shall forget
            }
            ++pass.result.read;
            // Any L2 operation other than M or B is skipped, and the article collected so far is
            // written first.
            if (l2 && r.at(7) != 'M') {
                flush(pass);
                pass.result.skip(line, T(3857).arg(QStringLiteral("L2")).arg(r.at(7)));
                return;
            }
            qint64 number = 0;
            // The article number is 6 digits, at position 8 in L2 (after the operation letter) and
            // at position 7 in the other kinds.
            if (!r.integer(l2 ? 8 : 7, 6, number)) {
                pass.result.skip(line, Digits());
                return;
            }
            if (number <= 0) {
                pass.result.skip(line, T(3858));
                return;
            }
            // H3, H4 and X4 start a new article only when their number differs from the open
            // one's. Records of one article are therefore merged only when they follow each other;
            // a later block updates the row instead.
            if (l2 || !m_open || m_current.number != number) {
                flush(pass);
                m_current.start(number, line);
                m_open = true;
            }
            Article& a = m_current;
            if (l2) {
                readL2(a, r);
            } else if (Is(code, "H3")) {
                readH3(a, r);
            } else if (Is(code, "H4")) {
                readH4(a, r);
            } else {
                readX4(a, r);
            }
        }

        // Writes the article still open at the end of the file.
        void finish(ImportPass& pass) override { flush(pass); }

    private:
        static constexpr qint64 kMaxArticle = 999999;
        static constexpr int kColumns = 32; // F1 .. F31, Update

        /// The text columns (zero-based): F2, F3, F13, F14 .. F25; F4 and F27 are amounts.
        static bool IsText(int c) { return c == 1 || c == 2 || (c >= 12 && c <= 24); }
        static bool IsAmount(int c) { return c == 3 || c == 26; }

        /// One article in the values the table stores; kept between articles so
        /// that its texts reuse their memory.
        struct Article
        {
            qint64 number = 0;
            qint64 line = 0;
            // whole, amount and text are indexed by column number minus 1. IsText and IsAmount
            // decide which of them a column is written from.
            std::array<qint64, kColumns> whole {};
            std::array<double, kColumns> amount {};
            std::array<QByteArray, kColumns> text; // bytes of the record, trailing blanks removed
            std::bitset<kColumns> given; // the columns the file's records set
            // x4 is the last X4 sequence number taken, and x4End is set once a piece held ESC.
            // Together they enforce the order of the free-text records.
            int x4 = 0;
            bool x4End = false;
            QByteArray freeText;
            // A non-empty bad makes flush skip the whole article, whichever record set it.
            QString bad;

            // Resets every column to the value a new article starts with: zeros and empty texts,
            // F13 "0", F1 the number and Update 1. Only F1 counts as given, so a later block that
            // sets nothing else writes no update.
            void start(qint64 n, qint64 l)
            {
                number = n;
                line = l;
                whole.fill(0);
                amount.fill(0);
                for (QByteArray& t : text) {
                    t.resize(0);
                }
                text[12] = "0"; // F13
                whole[0] = n;
                // imported articles go to the scales with the next changed-article send
                whole[31] = 1;
                given.reset();
                given.set(0);
                x4 = 0;
                x4End = false;
                freeText.resize(0);
                bad.clear();
            }
            void setText(int column, const Rec& r, int pos, int width)
            {
                QByteArray& t = text[size_t(column - 1)];
                const char* p = r.bytes().constData() + pos - 1;
                // The width is clipped to the record's length. A pos past the end gives n below 0,
                // which yields an empty text.
                int n = std::min(width, int(r.bytes().size()) - (pos - 1));
                while (n > 0 && p[n - 1] == ' ') {
                    --n;
                }
                t.resize(0);
                t.append(p, std::max(n, 0));
                given.set(size_t(column - 1));
            }
            void setWhole(int column, qint64 value)
            {
                whole[size_t(column - 1)] = value;
                given.set(size_t(column - 1));
            }
            void setAmount(int column, double hundredths)
            {
                amount[size_t(column - 1)] = double(std::llround(hundredths)) / 100.0;
                given.set(size_t(column - 1));
            }
        };

        void readL2(Article& a, const Rec& r)
        {
            qint64 f7 = 0;
            double f4 = 0;
            double f27 = 0;
            // F7 is 3 digits at 14, and F4 and F27 are 8-digit amounts in hundredths at 89 and
            // 105. Any bad number marks the article and sets none of the L2 columns, texts
            // included.
            if (!r.integer(14, 3, f7) || !r.num(89, 8, f4) || !r.num(105, 8, f27)) {
                a.bad = QStringLiteral("L2: ") + Digits();
                return;
            }
            // F2 and F3 take 24 characters each, at positions 17-40 and 41-64.
            a.setText(2, r, 17, 24);
            a.setText(3, r, 41, 24);
            a.setAmount(4, f4);
            a.setWhole(7, f7);
            a.setAmount(27, f27);
        }

        static void readH3(Article& a, const Rec& r)
        {
            struct Field
            {
                int column; // F number
                int pos;
                int width;
            };
            // Each entry holds the target F column, a 1-based record position and a width. For
            // example, F10 is the 6 digits at positions 15-20.
            static const Field kFields[] = { { 5, 13, 1 }, { 10, 15, 6 }, { 11, 21, 6 }, { 9, 33, 5 },
                { 30, 40, 2 }, { 13, 42, 2 }, { 8, 46, 4 }, { 6, 50, 2 }, { 28, 52, 3 }, { 29, 60, 1 } };
            for (const Field& f : kFields) {
                qint64 value = 0;
                if (!r.integer(f.pos, f.width, value)) {
                    // Fields read before the bad one stay set, but flush skips the article anyway.
                    a.bad = QStringLiteral("H3: ") + Digits();
                    return;
                }
                // F13 is a text column, so its number is stored as text without leading zeros:
                // "05" gives "5".
                if (f.column == 13) {
                    a.text[12] = QByteArray::number(value);
                    a.given.set(12);
                } else {
                    a.setWhole(f.column, value);
                }
            }
            // The builder writes "0" for a set flag.
            a.setWhole(26, r.at(64) == '0' ? 1 : 0);
            a.setText(14, r, 65, 13);
        }

        static void readH4(Article& a, const Rec& r)
        {
            int previous = -1;
            for (int i = 0; i < 4; ++i) {
                // Entries of 26 characters sit at positions 16, 42, 68 and 94. Each holds a
                // 2-digit line number n, then 24 characters of text for column F15+n.
                const int pos = 16 + 26 * i;
                qint64 n = 0;
                if (!r.integer(pos, 2, n)) {
                    a.bad = QStringLiteral("H4: ") + Digits();
                    return;
                }
                // Lines count up; the filler after the last line reads as line 00.
                if (n <= previous || n > 9) {
                    // For example, entries 01, 02, 00 set F16 and F17 and stop at 00, which is not
                    // above 02.
                    break;
                }
                previous = int(n);
                a.setText(15 + int(n), r, pos + 2, 24);
            }
        }

        static void readX4(Article& a, const Rec& r)
        {
            qint64 k = 0;
            if (!r.integer(13, 2, k)) {
                a.bad = QStringLiteral("X4: ") + Digits();
                return;
            }
            // Pieces must come in the order 01, 02, ..., and none may follow the piece that held
            // ESC; otherwise the article is marked bad.
            if (k != a.x4 + 1 || a.x4End) {
                a.bad = QStringLiteral("X4: ") + T(3860);
                return;
            }
            a.x4 = int(k);
            // The text fills positions 15-130, 116 bytes, so the slice needs a full 130-byte
            // record.
            QByteArrayView piece = QByteArrayView(r.bytes()).sliced(14, 116);
            const qsizetype esc = piece.indexOf(char(27));
            // ESC ends the free text, and the filler after it is dropped.
            if (esc >= 0) {
                piece.truncate(esc);
                a.x4End = true;
            }
            a.freeText.append(piece);
        }

        /// The free text as the editor keeps it: a TAB or an LF of the scale is a line break.
        QString FreeText(const Article& a, bool oem) const
        {
            QString text = DecodeText(a.freeText, oem);
            // TAB becomes LF first, so that LineBreaks turns both into CR LF.
            text.replace(QLatin1Char('\t'), QLatin1Char('\n'));
            return LineBreaks(text);
        }

        void flush(ImportPass& pass)
        {
            // Does nothing when no article is open, so finish and the L2 path can call it at any
            // time.
            if (!m_open) {
                return;
            }
            m_open = false;
            Article& a = m_current;
            if (!a.bad.isEmpty()) {
                // The skip is reported at the line that started the article, with its number and
                // the reason stored in bad.
                pass.result.skip(a.line, T(3859).arg(a.number).arg(a.bad));
                return;
            }
            QString freeText;
            // An article without X4 records has empty free text, which counts as ASCII.
            const bool asciiText = IsAscii(a.freeText);
            if (a.x4 > 0) {
                a.given.set(24);
                // The ASCII path builds the CR LF form as bytes without a QString; other bytes go
                // through the code page.
                if (asciiText) {
                    FreeTextBytes(a.freeText, m_freeText);
                } else {
                    freeText = FreeText(a, pass.oemText);
                }
            } else {
                // Without X4 records the insert below still writes F25 from this buffer. It is
                // emptied so the previous article's free text does not carry over.
                m_freeText.resize(0);
            }
            // On the first article written, the preparation deletes every D05 row and marks the
            // table changed, and then the transaction opens. Two writers share it: the bulk insert
            // with 32 placeholders for first blocks, and RowWriter for later updates.
            if (!m_writer) {
                pass.prepare = [](Database& db) {
                    db.execute(QStringLiteral("delete * from D05"));
                    datastore::MarkTableChanged(db, QStringLiteral("D05"));
                };
                pass.open();
                m_writer = std::make_unique<RowWriter>(pass.db, QStringLiteral("D05"));
                m_insert = pass.db.prepareWriter(QStringLiteral("insert into D05 (")
                    + m_columns.join(QStringLiteral(", ")) + QStringLiteral(") values (")
                    + QStringLiteral("?, ").repeated(kColumns - 1) + QStringLiteral("?)"));
            }
            const bool oem = pass.oemText;
            // The first block of an article in this file inserts a full row, with start values in
            // every column its records did not set. The table was emptied, so no row with this
            // number exists yet.
            if (!m_written[size_t(a.number)]) {
                datastore::RowWriter& w = *m_insert;
                for (int c = 0; c < kColumns; ++c) {
                    // Column 24 is F25, the free text.
                    if (c == 24 && !asciiText) {
                        w.setText(c, freeText);
                    } else if (c == 24) {
                        w.setUtf8(c, m_freeText);
                    } else if (IsText(c)) {
                        const QByteArray& t = a.text[size_t(c)];
                        if (IsAscii(t)) {
                            w.setUtf8(c, t); // the same bytes in every code page
                        } else {
                            w.setText(c, DecodeText(t, oem));
                        }
                    } else if (IsAmount(c)) {
                        w.setReal(c, a.amount[size_t(c)]);
                    } else {
                        w.setInteger(c, a.whole[size_t(c)]);
                    }
                }
                w.execute();
                m_written[size_t(a.number)] = true;
                pass.wrote();
                return;
            }
            // a later block of the same article: only what its records say
            QStringList columns;
            QVariantList values;
            // Only columns F2..F31 are taken: F1 is the key, and Update keeps the value the first
            // block wrote.
            for (int c = 1; c < 31; ++c) {
                if (!a.given.test(size_t(c))) {
                    continue;
                }
                columns << m_columns[c];
                if (c == 24) {
                    values << (asciiText ? QString::fromLatin1(m_freeText) : freeText);
                } else if (IsText(c)) {
                    values << DecodeText(a.text[size_t(c)], oem);
                } else if (IsAmount(c)) {
                    values << a.amount[size_t(c)];
                } else {
                    values << a.whole[size_t(c)];
                }
            }
            // A later block may set nothing besides F1, for example an H4 whose first line number
            // is above 9; then nothing is written. An update is never counted by wrote.
            if (!columns.isEmpty()) {
                m_writer->update(columns, { QStringLiteral("F1") }, values + QVariantList { a.number });
            }
        }

        /// `FreeText` of ASCII bytes, into `out`.
        static void FreeTextBytes(const QByteArray& bytes, QByteArray& out)
        {
            // Gives the same result as FreeText for ASCII bytes: "a\tb\r\nc" becomes
            // "a\r\nb\r\nc".
            out.resize(0);
            for (const char c : bytes) {
                if (c == '\n' || c == '\t') {
                    if (out.endsWith('\r')) {
                        out.chop(1);
                    }
                    out.append("\r\n", 2);
                } else {
                    out.append(c);
                }
            }
        }

        static bool IsAscii(const QByteArray& bytes)
        {
            // True for an empty array, which flush relies on for articles without free text.
            return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
        }

        // Column names in table order: index c is column F(c+1), and index 31 is Update.
        QStringList m_columns;
        Article m_current;
        bool m_open = false;
        std::vector<bool> m_written; // by article number
        std::unique_ptr<RowWriter> m_writer;
        // Bulk insert for first blocks, created together with m_writer.
        std::unique_ptr<datastore::RowWriter> m_insert;
        QByteArray m_freeText;
    };

    // ---------------------------------------------------------------- keyboard

    class KeyboardReader : public RecordReader
    {
    public:
        // 5A records give the keys. L2 article records are read too, for names and, when the file
        // has no 5A records, as the source of the keys.
        bool wants(const char* code) const override { return Is(code, "5A") || Is(code, "L2"); }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            if (Is(r.bytes().constData() + 2, "L2")) {
                // Only M records carry an article; other operations are ignored here without being
                // counted.
                if (r.at(7) != 'M') {
                    return;
                }
                qint64 number = 0;
                qint64 key = 0;
                // The article number is 6 digits at 8, and its key is 3 digits at 14.
                if (!r.integer(8, 6, number) || !r.integer(14, 3, key)) {
                    ++pass.result.read;
                    pass.result.skip(line, Digits());
                    return;
                }
                // Every M record's name is cached, which saves a table lookup in name. An L2
                // counts as read only when its fields fail to parse or it gives a key.
                m_names.insert(number, r.text(17, 24));
                if (number != 0 && key != 0) {
                    ++pass.result.read;
                    m_fromArticles.append({ key, number, line });
                }
                return;
            }
            ++pass.result.read;
            qint64 key = 0;
            qint64 parameter = 0;
            qint64 second = 0;
            qint64 p2 = 0;
            // A 5A record holds a key of 3 digits at 7, a layer-1 parameter of 6 digits at 10, a
            // second key of 3 digits at 16 and a layer-2 parameter of 6 digits at 19.
            if (!r.integer(7, 3, key) || !r.integer(10, 6, parameter) || !r.integer(16, 3, second)
                || !r.integer(19, 6, p2)) {
                pass.result.skip(line, Digits());
                return;
            }
            // The second key must be the first plus 80, for example 5 with 85; anything else skips
            // the record.
            if (second != key + 80) {
                pass.result.skip(line, T(3862).arg(key).arg(second));
                return;
            }
            // A later record for the same key replaces the earlier one.
            m_keys.insert(key, { parameter, p2 });
        }

        void finish(ImportPass& pass) override
        {
            // A copy, so that the fallback below fills keys without changing m_keys.
            QMap<qint64, QPair<qint64, qint64>> keys = m_keys;
            if (keys.isEmpty()) {
                // Without keyboard records the direct keys of the articles fill the first two layers.
                for (const Direct& d : std::as_const(m_fromArticles)) {
                    // A key below 80 belongs to layer 1, and other keys belong to layer 2 at key
                    // minus 80. For example, key 85 of article 1234 sets layer 2 of key 5 to 1234.
                    // A later article with the same key overwrites the earlier one.
                    const qint64 key = d.key < 80 ? d.key : d.key - 80;
                    if (key > 999) {
                        pass.result.skip(d.line, T(3861).arg(d.key));
                        continue;
                    }
                    auto& entry = keys[key];
                    (d.key < 80 ? entry.first : entry.second) = d.article;
                }
            }
            // Nothing to write, so no transaction opens and the keyboard tables stay untouched.
            if (keys.isEmpty()) {
                return;
            }
            pass.prepare = [](Database& db) {
                // Keyboard 1 is created with the name Standard when it is missing.
                if (db.scalar(QStringLiteral("select count(*) from D91 where F1=1")).toInt() == 0) {
                    db.execute(QStringLiteral("insert into D91 (F1, F2, F3, Update) values (1, 1, ?, 0)"),
                        { QStringLiteral("Standard") });
                }
                // Only the first two layers of keyboard 1 come from the file; the
                // other keyboards and layers stay as they are.
                db.execute(QStringLiteral("update D01 set Parameter=0, ttext='', P2=0, tt2='' where F1=1"));
            };
            pass.open();
            RowWriter writer(pass.db, QStringLiteral("D01"));
            const QStringList keyColumns = Names({ "F1", "Key" });
            // Keys are written in ascending order. Each put edits or adds the D01 row with F1 1
            // and that Key, setting both layers' articles and their names.
            for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
                const QVariantList values { it->first, name(pass, it->first), it->second,
                    name(pass, it->second) };
                writer.put(Names({ "Parameter", "ttext", "P2", "tt2" }), values, keyColumns, { 1, it.key() });
                pass.wrote();
            }
        }

    private:
        struct Direct
        {
            qint64 key;
            qint64 article;
            qint64 line;
        };

        // Finds the name of an article on a key. Article 0 gets a null text. Otherwise the name
        // cached from the file's L2 records is used, or else F2 of the article in D55 when
        // scaleModel is 3 and in D05 otherwise. Lookups are cached even when they find nothing.
        QString name(ImportPass& pass, qint64 article)
        {
            if (article == 0) {
                return QString();
            }
            auto it = m_names.constFind(article);
            if (it != m_names.cend()) {
                return *it;
            }
            const QString table
                = pass.options.scaleModel == 3 ? QStringLiteral("D55") : QStringLiteral("D05");
            const QString text
                = pass.db
                      .scalar(QStringLiteral("select F2 from ") + table + QStringLiteral(" where F1=?"),
                          { article })
                      .toString();
            m_names.insert(article, text);
            return text;
        }

        QMap<qint64, QPair<qint64, qint64>> m_keys; // key -> (layer 1, layer 2)
        // Direct keys from L2 records in file order, used only when m_keys stays empty.
        QList<Direct> m_fromArticles;
        QHash<qint64, QString> m_names;
    };

    // ---------------------------------------------------------------- simple tables

    /// Collects rows and writes them at the end of the file.
    class CollectingReader : public RecordReader
    {
    public:
        // One collected record: its key values, its column values in the order of m_columns, and
        // its line for messages.
        struct Row
        {
            QVariantList keys;
            QVariantList values;
            qint64 line = 0;
        };

        // addMissing chooses whether finish adds rows whose key is not in the table or reports
        // them as skipped.
        CollectingReader(
            QString table, const char* code, QStringList keys, QStringList columns, bool addMissing)
            : m_table(std::move(table))
            , m_code(code)
            , m_keys(std::move(keys))
            , m_columns(std::move(columns))
            , m_addMissing(addMissing)
        {
        }

        bool wants(const char* code) const override { return Is(code, m_code); }

        // Writes the collected rows in file order, inside the transaction whose preparation is
        // m_prepare. Nothing is written when the file gave no rows or an error was set.
        void finish(ImportPass& pass) override
        {
            if (m_rows.isEmpty() || !pass.result.error.isEmpty()) {
                return;
            }
            pass.prepare = m_prepare;
            pass.open();
            RowWriter writer(pass.db, m_table);
            for (const Row& row : std::as_const(m_rows)) {
                if (m_addMissing) {
                    writer.put(m_columns, row.values, m_keys, row.keys);
                } else if (writer.update(m_columns, m_keys, row.values + row.keys) == 0) {
                    pass.result.skip(row.line, T(3863).arg(m_table, row.keys.first().toString()));
                    continue;
                }
                pass.wrote();
            }
        }

    protected:
        /// A later record of the same key replaces the earlier one, as writing both would.
        void add(QVariantList keys, QVariantList values, qint64 line)
        {
            // Only the first key is compared; each subclass here has the single key F1.
            const QString key = keys.first().toString();
            auto it = m_index.constFind(key);
            if (it != m_index.cend()) {
                // The replacement keeps the first record's place in the order but takes the later
                // line number.
                m_rows[*it] = { std::move(keys), std::move(values), line };
                return;
            }
            m_index.insert(key, int(m_rows.size()));
            m_rows.append({ std::move(keys), std::move(values), line });
        }

        // Lets a subclass drop what it has collected so far, as BarcodeReader does when a new
        // block begins.
        void clearRows()
        {
            m_rows.clear();
            m_index.clear();
        }

        QString m_table;
        const char* m_code;
        QStringList m_keys;
        QStringList m_columns;
        bool m_addMissing;
        // Run by the pass before the first row. OperatorReader and BarcodeReader leave it empty.
        std::function<void(Database&)> m_prepare;
        QList<Row> m_rows;
        QHash<QString, int> m_index;
    };

    class TextReader : public CollectingReader // D02 "TL"
    {
    public:
        TextReader()
            : CollectingReader(
                QStringLiteral("D02"), "TL", Names({ "F1" }), Names({ "F2", "F3", "F4", "Update" }), true)
        {
            // Every D02 row is blanked first, so texts the file does not hold end up empty; the
            // rows it does hold are edited or added.
            m_prepare = [](Database& db) {
                db.execute(QStringLiteral("update D02 set F2='', F3=0, F4=0, Update=0"));
            };
        }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            // Two entries per record, at 7 and 62, each a 3-digit number and 52 characters of
            // text. The second entry is absent when the rest of the record is zeros.
            for (const int pos : { 7, 62 }) {
                if (pos == 62 && RestIsFiller(r, pos)) {
                    break;
                }
                qint64 number = 0;
                if (!r.integer(pos, 3, number)) {
                    pass.result.skip(line, Digits());
                    return;
                }
                // A number outside 1..15 skips only that entry.
                if (number < 1 || number > 15) {
                    pass.result.skip(line, T(3864).arg(number).arg(QStringLiteral("1-15")));
                    continue;
                }
                QString text = r.text(pos + 3, 52);
                int f3 = 0;
                int f4 = 0;
                bool unclear = false;
                // Two trailing TABs set both F3 and F4. TrimRight removes only blanks, so the TABs
                // survive it.
                if (text.endsWith(QLatin1String("\t\t"))) {
                    f3 = f4 = 1;
                    text.chop(2);
                } else if (text.endsWith(QLatin1Char('\t'))) {
                    text.chop(1);
                    // The builder trims the text before the TAB of F4, so blanks before
                    // a single TAB can only come with the TAB of F3; without blanks the
                    // TAB is either flag.
                    if (text.endsWith(QLatin1Char(' '))) {
                        f3 = 1;
                    } else {
                        f4 = 1;
                        unclear = true;
                    }
                }
                // For example, "Hello \t" gives F3 1, while "Hello\t" gives F4 1 and is marked
                // unclear.
                add({ number }, { LineBreaks(text), f3, f4, 0 }, line);
                // m_unclear follows the latest record for each number, just as the row kept by add
                // does.
                if (unclear) {
                    m_unclear.insert(number);
                } else {
                    m_unclear.remove(number);
                }
            }
        }

        void finish(ImportPass& pass) override
        {
            // read before the preparation empties the table
            for (Row& row : m_rows) {
                // For an unclear text, an existing row with exactly one of F3 and F4 set decides
                // which flag the TAB meant. The note is given whenever the row exists.
                const qint64 number = row.keys.first().toLongLong();
                if (!m_unclear.contains(number)) {
                    continue;
                }
                auto rs = pass.db.openRecordset(QStringLiteral("select F3, F4 from D02 where F1=?"),
                    datastore::RecordsetType::Snapshot, { number });
                if (rs->eof()) {
                    continue;
                }
                const bool f3 = rs->value(0).toInt() != 0;
                const bool f4 = rs->value(1).toInt() != 0;
                if (f3 != f4) {
                    // values holds F2, F3, F4 and Update, so indexes 1 and 2 are the flags.
                    row.values[1] = f3 ? 1 : 0;
                    row.values[2] = f4 ? 1 : 0;
                }
                pass.result.note(row.line, T(3899).arg(number));
            }
            CollectingReader::finish(pass);
        }

    private:
        QSet<qint64> m_unclear;
    };

    class VatReader : public CollectingReader // D12 "Z6"
    {
    public:
        VatReader()
            : CollectingReader(QStringLiteral("D12"), "Z6", Names({ "F1" }), Names({ "F2", "Update" }), false)
        {
            // Every row's F2 is set to 0 first, and the file then edits existing rows only.
            m_prepare = [](Database& db) { db.execute(QStringLiteral("update D12 set F2=0, Update=0")); };
        }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            // Entries of 6 characters from 13, as long as one fits in 130 (19 entries): a 1-digit
            // number and 5 digits of hundredths. For example, "101950" sets entry 1 to 19.50.
            for (int pos = 13; pos + 5 <= 130; pos += 6) {
                if (RestIsFiller(r, pos)) {
                    break;
                }
                qint64 number = 0;
                double value = 0;
                if (!r.integer(pos, 1, number) || !r.num(pos + 1, 5, value)) {
                    pass.result.skip(line, Digits());
                    return;
                }
                add({ number }, { Amount(value), 0 }, line);
            }
        }
    };

    class SectionReader : public CollectingReader // D13 "ZS"
    {
    public:
        SectionReader()
            : CollectingReader(
                QStringLiteral("D13"), "ZS", Names({ "F1" }), Names({ "F2", "F3", "Update" }), false)
        {
            // Names and F3 are cleared first, and only existing rows are edited.
            m_prepare
                = [](Database& db) { db.execute(QStringLiteral("update D13 set F2='', F3=0, Update=0")); };
        }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            for (int i = 0; i < 4; ++i) {
                // Four entries of 25 characters at 7, 32, 57 and 82. Each holds a 2-digit number,
                // 20 characters of name, then 2 digits for F3 at offset 22.
                const int pos = 7 + 25 * i;
                if (RestIsFiller(r, pos)) {
                    break;
                }
                // The builder closes a short record with the entry "15", blanks, "000".
                if (r.raw(pos, 25) == QByteArray("15") + QByteArray(20, ' ') + "000") {
                    break;
                }
                qint64 number = 0;
                qint64 f3 = 0;
                if (!r.integer(pos, 2, number) || !r.integer(pos + 22, 2, f3)) {
                    pass.result.skip(line, Digits());
                    return;
                }
                // The file counts from 0 and the table from 1, so entry 00 edits row 1.
                add({ number + 1 }, { r.text(pos + 2, 20), f3, 0 }, line);
            }
        }
    };

    class OperatorReader : public CollectingReader // D17 "X5"
    {
    public:
        OperatorReader()
            : CollectingReader(QStringLiteral("D17"), "X5", Names({ "F1" }), Names({ "F2", "Update" }), false)
        {
        }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            // Three entries of 33 characters, each a 5-digit number, 26 characters of name, and 2
            // digits at offset 31 that are checked but not stored.
            for (const int pos : { 7, 40, 73 }) {
                if (RestIsFiller(r, pos)) {
                    break;
                }
                qint64 number = 0;
                qint64 again = 0;
                if (!r.integer(pos, 5, number) || !r.integer(pos + 31, 2, again)) {
                    pass.result.skip(line, Digits());
                    return;
                }
                // A number of 0 ends the record's entries.
                if (number <= 0) {
                    break;
                }
                add({ number }, { r.text(pos + 5, 26), 0 }, line);
            }
        }
    };

    class PaymentReader : public CollectingReader // D26 "LT"
    {
    public:
        PaymentReader()
            : CollectingReader(
                QStringLiteral("D26"), "LT", Names({ "F1" }), Names({ "F2", "F3", "Update" }), false)
        {
        }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            qint64 number = 0;
            if (!r.integer(7, 2, number)) {
                pass.result.skip(line, Digits());
                return;
            }
            // Created at the first record because it needs the pass, which it captures by
            // reference; that pass must still exist when finish opens it. The reset brings D26 to
            // its defaults before the file's rows edit it.
            if (m_prepare == nullptr) {
                m_prepare = [&pass](Database& db) {
                    ResetTable(
                        db, pass.options.sysDb, ResetToDefaults, QStringLiteral("D26"), pass.options.now);
                };
            }
            // One entry per record: a 2-digit number at 7, F2 as 7 characters at 9, and F3 as 26
            // characters at 16.
            add({ number }, { r.text(9, 7), r.text(16, 26), 0 }, line);
        }
    };

    class BarcodeReader : public CollectingReader // D24 "Z3"
    {
    public:
        BarcodeReader()
            : CollectingReader(QStringLiteral("D24"), "Z3", Names({ "F1" }), Names({ "F3", "Update" }), false)
        {
        }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            bool first = true;
            // Up to eight entries of 14 characters from 7, each a 2-digit number and then 12
            // characters.
            for (int pos = 7; pos + 13 <= 130; pos += 14) {
                if (RestIsFiller(r, pos)) {
                    break;
                }
                qint64 number = 0;
                if (!r.integer(pos, 2, number)) {
                    pass.result.skip(line, Digits());
                    return;
                }
                if (number <= 0) {
                    break;
                }
                // For example, with texts 1..12 followed by barcodes 1..10, the record starting
                // with 1 after 12 begins a new block. A block that goes on into the next record,
                // such as 9 after 8, stays one block.
                if (first && number <= m_last) {
                    // The label texts (D03) have the same code and shape and the
                    // transfer writes them first: the barcodes are the last block.
                    ++m_blocks;
                    clearRows();
                }
                first = false;
                // m_last also takes numbers out of range, so block detection still sees them.
                m_last = number;
                if (number > 10) {
                    pass.result.skip(line, T(3864).arg(number).arg(QStringLiteral("1-10")));
                    continue;
                }
                add({ number }, { r.text(pos + 2, 12), 0 }, line);
            }
        }

        void finish(ImportPass& pass) override
        {
            // More than one block is reported once, without a line.
            if (m_blocks > 1) {
                pass.result.note(0, T(3876).arg(m_blocks));
            }
            CollectingReader::finish(pass);
        }

    private:
        // Number of the last entry read, across records, used to spot where a new block starts.
        qint64 m_last = 0;
        int m_blocks = 1;
    };

    class ReceiptTextReader : public RecordReader // D25 "L7"
    {
    public:
        bool wants(const char* code) const override { return Is(code, "L7"); }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            // Only M records are read; others are reported as skipped.
            if (r.at(7) != 'M') {
                pass.result.skip(line, T(3857).arg(QStringLiteral("L7")).arg(r.at(7)));
                return;
            }
            // Nine numeric fields: five of 2 digits at 8-17 and four of 1 digit at 18-21. The
            // first value is stored plus one, so F1 counts from 1 where the file counts from 0.
            static const int kPos[] = { 8, 10, 12, 14, 16, 18, 19, 20, 21 };
            static const int kWidth[] = { 2, 2, 2, 2, 2, 1, 1, 1, 1 };
            QVariantList values;
            for (int i = 0; i < 9; ++i) {
                qint64 v = 0;
                if (!r.integer(kPos[i], kWidth[i], v)) {
                    pass.result.skip(line, Digits());
                    return;
                }
                values << (i == 0 ? v + 1 : v);
            }
            values << r.text(22, 56);
            // Rows are not merged, so a repeated F1 and F2 pair is written twice, the second time
            // as an update of the first.
            m_rows.append({ values, line });
        }

        void finish(ImportPass& pass) override
        {
            if (m_rows.isEmpty()) {
                return;
            }
            pass.prepare = [&pass](Database& db) {
                ResetTable(db, pass.options.sysDb, ResetToDefaults, QStringLiteral("D25"), pass.options.now);
            };
            pass.open();
            // Taken after the reset, from the largest ID left; an empty table gives 0 + 1 = 1.
            qint64 nextId = pass.db.scalar(QStringLiteral("select max(D25!ID) from D25")).toLongLong() + 1;
            RowWriter writer(pass.db, QStringLiteral("D25"));
            const QStringList columns = Names({ "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Update" });
            for (const auto& [values, line] : std::as_const(m_rows)) {
                // rest is F3..F10 and Update 0. F1 and F2 from values go last as the keys of the
                // where part.
                const QVariantList rest = values.mid(2) + QVariantList { 0 };
                if (writer.update(columns, Names({ "F1", "F2" }), rest + values.mid(0, 2)) == 0) {
                    // A new line gets the next free ID, which the table requires.
                    writer.insert(Names({ "ID", "F1", "F2" }) + columns,
                        QVariantList { nextId++ } + values.mid(0, 2) + rest);
                }
                pass.wrote();
            }
        }

    private:
        QList<QPair<QVariantList, qint64>> m_rows;
    };

    // ---------------------------------------------------------------- layouts

    /// A layout of `output` read back: the fields of a row in record order.
    struct LayoutItem
    {
        int otype = 0;
        int olen = 0;
        // Index of the table column the field holds, or -1 for an item whose ofield is not a
        // number and which is only stepped over.
        int column = -1;
        int extra = 0; // characters `oextra` puts after the field
    };

    // Loads the layout name from the output table of the system database, ordered by field number.
    // A missing system database, an item of otype 31, or no items at all set error and return
    // false.
    bool ReadLayout(Database* sys, const QString& name, QList<LayoutItem>& items, QString& error)
    {
        if (!sys) {
            error = T(3865);
            return false;
        }
        auto rs = sys->openRecordset(QStringLiteral("select * from output where version=1 and table = '")
                + name + QStringLiteral("' order by + fieldnr"),
            datastore::RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            LayoutItem item;
            item.otype = rs->value(QStringLiteral("otype")).toInt();
            item.olen = rs->value(QStringLiteral("olen")).toInt();
            const QString field = rs->value(QStringLiteral("ofield")).toString().trimmed();
            bool numeric = false;
            const int column = field.toInt(&numeric);
            item.column = numeric ? column : -1;
            const QString extra = rs->value(QStringLiteral("oextra")).toString();
            // oextra NL takes two characters, any other text its trimmed length, and none at all
            // zero.
            item.extra = extra.isEmpty() ? 0 : extra == QLatin1String("NL") ? 2 : int(extra.trimmed().size());
            if (item.otype == 31) {
                error = T(3866).arg(name);
                return false;
            }
            items.append(item);
        }
        if (items.isEmpty()) {
            error = T(3867).arg(name);
            return false;
        }
        return true;
    }

    // Gives the number of record characters one layout item takes. For example, a column item of
    // otype 0 and olen 6 takes 6, and a non-column item of otype 10, olen 4 and oextra NL takes 4
    // + 1 + 2 = 7. A column item of an otype other than 0, 1, 2, 29 or 30 takes only its extra.
    int ItemWidth(const LayoutItem& item)
    {
        if (item.column < 0) {
            return item.olen + (item.otype == 10 ? 1 : 0) + item.extra;
        }
        switch (item.otype) {
        case 0:
        case 1:
        case 2:
            return item.olen + item.extra;
        case 29:
            return 2 + item.extra;
        case 30:
            return 1 + item.extra;
        default:
            return item.extra;
        }
    }

    /// Reads one row's fields from `pos`; values by source column.
    bool ReadLayoutRow(const Rec& r, int& pos, const QList<LayoutItem>& items, QMap<int, QVariant>& values)
    {
        for (const LayoutItem& item : items) {
            // Only column items of otype 0..2 are read, but every item advances pos, so the
            // caller's pos ends at the next row.
            if (item.column >= 0 && item.otype <= 2) {
                if (item.otype == 1) {
                    values[item.column] = r.text(pos, item.olen);
                } else {
                    double v = 0;
                    // A number that does not parse or runs past the record's end fails the row,
                    // while a text past the end just comes back shorter.
                    if (!r.num(pos, item.olen, v)) {
                        return false;
                    }
                    // otype 0 is stored truncated to an integer and 2 as a real; otype 1 was read
                    // above as text without trailing blanks.
                    values[item.column] = item.otype == 0 ? QVariant(qint64(v)) : QVariant(v);
                }
            }
            pos += ItemWidth(item);
        }
        return true;
    }

    class TareReader : public RecordReader // D15 "Z5", layout "D15"
    {
    public:
        bool wants(const char* code) const override { return Is(code, "Z5"); }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            // The layout is read once, at the first record. A failure goes into result.error, and
            // every later record is then ignored.
            if (!m_layoutRead) {
                m_layoutRead = true;
                m_layoutOk
                    = ReadLayout(pass.options.sysDb, QStringLiteral("D15"), m_layout, pass.result.error);
            }
            if (!m_layoutOk) {
                return;
            }
            int width = 0;
            for (const LayoutItem& item : std::as_const(m_layout)) {
                width += ItemWidth(item);
            }
            // Rows follow each other from 7 as long as a whole row fits in 130 characters. A width
            // of 0 would never advance pos, so the loop does not run at all.
            for (int pos = 7; pos + width - 1 <= 130 && width > 0;) {
                if (RestIsFiller(r, pos)) {
                    break;
                }
                QMap<int, QVariant> values;
                if (!ReadLayoutRow(r, pos, m_layout, values)) {
                    pass.result.skip(line, Digits());
                    return;
                }
                m_rows.append({ values, line });
            }
        }

        void finish(ImportPass& pass) override
        {
            if (m_rows.isEmpty() || !pass.result.error.isEmpty()) {
                return;
            }
            pass.prepare = [&pass](Database& db) {
                ResetTable(db, pass.options.sysDb, ResetToDefaults, QStringLiteral("D15"), pass.options.now);
            };
            pass.open();
            const QList<datastore::ColumnInfo> columns = pass.db.columns(QStringLiteral("D15"));
            RowWriter writer(pass.db, QStringLiteral("D15"));
            for (const auto& [values, line] : std::as_const(m_rows)) {
                QStringList names;
                QVariantList data;
                for (auto it = values.cbegin(); it != values.cend(); ++it) {
                    // Layout column indexes map to the table's columns in database order. Index 0
                    // is the key and goes only into the where part, and indexes beyond the table
                    // are dropped.
                    if (it.key() > 0 && it.key() < columns.size()) {
                        names << columns[it.key()].name;
                        data << *it;
                    }
                }
                // The reset keeps rows 1-5 only; further tares are added again.
                writer.put(names + Names({ "Update" }), data + QVariantList { 0 }, Names({ "F1" }),
                    { values.value(0) });
                pass.wrote();
            }
        }

    private:
        bool m_layoutRead = false;
        bool m_layoutOk = false;
        QList<LayoutItem> m_layout;
        QList<QPair<QMap<int, QVariant>, qint64>> m_rows;
    };

    // ---------------------------------------------------------------- label formats and fields

    /// Field numbers of the repeated kinds of a label format: the first keeps the
    /// kind's code, further ones take numbers from the kind's own range.
    class FieldNumbers
    {
    public:
        /// 0 when the format already has every field of that kind it can hold.
        int next(qint64 format, int code)
        {
            // Counters are kept per format and kind: code 44 counts logos, and every other code
            // counts lines.
            int& used = (code == 44 ? m_logos : m_lines)[format];
            ++used;
            if (used == 1) {
                return code;
            }
            const int first = code == 44 ? designers::FirstExtraLogoField : 145;
            const int last = code == 44 ? designers::LastExtraLogoField : 149;
            // For code 91, the first in a format returns 91, the second 145, the sixth 149 and the
            // seventh 0. Logos use FirstExtraLogoField..LastExtraLogoField in the same way.
            const int number = first + used - 2;
            return number <= last ? number : 0;
        }

    private:
        QHash<qint64, int> m_logos;
        QHash<qint64, int> m_lines;
    };

    // One D16 row. f4..f11 are the values WriteFields puts into columns F4..F11, and F8 is always
    // 1.
    struct FieldRow
    {
        qint64 format = 0;
        int field = 0;
        qint64 f4 = 0, f5 = 0, f6 = 0, f7 = 0, f9 = 0, f10 = 0, f11 = 0;
        qint64 line = 0;
    };

    /// "LR": six entries of 19 characters from position 10 (older field records).
    void ReadLR(ImportPass& pass, const Rec& r, qint64 line, FieldNumbers& numbers, QList<FieldRow>& rows)
    {
        qint64 format = 0;
        if (!r.integer(8, 2, format)) {
            pass.result.skip(line, Digits());
            return;
        }
        // Six entries of 19 characters at 10, 29, 48, 67, 86 and 105. Each starts with the code
        // (3), F4 (3) and F5 (4), and the rest depends on the code.
        for (int e = 10; e + 18 <= 130; e += 19) {
            if (RestIsFiller(r, e)) {
                break;
            }
            FieldRow row;
            row.format = format;
            row.line = line;
            qint64 code = 0;
            bool ok = r.integer(e, 3, code) && r.integer(e + 3, 3, row.f4) && r.integer(e + 6, 4, row.f5);
            // Code 000 ends the entries.
            if (ok && code == 0) {
                break;
            }
            if (code == 44) {
                ok = ok && r.integer(e + 11, 2, row.f7);
            } else if (code == 157 || code == 159 || code == 160) {
                ok = ok && r.integer(e + 10, 3, row.f9) && r.integer(e + 13, 4, row.f10);
            } else if (code == 158) {
                ok = ok && r.integer(e + 13, 4, row.f9) && r.integer(e + 10, 3, row.f10)
                    && r.integer(e + 17, 2, row.f11);
            } else {
                ok = ok && r.integer(e + 10, 1, row.f6) && r.integer(e + 11, 2, row.f7);
            }
            if (!ok) {
                pass.result.skip(line, Digits());
                return;
            }
            // Only logo fields (44) are renumbered here; other codes are stored under their own
            // number.
            row.field = code == 44 ? numbers.next(format, 44) : int(code);
            if (row.field == 0) {
                // Once a format has no logo number left, further logo entries are reported and the
                // rest of the record is still read.
                pass.result.skip(line, T(3868).arg(format));
                continue;
            }
            rows.append(row);
        }
    }

    /// "H6": entries of 17 characters, 19 for the box field 158, from position 10.
    void ReadH6(ImportPass& pass, const Rec& r, qint64 line, FieldNumbers& numbers, QList<FieldRow>& rows)
    {
        qint64 format = 0;
        // H6 records need A at position 7, and the format is 2 digits at 8.
        if (r.at(7) != 'A' || !r.integer(8, 2, format)) {
            pass.result.skip(line, Digits());
            return;
        }
        int e = 10;
        // Up to six entries from 10, each 17 characters long or 19 for code 158, so a 158 shifts
        // every entry after it.
        for (int i = 0; i < 6 && e + 16 <= 130; ++i) {
            if (RestIsFiller(r, e)) {
                break;
            }
            FieldRow row;
            row.format = format;
            row.line = line;
            qint64 code = 0;
            if (!r.integer(e, 3, code)) {
                pass.result.skip(line, Digits());
                return;
            }
            bool ok = r.integer(e + 3, 3, row.f4) && r.integer(e + 6, 4, row.f5);
            qint64 value = 0;
            if (code == 158) {
                ok = ok && r.integer(e + 10, 3, row.f10) && r.integer(e + 13, 4, row.f9)
                    && r.integer(e + 17, 2, row.f11);
                e += 19;
            } else {
                ok = ok && r.integer(e + 10, 1, row.f6) && r.integer(e + 11, 3, value);
                e += 17;
            }
            if (!ok) {
                pass.result.skip(line, Digits());
                return;
            }
            // value is the 3-digit field at offset 11. It holds a logo code for 44, F9 for 91 and
            // F7 for other codes; 158 has no such field.
            if (code == 44) {
                row.f7 = value > 100 ? value - 90 : value; // logo code back to the logo number
            } else if (code == 91) {
                row.f9 = value;
            } else if (code != 158) {
                row.f7 = value;
            }
            // Both 44 and 91 can repeat within a format and are renumbered. When a range is
            // exhausted, the entry is skipped with the message for its kind.
            row.field = code == 44 || code == 91 ? numbers.next(format, int(code)) : int(code);
            if (row.field == 0) {
                pass.result.skip(line, T(code == 44 ? 3868 : 3869).arg(format));
                continue;
            }
            rows.append(row);
        }
    }

    void WriteFields(ImportPass& pass, const QList<FieldRow>& rows, bool checkFormats)
    {
        QHash<int, qint64> kinds;
        // F3 of a field comes from LabelDef in the system database, looked up once per field
        // number. It is 0 without a system database or a matching row.
        auto kind = [&](int field) -> qint64 {
            auto it = kinds.constFind(field);
            if (it != kinds.cend()) {
                return *it;
            }
            qint64 value = 0;
            if (pass.options.sysDb) {
                value = pass.options.sysDb
                            ->scalar(QStringLiteral("select F3 from LabelDef where feld=?"), { field })
                            .toLongLong();
            }
            kinds.insert(field, value);
            return value;
        };
        RowWriter writer(pass.db, QStringLiteral("D16"));
        const QStringList columns
            = Names({ "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "Update" });
        for (const FieldRow& f : rows) {
            // With checkFormats, a field whose format has no D14 row is reported and not written.
            // This query runs once per field.
            if (checkFormats
                && pass.db.scalar(QStringLiteral("select count(*) from D14 where F1=?"), { f.format }).toInt()
                    == 0) {
                pass.result.skip(f.line, T(3870).arg(f.format));
                continue;
            }
            // Each field row is edited or added under the key (format, field), with F8 always 1
            // and Update 0.
            writer.put(columns, { kind(f.field), f.f4, f.f5, f.f6, f.f7, 1, f.f9, f.f10, f.f11, 0 },
                Names({ "F1", "F2" }), { f.format, f.field });
            pass.wrote();
        }
    }

    class LabelFormatReader : public RecordReader // D14 "4R" + "H6" (+ "LR")
    {
    public:
        bool wants(const char* code) const override
        {
            return Is(code, "4R") || Is(code, "H6") || Is(code, "LR");
        }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            const char* code = r.bytes().constData() + 2;
            // Field records are collected whatever their format, while 4R records are read through
            // the D14 layout.
            if (Is(code, "H6")) {
                ReadH6(pass, r, line, m_numbers, m_fields);
                return;
            }
            if (Is(code, "LR")) {
                ReadLR(pass, r, line, m_numbers, m_fields);
                return;
            }
            if (!m_layoutRead) {
                m_layoutRead = true;
                m_layoutOk
                    = ReadLayout(pass.options.sysDb, QStringLiteral("D14"), m_layout, pass.result.error);
            }
            if (!m_layoutOk) {
                return;
            }
            int pos = 8;
            QMap<int, QVariant> values;
            // A 4R needs A at 7, a layout row from 8 that parses, and a value for column 0, the
            // format number used as the key.
            if (r.at(7) != 'A' || !ReadLayoutRow(r, pos, m_layout, values) || !values.contains(0)) {
                pass.result.skip(line, Digits());
                return;
            }
            m_formats.append({ values, line });
        }

        void finish(ImportPass& pass) override
        {
            // Fields alone are enough to write; an error set by the layout read stops everything.
            if ((m_formats.isEmpty() && m_fields.isEmpty()) || !pass.result.error.isEmpty()) {
                return;
            }
            // D14 is first reset to its defaults, and the format records then edit existing rows
            // only.
            pass.prepare = [&pass](Database& db) {
                ResetTable(db, pass.options.sysDb, ResetToDefaults, QStringLiteral("D14"), pass.options.now);
            };
            pass.open();
            const QList<datastore::ColumnInfo> columns = pass.db.columns(QStringLiteral("D14"));
            RowWriter writer(pass.db, QStringLiteral("D14"));
            for (const auto& [values, line] : std::as_const(m_formats)) {
                QStringList names;
                QVariantList data;
                for (auto it = values.cbegin(); it != values.cend(); ++it) {
                    if (it.key() > 0 && it.key() < columns.size()) {
                        names << columns[it.key()].name;
                        data << *it;
                    }
                }
                // A format that the reset did not leave in D14 is reported and not written.
                if (writer.update(names + Names({ "Update" }), Names({ "F1" }),
                        data + QVariantList { 0, values.value(0) })
                    == 0) {
                    pass.result.skip(line, T(3870).arg(values.value(0).toLongLong()));
                    continue;
                }
                pass.wrote();
            }
            // Fields are written last, so the format check sees D14 after the reset and the edits
            // above.
            WriteFields(pass, m_fields, true);
        }

    private:
        bool m_layoutRead = false;
        bool m_layoutOk = false;
        QList<LayoutItem> m_layout;
        FieldNumbers m_numbers;
        QList<QPair<QMap<int, QVariant>, qint64>> m_formats;
        QList<FieldRow> m_fields;
    };

    class OldFieldReader : public RecordReader // D16 "LR"
    {
    public:
        bool wants(const char* code) const override { return Is(code, "LR"); }
        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            ReadLR(pass, r, line, m_numbers, m_fields);
        }
        void finish(ImportPass& pass) override
        {
            if (m_fields.isEmpty()) {
                return;
            }
            // No preparation is set, so the existing D16 rows stay. The file's fields edit or add
            // rows without a format check.
            pass.open();
            WriteFields(pass, m_fields, false);
        }

    private:
        FieldNumbers m_numbers;
        QList<FieldRow> m_fields;
    };

    // ---------------------------------------------------------------- recipes and notes

    class RecipeReader : public RecordReader // D30 / D31 "R1"
    {
    public:
        RecipeReader(QString table, char operation)
            : m_table(std::move(table))
            , m_operation(operation)
        {
        }

        bool wants(const char* code) const override { return Is(code, "R1"); }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            // D30 and D31 share the R1 code and differ in the letter at position 7, which
            // MakeRecordReader sets.
            if (r.at(7) != m_operation) {
                return; // the other table's records
            }
            ++pass.result.read;
            qint64 number = 0;
            qint64 sequence = 0;
            if (!r.integer(8, 3, number) || !r.integer(11, 2, sequence)) {
                pass.result.skip(line, Digits());
                return;
            }
            // Sequence 01 starts a recipe: a 3-digit number at 8, a 24-character name at 13 and
            // the first 94 characters of text from 37. The recipe before it is written first.
            if (sequence == 1) {
                flush(pass);
                m_current = Row { number, r.text(13, 24), QByteArray(), 1, false, line, QString() };
                piece(r.raw(37, 94));
                return;
            }
            // A continuation must belong to the open recipe; otherwise only this record is
            // skipped.
            if (!m_current || m_current->number != number) {
                pass.result.skip(line, T(3871).arg(number));
                return;
            }
            // A record out of order, or one after the ESC that ended the text, marks the recipe
            // bad, and flush then skips it as a whole.
            if (sequence != m_current->sequence + 1 || m_current->ended) {
                m_current->bad = T(3860);
                return;
            }
            m_current->sequence = int(sequence);
            // Continuations carry 118 characters of text from 13.
            piece(r.raw(13, 118));
        }

        void finish(ImportPass& pass) override { flush(pass); }

    private:
        struct Row
        {
            qint64 number;
            QString name;
            QByteArray text;
            int sequence;
            bool ended;
            qint64 line;
            QString bad;
        };

        void piece(QByteArray bytes)
        {
            // ESC ends the text and drops the filler after it.
            const qsizetype esc = bytes.indexOf(char(27));
            if (esc >= 0) {
                bytes.truncate(esc);
                m_current->ended = true;
            }
            m_current->text.append(bytes);
        }

        void flush(ImportPass& pass)
        {
            if (!m_current) {
                return;
            }
            // Taken out before writing, so that m_current is empty whichever path follows.
            const Row row = *m_current;
            m_current.reset();
            if (!row.bad.isEmpty()) {
                pass.result.skip(
                    row.line, QStringLiteral("%1 %2: %3").arg(m_table).arg(row.number).arg(row.bad));
                return;
            }
            if (!m_writer) {
                const QString table = m_table;
                // At the first recipe written, the preparation deletes every row of the table.
                pass.prepare
                    = [table](Database& db) { db.execute(QStringLiteral("delete * from ") + table); };
                pass.open();
                m_writer = std::make_unique<RowWriter>(pass.db, m_table);
            }
            // The text is decoded in the pass's code page, and its LFs are turned into CR LF.
            const QString text = LineBreaks(DecodeText(row.text, pass.oemText));
            // Counted only when put adds a row, so a recipe number repeated in the file edits its
            // row and is not counted again.
            if (m_writer->put(Names({ "F2", "F3", "Update" }), { row.name, text, 0 }, Names({ "F1" }),
                    { row.number })) {
                pass.wrote();
            }
        }

        QString m_table;
        char m_operation;
        std::optional<Row> m_current;
        std::unique_ptr<RowWriter> m_writer;
    };

    // ---------------------------------------------------------------- ingredient codes

    class IngredientReader : public RecordReader // D99 "X9"
    {
    public:
        bool wants(const char* code) const override { return Is(code, "X9"); }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            // After the last record, or once an error is set, further X9 records are only
            // reported.
            if (m_done || !pass.result.error.isEmpty()) {
                pass.result.skip(line, T(3872).arg(QStringLiteral("X9")));
                return;
            }
            qint64 k = 0;
            const char flag = r.at(10);
            // The sequence number is 3 digits at 7, and the flag at 10 is 0 or 1 to continue or 2
            // for the last record. A bad field or a gap in the sequence sets the table's error.
            if (!r.integer(7, 3, k) || (flag != '0' && flag != '1' && flag != '2')) {
                pass.result.error = shell::GetResText(4963).arg(line).arg(T(3873));
                return;
            }
            if (k != m_next) {
                pass.result.error = shell::GetResText(4963).arg(line).arg(T(3874).arg(k).arg(m_next));
                return;
            }
            ++m_next;
            // The 120 characters from 11 are joined into one stream across records.
            m_stream.append(r.raw(11, 120));
            m_done = flag == '2';
        }

        void finish(ImportPass& pass) override
        {
            // m_next still being 1 means no record was taken; an earlier error writes nothing.
            if (m_next == 1 || !pass.result.error.isEmpty()) {
                return;
            }
            if (!m_done) {
                pass.result.error = T(3875);
                return;
            }
            // Entries are separated by byte 1, and whatever follows the last separator is dropped.
            // For example, the stream A, 1, B, 1, "000" gives entries A and B, numbered 1 and 2 in
            // F1.
            const qsizetype end = m_stream.lastIndexOf(char(1));
            const QList<QByteArray> parts = m_stream.left(qMax<qsizetype>(0, end)).split(char(1));
            // Without any separator nothing is written.
            if (end < 0) {
                return;
            }
            // No preparation is set, so rows numbered beyond the file's entries are left as they
            // are.
            pass.open();
            RowWriter writer(pass.db, QStringLiteral("D99"));
            qint64 number = 0;
            for (const QByteArray& part : parts) {
                writer.put(Names({ "F2", "Update" }), { DecodeText(part, pass.oemText), 0 }, Names({ "F1" }),
                    { ++number });
                pass.wrote();
            }
        }

    private:
        // The sequence number the next X9 record must have.
        qint64 m_next = 1;
        bool m_done = false;
        QByteArray m_stream;
    };

    // ---------------------------------------------------------------- logos

    class LogoReader : public RecordReader // D20 "GL"
    {
    public:
        bool wants(const char* code) const override { return Is(code, "GL"); }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            if (m_ended) {
                pass.result.skip(line, T(3872).arg(QStringLiteral("GL")));
                return;
            }
            // The record type is the character at 13: 0 start, 1 directory, 2 raster, 3 end.
            switch (r.at(13)) {
            case '0':
                m_started = true;
                break;
            case '1':
                // Directory entries of 12 characters from 14: a 3-digit code, a 2, then width and
                // height of 4 digits each. A malformed entry stores an error for finish and leaves
                // the rest of the record unread.
                for (int pos = 14; pos + 11 <= 130; pos += 12) {
                    if (RestIsFiller(r, pos)) {
                        break;
                    }
                    Entry e;
                    e.line = line;
                    if (!r.integer(pos, 3, e.code) || r.at(pos + 3) != '2' || !r.integer(pos + 4, 4, e.width)
                        || !r.integer(pos + 8, 4, e.height)) {
                        m_broken = shell::GetResText(4963).arg(line).arg(T(3877));
                        return;
                    }
                    m_entries.append(e);
                }
                break;
            case '2': {
                qint64 bytes = 0;
                // A raster record holds a byte count at 14, then twice that many hex digits from
                // 16; at most 57 bytes, or 114 digits, fit.
                if (!r.integer(14, 2, bytes) || bytes < 1 || 2 * bytes > 115) {
                    m_broken = shell::GetResText(4963).arg(line).arg(T(3878));
                    return;
                }
                const QByteArray digits = r.raw(16, int(2 * bytes));
                for (const char c : digits) {
                    // Only upper-case hex digits are accepted.
                    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
                        m_broken = shell::GetResText(4963).arg(line).arg(T(3879));
                        return;
                    }
                }
                m_raster.append(digits);
                break;
            }
            case '3':
                m_ended = true;
                break;
            default:
                pass.result.skip(line, T(3880).arg(r.at(13)));
            }
        }

        void finish(ImportPass& pass) override
        {
            // When result.read is still 0, nothing is reported, not even a missing start or end.
            if (pass.result.read == 0) {
                return;
            }
            if (!m_broken.isEmpty()) {
                pass.result.error = m_broken;
                return;
            }
            if (!m_started || !m_ended) {
                pass.result.error = T(3881);
                return;
            }
            // Each logo starts a new raster record, so the directory says which records are whose.
            int next = 0;
            QList<QPair<const Entry*, QByteArray>> logos;
            for (const Entry& e : std::as_const(m_entries)) {
                // A width or height outside 1..832 is an error for the whole table.
                if (e.width <= 0 || e.height <= 0 || e.width > 832 || e.height > 832) {
                    pass.result.error = shell::GetResText(4963).arg(e.line).arg(
                        T(3882).arg(e.code).arg(e.width).arg(e.height));
                    return;
                }
                // Counts the digits the logo needs and the records that hold them, at 114 digits a
                // record. For example, 64 by 32 gives 16 digits a row, 512 digits in all, and (512
                // + 113) / 114 = 5 records.
                const qint64 digits = e.height * ((e.width + 3) / 4);
                const int records = int((digits + 113) / 114);
                QByteArray raster;
                for (int i = 0; i < records && next < m_raster.size(); ++i) {
                    raster.append(m_raster[next++]);
                }
                // When too few raster records are left, the logo is skipped; the records it took
                // are still used up.
                if (raster.size() < digits) {
                    pass.result.skip(e.line, T(3883).arg(e.code));
                    continue;
                }
                // Sizes that are not a multiple of 8 are skipped after their records were taken,
                // so later logos still line up.
                if (e.width % 8 != 0 || e.height % 8 != 0) {
                    pass.result.skip(e.line, T(3884).arg(e.code).arg(e.width).arg(e.height));
                    continue;
                }
                logos.append({ &e, raster.left(int(digits)) });
            }
            // Raster records that no logo took are reported once.
            if (next < m_raster.size()) {
                pass.result.skip(0, T(3885).arg(m_raster.size() - next));
            }
            if (logos.isEmpty()) {
                return;
            }
            pass.open();
            RowWriter writer(pass.db, QStringLiteral("D20"));
            for (const auto& [e, raster] : std::as_const(logos)) {
                // Codes above 100 map to logo numbers by subtracting 90, as in ReadH6, so code 105
                // is logo 15.
                const qint64 number = e->code > 100 ? e->code - 90 : e->code;
                const QByteArray file = LogoFileFromRaster(raster, int(e->width), int(e->height));
                // Only existing D20 rows are edited, with the name Import followed by the number,
                // the bitmap file, the width and the height.
                if (writer.update(Names({ "f3", "f4", "f5", "f6", "Update" }), Names({ "F1" }),
                        { QStringLiteral("Import%1").arg(number), file, e->width, e->height, 0, number })
                    == 0) {
                    pass.result.skip(e->line, T(3886).arg(number));
                    continue;
                }
                pass.wrote();
            }
        }

    private:
        struct Entry
        {
            qint64 code = 0;
            qint64 width = 0;
            qint64 height = 0;
            qint64 line = 0;
        };
        bool m_started = false;
        bool m_ended = false;
        // Error text found while reading; finish reports it and writes nothing.
        QString m_broken;
        QList<Entry> m_entries;
        QList<QByteArray> m_raster;
    };

    // ---------------------------------------------------------------- scale configuration

    class ScaleReader : public RecordReader // WAG "ZH" into W500 row 1
    {
    public:
        bool wants(const char* code) const override { return Is(code, "ZH"); }

        void record(ImportPass& pass, const Rec& r, qint64 line) override
        {
            ++pass.result.read;
            // Only the first ZH record that parses is used; later ones are reported.
            if (m_have) {
                pass.result.skip(line, T(3887));
                return;
            }
            struct Digit
            {
                int position;
                int pos;
            };
            QList<Digit> digits;
            // Pairs of target column index and record position, one digit each: columns 1-40 from
            // positions 23-62, 42 from 75, 44 from 89, 45-56 from 91-102 and 57 from 105.
            for (int p = 1; p <= 40; ++p) {
                digits.append({ p, 22 + p });
            }
            digits.append({ 42, 75 });
            digits.append({ 44, 89 });
            for (int p = 45; p <= 56; ++p) {
                digits.append({ p, 46 + p });
            }
            digits.append({ 57, 105 });
            // A record that fails part-way leaves m_have false, so a later ZH record is read
            // afresh without its leftovers.
            m_values.clear();
            for (const Digit& d : std::as_const(digits)) {
                qint64 v = 0;
                if (!r.integer(d.pos, 1, v)) {
                    pass.result.skip(line, Digits());
                    return;
                }
                m_values.insert(d.position, v);
            }
            // Columns 41 and 43 are 12-character texts at 63 and 76.
            m_values.insert(41, r.text(63, 12));
            m_values.insert(43, r.text(76, 12));
            m_have = true;
        }

        void finish(ImportPass& pass) override
        {
            if (!m_have) {
                return;
            }
            // Only scaleModel 1 accepts this record; any other model is an error.
            if (pass.options.scaleModel != 1) {
                pass.result.error = T(3888);
                return;
            }
            const QList<datastore::ColumnInfo> columns = pass.db.columns(QStringLiteral("W500"));
            // The column indexes above reach 57, so W500 needs at least 58 columns.
            if (columns.size() < 58) {
                pass.result.error = T(3889).arg(QStringLiteral("W500")).arg(columns.size()).arg(58);
                return;
            }
            QStringList names;
            QVariantList values;
            for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
                names << columns[it.key()].name;
                values << *it;
            }
            pass.open();
            RowWriter writer(pass.db, QStringLiteral("W500"));
            // Edits the row with F1 1, setting the collected columns and Update 0. Without that
            // row nothing changes and the opened transaction is rolled back.
            if (writer.update(names + Names({ "Update" }), Names({ "F1" }), values + QVariantList { 0, 1 })
                == 0) {
                pass.result.skip(0, T(3863).arg(QStringLiteral("W500"), QStringLiteral("1")));
                pass.rollback();
                return;
            }
            pass.wrote();
        }

    private:
        bool m_have = false;
        QMap<int, QVariant> m_values;
    };

} // namespace

// Maps a table code to a new reader, which keeps its state between records. D30 and D31 share
// RecipeReader with different operation letters, and an unknown code gives null.
std::unique_ptr<RecordReader> MakeRecordReader(const QString& code)
{
    if (code == QLatin1String("D05")) {
        return std::make_unique<ArticleReader>();
    }
    if (code == QLatin1String("D91")) {
        return std::make_unique<KeyboardReader>();
    }
    if (code == QLatin1String("D02")) {
        return std::make_unique<TextReader>();
    }
    if (code == QLatin1String("D12")) {
        return std::make_unique<VatReader>();
    }
    if (code == QLatin1String("D13")) {
        return std::make_unique<SectionReader>();
    }
    if (code == QLatin1String("D14")) {
        return std::make_unique<LabelFormatReader>();
    }
    if (code == QLatin1String("D15")) {
        return std::make_unique<TareReader>();
    }
    if (code == QLatin1String("D16")) {
        return std::make_unique<OldFieldReader>();
    }
    if (code == QLatin1String("D17")) {
        return std::make_unique<OperatorReader>();
    }
    if (code == QLatin1String("D20")) {
        return std::make_unique<LogoReader>();
    }
    if (code == QLatin1String("D24")) {
        return std::make_unique<BarcodeReader>();
    }
    if (code == QLatin1String("D25")) {
        return std::make_unique<ReceiptTextReader>();
    }
    if (code == QLatin1String("D26")) {
        return std::make_unique<PaymentReader>();
    }
    if (code == QLatin1String("D30")) {
        return std::make_unique<RecipeReader>(QStringLiteral("D30"), 'R');
    }
    if (code == QLatin1String("D31")) {
        return std::make_unique<RecipeReader>(QStringLiteral("D31"), 'C');
    }
    if (code == QLatin1String("D99")) {
        return std::make_unique<IngredientReader>();
    }
    if (code == QLatin1String("WAG")) {
        return std::make_unique<ScaleReader>();
    }
    return nullptr;
}

bool IsKnownRecordCode(const char* code)
{
    // The list also holds codes that no reader in this file wants, such as X2, 4O and P0.
    static const char* const kCodes[] = { "L2", "H3", "H4", "X4", "X2", "5A", "TL", "Z3", "Z5", "Z6", "ZS",
        "X5", "4O", "Z8", "L7", "LT", "R1", "X9", "4R", "H6", "LR", "GL", "ZH", "2L", "KH", "KB", "P0" };
    for (const char* known : kCodes) {
        if (Is(code, known)) {
            return true;
        }
    }
    return false;
}

} // namespace kavrel::maintenance::detail
