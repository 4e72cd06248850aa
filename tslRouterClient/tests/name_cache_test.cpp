/*
 * Tests CNameCache, which turns slash-separated object paths into display paths by asking an
 * INameSource for one LIST listing per container and keeping the answers in a tree of
 * CNameCacheNode. FakeLister plays the central server: it records each command, answers from a
 * fixed map keyed by the container path in the command, and can be switched down so that List
 * fails. The fixture builds the cache in the administrator style with German and a recording log,
 * so its commands end in CRLF, while the console style sends the same commands without the line
 * end. The last tests cover node paths and CIdentityNames on their own.
 */
#include "recorders.h"
#include "test_root.h"

#include "tslRouterClient/NameCache.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace router;

// A central server with a listing per container path; counts what it is asked.
class FakeLister final : public INameSource {
public:
    // The container path is cut out of the command after the five characters of "LIST " up to the
    // next blank, so "LIST /PRT/ de D\r\n" gives "/PRT/". A path with no listing never calls
    // onLine and still returns true, and onLine returning false stops the walk early.
    bool List(const std::string& command, const std::function<bool(const std::string&)>& onLine) override
    {
        commands.push_back(command);
        // A down server still records the command before failing, which lets the tests count
        // retries.
        if (down)
            return false;
        std::string path = command.substr(5, command.find(' ', 5) - 5);
        const auto it = listings.find(path);
        if (it != listings.end())
            for (const auto& l : it->second)
                if (!onLine(l))
                    break;
        return true;
    }
    // Lines use "200-" while more follow and "200 " for the last one, then a kind letter, the name
    // and the display text. C marks the entries the tests descend into and O the leaves.
    // /PRT/HAUS1/ holds both P9.XML and P9 for the duplicate test.
    std::map<std::string, std::vector<std::string>> listings = {
        {"/", {"200-C PRT Drucker\r\n", "200-C ROT Router\r\n", "200 C GWY Gateways\r\n"}},
        {"/PRT/", {"200-C HAUS1 Haus Eins\r\n", "200-O P1.XML Laser links\r\n", "200 O P2 Laser rechts\r\n"}},
        {"/PRT/HAUS1/", {"200-O P9.XML Farbe im 2. Stock\r\n", "200 O P9 Doppelt\r\n"}},
    };
    std::vector<std::string> commands;
    bool down = false;
};

class NameCache : public ::testing::Test {
protected:
    RecordingLog log;
    FakeLister server;
    // Declared after log and server, so both exist by the time the cache takes references to them.
    CNameCache cache{server, NameCacheStyle::Administrator("de", &log)};
};

TEST_F(NameCache, ResolvesDisplayPathsWithoutTheTopContainer)
{
    // The top container PRT is left out, so P1's display path is just its own display text.
    EXPECT_EQ(cache.GetDisplayPath("PRT/P1"), "Laser links");
    EXPECT_EQ(cache.GetDisplayName("PRT/P1"), "Laser links");
    EXPECT_EQ(cache.GetDisplayPath("PRT/HAUS1/P9"), "Haus Eins/Farbe im 2. Stock");
    EXPECT_EQ(cache.GetDisplayName("PRT/HAUS1/P9"), "Farbe im 2. Stock");
    EXPECT_EQ(cache.GetDisplayPath("PRT"), "Drucker");
    // Each container on the way is listed once, top first, and container paths carry a leading and
    // a trailing slash.
    EXPECT_EQ(server.commands,
              (std::vector<std::string>{"LIST / de D\r\n", "LIST /PRT/ de D\r\n", "LIST /PRT/HAUS1/ de D\r\n"}));
    EXPECT_TRUE(log.Has("4 Fill from tslServer: /PRT/HAUS1/"));
}

TEST_F(NameCache, OneListingPerContainer)
{
    // Fills /PRT/ first, then notes how many commands that took.
    cache.GetDisplayPath("PRT/P1");
    const auto asked = server.commands.size();
    EXPECT_EQ(cache.GetDisplayPath("PRT/P1"), "Laser links");
    EXPECT_EQ(cache.GetDisplayPath("PRT/P2"), "Laser rechts");
    EXPECT_EQ(server.commands.size(), asked);
    // A name the listing does not hold asks nothing more either.
    EXPECT_EQ(cache.GetDisplayPath("PRT/P7"), "P7");
    EXPECT_EQ(server.commands.size(), asked);
}

TEST_F(NameCache, UnknownFirstSegmentComesBackUnchanged)
{
    // XYZ is not in the root listing, so the path comes back as given; the root is listed once and
    // not asked again on the second call.
    EXPECT_EQ(cache.GetDisplayPath("XYZ/P1"), "XYZ/P1");
    EXPECT_EQ(server.commands.size(), 1u);
    EXPECT_EQ(cache.GetDisplayPath("XYZ/P1"), "XYZ/P1");
    EXPECT_EQ(server.commands.size(), 1u);
}

TEST_F(NameCache, DuplicateNamesEndTheListing)
{
    // P9 and P9.XML are the same name: the first stays, the listing is not asked again.
    EXPECT_EQ(cache.GetDisplayPath("PRT/HAUS1/P9"), "Haus Eins/Farbe im 2. Stock");
    // PRT is dereferenced without a check because the lookup above has already filled it.
    const CNameCacheNode* haus = cache.Root().FindChild("PRT")->FindChild("HAUS1");
    ASSERT_NE(haus, nullptr);
    EXPECT_FALSE(haus->NeedsFilling());
    // Only the first entry survives; the second P9 line ends the listing, yet the node counts as
    // filled.
    EXPECT_EQ(haus->ChildCount(), 1u);
}

TEST_F(NameCache, ServerDownTriesAgainNextTime)
{
    // Each failed List leaves the container unfilled, so both calls ask again (two commands), and
    // each returns the path unchanged.
    server.down = true;
    EXPECT_EQ(cache.GetDisplayPath("PRT/P1"), "PRT/P1");
    EXPECT_EQ(cache.GetDisplayPath("PRT/P1"), "PRT/P1");
    EXPECT_EQ(server.commands.size(), 2u);
    server.down = false;
    EXPECT_EQ(cache.GetDisplayPath("PRT/P1"), "Laser links");
}

TEST(NameCacheConsole, AsksInGermanWithoutLineEnd)
{
    FakeLister server;
    CNameCache cache(server, NameCacheStyle::Console());
    EXPECT_EQ(cache.GetDisplayName("PRT/P2"), "Laser rechts");
    // The console style asks in "de" without the language being passed, and its commands carry no
    // CRLF.
    EXPECT_EQ(server.commands, (std::vector<std::string>{"LIST / de D", "LIST /PRT/ de D"}));
}

TEST(NameCacheNode, Paths)
{
    CNameCacheNode root;
    std::string path;
    // The root's path is a lone slash; a child adds its name and a trailing slash.
    root.GetPath(path);
    EXPECT_EQ(path, "/");
    CNameCacheNode rot(&root, "ROT", 'C', "Router");
    path.clear();
    rot.GetPath(path);
    EXPECT_EQ(path, "/ROT/");
}

TEST(DisplayNames, LastSegment)
{
    // Only the part after the last slash is kept, but a slash at the very start does not split, so
    // "/abc" comes back whole.
    CIdentityNames names;
    EXPECT_EQ(names.GetDisplayName("a/b/c"), "c");
    EXPECT_EQ(names.GetDisplayName("/abc"), "/abc");
    EXPECT_EQ(names.GetDisplayName("abc"), "abc");
}

} // namespace
