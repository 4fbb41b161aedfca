#include "datastore/DbError.h"

#include <QRegularExpression>

namespace kavrel::datastore {

namespace {

    // password=secret, password = 'sec ret' (key=value form)
    const QRegularExpression& KeywordPassword()
    {
        static const QRegularExpression re(
            QStringLiteral("(^|[\\s;?&])(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|[^\\s;&]*)"),
            QRegularExpression::CaseInsensitiveOption);
        return re;
    }

    // postgresql://user:secret@host/db (URI form)
    const QRegularExpression& UriPassword()
    {
        static const QRegularExpression re(QStringLiteral("(postgres(?:ql)?://[^:/@\\s]*:)([^@/\\s]*)(@)"),
            QRegularExpression::CaseInsensitiveOption);
        return re;
    }

} // namespace

bool ContainsPassword(const QString& text)
{
    return KeywordPassword().match(text).hasMatch() || UriPassword().match(text).hasMatch();
}

QString WithoutPasswords(const QString& text)
{
    QString out = text;
    out.replace(KeywordPassword(), QStringLiteral("\\1\\2***"));
    out.replace(UriPassword(), QStringLiteral("\\1***\\3"));
    return out;
}

DbException::DbException(int number, const QString& description)
    : std::runtime_error(WithoutPasswords(description).toStdString())
    , m_number(number)
    , m_description(WithoutPasswords(description))
{
}

} // namespace kavrel::datastore
