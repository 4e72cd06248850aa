// The calling thread's last error, as Windows keeps it for calls that return only a flag or a
// handle (the service manager calls, the crash reporter). Calls that return their error number
// directly (registry, sockets) do not touch it.
#pragma once
#include "platform/winerror.h"

namespace tsl {

DWORD GetLastError();
void SetLastError(DWORD code);

} // namespace tsl
