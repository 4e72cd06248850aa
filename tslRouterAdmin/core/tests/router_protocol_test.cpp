/*
 * Tests of the router protocol helpers: splitting router lines into fields, splitting the
 * greeting, building commands that refuse unsafe values, and normalising event paths. Each test
 * gives literal input and the exact fields or text expected.
 */
#include "tslRouterAdmin/core/RouterProtocol.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitRouterLine, EventLineWithManyArguments)
{
    std::vector<std::string> s;
    // The command word is field 0 and each blank-separated argument follows it; the slot after the
    // last field reads as empty.
    EXPECT_EQ(SplitRouterLine("MOVE AO p1/12 p2\r\n", s, 20, 20), 4);
    EXPECT_EQ(s[0], "MOVE");
    EXPECT_EQ(s[1], "AO");
    EXPECT_EQ(s[2], "p1/12");
    EXPECT_EQ(s[3], "p2");
    EXPECT_EQ(s[4], "");
}

TEST(SplitRouterLine, LastArgumentTakesTheRest)
{
    std::vector<std::string> s;
    // With a fourth argument of 2, the second argument field takes the rest of the line, blanks
    // included, as "p1/12 p2" shows.
    EXPECT_EQ(SplitRouterLine("MOVE AO p1/12 p2\r\n", s, 20, 2), 2);
    EXPECT_EQ(s[1], "AO");
    EXPECT_EQ(s[2], "p1/12 p2");
    // The double blank in "Drucker im  Haus" survives because it sits inside the last field rather
    // than between fields.
    EXPECT_EQ(SplitRouterLine("200-C PRT Drucker im  Haus\r\n", s, 4, 3), 3);
    EXPECT_EQ(s[1], "C");
    EXPECT_EQ(s[2], "PRT");
    EXPECT_EQ(s[3], "Drucker im  Haus");
}

TEST(SplitRouterLine, QuotesKeepBlanksAndEmptyFields)
{
    std::vector<std::string> s;
    // Quotes of either kind are removed and keep inner blanks together, and "" yields an empty
    // field rather than being skipped.
    EXPECT_EQ(SplitRouterLine("202- 17 'R' \"2026-12-16 10:00\" \"\" x\n", s, 20, 20), 6);
    EXPECT_EQ(s[1], "17");
    EXPECT_EQ(s[2], "R");
    EXPECT_EQ(s[3], "2026-12-16 10:00");
    EXPECT_EQ(s[4], "");
    EXPECT_EQ(s[5], "x");
}

TEST(SplitRouterLine, HighBytesAreOrdinaryAndShortLinesHaveOnlyTheWord)
{
    std::vector<std::string> s;
    EXPECT_EQ(SplitRouterLine("ADDO PRT/\xe4ltere\n", s, 20, 20), 2);
    EXPECT_EQ(s[1], "PRT/\xe4ltere");
    EXPECT_EQ(SplitRouterLine("QU", s, 20, 20), 1);
    EXPECT_EQ(s[0], "QU");
    // A control byte ends the split only where an argument would begin.
    EXPECT_EQ(SplitRouterLine("SETP a\x01 b", s, 20, 20), 3);
    EXPECT_EQ(s[1], "a\x01");
    EXPECT_EQ(SplitRouterLine("SETP a \x01b", s, 20, 20), 2);
}

TEST(Greeting, TokensEndAtEveryLowByte)
{
    // The greeting keeps high bytes such as \xe4 in a token, and the double blank produces an
    // empty token at t[4].
    auto t = SplitGreeting("200 Router\xe4 V3.1 7,99  x\r\n");
    EXPECT_EQ(t[0], "200");
    EXPECT_EQ(t[1], "Router\xe4");
    EXPECT_EQ(t[2], "V3.1");
    EXPECT_EQ(t[3], "7,99");
    EXPECT_EQ(t[4], "");
    EXPECT_EQ(t[5], "x");
    // Tokens beyond the end of a short greeting read as empty strings.
    t = SplitGreeting("200 a V3\n");
    EXPECT_EQ(t[3], "");
}

TEST(Commands, ValuesWithBlanksOrControlsAreRefused)
{
    // Each builder yields CRLF-terminated text; a value holding a blank or CR/LF, an empty value,
    // a blank device state or an empty path yields nothing.
    EXPECT_EQ(*MakeMoveToDevice("PRT/P1", "17", "PRT/P2"), "MOVE AO PRT/P1/17 PRT/P2\r\n");
    EXPECT_EQ(*MakeMoveBefore("PRT/P1", "17", "12"), "MOVE BJ PRT/P1/17 12\r\n");
    EXPECT_EQ(*MakeMoveToEnd("PRT/P1", "17"), "MOVE A PRT/P1/17\r\n");
    EXPECT_EQ(*MakeSetJob("PRT/P1", "17", "H"), "SETJ PRT/P1/17 H\r\n");
    EXPECT_EQ(*MakeSetDevice("PRT/P1", 'R'), "SETP PRT/P1 R\r\n");
    EXPECT_FALSE(MakeMoveToDevice("PRT/P1", "17", "PRT/P2 X"));
    EXPECT_FALSE(MakeSetJob("PRT/P1", "17\r\nQUIT", "H"));
    EXPECT_FALSE(MakeSetJob("PRT/P1", "17", ""));
    EXPECT_FALSE(MakeSetDevice("PRT/P1", ' '));
    EXPECT_FALSE(MakeMoveToEnd("", "17"));
}

TEST(EventPaths, BackslashesAndDoubleSlashes)
{
    // Backslashes become slashes; doubled separators are collapsed only when the second argument
    // is true.
    EXPECT_EQ(NormaliseEventPath("PRT\\P1\\17", false), "PRT/P1/17");
    EXPECT_EQ(NormaliseEventPath("PRT//P1/17", false), "PRT//P1/17");
    EXPECT_EQ(NormaliseEventPath("PRT//P1\\\\17", true), "PRT/P1/17");
}

} // namespace
