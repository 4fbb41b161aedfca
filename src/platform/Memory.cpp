#include "platform/Memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace kavrel::platform {

void KeepFreedMemory()
{
#ifdef M_TRIM_THRESHOLD
    // Above the chunks of a bulk read, far below what the programs hold anyway.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

} // namespace kavrel::platform
