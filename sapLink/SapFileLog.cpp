#include "sapLink/SapFileLog.h"

namespace sap {

SapFileLog::SapFileLog(const std::filesystem::path& folder, const std::string& pattern, ZEL::LogClock clock)
{
    logger_.SetPath(folder.string());
    logger_.SetFileName(pattern);
    logger_.SetLevel(5);
    logger_.SetLevelMarks(" ;#-   ");
    logger_.SetEncoding(3);
    logger_.SetEcho(true);
    logger_.SetErrorsOnlyLimit(10LL << 30);
    logger_.SetStopLimit(5LL << 30);
    logger_.SetMaxSize(0);
    logger_.SetCheckInterval(100);
    logger_.SetClock(std::move(clock));
}

void SapFileLog::write(int level, const std::string& text)
{
    logger_.Log(level, "%s", text);
}

} // namespace sap
