#pragma once

#include <QString>

#include <functional>

namespace kavrel::shell {

/// Sales receptions that could not be stored and wait in backup folders: the main
/// window's menu says how many lines wait and books them. The transfer windows
/// register what does it; without them the entry stays disabled.
struct KeptSalesServices
{
    std::function<int()> waitingLines; // "LY" and "LQ" lines waiting
    std::function<QString()> book; // books them; the message that says how it went
};

void RegisterKeptSales(KeptSalesServices services);
/// The registered services, or nullptr.
const KeptSalesServices* KeptSales();

} // namespace kavrel::shell
