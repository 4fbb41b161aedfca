#include "platform/WriteBack.h"

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace kavrel::platform {

void StartWriteBack(int fd, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    // Only a hint: a failure leaves the data to the final sync, as without it.
    (void)sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

} // namespace kavrel::platform
