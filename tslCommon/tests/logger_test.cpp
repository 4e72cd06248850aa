// The logger's lines: their layout, time stamps and hash chain, the levels and their masks, the
// contexts' marks, the argument-list forms and the echo.
#include "tslCommon/tests/logger_fixture.h"

namespace {

using namespace loggertest;

TEST_F(LoggerTest, LineLayoutFileNameAndByteOrderMark)
{
    CLogger log;
    Configure(log);
    // Marks follow the level: '#' for errors, '=' for warnings, a space for info and debug; %%
    // yields one percent sign.
    log.Error("disk %s is %d%% full", "sda", 93);
    // A wide format takes wide strings for %s and is written to the same narrow file.
    log.Warning(L"wide %s", L"text");
    log.Info("info");
    log.Debug("debug");
    // PublishedFileName is read without a logger object and matches this logger's file path, which
    // GetFileName gives as a wide string.
    EXPECT_EQ(ZEL::CLogger::PublishedFileName(), File("t-2024-03-01.log").string());
    EXPECT_EQ(log.GetFileName(), File("t-2024-03-01.log").wstring());
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre("#2024-03-01 10:15:30 +0000 disk sda is 93% full", "=2024-03-01 10:15:30 +0000 wide text",
                            " 2024-03-01 10:15:30 +0000 info", " 2024-03-01 10:15:30 +0000 debug"));
}

TEST_F(LoggerTest, TimeSuffixPerZoneAndVariant)
{
    // Each row fixes variant, zone, UTC and milliseconds and gives the whole line expected.
    struct Case {
        LoggerVariant variant;
        const char* zone;
        bool utc;
        bool ms;
        const char* expected; // the line for "msg" at 2024-03-01 10:15:30.042 UTC
    };
    // Zones are POSIX TZ strings with the sign reversed: IST-5:30 is 5:30 east, so 10:15:30 UTC
    // shows as 15:45:30 +0530, and NST3:30 shows as 06:45:30 -0330. Master writes ' +hhmm' or '
    // UTC' and '.mmm'; Console adds a second space before the text; SapLink joins the offset to
    // the time and writes ',mmm' and 'Z' for UTC.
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
        // The clock stands 42 milliseconds past the second, the value the .042 and ,042 rows
        // expect.
        now_ = {Utc("2024-03-01 10:15:30"), 42};
        CLogger log(c.variant);
        // The %Y in each name is expanded, so the test reads the file through GetFileName rather
        // than building the name itself.
        Configure(log, ("z" + std::to_string(n++) + "-%Y.log").c_str());
        log.SetUtc(c.utc);
        log.SetMilliseconds(c.ms);
        log.Error("msg");
        EXPECT_THAT(Lines(fs::path(log.GetFileName())), ElementsAre(c.expected));
    }
}

TEST_F(LoggerTest, DaylightSavingOffset)
{
    // Central European time with summer time from the last Sunday of March to the last Sunday of
    // October, so July is UTC+2 and 10:00 UTC shows as 12:00 +0200.
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    SetNow("2024-07-01 10:00:00");
    CLogger log;
    Configure(log);
    log.Error("summer");
    EXPECT_THAT(Lines(File("t-2024-07-01.log")), ElementsAre("#2024-07-01 12:00:00 +0200 summer"));
}

TEST_F(LoggerTest, HashChainIsDeterministicAndLinksEachLineToTheOneBefore)
{
    // Writes three error lines into their own file with the chain on and returns them; only the
    // second text varies between calls.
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
    // Equal texts give equal hashes in two separate runs, so the default variant's chain does not
    // vary from run to run.
    EXPECT_EQ(a, b);
    // A hashed line puts '<', sixteen upper-case hex digits and '>' between the time suffix and
    // the text.
    const std::regex form(R"(#2024-03-01 10:15:30 \+0000 <([0-9A-F]{16})> \w+)");
    std::smatch m;
    for (const auto& line : a)
        EXPECT_TRUE(std::regex_match(line, m, form)) << line;
    // The first two hashes depend only on lines that are equal; the third sees the change.
    EXPECT_EQ(a[0], c[0]);
    // The first 46 characters are the 27 of mark, time and suffix plus '<', the 16-digit hash, '>'
    // and a space; the text itself is left out.
    EXPECT_EQ(a[1].substr(0, 46), c[1].substr(0, 46));
    EXPECT_NE(a[2].substr(0, 46), c[2].substr(0, 46));
    // Characters 27 to 44 are the bracketed hash; the first and second lines' hashes differ
    // because the lines before them differ.
    EXPECT_NE(a[0].substr(27, 18), a[1].substr(27, 18));
}

TEST_F(LoggerTest, HashChainVerifiesAcrossHeaderCommandAndOwnEventLines)
{
    CLogger log;
    Configure(log);
    log.SetHashChain(true);
    // Header lines, the command line and the free-space notice join the chain like ordinary lines.
    log.AddHeader("Head one");
    log.AddHeader("Head two");
    log.SetChangeCommand(RecordingScript().string());
    // Ten free bytes force errors only, which writes the notice into the chain.
    disk_.freeBytes = 10;
    log.Log(0, "plain \u00e4");
    log.Error("error");
    const auto lines = Lines(File("t-2024-03-01.log"));
    ASSERT_EQ(lines.size(), 7u); // 2 header, command, free space, empty, plain, error
    // The chain starts from the text TSL1, and each hash is ExpectedHash of the whole previous
    // line as read back from the file.
    std::string previous = "TSL1";
    for (const auto& line : lines) {
        if (!line.empty()) {
            const size_t open = line.find(" <");
            ASSERT_NE(open, std::string::npos) << line;
            EXPECT_EQ(line.substr(open + 2, 16), ExpectedHash(previous)) << line;
        }
        // An empty line carries no hash but still becomes the predecessor, so the plain line after
        // it is hashed from the empty text.
        previous = line;
    }
}

TEST_F(LoggerTest, ConsoleHashFormAndPerRunStart)
{
    // Writes one error line with the Console variant and returns it.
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
    // Console joins '<' to the suffix with no space before it, puts a space before the hash, then
    // writes '>' and two spaces before the text.
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(#2024-03-01 10:15:30 \+0000< [0-9A-F]{16}>  x)"))) << a;
    // Both files hold the same text at the same time, so the lines can differ only through the
    // chain start each run took from the clock.
    EXPECT_NE(a, b);
}

TEST_F(LoggerTest, LevelMasks)
{
    CLogger log;
    // A new logger's mask is empty, so even level 0 is refused until a level is set.
    EXPECT_FALSE(log.IsLevelEnabled(0)) << "nothing passes before a level is set";
    struct Step {
        const char* what;
        std::function<void(CLogger&)> apply;
        std::int32_t mask;
        std::int32_t level;
    };
    // Each step's mask and level are checked after the steps before it. A plain number is a level
    // and a value with the top bit set is a mask, so 0x8000000C means levels 2 and 3. SetLevel(n)
    // and EnableLevels(n) set bits 0 to n, and EnableLevels(40) saturates at level 30 with mask
    // 0x7FFFFFFF. DisableLevels with a plain number clears that level's bit alone. Enabling a mask
    // or disabling bits leaves the reported level unchanged.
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
    // A mask argument passes when any of its levels is on: 0x38 holds levels 3, 4 and 5, and level
    // 3 is enabled.
    EXPECT_TRUE(log.IsLevelEnabled(static_cast<std::int32_t>(0x80000030u | 0x8u)));
}

TEST_F(LoggerTest, DisabledLevelWritesNothing)
{
    CLogger log;
    Configure(log);
    // Level 2 keeps only levels 0 to 2, so info and debug are refused before any file work.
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
    // p is the shared time part; the leading space of each line is the mark of levels 0 and 4.
    const std::string p = "2024-03-01 10:15:30 +0000 ";
    // Master and SapLink put an empty line before each level-0 line; Console does not, and adds
    // its extra space before the text. LogLines splits at LF and CRLF and drops empty pieces,
    // while Console joins the pieces into one line. Log drops the line break inside its text, so
    // one\n two becomes one two.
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
    // Only one empty line comes before all the pieces of a level-0 LogLines call, not one per
    // piece.
    log.LogLines(0, "x\ny");
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre("", " 2024-03-01 10:15:30 +0000 x", " 2024-03-01 10:15:30 +0000 y"));
}

TEST_F(LoggerTest, SapLinkTakesNoMaskInLog)
{
    // SapLink's Log takes its number only as a level, and the error mask written there yields no
    // line; Master accepts the same mask and writes an error line.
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
        // Rebuilds the whole prefix: the context's mark, the time stamp and the suffix, then the
        // tag as four hex digits or six spaces, so the texts line up.
        void AppendLinePrefix(std::wstring& line, const CLogContext& context) override
        {
            // TimeStamp and GetTimeSuffix give the same parts the base class writes, as the
            // expected lines show.
            line += context.mark + TimeStamp() + GetTimeSuffix(context);
            if (const auto* tag = static_cast<const Tag*>(context.tag))
                line += tsl::Format(L" %04X ", tag->connection);
            else
                line += L"      ";
        }
    };
    TaggedLogger log;
    Configure(log);
    // Marks for levels 0 to 3; error keeps '#', and info, beyond them, still shows a space in the
    // lines below.
    log.SetLevelMarks(" ;#-");
    const Tag tag{0x2A};
    CLogContext ctx;
    ctx.tag = &tag;
    log.Info(ctx, "with tag");
    log.Error("without");
    CLogContext marked;
    // A context mark replaces the level mark, so level 3 writes '**' instead of '-'.
    marked.mark = L"**";
    log.Log(marked, 3, L"marked %d", 7);
    log.AddHeader("header\r\nline");
    // AddHeader removes CR and LF from its text.
    EXPECT_EQ(log.GetHeader(), L"headerline");
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre(" 2024-03-01 10:15:30 +0000 002A with tag", "#2024-03-01 10:15:30 +0000      without",
                            "**2024-03-01 10:15:30 +0000      marked 7"));
}

// Hands the arguments after `count` on as an argument list already started.
void WithList(const std::function<void(va_list)>& use, int count, ...)
{
    va_list args;
    // count only anchors va_start; the callee receives the arguments after it.
    va_start(args, count);
    use(args);
    // va_end must follow the use, in the same function that called va_start.
    va_end(args);
}

// Every entry that takes an argument list writes what its form with the arguments writes.
TEST_F(LoggerTest, ArgumentListFormsWriteWhatTheirArgumentFormsWrite)
{
    CLogContext marked;
    marked.mark = L"**";
    // Each case's list holds the arguments of its other form, in the same order.
    struct Case {
        // list calls the V form through WithList and args the variadic form, each on its own
        // logger.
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
             // Level 4 turns debug off, so both forms of this case write nothing.
             l.SetLevel(4);
             WithList([&](va_list a) { l.DebugV("disabled %d", a); }, 1, 1);
         },
         [](CLogger& l) {
             l.SetLevel(4);
             l.Debug("disabled %d", 1);
         }},
    };
    // Both loggers get the cases in the same order, so their files can be compared line by line.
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
    // %S takes a narrow string in a wide format, and %I64d a 64-bit value: 1 << 40 is
    // 1099511627776.
    EXPECT_THAT(lines, ::testing::Contains("=2024-03-01 10:15:30 +0000 w n 1099511627776"));
    EXPECT_EQ(lines.size(), 14u); // two empty lines of level 0, LogLines' four, no disabled one
}

TEST_F(LoggerTest, DebugFromStringTable)
{
    CLogger log;
    Configure(log);
    // The lookup returns the format for id 101 and an empty string for any other id.
    log.SetStringLookup([](unsigned id) { return id == 101 ? std::wstring(L"entry %s #%d") : std::wstring(); });
    log.Debug(ZEL::ResourceId{101}, L"x", 3);
    // The character given to the context is its mark, '+' in the second expected line.
    CLogContext ctx(5, L'+');
    log.Debug(ctx, ZEL::ResourceId{101}, "y", 4);
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre(" 2024-03-01 10:15:30 +0000 entry x #3", "+2024-03-01 10:15:30 +0000 entry y #4"));
}

TEST_F(LoggerTest, EchoToStandardError)
{
    CLogger log;
    Configure(log);
    log.SetEcho(true);
    ::testing::internal::CaptureStderr();
    log.Error(L"\u00E4 echo");
    const std::string echoed = ::testing::internal::GetCapturedStderr();
    // The echoed text is the file line plus a newline, with the a-umlaut encoded as the UTF-8
    // bytes C3 A4.
    EXPECT_EQ(echoed, "#2024-03-01 10:15:30 +0000 \xC3\xA4 echo\n");
}

} // namespace
