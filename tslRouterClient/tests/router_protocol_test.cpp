/*
 * These are table tests for the router line protocol. SplitRouterLine splits a line into slots
 * under a slot limit and an argument limit, and SplitGreeting breaks the greeting into tokens. The
 * Make* builders produce CR LF commands and return nothing for unsafe values, and
 * NormaliseEventPath rewrites the separators in event paths.
 */
#include "tslRouterClient/RouterProtocol.h"

#include <gtest/gtest.h>

namespace {

using namespace router;

// slotCount sizes the slot vector, and argCount caps the number of fields, with the last field
// taking the rest of the line. count is the number of fields that were filled.
TEST(SplitRouterLine, Table)
{
    struct Case {
        const char* what;
        std::string line;
        int slotCount, argCount;
        int count;
        std::vector<std::string> slots; // the first slots after the split
    };
    // For example, "MOVE AO p1/12 p2" with argCount 2 gives "MOVE", "AO", and then "p1/12 p2" as
    // one field.
    const Case cases[] = {
        {"event line with many arguments", "MOVE AO p1/12 p2\r\n", 20, 20, 4, {"MOVE", "AO", "p1/12", "p2", ""}},
        {"the last argument takes the rest", "MOVE AO p1/12 p2\r\n", 20, 2, 2, {"MOVE", "AO", "p1/12 p2"}},
        {"the rest keeps double blanks",
         "200-C PRT Drucker im  Haus\r\n",
         4,
         3,
         3,
         {"200-", "C", "PRT", "Drucker im  Haus"}},
        {"quotes keep blanks and empty fields",
         "202- 17 'R' \"2026-12-16 10:00\" \"\" x\n",
         20,
         20,
         6,
         {"202-", "17", "R", "2026-12-16 10:00", "", "x"}},
        {"high bytes are ordinary", "ADDO PRT/\xe4ltere\n", 20, 20, 2, {"ADDO", "PRT/\xe4ltere"}},
        {"a short line has only the word", "QU", 20, 20, 1, {"QU"}},
        // A control byte ends the split only where an argument would begin.
        {"control byte inside an argument", "SETP a\x01 b", 20, 20, 3, {"SETP", "a\x01", "b"}},
        {"control byte where an argument begins",
         "SETP a \x01"
         "b",
         20,
         20,
         2,
         {"SETP", "a"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> s;
        // Slots past count are left empty, which is why the first case checks an empty fifth slot.
        EXPECT_EQ(SplitRouterLine(c.line, s, c.slotCount, c.argCount), c.count) << c.what;
        ASSERT_GE(s.size(), c.slots.size()) << c.what;
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            EXPECT_EQ(s[i], c.slots[i]) << c.what << ", slot " << i;
    }
}

TEST(Greeting, TokensEndAtEveryLowByte)
{
    // Greeting tokens end at any byte up to a blank, so two blanks in a row leave an empty token,
    // while the high byte in "Router\xe4" counts as ordinary.
    auto t = SplitGreeting("200 Router\xe4 V3.1 7,99  x\r\n");
    EXPECT_EQ(t[0], "200");
    EXPECT_EQ(t[1], "Router\xe4");
    EXPECT_EQ(t[2], "V3.1");
    EXPECT_EQ(t[3], "7,99");
    EXPECT_EQ(t[4], "");
    EXPECT_EQ(t[5], "x");
    t = SplitGreeting("200 a V3\n");
    // A greeting that is too short still yields the later tokens, as empty strings.
    EXPECT_EQ(t[3], "");
}

TEST(Commands, ValuesWithBlanksOrControlsAreRefused)
{
    // Each builder returns a value that is dereferenced to get the finished command line, which
    // ends in CR LF.
    EXPECT_EQ(*MakeMoveToDevice("PRT/P1", "17", "PRT/P2"), "MOVE AO PRT/P1/17 PRT/P2\r\n");
    EXPECT_EQ(*MakeMoveBefore("PRT/P1", "17", "12"), "MOVE BJ PRT/P1/17 12\r\n");
    EXPECT_EQ(*MakeMoveToEnd("PRT/P1", "17"), "MOVE A PRT/P1/17\r\n");
    EXPECT_EQ(*MakeSetJob("PRT/P1", "17", "H"), "SETJ PRT/P1/17 H\r\n");
    EXPECT_EQ(*MakeSetDevice("PRT/P1", 'R'), "SETP PRT/P1 R\r\n");
    // A value containing a blank or a CR LF, an empty state, a blank device letter or an empty
    // device path makes a builder return nothing.
    EXPECT_FALSE(MakeMoveToDevice("PRT/P1", "17", "PRT/P2 X"));
    EXPECT_FALSE(MakeSetJob("PRT/P1", "17\r\nQUIT", "H"));
    EXPECT_FALSE(MakeSetJob("PRT/P1", "17", ""));
    EXPECT_FALSE(MakeSetDevice("PRT/P1", ' '));
    EXPECT_FALSE(MakeMoveToEnd("", "17"));
}

TEST(EventPaths, BackslashesAndDoubleSlashes)
{
    // Backslashes always become slashes, while doubled slashes are collapsed only when the second
    // argument is true.
    EXPECT_EQ(NormaliseEventPath("PRT\\P1\\17", false), "PRT/P1/17");
    EXPECT_EQ(NormaliseEventPath("PRT//P1/17", false), "PRT//P1/17");
    EXPECT_EQ(NormaliseEventPath("PRT//P1\\\\17", true), "PRT/P1/17");
}

} // namespace
