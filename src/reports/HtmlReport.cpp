/*
 * Writes list reports as HTML, and the S001 article list also as tab-separated text.
 * `MakeHtmlReportJob` gathers a job from the code table, the ini settings and the style sheet.
 * `CreateReport` then reads the shown columns from the `report` layout, builds the row query with
 * `queryParts`, and streams the rows through `PageWriter` into a `SaveTarget`. `CellContext`
 * formats cells and loads its lookup tables only when a cell first needs them. `SaveTarget`
 * buffers UTF-8 text, writes it to a temporary file beside the target and moves it over the target
 * only on `commit`, so every early failure leaves the old file in place.
 */
#include "reports/HtmlReport.h"

#include "datastore/Database.h"
#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "datastore/RowCursor.h"
#include "platform/FileFaults.h"
#include "platform/IniFile.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTime>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kavrel::reports {

using datastore::CellKind;
using datastore::Database;
using datastore::RecordsetType;
using datastore::RowCursor;
using shell::GetResText;

namespace {

    // The ini section holding every `HtmlReportSettings` key, plus the "ReportsSetup" marker
    // written by `WriteHtmlReportSettings`.
    const QString kSection = QStringLiteral("ReportDefaults");
    const QLatin1String kCrLf("\r\n");

    // Rows per page of the article list: its ingredient row makes each article tall.
    constexpr int ArticleRowsPerPage = 4;
    // The page limit of the parameter layout, where each parameter column becomes its own table
    // row.
    constexpr int ParameterRowsPerPage = 38;

    // Only trailing whitespace is cut. Leading spaces stay, so indented texts keep their
    // indentation.
    QString trimRight(const QString& s)
    {
        qsizetype n = s.size();
        while (n > 0 && s.at(n - 1).isSpace()) {
            --n;
        }
        return s.left(n);
    }

    // Layout coding of `ReportColumn::align`: 1 is centre, 2 is right, and anything else is left.
    QString alignWord(int align)
    {
        switch (align) {
        case 1:
            return QStringLiteral("center");
        case 2:
            return QStringLiteral("right");
        default:
            return QStringLiteral("left");
        }
    }

    // Gives an escaped, double-quoted attribute value, for example a"b becomes "a&quot;b".
    QString attr(const QString& value)
    {
        return QLatin1Char('"') + EscapeHtml(value) + QLatin1Char('"');
    }

    /// A file written beside its target and moved over it only when complete.
    class SaveTarget
    {
    public:
        // The buffer is written out once it reaches 256 KiB. `open` reserves 64 KiB more, so the
        // line that crosses the limit usually fits without a reallocation.
        static constexpr qsizetype FlushSize = 256 * 1024;

        explicit SaveTarget(QString path)
            : m_path(std::move(path))
        {
        }
        // An uncommitted temporary file is closed and deleted, which is how every failing return
        // in `CreateReport` and `CreateReport1` leaves the target untouched.
        ~SaveTarget()
        {
            if (!m_temp.isEmpty() && !m_committed) {
                m_file.close();
                QFile::remove(m_temp);
            }
        }

        bool open()
        {
            const QFileInfo info(m_path);
            const QString folder = info.absolutePath();
            if (!QFileInfo(folder).isDir()) {
                QDir().mkpath(QFileInfo(folder).absolutePath());
                if (!platform::CreateFolder(folder)) {
                    return fail(errno);
                }
            }
            for (int i = 0; i < 100 && m_temp.isEmpty(); ++i) {
                const QString candidate = QDir(folder).filePath(QStringLiteral(".%1.%2-%3.tmp")
                                                                    .arg(info.fileName())
                                                                    .arg(QCoreApplication::applicationPid())
                                                                    .arg(i));
                if (platform::CreateNewFile(candidate)) {
                    m_temp = candidate;
                } else if (errno != EEXIST) {
                    return fail(errno);
                }
            }
            if (m_temp.isEmpty()) {
                return fail(EEXIST);
            }
            m_buffer.reserve(FlushSize + 64 * 1024);
            m_file.setFileName(m_temp);
            // The file was created by `CreateNewFile`; it is reopened here through QFile for
            // writing and truncated.
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                m_problem = m_file.errorString();
                return false;
            }
            return true;
        }

        // `requiredSpace` gives an upper bound for the encoded size. The buffer grows by that much
        // and is then cut back to where the encoder actually stopped.
        void append(const QString& text)
        {
            // straight into the buffer: no temporary byte array per line
            const qsizetype at = m_buffer.size();
            m_buffer.resize(at + m_encoder.requiredSpace(text.size()));
            char* end = m_encoder.appendToBuffer(m_buffer.data() + at, text);
            m_buffer.truncate(end - m_buffer.constData());
        }
        // The bytes are copied unchanged, which matches UTF-8 only for ASCII. Every caller here
        // passes ASCII literals.
        void append(QLatin1String text) { m_buffer += QByteArrayView(text.data(), text.size()); }
        void appendBytes(const QByteArray& bytes) { m_buffer += bytes; }

        /// Hands the buffered text to the file once it is large enough (or always with `force`).
        bool flush(bool force = false)
        {
            // Below the threshold nothing is written unless `force` is set, so calling this after
            // every row costs little.
            if (m_buffer.size() < FlushSize && !force) {
                return true;
            }
            if (m_buffer.isEmpty()) {
                return true;
            }
            // When the write fails with no error string, the text of EIO is used so that `problem`
            // is never empty.
            if (platform::WriteToDevice(m_file, m_buffer) < 0) {
                m_problem = m_file.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(EIO))
                                                           : m_file.errorString();
                return false;
            }
            m_buffer.truncate(0); // keeps its capacity for the next lines
            return true;
        }

        // The order matters: the buffer is written, the QFile is flushed and closed, and only then
        // is the temporary file put over the target. A failure at any step leaves `m_committed`
        // false, so the destructor deletes the temporary file.
        bool commit()
        {
            if (!flush(true)) {
                return false;
            }
            if (!m_file.flush()) {
                m_problem = m_file.errorString();
                return false;
            }
            m_file.close();
            if (!platform::ReplaceFile(m_temp, m_path)) {
                return fail(errno);
            }
            m_committed = true;
            return true;
        }

        QString problem() const { return m_problem; }

    private:
        bool fail(int error)
        {
            m_problem = QString::fromLocal8Bit(std::strerror(error));
            return false;
        }

        QString m_path;
        QString m_temp;
        QFile m_file;
        QByteArray m_buffer;
        QStringEncoder m_encoder { QStringConverter::Utf8 };
        QString m_problem;
        bool m_committed = false;
    };

    // A position outside the row gives an empty text, so a layout column that the query lacks
    // shows an empty cell.
    QString text(const RowCursor& c, int position)
    {
        if (position < 0 || position >= c.columnCount()) {
            return {};
        }
        const QByteArrayView v = c.text(position);
        return QString::fromUtf8(v.data(), v.size());
    }

    // A position outside the row counts as null, which is what `number` and `isZero` build on.
    bool isNull(const RowCursor& c, int position)
    {
        return position < 0 || position >= c.columnCount() || c.isNull(position);
    }

    // A text cell is parsed after trimming. A text that is not a number reads as 0, for example "
    // 12.5 " gives 12.5 and "abc" gives 0.
    double number(const RowCursor& c, int position)
    {
        if (isNull(c, position)) {
            return 0;
        }
        switch (c.kind(position)) {
        case CellKind::Integer:
            return double(c.integer(position));
        case CellKind::Real:
            return c.real(position);
        default:
            return text(c, position).trimmed().toDouble();
        }
    }

    /// Null, a number 0, or a text that is empty or reads as 0: the kinds "empty when 0" show a blank.
    bool isZero(const RowCursor& c, int position)
    {
        if (isNull(c, position)) {
            return true;
        }
        switch (c.kind(position)) {
        case CellKind::Integer:
            return c.integer(position) == 0;
        case CellKind::Real:
            return c.real(position) == 0;
        default: {
            // "0.00" parses to 0 and counts as zero. "abc" does not parse and is not empty, so it
            // counts as a value and is shown.
            const QString t = text(c, position).trimmed();
            bool ok = false;
            const double v = t.toDouble(&ok);
            return t.isEmpty() || (ok && v == 0);
        }
        }
    }

    /// What the cells of a page read besides the row: lookups loaded once, on first use.
    class CellContext
    {
    public:
        CellContext(const HtmlReportSources& sources, QChar decimal)
            : m_sources(sources)
            , m_decimal(decimal)
        {
        }

        // For example, 12.5 with 2 decimals and a decimal comma gives "12,50".
        QString fixed(double v, int decimals) const
        {
            QString s = QString::number(v, 'f', decimals);
            if (m_decimal != QLatin1Char('.')) {
                s.replace(QLatin1Char('.'), m_decimal);
            }
            return s;
        }

        // `D16X` of the system database is read once into a map from F0 to F1. A value without an
        // entry gives an empty text.
        QString labelFieldKind(qint64 v)
        {
            // The flag is set before loading, so a table that fails to load is not queried again
            // for every cell.
            if (!m_d16xRead) {
                m_d16xRead = true;
                readPairs(m_sources.sys, QStringLiteral("select F0, F1 from D16X"), m_d16x);
            }
            return m_d16x.value(v);
        }

        /// The text with every "#" + four digits replaced by a blank and that ingredient's name.
        QString ingredientText(const QString& raw)
        {
            if (!raw.contains(QLatin1Char('#'))) {
                return raw;
            }
            // `D99` of the data database is read only when the first text with a '#' turns up.
            if (!m_d99Read) {
                m_d99Read = true;
                readPairs(m_sources.data, QStringLiteral("select F1, F2 from D99"), m_d99);
            }
            QString out;
            out.reserve(raw.size() + 32);
            for (qsizetype i = 0; i < raw.size(); ++i) {
                const QChar ch = raw.at(i);
                // `i + 4 < size` makes sure all four following characters exist. For example,
                // "salt #0012" becomes "salt " + " " + the `D99` name of 12. A '#' not followed by
                // four digits is copied as it is, and an unknown number adds only the blank.
                if (ch == QLatin1Char('#') && i + 4 < raw.size()) {
                    bool digits = true;
                    for (int k = 1; k <= 4; ++k) {
                        digits = digits && raw.at(i + k).isDigit();
                    }
                    if (digits) {
                        out += QLatin1Char(' ') + m_d99.value(QStringView(raw).mid(i + 1, 4).toLongLong());
                        i += 4;
                        continue;
                    }
                }
                out += ch;
            }
            return out;
        }

        /// The value text of a scale parameter: a flag-type parameter shows its entry's text.
        QString parameterText(int flag, const QString& v)
        {
            if (!m_w500Read) {
                m_w500Read = true;
                readParameters();
            }
            const auto it = m_w500.constFind(flag + 1);
            if (it == m_w500.constEnd() || it->type != 3) {
                return v;
            }
            const QStringList parts = it->flag.split(QLatin1Char(';'));
            const int pairs = int(std::min<qsizetype>(parts.size() / 2, it->length > 0 ? it->length : 1000));
            for (int p = 0; p < pairs; ++p) {
                if (parts.at(2 * p).trimmed() == v.trimmed()) {
                    QString entry = parts.at(2 * p + 1).trimmed();
                    bool isNumber = false;
                    const int n = entry.toInt(&isNumber);
                    if (isNumber && n > 0) {
                        entry = GetResText(n);
                    }
                    return v + QStringLiteral(" : ") + entry;
                }
            }
            return v;
        }

    private:
        struct Parameter
        {
            int type = 0;
            QString flag;
            int length = 0;
        };

        // With no database, or when the query throws, the map stays empty. Later rows with the
        // same key replace earlier ones.
        static void readPairs(Database* db, const QString& sql, QHash<qint64, QString>& into)
        {
            if (!db) {
                return;
            }
            try {
                auto c = db->openCursor(sql);
                while (c->next()) {
                    const QByteArrayView t = c->text(1);
                    into.insert(c->integer(0), QString::fromUtf8(t.data(), t.size()));
                }
            } catch (const datastore::DbException&) {
                // a missing lookup table leaves its cells empty
            }
        }

        // Reads the field metadata of `W500` from the system database. Any database error leaves
        // the map partly or wholly empty.
        void readParameters()
        {
            if (!m_sources.sys) {
                return;
            }
            try {
                auto rs = m_sources.sys->openRecordset(
                    QStringLiteral("select * from field where table=? order by +fieldnr"),
                    RecordsetType::Snapshot, { QStringLiteral("W500") });
                for (; !rs->eof(); rs->moveNext()) {
                    Parameter p;
                    p.type = rs->value(QStringLiteral("type")).toInt();
                    p.flag = rs->value(QStringLiteral("flag")).toString();
                    p.length = rs->value(QStringLiteral("length")).toInt();
                    m_w500.insert(rs->value(QStringLiteral("fieldnr")).toInt(), p);
                }
            } catch (const datastore::DbException&) {
                // without metadata the parameters show their values
            }
        }

        // A copy of the sources: the databases are held through its pointers and are not owned.
        HtmlReportSources m_sources;
        QChar m_decimal;
        bool m_d16xRead = false;
        bool m_d99Read = false;
        bool m_w500Read = false;
        QHash<qint64, QString> m_d16x;
        QHash<qint64, QString> m_d99;
        QHash<int, Parameter> m_w500;
    };

    /// The content of one cell of the kinds that give a single cell.
    QString cellContent(const ReportColumn& col, const RowCursor& c, CellContext& ctx)
    {
        const int p = col.flag;
        const QString nbsp = QStringLiteral("&nbsp;");
        switch (col.fieldType) {
        case 1:
            return isNull(c, p) ? QString() : EscapeHtml(trimRight(text(c, p)));
        case 2: {
            if (isNull(c, p)) {
                return {};
            }
            // The number is cut to an integer. Only 0, 1, 3 and 4 have a unit word, and every
            // other value gives an empty cell.
            switch (qint64(number(c, p))) {
            case 0:
                return QStringLiteral("kg");
            case 1:
                return QStringLiteral("Stck");
            case 3:
                return QStringLiteral("Minus");
            case 4:
                return QStringLiteral("F-kg");
            default:
                return {};
            }
        }
        case 4: {
            const QString t = text(c, p).trimmed();
            // The time is taken from the last eight characters as "HH:mm:ss", otherwise from the
            // first five as "HH:mm". For example, "... 14:05:33" shows "14:05". When neither
            // parses, the escaped text is shown.
            QTime time = QTime::fromString(t.right(8), QStringLiteral("HH:mm:ss"));
            if (!time.isValid()) {
                time = QTime::fromString(t.left(5), QStringLiteral("HH:mm"));
            }
            return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : EscapeHtml(t);
        }
        case 5:
            return isNull(c, p) ? QString() : shell::BitString(qint64(number(c, p)), 7);
        case 6:
            return isNull(c, p) ? QString() : ctx.fixed(number(c, p), 3);
        case 7:
            return isNull(c, p) ? QString() : ctx.fixed(number(c, p), 2);
        case 11:
            // The stored number is in hundredths, for example 1234 shows "12.34" with a '.'
            // decimal.
            return isNull(c, p) ? QString() : ctx.fixed(number(c, p) / 100, 2);
        case 20:
        case 23:
            return isZero(c, p) ? nbsp : EscapeHtml(text(c, p));
        case 21:
            // Like kind 11, but 0, null or a zero text shows "&nbsp;", so 250 shows "2.50" and 0
            // shows a blank.
            return isZero(c, p) ? nbsp : ctx.fixed(number(c, p) / 100, 2);
        case 22:
            return isNull(c, p) ? QString()
                                : QStringLiteral("%1").arg(qint64(number(c, p)), 4, 10, QLatin1Char('0'));
        case 24: {
            const qint64 n = qint64(number(c, p));
            // The cell holds a resource text number. A value of 0 shows a blank, whether the cell
            // is null or truly 0.
            return n == 0 ? nbsp : EscapeHtml(trimRight(GetResText(int(n))));
        }
        case 25: {
            if (isNull(c, p)) {
                return {};
            }
            return EscapeHtml(ctx.labelFieldKind(qint64(number(c, p))));
        }
        case 26:
            return isZero(c, p) ? nbsp : ctx.fixed(number(c, p), 3);
        case 27:
            return isZero(c, p) ? nbsp : ctx.fixed(number(c, p), 2);
        // Two neighbouring row positions are stacked in one cell with a line break. Kind 51 leaves
        // the whole cell empty when the first one is null, while kind 50 always shows both.
        case 50:
            return EscapeHtml(trimRight(text(c, p))) + QStringLiteral("<br>")
                + EscapeHtml(trimRight(text(c, p + 1)));
        case 51:
            return isNull(c, p) ? QString()
                                : EscapeHtml(trimRight(text(c, p))) + QStringLiteral("<br>")
                    + EscapeHtml(trimRight(text(c, p + 1)));
        case 52: {
            QStringList parts;
            // Ten consecutive row positions starting at `flag`, joined by line breaks. A position
            // beyond the row gives an empty line.
            for (int k = 0; k < 10; ++k) {
                parts.append(EscapeHtml(text(c, p + k)));
            }
            return parts.join(QStringLiteral("<br>"));
        }
        case 99:
            return QStringLiteral("____________");
        default: // 0, 3 and kinds without a rule of their own: the value as it is
            return EscapeHtml(text(c, p));
        }
    }

    // A column name starting with a number above 0, such as "123 Name", shows resource text 123.
    // Any other name is shown as it is, with trailing spaces cut.
    QString headingText(const ReportColumn& col)
    {
        const QString number = col.name.trimmed().section(QLatin1Char(' '), 0, 0);
        bool ok = false;
        const int n = number.toInt(&ok);
        return ok && n > 0 ? trimRight(GetResText(n)) : trimRight(col.name);
    }

    /// Writes the page of one job: head, header table and column head per page, rows.
    class PageWriter
    {
    public:
        // Code S001 uses the landscape table width and a four-row page limit. The parameter layout
        // uses 38 rows per page. Every other code takes its rows per page minus six per cell of
        // padding, and at least 1; for example, 60 rows and padding 2 give 48.
        PageWriter(
            SaveTarget& out, const HtmlReportJob& job, const QList<ReportColumn>& shown, bool parameters)
            : m_out(out)
            , m_job(job)
            , m_shown(shown)
            , m_parameters(parameters)
        {
            const bool landscape = job.code.code == QLatin1String("S001");
            m_width = landscape ? job.settings.tableWidthL : job.settings.tableWidth;
            m_tableAttributes = QStringLiteral(" WIDTH=") + attr(m_width) + QStringLiteral(" CELLPADDING=")
                + attr(QString::number(job.settings.cellPadding())) + QStringLiteral(" CELLSPACING=")
                + attr(job.settings.tableCellSpacing) + QStringLiteral(" BORDER=")
                + attr(job.settings.tableBorder);
            if (parameters) {
                m_limit = ParameterRowsPerPage;
            } else if (landscape) {
                m_limit = ArticleRowsPerPage;
            } else {
                m_limit = std::max(1, job.settings.rowsPerPage(false) - 6 * job.settings.cellPadding());
            }
            m_colGroup = QStringLiteral("<COLGROUP>");
            if (parameters) {
                m_colGroup += QStringLiteral("<COL WIDTH=\"50%\"><COL WIDTH=\"50%\">");
            } else {
                // The stored widths are shares of the table: written as percentages of their sum,
                // so the columns fill the table whatever unit the layout was made in.
                int sum = 0;
                for (const ReportColumn& col : shown) {
                    sum += std::max(0, col.width);
                }
                // For example, widths 10, 30 and 60 give 10 %, 30 % and 60 %. A share that rounds
                // down to 0 %, such as 1 out of 300, is raised to 1 %, and a width of 0 or less
                // gets a plain <COL>.
                for (const ReportColumn& col : shown) {
                    m_colGroup += col.width > 0 && sum > 0
                        ? QStringLiteral("<COL WIDTH=\"%1%\">").arg(std::max(1, col.width * 100 / sum))
                        : QStringLiteral("<COL>");
                }
            }
            m_colGroup += QStringLiteral("</COLGROUP>");
            m_plainRow = QStringLiteral("<TR>");
            m_shadedRow
                = QStringLiteral("<TR BGCOLOR=") + attr(job.settings.tableShadowColor) + QLatin1Char('>');
            for (const ReportColumn& col : shown) {
                // For an ingredient column the "cell opening" closes the current table row
                // instead. `dataRow` then opens a new row in the same colour, with one cell
                // spanning all shown columns that starts with the italic column heading.
                if (col.fieldType == 44) {
                    m_cellOpen.append(QStringLiteral("</TR>\r\n"));
                    m_ingredientOpen.append(QStringLiteral("<TD ALIGN=\"left\" WIDTH=\"100%\" COLSPAN=\"")
                        + QString::number(shown.size()) + QStringLiteral("\"><I>")
                        + EscapeHtml(headingText(col)) + QStringLiteral("</I>: "));
                } else {
                    m_cellOpen.append(
                        QStringLiteral("<TD ALIGN=\"") + alignWord(col.align) + QStringLiteral("\">"));
                    m_ingredientOpen.append(QString());
                }
                m_cellClose.append(QStringLiteral("</TD>"));
            }
        }

        // Writes the document head once, then opens the first page, so `dataRow` may be called
        // right after it.
        void head()
        {
            m_out.append(QLatin1String("<HTML>\r\n<HEAD>\r\n"));
            m_out.append(
                QLatin1String("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\r\n"));
            m_out.append(QStringLiteral("<META NAME=\"GENERATOR\" CONTENT=") + attr(m_job.generator)
                + QStringLiteral(">\r\n"));
            m_out.append(QStringLiteral("<TITLE>") + EscapeHtml(QStringLiteral("KAVREL - ") + m_job.caption)
                + QStringLiteral("</TITLE>") + kCrLf);
            // The style text is the installation's own; only a closing tag inside it is defused.
            QString style = m_job.styleSheet;
            style.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
            m_out.append(
                QStringLiteral("<STYLE TYPE=\"text/css\">\r\n") + style + QStringLiteral("\r\n</STYLE>\r\n"));
            m_out.append(QLatin1String("</HEAD>\r\n\r\n"));
            const QString& background = m_job.settings.pageBackground;
            // A background containing '#' is taken as a colour; anything else is used as an image
            // for BACKGROUND.
            m_out.append(QStringLiteral("<BODY ")
                + (background.contains(QLatin1Char('#')) ? QStringLiteral("BGCOLOR=")
                                                         : QStringLiteral("BACKGROUND="))
                + attr(background) + QStringLiteral(">") + kCrLf);
            m_out.append(QLatin1String("<A NAME=\"Top\"></A>\r\n"));
            pageStart();
        }

        // The page opening is identical on every page, so it is built on the first page, kept as
        // UTF-8 bytes and copied unchanged afterwards. The row count starts over at zero.
        void pageStart()
        {
            ++m_pages;
            m_rowsOnPage = 0;
            if (m_pageStart.isEmpty()) {
                m_pageStart = pageStartHtml().toUtf8();
            }
            m_out.appendBytes(m_pageStart);
        }

        /// Header table, column head and the opening of the data table: the same on every page.
        QString pageStartHtml() const
        {
            // The header table has the code on the left, the scope from `HtmlReportScope` in the
            // middle, and the job's date and time on the right.
            QString h = QStringLiteral("<TABLE") + m_tableAttributes + QStringLiteral("><TR>\r\n");
            h += QStringLiteral("<TD WIDTH=\"25%\" ALIGN=\"left\"><H5>[") + EscapeHtml(m_job.code.code)
                + QStringLiteral("] <br></H5></TD>\r\n");
            h += QStringLiteral("<TD WIDTH=\"50%\" ALIGN=\"center\"><H5>")
                + HtmlReportScope(m_job.code, m_job.from, m_job.to) + QStringLiteral("</H5></TD>\r\n");
            h += QStringLiteral("<TD WIDTH=\"25%\" ALIGN=\"right\"><H5>")
                + m_job.now.date().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("<br>")
                + m_job.now.time().toString(QStringLiteral("HH:mm")) + QStringLiteral(" </H5></TD>\r\n");
            h += QLatin1String("</TR></TABLE>\r\n");
            // Headings and rows share one table, so each heading stands over its values.
            h += QStringLiteral("<TABLE") + m_tableAttributes + QLatin1Char('>') + m_colGroup
                + QStringLiteral("\r\n<THEAD><TR>");
            const QString rule
                = QStringLiteral("border-top: 1px solid black; border-bottom: 1px solid black");
            if (m_parameters) {
                h += QStringLiteral("<TH COLSPAN=\"2\" STYLE=\"") + rule + QStringLiteral("\"></TH>");
            } else {
                for (const ReportColumn& col : m_shown) {
                    // A column with a nonzero `Start` gets only the ruled empty cell, with no
                    // heading text.
                    if (col.start != 0) {
                        h += QStringLiteral("<TD STYLE=\"") + rule + QStringLiteral("\"></TD>");
                        continue;
                    }
                    // The alignment goes into the style as well: an installation's style sheet
                    // may align every heading, and a style sheet outranks the ALIGN attribute.
                    const QString align = alignWord(col.align);
                    h += QStringLiteral("<TH ALIGN=\"") + align + QStringLiteral("\" STYLE=\"text-align: ")
                        + align + QStringLiteral("; ") + rule + QStringLiteral("\" BGCOLOR=")
                        + attr(m_job.settings.tableColor) + QLatin1Char('>') + EscapeHtml(headingText(col))
                        + QStringLiteral("</TH>");
                }
            }
            h += QLatin1String("</TR></THEAD>\r\n<TBODY>\r\n");
            return h;
        }

        /// Starts a new page when the current one is full; called before every row.
        void beforeRow()
        {
            // A full page is closed together with its table, followed by a paragraph that forces a
            // printed page break, and a new page with the same headings is opened.
            if (m_rowsOnPage >= m_limit) {
                m_out.append(
                    QLatin1String("</TBODY></TABLE>\r\n<P STYLE=\"page-break-after: always\">-</P>\r\n"));
                pageStart();
            }
        }

        // The counter runs on across pages and across parameter rows: odd rows are plain and even
        // rows shaded, so the first row of a report is always plain.
        const QString& rowStart()
        {
            ++m_rowNumber;
            return m_rowNumber % 2 == 0 ? m_shadedRow : m_plainRow;
        }

        // With the parameter layout, one database row becomes one table row per parameter column,
        // and each of them counts toward the page limit.
        void dataRow(const RowCursor& c, CellContext& ctx)
        {
            if (m_parameters) {
                parameterRows(c, ctx);
                return;
            }
            beforeRow();
            const QString& tr = rowStart();
            // `m_line` is a member, so its capacity is kept from row to row instead of a new
            // string growing each time.
            m_line = tr;
            for (qsizetype i = 0; i < m_shown.size(); ++i) {
                const ReportColumn& col = m_shown.at(i);
                m_line += m_cellOpen.at(i);
                if (col.fieldType == 44) {
                    // the ingredient text gets a full-width row of its own, in the same colour
                    m_line += tr + m_ingredientOpen.at(i);
                    if (!isNull(c, col.flag)) {
                        m_line += EscapeHtml(ctx.ingredientText(text(c, col.flag)));
                    }
                } else {
                    m_line += cellContent(col, c, ctx);
                }
                m_line += m_cellClose.at(i);
            }
            m_line += QLatin1String("</TR>\r\n");
            m_out.append(m_line);
            ++m_rowsOnPage;
        }

        // Closes the last open table and ends the document with a link back to the "Top" anchor
        // written by `head`.
        void end()
        {
            m_out.append(QStringLiteral("</TBODY></TABLE>\r\n<BR>\r\n<A HREF=\"#Top\">")
                + EscapeHtml(GetResText(4971)) + QStringLiteral("</A>\r\n</BODY>\r\n</HTML>\r\n"));
        }

        int pages() const { return m_pages; }

    private:
        // Only kinds 80 and 81 become rows. For a name "123 P1" the label is resource text 123
        // followed by " [P1]", padding and ">". Kind 80 passes the value through `parameterText`,
        // and kind 81 shows it as stored.
        void parameterRows(const RowCursor& c, CellContext& ctx)
        {
            for (const ReportColumn& col : m_shown) {
                if (col.fieldType != 80 && col.fieldType != 81) {
                    continue;
                }
                beforeRow();
                const QString number = col.name.trimmed().section(QLatin1Char(' '), 0, 0);
                const QString parameter = col.name.trimmed().section(QLatin1Char(' '), 1, 1);
                const QString label = trimRight(GetResText(number.toInt())) + QStringLiteral(" [") + parameter
                    + QStringLiteral("]          >");
                const QString v = isNull(c, col.flag) ? QString() : text(c, col.flag);
                const QString value = col.fieldType == 80 ? ctx.parameterText(col.flag, v) : v;
                m_out.append(rowStart() + QStringLiteral("<TD ALIGN=\"") + alignWord(col.align)
                    + QStringLiteral("\">") + EscapeHtml(label) + QStringLiteral("</TD><TD ALIGN=\"left\">")
                    + EscapeHtml(value) + QStringLiteral("</TD></TR>\r\n"));
                ++m_rowsOnPage;
            }
        }

        SaveTarget& m_out;
        const HtmlReportJob& m_job;
        const QList<ReportColumn>& m_shown;
        bool m_parameters;
        QString m_width;
        QString m_tableAttributes;
        QString m_colGroup;
        QByteArray m_pageStart;
        QString m_plainRow;
        QString m_shadedRow;
        QStringList m_cellOpen; // per shown column
        QStringList m_cellClose;
        QStringList m_ingredientOpen;
        QString m_line;
        int m_limit = 1;
        int m_rowsOnPage = 0;
        int m_pages = 0;
        qint64 m_rowNumber = 0;
    };

    // The code's `salesDb` flag picks the sales database, otherwise the data database. The result
    // may be null, which `CreateReport` checks.
    Database* rowsDatabase(const HtmlReportSources& sources, const HtmlReportCode& code)
    {
        return code.salesDb ? sources.sales : sources.data;
    }

    /// Calls the progress function at least every 1 % of the rows.
    class Progress
    {
    public:
        // For example, a total of 250 gives a step of 2, so the function is called with 0 at the
        // start, then 2, 4 and so on up to 250. `m_fn` is a reference, so the function must
        // outlive this object, as the job's member does in its callers.
        Progress(const std::function<void(qint64, qint64)>& fn, qint64 total)
            : m_fn(fn)
            , m_total(total)
            , m_step(std::max<qint64>(1, total / 100))
        {
            if (m_fn) {
                m_fn(0, m_total);
            }
        }
        void row(qint64 done)
        {
            if (m_fn && (done % m_step == 0 || done == m_total)) {
                m_fn(done, m_total);
            }
        }

    private:
        const std::function<void(qint64, qint64)>& m_fn;
        qint64 m_total;
        qint64 m_step;
    };

    // Every failure message is formatted from resource text 4972 with the native path and the
    // reason.
    HtmlReportResult failed(const HtmlReportJob& job, const QString& path, const QString& problem)
    {
        HtmlReportResult r;
        r.path = path;
        r.problem = GetResText(4972).arg(QDir::toNativeSeparators(path), problem);
        Q_UNUSED(job);
        return r;
    }

} // namespace

// A new context is made for each call, so any lookup that a cell kind needs is loaded again on
// every call.
QString ReportCellHtml(
    const ReportColumn& column, const RowCursor& row, const HtmlReportSources& sources, QChar decimal)
{
    CellContext ctx(sources, decimal);
    return cellContent(column, row, ctx);
}

// The first pass looks for a character that needs escaping. When there is none, the original
// string is returned without building a new one; otherwise the clean prefix is copied and only the
// rest is escaped, so "a<b" becomes "a&lt;b".
QString EscapeHtml(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == '&' || u == '<' || u == '>' || u == '"' || u == '\'') {
            break;
        }
    }
    if (i == n) {
        return text;
    }
    QString out = text.left(i);
    out.reserve(n + 16);
    for (; i < n; ++i) {
        const QChar ch = text.at(i);
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// Takes fields 1, 3 and 4 of the ';'-separated request, numbered as `shell::GetField` numbers
// them. The first two are trimmed and the third is kept as it is.
HtmlReportRequest ParseHtmlReportRequest(const QString& request)
{
    const QString sep = QStringLiteral(";");
    return { shell::GetField(request, sep, 1).trimmed(), shell::GetField(request, sep, 3).trimmed(),
        shell::GetField(request, sep, 4) };
}

// An unknown code returns a default `HtmlReportCode` with an empty `code`, which `CreateReport`
// turns into the "unknown report" message. WAG takes the `W500` layout, and every other known code
// takes its own name as its layout.
HtmlReportCode HtmlReportCodeFor(const QString& code)
{
    HtmlReportCode c;
    const QString upper = code.trimmed().toUpper();
    auto range = [&](int label, int from, int to) {
        c.range = true;
        c.rangeLabel = label;
        c.from = from;
        c.to = to;
    };
    if (upper == QLatin1String("WAG")) {
        c.layout = QStringLiteral("W500");
        c.scopeText = 2005;
    } else if (upper == QLatin1String("S001")) {
        range(2651, 1, 999999);
    } else if (upper == QLatin1String("S002")) {
        range(2633, 0, 9999);
        c.sortChoice = true;
    } else if (upper == QLatin1String("S003")) {
        range(2658, 21, 30);
    } else if (upper == QLatin1String("S004") || upper == QLatin1String("S005")) {
        range(2659, 0, 100);
        c.leadText = upper == QLatin1String("S004") ? 2227 : 2228;
    } else if (upper == QLatin1String("S006")) {
        c.scopeText = 2171;
    } else {
        return c;
    }
    c.code = upper;
    if (c.layout.isEmpty()) {
        c.layout = upper;
    }
    return c;
}

// A text that is not a number reads as 0. Values above 4 are cut to 4 because each unit costs six
// rows of the page in `PageWriter`.
int HtmlReportSettings::cellPadding() const
{
    const int p = tableCellPadding.trimmed().toInt();
    return std::clamp(p, 0, 4);
}

// A missing, unparsable or non-positive page height falls back to 45 rows in landscape and 60 in
// portrait.
int HtmlReportSettings::rowsPerPage(bool landscape) const
{
    bool ok = false;
    const int n = (landscape ? pageHeightL : pageHeight).trimmed().toInt(&ok);
    if (!ok || n <= 0) {
        return landscape ? 45 : 60;
    }
    return n;
}

namespace {

    // Pairs each ini key with a pointer to the member it fills, so that reading and writing walk
    // the same list and cannot drift apart.
    struct SettingKey
    {
        const char* key;
        QString HtmlReportSettings::*member;
    };

    const QList<SettingKey>& settingKeys()
    {
        using S = HtmlReportSettings;
        static const QList<SettingKey> keys { { "WebDirectory", &S::webDirectory },
            { "WebFilename", &S::webFilename }, { "ReportTitle", &S::reportTitle },
            { "ReportSubtitle", &S::reportSubtitle }, { "PageTitle", &S::pageTitle },
            { "PageBackground", &S::pageBackground }, { "PageLogo", &S::pageLogo },
            { "PageFont", &S::pageFont }, { "PageHeight", &S::pageHeight },
            { "PageHeightL", &S::pageHeightL }, { "TableColor", &S::tableColor },
            { "TableShadowColor", &S::tableShadowColor }, { "TableTextColor", &S::tableTextColor },
            { "TableWidth", &S::tableWidth }, { "TableWidthL", &S::tableWidthL },
            { "TableCellPadding", &S::tableCellPadding }, { "TableCellSpacing", &S::tableCellSpacing },
            { "TableBorder", &S::tableBorder }, { "FooterString", &S::footerString },
            { "IndexTitle", &S::indexTitle } };
        return keys;
    }

} // namespace

// The "Reports" folder of the program is set before reading, so it remains in place when the ini
// has no WebDirectory. Other members keep their struct defaults when their key is missing.
HtmlReportSettings ReadHtmlReportSettings(const QString& iniPath, const QString& programPath)
{
    HtmlReportSettings s;
    s.webDirectory = QDir(programPath).filePath(QStringLiteral("Reports")) + QLatin1Char('/');
    const platform::IniFile ini(iniPath);
    for (const SettingKey& k : settingKeys()) {
        s.*k.member = ini.read(kSection, QString::fromLatin1(k.key), s.*k.member);
    }
    return s;
}

// `write` is evaluated before `&& ok`, so every key is attempted even after a failure. The result
// is false if any single write failed.
bool WriteHtmlReportSettings(const QString& iniPath, const HtmlReportSettings& settings)
{
    platform::IniFile ini(iniPath);
    bool ok = true;
    for (const SettingKey& k : settingKeys()) {
        ok = ini.write(kSection, QString::fromLatin1(k.key), settings.*k.member) && ok;
    }
    return ini.write(kSection, QStringLiteral("ReportsSetup"), QStringLiteral("1")) && ok;
}

// Every row of the layout is returned, hidden ones included. A null `Display` counts as hidden,
// and `CreateReport` keeps only the displayed columns.
QList<ReportColumn> ReadReportColumns(Database& sysDb, const QString& layout, int version)
{
    QList<ReportColumn> columns;
    auto rs = sysDb.openRecordset(
        QStringLiteral("select * from report where version = ? and table = ? order by +fieldnr"),
        RecordsetType::Snapshot, { version, layout });
    for (; !rs->eof(); rs->moveNext()) {
        ReportColumn c;
        c.fieldNr = rs->value(QStringLiteral("fieldnr")).toInt();
        const QVariant display = rs->value(QStringLiteral("Display"));
        c.display = !display.isNull() && display.toLongLong() != 0;
        c.width = rs->value(QStringLiteral("Width")).toInt();
        c.start = rs->value(QStringLiteral("Start")).toInt();
        c.align = rs->value(QStringLiteral("Align")).toInt();
        c.name = rs->value(QStringLiteral("Name")).toString();
        c.fieldType = rs->value(QStringLiteral("FieldType")).toInt();
        c.flag = rs->value(QStringLiteral("Flag")).toInt();
        columns.append(c);
    }
    return columns;
}

// For example, " 42 " gives 42, while "" or "4x" gives `fallback`.
qint64 RangeValue(const QString& text, qint64 fallback)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : fallback;
}

namespace {

    struct QueryParts
    {
        QString from; // "D05"
        QString where; // with "?" for the bound values
        QVariantList params;
        QString order;
    };

    // The range bounds are bound as parameters, never spliced into the SQL. For S002, S004 and
    // S005 the text "?" is bound as a value, so rows whose F2 is exactly "?" are left out. S002
    // sorts by F2 when `sortByText` is set, and an unknown code leaves `from` empty, which every
    // caller checks.
    QueryParts queryParts(const HtmlReportCode& code, qint64 from, qint64 to, bool sortByText)
    {
        QueryParts q;
        const QString c = code.code;
        const QString rangeWhere = QStringLiteral("F1>=? and F1<=?");
        if (c == QLatin1String("WAG")) {
            q = { QStringLiteral("W500"), QStringLiteral("F1=1"), {}, {} };
        } else if (c == QLatin1String("S001")) {
            q = { QStringLiteral("D05"), rangeWhere + QStringLiteral(" and F31=0"), { from, to },
                QStringLiteral("+F1") };
        } else if (c == QLatin1String("S002")) {
            q = { QStringLiteral("D99"), rangeWhere + QStringLiteral(" and F2 <> ?"),
                { from, to, QStringLiteral("?") },
                sortByText ? QStringLiteral("F2 ASC") : QStringLiteral("F1 ASC") };
        } else if (c == QLatin1String("S003")) {
            q = { QStringLiteral("D16"), rangeWhere + QStringLiteral(" and F8=1"), { from, to },
                QStringLiteral("+F1, +F2") };
        } else if (c == QLatin1String("S004") || c == QLatin1String("S005")) {
            q = { c == QLatin1String("S004") ? QStringLiteral("D30") : QStringLiteral("D31"),
                rangeWhere + QStringLiteral(" and F2 <> ?"), { from, to, QStringLiteral("?") },
                QStringLiteral("F1 ASC") };
        } else if (c == QLatin1String("S006")) {
            q = { QStringLiteral("D02"), {}, {}, QStringLiteral("F1 ASC") };
        }
        return q;
    }

    // Uses the same filter and parameters as the row query but no order, so the count matches the
    // rows that will be written.
    QString countSql(const QueryParts& q)
    {
        return QStringLiteral("select count(*) from ") + q.from
            + (q.where.isEmpty() ? QString() : QStringLiteral(" where ") + q.where);
    }

} // namespace

// For example, S001 with 1 and 999999 gives "select * from D05 where F1>=? and F1<=? and F31=0
// order by +F1" with the parameters {1, 999999}.
HtmlReportQuery HtmlReportQueryFor(const HtmlReportCode& code, qint64 from, qint64 to, bool sortByText)
{
    const QueryParts q = queryParts(code, from, to, sortByText);
    if (q.from.isEmpty()) {
        return {};
    }
    HtmlReportQuery r;
    r.sql = QStringLiteral("select * from ") + q.from
        + (q.where.isEmpty() ? QString() : QStringLiteral(" where ") + q.where)
        + (q.order.isEmpty() ? QString() : QStringLiteral(" order by ") + q.order);
    r.params = q.params;
    return r;
}

// The result is HTML that is inserted unescaped into the page head. A range report shows its
// optional lead text, then "label from, text 2655, to" on a line of its own.
QString HtmlReportScope(const HtmlReportCode& code, qint64 from, qint64 to)
{
    if (!code.range) {
        return code.scopeText ? EscapeHtml(GetResText(code.scopeText)) + QStringLiteral("<br>") : QString();
    }
    QString s;
    if (code.leadText) {
        s += EscapeHtml(GetResText(code.leadText));
    }
    s += QStringLiteral("<br>") + EscapeHtml(GetResText(code.rangeLabel)) + QLatin1Char(' ')
        + QString::number(from) + QLatin1Char(' ') + EscapeHtml(GetResText(2655)) + QLatin1Char(' ')
        + QString::number(to) + QStringLiteral("<br>");
    return s;
}

// The range starts as the code's full default range, and callers can narrow `from` and `to`
// afterwards. A missing or unreadable `reportdefs` row leaves the style sheet empty.
HtmlReportJob MakeHtmlReportJob(const HtmlReportSources& sources, const QString& iniPath,
    const QString& programPath, const QString& code, const QString& caption)
{
    HtmlReportJob job;
    job.code = HtmlReportCodeFor(code);
    job.caption = caption;
    job.from = job.code.from;
    job.to = job.code.to;
    job.settings = ReadHtmlReportSettings(iniPath, programPath);
    job.generator
        = QStringLiteral("%1 V%2.%3.%4")
              .arg(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("kavrel")
                                                                 : QCoreApplication::applicationName())
              .arg(KAVREL_VERSION_MAJOR)
              .arg(KAVREL_VERSION_MINOR)
              .arg(KAVREL_VERSION_REVISION);
    job.now = QDateTime::currentDateTime();
    if (sources.sys) {
        try {
            job.styleSheet
                = sources.sys->scalar(QStringLiteral("select F3 from reportdefs where F0=1")).toString();
        } catch (const datastore::DbException&) {
            // no style sheet: the browser's defaults
        }
    }
    return job;
}

// For example, " S001 " with "htm" gives "<program>/Reports/s001.htm".
QString HtmlReportPath(const QString& programPath, const QString& code, const QString& extension)
{
    return QDir(QDir(programPath).filePath(QStringLiteral("Reports")))
        .filePath(code.trimmed().toLower() + QLatin1Char('.') + extension);
}

// The order is: check the code and the databases, read the shown columns, count the rows only when
// progress is wanted, open the cursor, then open the temporary file and write. Every return before
// `commit` leaves the old target file as it was.
HtmlReportResult CreateReport(const HtmlReportSources& sources, const HtmlReportJob& job, const QString& path)
{
    HtmlReportResult result;
    result.path = path;
    Database* rowsDb = rowsDatabase(sources, job.code);
    const QueryParts parts = queryParts(job.code, job.from, job.to, job.sortByText);
    if (job.code.code.isEmpty() || parts.from.isEmpty()) {
        // An unknown code returns a message without the path, because no file is involved yet.
        result.problem = GetResText(4974).arg(job.code.code);
        return result;
    }
    if (!rowsDb || !sources.sys) {
        return failed(job, path, GetResText(4980).arg(QStringLiteral("kavrdat.db / kavrsys.db")));
    }
    QList<ReportColumn> shown;
    std::unique_ptr<RowCursor> rows;
    qint64 total = 0;
    try {
        for (const ReportColumn& c : ReadReportColumns(*sources.sys, job.code.layout, job.version)) {
            if (c.display) {
                shown.append(c);
            }
        }
        const HtmlReportQuery q = HtmlReportQueryFor(job.code, job.from, job.to, job.sortByText);
        if (job.progress) {
            total = rowsDb->scalar(countSql(parts), parts.params).toLongLong();
        }
        rows = rowsDb->openCursor(q.sql, q.params);
    } catch (const datastore::DbException& e) {
        return failed(job, path, e.description());
    }

    SaveTarget out(path);
    if (!out.open()) {
        return failed(job, path, out.problem());
    }
    CellContext ctx(sources, job.decimal);
    // The parameter layout is the one used by WAG. It writes a two-column label/value table
    // instead of one row per record.
    PageWriter page(out, job, shown, job.code.layout == QLatin1String("W500"));
    page.head();
    Progress progress(job.progress, total);
    try {
        while (rows->next()) {
            page.dataRow(*rows, ctx);
            ++result.rows;
            progress.row(result.rows);
            // Called after every row, but `flush` writes only once 256 KiB are buffered, so a
            // failing disk is caught during the run rather than only at `commit`.
            if (!out.flush()) {
                return failed(job, path, out.problem());
            }
        }
    } catch (const datastore::DbException& e) {
        return failed(job, path, e.description());
    }
    page.end();
    if (!out.commit()) {
        return failed(job, path, out.problem());
    }
    result.pages = page.pages();
    result.ok = true;
    return result;
}

// Only the bytes appended by this call are scanned. Tab, CR and LF become spaces so that a value
// can never split a column or a line. In UTF-8 these bytes never occur inside a multi-byte
// character, so byte-wise replacement leaves other characters intact.
void AppendTextListValue(QByteArray& line, QByteArrayView utf8)
{
    if (!utf8.isEmpty()) {
        const char first = utf8.front();
        if (first == '=' || first == '+' || first == '-' || first == '@') {
            line += '\'';
        }
    }
    const qsizetype start = line.size();
    line += utf8;
    for (qsizetype i = start; i < line.size(); ++i) {
        char& ch = line[i];
        if (ch == '\t' || ch == '\r' || ch == '\n') {
            ch = ' ';
        }
    }
}

// Numbers are not prefixed, so "-5" keeps its sign. A text starting with "=", "+", "-" or "@" gets
// a leading "'", so "-x" becomes "'-x".
QString TextListValue(const QString& value, bool isNumber)
{
    QString v = value;
    for (QChar& ch : v) {
        if (ch == QLatin1Char('\t') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            ch = QLatin1Char(' ');
        }
    }
    if (!isNumber && !v.isEmpty()) {
        const QChar first = v.at(0);
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@')) {
            v.prepend(QLatin1Char('\''));
        }
    }
    return v;
}

// Only S001 is supported: all columns of `D05` in field metadata order, with the position taken as
// `fieldnr` - 1. The output is a UTF-8 byte-order mark, one line of tab-separated headings, then
// one line per row, and it always counts as one page.
HtmlReportResult CreateReport1(
    const HtmlReportSources& sources, const HtmlReportJob& job, const QString& path)
{
    HtmlReportResult result;
    result.path = path;
    if (job.code.code != QLatin1String("S001")) {
        result.problem = GetResText(4974).arg(job.code.code);
        return result;
    }
    if (!sources.data || !sources.sys) {
        return failed(job, path, GetResText(4980).arg(QStringLiteral("kavrdat.db / kavrsys.db")));
    }
    struct Column
    {
        int position;
        int type;
    };
    QList<Column> columns;
    QStringList headings;
    std::unique_ptr<RowCursor> rows;
    const QueryParts parts = queryParts(job.code, job.from, job.to, false);
    qint64 total = 0;
    try {
        auto rs = sources.sys->openRecordset(
            QStringLiteral("select * from field where table=? order by +fieldnr"), RecordsetType::Snapshot,
            { QStringLiteral("D05") });
        for (; !rs->eof(); rs->moveNext()) {
            const QString name = rs->value(QStringLiteral("name")).toString().trimmed();
            bool ok = false;
            const int n = name.section(QLatin1Char(' '), 0, 0).toInt(&ok);
            headings.append(TextListValue(ok && n > 0 ? trimRight(GetResText(n)) : name, false));
            columns.append({ rs->value(QStringLiteral("fieldnr")).toInt() - 1,
                rs->value(QStringLiteral("type")).toInt() });
        }
        const HtmlReportQuery q = HtmlReportQueryFor(job.code, job.from, job.to, false);
        if (job.progress) {
            total = sources.data->scalar(countSql(parts), parts.params).toLongLong();
        }
        rows = sources.data->openCursor(q.sql, q.params);
    } catch (const datastore::DbException& e) {
        return failed(job, path, e.description());
    }

    SaveTarget out(path);
    if (!out.open()) {
        return failed(job, path, out.problem());
    }
    // The byte-order mark written before the headings.
    out.appendBytes(QByteArray("\xEF\xBB\xBF"));
    out.append(headings.join(QLatin1Char('\t')) + kCrLf);
    Progress progress(job.progress, total);
    try {
        // Cells are copied as the UTF-8 bytes they are stored as: the list runs at the pace of reading.
        const QByteArray decimal = QString(job.decimal).toUtf8();
        // The decimal character may take several bytes in UTF-8, so the '.' is replaced by a byte
        // string.
        auto appendNumber = [&decimal](QByteArray& into, QByteArray number) {
            if (decimal != ".") {
                number.replace('.', decimal);
            }
            into += number;
        };
        QByteArray line;
        while (rows->next()) {
            line.clear();
            for (qsizetype i = 0; i < columns.size(); ++i) {
                const Column& col = columns.at(i);
                // The tab is written before the null check, so a null cell still leaves an empty
                // field, for example "a\t\tb", and every line has the same number of columns.
                if (i > 0) {
                    line += '\t';
                }
                if (isNull(*rows, col.position)) {
                    continue;
                }
                const CellKind kind = rows->kind(col.position);
                // Type 111 is written with exactly two decimals through `number`, whatever the
                // cell's storage kind. The first column is never treated this way.
                if (col.type == 111 && i > 0) {
                    appendNumber(line, QByteArray::number(number(*rows, col.position), 'f', 2));
                } else if (kind == CellKind::Real) {
                    appendNumber(line, QByteArray::number(rows->real(col.position), 'g', 15));
                } else if (kind == CellKind::Integer) {
                    line += QByteArray::number(rows->integer(col.position));
                } else {
                    AppendTextListValue(line, rows->text(col.position));
                }
            }
            line += "\r\n";
            out.appendBytes(line);
            ++result.rows;
            progress.row(result.rows);
            if (!out.flush()) {
                return failed(job, path, out.problem());
            }
        }
    } catch (const datastore::DbException& e) {
        return failed(job, path, e.description());
    }
    if (!out.commit()) {
        return failed(job, path, out.problem());
    }
    result.pages = 1;
    result.ok = true;
    return result;
}

} // namespace kavrel::reports
