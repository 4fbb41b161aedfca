#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::datastore {

/// Translation of statements written in the Jet dialect into the dialect of the
/// storage engine (SQLite or PostgreSQL). All dialect knowledge lives here so that callers keep
/// writing the statements the stored databases have always been queried with.
///
/// Handled: `delete * from`, `+`/`-` before sort columns, `Table!Column`,
/// `#m/d/y#` date literals (with or without time), `like` with `*`/`?`/`#`
/// wildcards (literal and bound patterns), True/False, `&` concatenation,
/// `[bracketed names]`, "double-quoted" strings, `select top n`, the functions
/// Mid, Len, UCase, LCase, Trim, Nz, IIf, Now(), Date(), Time(), `mod`, and
/// column names that are keywords of the target dialect (`table`, `group`,
/// `update`, `default`, `index`, `key`, ...). Text in single quotes is kept as
/// it is, except as the pattern of a `like`.
class JetSql
{
public:
    /// The engine a translation is meant for.
    enum class Dialect { Sqlite, Postgres };

    struct Translation
    {
        QString sql;
        /// Positions (from 0) of the `?` parameters that are patterns of a `like`:
        /// their bound values are Jet patterns and go through `likePattern`.
        QList<int> likeParams;
        int paramCount = 0;
    };

    /// The shape of a translated select statement, as far as the record sets need it.
    struct SelectShape
    {
        bool isSelect = false;
        /// One table, no join, grouping, aggregate, distinct, union or limit:
        /// its rows can be addressed one by one (updatable dynasets, keysets).
        bool singleTable = false;
        QString selectList; // the text between SELECT and FROM
        QString fromClause; // the text between FROM and the next clause
        QString table; // the (single) table name, unquoted
        QString whereClause; // without the keyword, may be empty
        QString orderClause; // without the keywords, may be empty
        QStringList tables; // every table named in the FROM clause, unquoted
        /// For each select item: the plain column it reads (unquoted, without
        /// qualifier) or empty for an expression or `*`.
        QStringList itemColumns;
        QStringList itemNames; // alias or column name; "*" for a star item
    };

    /// Translates a Jet statement; throws DbException 3075 on a malformed date literal
    /// or an unterminated literal.
    static Translation translate(const QString& jetSql, Dialect dialect = Dialect::Sqlite);
    static SelectShape analyse(const QString& translatedSql);

    /// Turns a Jet `like` pattern (`*`, `?`, `#`, `[x]`) into an SQL pattern using
    /// the escape character `\`.
    static QString likePattern(const QString& jetPattern);
    /// A Jet `like` pattern that matches `text` literally (its `*`, `?`, `#` and `[`
    /// lose their meaning). Use it for user-typed search text:
    /// `"F2 like ?"` with `"*" + likeLiteral(text) + "*"`.
    static QString likeLiteral(const QString& text);

    /// `"name"` with inner double quotes doubled.
    static QString quoteIdentifier(const QString& name);
    /// `'text'` with inner single quotes doubled.
    static QString quoteString(const QString& text);
    /// Parses the text between the `#` of a Jet date literal into 'YYYY-MM-DD',
    /// 'HH:MM:SS' or 'YYYY-MM-DD HH:MM:SS'; empty when it is no date.
    static QString dateLiteral(const QString& body);
};

} // namespace kavrel::datastore
