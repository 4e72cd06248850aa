// The console end to end, in-process with short waits, against the central-server simulator
// (router document, router name) and the router simulator (login, listing, moves) on
// loopback.
#include "tslRouterCtl/ConsoleRun.h"

#include "peers/tslRouterSim/RouterSim.h"
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"

#include "testing/line_peer.h"
#include "testing/wait.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace console;
using namespace router;

// Listing loaded into the router simulator: the 200- line names the router, each 201- line a queue
// with its state letter, each 202- line a job of the queue above it. PRT/P1 holds jobs 11 and 14
// in state R and 12 and 13 in state H, and PRT/P2 holds 21. GWY/G1 is an empty gateway, and QUE/Q1
// is a queue that the tests refuse as both source and destination. In each job line the second
// field is the state letter and the sixth is the process object, which is empty here.
const char* const kListing = "200- ROT/RT01\n"
                             "201- PRT/P1 W\n"
                             "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\n"
                             "202- 12 H \"2026-12-16 10:02\" hostA anna \"\" \"Sales run\" \"Invoice 2\" 2 3 2000\n"
                             "202- 13 H \"2026-12-16 10:04\" hostB bert \"\" \"Sales run\" \"Invoice 3\" 3 1 300\n"
                             "202- 14 R \"2026-12-16 10:06\" hostB bert \"\" \"Sales run\" \"Invoice 4\" 4 1 300\n"
                             "201- PRT/P2 W\n"
                             "202- 21 R \"2026-12-16 09:00\" hostB bert \"\" Other Report 7 1 300\n"
                             "201- GWY/G1 W\n"
                             "201- QUE/Q1 W\n"
                             "202- 31 R \"2026-12-16 09:00\" hostB bert \"\" Other Report 7 1 300\n";

using Answer = tsltest::LinePeer::Answer;

// A router that logs every user in, answers LIST with `listing`, MOVE with `move`, closes after
// QUIT and answers everything else with 200.
tsltest::LinePeer::Responder ScriptedRouter(std::string listing, std::string move = "200 OK\r\n")
{
    // The listing and the move answer are captured by value, so the responder stays valid after
    // ScriptedRouter returns.
    return [listing, move](const std::string& line) {
        // Only the first four characters choose the answer, so a command's arguments never change
        // the reply.
        const std::string verb = line.substr(0, 4);
        if (verb == "USER")
            return Answer{"331 password\r\n"};
        if (verb == "PASS")
            return Answer{"230 logged in\r\n"};
        if (verb == "LIST")
            return Answer{listing};
        if (verb == "MOVE")
            return Answer{move};
        // The empty answer followed by Close ends the connection without a reply, which is how a
        // router treats QUIT; LinePeer::Ended then counts this connection.
        if (verb == "QUIT")
            return Answer{"", Answer::Then::Close};
        // VERS is among the commands answered here, so the version line is accepted.
        return Answer{"200 OK\r\n"};
    };
}

// Each test gets a router simulator, a central-server simulator serving a tree built in its own
// temporary folder, separate folders for the temporary files and the logs, and an environment
// whose waits are cut to fractions of a second.
class ConsoleRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The router starts first because the tree it writes must carry its port before the server
        // is made to serve that tree.
        StartRouter(kListing);

        tslsim::SimOptions so;
        so.root = tree.path();
        so.commandIdleMs = 20; // the console sends its listings without line end
        so.commandWaitMs = 2000;
        so.holdMs = 2000;
        server = std::make_unique<tslsim::CServerSim>(so);
        // Start returns 0 on success; the console is later told this port through -ServerPort.
        ASSERT_EQ(server->Start(), 0u);
        serverPort = server->Port();

        env.version[0] = 3;
        env.version[1] = 1;
        env.version[2] = 4;
        env.version[3] = 77;
        // The log goes here when no LogPath is given; the router document is written here too, so
        // a run that cleans up leaves this folder empty.
        env.tempFolder = temp.path().string();
        // These facts produce the header line checked in LogHeaderLeavesThePasswordOut: the
        // distribution text followed by "64 Bit" for kX64.
        env.os.platform = OsFacts::kLinux;
        env.os.distribution = "Debian GNU/Linux 12 (bookworm)";
        env.os.architecture = OsFacts::kX64;
        env.os.major = 6;
        env.os.minor = 1;
        // Two seconds is enough for the simulator on loopback while still ending a failing case
        // quickly.
        env.access.firstWaitMs = 2000;
        env.access.bodyWaitMs = 2000;
        env.access.connectWaitMs = 2000;
        env.access.sendWaitMs = 2000;
        env.router.settle = 0ms;
        env.router.connect = 2000ms;
        env.router.reader.poll = 50ms;
        env.router.reader.replyUnit = 100ms; // the console's waits: 500 ms, then 500 ms more
        env.router.lockWait = 500ms;
        // The program's default of three seconds would otherwise pass before every QUIT; with zero
        // the run returns at once, so QUIT may reach the router only after RunConsole has
        // returned, which is why QuitSent waits.
        env.finalWait = 0ms;
    }

    // A fresh router with this listing, named by the router document.
    void StartRouter(const std::string& listing)
    {
        routersim::RouterSimConfig config;
        config.user = "operator";
        config.password = "pa ss%word";
        // The previous simulator is destroyed before the new one is made, so at most one exists at
        // any time.
        router.reset();
        router = std::make_unique<routersim::RouterSim>(config);
        // The loaded listing fills the simulator's queues, which Queue later reports as job
        // numbers in order, for example "21 11 12 13 14".
        ASSERT_TRUE(router->LoadListing(listing));
        ASSERT_EQ(router->Start(), 0u);
        // The tree is rewritten with the new port; without this the console would look for the old
        // router.
        WriteTree(router->Port());
    }

    // The tree holds one router object, RT01.XML, with address RIPAdr and port RCPort. Text in
    // `more` goes in front of it, so a test can add further items, such as the process object
    // PRC/RUN.
    void WriteTree(std::uint16_t routerPort, const std::string& address = "127.0.0.1", const std::string& more = "")
    {
        const std::string description = more +
                                        "item / ROT ROT name.de=Router\n"
                                        "item /ROT/ srv RT01.XML \"name.de=Router eins\"\n"
                                        "object /ROT/RT01.XML class=router\n"
                                        "  string RIPAdr " +
                                        address +
                                        "\n"
                                        "  number RCPort " +
                                        std::to_string(routerPort) + "\n";
        // Removing the old tree first ensures no item from a previous call is still served.
        fs::remove_all(tree.path());
        tslsimtree::BuildTree(description, tree.path());
    }

    // The usual arguments, then the case's own; an option of the case replaces the usual one.
    int Run(std::vector<std::string> own, bool withLog = true)
    {
        // The password is given with its percent sign doubled, while the simulator expects "pa
        // ss%word" and the file form in PasswordFromAFile carries it only once, so the login
        // succeeds only if the console turns %% into %. The quotes keep the space inside the
        // value.
        std::vector<std::string> args = {"-ServerPort=" + std::to_string(serverPort),
                                         "-RouterId=RT01",
                                         "-User=operator",
                                         "-Password=\"pa ss%%word\"",
                                         "-SrcObjId=PRT/P1",
                                         "-DstObjId=PRT/P2",
                                         "-LogPath=" + logs.path().string()};
        // Without -LogLevel the console writes no log file at all, as
        // LogLevelOneKeepsErrorsOnlyAndNoLogLevelWritesNothing checks.
        if (withLog)
            args.push_back("-LogLevel=4");
        // Each option of the case removes every argument with the same option name and is then
        // appended at the end. For example, in LogHeaderLeavesThePasswordOut, "--PASSWORD=..."
        // removes "-Password=..." (the fourth argument), so -MaxCount=0 becomes ARG08 and the
        // password becomes ARG09.
        for (auto& a : own) {
            const auto index = CConsoleOptions::NameOf(a);
            args.erase(std::remove_if(args.begin(), args.end(),
                                      [&](const std::string& x) { return CConsoleOptions::NameOf(x) == index; }),
                       args.end());
            args.push_back(a);
        }
        // This passes through the same path as the program, with the fixture's environment in
        // place of ConsoleEnvironment::ForProgram.
        return RunConsole(args, env);
    }

    // Concatenates every file in the log folder. The log is not emptied between runs of one test,
    // so a search may match a line written by an earlier run of that test.
    std::string LogText()
    {
        std::string all;
        for (const auto& e : fs::directory_iterator(logs.path()))
            all += tsltest::ReadFile(e.path());
        return all;
    }

    // QUIT gets no reply: the router may read it after the run has returned. It reads it after
    // carrying out the commands before it, so the queues can be checked once it has.
    std::vector<std::string> QuitSent()
    {
        // The result of WaitUntil is ignored; if QUIT never arrives, the comparison in the caller
        // fails instead.
        tsltest::WaitUntil([&] { return !Sent("QUIT").empty(); });
        return Sent("QUIT");
    }

    // rfind with position 0 is a prefix test. The transcript covers every run against this
    // simulator, so tests that run more than once restart the router or clear the transcript.
    std::vector<std::string> Sent(const std::string& verb)
    {
        std::vector<std::string> out;
        for (const auto& l : router->Transcript())
            if (l.rfind(verb, 0) == 0)
                out.push_back(l);
        return out;
    }

    // Members are built in declaration order, so the temp folder exists before tmpdir points
    // TMPDIR at it.
    tsltest::TempRoot root;
    tsltest::TempDir tree, temp, logs;
    // The router document goes to a private folder below the temporary folder.
    tsltest::ScopedEnv tmpdir{"TMPDIR", temp.path().c_str()};
    // The simulators are held by pointer so that a test can replace, stop or destroy them partway
    // through.
    std::unique_ptr<routersim::RouterSim> router;
    std::unique_ptr<tslsim::CServerSim> server;
    std::uint16_t serverPort = 0;
    // Default-constructed and then shortened in SetUp; the crash callback and clock are left
    // empty.
    ConsoleEnvironment env;
};

using Lines = std::vector<std::string>;

} // namespace

// With no state filter, no count and no DstState, every job of PRT/P1 moves in listing order to
// the end of PRT/P2, and no SETJ is sent.
TEST_F(ConsoleRun, MovesEveryJobOfTheSourceQueue)
{
    EXPECT_EQ(Run({}), kExitDone);
    EXPECT_EQ(QuitSent(), Lines{"QUIT"});
    EXPECT_EQ(router->Queue("PRT/P1"), "");
    EXPECT_EQ(router->Queue("PRT/P2"), "21 11 12 13 14");
    EXPECT_EQ(Sent("MOVE"), (Lines{"MOVE AO PRT/P1/11 PRT/P2", "MOVE AO PRT/P1/12 PRT/P2", "MOVE AO PRT/P1/13 PRT/P2",
                                   "MOVE AO PRT/P1/14 PRT/P2"}));
    EXPECT_TRUE(Sent("SETJ").empty());
    // The fixed admin version comes first; the console's own version comes from env.version.
    EXPECT_EQ(Sent("VERS"), Lines{"VERS tslRouterAdmin V3.1.0.284; tslRouterCtl V3.1.4.77"});

    const std::string log = LogText();
    // No process object given (field 6 empty): the process text is not shown in its place.
    EXPECT_NE(log.find("Move job 12 (Invoice 2, )"), std::string::npos) << log;
    // "Sales run" is the process text (field 7) of every job in the listing, so its absence shows
    // that the text is never logged.
    EXPECT_EQ(log.find("Sales run"), std::string::npos) << log;
    EXPECT_NE(log.find("Connected to tslRouter V3.2.0.117"), std::string::npos);
    // This line reaches the log only as a line received from the router, not as something the
    // console sends.
    EXPECT_NE(log.find("Event: MOVE"), std::string::npos) << "router events are logged";
    EXPECT_NE(log.find("Exit(0)"), std::string::npos);
    // No document left behind in the temporary folder.
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// Queue names are matched exactly as the listing spells them, including the trailing "/", but the
// commands carry the paths without it. A source or destination missing the "/" is not found.
TEST_F(ConsoleRun, QueuesListedWithATrailingSlashAreMovedWithoutIt)
{
    // A router whose listing gives both queue paths with a trailing "/" (the simulator lists
    // its own paths without one).
    tsltest::LinePeer peer("200 tslRouter V3.2.0.117 0,0 RT01 1\r\n",
                           ScriptedRouter("200- ROT/RT01\r\n"
                                          "201- PRT/P1/ W\r\n"
                                          "202- 11 R 10:00 hostA anna \"\" Run Invoice1 1 2 1000\r\n"
                                          "202- 12 H 10:02 hostA anna \"\" Run Invoice2 2 3 2000\r\n"
                                          "201- PRT/P2/ W\r\n"
                                          "200 end of list\r\n"));
    // A port of 0 means the peer could not listen.
    ASSERT_NE(peer.Port(), 0);
    // The tree now points at this peer instead of the simulator started in SetUp.
    WriteTree(peer.Port());
    // The queues are named as the listing names them; the commands carry their paths without
    // the "/".
    struct Case {
        const char* source;
        const char* target;
        int code;
        Lines commands;
    };
    const Case cases[] = {
        {"-SrcObjId=PRT/P1/",
         "-DstObjId=PRT/P2/",
         kExitDone,
         {"MOVE AO PRT/P1/11 PRT/P2", "SETJ PRT/P2/11 H", "MOVE AO PRT/P1/12 PRT/P2", "SETJ PRT/P2/12 H"}},
        {"-SrcObjId=PRT/P1", "-DstObjId=PRT/P2/", kExitNoSource, {}},
        {"-SrcObjId=PRT/P1/", "-DstObjId=PRT/P2", kExitNoDestination, {}},
    };
    // Each case opens one connection, so after n runs the peer must have seen n connections ended
    // by QUIT; only then are all of that run's lines present.
    int runs = 0;
    for (const auto& c : cases) {
        // Only the lines received after this index belong to the current case.
        const std::size_t before = peer.Lines().size();
        // With -DstState=H each MOVE is followed by a SETJ for the job at its new place, for
        // example "SETJ PRT/P2/11 H".
        EXPECT_EQ(Run({c.source, c.target, "-DstState=H"}), c.code) << c.source << "\n" << LogText();
        ++runs;
        ASSERT_TRUE(tsltest::WaitUntil([&] { return peer.Ended() == runs; })) << c.source; // after its QUIT
        const auto lines = peer.Lines();
        Lines commands;
        for (std::size_t i = before; i < lines.size(); ++i)
            if (lines[i].rfind("MOVE", 0) == 0 || lines[i].rfind("SETJ", 0) == 0)
                commands.push_back(lines[i]);
        EXPECT_EQ(commands, c.commands) << c.source << " " << c.target;
    }
}

// The log names a job's process by the display path of its process object (field 6), and
// by nothing when the job has none: the process text (field 7) is not put in its place.
TEST_F(ConsoleRun, MoveLinesNameTheProcessObjectOnly)
{
    // Job 19 has no process object and job 20 has PRC/RUN; "manual" is the process text of both.
    StartRouter("200- ROT/RT01\n"
                "201- PRT/P1 W\n"
                "202- 19 R 10:00 hostA anna \"\" manual b.txt 1 2 1000\n"
                "202- 20 R 10:01 hostA anna PRC/RUN manual c.txt 2 2 1000\n"
                "201- PRT/P2 W\n");
    // The extra items give PRC/RUN the display name "Lauf eins", which the log shows instead of
    // the path.
    WriteTree(router->Port(), "127.0.0.1",
              "item / PRC PRC name.de=Prozesse\n"
              "item /PRC/ obj RUN.XML \"name.de=Lauf eins\"\n");
    ASSERT_EQ(Run({}), kExitDone);
    const std::string log = LogText();
    EXPECT_NE(log.find("Move job 19 (b.txt, )\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Move job 20 (c.txt, Lauf eins)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("manual"), std::string::npos) << log;
}

// A listing that does not begin with the router's line is none: the model stays empty, also
// of the queue the first line names.
TEST_F(ConsoleRun, ListingWithoutTheRouterLineFirstLeavesTheModelEmpty)
{
    // Three wrong first lines are tried: a queue line, a job line, and "200 ROT/RT01" without the
    // dash. The last shows the dash is part of what identifies the router line.
    for (const char* first :
         {"201- PRT/P1 W\r\n", "202- 11 R 10:00 hostA anna \"\" Run Invoice1 1 2 1000\r\n", "200 ROT/RT01\r\n"}) {
        tsltest::LinePeer peer("200 tslRouter V3.2.0.117 0,0 RT01 1\r\n",
                               ScriptedRouter(std::string(first) +
                                              "201- PRT/P1 W\r\n"
                                              "202- 12 H 10:02 hostA anna \"\" Run Invoice2 2 3 2000\r\n"
                                              "200 end of list\r\n"));
        ASSERT_NE(peer.Port(), 0);
        WriteTree(peer.Port());
        // PRT/P1 does appear on the next line, yet the source is not found, because nothing after
        // a wrong first line enters the model.
        EXPECT_EQ(Run({"-SrcObjId=PRT/P1", "-DstObjId=PRT/P1"}), kExitNoSource) << first << LogText();
        // Waiting for the QUIT ensures every line of the run is in peer.Lines before it is
        // checked.
        ASSERT_TRUE(tsltest::WaitUntil([&] { return peer.Ended() == 1; }));
        for (const auto& l : peer.Lines())
            EXPECT_NE(l.rfind("MOVE", 0), 0u) << first << ": " << l;
    }
}

// Every command of the run and the listing it gets back, checked line by line. The MOVE reply
// carries an event line after its 200, and the SETJ reply is 550.
TEST_F(ConsoleRun, WholeConversationAsLiteralLines)
{
    // Every line of one run, both ways, as the router control protocol gives them: the
    // console's VERS line, the letter forms of "operator" and "pa ss%word", the listing, and
    // a refused state after one move.
    using Answer = tsltest::LinePeer::Answer;
    tsltest::LinePeer peer("200 tslRouter V3.2.0.117 0,0 RT01 1\r\n", [](const std::string& line) {
        const std::string verb = line.substr(0, 4);
        if (verb == "VERS")
            return Answer{"200 Version accepted\r\n"};
        if (verb == "USER")
            return Answer{"331 Password required\r\n"};
        if (verb == "PASS")
            return Answer{"230 Logged in\r\n"};
        if (verb == "LIST")
            return Answer{"200- ROT/RT01\r\n"
                          "201- PRT/P1 W\r\n"
                          "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\r\n"
                          "202- 12 H '2026-12-16 10:02' hostA anna \"\" Run Invoice2 2 3 2000\r\n"
                          "201- PRT/P2 H\r\n"
                          "200 End of listing\r\n"};
        // The second line after "200 Done" is an event from the router, not a reply to another
        // command.
        if (verb == "MOVE")
            return Answer{"200 Done\r\nMOVE AO PRT/P1/11 PRT/P2\r\n"};
        if (verb == "SETJ")
            return Answer{"550 No such object\r\n"};
        if (verb == "QUIT")
            return Answer{"", Answer::Then::Close};
        return Answer{"500 Unknown command\r\n"};
    });
    ASSERT_NE(peer.Port(), 0);
    WriteTree(peer.Port());
    // DstState is passed whole ("HS" in SETJ), unlike SrcState. The refused SETJ after the first
    // move ends the run with code 6, so job 12 is never moved.
    EXPECT_EQ(Run({"-DstState=HS"}), kExitStateRefused) << LogText();
    ASSERT_TRUE(tsltest::WaitUntil([&] { return peer.Ended() == 1; })); // after its QUIT
    // USER and PASS carry quoted strings instead of "operator" and "pa ss%word", so neither value
    // appears on the line. LIST is sent with a trailing space.
    EXPECT_EQ(peer.Lines(), (Lines{"VERS tslRouterAdmin V3.1.0.284; tslRouterCtl V3.1.4.77",
                                   "USER \"mjkkgaoemomgjofg\"", "PASS \"mkjmaoigcdapihbnfelb\"", "LIST ",
                                   "MOVE AO PRT/P1/11 PRT/P2", "SETJ PRT/P2/11 HS", "QUIT"}));
}

// Each case starts a fresh router from kListing and states the expected contents of both queues
// afterwards, along with the exact MOVE and SETJ commands.
TEST_F(ConsoleRun, StateFilterNewStateAndMaxCount)
{
    struct Case {
        Lines args;
        std::string p1, p2;
        Lines moves, sets;
    };
    // With -SrcState=H and -MaxCount=1, ready job 11 is skipped without counting, held job 12
    // moves, and the search stops, leaving "11 13 14" in PRT/P1.
    const Case cases[] = {
        // held jobs only, at most one; the skipped ready job does not count
        {{"-SrcState=H", "-MaxCount=1"}, "11 13 14", "21 12", {"MOVE AO PRT/P1/12 PRT/P2"}, {}},
        // the first character of SrcState decides
        {{"-SrcState=HR", "-MaxCount=2"},
         "11 14",
         "21 12 13",
         {"MOVE AO PRT/P1/12 PRT/P2", "MOVE AO PRT/P1/13 PRT/P2"},
         {}},
        {{"-SrcState=S"}, "11 12 13 14", "21", {}, {}},
        {{"-MaxCount=0"}, "11 12 13 14", "21", {}, {}},
        {{"-MaxCount=-1"}, "11 12 13 14", "21", {}, {}},
        {{"-MaxCount=2", "-DstState=R"},
         "13 14",
         "21 11 12",
         {"MOVE AO PRT/P1/11 PRT/P2", "MOVE AO PRT/P1/12 PRT/P2"},
         {"SETJ PRT/P2/11 R", "SETJ PRT/P2/12 R"}},
        {{"-MaxCount=1", "-DstState="}, "12 13 14", "21 11", {"MOVE AO PRT/P1/11 PRT/P2"}, {}},
        {{"-MaxCount=1", "-DstObjId=GWY/G1"}, "12 13 14", "21", {"MOVE AO PRT/P1/11 GWY/G1"}, {}},
    };
    // The label is made from the first and last argument of the case, enough to tell the cases
    // apart.
    for (const auto& c : cases) {
        const std::string label = c.args.front() + " " + c.args.back();
        // A new simulator per case resets its queues and transcript, and the tree is rewritten
        // with its port.
        StartRouter(kListing);
        EXPECT_EQ(Run(c.args), kExitDone) << label;
        EXPECT_EQ(QuitSent(), Lines{"QUIT"}) << label;
        EXPECT_EQ(router->Queue("PRT/P1"), c.p1) << label;
        EXPECT_EQ(router->Queue("PRT/P2"), c.p2) << label;
        // In the GWY/G1 case the job leaves PRT/P1 while PRT/P2 stays "21", showing a gateway is
        // accepted as a destination.
        EXPECT_EQ(Sent("MOVE"), c.moves) << label;
        EXPECT_EQ(Sent("SETJ"), c.sets) << label;
    }
}

// Each case stops before any job is moved: an unknown, wrongly typed or differently spelled queue
// gives 3 as a source and 4 as a destination. An empty DstObjId counts as not found, not as a
// usage error.
TEST_F(ConsoleRun, QueuesThatAreNotThere)
{
    const std::pair<Lines, int> cases[] = {
        {{"-SrcObjId=PRT/NONE"}, kExitNoSource},
        {{"-SrcObjId=QUE/Q1"}, kExitNoSource}, // neither a printer nor a gateway
        {{"-SrcObjId=PRT"}, kExitNoSource},
        {{"-SrcObjId=PRT/P1/"}, kExitNoSource}, // exactly the listed path: PRT/P1
        {{"-DstObjId=PRT/P2/"}, kExitNoDestination},
        {{"-DstObjId=PRT/NONE"}, kExitNoDestination},
        {{"-DstObjId="}, kExitNoDestination},
        {{"-DstObjId=QUE/Q1"}, kExitNoDestination},
    };
    for (const auto& [args, code] : cases) {
        EXPECT_EQ(Run(args), code) << args.front();
        EXPECT_TRUE(Sent("MOVE").empty()) << args.front();
    }
    // Both PRT/NONE cases write this line, and the log holds every case's output, so a single
    // search covers them.
    EXPECT_NE(LogText().find("Object \"PRT/NONE\" not found"), std::string::npos);
}

// The first refusal ends the run with its own code, the moves already done stay in place, and QUIT
// is still sent.
TEST_F(ConsoleRun, RefusedMoveAndRefusedState)
{
    // The simulator answers SETJ with a refusal, reported in the log as error -3 followed by the
    // command.
    router->Configure([](routersim::RouterSimConfig& c) { c.refuse = {"SETJ"}; });
    EXPECT_EQ(Run({"-DstState=H"}), kExitStateRefused);
    EXPECT_EQ(QuitSent(), Lines{"QUIT"});
    EXPECT_EQ(Sent("MOVE"), Lines{"MOVE AO PRT/P1/11 PRT/P2"}) << "the run stops at the first refusal";
    EXPECT_EQ(router->Queue("PRT/P2"), "21 11") << "the move before it stays";
    EXPECT_NE(LogText().find("Error -3 for command 'SETJ PRT/P2/11 H'"), std::string::npos) << LogText();

    // A fresh router drops the SETJ refusal and brings the queues back to kListing.
    StartRouter(kListing);
    router->Configure([](routersim::RouterSimConfig& c) { c.refuse = {"MOVE"}; });
    EXPECT_EQ(Run({}), kExitMoveRefused);
    EXPECT_EQ(Sent("MOVE").size(), 1u);
    EXPECT_TRUE(Sent("SETJ").empty());
    EXPECT_EQ(QuitSent(), Lines{"QUIT"}) << "the connection is still ended properly";
    EXPECT_NE(LogText().find("Error -3 for command 'MOVE AO PRT/P1/11 PRT/P2'"), std::string::npos);
}

// Six kinds of failure before any move, each ending with code 1. They run one after another
// against the same log, so each check searches everything written so far.
TEST_F(ConsoleRun, ServerOrRouterNotUsable)
{
    // The router document is missing.
    EXPECT_EQ(Run({"-RouterId=RT99"}), kExitFailed);
    // RT99 has no document in the tree, so the console has no router document to write to its
    // temporary file.
    EXPECT_NE(LogText().find("Can't get/create temporary file: "), std::string::npos) << LogText();

    // No router named.
    EXPECT_EQ(Run({"-RouterId="}), kExitFailed);
    EXPECT_NE(LogText().find("No router given (RouterId): ''"), std::string::npos);

    // A refused login.
    EXPECT_EQ(Run({"-Password=wrong"}), kExitFailed);
    EXPECT_NE(LogText().find("Error -11 connecting to tslRouter. Parameter 530"), std::string::npos) << LogText();

    // A router that does not answer the listing.
    router->Configure([](routersim::RouterSimConfig& c) { c.silent = {"LIST"}; });
    // With LIST unanswered, the console gives up after its two reply waits (500 ms each with this
    // environment) and logs a read error.
    EXPECT_EQ(Run({}), kExitFailed);
    EXPECT_NE(LogText().find("reading from tslRouter"), std::string::npos);
    router->Configure([](routersim::RouterSimConfig& c) { c.silent.clear(); });

    // A router that is not there: the document names a port nobody listens on.
    router->Stop();
    EXPECT_EQ(Run({}), kExitFailed);
    EXPECT_NE(LogText().find("Error -3 connecting to tslRouter. Parameter 10061"), std::string::npos) << LogText();

    // A document without the router's address.
    fs::remove_all(tree.path());
    // The port is there but RIPAdr is not, so the router's information cannot be read.
    tslsimtree::BuildTree("object /ROT/RT01.XML class=router\n  number RCPort 12\n", tree.path());
    EXPECT_EQ(Run({}), kExitFailed);
    EXPECT_NE(LogText().find("Can't read router information from "), std::string::npos);

    // The central server is not there.
    server.reset();
    // Without the central server, the router document cannot be fetched at all.
    EXPECT_EQ(Run({}), kExitFailed);
    EXPECT_NE(LogText().find("No access to tessaline\u00AE-server 'localhost:" + std::to_string(serverPort) + "'"),
              std::string::npos);
    // A port above 65535 is not refused as usage; it fails like an unreachable server. Neither
    // failure leaves a file behind in the temporary folder.
    EXPECT_EQ(Run({"-ServerPort=70000"}), kExitFailed);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// The failure that ends a run is one line on stderr, the log's text, whether a log is kept
// or not; a run that ends well writes nothing there.
TEST_F(ConsoleRun, TheFailureThatEndsTheRunIsAlsoOnStandardError)
{
    // One failing run per case, each with its exit code and the text of its one line on stderr. An
    // empty text means a successful run that writes nothing there.
    struct Case {
        Lines args;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {{"-Password=wrong"}, kExitFailed, "Error -11 connecting to tslRouter. Parameter 530"},
        {{"-ServerPort=70000"}, kExitFailed, "No access to tessaline\u00AE-server 'localhost:70000'"},
        {{"-RouterId=RT99"}, kExitFailed, "Can't get/create temporary file: "},
        {{"-SrcObjId=PRT/NONE"}, kExitNoSource, "Object \"PRT/NONE\" not found"},
        {{"-DstObjId=PRT/NONE"}, kExitNoDestination, "Object \"PRT/NONE\" not found"},
        {{"-MaxCount=0"}, kExitDone, ""},
    };
    // Each case runs with no log, with errors only and with full logging; withLog false keeps Run
    // from adding its own LogLevel.
    for (const char* level : {"", "-LogLevel=1", "-LogLevel=4"}) {
        for (const Case& c : cases) {
            Lines args = c.args;
            if (*level)
                args.push_back(level);
            testing::internal::CaptureStderr();
            // When no log level is set, no log file exists, so the stderr line is the only place
            // the failure is reported.
            const int code = Run(args, false);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(code, c.code) << c.args.front() << " " << level;
            if (c.line.empty()) {
                EXPECT_EQ(err, "") << c.args.front() << " " << level;
            } else {
                // One line; the temporary file's name after "file: " is the run's own.
                EXPECT_EQ(err.rfind("tslRouterCtl: " + c.line, 0), 0u) << err << level;
                // Exactly one line ending in a newline, so nothing else (a usage text or a second
                // message) went to stderr.
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                EXPECT_EQ(err.back(), '\n');
            }
            // The password (pa ss%word) must not appear in any message, whatever the log level or
            // failure.
            EXPECT_EQ(err.find("pa ss"), std::string::npos) << err;
            // The log is compared only when it was kept and the run failed; with no level it was
            // never written.
            if (*level && !c.line.empty()) {
                EXPECT_NE(LogText().find(c.line), std::string::npos) << "the same text in the log";
            }
        }
    }
    // A refused command ends the run the same way.
    router->Configure([](routersim::RouterSimConfig& c) { c.refuse = {"MOVE"}; });
    // Cleared so that the MOVE found below is this run's, since every earlier run went through the
    // same simulator.
    router->ClearTranscript();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({}, false), kExitMoveRefused);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tslRouterCtl: Error -3 for command 'MOVE AO PRT/P1/11 PRT/P2'\n");
    // Only what follows the refused MOVE is this run's: the QUIT of the loop's last run may
    // still reach the router after the clear.
    const auto afterMove = [&] {
        // Everything after the first MOVE; empty until the refused MOVE has been seen.
        const Lines sent = router->Transcript();
        const auto move =
            std::find_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("MOVE", 0) == 0; });
        return move == sent.end() ? Lines{} : Lines(move + 1, sent.end());
    };
    // Waits until the command after the MOVE arrives, because with no final wait it may come after
    // Run returns.
    EXPECT_TRUE(tsltest::WaitUntil([&] { return !afterMove().empty(); }));
    EXPECT_EQ(afterMove(), Lines{"QUIT"});
}

// Every malformed set of arguments, including none at all and -Help, prints usage to stderr and
// ends with code 1 before any log or connection.
TEST_F(ConsoleRun, UsageEndsTheRunWithCodeOne)
{
    // A repeated option and a value with %s are among the refused inputs; a 60-character User is
    // too long.
    const Lines cases[] = {
        {},
        {"-Help"},
        {"ServerName=x"},
        {"-NoSuch=1"},
        {"-MaxCount=ten"},
        {"-MaxCount=1", "-MaxCount=1"},
        {"-User=" + std::string(60, 'u')},
        {"-DstObjId=PRT/P2%sQUIT"},
    };
    for (const auto& args : cases) {
        testing::internal::CaptureStderr();
        // RunConsole is called directly because Run would add the usual arguments and merge
        // repeated options into one, hiding the duplicate case.
        EXPECT_EQ(RunConsole(args, env), kExitFailed);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("\ntslRouterCtl [options]\nOptions:\n"), std::string::npos);
    }
    // The SetUp router saw no connection in any case.
    EXPECT_TRUE(router->Transcript().empty()) << "nothing reached the router";
    EXPECT_TRUE(fs::is_empty(logs.path())) << "no log before the arguments are accepted";
}

// A value that is too long is named only by its option; the value itself stays off stderr.
TEST_F(ConsoleRun, RefusedArgumentIsNamedWithoutItsValue)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunConsole({"-Password=" + std::string(60, 'p')}, env), kExitFailed);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("argument not accepted (value too long): -Password\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("ppp"), std::string::npos);
}

TEST_F(ConsoleRun, UsageAfterARefusedArgumentLeavesThePasswordOut)
{
    // Each case puts the password before a reason for usage: an unknown option, a -- spelling with
    // /Help, or a repeated Password. The usage text shows the placeholder in its place.
    for (const Lines& args : {Lines{"-Password=topsecret", "-NoSuch=1"}, Lines{"--password='top secret'", "/Help"},
                              Lines{"-Password=topsecret", "-Password=topsecret"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunConsole(args, env), kExitFailed);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("/Password=name"), std::string::npos) << err;
        EXPECT_EQ(err.find("top"), std::string::npos) << err;
    }
}

// The header records the version, the OS line and each accepted argument numbered from ARG01; the
// password argument keeps its name but not its value.
TEST_F(ConsoleRun, LogHeaderLeavesThePasswordOut)
{
    ASSERT_EQ(Run({"-MaxCount=0", "--PASSWORD='pa ss%%word'"}), kExitDone);
    const std::string log = LogText();
    // The file holds only this run's text because the log folder belongs to this test alone.
    EXPECT_EQ(log.rfind("\xEF\xBB\xBF", 0), 0u) << "a new file starts with its byte-order mark";
    EXPECT_NE(log.find("tslRouterCtl 3.1.4.77 started\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Debian GNU/Linux 12 (bookworm) 64 Bit"), std::string::npos);
    EXPECT_NE(log.find("ARG02: -RouterId=RT01\n"), std::string::npos);
    EXPECT_NE(log.find("ARG07: -LogLevel=4\n"), std::string::npos);
    EXPECT_NE(log.find("ARG08: -MaxCount=0\n"), std::string::npos);
    // Because Run moves the replacing option to the end, the password is the ninth argument here
    // (see the replacement rule in Run).
    EXPECT_NE(log.find("ARG09: --PASSWORD=\n"), std::string::npos);
    EXPECT_EQ(log.find("pa ss"), std::string::npos) << log;
    // Nothing about WOW64 is written when the OS facts name Linux.
    EXPECT_EQ(log.find("Running on WOW64"), std::string::npos);
    // The log file name comes from the program name and the local date, formatted here in the same
    // way.
    EXPECT_TRUE(fs::exists(logs.path() / ("tslRouterCtl-" + [] {
                               char day[16];
                               const std::time_t now = std::time(nullptr);
                               std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&now));
                               return std::string(day);
                           }() + ".log")));
}

// Level 1 keeps error lines only; with no level at all, not even a file is created, though the run
// still moves its job.
TEST_F(ConsoleRun, LogLevelOneKeepsErrorsOnlyAndNoLogLevelWritesNothing)
{
    EXPECT_EQ(Run({"-LogLevel=1", "-SrcObjId=PRT/NONE"}), kExitNoSource);
    const std::string log = LogText();
    EXPECT_NE(log.find("Object \"PRT/NONE\" not found"), std::string::npos);
    // "Search printer" is a debug line that level 4 would write.
    EXPECT_EQ(log.find("Search printer"), std::string::npos) << "debug lines are off";

    // Waiting for this run's QUIT before clearing keeps it from appearing in the next run's
    // transcript.
    EXPECT_EQ(QuitSent(), Lines{"QUIT"});
    router->ClearTranscript();
    fs::remove_all(logs.path());
    fs::create_directories(logs.path());
    // Run with false leaves out -LogLevel, so the folder emptied above stays empty.
    EXPECT_EQ(Run({"-MaxCount=1"}, false), kExitDone);
    EXPECT_EQ(QuitSent(), Lines{"QUIT"});
    EXPECT_EQ(router->Queue("PRT/P2"), "21 11");
    EXPECT_TRUE(fs::is_empty(logs.path()));
}

// The crash callback is replaced, so this process survives; the log entry comes first, and when
// the callback returns the run ends with code 1 without contacting the router.
TEST_F(ConsoleRun, ForcedCrashLogsAndRaises)
{
    bool crashed = false;
    env.crash = [&] { crashed = true; };
    EXPECT_EQ(Run({"-Crash"}), kExitFailed);
    EXPECT_TRUE(crashed);
    EXPECT_NE(LogText().find("User forced program crash"), std::string::npos);
    EXPECT_TRUE(router->Transcript().empty());
}

// A LogPath whose folder does not exist is not created; the run ends with code 1 and a line on
// stderr before anything is sent.
TEST_F(ConsoleRun, LogThatCannotBeOpenedEndsTheRun)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"-LogPath=" + (logs.path() / "missing" / "folder").string()}), kExitFailed);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tslRouterCtl: the log cannot be opened: "), std::string::npos) << err;
    EXPECT_TRUE(router->Transcript().empty()) << "nothing was sent";
}

// The default console environment waits five seconds for the first reply and five more after that;
// the admin defaults differ only in the first wait.
TEST(ConsoleTimings, ReplyWaitsAreFiveSecondsAndOnceMoreFiveSeconds)
{
    // The factor 5 of every reply wait.
    const ConsoleEnvironment env;
    EXPECT_EQ(env.router.reader.FirstWait(5), 5000ms);
    EXPECT_EQ(env.router.reader.SecondWait(5), 5000ms);
    // The console's client options carry the same reply waits as ConsoleEnvironment's default.
    const auto options = RouterClientOptions::Console(1, 0, 0, 1);
    EXPECT_EQ(options.timings.reader.FirstWait(5), 5000ms);
    EXPECT_EQ(options.timings.reader.SecondWait(5), 5000ms);
    // The administrator's stay 500 ms and 5000 ms.
    const RouterTimings admin;
    EXPECT_EQ(admin.reader.FirstWait(5), 500ms);
    EXPECT_EQ(admin.reader.SecondWait(5), 5000ms);
}

// The steps in the console's log, the reader's entries in the crash log alone, and the router's
// event lines (not its empty ones) as events.
TEST_F(ConsoleRun, StepsInTheLogAndTheReaderInTheCrashLog)
{
    // The MOVE reply begins with an empty line and has another one between the event line and "200
    // OK". This shows that empty router lines reach the crash log but never the console's log.
    tsltest::LinePeer peer("200 tslRouter V3.2.0.117 0,0 RT01 1\r\n",
                           ScriptedRouter("200- ROT/RT01\r\n201- PRT/P1 W\r\n"
                                          "202- 11 R 10:00 hostA anna \"\" Run Invoice1 1 2 1000\r\n"
                                          "201- PRT/P2 W\r\n200 end of list\r\n",
                                          "\r\nMOVE AO PRT/P1/11 PRT/P2\r\n\n200 OK\r\n"));
    ASSERT_NE(peer.Port(), 0);
    WriteTree(peer.Port());
    // The crash log lives in the temporary folder and is opened here, because the fixture's
    // environment has none.
    const fs::path crashFile = temp.path() / "crash.log";
    env.crashLog = tsl::BT_OpenLogFile(crashFile.c_str(), 2);
    ASSERT_GT(env.crashLog, 0);
    EXPECT_EQ(Run({}), kExitDone) << LogText();
    // Closed before the file is read, so the run's entries are checked as the log leaves them.
    tsl::BT_CloseLogFile(env.crashLog, 1);
    const std::string log = LogText();
    const std::string crash = tsltest::ReadFile(crashFile);

    // Each step is searched from where the previous one was found, so the steps must appear in
    // this order.
    std::size_t at = 0;
    for (const char* step : {"Process start", "Ask server", "Write tmp xml file", "Get ROT info", "Connect to router",
                             "Update database", "Loop over all printer jobs"}) {
        const auto found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " in order\n" << log;
        at = found;
    }
    int events = 0;
    // Counts every "Event: " in the log; only the one non-empty event line may produce it.
    for (auto p = log.find("Event: "); p != std::string::npos; p = log.find("Event: ", p + 1))
        ++events;
    EXPECT_EQ(events, 1) << log;
    EXPECT_NE(log.find("Event: MOVE AO PRT/P1/11 PRT/P2\n"), std::string::npos) << log;
    // These thread and numbered-event entries belong to the crash log alone.
    for (const char* crashOnly : {"event thread", "client thread", "Event 2", "EventThread"})
        EXPECT_EQ(log.find(crashOnly), std::string::npos) << crashOnly << "\n" << log;

    for (const char* entry :
         {"Entering event thread ", "Event 2 ''", "Event 1 ''", "Event 26 'MOVE AO PRT/P1/11 PRT/P2'",
          "Event 8 '200 OK'", "Event 15 '230 logged in'", "Leaving client thread "})
        EXPECT_NE(crash.find(entry), std::string::npos) << entry << "\n" << crash;
    // The event thread starts before the client thread leaves.
    EXPECT_LT(crash.find("Entering event thread "), crash.find("Leaving client thread "));
}

// The password from a file (or standard input) logs in as the argument would; the two forms
// exclude each other, and a file that cannot be read ends the run before anything is sent.
TEST_F(ConsoleRun, PasswordFromAFile)
{
    // The file form carries the percent sign once and ends in CR LF, yet logs in with the same
    // password as the doubled argument form.
    const fs::path file = temp.path() / "password.txt";
    std::ofstream(file) << "pa ss%word\r\n";
    // No password option is given here, so each run adds exactly the form under test. RunConsole
    // is called directly because Run would add -Password.
    std::vector<std::string> args = {"-ServerPort=" + std::to_string(serverPort),
                                     "-RouterId=RT01",
                                     "-User=operator",
                                     "-SrcObjId=PRT/P1",
                                     "-DstObjId=PRT/P2",
                                     "-MaxCount=1",
                                     "-LogPath=" + logs.path().string(),
                                     "-LogLevel=4"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = args;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // MaxCount=1 moves only job 11, so PRT/P2 becomes "21 11".
    EXPECT_EQ(RunConsole(with({"-PasswordFile=" + file.string()}), env), kExitDone) << LogText();
    EXPECT_EQ(QuitSent(), Lines{"QUIT"});
    EXPECT_EQ(router->Queue("PRT/P2"), "21 11");
    // The log names the file's path as the argument, never its contents.
    EXPECT_NE(LogText().find("ARG09: -PasswordFile=" + file.string() + "\n"), std::string::npos);
    EXPECT_EQ(LogText().find("pa ss"), std::string::npos);

    struct Refused {
        std::vector<std::string> more;
        const char* said;
    };
    // Giving both forms, or a file that does not exist, ends the run with code 1 and its own line
    // on stderr.
    const Refused refused[] = {
        {{"-PasswordFile=" + file.string(), "-Password=x"},
         "tslRouterCtl: Password and PasswordFile exclude each other"},
        {{"-PasswordFile=" + (temp.path() / "none").string()}, "tslRouterCtl: the password cannot be read: '"},
    };
    // From here on, no run may reach the router, which the empty transcript at the end confirms.
    router->ClearTranscript();
    for (const auto& r : refused) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunConsole(with(r.more), env), kExitFailed) << r.said;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(r.said), std::string::npos) << err;
    }
    // Fifty characters is one more than the option allows, so even a readable file is refused
    // before anything is sent.
    std::ofstream(file, std::ios::trunc) << std::string(50, 'p') << "\n"; // the option holds 49 characters
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunConsole(with({"-PasswordFile=" + file.string()}), env), kExitFailed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 49 characters"), std::string::npos);
    EXPECT_TRUE(router->Transcript().empty()) << "nothing was sent";
}
