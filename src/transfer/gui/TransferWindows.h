#pragma once

namespace kavrel::transfer {

/// Registers "frmUpdate" (argument `ExportMode`: 0 send, 1 export) and "frmComm".
void RegisterTransferWindows();

} // namespace kavrel::transfer
