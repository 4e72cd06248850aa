// The control-panel host as a program: its listing, its refusals, and a double-click on the
// applet driven by a UI script against the router simulator's service.
#include "peers/tslRouterSim/SimService.h"
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace tsl;
using ::testing::HasSubstr;

const std::string kApplet = TSL_BUILD_DIR "/tslRouterCPL/tslRouter.cpl";

std::string Program(const char* relative)
{
    return tsltest::BuiltProgram(relative).string();
}

CaptureResult Host(std::vector<std::string> args)
{
    args.insert(args.begin(), Program("tools/tslcontrol/tslcontrol"));
    return RunAndCapture(args, std::chrono::seconds(60));
}

// One applet: its number, name (string 124) and information (string 125) in the user's language.
TEST(ControlPanelHost, ListsTheAppletsInquiryStrings)
{
    tsltest::TempRoot root;
    struct Case {
        const char* locale;
        const char* listing;
    } cases[] = {
        {"C", "0\ttessaline Router\tVQM server configuration\n"},
        {"de_DE.UTF-8", "0\ttessaline Router\tRouter Konfiguration\n"},
    };
    for (const Case& c : cases) {
        CaptureResult r;
        {
            tsltest::ScopedEnv locale("LC_ALL", c.locale);
            r = Host({"--list", kApplet});
        }
        EXPECT_EQ(r.wait.code, 0) << r.errors;
        EXPECT_EQ(r.output, c.listing) << c.locale;
    }
}

TEST(ControlPanelHost, RefusesWhatItCannotLoadOrRun)
{
    tsltest::TempRoot root;
    tsltest::TempDir dir;
    const auto text = dir.path() / "not-a-library.cpl";
    tsltest::WriteFile(text, "no code here\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* error;
    } cases[] = {
        {{}, 2, "no applet file given"},
        {{kApplet, "one"}, 2, "the applet number must be a number"},
        {{kApplet, "0", "1"}, 2, "unexpected argument 1"},
        {{text.string()}, 2, "cannot load"},
        {{TSL_BUILD_DIR "/platform/ui/libtslui.so"}, 2, "exports no CPlApplet"},
        {{kApplet, "1"}, 2, "has 1 applet(s), no number 1"},
    };
    for (const Case& c : cases) {
        CaptureResult r = Host(c.args);
        EXPECT_EQ(r.wait.code, c.code) << c.error;
        EXPECT_THAT(r.errors, HasSubstr(c.error));
        EXPECT_EQ(r.output, "");
    }
}

// Help on stdout with exit code 0; any other option is refused with the usage on stderr.
TEST(ControlPanelHost, HelpAndUnknownOptions)
{
    tsltest::TempRoot root;
    for (const char* help : {"--help", "-h", "-?"}) {
        const CaptureResult r = Host({help});
        EXPECT_EQ(r.wait.code, 0) << help;
        EXPECT_THAT(r.output, HasSubstr("usage: tslcontrol [--list] [--] <file.cpl> [applet number]\n")) << help;
        EXPECT_EQ(r.errors, "") << help;
    }
    for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"}, {"-x", kApplet}, {kApplet, "--lsit"}}) {
        const CaptureResult r = Host(args);
        EXPECT_EQ(r.wait.code, 2) << args.front();
        EXPECT_THAT(r.errors, HasSubstr("tslcontrol: unknown option -")) << args.front();
        EXPECT_THAT(r.errors, HasSubstr("usage: tslcontrol")) << args.front();
        EXPECT_EQ(r.output, "");
    }
    // After "--" a name that begins with "-" is the file.
    const CaptureResult file = Host({"--", "--help"});
    EXPECT_EQ(file.wait.code, 2);
    EXPECT_THAT(file.errors, HasSubstr("cannot load --help"));
}

// Without any display the applet is not opened (nobody could answer it); the listing needs none.
TEST(ControlPanelHost, WithoutADisplayTheAppletIsNotOpened)
{
    tsltest::TempRoot root;
    tsltest::ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        platform("QT_QPA_PLATFORM", nullptr), locale("LC_ALL", "C");
    const CaptureResult open = Host({kApplet});
    EXPECT_EQ(open.wait.status, tsl::WaitResult::Status::Exited);
    EXPECT_EQ(open.wait.code, 2);
    EXPECT_THAT(open.errors, HasSubstr("tslcontrol: no display: set DISPLAY"));
    EXPECT_THAT(open.errors, HasSubstr("QT_QPA_PLATFORM=offscreen"));
    const CaptureResult list = Host({"--list", kApplet});
    EXPECT_EQ(list.wait.code, 0) << list.errors;
    EXPECT_EQ(list.output, "0\ttessaline Router\tVQM server configuration\n");
}

// A double-click as the control panel makes it, with a UI script as the user (who browses
// for a folder): the service hears of the dialog opening, initialising and ending without OK.
TEST(ControlPanelHost, DoubleClickOpensTheDialogForAScript)
{
    tsltest::TempRoot root;
    ASSERT_EQ(RunAndCapture({Program("peers/tslRouterSim/tslRouterSim"), "--install", "--port", "0"}).wait.code, 0);
    ASSERT_EQ(RunAndCapture({Program("tools/tslsc/tslsc"), "start", "tslRouter"}).wait.code, 0);
    tsltest::TempDir dir;
    const auto script = dir.path() / "steps.txt";
    const auto transcript = dir.path() / "transcript.txt";
    // The log folder's picker answered by the script, then a cancel: nothing is kept.
    const std::string folder = dir.path().string();
    tsltest::WriteFile(script, "wait dialog 102\nexpect 151 \"Router\"\nselect 1105 #2\nfile \"" + folder +
                                   "\"\nclick 1208\nexpect 1201 \"" + folder + "\"\nclick 302\n");
    CaptureResult r;
    {
        tsltest::ScopedEnv steps("TSL_UI_SCRIPT", script.c_str()), record("TSL_UI_TRANSCRIPT", transcript.c_str());
        r = Host({kApplet});
    }
    RunAndCapture({Program("tools/tslsc/tslsc"), "stop", "tslRouter"});
    EXPECT_EQ(r.wait.code, 0) << r.errors << tsltest::ReadFile(transcript);
    EXPECT_THAT(tsltest::ReadFile(transcript), ::testing::Not(HasSubstr("FAIL")));
    ASSERT_TRUE(tsltest::WaitUntil([] {
        return tsltest::ReadFile(routersim::ServiceLogPath()).find("control 131\ncontrol 129\ncontrol 133\n") !=
               std::string::npos;
    })) << tsltest::ReadFile(routersim::ServiceLogPath());
}

// Answers at the top of a script serve the messages the applet shows while its dialog starts,
// before any window is shown: here every page's key cannot be opened, so the dialog says so
// once for itself and once per page, and shows empty texts and zero numbers, read-only.
TEST(ControlPanelHost, AnswersPreparedAtTheTopServeTheMessagesBeforeTheFirstWindow)
{
    tsltest::TempDir dir;
    tsltest::WriteFile(dir.path() / "file", "not a folder");
    // No machine root can be made below a file: the registry can be neither read nor written.
    tsltest::ScopedEnv root("TSL_ROOT", (dir.path() / "file" / "root").c_str());
    const auto script = dir.path() / "steps.txt";
    const auto transcript = dir.path() / "transcript.txt";
    std::string steps;
    for (int i = 0; i < 6; ++i)
        steps += "answer IDOK\n";
    steps += "wait dialog 102\nexpect 1532 \"\"\nexpect 1533 \"0\"\nselect 1105 #2\nexpect 1207 \"0\"\n"
             "select 1105 #3\nexpect 1545 \"\"\nexpect 1540 \"0\"\nclick 302\n";
    tsltest::WriteFile(script, steps);
    CaptureResult r;
    {
        tsltest::ScopedEnv run("TSL_UI_SCRIPT", script.c_str()), record("TSL_UI_TRANSCRIPT", transcript.c_str()),
            locale("LC_ALL", "C");
        r = Host({kApplet});
    }
    const std::string t = tsltest::ReadFile(transcript);
    EXPECT_EQ(r.wait.code, 0) << r.errors << t;
    EXPECT_THAT(t, ::testing::Not(HasSubstr("FAIL")));
    // The dialog's own message, then one per page with its location number.
    std::size_t at = 0;
    for (const char* location : {"REGERR0 ", "REGERR1 ", "REGERR2 ", "REGERR3 ", "REGERR3 ", "REGERR3 "}) {
        at = t.find(std::string("\"") + location, at);
        ASSERT_NE(at, std::string::npos) << location << "\n" << t;
        ++at;
    }
    EXPECT_THAT(t, HasSubstr("icon=error"));
}

} // namespace
