/*
 * Tracks one process-wide current AppState: the first one constructed becomes current, makeCurrent
 * switches to another and remembers the one before, and destroying the current state closes its
 * databases and restores the remembered one.
 */
#include "shell/AppState.h"

#include <QtGlobal>

namespace kavrel::shell {

namespace {
    AppState* g_current = nullptr;
}

AppState::AppState()
{
    if (!g_current) {
        g_current = this;
    }
}

AppState::~AppState()
{
    dbs.closeAll();
    if (g_current == this) {
        g_current = m_previous;
    }
}

AppState& AppState::current()
{
    Q_ASSERT_X(g_current, "AppState::current", "no application state");
    return *g_current;
}

bool AppState::hasCurrent()
{
    return g_current != nullptr;
}

void AppState::makeCurrent()
{
    if (g_current != this) {
        m_previous = g_current;
        g_current = this;
    }
}

} // namespace kavrel::shell
