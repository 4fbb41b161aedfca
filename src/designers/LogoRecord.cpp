/*
 * Reads, checks, writes and empties the logo records of table D20, each found by its number in F1.
 * LogoIsFree is the shared test: a number is free when it has no record, or when f4 reads back
 * empty and f5 and f6 are both 0. FirstFreeLogo and CheckLogoNumber are built on that test.
 * SaveLogoRecord takes f5 and f6 from CheckLogoBytes of the file and writes inside one
 * transaction. ReadLogoRecord returns number 0 when there is no record.
 */
#include "designers/LogoRecord.h"

#include "datastore/ChangeTracking.h"
#include "datastore/Database.h"
#include "datastore/Recordset.h"
#include "designers/LogoData.h"
#include "shell/Texts.h"

namespace kavrel::designers {

using datastore::RecordsetType;

namespace {

    // Longer names are cut to this many characters; a blank or whitespace-only name is replaced by
    // DefaultName instead.
    constexpr int MaxLogoName = 20;

    QString DefaultName(int number)
    {
        return QStringLiteral("Logo ") + QString::number(number);
    }

} // namespace

// A record that holds only a name still counts as free, because only f4, f5 and f6 are tested.
bool LogoIsFree(datastore::Database& data, int number)
{
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Snapshot, { number });
    if (rs->eof()) {
        return true;
    }
    return StoredLogoBytes(rs->value(QStringLiteral("f4"))).isEmpty()
        && rs->value(QStringLiteral("f5")).toInt() == 0 && rs->value(QStringLiteral("f6")).toInt() == 0;
}

int FirstFreeLogo(datastore::Database& data, int highest)
{
    // The search starts at 11 because CheckLogoNumber refuses 1-10. For example, if 11 and 12 hold
    // pictures and highest is 40, the result is 13. It also returns 0 when highest is below 11.
    for (int number = 11; number <= highest; ++number) {
        if (LogoIsFree(data, number)) {
            return number;
        }
    }
    return 0;
}

QString CheckLogoNumber(datastore::Database& data, int number, int highest, int opened)
{
    // This test comes before the range test, so that 1-10 get their own message and not the range
    // message.
    if (number >= 1 && number <= 10) {
        return shell::GetResText(4618);
    }
    if (number < 11 || number > highest) {
        return shell::GetResText(4754).arg(highest);
    }
    // The logo's own opened number passes even though it holds a picture, so a logo can be saved
    // again under its own number. An opened value of 0 never equals a number that gets this far.
    if (number != opened && !LogoIsFree(data, number)) {
        return shell::GetResText(4755).arg(number);
    }
    return {};
}

QString CheckLogoPicture(const QByteArray& file)
{
    if (file.isEmpty()) {
        return {};
    }
    const LogoStatus status = CheckLogoBytes(file).status;
    // Every status other than Acceptable, including the negative ones for unreadable files,
    // becomes its message through LogoStatusText.
    return status == LogoStatus::Acceptable ? QString() : shell::GetResText(LogoStatusText(status));
}

void SaveLogoRecord(datastore::Database& data, const LogoRecord& logo)
{
    const LogoCheck check = CheckLogoBytes(logo.file);
    const bool picture = !logo.file.isEmpty();
    // The blank test trims the name, but the stored name is the untrimmed one cut to 20
    // characters. For example, "  " for number 12 is stored as "Logo 12".
    const QString name
        = logo.name.trimmed().isEmpty() ? DefaultName(logo.number) : logo.name.left(MaxLogoName);

    datastore::Transaction transaction(data);
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Dynaset, { logo.number });
    // A missing record is added with its number in F1; an existing record is edited in place.
    if (rs->eof()) {
        rs->addNew();
        rs->setValue(QStringLiteral("F1"), logo.number);
    } else {
        rs->edit();
    }
    rs->setValue(QStringLiteral("F2"), name);
    rs->setValue(QStringLiteral("f3"), picture ? logo.fileName : QString());
    // With no picture, f3, f4, f5 and f6 are cleared, which is exactly what LogoIsFree counts as
    // free.
    rs->setValue(QStringLiteral("f4"), picture ? logo.file : QByteArray(""));
    rs->setValue(QStringLiteral("f5"), picture ? check.width : 0);
    rs->setValue(QStringLiteral("f6"), picture ? check.height : 0);
    rs->setValue(QStringLiteral("Update"), 1);
    datastore::SetChangeStamp(*rs);
    rs->update();
    datastore::MarkTableChanged(data, QStringLiteral("D20"));
    transaction.commit();
}

void EmptyLogo(datastore::Database& data, int number)
{
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Dynaset, { number });
    if (rs->eof()) {
        return;
    }
    rs->edit();
    rs->setValue(QStringLiteral("F2"), DefaultName(number));
    rs->setValue(QStringLiteral("f3"), QStringLiteral(""));
    // The empty value of f4 follows the column's type: an empty byte array for a binary column, an
    // empty string otherwise. Both read back empty through StoredLogoBytes.
    const int picture = rs->fieldIndex(QStringLiteral("f4"));
    rs->setValue(picture,
        rs->fieldType(picture) == datastore::ColumnType::Binary ? QVariant(QByteArray(""))
                                                                : QVariant(QString()));
    rs->setValue(QStringLiteral("f5"), 0);
    rs->setValue(QStringLiteral("f6"), 0);
    rs->setValue(QStringLiteral("Update"), 0);
    datastore::SetChangeStamp(*rs);
    rs->update();
}

LogoRecord ReadLogoRecord(datastore::Database& data, int number)
{
    LogoRecord logo;
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Snapshot, { number });
    // A missing record gives a default LogoRecord whose number is 0, which is how callers tell
    // that there is none.
    if (rs->eof()) {
        return logo;
    }
    logo.number = number;
    logo.name = rs->value(QStringLiteral("F2")).toString();
    logo.fileName = rs->value(QStringLiteral("f3")).toString();
    logo.file = StoredLogoBytes(rs->value(QStringLiteral("f4")));
    return logo;
}

} // namespace kavrel::designers
