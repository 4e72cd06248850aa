// The assistant's tree client against the central-server simulator on loopback.
#include "tslTools/tslAuditWizzard/core/ObjectTree.h"

#include "peers/tslServerSim/ServerSim.h"
#include "testing/ports/refusing_port.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

namespace fs = std::filesystem;

class TreeClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Put("$$list.txt", "C ROT Router\nO PRX.xml Proxies\nC USR Benutzer\n");
        Put("ROT/$$list.txt", "C A Abteilung A\nO r1.xml " + std::string(50, 'n') + "\n");
        Put("ROT/A/$$list.txt", "O p1.xml Drucker eins\n");
        Put("USR/$$list.txt", "O admin.xml Administrator\n");
        options.root = tree.path();
        options.commandIdleMs = 200;
        client.firstWaitMs = 5000;
        client.nextWaitMs = 5000;
        client.connectWaitMs = 5000;
    }
    void Put(const std::string& relative, const std::string& contents)
    {
        fs::create_directories((tree.path() / relative).parent_path());
        tsltest::WriteFile(tree.path() / relative, contents);
    }
    tslsim::CServerSim& Start()
    {
        sim = std::make_unique<tslsim::CServerSim>(options);
        EXPECT_EQ(sim->Start(), 0u);
        return *sim;
    }

    tsltest::TempDir tree{"audittree"};
    tslsim::SimOptions options;
    ZEL::AccessOptions client = AuditAccessOptions();
    std::unique_ptr<tslsim::CServerSim> sim;
};

TEST_F(TreeClientTest, WholeTreeOneConnectionPerContainer)
{
    Start();
    const TreeLevel root = LoadObjectTree("127.0.0.1", sim->Port(), client);
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].type, 'C');
    EXPECT_EQ(root[0].name, "ROT");
    EXPECT_EQ(root[0].displayName, "Router");
    EXPECT_EQ(root[1].name, "PRX"); // the extension is dropped
    EXPECT_EQ(root[1].type, 'O');
    ASSERT_EQ(root[0].children.size(), 2u);
    EXPECT_EQ(root[0].children[0].name, "A");
    ASSERT_EQ(root[0].children[0].children.size(), 1u);
    EXPECT_EQ(root[0].children[0].children[0].displayName, "Drucker eins");
    // A display name longer than 40 keeps its first 40.
    EXPECT_EQ(root[0].children[1].displayName, std::string(40, 'n'));
    ASSERT_EQ(root[2].children.size(), 1u);
    EXPECT_EQ(root[2].children[0].name, "admin");

    const auto transcript = sim->Transcript();
    std::vector<std::string> commands;
    for (const auto& connection : transcript) {
        ASSERT_EQ(connection.commands.size(), 1u); // one command per connection
        commands.push_back(connection.commands[0]);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"LIST / de", "LIST /ROT de", "LIST /ROT/A de", "LIST /USR de"}));
}

TEST_F(TreeClientTest, PlainTextWhenTheIncrementIsZero)
{
    options.increment = 0;
    options.key = 0x12345678;
    Start();
    const TreeLevel root = LoadObjectTree("127.0.0.1", sim->Port(), client);
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].children[0].children[0].name, "p1");
}

TEST_F(TreeClientTest, FailedConnectionsLeaveTheTreeEmpty)
{
    struct Case {
        const char* what;
        void (*set)(tslsim::SimOptions&);
    } cases[] = {
        {"another greeting", [](tslsim::SimOptions& o) { o.greeting = "200 tslProxy V3.1.0.1 1,2 x 7 0,0\r\n"; }},
        {"unreadable increment and key",
         [](tslsim::SimOptions& o) { o.greeting = "200 tslServer V3.1.0.1 none Main 7 0,0\r\n"; }},
        {"closed at once", [](tslsim::SimOptions& o) { o.refuse = true; }},
        {"an error reply", [](tslsim::SimOptions& o) { o.fixedReply = "550 Container / not found"; }},
    };
    for (const Case& c : cases) {
        options = tslsim::SimOptions{};
        options.root = tree.path();
        options.commandIdleMs = 200;
        c.set(options);
        Start();
        EXPECT_TRUE(LoadObjectTree("127.0.0.1", sim->Port(), client).empty()) << c.what;
        sim->Stop();
    }
    tsltest::RefusingPort refusing;
    EXPECT_TRUE(LoadObjectTree("127.0.0.1", refusing.port(), client).empty());
}

TEST_F(TreeClientTest, ResultsOfOneLevel)
{
    Start();
    TreeClient c(client);
    c.SetServerAddress("127.0.0.1", sim->Port());
    TreeLevel level;
    EXPECT_EQ(c.ListObjectTree("ROT/A", level), 0);
    ASSERT_EQ(level.size(), 1u);
    // A request beyond 255 characters is not sent.
    TreeLevel none;
    EXPECT_EQ(c.ListObjectTree(std::string(245, 'x'), none), -3);
    EXPECT_EQ(c.ListObjectTree(std::string(244, 'x'), none), 0); // "LIST /" + 244 + " de\r\n" = 255
    EXPECT_TRUE(none.empty());
    sim->Stop();
    EXPECT_EQ(c.ListObjectTree("", none), -2);
}

TEST_F(TreeClientTest, GreetingOfTheLastConnection)
{
    options.version = "V3.1.0.812";
    options.increment = 0x01020304;
    options.key = 0x0A0B0C0D;
    options.serverName = "Zentrale";
    options.greetingNumber = "42";
    Start();
    TreeClient c(client);
    c.SetServerAddress("127.0.0.1", sim->Port());
    EXPECT_EQ(c.GetServerVersion(), ""); // no connection yet
    TreeLevel level;
    ASSERT_EQ(c.ListObjectTree("ROT/A", level), 0);
    EXPECT_EQ(c.GetServerVersion(), "3.1.0.812");
    EXPECT_EQ(c.GetIncrement(), 0x01020304u);
    EXPECT_EQ(c.GetKey(), 0x0A0B0C0Du);
    EXPECT_EQ(c.GetServerName(), "Zentrale");
    EXPECT_EQ(c.GetServerNumber(), 42);
}

TEST_F(TreeClientTest, DownloadFileTakesTheDevelopmentVersion)
{
    // Bytes of every value, so that the scrambler and the counted body are both seen.
    std::string body;
    for (int i = 0; i < 3000; ++i)
        body.push_back(static_cast<char>(i * 7));
    Put("ROT/r1.xml", "production");
    Put("ROT/$$DEV/r1.xml", body);
    Put("ROT/p2.xml", "only production");
    struct Case {
        const char* what;
        bool scrambled;
        std::string folder, name;
        int code;
        std::string contents;
    } cases[] = {
        {"development version", true, "ROT", "r1.xml", 200, body},
        {"production where there is no draft", true, "ROT", "p2.xml", 200, "only production"},
        {"plain text with increment 0", false, "ROT", "r1.xml", 200, body},
        {"no such file", true, "ROT", "none.xml", 550, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.increment = c.scrambled ? 0x00010203 : 0;
        Start();
        TreeClient client(this->client);
        client.SetServerAddress("127.0.0.1", sim->Port());
        EXPECT_EQ(client.DownloadFile(c.folder, c.name), c.code);
        EXPECT_EQ(client.GetFileLength(), c.contents.size());
        EXPECT_EQ(std::string(client.GetFileBuffer().begin(), client.GetFileBuffer().end()), c.contents);
        const auto transcript = sim->Transcript();
        ASSERT_EQ(transcript.size(), 1u);
        ASSERT_EQ(transcript[0].commands.size(), 1u);
        EXPECT_EQ(transcript[0].commands[0], "GETF /" + c.folder + "/" + c.name + " D");
        sim->Stop();
    }
}

TEST_F(TreeClientTest, DownloadFileFailures)
{
    Put("ROT/r1.xml", std::string(100, 'x'));
    struct Case {
        const char* what;
        void (*set)(tslsim::SimOptions&);
        int code;
    } cases[] = {
        {"a body that ends early", [](tslsim::SimOptions& o) { o.bodyShort = 10; }, -4},
        {"closed at once", [](tslsim::SimOptions& o) { o.refuse = true; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options = tslsim::SimOptions{};
        options.root = tree.path();
        options.commandIdleMs = 200;
        c.set(options);
        Start();
        TreeClient client(this->client);
        client.SetServerAddress("127.0.0.1", sim->Port());
        EXPECT_EQ(client.DownloadFile("ROT", "r1.xml"), c.code);
        EXPECT_EQ(client.GetFileLength(), 0u);
        EXPECT_TRUE(client.GetFileBuffer().empty());
        sim->Stop();
    }
    TreeClient client(this->client);
    client.SetServerAddress("127.0.0.1", 1);
    EXPECT_EQ(client.DownloadFile(std::string(250, 'f'), "x"), -3); // the request does not fit
}

TEST_F(TreeClientTest, EmptyHostIsThisMachine)
{
    struct Case {
        const char* host;
        const char* connected;
    } cases[] = {
        {"", "127.0.0.1"},
        {"10.1.2.3", "10.1.2.3"},
        {"srv.example", "srv.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectHost(c.host), c.connected) << c.host;
    Start();
    EXPECT_EQ(LoadObjectTree("", sim->Port(), client).size(), 3u);
}

} // namespace
} // namespace audit
