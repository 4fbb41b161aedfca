#pragma once

#include "datastore/Database.h"

#include <QString>

#include <memory>

namespace kavrel::datastore {

/// One of the five database handles with its open flag and file path.
struct DbHandle
{
    QString path;
    std::unique_ptr<Database> db;
    bool open = false; // the "open" flag callers test

    Database* get() const { return open ? db.get() : nullptr; }
    Database& operator*() const { return *db; }
    Database* operator->() const { return db.get(); }
    /// Opens the file at `path` (no-op when already open). Throws DbException.
    void openWith(const OpenOptions& options = {});
    /// Closes when open; never throws.
    void close();
};

/// The database set of a run: master data, system metadata, sales, resource
/// texts and the temporary report database.
struct DatabaseSet
{
    DbHandle data; // kavrdat.db
    DbHandle sys; // kavrsys.db (password-protected)
    DbHandle sales; // kavrums.db
    DbHandle res; // kavrrx.db
    DbHandle temp; // kavrtemp.db, a copy in the workstation folder

    void closeAll();
};

} // namespace kavrel::datastore
