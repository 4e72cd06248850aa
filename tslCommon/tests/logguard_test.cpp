// The log guard: a log file that cannot be written is reported once and its lines dropped,
// logging resumes by itself; and the escaping of peer text for log lines.
#include "platform/eventlog.h"
#include "testing/temp_root.h"
#include "tslCommon/LogGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(EscapeLogText, ControlBytesDeleteAndInvalidUtf8BecomeEscapes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Control bytes, DEL, C1 controls and every byte of malformed UTF-8 become \xHH in upper-case
    // hex. Malformed covers lone continuation bytes, sequences cut short, overlong forms,
    // surrogates, values above U+10FFFF and Latin-1 text. Valid UTF-8 and other ASCII, the
    // backslash included, pass unchanged. A bad sequence escapes all its bytes, but a following
    // valid character stays, as the x after \xE2\x82 does.
    const Case cases[] = {
        {"GETF /ROT/r.xml D", "GETF /ROT/r.xml D"},
        {"", ""},
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
        {std::string("\x00\x01\t\r\n", 5), "\\x00\\x01\\x09\\x0D\\x0A"},
        {"x\x7fy", "x\\x7Fy"},
        {"C:\\path\\file", "C:\\path\\file"}, // a backslash stays as it is
        {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9d\x84\x9e",
         "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9d\x84\x9e"}, // valid UTF-8
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\x80x", "\\x80x"},        // a lone continuation byte
        {"\xe2\x82", "\\xE2\\x82"}, // a sequence cut short
        {"\xe2\x82x", "\\xE2\\x82x"},
        {"\xc0\xaf", "\\xC0\\xAF"},                   // overlong
        {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},          // overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},            // the C1 control CSI
        {"\xc2\xa0", "\xc2\xa0"},     // the first character after the C1 range
        {"\xe9t\xe9", "\\xE9t\\xE9"}, // Latin-1 text
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZEL::EscapeLogText(c.in), c.out) << c.in;
}

// Each test gets a logger writing to a fresh logs folder, with free-space queries off through the
// zero limit. The guard's event source is set for filtering, its standard-error output is off, and
// every report is collected in reports_.
class LogGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = dir_.path() / "logs";
        fs::create_directories(folder_);
        log_.SetPath(folder_.string());
        log_.SetFileName("guard-test.log");
        log_.SetEncoding(1);
        log_.SetLevel(6);
        log_.SetErrorsOnlyLimit(0);
        log_.Guard().SetEventSource("tslGuardTest");
        log_.Guard().SetStderr(false);
        log_.Guard().SetReport([this](const std::string& text) { reports_.push_back(text); });
        // Opening in set-up creates the file, so later failures come only from the folder or the
        // rotation a test breaks.
        log_.Open();
    }

    std::string File() const { return tsltest::ReadFile(folder_ / "guard-test.log"); }

    // Reads the whole event log and keeps the records of this fixture's source.
    std::vector<tsl::EventRecord> Events() const
    {
        std::vector<tsl::EventRecord> mine;
        for (auto& r : tsl::ReadEventLog(tsl::EventLogPath()).records)
            if (r.source == L"tslGuardTest")
                mine.push_back(r);
        return mine;
    }

    // Declared before dir_, so it is built first and destroyed last.
    tsltest::TempRoot root_;
    tsltest::TempDir dir_;
    fs::path folder_;
    ZEL::CGuardedLogger<> log_;
    std::vector<std::string> reports_;
};

TEST_F(LogGuardTest, AMissingFolderIsReportedOnceTheLinesDroppedAndLoggingResumes)
{
    log_.Info("before");
    // Closing first makes the next line open the file again, which fails once the folder is gone.
    log_.CloseFile();
    fs::remove_all(folder_);

    // Twenty rounds of different writes and periodic checks all hit the same failure, and the
    // guard reports it once.
    for (int i = 0; i < 20; ++i) {
        log_.Info("lost %d", i);
        log_.Error(ZEL::CLogContext(2, L'#'), "lost too");
        log_.LogLines(4, "a\nb");
        log_.PeriodicCheck();
    }
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("guard-test.log"), std::string::npos) << reports_[0];
    EXPECT_NE(reports_[0].find("unable to open logfile"), std::string::npos) << reports_[0];
    EXPECT_EQ(log_.Guard().ReportCount(), 1);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    // The one report also reaches the event log as an error naming the file.
    EXPECT_EQ(events[0].type, tsl::EVENTLOG_ERROR_TYPE);
    EXPECT_NE(events[0].text.find(L"guard-test.log"), std::wstring::npos);

    // With the folder back, the next line opens the file again without any reset call; the lost
    // lines are not written later.
    fs::create_directories(folder_);
    log_.Info("after");
    const std::string text = File();
    EXPECT_NE(text.find("after"), std::string::npos) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos) << text;
}

TEST_F(LogGuardTest, TheSameFailureAfterGoodLinesIsNotReportedAgainAnotherOneIs)
{
    // A rotation that fails at every size test: the ".old" name is a folder.
    log_.SetMaxSize(1);
    // With a maximum size of one byte, every size check tries to rotate.
    log_.SetCheckInterval(2);
    // A folder under the .old name makes each of those rotations fail.
    fs::create_directories(folder_ / "guard-test.log.old");
    for (int i = 0; i < 40; ++i)
        log_.Info("line %d", i);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("can't move logfile"), std::string::npos) << reports_[0];
    EXPECT_NE(File().find("line 39"), std::string::npos);

    log_.CloseFile();
    fs::remove_all(folder_);
    // A different failure after the rotation failures is reported again, making two reports.
    log_.Info("lost");
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_NE(reports_[1].find("unable to open logfile"), std::string::npos) << reports_[1];
}

TEST(LogGuard, AnUnconfiguredLoggerNeverThrowsThroughTheGuard)
{
    tsltest::TempRoot root;
    // This logger never gets a path or a file name.
    ZEL::CGuardedLogger<> log;
    std::vector<std::string> reports;
    log.Guard().SetStderr(false);
    log.Guard().SetReport([&](const std::string& text) { reports.push_back(text); });
    log.SetLevel(6);
    // The logging calls return without throwing even though each of them fails.
    EXPECT_NO_THROW(log.Info("x"));
    EXPECT_NO_THROW(log.Debug(ZEL::ResourceId{1}));
    EXPECT_NO_THROW(log.LogBatch({ZEL::CLogger::BatchLine{4, ZEL::SystemLogTime(), L"y"}}));
    EXPECT_THROW(log.Open(), std::exception); // the start-up keeps the logger's contract
    // The failures share one text, so all four calls make one report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("No logfile path/name defined"), std::string::npos) << reports[0];
}

TEST(LogGuard, RunsAnyCallOfTheLoggerAndTellsWhetherItWorked)
{
    tsltest::TempRoot root;
    ZEL::CLogger log;
    // The guard wraps any callable and returns true if it returns, false if it throws anything,
    // whether a standard exception or not.
    ZEL::CLogGuard guard(log);
    guard.SetStderr(false);
    EXPECT_TRUE(guard([] {}));
    EXPECT_FALSE(guard([] { throw std::runtime_error("disk gone"); }));
    EXPECT_FALSE(guard([] { throw 7; }));
    // Each failing call is counted, two here.
    EXPECT_EQ(guard.ReportCount(), 2);
}

} // namespace
