#pragma once

#include <QtGlobal>

namespace kavrel::platform {

/// Asks the system to start writing `length` bytes of the open file `fd` from
/// `offset` to disk, without waiting for them. A long write that ends with a
/// sync of the file then waits for its last part only; the rest went to disk
/// while the program was working on it.
void StartWriteBack(int fd, qint64 offset, qint64 length);

} // namespace kavrel::platform
