/*
 * Turns rows of the field table in the system database into grid column descriptions and formats
 * cell values by them. readFieldRows reads the rows in fieldnr order, and columnOf derives from
 * each row a caption, a pixel width, an alignment, a number or date format, a divisor and, where
 * the row names a value table, a list that maps stored codes to texts. GridColumn::displayText
 * then formats a value: value list first, then check box, date, time, scaled or rounded number,
 * and finally the raw text. GridNumber is the shared rule for which values count as numbers, and
 * GridValueList looks codes up by a normalized key.
 */
#include "shell/gui/GridColumns.h"

#include "shell/AppState.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "platform/Twips.h"
#include "shell/Texts.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace kavrel::shell {

namespace {

    /// Decimals of a number format such as "0.00" or "#0.000"; -1 when it is none.
    int decimalsOf(const QString& format)
    {
        // For example, "#0.000" gives 3 decimals, "0" gives 0, and "0.0#" or "Short Date" give -1.
        static const QRegularExpression re(QStringLiteral("^[#0,]*0(?:\\.(0+))?$"));
        const QRegularExpressionMatch m = re.match(format);
        if (!m.hasMatch())
            return -1;
        return int(m.capturedLength(1));
    }

    int intOf(const QVariant& v)
    {
        // A null value counts as 0.
        return v.isNull() ? 0 : v.toInt();
    }

    bool boolOf(const QVariant& v)
    {
        // Any non-zero value, such as -1, is true; null is false.
        return !v.isNull() && v.toInt() != 0;
    }

    /// A number in the user's decimal character without thousands separators, as
    /// "0.00" formats write it.
    QString localNumber(double value, char format, int precision)
    {
        QString text = QString::number(value, format, precision);
        // Without a current AppState, the decimal character is '.'.
        const QChar dec = AppState::hasCurrent() ? AppState::current().locale.decimalChar : QLatin1Char('.');
        if (dec != QLatin1Char('.')) {
            text.replace(QLatin1Char('.'), dec);
        }
        return text;
    }

} // namespace

bool GridNumber(const QVariant& value, double* out, bool readText)
{
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        number = value.toDouble();
        break;
    case QMetaType::Bool:
        // true becomes -1, not 1.
        number = value.toBool() ? -1 : 0;
        break;
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        bool ok = false;
        // Text counts as a number only when readText is set; blank text never does.
        if (!readText || s.isEmpty())
            return false;
        number = s.toDouble(&ok);
        if (!ok)
            return false;
        break;
    }
    default:
        return false;
    }
    // out may be null when only the test is wanted.
    if (out)
        *out = number;
    return true;
}

void GridValueList::add(const QVariant& value, const QString& text)
{
    // Every entry is kept in order, but lookups return the first text added for a key.
    m_entries.append({ value, text });
    const QString key = keyOf(value);
    if (!m_byKey.contains(key))
        m_byKey.insert(key, text);
}

QString GridValueList::keyOf(const QVariant& value)
{
    // Invalid and null values share one key.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("\x01null");
    double d = 0;
    if (GridNumber(value, &d))
        return QString::number(d, 'g', 15);
    // Text keys are lower-cased, so lookups ignore case.
    return value.toString().toLower();
}

QString GridValueList::text(const QVariant& value, bool* found) const
{
    auto it = m_byKey.constFind(keyOf(value));
    if (found)
        *found = it != m_byKey.constEnd();
    return it != m_byKey.constEnd() ? it.value() : QString();
}

Qt::Alignment GridAlignment(int code)
{
    switch (code) {
    case 1:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case 2:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case 3:
        return Qt::AlignRight | Qt::AlignVCenter;
    // Any code other than 1 to 3 gives no alignment flags.
    default:
        return {};
    }
}

QString GridColumn::displayText(const QVariant& value) const
{
    // Null cells stay blank even when the value list has a null entry.
    if (!value.isValid() || value.isNull())
        return {};
    // A code missing from the list falls through to the formatting below.
    if (!valueList.isEmpty()) {
        bool found = false;
        const QString t = valueList.text(value, &found);
        if (found)
            return t;
    }
    // Any non-zero value shows "X".
    if (checkBox)
        return boolOf(value) ? QStringLiteral("X") : QString();
    if (format.compare(QLatin1String("Short Date"), Qt::CaseInsensitive) == 0) {
        // Text is read from its first 10 characters as an ISO date; a QDateTime uses its date
        // part; an unreadable value is shown as it stands.
        QDate d = value.typeId() == QMetaType::QDate
            ? value.toDate()
            : QDate::fromString(value.toString().left(10), Qt::ISODate);
        if (value.typeId() == QMetaType::QDateTime)
            d = value.toDateTime().date();
        return d.isValid() ? QLocale().toString(d, QStringLiteral("dd.MM.yyyy")) : value.toString();
    }
    if (format.compare(QLatin1String("Short Time"), Qt::CaseInsensitive) == 0) {
        QString s = value.toString();
        if (value.typeId() == QMetaType::QTime)
            return value.toTime().toString(QStringLiteral("HH:mm"));
        // Drops the date part of a date-time text in which a blank at index 10 separates date and
        // time.
        if (s.size() > 10 && s[10] == QLatin1Char(' '))
            s = s.mid(11);
        const QTime t = QTime::fromString(s.left(8), QStringLiteral("HH:mm:ss"));
        return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : s;
    }
    const int decimals = decimalsOf(format);
    double d = 0;
    // A divisor alone is enough to read the value as a number.
    if ((decimals >= 0 || divisor != 0) && GridNumber(value, &d)) {
        if (divisor != 0)
            d /= divisor;
        if (decimals >= 0) {
            // Half away from zero on the decimal digits as written (1.2345 -> 1.235),
            // not on the binary value just below them.
            const double scale = std::pow(10.0, decimals);
            // For example, a type-32 value of 12345 becomes 123.45 and is shown as "123.45", or as
            // "123,45" with a comma as the decimal character.
            const double scaled = QString::number(d * scale, 'g', 15).toDouble();
            return localNumber(std::round(scaled) / scale, 'f', decimals);
        }
        // A divisor without decimals prints up to 15 significant digits.
        return localNumber(d, 'g', 15);
    }
    if (value.typeId() == QMetaType::Double) {
        // Stored doubles without a format: as few digits as the value needs.
        return localNumber(value.toDouble(), 'g', 15);
    }
    return value.toString();
}

QList<GridFieldRow> GridColumns::readFieldRows(datastore::Database& sysDb, const QString& table)
{
    QList<GridFieldRow> rows;
    auto rs = sysDb.openRecordset(QStringLiteral("select * from field where table=? order by +fieldnr"),
        datastore::RecordsetType::Snapshot, { table });
    // When the edit column is missing, no column is editable.
    const bool hasEdit = rs->fieldIndex(QStringLiteral("edit")) >= 0;
    while (!rs->eof()) {
        GridFieldRow r;
        r.fieldNr = intOf(rs->value(QStringLiteral("fieldnr")));
        r.name = rs->value(QStringLiteral("name")).toString();
        r.type = intOf(rs->value(QStringLiteral("type")));
        r.colShow = boolOf(rs->value(QStringLiteral("colshow")));
        r.colW = intOf(rs->value(QStringLiteral("colw")));
        r.colAlign = intOf(rs->value(QStringLiteral("colalign")));
        r.colSort = intOf(rs->value(QStringLiteral("colsort")));
        r.group = intOf(rs->value(QStringLiteral("Group")));
        r.groupSort = intOf(rs->value(QStringLiteral("groupsort")));
        r.dbfName = rs->value(QStringLiteral("dbfname")).toString().trimmed();
        r.valueList = boolOf(rs->value(QStringLiteral("ValueList")));
        r.valueTable = rs->value(QStringLiteral("valuetable")).toString().trimmed();
        r.edit = hasEdit && boolOf(rs->value(QStringLiteral("edit")));
        rows.append(r);
        rs->moveNext();
    }
    return rows;
}

QString GridColumns::formatOfType(int type)
{
    switch (type) {
    // Types 32, 38 and 36 store scaled integers; divisorOfType gives the matching 100, 10000 and
    // 1000000, which fit these decimal places.
    case 11:
    case 111:
    case 32:
        return QStringLiteral("0.00");
    case 18:
    case 38:
        return QStringLiteral("0.000");
    case 36:
        return QStringLiteral("0.000000");
    case 26:
        return QStringLiteral("Short Date");
    case 25:
        return QStringLiteral("Short Time");
    default:
        return {};
    }
}

double GridColumns::divisorOfType(int type)
{
    switch (type) {
    case 32:
        return 100;
    case 38:
        return 10000;
    case 36:
        return 1000000;
    default:
        return 0;
    }
}

QString GridColumns::captionOf(const QString& name, bool translate)
{
    const QString n = name.trimmed();
    if (!translate)
        return n;
    // "3600 PLU": the text number and a tag that only the record editor shows.
    const QString number = n.section(QLatin1Char(' '), 0, 0);
    bool ok = false;
    const int nr = number.toInt(&ok);
    return ok ? GetResText(nr) : n;
}

GridValueList GridColumns::readValueTable(
    datastore::Database& db, const QString& valueTable, bool leadingQuestionMark)
{
    GridValueList list;
    // The "?" entry with code 0 comes first, even when the table is missing.
    if (leadingQuestionMark)
        list.add(0, QStringLiteral("?"));
    // A missing table leaves only the optional "?" entry.
    if (valueTable.isEmpty() || !db.hasTable(valueTable))
        return list;
    // In the query language every engine translates a double-quoted name is a text,
    // so the name goes in brackets; it names a table that exists (above).
    auto rs
        = db.openRecordset(QStringLiteral("select * from [") + valueTable + QStringLiteral("] order by +nr"),
            datastore::RecordsetType::Snapshot);
    const int nr = rs->fieldIndex(QStringLiteral("Nr"));
    const int text = rs->fieldIndex(QStringLiteral("Text"));
    // The table must have both Nr and Text fields; otherwise the list stays as it is.
    if (nr < 0 || text < 0)
        return list;
    while (!rs->eof()) {
        list.add(rs->value(nr), rs->value(text).toString());
        rs->moveNext();
    }
    return list;
}

GridColumn GridColumns::columnOf(const GridFieldRow& row, const GridFieldOptions& options)
{
    GridColumn c;
    c.key = row.dbfName;
    c.caption = captionOf(row.name, options.translateCaptions);
    // A width of 0 or below gives width 0.
    c.width = row.colW > 0 ? platform::TwipsToPixels(row.colW, options.dpi) : 0;
    c.alignment = GridAlignment(row.colAlign);
    c.fieldNr = row.fieldNr;
    c.type = row.type;
    // Type 4 columns are shown as check boxes.
    c.checkBox = row.type == 4;
    c.format = formatOfType(row.type);
    c.divisor = divisorOfType(row.type);
    c.editable = row.edit;
    if (row.valueList && !row.valueTable.isEmpty()) {
        // A supplied valueList callback takes precedence over reading valueDb; the table exemption
        // list ignores case.
        if (options.valueList) {
            c.valueList = options.valueList(row.valueTable);
        } else if (options.valueDb) {
            const bool lead = options.leadingQuestionMark
                && !options.noQuestionMarkTables.contains(row.valueTable, Qt::CaseInsensitive);
            try {
                // On a database error the list stays empty, so displayText formats the raw codes.
                c.valueList = readValueTable(*options.valueDb, row.valueTable, lead);
            } catch (const datastore::DbException&) {
                // A broken value table shows the stored codes.
            }
        }
    }
    return c;
}

} // namespace kavrel::shell
