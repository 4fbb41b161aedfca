#pragma once

#include "datastore/Database.h"

#include <QString>

#include <functional>

namespace kavrel::datastore {
struct DbHandle;
}

namespace kavrel::maintenance {

/// The points of a compaction at which a test may interrupt it.
enum class CompactStage {
    Copied, // the compacted copy is written under its temporary name
    Verified, // the copy passed its check; the original is still in place
};

/// Called at each stage; an exception thrown by it interrupts the compaction
/// there, as a crash would (the temporary file is left behind).
using CompactInterruption = std::function<void(CompactStage)>;
void SetCompactInterruption(CompactInterruption hook);

/// The temporary file of a compaction: the folder of `path`, the file name up to
/// its first ".", and ".tmp".
QString CompactTempPath(const QString& path);

/// `CompactDb`: compacts the closed database file at `path` in place. The file is
/// locked for the whole run (other workstations wait; one that holds it past the
/// busy timeout makes the run give up with text 4877). A compacted copy is written
/// and checked first (same tables, same row counts); only then is the file itself
/// rewritten, under its journal, so that whatever fails or interrupts the run the
/// old file stays as it was and a workstation that has it open keeps using the one
/// file. A file with a pending journal (in use, or not closed cleanly) is left
/// alone. `options` open the file (password of the system database). Returns false
/// and sets `error` on failure.
bool CompactDb(const QString& path, QString* error = nullptr, const datastore::OpenOptions& options = {});

/// Closes the handle when open, compacts its file and opens it again when it was
/// open before. Returns false when the compaction failed or the file could not
/// be opened again (the handle is then closed).
bool CompactHandle(
    datastore::DbHandle& handle, QString* error = nullptr, const datastore::OpenOptions& options = {});

} // namespace kavrel::maintenance
