// The router client's log entries written through a file logger (the console's way).
#pragma once
#include "tslRouterAdmin/core/RouterHost.h"

#include "tslCommon/Logger.h"

#include <string>

class CLoggerRouterLog final : public IRouterLog {
public:
    explicit CLoggerRouterLog(ZEL::CLogger& logger) : logger_(logger) {}
    // The level goes through as it is; an entry of several lines gives one line each.
    void Write(int level, std::string_view text) override { logger_.LogLines(level, "%s", std::string(text)); }

private:
    ZEL::CLogger& logger_;
};
