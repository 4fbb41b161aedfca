/*
 * Converts values between the caller's Qt types and the forms written to and read from the
 * database, and maps database error texts to JetError numbers. Booleans are stored as -1 or 0, and
 * dates and times as fixed-format text. fromStorage turns that text back into QDate, QTime or
 * QDateTime by its length. toServerText and fromServerText form a reversible pair that escapes NUL
 * characters with the Escape character. throwSqlError combines jetErrorNumber with the error's own
 * text to raise a DbException.
 */
#include "datastore/EngineBackend.h"
#include "datastore/EnginePrivate.h"
#include "platform/CodePages.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace kavrel::datastore::engine {

// Matches lowercased substrings of the driver's text, so case never matters, and the first test
// that hits wins. The order carries meaning: the column and index "already exists" tests must run
// before the bare "already exists" test at the end of the list, which maps everything else to
// TableExists. Any text that matches no test gives JetError::Other.
int jetErrorNumber(const QSqlError& error)
{
    const QString t = error.databaseText().toLower();
    auto has = [&](const char* s) { return t.contains(QLatin1String(s)); };
    if (has("unique constraint failed") || has("primary key must be unique") || has("is not unique"))
        return JetError::DuplicateKey;
    // the server's texts
    if (has("duplicate key value violates unique constraint"))
        return JetError::DuplicateKey;
    if (has("violates not-null constraint") || has("violates check constraint \"req_"))
        return JetError::RequiredNull;
    if (has("violates check constraint \"size_") || has("value too long"))
        return JetError::FieldTooSmall;
    if (has("violates check constraint \"zl_"))
        return JetError::ZeroLength;
    if (has("invalid input syntax for type") || has("out of range") || has("numeric field overflow")
        || has("cannot be coerced") || has("operator does not exist") || has("invalid byte sequence"))
        return JetError::TypeMismatch;
    if (has("lock timeout") || has("deadlock detected") || has("could not obtain lock")
        || has("could not serialize"))
        return JetError::Locked;
    if (has("relation") && has("does not exist"))
        return JetError::NoSuchTable;
    // A missing column is reported as too few parameters.
    if (has("column") && has("does not exist"))
        return JetError::TooFewParameters;
    if (has("column") && has("of relation") && has("already exists"))
        return JetError::ColumnExists;
    if (has("relation \"ix_") && has("already exists"))
        return JetError::IndexExists;
    if (has("not null constraint failed") || has("constraint failed: req_"))
        return JetError::RequiredNull;
    if (has("constraint failed: size_"))
        return JetError::FieldTooSmall;
    if (has("constraint failed: type_") || has("datatype mismatch"))
        return JetError::TypeMismatch;
    if (has("constraint failed: zl_"))
        return JetError::ZeroLength;
    if (has("no such table"))
        return JetError::NoSuchTable;
    if (has("no such column"))
        return JetError::TooFewParameters;
    if (has("duplicate column name"))
        return JetError::ColumnExists;
    // This test and the next are only reached by texts that the earlier column and index tests did
    // not claim.
    if (has("index") && has("already exists"))
        return JetError::IndexExists;
    if (has("already exists"))
        return JetError::TableExists;
    if (has("database is locked") || has("database table is locked") || has("busy"))
        return JetError::Locked;
    if (has("file is not a database") || has("file is encrypted"))
        return JetError::NotADatabase;
    if (has("readonly") || has("read-only") || has("unable to open"))
        return JetError::CannotOpen;
    if (has("disk is full") || has("disk i/o"))
        return JetError::DiskFull;
    if (has("syntax error") || has("incomplete input") || has("unrecognized token"))
        return JetError::SyntaxError;
    return JetError::Other;
}

// The context, when it is given, is appended in square brackets after the database's own text, as
// in "no such table: x [SELECT ...]".
void throwSqlError(const QSqlError& error, const QString& context)
{
    throw DbException(jetErrorNumber(error),
        error.databaseText()
            + (context.isEmpty() ? QString() : QStringLiteral(" [") + context + QLatin1Char(']')));
}

namespace {

    // Formats as "yyyy-MM-dd", "HH:mm:ss" or both joined by a space. These forms sort as text in
    // time order. Any other type gives an empty string, which callers use as the test for "not a
    // date".
    QString dateText(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        case QMetaType::QTime:
            return v.toTime().toString(QStringLiteral("HH:mm:ss"));
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        default:
            return {};
        }
    }

    bool isNull(const QVariant& v)
    {
        return !v.isValid() || v.isNull();
    }

} // namespace

// Prepares a bound parameter whose target column type is not known. Null and invalid variants
// become an invalid QVariant. Booleans and dates are converted the same way as for storage, and
// every other type is passed on unchanged.
QVariant toParameter(const QVariant& value)
{
    if (isNull(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? -1 : 0;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return dateText(value);
    default:
        return value;
    }
}

QVariant toStorage(const QVariant& value, ColumnType type)
{
    if (isNull(value))
        return {};
    switch (type) {
    case ColumnType::Boolean: {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? -1 : 0;
        // Any number reads as a Boolean: 2 gives -1 and 0 gives 0. After that, "true", "yes",
        // "false" and "no" are accepted in any case, with surrounding spaces trimmed.
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (ok)
            return d != 0 ? -1 : 0;
        const QString s = value.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return -1;
        if (s == QLatin1String("false") || s == QLatin1String("no"))
            return 0;
        return value;
    }
    case ColumnType::AutoIncrement:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long: {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? -1 : 0;
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return qRound64(value.toDouble());
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            const QString s = value.toString().trimmed();
            const qlonglong n = s.toLongLong(&ok);
            if (ok)
                return n;
            const double d = s.toDouble(&ok);
            if (ok)
                return qRound64(d);
        }
        return value;
    }
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double: {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? -1.0 : 0.0;
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            const double d = value.toString().trimmed().toDouble(&ok);
            if (ok)
                return d;
        }
        return value;
    }
    // A string is not a date type, so dateText is empty and the string passes through as it was
    // given.
    case ColumnType::DateTime: {
        const QString t = dateText(value);
        if (!t.isEmpty())
            return t;
        return value;
    }
    case ColumnType::Text:
    case ColumnType::FixedText:
    case ColumnType::Memo:
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        // A date put into a text column gets the same text form as a date stored in a DateTime
        // column.
        if (!dateText(value).isEmpty())
            return dateText(value);
        return value;
    case ColumnType::Binary:
        return value;
    }
    return value;
}

// Only DateTime columns are converted. The string's length picks the format: 10 characters for a
// date, 8 for a time, 19 for both. A string that fails to parse in its format, or has another
// length, comes back as the original string.
QVariant fromStorage(const QVariant& value, ColumnType type)
{
    if (isNull(value))
        return {};
    if (type == ColumnType::DateTime && value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        if (s.size() == 10) {
            const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
            if (d.isValid())
                return d;
        } else if (s.size() == 8) {
            const QTime t = QTime::fromString(s, QStringLiteral("HH:mm:ss"));
            if (t.isValid())
                return t;
        } else if (s.size() == 19) {
            const QDateTime dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (dt.isValid())
                return dt;
        }
    }
    return value;
}

namespace {

    // Marks the escape sequences in server text. The character itself is escaped too, so text that
    // already contains it survives a round trip.
    constexpr char16_t Escape = 0xE000;

} // namespace

// Replaces NUL with Escape followed by '0', and Escape itself with Escape followed by 'e'. For
// example, "a\0b" becomes "a", Escape, "0", "b". Non-strings, and strings with neither character,
// are returned as they came.
QVariant toServerText(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (!text.contains(QChar(0)) && !text.contains(QChar(Escape)))
        return value;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c.unicode() == 0) {
            out += QChar(Escape);
            out += QLatin1Char('0');
        } else if (c.unicode() == Escape) {
            out += QChar(Escape);
            out += QLatin1Char('e');
        } else {
            out += c;
        }
    }
    return out;
}

QVariant fromServerText(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (!text.contains(QChar(Escape)))
        return value;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Only Escape followed by '0' or 'e' is decoded. A lone Escape at the end, or one followed
        // by any other character, is copied unchanged.
        if (c.unicode() == Escape && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == QLatin1Char('0') || next == QLatin1Char('e')) {
                out += next == QLatin1Char('0') ? QChar(0) : QChar(Escape);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Byte version for UTF-8 data. It returns false and leaves out untouched when the escape character
// is absent, so callers can keep the original bytes without decoding them.
bool fromServerText(QByteArrayView utf8, QByteArray& out)
{
    // U+E000 is EE 80 80 in UTF-8
    if (utf8.indexOf(QByteArrayView("\xEE\x80\x80", 3)) < 0)
        return false;
    out = fromServerText(QVariant(QString::fromUtf8(utf8))).toString().toUtf8();
    return true;
}

// Guesses a column type from a declared type name by substring tests, in order. For example,
// "BIGINT" gives Long, "VARCHAR(20)" gives Text and "TIMESTAMP" gives DateTime. An empty
// declaration counts as Text, and a name that matches no test counts as Double.
ColumnType typeFromDeclared(const QString& declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return ColumnType::Long;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB"))
        || t.contains(QLatin1String("TEXT")))
        return ColumnType::Text;
    if (t.contains(QLatin1String("BLOB")) || t.isEmpty())
        return t.isEmpty() ? ColumnType::Text : ColumnType::Binary;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA"))
        || t.contains(QLatin1String("DOUB")))
        return ColumnType::Double;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return ColumnType::DateTime;
    return ColumnType::Double;
}

// Strings are handed to platform::bytesOfText; values of any other type are returned unchanged.
QVariant textAsBytes(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    return platform::bytesOfText(value.toString());
}

} // namespace kavrel::datastore::engine
