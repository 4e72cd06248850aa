/*
 * Checks the process helpers: the semaphore and event wrappers used across threads, the named
 * event log sources and the records they write, version resources read from a built sample
 * program, UTC texts turned into local time under a chosen TZ, code page 1250 conversions, and
 * queries about the running process. The event log tests read the log back with ReadEventLog, and
 * their TempRoot gives each test an empty log. Zone tests set TZ through ScopedTimeZone, which
 * restores the run's zone after each test.
 */
#include "tslCommon/ProcessUtils.h"
#include "tslCommon/TextSet.h"

#include "platform/eventlog.h"
#include "platform/filetime.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace ZEL;

namespace {

// ---- semaphore and event ----

TEST(CSemaphore, InvalidCreationThrows)
{
    // An initial count above the maximum, a maximum of 0 and a negative initial count all throw,
    // each with code 0 and the same text.
    for (auto [initial, maximum] : {std::pair{2L, 1L}, std::pair{0L, 0L}, std::pair{-1L, 3L}}) {
        try {
            CSemaphore s(initial, maximum);
            ADD_FAILURE() << initial << "/" << maximum << " was accepted";
        } catch (const ZEL::ZELException& e) {
            EXPECT_EQ(e.Text(), L"CSemaphore: Invalid Handle");
            EXPECT_EQ(e.Code(), 0);
        }
    }
}

TEST(CSemaphore, LockReportsTimeoutAndCountsUpToMaximum)
{
    // Lock returns true when it timed out and false when it got the count. Trace: 1 is taken and
    // the count is 0, two tries time out, two Unlocks raise it to 2, a third is refused at the
    // maximum, then two Locks succeed and the third times out.
    CSemaphore s(1, 2);
    EXPECT_FALSE(s.Lock(0)); // acquired
    EXPECT_TRUE(s.Lock(0));  // timed out
    EXPECT_TRUE(s.Lock(10));
    EXPECT_TRUE(s.Unlock());
    EXPECT_TRUE(s.Unlock());
    EXPECT_FALSE(s.Unlock()); // already at the maximum of 2
    EXPECT_FALSE(s.Lock(0));
    EXPECT_FALSE(s.Lock(0));
    EXPECT_TRUE(s.Lock(0));
}

TEST(CSemaphore, ReleasesAWaiterOnAnotherThread)
{
    CSemaphore s(0, 1);
    std::atomic<int> state{0};
    std::thread waiter([&] {
        state = 1;
        bool timedOut = s.Lock(INFINITE);
        // false from Lock(INFINITE) means the count was taken, so 2 is the expected state.
        state = timedOut ? 3 : 2;
    });
    // The main thread waits until the waiter has started. An Unlock before its Lock also works,
    // because the count stays until taken.
    while (state == 0)
        std::this_thread::yield();
    EXPECT_TRUE(s.Unlock());
    waiter.join();
    EXPECT_EQ(state, 2);
    EXPECT_TRUE(s.Lock(0)); // the waiter took the count
}

TEST(CEvent, ManualAndAutoReset)
{
    // The first argument makes the event manual-reset and the second makes it start set, as the
    // waits below show.
    CEvent manual(true, true);
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0); // stays set
    manual.Reset();
    EXPECT_EQ(manual.Wait(5), WAIT_TIMEOUT);

    CEvent autoReset(false, false);
    EXPECT_EQ(autoReset.Wait(0), WAIT_TIMEOUT);
    autoReset.Set();
    EXPECT_EQ(autoReset.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(autoReset.Wait(0), WAIT_TIMEOUT); // reset by the wait
}

TEST(CEvent, ManualSetReleasesEveryWaiter)
{
    CEvent stop(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // A manual event stays set, so all four threads return whether they began to wait
            // before or after the Set.
            if (stop.Wait(INFINITE) == WAIT_OBJECT_0)
                ++released;
        });
    stop.Set();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(released, 4);
    EXPECT_TRUE(stop.IsSet());
}

TEST(CEvent, AutoSetReleasesOneWaiterPerSet)
{
    CEvent ev(false, false);
    std::atomic<int> released{0};
    // The comma runs the wait first and then counts the release.
    std::thread a([&] { ev.Wait(INFINITE), ++released; });
    std::thread b([&] { ev.Wait(INFINITE), ++released; });
    ev.Set();
    while (released < 1)
        std::this_thread::yield();
    // One Set releases one waiter and clears the event, so the second thread needs a second Set.
    EXPECT_FALSE(ev.IsSet()); // consumed by the one waiter
    ev.Set();
    a.join();
    b.join();
    EXPECT_EQ(released, 2);
}

// ---- event log ----

class EventLogTest : public ::testing::Test {
protected:
    // Reads the whole log each time. Records come back in the order they were written.
    std::vector<tsl::EventRecord> Records() { return tsl::ReadEventLog(tsl::EventLogPath()).records; }
    tsltest::TempRoot root_;
};

TEST_F(EventLogTest, ReportsWriteOneEntryWithOneInsertionString)
{
    CEventLog& log = GetNamedEventLog(L"tslUtilsTest");
    // The format is filled in printf style and the result becomes the one insertion string. %S in
    // a wide format takes a narrow argument, as the third report shows.
    EXPECT_TRUE(log.ReportError(0xC0000FAA, L"Object %s not available (%d)", L"Proxy1", 7));
    EXPECT_TRUE(log.ReportWarning(0x400007D0, L"Can't read version information"));
    EXPECT_TRUE(log.ReportInfo(1000, L"%S", "narrow"));
    auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    const tsl::WORD types[] = {tsl::EVENTLOG_ERROR_TYPE, tsl::EVENTLOG_WARNING_TYPE, tsl::EVENTLOG_INFORMATION_TYPE};
    const DWORD ids[] = {0xC0000FAA, 0x400007D0, 1000};
    const wchar_t* texts[] = {L"Object Proxy1 not available (7)", L"Can't read version information", L"narrow"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].source, L"tslUtilsTest");
        EXPECT_EQ(records[i].type, types[i]);
        EXPECT_EQ(records[i].eventId, ids[i]);
        EXPECT_EQ(records[i].category, 0);
        ASSERT_EQ(records[i].strings.size(), 1u);
        EXPECT_EQ(records[i].strings[0], texts[i]);
    }
}

TEST_F(EventLogTest, SystemErrorText)
{
    CEventLog& log = GetNamedEventLog(L"tslUtilsTest");
    // The text is "<name> reports error 0X" and the code in uppercase hex with at least six digits
    // (5 gives "0X000005"), then ": " and the system message. An unknown code gets no message
    // part, and the event id is 0.
    EXPECT_TRUE(log.ReportSystemError(L"tslProxy", tsl::ERROR_ACCESS_DENIED));
    EXPECT_TRUE(log.ReportSystemError(L"tslProxy", 0x7654321));
    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].eventId, 0u);
    EXPECT_EQ(records[0].type, tsl::EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(records[0].strings.at(0),
              L"tslProxy reports error 0X000005: " + tsl::NarrowToWide(tsl::WinErrorMessage(5)));
    EXPECT_EQ(records[1].strings.at(0), L"tslProxy reports error 0X7654321"); // no message for it
}

TEST_F(EventLogTest, OneSourcePerName)
{
    CEventLog& a = GetNamedEventLog(L"tslFirst");
    CEventLog& b = GetNamedEventLog(L"tslSecond");
    EXPECT_NE(&a, &b);
    // Names are compared without regard to case. GetEventLog is the source named "ZEL Eventlog".
    EXPECT_EQ(&a, &GetNamedEventLog(L"TSLFIRST"));
    EXPECT_EQ(GetEventLog().SourceName(), L"ZEL Eventlog");
    EXPECT_EQ(&GetEventLog(), &GetNamedEventLog(L"ZEL Eventlog"));

    // Created once even when many threads ask at the same time.
    std::vector<CEventLog*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = &GetNamedEventLog(L"tslRace"); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);

    a.ReportInfo(1, L"to first");
    b.ReportInfo(2, L"to second");
    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].source, L"tslFirst");
    EXPECT_EQ(records[1].source, L"tslSecond");
}

TEST(CEventLogFailure, UnwritableLogReturnsFalse)
{
    tsltest::TempRoot root;
    // A file named "log" where the log folder is expected makes writes fail, and the report
    // returns false. A source with an empty name fails as well.
    tsltest::WriteFile(root.path() / "log", "not a folder");
    EXPECT_FALSE(GetNamedEventLog(L"tslUtilsTest").ReportError(1, L"lost"));
    CEventLog nameless(L"");
    EXPECT_FALSE(nameless.ReportInfo(1, L"no source"));
}

// ---- version information ----

const std::string kSample = tsltest::BuiltProgram("tools/tslversiongen/tslversionsample").string();

TEST(GetVersionInfo, LastTranslationWinsAndFieldsAreCut)
{
    VersionInfo info{};
    // 0 means success. The strings come from the last translation, so the English table's values
    // win over the German ones.
    ASSERT_EQ(GetVersionInfo(kSample, info), 0u);
    EXPECT_STREQ(info.ProductName, "tessaline test program");
    EXPECT_STREQ(info.Comments, "Test fixture"); // the German table's comment loses
    EXPECT_STREQ(info.CompanyName, "Zelvant Datentechnik");
    EXPECT_STREQ(info.InternalName, "tslversionsample");
    EXPECT_STREQ(info.OriginalFilename, "tslversionsample");
    EXPECT_STREQ(info.LegalTrademarks, "");
    std::string digits;
    for (int i = 0; i < 127; ++i)
        digits += char('0' + i % 10);
    // The resource holds 136 digits, but only 127 and the terminating zero fit in the field.
    EXPECT_EQ(info.SpecialBuild, digits); // 136 digits in the resource, 127 and the zero fit
    EXPECT_EQ(std::strlen(info.SpecialBuild), 127u);
    EXPECT_EQ(std::string(info.PrivateBuild), std::string(126, 'x')); // "é" would not fit whole
    EXPECT_EQ(
        tsl::Format("%u.%u.%u.%u", info.FileVersion[0], info.FileVersion[1], info.FileVersion[2], info.FileVersion[3]),
        info.FileVersionText);
    EXPECT_EQ(std::memcmp(info.ProductVersion, info.FileVersion, sizeof info.FileVersion), 0);
    EXPECT_TRUE(std::regex_match(info.FileDate, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << info.FileDate;
}

TEST(CVersionReader, Translations)
{
    CVersionReader reader;
    VersionInfo info{};
    ASSERT_EQ(reader.Read(kSample, info), 0u);
    // Index 0 is the German table and 1 the English one. Out-of-range indexes give 0 or no value.
    EXPECT_EQ(reader.GetTranslationCount(), 2);
    EXPECT_EQ(reader.GetTranslation(0), 0x040704e4u);
    EXPECT_EQ(reader.GetTranslation(1), 0x080904e4u);
    EXPECT_EQ(reader.GetTranslation(2), 0u);
    EXPECT_EQ(reader.GetTranslation(-1), 0u);
    EXPECT_EQ(reader.GetStringValue(0, "ProductName"), "tessaline Testprogramm");
    EXPECT_EQ(reader.GetStringValue(1, "ProductName"), "tessaline test program");
    EXPECT_FALSE(reader.GetStringValue(2, "ProductName"));
    // A key the table lacks gives no value here, though GetVersionInfo left that field empty.
    EXPECT_FALSE(reader.GetStringValue(0, "LegalTrademarks"));
    ASSERT_NE(reader.GetFixedPart(), nullptr);
    EXPECT_EQ(reader.GetFixedPart()->dwSignature, 0xFEEF04BDu);
}

TEST(GetVersionInfo, FileWithoutResourceLeavesRecordUntouched)
{
    tsltest::TempDir dir;
    tsltest::WriteFile(dir.path() / "plain.txt", "no program");
    struct Case {
        std::string file;
        DWORD error;
    } cases[] = {
        {(dir.path() / "missing").string(), tsl::ERROR_FILE_NOT_FOUND},
        {(dir.path() / "plain.txt").string(), tsl::ERROR_RESOURCE_DATA_NOT_FOUND},
        {tsltest::BuiltProgram("tools/tslversiongen/tslversiongen").string(), tsl::ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (auto& c : cases) {
        VersionInfo info{}, cleared{};
        // Each failure has its own code (missing file, no resource data, no version resource), and
        // on failure the record is left untouched byte for byte.
        EXPECT_EQ(GetVersionInfo(c.file, info), c.error) << c.file;
        EXPECT_EQ(std::memcmp(&info, &cleared, sizeof info), 0) << c.file;
    }
}

// ---- time texts ----

class ZoneTest : public ::testing::Test {
protected:
    void SetZone(const char* tz) { zone_.Set(tz); }
    // Starts from the run's own TZ so that SetZone changes last only for the current test.
    tsltest::ScopedTimeZone zone_{std::getenv("TZ")}; // the run's zone, back after each test
};

TEST_F(ZoneTest, UtcTextToLocal)
{
    struct Case {
        const char* zone;
        const char* utc;
        const char* text;
        std::int64_t localUnix; // the local wall-clock time as seconds since 1970
    } cases[] = {
        {"XXX-1", "1965-03-04 10:00:00", "1970-01-01 11:00 +0100", 11 * 3600}, // before 1970
        {"UTC0", "2024-06-01", "2024-06-01 00:00 +0000", 1717200000},          // 10 characters: midnight
        {"EST5", "2024-06-01", "2024-05-31 19:00 -0500", 1717200000 - 5 * 3600},
        {"IST-5:30", "2024-06-01 12:34:56", "2024-06-01 18:04 +0530", 1717245296 + 19800},
        {"XXX-1", "2024-06-01 12", "2024-06-01 13:00 +0100", 1717243200 + 3600},   // hour only
        {"XXX-1", "2024-06-01 12:3", "2024-06-01 13:00 +0100", 1717243200 + 3600}, // 15 characters: no minute
        {"XXX-1", "2024-06-01 12:34", "2024-06-01 13:34 +0100", 1717245240 + 3600},
        {"NST3:30", "2024-12-31 23:59:59", "2024-12-31 20:29 -0330", 1735689599 - 12600},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
        SetZone(c.zone);
        std::string text;
        std::tm local{};
        const std::uint64_t ft = UtcTextToLocal(c.utc, &local, &text);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(ft, tsl::UnixToFileTime(c.localUnix));
        // The year in tm_year matches the year at the start of the text.
        EXPECT_EQ(local.tm_year + 1900, std::atoi(c.text));
    }
}

TEST_F(ZoneTest, UtcTextToLocalRefusesWhatIsNoDate)
{
    SetZone("UTC0");
    // Every malformed input gives 0 and clears the text, including a month of 13, February 30,
    // hour 25 and minute 61.
    for (const char* bad : {"", "2024-06", "abcd-06-01", "2024-13-01", "2024-02-30", "2024-06-01 25:00",
                            "2024-06-01 1x:00", "2024-06-01 10:61"}) {
        std::string text = "untouched";
        EXPECT_EQ(UtcTextToLocal(bad, nullptr, &text), 0u) << bad;
        EXPECT_EQ(text, "") << bad;
    }
    std::string text;
    EXPECT_NE(UtcTextToLocal("2024-02-29", nullptr, &text), 0u); // leap day
}

TEST_F(ZoneTest, LocalToUtcAndOffsetText)
{
    SetZone("IST-5:30");
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 5;
    local.tm_mday = 1;
    local.tm_hour = 3;
    std::tm utc{};
    // The offset is returned in seconds east of UTC: 03:00 on 1 June at +05:30 is 21:30 on 31 May
    // (tm_mon 4).
    EXPECT_EQ(LocalToUtc(local, &utc), 19800);
    EXPECT_EQ(utc.tm_mday, 31);
    EXPECT_EQ(utc.tm_mon, 4);
    EXPECT_EQ(utc.tm_hour, 21);
    EXPECT_EQ(utc.tm_min, 30);

    struct Case {
        long seconds;
        const char* text;
    } cases[] = {{0, "+0000"},     {3600, "+0100"},   {-18000, "-0500"},
                 {19800, "+0530"}, {-12600, "-0330"}, {50400, "+1400"}};
    for (auto& c : cases)
        EXPECT_EQ(ZoneOffsetText(c.seconds), c.text);
}

TEST(GetUtcNowText, Layout)
{
    const std::string now = GetUtcNowText();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << now;
    // The wide form has the same 16-character layout, "YYYY-MM-DD HH:MM".
    EXPECT_EQ(GetUtcNowTextW().size(), 16u);
}

// ---- code page 1250 ----

TEST(Cp1250, Conversions)
{
    const std::string lodz = "\xA3\xF3"
                             "d\x9F"; // Łódź
    EXPECT_EQ(Cp1250ToWide(lodz), L"Łódź");
    // With a length, only that many bytes are converted. An embedded zero is kept as a character,
    // not taken as the end.
    EXPECT_EQ(Cp1250ToWide(lodz.c_str(), 2), L"Łó");
    EXPECT_EQ(Cp1250ToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    EXPECT_EQ(WideToCp1250(L"Łódź"), lodz);
    // A character the code page has (the euro) maps to its byte, while one it lacks becomes '?'.
    EXPECT_EQ(WideToCp1250(L"€✓"), "\x80?"); // no form in the page: '?'
    EXPECT_EQ(Cp1250ToUtf8(lodz), "Łódź");
    EXPECT_EQ(WideToUtf8(L"Grüße ✓"), "Grüße ✓");
    // A byte without a character keeps its value instead of losing the text.
    EXPECT_EQ(Cp1250ToWide("x\x81y"), L"x\x81y");
}

// Every byte decodes to one character of its own and encodes back to itself, through the
// conversions and through a text set alike.
TEST(Cp1250, EveryByteRoundTrips)
{
    struct Known {
        unsigned char byte;
        wchar_t wide;
    } known[] = {{0x00, L'\0'},  {0x41, L'A'},   {0x7F, 0x7F},   {0x80, 0x20AC}, {0x81, 0x81},   {0x83, 0x83},
                 {0x88, 0x88},   {0x8A, 0x0160}, {0x90, 0x90},   {0x98, 0x98},   {0x9F, 0x017A}, {0xA0, 0x00A0},
                 {0xA3, 0x0141}, {0xB7, 0x00B7}, {0xD5, 0x0150}, {0xDF, 0x00DF}, {0xF8, 0x0159}, {0xFF, 0x02D9}};
    for (const Known& k : known)
        EXPECT_EQ(Cp1250ToWide(std::string(1, static_cast<char>(k.byte))), std::wstring(1, k.wide)) << int(k.byte);

    std::set<wchar_t> seen;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const std::wstring wide = Cp1250ToWide(byte);
        ASSERT_EQ(wide.size(), 1u);
        // A repeated character would make insert fail, so each of the 256 bytes must decode to a
        // different character.
        EXPECT_TRUE(seen.insert(wide[0]).second);
        EXPECT_EQ(WideToCp1250(wide), byte);
        ZEL::TextSet set;
        // TextSet must build the other form with the same mapping, from wide to narrow and from
        // narrow to wide.
        ASSERT_TRUE(set.AddW("de", wide));
        ASSERT_TRUE(set.Add("en", byte));
        EXPECT_EQ(set.Find("de")->narrow, byte);
        EXPECT_EQ(set.Find("en")->wide, wide);
    }
    EXPECT_EQ(seen.size(), 256u);
}

TEST(Cp1250, LongResultsAreWhole)
{
    // Each euro sign takes three UTF-8 bytes: more than twice the input.
    const std::string euros(10000, '\x80');
    const std::string utf8 = Cp1250ToUtf8(euros);
    // 10000 euro bytes become 30000 UTF-8 bytes, and 5000 check marks of three bytes each become
    // 15000.
    EXPECT_EQ(utf8.size(), 30000u);
    EXPECT_EQ(utf8.substr(0, 3), "€");
    EXPECT_EQ(WideToUtf8(std::wstring(5000, L'✓')).size(), 15000u);
}

// ---- process queries ----

TEST(ProcessQueries, MakeUniqueName)
{
    const std::string name = MakeUniqueName(".tmp");
    // The name starts with the process id and then the thread id, each in uppercase hex without
    // padding, followed by more hex digits and the extension.
    const std::string prefix = tsl::Format("%X%X", DWORD(getpid()), DWORD(gettid()));
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9A-F]+\\.tmp"))) << name;
}

TEST(ProcessQueries, CountOwnThreads)
{
    const int before = CountOwnThreads();
    ASSERT_GE(before, 1);
    CEvent stop(true, false);
    // Both threads wait on the unset manual event, so they are still alive when the threads are
    // counted.
    std::thread a([&] { stop.Wait(INFINITE); });
    std::thread b([&] { stop.Wait(INFINITE); });
    EXPECT_EQ(CountOwnThreads(), before + 2);
    stop.Set();
    a.join();
    b.join();
}

TEST(ProcessQueries, PeakMemoryGrows)
{
    const unsigned long before = GetProcessMemoryKB();
    ASSERT_GT(before, 0u);
    constexpr size_t kBytes = 64 << 20;
    std::unique_ptr<char[]> block(new char[kBytes]);
    // Writing one byte per 4096 bytes touches every page of the 64 MiB block, so it is really
    // allocated. The volatile read keeps the block from being optimised away.
    for (size_t i = 0; i < kBytes; i += 4096)
        block[i] = char(i);
    volatile char sink = block[kBytes / 2];
    (void)sink;
    // 60000 KB is a little below the 65536 KB allocated, leaving room for rounding.
    EXPECT_GE(GetProcessMemoryKB(), before + 60000);
}

} // namespace
