// The tab-separated article lists "KAS" and "Dxx".

#include "datastore/Database.h"
#include "maintenance/ImportPass.h"
#include "shell/Texts.h"

#include <QSet>
#include <QStringDecoder>

#include <cmath>

namespace kavrel::maintenance {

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

        bool IsUtf8(const QList<QByteArray>& lines)
        {
            bool wide = false;
            for (const QByteArray& line : lines) {
                for (const char c : line) {
                    if (uchar(c) >= 0x80) {
                        wide = true;
                        break;
                    }
                }
                if (wide) {
                    break;
                }
            }
            if (!wide) {
                return false;
            }
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            for (const QByteArray& line : lines) {
                (void)QString(decoder(line));
                if (decoder.hasError()) {
                    return false;
                }
            }
            return true;
        }

        bool WholeNumber(const QString& text, qint64& value)
        {
            bool ok = false;
            value = text.trimmed().toLongLong(&ok);
            return ok;
        }

    } // namespace

    void ImportArticleList(ImportPass& pass, const QString& code, const QList<QByteArray>& lines)
    {
        const bool kas = code == QLatin1String("KAS");
        const bool utf8 = IsUtf8(lines);
        const QList<datastore::ColumnInfo> info = pass.db.columns(QStringLiteral("D05"));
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

        std::unique_ptr<RowWriter> writer;
        QSet<qint64> seen;
        qint64 number = 0;
        for (const QByteArray& raw : lines) {
            ++number;
            const QString line = DecodeListLine(raw, utf8);
            if (line.trimmed().isEmpty()) {
                continue;
            }
            ++pass.result.read;
            const QStringList f = line.split(QLatin1Char('\t'));
            auto field = [&f](int n) { return n <= f.size() ? f[n - 1].trimmed() : QString(); };
            qint64 article = 0;
            if (!WholeNumber(field(1), article) || article <= 0 || article > 999999) {
                pass.result.skip(number,
                    f.size() < 2
                        ? QStringLiteral("not a tab-separated article line")
                        : QStringLiteral("\"%1\" is no article number (1-999999)").arg(field(1).left(20)));
                continue;
            }
            double price = 0;
            const QString priceText = field(kas ? 5 : 6);
            if (!priceText.isEmpty() && !ParseAmount(priceText, price)) {
                pass.result.skip(number, QStringLiteral("\"%1\" is no price").arg(priceText.left(20)));
                continue;
            }
            qint64 section = 0;
            double tare = 0;
            if (!kas) {
                if ((!field(4).isEmpty() && !WholeNumber(field(4), section))
                    || (!field(5).isEmpty() && !ParseAmount(field(5), tare))) {
                    pass.result.skip(
                        number, QStringLiteral("a number field holds other characters than digits"));
                    continue;
                }
            }
            if (seen.contains(article)) {
                pass.result.skip(number, QStringLiteral("article %1 appears a second time").arg(article));
                continue;
            }
            seen.insert(article);

            QString first;
            QString rest;
            SplitArticleName(field(2), first, rest);
            QString second = kas ? (rest + QLatin1Char(' ') + field(3)).trimmed() : rest;
            if (first.size() > f2Size || second.size() > f3Size) {
                pass.result.reasons.append(
                    shell::GetResText(4963).arg(number).arg(QStringLiteral("the name is cut to the column")));
                first = first.left(f2Size);
                second = second.left(f3Size);
            }
            const int weighed = kas ? (field(4).toUpper() == QLatin1String("KG") ? 0 : 1)
                                    : (field(3) == QLatin1String("kg") ? 0 : 1);

            QVariantList v;
            v << article << first << second << double(std::llround(price * 100)) / 100.0 << weighed;
            v << (kas ? 0 : section) << 0 << 0 << (kas ? 0 : qint64(std::llround(tare)))
              << (kas ? 20 : 0); // F6 .. F10
            v << 0 << 0 << QStringLiteral("0"); // F11 .. F13
            for (int i = 14; i <= 25; ++i) {
                v << QString();
            }
            for (int i = 26; i <= 31; ++i) {
                v << 0;
            }
            v << 0; // Update

            if (!writer) {
                if (!kas) {
                    pass.prepare
                        = [](datastore::Database& db) { db.execute(QStringLiteral("delete * from D05")); };
                }
                pass.open();
                writer = std::make_unique<RowWriter>(pass.db, QStringLiteral("D05"));
            }
            if (kas) {
                writer->put(columns.mid(1), v.mid(1), { QStringLiteral("F1") }, { article });
            } else {
                writer->insert(columns, v);
            }
            pass.wrote();
        }
    }

} // namespace detail

} // namespace kavrel::maintenance
