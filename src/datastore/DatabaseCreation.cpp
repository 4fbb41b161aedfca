#include "datastore/DatabaseCreation.h"

#include "datastore/StructureUpdate.h"
#include "datastore/UserMessages.h"

#include <QFile>

#include <functional>

namespace kavrel::datastore {

namespace {

    const QString kTitle = QString::fromUtf16(DatabaseTitle);

    ColumnDef column(const QString& name, ColumnType type, int size = 0, QVariant defaultValue = {})
    {
        ColumnDef c;
        c.name = name;
        c.type = type;
        c.size = size;
        c.defaultValue = std::move(defaultValue);
        return c;
    }

    struct TableStep
    {
        QString operation;
        std::function<void(Database&)> create;
    };

    bool createDatabase(const QString& requestedPath, const QString& operation, const QList<TableStep>& steps)
    {
        const QString path = WithDatabaseExtension(requestedPath);
        if (!Database::isServerLocation(path))
            QFile::remove(path);
        bool ok = false;
        std::unique_ptr<Database> db;
        try {
            db = Database::create(path, QStringLiteral(";LANGID=0x0409;CP=1252;COUNTRY=0"));
            ok = true;
        } catch (const DbException& e) {
            DatabaseError(operation, e);
        }
        for (const TableStep& step : steps) {
            if (!ok) {
                break;
            }
            try {
                step.create(*db);
            } catch (const DbException& e) {
                DatabaseError(step.operation, e);
                ok = false;
            }
        }
        if (db) {
            db->close();
        }
        if (ok) {
            ShowMessage(MessageIcon::Information, kTitle,
                MessageText(4811, QStringLiteral("Database '%1' successfully generated.")).arg(path));
        } else {
            ShowMessage(MessageIcon::Error, kTitle,
                MessageText(4812, QStringLiteral("Database '%1' could not be generated!")).arg(path));
        }
        return ok;
    }

} // namespace

QString WithDatabaseExtension(const QString& path)
{
    if (Database::isServerLocation(path))
        return path;
    return path.contains(QStringLiteral(".db")) ? path : path + QStringLiteral(".db");
}

QString DatabaseErrorText(const QString& operation, int number, const QString& description)
{
    // The number is written with its sign position, hence the blank after "Error".
    const QString signPosition = number >= 0 ? QStringLiteral(" ") : QString();
    return QStringLiteral("Error") + signPosition + QString::number(number)
        + QStringLiteral(" occured for database'") + kTitle + QStringLiteral("' in module '") + operation
        + QStringLiteral("':\r\n\r\n") + description;
}

void DatabaseError(const QString& operation, const DbException& error)
{
    ShowMessage(MessageIcon::Error, kTitle + QStringLiteral("-database error"),
        DatabaseErrorText(operation, error.number(), error.description()));
}

bool AddField(Database& db, const QString& table, const QString& name, int type, int size, bool required,
    bool allowZeroLength, const QVariant& defaultValue)
{
    ColumnDef c;
    c.name = name;
    c.type = static_cast<ColumnType>(type);
    const bool textual = type == 10 || type == 12 || type == -2;
    c.size = (type == 10 || type == -2) ? size : 0;
    c.allowZeroLength = textual ? allowZeroLength : true;
    c.required = required;
    c.defaultValue = defaultValue;
    try {
        db.addColumn(table, c);
        return true;
    } catch (const DbException& e) {
        DatabaseError(QStringLiteral("AddField"), e);
        return false;
    }
}

bool AddIndex(Database& db, const QString& table, const QString& name, const QStringList& fields,
    bool primary, bool unique, bool required, bool ignoreNulls)
{
    IndexDef index { name, fields, primary, unique, required, ignoreNulls };
    try {
        db.createIndex(table, index);
        return true;
    } catch (const DbException& e) {
        DatabaseError(QStringLiteral("AddIndex"), e);
        return false;
    }
}

bool CreateSalesDatabase(const QString& path)
{
    const QList<TableStep> steps = {
        { QStringLiteral("Create_TRANS_Table"),
            [](Database& db) {
                db.createTable(QStringLiteral("TRANS"),
                    { column(QStringLiteral("ID"), ColumnType::AutoIncrement),
                        column(QStringLiteral("T1"), ColumnType::Text, 250),
                        column(QStringLiteral("Done"), ColumnType::Long, 0, 0) });
            } },
        { QStringLiteral("Create_Tickets_Table"),
            [](Database& db) {
                db.createTable(QStringLiteral("TICKET"),
                    { column(QStringLiteral("TicketNo"), ColumnType::Double, 0, 0),
                        column(QStringLiteral("Date"), ColumnType::DateTime),
                        column(QStringLiteral("Time"), ColumnType::DateTime),
                        column(QStringLiteral("Group"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("Key"), ColumnType::Text, 10),
                        column(QStringLiteral("ClientNo"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("ClientName"), ColumnType::Text, 50),
                        column(QStringLiteral("Seller"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("SellerName"), ColumnType::Text, 50),
                        column(QStringLiteral("Total"), ColumnType::Currency, 0, 0),
                        column(QStringLiteral("Discount"), ColumnType::Double, 0, 0),
                        column(QStringLiteral("ZA1"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("TZA1"), ColumnType::Currency, 0, 0),
                        column(QStringLiteral("ZA2"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("TZA2"), ColumnType::Currency, 0, 0),
                        column(QStringLiteral("ID"), ColumnType::Double) });
            } },
        { QStringLiteral("Create_Items_Table"),
            [](Database& db) {
                db.createTable(QStringLiteral("ITEMS"),
                    { column(QStringLiteral("TicketNo"), ColumnType::Double, 0, 0),
                        column(QStringLiteral("Date"), ColumnType::DateTime),
                        column(QStringLiteral("Time"), ColumnType::DateTime),
                        column(QStringLiteral("Key"), ColumnType::Text, 10),
                        column(QStringLiteral("Pos"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("Seller"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("ArtNo"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("ArtName1"), ColumnType::Text, 50),
                        column(QStringLiteral("ArtName2"), ColumnType::Text, 50),
                        column(QStringLiteral("ArtType"), ColumnType::Long, 0, 0),
                        column(QStringLiteral("Weight"), ColumnType::Double, 0, 0),
                        column(QStringLiteral("UnitPrice"), ColumnType::Currency, 0, 0),
                        column(QStringLiteral("Amount"), ColumnType::Currency, 0, 0),
                        column(QStringLiteral("VAT"), ColumnType::Double, 0, 0),
                        column(QStringLiteral("Discount"), ColumnType::Double, 0, 0),
                        column(QStringLiteral("ID"), ColumnType::Double) });
            } },
        // A new file gets the keys at once: two workstations may book into it from the start.
        { QStringLiteral("Create_Sales_Keys"),
            [](Database& db) {
                KeySalesTables(db);
                KeySalesByScale(db, 0);
            } },
    };
    return createDatabase(path, QStringLiteral("Create_Taredums2_Database"), steps);
}

bool CreateResourceDatabase(const QString& path)
{
    const QList<TableStep> steps = {
        { QStringLiteral("Create_Strings_Table"),
            [](Database& db) {
                QList<ColumnDef> cols { column(QStringLiteral("ID"), ColumnType::Long, 0, 0) };
                for (int l = 1; l <= 9; ++l) {
                    cols.append(column(QStringLiteral("L%1").arg(l), ColumnType::Text, 250));
                }
                db.createTable(QStringLiteral("Strings"), cols,
                    { IndexDef {
                        QStringLiteral("ID"), { QStringLiteral("ID") }, false, true, false, false } });
            } },
    };
    return createDatabase(path, QStringLiteral("Create_Taredres_Database"), steps);
}

} // namespace kavrel::datastore
