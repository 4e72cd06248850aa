/*
 * Runs the built tsllog program in child processes against temporary folders, then checks the log
 * files it writes and its exit codes. The tests cover the one-message form, standard input, folder
 * creation and usage errors.
 */
#include "platform/spawn.h"
#include "testing/temp_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Puts the program path first as argv[0].
std::vector<std::string> Args(std::initializer_list<std::string> rest)
{
    std::vector<std::string> argv{tsltest::BuiltProgram("tools/tsllog/tsllog").string()};
    argv.insert(argv.end(), rest);
    return argv;
}

TEST(Tsllog, WritesAMessageAtTheGivenLevel)
{
    tsltest::TempDir dir("tsllog");
    const auto r =
        tsl::RunAndCapture(Args({"-f", dir.path().string(), "-p", "x.log", "-t", "error", "-u", "disk", "full"}));
    ASSERT_EQ(r.wait.code, 0) << r.errors;
    const std::string text = tsltest::ReadFile(dir.path() / "x.log");
    // Expected: a byte order mark, then '#' as the mark of level 2 (error), the third character of
    // the default marks " !#=", then a UTC time stamp from -u and the message words joined by one
    // blank.
    EXPECT_TRUE(
        std::regex_match(text, std::regex("\xEF\xBB\xBF#\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC disk full\n")))
        << text;
}

TEST(Tsllog, StandardInputLinesAndLevelFilter)
{
    tsltest::TempDir dir("tsllog");
    tsltest::WriteFile(dir.path() / "in.txt", "one\ntwo\n");
    tsl::SpawnOptions options;
    options.in = tsl::Redirect::ToFile(dir.path() / "in.txt");
    // Standard input comes from in.txt, so its two lines become two entries.
    const auto child = tsl::Spawn(Args({"--folder", dir.path().string(), "--pattern", "x.log"}), options);
    ASSERT_TRUE(child);
    EXPECT_EQ(tsl::WaitForExit(child.pid).code, 0);
    // This second run appends to the same file: with -l 2, a debug (5) message is not written.
    const auto quiet =
        tsl::RunAndCapture(Args({"-f", dir.path().string(), "-p", "x.log", "-l", "2", "-t", "debug", "dropped"}));
    EXPECT_EQ(quiet.wait.code, 0);
    const std::string text = tsltest::ReadFile(dir.path() / "x.log");
    EXPECT_THAT(text, HasSubstr(" one\n"));
    EXPECT_THAT(text, HasSubstr(" two\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("dropped")));
}

TEST(Tsllog, MakesAMissingFolder)
{
    tsltest::TempDir dir("tsllog");
    const fs::path folder = dir.path() / "var" / "log" / "tessaline";
    const auto r = tsl::RunAndCapture(Args({"-f", folder.string(), "-p", "x.log", "disk", "full"}));
    ASSERT_EQ(r.wait.code, 0) << r.errors;
    EXPECT_THAT(tsltest::ReadFile(folder / "x.log"), HasSubstr(" disk full\n"));
}

TEST(Tsllog, ErrorsAndUsage)
{
    tsltest::TempDir dir("tsllog");
    tsltest::WriteFile(dir.path() / "file", "x");
    // The folder is a plain file, so the log cannot be opened and the tool exits with 1.
    const auto unwritable = tsl::RunAndCapture(Args({"-f", (dir.path() / "file").string(), "-p", "x.log", "m"}));
    EXPECT_EQ(unwritable.wait.code, 1);
    EXPECT_THAT(unwritable.errors, HasSubstr("unable to open logfile"));

    for (const auto& argv :
         {Args({"-p", "x.log", "m"}), Args({"-f", "/tmp", "-p", "x.log", "-l", "x"}),
          Args({"-f", "/tmp", "-p", "x.log", "--bogus"}), Args({"-f", "/tmp", "-p", "x.log", "-t", "loud"})}) {
        const auto r = tsl::RunAndCapture(argv);
        EXPECT_EQ(r.wait.code, 2) << argv.back();
        EXPECT_THAT(r.errors, HasSubstr("Usage: tsllog"));
    }
}

} // namespace
