// The program tslroutercmd against a scripted router on loopback: with --watch, the events
// that the router sends during the watch change the listed model before it is printed.
#include "platform/spawn.h"
#include "testing/line_peer.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Answer = tsltest::LinePeer::Answer;

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    for (const auto& l : lines)
        if (l == line)
            return true;
    return false;
}

// The router's listing never changes; only its events tell of the command's effect. The
// events come before the command's reply, so they have reached the client when it returns.
Answer Router(const std::string& line)
{
    const std::string verb = line.substr(0, 4);
    if (verb == "USER")
        return {"331 password\r\n"};
    if (verb == "PASS")
        return {"230 logged in\r\n"};
    if (verb == "LIST")
        return {"200- ROT/RT01\r\n"
                "201- PRT/P1 W\r\n"
                "202- 11 R 10:00 hostA anna \"\" Run Invoice1 1 2 1000\r\n"
                "202- 12 R 10:02 hostA anna \"\" Run Invoice2 2 3 2000\r\n"
                "201- PRT/P2 W\r\n"
                "202- 21 R 09:00 hostB bert \"\" Run Report 7 1 300\r\n"
                "200 end of list\r\n"};
    if (verb == "MOVE")
        return {"MOVE AO PRT/P1/11 PRT/P2\r\nSETJ PRT/P2/11 H\r\nSETP PRT/P1 H\r\n200 OK\r\n"};
    if (verb == "QUIT")
        return {"", Answer::Then::Close};
    return {"200 OK\r\n"};
}

TEST(RouterCmd, WatchAppliesTheEventsToTheListedModel)
{
    tsltest::TempRoot root;
    tsltest::LinePeer peer("200 tslRouter V3.2 0,0 RT01 1\r\n", Router);
    ASSERT_NE(peer.Port(), 0);
    ::setenv("TSL_PASSWORD", "secret", 1);
    const auto run = tsl::RunAndCapture({tsltest::BuiltProgram("peers/tslroutercmd/tslroutercmd").string(), "-p",
                                         std::to_string(peer.Port()), "-u", "operator", "--watch", "1", "MOVE", "AO",
                                         "PRT/P1/11", "PRT/P2"},
                                        std::chrono::seconds(60));
    ASSERT_EQ(run.wait.status, tsl::WaitResult::Status::Exited) << run.output;
    EXPECT_EQ(run.wait.code, 0) << run.output << run.errors;
    const auto lines = LinesOf(run.output);
    for (const char* event : {"event: MOVE AO PRT/P1/11 PRT/P2", "event: SETJ PRT/P2/11 H", "event: SETP PRT/P1 H"})
        EXPECT_TRUE(HasLine(lines, event)) << event << "\n" << run.output;
    EXPECT_TRUE(HasLine(lines, "> MOVE AO PRT/P1/11 PRT/P2  -> done")) << run.output;
    // The model after the watch: job 11 moved and held, PRT/P1 held.
    EXPECT_TRUE(HasLine(lines, "  PRT/P1  \"P1\"  Hold, 1 jobs")) << run.output;
    EXPECT_TRUE(HasLine(lines, "  PRT/P2  \"P2\"  Ready, 2 jobs")) << run.output;
    EXPECT_TRUE(HasLine(lines, "    11  Hold  \"Invoice1\"  anna@hostA  10:00")) << run.output;
    // One listing only: the model is the one read before the command.
    int lists = 0;
    for (const auto& l : peer.Lines())
        lists += l.rfind("LIST", 0) == 0;
    EXPECT_EQ(lists, 1);
    // Every line is whole: the events, the command's result, then the model.
    for (const auto& l : lines)
        EXPECT_TRUE(l.rfind("event: ", 0) == 0 || l.rfind("> ", 0) == 0 || l.rfind("Router ", 0) == 0 ||
                    l.rfind("PRT/", 0) == 0 || l.rfind("  ", 0) == 0)
            << l;
}

struct EndCase {
    const char* what;
    std::string moveAnswer;
    tsltest::LinePeer::Answer::Then then;
    bool watch;
};

// The router that quits, or a connection that is lost, during the run ends the tool with a code
// of its own, whatever the listing or the command gave.
TEST(RouterCmd, RouterThatEndsTheConnectionGivesCodeFour)
{
    using Then = Answer::Then;
    const EndCase cases[] = {
        {"the router's QUIT during the watch", "QUIT\r\n200 OK\r\n", Then::Read, true},
        {"the connection lost after the command", "200 OK\r\n", Then::Close, false},
    };
    for (const auto& c : cases) {
        tsltest::TempRoot root;
        tsltest::LinePeer peer("200 tslRouter V3.2 0,0 RT01 1\r\n", [&c](const std::string& line) {
            if (line.rfind("MOVE", 0) == 0)
                return Answer{c.moveAnswer, c.then};
            return Router(line);
        });
        ASSERT_NE(peer.Port(), 0);
        std::vector<std::string> args = {tsltest::BuiltProgram("peers/tslroutercmd/tslroutercmd").string(), "-p",
                                         std::to_string(peer.Port()), "-u", "operator"};
        if (c.watch)
            args.insert(args.end(), {"--watch", "1"});
        args.insert(args.end(), {"MOVE", "AO", "PRT/P1/11", "PRT/P2"});
        const auto run = tsl::RunAndCapture(args, std::chrono::seconds(60));
        ASSERT_EQ(run.wait.status, tsl::WaitResult::Status::Exited) << c.what << run.output;
        EXPECT_EQ(run.wait.code, 4) << c.what << "\n" << run.output << run.errors;
        EXPECT_TRUE(HasLine(LinesOf(run.output), "event: QUIT")) << c.what << "\n" << run.output;
    }
}

} // namespace
