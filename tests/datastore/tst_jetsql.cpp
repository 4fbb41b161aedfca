/*
 * Data-driven QtTest cases pin down how JetSql behaves. translate rewrites Jet-dialect statements
 * into the target dialect and reports parameter positions, likePattern and likeLiteral convert
 * LIKE patterns, and analyse reads the shape of a translated SELECT. Each *_data slot registers
 * named rows that its matching slot reads back with QFETCH, so column names and types must agree
 * within each pair. Failures surface as DbException: the translate test turns one into a failure
 * message, while malformedDate requires one carrying JetError::SyntaxError.
 */
#include "datastore/DbError.h"
#include "datastore/JetSql.h"

#include <QtTest>

using namespace kavrel::datastore;

// QtTest runs each private slot as a test function, and a slot named X_data supplies the rows for
// slot X.
class TestJetSql : public QObject
{
    Q_OBJECT
private slots:
    void translate_data();
    void translate();
    void likeParams();
    void malformedDate_data();
    void malformedDate();
    void likePattern_data();
    void likePattern();
    void likeLiteral_data();
    void likeLiteral();
    void analyse_data();
    void analyse();
};

// Each row compares the exact output text, so whitespace is significant: the double space in
// "order by  +F1" survives as "ORDER BY  F1". Across the rows, delete * loses its star, ORDER BY
// and GROUP BY are uppercased, a leading + is dropped, a leading - becomes a trailing DESC, names
// such as date, time, update, table and Key are double-quoted, and every LIKE gains ESCAPE '\\'.
void TestJetSql::translate_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<QString>("sql");

    QTest::newRow("delete star") << "delete * from D05"
                                 << "DELETE from D05";
    QTest::newRow("delete star where") << "delete * from D16 where F1=3"
                                       << "DELETE from D16 where F1=3";
    QTest::newRow("delete table star") << "delete D05.* from D05"
                                       << "DELETE from D05";
    QTest::newRow("plain delete") << "delete from D30"
                                  << "DELETE from D30";
    QTest::newRow("order plus") << "select * from data order by +folge"
                                << "select * from data ORDER BY folge";
    QTest::newRow("order two plus") << "select * from D16 where F1=2 order by  +F1, +F2"
                                    << "select * from D16 where F1=2 ORDER BY  F1, F2";
    // Jet date literals put the month first, so #5/1/2024# must become '2024-05-01' and not the
    // fifth of January.
    QTest::newRow("order minus reserved")
        << "select * from TICKET where date = #5/1/2024# order by -date, -time"
        << "select * from TICKET where \"date\" = '2024-05-01' ORDER BY \"date\" DESC, \"time\" DESC";
    QTest::newRow("group and order minus") << "select Jahr, Woche, sum(total) as Umsatz, count(id) as Anzahl "
                                              "from  TICKET group by jahr, woche order "
                                              "by -jahr,-woche"
                                           << "select Jahr, Woche, sum(total) as Umsatz, count(id) as Anzahl "
                                              "from  TICKET GROUP BY jahr, woche ORDER "
                                              "BY jahr DESC,woche DESC";
    QTest::newRow("group by date alias")
        << "select date as Datum, sum(weight) as Menge from  ITEMS where artno=5 group by date order by -date"
        << "select \"date\" as Datum, sum(weight) as Menge from  ITEMS where artno=5 GROUP BY \"date\" ORDER "
           "BY "
           "\"date\" DESC";
    QTest::newRow("order asc kept")
        << "select * from D99 where  F1>=1 and F1<=9 and F2 <> '?'  order by F2 ASC"
        << "select * from D99 where  F1>=1 and F1<=9 and F2 <> '?'  ORDER BY F2 ASC";
    // Only some bare identifiers are quoted: F1 stays plain while Key becomes "Key".
    QTest::newRow("order plus and bare") << "select * from D01 where F1=3 order by   +F1, Key"
                                         << "select * from D01 where F1=3 ORDER BY   F1, \"Key\"";
    // The Jet ! member operator becomes a dot with its left side quoted, even for a plain name
    // like D02.
    QTest::newRow("bang") << "select max(D02!F1) from D02"
                          << "select max(\"D02\".F1) from D02";
    QTest::newRow("bang brackets") << "select [My Table]![Some Col] from [My Table]"
                                   << "select \"My Table\".\"Some Col\" from \"My Table\"";
    QTest::newRow("date range")
        << "select * from ITEMS where date >= #12/31/2023# and date <=#1/2/2024#"
        << "select * from ITEMS where \"date\" >= '2023-12-31' and \"date\" <='2024-01-02'";
    QTest::newRow("date time") << "select * from T where ChangeDate < #5/17/2024 14:05:09#"
                               << "select * from T where ChangeDate < '2024-05-17 14:05:09'";
    // Twelve-hour times become 24-hour times with seconds, so 2:30 PM gives 14:30:00.
    QTest::newRow("time pm") << "select * from T where t = #2:30 PM#"
                             << "select * from T where t = '14:30:00'";
    QTest::newRow("like star") << "select * from D05 where F2 like '*Käse*' order by +F1"
                               << "select * from D05 where F2 like '%Käse%' ESCAPE '\\' ORDER BY F1";
    QTest::newRow("like question") << "select * from D05 where F2 like 'A?C'"
                                   << "select * from D05 where F2 like 'A_C' ESCAPE '\\'";
    // A literal % has no wildcard meaning in a Jet pattern, so it is escaped as \% while the
    // surrounding * characters become %.
    QTest::newRow("like percent literal") << "select * from D05 where F2 like '*50%*'"
                                          << "select * from D05 where F2 like '%50\\%%' ESCAPE '\\'";
    QTest::newRow("not like") << "select * from D05 where F2 not like 'x*'"
                              << "select * from D05 where F2 not like 'x%' ESCAPE '\\'";
    // Booleans map to integers, true as -1 and false as 0. A leading update keyword is uppercased,
    // but a column named update is quoted instead.
    QTest::newRow("true false") << "update UPD set F2 = False where F1 = 'D05' or F3 = true"
                                << "UPDATE UPD set F2 = 0 where F1 = 'D05' or F3 = -1";
    QTest::newRow("update column") << "select * from D05 where F31=0  and update=1 order by  +F1"
                                   << "select * from D05 where F31=0  and \"update\"=1 ORDER BY  F1";
    QTest::newRow("update statement") << "update D05 set Update = 0 where update=1"
                                      << "UPDATE D05 set \"Update\" = 0 where \"update\"=1";
    QTest::newRow("table column") << "select * from field where table='D05' order by +fieldnr"
                                  << "select * from field where \"table\"='D05' ORDER BY fieldnr";
    QTest::newRow("table spaced") << "SELECT * from field where  table = 'D05' order by +fieldnr"
                                  << "SELECT * from field where  \"table\" = 'D05' ORDER BY fieldnr";
    QTest::newRow("order by table") << "SELECT * from cleanup where F0=1 order by table ASC"
                                    << "SELECT * from cleanup where F0=1 ORDER BY \"table\" ASC";
    QTest::newRow("order by + table") << "SELECT * from import order by +table"
                                      << "SELECT * from import ORDER BY \"table\"";
    QTest::newRow("group default index key") << "select Group, default, Index, Key from T"
                                             << "select \"Group\", \"default\", \"Index\", \"Key\" from T";
    // Nothing inside a single-quoted string is rewritten, even text that looks like ORDER BY,
    // DELETE *, a date literal or true.
    QTest::newRow("strings untouched") << "select * from T where F2 = 'order by -x * delete #1/1/20# true'"
                                       << "select * from T where F2 = 'order by -x * delete #1/1/20# true'";
    QTest::newRow("doubled quote") << "select * from T where F2 = 'O''Brien'"
                                   << "select * from T where F2 = 'O''Brien'";
    // A double-quoted Jet string becomes a single-quoted one, so its embedded apostrophe has to be
    // doubled.
    QTest::newRow("double quoted string") << "select * from T where F2 = \"a'b\""
                                          << "select * from T where F2 = 'a''b'";
    QTest::newRow("ampersand") << "select F2 & ' ' & F3 from T"
                               << "select F2 || ' ' || F3 from T";
    QTest::newRow("functions") << "select Mid(F2, 2, 3), Len(F2), UCase(F2), Nz(F4, 0) from T"
                               << "select substr(F2, 2, 3), length(F2), upper(F2), ifnull(F4, 0) from T";
    QTest::newRow("iif") << "select IIf(F2 > 0, 'a', 'b') from T"
                         << "select iif(F2 > 0, 'a', 'b') from T";
    QTest::newRow("now date") << "select * from T where d < Date() and t < Now()"
                              << "select * from T where d < date('now','localtime') and t < "
                                 "datetime('now','localtime')";
    // TOP n leaves the select list and reappears as LIMIT n after the rewritten ORDER BY.
    QTest::newRow("top") << "select top 5 * from T order by -F1"
                         << "select * from T ORDER BY F1 DESC LIMIT 5";
    // A trailing semicolon is dropped from the output.
    QTest::newRow("semicolon") << "select * from WAG where F1=1;"
                               << "select * from WAG where F1=1";
    // Bare ? placeholders pass through unchanged, and one that follows LIKE still gets the ESCAPE
    // clause.
    QTest::newRow("params") << "select * from D05 where F1 = ? and F2 like ?"
                            << "select * from D05 where F1 = ? and F2 like ? ESCAPE '\\'";
    // An ORDER BY inside a parenthesised subquery is rewritten the same way as one at the top
    // level.
    QTest::newRow("subquery order")
        << "select * from T where F1 in (select F1 from U order by -F1) order by +F2"
        << "select * from T where F1 in (select F1 from U ORDER BY F1 DESC) ORDER BY F2";
    QTest::newRow("insert") << "insert into T (F1, Date, Time) values (1, #1/2/2024#, #10:00#)"
                            << "insert into T (F1, \"Date\", \"Time\") values (1, '2024-01-02', '10:00:00')";
    QTest::newRow("mod") << "select F1 mod 2 from T"
                         << "select F1 % 2 from T";
}

void TestJetSql::translate()
{
    QFETCH(QString, jet);
    QFETCH(QString, sql);
    // Without this catch, a DbException would escape the slot; catching it turns it into a test
    // failure that shows the error description.
    try {
        QCOMPARE(JetSql::translate(jet).sql, sql);
    } catch (const DbException& e) {
        QFAIL(qPrintable(e.description()));
    }
}

void TestJetSql::likeParams()
{
    // Placeholders are numbered from zero, left to right. Here the second and third follow like
    // and LIKE, so likeParams is {1, 2}, which also shows that LIKE is matched regardless of case.
    const auto t = JetSql::translate("select * from T where F0 = ? and F2 like ? or F3 LIKE ? and F4 = ?");
    QCOMPARE(t.paramCount, 4);
    QCOMPARE(t.likeParams, QList<int>({ 1, 2 }));
}

// The rows cover an impossible month, non-date text between hashes, and unterminated date and
// string literals.
void TestJetSql::malformedDate_data()
{
    QTest::addColumn<QString>("jet");
    QTest::newRow("month 13") << "select * from T where d = #13/1/2024#";
    QTest::newRow("text") << "select * from T where d = #hello#";
    QTest::newRow("unterminated") << "select * from T where d = #1/1/2024";
    QTest::newRow("unterminated string") << "select * from T where F2 = 'abc";
}

void TestJetSql::malformedDate()
{
    QFETCH(QString, jet);
    try {
        JetSql::translate(jet);
        // This line is reached only if translate returns normally, so a bad literal that is
        // accepted silently fails the test.
        QFAIL("no exception");
    } catch (const DbException& e) {
        // Only the error number is checked, not the description.
        QCOMPARE(e.number(), JetError::SyntaxError);
    }
}

// # (a single digit) becomes _, so the digit restriction is lost. A class such as [a-c] also
// becomes one _, while a bracket around a single character yields that character as a literal,
// escaped when it is %.
void TestJetSql::likePattern_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<QString>("sql");
    QTest::newRow("star") << "*abc*"
                          << "%abc%";
    QTest::newRow("question") << "a?c"
                              << "a_c";
    QTest::newRow("digit") << "#1"
                           << "_1";
    QTest::newRow("sql wildcards literal") << "10%_x"
                                           << "10\\%\\_x";
    // Backslash is the ESCAPE character of the output, so a literal one is doubled: the input a\b
    // is expected as a\\b.
    QTest::newRow("backslash") << "a\\b"
                               << "a\\\\b";
    QTest::newRow("bracketed star") << "[*]x"
                                    << "*x";
    QTest::newRow("bracketed percent") << "[%]"
                                       << "\\%";
    QTest::newRow("class") << "[a-c]x"
                           << "_x";
}

void TestJetSql::likePattern()
{
    QFETCH(QString, jet);
    QFETCH(QString, sql);
    QCOMPARE(JetSql::likePattern(jet), sql);
}

void TestJetSql::likeLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Käse";
    QTest::newRow("jet wildcards") << "a*b?c#d[e]";
    QTest::newRow("sql wildcards") << "50%_off\\";
}

void TestJetSql::likeLiteral()
{
    // the literal pattern, translated, matches exactly the text: no wildcard left
    QFETCH(QString, text);
    const QString sqlPattern = JetSql::likePattern(JetSql::likeLiteral(text));
    QString unescaped;
    for (int i = 0; i < sqlPattern.size(); ++i) {
        QChar c = sqlPattern[i];
        QVERIFY2(c != QLatin1Char('%') && c != QLatin1Char('_'), qPrintable(sqlPattern));
        if (c == QLatin1Char('\\'))
            c = sqlPattern[++i];
        unescaped += c;
    }
    QCOMPARE(unescaped, text);
}

// singleTable is true only for a plain select from one table; aggregates, GROUP BY, joins,
// DISTINCT and TOP each make it false, and table is empty for the comma join. itemNames holds each
// item's alias or column name: * for a star, F1 for a.F1, D 05 for [D 05] without brackets, and an
// empty string for an unaliased expression such as F3*2.
void TestJetSql::analyse_data()
{
    QTest::addColumn<QString>("jet");
    QTest::addColumn<bool>("single");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("star") << "select * from D05 where F31=0 order by +F1" << true << "D05"
                          << "F31=0"
                          << "F1" << QStringList { "*" };
    QTest::newRow("columns") << "select F1, F2 as Name, F3*2 from [D 05]" << true << "D 05"
                             << ""
                             << "" << QStringList { "F1", "Name", "" };
    QTest::newRow("aggregate") << "select max(D02!F1) from D02" << false << "D02"
                               << ""
                               << "" << QStringList { "" };
    QTest::newRow("group") << "select artno, sum(weight) as w from ITEMS group by artno order by +artno"
                           << false << "ITEMS"
                           << ""
                           << "artno" << QStringList { "artno", "w" };
    QTest::newRow("join") << "select a.F1 from D05 a, D99 b where a.F1 = b.F1" << false << ""
                          << "a.F1 = b.F1"
                          << "" << QStringList { "F1" };
    QTest::newRow("distinct") << "select distinct F1 from D05" << false << "D05"
                              << ""
                              << "" << QStringList { "F1" };
    QTest::newRow("top") << "select top 3 * from D05" << false << "D05"
                         << ""
                         << "" << QStringList { "*" };
}

void TestJetSql::analyse()
{
    QFETCH(QString, jet);
    QFETCH(bool, single);
    QFETCH(QString, table);
    QFETCH(QString, where);
    QFETCH(QString, order);
    QFETCH(QStringList, names);
    // analyse receives translated text, so it sees the ORDER BY after the + was dropped, and +F1
    // is reported as F1.
    const auto shape = JetSql::analyse(JetSql::translate(jet).sql);
    QVERIFY(shape.isSelect);
    QCOMPARE(shape.singleTable, single);
    QCOMPARE(shape.table, table);
    QCOMPARE(shape.whereClause, where);
    QCOMPARE(shape.orderClause, order);
    QCOMPARE(shape.itemNames, names);
}

// QTEST_GUILESS_MAIN builds a main() on QCoreApplication. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestJetSql)
#include "tst_jetsql.moc"
