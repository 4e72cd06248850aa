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

namespace {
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
std::int64_t Utc(const char* text)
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

TEST_F(LoggerTest, LineLayoutFileNameAndByteOrderMark)
{
    CLogger log;
    Configure(log);
    log.Error("disk %s is %d%% full", "sda", 93);
    log.Warning(L"wide %s", L"text");
    log.Info("info");
    log.Debug("debug");
    EXPECT_EQ(ZEL::CLogger::PublishedFileName(), File("t-2024-03-01.log").string());
    EXPECT_EQ(log.GetFileName(), File("t-2024-03-01.log").wstring());
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre("#2024-03-01 10:15:30 +0000 disk sda is 93% full", "=2024-03-01 10:15:30 +0000 wide text",
                            " 2024-03-01 10:15:30 +0000 info", " 2024-03-01 10:15:30 +0000 debug"));
}

TEST_F(LoggerTest, TimeSuffixPerZoneAndVariant)
{
    struct Case {
        LoggerVariant variant;
        const char* zone;
        bool utc;
        bool ms;
        const char* expected; // the line for "msg" at 2024-03-01 10:15:30.042 UTC
    };
    const Case cases[] = {
        {LoggerVariant::Master, "IST-5:30", false, false, "#2024-03-01 15:45:30 +0530 msg"},
        {LoggerVariant::Master, "EST5", false, false, "#2024-03-01 05:15:30 -0500 msg"},
        {LoggerVariant::Master, "NST3:30", false, true, "#2024-03-01 06:45:30.042 -0330 msg"},
        {LoggerVariant::Master, "CET-1", false, true, "#2024-03-01 11:15:30.042 +0100 msg"},
        {LoggerVariant::Master, "IST-5:30", true, false, "#2024-03-01 10:15:30 UTC msg"},
        {LoggerVariant::Master, "IST-5:30", true, true, "#2024-03-01 10:15:30.042 UTC msg"},
        {LoggerVariant::Console, "CET-1", false, false, "#2024-03-01 11:15:30 +0100  msg"},
        {LoggerVariant::Console, "CET-1", true, true, "#2024-03-01 10:15:30.042 UTC  msg"},
        {LoggerVariant::SapLink, "CET-1", false, false, "#2024-03-01 11:15:30+0100 msg"},
        {LoggerVariant::SapLink, "IST-5:30", false, true, "#2024-03-01 15:45:30,042+0530 msg"},
        {LoggerVariant::SapLink, "CET-1", true, false, "#2024-03-01 10:15:30Z msg"},
        {LoggerVariant::SapLink, "CET-1", true, true, "#2024-03-01 10:15:30,042Z msg"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        SetZone(c.zone);
        now_ = {Utc("2024-03-01 10:15:30"), 42};
        CLogger log(c.variant);
        Configure(log, ("z" + std::to_string(n++) + "-%Y.log").c_str());
        log.SetUtc(c.utc);
        log.SetMilliseconds(c.ms);
        log.Error("msg");
        EXPECT_THAT(Lines(fs::path(log.GetFileName())), ElementsAre(c.expected));
    }
}

TEST_F(LoggerTest, DaylightSavingOffset)
{
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    SetNow("2024-07-01 10:00:00");
    CLogger log;
    Configure(log);
    log.Error("summer");
    EXPECT_THAT(Lines(File("t-2024-07-01.log")), ElementsAre("#2024-07-01 12:00:00 +0200 summer"));
}

TEST_F(LoggerTest, HashChainIsDeterministicAndLinksEachLineToTheOneBefore)
{
    auto write = [&](const std::string& name, const char* second) {
        CLogger log;
        Configure(log, name.c_str());
        log.SetHashChain(true);
        log.Error("first");
        log.Error(second);
        log.Error("third");
        return Lines(File(name));
    };
    const auto a = write("a.log", "second");
    const auto b = write("b.log", "second");
    const auto c = write("c.log", "changed");
    EXPECT_EQ(a, b);
    const std::regex form(R"(#2024-03-01 10:15:30 \+0000 <([0-9A-F]{16})> \w+)");
    std::smatch m;
    for (const auto& line : a)
        EXPECT_TRUE(std::regex_match(line, m, form)) << line;
    // The first two hashes depend only on lines that are equal; the third sees the change.
    EXPECT_EQ(a[0], c[0]);
    EXPECT_EQ(a[1].substr(0, 46), c[1].substr(0, 46));
    EXPECT_NE(a[2].substr(0, 46), c[2].substr(0, 46));
    EXPECT_NE(a[0].substr(27, 18), a[1].substr(27, 18));
}

// The chain as documented: each line's hash covers the line written before it.
std::string ExpectedHash(const std::string& previous)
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

TEST_F(LoggerTest, HashChainVerifiesAcrossHeaderCommandAndOwnEventLines)
{
    CLogger log;
    Configure(log);
    log.SetHashChain(true);
    log.AddHeader("Head one");
    log.AddHeader("Head two");
    log.SetChangeCommand(RecordingScript().string());
    disk_.freeBytes = 10;
    log.Log(0, "plain \u00e4");
    log.Error("error");
    const auto lines = Lines(File("t-2024-03-01.log"));
    ASSERT_EQ(lines.size(), 7u); // 2 header, command, free space, empty, plain, error
    std::string previous = "TSL1";
    for (const auto& line : lines) {
        if (!line.empty()) {
            const size_t open = line.find(" <");
            ASSERT_NE(open, std::string::npos) << line;
            EXPECT_EQ(line.substr(open + 2, 16), ExpectedHash(previous)) << line;
        }
        previous = line;
    }
}

TEST_F(LoggerTest, ConsoleHashFormAndPerRunStart)
{
    auto first = [&](const std::string& name) {
        CLogger log(LoggerVariant::Console);
        Configure(log, name.c_str());
        log.SetHashChain(true);
        log.Error("x");
        return Lines(File(name)).at(0);
    };
    const std::string a = first("a.log");
    // The second run starts once the clock its chain start is read from has moved on.
    const LogTime afterA = ZEL::SystemLogTime();
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        const LogTime now = ZEL::SystemLogTime();
        return std::pair(now.seconds, now.milliseconds) > std::pair(afterA.seconds, afterA.milliseconds);
    }));
    const std::string b = first("b.log");
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(#2024-03-01 10:15:30 \+0000< [0-9A-F]{16}>  x)"))) << a;
    EXPECT_NE(a, b);
}

TEST_F(LoggerTest, LevelMasks)
{
    CLogger log;
    EXPECT_FALSE(log.IsLevelEnabled(0)) << "nothing passes before a level is set";
    struct Step {
        const char* what;
        std::function<void(CLogger&)> apply;
        std::int32_t mask;
        std::int32_t level;
    };
    const Step steps[] = {
        {"SetLevel(3)", [](CLogger& l) { l.SetLevel(3); }, 0x0F, 3},
        {"EnableLevels(mask of 5)", [](CLogger& l) { l.EnableLevels(CLogger::kDebugMask); }, 0x2F, 3},
        {"DisableLevels(1)", [](CLogger& l) { l.DisableLevels(1); }, 0x2D, 3},
        {"DisableLevels(mask of 2 and 3)", [](CLogger& l) { l.DisableLevels(static_cast<std::int32_t>(0x8000000Cu)); },
         0x21, 3},
        {"DisableLevels(30) does nothing", [](CLogger& l) { l.DisableLevels(30); }, 0x21, 3},
        {"EnableLevels(40)", [](CLogger& l) { l.EnableLevels(40); }, 0x7FFFFFFF, 30},
        {"DisableLevel(30)", [](CLogger& l) { l.DisableLevel(30); }, 0x3FFFFFFF, 30},
        {"EnableLevels(4)", [](CLogger& l) { l.EnableLevels(4); }, 0x1F, 4},
        {"SetLevel(0)", [](CLogger& l) { l.SetLevel(0); }, 0x01, 0},
    };
    for (const Step& s : steps) {
        s.apply(log);
        EXPECT_EQ(log.GetLevelMask(), s.mask) << s.what;
        EXPECT_EQ(log.GetLevel(), s.level) << s.what;
    }
    log.SetLevel(3);
    EXPECT_TRUE(log.IsLevelEnabled(3));
    EXPECT_FALSE(log.IsLevelEnabled(4));
    EXPECT_TRUE(log.IsLevelEnabled(CLogger::kWarningMask));
    EXPECT_FALSE(log.IsLevelEnabled(CLogger::kInfoMask));
    EXPECT_TRUE(log.IsLevelEnabled(static_cast<std::int32_t>(0x80000030u | 0x8u)));
}

TEST_F(LoggerTest, DisabledLevelWritesNothing)
{
    CLogger log;
    Configure(log);
    log.SetLevel(2);
    log.Info("dropped");
    log.Debug("dropped");
    EXPECT_FALSE(fs::exists(File("t-2024-03-01.log"))) << "no line, so not even a file check";
    log.Error("kept");
    EXPECT_THAT(Lines(File("t-2024-03-01.log")), ElementsAre("#2024-03-01 10:15:30 +0000 kept"));
}

TEST_F(LoggerTest, LevelZeroAndLogLinesPerVariant)
{
    struct Case {
        LoggerVariant variant;
        std::vector<std::string> expected;
    };
    const std::string p = "2024-03-01 10:15:30 +0000 ";
    const Case cases[] = {
        {LoggerVariant::Master,
         {"", " " + p + "plain", " " + p + "a", " " + p + "b", " " + p + "c", " " + p + "one two"}},
        {LoggerVariant::Console, {" " + p + " plain", " " + p + " abc", " " + p + " one two"}},
        {LoggerVariant::SapLink,
         {"", " 2024-03-01 10:15:30+0000 plain", " 2024-03-01 10:15:30+0000 a", " 2024-03-01 10:15:30+0000 b",
          " 2024-03-01 10:15:30+0000 c", " 2024-03-01 10:15:30+0000 one two"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        CLogger log(c.variant);
        const std::string name = "v" + std::to_string(n++) + ".log";
        Configure(log, name.c_str());
        log.Log(0, "plain");
        log.LogLines(4, "a\n\nb\r\nc\n");
        log.Log(4, "one\n two");
        EXPECT_EQ(Lines(File(name)), c.expected) << static_cast<int>(c.variant);
    }
}

TEST_F(LoggerTest, LogLinesAtLevelZeroWritesOneEmptyLineFirst)
{
    CLogger log;
    Configure(log);
    log.LogLines(0, "x\ny");
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre("", " 2024-03-01 10:15:30 +0000 x", " 2024-03-01 10:15:30 +0000 y"));
}

TEST_F(LoggerTest, SapLinkTakesNoMaskInLog)
{
    CLogger sap(LoggerVariant::SapLink);
    Configure(sap);
    sap.Log(CLogger::kErrorMask, "masked");
    sap.Log(2, "level");
    CLogger master;
    Configure(master, "m.log");
    master.Log(CLogger::kErrorMask, "masked");
    EXPECT_THAT(Lines(File("t-2024-03-01.log")), ElementsAre("#2024-03-01 10:15:30+0000 level"));
    EXPECT_THAT(Lines(File("m.log")), ElementsAre("#2024-03-01 10:15:30 +0000 masked"));
}

TEST_F(LoggerTest, ContextsMarksAndSubclassPrefix)
{
    struct Tag {
        int connection;
    };
    class TaggedLogger : public CLogger {
    protected:
        void AppendLinePrefix(std::wstring& line, const CLogContext& context) override
        {
            line += context.mark + TimeStamp() + GetTimeSuffix(context);
            if (const auto* tag = static_cast<const Tag*>(context.tag))
                line += tsl::Format(L" %04X ", tag->connection);
            else
                line += L"      ";
        }
    };
    TaggedLogger log;
    Configure(log);
    log.SetLevelMarks(" ;#-");
    const Tag tag{0x2A};
    CLogContext ctx;
    ctx.tag = &tag;
    log.Info(ctx, "with tag");
    log.Error("without");
    CLogContext marked;
    marked.mark = L"**";
    log.Log(marked, 3, L"marked %d", 7);
    log.AddHeader("header\r\nline");
    EXPECT_EQ(log.GetHeader(), L"headerline");
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre(" 2024-03-01 10:15:30 +0000 002A with tag", "#2024-03-01 10:15:30 +0000      without",
                            "**2024-03-01 10:15:30 +0000      marked 7"));
}

// Hands the arguments after `count` on as an argument list already started.
void WithList(const std::function<void(va_list)>& use, int count, ...)
{
    va_list args;
    va_start(args, count);
    use(args);
    va_end(args);
}

// Every entry that takes an argument list writes what its form with the arguments writes.
TEST_F(LoggerTest, ArgumentListFormsWriteWhatTheirArgumentFormsWrite)
{
    CLogContext marked;
    marked.mark = L"**";
    // Each case's list holds the arguments of its other form, in the same order.
    struct Case {
        std::function<void(CLogger&)> list, args;
    } cases[] = {
        {[](CLogger& l) { WithList([&](va_list a) { l.ErrorV("e %d %s", a); }, 2, 7, "x"); },
         [](CLogger& l) { l.Error("e %d %s", 7, "x"); }},
        {[](CLogger& l) { WithList([&](va_list a) { l.WarningV(L"w %S %I64d", a); }, 2, "n", 1LL << 40); },
         [](CLogger& l) { l.Warning(L"w %S %I64d", "n", 1LL << 40); }},
        {[](CLogger& l) { WithList([&](va_list a) { l.InfoV("i %5.1f|%-3c|", a); }, 2, 2.5, 'q'); },
         [](CLogger& l) { l.Info("i %5.1f|%-3c|", 2.5, 'q'); }},
        {[](CLogger& l) { WithList([&](va_list a) { l.DebugV("d %u", a); }, 1, 3u); },
         [](CLogger& l) { l.Debug("d %u", 3u); }},
        {[&](CLogger& l) { WithList([&](va_list a) { l.ErrorV(marked, L"ctx %ls", a); }, 1, L"w"); },
         [&](CLogger& l) { l.Error(marked, L"ctx %ls", L"w"); }},
        {[](CLogger& l) { WithList([&](va_list a) { l.LogV(0, "zero %d", a); }, 1, 1); },
         [](CLogger& l) { l.Log(0, "zero %d", 1); }},
        {[](CLogger& l) { WithList([&](va_list a) { l.LogV(CLogger::kWarningMask, L"mask %s", a); }, 1, L"m"); },
         [](CLogger& l) { l.Log(CLogger::kWarningMask, L"mask %s", L"m"); }},
        {[&](CLogger& l) { WithList([&](va_list a) { l.LogV(marked, 4, "c %s", a); }, 1, "x"); },
         [&](CLogger& l) { l.Log(marked, 4, "c %s", "x"); }},
        {[](CLogger& l) { WithList([&](va_list a) { l.LogLinesV(3, "a %s\n\nb %d", a); }, 2, "1", 2); },
         [](CLogger& l) { l.LogLines(3, "a %s\n\nb %d", "1", 2); }},
        {[&](CLogger& l) { WithList([&](va_list a) { l.LogLinesV(marked, 0, L"x\ny %hs", a); }, 1, "z"); },
         [&](CLogger& l) { l.LogLines(marked, 0, L"x\ny %hs", "z"); }},
        {[](CLogger& l) {
             l.SetLevel(4);
             WithList([&](va_list a) { l.DebugV("disabled %d", a); }, 1, 1);
         },
         [](CLogger& l) {
             l.SetLevel(4);
             l.Debug("disabled %d", 1);
         }},
    };
    CLogger viaList, viaArgs;
    Configure(viaList, "list.log");
    Configure(viaArgs, "args.log");
    for (const auto& c : cases) {
        c.list(viaList);
        c.args(viaArgs);
    }
    const auto lines = Lines(File("list.log"));
    EXPECT_EQ(lines, Lines(File("args.log")));
    EXPECT_THAT(lines, ::testing::Contains("#2024-03-01 10:15:30 +0000 e 7 x"));
    EXPECT_THAT(lines, ::testing::Contains("=2024-03-01 10:15:30 +0000 w n 1099511627776"));
    EXPECT_EQ(lines.size(), 14u); // two empty lines of level 0, LogLines' four, no disabled one
}

TEST_F(LoggerTest, DebugFromStringTable)
{
    CLogger log;
    Configure(log);
    log.SetStringLookup([](unsigned id) { return id == 101 ? std::wstring(L"entry %s #%d") : std::wstring(); });
    log.Debug(ZEL::ResourceId{101}, L"x", 3);
    CLogContext ctx(5, L'+');
    log.Debug(ctx, ZEL::ResourceId{101}, "y", 4);
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre(" 2024-03-01 10:15:30 +0000 entry x #3", "+2024-03-01 10:15:30 +0000 entry y #4"));
}

TEST_F(LoggerTest, MissingFolderOrPatternFails)
{
    struct Case {
        const char* folder;
        const char* pattern;
    };
    for (const Case& c : {Case{nullptr, nullptr}, Case{"ab", "t.log"}, Case{"/tmp", "ab"}}) {
        CLogger log;
        log.SetClock([this] { return now_; });
        if (c.folder)
            log.SetPath(c.folder), log.SetFileName(c.pattern);
        log.SetLevel(5);
        try {
            log.Info("x");
            ADD_FAILURE() << "no error";
        } catch (const ZEL::ZELException& e) {
            EXPECT_EQ(e.Text(), L"No logfile path/name defined");
            EXPECT_EQ(e.Code(), 0);
        }
        EXPECT_THROW(log.Open(), ZEL::ZELException);
    }
}

TEST_F(LoggerTest, UnwritableFolderGivesTheOpenErrorText)
{
    tsltest::WriteFile(File("plain-file"), "x");
    struct Case {
        std::int32_t encoding;
        const char* mode;
    };
    for (const Case& c : {Case{1, "a+t,ccs=UTF-8"}, Case{2, "a+t,ccs=UTF-16LE"}, Case{0, "a+t,ccs=UNICODE"}}) {
        CLogger log;
        Configure(log);
        log.SetPath(File("plain-file").string());
        log.SetEncoding(c.encoding);
        const std::wstring path = File("plain-file/t-2024-03-01.log").wstring();
        try {
            log.Open();
            ADD_FAILURE() << "no error";
        } catch (const ZEL::ZELException& e) {
            EXPECT_EQ(e.Text(), L"unable to open logfile '" + path + L"' with mode '" + tsl::NarrowToWide(c.mode) +
                                    L"', errno=20");
        }
    }
}

TEST_F(LoggerTest, OpenWritesHeaderAndCreateOrOpenByExistingSize)
{
    struct Case {
        const char* existing; // nullptr: no file
        const char* word;
        bool header;
    };
    const Case cases[] = {
        {nullptr, "CREATE", true},
        {"abc", "CREATE", true},
        {"abcd", "OPEN", false},
    };
    const fs::path script = RecordingScript();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        fs::remove(Record());
        const std::string name = "o" + std::to_string(n++) + ".log";
        if (c.existing)
            tsltest::WriteFile(File(name), c.existing);
        CLogger log;
        Configure(log, name.c_str());
        log.AddHeader("Header %d", 1);
        log.AddHeader(L"Header %d", 2);
        log.SetChangeCommand(script.string());
        log.Info("line"); // Open would force the header; a first line writes it only for a new file
        EXPECT_THAT(Recorded(), ElementsAre(File(name).string(), c.word, "--"));
        std::string text = tsltest::ReadFile(File(name));
        const std::string cmdLine = " 2024-03-01 10:15:30 +0000 Log changed command '" + script.string() + " \"" +
                                    File(name).string() + "\" " + c.word + "'\n";
        if (c.header) {
            const std::string start = c.existing ? std::string(c.existing) : std::string("\xEF\xBB\xBF");
            EXPECT_EQ(text, start + "!2024-03-01 10:15:30 +0000 Header 1\n!2024-03-01 10:15:30 +0000 Header 2\n" +
                                cmdLine + " 2024-03-01 10:15:30 +0000 line\n");
        } else {
            EXPECT_EQ(text, std::string(c.existing) + cmdLine + " 2024-03-01 10:15:30 +0000 line\n");
        }
    }
}

TEST_F(LoggerTest, RotatesOneByteAboveTheMaximumWithCloseSize)
{
    const fs::path script = RecordingScript();
    CLogger log;
    Configure(log, "r.log");
    log.AddHeader("Head");
    log.SetCheckInterval(1);
    log.Open();
    log.Info("first");
    fs::remove(Record());
    const auto size = static_cast<std::int64_t>(fs::file_size(File("r.log")));
    log.SetMaxSize(size);
    log.SetChangeCommand(script.string() + " -q");
    log.Info("equal size stays"); // the test sees exactly the maximum
    EXPECT_FALSE(fs::exists(File("r.log.old")));
    tsltest::WriteFile(File("r.log.old"), "an older one, replaced");
    log.Info("rotated before this line");

    const std::string old = File("r.log.old").string();
    EXPECT_THAT(Recorded(), ElementsAre("-q", old, "CLOSE", "SIZE", "--"));
    EXPECT_THAT(Lines(File("r.log.old")),
                ElementsAre("!2024-03-01 10:15:30 +0000 Head", " 2024-03-01 10:15:30 +0000 first",
                            " 2024-03-01 10:15:30 +0000 equal size stays",
                            " 2024-03-01 10:15:30 +0000 Log closed on size check"));
    EXPECT_THAT(Lines(File("r.log")), ElementsAre("!2024-03-01 10:15:30 +0000 Head",
                                                  " 2024-03-01 10:15:30 +0000 Log changed command '" + script.string() +
                                                      " -q \"" + old + "\" CLOSE SIZE'",
                                                  " 2024-03-01 10:15:30 +0000 rotated before this line"));
}

TEST_F(LoggerTest, SizeIsTestedOncePerInterval)
{
    CLogger log;
    Configure(log, "r.log");
    log.SetMaxSize(10);
    log.SetCheckInterval(3);
    log.Info("one"); // the first line counts 1
    log.Info("two");
    EXPECT_FALSE(fs::exists(File("r.log.old")));
    log.Info("three"); // third line: tested, too large
    EXPECT_TRUE(fs::exists(File("r.log.old")));
    EXPECT_THAT(Lines(File("r.log")), ElementsAre(" 2024-03-01 10:15:30 +0000 three"));
}

// A maximum of 0 or less means no size test: a negative one (from a size computed too narrow)
// must not rotate at every test.
TEST_F(LoggerTest, NoSizeTestAtZeroOrBelow)
{
    for (const std::int64_t max : {std::int64_t(0), std::int64_t(-1), std::int64_t(-2147482624), INT64_MIN}) {
        SCOPED_TRACE(max);
        CLogger log;
        Configure(log, "n.log");
        log.SetMaxSize(max);
        log.SetCheckInterval(1);
        for (int i = 0; i < 3; ++i)
            log.Info("line %d", i);
        EXPECT_FALSE(fs::exists(File("n.log.old")));
        EXPECT_EQ(Lines(File("n.log")).size(), 3u);
        log.CloseFile();
        fs::remove(File("n.log"));
    }
}

// The header is read as a copy taken under the lock while another thread adds to it.
TEST_F(LoggerTest, HeaderCopyWhileAnotherThreadAddsToIt)
{
    CLogger log;
    constexpr int kPieces = 2000;
    std::thread adder([&log] {
        for (int i = 0; i < kPieces; ++i)
            log.AddHeader("piece %d", i);
    });
    std::size_t seen = 0;
    while (seen < kPieces) {
        const std::wstring header = log.GetHeader();
        // Whole pieces only, in order.
        std::size_t count = 0;
        for (std::size_t start = 0; start < header.size(); ++count) {
            std::size_t end = header.find(L'\n', start);
            if (end == std::wstring::npos)
                end = header.size();
            ASSERT_EQ(header.substr(start, end - start), L"piece " + std::to_wstring(count));
            start = end + 1;
        }
        ASSERT_GE(count, seen);
        seen = count;
    }
    adder.join();
}

TEST_F(LoggerTest, FailedMoveIsThrownAndTheNextLineReopens)
{
    CLogger log;
    Configure(log, "r.log");
    log.SetMaxSize(1);
    log.SetCheckInterval(1);
    log.Info("one");
    fs::create_directories(File("r.log.old") / "blocker");
    try {
        log.Info("two");
        ADD_FAILURE() << "no error";
    } catch (const ZEL::ZELException& e) {
        EXPECT_EQ(e.Text(), L"can't move logfile '" + File("r.log").wstring() + L" ==> " + File("r.log.old").wstring() +
                                L"', error = 5");
    }
    fs::remove_all(File("r.log.old"));
    log.Info("three"); // reopened, tested again at the next line
    EXPECT_THAT(Lines(File("r.log")),
                ElementsAre(" 2024-03-01 10:15:30 +0000 one", " 2024-03-01 10:15:30 +0000 Log closed on size check",
                            " 2024-03-01 10:15:30 +0000 three"));
    log.Info("four");
    EXPECT_TRUE(fs::exists(File("r.log.old")));
    EXPECT_THAT(Lines(File("r.log")), ElementsAre(" 2024-03-01 10:15:30 +0000 four"));
}

TEST_F(LoggerTest, HourChangeReopensTheSameNameWithoutHeaderOrCommand)
{
    // With the free-space test on, a new hour is also a new second that asks the volume; with
    // it off, the hour alone must switch the file.
    for (const bool freeSpaceTest : {true, false}) {
        SCOPED_TRACE(freeSpaceTest ? "free-space test on" : "free-space test off");
        const std::string name = freeSpaceTest ? "on-%Y-%m-%d.log" : "off-%Y-%m-%d.log";
        const fs::path file = File(freeSpaceTest ? "on-2024-03-01.log" : "off-2024-03-01.log");
        const fs::path moved = File(freeSpaceTest ? "on-moved.log" : "off-moved.log");
        fs::remove(Record());
        const fs::path script = RecordingScript();
        CLogger log;
        Configure(log, name.c_str());
        if (!freeSpaceTest)
            log.SetErrorsOnlyLimit(0);
        log.AddHeader("Head");
        log.SetChangeCommand(script.string());
        SetNow("2024-03-01 10:59:59");
        log.Open();
        log.Info("before");
        EXPECT_THAT(Recorded(), ElementsAre(file.string(), "CREATE", "--"));
        SetNow("2024-03-01 11:00:00");
        log.Info("after");
        EXPECT_THAT(Recorded(), ElementsAre(file.string(), "CREATE", "--")) << "no second command";
        const auto lines = Lines(file);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3], " 2024-03-01 11:00:00 +0000 after");

        // Reopened by name: a file moved away keeps only what came before the next hour.
        fs::rename(file, moved);
        log.Info("same hour");
        SetNow("2024-03-01 12:00:00");
        log.Info("next hour");
        EXPECT_EQ(Lines(moved).back(), " 2024-03-01 11:00:00 +0000 same hour");
        EXPECT_THAT(Lines(file), ElementsAre("!2024-03-01 12:00:00 +0000 Head", " 2024-03-01 12:00:00 +0000 next hour"))
            << "a new file gets the header, but the name did not change: no command";
        EXPECT_EQ(Recorded().size(), 3u);
    }
}

TEST_F(LoggerTest, MidnightSwitchesFileAndRunsCloseWithThePreviousName)
{
    const fs::path script = RecordingScript();
    CLogger log;
    Configure(log);
    log.AddHeader("Head");
    log.SetChangeCommand("\"" + script.string() + "\"");
    SetNow("2024-03-01 23:59:59");
    log.Info("old day");
    SetNow("2024-03-02 00:00:01");
    log.Info("new day");
    EXPECT_THAT(Recorded(), ElementsAre(File("t-2024-03-01.log").string(), "CREATE", "--",
                                        File("t-2024-03-01.log").string(), "CLOSE", "--"));
    EXPECT_THAT(Lines(File("t-2024-03-02.log")),
                ElementsAre("!2024-03-02 00:00:01 +0000 Head",
                            " 2024-03-02 00:00:01 +0000 Log changed command '" + script.string() + " \"" +
                                File("t-2024-03-01.log").string() + "\" CLOSE'",
                            " 2024-03-02 00:00:01 +0000 new day"));
}

TEST_F(LoggerTest, PeriodicCheckWorksOnlyAfterAMinuteWithoutLines)
{
    CLogger log;
    Configure(log);
    SetNow("2024-03-01 23:59:30");
    log.Info("x");
    SetNow("2024-03-02 00:00:20");
    log.PeriodicCheck();
    EXPECT_EQ(log.GetFileName(), File("t-2024-03-01.log").wstring()) << "50 s since the last line";
    SetNow("2024-03-02 00:00:31");
    log.PeriodicCheck();
    EXPECT_EQ(log.GetFileName(), File("t-2024-03-02.log").wstring());
}

TEST_F(LoggerTest, ChangeCommandResultsPerVariant)
{
    struct Case {
        LoggerVariant variant;
        std::string command;
        const char* expected; // the command's log line after the time stamp
    };
    const fs::path fails = RecordingScript(255, "fails.sh");
    const Case cases[] = {
        {LoggerVariant::Master, fails.string(),
         "#2024-03-01 10:15:30 +0000 Log changed command '%P \"%F\" CREATE' error 255"},
        {LoggerVariant::Console, fails.string(), " 2024-03-01 10:15:30 +0000  Log changed command '%P \"%F\" CREATE'"},
        {LoggerVariant::Master, (dir_.path() / "missing.sh").string(),
         "#2024-03-01 10:15:30 +0000 Log changed command '%P \"%F\" CREATE' error 2"},
        {LoggerVariant::Console, (dir_.path() / "missing.sh").string(),
         "#2024-03-01 10:15:30 +0000  Log changed command '%P \"%F\" CREATE' error 2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "c" + std::to_string(n++) + ".log";
        CLogger log(c.variant);
        Configure(log, name.c_str());
        log.SetChangeCommand(c.command);
        log.Error("after");
        std::string expected = c.expected;
        expected.replace(expected.find("%P"), 2, c.command);
        expected.replace(expected.find("%F"), 2, File(name).string());
        const auto lines = Lines(File(name));
        ASSERT_EQ(lines.size(), 2u) << expected;
        EXPECT_EQ(lines[0], expected);
        EXPECT_THAT(lines[1], HasSubstr("after"));
    }
}

TEST_F(LoggerTest, OwnEventMessagesCanBeTurnedOff)
{
    CLogger log;
    Configure(log);
    log.SetOwnEventMessages(false);
    log.SetChangeCommand(RecordingScript().string());
    disk_.freeBytes = 10;
    log.Info("in flight: passed its level test before the check");
    log.Info("dropped");
    log.Error("kept");
    EXPECT_TRUE(log.IsErrorsOnly());
    EXPECT_EQ(Recorded().size(), 3u) << "the command still runs";
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre(" 2024-03-01 10:15:30 +0000 in flight: passed its level test before the check",
                            "#2024-03-01 10:15:30 +0000 kept"));
}

TEST_F(LoggerTest, HangingChangeCommandTimesOutAndIsLeftRunning)
{
    const fs::path pidFile = dir_.path() / "pid";
    const fs::path script = dir_.path() / "hang.sh";
    tsltest::WriteFile(script, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 30\n");
    fs::permissions(script, fs::perms::owner_all);
    CLogger log;
    Configure(log);
    log.SetChangeCommand(script.string());
    log.SetChangeCommandTimeout(std::chrono::milliseconds(200));
    log.Info("logging goes on");
    const auto lines = Lines(File("t-2024-03-01.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "#2024-03-01 10:15:30 +0000 Log changed command '" + script.string() + " \"" +
                            File("t-2024-03-01.log").string() + "\" CREATE' error 110");
    // The script may not have got as far as its first line within the time-out.
    std::string pidText;
    tsltest::WaitUntil([&] { return (pidText = tsltest::ReadFile(pidFile)).find('\n') != std::string::npos; });
    const pid_t pid = std::atoi(pidText.c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "still running";
    ::kill(pid, SIGKILL);
}

TEST_F(LoggerTest, FreeSpaceForcesErrorsOnlyOnce)
{
    CLogger log;
    Configure(log);
    log.SetErrorsOnlyLimit(1000);
    disk_.freeBytes = 999;
    log.Info("in flight");
    log.Warning("dropped");
    log.Error("kept");
    log.SetLevel(5);
    log.EnableLevels(CLogger::kDebugMask);
    disk_.freeBytes = std::int64_t(1) << 40; // freed again: the restriction stays
    log.Info("still dropped");
    log.Error("kept too");
    EXPECT_TRUE(log.IsErrorsOnly());
    EXPECT_EQ(log.GetLevelMask(), 4);
    EXPECT_THAT(
        Lines(File("t-2024-03-01.log")),
        ElementsAre(
            "#2024-03-01 10:15:30 +0000 Force log level to errors only because of free space on log volume (999 Byte) "
            "under limit (1000 Byte)",
            " 2024-03-01 10:15:30 +0000 in flight", "#2024-03-01 10:15:30 +0000 kept",
            "#2024-03-01 10:15:30 +0000 kept too"));
}

TEST_F(LoggerTest, FreeSpaceChangesNothingAtLevelTwoOrWhenNotMeasured)
{
    struct Case {
        const char* what;
        std::int32_t level;
        bool network;
        int error;
    };
    const Case cases[] = {
        {"level 2", 2, false, 0},
        {"network folder", 5, true, 0},
        {"query failed", 5, false, EIO},
        {"folder missing", 5, false, ENOENT},
    };
    int n = 0;
    for (const Case& c : cases) {
        disk_.freeBytes = 1;
        disk_.network = c.network;
        disk_.error = c.error;
        const std::string name = "f" + std::to_string(n++) + ".log";
        CLogger log;
        Configure(log, name.c_str());
        log.SetLevel(c.level);
        log.Error("error");
        log.Info("info");
        EXPECT_FALSE(log.IsErrorsOnly()) << c.what;
        EXPECT_EQ(log.GetLevel(), c.level) << c.what;
        std::vector<std::string> expected{"#2024-03-01 10:15:30 +0000 error"};
        if (c.level > 2)
            expected.push_back(" 2024-03-01 10:15:30 +0000 info");
        EXPECT_EQ(Lines(File(name)), expected) << c.what;
    }
}

TEST_F(LoggerTest, StopKeepsOnlyForcedLines)
{
    const fs::path script = RecordingScript();
    CLogger log;
    Configure(log);
    log.AddHeader("Head");
    log.SetChangeCommand(script.string());
    log.SetStopLimit(500);
    log.Open();
    disk_.freeBytes = 400;
    SetNow("2024-03-01 10:15:31");
    log.Error("dropped");
    EXPECT_TRUE(log.IsStopped());
    EXPECT_TRUE(log.IsErrorsOnly());
    EXPECT_EQ(log.GetLevelMask(), 1);
    log.Error("dropped");
    SetNow("2024-03-02 00:00:00");
    log.Log(0, "dropped, but the file check runs");
    EXPECT_THAT(
        Lines(File("t-2024-03-01.log")),
        ElementsAre(
            "!2024-03-01 10:15:30 +0000 Head", ::testing::StartsWith(" 2024-03-01 10:15:30 +0000 Log changed command"),
            "#2024-03-01 10:15:31 +0000 Stop logging because of free space on log volume (400 Byte) under limit (500 Byte)"));
    EXPECT_THAT(Lines(File("t-2024-03-02.log")),
                ElementsAre("!2024-03-02 00:00:00 +0000 Head",
                            ::testing::StartsWith(" 2024-03-02 00:00:00 +0000 Log changed command")));
}

TEST_F(LoggerTest, NoFreeSpaceTestWhenTheLimitIsZero)
{
    CLogger log;
    Configure(log);
    log.SetErrorsOnlyLimit(0);
    disk_.freeBytes = 0;
    log.Info("x");
    EXPECT_EQ(disk_.calls, 0);
    EXPECT_FALSE(log.IsErrorsOnly());
}

TEST_F(LoggerTest, FreeSpaceIsAskedOncePerSecondAndAtEveryOpen)
{
    CLogger log;
    Configure(log);
    log.Open();
    log.Info("a");
    log.Info("b");
    EXPECT_EQ(disk_.calls, 1);
    disk_.freeBytes = 10; // seen only from the next second on
    log.Info("c");
    EXPECT_FALSE(log.IsErrorsOnly());
    SetNow("2024-03-01 10:15:31");
    log.Info("d");
    EXPECT_EQ(disk_.calls, 2);
    EXPECT_TRUE(log.IsErrorsOnly());
    log.Open();
    EXPECT_EQ(disk_.calls, 3);
}

TEST_F(LoggerTest, SapLinkDefaultErrorsOnlyLimitIsOneGiB)
{
    for (auto [variant, below] : {std::pair{LoggerVariant::SapLink, true}, std::pair{LoggerVariant::Master, false}}) {
        disk_.freeBytes = 1000 * 1024 * 1024; // between 512 MiB and 1 GiB
        CLogger log(variant);
        Configure(log, variant == LoggerVariant::SapLink ? "s.log" : "m.log");
        log.Info("x");
        EXPECT_EQ(log.IsErrorsOnly(), below);
    }
}

TEST_F(LoggerTest, Utf16LittleEndianWithByteOrderMark)
{
    CLogger log;
    Configure(log);
    log.SetEncoding(2);
    log.Info(L"Gr\u00FC\u00DFe \u20AC \U0001D11E");
    log.Info("zwei");
    const std::string bytes = tsltest::ReadFile(File("t-2024-03-01.log"));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const auto text = tsl::Decode(bytes.substr(2), tsl::CodePage::Utf16LE);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              L" 2024-03-01 10:15:30 +0000 Gr\u00FC\u00DFe \u20AC \U0001D11E\n 2024-03-01 10:15:30 +0000 zwei\n");
}

TEST_F(LoggerTest, NarrowTextThatIsNotUtf8IsKept)
{
    CLogger log;
    Configure(log);
    log.Info("Stra\xDF"
             "e");
    EXPECT_THAT(Lines(File("t-2024-03-01.log")), ElementsAre(" 2024-03-01 10:15:30 +0000 Stra\xC3\x9F"
                                                             "e"));
}

// A narrow message goes to a UTF-8 file without the detour through wide text when it can; the
// file, the echo and the hash chain must be the same as for the message given as wide text.
TEST_F(LoggerTest, NarrowMessagesWriteWhatTheirWideFormsWrite)
{
    struct Case {
        const char* name;
        std::string message;
        std::string inFile; // the message as the line holds it
    };
    const Case cases[] = {
        {"ascii", "GETF /ROT/items/a.xml size 12", "GETF /ROT/items/a.xml size 12"},
        {"utf-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {"beyond the first plane", "clef \xF0\x9D\x84\x9E", "clef \xF0\x9D\x84\x9E"},
        {"latin-1 byte",
         "Stra\xDF"
         "e",
         "Stra\xC3\x9F"
         "e"},
        {"cut utf-8 sequence", "end \xE2\x82", "end \xC3\xA2\xC2\x82"},
        {"line ends inside", "one\r\ntwo\nthree", "onetwothree"},
        {"tab and bell", "a\tb\x07", "a\tb\x07"},
        // Longer than eight bytes: tested in words and a rest.
        {"long, line end in a word", "0123456789ABCDEF\nrest of the line\r", "0123456789ABCDEFrest of the line"},
        {"long, latin-1 in a word",
         "0123456789\xE4"
         "BCDEF tail",
         "0123456789\xC3\xA4"
         "BCDEF tail"},
        {"long, CR in the first sixteen", "0123\r456789ABCDEFGHIJKLMNOP", "0123456789ABCDEFGHIJKLMNOP"},
        {"long, utf-8", "0123456789 \xC3\xA4\xC3\xB6\xC3\xBC tail", "0123456789 \xC3\xA4\xC3\xB6\xC3\xBC tail"},
        {"empty", "", ""},
    };
    struct Marks {
        const char* marks;
        const char* error; // the mark of an error line
    };
    // The second set puts a character beyond ASCII into the prefix, the third a CR (which the
    // line loses).
    const Marks markSets[] = {{" !#=", "#"}, {" !\xC3\xA4=", "\xC3\xA4"}, {" !\r=", ""}};
    int n = 0;
    for (const Marks& m : markSets) {
        const std::string narrowName = "n" + std::to_string(n) + ".log";
        const std::string wideName = "w" + std::to_string(n++) + ".log";
        CLogger narrow;
        CLogger wide;
        std::string echoNarrow;
        std::string echoWide;
        for (auto [log, name] : {std::pair{&narrow, narrowName}, std::pair{&wide, wideName}}) {
            Configure(*log, name.c_str());
            log->SetLevelMarks(m.marks);
            log->SetHashChain(true);
            log->SetMilliseconds(true);
            log->SetEcho(true);
        }
        std::vector<std::string> expected;
        for (const Case& c : cases) {
            // Each message between lines of wide text, so the chain passes both ways.
            ::testing::internal::CaptureStderr();
            narrow.Error("%s", c.message);
            narrow.Error(L"after");
            echoNarrow += ::testing::internal::GetCapturedStderr();
            ::testing::internal::CaptureStderr();
            wide.Error(L"%s", tsl::NarrowToWide(c.message));
            wide.Error(L"after");
            echoWide += ::testing::internal::GetCapturedStderr();
            expected.push_back(c.inFile);
            expected.push_back("after");
        }
        const auto lines = Lines(File(narrowName));
        EXPECT_EQ(lines, Lines(File(wideName))) << m.marks;
        EXPECT_EQ(echoNarrow, echoWide) << m.marks;
        ASSERT_EQ(lines.size(), expected.size()) << m.marks;
        std::string previous = "TSL1";
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string prefix =
                std::string(m.error) + "2024-03-01 10:15:30.000 +0000 <" + ExpectedHash(previous) + "> ";
            EXPECT_EQ(lines[i], prefix + expected[i]) << m.marks << " / " << cases[i / 2].name;
            previous = lines[i];
        }
    }
}

TEST_F(LoggerTest, EchoToStandardError)
{
    CLogger log;
    Configure(log);
    log.SetEcho(true);
    ::testing::internal::CaptureStderr();
    log.Error(L"\u00E4 echo");
    const std::string echoed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed, "#2024-03-01 10:15:30 +0000 \xC3\xA4 echo\n");
}

TEST_F(LoggerTest, PublishedFileNameFollowsPublishingLoggersOnly)
{
    CLogger main;
    Configure(main, "main.log");
    main.Open();
    CLogger statistics;
    Configure(statistics, "stat.log");
    statistics.SetPublishFileName(false);
    statistics.Open();
    EXPECT_STREQ(CLogger::PublishedFileName(), File("main.log").c_str());
}

TEST_F(LoggerTest, ThreadsNeverInterleaveLines)
{
    CLogger log;
    Configure(log);
    log.SetMaxSize(120 * 1024); // one rotation: everything stays in the two files
    log.SetCheckInterval(50);
    constexpr int kThreads = 6, kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.Info("thread %d line %d %s", t, i, std::string(static_cast<size_t>(20 + (i % 50)), 'x'));
        });
    for (auto& th : threads)
        th.join();

    std::vector<std::string> all;
    for (const char* name : {"t-2024-03-01.log.old", "t-2024-03-01.log"})
        if (fs::exists(File(name)))
            for (auto& l : Lines(File(name)))
                all.push_back(l);
    const std::regex form(R"( 2024-03-01 10:15:30 \+0000 (thread (\d) line (\d+) x+|Log closed on size check))");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (const auto& line : all) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        if (m[2].matched) {
            ++count;
            const int t = std::stoi(m[2]);
            const int i = std::stoi(m[3]);
            EXPECT_EQ(i, next[static_cast<size_t>(t)]);
            next[static_cast<size_t>(t)] = i + 1;
        }
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_TRUE(fs::exists(File("t-2024-03-01.log.old")));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[static_cast<size_t>(t)], kLines) << "last line of thread " << t;
}

// A volume that fills up in the middle of a line: the file limit of a child process stands in
// for it (the kernel takes what fits, then refuses the rest).
TEST_F(LoggerTest, LineThatTheFileCannotTakeWholeIsNotWrittenAtAll)
{
    CLogger log;
    Configure(log);
    log.SetHashChain(true);
    log.Error("before");
    const auto size = static_cast<rlim_t>(fs::file_size(File("t-2024-03-01.log")));
    auto fillUp = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{size + 80, size + 80};
        setrlimit(RLIMIT_FSIZE, &limit);
        log.Error("too long %s", std::string(200, 'x'));
        log.Error("short");
        std::_Exit(0);
    };
    EXPECT_EXIT(fillUp(), ::testing::ExitedWithCode(0), "cannot write to '.*': errno=27 \\(File too large\\)");
    const auto lines = Lines(File("t-2024-03-01.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], ::testing::EndsWith("> short"));
    // The chain goes on from the last line in the file.
    EXPECT_EQ(lines[1].substr(lines[1].find(" <") + 2, 16), ExpectedHash(lines[0]));
}

TEST_F(LoggerTest, SettersAreSafeWhileOtherThreadsLog)
{
    CLogger log;
    Configure(log);
    const std::string script = RecordingScript().string();
    constexpr int kThreads = 4, kLines = 300;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, &running, t] {
            for (int i = 0; i < kLines; ++i)
                log.Error("thread %d line %d", t, i);
            --running;
        });
    for (int round = 0; running > 0; ++round) {
        const bool odd = round % 2 == 1;
        log.SetLevelMarks(odd ? " ;#-" : " !#=");
        log.SetTimePattern(odd ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S");
        log.SetMilliseconds(odd);
        log.SetHashChain(odd);
        log.SetUtc(odd);
        log.SetMaxSize(odd ? 1 << 30 : 0);
        log.SetCheckInterval(odd ? 10 : 1000);
        log.SetErrorsOnlyLimit(odd ? 1024 : 0);
        log.SetOwnEventMessages(odd);
        log.SetChangeCommand(odd ? script : "");
        log.SetFileName(odd ? "t-%Y-%m-%d.log" : "t-2024-%m-%d.log"); // the same file either way
        log.SetLevel(odd ? 5 : 4);
    }
    for (auto& th : threads)
        th.join();
    // Every line whole, in one of the layouts the settings allow. The change command runs at
    // most once, had it been set when the file was made, and its line is there if the own
    // lines were on then.
    const std::regex form(R"(#(2024-03-01 )?10:15:30(\.000)?( \+0000| UTC)( <[0-9A-F]{16}>)? thread \d line \d+)");
    const std::string told =
        "Log changed command '" + script + " \"" + File("t-2024-03-01.log").string() + "\" CREATE'";
    const auto lines = Lines(File("t-2024-03-01.log"));
    std::size_t threadLines = 0, toldLines = 0;
    for (const auto& line : lines) {
        if (std::regex_match(line, form))
            ++threadLines;
        else if (line.size() > told.size() && line.compare(line.size() - told.size(), told.size(), told) == 0)
            ++toldLines;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(threadLines, static_cast<size_t>(kThreads * kLines));
    EXPECT_LE(toldLines, 1u);
    if (toldLines || !Recorded().empty()) {
        EXPECT_THAT(Recorded(), ElementsAre(File("t-2024-03-01.log").string(), "CREATE", "--"));
    }
}

TEST_F(LoggerTest, BatchWritesItsLinesTogetherWithTheirOwnTimes)
{
    CLogger log(LoggerVariant::SapLink);
    Configure(log);
    log.SetHashChain(true);
    log.SetLevel(4);
    log.Error("single");
    const LogTime early{Utc("2024-03-01 10:15:01"), 0};
    const LogTime late{Utc("2024-03-01 10:15:29"), 0};
    log.LogBatch(
        {{4, early, L"first \U0001F600"}, {5, early, L"debug is off"}, {2, late, L"second\r\n"}, {0, late, L"plain"}});
    log.Error("after");
    const auto lines = Lines(File("t-2024-03-01.log"));
    ASSERT_EQ(lines.size(), 6u);
    const std::regex form(R"(.2024-03-01 10:15:(\d\d)\+0000 <[0-9A-F]{16}> (.*))");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"30", "single"}, {"01", "first \xF0\x9F\x98\x80"}, {"29", "second"}, {"29", "plain"}, {"30", "after"}};
    std::vector<std::pair<std::string, std::string>> seen;
    std::string previous = "TSL1";
    for (const auto& line : lines) {
        if (!line.empty()) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, form)) << line;
            seen.emplace_back(m[1], m[2]);
            EXPECT_EQ(line.substr(line.find(" <") + 2, 16), ExpectedHash(previous)) << line;
        }
        previous = line;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(lines[3], ""); // the empty line before a level-0 line
}

} // namespace

namespace {

// Every logger of the process takes a reopen request at its next line.
TEST_F(LoggerTest, ReopenRequestOpensTheFileAgainByName)
{
    CLogger log;
    Configure(log, "h.log");
    log.AddHeader("head");
    log.Open();
    log.Info("one");
    fs::rename(File("h.log"), File("h.log.1"));
    log.Info("two"); // within the same second: still the moved file, nothing is lost
    CLogger::RequestReopen();
    log.Info("three");
    EXPECT_THAT(Lines(File("h.log.1")), ElementsAre("!2024-03-01 10:15:30 +0000 head", " 2024-03-01 10:15:30 +0000 one",
                                                     " 2024-03-01 10:15:30 +0000 two"));
    EXPECT_THAT(Lines(File("h.log")),
                ElementsAre("!2024-03-01 10:15:30 +0000 head", " 2024-03-01 10:15:30 +0000 three"));
}

TEST_F(LoggerTest, ReopenRequestClosesAtThePeriodicCheckAndOpensWithTheNextLine)
{
    CLogger log;
    Configure(log, "p.log");
    log.Info("one");
    fs::rename(File("p.log"), File("p.log.1"));
    CLogger::RequestReopen();
    log.PeriodicCheck(); // within the minute: the moved file is let go all the same
    EXPECT_FALSE(fs::exists(File("p.log")));
    log.Info("two");
    EXPECT_THAT(Lines(File("p.log")), ElementsAre(" 2024-03-01 10:15:30 +0000 two"));
}

TEST_F(LoggerTest, LostFileIsNoticedAtTheNextLineAndADeletionToldOnce)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> lose;
        int secondsLater; // a move is seen once a second, a deletion at once
        const char* how; // of the notice; none for a move
    };
    const Case cases[] = {
        {"file deleted", [](const fs::path& f) { fs::remove(f / "l.log"); }, 0, "deleted"},
        {"folder deleted", [](const fs::path& f) { fs::remove_all(f); }, 0, "deleted"},
        {"file moved away", [](const fs::path& f) { fs::rename(f / "l.log", f / "l.log.1"); }, 1, nullptr},
        {"file deleted, next line a second later", [](const fs::path& f) { fs::remove(f / "l.log"); }, 1,
         "deleted"},
        {"file replaced", [](const fs::path& f) {
             fs::rename(f / "l.log", f / "l.log.1");
             tsltest::WriteFile(f / "l.log", "");
         },
         1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNow("2024-03-01 10:15:30");
        const fs::path folder = File("logs");
        fs::remove_all(folder);
        fs::create_directories(folder);
        CLogger log(LoggerVariant::SapLink);
        Configure(log, "l.log");
        log.SetPath(folder.string());
        log.SetMakeFolder(true);
        log.AddHeader("head");
        log.Open();
        log.Info("before");
        c.lose(folder);
        if (c.secondsLater)
            SetNow("2024-03-01 10:15:31"); // a move is seen by the test of each second
        else
            ASSERT_TRUE(tsltest::WaitUntil([&] { return log.FileEventPending(); })); // the watch tells at once
        log.Info("after");
        log.Info("later");
        const std::string stamp = c.secondsLater ? "2024-03-01 10:15:31+0000 " : "2024-03-01 10:15:30+0000 ";
        std::vector<std::string> expected{"!" + stamp + "head", " " + stamp + "after", " " + stamp + "later"};
        if (c.how) // a loss is told; a move loses nothing
            expected.insert(expected.begin() + 1, "#" + stamp + "The log file '" + (folder / "l.log").string() +
                                                      "' was " + c.how +
                                                      " while in use; its lines go to a new file from here on");
        EXPECT_EQ(Lines(folder / "l.log"), expected);
        if (!c.how) {
            EXPECT_THAT(Lines(folder / "l.log.1"), ElementsAre("!2024-03-01 10:15:30+0000 head",
                                                               " 2024-03-01 10:15:30+0000 before"));
        }
    }
}

TEST_F(LoggerTest, LostFolderIsNotMadeAgainUnlessAsked)
{
    const fs::path folder = File("gone");
    fs::create_directories(folder);
    CLogger log;
    Configure(log, "g.log");
    log.SetPath(folder.string());
    log.Info("one");
    fs::remove_all(folder);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return log.FileEventPending(); }));
    EXPECT_THROW(log.Info("two"), ZEL::ZELException); // the open's error, for the guard to report
    fs::create_directories(folder);
    log.Info("three");
    const std::vector<std::string> lines = Lines(folder / "g.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("was deleted while in use"));
    EXPECT_EQ(lines[1], " 2024-03-01 10:15:30 +0000 three");
}

} // namespace
