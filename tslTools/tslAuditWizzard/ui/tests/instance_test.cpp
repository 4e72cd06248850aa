// The built program: command-line refusals, one instance per user, the arguments that are not
// the window system's, German whatever the locale, and a check that ends with the program.
#include "platform/registry.h"
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Resolves the path of the built assistant on each call, so every test starts the same binary.
std::string Program()
{
    return tsltest::BuiltProgram("tslTools/tslAuditWizzard/tslAudit").string();
}

// Only three arguments with "/USR" in second place are accepted; each case here breaks that shape:
// none at all, too few, "/usr" in lower case, too many, or "/USR" in first place. Exit code 255 is
// how an exit with -1 shows up in the 8-bit exit status.
TEST(AuditProgram, WrongCommandLinesExitWithMinusOne)
{
    // Gives the run a scratch root, under which the program keeps state such as the per-user lock
    // checked in the single-instance test.
    tsltest::TempRoot root;
    const std::vector<std::vector<std::string>> refused = {
        {}, {"a", "/USR"}, {"a", "/usr", "b"}, {"a", "/USR", "b", "c"}, {"/USR", "a", "b"}};
    for (const auto& args : refused) {
        std::vector<std::string> argv = {Program()};
        argv.insert(argv.end(), args.begin(), args.end());
        // The 60-second cap keeps a start that waits instead of refusing from stalling the whole
        // suite.
        const auto r = tsl::RunAndCapture(argv, std::chrono::seconds(60));
        EXPECT_EQ(r.wait.status, tsl::WaitResult::Status::Exited) << ::testing::PrintToString(args);
        EXPECT_EQ(r.wait.code, 255) << ::testing::PrintToString(args);
        // No window, but a reason on stderr.
        EXPECT_NE(r.errors.find("tslAudit: wrong command line; usage: tslAudit <x> /USR <y>"), std::string::npos)
            << r.errors;
    }
}

// Without any display the assistant does not wait invisibly for a user: it ends and says why.
TEST(AuditProgram, WithoutADisplayItEndsAndSaysSo)
{
    tsltest::TempRoot root;
    // All three variables are cleared, so the program can find neither an X nor a Wayland display,
    // nor a forced Qt platform.
    tsltest::ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        platform("QT_QPA_PLATFORM", nullptr);
    const auto r = tsl::RunAndCapture({Program(), "x", "/USR", "y"}, std::chrono::seconds(60));
    ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Exited);
    // Code 1 keeps "no display" apart from the 255 of a refused command line.
    EXPECT_EQ(r.wait.code, 1);
    EXPECT_NE(r.errors.find("tslAudit: no display: set DISPLAY"), std::string::npos) << r.errors;
    // The message must also name the offscreen platform as a way to run without a display.
    EXPECT_NE(r.errors.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << r.errors;
}

TEST(AuditProgram, SecondStartBringsTheFirstForwardAndEnds)
{
    tsltest::TempRoot root;
    tsltest::TempDir dir("audit");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto log = dir.path() / "first.err";
    tsl::SpawnOptions o;
    o.in = tsl::Redirect::Null();
    o.out = tsl::Redirect::Null();
    // Only stderr is kept, because the first instance reports there that a later start reached it;
    // the loop below reads this file.
    o.err = tsl::Redirect::ToFile(log);
    const auto first = tsl::Spawn({Program(), "x", "/USR", "y"}, o);
    ASSERT_TRUE(first);
    // The first holds the lock before any later start is made.
    const auto lock = root.path() / "run" / "ui" / ("tslAuditWizard-" + std::to_string(::getuid()) + ".lock");
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        // LOCK_NB fails while the first instance holds its exclusive lock. If it succeeds instead,
        // the close just after releases the lock again and the wait goes on.
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }));
    // Later starts end with 0 at once; one of them reaches the first once it listens.
    int laterStarts = 0;
    // Each pass starts one more instance, which must end with 0 even before the first listens.
    // Waiting stops once the first instance's stderr shows that a start reached it.
    const bool reached = tsltest::WaitUntil([&] {
        const auto r = tsl::RunAndCapture({Program(), "x", "/USR", "y"}, std::chrono::seconds(60));
        ++laterStarts;
        EXPECT_EQ(r.wait.code, 0);
        return tsltest::ReadFile(log).find("a later start brought this window forward") != std::string::npos;
    });
    ::kill(first.pid, SIGKILL);
    tsl::WaitForExit(first.pid);
    EXPECT_TRUE(reached) << tsltest::ReadFile(log);
    EXPECT_GE(laterStarts, 1);
}

// What a run under a UI script wrote to its transcript, and how the program ended.
struct ScriptRun {
    tsl::WaitResult wait;
    std::string transcript;
};

// Writes the UI script to a fresh directory, runs the assistant offscreen with the script and
// transcript paths in the environment, and returns how it ended together with what the transcript
// holds.
ScriptRun RunWithScript(const std::vector<std::string>& args, const std::string& steps, const char* lang)
{
    tsltest::TempDir dir("auditscript");
    tsltest::WriteFile(dir.path() / "steps.txt", steps);
    tsltest::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    tsltest::ScopedEnv script("TSL_UI_SCRIPT", (dir.path() / "steps.txt").c_str());
    tsltest::ScopedEnv transcript("TSL_UI_TRANSCRIPT", (dir.path() / "transcript.txt").c_str());
    // A null lang clears LANG, which the locale test uses for its unset case.
    tsltest::ScopedEnv language("LANG", lang);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared and lang alone decides
    // the locale.
    tsltest::ScopedEnv all("LC_ALL", nullptr);
    tsltest::ScopedEnv messages("LC_MESSAGES", nullptr);
    std::vector<std::string> argv = {Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    ScriptRun r;
    // The 120-second cap covers a whole scripted session; only the wait result is kept.
    r.wait = tsl::RunAndCapture(argv, std::chrono::seconds(120)).wait;
    r.transcript = tsltest::ReadFile(dir.path() / "transcript.txt");
    return r;
}

// The window tree of the wizard as the script's dump shows it.
std::string WizardDump(const std::string& transcript)
{
    // Takes the text from the first "dump" up to the first "quit" after it; "…dump\nTREE\nquit\n"
    // gives "dump\nTREE\n". With no "quit", npos minus from still reaches past the end, so the
    // rest is taken. With no "dump", the result is empty.
    const auto from = transcript.find("dump");
    return from == std::string::npos ? std::string() : transcript.substr(from, transcript.find("quit", from) - from);
}

TEST(AuditProgram, ArgumentsNeverReachTheWindowSystem)
{
    const std::string steps = "wait dialog 102\ndump\nquit\n";
    tsltest::TempRoot root;
    const ScriptRun plain = RunWithScript({"x", "/USR", "y"}, steps, "de_DE.UTF-8");
    ASSERT_EQ(plain.wait.status, tsl::WaitResult::Status::Exited) << plain.transcript;
    ASSERT_EQ(plain.wait.code, 0) << plain.transcript;
    const std::string reference = WizardDump(plain.transcript);
    // The reference must hold control 1001, so that an empty dump cannot make the equality checks
    // below pass.
    ASSERT_NE(reference.find("1001"), std::string::npos) << plain.transcript;
    // Words of Qt's own command line in the places the program does not read.
    const std::vector<std::vector<std::string>> cases = {
        {"-platform", "/USR", "y"}, {"x", "/USR", "-reverse"}, {"-style", "/USR", "-widgetcount"}};
    for (const auto& args : cases) {
        // Each case gets its own root, as the reference run did.
        tsltest::TempRoot fresh;
        const ScriptRun r = RunWithScript(args, steps, "de_DE.UTF-8");
        EXPECT_EQ(r.wait.status, tsl::WaitResult::Status::Exited) << ::testing::PrintToString(args);
        EXPECT_EQ(r.wait.code, 0) << ::testing::PrintToString(args) << r.transcript;
        // The same window, not mirrored.
        EXPECT_EQ(WizardDump(r.transcript), reference) << ::testing::PrintToString(args);
    }
}

TEST(AuditProgram, GermanWhateverTheLocale)
{
    // The cast makes all four elements const char*, since nullptr alone has its own type and would
    // stop the list from deducing one element type.
    for (const char* lang : {"de_DE.UTF-8", "en_GB.UTF-8", "C.UTF-8", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(lang ? lang : "(LANG unset)");
        tsltest::TempRoot root;
        // Holds the path the script gives the export file dialog.
        tsltest::TempDir dir("auditlang");
        // No check command: message 106 comes; the trail is missing too.
        const std::string steps = "wait dialog 102\n"
                                  "dump\n"
                                  "expect 1001 \"&Auswerten\"\n"
                                  "expect 1013 \"&Beenden\"\n"
                                  "expect 1028 \"Original Meldungen anzeigen\"\n"
                                  "answer IDOK\n"
                                  "click 1001\n"
                                  "wait dialog 103\n"
                                  "expect 1027 \"Exportieren\"\n"
                                  "file \"" +
                                  (dir.path() / "Export.csv").string() +
                                  "\"\n"
                                  "answer IDOK\n"
                                  "click 1027\n"
                                  "click 1026\n"
                                  "wait dialog 102\n"
                                  "click 1013\n";
        const ScriptRun r = RunWithScript({"x", "/USR", "y"}, steps, lang);
        EXPECT_EQ(r.wait.code, 0) << r.transcript;
        EXPECT_NE(r.transcript.find("tessaline Assistent"), std::string::npos) << r.transcript;
        EXPECT_NE(r.transcript.find("Die Datei mit den Audit Trails kann nicht auf Konsistenz geprüft werden!"),
                  std::string::npos)
            << r.transcript;
        EXPECT_NE(r.transcript.find("Export der Audit-Trails"), std::string::npos) << r.transcript;
        EXPECT_NE(r.transcript.find("Die Audit-Trails konnten nicht exportiert werden!"), std::string::npos)
            << r.transcript;
        // No line of the transcript may contain "FAIL", which covers the script's expect steps.
        EXPECT_EQ(r.transcript.find("FAIL"), std::string::npos) << r.transcript;
    }
}

TEST(AuditProgram, RunningCheckEndsWhenTheAssistantIsEnded)
{
    // The same check is run for each of the three ways the assistant may be told to end.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        tsltest::TempRoot root;
        tsltest::TempDir dir("auditterm");
        const auto pidfile = dir.path() / "check.pid";
        tsl::RegKey server;
        // The check command the assistant starts is the simulator in hang mode, which records its
        // pid in the pid file and its child's pid in the file with the ".child" suffix.
        ASSERT_EQ(
            server.Create(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslServer\\Parameters"),
            0);
        server.SetString("AuthCmd", "\"" + tsltest::BuiltProgram("peers/tslAuditSim/tslAuditCheck").string() +
                                        "\" --mode=hang \"--pidfile=" + pidfile.string() + "\" \"" +
                                        (dir.path() / "trail.dat").string() + "\"");
        // The script clicks 1001 to start the check, then waits on dialog 103, so the assistant is
        // busy while the check hangs.
        tsltest::WriteFile(dir.path() / "steps.txt", "wait dialog 102\nclick 1001\nwait dialog 103 600000\n");
        tsltest::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        tsltest::ScopedEnv script("TSL_UI_SCRIPT", (dir.path() / "steps.txt").c_str());
        tsltest::ScopedEnv transcript("TSL_UI_TRANSCRIPT", (dir.path() / "transcript.txt").c_str());
        tsl::SpawnOptions o;
        o.in = tsl::Redirect::Null();
        o.out = tsl::Redirect::Null();
        o.err = tsl::Redirect::ToFile(dir.path() / "stderr.txt");
        const auto assistant = tsl::Spawn({Program(), "x", "/USR", "y"}, o);
        ASSERT_TRUE(assistant);
        // A non-empty ".child" file means the check and its child both run. Without it after 60
        // seconds, the assistant is killed and the test fails, showing the transcript and stderr.
        const bool started = tsltest::WaitUntil([&] { return !tsltest::ReadFile(pidfile.string() + ".child").empty(); },
                                                std::chrono::seconds(60));
        if (!started) {
            ::kill(assistant.pid, SIGKILL);
            tsl::WaitForExit(assistant.pid);
            FAIL() << tsltest::ReadFile(dir.path() / "transcript.txt") << tsltest::ReadFile(dir.path() / "stderr.txt");
        }
        const pid_t check = std::stoi(tsltest::ReadFile(pidfile));
        const pid_t child = std::stoi(tsltest::ReadFile(pidfile.string() + ".child"));
        ::kill(assistant.pid, sig);
        const tsl::WaitResult end = tsl::WaitForExit(assistant.pid, std::chrono::seconds(60));
        // The assistant must die from the very signal it was sent, not exit on its own.
        EXPECT_EQ(end.status, tsl::WaitResult::Status::Signalled);
        EXPECT_EQ(end.code, sig);
        // Ending the assistant must also end the check and the check's child.
        EXPECT_TRUE(tsltest::WaitUntil([&] { return tsltest::ProcessGone(check) && tsltest::ProcessGone(child); }));
        // A negative pid sends SIGKILL to the whole process group whose id is the check's pid, so
        // leftovers from a failed case do not outlive the test.
        if (!tsltest::ProcessGone(check) || !tsltest::ProcessGone(child)) {
            ::kill(-check, SIGKILL);
        }
    }
}

} // namespace
