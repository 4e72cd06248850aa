// The router client's log entries written through a file logger and its guard: the client
// logs from its reader and batch threads too, where a log file that cannot be written must
// cost the line, never the thread.
#pragma once
#include "tslRouterClient/RouterHost.h"

#include "tslCommon/LogGuard.h"

#include <string>

namespace router {

class CLoggerRouterLog final : public IRouterLog {
public:
    explicit CLoggerRouterLog(ZEL::CGuardedLogger<>& logger) : logger_(logger) {}
    // The level goes through as it is; an entry of several lines gives one line each.
    void Write(int level, std::string_view text) override { logger_.LogLines(level, "%s", std::string(text)); }

private:
    ZEL::CGuardedLogger<>& logger_;
};

} // namespace router
