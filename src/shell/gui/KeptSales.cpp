/*
 * Holds one process-wide set of kept-sales services: a later registration replaces the earlier
 * one, and lookups report it only when both functions are set.
 */
#include "shell/gui/KeptSales.h"

#include <optional>

namespace kavrel::shell {

namespace {

    std::optional<KeptSalesServices>& Registered()
    {
        static std::optional<KeptSalesServices> services;
        return services;
    }

} // namespace

void RegisterKeptSales(KeptSalesServices services)
{
    Registered() = std::move(services);
}

const KeptSalesServices* KeptSales()
{
    const auto& services = Registered();
    return services && services->waitingLines && services->book ? &*services : nullptr;
}

} // namespace kavrel::shell
