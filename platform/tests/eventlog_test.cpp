/*
 * Covers an event-log emulation: RegisterEventSource, ReportEvent and DeregisterEventSource append
 * one tab-separated line per record to the file at EventLogPath(), and ReadEventLog parses it back
 * into records plus a problem entry per bad line. A message table registered for a source turns an
 * event id and language into text with inserts through RenderMessageText; without a matching entry
 * the text is the insertion strings joined by newlines. The fixture feeds the language through a
 * seam backed by g_testLanguage, keeps the log under a TempRoot, and unregisters the test's table
 * after each test. Other tests cover decoding and encoding single lines, two writer processes, a
 * held lock and failure codes.
 */
#include "platform/eventlog.h"

#include "platform/filetime.h"
#include "platform/locale.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "testing/ui_language.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace tsl;

// Deregisters the handle when the test scope ends.
struct SourceHandle {
    explicit SourceHandle(const wchar_t* name) : h(RegisterEventSource(nullptr, name)) {}
    ~SourceHandle() { DeregisterEventSource(h); }
    HEVENTSOURCE h;
};

// Read by TestLanguage, which the fixture installs as the language source; tests set it before
// each report, and TearDown resets it to 0.
LANGID g_testLanguage = 0;
LANGID TestLanguage()
{
    return g_testLanguage;
}

class EventLogTest : public ::testing::Test {
protected:
    // Unregistering the table keeps a table from one test out of the next, which expects plain
    // joined strings.
    void TearDown() override
    {
        UnregisterMessageTable(L"tslTest");
        g_testLanguage = 0;
    }
    EventLogContents Read() { return ReadEventLog(EventLogPath()); }

    // Installed for every test in the fixture; Set(nullptr) in one test removes it so the thread's
    // UI language is used instead.
    tsltest::SeamGuard<EventLanguageSource> languageSeam_{SetEventLogLanguageSource, &TestLanguage};
    tsltest::TempRoot root_;
};

TEST_F(EventLogTest, RecordsRoundTripWithTypesIdsStringsAndData)
{
    SourceHandle src(L"tslTest");
    ASSERT_NE(src.h, nullptr);
    // Rounded down to a whole 10000 ticks, the millisecond the line format keeps, so the stored
    // time, cut to milliseconds, is still not before it.
    const std::uint64_t before = FileTimeNow() / 10000 * 10000;
    // Tabs, newlines, carriage returns, backslashes and non-ASCII text would break a one-line
    // tab-separated format unless escaped; the newline count at the end confirms they were.
    const std::vector<std::wstring> strings = {L"tab\there", L"line\nbreak\r\\back", L"Grüße €"};
    const std::vector<std::uint8_t> data = {0x00, 0x7f, 0xff};
    ASSERT_TRUE(ReportEvent(src.h, EVENTLOG_ERROR_TYPE, 3, 0xC0000FB6, strings, data));
    const wchar_t* one[] = {L"only"};
    // The overload with an explicit string count, an array and a null data pointer.
    ASSERT_TRUE(ReportEvent(src.h, EVENTLOG_WARNING_TYPE, 0, 0x400007D0, nullptr, 1, 0, one, nullptr));
    ASSERT_TRUE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 1000, {}, {}));

    auto log = Read();
    ASSERT_EQ(log.error, ERROR_SUCCESS);
    EXPECT_TRUE(log.problems.empty());
    ASSERT_EQ(log.records.size(), 3u);
    const auto& r = log.records[0];
    EXPECT_EQ(r.source, L"tslTest");
    EXPECT_EQ(r.type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(r.eventId, 0xC0000FB6u);
    EXPECT_EQ(r.category, 3);
    EXPECT_EQ(r.strings, strings);
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.processId, int(getpid()));
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, FileTimeNow());
    // Without a message table the text is the insertion strings, one per line.
    EXPECT_EQ(r.text, L"tab\there\nline\nbreak\r\\back\nGrüße €");
    EXPECT_EQ(r.language, 0);
    EXPECT_EQ(log.records[1].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(log.records[1].eventId, 0x400007D0u);
    EXPECT_EQ(log.records[1].text, L"only");
    EXPECT_EQ(log.records[2].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_TRUE(log.records[2].strings.empty());

    // One line per record, whatever the strings held.
    std::string file = tsltest::ReadFile(EventLogPath());
    // Three reports give exactly three newline characters in the file, despite the newlines inside
    // the strings.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
}

// The text is chosen from the language at report time: an exact entry first, else the 1033 entry,
// else the only entry for the id, as id 1000 with only 1031 shows. A trailing CR LF is dropped and
// an inner CR LF becomes LF, while the space before it stays.
TEST_F(EventLogTest, TextRenderedFromMessageTableInUiLanguage)
{
    MessageTable table;
    table.Add(
        0xC0000FB6, 1033,
        L"The program terminated unexpectedly.\r\nAn archivefile with information was generated in the folder: %1\r\n");
    table.Add(0xC0000FB6, 1031,
              L"Das Programm wurde unerwartet beendet. \r\nDie Archivdatei wurde im Ordner '%1' gespeichert.\r\n");
    table.Add(1000, 1031, L"Der Dienst wurde erfolgreich installiert.\r\n");
    RegisterMessageTable(L"TSLTEST", table); // source names compare without case

    SourceHandle src(L"tslTest");
    const std::vector<std::wstring> folder = {L"/var/crash/x"};
    struct Case {
        LANGID ui;
        DWORD id;
        LANGID expectLanguage;
        std::wstring expectText;
    } cases[] = {
        {1031, 0xC0000FB6, 1031,
         L"Das Programm wurde unerwartet beendet. \nDie Archivdatei wurde im Ordner '/var/crash/x' gespeichert."},
        {2057, 0xC0000FB6, 1033,
         L"The program terminated unexpectedly.\nAn archivefile with information was generated in the folder: /var/crash/x"},
        {0, 0xC0000FB6, 1033,
         L"The program terminated unexpectedly.\nAn archivefile with information was generated in the folder: /var/crash/x"},
        {1036, 0xC0000FB6, 1033,
         L"The program terminated unexpectedly.\nAn archivefile with information was generated in the folder: /var/crash/x"},
        {2057, 1000, 1031, L"Der Dienst wurde erfolgreich installiert."}, // the only text there is
    };
    for (auto& c : cases) {
        // Set before each report, since the language is chosen when the record is written and
        // stored with it.
        g_testLanguage = c.ui;
        ASSERT_TRUE(ReportEvent(src.h, EVENTLOG_ERROR_TYPE, 0, c.id, folder));
    }
    auto log = Read();
    ASSERT_EQ(log.records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.records[i].text, cases[i].expectText);
        EXPECT_EQ(log.records[i].language, cases[i].expectLanguage);
        EXPECT_EQ(log.records[i].strings, folder); // raw strings travel along
    }
}

TEST_F(EventLogTest, ThreadUiLanguageChoosesTheTextByDefault)
{
    // With the seam removed the language comes from the calling thread, set by ScopedUiLanguage; a
    // separate thread keeps the main thread's setting unchanged.
    languageSeam_.Set(nullptr);
    MessageTable table;
    table.Add(1003, 1033, L"The service was successful stopped.\r\n");
    table.Add(1003, 1031, L"Der Dienst wurde erfolgreich angehalten.\r\n");
    RegisterMessageTable(L"tslTest", table);
    SourceHandle src(L"tslTest");
    std::thread([&] {
        {
            tsltest::ScopedUiLanguage german(1031);
            EXPECT_TRUE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 1003, {}));
        }
        // No 2057 entry exists, so this report falls back to the 1033 text.
        tsltest::ScopedUiLanguage british(2057);
        EXPECT_TRUE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 1003, {}));
    }).join();
    auto log = Read();
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].text, L"Der Dienst wurde erfolgreich angehalten.");
    EXPECT_EQ(log.records[1].text, L"The service was successful stopped.");
}

TEST_F(EventLogTest, IdWithoutTableEntryFallsBackToJoinedStrings)
{
    MessageTable table;
    table.Add(1, 1033, L"one %1");
    RegisterMessageTable(L"tslTest", table);
    SourceHandle src(L"tslTest");
    // Id 2 has no table entry, so the text is "a" and "b" joined by a newline.
    ASSERT_TRUE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 2, std::vector<std::wstring>{L"a", L"b"}));
    auto log = Read();
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].text, L"a\nb");
}

// %1 to %99 insert strings by position (two digits, as in %11), a !s! format after a number is
// dropped, an insert with no string stays as written, %% and %. give the bare character, %n and %t
// give newline and tab, %0 ends the text, and a trailing lone % stays.
TEST(RenderMessageText, Placeholders)
{
    const std::vector<std::wstring> s = {L"A", L"B", L"C", L"D", L"E", L"F", L"G", L"H", L"I", L"J", L"K"};
    struct Case {
        const wchar_t* text;
        size_t strings;
        const wchar_t* expect;
    } cases[] = {
        {L"Info: %1", 1, L"Info: A"},      {L"%2-%1", 2, L"B-A"},
        {L"%11 and %10", 11, L"K and J"},  {L"%1!s! done", 1, L"A done"},
        {L"%3 missing", 2, L"%3 missing"}, {L"100%% sure%.", 0, L"100% sure."},
        {L"a%nb%tc", 0, L"a\nb\tc"},       {L"cut%0 here", 0, L"cut"},
        {L"trailing %", 0, L"trailing %"}, {L"no inserts", 3, L"no inserts"},
    };
    for (auto& c : cases)
        EXPECT_EQ(RenderMessageText(c.text, std::span(s.data(), c.strings)), c.expect) << c.text;
}

TEST_F(EventLogTest, MalformedLinesAreReportedAndSkipped)
{
    SourceHandle src(L"tslTest");
    ASSERT_TRUE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 1, std::vector<std::wstring>{L"first"}));
    {
        std::ofstream out(EventLogPath(), std::ios::app | std::ios::binary);
        out << "garbage line\n";
        // Fields: time, process id, host, source, type, event id, category, language, text, string
        // count, the strings, then the data in hex.
        out << "2026-12-16T05:00:01.123Z\t1\thost\tsrc\tBogus\t0x00000001\t0\t0\ttext\t0\t\n";
        out << "2026-12-16T05:00:01.123Z\t1\thost\tsrc\tError\t0x00000001\t0\t0\ttext\t2\tonly one\t\n";
        out << "2026-12-16T05:00:01.123Z\t1\thost\tsrc\tError\t0x00000001\t0\t0\tbad \\q escape\t0\t\n";
        out << "\n";
    }
    ASSERT_TRUE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 2, std::vector<std::wstring>{L"second"}));
    {
        std::ofstream out(EventLogPath(), std::ios::app | std::ios::binary);
        out << "2026-12-16T05:00:01.123Z\t1\thost\tsrc\tError"; // cut short
    }
    auto log = Read();
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].text, L"first");
    EXPECT_EQ(log.records[1].text, L"second");
    ASSERT_EQ(log.problems.size(), 6u);
    EXPECT_EQ(log.problems[0], "line 2: too few fields");
    EXPECT_EQ(log.problems[1], "line 3: unknown event type");
    EXPECT_EQ(log.problems[2], "line 4: string count does not match the fields");
    EXPECT_EQ(log.problems[3], "line 5: bad escape sequence");
    EXPECT_EQ(log.problems[4], "line 6: empty line");
    EXPECT_EQ(log.problems[5], "line 8: incomplete record (no line end)");
}

TEST(DecodeEventRecord, RejectsBadFields)
{
    const std::string good = "2026-12-16T05:00:01.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t1031\ttext\t1\ts\t0aff";
    // The good line has language 1031, one string and the data "0aff", read as the two bytes 0x0a
    // and 0xff.
    auto r = DecodeEventRecord(good);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->eventId, 0xABCDu);
    EXPECT_EQ(r->language, 1031);
    EXPECT_EQ(r->data, (std::vector<std::uint8_t>{0x0a, 0xff}));
    // Encoding the decoded record gives back the exact line, down to the zero-padded event id.
    EXPECT_EQ(EncodeEventRecord(*r), good);
    // A leap day is a day like any other.
    const std::string leap = "2024-02-29T23:59:59.999Z" + good.substr(24);
    ASSERT_TRUE(DecodeEventRecord(leap));
    EXPECT_EQ(EncodeEventRecord(*DecodeEventRecord(leap)), leap);

    struct Case {
        std::string line;
        const char* why;
    } cases[] = {
        {"2026-13-16T05:00:01.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\t", "bad time"},
        {"2026-02-29T05:00:01.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\t", "bad time"},
        {"2026-04-31T05:00:01.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\t", "bad time"},
        {"2026-12-16T05:00:60.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\t", "bad time"},
        {"2026-12-16T05:00:01.-12Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\t", "bad time"},
        {"1600-12-31T23:59:59.999Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\t", "bad time"},
        {"2026-12-16T05:00:01.123Z\tx\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\t", "bad process id"},
        {"2026-12-16T05:00:01.123Z\t42\thost\t\tError\t0x0000ABCD\t1\t0\ttext\t0\t", "empty source"},
        {"2026-12-16T05:00:01.123Z\t42\thost\tsrc\tError\tABCD\t1\t0\ttext\t0\t", "bad event id"},
        {"2026-12-16T05:00:01.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t99999\t0\ttext\t0\t", "bad category"},
        {"2026-12-16T05:00:01.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\tabc", "bad data"},
        {"2026-12-16T05:00:01.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\ttext\t0\tzz", "bad data"},
        {"2026-12-16T05:00:01.123Z\t42\thost\tsrc\tError\t0x0000ABCD\t1\t0\tte\\x4\t0\t", "bad escape sequence"},
    };
    // Each bad line must be rejected and its reason must match.
    for (auto& c : cases) {
        std::string why;
        EXPECT_FALSE(DecodeEventRecord(c.line, &why)) << c.line;
        EXPECT_EQ(why, c.why) << c.line;
    }
}

// Two processes each append 300 records whose second string is 3000 characters. A pipe acts as a
// start gate: the child blocks reading one byte until the parent writes it, so both write at the
// same time. Every line must parse and each writer's ids must appear in order. The child exits 0
// on success, 1 on a failed report and 3 if the gate read fails.
TEST_F(EventLogTest, TwoProcessesAppendWithoutInterleaving)
{
    constexpr int kPerProcess = 300;
    const std::wstring longText(3000, L'x'); // bigger than a pipe buffer's atomic size
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const bool isChild = child == 0;
    if (isChild)
        close(go[1]);
    else
        close(go[0]);
    // Distinct source names let the reader tell the two writers' records apart.
    HEVENTSOURCE h = RegisterEventSource(nullptr, isChild ? L"child" : L"parent");
    if (isChild) {
        char c;
        if (read(go[0], &c, 1) != 1)
            _exit(3);
    } else {
        EXPECT_EQ(write(go[1], "g", 1), 1);
    }
    int failures = 0;
    for (int i = 0; i < kPerProcess; ++i)
        if (!ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, DWORD(i),
                         std::vector<std::wstring>{std::to_wstring(i), longText}))
            ++failures;
    DeregisterEventSource(h);
    if (isChild)
        _exit(failures == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(failures, 0);

    auto log = Read();
    EXPECT_TRUE(log.problems.empty()) << log.problems.front();
    ASSERT_EQ(log.records.size(), size_t(2 * kPerProcess));
    int next[2] = {0, 0};
    for (auto& r : log.records) {
        int who = r.source == L"child" ? 1 : 0;
        EXPECT_EQ(r.eventId, DWORD(next[who])); // each writer's own order is kept
        EXPECT_EQ(r.strings.at(0), std::to_wstring(next[who]));
        EXPECT_EQ(r.strings.at(1), longText);
        ++next[who];
    }
}

// An empty source name, a remote server name, a null handle and type 0x0003 are all refused before
// anything is written, so the log file is never created.
TEST_F(EventLogTest, FailuresReturnFalseAndWriteNothing)
{
    EXPECT_EQ(RegisterEventSource(nullptr, L""), nullptr);
    EXPECT_EQ(RegisterEventSource(L"\\\\otherhost", L"x"), nullptr);
    EXPECT_FALSE(ReportEvent(nullptr, EVENTLOG_ERROR_TYPE, 0, 1, {}));
    EXPECT_FALSE(DeregisterEventSource(nullptr));
    SourceHandle src(L"tslTest");
    EXPECT_FALSE(ReportEvent(src.h, 0x0003, 0, 1, {})); // not an event type
    EXPECT_FALSE(std::filesystem::exists(EventLogPath()));

    // A file where the log folder should be: the log cannot be written.
    tsltest::WriteFile(root_.path() / "log", "in the way");
    EXPECT_FALSE(ReportEvent(src.h, EVENTLOG_ERROR_TYPE, 0, 1, std::vector<std::wstring>{L"lost"}));
    EXPECT_EQ(ReadEventLog(EventLogPath()).error, ERROR_PATH_NOT_FOUND);
}

// Another descriptor holds an exclusive flock on the log. With the lock wait set low, ReportEvent
// gives up and returns false instead of blocking, and ReadEventLog reports ERROR_LOCK_VIOLATION.
// Once the holder closes, writing works again, and the refused record never appears.
TEST_F(EventLogTest, LockHeldByAnotherWriterIsAnErrorNotAHang)
{
    SourceHandle src(L"tslTest");
    ASSERT_TRUE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 1, std::vector<std::wstring>{L"before"}));
    const std::string before = tsltest::ReadFile(EventLogPath());
    int holder = open(EventLogPath().c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    tsltest::SeamGuard lockWait(SetEventLogLockTimeout, 20u);
    EXPECT_FALSE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 2, std::vector<std::wstring>{L"blocked"}));
    EXPECT_EQ(ReadEventLog(EventLogPath()).error, ERROR_LOCK_VIOLATION);
    EXPECT_EQ(tsltest::ReadFile(EventLogPath()), before);
    close(holder);
    EXPECT_TRUE(ReportEvent(src.h, EVENTLOG_INFORMATION_TYPE, 0, 3, std::vector<std::wstring>{L"after"}));
    auto log = Read();
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1].text, L"after");
}

// A missing file gives ERROR_FILE_NOT_FOUND and no records.
TEST(ReadEventLog, MissingFileIsError2)
{
    tsltest::TempDir dir;
    auto log = ReadEventLog(dir.path() / "none.log");
    EXPECT_EQ(log.error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(log.records.empty());
}

} // namespace
