/*
 * Holds one process-wide pointer to the registered browser. Registering nullptr clears it.
 */
#include "shell/gui/BrowserServices.h"

namespace kavrel::shell {

namespace {
    BrowserServices* g_browser = nullptr;
}

void RegisterBrowser(BrowserServices* browser)
{
    g_browser = browser;
}

BrowserServices* Browser()
{
    return g_browser;
}

} // namespace kavrel::shell
