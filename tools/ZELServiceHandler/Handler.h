// The elevated service handler: started by the applet for a user who may start and stop the
// router service but whose applet is not elevated, it waits for requests in the registry
// value "Value" (REG_QWORD) of HKLM SOFTWARE\Zelvant Datentechnik\<key>\Handler\Action:
// 1 start the service, 2 stop it, 3 the applet's dialog closed (the handler ends); 0 is idle.
// A request is taken back to 0 with a compare-and-set, so a request written meanwhile is not
// lost. The handler ends when the process that started it is gone, runs nothing named in the
// registry (it asks the service manager by the service's name) and starts nothing through a
// shell. Every request and failure goes to the event log under "ZELServiceHandler".
#pragma once
#include "platform/winerror.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zelhandler {

using tsl::DWORD;

inline constexpr const wchar_t* kEventSource = L"ZELServiceHandler";
inline constexpr std::size_t kMaxKeyPath = 260;

// A service name the handler takes: 1 to 80 characters of letters, digits, "_", "-" and ".",
// not starting with ".".
bool ValidServiceName(std::string_view name);
// The Action key of a key argument ("tessaline\tslRouter"): nothing when the argument has an
// empty, "." or ".." segment, a "/" or a control byte, or the whole path does not fit.
std::string ActionKeyPath(std::string_view keyArgument);

// Sets the value from `expected` to `desired` only if it still holds `expected`; whether it
// did. A missing value counts as 0.
bool CompareAndSet(const std::string& actionKey, std::uint64_t expected, std::uint64_t desired);
// The value: 0 when missing; false when the key cannot be read.
bool ReadRequest(const std::string& actionKey, std::uint64_t& value);

struct RunOptions {
    std::string service;
    std::string actionKey;
    std::chrono::milliseconds poll{250};
    // Whether the process that started the handler still runs.
    std::function<bool()> launcherAlive;
};
// Serves requests until 3 comes or the launcher is gone: the exit code (0).
int Run(const RunOptions& options);

// The whole program: checks the two arguments, holds the one instance per service, runs.
// 0 normal end, 1 another instance serves the service, 2 bad arguments.
int Main(int argc, char** argv);

} // namespace zelhandler
