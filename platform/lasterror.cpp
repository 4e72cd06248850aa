/*
 * Keeps one error code per thread; each thread starts at ERROR_SUCCESS.
 */
#include "platform/lasterror.h"

namespace tsl {

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD code)
{
    t_lastError = code;
}

} // namespace tsl
