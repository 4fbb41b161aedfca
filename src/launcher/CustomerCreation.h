#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace kavrel::datastore {
class Database;
}
namespace kavrel::shell {
class AppState;
}

namespace kavrel::launcher {

/// What the new-customer dialog asks for.
struct NewCustomer
{
    QString name;
    QString source; // "Standard" or an existing customer
    bool emptyData = false; // reset the tables of the cleanup list in the copy
};

/// How a creation ended.
struct CreationResult
{
    enum Outcome {
        Nothing, // empty name: nothing to do
        Refused, // name not allowed or taken; nothing was created
        Failed, // a step failed; whatever was created is removed again
        Created, // the customer exists with its own master database
    };
    Outcome outcome = Nothing;
    bool beep = false; // the refusal comes with a beep ("Standard")
    QString message; // for Refused and Failed: the text to show
    int titleText = 1002;
    bool compacted = false; // Created: the compaction succeeded (else the copy stays uncompacted)
};

/// Shows one status line ("Cleanup ..." while resetting, then the compaction text).
using CreationStatus = std::function<void(const QString& text)>;

/// Creates a customer in the data folder of `state`: a new folder named after
/// the customer and a copy of the source's master database in it (read through
/// the engine, so a damaged or half-written source is refused), optionally
/// emptied through the cleanup list of the system database, then compacted.
/// Nothing is left behind when a step fails; the system database is opened in
/// `state` when it is needed and stays open.
CreationResult CreateCustomer(shell::AppState& state, const NewCustomer& request,
    const CreationStatus& status = {}, const QDateTime& now = QDateTime::currentDateTime());

/// Resets every table of the cleanup list (group 1, by ascending name) in `data`:
/// "WAG" clears the first scale, "D02" becomes 15 empty label texts,
/// the others follow the table reset rules. Throws DbException on the first failure
/// (the tables reset before it stay reset).
void EmptyCustomerData(datastore::Database& data, datastore::Database& sys, const CreationStatus& status = {},
    const QDateTime& now = QDateTime::currentDateTime());

} // namespace kavrel::launcher
