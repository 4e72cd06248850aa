/*
 * Drives the built tslevents program against a temporary machine root. Each test writes entries
 * through the event-log calls, runs the tool through a shell, and checks its standard output,
 * standard error and exit code. The fixture's root_ gives every test its own empty log, and
 * scratch_ holds the file that catches the tool's standard error.
 */
#include "platform/eventlog.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace {
using namespace tsl;

// Result of one run; exitCode stays -1 when the shell could not be started or the program did not
// exit normally.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs tslevents with the test's machine root; arguments are fixed words of the tests.
ToolRun Events(const std::string& args, const tsltest::TempDir& scratch)
{
    const auto errFile = scratch.path() / "stderr";
    // The shell sends standard error to a file in scratch, since popen reads only standard output.
    const std::string cmd =
        tsltest::BuiltProgram("tools/tslevents/tslevents").string() + " " + args + " 2>" + errFile.string();
    ToolRun run;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        run.out.append(buf, n);
    int status = pclose(p);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = tsltest::ReadFile(errFile);
    return run;
}

class TslEvents : public ::testing::Test {
protected:
    // Registers the source, writes one entry of the given type, id and insertion strings, then
    // deregisters, as a reporting program would.
    void Report(const wchar_t* source, WORD type, DWORD id, std::vector<std::wstring> strings)
    {
        HEVENTSOURCE h = RegisterEventSource(nullptr, source);
        ASSERT_TRUE(ReportEvent(h, type, 0, id, strings));
        DeregisterEventSource(h);
    }
    tsltest::TempRoot root_;
    tsltest::TempDir scratch_;
};

TEST_F(TslEvents, ShowsFiltersAndLimits)
{
    Report(L"tslProxy", EVENTLOG_INFORMATION_TYPE, 1000, {L"first"});
    Report(L"other", EVENTLOG_WARNING_TYPE, 7, {L"not this"});
    Report(L"tslProxy", EVENTLOG_ERROR_TYPE, 0xC0000FB6, {L"line one\nline two\x1b[2J"});

    // With no arguments every entry of every source is listed, and event id 1000 appears in hex as
    // 0x000003E8.
    ToolRun all = Events("", scratch_);
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.err, "");
    EXPECT_NE(all.out.find("Information  tslProxy  0x000003E8"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("Warning  other  0x00000007"), std::string::npos);
    // Multi-line text indented; a terminal escape is shown, not sent.
    EXPECT_NE(all.out.find("\n    line one\n    line two\\x1b[2J\n"), std::string::npos) << all.out;

    // The source is matched without regard to case, and --last 1 keeps only the final matching
    // entry, the error; --strings adds each insertion string after a numbered prefix.
    ToolRun some = Events("--source TSLPROXY --last 1 --strings", scratch_);
    EXPECT_EQ(some.exitCode, 0);
    EXPECT_EQ(some.out.find("first"), std::string::npos) << some.out;
    EXPECT_EQ(some.out.find("other"), std::string::npos);
    EXPECT_NE(some.out.find("Error  tslProxy  0xC0000FB6"), std::string::npos);
    EXPECT_NE(some.out.find("    %1: line one\n"), std::string::npos) << some.out;
}

TEST_F(TslEvents, CorruptLinesAreReportedAndSkipped)
{
    Report(L"tslProxy", EVENTLOG_INFORMATION_TYPE, 1, {L"kept"});
    {
        std::ofstream out(EventLogPath(), std::ios::app);
        out << "this is not a record\n";
    }
    Report(L"tslProxy", EVENTLOG_INFORMATION_TYPE, 2, {L"also kept"});
    ToolRun run = Events("", scratch_);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("kept"), std::string::npos);
    EXPECT_NE(run.out.find("also kept"), std::string::npos);
    EXPECT_NE(run.err.find("line 2: too few fields, skipped"), std::string::npos) << run.err;
}

TEST_F(TslEvents, ShowsItsOwnVersionResource)
{
    ToolRun run = Events("--version", scratch_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // rfind from position 0 tests that the output starts with the internal name.
    EXPECT_EQ(run.out.rfind("tslevents ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("tessaline event log viewer"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Zelvant Datentechnik"), std::string::npos) << run.out;
}

TEST_F(TslEvents, BadArgumentsAndMissingLog)
{
    // The empty argument list fails with 1 because this test's fresh root has no log yet; the
    // other cases are usage errors and exit with 2.
    struct Case {
        const char* args;
        int exitCode;
        const char* err;
    } cases[] = {
        {"", 1, "tslevents: no event log at "},       {"--last x", 2, "--last needs a number"},
        {"--last", 2, "--last needs a number"},       {"--source", 2, "--source needs a name"},
        {"--bogus", 2, "unknown argument '--bogus'"},
    };
    for (auto& c : cases) {
        ToolRun run = Events(c.args, scratch_);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << ": " << run.err;
    }
}

} // namespace
