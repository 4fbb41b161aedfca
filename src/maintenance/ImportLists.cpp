// The tab-separated article lists "KAS" and "Dxx".

#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "maintenance/ImportPass.h"
#include "shell/Texts.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrel::maintenance {

// Splits a long article name into two text columns at a word boundary. For example, "Smoked pork
// loin sliced thin cut" (32 characters) has its last space within the first 24 at index 23, giving
// "Smoked pork loin sliced" and "thin cut". A name of up to 24 characters, or one with no space in
// its first 24, stays whole in first.
void SplitArticleName(const QString& name, QString& first, QString& rest)
{
    first = name;
    rest.clear();
    if (name.size() <= 24) {
        return;
    }
    // the last space at a position (counted from 1) below 25
    const qsizetype space = name.left(24).lastIndexOf(QLatin1Char(' '));
    if (space < 0) {
        return;
    }
    first = detail::TrimRight(name.left(space));
    rest = name.mid(space).trimmed();
}

// Reads an amount written with either decimal separator. The later of ',' and '.' is the decimal
// one, and the other kind before it is removed as grouping, so "1.234,56" and "1,234.56" both give
// 1234.56. A lone separator is always decimal, so "1,234" gives 1.234. "1.2.3" fails because the
// decimal kind repeats before the last one.
bool ParseAmount(const QString& text, double& value)
{
    QString t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    const qsizetype comma = t.lastIndexOf(QLatin1Char(','));
    const qsizetype point = t.lastIndexOf(QLatin1Char('.'));
    const qsizetype decimal = qMax(comma, point);
    if (decimal >= 0) {
        // the other kind before the decimal separator groups thousands
        const QChar separator = t[decimal];
        QString whole = t.left(decimal);
        whole.remove(separator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(','));
        if (whole.contains(separator)) {
            return false;
        }
        t = whole + QLatin1Char('.') + t.mid(decimal + 1);
    }
    bool ok = false;
    value = t.toDouble(&ok);
    return ok && std::isfinite(value);
}

namespace detail {

    namespace {

        /// UTF-8 when the file is valid UTF-8, else the ANSI page of the shop's PC.
        QString DecodeListLine(const QByteArray& line, bool utf8)
        {
            if (utf8) {
                return QString::fromUtf8(line);
            }
            return DecodeText(line, false);
        }

        /// Whether the lines hold bytes above 127 and all of them are valid UTF-8.
        bool IsUtf8(const ListLines& lines)
        {
            bool wide = false;
            bool valid = true;
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            lines([&](const QByteArray& line, qint64, bool) {
                // Once one line is invalid, the rest are not decoded; a single bad line sends the
                // whole file to the ANSI page.
                if (!valid) {
                    return;
                }
                const bool high
                    = std::any_of(line.cbegin(), line.cend(), [](char c) { return uchar(c) >= 0x80; });
                // Lines of only ASCII are valid UTF-8 anyway and need no decoding.
                if (!high) {
                    return;
                }
                wide = true;
                (void)QString(decoder(line));
                valid = !decoder.hasError();
            });
            // A file of only ASCII gives false. DecodeListLine then goes through DecodeText, which
            // reads pure ASCII as Latin-1.
            return wide && valid;
        }

        /// Control characters end or frame the scale's records: each becomes a blank.
        bool BlankControls(QString& text)
        {
            // The caller splits at tabs first, so only control characters inside a field are
            // blanked here.
            bool found = false;
            for (QChar& c : text) {
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
                    c = QLatin1Char(' ');
                    found = true;
                }
            }
            return found;
        }

        bool WholeNumber(const QString& text, qint64& value)
        {
            bool ok = false;
            // Surrounding blanks are allowed. An empty field, or any other non-digit, fails.
            value = text.trimmed().toLongLong(&ok);
            return ok;
        }

    } // namespace

    // Each usable line becomes one D05 row of 32 values in the order of columns (F1..F31, then
    // Update). KAS and Dxx differ in where the price, the unit and the name parts sit, and only
    // Dxx empties D05 before writing. The transaction opens at the first valid line, so a file
    // without one changes nothing.
    void ImportArticleList(ImportPass& pass, const QString& code, const ListLines& lines)
    {
        const bool kas = code == QLatin1String("KAS");
        const bool utf8 = IsUtf8(lines);
        const QList<datastore::ColumnInfo> info = pass.db.columns(QStringLiteral("D05"));
        // Gives the maximum text length of a D05 column from the database's column info, or 255
        // when the column is missing or reports no positive size.
        auto size = [&](const QString& column) {
            for (const datastore::ColumnInfo& c : info) {
                if (c.name.compare(column, Qt::CaseInsensitive) == 0) {
                    return c.size > 0 ? c.size : 255;
                }
            }
            return 255;
        };
        const int f2Size = size(QStringLiteral("F2"));
        const int f3Size = size(QStringLiteral("F3"));

        QStringList columns;
        for (int i = 1; i <= 31; ++i) {
            columns << QStringLiteral("F%1").arg(i);
        }
        columns << QStringLiteral("Update");

        // made once, so that the writer finds its statements without building them again
        const QStringList edited = columns.mid(1);
        // Used for a line with an empty price, so that the update leaves F4 as it is. Index 2 of
        // edited (F2, F3, F4, ...) is F4.
        QStringList editedWithoutPrice = edited;
        editedWithoutPrice.removeAt(2); // F4
        const QStringList key { QStringLiteral("F1") };

        const QString empty = QLatin1String(""); // empty text, not Null
        std::unique_ptr<RowWriter> writer;
        // Indexed by article number, and only numbers 1..999999 pass the check below. A flag is
        // set once a line of this file has written that article.
        std::vector<bool> seen(1000000, false);
        lines([&](const QByteArray& raw, qint64 number, bool tooLong) {
            // An overlong line counts as read and is reported as skipped with the limit
            // MaxImportLine.
            if (tooLong) {
                ++pass.result.read;
                pass.result.skip(number, shell::GetResText(3856).arg(MaxImportLine));
                return;
            }
            QString line = DecodeListLine(raw, utf8);
            // Blank lines are neither counted nor reported.
            if (line.trimmed().isEmpty()) {
                return;
            }
            ++pass.result.read;
            QStringList f = line.split(QLatin1Char('\t'));
            bool controls = false;
            for (QString& field : f) {
                controls = BlankControls(field) || controls;
            }
            // Fields are numbered from 1, and a missing field reads as a null string. For example,
            // the line "123" with no tab gives a null name, which is stored later as empty text.
            auto field = [&f](int n) { return n <= f.size() ? f[n - 1].trimmed() : QString(); };
            qint64 article = 0;
            // The article number must lie in 1..999999, the range of seen. A line with fewer than
            // two fields gets a message text of its own.
            if (!WholeNumber(field(1), article) || article <= 0 || article > 999999) {
                pass.result.skip(number,
                    f.size() < 2 ? shell::GetResText(3892) : shell::GetResText(3893).arg(field(1).left(20)));
                return;
            }
            double price = 0;
            const QString priceText = field(kas ? 5 : 6);
            // An empty price is allowed and leaves the price of a new article at 0. A price that
            // does not parse skips the whole line.
            if (!priceText.isEmpty() && !ParseAmount(priceText, price)) {
                pass.result.skip(number, shell::GetResText(3894).arg(priceText.left(20)));
                return;
            }
            qint64 section = 0;
            double tare = 0;
            // Only Dxx has a section in field 4 and a tare in field 5. Either one present but not
            // numeric skips the line.
            if (!kas) {
                if ((!field(4).isEmpty() && !WholeNumber(field(4), section))
                    || (!field(5).isEmpty() && !ParseAmount(field(5), tare))) {
                    pass.result.skip(number, shell::GetResText(4962));
                    return;
                }
            }
            // A repeated article is reported but still written; the later line then updates it.
            if (seen[size_t(article)]) {
                pass.result.note(number, shell::GetResText(3895).arg(article));
            }
            if (controls) {
                pass.result.note(number, shell::GetResText(3898));
            }

            QString first;
            QString rest;
            SplitArticleName(field(2), first, rest);
            // In KAS the third field continues the name, so the rest of the split and field 3 go
            // to F3 together. Dxx reads its unit from field 3 instead.
            QString second = kas ? (rest + QLatin1Char(' ') + field(3)).trimmed() : rest;
            // Texts too long for the column sizes read above are cut to fit and reported, rather
            // than failing the write.
            if (first.size() > f2Size || second.size() > f3Size) {
                pass.result.note(number, shell::GetResText(3896));
                first = first.left(f2Size);
                second = second.left(f3Size);
            }
            // The value is 0 when the unit field is kg and 1 otherwise. KAS compares field 4 with
            // "KG" in any case; Dxx compares field 3 with "kg" exactly.
            const int weighed = kas ? (field(4).toUpper() == QLatin1String("KG") ? 0 : 1)
                                    : (field(3) == QLatin1String("kg") ? 0 : 1);

            QVariantList v;
            // The price is rounded to hundredths: 1.999 gives 199.9, then 200, then 2.00.
            v << article << (first.isNull() ? empty : first) << (second.isNull() ? empty : second)
              << double(std::llround(price * 100)) / 100.0 << weighed;
            // KAS sets F10 to 20 and leaves section and tare at 0. A Dxx tare is rounded to a
            // whole number.
            v << (kas ? 0 : section) << 0 << 0 << (kas ? 0 : qint64(std::llround(tare)))
              << (kas ? 20 : 0); // F6 .. F10
            v << 0 << 0 << QStringLiteral("0"); // F11 .. F13
            for (int i = 14; i <= 25; ++i) {
                v << empty;
            }
            for (int i = 26; i <= 31; ++i) {
                v << 0;
            }
            v << 1; // Update: an imported price goes to the scales with the next changed-article send

            if (!writer) {
                // Set just before open, so the preparation runs once inside the transaction. Dxx
                // replaces the whole table, while KAS edits what is there.
                pass.prepare = [kas](datastore::Database& db) {
                    if (!kas) {
                        db.execute(QStringLiteral("delete * from D05"));
                    }
                    datastore::MarkTableChanged(db, QStringLiteral("D05"));
                };
                pass.open();
                writer = std::make_unique<RowWriter>(pass.db, QStringLiteral("D05"));
            }
            // a repeated line edits the article again, as a line by line edit would: the last one counts
            bool added = false;
            // KAS always tries an update first, since its articles may already exist. Dxx does so
            // only for a repeat, because its preparation emptied the table.
            if (kas || seen[size_t(article)]) {
                // values holds F2..Update and then the key F1 for the where part, matching the
                // column list plus key.
                QVariantList values = v.mid(1);
                if (priceText.isEmpty()) {
                    // a line without a price leaves the price of an existing article
                    values.removeAt(2);
                }
                values << article;
                // When no row has that F1, the full row is inserted, with price 0 if the price
                // field was empty.
                if (writer->update(priceText.isEmpty() ? editedWithoutPrice : edited, key, values) == 0) {
                    writer->insert(columns, v);
                    added = true;
                }
            } else {
                writer->insert(columns, v);
                added = true;
            }
            if (added && priceText.isEmpty()) {
                pass.result.note(number, shell::GetResText(3897).arg(article));
            }
            // written counts each article once, however many lines name it.
            if (!seen[size_t(article)]) {
                pass.wrote();
            }
            seen[size_t(article)] = true;
        });
    }

} // namespace detail

} // namespace kavrel::maintenance
