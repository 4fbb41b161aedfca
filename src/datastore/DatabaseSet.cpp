#include "datastore/DatabaseSet.h"

namespace kavrel::datastore {

void DbHandle::openWith(const OpenOptions& options)
{
    if (open && db && db->isOpen()) {
        return;
    }
    db = Database::open(path, options);
    open = true;
}

void DbHandle::close()
{
    if (db) {
        try {
            db->close();
        } catch (...) {
            // closing is best effort: the handle is dropped either way
        }
        db.reset();
    }
    open = false;
}

void DatabaseSet::closeAll()
{
    sys.close();
    data.close();
    temp.close();
    res.close();
    sales.close();
}

} // namespace kavrel::datastore
