/*
 * Tests the console's option table through CConsoleOptions: the usage text against a golden file
 * and against given values, ParseOption's result codes for spelling, quoting, escapes, lengths,
 * numbers and repeats, the defaults of a fresh object, and MaskedArgument's hiding of the
 * password. Every check builds its own CConsoleOptions, whose constructor folder becomes the
 * LogPath default, so values given in one case never reach another. A case is judged first by the
 * code ParseOption returns, then by Text, Number or Given of the option it names.
 */
#include "tslRouterCtl/ConsoleOptions.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace console;

using O = CConsoleOptions;

// The usage must equal the golden file byte for byte; the program test compares the program's
// standard error with the same file, so a change to the usage needs both to agree.
TEST(ConsoleUsage, MatchesTheGoldenFileByteForByte)
{
    const CConsoleOptions options("/tmp");
    EXPECT_EQ(options.UsageText(), tsltest::ReadFile(std::string(TSL_SOURCE_DIR) + "/tslRouterCtl/tests/usage.golden"));
}

TEST(ConsoleUsage, ShowsDefaultsAsGivenAtStart)
{
    // The folder given to the constructor is the LogPath default the usage shows, its lines end
    // with "\r\n", and Crash is accepted by ParseOption yet never listed.
    CConsoleOptions options("/var/tmp/x");
    ASSERT_EQ(options.ParseOption("-Help"), kOptionAccepted);
    const std::string text = options.UsageText();
    EXPECT_NE(text.find("the logfile directory -- default: \"/var/tmp/x\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("Displays this help message -- default: false\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Crash"), std::string::npos) << "not listed";
}

// Values given before a refused argument or Help stay out of the usage: a password, and every
// other value, which the usage would pass off as a default.
TEST(ConsoleUsage, ShowsTheBuiltInDefaultsNeverAGivenValue)
{
    // The usage of an untouched object is the reference: after eight accepted arguments, including
    // Help, the text must still be identical.
    const std::string fresh = CConsoleOptions("/tmp").UsageText();
    CConsoleOptions options("/tmp");
    for (const char* arg : {"-Password=topsecret", "-ServerName=central.example", "-User=operator", "-MaxCount=3",
                            "-ServerPort=0x100", "-LogPath=/srv/logs", "-SrcObjId=PRT/P9", "-Help"})
        ASSERT_EQ(options.ParseOption(arg), kOptionAccepted) << arg;
    // Proves the password really was stored, so its absence from the usage comes from UsageText
    // and not from a refused argument.
    ASSERT_EQ(options.Text(O::Password), "topsecret");
    const std::string text = options.UsageText();
    EXPECT_EQ(text, fresh);
    // Given values are also searched as the usage would render them: "-ServerPort=0x100" would
    // read "default: 256" and "-MaxCount=3" "default: 3".
    for (const char* given :
         {"topsecret", "central.example", "operator", "default: 3", "default: 256", "/srv/logs", "PRT/P9"})
        EXPECT_EQ(text.find(given), std::string::npos) << given;
}

namespace {

// One row: the arguments fed in order to one object, the code the last call must return, and the
// option whose value is then checked; only the field matching the option's type is compared, the
// other is a placeholder.
struct ParseCase {
    std::vector<std::string> args; // parsed in order; the last one's result is checked
    int result;
    O::Index option;
    std::string text;    // expected text of a text option
    std::int32_t number; // expected number of a number option
};

} // namespace

TEST(ConsoleParseOption, Cases)
{
    // A refused value leaves the option at its default, so refused rows expect it: "localhost",
    // "Administrator", 10, "PRT/A$O4ER". "-MaxCount=09" fails as a bad octal and 4294967296 as 2
    // to the 32nd, and a repeated option returns kNotAnOption even with the same value.
    const ParseCase cases[] = {
        // option characters and letter case
        {{"-ServerName=srv1"}, kOptionAccepted, O::ServerName, "srv1", 0},
        {{"--servername=srv1"}, kOptionAccepted, O::ServerName, "srv1", 0},
        {{"/SERVERNAME=srv1"}, kOptionAccepted, O::ServerName, "srv1", 0},
        {{"//ServerName=srv1"}, kOptionAccepted, O::ServerName, "srv1", 0},
        {{"ServerName=srv1"}, kNotAnOption, O::ServerName, "localhost", 0},
        {{"---ServerName=x"}, kUnknownOption, O::ServerName, "localhost", 0},
        {{"-NoSuch=1"}, kUnknownOption, O::ServerName, "localhost", 0},
        {{"-"}, kUnknownOption, O::ServerName, "localhost", 0},
        {{""}, kNotAnOption, O::ServerName, "localhost", 0},
        // quoting and escapes
        {{"-User=\"two words\""}, kOptionAccepted, O::User, "two words", 0},
        {{"-User='it''s'"}, kOptionAccepted, O::User, "it", 0},
        {{"-User=\"open end"}, kOptionAccepted, O::User, "open end", 0},
        {{"-User=a%sb%%c%"}, kOptionAccepted, O::User, "a b%c", 0},
        {{"-User=%n%r%t%x%\""}, kOptionAccepted, O::User, "\n\r\tx\"", 0},
        {{"-User=\"a%\"b\""}, kOptionAccepted, O::User, "a\"b", 0},
        {{"-User"}, kOptionAccepted, O::User, "", 0},
        {{"-User="}, kOptionAccepted, O::User, "", 0},
        {{"-User=a=b"}, kOptionAccepted, O::User, "a=b", 0},
        // sizes: storage with its terminating zero
        {{"-SrcState=HHHH"}, kOptionAccepted, O::SrcState, "HHHH", 0},
        {{"-SrcState=HHHHH"}, kValueTooLong, O::SrcState, "", 0},
        {{"-User=" + std::string(49, 'u')}, kOptionAccepted, O::User, std::string(49, 'u'), 0},
        {{"-User=" + std::string(50, 'u')}, kValueTooLong, O::User, "Administrator", 0},
        {{"-ServerName=" + std::string(255, 'h')}, kOptionAccepted, O::ServerName, std::string(255, 'h'), 0},
        {{"-ServerName=" + std::string(256, 'h')}, kValueTooLong, O::ServerName, "localhost", 0},
        // numbers in C forms
        {{"-MaxCount=12345"}, kOptionAccepted, O::MaxCount, "", 12345},
        {{"-MaxCount=0x123"}, kOptionAccepted, O::MaxCount, "", 0x123},
        {{"-MaxCount=0777"}, kOptionAccepted, O::MaxCount, "", 0777},
        {{"-MaxCount=-3"}, kOptionAccepted, O::MaxCount, "", -3},
        {{"-MaxCount=0"}, kOptionAccepted, O::MaxCount, "", 0},
        {{"-MaxCount=abc"}, kBadValue, O::MaxCount, "", 10},
        {{"-MaxCount=12abc"}, kBadValue, O::MaxCount, "", 10},
        {{"-MaxCount=09"}, kBadValue, O::MaxCount, "", 10},
        {{"-MaxCount=4294967296"}, kBadValue, O::MaxCount, "", 10},
        {{"-MaxCount= 5"}, kBadValue, O::MaxCount, "", 10},
        {{"-MaxCount"}, kBadValue, O::MaxCount, "", 10},
        {{"-LogSize=2147483647"}, kOptionAccepted, O::LogSize, "", 2147483647},
        // repeated options fail, even with the same value
        {{"-MaxCount=2", "-maxcount=2"}, kNotAnOption, O::MaxCount, "", 2},
        {{"-Help", "--help"}, kNotAnOption, O::Help, "", 0},
        // command words: no blanks or control bytes, whatever the spelling
        {{"-RouterId=RT01"}, kOptionAccepted, O::RouterId, "RT01", 0},
        {{"-RouterId=\"RT 01\""}, kBadValue, O::RouterId, "", 0},
        {{"-SrcObjId=PRT/A%sB"}, kBadValue, O::SrcObjId, "PRT/A$O4ER", 0},
        {{"-DstObjId=PRT/B%r%nQUIT"}, kBadValue, O::DstObjId, "", 0},
        {{"-DstState=H%t"}, kBadValue, O::DstState, "", 0},
        {{"-SrcState=%n"}, kBadValue, O::SrcState, "", 0},
        {{"-DstState="}, kOptionAccepted, O::DstState, "", 0},
        {{"-User=\"name with blank\""}, kOptionAccepted, O::User, "name with blank", 0},
    };
    // A fresh object per row, so a repeated-option row sees only its own arguments.
    for (const auto& c : cases) {
        CConsoleOptions options("/tmp");
        int result = -1;
        for (const auto& a : c.args)
            result = options.ParseOption(a);
        // The label is cut to 60 characters so the 255-character values do not flood failure
        // messages.
        const std::string label = c.args.back().substr(0, 60);
        EXPECT_EQ(result, c.result) << label;
        // The option's type picks the getter; options of other types, such as the Help switch, are
        // judged only by the result and Given.
        if (options[c.option].type == OptionType::Number) {
            EXPECT_EQ(options.Number(c.option), c.number) << label;
        } else if (options[c.option].type == OptionType::Text) {
            EXPECT_EQ(options.Text(c.option), c.text) << label;
        }
        // A recognised option counts as given even when its value was refused (kValueTooLong,
        // kBadValue); rows ending in kNotAnOption or kUnknownOption are not checked here.
        if (c.result != kNotAnOption && c.result != kUnknownOption) {
            EXPECT_TRUE(options.Given(c.option)) << label;
        }
    }
}

TEST(ConsoleParseOption, SwitchesAndUntouchedDefaults)
{
    CConsoleOptions options("/tmp");
    EXPECT_FALSE(options.Given(O::Crash));
    // A switch takes no value, and "/crash" is accepted in lower case with a slash.
    EXPECT_EQ(options.ParseOption("/crash"), kOptionAccepted);
    EXPECT_TRUE(options.Given(O::Crash));
    EXPECT_FALSE(options.Given(O::Help));
    EXPECT_EQ(options.Number(O::ServerPort), 55555);
    EXPECT_EQ(options.Number(O::EventPort), 55566);
    EXPECT_EQ(options.Text(O::SrcObjId), "PRT/A$O4ER");
    EXPECT_EQ(options.Text(O::LogPath), "/tmp");
    EXPECT_EQ(options.Number(O::LogSize), 100000);
}

TEST(ConsoleParseOption, PasswordIsMaskedInEverySpelling)
{
    // The masked form keeps the argument up to and including its '=' and drops the value; an
    // argument with no '=' or naming another option comes back unchanged, even when its value
    // holds "Password=".
    const std::pair<std::string, std::string> cases[] = {
        {"-Password=secret", "-Password="}, {"--password=\"se cret\"", "--password="},
        {"/PASSWORD='x'", "/PASSWORD="},    {"//pAsSwOrD=%s", "//pAsSwOrD="},
        {"-Password", "-Password"},         {"-User=Password=x", "-User=Password=x"},
        {"-Passwort=x", "-Passwort=x"}, // not an option: the run never gets to the header
    };
    for (const auto& [arg, shown] : cases)
        EXPECT_EQ(MaskedArgument(arg), shown) << arg;
}
