/*
 * Resets tables of the master database to default content. A fixed list of table names each has a
 * rule that deletes records, blanks or zeroes fields, or refills numbered records, and ResetTable
 * runs one rule inside a transaction that is committed only when the rule returns. Rules address
 * fields by name or, through setField, by 1-based position, and most of them stamp each changed
 * record with a zeroed Update flag and a change stamp for now. Further entry points create one
 * keyboard per scale number, reset the first scale record, and add the missing numbered default
 * records to D14, D17 or D20.
 */
#include "maintenance/TableReset.h"

#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "shell/AppState.h"
#include "shell/Texts.h"

#include <QSet>

namespace kavrel::maintenance {

using datastore::Database;
using datastore::DbException;
using datastore::Recordset;
using datastore::RecordsetType;
using datastore::Transaction;

namespace {

    // The names that have a reset rule, in the spelling applyRule compares against.
    const QStringList kRuleTables = { QStringLiteral("W500"), QStringLiteral("D30"), QStringLiteral("D31"),
        QStringLiteral("D05L"), QStringLiteral("D05"), QStringLiteral("D55"), QStringLiteral("D91"),
        QStringLiteral("D02"), QStringLiteral("D14"), QStringLiteral("D15"), QStringLiteral("D20"),
        QStringLiteral("D21"), QStringLiteral("D22"), QStringLiteral("D26"), QStringLiteral("D24"),
        QStringLiteral("D25"), QStringLiteral("D03"), QStringLiteral("D12"), QStringLiteral("D13"),
        QStringLiteral("D17"), QStringLiteral("UPD") };

    // The rule's own spelling of a table name, or empty.
    QString ruleName(const QString& table)
    {
        // For example, " d30 " trims to "d30" and returns "D30"; an unknown name returns empty,
        // which callers treat as no rule.
        const QString name = table.trimmed();
        for (const QString& known : kRuleTables) {
            if (known.compare(name, Qt::CaseInsensitive) == 0) {
                return known;
            }
        }
        return {};
    }

    // An empty value for a column: a zero-length text, or no bytes for a picture column.
    QVariant emptyValue(Recordset& rs, const QString& column)
    {
        // A column that is not found also gets an empty text.
        const int index = rs.fieldIndex(column);
        if (index >= 0 && rs.fieldType(index) == datastore::ColumnType::Binary) {
            return QByteArray("");
        }
        return QStringLiteral("");
    }

    // Field n of the rules counts the columns from 1 in their stored order.
    void setField(Recordset& rs, int n, const QVariant& value)
    {
        // Field 2 is index 1; a position past the last column throws NoSuchColumn instead of
        // writing.
        if (n > rs.fieldCount()) {
            throw DbException(
                datastore::JetError::NoSuchColumn, QStringLiteral("The table has no field %1.").arg(n));
        }
        rs.setValue(n - 1, value);
    }

    void stamp(Recordset& rs, const QDateTime& now, bool clearUpdate = true)
    {
        // Passing false keeps the record's Update value and only renews the change stamp, which
        // gets an empty user.
        if (clearUpdate) {
            rs.setValue(QStringLiteral("Update"), 0);
        }
        datastore::SetChangeStamp(rs, {}, now);
    }

    // Edits every record of a query in turn.
    template <typename F> void eachRecord(Database& db, const QString& query, F change)
    {
        // Each record is saved before moving on, so a throw from change leaves earlier records
        // already updated inside the caller's transaction.
        auto rs = db.openRecordset(query, RecordsetType::Dynaset);
        for (; !rs->eof(); rs->moveNext()) {
            rs->edit();
            change(*rs);
            rs->update();
        }
    }

    template <typename F>
    void addRecords(Database& db, const QString& table, const QList<int>& numbers, F fill)
    {
        auto rs = db.openRecordset(table, RecordsetType::Table);
        for (int n : numbers) {
            rs->addNew();
            fill(*rs, n);
            rs->update();
        }
    }

    QList<int> range(int from, int to)
    {
        // Both ends are included: range(1, 5) gives 1 to 5, and a from above to gives an empty
        // list.
        QList<int> numbers;
        for (int n = from; n <= to; ++n) {
            numbers.append(n);
        }
        return numbers;
    }

    void resetW500(Database& data, Database* sys)
    {
        // The defaults come from the system database, so without it the W500 rule throws.
        if (!sys) {
            throw DbException(
                datastore::JetError::NoSuchTable, QStringLiteral("The system database is not open."));
        }
        auto defaults = sys->openRecordset(QStringLiteral("DefW500"), RecordsetType::Snapshot);
        auto target = data.openRecordset(QStringLiteral("W500"), RecordsetType::Dynaset);
        // Only the first record of each table takes part; if either table has none, nothing
        // changes.
        if (defaults->eof() || target->eof()) {
            return;
        }
        // Field 1 is kept and fields 2 to last are copied by position, where last is 62 or the
        // smaller field count: with 70 default fields and 50 target fields, fields 2 to 50 are
        // copied.
        const int last = qMin(62, qMin(defaults->fieldCount(), target->fieldCount()));
        target->edit();
        for (int n = 2; n <= last; ++n) {
            target->setValue(n - 1, defaults->value(n - 1));
        }
        target->update();
    }

    void applyRule(Database& data, Database* sys, const QString& rule, const QDateTime& now)
    {
        auto is = [&rule](const char* name) { return rule == QLatin1String(name); };

        if (is("W500")) {
            resetW500(data, sys);
        } else if (is("D30") || is("D31") || is("D05") || is("D55")) {
            // The whole table is emptied; D05L below empties only the D05 records with F15 equal
            // to 1.
            data.execute(QStringLiteral("delete * from ") + rule);
        } else if (is("D05L")) {
            data.execute(QStringLiteral("delete * from D05 where F15=1"));
        } else if (is("D91")) {
            // the keyboard functions go with the keyboards, where this database has them
            if (data.hasTable(QStringLiteral("D01"))) {
                data.execute(QStringLiteral("delete * from D01"));
            }
            data.execute(QStringLiteral("delete * from D91"));
        } else if (is("D02")) {
            eachRecord(data, QStringLiteral("select * from D02 order by +F1"), [&](Recordset& rs) {
                // Field 2 takes an empty value typed after the second column, fields 3 to 5 become
                // 0, and Update keeps its value.
                setField(rs, 2, emptyValue(rs, rs.fieldName(1)));
                setField(rs, 3, 0);
                setField(rs, 4, 0);
                setField(rs, 5, 0);
                stamp(rs, now, false);
            });
        } else if (is("D14")) {
            eachRecord(data, QStringLiteral("D14"), [&](Recordset& rs) {
                const qint64 number = rs.value(0).toLongLong();
                // Field 1 picks the text: 21 gives "Format 21" and 20 gives "Intern 20".
                setField(rs, 2,
                    (number > 20 ? QStringLiteral("Format ") : QStringLiteral("Intern "))
                        + QString::number(number));
                rs.setValue(QStringLiteral("f3"), 0);
                rs.setValue(QStringLiteral("f4"), 0);
                stamp(rs, now);
            });
            data.execute(QStringLiteral("delete * from D16"));
        } else if (is("D15")) {
            // D15 is rebuilt as exactly five records numbered 1 to 5, with field 2 at 0.
            data.execute(QStringLiteral("delete * from D15"));
            addRecords(data, QStringLiteral("D15"), range(1, 5), [&](Recordset& rs, int n) {
                setField(rs, 1, n);
                setField(rs, 2, 0);
                stamp(rs, now, false);
            });
        } else if (is("D20")) {
            // Records with F1 up to 10 keep their content.
            eachRecord(data, QStringLiteral("select * from D20 where F1>10"), [&](Recordset& rs) {
                rs.setValue(QStringLiteral("F2"),
                    QStringLiteral("Logo ") + QString::number(rs.value(QStringLiteral("F1")).toLongLong()));
                rs.setValue(QStringLiteral("f3"), emptyValue(rs, QStringLiteral("f3")));
                rs.setValue(QStringLiteral("f4"), emptyValue(rs, QStringLiteral("f4")));
                rs.setValue(QStringLiteral("f5"), 0);
                rs.setValue(QStringLiteral("f6"), 0);
                stamp(rs, now);
            });
        } else if (is("D21") || is("D03")) {
            eachRecord(data, rule, [&](Recordset& rs) {
                rs.setValue(QStringLiteral("F2"), emptyValue(rs, QStringLiteral("F2")));
                stamp(rs, now);
            });
        } else if (is("D22")) {
            eachRecord(data, rule, [&](Recordset& rs) {
                rs.setValue(QStringLiteral("f3"), emptyValue(rs, QStringLiteral("f3")));
                stamp(rs, now);
            });
        } else if (is("D26")) {
            // Records with F1 up to 5 are left untouched.
            eachRecord(data, QStringLiteral("select * from D26 where F1>5"), [&](Recordset& rs) {
                rs.setValue(QStringLiteral("F2"), emptyValue(rs, QStringLiteral("F2")));
                rs.setValue(QStringLiteral("f3"), emptyValue(rs, QStringLiteral("f3")));
                stamp(rs, now);
            });
        } else if (is("D24")) {
            eachRecord(data, rule, [&](Recordset& rs) {
                const qint64 number = rs.value(QStringLiteral("F1")).toLongLong();
                rs.setValue(
                    QStringLiteral("F2"), QStringLiteral("EANC%1").arg(number, 2, 10, QLatin1Char('0')));
                rs.setValue(QStringLiteral("f3"), QStringLiteral("2AABBBBEEEEE"));
                stamp(rs, now);
            });
        } else if (is("D25")) {
            eachRecord(data, rule, [&](Recordset& rs) {
                for (const char* name : { "f3", "f4", "f5", "f6", "F7", "F8" }) {
                    rs.setValue(QLatin1String(name), 0);
                }
                rs.setValue(QStringLiteral("f9"), 1);
                rs.setValue(QStringLiteral("f10"), emptyValue(rs, QStringLiteral("f10")));
                stamp(rs, now);
            });
        } else if (is("D12")) {
            // No change stamp here: only F2 and Update are set to 0.
            eachRecord(data, rule, [&](Recordset& rs) {
                rs.setValue(QStringLiteral("F2"), 0);
                rs.setValue(QStringLiteral("Update"), 0);
            });
        } else if (is("D13")) {
            // D13 is rebuilt as records 1 to 15, each named by resource text 2012, a space and its
            // number.
            const QString section = shell::GetResText(2012);
            data.execute(QStringLiteral("delete * from D13"));
            addRecords(data, rule, range(1, 15), [&](Recordset& rs, int n) {
                rs.setValue(QStringLiteral("F1"), n);
                rs.setValue(QStringLiteral("F2"), section + QLatin1Char(' ') + QString::number(n));
                rs.setValue(QStringLiteral("f3"), 0);
                rs.setValue(QStringLiteral("f4"), emptyValue(rs, QStringLiteral("f4")));
                stamp(rs, now);
            });
        } else if (is("D17")) {
            const QString operatorText = shell::GetResText(4641);
            eachRecord(data, rule, [&](Recordset& rs) {
                rs.setValue(QStringLiteral("F2"),
                    operatorText + QLatin1Char(' ')
                        + QString::number(rs.value(QStringLiteral("F1")).toLongLong()));
                rs.setValue(QStringLiteral("f3"), 0);
                stamp(rs, now);
            });
        } else if (is("UPD")) {
            // the change flag, whatever position the store column takes
            eachRecord(data, rule, [](Recordset& rs) { rs.setValue(QStringLiteral("F2"), false); });
        }
    }

} // namespace

bool HasResetRule(const QString& table)
{
    // Uses the same lookup as ResetTable, so it tells whether ResetTable would act on the name.
    return !ruleName(table).isEmpty();
}

bool ResetTable(Database& data, Database* sys, int mode, const QString& table, const QDateTime& now)
{
    const QString rule = ruleName(table);
    // Any other mode, or a table without a rule, returns false without opening a transaction.
    if (mode != ResetToDefaults || rule.isEmpty()) {
        return false;
    }
    // If applyRule throws, commit is never reached and the exception goes to the caller.
    Transaction tx(data);
    applyRule(data, sys, rule, now);
    tx.commit();
    return true;
}

bool ResetTable(int mode, const QString& table)
{
    // The system database may be absent; only the W500 rule needs it.
    shell::AppState& state = shell::AppState::current();
    Database* data = state.dbs.data.get();
    if (!data) {
        throw DbException(
            datastore::JetError::ObjectClosed, QStringLiteral("The master database is not open."));
    }
    return ResetTable(*data, state.dbs.sys.get(), mode, table);
}

QList<qint64> CreateScaleKeyboards(Database& data, const QDateTime& now)
{
    QList<qint64> created;
    // If either table is missing, nothing is created and no transaction is opened.
    if (!data.hasTable(QStringLiteral("WAG")) || !data.hasTable(QStringLiteral("D91"))) {
        return created;
    }
    Transaction transaction(data);
    QList<qint64> wanted;
    {
        // Scale numbers are read in ascending order and kept once each, and the recordset is
        // released at the end of the block before any record is added.
        auto scales = data.openRecordset(
            QStringLiteral("select F6 from WAG where F6 > 0 order by +F6"), RecordsetType::Snapshot);
        for (; !scales->eof(); scales->moveNext()) {
            const qint64 number = scales->value(0).toLongLong();
            if (!wanted.contains(number)) {
                wanted.append(number);
            }
        }
    }
    for (const qint64 number : std::as_const(wanted)) {
        // A number already present as F1 in D91 is skipped: F6 values 3, 3 and 5, with keyboard 5
        // already present, create only keyboard 3 and return [3].
        if (data.scalar(QStringLiteral("select count(*) from D91 where F1=?"), { number }).toInt() > 0) {
            continue;
        }
        auto keyboard = data.openRecordset(QStringLiteral("D91"), RecordsetType::Table);
        keyboard->addNew();
        keyboard->setValue(QStringLiteral("F1"), number);
        keyboard->setValue(QStringLiteral("F2"), 1);
        keyboard->setValue(QStringLiteral("F3"), QStringLiteral("Standard"));
        keyboard->setValue(QStringLiteral("Update"), 0);
        // Unlike the rules' stamp, this one uses the default user name.
        datastore::SetChangeStamp(*keyboard, QString::fromUtf16(datastore::ChangeStampDefaultUser), now);
        keyboard->update();
        keyboard->close();
        created.append(number);
    }
    transaction.commit();
    return created;
}

void ResetScales(Database& data, Database* sys, const QDateTime& now)
{
    Transaction tx(data);
    bool modelOne = false;
    {
        auto rs = data.openRecordset(QStringLiteral("WAG"), RecordsetType::Dynaset);
        if (!rs->eof()) {
            // f3 is read before the edit; a value of 1 also restores W500 from the system defaults
            // in the same transaction, so without a system database this throws and nothing is
            // committed.
            modelOne = rs->value(QStringLiteral("f3")).toInt() == 1;
            rs->edit();
            rs->setValue(QStringLiteral("f4"), emptyValue(*rs, QStringLiteral("f4")));
            rs->setValue(QStringLiteral("f5"), 0);
            rs->update();
        }
    }
    if (modelOne) {
        applyRule(data, sys, QStringLiteral("W500"), now);
    }
    tx.commit();
}

int FillDefaultRecords(Database& data, int mode, const QString& table, const QDateTime& now)
{
    if (mode != ResetToDefaults) {
        return 0;
    }
    // Names are compared in upper case after trimming, so " d17" selects the D17 range.
    const QString name = table.trimmed().toUpper();
    int first = 0;
    int last = 0;
    // D14 covers 1 to 60, D17 covers 1 to 20 and D20 covers 0 to 100; any other table adds
    // nothing.
    if (name == QLatin1String("D14")) {
        first = 1;
        last = 60;
    } else if (name == QLatin1String("D17")) {
        first = 1;
        last = 20;
    } else if (name == QLatin1String("D20")) {
        first = 0;
        last = 100;
    } else {
        return 0;
    }

    Transaction tx(data);
    QSet<qint64> present;
    int count = 0;
    {
        auto rs = data.openRecordset(name, RecordsetType::Snapshot);
        for (; !rs->eof(); rs->moveNext()) {
            // The first field is taken as the record's number: present holds each number once,
            // while count counts every record.
            present.insert(rs->value(0).toLongLong());
            ++count;
        }
    }
    // A table with more records than the last number is left alone: D17 with 21 records adds
    // nothing and returns 0.
    if (count > last) {
        return 0;
    }
    QList<int> missing;
    // For example, D14 holding 1 to 10 misses 11 to 60, so 50 records are added and 50 is
    // returned.
    for (int n = first; n <= last; ++n) {
        if (!present.contains(n)) {
            missing.append(n);
        }
    }
    const QString operatorText = name == QLatin1String("D17") ? shell::GetResText(4641) : QString();
    addRecords(data, name, missing, [&](Recordset& rs, int n) {
        // Every added D14 record is named "Format n", also for numbers up to 20.
        if (name == QLatin1String("D14")) {
            setField(rs, 1, n);
            setField(rs, 2, QStringLiteral("Format ") + QString::number(n));
            rs.setValue(QStringLiteral("f3"), 0);
            rs.setValue(QStringLiteral("f4"), 0);
        } else if (name == QLatin1String("D17")) {
            rs.setValue(QStringLiteral("F1"), n);
            rs.setValue(QStringLiteral("F2"), operatorText + QLatin1Char(' ') + QString::number(n));
            rs.setValue(QStringLiteral("f3"), 0);
        } else {
            rs.setValue(QStringLiteral("F1"), n);
            rs.setValue(QStringLiteral("F2"), QStringLiteral("Logo ") + QString::number(n));
            rs.setValue(QStringLiteral("f3"), emptyValue(rs, QStringLiteral("f3")));
            rs.setValue(QStringLiteral("f4"), emptyValue(rs, QStringLiteral("f4")));
            rs.setValue(QStringLiteral("f5"), 0);
            rs.setValue(QStringLiteral("f6"), 0);
        }
        stamp(rs, now);
    });
    tx.commit();
    return int(missing.size());
}

} // namespace kavrel::maintenance
