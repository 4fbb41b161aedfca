#pragma once

#include "transfer/SalesIntake.h"
#include "transfer/ScaleConnection.h"
#include "transfer/TransferJob.h"

#include <QString>

#include <functional>

namespace kavrel::transfer {

/// `ShowMsg`: a message and its mode (0 new line, 1 replace, 2 show, 3 append, 4 replace the end).
using ShowMessage = std::function<void(const QString& message, int mode)>;

/// How a send to a scale went.
struct SendReport
{
    TransferResult job; // the data file
    SendOutcome outcome; // the send loop
    bool sent = false; // the send loop ran
    bool flagsCleared = false; // change flags of the rows written were cleared
    int refusedRows = 0; // rows a builder refused: they keep their flags
    bool ok() const { return job.completed && (!sent || outcome.complete) && refusedRows == 0; }
};

/// The send of a transfer on an Ethernet or RS-232 connection, after `LoadSockets`:
/// builds the data file, waits for the connection, sends the file record by record,
/// closes the connection, and clears the change flags of the rows written only
/// when every record went out on a connection that stayed up. "KBS" reconnects,
/// waits 2000 ms and sends its record directly.
SendReport SendActions(ScaleConnection& connection, TransferJob& job, BuildContext& ctx, const QString& Was,
    TransferOptions options, const ShowMessage& showMsg);

/// Sends the request "X00" or "Z01" after emptying "rx.txt"; false (with a message)
/// when there is no connection or the back channel does not listen: the scale
/// would hand its sales (and delete them) to whatever holds the back port.
bool SendRequest(
    ScaleConnection& connection, SalesIntake& intake, const QString& code, const ShowMessage& showMsg);

/// The back channel was closed: stores a "Z01" reception in `TRANS` (`ReadData`) or
/// keeps an "X00" reception (`SaveBackUp`). Messages say what was stored, skipped or
/// kept where. Returns true when the reception was complete and its data are safe;
/// lines that arrived before a flood or a break are stored all the same.
bool FinishReception(ScaleConnection& connection, SalesIntake& intake, const QString& PendingRequest,
    const ShowMessage& showMsg);

} // namespace kavrel::transfer
