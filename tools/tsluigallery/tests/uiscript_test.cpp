// UI scripts: the step language, and scripts driving the gallery program from outside.
#include "platform/registry.h"
#include "platform/spawn.h"
#include "platform/ui/automation/uiscript.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using tsl::ui::ParseUiScript;
using tsl::ui::UiScriptStep;

TEST(UiScriptParse, StepsWithQuotedWordsAndComments)
{
    std::vector<UiScriptStep> steps;
    std::string error;
    ASSERT_TRUE(
        ParseUiScript("# a comment\n\nwait dialog 114 5000\r\nset 1501 \"two words \\\"quoted\\\"\"\n  click 1\nquit\n",
                      steps, error))
        << error;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[0].args, (std::vector<std::string>{"dialog", "114", "5000"}));
    EXPECT_EQ(steps[1].args[1], "two words \"quoted\"");
    EXPECT_EQ(steps[2].source, "click 1");
    EXPECT_EQ(steps[3].verb, "quit");
}

TEST(UiScriptParse, BadLinesNameTheirLine)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"click 1\npress 2\n", "line 2: unknown step \"press\""},
        {"click\n", "line 1: click <control id>"},
        {"set 1 \"open\n", "line 1: unterminated quotes"},
        {"dump now\n", "line 1: dump"},
        {"wait dialog\n", "line 1: wait window"},
        {"file\n", "line 1: file \"<path>\" | file cancel"},
        {"menu 1 2\n", "line 1: menu <command id> | menu cancel"},
        {"rclick\n", "line 1: rclick <control id>"},
        {"dclick 1 \"a\" b\n", "line 1: dclick <control id>"},
        {"drag 1601 \"a\" 1601\n", "line 1: drag <control id>"},
        {"type\n", "line 1: type \"<text>\""},
        {"type \"a\" \"b\"\n", "line 1: type \"<text>\""},
    };
    for (const auto& c : cases) {
        std::vector<UiScriptStep> steps;
        std::string error;
        EXPECT_FALSE(ParseUiScript(c.script, steps, error)) << c.script;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.script << " gave " << error;
    }
}

struct ScriptRun {
    int exitCode = -1;
    std::string transcript;
    std::string errors;
};

// Runs the gallery with `script` in a fresh machine root, offscreen, with pinned fonts;
// `after` looks at the machine root before it goes.
ScriptRun RunGallery(const std::string& script, const std::string& lang = "en",
                     const std::function<void(const std::filesystem::path&)>& after = nullptr)
{
    tsltest::TempRoot root;
    const auto dir = root.path();
    {
        std::ofstream(dir / "steps.txt") << script;
    }
    tsl::SpawnResult started;
    {
        // What the child reads at its start.
        tsltest::ScopedEnv script("TSL_UI_SCRIPT", (dir / "steps.txt").c_str()),
            transcript("TSL_UI_TRANSCRIPT", (dir / "transcript.txt").c_str()), shots("TSL_SCREENSHOT_DIR", dir.c_str()),
            platform("QT_QPA_PLATFORM", "offscreen"),
            fonts("FONTCONFIG_FILE", TSL_SOURCE_DIR "/platform/ui/tests/fonts.conf");
        tsl::SpawnOptions options;
        options.in = tsl::Redirect::Null();
        options.err = tsl::Redirect::ToFile(dir / "stderr.txt");
        started =
            tsl::Spawn({tsltest::BuiltProgram("tools/tsluigallery/tsluigallery").string(), "--lang", lang}, options);
    }
    ScriptRun run;
    if (!started)
        return run;
    const auto waited = tsl::WaitForExit(started.pid, std::chrono::minutes(2));
    if (waited.status == tsl::WaitResult::Status::Exited)
        run.exitCode = waited.code;
    if (waited.status == tsl::WaitResult::Status::TimedOut) {
        ::kill(started.pid, SIGKILL);
        tsl::WaitForExit(started.pid);
    }
    run.transcript = tsltest::ReadFile(dir / "transcript.txt");
    run.errors = tsltest::ReadFile(dir / "stderr.txt");
    if (after)
        after(dir);
    if (std::ifstream(dir / "shot.png").good())
        run.transcript += "\n(shot.png written)";
    return run;
}

TEST(UiScriptRun, FillsAndClosesADialogWithAValidationMessageOnTheWay)
{
    const ScriptRun run = RunGallery(R"(wait dialog 100
click 1005
wait dialog 114
expect 1501 "tslServer"
set 1501 "123456789012345678901234567890123"
answer IDOK
click 1
set 1501 "router1"
set 1502 "65535"
click 1
wait window "Window gallery"
dump
screenshot shot
click 2
)");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    // The 33 characters were refused at OK with the platform's text, answered by the script.
    EXPECT_NE(run.transcript.find("message box \"tsluigallery\": \"Enter no more than 32 characters.\""),
              std::string::npos)
        << run.transcript;
    EXPECT_NE(run.transcript.find("  answered 1"), std::string::npos);
    // The dump lists the gallery's buttons by class, id and text.
    EXPECT_NE(run.transcript.find("Button id=1005 \"&Checked input...\""), std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find("(shot.png written)"), std::string::npos);
    EXPECT_EQ(run.transcript.find("FAIL"), std::string::npos);
}

TEST(UiScriptRun, AStepThatCannotBeDoneFailsTheRunWithItsLine)
{
    const struct {
        const char* script;
        const char* failure;
    } cases[] = {
        {"wait dialog 100\nclick 4242\nclick 2\n", "FAIL line 2: click 4242: no control 4242 in \"Window gallery\""},
        {"wait dialog 100\nclick 1005\nwait dialog 114\nset 1502 \"70000\"\nclick 1\n",
         "FAIL line 5: (message box): a message box came with no prepared answer"},
        {"wait dialog 100\nexpect 1001 \"Buttons\"\n",
         "FAIL line 2: expect 1001 \"Buttons\": the text is \"&Buttons...\""},
        {"wait dialog 999 300\n", "FAIL line 1: wait dialog 999 300: no such window within 300 ms"},
        // A popup menu or file dialog the script did not prepare for, or an answer a user
        // could not give, fails the run at the step that opened it.
        {"wait dialog 100\nclick 1006\nwait dialog 115\nrclick 1601 \"Berlin-1\"\n",
         "FAIL line 4: (popup menu): a popup menu came with no prepared answer"},
        {"wait dialog 100\nclick 1006\nwait dialog 115\nmenu 32803\nrclick 1601 \"Berlin-1\"\n",
         "FAIL line 5: (popup menu): the menu item 32803 is disabled"},
        {"wait dialog 100\nclick 1006\nwait dialog 115\nmenu 4242\nrclick 1601 \"Berlin-1\"\n",
         "FAIL line 5: (popup menu): the menu has no item 4242"},
        {"wait dialog 100\nclick 1006\nwait dialog 115\nclick 1603\n",
         "FAIL line 4: (file dialog): a file dialog came with no prepared answer"},
        {"wait dialog 100\nclick 1006\nwait dialog 115\nfile \"/no/such/folder/out.csv\"\nclick 1603\n",
         "FAIL line 5: (file dialog): no such folder \"/no/such/folder\""},
        {"wait dialog 100\nclick 1002\nwait dialog 111\nfile \"/no/such/folder\"\nclick 1207\n",
         "FAIL line 5: (file dialog): no such folder \"/no/such/folder\""},
        {"wait dialog 100\nclick 1006\nwait dialog 115\nrclick 1601 \"Paris-1\"\n",
         "FAIL line 4: rclick 1601 \"Paris-1\": no such list row"},
        {"wait dialog 100\nclick 1007\nwait dialog 116\ndrag 1701 \"Berlin/Wedding\" 1701 \"Hamburg\"\n",
         "FAIL line 4: drag 1701 \"Berlin/Wedding\" 1701 \"Hamburg\": no tree item \"Wedding\""},
        {"wait dialog 100\nclick 1006\nwait dialog 115\ndrag 1603 \"Berlin-1\" 1601 \"Berlin-2\"\n",
         "FAIL line 4: drag 1603 \"Berlin-1\" 1601 \"Berlin-2\": no rows or items in a Button"},
    };
    for (const auto& c : cases) {
        const ScriptRun run = RunGallery(c.script);
        EXPECT_EQ(run.exitCode, tsl::ui::kUiScriptFailed) << c.script << run.transcript;
        EXPECT_NE(run.transcript.find(c.failure), std::string::npos) << c.script << "\n" << run.transcript;
        EXPECT_NE(run.errors.find(c.failure + 5), std::string::npos) << run.errors;
    }
}

TEST(UiScriptRun, ListContextMenuDragAndExportThroughTheFileDialog)
{
    tsltest::TempRoot out;
    const std::string csv = (out.path() / "printers.csv").string();
    const ScriptRun run = RunGallery(R"(wait dialog 100
click 1006
wait dialog 115
menu 32802
rclick 1601 "Berlin-2"
expect 1602 "Deleted Berlin-2"
menu cancel
rclick 1601 "#0"
expect 1602 "Deleted Berlin-2"
dclick 1601 "Hamburg-1"
expect 1602 "Opened Hamburg-1"
drag 1601 "Köln-1" 1601 "Berlin-1"
expect 1602 "Moved Köln-1 before Berlin-1"
file cancel
click 1603
expect 1602 "Export cancelled"
file ")" + (out.path() / "printers").string() +
                                     R"("
click 1603
expect 1602 "3 rows exported to )" + csv +
                                     R"("
click 2
click 2
)");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    // The menu as the program built it, with the grey item marked; the export's dialog
    // added the default extension to the name the script gave.
    EXPECT_NE(run.transcript.find("\"&Open\"=32801, \"&Delete\"=32802, \"&Properties\"=32803 disabled"),
              std::string::npos)
        << run.transcript;
    EXPECT_NE(run.transcript.find("file dialog save"), std::string::npos) << run.transcript;
    EXPECT_EQ(tsltest::ReadFile(csv), "Name;Type;Jobs\nKöln-1;PDF;1\nBerlin-1;PCL;3\nHamburg-1;PCL;12\n");
    // Replaced whole: no temporary file of the export is left beside it.
    std::vector<std::string> exported;
    for (const auto& e : std::filesystem::directory_iterator(out.path()))
        if (e.path().filename().string().find("printers") != std::string::npos)
            exported.push_back(e.path().filename().string());
    EXPECT_EQ(exported, std::vector<std::string>{"printers.csv"});
}

TEST(UiScriptRun, FolderDialogAnsweredWithAFolderOrACancel)
{
    tsltest::TempRoot spool;
    const std::string folder = spool.path().string();
    const ScriptRun run = RunGallery(R"(wait dialog 100
click 1002
wait dialog 111
file ")" + folder + R"("
click 1207
expect 1202 ")" + folder + R"("
file cancel
click 1207
expect 1202 ")" + folder + R"("
click 2
click 2
)");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    EXPECT_NE(run.transcript.find("file dialog folder \"Choose the spool folder\""), std::string::npos)
        << run.transcript;
    EXPECT_NE(run.transcript.find("  cancelled"), std::string::npos) << run.transcript;
}

TEST(UiScriptRun, TreeMenuByCommandAndDragsBetweenTreeAndList)
{
    const ScriptRun run = RunGallery(R"(wait dialog 100
click 1007
wait dialog 116
menu 32811
rclick 1701 "Berlin"
expect 1602 "Expanded Berlin"
drag 1702 "Hamburg-1" 1701 "Berlin/Spandau"
expect 1602 "Hamburg-1 assigned to Spandau"
drag 1701 "Hamburg/Altona" 1701 "Berlin/Mitte"
expect 1602 "Moved Altona under Mitte"
drag 1701 "Berlin" 1701 "Berlin/Mitte/Altona"
expect 1602 "Berlin cannot go under itself"
menu 32812
rclick 1701 "Köln"
expect 1602 "Deleted Köln"
select 1701 "Berlin/Mitte/Altona"
click 2
click 2
)");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    // Köln has no sites below it: its menu came with Expand greyed.
    EXPECT_NE(run.transcript.find("\"&Expand\"=32811 disabled, \"&Delete\"=32812"), std::string::npos)
        << run.transcript;
}

// The frame sample over the modal gallery: its accelerator, a command through the frame's
// routing, the status bar read as a user reads it, and the close back to the gallery.
TEST(UiScriptRun, FrameSampleTakesKeysAndCommandsAndClosesBackToTheGallery)
{
    const ScriptRun run = RunGallery(R"(wait dialog 100
click 1008
wait window "Rahmenfenster"
expect 59393 "Bereit"
key "F5"
expect 59393 "Aktualisiert: 4 Drucker"
answer IDOK
command 57664
command 32822
wait dialog 100
click 2
)",
                                     "de");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    EXPECT_NE(run.transcript.find("message box \"tsluigallery\": \"Fenstergalerie: ein Rahmen mit"), std::string::npos)
        << run.transcript;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The dump shows what a user sees: a password edit masked, a date picker's date, a list's
// headings and every row with its cells, colour and selection, a tree's items with their
// paths and states; a message box is written with its icon.
TEST(UiScriptRun, DumpShowsListsTreesDatesMessageIconsAndMasksPasswords)
{
    const ScriptRun run = RunGallery(R"(wait dialog 100
click 1002
wait dialog 111
set 1203 "geheim"
set 1201 "Klaus"
dump
click 2
click 1003
wait dialog 112
dump
click 2
click 1006
wait dialog 115
select 1601 "Hamburg-1"
dump
click 2
click 1007
wait dialog 116
select 1701 "Berlin/Mitte"
dump
click 2
click 1005
wait dialog 114
set 1501 "123456789012345678901234567890123"
answer IDOK
click 1
expect 1501 "123456789012345678901234567890123"
click 2
click 2
)");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    const std::string& t = run.transcript;
    EXPECT_TRUE(Has(t, "Edit id=1203 \"***\"")) << t;
    EXPECT_FALSE(Has(t, "Edit id=1203 \"geheim\"")) << t;
    EXPECT_TRUE(Has(t, "Edit id=1201 \"Klaus\"")) << t;
    EXPECT_TRUE(Has(t, "date=16.12.2026")) << t;
    EXPECT_TRUE(Has(t, "    columns: \"Name\"=150 \"Type\"=120 \"Jobs\"=80\n")) << t;
    EXPECT_TRUE(Has(t, "    row 0: \"Berlin-1\" \"PCL\" \"3\" color=default\n")) << t;
    EXPECT_TRUE(Has(t, "    row 1: \"Berlin-2\" \"PostScript\" \"0\" color=default\n")) << t;
    EXPECT_TRUE(Has(t, "    row 2: \"Hamburg-1\" \"PCL\" \"12\" color=#cc0000 selected\n")) << t;
    EXPECT_TRUE(Has(t, "    row 3: \"Köln-1\" \"PDF\" \"1\" color=default\n")) << t;
    EXPECT_TRUE(Has(t, "    item \"Berlin\" expanded\n")) << t;
    EXPECT_TRUE(Has(t, "    item \"Berlin/Mitte\" collapsed selected\n")) << t;
    EXPECT_TRUE(Has(t, "    item \"Hamburg/Altona\" collapsed\n")) << t;
    EXPECT_TRUE(Has(t, "    item \"Köln\" collapsed\n")) << t;
    EXPECT_TRUE(Has(t, "message box \"tsluigallery\": \"Enter no more than 32 characters.\" icon=warning\n")) << t;
}

// A typed text goes keystroke by keystroke to the focus, so the typing limit that the data
// exchange set stops it where a user's keys would stop; a set text is not typed.
TEST(UiScriptRun, TypeSendsKeystrokesThatTheTypingLimitStops)
{
    const ScriptRun run = RunGallery(R"(wait dialog 100
click 1005
wait dialog 114
type "123456789012345678901234567890123"
expect 1501 "12345678901234567890123456789012"
type "x"
expect 1501 "12345678901234567890123456789012"
click 2
click 1002
wait dialog 111
type "Zoë"
expect 1201 "Zoë"
click 2
click 2
)");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
}

// A double or right click gives the clicked control the focus, so that what is typed next goes
// there; Alt with a label's or a button's "&" letter jumps to the control (an edit's text
// selected whole) or presses the button, as a user's keys do.
TEST(UiScriptRun, ClicksTakeTheFocusAndAltFiresTheMnemonics)
{
    const ScriptRun run = RunGallery(R"(wait dialog 100
key "Alt+T"
wait dialog 111
dclick 1203
type "abc"
expect 1203 "abc"
expect 1201 "tslServer"
key "Alt+N"
type "Zoë"
expect 1201 "Zoë"
expect 1203 "abc"
file cancel
rclick 1207
type " "
expect 1201 "Zoë"
key "Alt+P"
type "d"
expect 1203 "d"
click 2
click 2
)");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    // The space went to the browse button that the right click had given the focus.
    EXPECT_NE(run.transcript.find("file dialog folder"), std::string::npos) << run.transcript;
}

// `quit` closes the windows as a user does, the innermost first, so their own close handling
// runs: the frame sample keeps where its bars were.
TEST(UiScriptRun, QuitClosesTheWindowsAsAUserDoes)
{
    std::vector<tsl::BYTE> state;
    const ScriptRun run =
        RunGallery(R"(wait dialog 100
click 1008
wait window "Frame sample"
quit
)",
                   "en", [&](const std::filesystem::path&) {
                       tsl::RegKey k;
                       if (k.Open(tsl::HKEY_CURRENT_USER,
                                  "Software\\Zelvant Datentechnik\\tessaline\\tsluigallery\\Frame sample") == 0)
                           k.GetBinary("State", state);
                   });
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    EXPECT_TRUE(Has(run.transcript, "  closing \"Frame sample\"\n  closing \"Window gallery\"\nend\n"))
        << run.transcript;
    EXPECT_FALSE(state.empty());
}

// The transcript may hold what was typed: it is its user's alone.
TEST(UiScriptRun, TranscriptIsPrivate)
{
    mode_t mode = 0;
    const ScriptRun run = RunGallery("wait dialog 100\nclick 2\n", "en", [&](const std::filesystem::path& dir) {
        struct stat st {};
        if (::stat((dir / "transcript.txt").c_str(), &st) == 0)
            mode = st.st_mode & 0777;
    });
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
    EXPECT_EQ(mode, 0600u);
}

TEST(UiScriptRun, GermanTextsAndTabsByName)
{
    const ScriptRun run = RunGallery(R"(wait window "Fenstergalerie"
click 1004
wait dialog 113
select 1401 "Protokoll"
expect 1402 "Dies ist Seite 3 des Registers."
click 2
click 2
)",
                                     "de");
    EXPECT_EQ(run.exitCode, 0) << run.transcript << run.errors;
}

} // namespace

namespace {

// The gallery renders every sample in both languages; a person looks at the PNGs.
TEST(Gallery, RendersEverySampleInGermanAndEnglish)
{
    tsltest::TempRoot root;
    tsltest::ScopedEnv shots("TSL_SCREENSHOT_DIR", root.path().c_str()), platform("QT_QPA_PLATFORM", "offscreen"),
        fonts("FONTCONFIG_FILE", TSL_SOURCE_DIR "/platform/ui/tests/fonts.conf");
    for (const char* lang : {"de", "en"}) {
        tsl::SpawnOptions options;
        options.in = tsl::Redirect::Null();
        options.out = tsl::Redirect::Null();
        options.err = tsl::Redirect::Null();
        const auto started = tsl::Spawn(
            {tsltest::BuiltProgram("tools/tsluigallery/tsluigallery").string(), "--lang", lang, "--shots"}, options);
        ASSERT_TRUE(started);
        const auto waited = tsl::WaitForExit(started.pid, std::chrono::minutes(2));
        ASSERT_EQ(waited.status, tsl::WaitResult::Status::Exited);
        EXPECT_EQ(waited.code, 0) << lang;
        for (const char* name :
             {"gallery", "buttons", "texts", "choices", "tabs", "checks", "list", "tree", "treeex", "frame"}) {
            const std::string png =
                tsltest::ReadFile(root.path() / (std::string("gallery-") + name + "-" + lang + ".png"));
            ASSERT_GT(png.size(), 8u) << name << " " << lang;
            EXPECT_EQ(png.substr(1, 3), "PNG") << name << " " << lang;
        }
    }
}

} // namespace
