// The router simulator as the registered service "tslRouter": the service manager starts
// it, it serves the control port while running, logs the Parameters values it reads at start
// and records every control it gets, one line each, in <machine root>/log/tslRouterSim/service.log:
//   start <pid>
//   param <name> <type> <value>      (texts as they are, numbers in decimal, others in hex)
//   port <n>
//   control <code>
//   stop
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace routersim {

struct RouterSimConfig;

inline constexpr const char* kServiceName = "tslRouter";

std::filesystem::path ServiceLogPath();
// Registers this program as the service, started with `arguments` after "--service".
// 0 or a Windows number.
unsigned long InstallService(const std::string& program, const std::string& arguments);
unsigned long UninstallService();
// Runs under the service manager: the dispatcher's result (0 when it ran and stopped).
int RunService(const RouterSimConfig& config);

} // namespace routersim
