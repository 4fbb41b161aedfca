#pragma once

// Small database fixtures for the record builder tests: each test creates the
// rows it needs, so the expected records can be read next to their source.

#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "support/TestBackend.h"
#include "transfer/RecordOutput.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kavrel::testfixtures {

using datastore::ColumnDef;
using datastore::ColumnType;

/// A column definition.
inline ColumnDef Col(const QString& name, ColumnType type, int size = 0)
{
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = size;
    return c;
}

/// A temporary database file with helpers to create tables and rows.
class FixtureDb
{
public:
    explicit FixtureDb(const QString& name = QStringLiteral("fixture.db"))
    {
        m_db = datastore::Database::create(
            testsupport::databaseLocation(m_dir.path() + QLatin1Char('/'), name));
    }
    datastore::Database& db() { return *m_db; }
    QString path() const { return m_db->path(); }

    void table(const QString& name, const QList<ColumnDef>& columns) { m_db->createTable(name, columns); }

    /// Columns F1..Fn of the given types (default Long), plus the change columns.
    void numbered(const QString& name, int count, const QMap<int, ColumnType>& types = {}, bool change = true)
    {
        QList<ColumnDef> columns;
        for (int i = 1; i <= count; ++i) {
            ColumnDef c;
            c.name = QStringLiteral("F%1").arg(i);
            c.type = types.value(i, ColumnType::Long);
            c.size = c.type == ColumnType::Text ? 255 : 0;
            columns.append(c);
        }
        if (change) {
            columns.append(Col(QStringLiteral("Update"), ColumnType::Integer));
            columns.append(Col(QStringLiteral("ChangeDate"), ColumnType::DateTime));
            columns.append(Col(QStringLiteral("ChangeTime"), ColumnType::DateTime));
            columns.append(Col(QStringLiteral("ChangeUser"), ColumnType::Text, 50));
        }
        m_db->createTable(name, columns);
    }

    void row(const QString& name, const QVariantMap& values)
    {
        auto rs = m_db->openRecordset(name, datastore::RecordsetType::Dynaset);
        rs->addNew();
        for (auto it = values.begin(); it != values.end(); ++it) {
            rs->setValue(it.key(), it.value());
        }
        rs->update();
    }

    std::unique_ptr<datastore::Recordset> open(
        const QString& sql, datastore::KeyReading keys = datastore::KeyReading::AtOpen)
    {
        return m_db->openRecordset(sql, datastore::RecordsetType::Snapshot, {}, keys);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<datastore::Database> m_db;
};

/// The `output` layout table as the system database holds it.
inline void CreateOutputTable(FixtureDb& sys)
{
    sys.table(QStringLiteral("output"),
        { Col(QStringLiteral("version"), ColumnType::Long),
            Col(QStringLiteral("table"), ColumnType::Text, 10),
            Col(QStringLiteral("fieldnr"), ColumnType::Long), Col(QStringLiteral("otype"), ColumnType::Long),
            Col(QStringLiteral("olen"), ColumnType::Long),
            Col(QStringLiteral("ofield"), ColumnType::Text, 10),
            Col(QStringLiteral("oextra"), ColumnType::Text, 20) });
}

/// Adds the fields of a layout: each entry is otype, olen, ofield, oextra.
struct LayoutRow
{
    int otype;
    int olen;
    QString ofield;
    QString oextra = {};
};

inline void AddLayout(FixtureDb& sys, const QString& name, const QList<LayoutRow>& rows, int version = 1)
{
    int nr = 0;
    for (const LayoutRow& r : rows) {
        sys.row(QStringLiteral("output"),
            { { QStringLiteral("version"), version }, { QStringLiteral("table"), name },
                { QStringLiteral("fieldnr"), ++nr }, { QStringLiteral("otype"), r.otype },
                { QStringLiteral("olen"), r.olen }, { QStringLiteral("ofield"), r.ofield },
                { QStringLiteral("oextra"), r.oextra } });
    }
}

/// Runs a builder over the rows of `sql` and returns what it wrote.
template <typename Builder>
transfer::BlockSink Build(FixtureDb& data, const QString& sql, transfer::BuildContext& ctx, Builder builder)
{
    transfer::BlockSink sink;
    // as a transfer opens them: the keys are read when the builder moves through the set
    auto rs = data.open(sql, datastore::KeyReading::OnFirstUse);
    builder(*rs, ctx, sink);
    return sink;
}

/// A record written out for comparison: CR, LF, ESC, SOH, TAB and NUL made visible.
inline QByteArray Visible(const QByteArray& record)
{
    QByteArray out;
    for (const char c : record) {
        switch (c) {
        case '\r':
            out += "<CR>";
            break;
        case '\n':
            out += "<LF>";
            break;
        case 27:
            out += "<ESC>";
            break;
        case 1:
            out += "<SOH>";
            break;
        case 9:
            out += "<TAB>";
            break;
        case 0:
            out += "<NUL>";
            break;
        default:
            if (static_cast<unsigned char>(c) < 32) {
                out += "<" + QByteArray::number(int(c)) + ">";
            } else {
                out += c;
            }
        }
    }
    return out;
}

/// `text` filled with `filler` to 130 characters and CR LF.
inline QByteArray Rec(const QByteArray& text, char filler = '0')
{
    QByteArray r = text;
    if (r.size() < 130) {
        r += QByteArray(130 - r.size(), filler);
    }
    return r + "\r\n";
}

/// `n` times `c`.
inline QByteArray Rep(char c, int n)
{
    return QByteArray(n, c);
}

/// Text right-filled with spaces to `n`.
inline QByteArray Sp(const QByteArray& text, int n)
{
    return text + QByteArray(qMax(0, n - int(text.size())), ' ');
}

} // namespace kavrel::testfixtures
