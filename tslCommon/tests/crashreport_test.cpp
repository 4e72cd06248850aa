// Crash reporting: a program made to fail leaves a whole report entry; the set-up's folders,
// crash logs and rotation; the steps of the fault path.
#include "tslCommon/CrashReport.h"
#include "platform/crash_record.h"
#include "platform/eventlog.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/spawn.h"
#include "platform/text.h"
#include "testing/seam.h"
#include "testing/temp_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

using namespace tsl;
using namespace ZEL;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// The report folder as the tests expect it beneath the common application-data folder;
// TheAdministratorKeepsOneBackup checks that CrashReportFolder yields the same path.
fs::path ReportFolder()
{
    return CommonAppDataFolder() / "Zelvant Datentechnik" / "ZELReport";
}

// Only subfolders count, since each crash leaves one entry folder beside plain files such as the
// crash log. The error_code overload turns a missing report folder into an empty list instead of
// an exception.
std::vector<fs::path> Entries()
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(ReportFolder(), ec))
        if (e.is_directory())
            out.push_back(e.path());
    return out;
}

std::string BaseNameForTest()
{
    return fs::read_symlink("/proc/self/exe").stem().string();
}

// Keeps the nine permission bits only, so a directory whose st_mode is 040750 compares as 0750.
unsigned Mode(const fs::path& p)
{
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Each search restarts one byte past the last hit, so overlapping matches count: "aa" in "aaa"
// counts 2.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++n;
    return n;
}

// Runs the built test service with the given arguments and returns its captured output and wait
// status, allowing it 60 seconds.
CaptureResult RunTestService(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{tsltest::BuiltProgram("tools/tsltestsvc/tsltestsvc").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunAndCapture(argv, std::chrono::seconds(60));
}

// Writes values that the registry dumps must mask next to ones they must show. An ASSERT that
// fails here leaves only this helper, not the calling test.
void WriteSecrets()
{
    RegKey admin;
    ASSERT_EQ(admin.Create(HKEY_CURRENT_USER, "Software\\Zelvant Datentechnik\\tessaline\\tslRouterAdmin\\Settings"),
              ERROR_SUCCESS);
    admin.SetString("User", "alice");
    admin.SetString("Server", "central");
    admin.SetString("ApiToken", "tok-4711");
    RegKey proxy;
    ASSERT_EQ(proxy.Create(HKEY_LOCAL_MACHINE, "Software\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters"),
              ERROR_SUCCESS);
    proxy.SetString("Password", "s3cret");
    proxy.SetString("ServerName", "127.0.0.1");
    proxy.SetString("UserPwd", "pw-0815");
}

// The parameter is the fault the test service is told to raise: "segv" or "throw".
class CrashedProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(CrashedProgram, LeavesAWholeReport)
{
    tsltest::TempRoot root;
    WriteSecrets();
    auto r = RunTestService({"crash", GetParam()});
    // Any parameter other than "segv" is expected to end through SIGABRT, the way an uncaught
    // exception ends here.
    bool segv = std::string(GetParam()) == "segv";
    EXPECT_EQ(r.wait.status, WaitResult::Status::Signalled);
    EXPECT_EQ(r.wait.code, segv ? SIGSEGV : SIGABRT);
    // The two fault paths print different first lines, and only the SIGSEGV one names the report
    // folder in it.
    EXPECT_THAT(r.errors, HasSubstr(segv ? "tslProxy: fatal SIGSEGV; crash report in " : "tslProxy: fatal SIGABRT ("));

    auto entries = Entries();
    // ASSERT rather than EXPECT, because the checks below read entries[0] and need exactly one
    // entry folder.
    ASSERT_EQ(entries.size(), 1u);
    const fs::path& entry = entries[0];
    // The report folder may be read by its group, while each entry may be read only by its owner.
    EXPECT_EQ(Mode(ReportFolder()), 0750u);
    EXPECT_EQ(Mode(entry), 0700u);
    EXPECT_THAT(entry.filename().string(), ::testing::StartsWith("tslProxy_"));

    std::string report = tsltest::ReadFile(entry / "report.xml");
    EXPECT_THAT(report, HasSubstr("<report complete=\"yes\">"));
    EXPECT_THAT(report, HasSubstr("<application name=\"tslProxy\""));
    if (segv) {
        // For the null write the report records signal 11 with code 1 at address zero.
        EXPECT_THAT(report, HasSubstr("<error signal=\"11\" name=\"SIGSEGV\" code=\"1\" address=\"0x0\">"));
    } else {
        EXPECT_THAT(report, HasSubstr("uncaught exception std::runtime_error: test failure on purpose"));
    }
    // The backtrace must resolve a frame in main to a symbol plus an offset.
    EXPECT_THAT(report, HasSubstr("function=\"main+"));
    EXPECT_THAT(report,
                HasSubstr("<registry name=\"RegistryHKCU.txt\" key=\"HKCU\\Software\\Zelvant Datentechnik\"/>"));
    // The settings are matched as one string, so a change in the order of the attributes fails the
    // check.
    EXPECT_THAT(report, HasSubstr("settings activity=\"2\" dump=\"2\" flags=\"5\" format=\"2\""));

    // The attachments: the crash log, the main log in use, the registry dumps with secrets masked.
    std::string crashLog = tsltest::ReadFile(entry / "tsltestsvc.log");
    // The crash log is XML, with one entry element for each line logged.
    EXPECT_THAT(crashLog, HasSubstr("<entry level=\"info\" time=\""));
    EXPECT_THAT(crashLog, HasSubstr(">Entering main function</entry>"));
    // The main log is found by its file-name prefix, and the flag is set from the contents of the
    // matching file.
    bool mainLogAttached = false;
    for (auto& f : fs::directory_iterator(entry))
        if (f.path().filename().string().starts_with("tslTestSvc-"))
            mainLogAttached = tsltest::ReadFile(f.path()).find("main log open") != std::string::npos;
    EXPECT_TRUE(mainLogAttached);
    std::string hkcu = tsltest::ReadFile(entry / "RegistryHKCU.txt");
    std::string hklm = tsltest::ReadFile(entry / "RegistryHKLM.txt");
    // Server and ServerName stay readable. User under the tslRouterAdmin settings key, Password,
    // ApiToken and UserPwd are masked.
    EXPECT_THAT(hkcu, HasSubstr("\"Server\"=\"central\""));
    EXPECT_THAT(hkcu, HasSubstr("\"User\"=\"(hidden)\""));
    EXPECT_THAT(hklm, HasSubstr("\"Password\"=\"(hidden)\""));
    EXPECT_THAT(hkcu, HasSubstr("\"ApiToken\"=\"(hidden)\""));
    EXPECT_THAT(hklm, HasSubstr("\"UserPwd\"=\"(hidden)\""));
    EXPECT_THAT(hklm, HasSubstr("\"ServerName\"=\"127.0.0.1\""));
    // No masked value may appear anywhere, neither in the dumps nor in the report itself.
    EXPECT_THAT(hkcu + hklm + report, Not(HasSubstr("alice")));
    EXPECT_THAT(hkcu + hklm + report, Not(HasSubstr("s3cret")));
    EXPECT_THAT(hkcu + hklm + report, Not(HasSubstr("tok-4711")));
    EXPECT_THAT(hkcu + hklm + report, Not(HasSubstr("pw-0815")));
    // Every attachment, the crash log and the dumps included, is readable by its owner only.
    for (auto& f : fs::directory_iterator(entry))
        EXPECT_EQ(Mode(f.path()), 0600u) << f.path();

    // The crash event, rendered from the program's message table.
    bool event = false;
    // Only the error-type record from source tslProxy with this event id counts as the crash
    // event; other records are passed over.
    for (const auto& e : ReadEventLog(EventLogPath()).records)
        if (e.eventId == 0xC0000FB6 && e.source == L"tslProxy" && e.type == EVENTLOG_ERROR_TYPE) {
            event = true;
            // The single insertion string is a line break followed by the report folder, which the
            // rendered message places after its closing colon.
            EXPECT_EQ(e.strings, std::vector<std::wstring>{L"\n" + ReportFolder().wstring()});
            EXPECT_THAT(WideToNarrow(e.text), HasSubstr("The program terminated unexpectedly.\nAn archivefile with "
                                                        "information was generated in the folder: \n"));
        }
    EXPECT_TRUE(event);
}

// Runs the whole-report test once for each fault: "segv" and "throw".
INSTANTIATE_TEST_SUITE_P(Faults, CrashedProgram, ::testing::Values("segv", "throw"));

// Two ordinary runs. The proxy's crash log starts anew on each run without a backup, so it holds
// one start and one end, and a clean exit leaves no entry folder.
TEST(CrashReport, TwoRunsOfTheProxyLeaveOneCrashLog)
{
    tsltest::TempRoot root;
    RunTestService({"-v"});
    auto r = RunTestService({"-v"});
    EXPECT_EQ(r.wait.code, 0);
    std::string log = tsltest::ReadFile(ReportFolder() / "tsltestsvc.log");
    EXPECT_EQ(Count(log, "Entering main function"), 1u);
    EXPECT_EQ(Count(log, "Leaving main function"), 1u);
    EXPECT_THAT(log, HasSubstr("Create service object"));
    EXPECT_THAT(log, Not(HasSubstr("Start service"))); // "-v" ended the program
    // The log is closed properly, ending with the document's closing tag.
    EXPECT_THAT(log, ::testing::EndsWith("</log>\n"));
    EXPECT_FALSE(fs::exists(ReportFolder() / "tsltestsvc.bak"));
    EXPECT_EQ(Mode(ReportFolder() / "tsltestsvc.log"), 0600u);
    EXPECT_TRUE(Entries().empty());
}

// Three set-ups run in this process. Each start moves the previous log to the .bak name, so after
// run 3 the log holds run 3, the backup holds run 2, and run 1 is gone.
TEST(CrashReport, TheAdministratorKeepsOneBackup)
{
    tsltest::TempRoot root;
    std::string base = BaseNameForTest();
    for (int run = 1; run <= 3; ++run) {
        INT_PTR h = SetupCrashReport(CrashReportProgram::Administrator);
        // A positive value is a usable log handle; -1 stands for no log, as the folder test below
        // shows.
        ASSERT_GT(h, 0);
        BT_AppLogEntryF(h, BTLL_INFO, "run %d", run);
        BT_CloseLogFile(h, 0);
    }
    // SetupCrashReport ran inside the test process itself here, so its fault filter is taken down
    // before the checks.
    BT_UninstallSehFilter();
    std::string log = tsltest::ReadFile(ReportFolder() / (base + ".log"));
    std::string bak = tsltest::ReadFile(ReportFolder() / (base + ".bak"));
    EXPECT_THAT(log, HasSubstr(">run 3</entry>"));
    EXPECT_THAT(log, Not(HasSubstr(">run 2</entry>")));
    EXPECT_THAT(bak, HasSubstr(">run 2</entry>"));
    EXPECT_THAT(bak, Not(HasSubstr(">run 1</entry>")));
    EXPECT_EQ(CrashReportFolder(), ReportFolder().string());
}

// A file sits where the first folder level must be created, so the set-up cannot make the report
// folder. It returns -1 and leaves the program's crash-log handle at -1.
TEST(CrashReport, AFolderThatCannotBeMadeLeavesTheProgramWithoutReporting)
{
    tsltest::TempRoot root;
    fs::create_directories(root.path() / "base");
    tsltest::WriteFile(root.path() / "base" / "Zelvant Datentechnik", "a file where the folder should be");
    {
        // The seam replaces the list of base folders only until the end of this block.
        tsltest::SeamGuard bases(SetCrashReportBaseFolders, std::vector<std::string>{(root.path() / "base").string()});
        EXPECT_EQ(SetupCrashReport(CrashReportProgram::Console), -1);
    }
    EXPECT_EQ(CrashLogHandle(), -1);
    // Writing through the -1 handle reports failure instead of writing anywhere.
    EXPECT_FALSE(BT_AppLogEntry(CrashLogHandle(), BTLL_INFO, "Entering main() function"));
}

// Callers may pass -1 to every log call: writes and closes return false, and setting a size does
// nothing.
TEST(CrashReport, TheSapLinkWritesWithHandleMinusOne)
{
    EXPECT_FALSE(BT_AppLogEntry(-1, BTLL_INFO, L"Leaving main() function"));
    EXPECT_FALSE(BT_CloseLogFile(-1, 0));
    BT_SetLogSizeInEntries(-1, 10); // nothing to do, nothing to break
}

// With room for 10 entries and 25 written, only entries 16 to 25 can remain, so entry 15 must be
// gone. The count is bounded from above only.
TEST(CrashLog, KeepsAtMostItsSizeInEntries)
{
    tsltest::TempDir dir;
    std::string path = (dir.path() / "app.log").string();
    INT_PTR h = BT_OpenLogFile(path.c_str(), BTLF_XML);
    ASSERT_GT(h, 0);
    BT_SetLogSizeInEntries(h, 10);
    BT_SetLogFlags(h, BTLF_SHOWLOGLEVEL | BTLF_SHOWTIMESTAMP);
    for (int i = 1; i <= 25; ++i)
        BT_AppLogEntryF(h, i % 2 ? BTLL_INFO : BTLL_ERROR, "entry %d <&>", i);
    std::string log = tsltest::ReadFile(path);
    EXPECT_LE(Count(log, "<entry "), 10u);
    EXPECT_THAT(log, HasSubstr("level=\"info\""));
    EXPECT_THAT(log, HasSubstr(">entry 25 &lt;&amp;&gt;</entry>"));
    EXPECT_THAT(log, Not(HasSubstr(">entry 15 ")));
    // After each write the file is a whole XML document, from header to closing tag.
    EXPECT_THAT(log, ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<log>\n"));
    EXPECT_THAT(log, ::testing::EndsWith("</entry>\n</log>\n"));
    // Bytes that are not UTF-8 are kept readable, not written as broken XML.
    BT_AppLogEntry(h, BTLL_INFO, "caf\xe9");
    EXPECT_THAT(tsltest::ReadFile(path), HasSubstr("caf\xc3\xa9</entry>"));
    EXPECT_TRUE(BT_CloseLogFile(h, 1));
    // After the close the handle is dead, and writes through it fail.
    EXPECT_FALSE(BT_AppLogEntry(h, BTLL_INFO, "after close"));

    INT_PTR t = BT_OpenLogFile((dir.path() / "plain.log").c_str(), BTLF_TEXT);
    BT_SetLogFlags(t, BTLF_SHOWLOGLEVEL);
    BT_AppLogEntry(t, BTLL_ERROR, "two\nlines");
    // In text form the level comes first, followed by a colon. A line break in the message becomes
    // a blank, so each entry stays on one line.
    EXPECT_EQ(tsltest::ReadFile(dir.path() / "plain.log"), "error: two lines\n");
    BT_CloseLogFile(t, 0);
}

// Matching ignores case, yet a listed part alone does not decide: PIN is masked but Ping is not.
// The extra pair masks User only under a key ending in the tslRouterAdmin settings path as a whole
// part, and the value name is compared without case.
TEST(CrashReport, SecretValuesInDumps)
{
    std::vector<std::pair<std::string, std::string>> extra{{"tslRouterAdmin\\Settings", "User"}};
    struct Case {
        const char* key;
        const char* value;
        bool secret;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\Software\\X", "Password", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "ProxyPASSWORD", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "PIN", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "SessionCookie", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "UserPwd", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "db_passwd", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "AccessToken", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "TOKEN", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "Tokens", true},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "Ping", false},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "PwrDown", false},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "Toke", false},
        {"HKEY_LOCAL_MACHINE\\Software\\X", "User", false},
        {"HKEY_CURRENT_USER\\Software\\Z\\tessaline\\tslRouterAdmin\\Settings", "user", true},
        {"HKEY_CURRENT_USER\\Software\\Z\\tessaline\\NottslRouterAdmin\\Settings", "User", false},
        {"HKEY_CURRENT_USER\\Software\\Z\\tessaline\\tslRouterAdmin\\Settings", "Server", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCrashSecretValue(c.key, c.value, extra), c.secret) << c.key << " " << c.value;
}

// Fields are written as escaped key=value lines into a fixed buffer. Repeated file keys gather
// into files, and reg lines hold two tab-separated escaped parts. Parsing needs the version 1
// header and the closing end line.
TEST(CrashRecord, RoundTripAndCutRecords)
{
    char buf[4096];
    crashrec::SafeBuf b(buf, sizeof buf);
    b.Add("TSLCRASH 1\n");
    b.Field("event.insertion", "\nfolder\\with\ttab");
    b.Field("file", "/a");
    b.Field("file", "/b");
    b.Key("reg");
    b.AddEscaped("RegistryHKCU.txt");
    b.AddChar('\t');
    b.AddEscaped("HKCU\\Software");
    b.AddChar('\n');
    b.Field("pid", std::uint64_t(42));
    b.Add("end\n");
    auto rec = crashrec::ParseRecord(std::string_view(buf, b.len));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Get("event.insertion"), "\nfolder\\with\ttab");
    EXPECT_EQ(rec->files, (std::vector<std::string>{"/a", "/b"}));
    ASSERT_EQ(rec->regs.size(), 1u);
    EXPECT_EQ(rec->regs[0].second, "HKCU\\Software");
    EXPECT_EQ(rec->Get("pid"), "42");
    // Taking b.len - 4 drops exactly "end\n".
    EXPECT_FALSE(crashrec::ParseRecord(std::string_view(buf, b.len - 4))); // no "end"
    EXPECT_FALSE(crashrec::ParseRecord("TSLCRASH 2\nend\n"));
    EXPECT_FALSE(crashrec::ParseRecord("TSLCRASH 1\nno equals sign\nend\n"));

    // An 8-byte buffer keeps 7 characters and the terminator, so "much too long" is cut to "much
    // to" and overflow is set.
    char small[8];
    crashrec::SafeBuf s(small, sizeof small);
    s.Add("much too long");
    EXPECT_TRUE(s.overflow);
    EXPECT_EQ(std::string(small), "much to");
}

// The set spans the epoch, a leap day and a century year. The time of day is compared as seconds
// since midnight.
TEST(CrashRecord, UtcFieldsMatchTheCalendar)
{
    for (std::time_t t : {std::time_t(0), std::time_t(951782400) /* 2000-02-29 */, std::time_t(1798761599),
                          std::time_t(4102444800) /* 2100-01-01 */, std::time_t(1703980800)}) {
        tm ref{};
        gmtime_r(&t, &ref);
        int y, mo, d, h, mi, s;
        crashrec::UtcFields(t, y, mo, d, h, mi, s);
        EXPECT_EQ(y, ref.tm_year + 1900) << t;
        EXPECT_EQ(mo, ref.tm_mon + 1) << t;
        EXPECT_EQ(d, ref.tm_mday) << t;
        EXPECT_EQ(h * 3600 + mi * 60 + s, ref.tm_hour * 3600 + ref.tm_min * 60 + ref.tm_sec) << t;
    }
}

} // namespace
