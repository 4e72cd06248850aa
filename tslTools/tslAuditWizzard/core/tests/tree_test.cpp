// The assistant's tree client against the central-server simulator on loopback.
#include "tslTools/tslAuditWizzard/core/ObjectTree.h"

#include "peers/tslServerSim/ServerSim.h"
#include "testing/refusing_port.h"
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
    AccessOptions client = AuditAccessOptions();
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

} // namespace
} // namespace audit
