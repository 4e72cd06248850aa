// The simulator's own behaviour: paths, versions, listings, data, verbs, transcript, program.
#include "sim_fixture.h"

#include "platform/format.h"
#include "testing/wait.h"

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the children get this process's environment.
extern char** environ;

using namespace simtest;

// "/" alone is refused as a file, but with allowFolder it names the root and a trailing "/" is
// dropped. A doubled "/" is an empty segment, which is why "//server/share" is refused.
TEST(SafeJoin, RefusesPathsThatLeaveTheRoot)
{
    const fs::path root = "/srv/tree";
    struct Case {
        const char* path;
        const char* joined; // nullptr: refused
    } cases[] = {
        {"/ROT/r1.xml", "/srv/tree/ROT/r1.xml"},
        {"ROT\\r1.xml", "/srv/tree/ROT/r1.xml"},
        {"/$$items.xml", "/srv/tree/$$items.xml"},
        {"/../etc/passwd", nullptr},
        {"/ROT/./r1.xml", nullptr},
        {"/ROT//r1.xml", nullptr},
        {"//server/share", nullptr},
        {"C:/windows", nullptr},
        {"/ROT/a\x01.xml", nullptr},
        {"", nullptr},
        {"/", nullptr},
    };
    for (const auto& c : cases) {
        auto joined = tslsim::SafeJoin(root, c.path);
        if (c.joined) {
            ASSERT_TRUE(joined) << c.path;
            EXPECT_EQ(*joined, fs::path(c.joined));
        } else {
            EXPECT_FALSE(joined) << c.path;
        }
    }
    EXPECT_EQ(tslsim::SafeJoin(root, "/", true), fs::path(root));
    EXPECT_EQ(tslsim::SafeJoin(root, "/ROT/", true), fs::path("/srv/tree/ROT"));
}

namespace {

// Sends one command and gathers its reply lines without their CR LF. It stops after the first line
// whose fourth character is not '-', or when Receive3 returns anything but 1, so a reply that
// never comes gives an empty vector.
std::vector<std::string> Lines(ZEL::CtslAccess& c, const std::string& command)
{
    std::vector<std::string> lines;
    EXPECT_EQ(c.SendCommand(command), 0) << c.GetErrorText();
    std::string line;
    while (c.Receive3(line) == 1) {
        lines.push_back(line.substr(0, line.size() - 2));
        if (line.size() < 4 || line[3] != '-')
            break;
    }
    return lines;
}

} // namespace

// Covers the root list in "de" and "en", the D flag adding the development server, deleted entries
// of /ROT/ with X, and "300 nothing available". The 550 texts tell a folder without entries
// ("Object") from a missing or refused one ("Container").
TEST_F(SimTest, ListingsFollowLanguageAndFlags)
{
    Put("$$list.en.txt", "C ROT Routers\n");
    Put("PRX/$$list.txt", "F only.txt file\nN nil -\n");
    fs::create_directories(root / "EMPTY");
    Start();
    auto c = Client();
    EXPECT_EQ(Lines(c, "LIST / de\r\n"),
              (std::vector<std::string>{"200-C ROT Router", "200-O PRX Proxies", "200 S SRV1 Server"}));
    EXPECT_EQ(Lines(c, "LIST / xyz D\r\n"), // a language of three letters means "de"
              (std::vector<std::string>{"200-C ROT Router", "200-O PRX Proxies", "200 S SRV2 Server in test"}));
    EXPECT_EQ(Lines(c, "LIST / en\r\n"), (std::vector<std::string>{"200 C ROT Routers"}));
    EXPECT_EQ(Lines(c, "LIST /ROT/ de X\r\n"), (std::vector<std::string>{"200 O old Deleted router"}));
    EXPECT_EQ(Lines(c, "LIST /ROT de\r\n"), (std::vector<std::string>{"300 nothing available"}));
    EXPECT_EQ(Lines(c, "LIST /PRX de\r\n"), (std::vector<std::string>{"300 nothing available"}));
    EXPECT_EQ(Lines(c, "LIST /EMPTY de\r\n"), (std::vector<std::string>{"550 Object /EMPTY not found"}));
    EXPECT_EQ(Lines(c, "LIST /NONE de\r\n"), (std::vector<std::string>{"550 Container /NONE not found"}));
    EXPECT_EQ(Lines(c, "LIST /.. de\r\n"), (std::vector<std::string>{"550 Container /.. not found"}));
}

// STAT of a missing file answers 550 with time 0,0, while a deleted version alone still gets 200.
// GETF answers 550 with 2 for a missing file and 0 for a path SafeJoin refuses.
TEST_F(SimTest, StatAndGetfOfMissingAndRefusedPaths)
{
    Start();
    auto c = Client();
    EXPECT_EQ(Lines(c, "STAT /ROT/none.xml\r\n"), (std::vector<std::string>{"550 0,0 - not found"}));
    EXPECT_EQ(Lines(c, "STAT /ROT/gone.xml D\r\n").at(0).substr(0, 4), "200 ");
    EXPECT_EQ(Lines(c, "GETF /ROT/none.xml\r\n"), (std::vector<std::string>{"550 2 /ROT/none.xml"}));
    EXPECT_EQ(Lines(c, "GETF /../x\r\n"), (std::vector<std::string>{"550 0 /../x"}));
    // A link in the tree is not served.
    fs::create_symlink("/etc/hostname", root / "ROT/link.xml");
    // The link is answered like a missing file, with 2.
    EXPECT_EQ(Lines(c, "GETF /ROT/link.xml\r\n"), (std::vector<std::string>{"550 2 /ROT/link.xml"}));
}

// PUTD is answered with 300, then takes exactly the announced byte count and stores it under
// $$DAT, where GETD finds it. The count here is 13 bytes holding a NUL and a CR LF, plus 5000 'z'.
TEST_F(SimTest, PutdStoresWholeDataThatGetdReturns)
{
    Start();
    auto c = Client();
    const std::string data = std::string("binary\0data\r\n", 13) + std::string(5000, 'z');
    ASSERT_EQ(c.SendCommand(tsl::Format("PUTD /cfg/a.dat %d\r\n", static_cast<int>(data.size()))), 0);
    EXPECT_EQ(c.Receive4(), 300);
    ASSERT_EQ(c.SendBytes(data.data(), 7), 0); // in pieces
    // Waiting until the simulator has counted 7 bytes keeps the two sends apart, so the body
    // really arrives in two pieces.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return sim->BodyBytesReceived() == 7; }));
    ASSERT_EQ(c.SendBytes(data.data() + 7, data.size() - 7), 0);
    EXPECT_EQ(c.Receive4(), 200) << c.GetReplyLine();
    EXPECT_EQ(tsltest::ReadFile(root / "$$DAT/cfg/a.dat"), data);

    ASSERT_EQ(c.SendCommand("GETD /cfg/a.dat\r\n"), 0);
    ASSERT_NE(c.Receive5(), nullptr);
    EXPECT_EQ(std::string(c.GetBody(), c.GetBodyLength()), data);

    // Data that stops early is not stored.
    auto o = options;
    // commandWaitMs 200 bounds the wait for body bytes. Once it passes, 5 of 100 bytes give 550
    // and no file.
    o.commandWaitMs = 200;
    sim->SetOptions(o);
    ASSERT_EQ(c.SendCommand("PUTD /cfg/b.dat 100\r\n"), 0);
    EXPECT_EQ(c.Receive4(), 300);
    ASSERT_EQ(c.SendBytes("short", 5), 0);
    EXPECT_EQ(c.Receive4(), 550);
    EXPECT_EQ(sim->BodyBytesReceived(), 5u);
    EXPECT_EQ(c.GetReplyText(), "Data incomplete (5 of 100)");
    EXPECT_FALSE(fs::exists(root / "$$DAT/cfg/b.dat"));
    // A negative length is answered as a syntax error.
    EXPECT_EQ(Lines(c, "PUTD /cfg/c.dat -1\r\n"), (std::vector<std::string>{"501 Syntax: PUTD <path> <length>"}));
}

// HELO is answered with a greeting-like line carrying the increment and key, and verbs are
// case-sensitive, so "getf" is unknown. The transcript numbers every command from 1 in arrival
// order.
TEST_F(SimTest, VerbsHeloQuitUsevAndUnknown)
{
    options.transcriptFile = root / "transcript.txt";
    Start();
    auto c = Client();
    EXPECT_EQ(Lines(c, "HELO tslProxySRV V1.0.0.1"), // no line end: the silence ends it
              (std::vector<std::string>{
                  tsl::Format("200 tslServer V3.1.0.800 %lu,%lu tslServerSim 7", options.increment, options.key)}));
    // QUIT yields no lines at all.
    EXPECT_EQ(Lines(c, "QUIT\r\n"), std::vector<std::string>{});
    EXPECT_EQ(Lines(c, "USEV /ROT/r1.xml D\r\n"), (std::vector<std::string>{"200 OK"}));
    EXPECT_EQ(Lines(c, "getf /ROT/r1.xml\r\n"), (std::vector<std::string>{"509 unknown command"}));
    EXPECT_EQ(Lines(c, "NOOP\r\n"), (std::vector<std::string>{"509 unknown command"}));
    EXPECT_EQ(tsltest::ReadFile(root / "transcript.txt"),
              "1 HELO tslProxySRV V1.0.0.1\n2 QUIT\n3 USEV /ROT/r1.xml D\n4 getf /ROT/r1.xml\n5 NOOP\n");
}

// After the 8-byte "200 OK" reply, the next read sees the close (0) by default, and a 300 ms
// timeout (-2) with noClose.
TEST_F(SimTest, NoCloseKeepsTheConnectionAfterTheReply)
{
    options.increment = 0;
    options.key = 0;
    Start();
    for (bool noClose : {false, true}) {
        auto o = options;
        o.noClose = noClose;
        sim->SetOptions(o);
        tsl::net::Socket raw;
        ASSERT_EQ(tsl::net::Connect("127.0.0.1", sim->Port(), 3000, raw), 0u);
        char buf[600];
        ASSERT_GT(tsl::net::RecvSome(raw, buf, sizeof buf, 3000), 0);
        ASSERT_EQ(tsl::net::SendAll(raw, std::string("USEV /x\r\n")), 0u);
        ASSERT_EQ(tsl::net::RecvSome(raw, buf, sizeof buf, 3000), 8); // "200 OK\r\n"
        EXPECT_EQ(tsl::net::RecvSome(raw, buf, sizeof buf, 300), noClose ? -2 : 0);
    }
}

namespace {

// Runs a program with its stdout on a pipe.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

// Starts args[0] by path, not through PATH, with its stdout on the pipe's write end. The child
// closes the read end and the parent closes its write end, so reading sees end of file once the
// child exits. A failed pipe gives pid -1 and no stream, and a failed spawn gives pid -1 with a
// stream that reads empty.
Child Spawn(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    c.out = fdopen(fds[0], "r");
    return c;
}

// Returns the exit status of a child that exited, or -1 when it ended by a signal.
int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads to end of file, then closes the stream.
std::string ReadAll(FILE* f)
{
    std::string s;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f))
        s.append(buf, n);
    fclose(f);
    return s;
}

} // namespace

// Runs both built programs. tslServerSim prints its port first. tslcmd fetches the development
// version and prints "200 32 D HIGH,LOW", where 32 is the length of
// "<tsl-inst>development</tsl-inst>". It exits 3 on a 550 reply and 2 when run without -p. SIGTERM
// ends the server with status 0.
TEST_F(SimTest, ProgramsServeAndFetch)
{
    Child server = Spawn({tsltest::BuiltProgram("peers/tslServerSim/tslServerSim").string(), "--root", root.string(),
                          "--increment", "0", "--key", "0"});
    ASSERT_GT(server.pid, 0);
    char portLine[32] = {};
    ASSERT_NE(fgets(portLine, sizeof portLine, server.out), nullptr);
    // atoi reads "12345\n" as 12345. "0" means no port was read.
    const std::string port = std::to_string(std::atoi(portLine));
    ASSERT_NE(port, "0");

    const std::string tslcmd = tsltest::BuiltProgram("peers/tslcmd/tslcmd").string();
    const fs::path target = root / "fetched.xml";
    Child get = Spawn({tslcmd, "-p", port, "-o", target.string(), "GETF", "/ROT/r1.xml", "D"});
    EXPECT_EQ(ReadAll(get.out),
              tsl::Format("200 32 D %lu,%lu\n", static_cast<std::uint32_t>(FileTime(1700000100, 999999900) >> 32),
                          static_cast<std::uint32_t>(FileTime(1700000100, 999999900))));
    EXPECT_EQ(Wait(get.pid), 0);
    EXPECT_EQ(tsltest::ReadFile(target), "<tsl-inst>development</tsl-inst>");

    Child missing = Spawn({tslcmd, "-p", port, "STAT", "/ROT/none.xml"});
    EXPECT_EQ(ReadAll(missing.out), "550 0,0 - not found\n");
    EXPECT_EQ(Wait(missing.pid), 3);

    Child usage = Spawn({tslcmd, "STAT", "/x"});
    ReadAll(usage.out);
    EXPECT_EQ(Wait(usage.pid), 2);

    kill(server.pid, SIGTERM);
    EXPECT_EQ(Wait(server.pid), 0);
    fclose(server.out);
}
