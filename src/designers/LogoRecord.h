#pragma once

#include <QByteArray>
#include <QString>

namespace kavrel::datastore {
class Database;
}

/// The logo editor's logic without widgets: which logo number a new logo gets
/// and how a logo is written into and emptied in `D20`.
namespace kavrel::designers {

/// A logo record as the editor keeps it until it is saved.
struct LogoRecord
{
    int number = 0;
    QString name; // at most 20 characters are stored
    QString fileName; // f3: the file it came from, without extension
    QByteArray file; // f4: a 1-bit bitmap file; empty when there is no picture
};

/// Whether logo `number` holds no picture (a missing record counts as free).
/// Throws DbException.
bool LogoIsFree(datastore::Database& data, int number);
/// The first free user logo from 11 up to `highest`; 0 when all are taken.
/// Throws DbException.
int FirstFreeLogo(datastore::Database& data, int highest);

/// The message that refuses `number` for a logo opened as `opened` (0 for a
/// new one), "" when it may be used: 1-10 are the scale's own, numbers above
/// `highest` are never sent, and a number other than the opened one must be free.
/// Throws DbException.
QString CheckLogoNumber(datastore::Database& data, int number, int highest, int opened);

/// The message that refuses the picture ("" when it can be stored): it must be a
/// 1-bit bitmap a scale takes. A logo without a picture passes.
QString CheckLogoPicture(const QByteArray& file);

/// Writes the logo in one transaction: appends the record or updates it; a
/// missing name becomes "Logo " + number; f5 and f6 from the picture; `Update`
/// = 1 and the change stamp. Throws DbException; nothing is written then.
void SaveLogoRecord(datastore::Database& data, const LogoRecord& logo);

/// Empties a logo as the browser's delete does: F2 "Logo " + number, f3 "",
/// f4 "", f5 0, f6 0, `Update` 0. Throws DbException.
void EmptyLogo(datastore::Database& data, int number);

/// The stored logo of record `number`; number 0 when there is none. Throws DbException.
LogoRecord ReadLogoRecord(datastore::Database& data, int number);

} // namespace kavrel::designers
