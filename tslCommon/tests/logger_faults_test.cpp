// The logger's main path (open, lines, a rotation by size, a change of hour) with each file call
// failing once: a failure is thrown with its text or told on stderr, the line it hit is whole or
// missing, and the lines after it are written again.
#include "tslCommon/Logger.h"

#include "platform/syscalls.h"
#include "testing/temp_root.h"
#include "tslCommon/ZELException.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace {
namespace fs = std::filesystem;
using tsl::sys::Call;
using tsl::sys::Fault;

std::int64_t Utc(const char* text)
{
    std::tm tm{};
    strptime(text, "%Y-%m-%d %H:%M:%S", &tm);
    return static_cast<std::int64_t>(timegm(&tm));
}

struct Case {
    Fault fault;
    std::wstring thrown; // the start of the one error thrown, or empty: none
    bool toldOnStderr;   // the failed write is reported there
    int lost;            // lines of the main path that are in no file
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << tsl::sys::FaultName(c.fault) << " skip " << c.fault.skip;
}

class LoggerFaults : public ::testing::TestWithParam<Case> {
protected:
    // The lines of a log file, each checked to be whole.
    std::vector<std::string> WholeLines(const fs::path& path)
    {
        std::string text = tsltest::ReadFile(path);
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << path << " starts without its byte-order mark";
        text.erase(0, 3);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << path << " ends inside a line";
        static const std::regex form(
            R"([ !#=]2024-03-01 1[01]:\d\d:\d\d \+0000 (Head|line \d+|Log closed on size check))");
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            EXPECT_TRUE(std::regex_match(lines.back(), form)) << "torn line: " << lines.back();
            start = end + 1;
        }
        return lines;
    }

    tsltest::TempDir dir_{"logfaults"};
    tsltest::ScopedTimeZone zone_{"UTC0"};
};

TEST_P(LoggerFaults, MainPathUnderOneFault)
{
    const Case& c = GetParam();
    SCOPED_TRACE(tsl::sys::FaultName(c.fault) + " skip " + std::to_string(c.fault.skip));
    ZEL::LogTime now{Utc("2024-03-01 10:15:30"), 0};
    ZEL::CLogger log;
    log.SetPath(dir_.path().string());
    log.SetFileName("f.log");
    log.SetLevel(5);
    log.SetErrorsOnlyLimit(0);
    log.SetClock([&now] { return now; });
    log.AddHeader("Head");
    log.SetMaxSize(250); // one rotation, after the change of hour
    log.SetCheckInterval(1);

    std::vector<std::wstring> thrown;
    auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (const ZEL::ZELException& e) {
            thrown.push_back(e.Text());
        }
    };
    constexpr int kLines = 9;
    ::testing::internal::CaptureStderr();
    int fired = 0;
    {
        tsl::sys::FaultGuard guard(c.fault.On(dir_.path().string()));
        attempt([&] { log.Open(); });
        for (int i = 0; i < kLines; ++i) {
            if (i == 6)
                now.seconds = Utc("2024-03-01 11:00:05"); // the next line reopens the file
            attempt([&] { log.Info("line %d", i); });
        }
        fired = guard.Fired();
    }
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    log.Info("line %d", kLines); // after the fault: logging goes on
    log.CloseFile();

    EXPECT_EQ(fired, 1);
    if (c.thrown.empty()) {
        EXPECT_TRUE(thrown.empty()) << tsl::WideToNarrow(thrown.front());
    } else {
        EXPECT_EQ(thrown.size(), 1u);
        if (!thrown.empty()) {
            EXPECT_EQ(thrown[0].rfind(c.thrown, 0), 0u) << tsl::WideToNarrow(thrown[0]);
        }
    }
    EXPECT_EQ(stderrText.find("logger: cannot write to '") != std::string::npos, c.toldOnStderr) << stderrText;

    // Whole lines only, in the file and its rotated copy, and nothing else in the folder.
    std::vector<std::string> all = WholeLines(dir_.path() / "f.log");
    if (fs::exists(dir_.path() / "f.log.old")) {
        const auto old = WholeLines(dir_.path() / "f.log.old");
        all.insert(all.begin(), old.begin(), old.end());
    }
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_TRUE(e.path().filename() == "f.log" || e.path().filename() == "f.log.old") << e.path();
    int found = 0;
    for (int i = 0; i <= kLines; ++i)
        found += static_cast<int>(std::count_if(
            all.begin(), all.end(), [i](const std::string& l) { return l.ends_with(" line " + std::to_string(i)); }));
    EXPECT_EQ(found, kLines + 1 - c.lost);
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.back().ends_with(" line " + std::to_string(kLines))) << all.back();
}

const std::wstring kOpen = L"unable to open logfile '";
const std::wstring kMove = L"can't move logfile '";

INSTANTIATE_TEST_SUITE_P(
    EachCall, LoggerFaults,
    ::testing::Values(
        // The first open, and the reopen after the rotation.
        Case{Fault::Error(Call::Open, EIO), kOpen, false, 0}, Case{Fault::Error(Call::Open, ENOSPC), kOpen, false, 0},
        Case{Fault::Error(Call::Open, EMFILE), kOpen, false, 0}, Case{Fault::Error(Call::Open, EINTR), L"", false, 0},
        Case{Fault::Error(Call::Open, EMFILE).Skip(1), kOpen, false, 1},
        // The byte-order mark of a new file, a line, a line after the rotation.
        Case{Fault::Error(Call::Write, EIO), kOpen, false, 0}, Case{Fault::Error(Call::Write, ENOSPC), kOpen, false, 0},
        Case{Fault::Error(Call::Write, ENOSPC).Skip(3), L"", true, 1},
        Case{Fault::Error(Call::Write, EIO).Skip(6), L"", true, 1},
        Case{Fault::Error(Call::Write, EINTR).Skip(3), L"", false, 0},
        Case{Fault::ShortWrite(Call::Write), L"", false, 0},
        Case{Fault::ShortWrite(Call::Write).Skip(3), L"", false, 0},
        Case{Fault::ShortWrite(Call::Write).ThenFail(ENOSPC).Skip(3), L"", true, 1},
        // The move to ".old".
        Case{Fault::Error(Call::Rename, EIO), kMove, false, 1},
        Case{Fault::Error(Call::Rename, ENOSPC), kMove, false, 1},
        Case{Fault::Error(Call::Rename, EINTR), L"", false, 0}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = tsl::sys::FaultName(info.param.fault) + "_skip" + std::to_string(info.param.fault.skip);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
