// Today's local date in a strftime pattern, as the programs name their daily log files.
#pragma once
#include <ctime>
#include <string>

namespace tsltest {

inline std::string Today(const char* pattern)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[64] = {};
    std::strftime(text, sizeof text, pattern, &tm);
    return text;
}

} // namespace tsltest
