/*
 * Translates statements written in Jet SQL into SQL for either the default dialect or PostgreSQL.
 * It also inspects plain SQL selects to describe their shape. tokenize splits text into blanks,
 * words, numbers, quoted strings, quoted names, #dates#, ? parameters and operators. A Translator
 * then walks those tokens once and appends each rewritten piece to its output, tracking
 * parenthesis depth, ORDER BY items, a TOP count and subqueries in FROM; it appends LIMIT after
 * the last token. likePattern, quoteString, quoteIdentifier and dateLiteral serve the translator
 * and are also public helpers. analyse tokenizes in SQL mode and records clause texts, FROM tables
 * and select item names, deciding whether the query reads a single table plainly.
 */
#include "datastore/JetSql.h"

#include "datastore/DbError.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

namespace kavrel::datastore {

namespace {

    // Token kinds. Blank runs are kept as Space tokens so the output keeps the input's spacing,
    // and turning a token into an empty Space is how later steps delete it.
    enum class Tok { Space, Word, Number, String, Ident, Date, Param, Op };

    // One lexical unit. For Word, Number and Op, text is exactly as written.
    struct Token
    {
        Tok kind;
        QString text; // String/Ident/Date: the body without delimiters
    };

    // Letters and '_' may start a word but digits may not, so "1abc" becomes Number "1" followed
    // by Word "abc".
    bool isWordStart(QChar c)
    {
        return c.isLetter() || c == QLatin1Char('_');
    }

    bool isWordChar(QChar c)
    {
        // '$' may continue a word but never start one.
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
    }

    /// Splits a statement into tokens. In Jet mode "..." is a string and [...] a name;
    /// in SQL mode "..." is a name.
    QList<Token> tokenize(const QString& s, bool jet)
    {
        // Output tokens in input order. Concatenating the texts gives back the input, except that
        // quoted bodies lose their delimiters.
        QList<Token> out;
        const int n = s.size();
        int i = 0;
        // Called with pos on the opening delimiter. It leaves pos just past the closing one and
        // returns the body. A doubled closer stands for one closer, so 'it''s' yields it's; a name
        // in brackets ends at its first ']'. If the input ends first, it throws SyntaxError.
        auto readQuoted = [&](QChar close, int& pos) {
            QString body;
            ++pos;
            while (true) {
                if (pos >= n)
                    throw DbException(
                        JetError::SyntaxError, QStringLiteral("Unterminated literal in: %1").arg(s));
                if (s[pos] == close) {
                    if (pos + 1 < n && s[pos + 1] == close && close != QLatin1Char(']')) {
                        body += close;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    return body;
                }
                body += s[pos++];
            }
        };
        while (i < n) {
            const QChar c = s[i];
            // A whole run of blanks becomes one Space token, copied verbatim into the output.
            if (c.isSpace()) {
                int j = i;
                while (j < n && s[j].isSpace())
                    ++j;
                out.append({ Tok::Space, s.mid(i, j - i) });
                i = j;
            } else if (c == QLatin1Char('\'')) {
                out.append({ Tok::String, readQuoted(QLatin1Char('\''), i) });
            } else if (c == QLatin1Char('"')) {
                // Double quotes delimit a string in Jet mode but a name in SQL mode, which is how
                // analyse reads them.
                out.append({ jet ? Tok::String : Tok::Ident, readQuoted(QLatin1Char('"'), i) });
            } else if (c == QLatin1Char('[') && jet) {
                out.append({ Tok::Ident, readQuoted(QLatin1Char(']'), i) });
            } else if (c == QLatin1Char('`')) {
                out.append({ Tok::Ident, readQuoted(QLatin1Char('`'), i) });
            } else if (c == QLatin1Char('#') && jet) {
                // The date body is everything up to the next '#', with no escaping. dateLiteral
                // checks it later.
                const int close = s.indexOf(QLatin1Char('#'), i + 1);
                if (close < 0)
                    throw DbException(
                        JetError::SyntaxError, QStringLiteral("Unterminated date in: %1").arg(s));
                out.append({ Tok::Date, s.mid(i + 1, close - i - 1) });
                i = close + 1;
            } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
                int j = i;
                // Digits and dots are taken greedily, so "1.2.3" is a single Number token.
                while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.')))
                    ++j;
                // An exponent is taken only when 'e' is followed by a digit or sign. "1e+5" skips
                // "e+" and then the digits, and "2e" alone leaves "e" to start a word.
                if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E')) && j + 1 < n
                    && (s[j + 1].isDigit() || s[j + 1] == QLatin1Char('-') || s[j + 1] == QLatin1Char('+'))) {
                    j += 2;
                    while (j < n && s[j].isDigit())
                        ++j;
                }
                out.append({ Tok::Number, s.mid(i, j - i) });
                i = j;
            } else if (isWordStart(c)) {
                int j = i;
                while (j < n && isWordChar(s[j]))
                    ++j;
                out.append({ Tok::Word, s.mid(i, j - i) });
                i = j;
            } else if (c == QLatin1Char('?')) {
                out.append({ Tok::Param, QStringLiteral("?") });
                ++i;
            } else {
                // Two-character operators are matched before single characters, so "<>" is one Op.
                // Anything else, such as ';', '!' or '&', is a one-character Op.
                static const QStringList twoChar = { QStringLiteral("<="), QStringLiteral(">="),
                    QStringLiteral("<>"), QStringLiteral("!="), QStringLiteral("||"), QStringLiteral("==") };
                const QString two = s.mid(i, 2);
                if (twoChar.contains(two)) {
                    out.append({ Tok::Op, two });
                    i += 2;
                } else {
                    out.append({ Tok::Op, QString(c) });
                    ++i;
                }
            }
        }
        return out;
    }

    // Matches only Word tokens, ignoring case. Quoted names never match, so [from] is never taken
    // for the keyword.
    bool isWord(const Token& t, const char* w)
    {
        return t.kind == Tok::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }

    bool isOp(const Token& t, const char* op)
    {
        return t.kind == Tok::Op && t.text == QLatin1String(op);
    }

    // Words that always act as keywords in the statements we translate.
    const QSet<QString>& plainKeywords()
    {
        static const QSet<QString> k = { QStringLiteral("select"), QStringLiteral("from"),
            QStringLiteral("where"), QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("not"),
            QStringLiteral("like"), QStringLiteral("in"), QStringLiteral("is"), QStringLiteral("null"),
            QStringLiteral("as"), QStringLiteral("on"), QStringLiteral("join"), QStringLiteral("inner"),
            QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("outer"), QStringLiteral("by"),
            QStringLiteral("asc"), QStringLiteral("desc"), QStringLiteral("distinct"),
            QStringLiteral("insert"), QStringLiteral("into"), QStringLiteral("values"), QStringLiteral("set"),
            QStringLiteral("delete"), QStringLiteral("create"), QStringLiteral("drop"),
            QStringLiteral("alter"), QStringLiteral("add"), QStringLiteral("column"),
            QStringLiteral("between"), QStringLiteral("exists"), QStringLiteral("case"),
            QStringLiteral("when"), QStringLiteral("then"), QStringLiteral("else"), QStringLiteral("end"),
            QStringLiteral("union"), QStringLiteral("all"), QStringLiteral("having"), QStringLiteral("limit"),
            QStringLiteral("offset"), QStringLiteral("primary"), QStringLiteral("unique"),
            QStringLiteral("constraint"), QStringLiteral("references"), QStringLiteral("foreign"),
            QStringLiteral("check"), QStringLiteral("collate"), QStringLiteral("escape"),
            QStringLiteral("cross"), QStringLiteral("using"), QStringLiteral("cast"), QStringLiteral("if"),
            QStringLiteral("glob") };
        return k;
    }

    // Keywords of the target dialect that may not stand bare as a column or table name.
    const QSet<QString>& reservedNames()
    {
        static const QSet<QString> k = { QStringLiteral("abort"), QStringLiteral("action"),
            QStringLiteral("after"), QStringLiteral("analyze"), QStringLiteral("attach"),
            QStringLiteral("autoincrement"), QStringLiteral("before"), QStringLiteral("begin"),
            QStringLiteral("cascade"), QStringLiteral("commit"), QStringLiteral("conflict"),
            QStringLiteral("current"), QStringLiteral("database"), QStringLiteral("deferrable"),
            QStringLiteral("deferred"), QStringLiteral("detach"), QStringLiteral("do"),
            QStringLiteral("each"), QStringLiteral("except"), QStringLiteral("exclude"),
            QStringLiteral("exclusive"), QStringLiteral("explain"), QStringLiteral("fail"),
            QStringLiteral("filter"), QStringLiteral("first"), QStringLiteral("following"),
            QStringLiteral("for"), QStringLiteral("full"), QStringLiteral("generated"),
            QStringLiteral("groups"), QStringLiteral("ignore"), QStringLiteral("immediate"),
            QStringLiteral("indexed"), QStringLiteral("initially"), QStringLiteral("instead"),
            QStringLiteral("intersect"), QStringLiteral("isnull"), QStringLiteral("key"),
            QStringLiteral("last"), QStringLiteral("match"), QStringLiteral("materialized"),
            QStringLiteral("natural"), QStringLiteral("no"), QStringLiteral("notnull"),
            QStringLiteral("nothing"), QStringLiteral("nulls"), QStringLiteral("of"),
            QStringLiteral("others"), QStringLiteral("over"), QStringLiteral("partition"),
            QStringLiteral("plan"), QStringLiteral("pragma"), QStringLiteral("preceding"),
            QStringLiteral("query"), QStringLiteral("raise"), QStringLiteral("range"),
            QStringLiteral("recursive"), QStringLiteral("regexp"), QStringLiteral("reindex"),
            QStringLiteral("release"), QStringLiteral("rename"), QStringLiteral("replace"),
            QStringLiteral("restrict"), QStringLiteral("returning"), QStringLiteral("rollback"),
            QStringLiteral("row"), QStringLiteral("rows"), QStringLiteral("savepoint"),
            QStringLiteral("temp"), QStringLiteral("temporary"), QStringLiteral("ties"), QStringLiteral("to"),
            QStringLiteral("transaction"), QStringLiteral("trigger"), QStringLiteral("unbounded"),
            QStringLiteral("vacuum"), QStringLiteral("view"), QStringLiteral("virtual"),
            QStringLiteral("window"), QStringLiteral("with"), QStringLiteral("without"),
            QStringLiteral("order"), QStringLiteral("group"), QStringLiteral("table"),
            QStringLiteral("index"), QStringLiteral("default"), QStringLiteral("update"),
            QStringLiteral("date"), QStringLiteral("time") };
        return k;
    }

    // Further words PostgreSQL reserves that may be column names here.
    const QSet<QString>& serverReservedNames()
    {
        static const QSet<QString> k = { QStringLiteral("user"), QStringLiteral("both"),
            QStringLiteral("leading"), QStringLiteral("trailing"), QStringLiteral("only"),
            QStringLiteral("analyse"), QStringLiteral("asymmetric"), QStringLiteral("symmetric"),
            QStringLiteral("placing"), QStringLiteral("fetch"), QStringLiteral("grant"),
            QStringLiteral("lateral"), QStringLiteral("variadic"), QStringLiteral("array"),
            QStringLiteral("current_date"), QStringLiteral("current_time"), QStringLiteral("current_user"),
            QStringLiteral("session_user"), QStringLiteral("authorization"), QStringLiteral("binary"),
            QStringLiteral("freeze"), QStringLiteral("verbose"), QStringLiteral("similar"),
            QStringLiteral("overlaps"), QStringLiteral("ilike"), QStringLiteral("notnull"),
            QStringLiteral("tablesample"), QStringLiteral("concurrently") };
        return k;
    }

    // Translates one statement; run() changes m_tokens and all the state below, so each instance
    // serves a single call. Its state is: the output text, the parenthesis depth, a stack marking
    // subqueries in FROM, the TOP count, the parameter counters, and the ORDER BY or GROUP BY item
    // state.
    class Translator
    {
    public:
        // Tokenizes in Jet mode, so an unterminated literal or date throws DbException from the
        // constructor.
        Translator(const QString& jet, JetSql::Dialect dialect)
            : m_tokens(tokenize(jet, true))
            , m_server(dialect == JetSql::Dialect::Postgres)
        {
        }

        JetSql::Translation run();

    private:
        // Index of the next non-Space token after i, or -1. Tokens blanked earlier count as Space
        // and are skipped.
        int nextSig(int i) const
        {
            for (int j = i + 1; j < m_tokens.size(); ++j)
                if (m_tokens[j].kind != Tok::Space)
                    return j;
            return -1;
        }
        // Index of the previous non-Space token before i, or -1 at the statement start.
        int prevSig(int i) const
        {
            for (int j = i - 1; j >= 0; --j)
                if (m_tokens[j].kind != Tok::Space)
                    return j;
            return -1;
        }
        // Maps the -1 returned by nextSig and prevSig to null, so callers can test neighbours
        // without bounds checks.
        const Token* sig(int i) const { return i >= 0 ? &m_tokens[i] : nullptr; }
        // Checks the original token, so it still sees "like" after word() has emitted ILIKE for
        // it.
        bool prevIsLike(int i) const
        {
            const Token* p = sig(prevSig(i));
            return p && isWord(*p, "like");
        }
        QString nameAt(int i) const
        {
            const Token& t = m_tokens[i];
            return t.kind == Tok::Ident ? qi(t.text) : wordAsName(i);
        }
        /// A quoted name; the server keeps unquoted names in lower case, so quoted
        /// ones must be too to meet them.
        QString qi(const QString& name) const
        {
            return JetSql::quoteIdentifier(m_server ? name.toLower() : name);
        }
        // Bare words stay as written unless they are reserved, ignoring case. Reserved words are
        // quoted through qi: Key becomes "Key", or "key" on the server, while Name stays Name.
        QString wordAsName(int i) const
        {
            const QString& w = m_tokens[i].text;
            const QString lower = w.toLower();
            return reservedNames().contains(lower) || (m_server && serverReservedNames().contains(lower))
                ? qi(w)
                : w;
        }
        QString word(int i);
        void closeSortItem();

        QList<Token> m_tokens;
        bool m_server = false;
        QList<bool> m_derived; // per open parenthesis: a select in FROM
        // Counter for the generated subquery aliases _q1, _q2 and so on.
        int m_aliases = 0;
        QString m_out;
        // Lower-case first significant word, or empty when the statement starts with something
        // else. word() uses it to tell CREATE/ALTER statements apart.
        QString m_firstWord;
        // Count taken from SELECT TOP n. When set, run() emits it as LIMIT at the very end.
        QString m_limit;
        // Number of ? parameters seen so far, which is also the zero-based index of the next one.
        int m_param = 0;
        // Zero-based indexes of the parameters that directly follow LIKE.
        QList<int> m_likeParams;
        // order by list state
        bool m_inOrder = false;
        // Parenthesis depth at which the current ORDER BY or GROUP BY list began. Commas and ')'
        // end items only at this depth.
        int m_orderDepth = 0;
        // Set when the next significant token begins a new sort item, so a leading sign can be
        // taken off.
        bool m_itemStart = false;
        // Set when the current item had a leading '-'. closeSortItem turns it into DESC.
        bool m_itemDesc = false;
        // Current parenthesis depth. It rises on '(' and falls on ')'.
        int m_depth = 0;
    };

    // Called when a sort item ends. It inserts " DESC" before any trailing blanks already written,
    // so "ORDER BY Price " becomes "ORDER BY Price DESC ". It always clears the flag. GROUP BY
    // lists use the same state, so a leading '-' there also yields DESC.
    void Translator::closeSortItem()
    {
        if (m_itemDesc) {
            // keep trailing blanks after the inserted keyword
            int k = m_out.size();
            while (k > 0 && m_out[k - 1].isSpace())
                --k;
            m_out.insert(k, QStringLiteral(" DESC"));
        }
        m_itemDesc = false;
    }

    // Chooses the output text for one bare word from its neighbours. The position-dependent words
    // come first, then function renames, then the keyword set, and everything else goes through
    // wordAsName. Changing this order would let such a word be emitted as a keyword where it is
    // really a column name.
    QString Translator::word(int i)
    {
        const QString lower = m_tokens[i].text.toLower();
        const int next = nextSig(i);
        const int prev = prevSig(i);
        const Token* nt = sig(next);
        const Token* pt = sig(prev);
        const bool call = nt && isOp(*nt, "(");
        const QString prevWord = pt && pt->kind == Tok::Word ? pt->text.toLower() : QString();
        // CREATE and ALTER statements let DEFAULT act as a keyword anywhere.
        const bool ddl = m_firstWord == QLatin1String("create") || m_firstWord == QLatin1String("alter");

        // True and False become -1 and 0, unless they are followed by '(' and so are calls.
        if (lower == QLatin1String("true") && !call)
            return QStringLiteral("-1");
        if (lower == QLatin1String("false") && !call)
            return QStringLiteral("0");
        if (lower == QLatin1String("mod"))
            return QStringLiteral("%");
        // text comparisons ignore case on both engines
        if (lower == QLatin1String("like") && m_server)
            return QStringLiteral("ILIKE");
        if (lower == QLatin1String("distinctrow"))
            return QStringLiteral("DISTINCT");
        // UPDATE is a keyword only as the first token. Elsewhere it is a column, so "SELECT Update
        // FROM T" gives "SELECT \"Update\" FROM T".
        if (lower == QLatin1String("update"))
            return prev < 0 ? QStringLiteral("UPDATE") : qi(m_tokens[i].text);
        // TABLE is a keyword only after CREATE, DROP, ALTER or TEMP. Elsewhere it is quoted as a
        // name.
        if (lower == QLatin1String("table"))
            return (prevWord == QLatin1String("create") || prevWord == QLatin1String("drop")
                       || prevWord == QLatin1String("alter") || prevWord == QLatin1String("temp"))
                ? QStringLiteral("TABLE")
                : qi(m_tokens[i].text);
        // INDEX is a keyword only after CREATE, DROP or UNIQUE.
        if (lower == QLatin1String("index"))
            return (prevWord == QLatin1String("create") || prevWord == QLatin1String("drop")
                       || prevWord == QLatin1String("unique"))
                ? QStringLiteral("INDEX")
                : qi(m_tokens[i].text);
        // run() handles ORDER BY and GROUP BY itself before calling here, so these words usually
        // arrive as column names and get quoted.
        if (lower == QLatin1String("order") || lower == QLatin1String("group"))
            return nt && isWord(*nt, "by") ? lower.toUpper() : qi(m_tokens[i].text);
        // DEFAULT is a keyword in CREATE/ALTER statements or before VALUES, as in INSERT INTO T
        // DEFAULT VALUES. Elsewhere it is a column.
        if (lower == QLatin1String("default"))
            return (ddl || (nt && isWord(*nt, "values"))) ? QStringLiteral("DEFAULT") : qi(m_tokens[i].text);
        if (lower == QLatin1String("key") && prevWord == QLatin1String("primary"))
            return QStringLiteral("KEY");
        // Function names are renamed only in calls that have a preceding token and are not
        // qualified by '.' or '!'. For example "Mid(Name, 1, 3)" becomes "substr(Name, 1, 3)". Nz
        // becomes ifnull, or coalesce on the server, and IIf keeps its name.
        if (call && pt && !isOp(*pt, ".") && !isOp(*pt, "!")) {
            static const QHash<QString, QString> renamed
                = { { QStringLiteral("mid"), QStringLiteral("substr") },
                      { QStringLiteral("len"), QStringLiteral("length") },
                      { QStringLiteral("ucase"), QStringLiteral("upper") },
                      { QStringLiteral("lcase"), QStringLiteral("lower") },
                      { QStringLiteral("nz"), QStringLiteral("ifnull") },
                      { QStringLiteral("iif"), QStringLiteral("iif") } };
            if (m_server && lower == QLatin1String("nz"))
                return QStringLiteral("coalesce");
            if (renamed.contains(lower))
                return renamed.value(lower);
        }
        // Calls with an empty argument list to Now, Date or Time become clock expressions that
        // yield text. The tokens from '(' through ')' are blanked, so run() emits nothing for
        // them. For example "d < Date()" becomes "d < date('now','localtime')". Other calls keep
        // the name as written.
        if (call) {
            // zero-argument clock functions: Now(), Date(), Time()
            const int close = nextSig(next);
            if (close > 0 && isOp(m_tokens[close], ")")) {
                QString repl;
                if (m_server) {
                    // dates are stored as text on both engines
                    if (lower == QLatin1String("now"))
                        repl = QStringLiteral("to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')");
                    else if (lower == QLatin1String("date"))
                        repl = QStringLiteral("to_char(localtimestamp, 'YYYY-MM-DD')");
                    else if (lower == QLatin1String("time"))
                        repl = QStringLiteral("to_char(localtimestamp, 'HH24:MI:SS')");
                } else if (lower == QLatin1String("now"))
                    repl = QStringLiteral("datetime('now','localtime')");
                else if (lower == QLatin1String("date"))
                    repl = QStringLiteral("date('now','localtime')");
                else if (lower == QLatin1String("time"))
                    repl = QStringLiteral("time('now','localtime')");
                if (!repl.isEmpty()) {
                    for (int k = i + 1; k <= close; ++k)
                        m_tokens[k] = { Tok::Space, QString() };
                    return repl;
                }
            }
            return m_tokens[i].text;
        }
        // Keywords keep the spelling and case of the input.
        if (plainKeywords().contains(lower))
            return m_tokens[i].text;
        return wordAsName(i);
    }

    // Makes one pass over the tokens. Most tokens are copied or rewritten in place; some branches
    // move i forward to consume the tokens that follow.
    JetSql::Translation Translator::run()
    {
        // drop a trailing ';'
        for (int i = m_tokens.size() - 1; i >= 0; --i) {
            if (m_tokens[i].kind == Tok::Space)
                continue;
            if (isOp(m_tokens[i], ";"))
                m_tokens[i] = { Tok::Space, QString() };
            break;
        }
        for (const Token& t : m_tokens) {
            if (t.kind != Tok::Space) {
                if (t.kind == Tok::Word)
                    m_firstWord = t.text.toLower();
                break;
            }
        }

        for (int i = 0; i < m_tokens.size(); ++i) {
            const Token& t = m_tokens[i];
            // A leading '+' or '-' on a sort item is dropped together with the blanks after it,
            // and '-' marks the item descending. For example "ORDER BY -Price, Name" becomes
            // "ORDER BY Price DESC, Name": the comma calls closeSortItem before it is written.
            if (m_inOrder && m_itemStart && t.kind != Tok::Space) {
                m_itemStart = false;
                if (isOp(t, "+") || isOp(t, "-")) {
                    m_itemDesc = isOp(t, "-");
                    // drop the sign and the blanks after it
                    int j = i + 1;
                    while (j < m_tokens.size() && m_tokens[j].kind == Tok::Space)
                        ++j;
                    i = j - 1;
                    continue;
                }
            }
            switch (t.kind) {
            case Tok::Space:
                m_out += t.text;
                break;
            case Tok::String:
                // A string after LIKE is converted from Jet wildcards and given an escape clause.
                // For example Name LIKE 'A*' becomes Name LIKE 'A%' ESCAPE '\'.
                if (prevIsLike(i))
                    m_out
                        += JetSql::quoteString(JetSql::likePattern(t.text)) + QStringLiteral(" ESCAPE '\\'");
                else
                    m_out += JetSql::quoteString(t.text);
                break;
            case Tok::Param:
                // A parameter after LIKE gets the same escape clause, and its position is recorded
                // in m_likeParams.
                if (prevIsLike(i)) {
                    m_likeParams.append(m_param);
                    m_out += QStringLiteral("? ESCAPE '\\'");
                } else {
                    m_out += QStringLiteral("?");
                }
                ++m_param;
                break;
            case Tok::Date: {
                // Dates become quoted ISO text. #3/15/2024# becomes '2024-03-15', and a body
                // dateLiteral cannot read throws SyntaxError.
                const QString iso = JetSql::dateLiteral(t.text);
                if (iso.isEmpty())
                    throw DbException(JetError::SyntaxError,
                        QStringLiteral("Syntax error in date in query expression '#%1#'").arg(t.text));
                m_out += JetSql::quoteString(iso);
                break;
            }
            case Tok::Number:
                m_out += t.text;
                break;
            case Tok::Ident:
            case Tok::Word: {
                // Table!Column
                const int bang = nextSig(i);
                if (bang > 0 && bang == i + 1 && isOp(m_tokens[bang], "!")) {
                    const int col = nextSig(bang);
                    if (col > 0 && (m_tokens[col].kind == Tok::Word || m_tokens[col].kind == Tok::Ident)) {
                        m_out += qi(t.text) + QLatin1Char('.')
                            + (m_tokens[col].kind == Tok::Ident ? qi(m_tokens[col].text) : wordAsName(col));
                        i = col;
                        break;
                    }
                }
                if (t.kind == Tok::Ident) {
                    m_out += qi(t.text);
                    break;
                }
                const QString lower = t.text.toLower();
                // At the statement start, a column list between DELETE and FROM is dropped when it
                // holds only names, '*' and '.'. So "DELETE * FROM T" becomes "DELETE FROM T": i
                // stops just before FROM so the loop emits it next. Without FROM, or with other
                // tokens, the rest is emitted normally.
                if (lower == QLatin1String("delete") && prevSig(i) < 0) {
                    // delete * from / delete T.* from: the column list means nothing
                    m_out += QStringLiteral("DELETE");
                    int j = nextSig(i);
                    int fromAt = j;
                    while (fromAt > 0 && !isWord(m_tokens[fromAt], "from"))
                        fromAt = nextSig(fromAt);
                    if (fromAt > 0 && j != fromAt) {
                        bool onlyStar = true;
                        for (int k = j; k < fromAt; ++k)
                            if (m_tokens[k].kind != Tok::Space && !isOp(m_tokens[k], "*")
                                && !isOp(m_tokens[k], ".") && m_tokens[k].kind != Tok::Word
                                && m_tokens[k].kind != Tok::Ident)
                                onlyStar = false;
                        if (onlyStar) {
                            m_out += QLatin1Char(' ');
                            i = fromAt - 1;
                        }
                    }
                    break;
                }
                // TOP n right after SELECT or DISTINCT is removed together with its number and one
                // following blank, and n is kept for the end. "SELECT TOP 5 Name FROM T" becomes
                // "SELECT Name FROM T LIMIT 5".
                if (lower == QLatin1String("top")) {
                    const Token* p = sig(prevSig(i));
                    const int num = nextSig(i);
                    if (p && (isWord(*p, "select") || isWord(*p, "distinct")) && num > 0
                        && m_tokens[num].kind == Tok::Number) {
                        m_limit = m_tokens[num].text;
                        i = num;
                        if (i + 1 < m_tokens.size() && m_tokens[i + 1].kind == Tok::Space)
                            ++i;
                        break;
                    }
                }
                // Writes ORDER BY or GROUP BY in upper case, with one blank however the input
                // spaced it. An open list is closed first, as in GROUP BY a ORDER BY b. Item
                // tracking then starts at the current depth.
                if ((lower == QLatin1String("order") || lower == QLatin1String("group")) && nextSig(i) > 0
                    && isWord(m_tokens[nextSig(i)], "by")) {
                    if (m_inOrder) {
                        closeSortItem();
                        m_inOrder = false;
                    }
                    m_out += lower.toUpper() + QStringLiteral(" BY");
                    i = nextSig(i);
                    m_inOrder = true;
                    m_orderDepth = m_depth;
                    m_itemStart = true;
                    m_itemDesc = false;
                    break;
                }
                // These words end a sort list, so a pending DESC must be written before them.
                if (m_inOrder
                    && (lower == QLatin1String("limit") || lower == QLatin1String("union")
                        || lower == QLatin1String("having") || lower == QLatin1String("offset"))) {
                    closeSortItem();
                    m_inOrder = false;
                }
                m_out += word(i);
                break;
            }
            case Tok::Op:
                if (isOp(t, "(")) {
                    // Every '(' pushes an entry so that pops at ')' stay paired. The entry is true
                    // only on the server, after FROM or JOIN, when SELECT follows.
                    ++m_depth;
                    // a select in FROM: the server wants it named
                    const Token* p = sig(prevSig(i));
                    const Token* n = sig(nextSig(i));
                    m_derived.append(m_server && p && (isWord(*p, "from") || isWord(*p, "join")) && n
                        && isWord(*n, "select"));
                } else if (isOp(t, ")")) {
                    // A ')' at the list's own depth ends a list inside a subquery.
                    if (m_inOrder && m_depth == m_orderDepth) {
                        closeSortItem();
                        m_inOrder = false;
                    }
                    --m_depth;
                } else if (isOp(t, ",") && m_inOrder && m_depth == m_orderDepth) {
                    closeSortItem();
                    m_itemStart = true;
                }
                // Jet's '&' concatenation becomes '||'.
                if (isOp(t, "&"))
                    m_out += QStringLiteral("||");
                else
                    m_out += t.text;
                // A subquery in FROM with no alias gets one. "FROM (SELECT a FROM T) WHERE a = 1"
                // becomes "FROM (SELECT a FROM T) AS _q1 WHERE a = 1". ORDER and GROUP are tested
                // separately because they are absent from plainKeywords and would otherwise pass
                // for an alias.
                if (isOp(t, ")") && !m_derived.isEmpty() && m_derived.takeLast()) {
                    const Token* n = sig(nextSig(i));
                    const bool named = n
                        && (n->kind == Tok::Ident
                            || (n->kind == Tok::Word
                                && (isWord(*n, "as")
                                    || (!plainKeywords().contains(n->text.toLower()) && !isWord(*n, "order")
                                        && !isWord(*n, "group")))));
                    if (!named)
                        m_out += QStringLiteral(" AS _q%1").arg(++m_aliases);
                }
                break;
            }
        }
        // A sort list that runs to the end of the statement still needs its DESC.
        if (m_inOrder)
            closeSortItem();
        if (!m_limit.isEmpty()) {
            // Trailing blanks are removed so that exactly one blank precedes LIMIT.
            while (!m_out.isEmpty() && m_out.back().isSpace())
                m_out.chop(1);
            m_out += QStringLiteral(" LIMIT ") + m_limit;
        }
        return { m_out, m_likeParams, m_param };
    }

} // namespace

// Builds a fresh Translator for each statement. A DbException from tokenizing or from a date
// reaches the caller.
JetSql::Translation JetSql::translate(const QString& jetSql, Dialect dialect)
{
    return Translator(jetSql, dialect).run();
}

QString JetSql::likePattern(const QString& p)
{
    QString out;
    out.reserve(p.size() + 4);
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == QLatin1Char('*')) {
            out += QLatin1Char('%');
        } else if (c == QLatin1Char('?') || c == QLatin1Char('#')) {
            out += QLatin1Char('_');
        } else if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('[')) {
            // The search starts two characters on, so in "[]]" the body is "]". A '[' with no
            // closing ']' is copied as is.
            const int close = p.indexOf(QLatin1Char(']'), i + 2); // "[]]" is a literal ']'
            if (close < 0) {
                out += c;
                continue;
            }
            const QString body = p.mid(i + 1, close - i - 1);
            if (body.size() == 1) {
                const QChar l = body[0];
                if (l == QLatin1Char('%') || l == QLatin1Char('_') || l == QLatin1Char('\\'))
                    out += QLatin1Char('\\');
                out += l;
            } else {
                // A class such as [a-c] becomes '_', which matches any one character.
                out += QLatin1Char('_'); // a character class: any one character
            }
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

// Wraps each Jet wildcard character in brackets so the text matches itself inside a Jet pattern.
// "50*" becomes "50[*]", which likePattern turns back into a literal '*'.
QString JetSql::likeLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('#')
            || c == QLatin1Char('[')) {
            out += QLatin1Char('[');
            out += c;
            out += QLatin1Char(']');
        } else {
            out += c;
        }
    }
    return out;
}

// Wraps the name in double quotes and doubles any inner one, so a"b becomes "a""b".
QString JetSql::quoteIdentifier(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Wraps the text in single quotes and doubles any inner one, so O'Neil becomes 'O''Neil'.
QString JetSql::quoteString(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// Accepts month/day/year or year-month-day, an optional time h:m[:s] with optional AM/PM, or a
// time alone. It returns "yyyy-MM-dd", "HH:mm:ss" or both joined by a blank, and empty for
// anything it cannot read. For example "1/2/99 3:05 PM" gives "1999-01-02 15:05:00".
QString JetSql::dateLiteral(const QString& body)
{
    static const QRegularExpression mdy(QStringLiteral(R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4}|\d{2})\s*(.*)$)"));
    static const QRegularExpression ymd(QStringLiteral(R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*(.*)$)"));
    static const QRegularExpression hms(
        QStringLiteral(R"(^(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*([AaPp][Mm])?\s*$)"));
    QDate date;
    QString rest = body.trimmed();
    bool hasDate = false;
    if (auto m = mdy.match(rest); m.hasMatch()) {
        int y = m.captured(3).toInt();
        // A two-digit year below 30 falls in the 2000s and any other in the 1900s, so 29 gives
        // 2029 and 30 gives 1930.
        if (m.captured(3).size() == 2)
            y += y < 30 ? 2000 : 1900;
        date = QDate(y, m.captured(1).toInt(), m.captured(2).toInt());
        rest = m.captured(4);
        hasDate = true;
    } else if (auto m2 = ymd.match(rest); m2.hasMatch()) {
        date = QDate(m2.captured(1).toInt(), m2.captured(2).toInt(), m2.captured(3).toInt());
        rest = m2.captured(4);
        hasDate = true;
    }
    // An impossible day such as 2/30/2024 makes the whole literal empty.
    if (hasDate && !date.isValid())
        return {};
    // A date with no time returns the date alone. An empty body returns empty.
    if (rest.trimmed().isEmpty())
        return hasDate ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    const auto t = hms.match(rest.trimmed());
    if (!t.hasMatch())
        return {};
    int h = t.captured(1).toInt();
    const QString ampm = t.captured(4).toLower();
    // With AM/PM the hour must be between 1 and 12. 12 AM becomes 0, and 1 PM to 11 PM gain 12.
    if (!ampm.isEmpty()) {
        if (h < 1 || h > 12)
            return {};
        if (ampm == QLatin1String("pm") && h < 12)
            h += 12;
        if (ampm == QLatin1String("am") && h == 12)
            h = 0;
    }
    // Seconds default to 0. QTime rejects values such as 25:00, which give empty.
    const QTime time(h, t.captured(2).toInt(), t.captured(3).isEmpty() ? 0 : t.captured(3).toInt());
    if (!time.isValid())
        return {};
    const QString ts = time.toString(QStringLiteral("HH:mm:ss"));
    return hasDate ? date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + ts : ts;
}

// Tokenizes in SQL mode, where "..." is a name and there are no #dates# or [names]. A tokenizer
// error yields a default shape. Anything not starting with SELECT returns with isSelect unset, and
// a select without a top-level FROM returns with only isSelect set.
JetSql::SelectShape JetSql::analyse(const QString& sql)
{
    SelectShape shape;
    QList<Token> toks;
    try {
        toks = tokenize(sql, false);
    } catch (const DbException&) {
        return shape;
    }
    QList<int> sigIdx;
    for (int i = 0; i < toks.size(); ++i)
        if (toks[i].kind != Tok::Space)
            sigIdx.append(i);
    if (sigIdx.isEmpty() || !isWord(toks[sigIdx[0]], "select"))
        return shape;
    shape.isSelect = true;

    // top-level clause positions (token indices)
    int depth = 0;
    int fromAt = -1, whereAt = -1, groupAt = -1, orderAt = -1, havingAt = -1, limitAt = -1;
    bool complex = false;
    // Records clause positions at parenthesis depth 0 only. The first FROM, WHERE, GROUP and ORDER
    // are kept, while HAVING and LIMIT keep their last occurrence. UNION, EXCEPT, INTERSECT, JOIN
    // or a leading DISTINCT make the query complex; a leading ALL does not.
    for (int k = 1; k < sigIdx.size(); ++k) {
        const Token& t = toks[sigIdx[k]];
        if (isOp(t, "(")) {
            ++depth;
            continue;
        }
        if (isOp(t, ")")) {
            --depth;
            continue;
        }
        if (depth > 0)
            continue;
        if (isWord(t, "from") && fromAt < 0)
            fromAt = sigIdx[k];
        else if (isWord(t, "where") && whereAt < 0)
            whereAt = sigIdx[k];
        else if (isWord(t, "group") && groupAt < 0)
            groupAt = sigIdx[k];
        else if (isWord(t, "order") && orderAt < 0)
            orderAt = sigIdx[k];
        else if (isWord(t, "having"))
            havingAt = sigIdx[k];
        else if (isWord(t, "limit"))
            limitAt = sigIdx[k];
        else if (isWord(t, "union") || isWord(t, "except") || isWord(t, "intersect") || isWord(t, "join"))
            complex = true;
        else if (k == 1 && (isWord(t, "distinct") || isWord(t, "all")))
            complex = complex || isWord(t, "distinct");
    }
    if (fromAt < 0)
        return shape;
    // Rebuilds source text for a token range, re-adding the quotes that tokenizing stripped from
    // strings and names. The result is trimmed.
    auto text = [&](int from, int to) {
        QString s;
        for (int i = from; i < to && i < toks.size(); ++i) {
            const Token& t = toks[i];
            if (t.kind == Tok::String)
                s += quoteString(t.text);
            else if (t.kind == Tok::Ident)
                s += quoteIdentifier(t.text);
            else
                s += t.text;
        }
        return s.trimmed();
    };
    // A clause ends where the nearest later WHERE, GROUP, ORDER, HAVING or LIMIT starts, or at the
    // end of the statement.
    auto firstAfter = [&](int at) {
        int best = toks.size();
        for (int c : { whereAt, groupAt, orderAt, havingAt, limitAt })
            if (c > at && c < best)
                best = c;
        return best;
    };
    const int selStart = sigIdx[0] + 1;
    shape.selectList = text(selStart, fromAt);
    // For "SELECT a FROM T WHERE x = 1 ORDER BY a", this gives selectList "a", fromClause "T",
    // whereClause "x = 1" and orderClause "a". The ORDER clause text starts after BY.
    const int fromEnd = firstAfter(fromAt);
    shape.fromClause = text(fromAt + 1, fromEnd);
    if (whereAt >= 0)
        shape.whereClause = text(whereAt + 1, firstAfter(whereAt));
    if (orderAt >= 0) {
        int by = orderAt + 1;
        while (by < toks.size() && !isWord(toks[by], "by"))
            ++by;
        shape.orderClause = text(by + 1, firstAfter(orderAt));
    }

    // tables of the FROM clause: names after FROM, commas and JOINs
    {
        // Takes the first name after FROM and after each top-level comma or JOIN, so aliases are
        // skipped. "FROM A a, B" gives tables A and B. Any parenthesis, comma or JOIN marks the
        // query complex.
        bool expectTable = true;
        int d = 0;
        for (int i = fromAt + 1; i < fromEnd; ++i) {
            const Token& t = toks[i];
            if (t.kind == Tok::Space)
                continue;
            if (isOp(t, "("))
                ++d, complex = true;
            else if (isOp(t, ")"))
                --d;
            if (d > 0)
                continue;
            if (expectTable && (t.kind == Tok::Word || t.kind == Tok::Ident)) {
                shape.tables.append(t.text);
                expectTable = false;
            } else if (isOp(t, ",") || isWord(t, "join")) {
                expectTable = true;
                complex = true;
            }
        }
    }

    // select items
    static const QSet<QString> aggregates
        = { QStringLiteral("count"), QStringLiteral("sum"), QStringLiteral("max"), QStringLiteral("min"),
              QStringLiteral("avg"), QStringLiteral("total"), QStringLiteral("group_concat") };
    // Splits the select list at top-level commas, skipping a leading DISTINCT or ALL. An aggregate
    // name followed by '(' marks the query complex.
    QList<QList<int>> items(1);
    depth = 0;
    for (int k = 1; k < sigIdx.size() && sigIdx[k] < fromAt; ++k) {
        const Token& t = toks[sigIdx[k]];
        if (k == 1 && (isWord(t, "distinct") || isWord(t, "all")))
            continue;
        if (isOp(t, "("))
            ++depth;
        else if (isOp(t, ")"))
            --depth;
        if (depth == 0 && isOp(t, ",")) {
            items.append(QList<int>());
            continue;
        }
        if (t.kind == Tok::Word && aggregates.contains(t.text.toLower()) && k + 1 < sigIdx.size()
            && isOp(toks[sigIdx[k + 1]], "("))
            complex = true;
        items.last().append(sigIdx[k]);
    }
    // A trailing "AS name" gives the item's name. A bare name or qualifier.name gives its column.
    // A trailing '*' names the item "*". For "T.a, b AS x, a + 1" the columns are a, b and empty,
    // and the names are a, x and empty.
    for (const QList<int>& item : items) {
        QString column, name;
        QList<int> expr = item;
        if (expr.size() >= 2) {
            const Token& last = toks[expr.last()];
            const Token& beforeLast = toks[expr[expr.size() - 2]];
            if ((last.kind == Tok::Word || last.kind == Tok::Ident) && isWord(beforeLast, "as")) {
                name = last.text;
                expr = expr.mid(0, expr.size() - 2);
            }
        }
        // plain column: name, or qualifier . name
        if (expr.size() == 1 && (toks[expr[0]].kind == Tok::Word || toks[expr[0]].kind == Tok::Ident))
            column = toks[expr[0]].text;
        else if (expr.size() == 3 && isOp(toks[expr[1]], ".")
            && (toks[expr[2]].kind == Tok::Word || toks[expr[2]].kind == Tok::Ident))
            column = toks[expr[2]].text;
        const bool star = !expr.isEmpty() && isOp(toks[expr.last()], "*");
        shape.itemColumns.append(column);
        shape.itemNames.append(star ? QStringLiteral("*") : (name.isEmpty() ? column : name));
    }

    // A single plain table requires exactly one table in FROM and no complex marks, GROUP BY,
    // HAVING or LIMIT. The table field is set whenever exactly one table was found, even for a
    // complex query.
    shape.singleTable = !complex && groupAt < 0 && havingAt < 0 && limitAt < 0 && shape.tables.size() == 1;
    if (shape.tables.size() == 1)
        shape.table = shape.tables.first();
    return shape;
}

} // namespace kavrel::datastore
