#pragma once

#include <QString>

#include <memory>

namespace kavrel::datastore {

class Database;

/// Something only one workstation at a time may do with the data of a database
/// (sending to a scale). Held until the object goes; given up when the holding
/// process ends, however it ends. Taken with `Database::tryClaim`.
class Claim
{
public:
    virtual ~Claim() = default;
    /// The claim's name as it was taken.
    virtual QString name() const = 0;
};

/// Takes the claim `name` on the data of `db` for the workstation `holder`
/// unless another one holds it; then returns null and names that workstation in
/// `heldBy` (empty when unknown). A database file keeps its claims as lock files
/// in its folder, which every workstation of that file shares; a server database
/// as advisory locks of a connection of their own, database-wide. Throws
/// DbException when the claim can be neither taken nor refused.
std::unique_ptr<Claim> TryClaim(
    Database& db, const QString& name, const QString& holder, QString* heldBy = nullptr);

/// The claim name of a scale: "scale " and its network address, so that every
/// workstation names the same scale alike whether it picked it from `WAG` or
/// typed its address.
QString ScaleClaimName(const QString& address);

} // namespace kavrel::datastore
