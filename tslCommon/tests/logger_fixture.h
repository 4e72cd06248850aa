// What the logger's tests share: a logger writing into a temporary folder at a clock the test
// sets, a volume whose figures it chooses, the file's lines read back and the hash chain.
#pragma once
#include "tslCommon/Logger.h"

#include "platform/diskspace.h"
#include "platform/text.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "testing/wait.h"
#include "tslCommon/ZELException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace loggertest {

namespace fs = std::filesystem;
using ZEL::CLogContext;
using ZEL::CLogger;
using ZEL::LoggerVariant;
using ZEL::LogTime;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A volume whose figures the test chooses.
class FakeDisk final : public tsl::DiskSpaceProvider {
public:
    tsl::VolumeInfo Query(const fs::path&) override
    {
        ++calls;
        return {error.load(), network.load(), freeBytes.load()};
    }
    std::atomic<int> error{0};
    std::atomic<bool> network{false};
    std::atomic<std::int64_t> freeBytes{std::int64_t(1) << 40};
    std::atomic<int> calls{0};
};

// Seconds of a UTC calendar time "YYYY-MM-DD HH:MM:SS".
inline std::int64_t Utc(const char* text)
{
    std::tm tm{};
    strptime(text, "%Y-%m-%d %H:%M:%S", &tm);
    return static_cast<std::int64_t>(timegm(&tm));
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { now_ = {Utc("2024-03-01 10:15:30"), 0}; }
    void SetZone(const char* tz) { zone_.Set(tz); }
    void SetNow(const char* utc, int ms = 0) { now_ = {Utc(utc), ms}; }

    void Configure(CLogger& log, const char* pattern = "t-%Y-%m-%d.log")
    {
        log.SetPath(dir_.path().string());
        log.SetFileName(pattern);
        log.SetLevel(5);
        log.SetClock([this] { return now_; });
    }
    fs::path File(const std::string& name) const { return dir_.path() / name; }

    // The lines of a UTF-8 log file: byte-order mark checked and removed, LF line ends.
    static std::vector<std::string> Lines(const fs::path& path)
    {
        std::string text = tsltest::ReadFile(path);
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << path;
        text.erase(0, 3);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            EXPECT_NE(end, std::string::npos) << "last line without line end";
            if (end == std::string::npos)
                break;
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // A change command that appends each argument as one line to `record`, then "--".
    fs::path RecordingScript(int exitCode = 0, const std::string& name = "record.sh")
    {
        const fs::path script = dir_.path() / name;
        tsltest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + Record().string() +
                                       "'; done\necho -- >> '" + Record().string() + "'\nexit " +
                                       std::to_string(exitCode) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    fs::path Record() const { return dir_.path() / "record.txt"; }
    std::vector<std::string> Recorded() const
    {
        std::vector<std::string> lines;
        std::ifstream in(Record());
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    tsltest::TempDir dir_{"logger"};
    FakeDisk disk_;
    tsltest::SeamGuard<tsl::DiskSpaceProvider*> diskScope_{tsl::SetDiskSpaceProvider, &disk_};
    LogTime now_{};
    tsltest::ScopedTimeZone zone_{"UTC0"};
};

// The chain as documented: each line's hash covers the line written before it.
inline std::string ExpectedHash(const std::string& previous)
{
    std::uint64_t v = 0x7E55A11Eu;
    for (char16_t unit : tsl::ToUtf16(tsl::NarrowToWide(previous))) {
        v = v << 5 | v >> 59;
        v ^= unit;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(v));
    return hex;
}

} // namespace loggertest
