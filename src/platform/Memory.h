#pragma once

namespace kavrel::platform {

/// Keeps freed memory for the next allocation instead of handing it back to the
/// system at once. A bulk read from the server takes and frees several megabytes
/// per chunk of rows; memory handed back costs a system call, and a page fault
/// per page when it is taken again. Called once, at a program's start.
void KeepFreedMemory();

} // namespace kavrel::platform
