#pragma once

#include "datastore/DbError.h"

namespace kavrel::testsupport {

/// Runs `f` and returns the error number it threw (0 when none).
template <typename F> int errorOf(F f)
{
    try {
        f();
    } catch (const datastore::DbException& e) {
        return e.number();
    }
    return 0;
}

} // namespace kavrel::testsupport
